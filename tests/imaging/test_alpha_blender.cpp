#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "BlendTestSupport.h"
#include "ImagingTestSupport.h"
#include "foundation/Round.h"
#include "imaging/uAlphaBlender.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

const int kOpacities[3] = {0, 100, 256};

int BlendChannel(int mode, int a, int b) {
  TBlendFunction f;
  TBlender().GetBlendFunction(static_cast<uint8_t>(mode), f);
  return f(a, b);
}

// The numpy reference: byte ((mode * 3 + opacity index) * 256 + A) * 256 + B.
const std::vector<uint8_t>& Reference() {
  static const std::vector<uint8_t> table = [] {
    TempDir dir;
    fs::path out = dir / "blend.bin";
    fs::path script = fs::path(TROVISK_IMAGING_TESTS) / "blend_reference.py";
    CommandResult r = RunCommand({"/usr/bin/python3", script.string(), out.string()});
    EXPECT_EQ(r.exitCode, 0) << "the numpy reference failed";
    std::string bytes = ReadFileBytes(out);
    return std::vector<uint8_t>(bytes.begin(), bytes.end());
  }();
  return table;
}

uint8_t Expected(int mode, int opacityIndex, int a, int b) {
  return Reference()[((static_cast<size_t>(mode) * 3 + opacityIndex) * 256 + a) * 256 + b];
}

// The three channels carry different (A, B) pairs, so every pair meets every
// channel: red A = y, B = x; green A = x, B = y; blue A = 255 - y, B = x ^ 0x5A.
uint32_t BasePair(int x, int y) { return Rgb(y & 255, x & 255, 255 - (y & 255)); }
uint32_t TopPair(int x, int y) { return Rgb(x & 255, y & 255, (x & 255) ^ 0x5A); }

TEST(Blender, EveryModeOverAllPairsMatchesTheReference) {
  ASSERT_EQ(Reference().size(), size_t{28} * 3 * 65536);
  // The functions themselves stay within 0..255 and equal the reference at full opacity.
  for (int mode = 0; mode < BlendModeCount; ++mode) {
    TBlendFunction f;
    TBlender().GetBlendFunction(static_cast<uint8_t>(mode), f);
    ASSERT_TRUE(f);
    int bad = 0;
    for (int a = 0; a < 256; ++a)
      for (int b = 0; b < 256; ++b) {
        int v = f(a, b);
        ASSERT_TRUE(v >= 0 && v <= 255) << "mode " << mode << " A " << a << " B " << b << " gives " << v;
        bad += v != Expected(mode, 2, a, b);
      }
    EXPECT_EQ(bad, 0) << "mode " << mode;
  }
  // Whole pictures: 256 x 256 calls the function per pixel, 321 x 300 looks
  // pairs up in a table or computes sixteen bytes at a time; all must give
  // the reference's bytes.
  for (auto [w, h] : {std::pair{256, 256}, std::pair{321, 300}}) {
    TDibGraphic base, top;
    Paint(base, w, h, BasePair);
    Paint(top, w, h, TopPair);
    TBlender blender;
    for (int mode = 0; mode < BlendModeCount; ++mode)
      for (int o = 0; o < 3; ++o) {
        TBitmap result;
        blender.Blend(static_cast<uint8_t>(mode), &base, &top, result, -1, -1, 7, kOpacities[o]);
        ASSERT_EQ(result.Width(), w);
        ASSERT_EQ(result.Image.format(), QImage::Format_BGR888);
        int bad = 0;
        for (int y = 0; y < h; ++y) {
          const uint8_t* row = result.Image.constScanLine(y);  // blue, green, red
          for (int x = 0; x < w; ++x, row += 3) {
            uint32_t b = BasePair(x, y), t = TopPair(x, y);
            if (row[2] == Expected(mode, o, R(b), R(t)) && row[1] == Expected(mode, o, G(b), G(t)) &&
                row[0] == Expected(mode, o, B(b), B(t)))
              continue;
            if (bad++ < 5) ADD_FAILURE() << "mode " << mode << " opacity " << kOpacities[o] << " at " << x << "," << y;
          }
        }
      }
  }
}

