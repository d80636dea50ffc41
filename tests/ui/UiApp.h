#pragma once
// The application object of the window suites: the offscreen platform with
// one 1600 x 1000 screen, so the main window has room for its three panels;
// the program's own application object, which shows failing handlers' errors.
// A suite that made its application itself (on another platform) keeps it.

#include <QApplication>

#include <cstdlib>
#include <fstream>
#include <string>

#include "common/TestSupport.h"
#include "ui/uTrovisk.h"

namespace trovisk::test {

inline QApplication& UiApp() {
  static TempDir config;
  static QApplication* app = []() -> QApplication* {
    if (auto* existing = qobject_cast<QApplication*>(QCoreApplication::instance())) return existing;
    const std::string file = (config / "screens.json").string();
    std::ofstream(file) << R"({"synchronousWindowSystemEvents": true, "windowFrameMargins": false, "screens": [
      {"name": "main", "x": 0, "y": 0, "width": 1600, "height": 1000, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1}
    ]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + file).c_str(), 1);
    static int argc = 1;
    static char name[] = "trovisk-ui-test";
    static char* argv[] = {name, nullptr};
    return new TTroviskApplication(argc, argv);
  }();
  return *app;
}

}  // namespace trovisk::test
