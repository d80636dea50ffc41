#pragma once
// The units a main window needs, started for one test under a home and a
// program folder of their own and stopped again; a suite holds it before its
// window, so the window goes first.

#include "UiApp.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "model/uWallSchedUnit.h"
#include "platform/AppPaths.h"
#include "platform/ScreenCursor.h"

namespace trovisk::test {

struct WindowUnits {
  ScopedHome home;
  TempDir program;
  WindowUnits() {
    UiApp();
    fs::create_directories(home.path() / "Documents");
    SetProgramFolder(program.path().string());
    DoneOmPublicUnit();
    InitOmPublicUnit();
    StartPublicUnit();
    InitModelUnit();
  }
  ~WindowUnits() {
    DoneModelUnit();
    EndPublicUnit();
    DoneOmPublicUnit();
    SetProgramFolder("");
    SetScreenCursor(crDefault);
  }
  WindowUnits(const WindowUnits&) = delete;
  WindowUnits& operator=(const WindowUnits&) = delete;
};

}  // namespace trovisk::test
