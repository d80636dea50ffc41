/*
 * Checks the resizing code against hand-computed values, against a numpy script, and against
 * itself under other settings. The tests set up a TResizeTransform, often through the Resize
 * helper, which either filters (Interpolated true) or stretches (Interpolated false), and then
 * compare pixels, palette indices or raw rows. The last two tests cover LoadJpegResized, which
 * resizes while the JPEG is being decoded and must match loading first and resizing afterwards.
 * Thread count and vector use are set by global calls, not on the transform, so a test that
 * changes them sets them back afterwards.
 */
#include <gtest/gtest.h>

#include <cstdlib>
#include <fstream>

#include "ImagingTestHelpers.h"
#include "ImagingTestSupport.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Uses a fresh transform for each call, so no setting carries over between calls. The destination
// takes its size from the result, which lets the tests reuse one graphic for outputs of different
// sizes.
void Resize(TDibGraphic& d, TDibGraphic& src, int w, int h, TInterpolationFilter f, bool interpolated = true) {
  TResizeTransform t;
  t.Width = w, t.Height = h, t.Interpolated = interpolated, t.Filter = f;
  t.ApplyOnDest(&src, &d);
}

TEST(ResampleFilters, TableAndValues) {
  // The values stand in the order of TInterpolationFilter, because the table is indexed by that
  // enum.
  const float supports[6] = {1.0f, 1.0f, 1.5f, 2.0f, 3.0f, 2.0f};
  for (int i = 0; i < 6; ++i) {
    EXPECT_EQ(FilterTable[i].Support, supports[i]);
    EXPECT_TRUE(IsValidFilter(i));
    // A filter must be zero at the edge of its support and beyond it on the negative side;
    // otherwise cutting the sum off at the support would drop real weight.
    EXPECT_EQ(FilterTable[i].Function(supports[i]), 0.0f) << i;
    EXPECT_EQ(FilterTable[i].Function(-supports[i] - 0.25f), 0.0f) << i;
  }
  EXPECT_FALSE(IsValidFilter(6));
  EXPECT_FALSE(IsValidFilter(-1));
  // The first and last numbers are pinned because the numpy test casts 0 to 5 to the enum and
  // finds the reference files by the same numbers.
  EXPECT_EQ(int(ifTriangle), 0);
  EXPECT_EQ(int(ifMitchell), 5);
  EXPECT_EQ(SinC(0), 1.0f);
  EXPECT_EQ(TriangleFilter(-0.25f), 0.75f);
  EXPECT_EQ(HermiteFilter(0.5f), 0.5f);
  // 0.5 is where the two pieces of the bell curve meet: 0.75 - 0.25 on the inside and 0.5 * (0.5 -
  // 1.5)^2 on the outside both give 0.5.
  EXPECT_EQ(BellFilter(0.5f), 0.5f);
  EXPECT_EQ(BellFilter(0), 0.75f);
  // At whole distances the weights add up to 1: 2/3 + 2 * 1/6 for the B-spline, and 8/9 + 2 * 1/18
  // for Mitchell below.
  EXPECT_FLOAT_EQ(BSplineFilter(0), 2.0f / 3.0f);
  EXPECT_FLOAT_EQ(BSplineFilter(1), 1.0f / 6.0f);
  EXPECT_FLOAT_EQ(MitchellFilter(0), 8.0f / 9.0f);
  EXPECT_FLOAT_EQ(MitchellFilter(1), 1.0f / 18.0f);
  EXPECT_EQ(Lanczos3Filter(0), 1.0f);
  // This is sinc(0.5) * sinc(0.5 / 3) = 0.63662 * 0.95493.
  EXPECT_NEAR(Lanczos3Filter(0.5f), 0.607927, 1e-6);
  EXPECT_NEAR(Lanczos3Filter(-1.5f), -0.135095, 1e-6);
  EXPECT_EQ(Lanczos3Filter(3.0f), 0.0f);
  // Rounds towards minus infinity; plain truncation would give -2.
  EXPECT_EQ(SafeFloor(-2.5), -3);
  EXPECT_EQ(SafeCeil(2.0), 2);
  try {
    // 1e300 fits no integer type, so the conversion must throw; reaching FAIL means that it
    // returned a value.
    SafeFloor(1e300);
    FAIL();
  } catch (const ERiduruzoError& e) {
    EXPECT_STREQ(e.what(), "EnMisc unit: Error in SafeTrunc.");
  }
}

