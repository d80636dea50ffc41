// The gaussian blur against a numpy rendering of its formula, the noise and
// the mask transforms.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <functional>
#include <sstream>

#include "ColourReference.h"
#include "foundation/Random.h"
#include "imaging/ParallelRows.h"
#include "imaging/XqvEnTransf.h"

namespace trovisk::test {
namespace {

// Runs blur_reference.py with the arguments; returns what it printed.
std::string RunBlurReference(const std::vector<std::string>& Args) {
  // The checks here are EXPECTs, so a missing interpreter or a failing script is reported but the
  // helper still returns whatever was printed. The comparisons in the calling test then fail as a
  // consequence, and the first message is the one to look at.
  const fs::path script = fs::path(TROVISK_IMAGING_TESTS) / "blur_reference.py";
  EXPECT_TRUE(fs::exists("/usr/bin/python3")) << "python3 is missing";
  std::vector<std::string> argv{"/usr/bin/python3", script.string()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0) << "the numpy reference failed";
  return r.output;
}

// The handler writes into the local vector by reference, so it must be detached before returning.
// A transform used again afterwards would otherwise call into a vector that no longer exists.
std::vector<int> Percents(TImageTransform& t, const std::function<void()>& Run) {
  std::vector<int> seen;
  t.OnProgress = [&](TObject*, int p) { seen.push_back(p); };
  Run();
  t.OnProgress = nullptr;
  return seen;
}

// The expected values follow a triangle: with Q = radius + 1, the tap at distance i weighs Q - i,
// divided by the sum of all taps. Radius 2 gives 1, 2, 3, 2, 1 over 9; radius 0.01 gives 0.01,
// 1.01, 0.01 over 1.03. Zero and negative radii get the weights of radius 1.
TEST(GaussianBlurWeights, RadiusCases) {
  auto ninths = GaussianBlurWeights(2.0);
  ASSERT_EQ(ninths.size(), 5u);
  // The divisor is a float so that the expected quotients are rounded in single precision like the
  // results; the vectors are compared exactly.
  const float nine = 9.0f;
  EXPECT_EQ(ninths, (std::vector<float>{1 / nine, 2 / nine, 3 / nine, 2 / nine, 1 / nine}));
  for (double r : {0.0, -3.0}) EXPECT_EQ(GaussianBlurWeights(r), (std::vector<float>{0.25f, 0.5f, 0.25f}));
  const auto small = GaussianBlurWeights(0.01);
  ASSERT_EQ(small.size(), 3u);
  EXPECT_NEAR(small[0], 0.01 / 1.03, 1e-7);
  EXPECT_NEAR(small[1], 1.01 / 1.03, 1e-7);
  EXPECT_EQ(small[0], small[2]);
  const auto wide = GaussianBlurWeights(150);
  // Radii above 99 behave as 99, which caps the kernel at 2 * 99 + 1 = 199 taps.
  ASSERT_EQ(wide, GaussianBlurWeights(99));
  ASSERT_EQ(wide.size(), 199u);
  EXPECT_EQ(wide[99], 0.01f);  // 100 of 10 000
  EXPECT_EQ(wide[0], 1 / 10000.0f);
  // A radius with a fraction: Q = 3.5 gives N = 3.
  EXPECT_EQ(GaussianBlurWeights(2.5).size(), 7u);

  // Every weight, bit for bit, as numpy computes it in single precision.
  const std::vector<double> radii{2.0, 0.0, 0.01, 150, 2.5, 10, 0.8, 1.0};
  // std::to_string keeps six decimals, so a radius added to this list must be exact within them,
  // or the script computes weights for a different number.
  std::vector<std::string> args{"weights"};
  for (double r : radii) args.push_back(std::to_string(r));
  std::istringstream out(RunBlurReference(args));
  for (double r : radii) {
    SCOPED_TRACE(r);
    // If the script printed too little, n stays -1 and 2 * n + 1 is -1, which no size can equal,
    // so the test stops here instead of reading garbage.
    int n = -1;
    out >> n;
    const auto ours = GaussianBlurWeights(r);
    ASSERT_EQ(static_cast<int>(ours.size()), 2 * n + 1);
    for (float w : ours) {
      std::string hex;
      out >> hex;
      // Widening a float to double loses nothing, so this equality leaves no room for rounding
      // differences.
      EXPECT_EQ(static_cast<double>(w), std::strtod(hex.c_str(), nullptr));
    }
  }
}

// The photograph (two strips of columns and two bands of rows, so tiles
// meet inside it) blurred by every pass setting and several radii, on one
// thread and on several, with and without the vector units: always the
// numpy rendering, byte for byte.
TEST(GaussianBlur, PhotographEqualsNumpyRendering) {
  TDibGraphic photo;
  LoadPhoto(photo);
  // These sizes are the precondition for having tile borders inside the picture. With a smaller
  // photograph the test would still pass but no longer cover them.
  ASSERT_GT(photo.Width(), 512);
  ASSERT_GT(photo.Height(), 256);
  struct Case {
    double radius;
    bool h, v;
  };
  // The position of a case is also the index of its reference picture, because the arguments are
  // passed in the same order. The case with both passes off checks that the picture comes through
  // unchanged.
  const std::vector<Case> cases{{2.0, true, true},  {2.0, true, false}, {2.0, false, true}, {2.0, false, false},
                                {10.0, true, true}, {0.0, true, true},  {0.01, true, true}, {2.5, false, true},
                                {40.0, true, true}};
  TempDir dir;
  WritePpm(photo, dir / "in.ppm");
  std::vector<std::string> args{"blur", (dir / "in.ppm").string(), (dir / "ref").string()};
  // Each case becomes radius:h:v, so radius 2 with only the horizontal pass is sent as
  // 2.000000:1:0.
  for (const Case& c : cases)
    args.push_back(std::to_string(c.radius) + ":" + (c.h ? "1" : "0") + ":" + (c.v ? "1" : "0"));
  RunBlurReference(args);
  struct Setting {
    int threads;
    bool vector;
  };
  // The references are made once and shared by all settings, so thread count and vector units may
  // not change a single byte.
  for (Setting s : {Setting{0, true}, Setting{1, false}, Setting{3, true}, Setting{5, false}}) {
    SetTransformThreadCount(s.threads);
    SetGaussianBlurVectorUnits(s.vector);
    for (size_t i = 0; i < cases.size(); ++i) {
      SCOPED_TRACE(testing::Message() << "radius " << cases[i].radius << " h " << cases[i].h << " v " << cases[i].v
                                      << " threads " << s.threads << " vector " << s.vector);
      TGaussianBlurTransform blur;
      blur.Radius = cases[i].radius;
      blur.Horizontal = cases[i].h;
      blur.Vertical = cases[i].v;
      // Apply works in place, so each case starts from a fresh copy of the photograph; otherwise
      // blurs would pile up.
      TDibGraphic g;
      g.Assign(&photo);
      blur.Apply(&g);
      EXPECT_TRUE(SameAsReference(ReferencePicture((dir / "ref").string(), i), g));
    }
  }
  // Both settings outlive the test, so they are put back for the tests that follow.
  SetTransformThreadCount(0);
  SetGaussianBlurVectorUnits(true);
}

// Radius 5 needs 11 taps and radius 99 needs 199, against sides of 1 to 29 pixels. In the 1 x 1
// picture every tap lands on the same pixel.
TEST(GaussianBlur, SmallPicturesAndEdges) {
  // Narrower and lower than the kernel: every tap beyond the edge repeats it.
  TempDir dir;
  std::vector<TDibGraphic> pictures(3);
  RandomPicture(pictures[0], 1, 1, ifTrueColor, 7);
  RandomPicture(pictures[1], 3, 17, ifTrueColor, 8);
  RandomPicture(pictures[2], 29, 2, ifTrueColor, 9);
  std::vector<std::string> args{"blur"};
  // Reference numbering restarts at 0 for each picture, so each needs its own prefix or the
  // results would overwrite one another.
  auto prefix = [&](size_t p) { return (dir / ("ref" + std::to_string(p) + "_")).string(); };
  for (size_t p = 0; p < pictures.size(); ++p) {
    const fs::path in = dir / ("in" + std::to_string(p) + ".ppm");
    WritePpm(pictures[p], in);
    // The separator starts a new picture with its own radii, which lets a single Python run serve
    // all three.
    if (p > 0) args.push_back("--");
    for (const std::string& a : {in.string(), prefix(p), std::string("5:1:1"), std::string("99:1:1")}) args.push_back(a);
  }
  RunBlurReference(args);
  for (size_t p = 0; p < pictures.size(); ++p)
    for (int i = 0; i < 2; ++i) {
      SCOPED_TRACE(testing::Message() << "picture " << p << " radius " << (i == 0 ? 5 : 99));
      TGaussianBlurTransform blur;
      blur.Radius = i == 0 ? 5 : 99;
      TDibGraphic g;
      g.Assign(&pictures[p]);
      blur.Apply(&g);
      EXPECT_TRUE(SameAsReference(ReferencePicture(prefix(p), i), g));
    }
}

TEST(GaussianBlur, OnlyTrueColourKeepsResolutionAndReports) {
  TDibGraphic grey;
  RandomPicture(grey, 20, 10, ifGray256, 3);
  const auto before = RowBytes(grey);
  TGaussianBlurTransform blur;
  // The refusal has to come before any change: format and bytes are compared with the state before
  // the call.
  ExpectErrorText<std::runtime_error>([&] { blur.Apply(&grey); }, "GBlur only works for 24-bit bitmaps");
  EXPECT_EQ(grey.ImageFormat, ifGray256);
  EXPECT_EQ(RowBytes(grey), before);

  TDibGraphic g;
  RandomPicture(g, 40, 30, ifTrueColor, 4, nullptr, 300);
  // The two axes get different values so that swapping them, or copying one to both, would be
  // noticed.
  g.BitmapInfo.bmiHeader.biXPelsPerMeter = 11811;
  g.BitmapInfo.bmiHeader.biYPelsPerMeter = 5000;
  const auto pixels = RowBytes(g);
  blur.Horizontal = blur.Vertical = false;
  // With both passes off there is no work to report, so exactly the two end points are expected
  // and the pixels stay.
  EXPECT_EQ(Percents(blur, [&] { blur.Apply(&g); }), (std::vector<int>{0, 100}));
  EXPECT_EQ(RowBytes(g), pixels);
  blur.Horizontal = blur.Vertical = true;
  const auto seen = Percents(blur, [&] { blur.Apply(&g); });
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  // Sorted means the percentage may repeat but must not go backwards, however the work is divided.
  EXPECT_TRUE(std::is_sorted(seen.begin(), seen.end()));
  EXPECT_NE(RowBytes(g), pixels);
  EXPECT_EQ(g.BitmapInfo.bmiHeader.biXPelsPerMeter, 11811);
  EXPECT_EQ(g.BitmapInfo.bmiHeader.biYPelsPerMeter, 5000);

  // Dest gets the blurred copy; the source stays.
  TDibGraphic src, dest;
  RandomPicture(src, 12, 9, ifTrueColor, 5);
  const auto original = RowBytes(src);
  blur.ApplyOnDest(&src, &dest);
  EXPECT_EQ(RowBytes(src), original);
  TDibGraphic direct;
  direct.Assign(&src);
  blur.Apply(&direct);
  EXPECT_EQ(RowBytes(dest), RowBytes(direct));
}

// 700 x 300 again spans tile borders. Radius 30 sums 61 rounded weights, and that sum must not
// shift a flat colour by even one level; white would show a loss at once. The third colour differs
// in every channel, so mixed-up channels show too.
TEST(GaussianBlur, UniformPictureStaysUniform) {
  for (uint32_t colour : {0x000000u, 0xFFFFFFu, 0x8040C0u}) {
    TDibGraphic g;
    g.NewImage(700, 300, ifTrueColor, nullptr, 72, 72);
    g.Fill(colour);
    TGaussianBlurTransform blur;
    blur.Radius = 30;
    blur.Apply(&g);
    for (uint32_t c : Colors(g)) ASSERT_EQ(c, colour);
  }
}

// Amount 1 is the edge case: a random number below 1 is 0 and half of 1 is 0 in whole numbers, so
// nothing moves. Progress must still run from 0 to 100.
TEST(NoiseTransform, AmountsZeroAndOneChangeNothing) {
  for (uint8_t amount : {0, 1}) {
    TDibGraphic g;
    RandomPicture(g, 33, 21, ifTrueColor, 11);
    const auto before = RowBytes(g);
    TNoiseTransform noise;
    noise.NoiseAmount = amount;
    const auto seen = Percents(noise, [&] { noise.Apply(&g); });
    EXPECT_EQ(RowBytes(g), before);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
  }
}

TEST(NoiseTransform, AddsBoundedNoiseFromTheProcessGenerator) {
  TDibGraphic base;
  RandomPicture(base, 200, 150, ifTrueColor, 12);
  TNoiseTransform noise;
  EXPECT_EQ(noise.NoiseAmount, 100);
  // Reseeding before every run makes the noise depend on the seed alone and not on random numbers
  // drawn earlier.
  auto noisy = [&](uint64_t seed) {
    SetRandomSeed(seed);
    TDibGraphic g;
    g.Assign(&base);
    noise.Apply(&g);
    return RowBytes(g);
  };
  const auto first = noisy(42);
  EXPECT_EQ(noisy(42), first);  // the same sequence gives the same noise
  EXPECT_NE(noisy(43), first);
  // Each channel moves by random(100) - 50: -50 .. 49, limited to 0..255.
  const auto before = RowBytes(base);
  int64_t sum = 0, count = 0;
  int lowest = 0, highest = 0;
  for (int y = 0; y < base.Height(); ++y)
    for (int i = 0; i < 3 * base.Width(); ++i) {
      // Rows are ScanlineSize bytes apart while i covers only the 3 * width colour bytes, so row
      // padding never enters the statistics.
      const size_t at = static_cast<size_t>(y) * base.ScanlineSize + i;
      const int v = before[at], d = first[at] - v;
      // Within 50..206 no shift is cut off: 50 - 50 = 0 and 206 + 49 = 255. Only these samples may
      // count for the extremes and the mean. Outside, the limit depends on the value: 250 can rise
      // by at most 5.
      if (v >= 50 && v <= 206) {
        lowest = std::min(lowest, d);
        highest = std::max(highest, d);
        sum += d;
        ++count;
      } else {
        ASSERT_GE(d, std::max(-50, -v));
        ASSERT_LE(d, std::min(49, 255 - v));
      }
    }
  // The picture has 90,000 samples, so both ends of the range turn up, and the fixed seeds keep
  // the outcome the same on every run.
  EXPECT_EQ(lowest, -50);
  EXPECT_EQ(highest, 49);
  // The mean of the whole numbers -50 to 49 is -0.5.
  EXPECT_NEAR(static_cast<double>(sum) / count, -0.5, 0.3);

  // A palette picture becomes true colour first.
  TDibGraphic palette;
  RandomPicture(palette, 16, 16, ifColor256, 13);
  noise.Apply(&palette);
  EXPECT_EQ(palette.ImageFormat, ifTrueColor);
}

// The threshold 25 is 0x19 and the comparison is strict: red 0x19 stays, 0x1A turns white. Green
// and blue have no say, so 0x19FFFF stays although it is bright. Pixels that are not masked keep
// their colour and do not turn black.
TEST(MaskTransform, RedAboveThresholdTurnsWhite) {
  TDibGraphic g;
  g.NewImage(4, 2, ifTrueColor, nullptr, 96, 96);
  const uint32_t in[8] = {0x190000, 0x1A0000, 0xFF1020, 0x003344, 0x1A0102, 0x19FFFF, 0x000000, 0x808080};
  for (int i = 0; i < 8; ++i) g.SetPixel(i % 4, i / 4, in[i]);
  TMaskTransform mask;
  EXPECT_EQ(mask.Threshold, 25);
  mask.Apply(&g);
  const std::vector<uint32_t> expected{0x190000, 0xFFFFFF, 0xFFFFFF, 0x003344,
                                       0xFFFFFF, 0x19FFFF, 0x000000, 0xFFFFFF};
  EXPECT_EQ(Colors(g), expected);
  EXPECT_EQ(g.GetXResolution(), 96);

  TDibGraphic grey;
  RandomPicture(grey, 5, 5, ifGray256, 14);
  const auto before = RowBytes(grey);
  ExpectErrorText<std::runtime_error>([&] { mask.Apply(&grey); }, "Masking only works for 24-bit bitmaps");
  EXPECT_EQ(RowBytes(grey), before);
  EXPECT_EQ(grey.ImageFormat, ifGray256);
}

}  // namespace
}  // namespace trovisk::test