TEST(Blender, ListedValues) {
  struct Case {
    int mode, a, b, result;
  };
  const Case cases[] = {{2, 255, 255, 254}, {3, 0, 0, 1},       {3, 255, 77, 255},    {8, 255, 255, 254},
                        {13, 200, 100, 255}, {14, 100, 50, 0},  {23, 200, 200, 255},  {24, 100, 100, 0},
                        {25, 255, 255, 252}, {25, 0, 0, 0},     {27, 0x0F, 0xFF, 0xF0}, {130, 255, 255, 254}};
  TBlender blender;
  for (const Case& c : cases) {
    TBitmap base, top, result;
    Paint(base, 1, 1, Solid(Rgb(c.a, c.a, c.a)));
    Paint(top, 1, 1, Solid(Rgb(c.b, c.b, c.b)));
    blender.Blend(static_cast<uint8_t>(c.mode), &base, &top, result, -1, -1, 7, 256);
    EXPECT_EQ(At(result, 0, 0), Rgb(c.result, c.result, c.result)) << "mode " << c.mode;
  }
}

TEST(Blender, ModeNumbersAboveTheTable) {
  TBlender blender;
  TBlendFunction f;
  blender.GetBlendFunction(130, f);
  ASSERT_TRUE(f);
  TDibGraphic base, top;
  Paint(base, 40, 30, Noise(1));
  Paint(top, 40, 30, Noise(2));
  TBitmap as130, as2;
  blender.Blend(130, &base, &top, as130, -1, -1, 7, 200);
  blender.Blend(2, &base, &top, as2, -1, -1, 7, 200);
  EXPECT_EQ(Colors(as130), Colors(as2));

  for (uint8_t mode : {uint8_t{28}, uint8_t{127}, uint8_t{255}}) {
    blender.GetBlendFunction(mode, f);
    EXPECT_FALSE(f) << int(mode);
    TBitmap result;
    Paint(result, 3, 2, Solid(0x123456), QImage::Format_RGB32);
    blender.Blend(mode, &base, &top, result, -1, -1, 7, 256);
    EXPECT_EQ(result.Width(), 3);
    EXPECT_EQ(result.Image.format(), QImage::Format_RGB32);
    EXPECT_EQ(Colors(result), std::vector<uint32_t>(6, 0x123456));
    // Blending into a graphic with such a mode leaves it as it was.
    TDibGraphic target;
    Paint(target, 5, 4, Solid(0x654321), 300);
    blender.BlendInto(mode, &base, &top, &target, -1, -1, 7, 256);
    EXPECT_EQ(target.Width(), 5);
    EXPECT_EQ(Colors(target), std::vector<uint32_t>(20, 0x654321));
  }
}

TEST(Blender, OpacityChannelMaskAndColourKey) {
  TBlender blender;
  TDibGraphic base, top;
  Paint(base, 30, 20, Noise(3));
  Paint(top, 30, 20, Noise(4));
  // Top pixel (2, 1) carries the key colour.
  top.SetPixel(2, 1, 0x112233);
  const TColor key = 0x332211;  // 0x00BBGGRR of red 0x11, green 0x22, blue 0x33
  // Colours of the result, 30 per row.
  auto blend = [&](int mode, TColor colourKey, TColor replacement, uint8_t mask, int opacity) {
    TBitmap result;
    blender.Blend(static_cast<uint8_t>(mode), &base, &top, result, colourKey, replacement, mask, opacity);
    return Colors(result);
  };
  auto at = [](const std::vector<uint32_t>& colours, int x, int y) { return colours[static_cast<size_t>(y) * 30 + x]; };
  const std::vector<uint32_t> full = blend(6, -1, -1, 7, 256);
  EXPECT_EQ(blend(6, -1, -1, 7, 300), full);
  EXPECT_EQ(blend(6, -1, -1, 7, -5), Colors(base));
  const std::vector<uint32_t> redOnly = blend(6, -1, -1, 1, 256);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      uint32_t b = base.GetPixel(x, y), f = at(full, x, y);
      ASSERT_EQ(at(redOnly, x, y), Rgb(R(f), G(b), B(b))) << x << "," << y;
    }
  // The key keeps the base pixel, or writes the replacement; -2 never matches.
  const std::vector<uint32_t> keyed = blend(6, key, -1, 7, 256);
  EXPECT_EQ(at(keyed, 2, 1), base.GetPixel(2, 1));
  EXPECT_EQ(at(blend(6, key, 0x0000FF, 7, 256), 2, 1), 0xFF0000u);
  EXPECT_EQ(at(blend(6, -2, 0x0000FF, 7, 256), 2, 1), at(full, 2, 1));
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      if (x != 2 || y != 1) {
        ASSERT_EQ(at(keyed, x, y), at(full, x, y));
      }
    }
}