TEST(Resample, HandComputedFixtures) {
  // 4 x 4 to 2 x 2 with the triangle: scale 1/3, width 3, weights tri(d / 3) / 3.
  // Column 0 mirrors -j on the left: 1/3 p0 + 4/9 p1 + 2/9 p2; column 1 mirrors
  // 2 * 4 - 1 - j on the right: 1/9 p1 + 1/3 p2 + 5/9 p3.
  const int p[4] = {0, 90, 180, 255};
  TDibGraphic src;
  src.NewImage(4, 4, ifTrueColor, nullptr, 0, 0);
  // The first component changes only with x and the second only with y, running the other way
  // through p[3 - y], so mixed-up axes would show. The third is 100 everywhere and must stay so if
  // the weights add up to 1.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) src.SetPixel(x, y, PackRgb(p[x], p[3 - y], 100));
  TDibGraphic d;
  Resize(d, src, 2, 2, ifTriangle);
  EXPECT_EQ(d.GetPixel(0, 0), PackRgb(80, 185, 100));   // 0 + 40 + 40; 85 + 80 + 20
  EXPECT_EQ(d.GetPixel(1, 0), PackRgb(212, 185, 100));  // 10 + 60 + 141.67
  EXPECT_EQ(d.GetPixel(0, 1), PackRgb(80, 50, 100));    // 20 + 30 + 0
  EXPECT_EQ(d.GetPixel(1, 1), PackRgb(212, 50, 100));

  // 1 x 1 to 3 x 3 with Lanczos3: scale 3; weights along an axis 1, L(1/3) + L(2/3) = 1.19102
  // and the same again, never normalised: 100 -> 119 -> 141.73.
  TDibGraphic one;
  one.NewImage(1, 1, ifTrueColor, nullptr, 0, 0);
  one.SetPixel(0, 0, 0x646464);
  Resize(d, one, 3, 3, ifLanczos3);
  // The result of the first pass is rounded to a whole level before the second: 100 * 1.19102
  // becomes 119, and 119 * 1.19102 = 141.73 becomes 142. The first row and column stay at weight 1
  // along their axis because they fall exactly on the source pixel.
  const uint8_t expect1[3][3] = {{100, 119, 119}, {119, 142, 142}, {119, 142, 142}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(d.GetPixel(x, y) & 0xFF, expect1[y][x]) << x << "," << y;

  // A uniform level: the triangle keeps it exactly; Lanczos3 moves it because its
  // weights (2 L(0.5) + 2 L(1.5) + L(2.5) = 0.96998 at the middle) do not sum to 1.
  TDibGraphic flat;
  flat.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
  flat.Fill(0xC8C8C8);
  Resize(d, flat, 3, 3, ifLanczos3);
  // Columns 0 and 2 fall on source pixels, where Lanczos3 is 1 at distance 0 and 0 at other whole
  // distances, so 200 stays. The middle gives 200 * 0.96998 = 194, and in both directions 194 *
  // 0.96998 = 188.
  const uint8_t expect2[3][3] = {{200, 194, 200}, {194, 188, 194}, {200, 194, 200}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(d.GetPixel(x, y) & 0xFF, expect2[y][x]) << x << "," << y;
  TDibGraphic level;
  level.NewImage(7, 5, ifTrueColor, nullptr, 0, 0);
  level.Fill(0x4B96E1);
  Resize(d, level, 19, 13, ifTriangle);
  for (uint32_t c : Colors(d)) ASSERT_EQ(c, 0x4B96E1u);
}

// Our resize agrees with an independent numpy implementation for every filter.
TEST(Resample, AgreesWithNumpyReference) {
  fs::path script = fs::path(TROVISK_IMAGING_TESTS) / "resample_reference.py";
  ASSERT_TRUE(fs::exists("/usr/bin/python3"));
  TempDir dir;
  struct Size { int sw, sh, dw, dh; };
  // The pairs reduce both ways, enlarge both ways, start from a single column, reduce one way
  // while enlarging the other, and keep the size unchanged.
  const Size sizes[] = {{64, 48, 37, 29}, {23, 17, 61, 40}, {1, 9, 4, 5}, {50, 3, 13, 11}, {40, 40, 40, 40}};
  int n = 0;
  for (const Size& s : sizes) {
    TDibGraphic src;
    // The seed depends on n, so each size has its own picture and the same one on every run.
    RandomPicture(src, s.sw, s.sh, ifTrueColor, 700 + n);
    fs::path in = dir / ("in" + std::to_string(n) + ".ppm");
    WritePpm(src, in);
    std::string prefix = (dir / ("out" + std::to_string(n) + "_")).string();
    // One run of the script serves all six filters: it writes prefix0.ppm to prefix5.ppm, which
    // the loop below reads back.
    CommandResult r = RunCommand({"/usr/bin/python3", script.string(), in.string(), prefix, std::to_string(s.dw),
                                  std::to_string(s.dh)});
    ASSERT_EQ(r.exitCode, 0);
    for (int f = 0; f < 6; ++f) {
      TDibGraphic ours;
      Resize(ours, src, s.dw, s.dh, static_cast<TInterpolationFilter>(f));
      int w = 0, h = 0;
      std::vector<uint32_t> ref = ReadPpm(prefix + std::to_string(f) + ".ppm", w, h);
      ASSERT_EQ(w, s.dw);
      ASSERT_EQ(h, s.dh);
      // The match is exact, with no tolerance, so rounding here and in the script has to stay the
      // same; a change of rounding on one side alone breaks this test.
      EXPECT_EQ(Colors(ours), ref) << s.sw << "x" << s.sh << " -> " << s.dw << "x" << s.dh << " filter " << f;
    }
    ++n;
  }
}

TEST(Resample, SameResultOnOneThreadAndManyWithOrWithoutVectorUnits) {
  TDibGraphic src;
  RandomPicture(src, 517, 389, ifTrueColor, 31);
  TDibGraphic pal;
  RandomPicture(pal, 301, 123, ifColor256, 32);
  struct Case { TDibGraphic* src; int w, h; TInterpolationFilter f; bool interpolated; };
  const Case cases[] = {{&src, 203, 151, ifLanczos3, true},  {&src, 640, 480, ifBSpline, true},
                        {&src, 203, 151, ifTriangle, false}, {&src, 700, 401, ifTriangle, false},
                        {&pal, 150, 60, ifMitchell, true},   {&pal, 150, 60, ifTriangle, false}};
  for (const Case& c : cases) {
    SetResampleThreadCount(1);
    TDibGraphic one;
  Resize(one, *c.src, c.w, c.h, c.f, c.interpolated);
    SetResampleThreadCount(8);
    TDibGraphic many;
  Resize(many, *c.src, c.w, c.h, c.f, c.interpolated);
    // The thread count is still 8 here, so this third run differs from the second only in the
    // vector units.
    SetResampleVectorUnits(false);
    TDibGraphic plain;
    Resize(plain, *c.src, c.w, c.h, c.f, c.interpolated);
    SetResampleVectorUnits(true);
    // Puts the global settings back before the comparisons, so a failed check cannot leave them
    // changed for later tests.
    SetResampleThreadCount(0);
    EXPECT_EQ(RowBytes(one), RowBytes(many)) << c.w << "x" << c.h << " " << c.interpolated;
    EXPECT_EQ(RowBytes(plain), RowBytes(many)) << c.w << "x" << c.h << " " << c.interpolated;
  }
}

TEST(Resample, PaletteAndForcedFormats) {
  TDibGraphic pal;
  RandomPicture(pal, 40, 30, ifColor256, 5);
  TDibGraphic tc;
  TrueColorOf(pal, tc, 0);
  // A palette source reads the colours of its entries and gets the nearest entries back.
  TDibGraphic a;
  TDibGraphic b;
  Resize(a, pal, 17, 13, ifBell);
  // The true-colour copy goes through the same filter, so b holds the colours before they are
  // matched to the palette. Finding the nearest entry for each of them must give the indices in a,
  // which shows that filtering works on colours and never on index numbers.
  Resize(b, tc, 17, 13, ifBell);
  ASSERT_EQ(a.ImageFormat, ifColor256);
  TRgbToPaletteConverter conv(&pal.LogPalette);
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 17; ++x) ASSERT_EQ(a.GetPixelIndex(x, y), conv.FindNearest(b.GetPixel(x, y)));

  TResizeTransform t;
  t.Width = 17, t.Height = 13, t.Interpolated = true, t.Filter = ifBell;
  t.ForceFormat = true, t.ForcedFormat = ifGray256;
  TDibGraphic g;
  t.ApplyOnDest(&tc, &g);
  ASSERT_EQ(g.ImageFormat, ifGray256);
  // The source has no palette of its own to reuse, so the forced grey result is matched against
  // the default grey palette.
  TRgbToPaletteConverter grey(&DefaultPalette(ifGray256));
  for (int y = 0; y < 13; ++y)
    for (int x = 0; x < 17; ++x) ASSERT_EQ(g.GetPixelIndex(x, y), grey.FindNearest(b.GetPixel(x, y)));
}

TEST(Resample, StretchModeAndSmartRule) {
  // Returns the stretch mode left on the destination's canvas after a resize to 10x10. The mode is
  // copied out before the local graphics are destroyed.
  auto mode = [](int w, int h, TImageFormat f) {
    TDibGraphic s;
    s.NewImage(w, h, f, nullptr, 0, 0);
    TResizeTransform t;
    t.Width = 10, t.Height = 10;
    TDibGraphic d;
    t.ApplyOnDest(&s, &d);
    return d.Canvas()->StretchMode;
  };
  // For true colour, 32x32 still gets ColorOnColor and one more column gets Halftone; a palette
  // picture keeps ColorOnColor even at 300x300.
  EXPECT_EQ(mode(32, 32, ifTrueColor), TStretchMode::ColorOnColor);
  EXPECT_EQ(mode(33, 32, ifTrueColor), TStretchMode::Halftone);
  EXPECT_EQ(mode(300, 300, ifColor256), TStretchMode::ColorOnColor);

  // Reduction averages the area under each pixel, never drops pixels.
  TDibGraphic src;
  RandomPicture(src, 60, 40, ifTrueColor, 77);
  TDibGraphic d;
  Resize(d, src, 20, 20, ifTriangle, false);
  // 60x40 to 20x20 puts 3x2 source pixels under each result pixel; (7, 3) covers columns 21 to 23
  // and rows 6 to 7. Adding 3 before dividing the sum by 6 rounds to the nearest level.
  for (auto [x, y] : {std::pair{0, 0}, {7, 3}, {19, 19}}) {
    uint32_t sum[3] = {0, 0, 0};
    for (int yy = 2 * y; yy < 2 * y + 2; ++yy)
      for (int xx = 3 * x; xx < 3 * x + 3; ++xx)
        for (int c = 0; c < 3; ++c) sum[c] += (src.GetPixel(xx, yy) >> (8 * c)) & 0xFF;
    for (int c = 0; c < 3; ++c) EXPECT_EQ((d.GetPixel(x, y) >> (8 * c)) & 0xFF, (sum[c] + 3) / 6) << x << "," << y;
  }
  // Fractional coverage: 3 pixels into 2, the middle one split in halves.
  TDibGraphic row;
  // Each result pixel covers 1.5 source pixels, so the weights are 2/3 for the outer pixel and 1/3
  // for half of the middle one.
  row.NewImage(3, 1, ifTrueColor, nullptr, 0, 0);
  row.SetPixel(0, 0, 0x000000);
  row.SetPixel(1, 0, 0x646464);
  row.SetPixel(2, 0, 0xC8C8C8);
  Resize(d, row, 2, 1, ifTriangle, false);
  EXPECT_EQ(d.GetPixel(0, 0) & 0xFF, 33u);   // (0 * 2 + 100 * 1) / 3
  EXPECT_EQ(d.GetPixel(1, 0) & 0xFF, 167u);  // (100 + 200 * 2) / 3

  // A small picture enlarged without interpolation repeats whole pixels, indices too.
  TDibGraphic small;
  RandomPicture(small, 3, 2, ifColor16, 4);
  // The factors are 3 across and 2 down, hence x / 3 and y / 2 below. Indices are compared instead
  // of colours, so a switch to another entry of equal colour would also be noticed.
  Resize(d, small, 9, 4, ifTriangle, false);
  ASSERT_EQ(d.ImageFormat, ifColor16);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 9; ++x) ASSERT_EQ(d.GetPixelIndex(x, y), small.GetPixelIndex(x / 3, y / 2));
  // The stretch has no lower limit; the filter needs two pixels each way.
  Resize(d, src, 1, 1, ifTriangle, false);
  EXPECT_EQ(d.Width(), 1);
  try {
    // One side below two pixels is enough to be refused, although the height of 10 is fine.
    Resize(d, src, 1, 10, ifLanczos3);
    FAIL();
  } catch (const ERiduruzoError& e) {
    EXPECT_STREQ(e.what(), "Destination graphic too small");
  }
  TDibGraphic empty;
  try {
    TResizeTransform t;
    t.Interpolated = true;
    // Calls the filter routine directly, giving it the function and its support by hand; the
    // support has to match the function, 1.0 for the triangle as in FilterTable.
    ResampleImage(&empty, &d, TriangleFilter, 1.0f, &t);
    FAIL();
  } catch (const ERiduruzoError& e) {
    EXPECT_STREQ(e.what(), "Source graphic too small");
  }
}

