// The program's main window offscreen for the benchmark tools: the program's
// own units started, scripted dialogs, the window shown; Body drives it and
// gives the tool's exit code.
#pragma once

#include <QApplication>

#include <cstdlib>
#include <functional>
#include <memory>

#include "platform/Dialogs.h"
#include "ui/ProgramUnits.h"
#include "ui/uTrovisk.h"

namespace trovisk::bench {

inline int RunMainWindow(int argc, char** argv, const std::function<int(TfrmTrovisk&, TScriptedDialogs&)>& Body) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  StartProgramUnits();
  int result = 0;
  {
    TTroviskApplication app(argc, argv);
    TScriptedDialogs dialogs;
    SetDialogs(&dialogs);
    StartWindowUnits();
    {
      std::unique_ptr<TfrmTrovisk> w(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
      w->ShowMainWindow();
      QApplication::processEvents();
      result = Body(*w, dialogs);
    }
    StopWindowUnits();
    SetDialogs(nullptr);
  }
  StopProgramUnits();
  return result;
}

}  // namespace trovisk::bench
