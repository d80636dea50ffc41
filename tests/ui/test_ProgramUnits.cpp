// The units started as the program starts them, with the window offscreen:
// the macro registries, the XMP unit and the window's own part are there for
// the window and gone after the stop (the private temporary folder too), a caption
// naming an XMP property draws the picture's value, and everything is gone
// again after the stop.
#include <gtest/gtest.h>

#include <QAbstractButton>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "UiApp.h"
#include "catalog/ztDataModule.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "foundation/ui/StdControls.h"
#include "macro/uMacroParser.h"
#include "model/CatalogServices.h"
#include "model/uWallSchedImageItem.h"
#include "platform/MainThreadQueue.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "platform/ScreenCursor.h"
#include "ui/ProgramUnits.h"
#include "ui/formAlphaImagePreview.h"
#include "ui/uTrovisk.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

using namespace test;

struct ProgramUnits {
  ScopedHome home;
  TempDir program;
  ProgramUnits() {
    UiApp();
    fs::create_directories(home.path() / "Documents");
    SetProgramFolder(program.path().string());
    DoneOmPublicUnit();
    StartProgramUnits();
    StartWindowUnits();
  }
  ~ProgramUnits() {
    StopWindowUnits();
    StopProgramUnits();
    SetProgramFolder("");
    SetScreenCursor(crDefault);
  }
  ProgramUnits(const ProgramUnits&) = delete;
  ProgramUnits& operator=(const ProgramUnits&) = delete;
};

TEST(ProgramUnits, StartTheMacrosTheXMPAndCatalogUnitsAfterTheGlobalsAndStopThemAgain) {
  std::string temporary;
  {
    ProgramUnits units;
    ASSERT_NE(ImageItemMacros, nullptr);
    ASSERT_NE(XMPDefinitionModel, nullptr);
    ASSERT_NE(MetaMappingModel, nullptr);
    EXPECT_EQ(XMPProfileFileName, DataPath + "default.ztxmpes");
    EXPECT_EQ(XMPMappingFileName, DataPath + "xmpmapping.ztxmpmap");
    // The catalog's units after the model's: its services registered.
    EXPECT_NE(CatalogServices(), nullptr);
    EXPECT_NE(XMPTagIgnoreList(), nullptr);
    // The window's part: work posted from a thread runs in the event loop.
    EXPECT_TRUE(HasMainThreadPoster());
    EXPECT_GT(PreviewSize, 0);
    temporary = GetTempDir();
    ASSERT_TRUE(fs::is_directory(temporary));
  }
  EXPECT_EQ(CatalogServices(), nullptr);
  EXPECT_EQ(XMPTagIgnoreList(), nullptr);
  EXPECT_EQ(ImageItemMacros, nullptr);
  EXPECT_EQ(XMPDefinitionModel, nullptr);
  EXPECT_EQ(MetaMappingModel, nullptr);
  EXPECT_TRUE(XMPProfileFileName.empty());
  EXPECT_FALSE(HasMainThreadPoster());
  EXPECT_EQ(PreviewSize, 0);
  // The private temporary folder goes with the units.
  EXPECT_FALSE(fs::exists(temporary));
}

TEST(ProgramUnits, ACaptionNamingTheXMPTitleDrawsThePicturesTitle) {
  ASSERT_TRUE(HaveTool("exiftool"));
  ProgramUnits units;
  TempDir files;
  const fs::path picture = files / "utf16.jpg";
  fs::copy_file(TestData("exiftool/XMP.jpg"), picture);
  // A read-only picture keeps its XMP in a sidecar: the copy is the user's
  // own writable file, whose packet is the one inside it.
  fs::permissions(picture, fs::perms::owner_write, fs::perm_options::add);
  CommandResult title = RunCommand({"exiftool", "-s3", "-xmp-dc:title", picture.string()});
  ASSERT_EQ(title.exitCode, 0);
  while (!title.output.empty() && title.output.back() == '\n') title.output.pop_back();
  ASSERT_EQ(title.output, "Test IPTC picture");

  TScriptedDialogs dialogs;
  ScopedDialogs installed{dialogs};
  std::unique_ptr<TfrmTrovisk> w(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  w->ShowMainWindow();
  QApplication::processEvents();
  w->cbFTPAfter->setChecked(false);
  w->cbSharpen->setChecked(false);
  w->dfSign2->setText("");
  // The picture framed with a caption text; its pixels.
  auto framed = [&](const std::string& Caption) {
    w->LoadImageFile(picture.string());
    w->seSize->setValue(300);
    w->SetResizeMethodIndex(1);
    QTest::mouseClick(w->Button4, Qt::LeftButton);
    w->dfSign->setText(QString::fromStdString(Caption));
    w->cmbFrameModel->setCurrentIndex(1);
    QTest::mouseClick(w->pbFrame, Qt::LeftButton);
    return w->CurrentItem->GetPicture()->ToImage();
  };
  const QImage byMacro = framed("%xmp:dc:title");
  const QImage byText = framed(title.output);
  const QImage none = framed("");
  EXPECT_EQ(byMacro, byText);
  EXPECT_NE(byMacro, none);
  EXPECT_NE(framed("%xmp:dc:contributor"), byText);
  w.reset();
}

}  // namespace
}  // namespace trovisk