TEST(Resample, ProgressAndResolution) {
  TDibGraphic src;
  RandomPicture(src, 300, 200, ifTrueColor, 8, nullptr, 240);
  for (bool interpolated : {true, false}) {
    TResizeTransform t;
    t.Width = 120, t.Height = 90, t.Interpolated = interpolated, t.Filter = ifBSpline;
    std::vector<int> seen;
    t.OnProgress = [&](TObject*, int p) { seen.push_back(p); };
    TDibGraphic d;
    t.ApplyOnDest(&src, &d);
    EXPECT_EQ(d.GetXResolution(), 240);
    ASSERT_GE(seen.size(), 2u);
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    // No value is reported twice in a row, so a listener is not called again without a change.
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);
    if (!interpolated) {
      EXPECT_EQ(seen, (std::vector<int>{0, 50, 100}));
    }
  }
  // In place.
  TResizeTransform t;
  t.Width = 50, t.Height = 40, t.Interpolated = true, t.Filter = ifLanczos3;
  TDibGraphic copy;
  copy.Assign(&src);
  // Apply writes the result back into its own source, so the new size must not disturb pixels
  // still to be read; the result has to equal a resize into a separate graphic.
  t.Apply(&copy);
  EXPECT_EQ(copy.Width(), 50);
  TDibGraphic other;
  Resize(other, src, 50, 40, ifLanczos3);
  EXPECT_EQ(Colors(copy), Colors(other));
}

}  // namespace

