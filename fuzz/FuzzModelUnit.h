#pragma once
// The start of the model's fuzz targets: a temporary home of the run's own,
// an offscreen application (captions draw text, pictures decode by the
// model unit's picture types), the application globals and the model unit.

#include <QGuiApplication>

#include <cstdlib>
#include <string>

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

// HomeName ends in "XXXXXX" (see UsePrivateHome); ProgramName is kept by the
// caller for the run's life. Returns the home's path.
inline std::string StartModelUnit(const char* HomeName, char* ProgramName) {
  std::string home = UsePrivateHome(HomeName);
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
  return home;
}

// The same for a caller that gives the home's whole path as a template
// ("/tmp/...-XXXXXX", made in place).
inline void StartModelUnit(char* HomeTemplate, char* ProgramName) {
  const std::string home = StartModelUnit(static_cast<const char*>(HomeTemplate), ProgramName);
  home.copy(HomeTemplate, std::string(HomeTemplate).size());
}

// The model unit as above, with the macros and the built XMP definitions an
// image detail expands and merges with.
inline std::string StartDetailUnits(const char* HomeName, char* ProgramName) {
  std::string home = StartModelUnit(HomeName, ProgramName);
  InitMacroRegistries();
  static TOwned<TMacroParamModel> definitions = Make<TMacroParamModel>();
  XMPDefinitionModel = definitions.get();
  BuildXmpDefinitionModel(false);
  return home;
}

// Dialogs of the run that answer nothing: every question and prompt is
// cancelled. Installed on the first call; each call forgets the calls made.
inline void CancelEveryDialog() {
  static TScriptedDialogs dialogs;
  static ScopedDialogs installed(dialogs);
  dialogs.Calls.clear();
}

}  // namespace trovisk::fuzz
