// The program's main window offscreen for the benchmark tools: the units it
// needs started, scripted dialogs, the window shown; Body drives it and gives
// the tool's exit code.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <functional>
#include <memory>

#include "foundation/omPublic.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"
#include "ui/EnImgScr.h"
#include "ui/uTrovisk.h"

namespace trovisk::bench {

inline int RunMainWindow(int argc, char** argv, const std::function<int(TfrmTrovisk&, TScriptedDialogs&)>& Body) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  InitOmPublicUnit();
  InitMyGnuGetTextUnit();
  StartPublicUnit();
  InitModelUnit();
  InitImageScrollBoxUnit();
  InitMacroRegistries();
  int result = 0;
  {
    TTroviskApplication app(argc, argv);
    TScriptedDialogs dialogs;
    SetDialogs(&dialogs);
    {
      std::unique_ptr<TfrmTrovisk> w(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
      w->ShowMainWindow();
      QApplication::processEvents();
      result = Body(*w, dialogs);
    }
    SetDialogs(nullptr);
  }
  DoneMacroRegistries();
  DoneModelUnit();
  EndPublicUnit();
  return result;
}

}  // namespace trovisk::bench
