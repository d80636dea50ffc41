// The picture viewer: zoom steps and limits, one redraw after a delayed
// batch of changes, the hand-scroll and quick-select handlers driven by real
// mouse events, animation, and loading through Qt's readers.
#include <gtest/gtest.h>

#include <QScrollBar>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

#include "ViewerFixture.h"
#include "common/Poll.h"
#include "foundation/omPublicFiles.h"
#include "ui/EnImgScr.h"
#include "ui/EnXqvHandScroller.h"

namespace trovisk {
namespace {

using namespace test;

// Values snap to the nearest step and a tie goes to the lower one: 110 lies midway between 100 and
// 120 and gives 100, while 111 gives 120. Anything below 1 becomes 1, and anything above 10000
// becomes 10000.
TEST(ViewerZoomSteps, SnapZoomPercent) {
  const std::pair<int, int> cases[] = {{-5, 1},   {0, 1},     {1, 1},     {2, 2},       {7, 6},      {9, 8},
                                       {100, 100}, {110, 100}, {111, 120}, {1100, 1000}, {1101, 1200},
                                       {9500, 9000}, {10000, 10000}, {12000, 10000}};
  for (auto [in, out] : cases) EXPECT_EQ(TImageScrollBox::SnapZoomPercent(in), out) << in;
}

// Each row gives a zoom and its neighbours in both directions. The lowest step is its own lower
// neighbour, so zooming out at 1 stays at 1.
TEST_F(ViewerTest, ZoomInAndOutFromEveryStepUpToTheCap) {
  struct Step {
    int at, in, out;
  };
  const Step table[] = {{1, 2, 1},        {2, 3, 1},       {3, 4, 2},       {4, 5, 3},       {5, 6, 4},
                        {6, 8, 5},        {8, 10, 6},      {10, 12, 8},     {12, 15, 10},    {15, 20, 12},
                        {20, 25, 15},     {25, 30, 20},    {30, 40, 25},    {40, 50, 30},    {50, 60, 40},
                        {60, 80, 50},     {80, 100, 60},   {100, 120, 80},  {120, 150, 100}, {150, 200, 120},
                        {200, 250, 150},  {250, 300, 200}, {300, 350, 250}, {350, 400, 300}, {400, 500, 350},
                        {500, 600, 400},  {600, 800, 500}, {800, 1000, 600}, {1000, 1200, 800}};
  // The temporary picture is destroyed at the end of this statement, so the viewer cannot rely on
  // the pointer afterwards.
  viewer->AssignGraphic(Picture(40, 30).get());
  for (const Step& s : table) {
    viewer->SetZoomPercent(float(s.at));
    ASSERT_EQ(viewer->ZoomPercent(), float(s.at));
    EXPECT_EQ(viewer->GetZoomInPercent(), s.in) << s.at;
    EXPECT_EQ(viewer->GetZoomOutPercent(), s.out) << s.at;
  }
  // 1200 is a step, but the zoom stops at 1000; at most 0.1 is refused. The
  // live zoom renders one pixel more than the rounded size.
  viewer->SetZoomPercent(float(viewer->GetZoomInPercent()));
  EXPECT_EQ(viewer->ZoomPercent(), 1000.0f);
  // 40 pixels at 1000 percent are 400, and the live zoom adds one.
  EXPECT_EQ(viewer->DisplayGraphic()->GetWidth(), 401);
  // A refused value leaves the former zoom in place; it is not raised to the smallest one allowed.
  viewer->SetZoomPercent(0.1f);
  EXPECT_EQ(viewer->ZoomPercent(), 1000.0f);
  viewer->SetZoomPercent(0.2f);
  EXPECT_FLOAT_EQ(viewer->ZoomPercent(), 0.2f);
  EXPECT_EQ(viewer->DisplayGraphic()->GetWidth(), 2);  // never below one pixel, and that one more
  viewer->SetUseLiveZoom(false);
  // 0.3 percent of 40 is 0.12 pixels, raised to one. Without live zoom there is no extra pixel.
  viewer->SetZoomPercent(0.3f);
  EXPECT_EQ(viewer->DisplayGraphic()->GetWidth(), 1);
}

TEST_F(ViewerTest, ZoomChangesAreReportedOnceAndNotOnAnEmptyView) {
  std::vector<float> seen;
  viewer->OnZoomChange = [&](TImageScrollBox*, float z) { seen.push_back(z); };
  // A zoom set on an empty view is not announced. The same 200 set again once a picture is there
  // must be, so the earlier request may not swallow it as unchanged.
  viewer->SetZoomPercent(200);
  EXPECT_TRUE(seen.empty());  // nothing shown
  viewer->AssignGraphic(Picture(40, 30).get());
  viewer->SetZoomPercent(200);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.back(), 200.0f);
  seen.clear();
  viewer->SetZoomPercent(200);
  EXPECT_TRUE(seen.empty());
  EXPECT_EQ(viewer->ZoomMode(), zmPercent);
}

// The window is 400 x 300. Fitting takes the smaller of the two ratios, and zmFitToPage also stops
// at 100 percent, so the small picture keeps its size.
TEST_F(ViewerTest, FitModesNeverEnlargeExceptFullPage) {
  viewer->AssignGraphic(Picture(100, 50).get());
  viewer->SetZoomMode(zmFitToPage);
  EXPECT_EQ(viewer->ZoomPercent(), 100.0f);
  viewer->SetZoomMode(zmFullPage);
  EXPECT_EQ(viewer->ZoomPercent(), 400.0f);  // 400 / 100 against 300 / 50
  EXPECT_EQ(viewer->DisplayGraphic()->GetWidth(), 401);  // live zoom: one more
  viewer->AssignGraphic(Picture(800, 300).get());
  viewer->SetZoomMode(zmFitToPage);
  // 400 / 800 against 300 / 300: the width decides, which gives 50 percent.
  EXPECT_EQ(viewer->ZoomPercent(), 50.0f);
  EXPECT_FALSE(viewer->HorzScrollBarVisible());
}

// While drawing is delayed the changes are stored but cause no redraw. Ending the delay draws
// once, from the final state.
TEST_F(ViewerTest, DelayDrawGathersChangesIntoOneRedraw) {
  viewer->AssignGraphic(Picture(60, 40).get());
  int redraws = 0;
  viewer->OnRedraw = [&](TDibGraphic*) { ++redraws; };
  viewer->SetDelayDraw(true);
  viewer->SetCentered(true);
  viewer->SetZoomMode(zmFullPage);
  viewer->SetZoomPercent(300);
  viewer->AssignGraphic(Picture(80, 40).get());
  EXPECT_EQ(redraws, 0);
  viewer->SetDelayDraw(false);
  EXPECT_EQ(redraws, 1);
  // The last settings win: 80 pixels at 300 percent, plus the live zoom's extra one. Had the full
  // page mode set before it still held, the zoom would be 500 percent and the width 401.
  EXPECT_EQ(viewer->DisplayGraphic()->GetWidth(), 241);
}

TEST_F(ViewerTest, BlackAndWhitePicturesShowInGreyWhenAntiAliased) {
  viewer->AssignGraphic(Picture(64, 64, ifBlackWhite).get());
  viewer->SetZoomPercent(50);
  EXPECT_EQ(viewer->DisplayGraphic()->ImageFormat, ifBlackWhite);
  viewer->SetAntiAliased(true);
  // Smoothing mixes black and white pixels into greys, which a black and white bitmap cannot hold,
  // so the display has to change its format while the size stays as before.
  EXPECT_NE(viewer->DisplayGraphic()->ImageFormat, ifBlackWhite);
  EXPECT_EQ(viewer->DisplayGraphic()->GetWidth(), 32);
}

TEST_F(ViewerTest, AZoomTooLargeForMemoryKeepsThePreviousOne) {
  // Scaling the whole picture (live zoom renders only the visible part).
  viewer->SetUseLiveZoom(false);
  viewer->LoadFile(Large().string(), 1);
  viewer->SetZoomPercent(100);
  ASSERT_EQ(viewer->DisplayGraphic()->GetWidth(), 4032);
  // This is about 1.2 billion pixels. When the scaling fails, zoom and display must both stay at
  // the old state, or they would no longer match.
  viewer->SetZoomPercent(1000);  // 40320 x 30240 pixels
  EXPECT_EQ(viewer->ZoomPercent(), 100.0f);
  EXPECT_EQ(viewer->DisplayGraphic()->GetWidth(), 4032);
  // A large picture arriving at a large zoom is fitted into the window.
  viewer->AssignGraphic(Picture(40, 30).get());
  // A small picture reaches 1000 percent without trouble, so this zoom is in force when the large
  // file arrives.
  viewer->SetZoomPercent(1000);
  ASSERT_EQ(viewer->ZoomPercent(), 1000.0f);
  viewer->LoadFile(Large().string(), 1);
  EXPECT_EQ(viewer->ZoomMode(), zmFitToPage);
  // 4032 pixels brought down to the window's width of 400, with the zoom mode changed to match.
  EXPECT_EQ(viewer->DisplayGraphic()->GetWidth(), 400);
}

TEST_F(ViewerTest, HandScrollNeverGoesBelowZeroAndTakesLeftAndMiddleButtonsOnly) {
  viewer->AssignGraphic(Picture(1200, 900).get());
  auto* hand = new THandScrollMouseHandler(viewer);
  viewer->SetMouseHandler(hand);
  // A start other than 0 tells the two outcomes apart: a clamped drag would end at 0, a dropped
  // one stays at 5.
  viewer->SetHorzPosition(5);
  // A drag asking for -10 is dropped, not clamped.
  Press(Qt::LeftButton, {100, 100});
  Move({110, 100});
  EXPECT_EQ(viewer->HorzPosition(), 5);
  Release(Qt::LeftButton, {110, 100});
  EXPECT_EQ(GetScreenCursor(), crDefault);

  // The right button must neither start a drag nor change the cursor, and the move that follows it
  // must not scroll.
  Press(Qt::RightButton, {100, 100});
  EXPECT_FALSE(hand->Dragging());
  EXPECT_EQ(GetScreenCursor(), crDefault);
  Move({60, 60});
  Release(Qt::RightButton, {60, 60});
  EXPECT_EQ(viewer->HorzPosition(), 5);

  Press(Qt::MiddleButton, {100, 100});
  EXPECT_EQ(GetScreenCursor(), crHandClosed);
  Move({70, 80});
  // The picture follows the hand, so the position grows by the way moved left and up: 5 + (100 -
  // 70) is 35, and 0 + (100 - 80) is 20.
  EXPECT_EQ(viewer->HorzPosition(), 35);
  EXPECT_EQ(viewer->VertPosition(), 20);
  Release(Qt::MiddleButton, {70, 80});
  EXPECT_EQ(GetScreenCursor(), crDefault);
}

TEST_F(ViewerTest, ALongDragScrollsByItsLengthWithoutRunaway) {
  viewer->AssignGraphic(Picture(1600, 600).get());
  viewer->SetMouseHandler(new THandScrollMouseHandler(viewer));
  ASSERT_EQ(viewer->HorzPosition(), 0);
  // The picture control moves under the mouse as it scrolls: each event
  // comes in its coordinates at that moment.
  DragLeft(20);
  // If the distance were taken relative to the moving control, every scroll would alter the next
  // reading and the error would grow with the number of events. The tolerance allows one pixel of
  // rounding.
  EXPECT_NEAR(viewer->HorzPosition(), 200, 1);
  EXPECT_EQ(viewer->VertPosition(), 0);
}

TEST_F(ViewerTest, ScrollBarClicksAndDragsAreOneScrollEach) {
  viewer->AssignGraphic(Picture(1200, 900).get());
  std::string seen;
  viewer->OnBeginScroll = [&](TImageScrollBox*) { seen += "begin "; };
  viewer->OnEndScroll = [&](TImageScrollBox*) { seen += "end "; };
  QScrollBar* bar = viewer->horizontalScrollBar();
  ASSERT_TRUE(viewer->HorzScrollBarVisible());
  bar->triggerAction(QAbstractSlider::SliderPageStepAdd);
  EXPECT_EQ(seen, "begin end ");
  EXPECT_GT(viewer->HorzPosition(), 0);
  seen.clear();
  // From pressing to releasing the slider counts as one scroll. The two moves in between must not
  // add a begin or end of their own.
  bar->setSliderDown(true);
  bar->triggerAction(QAbstractSlider::SliderMove);
  bar->triggerAction(QAbstractSlider::SliderMove);
  bar->setSliderDown(false);
  EXPECT_EQ(seen, "begin end ");
}

TEST_F(ViewerTest, DragHandlerDoesNothingWhileThePictureFits) {
  viewer->AssignGraphic(Picture(100, 80).get());
  ASSERT_EQ(viewer->MouseMode(), 0);
  Press(Qt::LeftButton, {50, 40});
  // With 100 x 80 pixels in a 400 x 300 window there is nowhere to scroll, so the handler does not
  // even record the button as down.
  EXPECT_FALSE(viewer->MouseHandler()->ButtonDown());
  Release(Qt::LeftButton, {50, 40});
}

TEST_F(ViewerTest, QuickSelectHandsOverTheShownPictureCroppedAsImageMagickCropsIt) {
  ASSERT_TRUE(HaveTool("convert"));
  viewer->LoadFile(Landscape().string(), 1);
  viewer->SetZoomPercent(50);  // the display is a 300 x 225 picture of its own
  viewer->SetMouseMode(1);
  int fired = 0;
  QImage got;
  TRect rect;
  // The picture is copied out within the callback, so the checks below do not depend on how long
  // the one passed in lives.
  viewer->OnQuickSelect = [&](TImageScrollBox*, TDibGraphic* g, const TRect& r) {
    ++fired;
    got = g->ToImage();
    rect = r;
  };
  // Zero width fires nothing.
  Press(Qt::LeftButton, {40, 30});
  Move({40, 90});
  Release(Qt::LeftButton, {40, 90});
  EXPECT_EQ(fired, 0);

  Press(Qt::LeftButton, {130, 90});
  // The drag runs up and to the left, from 130,90 to 20,10. The rectangle must still come out with
  // Left below Right and Top below Bottom.
  Move({80, 60});
  Move({20, 10});
  Release(Qt::LeftButton, {20, 10});
  ASSERT_EQ(fired, 1);
  EXPECT_EQ(rect.Left, 20);
  EXPECT_EQ(rect.Top, 10);
  EXPECT_EQ(rect.Right, 130);
  EXPECT_EQ(rect.Bottom, 90);

  TempDir dir;
  ASSERT_TRUE(viewer->DisplayGraphic()->ToImage().save(QString::fromStdString((dir / "shown.png").string())));
  // The crop is 130 - 20 by 90 - 10, which is 110 x 80, at offset 20,10. The +repage drops the
  // canvas offset that ImageMagick would otherwise keep in the file.
  ASSERT_EQ(RunCommand({"convert", (dir / "shown.png").string(), "-crop", "110x80+20+10", "+repage",
                        (dir / "crop.png").string()})
                .exitCode,
            0);
  QImage want(QString::fromStdString((dir / "crop.png").string()));
  ASSERT_EQ(got.size(), want.size());
  want = want.convertToFormat(QImage::Format_RGB32);
  got = got.convertToFormat(QImage::Format_RGB32);
  // Differences are counted first and checked once, so a bad crop gives one number and not a
  // message for each pixel.
  int differing = 0;
  for (int y = 0; y < want.height(); ++y)
    for (int x = 0; x < want.width(); ++x) differing += want.pixel(x, y) != got.pixel(x, y);
  EXPECT_EQ(differing, 0);
}

TEST_F(ViewerTest, FramesOfAnAnimationFollowEachOther) {
  auto picture = Picture(30, 20);
  for (uint32_t colour : {0xFF0000u, 0x00FF00u, 0x0000FFu}) {
    auto frame = Picture(30, 20);
    frame->Fill(colour);
    frame->FrameDelay = 15;
    picture->Frames.push_back(std::move(frame));
  }
  viewer->AssignGraphic(picture.get());
  ASSERT_EQ(viewer->FrameCount(), 3);
  // Frames are numbered from 1, so this is the last one. Starting there makes the animation wrap
  // round at its first step.
  viewer->SetCurrentFrame(3);
  EXPECT_EQ(viewer->DisplayGraphic()->GetPixel(5, 5), 0x0000FFu);
  std::vector<int> shown;
  // Set after the jump to frame 3, so that the redraw of that jump is not recorded among the
  // animation's frames.
  viewer->OnRedraw = [&](TDibGraphic* g) { shown.push_back(g->GetCurrentFrame()); };
  viewer->SetAnimating(true);
  // qWaitFor keeps the event loop running, which the animation needs to advance, and ends as soon
  // as three redraws have been seen.
  EXPECT_TRUE(QTest::qWaitFor([&] { return shown.size() >= 3; }, test::kPollCeilingMs));
  viewer->SetAnimating(false);
  EXPECT_FALSE(viewer->Animating());
  ASSERT_GE(shown.size(), 3u);
  // After the last frame the first.
  EXPECT_EQ(shown[0], 1);
  EXPECT_EQ(shown[1], 2);
  EXPECT_EQ(shown[2], 3);
  // Stopped: no frame follows (a busy machine can only make this see less).
  const size_t stopped = shown.size();
  QTest::qWait(50);
  EXPECT_EQ(shown.size(), stopped);
}

TEST_F(ViewerTest, FormatsOutsideTheRegistryLoadThroughAPrivateFileThatIsRemoved) {
  // XPM is read by Qt only.
  const std::string xpm =
      "/* XPM */\nstatic char *p[] = {\"3 2 2 1\", \"a c #FF0000\", \"b c #0000FF\", \"aba\", \"bab\"};\n";
  std::istringstream stream(xpm);
  // The folder in the name does not exist, so the data must come from the stream.
  viewer->LoadFromStream(stream, "no-such-folder/picture.xpm", 1);
  ASSERT_EQ(viewer->Graphic()->GetWidth(), 3);
  // The first row is "aba", so the pixels at 0 and 1 are a, red, and b, blue.
  EXPECT_EQ(viewer->Graphic()->GetPixel(0, 0), 0xFF0000u);
  EXPECT_EQ(viewer->Graphic()->GetPixel(1, 0), 0x0000FFu);
  // rfind with position 0 matches at the very start or not at all, so this looks for names
  // beginning with En. None may be left once loading is done.
  for (const auto& entry : fs::directory_iterator(GetTempDir()))
    EXPECT_NE(entry.path().filename().string().rfind("En", 0), 0u) << entry.path();

  std::istringstream broken("not a picture");
  EXPECT_THROW(viewer->LoadFromStream(broken, "x.xpm", 1), std::exception);
  // A failed load leaves the view empty; the XPM picture from before is not kept.
  EXPECT_TRUE(viewer->Graphic()->IsEmpty());
}

}  // namespace
}  // namespace trovisk
