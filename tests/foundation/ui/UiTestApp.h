#pragma once
// The one application object of the window tests: the offscreen platform with
// two screens side by side, the second larger (2.5 times in each direction).

#include <QApplication>
#include <QDialog>
#include <QLabel>
#include <QPushButton>
#include <QTimer>
#include <chrono>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

#include "common/Poll.h"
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
  // Whether an answer is still looking for its box; cleared when it answers,
  // by StopWaiting and when the record goes.
  std::shared_ptr<bool> waiting = std::make_shared<bool>(false);
  void StopWaiting() { *waiting = false; }
  Seen() = default;
  Seen(const Seen&) = delete;
  Seen& operator=(const Seen&) = delete;
  ~Seen() { StopWaiting(); }
};

// Once the modal box is up, notes where it is and presses a button by name
// (or closes it when the name is empty). The box is looked for every 20 ms,
// however long the code before it takes, until it is answered or the record
// stops waiting (the poll ceiling ends a search that never finds one).
inline void AnswerNextBox(Seen& seen, const QString& button, std::function<void(QDialog*)> before = {}) {
  *seen.waiting = true;
  auto* timer = new QTimer(QCoreApplication::instance());
  const auto end = std::chrono::steady_clock::now() + kPollCeiling;
  QObject::connect(timer, &QTimer::timeout, timer, [timer, end, &seen, waiting = seen.waiting, button, before] {
    const auto done = [timer] {
      timer->stop();
      timer->deleteLater();
    };
    if (!*waiting || std::chrono::steady_clock::now() > end) return done();
    QDialog* box = qobject_cast<QDialog*>(QApplication::activeModalWidget());
    if (!box) {
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* d = qobject_cast<QDialog*>(w); d && d->isVisible()) box = d;
    }
    if (!box || !box->isVisible()) return;
    done();
    *waiting = false;
    seen.found = true;
    seen.pos = box->pos();
    seen.size = box->size();
    seen.title = box->windowTitle();
    if (auto* label = box->findChild<QLabel*>("Message")) seen.text = label->text();
    if (before) before(box);
    if (button.isEmpty()) box->reject();
    else if (auto* b = box->findChild<QPushButton*>(button)) b->click();
  });
  timer->start(20);
}

}  // namespace trovisk::test