TEST(Blender, UnequalSizesArePaddedWithBlack) {
  TBlender blender;
  TDibGraphic base, top;
  Paint(base, 100, 50, Noise(5));
  Paint(top, 80, 70, Noise(6));
  TBitmap normal, lighten;
  blender.Blend(0, &base, &top, normal, -1, -1, 7, 256);
  blender.Blend(5, &base, &top, lighten, -1, -1, 7, 256);
  ASSERT_EQ(normal.Width(), 100);
  ASSERT_EQ(normal.Height(), 70);
  EXPECT_EQ(At(normal, 90, 10), 0u);                         // no top there
  EXPECT_EQ(At(normal, 10, 60), top.GetPixel(10, 60));       // no base there
  EXPECT_EQ(At(lighten, 90, 10), base.GetPixel(90, 10));     // lighter than black padding
  EXPECT_EQ(At(lighten, 90, 60), 0u);                        // neither
  EXPECT_EQ(At(normal, 79, 49), top.GetPixel(79, 49));
}

TEST(Blender, EveryKindOfPictureGivesTheSameBytes) {
  TBlender blender;
  TDibGraphic baseDib, topDib;
  Paint(baseDib, 37, 23, Noise(7));
  Paint(topDib, 37, 23, Noise(8));
  TBitmap expected;
  blender.Blend(9, &baseDib, &topDib, expected, -1, -1, 7, 180);
  TBitmap base32, top24;
  Paint(base32, 37, 23, Noise(7), QImage::Format_RGB32);
  Paint(top24, 37, 23, Noise(8));
  TBitmap fromBitmaps;
  blender.Blend(9, &base32, &top24, fromBitmaps, -1, -1, 7, 180);
  EXPECT_EQ(Colors(fromBitmaps), Colors(expected));
  // A palette picture reads as its colours.
  TDibGraphic palette;
  RandomPicture(palette, 37, 23, ifColor256, 9);
  TDibGraphic paletteAsColour;
  Paint(paletteAsColour, 37, 23, [&](int x, int y) { return palette.GetPixel(x, y); });
  TBitmap a, b;
  blender.Blend(12, &palette, &topDib, a, -1, -1, 7, 256);
  blender.Blend(12, &paletteAsColour, &topDib, b, -1, -1, 7, 256);
  EXPECT_EQ(Colors(a), Colors(b));
  // Result may be one of the pictures.
  TBitmap self;
  self.Assign(&top24);
  blender.Blend(9, &base32, &self, self, -1, -1, 7, 180);
  EXPECT_EQ(Colors(self), Colors(expected));
}

