#include "ui/ProgramUnits.h"

#include <QCoreApplication>

#include "catalog/uCatalog.h"
#include "catalog/ztDataModule.h"
#include "foundation/omPublic.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "foundation/ui/QtMainThread.h"
#include "macro/uMacroParser.h"
#include "macro/ui/MacroParamEditorFrame.h"
#include "model/uWallSchedUnit.h"
#include "objectmodel/uEventScripts.h"
#include "ui/EnImgScr.h"
#include "ui/formAlphaImagePreview.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {

void StartProgramUnits() {
  InitOmPublicUnit();
  InitMyGnuGetTextUnit();
  StartPublicUnit();
  InitEventScriptsUnit();
  // The XMP unit needs the data folder of the application globals; the
  // image model's start-up finds the definitions and the mapping made.
  InitMacroRegistries();
  InitXMPUnit();
  InitModelUnit();
  // The catalog's units stand on the image model; the data module's
  // registers the catalog's services with it.
  InitDataModuleUnit();
  // A catalog module that cannot open its catalog ends the program; it asks
  // through the main thread's queue, so this runs in the event loop.
  SetCatalogEndHandler([] { QCoreApplication::exit(1); });
  InitCatalogUnit();
  InitImageScrollBoxUnit();
}

void StopProgramUnits() {
  DoneCatalogUnit();
  SetCatalogEndHandler(nullptr);
  DoneDataModuleUnit();
  DoneModelUnit();
  // The macros' cached packet goes before the definitions it was read with.
  DoneXMPUnit();
  DoneMacroRegistries();
  DoneEventScriptsUnit();
  EndPublicUnit();
  DoneMyGnuGetTextUnit();
  // Also removes the private temporary folder made at start.
  DoneOmPublicUnit();
}

void StartWindowUnits() {
  InstallQtMainThreadPoster();
  InitMacroParserUi();
  InitAlphaImagePreviewUnit();
}

void StopWindowUnits() {
  DoneAlphaImagePreviewUnit();
  RemoveQtMainThreadPoster();
}

}  // namespace trovisk
