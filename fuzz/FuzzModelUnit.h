#pragma once
// The start of the model's fuzz targets: a temporary home of the run's own,
// an offscreen application (captions draw text, pictures decode by the
// model unit's picture types), the application globals and the model unit.

#include <QGuiApplication>

#include <cstdlib>

#if defined(TROVISK_SANITIZE_ADDRESS) || defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "FuzzHome.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::fuzz {

// HomeTemplate ends in "XXXXXX"; both texts are kept by the caller for the
// run's life.
inline void StartModelUnit(char* HomeTemplate, char* ProgramName) {
  UsePrivateHome(HomeTemplate);
  setenv("QT_QPA_PLATFORM", "offscreen", 1);
  static int argc = 1;
  static char* argv[] = {ProgramName, nullptr};
  {
#if defined(TROVISK_SANITIZE_ADDRESS) || defined(__SANITIZE_ADDRESS__)
    // The system's font configuration keeps a few blocks for the process's life.
    __lsan::ScopedDisabler fontLibraryKeepsItsCaches;
#endif
    static QGuiApplication* app = new QGuiApplication(argc, argv);
    (void)app;
  }
  StartPublicUnit();
  InitModelUnit();
}

// The model unit as above, with the macros and the built XMP definitions an
// image detail expands and merges with.
inline void StartDetailUnits(char* HomeTemplate, char* ProgramName) {
  StartModelUnit(HomeTemplate, ProgramName);
  InitMacroRegistries();
  static TOwned<TMacroParamModel> definitions = Make<TMacroParamModel>();
  XMPDefinitionModel = definitions.get();
  BuildXmpDefinitionModel(false);
}

// Dialogs of the run that answer nothing: every question and prompt is
// cancelled. Installed on the first call; each call forgets the calls made.
inline void CancelEveryDialog() {
  static TScriptedDialogs dialogs;
  static ScopedDialogs installed(dialogs);
  dialogs.Calls.clear();
}

}  // namespace trovisk::fuzz