TEST(Blender, SameBytesOnOneThreadAndManyAndProgressRule) {
  TDibGraphic base, top;
  Paint(base, 700, 530, Noise(10));
  Paint(top, 650, 560, Noise(11));
  TBlender blender;
  std::vector<int> reported;
  blender.OnProgress = [&](TObject*, int percent) { reported.push_back(percent); };
  TBitmap many, one;
  blender.Blend(17, &base, &top, many, 0x102030, 0x00FF00, 5, 77);
  ASSERT_FALSE(reported.empty());
  EXPECT_EQ(reported.front(), 0);
  EXPECT_EQ(reported.back(), 100);
  EXPECT_TRUE(std::is_sorted(reported.begin(), reported.end()));
  EXPECT_EQ(std::adjacent_find(reported.begin(), reported.end()), reported.end());
  SetResampleThreadCount(1);
  blender.Blend(17, &base, &top, one, 0x102030, 0x00FF00, 5, 77);
  SetResampleThreadCount(0);
  EXPECT_EQ(Colors(many), Colors(one));
}

// Pixels of one row of a gradient drawn over a w x h bitmap.
std::vector<uint32_t> GradientRow(int w, int h, TColor c1, TColor c2, uint8_t direction, int percent, int row) {
  TBitmap b;
  Paint(b, w, h, Solid(0x777777));
  TBlender().DrawGradient(b.Canvas(), c1, c2, TRect{0, 0, w, h}, direction, percent);
  b.Canvas().Flush();
  std::vector<uint32_t> out;
  for (int x = 0; x < w; ++x) out.push_back(At(b, x, row));
  return out;
}

TEST(Blender, GradientsReachColor2AtTwicePercent) {
  const TColor c1 = 0x000000, c2 = 0xFFFFFF;
  for (int percent : {0, 10, 25, 33, 40, 50, 80, 100, 150}) {
    const int p = std::clamp(percent, 0, 100), reach = MulDiv(200, p, 100) * 2;
    std::vector<uint32_t> row = GradientRow(200, 100, c1, c2, 0, percent, 57);
    for (int x = 0; x < 200; ++x) {
      if (x >= reach) {
        ASSERT_EQ(row[x], 0xFFFFFFu) << percent << "% at " << x;
      } else {
        ASSERT_NE(row[x], 0xFFFFFFu) << percent << "% at " << x;
      }
      if (x > 0) {
        ASSERT_GE(B(row[x]), B(row[x - 1])) << percent << "% at " << x;
      }
      ASSERT_EQ(R(row[x]), B(row[x]));
    }
    if (reach > 0) {
      EXPECT_EQ(row[0], 0u) << percent;  // Color1 exactly at the start edge
      // Linear from Color1 towards Color2 at twice Percent, within the
      // rounding of the mean colour half-way; when twice Percent lies beyond
      // the edge, the second half runs from the mean to Color2 at the edge.
      for (int x = 0; x < (reach <= 200 ? reach : reach / 2); ++x)
        ASSERT_NEAR(B(row[x]), 255.0 * x / reach, 2.01) << percent << "% at " << x;
    }
  }
  // Vertical: rows are uniform, columns run from Color1 to Color2 at twice Percent.
  TBitmap v;
  Paint(v, 60, 200, Solid(0x777777));
  TBlender().DrawGradient(v.Canvas(), 0x0000FF, 0xFF0000, TRect{0, 0, 60, 200}, 2, 25);
  v.Canvas().Flush();
  EXPECT_EQ(At(v, 10, 0), 0xFF0000u);  // red, as 0x00RRGGBB
  for (int y = 0; y < 200; ++y)
    for (int x = 1; x < 60; ++x) ASSERT_EQ(At(v, x, y), At(v, 0, y));
  for (int y = 100; y < 200; ++y) ASSERT_EQ(At(v, 0, y), 0x0000FFu);
  EXPECT_NE(At(v, 0, 99), 0x0000FFu);
  // Automatic direction on a wide canvas is horizontal.
  std::vector<uint32_t> wide = GradientRow(200, 100, c1, c2, 2, 50, 0);
  EXPECT_EQ(wide, GradientRow(200, 100, c1, c2, 0, 50, 0));
}

