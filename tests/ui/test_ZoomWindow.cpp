// The zoom window and the viewer's live zoom through it: the rectangle cut
// and its scaled size, a factor of 0, the wheel within the limits, a burst of
// wheel steps refreshing once, a double click and the two messages, docking;
// the viewer at 100 % showing what ImageMagick's crop of djpeg's decoding
// shows at that scroll position, 800 % on the 12-megapixel photograph
// rendering only the visible part, and a hand drag at 400 %.
#include <gtest/gtest.h>

#include <QLabel>
#include <QPixmap>
#include <QTest>
#include <QTimer>
#include <QWheelEvent>

#include <cmath>
#include <sstream>

#include "ViewerFixture.h"
#include "imaging/ImagingTestHelpers.h"
#include "ui/EnXqvHandScroller.h"
#include "ui/formZoomWindow.h"

namespace trovisk {
namespace {

using namespace test;

// A zoom window made as the program makes its forms, showing nothing.
std::unique_ptr<TfrmZoomWindow> ZoomWindow() {
  return std::unique_ptr<TfrmZoomWindow>(TTolvaneForm::CreateWithKey<TfrmZoomWindow>(nullptr, false, "frmZoomWindow"));
}

TEST(ZoomWindow, TheRectangleCutAndTheSizeItIsScaledTo) {
  UiApp();
  auto zoom = ZoomWindow();
  struct Case {
    const char* What;
    int SourceW, SourceH;
    double Factor, Scale;
    QPoint Scroll;
    int VisibleW, VisibleH;
    bool Centred;
    TRect Area;
    int Width, Height;  // of the rendered picture
  };
  const Case cases[] = {
      {"factor 2 from (100, 50)", 1000, 800, 2.0, 1.0, {100, 50}, 400, 300, false, {100, 50, 300, 200}, 401, 301},
      {"beyond the right edge: shifted left", 500, 400, 1.0, 1.0, {400, 0}, 200, 100, false, {300, 0, 500, 100}, 200, 100},
      {"a source smaller than the rectangle: whole", 100, 80, 1.0, 1.0, {0, 0}, 200, 100, false, {0, 0, 100, 80}, 100, 80},
      {"centred on the scroll position", 1000, 800, 1.0, 1.0, {200, 150}, 100, 60, true, {150, 120, 250, 180}, 100, 60},
      {"centred near the top left", 1000, 800, 1.0, 1.0, {10, 10}, 100, 60, true, {0, 0, 100, 60}, 100, 60},
      {"display scale 2", 1000, 800, 1.0, 2.0, {200, 100}, 100, 60, false, {100, 50, 200, 110}, 100, 60},
      {"half size", 1000, 800, 0.5, 1.0, {0, 0}, 100, 60, false, {0, 0, 200, 120}, 101, 61},
      {"a factor of 0 renders as 0.01", 300, 200, 0.0, 1.0, {0, 0}, 40, 30, false, {0, 0, 300, 200}, 41, 27},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    auto source = Picture(c.SourceW, c.SourceH);
    zoom->SetSource(source.get());
    zoom->MinFactor = 0.0;
    zoom->SetZoomFactor(c.Factor);
    zoom->SetDisplayScale(c.Scale);
    zoom->ScrollPos = c.Scroll;
    zoom->VisibleWidth = c.VisibleW;
    zoom->VisibleHeight = c.VisibleH;
    const TRect area = zoom->ZoomedArea(c.Centred);
    EXPECT_EQ(area.Left, c.Area.Left);
    EXPECT_EQ(area.Top, c.Area.Top);
    EXPECT_EQ(area.Right, c.Area.Right);
    EXPECT_EQ(area.Bottom, c.Area.Bottom);
    TDibGraphic target;
    target.NewImage(4, 4, ifTrueColor, nullptr, 300, 300);
    zoom->RenderZoomedArea(&target, c.Centred);
    EXPECT_EQ(target.Width(), c.Width);
    EXPECT_EQ(target.Height(), c.Height);
    if (c.Factor == 1.0) {
      EXPECT_EQ(target.GetXResolution(), 300) << "the target keeps its resolution";
      // Unscaled: the source's own pixels.
      for (auto [x, y] : {std::pair{0, 0}, std::pair{c.Width - 1, c.Height - 1}, std::pair{c.Width / 2, 3}})
        EXPECT_EQ(target.GetPixel(x, y), source->GetPixel(area.Left + x, area.Top + y));
    }
  }
  zoom->SetSource(nullptr);
  EXPECT_TRUE(zoom->Source()->IsEmpty()) << "the window's own picture is back";
  // Display scale 0 counts as 1.
  zoom->SetDisplayScale(0);
  EXPECT_EQ(zoom->DisplayScale(), 1.0);
}

void Wheel(QWidget* Target, int Delta) {
  const QPointF at(10, 10);
  QWheelEvent e(at, Target->mapToGlobal(at), QPoint(), QPoint(0, Delta), Qt::NoButton, Qt::NoModifier,
                Qt::NoScrollPhase, false);
  QApplication::sendEvent(Target, &e);
}

TEST(ZoomWindow, TheWheelStaysWithinTheLimitsAndABurstRefreshesOnce) {
  UiApp();
  auto zoom = ZoomWindow();
  EXPECT_EQ(zoom->windowTitle(), "100% View");
  EXPECT_TRUE(zoom->windowFlags() & Qt::WindowStaysOnTopHint);
  auto source = Picture(600, 400);
  zoom->SetSource(source.get());
  zoom->VisibleWidth = 100;
  zoom->VisibleHeight = 80;
  zoom->ScrollPos = QPoint(300, 200);
  int changes = 0;
  zoom->OnZoomChanged = [&](TfrmZoomWindow*) { ++changes; };

  // The window's own limits.
  zoom->SetZoomFactor(0.05);
  Wheel(zoom.get(), -120);
  EXPECT_DOUBLE_EQ(zoom->ZoomFactor(), 0.01);
  zoom->SetZoomFactor(49.95);
  Wheel(zoom.get(), 120);
  EXPECT_DOUBLE_EQ(zoom->ZoomFactor(), 50.0);
  EXPECT_EQ(changes, 2);

  // Five steps up from 1.0: the caption follows each, the view waits for the timer.
  zoom->SetZoomFactor(1.0);
  zoom->imgZoom->clear();
  for (int i = 0; i < 5; ++i) Wheel(zoom.get(), 120);
  EXPECT_EQ(changes, 7);
  EXPECT_NEAR(zoom->ZoomFactor(), 1.5, 1e-9);
  EXPECT_EQ(zoom->windowTitle(), "150% View");
  EXPECT_TRUE(zoom->timZoom->isActive());
  EXPECT_EQ(zoom->timZoom->interval(), 50);
  EXPECT_TRUE(zoom->imgZoom->pixmap().isNull()) << "nothing refreshed before the timer";
  // The timer's tick: one refresh, and the timer stops.
  zoom->timZoomTimer();
  EXPECT_FALSE(zoom->timZoom->isActive());
  ASSERT_FALSE(zoom->imgZoom->pixmap().isNull());
  // 100 x 80 at 1.5 (five steps of 0.1 add up to a little more): a
  // rectangle of 67 x 53, scaled to one pixel more than its rounded size.
  EXPECT_EQ(zoom->imgZoom->pixmap().width(), int(std::nearbyint(67 * zoom->ZoomFactor())) + 1);
  EXPECT_EQ(zoom->size(), zoom->imgZoom->pixmap().size()) << "auto size";

  // A double click is 100 % at once, without the timer.
  zoom->imgZoom->clear();
  QTest::mouseDClick(zoom->imgZoom, Qt::LeftButton);
  EXPECT_EQ(zoom->ZoomFactor(), 1.0);
  EXPECT_EQ(zoom->windowTitle(), "100% View");
  EXPECT_FALSE(zoom->timZoom->isActive());
  ASSERT_FALSE(zoom->imgZoom->pixmap().isNull());
  EXPECT_EQ(zoom->imgZoom->pixmap().width(), 100);
  EXPECT_EQ(changes, 8);
  zoom->SetSource(nullptr);
}

TEST(ZoomWindow, MessagesShowAndResetItAndDockingTakesItIn) {
  UiApp();
  auto zoom = ZoomWindow();
  int changes = 0;
  zoom->OnZoomChanged = [&](TfrmZoomWindow*) { ++changes; };
  ASSERT_TRUE(zoom->isHidden());
  zoom->PostMessage(TfrmZoomWindow::WM_ZOOMSHOW);
  EXPECT_TRUE(zoom->isHidden()) << "a message waits for the queue";
  QApplication::processEvents();
  EXPECT_TRUE(zoom->isVisible());
  // Shown and idle, a resize takes the client size as the area to fill.
  auto source = Picture(600, 400);
  zoom->SetSource(source.get());
  zoom->RefreshView();
  zoom->AutoSize = false;
  zoom->resize(220, 170);
  QApplication::processEvents();
  EXPECT_EQ(zoom->VisibleWidth, 220);
  EXPECT_EQ(zoom->VisibleHeight, 170);
  zoom->SetZoomFactor(3.0);
  zoom->PostMessage(TfrmZoomWindow::WM_ZOOMRESET);
  QApplication::processEvents();
  EXPECT_EQ(zoom->ZoomFactor(), 1.0);
  EXPECT_EQ(changes, 1);
  EXPECT_TRUE(zoom->isHidden());

  QWidget dock;
  zoom->AutoSize = true;
  zoom->SetParentControl(&dock);
  EXPECT_EQ(zoom->parentWidget(), &dock);
  EXPECT_FALSE(zoom->isWindow());
  EXPECT_FALSE(zoom->AutoSize);
  zoom->SetParentControl(nullptr);
  EXPECT_TRUE(zoom->isWindow());
  zoom->SetSource(nullptr);
}

// ---- the viewer's live zoom ----

TEST_F(ViewerTest, TheViewerMakesItsZoomWindowHiddenWithLimitsOf0And100) {
  TfrmZoomWindow* zoom = viewer->ZoomWindow();
  ASSERT_NE(zoom, nullptr);
  EXPECT_TRUE(zoom->isHidden());
  EXPECT_EQ(zoom->parentWidget(), nullptr);
  EXPECT_EQ(zoom->MinFactor, 0.0);
  EXPECT_EQ(zoom->MaxFactor, 100.0);
  EXPECT_TRUE(viewer->UseLiveZoom());
  viewer->AssignGraphic(Picture(800, 600).get());
  viewer->SetZoomPercent(200);
  // The viewer's picture was only lent.
  EXPECT_TRUE(zoom->Source()->IsEmpty());
  EXPECT_EQ(zoom->ZoomFactor(), 2.0);
}

TEST_F(ViewerTest, At100PercentThePartShownIsImageMagicksCropOfDjpegsDecoding) {
  ASSERT_TRUE(HaveTool("djpeg") && HaveTool("convert"));
  viewer->LoadFile(Large().string(), 1);
  viewer->SetZoomPercent(100);
  ASSERT_EQ(viewer->ZoomPercent(), 100.0f);
  viewer->SetHorzPosition(1234);
  viewer->SetVertPosition(567);
  viewer->ScrollChanged(false);  // the delayed redraw, run now
  const TDibGraphic* shown = viewer->DisplayGraphic();
  ASSERT_EQ(shown->Width(), viewer->ClientWidth());
  ASSERT_EQ(shown->Height(), viewer->ClientHeight());
  const std::string crop = std::to_string(shown->Width()) + "x" + std::to_string(shown->Height()) + "+1234+567";
  CommandResult r = RunCommand({"sh", "-c", "djpeg -pnm \"$0\" | convert ppm:- -crop " + crop + " +repage ppm:-",
                                Large().string()});
  ASSERT_EQ(r.exitCode, 0);
  EXPECT_TRUE(SamePixels(PnmPixels(r.output), shown->Width(), shown->Height(), Pixels(*shown)));
}

TEST_F(ViewerTest, At800PercentOnThePhotographOnlyTheVisiblePartIsRendered) {
  viewer->LoadFile(Large().string(), 1);
  viewer->SetZoomPercent(800);
  // 32256 x 24192 pixels in all: far more than scaling the whole picture takes.
  ASSERT_EQ(viewer->ZoomPercent(), 800.0f);
  EXPECT_EQ(viewer->HorzRange(), 4032 * 8);
  EXPECT_EQ(viewer->VertRange(), 3024 * 8);
  viewer->SetHorzPosition(8000);
  viewer->SetVertPosition(4000);
  viewer->ScrollChanged(false);
  // The client area, give or take a source pixel's rounding (8 screen pixels).
  const TDibGraphic* shown = viewer->DisplayGraphic();
  EXPECT_NEAR(shown->Width(), viewer->ClientWidth(), 9);
  EXPECT_NEAR(shown->Height(), viewer->ClientHeight(), 9);
  // Each source pixel is an 8 x 8 block from (1000, 500) on.
  const TDibGraphic* source = viewer->Graphic();
  for (auto [x, y] : {std::pair{4, 4}, std::pair{204, 100}, std::pair{380, 276}})
    EXPECT_EQ(shown->GetPixel(x, y), source->GetPixel(1000 + x / 8, 500 + y / 8)) << x << "," << y;
}

TEST_F(ViewerTest, AHandDragOf200PixelsAt400PercentScrolls200) {
  viewer->LoadFile(Large().string(), 1);
  viewer->SetZoomPercent(400);
  viewer->SetMouseHandler(new THandScrollMouseHandler(viewer));
  viewer->SetHorzPosition(4000);
  viewer->SetVertPosition(4000);
  viewer->ScrollChanged(false);
  const int width = viewer->DisplayGraphic()->Width(), height = viewer->DisplayGraphic()->Height();
  const std::vector<uint32_t> before = Pixels(*viewer->DisplayGraphic());
  // Moves quicker than the delayed redraw: none of them waits for it.
  DragLeft(20);
  EXPECT_NEAR(viewer->HorzPosition(), 4200, 1);
  EXPECT_EQ(viewer->VertPosition(), 4000);
  viewer->ScrollChanged(false);
  ASSERT_EQ(viewer->DisplayGraphic()->Width(), width);
  const std::vector<uint32_t> after = Pixels(*viewer->DisplayGraphic());
  // The picture moved 200 +- 1 screen pixels to the left.
  int best = 0;
  double bestDiff = 1e9;
  for (int shift = 195; shift <= 205; ++shift) {
    double diff = 0;
    int n = 0;
    for (int y = 10; y < height - 10; y += 7)
      for (int x = 0; x + shift < width && x < 150; x += 3, ++n) {
        const uint32_t a = after[size_t(y) * width + x], b = before[size_t(y) * width + x + shift];
        for (int s : {0, 8, 16}) diff += std::abs(int(a >> s & 0xFF) - int(b >> s & 0xFF));
      }
    diff /= n;
    if (diff < bestDiff) bestDiff = diff, best = shift;
  }
  EXPECT_NEAR(best, 200, 1);
  EXPECT_LT(bestDiff, 6.0);
}

}  // namespace
}  // namespace trovisk