namespace {

// The resize made while the file is decoded against the file loaded into a
// JPEG graphic and resized: the same pixels and resolution, on one thread
// and many, for the main road's photograph, a cut-off file, 4:2:2, 4:4:4
// and restart intervals, enlarging and reducing, every filter.
TEST(Resample, WhileDecodingGivesTheSameBytesAsAfter) {
  TempDir dir;
  const fs::path photo = TestData("exif-samples/gps/DSCN0010.jpg");
  WriteFileBytes(dir / "src.ppm", Tool({"djpeg", "-ppm", photo.string()}));
  // Both JPEGs come from the same decoded picture and differ in colour sampling: 2x1 halves the
  // colour resolution across, 1x1 keeps it whole. The second also has restart markers.
  Tool({"cjpeg", "-sample", "2x1", "-outfile", (dir / "422.jpg").string(), (dir / "src.ppm").string()});
  Tool({"cjpeg", "-sample", "1x1", "-restart", "3", "-outfile", (dir / "444.jpg").string(), (dir / "src.ppm").string()});
  const std::string whole = ReadFileBytes(photo);
  // Keeps the first two thirds of the file, so the header is whole and the picture data ends
  // early; both roads must fill the rest of the picture alike.
  WriteFileBytes(dir / "cut.jpg", whole.substr(0, whole.size() * 2 / 3));
  struct Case {
    fs::path file;
    int w, h;
    TInterpolationFilter filter;
  } cases[] = {{TestData("exif-samples/large/phone_4032x3024.jpg"), 1600, 1200, ifLanczos3},
               {photo, 213, 160, ifBSpline},
               {dir / "cut.jpg", 300, 226, ifLanczos3},
               {dir / "422.jpg", 1001, 751, ifMitchell},
               {dir / "444.jpg", 97, 2, ifTriangle},
               {dir / "444.jpg", 640, 17, ifHermite},
               {photo, 2, 700, ifBell}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.filename().string() + " to " + std::to_string(c.w) + "x" + std::to_string(c.h));
    TJpegGraphic loaded;
    loaded.LoadFromFile(c.file.string());
    TDibGraphic expected;
    Resize(expected, loaded, c.w, c.h, c.filter);
    // One thread first, then 0, the setting that is also put back at the end of each case.
    for (int threads : {1, 0}) {
      SetResampleThreadCount(threads);
      TResizeTransform t;
      t.Interpolated = true, t.Filter = c.filter;
      int seenWidth = 0;
      TDibGraphic resized;
      // The callback gets the source size and sets the target on t, which has none before the
      // call. LoadJpegResized therefore has to read Width and Height only after calling it.
      ASSERT_TRUE(LoadJpegResized(c.file.string(), t, resized, [&](int w, int) {
        seenWidth = w;
        t.Width = c.w, t.Height = c.h;
      }));
      // seenWidth starts at 0, so this also proves that the callback ran.
      EXPECT_EQ(seenWidth, loaded.Width());
      EXPECT_EQ(resized.ImageFormat, ifTrueColor);
      EXPECT_EQ(resized.GetXResolution(), expected.GetXResolution());
      EXPECT_EQ(resized.GetYResolution(), expected.GetYResolution());
      // Compared inside EXPECT_TRUE so that a mismatch does not print whole pictures; the first
      // case alone has 1600 * 1200 pixels.
      EXPECT_TRUE(RowBytes(resized) == RowBytes(expected)) << "threads " << threads;
    }
    SetResampleThreadCount(0);
  }
}

