#pragma once
// The one application object of the window tests: the offscreen platform with
// two screens side by side, the second larger (2.5 times in each direction).

#include <QApplication>
#include <cstdlib>
#include <fstream>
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

}  // namespace trovisk::test
