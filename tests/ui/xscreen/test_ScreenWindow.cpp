// The main window on a virtual X screen (run under xvfb-run on the xcb
// platform), driven as a user drives it: keys typed on the X keyboard through
// the XTEST extension, which go through the X server's keyboard map and the
// platform's key translation as a real keyboard's do, and the screen grabbed
// with ImageMagick's import after a batch.
#include <gtest/gtest.h>

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>

#include <memory>
#include <string>
#include <vector>

#include "FramedViewSupport.h"
#include "WindowFixture.h"
#include "XScreenApp.h"
#include "common/Poll.h"
#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "platform/Dialogs.h"
#include "ui/EnImgScr.h"
#include "ui/ufImageMetaInfo2.h"
#include "ui/uTrovisk.h"

// After Qt's headers: Xlib's macros clash with their names.
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace trovisk {
namespace {

using namespace test;

std::string Exiftool(const fs::path& File, const std::string& Tag) {
  return Trim(RunCommand({"exiftool", "-s3", "-" + Tag, File.string()}).output);
}

class ScreenWindow : public ::testing::Test {
protected:
  static void SetUpTestSuite() { XApp(); }
  void SetUp() override {
    AssertOnXScreen();
    if (HasFatalFailure()) return;
    display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    int event, error, major, minor;
    ASSERT_TRUE(XTestQueryExtension(display, &event, &error, &major, &minor));
    w.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  }
  void TearDown() override {
    w.reset();
    if (display) XCloseDisplay(display);
  }

  // The window shown and holding the X keyboard's focus, with File loaded.
  void ShowWith(const fs::path& File) {
    w->SetParams({File.string()});
    w->ShowMainWindow();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(w.get()));
    ASSERT_TRUE(PollUntil([&] { return !w->CurrentItem->GetPicture()->IsEmpty(); }, [] { QTest::qWait(20); }));
    w->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(w.get()));
  }

  // The key of Symbol pressed and released on the X keyboard.
  void Type(KeySym Symbol) {
    const KeyCode code = XKeysymToKeycode(display, Symbol);
    ASSERT_NE(code, 0);
    XTestFakeKeyEvent(display, code, True, CurrentTime);
    XTestFakeKeyEvent(display, code, False, CurrentTime);
    XFlush(display);
  }

  // The screen as X shows it.
  QImage Screen() {
    const fs::path shot = files.path() / "root.png";
    EXPECT_EQ(RunCommand({"import", "-window", "root", shot.string()}).exitCode, 0);
    return QImage(QString::fromStdString(shot.string())).convertToFormat(QImage::Format_RGB32);
  }

  fs::path Copy(const std::string& Source, const std::string& Name) {
    const fs::path target = files.path() / Name;
    fs::copy_file(TestData(Source), target);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    return target;
  }

  WindowUnits units;
  TempDir files;
  TScriptedDialogs dialogs;
  ScopedDialogs installed{dialogs};
  std::unique_ptr<TfrmTrovisk> w;
  Display* display = nullptr;
};

TEST_F(ScreenWindow, TheNumberPadsPlusAndMinusAndTheSecondKeysZoomAsTheKeyboardSendsThem) {
  ShowWith(TestData("exif-samples/orientation/landscape_1.jpg"));
  if (HasFatalFailure()) return;
  TImageScrollBox* viewer = w->ImageScrollBox1;
  w->actZoom100->trigger();
  const float in = static_cast<float>(viewer->GetZoomInPercent());
  const auto zoomsTo = [&](KeySym Key, float Percent) {
    Type(Key);
    return PollUntil([&] { return viewer->ZoomPercent() == Percent; }, [] { QTest::qWait(20); });
  };
  // With the focus as a load leaves it, and in the batch list, which takes
  // other typed characters for a search.
  for (QWidget* focus : {QApplication::focusWidget(), w->findChild<QWidget*>("lvBatchFiles")}) {
    ASSERT_NE(focus, nullptr);
    SCOPED_TRACE(focus->objectName().toStdString());
    focus->setFocus();
    ASSERT_TRUE(PollUntil([&] { return QApplication::focusWidget() == focus; }, [] { QTest::qWait(20); }));
    EXPECT_TRUE(zoomsTo(XK_KP_Add, in));
    EXPECT_TRUE(zoomsTo(XK_KP_Subtract, 100.0f));
    EXPECT_TRUE(zoomsTo(XK_equal, in));
    EXPECT_TRUE(zoomsTo(XK_minus, 100.0f));
  }
  // An edit takes the number pad's "+" as a character, and the zoom stays.
  auto* prefix = w->findChild<QLineEdit*>("dfPrefix");
  ASSERT_NE(prefix, nullptr);
  prefix->setText("");
  prefix->setFocus();
  ASSERT_TRUE(PollUntil([&] { return QApplication::focusWidget() == prefix; }, [] { QTest::qWait(20); }));
  Type(XK_KP_Add);
  EXPECT_TRUE(PollUntil([&] { return prefix->text() == "+"; }, [] { QTest::qWait(20); }));
  EXPECT_EQ(viewer->ZoomPercent(), 100.0f);
}

