// Not-a-number, the pixel primitives, the colour models and the histogram
// with its statistics; the statistics of every plane of a camera photograph
// against numpy.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <limits>
#include <sstream>

#include "ColourReference.h"
#include "imaging/ColorLibrary.h"
#include "imaging/HistogramLibrary.h"
#include "imaging/IEEE754.h"
#include "imaging/ImageProcessingPrimitives.h"
#include "imaging/ParallelRows.h"
#include "imaging/RealColorLibrary.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

TEST(ColourHelpers, NotANumber) {
  // All bits but the sign are set. The exact pattern is checked because comparing NaN with itself
  // by value is false.
  EXPECT_EQ(std::bit_cast<uint64_t>(NaN), 0x7FFFFFFFFFFFFFFFu);
  EXPECT_TRUE(IsNaN(NaN));
  EXPECT_TRUE(IsNaN(-std::numeric_limits<double>::quiet_NaN()));
  // With the exponent bits all set, any mantissa bit makes a NaN; one less than this value is
  // infinity.
  EXPECT_TRUE(IsNaN(std::bit_cast<double>(uint64_t{0x7FF0000000000001})));  // signalling, least mantissa
  EXPECT_FALSE(IsNaN(std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(IsNaN(-std::numeric_limits<double>::infinity()));
  EXPECT_FALSE(IsNaN(1.0));
  EXPECT_FALSE(IsNaN(0.0));
}

TEST(ColourHelpers, PixelPrimitives) {
  struct Case { uint32_t color; int intensity, lightness, luma; };
  // The divisions cut off rather than round: green alone has luma 255 x 150 / 256 = 149.4, giving
  // 149, blue alone 28.9, giving 28, and the lightness of both is 255 / 2 = 127.
  const Case cases[] = {
      {0x000000, 0, 0, 0},
      {0xFFFFFF, 255, 255, 255},        // 77 + 150 + 29 = 256
      {0xFF0000, 85, 127, 76},          // red alone: 255 x 77 / 256 = 76.7
      {0x00FF00, 85, 127, 149},
      {0x0000FF, 85, 127, 28},
      {0xAB102030, 32, 32, 29},         // (16 + 32 + 48) / 3; the top byte is ignored
      {0x01C80A64, 103, 105, 77},       // 310 / 3, (200 + 10) / 2, (15400 + 1500 + 2900) / 256
  };
  for (const Case& c : cases) {
    EXPECT_EQ(Intensity(c.color), c.intensity) << std::hex << c.color;
    EXPECT_EQ(Lightness(c.color), c.lightness) << std::hex << c.color;
    EXPECT_EQ(Luma(c.color), c.luma) << std::hex << c.color;
  }
}

TEST(ColourHelpers, SinglePrecisionHLS) {
  float h = 0, l = 0, s = 0;
  // Grey has no hue, which the single-precision model reports as NaN while saturation is exactly
  // 0. Callers must test the hue before using it.
  RGBToHLS(0.5f, 0.5f, 0.5f, h, l, s);
  EXPECT_TRUE(IsNaN(h));
  EXPECT_EQ(s, 0.0f);
  EXPECT_EQ(l, 0.5f);
  struct Case { float r, g, b, h, l, s; };
  // Up to lightness one half the saturation is D / (max + min), so the fifth case gives 0.25 /
  // 0.75 = 1/3. Above it the divisor is 2 - max - min, so the last case gives 0.5 / 0.5 = 1.
  const Case cases[] = {
      {1, 0, 0, 0, 0.5f, 1},       {0, 1, 0, 120, 0.5f, 1},     {0, 0, 1, 240, 0.5f, 1},
      {1, 0, 0.5f, 330, 0.5f, 1},  // negative hue turned round
      {0.25f, 0.5f, 0.25f, 120, 0.375f, 1.0f / 3},
      {1, 1, 0.5f, 60, 0.75f, 1},  // lightness above one half
  };
  for (const Case& c : cases) {
    RGBToHLS(c.r, c.g, c.b, h, l, s);
    EXPECT_FLOAT_EQ(h, c.h) << c.r << "," << c.g << "," << c.b;
    EXPECT_FLOAT_EQ(l, c.l) << c.r << "," << c.g << "," << c.b;
    EXPECT_FLOAT_EQ(s, c.s) << c.r << "," << c.g << "," << c.b;
  }
  // Equal maxima: red is asked first, then green.
  RGBToHLS(1, 1, 0, h, l, s);
  EXPECT_FLOAT_EQ(h, 60);  // 60 x (G - B) / D, not 120 + ...
  RGBToHLS(0, 1, 1, h, l, s);
  EXPECT_FLOAT_EQ(h, 180);  // 120 + 60 x (B - R) / D
}

TEST(ColourHelpers, IntegerColourModels) {
  struct Case {
    uint32_t color;
    int hlsH, hlsL, hlsS;
    int hsvH, hsvS, hsvV;
    int c, m, y, k;
  };
  // Worked for the last row, (32, 192, 64): D = 160, hue 120 + 60 x 32 / 160 = 132, HLS saturation
  // 160 / 224 x 255 = 182, HSV saturation 160 / 192 x 255 = 212.5, rounded up to 213. The
  // complements are 223, 63 and 191; the least, 63, becomes K and is taken off the others.
  const Case cases[] = {
      {0x000000, 0, 0, 0, 0, 0, 0, 0, 0, 0, 255},
      {0x808080, 0, 128, 0, 0, 0, 128, 0, 0, 0, 127},     // grey: undefined hue gives 0
      {0x0000FF, 240, 128, 255, 240, 255, 255, 255, 255, 0, 0},
      {0xFF0000, 0, 128, 255, 0, 255, 255, 0, 255, 255, 0},  // L = 127.5 rounds to the even 128
      // HSV: MulDiv(-1, 60, 255) rounds to 0; HLS: -0.235 + 360 rounds to 360.
      {0xFF0001, 360, 128, 255, 0, 255, 255, 0, 255, 254, 0},
      {0xFF0003, 359, 128, 255, 359, 255, 255, 0, 255, 252, 0},  // -0.7 rounds to -1, then + 360
      {0x20C040, 132, 112, 182, 132, 213, 192, 160, 0, 128, 63},
  };
  for (const Case& c : cases) {
    // The value -1 is no valid result, so an output left unwritten by the first call cannot pass
    // for an expected 0.
    int a = -1, b = -1, d = -1, e = -1;
    ColorToHLS(c.color, a, b, d);
    EXPECT_EQ(a, c.hlsH) << std::hex << c.color;
    EXPECT_EQ(b, c.hlsL) << std::hex << c.color;
    EXPECT_EQ(d, c.hlsS) << std::hex << c.color;
    ColorToHSV(c.color, a, b, d);
    EXPECT_EQ(a, c.hsvH) << std::hex << c.color;
    EXPECT_EQ(b, c.hsvS) << std::hex << c.color;
    EXPECT_EQ(d, c.hsvV) << std::hex << c.color;
    ColorToCMY(c.color, a, b, d);
    // Plain complements with no black taken out, so they come from the colour and not from the
    // table, whose c, m and y belong to CMYK.
    EXPECT_EQ(a, 255 - RedOf(c.color));
    EXPECT_EQ(b, 255 - GreenOf(c.color));
    EXPECT_EQ(d, 255 - BlueOf(c.color));
    ColorToCMYK(c.color, a, b, d, e);
    EXPECT_EQ(a, c.c) << std::hex << c.color;
    EXPECT_EQ(b, c.m) << std::hex << c.color;
    EXPECT_EQ(d, c.y) << std::hex << c.color;
    EXPECT_EQ(e, c.k) << std::hex << c.color;
  }
}

struct Stats {
  int64_t n = 0;
  uint8_t minimum = 0, maximum = 0, mode = 0, median = 0;
  double mean = 0, stddev = 0, skewness = 0, kurtosis = 0;
};

// Four of the nine outputs share the type uint8_t, so a changed order of arguments would still
// compile and merely swap results.
Stats StatisticsOf(const THistogram& h) {
  Stats s;
  h.GetStatistics(s.n, s.minimum, s.maximum, s.mode, s.median, s.mean, s.stddev, s.skewness, s.kurtosis);
  return s;
}

TEST(Histogram, StatisticsOfSmallHistograms) {
  THistogram h;
  EXPECT_EQ(h.Count(), 0);
  Stats empty = StatisticsOf(h);
  EXPECT_EQ(empty.n, 0);
  // The extremes of an empty histogram are crossed, 255 and 0, so a minimum above the maximum
  // tells that nothing was counted.
  EXPECT_EQ(empty.minimum, 255);
  EXPECT_EQ(empty.maximum, 0);
  EXPECT_EQ(empty.mean, 0.0);
  EXPECT_EQ(empty.stddev, 0.0);

  for (int i = 0; i < 10; ++i) h.Increment(100);
  Stats one = StatisticsOf(h);
  EXPECT_EQ(one.n, 10);
  EXPECT_EQ(one.minimum, 100);
  EXPECT_EQ(one.maximum, 100);
  EXPECT_EQ(one.mode, 100);
  EXPECT_EQ(one.mean, 100.0);
  EXPECT_EQ(one.stddev, 0.0);
  // With no spread the skewness and kurtosis would be 0 / 0; the expected result is 0.
  EXPECT_EQ(one.skewness, 0.0);
  EXPECT_EQ(one.kurtosis, 0.0);
  EXPECT_EQ(one.median, 101);  // the bin after the one that reaches half

  // 1 x 10, 3 x 20, 3 x 40: equal counts give the lower mode.
  h.Clear();
  h.Increment(10);
  for (int i = 0; i < 3; ++i) {
    h.Increment(20);
    h.Increment(40);
  }
  Stats three = StatisticsOf(h);
  EXPECT_EQ(h.Count(), 7);
  EXPECT_EQ(three.mode, 20);
  EXPECT_EQ(three.minimum, 10);
  EXPECT_EQ(three.maximum, 40);
  // The sum is 10 + 3 x 20 + 3 x 40 = 190 over 7 counts, about 27.14.
  EXPECT_DOUBLE_EQ(three.mean, 190.0 / 7);
  const double m = 190.0 / 7;
  const double ss = (10 - m) * (10 - m) + 3 * (20 - m) * (20 - m) + 3 * (40 - m) * (40 - m);
  // The standard deviation divides by n - 1: ss is about 942.86, and the root of 942.86 / 6 is
  // about 12.54.
  EXPECT_NEAR(three.stddev, std::sqrt(ss / 6), 1e-12);
  // Skewness and kurtosis use the variance over n, here 7 and not 6. The kurtosis is the plain
  // ratio, with no 3 subtracted.
  const double t = ss / 7;
  EXPECT_NEAR(three.skewness, ((10 - m) * (10 - m) * (10 - m) + 3 * std::pow(20 - m, 3) + 3 * std::pow(40 - m, 3)) / 7 / std::pow(t, 1.5), 1e-12);
  EXPECT_NEAR(three.kurtosis, (std::pow(10 - m, 4) + 3 * std::pow(20 - m, 4) + 3 * std::pow(40 - m, 4)) / 7 / (t * t), 1e-12);
  EXPECT_EQ(three.median, 21);  // 1 + 3 reaches 7 div 2 after bin 20

  // A bin beyond 32 bits of count.
  h.Clear();
  // The bins are written directly, since reaching such counts through Increment would take
  // billions of calls. The mean is (3 x 7 + 1 x 9) / 4 = 7.5.
  h.Bins[7] = int64_t{3} << 32;
  h.Bins[9] = int64_t{1} << 32;
  Stats big = StatisticsOf(h);
  EXPECT_EQ(big.n, int64_t{4} << 32);
  EXPECT_DOUBLE_EQ(big.mean, 7.5);
}

TEST(Histogram, PlanesAndFormatCheck) {
  TDibGraphic g;
  g.NewImage(4, 3, ifTrueColor, nullptr, 72, 72);
  // One colour on 4 x 3 pixels puts all 12 counts of a plane into a single bin.
  g.Fill(0x20C040);
  THistogram h;
  struct Case { uint8_t plane; int bin; };
  // (32, 192, 64): hue 132 scaled by 255 / 359 and 255 / 360 both round to 94.
  const Case cases[] = {{0, 96},  {1, 32},  {2, 192}, {3, 64},  {4, 94},  {5, 213},  {6, 192}, {7, 94},  {8, 112},
                        {9, 182}, {10, 160}, {11, 0}, {12, 128}, {13, 63}, {14, 96}, {15, 129}, {16, 0}, {20, 0}};
  for (const Case& c : cases) {
    // The same histogram serves all the planes, so a count of 12 each time also shows that the old
    // counts are cleared first.
    GetHistogram(g, c.plane, h);
    EXPECT_EQ(h.Bins[c.bin], 12) << "plane " << int(c.plane);
    EXPECT_EQ(h.Count(), 12);
  }
  // Pictures of other formats are refused and the histogram stays as it was.
  TDibGraphic grey;
  RandomPicture(grey, 5, 5, ifGray256, 3);
  // Fills the histogram with known counts, 12 in bin 32 for red, so that the refused call below
  // has something it could spoil.
  GetHistogram(g, 1, h);
  ExpectErrorText<EHistogramError>([&] { GetHistogram(grey, 1, h); }, "GetHistogram:  Bitmap must be 24-bit.");
  EXPECT_EQ(h.Bins[32], 12);
  EXPECT_EQ(h.Count(), 12);
}

TEST(Histogram, SameCountsOnOneThreadAndMany) {
  TDibGraphic g;
  // 300 rows do not divide evenly by 7 threads, and 211 pixels take 633 bytes, which leaves
  // padding at the end of each row that must not be counted.
  RandomPicture(g, 211, 300, ifTrueColor, 17);
  for (uint8_t plane : {1, 7, 9}) {
    THistogram one, many;
    SetTransformThreadCount(1);
    GetHistogram(g, plane, one);
    SetTransformThreadCount(7);
    GetHistogram(g, plane, many);
    // The thread count outlives the test unless it is set back.
    SetTransformThreadCount(0);
    EXPECT_TRUE(std::equal(std::begin(one.Bins), std::end(one.Bins), std::begin(many.Bins))) << int(plane);
    EXPECT_EQ(many.Count(), 211 * 300);
  }
}

// Every plane of a camera photograph: the counts exactly, the moments to the
// last few bits.
TEST(Histogram, StatisticsOfAPhotographAgreeWithNumpy) {
  TDibGraphic photo;
  LoadPhoto(photo);
  TempDir dir;
  std::istringstream lines(RunColourReference(photo, dir, "stats", {}));
  int planes = 0;
  // Each record starts with six whole numbers; the loop ends when no further record can be read.
  for (int plane, n, lo, hi, mode, median; lines >> plane >> n >> lo >> hi >> mode >> median; ++planes) {
    double mean, stddev, skewness, kurtosis;
    // These four values finish the record and must be read here, or the next plane number would be
    // taken from them.
    lines >> mean >> stddev >> skewness >> kurtosis;
    THistogram h;
    GetHistogram(photo, static_cast<uint8_t>(plane), h);
    Stats s = StatisticsOf(h);
    SCOPED_TRACE("plane " + std::to_string(plane));
    EXPECT_EQ(s.n, n);
    EXPECT_EQ(s.minimum, lo);
    EXPECT_EQ(s.maximum, hi);
    EXPECT_EQ(s.mode, mode);
    EXPECT_EQ(s.median, median);
    EXPECT_NEAR(s.mean, mean, 1e-12 * std::abs(mean));
    EXPECT_NEAR(s.stddev, stddev, 1e-10 * std::abs(stddev));
    // Skewness and kurtosis can lie near zero, where a purely relative tolerance would shrink to
    // nothing; below 1 the tolerance is therefore absolute.
    EXPECT_NEAR(s.skewness, skewness, 1e-9 * std::max(1.0, std::abs(skewness)));
    EXPECT_NEAR(s.kurtosis, kurtosis, 1e-9 * std::max(1.0, std::abs(kurtosis)));
  }
  // Empty output from the reference would run no comparison at all, so the number of planes is
  // checked too.
  EXPECT_EQ(planes, 17);
}

}  // namespace
