#pragma once
// The units a main window needs, started for one test under a home and a
// program folder of their own and stopped again; a suite holds it before its
// window, so the window goes first.

#include "UiApp.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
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

// The macro registries caption texts expand with, for one test.
struct MacroRegistries {
  MacroRegistries() { InitMacroRegistries(); }
  ~MacroRegistries() { DoneMacroRegistries(); }
  MacroRegistries(const MacroRegistries&) = delete;
  MacroRegistries& operator=(const MacroRegistries&) = delete;
};

}  // namespace trovisk::test
