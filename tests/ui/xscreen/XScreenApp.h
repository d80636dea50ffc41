#pragma once
// The application of the suites on a virtual X screen: the program's
// application object on the platform the run names (xcb).

#include <gtest/gtest.h>

#include <cstdlib>

#include "ui/uTrovisk.h"

namespace trovisk::test {

inline void XApp() {
  static int argc = 1;
  static char name[] = "trovisk-xscreen-test";
  static char* argv[] = {name, nullptr};
  static TTroviskApplication* app = new TTroviskApplication(argc, argv);
  (void)app;
}

// The run is on an X display through xcb.
inline void AssertOnXScreen() {
  ASSERT_STREQ(std::getenv("QT_QPA_PLATFORM"), "xcb");
  ASSERT_NE(std::getenv("DISPLAY"), nullptr);
}

}  // namespace trovisk::test
