#pragma once
// Helpers of the caption editing suite: the window application with the font
// pinned (fontconfig sees only Liberation Sans, "Arial" resolves to it), a
// settings home and a program folder holding the built-in sample picture,
// the units started with the macro registries and the XMP definitions built,
// scripted message and input boxes, and the real Qt dialogs answered once
// they are shown.

#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QTest>
#include <QTimer>

#include <algorithm>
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
#include "ui/uCaptionPopup.h"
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

// Every stored property of a caption as the caption document writes it
// (without the document's own identity).
inline std::string StoredCaption(const TImageCaption& Caption) {
  TOwned<TImageCaptionModel> model = Make<TImageCaptionModel>();
  model->Captions->Add()->Assign(Caption);
  std::string text = model->SaveToText();
  const size_t at = text.find("Captions.GUID");
  if (at != std::string::npos) text.erase(at, text.find('\n', at) - at);
  return text;
}

// A click of the user where the button takes it (a check box only on its box and text).
inline void Click(QAbstractButton* Button) {
  QTest::mouseClick(Button, Qt::LeftButton, {}, QPoint(std::min(8, Button->width() / 2), Button->height() / 2));
}

// Every item below Menu (the items of menus shown in columns too), depth
// first, with its depth.
inline void ForEachMenuItem(const QMenu* Menu, const std::function<void(QAction*, int)>& Visit, int Depth = 0) {
  for (QAction* item : TCaptionValuesPopup::Items(Menu)) {
    Visit(item, Depth);
    if (item->menu()) ForEachMenuItem(item->menu(), Visit, Depth + 1);
  }
}

// The item of Menu with this caption, searched through the submenus.
inline QAction* MenuItem(const QMenu* Menu, const QString& Caption) {
  QAction* found = nullptr;
  ForEachMenuItem(Menu, [&](QAction* item, int) {
    if (!found && item->text() == Caption) found = item;
  });
  EXPECT_NE(found, nullptr) << Caption.toStdString();
  return found;
}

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
