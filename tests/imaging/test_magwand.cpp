// Growing colour regions and the noise mask built from them.

#include <gtest/gtest.h>

#include <QImage>

#include "imaging/XqvEnTransf.h"
#include "imaging/magwand.h"

namespace trovisk::test {
namespace {

// A 24-bit bitmap filled with one colour (0x00RRGGBB).
void Uniform(TBitmap& b, int w, int h, uint32_t rgb) {
  b.Image = QImage(w, h, QImage::Format_BGR888);
  b.Image.fill(QColor::fromRgb(rgb));
}

void Put(TBitmap& b, int x, int y, uint32_t rgb) { b.Image.setPixel(x, y, 0xFF000000u | rgb); }

TColor Ref(uint32_t rgb) { return static_cast<TColor>(((rgb & 0xFF) << 16) | (rgb & 0xFF00) | ((rgb >> 16) & 0xFF)); }

int64_t CountMarked(const TRegionArray& r) {
  int64_t n = 0;
  for (int y = 0; y < r.Height(); ++y)
    for (int x = 0; x < r.Width(); ++x) n += r.Get(x, y);
  return n;
}

TEST(GrowColorRegion, SpeckEightOffStaysOutSevenJoins) {
  // Tolerance 0.05 allows 7.5: a channel 7 off joins, 8 off does not, in
  // any of the three channels.
  for (uint32_t speck : {0x6C6464u, 0x646C64u, 0x64646Cu, 0x5C6464u, 0x6B6464u, 0x645D64u}) {
    SCOPED_TRACE(speck);
    TBitmap b;
  Uniform(b, 20, 15, 0x646464);
    Put(b, 9, 7, speck);
    TRegionArray region(20, 15);
    const int64_t n = GrowColorRegion(b, 0, 0, region, 0.05, Ref(0x646464));
    int off = 0;
    for (int s = 0; s < 24; s += 8) off = std::max(off, std::abs(int((speck >> s) & 0xFF) - 0x64));
    const bool joins = off <= 7;
    EXPECT_EQ(n, joins ? 300 : 299);
    EXPECT_EQ(region.Get(9, 7), joins);
    EXPECT_EQ(CountMarked(region), n);
  }
}

TEST(GrowColorRegion, SeedJoinsOnlyThroughANeighbour) {
  TBitmap b;
  Uniform(b, 5, 5, 0x000000);
  Put(b, 2, 2, 0xFFFFFF);
  TRegionArray region(5, 5);
  // A lone pixel: nothing joins, not even the seed.
  EXPECT_EQ(GrowColorRegion(b, 2, 2, region, 0.05, Ref(0xFFFFFF)), 0);
  EXPECT_EQ(CountMarked(region), 0);
  // Two pixels: each reaches the other, so both are marked.
  Put(b, 3, 2, 0xFFFFFF);
  EXPECT_EQ(GrowColorRegion(b, 2, 2, region, 0.05, Ref(0xFFFFFF)), 2);
  EXPECT_TRUE(region.Get(2, 2));
  EXPECT_TRUE(region.Get(3, 2));
  // Marked pixels are neither joined again nor expanded.
  EXPECT_EQ(GrowColorRegion(b, 2, 2, region, 0.05, Ref(0xFFFFFF)), 0);
}

TEST(GrowColorRegion, MarkedPixelsWallTheRegionOff) {
  TBitmap b;
  Uniform(b, 10, 10, 0x336699);
  TRegionArray region(10, 10);
  for (int y = 0; y < 10; ++y) region.Set(4, y, true);
  EXPECT_EQ(GrowColorRegion(b, 0, 0, region, 0.05, Ref(0x336699)), 40);
  for (int y = 0; y < 10; ++y)
    for (int x = 5; x < 10; ++x) ASSERT_FALSE(region.Get(x, y));
}

TEST(GrowColorRegion, MoreThanTheOldQueueHolds) {
  // 400 x 300 pixels queue 120 000 points, past the old fixed 80 000.
  TBitmap b;
  Uniform(b, 400, 300, 0x808080);
  TRegionArray region(405, 305);
  EXPECT_EQ(GrowColorRegion(b, 200, 150, region, 0.05, Ref(0x808080)), 120000);
  EXPECT_EQ(CountMarked(region), 120000);
  // A serpentine of one colour (full columns joined alternately at the top
  // and the bottom) on a background 7 apart.
  TBitmap snake;
  Uniform(snake, 301, 301, 0x000000);
  for (int x = 0; x < 301; x += 2)
    for (int y = 0; y < 301; ++y) Put(snake, x, y, 0x070707);
  for (int x = 1; x < 301; x += 2) Put(snake, x, x % 4 == 1 ? 0 : 300, 0x070707);
  TRegionArray snakeRegion(301, 301);
  EXPECT_EQ(GrowColorRegion(snake, 0, 0, snakeRegion, 0.05, Ref(0x070707)), 301 * 301);
  snakeRegion.Clear();
  EXPECT_EQ(GrowColorRegion(snake, 0, 0, snakeRegion, 0.0, Ref(0x070707)), 151 * 301 + 150);
  EXPECT_FALSE(snakeRegion.Get(1, 1));
  EXPECT_TRUE(snakeRegion.Get(300, 300));
}

TEST(GrowColorRegion, OtherBitmapFormatsAndBadRegions) {
  TBitmap b;
  b.Image = QImage(6, 4, QImage::Format_RGB32);
  b.Image.fill(QColor::fromRgb(0x102030));
  TRegionArray region(6, 4);
  EXPECT_EQ(GrowColorRegion(b, 1, 1, region, 0.05, Ref(0x102030)), 24);
  TRegionArray small(5, 4);
  EXPECT_THROW(GrowColorRegion(b, 1, 1, small, 0.05, Ref(0x102030)), ERiduruzoError);
  // A seed outside the bitmap still reaches the pixels beside it.
  region.Clear();
  EXPECT_EQ(GrowColorRegion(b, -1, 0, region, 0.05, Ref(0x102030)), 24);
}

// A checkerboard of two colours far apart: every pixel stands alone.
void Checkerboard(TBitmap& b, int w, int h) {
  Uniform(b, w, h, 0x000000);
  for (int y = 0; y < h; ++y)
    for (int x = (y & 1); x < w; x += 2) Put(b, x, y, 0xC8C8C8);
}

bool Black(const TBitmap& m, int x, int y) { return (m.Image.pixel(x, y) & 0xFFFFFF) == 0; }

TEST(DeNoiseTransform, NoiseMaskBoundaryAtMinSize) {
  // Blocks of 5, 6 and 7 pixels of one grey in a checkerboard.
  TBitmap b;
  Checkerboard(b, 30, 12);
  for (int x = 2; x < 7; ++x) Put(b, x, 2, 0x505050);  // 5 in a row
  for (int x = 10; x < 13; ++x)
    for (int y = 2; y < 4; ++y) Put(b, x, y, 0x505050);  // 6
  for (int x = 18; x < 25; ++x) Put(b, x, 8, 0x505050);  // 7
  TDeNoiseTransform denoise;
  struct Case {
    int minSize;
    bool five, six, seven;
  };
  for (Case c : {Case{0, false, true, true}, Case{5, false, true, true}, Case{6, false, false, true},
                 Case{7, false, false, false}}) {
    SCOPED_TRACE(c.minSize);
    TBitmap mask;
    denoise.BuildNoiseMask(b, mask, c.minSize);
    ASSERT_EQ(mask.GetPixelFormat(), TPixelFormat::pf24bit);
    ASSERT_EQ(mask.Width(), 30);
    ASSERT_EQ(mask.Height(), 12);
    int black = 0;
    for (int y = 0; y < 12; ++y)
      for (int x = 0; x < 30; ++x) {
        black += Black(mask, x, y);
        const uint32_t v = mask.Image.pixel(x, y) & 0xFFFFFF;
        ASSERT_TRUE(v == 0 || v == 0xFFFFFF);
      }
    EXPECT_EQ(Black(mask, 4, 2), c.five);
    EXPECT_EQ(Black(mask, 11, 3), c.six);
    EXPECT_EQ(Black(mask, 21, 8), c.seven);
    EXPECT_EQ(black, 5 * c.five + 6 * c.six + 7 * c.seven);
  }
}

TEST(DeNoiseTransform, NoiseMaskCoversLargeSmoothAreasToTheEdge) {
  // A smooth gradient (each step 1 apart) on the left half, checkerboard on
  // the right: the whole left half turns black, edge columns and rows too,
  // though seeds start one pixel in.
  TBitmap b;
  Checkerboard(b, 40, 20);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 20; ++x) Put(b, x, y, 0x010101u * static_cast<uint32_t>(60 + x / 4 + y / 5));
  TDeNoiseTransform denoise;
  TBitmap mask;
  denoise.BuildNoiseMask(b, mask, 50);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 40; ++x) ASSERT_EQ(Black(mask, x, y), x < 20) << x << "," << y;
}

TEST(DeNoiseTransform, SetLevelLimitsAndDivisor) {
  TDeNoiseTransform t;
  EXPECT_EQ(t.GetLevel(), 3);
  EXPECT_EQ(t.NoiseDivisor, 24);
  struct Case {
    int value, level, divisor;
  };
  for (Case c : {Case{1, 2, 8}, Case{30, 20, 80}, Case{7, 7, 28}, Case{2, 2, 8}, Case{20, 20, 80}, Case{-4, 2, 8}}) {
    t.SetLevel(c.value);
    EXPECT_EQ(t.GetLevel(), c.level) << c.value;
    EXPECT_EQ(t.NoiseDivisor, c.divisor) << c.value;
  }
}

}  // namespace
}  // namespace trovisk::test
