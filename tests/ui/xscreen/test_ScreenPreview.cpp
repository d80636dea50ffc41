// The open-picture dialog's preview sizes on a virtual X screen of 1920 x
// 1080 (run under xvfb-run on the xcb platform): the stored "PreviewSize" and
// its default measured on the screen, and the preview window's client area as
// the X server gives it (xwininfo) for pictures small and too large for the
// screen.
#include <gtest/gtest.h>

#include <QApplication>
#include <QFileSystemModel>
#include <QListView>
#include <QTest>

#include <cstdlib>
#include <string>

#include "WindowFixture.h"
#include "XScreenApp.h"
#include "common/Poll.h"
#include "common/TestSupport.h"
#include "common/WhenModal.h"
#include "foundation/omPublic.h"
#include "foundation/ui/StdControls.h"
#include "ui/formAlphaImagePreview.h"
#include "ui/ztOpenPictureDialog.h"

namespace trovisk {
namespace {

using namespace test;

// The size of the X window Id as the server gives it.
QSize XWindowSize(WId Id) {
  const CommandResult r = RunCommand({"xwininfo", "-id", std::to_string(Id)});
  auto value = [&](const std::string& Key) {
    const size_t at = r.output.find(Key);
    return at == std::string::npos ? -1 : std::atoi(r.output.c_str() + at + Key.size());
  };
  return {value("Width: "), value("Height: ")};
}

class ScreenPreview : public ::testing::Test {
protected:
  static void SetUpTestSuite() { XApp(); }
  void SetUp() override {
    AssertOnXScreen();
    if (HasFatalFailure()) return;
    for (const char* tool : {"xwininfo", "convert"}) ASSERT_TRUE(HaveTool(tool)) << tool;
    ASSERT_EQ(QGuiApplication::primaryScreen()->geometry().size(), QSize(1920, 1080));
  }
  WindowUnits units;
  TempDir files;
};

TEST_F(ScreenPreview, PreviewSizeIsStoredOrHalfTheScreenHeightLessFivePercent) {
  struct Case {
    const char* Stored;  // nullptr: none
    int Size;
  };
  // The window units started the unit already; each case starts it afresh.
  DoneAlphaImagePreviewUnit();
  for (const Case& c : {Case{nullptr, 486}, Case{"320", 320}, Case{"wide", 486}}) {
    SCOPED_TRACE(c.Stored ? c.Stored : "none");
    if (c.Stored) WriteStoreValue("", "PreviewSize", Variant(std::string(c.Stored)));
    InitAlphaImagePreviewUnit();
    EXPECT_EQ(PreviewSize, c.Size);
    // Only the first start reads.
    WriteStoreValue("", "PreviewSize", Variant(int32_t{100}));
    InitAlphaImagePreviewUnit();
    EXPECT_EQ(PreviewSize, c.Size);
    DoneAlphaImagePreviewUnit();
    DoneAlphaImagePreviewUnit();
    DeleteStoreValue("", "PreviewSize");
  }
  EXPECT_EQ(DefaultPreviewSize(1080, 1920), 486);
  InitAlphaImagePreviewUnit();
}

TEST_F(ScreenPreview, ThePreviewWindowFitsThePictureWithinThreeQuartersOfTheScreen) {
  const fs::path photo = files / "phone.jpg";
  fs::copy_file(TestData("exif-samples/large/phone_4032x3024.jpg"), photo);
  struct Case {
    std::string Name, Size;  // made by convert when Size is set
    QSize Client;
  };
  const Case cases[] = {
      // The pane's picture, an eighth of the photograph, with the panel's border and 10 pixels.
      {"phone.jpg", "", QSize(504 + 12, 378 + 12)},
      {"wide.png", "2400x300", QSize(1440, 312)},
      {"tall.png", "200x1600", QSize(212, 810)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = files / c.Name;
    if (!c.Size.empty()) {
      ASSERT_EQ(RunCommand({"convert", "-size", c.Size, "gradient:white-navy", file.string()}).exitCode, 0);
    }
    TztOpenPictureDialog d;
    d.setDirectory(QString::fromStdString(files.path().string()));
    d.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&d));
    d.DoSelectionChange(QString::fromStdString(file.string()));
    ASSERT_TRUE(d.PreviewButton->isEnabled());
    QSize shown, onServer;
    WhenModal<QDialog>([&](QDialog* form) {
      if (form->objectName() == "PreviewForm") {
        shown = form->geometry().size();
        PollUntil([&] { return (onServer = XWindowSize(form->winId())) == shown; }, [] { QTest::qWait(20); });
      }
      form->reject();
    });
    QTest::mouseClick(d.PreviewButton, Qt::LeftButton);
    EXPECT_EQ(shown, c.Client);
    EXPECT_EQ(onServer, c.Client);
  }
}

}  // namespace
}  // namespace trovisk