// What the road leaves to the usual load: grey and CMYK pictures, stretches,
// progress reports; a destination of one pixel fails as the resize does.
TEST(Resample, WhileDecodingRefusesWhatItDoesNotTake) {
  TempDir dir;
  const fs::path photo = TestData("exif-samples/gps/DSCN0010.jpg");
  WriteFileBytes(dir / "src.ppm", Tool({"djpeg", "-ppm", photo.string()}));
  Tool({"cjpeg", "-grayscale", "-outfile", (dir / "grey.jpg").string(), (dir / "src.ppm").string()});
  // Returns whether the file was taken. The transform comes in by reference because the callback
  // has to set the size on the very object the loader uses.
  auto attempt = [](const fs::path& file, TResizeTransform& t) {
    TDibGraphic d;
    return LoadJpegResized(file.string(), t, d, [&](int, int) { t.Width = 100, t.Height = 75; });
  };
  // One transform serves all the attempts: each step changes a single setting and undoes it before
  // the next, so each refusal has one cause.
  TResizeTransform t;
  t.Interpolated = true;
  EXPECT_FALSE(attempt(dir / "grey.jpg", t));
  // A file that does not exist is answered with false, not with an exception.
  EXPECT_FALSE(attempt(dir / "missing.jpg", t));
  // Having a handler at all is enough for a refusal, even one that does nothing.
  t.OnProgress = [](TObject*, int) {};
  EXPECT_FALSE(attempt(photo, t));
  t.OnProgress = nullptr;
  t.Interpolated = false;
  EXPECT_FALSE(attempt(photo, t));
  t.Interpolated = true;
  t.ForceFormat = true, t.ForcedFormat = ifGray256;
  EXPECT_FALSE(attempt(photo, t));
  t.ForceFormat = false;
  TDibGraphic d;
  // The settings are acceptable again, so the loader goes ahead and the width of 1 is met only
  // after the callback has set it. That is reported by an exception, not by returning false.
  EXPECT_THROW(LoadJpegResized(photo.string(), t, d, [&](int, int) { t.Width = 1, t.Height = 75; }), ERiduruzoError);
}

}  // namespace