TEST(Blender, ApplyGradientMultipliesAndKeepsTheResolution) {
  TDibGraphic picture;
  Paint(picture, 120, 90, Noise(12), 300);
  TDibGraphic original;
  original.Assign(&picture);
  TBlender blender;
  blender.ApplyGradient(&picture, &picture, clNone, 0x00FF00, 0, 25);
  EXPECT_EQ(picture.GetXResolution(), 300);
  EXPECT_EQ(picture.GetYResolution(), 300);
  ASSERT_EQ(picture.Width(), 120);
  // Column 0 is the picture multiplied by Color1 (the stand-in for no colour: 97, 148, 231).
  for (int y = 0; y < 90; ++y) {
    uint32_t o = original.GetPixel(0, y);
    ASSERT_EQ(picture.GetPixel(0, y), Rgb(R(o) * 97 / 256, G(o) * 148 / 256, B(o) * 231 / 256)) << y;
  }
  // Beyond twice Percent the gradient is Color2 (pure green).
  for (int y = 0; y < 90; ++y)
    for (int x = 60; x < 120; ++x) ASSERT_EQ(picture.GetPixel(x, y), Rgb(0, G(original.GetPixel(x, y)) * 255 / 256, 0));
  // Missing graphics: nothing happens.
  blender.ApplyGradient(nullptr, &picture, 0, 0, 0, 50);
  blender.ApplyGradient(&original, nullptr, 0, 0, 0, 50);
  // Into another target, which keeps its own resolution.
  TDibGraphic target;
  Paint(target, 3, 3, Solid(0), 150);
  blender.ApplyGradient(&original, &target, 0xFFFFFF, 0xFFFFFF, 1, 100);
  EXPECT_EQ(target.Width(), 120);
  EXPECT_EQ(target.GetXResolution(), 150);
  for (int y = 0; y < 90; y += 7)
    for (int x = 0; x < 120; x += 5) {
      uint32_t o = original.GetPixel(x, y);
      ASSERT_EQ(target.GetPixel(x, y), Rgb(R(o) * 255 / 256, G(o) * 255 / 256, B(o) * 255 / 256));
    }
}

// The gradient is multiplied in from one painted line; the bytes are those of
// painting the whole gradient bitmap and blending it.
TEST(Blender, ApplyGradientEqualsBlendingTheWholeGradient) {
  struct Case {
    int w, h;
    uint8_t direction;
    int percent;
  };
  const Case cases[] = {{90, 60, 0, 30}, {90, 60, 1, 30}, {90, 60, 2, 70}, {40, 75, 2, 45},
                        {50, 50, 2, 100}, {1, 33, 0, 50}, {33, 1, 1, 20}, {64, 48, 7, -10}};
  TBlender blender;
  for (const Case& c : cases) {
    TDibGraphic picture;
    Paint(picture, c.w, c.h, Noise(16));
    TBitmap gradient;
    gradient.SetPixelFormat(TPixelFormat::pf24bit);
    gradient.SetSize(c.w, c.h);
    blender.DrawGradient(gradient.Canvas(), 0x2040F0, 0xE0C010, TRect{0, 0, c.w, c.h}, c.direction, c.percent);
    gradient.Canvas().Flush();
    TBitmap expected;
    blender.Blend(2, &picture, &gradient, expected, -1, -1, 7, 256);
    TDibGraphic inPlace, other;
    inPlace.Assign(&picture);
    blender.ApplyGradient(&inPlace, &inPlace, 0x2040F0, 0xE0C010, c.direction, c.percent);
    blender.ApplyGradient(&picture, &other, 0x2040F0, 0xE0C010, c.direction, c.percent);
    std::vector<uint32_t> want = Colors(expected);
    EXPECT_EQ(Colors(inPlace), want) << c.w << "x" << c.h << " direction " << int(c.direction);
    EXPECT_EQ(Colors(other), want) << c.w << "x" << c.h << " direction " << int(c.direction);
  }
}