TEST_F(ScreenWindow, AfterABatchTheScreenShowsThePanelsOfTheLastPicture) {
  for (const char* tool : {"import", "compare", "exiftool"}) ASSERT_TRUE(HaveTool(tool)) << tool;
  // Shown before the run: another camera, and a creator.
  const fs::path before = Copy("exiftool/XMP.jpg", "before.jpg");
  ShowWith(before);
  if (HasFatalFailure()) return;
  const auto memoNames = [&](const fs::path& File) {
    return w->mmExif->toPlainText().toStdString().find("Camera Model: " + Exiftool(File, "IFD0:Make") + " (" +
                                                        Exiftool(File, "IFD0:Model") + ")") != std::string::npos;
  };
  ASSERT_TRUE(PollUntil([&] { return memoNames(before); }, [] { QTest::qWait(20); }));
  const std::vector<fs::path> batch = {Copy("exif-samples/camera/Canon_40D.jpg", "1.jpg"),
                                       Copy("exif-samples/camera/Nikon_D70.jpg", "2.jpg")};
  w->BatchFiles.clear();
  for (const fs::path& f : batch) w->BatchFiles.push_back(f.string());
  w->dfOutputFolder->setText(QString::fromStdString((files.path() / "out").string()));
  w->cbFTPAfter->setChecked(false);
  QTest::mouseClick(w->pbApplyBatch, Qt::LeftButton);
  ASSERT_EQ(w->CurrentItem->GetFileName(), batch.back().string());
  EXPECT_TRUE(memoNames(batch.back())) << w->mmExif->toPlainText().toStdString();
  EXPECT_EQ(w->fraImageMetaInfo21->FileName, batch.back().string());
  // The memo's heading and essential lines fit its width on this screen.
  const QStringList lines = w->mmExif->toPlainText().split('\n');
  ASSERT_GT(lines.size(), 9);
  for (int i = 0; i < 9; ++i)
    EXPECT_LE(w->mmExif->fontMetrics().horizontalAdvance(lines[i]) + 2 * w->mmExif->document()->documentMargin(),
              w->mmExif->viewport()->width())
        << lines[i].toStdString();
  // The screen shows the memo and the XMP panel whole, as they now are.
  for (QWidget* panel : {static_cast<QWidget*>(w->mmExif), static_cast<QWidget*>(w->fraImageMetaInfo21)})
    EXPECT_TRUE(w->screen()->geometry().contains(QRect(panel->mapToGlobal(QPoint(0, 0)), panel->size())))
        << panel->objectName().toStdString();
  QImage screen;
  const auto shows = [&](QWidget* Panel) {
    const QRect at(Panel->mapToGlobal(QPoint(0, 0)), Panel->size());
    return PollUntil(
        [&] {
          QApplication::processEvents();
          screen = Screen();
          return DifferentPixels(screen.copy(at), Panel->grab().toImage().convertToFormat(QImage::Format_RGB32),
                                 QRect(QPoint(0, 0), at.size()), files.path()) < 40;
        },
        [] { QTest::qWait(50); });
  };
  EXPECT_TRUE(shows(w->mmExif));
  EXPECT_TRUE(shows(w->fraImageMetaInfo21));
  screen.save(QString::fromStdString(BinaryDir("ui/trovisk-xscreen-after-batch.png").string()));
}

}  // namespace
}  // namespace trovisk
