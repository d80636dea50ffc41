#pragma once
// Helpers of the caption editing suite: the window application with the font
// pinned (fontconfig sees only Liberation Sans, "Arial" resolves to it), a
// settings home and a program folder holding the built-in sample picture,
// the units started with the macro registries and the XMP definitions built,
// scripted message and input boxes, and the real Qt dialogs answered once
// they are shown.

#include <gtest/gtest.h>

#include <QApplication>
#include <QTimer>

#include <functional>
#include <string>

#include "../UiApp.h"
#include "common/TestSupport.h"
#include "common/WhenModal.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "macro/uMacroParserParams.h"
#include "model/captions/CaptionTestSupport.h"
#include "model/uWallSchedUnit.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::test {

inline void CaptionEditingApp() {
  static const bool started = [] {
    PinFonts();
    UiApp();
    PinFontSubstitution();
    return true;
  }();
  (void)started;
}

class CaptionEditingTest : public ::testing::Test {
protected:
  CaptionEditingTest() { CaptionEditingApp(); }
  void SetUp() override {
    CaptionEditingApp();
    fs::create_directories(home.path() / "Documents");
    fs::create_directories(program / "resources/BINARY");
    fs::copy_file(SourceDir("data/resources/BINARY/SAMPLEIMAGE"), program / "resources/BINARY/SAMPLEIMAGE");
    SetProgramFolder(program.path().string());
    DoneOmPublicUnit();
    InitOmPublicUnit();
    StartPublicUnit();
    InitModelUnit();
    XMPDefinitionModel = definitions.get();
    BuildXmpDefinitionModel(false);
    InitMacroRegistries();
  }
  void TearDown() override {
    QApplication::processEvents();
    DoneMacroRegistries();
    XMPDefinitionModel = nullptr;
    DoneModelUnit();
    EndPublicUnit();
    DoneOmPublicUnit();
    SetProgramFolder("");
  }

  ScopedHome home;
  TempDir program;
  TOwned<TMacroParamModel> definitions = Make<TMacroParamModel>();
  TScriptedDialogs script;
  ScopedDialogs installed{script};
};

// The built-in sample picture as the program ships it.
inline QImage BuiltInSample() {
  QImage image(QString::fromStdString(SourceDir("data/resources/BINARY/SAMPLEIMAGE").string()), "JPEG");
  EXPECT_FALSE(image.isNull());
  return image;
}

inline fs::path EditingGolden(const std::string& Name) {
  return SourceDir("tests/ui/captions/golden/" + Name + ".png");
}

}  // namespace trovisk::test