TEST(Blender, BlendIntoAndScreenAndPicture) {
  TBlender blender;
  TDibGraphic base, top;
  Paint(base, 64, 48, Noise(13));
  Paint(top, 64, 48, Noise(14));
  TBitmap screen, mode3;
  blender.BlendScreen(&base, &top, screen, -1, 200);
  blender.Blend(3, &base, &top, mode3, -1, 0x00FF00, 7, 200);
  EXPECT_EQ(Colors(screen), Colors(mode3));
  // Into another graphic, into a graphic of the same size, into the base
  // itself and into a bitmap: the same bytes, and a graphic keeps its resolution.
  TDibGraphic target, sameSize, self;
  Paint(target, 2, 2, Solid(0), 240);
  Paint(sameSize, 64, 48, Solid(0), 150);
  Paint(self, 64, 48, Noise(13), 120);
  TBitmap bitmapTarget;
  blender.BlendInto(3, &base, &top, &target, -1, -1, 7, 200);
  blender.BlendInto(3, &base, &top, &sameSize, -1, -1, 7, 200);
  blender.BlendInto(3, &self, &top, &self, -1, -1, 7, 200);
  blender.BlendInto(3, &base, &top, &bitmapTarget, -1, -1, 7, 200);
  EXPECT_EQ(target.GetXResolution(), 240);
  EXPECT_EQ(sameSize.GetYResolution(), 150);
  EXPECT_EQ(self.GetXResolution(), 120);
  EXPECT_EQ(Colors(target), Colors(screen));
  EXPECT_EQ(Colors(sameSize), Colors(screen));
  EXPECT_EQ(Colors(self), Colors(screen));
  EXPECT_EQ(Colors(bitmapTarget), Colors(screen));
  // A result bitmap of the right size takes the rows in place.
  TBitmap reused;
  Paint(reused, 64, 48, Solid(0x010203));
  blender.BlendScreen(&base, &top, reused, -1, 200);
  EXPECT_EQ(Colors(reused), Colors(screen));

  // BlendPicture: white picture pixels show the replacement (or the bitmap).
  TBitmap bitmap;
  Paint(bitmap, 64, 48, Noise(15));
  TDibGraphic picture;
  Paint(picture, 64, 48, [](int x, int y) { return x < 32 ? 0xFFFFFFu : Rgb(x * 3, y * 5, 90); });
  TBitmap withRed, withBitmap;
  blender.BlendPicture(bitmap, &picture, withRed, 0x0000FF);
  blender.BlendPicture(bitmap, &picture, withBitmap, -1);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint32_t b = At(bitmap, x, y), p = picture.GetPixel(x, y);
      uint32_t screened = Rgb(BlendChannel(3, R(b), R(p)), BlendChannel(3, G(b), G(p)), BlendChannel(3, B(b), B(p)));
      ASSERT_EQ(At(withRed, x, y), x < 32 ? 0xFF0000u : screened) << x << "," << y;
      ASSERT_EQ(At(withBitmap, x, y), x < 32 ? b : screened) << x << "," << y;
    }
  // A picture of another size is brought to the bitmap's size first.
  TDibGraphic small;
  Paint(small, 16, 12, Solid(0xFFFFFF));
  TBitmap resized;
  blender.BlendPicture(bitmap, &small, resized, 0x00FF00);
  ASSERT_EQ(resized.Width(), 64);
  ASSERT_EQ(resized.Height(), 48);
  EXPECT_EQ(Colors(resized), std::vector<uint32_t>(64 * 48, 0x00FF00u));
  // An empty picture is padding: black screened over the bitmap.
  TDibGraphic empty;
  TBitmap overBlack;
  blender.BlendPicture(bitmap, &empty, overBlack, 0x00FF00);
  ASSERT_EQ(overBlack.Width(), 64);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      uint32_t b = At(bitmap, x, y);
      ASSERT_EQ(At(overBlack, x, y), Rgb(BlendChannel(3, R(b), 0), BlendChannel(3, G(b), 0), BlendChannel(3, B(b), 0)));
    }
}

}  // namespace
