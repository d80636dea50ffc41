/*
 * Checks shape drawing, feather masks, fill layers, colour masks and drop shadows pixel by pixel,
 * mostly against values the tests work out themselves. Shapes go by raw pointer into a
 * TVectorGraphicsList, from which a TFeathering builds a grey mask and a fill layer; the mask then
 * decides how much of the image and how much of the fill reaches the result. One rule recurs in
 * the expected values: with S rings, a pixel k steps outside a shape has mask 255 * (S - k) / S,
 * and 0 from k = S on. Drop shadows follow the same fade, with the geometry checked first through
 * DropShadowLayout.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <random>

#include "BlendTestSupport.h"
#include "ImagingTestSupport.h"
#include "foundation/Round.h"
#include "imaging/uAlphaBlender.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// The painted bounding box of everything not of the background colour.
TRect PaintedBox(const TBitmap& b, uint32_t background) {
  // The box starts inside out, so the first differing pixel sets all four sides. If nothing
  // differs it stays that way, and callers recognise an empty picture by Left still being
  // INT32_MAX. Right and Bottom are exclusive, hence the + 1 below.
  TRect box{INT32_MAX, INT32_MAX, INT32_MIN, INT32_MIN};
  for (int y = 0; y < b.Height(); ++y)
    for (int x = 0; x < b.Width(); ++x)
      if (At(b, x, y) != background) {
        box.Left = std::min(box.Left, x), box.Top = std::min(box.Top, y);
        box.Right = std::max(box.Right, x + 1), box.Bottom = std::max(box.Bottom, y + 1);
      }
  return box;
}

bool Same(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}

// Draw moves each side outwards by inset times the pen width, whichever corner P1 is: width 2 and
// inset 3 turn (20, 10)-(50, 40) into (14, 4)-(56, 46). The direction comes from comparing the two
// corners, so where their coordinates are equal that axis does not grow.
TEST(VectorShapes, GrowthFollowsTheCornerOrder) {
  struct Case {
    TPoint p1, p2;
    int width, inset;
    TRect painted;  // on a 100 x 100 bitmap, pen and brush of one colour
  };
  const Case cases[] = {
      {{20, 10}, {50, 40}, 2, 0, {20, 10, 50, 40}},
      {{20, 10}, {50, 40}, 2, 3, {14, 4, 56, 46}},
      {{50, 10}, {20, 40}, 2, 3, {14, 4, 56, 46}},   // P2 left of P1
      {{50, 40}, {20, 10}, 1, 5, {15, 5, 55, 45}},   // and above it
      {{30, 10}, {30, 40}, 3, 4, {0, 0, 0, 0}},      // zero width: no growth sideways, nothing to fill
      {{10, 25}, {60, 25}, 3, 4, {0, 0, 0, 0}},
  };
  for (const Case& c : cases) {
    for (bool round : {false, true}) {
      TBitmap b;
      Paint(b, 100, 100, Solid(0));
      std::unique_ptr<TBoundingRectangle> node;
      // Both kinds must paint the same bounding box, because rounding removes only corner pixels
      // and the outline still touches all four sides.
      if (round) node = std::make_unique<TRoundRectangleNode>(clRed, psSolid, c.width, c.p1, c.p2);
      else node = std::make_unique<TRectangleNode>(clRed, psSolid, c.width, c.p1, c.p2);
      if (round) {
        EXPECT_EQ(static_cast<TRoundRectangleNode*>(node.get())->CornerSize, 50);
      }
      TCanvas& canvas = b.Canvas();
      // One colour for pen and brush, different from the black background, makes outline and
      // interior count alike in PaintedBox.
      canvas.PenColor = canvas.BrushColor = Qt::white;
      node->Draw(canvas, c.inset);
      canvas.Flush();
      TRect box = PaintedBox(b, 0);
      // A Right of 0 in the table marks a case that must paint nothing; no real box here ends at
      // 0.
      if (c.painted.Right == 0) {
        EXPECT_EQ(box.Left, INT32_MAX) << "nothing painted";
      } else {
        EXPECT_TRUE(Same(box, c.painted)) << box.Left << "," << box.Top << "," << box.Right << "," << box.Bottom;
      }
    }
  }
}

TEST(VectorShapes, HitTestMoveAndHandles) {
  TRectangleNode node(clBlack, psSolid, 1, Point(10, 20), Point(40, 60));
  struct Case {
    int x, y, hit;
  };
  // A handle's square reaches from centre - 3 up to but not including centre + 3, so around x = 10
  // the columns 7 to 12 hit and 13 misses. Handles 1 and 2 are P1 and P2, 3 is (P1.X, P2.Y), 4 is
  // (P2.X, P1.Y), and 0 means no handle, as in the middle of the shape.
  const Case cases[] = {
      {10, 20, 1}, {7, 17, 1}, {6, 20, 0}, {13, 20, 0}, {12, 22, 1}, {10, 23, 0},  // handle 1, tolerance 3
      {40, 60, 2}, {37, 57, 2}, {43, 60, 0}, {40, 63, 0},                         // handle 2
      {10, 60, 3}, {9, 62, 3}, {40, 20, 4}, {42, 17, 4}, {25, 40, 0}};
  for (const Case& c : cases) EXPECT_EQ(node.HitTest(c.x, c.y, 3), c.hit) << c.x << "," << c.y;
  // Squares that overlap: the earlier handle wins.
  TRectangleNode tiny(clBlack, psSolid, 1, Point(0, 0), Point(2, 0));
  // With tolerance 3, x = 1 lies both in the square around 0 (-3 to 2) and in the one around 2 (-1
  // to 4).
  EXPECT_EQ(tiny.HitTest(1, 0, 3), 1);
  node.Move(Point(-5, 7));
  EXPECT_EQ(node.P1, Point(5, 27));
  EXPECT_EQ(node.P2, Point(35, 67));

  TBitmap b;
  Paint(b, 50, 80, Solid(0xFFFFFF));
  node.DrawHandles(b.Canvas(), clBlue, clYellow, 2);
  b.Canvas().Flush();
  // The corners after the move, in handle order 1 to 4. Half size 2 gives squares from p - 2 to p
  // + 1, so the pixel at p + 2 must still be white.
  const TPoint centres[4] = {{5, 27}, {35, 67}, {5, 67}, {35, 27}};
  for (TPoint p : centres) {
    EXPECT_EQ(At(b, p.X - 2, p.Y - 2), 0x0000FFu);  // pen (blue) on the square's edge
    EXPECT_EQ(At(b, p.X, p.Y), 0xFFFF00u);          // brush (yellow) inside
    EXPECT_EQ(At(b, p.X + 2, p.Y + 2), 0xFFFFFFu);  // right and bottom edges excluded
  }
}

TEST(VectorShapes, ListDrawsOutlinesInTheShapesOwnPens) {
  // The shapes are declared outside the block that holds the list, so the checks after the block
  // read them once the list is gone.
  auto rect = std::make_unique<TRectangleNode>(clRed, psSolid, 1, Point(2, 2), Point(12, 9));
  auto round = std::make_unique<TRoundRectangleNode>(clLime, psSolid, 3, Point(20, 3), Point(36, 15));
  round->CornerSize = 6;
  {
    TVectorGraphicsList list;
    EXPECT_EQ(list.SelectedIndex, -1);
    list.Add(rect.get());
    list.Add(round.get());
    TBitmap b;
    Paint(b, 40, 20, Solid(0x808080));
    list.Draw(b.Canvas());
    b.Canvas().Flush();
    EXPECT_EQ(At(b, 2, 5), 0xFF0000u);
    EXPECT_EQ(At(b, 6, 5), 0x808080u);   // clear brush
    // The left edge is at x = 20 and the pen covers one pixel to each side of it, columns 19 to
    // 21; column 22 is already inside and keeps the background.
    EXPECT_EQ(At(b, 19, 9), 0x00FF00u);  // a 3-pixel pen centred on the edge
    EXPECT_EQ(At(b, 21, 9), 0x00FF00u);
    EXPECT_EQ(At(b, 22, 9), 0x808080u);
    // Draw leaves the canvas with the settings of the last shape drawn, so code that paints on it
    // afterwards must set its own pen and brush.
    EXPECT_EQ(b.Canvas().PenWidth, 3);
    EXPECT_EQ(b.Canvas().BrushStyle, bsClear);
  }
  // The list owned neither shape.
  EXPECT_EQ(rect->P1, Point(2, 2));
  EXPECT_EQ(round->CornerSize, 6);
}

TEST(Feathering, FillLayerOfColourTiledOrStretchedPicture) {
  TBitmap templ;
  Paint(templ, 7, 5, Solid(0x123456), QImage::Format_RGB32);
  TDibGraphic picture;
  Paint(picture, 3, 2, [](int x, int y) { return Rgb(40 * x, 100 * y, 7); });
  // This shape is two pixels wide and its one-pixel outline takes columns 5 and 6, leaving no
  // interior. That is why the check below expects red for every x from 5 on.
  TRectangleNode node(clRed, psSolid, 1, Point(5, 0), Point(7, 5));
  TVectorGraphicsList shapes;
  shapes.Add(&node);
  TVectorGraphicsList none;
  TFeathering f;
  // The pointer starts null and BuildFillLayer supplies the bitmap. The same pointer is passed
  // again later with a 4 x 4 template, so a layer left from an earlier call must not keep its old
  // size or pixels.
  std::unique_ptr<TBitmap> layer;
  // Tiled from the top-left corner, then the outline in the shape's own pen.
  f.BuildFillLayer(shapes, templ, layer, 1, clBlue, &picture);
  ASSERT_EQ(layer->Width(), 7);
  // The layer takes the template's pixel format as well as its size.
  EXPECT_EQ(layer->Image.format(), QImage::Format_RGB32);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 7; ++x)
      EXPECT_EQ(At(*layer, x, y), x >= 5 ? 0xFF0000u : picture.GetPixel(x % 3, y % 2)) << x << "," << y;
  // Stretched over the layer.
  TBitmap square;
  Paint(square, 4, 4, Solid(0));
  TDibGraphic two;
  Paint(two, 2, 2, [](int x, int y) { return Rgb(255 * x, 255 * y, 0); });
  f.BuildFillLayer(none, square, layer, 2, clBlue, &two);
  // Doubling 2 x 2 to 4 x 4 makes each picture pixel an even 2 x 2 block; the colours are not
  // blended at the seams.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(At(*layer, x, y), two.GetPixel(x / 2, y / 2));
  // A picture kind without a picture, or with an empty one, fills with the colour.
  TDibGraphic empty;
  // The casts give both entries the type TGraphic*, without which the braced list has no common
  // type to loop over.
  for (TGraphic* missing : {static_cast<TGraphic*>(nullptr), static_cast<TGraphic*>(&empty)})
    for (uint8_t kind : {uint8_t{1}, uint8_t{2}}) {
      f.BuildFillLayer(none, square, layer, kind, clBlue, missing);
      EXPECT_EQ(Colors(*layer), std::vector<uint32_t>(16, 0x0000FFu));
    }
}

// The mask of one rectangle from (30, 20) to (70, 50) on 100 x 80.
std::unique_ptr<TBitmap> RectangleMask(int rings, bool smooth, bool invert, int width = 1) {
  // The template contributes its size; its colour must not show in the mask, which the exact greys
  // checked by the callers would reveal.
  TBitmap templ;
  Paint(templ, 100, 80, Solid(0x123456));
  TRectangleNode node(clBlack, psSolid, width, Point(30, 20), Point(70, 50));
  TVectorGraphicsList list;
  list.Add(&node);
  std::unique_ptr<TBitmap> mask;
  TFeathering().BuildFeatherMask(list, templ, mask, rings, smooth, invert);
  return mask;
}

TEST(Feathering, MaskEdgeGreysAreExactlyTheRingValues) {
  // 0 rings must give an all-black mask, even inside the shape. The shape lies 30 pixels from the
  // left and right borders, so 29 rings fade out just before them, while 40 are cut off by them.
  for (int rings : {0, 1, 2, 3, 5, 10, 29, 40}) {
    for (bool invert : {false, true}) {
      std::unique_ptr<TBitmap> mask = RectangleMask(rings, false, invert);
      ASSERT_EQ(mask->Width(), 100);
      ASSERT_EQ(mask->GetPixelFormat(), TPixelFormat::pf24bit);
      // The first, a middle and the last row of the rectangle; its bottom, 50, is exclusive.
      for (int y : {20, 35, 49}) {
        for (int x = 0; x < 100; ++x) {
          // Distance outside the rectangle: the ring grown by k pen widths reaches it.
          int k = x < 30 ? 30 - x : (x >= 70 ? x - 69 : 0);
          // For 5 rings, a pixel at k = 2 gets 255 * 3 / 5 = 153. With 0 rings both conditions
          // fail before MulDiv is reached, so there is no division by zero.
          int grey = k == 0 ? (rings > 0 ? 255 : 0) : (k < rings ? MulDiv(255, rings - k, rings) : 0);
          if (invert) grey = 255 - grey;
          ASSERT_EQ(At(*mask, x, y), Rgb(grey, grey, grey)) << "rings " << rings << " at " << x << "," << y;
        }
      }
      // Rows above use the same ring values (square corners).
      int k = std::max(30 - 25, 20 - 17);
      int grey = k < rings ? MulDiv(255, rings - k, rings) : 0;
      EXPECT_EQ(At(*mask, 25, 17), invert ? Rgb(255 - grey, 255 - grey, 255 - grey) : Rgb(grey, grey, grey));
    }
  }
}

TEST(Feathering, SmoothingMatchesTheReferenceAndInvertComesAfter) {
  ASSERT_TRUE(fs::exists("/usr/bin/python3"));
  TempDir dir;
  fs::path script = fs::path(TROVISK_IMAGING_TESTS) / "smooth_reference.py";
  for (int rings : {1, 6}) {
    // The unsmoothed mask is the input of the external script, so this test isolates the smoothing
    // step; the ring values themselves are checked by the test above.
    std::unique_ptr<TBitmap> plain = RectangleMask(rings, false, false);
    TDibGraphic asDib;
    asDib.Assign(plain.get());
    fs::path in = dir / "in.ppm", out = dir / "out.ppm";
    WritePpm(asDib, in);
    ASSERT_EQ(RunCommand({"/usr/bin/python3", script.string(), in.string(), out.string()}).exitCode, 0);
    int w = 0, h = 0;
    std::vector<uint32_t> expected = ReadPpm(out, w, h);
    std::unique_ptr<TBitmap> smooth = RectangleMask(rings, true, false);
    EXPECT_EQ(Colors(*smooth), expected) << rings;
    std::unique_ptr<TBitmap> both = RectangleMask(rings, true, true);
    std::vector<uint32_t> inverted;
    // Flipping the 24 colour bits turns every byte v into 255 - v. The reference is smoothed first
    // and inverted afterwards, so smoothing an already inverted mask would fail wherever its
    // rounding differs.
    for (uint32_t c : expected) inverted.push_back(c ^ 0xFFFFFF);
    EXPECT_EQ(Colors(*both), inverted) << rings;
  }
}

// Random shape lists: both ways of painting the rings, on one thread and many.
TEST(Feathering, RingBandsEqualPaintingRingAfterRing) {
  // The fixed seed repeats the same shapes on every run with the same standard library, so a trial
  // number in a failure message is enough to find the case again. Braced initialisers evaluate
  // from left to right, which keeps the order of the draws fixed too.
  std::mt19937 rng(2024);
  auto coord = [&](int lo, int hi) { return std::uniform_int_distribution<int>(lo, hi)(rng); };
  for (int trial = 0; trial < 60; ++trial) {
    // Owns the shapes while the list keeps raw pointers. Growing the vector moves the unique_ptrs,
    // not the shapes, so those pointers stay valid, and being declared before the list it is
    // destroyed after it.
    std::vector<std::unique_ptr<TBoundingRectangle>> nodes;
    TVectorGraphicsList list;
    const int count = coord(1, 3);
    for (int i = 0; i < count; ++i) {
      TPoint p1{coord(-30, 150), coord(-30, 110)}, p2{coord(-30, 150), coord(-30, 110)};
      // Every tenth trial uses widths from -2 to 0, where rings shrink or stay the same size
      // instead of growing.
      const int width = trial % 10 == 9 ? coord(-2, 0) : coord(1, 3);
      if (coord(0, 1)) {
        auto round = std::make_unique<TRoundRectangleNode>(clBlack, psSolid, width, p1, p2);
        round->CornerSize = coord(0, 60);
        nodes.push_back(std::move(round));
      } else {
        nodes.push_back(std::make_unique<TRectangleNode>(clBlack, psSolid, width, p1, p2));
      }
      list.Add(nodes.back().get());
    }
    // 300 rings reach well past the 120 x 90 template, 1 ring leaves no fade at all.
    const int rings = std::vector<int>{1, 2, 7, 30, 300}[coord(0, 4)];
    TBitmap templ;
    Paint(templ, 120, 90, Solid(0));
    TFeathering feathering;
    std::unique_ptr<TBitmap> bands, whole, oneThread;
    feathering.BuildFeatherMask(list, templ, bands, rings, false, false);
    // The ring band and thread settings outlive the call that sets them. Bands go back on before
    // the one-thread run, so that run differs from the first in threads alone. Both are reset
    // before the ASSERTs, since a failing ASSERT leaves the test at once and would pass the
    // changed settings on to later tests.
    SetFeatherRingBands(false);
    feathering.BuildFeatherMask(list, templ, whole, rings, false, false);
    SetFeatherRingBands(true);
    SetResampleThreadCount(1);
    feathering.BuildFeatherMask(list, templ, oneThread, rings, false, false);
    SetResampleThreadCount(0);
    ASSERT_EQ(Colors(*bands), Colors(*whole)) << "trial " << trial << " rings " << rings;
    ASSERT_EQ(Colors(*bands), Colors(*oneThread)) << "trial " << trial;
  }
}

// Shapes, widths and ring counts far beyond any picture neither overflow nor
// take long (shrinking rings, of negative widths, are each painted in turn).
TEST(Feathering, ExtremeShapesAndRings) {
  TBitmap templ;
  Paint(templ, 50, 40, Solid(0));
  const TPoint far[] = {{INT_MIN, INT_MIN}, {INT_MAX, INT_MAX}, {INT_MIN, INT_MAX}, {25, 20}, {-1000000, 7}};
  for (TPoint p1 : far)
    for (TPoint p2 : far)
      for (int width : {INT_MIN, -1, 0, 1, INT_MAX}) {
        TRoundRectangleNode round(clBlack, psSolid, width, p1, p2);
        round.CornerSize = width;
        TRectangleNode rect(clBlack, psDash, width, p2, p1);
        // Shifts corners that may already sit at the ends of the int range, so a plain addition in
        // Move would overflow for some of the pairs.
        round.Move(Point(INT_MAX, INT_MIN));
        TVectorGraphicsList list;
        list.Add(&round);
        list.Add(&rect);
        std::unique_ptr<TBitmap> mask, layer;
        // A million rings are asked for where growing shapes allow it, but just 300 for negative
        // widths, whose cost rises with the ring count.
        TFeathering().BuildFeatherMask(list, templ, mask, width < 0 ? 300 : 1000000, true, true);
        TFeathering().BuildFillLayer(list, templ, layer, 0, clRed, nullptr);
        ASSERT_EQ(mask->Width(), 50);
        ASSERT_EQ(layer->Width(), 50);
        // The result does not matter here or in the next call: a tolerance of INT_MAX around
        // extreme corners merely has to be worked out without failing.
        rect.HitTest(INT_MAX, INT_MIN, INT_MAX);
        rect.DrawHandles(layer->Canvas(), clRed, clBlue, INT_MAX);
      }
}

TEST(Feathering, CombineByMaskMixesByTheRedByte) {
  TBitmap image, fill, mask, result;
  Paint(image, 4, 1, Solid(Rgb(200, 100, 0)));
  Paint(fill, 4, 1, Solid(Rgb(0, 50, 255)));
  // The mask colours are picked so that the other channels mislead: 0x00FFFF is bright but has red
  // 0, and 0xFE1234 has red 254 beside a dark green.
  Paint(mask, 4, 1, [](int x, int) { return std::vector<uint32_t>{0xFF0000, 0x00FFFF, 0x800000, 0xFE1234}[x]; });
  TFeathering().CombineByMask(image, fill, mask, result);
  EXPECT_EQ(At(result, 0, 0), Rgb(200, 100, 0));  // red 255 keeps the image
  EXPECT_EQ(At(result, 1, 0), Rgb(0, 50, 255));   // red 0 takes the fill
  // Red 0x80 is 128, so the image weighs 128 and the fill 127. With division rounding down this
  // gives (100, 75, 127).
  EXPECT_EQ(At(result, 2, 0), Rgb(128 * 200 / 255, (128 * 100 + 127 * 50) / 255, 127 * 255 / 255));
  EXPECT_EQ(At(result, 3, 0), Rgb(254 * 200 / 255, (254 * 100 + 50) / 255, 255 / 255));
  // Result takes the image's format; where the mask does not reach, the image stays.
  TBitmap image32, small;
  Paint(image32, 6, 3, Noise(20), QImage::Format_RGB32);
  // Serves as both fill and mask: black mixes in fully, so exactly the 4 x 2 area it covers turns
  // black. The result still holds the 4 x 1 picture of the first call and must change size and
  // format.
  Paint(small, 4, 2, Solid(0));
  TFeathering().CombineByMask(image32, small, small, result);
  EXPECT_EQ(result.Image.format(), QImage::Format_RGB32);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 6; ++x) EXPECT_EQ(At(result, x, y), x < 4 && y < 2 ? 0u : At(image32, x, y));
  // The image itself may take the result.
  TFeathering().CombineByMask(image, fill, mask, image);
  EXPECT_EQ(At(image, 1, 0), Rgb(0, 50, 255));
}

TEST(Feathering, FeatherShapesFadesToTheFillColour) {
  TBitmap image;
  Paint(image, 60, 40, Noise(21));
  TBitmap original;
  // Expected values come from this copy, so a call that altered its input image would be noticed
  // too.
  original.Assign(&image);
  TRectangleNode node(clBlack, psSolid, 1, Point(10, 10), Point(50, 30));
  TVectorGraphicsList list;
  list.Add(&node);
  TFeathering f;
  TBitmap result;
  // Rings 0: the fill layer everywhere, the fill colour with the shape's outline in its pen.
  f.FeatherShapes(list, image, &result, 0x0000FF, 0, false, false);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      const bool outline =
          ((x == 10 || x == 49) && y >= 10 && y < 30) || ((y == 10 || y == 29) && x >= 10 && x < 50);
      // Colour arguments hold red in the low byte, while At returns it in the high byte: the
      // argument 0x0000FF is read back as 0xFF0000.
      ASSERT_EQ(At(result, x, y), outline ? 0u : 0xFF0000u) << x << "," << y;
    }
  f.FeatherShapes(list, image, &result, 0x0000FF, 4, false, false);
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 60; ++x) {
      int k = std::max({10 - x, x - 49, 10 - y, y - 29, 0});
      // At k = 1 the mask is 191, leaving 64 parts of the red fill. The black outline from the
      // fill layer no longer shows, because its pixels have k = 0, where mask 255 keeps the image.
      int m = k == 0 ? 255 : (k < 4 ? MulDiv(255, 4 - k, 4) : 0);
      uint32_t o = At(original, x, y);
      uint32_t want = m == 255 ? o : Rgb((m * R(o) + (255 - m) * 255) / 255, m * G(o) / 255, m * B(o) / 255);
      ASSERT_EQ(At(result, x, y), want) << x << "," << y;
    }
  // In place, and nothing at all without a result.
  f.FeatherShapes(list, image, &image, 0x0000FF, 4, false, false);
  EXPECT_EQ(Colors(image), Colors(result));
  f.FeatherShapes(list, image, nullptr, 0x0000FF, 4, false, false);
}

TEST(Feathering, ColourMaskByChannelDominance) {
  TBitmap image, mask, result;
  Paint(image, 6, 1, Solid(Rgb(10, 200, 90)));
  const std::vector<uint32_t> masks = {0xFF0000, 0xFFFFFF, Rgb(0, 200, 100), Rgb(200, 50, 30), Rgb(40, 240, 20),
                                       Rgb(90, 10, 250)};
  Paint(mask, 6, 1, [&](int x, int) { return masks[x]; });
  struct Expect {
    int channel;
    std::vector<uint32_t> pixels;
  };
  // The grey that replaces a mask colour: a weighted sum whose weights add up to 1000, so white
  // stays 255.
  auto grey = [](uint32_t c) {
    int g = std::min(255, (299 * R(c) + 587 * G(c) + 114 * B(c)) / 1000);
    return Rgb(g, g, g);
  };
  // d is the weight of the image out of 255, the rest goes to the second colour.
  auto mix = [](int d, uint32_t img, uint32_t gray) {
    return Rgb((d * R(img) + (255 - d) * R(gray)) / 255, (d * G(img) + (255 - d) * G(gray)) / 255,
               (d * B(img) + (255 - d) * B(gray)) / 255);
  };
  const uint32_t img = Rgb(10, 200, 90);
  // The weight is the chosen channel minus the mean of the other two. Mask (200, 50, 30) on
  // channel 0 gives 200 - 40 = 160 and a grey of 92, so the pixel becomes (40, 159, 90). Where the
  // channel does not dominate, the grey stands alone, and channel 3 selects none. The third
  // colour, with red 0, is expected to keep its own colour instead of turning grey.
  const Expect cases[] = {
      {0, {img, 0xFFFFFF, Rgb(0, 200, 100), mix(200 - 40, img, grey(masks[3])), grey(masks[4]), grey(masks[5])}},
      {1, {grey(masks[0]), 0xFFFFFF, mix(200 - 50, img, Rgb(0, 200, 100)), grey(masks[3]), mix(240 - 30, img, grey(masks[4])),
           grey(masks[5])}},
      {2, {grey(masks[0]), 0xFFFFFF, mix(100 - 100, img, Rgb(0, 200, 100)), grey(masks[3]), grey(masks[4]),
           mix(250 - 50, img, grey(masks[5]))}},
      {3, {grey(masks[0]), 0xFFFFFF, Rgb(0, 200, 100), grey(masks[3]), grey(masks[4]), grey(masks[5])}},
  };
  for (const Expect& e : cases) {
    TFeathering().ApplyColorMask(image, mask, static_cast<uint8_t>(e.channel), result);
    EXPECT_EQ(Colors(result), e.pixels) << "channel " << e.channel;
  }
}

// One expected layout for a 100 x 84 image. Outside with frFit the result keeps that size and the
// picture shrinks, by 2 * 10 for the centre and the four straight directions (80 x 64) and by 10
// for the diagonals (90 x 74). With frAdditive the picture keeps its size and the result grows by
// the same amounts. Inside, neither size changes.
struct ShadowCase {
  TWindDirection direction;
  TShadowPosition position;
  TFramingStyle style;
  // Size of the result, then of the picture placed in it.
  int width, height, pictureWidth, pictureHeight;
  // Top-left corner of the picture in the result, then the corners of the shape whose rings make
  // the shadow, P2 being exclusive.
  TPoint at, p1, p2;
  int corner;  // -1: a rectangle
};

// 100 x 84 with Size 10.
const ShadowCase kShadows[] = {
    {wdCenter, spOuter, frFit, 100, 84, 80, 64, {10, 10}, {10, 10}, {90, 74}, -1},
    {wdN, spOuter, frFit, 100, 84, 80, 64, {10, 20}, {10, 10}, {90, 74}, -1},
    {wdE, spOuter, frFit, 100, 84, 80, 64, {0, 10}, {10, 10}, {90, 74}, -1},
    {wdS, spOuter, frFit, 100, 84, 80, 64, {10, 0}, {10, 10}, {90, 74}, -1},
    {wdW, spOuter, frFit, 100, 84, 80, 64, {20, 10}, {10, 10}, {90, 74}, -1},
    {wdNE, spOuter, frFit, 100, 84, 90, 74, {0, 10}, {10, 10}, {90, 74}, 4},
    {wdSE, spOuter, frFit, 100, 84, 90, 74, {0, 0}, {10, 10}, {90, 74}, 4},
    {wdSW, spOuter, frFit, 100, 84, 90, 74, {10, 0}, {10, 10}, {90, 74}, 4},
    {wdNW, spOuter, frFit, 100, 84, 90, 74, {10, 10}, {10, 10}, {90, 74}, 4},
    {wdCenter, spOuter, frAdditive, 120, 104, 100, 84, {10, 10}, {10, 10}, {110, 94}, -1},
    {wdN, spOuter, frAdditive, 120, 104, 100, 84, {10, 20}, {10, 10}, {110, 94}, -1},
    {wdE, spOuter, frAdditive, 120, 104, 100, 84, {0, 10}, {10, 10}, {110, 94}, -1},
    {wdS, spOuter, frAdditive, 120, 104, 100, 84, {10, 0}, {10, 10}, {110, 94}, -1},
    {wdW, spOuter, frAdditive, 120, 104, 100, 84, {20, 10}, {10, 10}, {110, 94}, -1},
    {wdNE, spOuter, frAdditive, 110, 94, 100, 84, {0, 10}, {10, 10}, {100, 84}, 5},
    {wdSE, spOuter, frAdditive, 110, 94, 100, 84, {0, 0}, {10, 10}, {100, 84}, 5},
    {wdSW, spOuter, frAdditive, 110, 94, 100, 84, {10, 0}, {10, 10}, {100, 84}, 5},
    {wdNW, spOuter, frAdditive, 110, 94, 100, 84, {10, 10}, {10, 10}, {100, 84}, 5},
    {wdCenter, spInner, frFit, 100, 84, 100, 84, {0, 0}, {10, 10}, {90, 74}, -1},
    {wdN, spInner, frFit, 100, 84, 100, 84, {0, 0}, {0, 0}, {100, 74}, -1},
    {wdE, spInner, frFit, 100, 84, 100, 84, {0, 0}, {10, 0}, {100, 84}, -1},
    {wdS, spInner, frFit, 100, 84, 100, 84, {0, 0}, {0, 10}, {100, 84}, -1},
    {wdW, spInner, frFit, 100, 84, 100, 84, {0, 0}, {0, 0}, {90, 84}, -1},
    {wdNE, spInner, frFit, 100, 84, 100, 84, {0, 0}, {10, 0}, {100, 74}, 5},
    {wdSE, spInner, frFit, 100, 84, 100, 84, {0, 0}, {10, 10}, {100, 84}, 5},
    {wdSW, spInner, frFit, 100, 84, 100, 84, {0, 0}, {0, 10}, {90, 84}, 5},
    {wdNW, spInner, frFit, 100, 84, 100, 84, {0, 0}, {0, 0}, {90, 74}, 5},
    {wdCenter, spInner, frAdditive, 100, 84, 100, 84, {0, 0}, {10, 10}, {90, 74}, -1},
    {wdN, spInner, frAdditive, 100, 84, 100, 84, {0, 0}, {0, 0}, {100, 74}, -1},
    {wdE, spInner, frAdditive, 100, 84, 100, 84, {0, 0}, {10, 0}, {100, 84}, -1},
    {wdS, spInner, frAdditive, 100, 84, 100, 84, {0, 0}, {0, 10}, {100, 84}, -1},
    {wdW, spInner, frAdditive, 100, 84, 100, 84, {0, 0}, {0, 0}, {90, 84}, -1},
    {wdNE, spInner, frAdditive, 100, 84, 100, 84, {0, 0}, {10, 0}, {100, 74}, 5},
    {wdSE, spInner, frAdditive, 100, 84, 100, 84, {0, 0}, {10, 10}, {100, 84}, 5},
    {wdSW, spInner, frAdditive, 100, 84, 100, 84, {0, 0}, {0, 10}, {90, 84}, 5},
    {wdNW, spInner, frAdditive, 100, 84, 100, 84, {0, 0}, {0, 0}, {90, 74}, 5},
};

TEST(DropShadow, SizesPlacesAndShapesByDirectionPositionAndStyle) {
  const uint32_t colour = 0x3366CC;
  TBitmap image;
  Paint(image, 100, 84, Solid(colour));
  for (const ShadowCase& c : kShadows) {
    std::string name = "direction " + std::to_string(c.direction) + (c.position == spOuter ? " outer" : " inner") +
                       (c.style == frFit ? " fit" : " additive");
    TDropShadowLayout l = TFeathering::DropShadowLayout(100, 84, c.style, c.position, c.direction, 10);
    EXPECT_FALSE(l.Copy);
    EXPECT_EQ(l.Width, c.width) << name;
    EXPECT_EQ(l.Height, c.height) << name;
    EXPECT_EQ(l.PictureWidth, c.pictureWidth) << name;
    EXPECT_EQ(l.PictureHeight, c.pictureHeight) << name;
    EXPECT_EQ(l.PictureAt, c.at) << name;
    EXPECT_EQ(l.P1, c.p1) << name;
    EXPECT_EQ(l.P2, c.p2) << name;
    EXPECT_EQ(l.Rounded, c.corner >= 0) << name;
    if (c.corner >= 0) {
      EXPECT_EQ(l.CornerSize, c.corner) << name;
    }

    // The pixels: black shadow, white background for spOuter (the other way
    // round inside). Away from rounded corners each pixel outside the shape
    // lies k pixels from it and shows ring S - k.
    TBitmap result;
    TFeathering().AddDropShadow(image, &result, c.style, c.position, c.direction, clBlack, clWhite, 10);
    ASSERT_EQ(result.Width(), c.width) << name;
    ASSERT_EQ(result.Height(), c.height) << name;
    ASSERT_EQ(result.GetPixelFormat(), TPixelFormat::pf24bit);
    const int left = c.p1.X, top = c.p1.Y, right = c.p2.X, bottom = c.p2.Y, corner = std::max(c.corner, 0);
    for (int y = 0; y < c.height; ++y)
      for (int x = 0; x < c.width; ++x) {
        // Outside, the picture is laid over the shadow and hides the rings below it, so its
        // rectangle is checked first.
        const bool onPicture = x >= c.at.X && x < c.at.X + c.pictureWidth && y >= c.at.Y && y < c.at.Y + c.pictureHeight;
        if (c.position == spOuter && onPicture) {
          ASSERT_EQ(At(result, x, y), colour) << name << " at " << x << "," << y;
          continue;
        }
        // Pixels beside a rounded corner are skipped, since the distance used below holds for
        // straight edges. A pixel counts as straight if its column or its row is clear of the
        // corners.
        const bool straight = c.corner < 0 || (x >= left + corner && x < right - corner) ||
                              (y >= top + corner && y < bottom - corner);
        if (!straight) continue;
        const int k = std::max({left - x, x - (right - 1), top - y, y - (bottom - 1), 0});
        // At k = 2 this is 255 * 8 / 10 = 204. Outside, the background then shows as 255 - 204 =
        // 51; inside, the image's red 51 darkens to 204 * 51 / 255, rounded down to 40.
        const int m = k == 0 ? 255 : (k < 10 ? MulDiv(255, 10 - k, 10) : 0);
        uint32_t want;
        if (c.position == spOuter) {
          want = Rgb(255 - m, 255 - m, 255 - m);
        } else {
          want = Rgb(m * R(colour) / 255, m * G(colour) / 255, m * B(colour) / 255);
        }
        ASSERT_EQ(At(result, x, y), want) << name << " at " << x << "," << y;
      }
  }
}

TEST(DropShadow, FittedShadowWithoutRoomGivesTheImage) {
  TBitmap image;
  Paint(image, 100, 84, Noise(22));
  struct Case {
    TWindDirection direction;
    int size;
    bool copy;
  };
  // The image is returned unchanged once the shrunken picture would have no height left. Centre
  // and straight directions take the size twice, 84 - 2 * 42 = 0, while 41 still leaves 2 rows;
  // diagonals take it once, so 84 is too much and 83 leaves one row. A negative size does not
  // count as lack of room.
  const Case cases[] = {{wdCenter, 42, true}, {wdS, 41, false}, {wdN, 50, true}, {wdSE, 84, true},
                        {wdNW, 83, false},    {wdNE, 500, true}, {wdW, -3, false}};
  for (const Case& c : cases) {
    TBitmap result;
    TFeathering().AddDropShadow(image, &result, frFit, spOuter, c.direction, clBlack, clWhite, c.size);
    EXPECT_EQ(TFeathering::DropShadowLayout(100, 84, frFit, spOuter, c.direction, c.size).Copy, c.copy) << c.size;
    ASSERT_EQ(result.Width(), 100) << c.size;
    ASSERT_EQ(result.Height(), 84) << c.size;
    if (c.copy) EXPECT_EQ(Colors(result), Colors(image)) << c.size;
    else EXPECT_NE(Colors(result), Colors(image)) << c.size;
  }
  // Nothing without a result; an empty picture and odd sizes do not fail.
  TFeathering().AddDropShadow(image, nullptr, frFit, spOuter, wdSE, clBlack, clWhite, 10);
  TBitmap empty, result;
  TFeathering().AddDropShadow(empty, &result, frAdditive, spOuter, wdSE, clBlack, clWhite, 10);
  // The empty picture adds nothing, so the width is just the shadow size.
  EXPECT_EQ(result.Width(), 10);
  // An inner shadow never changes the size of the result, however large or negative its own size
  // is.
  for (int size : {-200, -10, 0, 1, 60, 1000000000}) {
    TBitmap any;
    TFeathering().AddDropShadow(image, &any, frAdditive, spInner, wdCenter, clBlack, clWhite, size);
    EXPECT_EQ(any.Width(), 100) << size;
  }
}

TEST(DropShadow, TheImageMayTakeTheResult) {
  TBitmap image, separate;
  Paint(image, 64, 50, Noise(23));
  // The separate result has to be made first, because the second call overwrites its source. That
  // result is 71 x 57, larger than the image, so the old pixels must be read before the bitmap is
  // resized.
  TFeathering().AddDropShadow(image, &separate, frAdditive, spOuter, wdSE, clNavy, clCream, 7);
  TFeathering().AddDropShadow(image, &image, frAdditive, spOuter, wdSE, clNavy, clCream, 7);
  EXPECT_EQ(Colors(image), Colors(separate));
}

}  // namespace

namespace {

// The drop shadow relies on a growing bitmap taking its brush colour in the new area.
TEST(Bitmap, GrowingFillsTheNewAreaWithTheBrushColourAndKeepsTheFormat) {
  TBitmap b;
  // Set while the bitmap has no pixels yet: the format must be remembered and applied by the first
  // SetSize.
  b.SetPixelFormat(TPixelFormat::pf24bit);
  EXPECT_EQ(b.GetPixelFormat(), TPixelFormat::pf24bit);
  b.SetSize(3, 2);
  ASSERT_EQ(b.Image.format(), QImage::Format_BGR888);
  EXPECT_EQ(Colors(b), std::vector<uint32_t>(6, 0xFFFFFFu));  // a new bitmap's brush is white
  b.Canvas().BrushColor = QColor(10, 20, 30);
  b.Canvas().FillRect(TRect{0, 0, 3, 2});
  // The brush changes without painting anything, so the second colour can reach the pixels only
  // through the growth in SetSize.
  b.Canvas().BrushColor = QColor(200, 100, 50);
  b.SetSize(5, 3);
  ASSERT_EQ(b.Image.format(), QImage::Format_BGR888);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(At(b, x, y), x < 3 && y < 2 ? Rgb(10, 20, 30) : Rgb(200, 100, 50));
  EXPECT_EQ(b.Canvas().BrushColor, QColor(200, 100, 50));  // the canvas keeps its state
  // A width of 0 empties the bitmap, yet the chosen format must survive for the next SetSize.
  b.SetSize(0, 3);
  EXPECT_TRUE(b.Empty());
  EXPECT_EQ(b.GetPixelFormat(), TPixelFormat::pf24bit);
}

}  // namespace
