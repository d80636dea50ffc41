#pragma once
// The program's units, started as the program starts them for one test under
// a home and a program folder of their own and stopped again; a suite holds
// it before its window, so the window goes first.

#include "UiApp.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "platform/AppPaths.h"
#include "platform/ScreenCursor.h"
#include "ui/ProgramUnits.h"

namespace trovisk::test {

struct WindowUnits {
  ScopedHome home;
  TempDir program;
  WindowUnits() {
    UiApp();
    fs::create_directories(home.path() / "Documents");
    SetProgramFolder(program.path().string());
    DoneOmPublicUnit();
    StartProgramUnits();
    StartWindowUnits();
  }
  ~WindowUnits() {
    StopWindowUnits();
    StopProgramUnits();
    SetProgramFolder("");
    SetScreenCursor(crDefault);
  }
  WindowUnits(const WindowUnits&) = delete;
  WindowUnits& operator=(const WindowUnits&) = delete;
};

}  // namespace trovisk::test
