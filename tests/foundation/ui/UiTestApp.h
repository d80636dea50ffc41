#pragma once
// The one application object of the window tests: the offscreen platform with
// two screens side by side, the second larger (2.5 times in each direction).

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <string>

#include "common/TestSupport.h"

namespace trovisk::test {

inline QApplication& App() {
  static TempDir config;
  static QApplication* app = [] {
    std::string file = (config / "screens.json").string();
    std::ofstream(file) << R"({"synchronousWindowSystemEvents": false, "windowFrameMargins": false, "screens": [
      {"name": "first", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1},
      {"name": "second", "x": 800, "y": 0, "width": 2000, "height": 1500, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).c_str(), 1);
    static int argc = 1;
    static char name[] = "trovisk-test";
    static char* argv[] = {name, nullptr};
    return new QApplication(argc, argv);
  }();
  return *app;
}

struct Seen {
  QPoint pos;
  QSize size;
  QString title, text;
  bool found = false;
};

// Once the modal box is up, notes where it is and presses a button by name
// (or closes it when the name is empty).
inline void AnswerNextBox(Seen& seen, const QString& button, std::function<void(QDialog*)> before = {}) {
  QTimer::singleShot(50, [&seen, button, before] {
    QDialog* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) box = d;
    }
    if (!box) return;
    seen.found = true;
    seen.pos = box->pos();
    seen.size = box->size();
    seen.title = box->windowTitle();
    if (auto* label = box->findChild<QLabel*>("Message")) seen.text = label->text();
    if (before) before(box);
    if (button.isEmpty()) box->reject();
    else if (auto* b = box->findChild<QPushButton*>(button)) b->click();
  });
}

}  // namespace trovisk::test
