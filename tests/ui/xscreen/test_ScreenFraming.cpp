// The main window on a virtual X screen (run under xvfb-run on the xcb
// platform), driven by its buttons: the picture named on the command line
// resized and framed with "Frame Model 1" and a caption, the screen grabbed
// with ImageMagick's import. The framed grab differs from the unframed one in
// the frame's shadow and at the caption's anchor, and shows inside the frame
// the resized picture as the frame's layers resample it.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include <cstdlib>
#include <memory>
#include <string>

#include "FramedViewSupport.h"
#include "WindowFixture.h"
#include "XScreenApp.h"
#include "common/Poll.h"
#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "foundation/ui/StdControls.h"
#include "platform/Dialogs.h"
#include "ui/EnImgScr.h"
#include "ui/uTrovisk.h"

namespace trovisk {
namespace {

using namespace test;

class ScreenFraming : public ::testing::Test {
protected:
  static void SetUpTestSuite() { XApp(); }
  void SetUp() override {
    AssertOnXScreen();
    if (HasFatalFailure()) return;
    for (const char* tool : {"import", "compare"}) ASSERT_TRUE(HaveTool(tool)) << tool;
    w.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  }
  void TearDown() override { w.reset(); }

  void Click(QAbstractButton* Button) { QTest::mouseClick(Button, Qt::LeftButton); }

  // The viewer's part of the screen once it shows Picture (at 100 %), and where in it.
  QImage Shown(const QImage& Picture, QPoint& At) {
    w->actZoom100->trigger();
    const QRect viewer(w->ImageScrollBox1->mapToGlobal(QPoint(0, 0)), w->ImageScrollBox1->size());
    const fs::path shot = files / "root.png";
    QImage part;
    const bool shown = PollUntil(
        [&] {
          QApplication::processEvents();
          if (RunCommand({"import", "-window", "root", shot.string()}).exitCode != 0) return false;
          part = QImage(QString::fromStdString(shot.string())).copy(viewer).convertToFormat(QImage::Format_RGB32);
          At = Locate(part, Picture);
          return At.x() >= 0 &&
                 DifferentPixels(part, Placed(Picture, part.size(), At), QRect(At, Picture.size()), files.path()) < 40;
        },
        [] { QTest::qWait(50); });
    EXPECT_TRUE(shown);
    return part;
  }

  WindowUnits units;
  TempDir files;
  TScriptedDialogs dialogs;
  ScopedDialogs installed{dialogs};
  std::unique_ptr<TfrmTrovisk> w;
};

TEST_F(ScreenFraming, TheScreenShowsTheFrameAndTheCaptionAroundThePictureFromTheCommandLine) {
  w->SetParams({TestData("exif-samples/orientation/landscape_1.jpg").string()});  // 600 x 450
  w->ShowMainWindow();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
  ASSERT_TRUE(PollUntil([&] { return !w->CurrentItem->GetPicture()->IsEmpty(); }, [] { QTest::qWait(20); }));
  // The title the X server holds names the program once.
  ASSERT_TRUE(HaveTool("xprop"));
  const std::string title = "Trovisk " + VersionText + " - " + w->CurrentItem->GetFileName() + " (600x450)";
  std::string held;
  EXPECT_TRUE(PollUntil(
      [&] {
        QApplication::processEvents();
        held = RunCommand({"xprop", "-id", std::to_string(w->winId()), "_NET_WM_NAME"}).output;
        return held.find(title) != std::string::npos;
      },
      [] { QTest::qWait(20); }))
      << held;
  EXPECT_EQ(held, "_NET_WM_NAME(UTF8_STRING) = \"" + title + "\"\n");
  w->cbFTPAfter->setChecked(false);
  w->cbSharpen->setChecked(false);
  w->dfSign2->setText("");
  auto resizeAndFrame = [&](const char* Sign) {
    w->seSize->setValue(400);
    w->SetResizeMethodIndex(1);  // Lanczos3
    Click(w->Button4);
    const QImage resized = w->CurrentItem->GetPicture()->ToImage().convertToFormat(QImage::Format_RGB32);
    w->dfSign->setText(Sign);
    w->cmbFrameModel->setCurrentIndex(1);  // "Frame Model 1"
    Click(w->pbFrame);
    EXPECT_TRUE(dialogs.Calls.empty());
    return resized;
  };

  w->seSize->setValue(400);
  w->SetResizeMethodIndex(1);
  Click(w->Button4);
  const QImage resized = w->CurrentItem->GetPicture()->ToImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(resized.size(), QSize(400, 300));
  QPoint at;
  const QImage before = Shown(resized, at);
  before.save(QString::fromStdString(BinaryDir("ui/trovisk-xscreen-resized.png").string()));

  ASSERT_EQ(resizeAndFrame("Trovisk Trovisk"), resized);
  const QImage framed = w->CurrentItem->GetPicture()->ToImage().convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(framed.size(), QSize(400, 302));
  QPoint framedAt;
  const QImage after = Shown(framed, framedAt);
  ASSERT_EQ(after.size(), before.size());
  after.save(QString::fromStdString(BinaryDir("ui/trovisk-xscreen-framed.png").string()));

  // Inside the frame: the resized picture as the layer and the fitting resample it.
  const QRect inside = FrameModel1Inside().translated(framedAt);
  EXPECT_LT(DifferentPixels(after, Placed(FrameModel1Resample(resized), after.size(), framedAt), inside, files.path()),
            40);
  // The shadow's band to the right and below differs from what the unframed screen showed there.
  for (const QRect& band : {FrameModel1RightShadow(), FrameModel1LowerShadow()}) {
    const QRect r = band.translated(framedAt);
    EXPECT_GT(DifferentPixels(after, before, r, files.path()), r.width() * r.height() * 3 / 4);
  }
  // The caption stands near the lower left corner of the framed picture.
  const QRect anchor(framedAt.x(), framedAt.y() + framed.height() * 3 / 4, framed.width() / 3, framed.height() / 4);
  EXPECT_GT(DifferentPixels(after, before, anchor, files.path()), 100);

  // Resized and framed again without the caption: the same screen but at the caption's anchor.
  resizeAndFrame("");
  QPoint bareAt;
  const QImage bare = Shown(w->CurrentItem->GetPicture()->ToImage(), bareAt);
  EXPECT_EQ(bareAt, framedAt);
  EXPECT_GT(DifferentPixels(after, bare, anchor, files.path()), 20);
  EXPECT_EQ(DifferentPixels(after, bare, QRect(framedAt, QSize(framed.width(), framed.height() * 2 / 3)), files.path()),
            0);
}

}  // namespace
}  // namespace trovisk
