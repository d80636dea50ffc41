/*
 * Runs the picture transforms on small pictures and checks the result against ImageMagick or
 * against numbers worked out by hand. A test builds a source picture, lets a transform write to a
 * second picture through ApplyOnDest or change the picture itself through Apply, and reads the
 * pixels, palette indices, format and resolution back. Random pictures come from fixed seeds, so a
 * failure can be repeated. Several tests use one transform or destination again after a run, so
 * later checks depend on the settings and pixels left by earlier steps. Progress is gathered by a
 * handler that appends each reported percentage to a list.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "ImagingTestSupport.h"
#include "imaging/EnTransf.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {


// Rotations and flips of true-colour and palette pictures equal ImageMagick's.
TEST(Transforms, RotationsAndFlipsMatchImageMagick) {
  // A machine without the convert tool fails here at once, before any picture is made; the other
  // tests work without it.
  ASSERT_TRUE(HaveTool("convert"));
  TempDir dir;
  struct Case { const char* name; std::vector<std::string> magick; };
  const Case cases[] = {{"r90", {"-rotate", "90"}}, {"r180", {"-rotate", "180"}}, {"r270", {"-rotate", "270"}},
                        {"flop", {"-flop"}},        {"flip", {"-flip"}},          {"negate", {"-negate"}}};
  for (TImageFormat f : {ifTrueColor, ifColor256, ifColor16, ifBlackWhite, ifGray256}) {
    TDibGraphic src;
    // The sides differ, so a quarter turn that failed to swap them would show. A width of 11 also
    // leaves the last byte of a row partly used at 1 and 4 bits per pixel. Adding the format to
    // the seed gives each format its own picture.
    RandomPicture(src, 11, 6, f, 40 + f);
    fs::path srcFile = dir / ("src" + std::to_string(f) + ".bmp");
    SaveBmp(src, srcFile);
    for (const Case& c : cases) {
      std::unique_ptr<TImageTransform> t;
      std::string name = c.name;
      // The case name drives the choice: a leading r means rotation and the rest is the angle, so
      // "r270" gives 270. A name not recognised here ends up as the negative, so a new case needs
      // its own branch.
      if (name[0] == 'r') {
        auto* r = new TRotateTransform;
        r->Angle = std::stod(name.substr(1));
        t.reset(r);
      } else if (name == "flop") {
        t.reset(new TFlipHorizontalTransform);
      } else if (name == "flip") {
        t.reset(new TFlipVerticalTransform);
      } else {
        t.reset(new TNegativeTransform);
      }
      TDibGraphic dst;
      t->ApplyOnDest(&src, &dst);
      EXPECT_EQ(dst.ImageFormat, f);
      EXPECT_EQ(dst.GetXResolution(), src.GetXResolution());
      std::vector<std::string> args{srcFile.string()};
      args.insert(args.end(), c.magick.begin(), c.magick.end());
      MagickPicture expect = MagickPixels(args);
      // The sizes stop the test when they differ, since comparing the pixel lists afterwards would
      // say little.
      ASSERT_EQ(dst.Width(), expect.Width) << c.name;
      ASSERT_EQ(dst.Height(), expect.Height) << c.name;
      EXPECT_EQ(Colors(dst), expect.Pixels) << c.name << " format " << int(f);
      // In place gives the same.
      TDibGraphic inPlace;
      // Works on a copy, because src has to stay as saved for the cases that follow.
      inPlace.Assign(&src);
      t->Apply(&inPlace);
      EXPECT_EQ(Colors(inPlace), Colors(dst)) << c.name;
    }
  }
}

// Pins where the negative is made: a colour palette picture has its palette entries inverted while
// the pixels keep their indices, whereas a grey picture has its bytes inverted.
TEST(Transforms, NegativeKeepsIndicesOfColourPalettes) {
  TDibGraphic g;
  RandomPicture(g, 5, 3, ifColor16, 3);
  TDibGraphic src;
  src.Assign(&g);
  TNegativeTransform n;
  std::vector<int> seen;
  n.OnProgress = [&](TObject*, int p) { seen.push_back(p); };
  n.Apply(&g);
  EXPECT_EQ(g.GetPixelIndex(2, 1), src.GetPixelIndex(2, 1));
  // Blue of entry 1 starts at 170 and becomes 85. The pixel index checked above did not move, so
  // the colour change comes from the palette alone.
  EXPECT_EQ(g.LogPalette.palPalEntry[1].peBlue, 255 - 170);
  EXPECT_EQ(seen, (std::vector<int>{0, 100}));
  // Grey formats invert every byte, the row padding too.
  TDibGraphic grey;
  // Three one-byte pixels fill bytes 0 to 2 of a row that is padded to four, so byte 3 is the
  // padding written next.
  grey.NewImage(3, 1, ifGray256, nullptr, 0, 0);
  grey.GetScanline(0)[3] = 0x0F;
  n.Apply(&grey);
  EXPECT_EQ(grey.GetScanline(0)[0], 255);
  EXPECT_EQ(grey.GetScanline(0)[3], 0xF0);
}

TEST(Transforms, RotationAngles) {
  TDibGraphic src;
  RandomPicture(src, 7, 4, ifTrueColor, 9);
  // Returns width, height and pixels together, so that a comparison of two angles covers the shape
  // as well as the colours.
  auto rotated = [&](double angle) {
    TRotateTransform r;
    r.Angle = angle;
    TDibGraphic d;
    r.ApplyOnDest(&src, &d);
    return std::make_tuple(d.Width(), d.Height(), Colors(d));
  };
  // Angles are taken modulo a full turn: 450 - 360 = 90, and -90 + 360 = 270.
  EXPECT_EQ(rotated(450), rotated(90));
  EXPECT_EQ(rotated(-90), rotated(270));
  // An angle very close to a quarter turn counts as one, while 90.3 below is far enough away to
  // give other pixels.
  EXPECT_EQ(rotated(90.004), rotated(90));
  EXPECT_EQ(rotated(360), std::make_tuple(7, 4, Colors(src)));
  EXPECT_NE(std::get<2>(rotated(90.3)), std::get<2>(rotated(90)));

  // Quarter turn clockwise on screen: the top-left pixel goes to the top-right.
  TRotateTransform r;
  TDibGraphic d;
  // The angle is left as the constructor set it, so this also pins a quarter turn as the initial
  // value.
  r.ApplyOnDest(&src, &d);
  // The 7 x 4 source becomes 4 x 7, which makes column 3 the last one.
  EXPECT_EQ(d.GetPixel(3, 0), src.GetPixel(0, 0));
}

TEST(Transforms, FreeRotationGeometry) {
  TDibGraphic src;
  src.NewImage(10, 10, ifTrueColor, nullptr, 150, 150);
  src.Fill(0x336699);
  TRotateTransform r;
  r.Angle = 45;
  r.BackgroundColor = 0x00FF00;
  std::vector<int> seen;
  r.OnProgress = [&](TObject*, int p) { seen.push_back(p); };
  TDibGraphic d;
  r.ApplyOnDest(&src, &d);
  EXPECT_EQ(d.Width(), 13);
  EXPECT_EQ(d.Height(), 14);
  EXPECT_EQ(d.GetXResolution(), 150);
  // The four corners lie outside the turned square and so show the background colour.
  for (auto [x, y] : {std::pair{0, 0}, {12, 0}, {0, 13}, {12, 13}}) EXPECT_EQ(d.GetPixel(x, y), 0x00FF00u);
  // The turn is about (6, 7), which maps to (5, 5) in the source: both offsets are zero there, so
  // the angle has no effect.
  EXPECT_EQ(d.GetPixel(6, 7), 0x336699u);
  // Hand-computed source of (9, 3): dx = 3, dy = -4 -> (5 + 3c - 4s, 5 - 3s - 4c) = (4.29, 0.05) -> (4, 0).
  src.SetPixel(4, 0, 0xABCDEF);
  r.ApplyOnDest(&src, &d);
  EXPECT_EQ(d.GetPixel(9, 3), 0xABCDEFu);
  ASSERT_FALSE(seen.empty());
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
  // The list holds both runs by now. The check still holds at the seam, where the 100 ending the
  // first run is followed by the 0 starting the second.
  for (size_t i = 1; i < seen.size(); ++i) EXPECT_NE(seen[i], seen[i - 1]);

  // A palette picture takes the nearest entry of the background.
  TDibGraphic p;
  p.NewImage(10, 10, ifColor16, nullptr, 0, 0);
  // The colour (60, 250, 60) differs from the expected entry by 25, 5 and 25. The angle is still
  // 45, so the corner is background again.
  r.BackgroundColor = 0x3CFA3C;
  r.ApplyOnDest(&p, &d);
  EXPECT_EQ(d.ImageFormat, ifColor16);
  EXPECT_EQ(d.GetPixelIndex(0, 0), 10);  // (85, 255, 85)
}

TEST(Transforms, ConvolutionAndSharpenArithmetic) {
  TDibGraphic src;
  src.NewImage(3, 3, ifTrueColor, nullptr, 0, 0);
  // Red and green take these values and blue takes 255 minus them, so the centre is (200, 200,
  // 55). One pixel thus tests clamping at both ends.
  const uint8_t v[3][3] = {{10, 20, 30}, {40, 200, 60}, {70, 80, 90}};
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 3; ++x) src.SetPixel(x, y, PackRgb(v[y][x], v[y][x], 255 - v[y][x]));
  TSharpenTransform s;
  TDibGraphic d;
  s.ApplyOnDest(&src, &d);
  EXPECT_EQ(s.Kernel[1][1], 37);
  // The divisor is the sum of the kernel: the corners weigh -1 and the sides -2, together -12, and
  // 37 - 12 = 25. A flat area therefore keeps its colour. The same holds below for 15 and 3, and
  // for 40 and 28.
  EXPECT_EQ(s.Divisor, 25);
  // Red: 37*200 - (10 + 30 + 70 + 90) - 2*(20 + 40 + 60 + 80) = 7400 - 200 - 400 = 6800; 6800 div 25 = 272 -> 255.
  // Blue: 37*55 - (245 + 225 + 185 + 165) - 2*(235 + 215 + 195 + 175) = 2035 - 820 - 1640 < 0 -> 0.
  EXPECT_EQ(d.GetPixel(1, 1), PackRgb(255, 255, 0));
  EXPECT_EQ(d.GetPixel(0, 0), src.GetPixel(0, 0));  // the border is copied
  EXPECT_EQ(d.GetPixel(2, 1), src.GetPixel(2, 1));

  // A larger factor sharpens more: the centre weighs 15/3 = 5 here, against 37/25 = 1.48 before.
  s.Factor = 100;
  s.ApplyOnDest(&src, &d);
  EXPECT_EQ(s.Kernel[1][1], 15);
  EXPECT_EQ(s.Divisor, 3);
  s.Factor = 0;  // a = 25
  s.ApplyOnDest(&src, &d);
  EXPECT_EQ(s.Kernel[1][1], 40);
  // Red: 40*200 - 600 = 7400; 7400 div 28 = 264 -> 255. Green alike. Blue: 40*55 - 2460 < 0.
  EXPECT_EQ(d.GetPixel(1, 1), PackRgb(255, 255, 0));

  // Moderate values stay below 255: a flat 100 with centre 120 under the default factor.
  src.Fill(PackRgb(100, 100, 100));
  // Red lies above the surrounding 100, green equals it and blue lies below. 3240 / 25 is 129.6,
  // so the expected 129 also pins that the quotient is cut off, not rounded.
  src.SetPixel(1, 1, PackRgb(120, 100, 80));
  s.Factor = 10;
  s.ApplyOnDest(&src, &d);
  // 37*120 - 1200 = 3240 -> 129; 37*100 - 1200 = 2500 -> 100; 37*80 - 1200 = 1760 -> 70.
  EXPECT_EQ(d.GetPixel(1, 1), PackRgb(129, 100, 70));

  TEmbossTransform e;
  e.ApplyOnDest(&src, &d);
  // -100*3 + 80 + 100*3 = 80 for blue, 120 for red, 100 for green.
  EXPECT_EQ(d.GetPixel(1, 1), PackRgb(120, 100, 80));

  // In a 2 x 2 picture every pixel is border, so nothing is filtered and the palette format stays.
  TDibGraphic small;
  RandomPicture(small, 2, 2, ifColor16, 1);
  s.ApplyOnDest(&small, &d);
  EXPECT_EQ(d.ImageFormat, ifColor16);
  EXPECT_EQ(Colors(d), Colors(small));
}

TEST(Transforms, ColourTransforms) {
  TDibGraphic src;
  RandomPicture(src, 6, 5, ifTrueColor, 12);
  src.SetPixel(0, 0, 0xFFFFFF);
  src.SetPixel(1, 0, 0xFF0000);

  TGammaTransform g;
  TDibGraphic d;
  // With its initial setting the gamma transform changes no colour, but a palette picture still
  // comes out as true colour, as the next check shows.
  g.ApplyOnDest(&src, &d);
  EXPECT_EQ(Colors(d), Colors(src));
  TDibGraphic pal;
  RandomPicture(pal, 4, 4, ifColor256, 2);
  g.ApplyOnDest(&pal, &d);
  EXPECT_EQ(d.ImageFormat, ifTrueColor);
  EXPECT_EQ(Colors(d), Colors(pal));
  g.SetGamma(2.0);
  g.ApplyOnDest(&src, &d);
  // Channels of 0 and 255 are fixed points of a gamma curve, so pure red stays red whatever the
  // gamma.
  EXPECT_EQ(d.GetPixel(1, 0), 0xFF0000u);
  g.SetGamma(100);
  // SetGamma limits the value instead of rejecting it; SetFactor and SetPercent below do the same.
  EXPECT_EQ(g.GetGamma(), 7.0);

  TConvertToGrayTransform grey;
  grey.ApplyOnDest(&src, &d);
  EXPECT_EQ(d.ImageFormat, ifGray256);
  EXPECT_EQ(d.GetPixelIndex(0, 0), 255);
  EXPECT_EQ(d.GetPixelIndex(1, 0), 76);  // 299 * 255 div 1000
  // The target format decides the result: white becomes index 1, while red, with a grey value of
  // 76, falls to black.
  grey.TargetFormat = ifBlackWhite;
  grey.ApplyOnDest(&src, &d);
  EXPECT_EQ(d.GetPixelIndex(0, 0), 1);
  EXPECT_EQ(d.GetPixelIndex(1, 0), 0);

  // HLS round trip is exact for the pure and mixed colours tried.
  for (uint32_t c : {0xFF0000u, 0x00FF00u, 0x0000FFu, 0x808080u, 0x336699u, 0xFFFF00u, 0x01FE7Fu}) {
    double H, L, S;
    RGBToHLS(c, H, L, S);
    EXPECT_EQ(HLSToRGB(c, H, L, S), c) << std::hex << c;
  }
  double H, L, S;
  RGBToHLS(0x0000FF, H, L, S);
  // Hue is a fraction of the full circle, so blue at 240 degrees is 4/6.
  EXPECT_DOUBLE_EQ(H, 4.0 / 6);
  EXPECT_DOUBLE_EQ(L, 0.5);
  EXPECT_DOUBLE_EQ(S, 1.0);

  // Contrast and brightness through ApplyOnDest leave the source as it was.
  std::vector<uint32_t> before = Colors(src);
  TContrastTransform c;
  c.ApplyOnDest(&src, &d);
  EXPECT_EQ(Colors(src), before);
  // Grey 64: L = 0.25098; curve (sin(-0.249*pi)+1)/2 = 0.1473; L' = L + (0.1473 - L)/2 = 0.1991 -> 51.
  src.SetPixel(0, 0, 0x404040);
  c.ApplyOnDest(&src, &d);
  EXPECT_EQ(d.GetPixel(0, 0), 0x333333u);
  c.SetFactor(500);
  EXPECT_EQ(c.GetFactor(), 100);
  TBrightnessTransform b;
  b.ApplyOnDest(&src, &d);
  EXPECT_EQ(Colors(src)[0], 0x404040u);
  // L = 0.25098 + 0.05 = 0.30098 -> trunc(76.75 + 0.5) = 77.
  EXPECT_EQ(d.GetPixel(0, 0), 0x4D4D4Du);
  b.SetPercent(-1000);
  EXPECT_EQ(b.GetPercent(), -100);
  b.Apply(&src);
  // At -100 percent a pixel of any lightness ends up black, so a random one serves as well as a
  // chosen one.
  EXPECT_EQ(src.GetPixel(3, 3), 0u);
}

TEST(Transforms, Crop) {
  TDibGraphic src;
  RandomPicture(src, 9, 7, ifColor16, 4, nullptr, 200);
  TCropTransform c;
  TDibGraphic d;
  // A new crop transform takes nothing away.
  c.ApplyOnDest(&src, &d);
  EXPECT_EQ(Colors(d), Colors(src));
  // Without UseRect the four numbers are margins: the width is 9 - 2 - 3 = 4 and the height 7 - 1
  // - 2 = 4.
  c.Left = 2, c.Top = 1, c.Right = 3, c.Bottom = 2;
  c.ApplyOnDest(&src, &d);
  ASSERT_EQ(d.Width(), 4);
  ASSERT_EQ(d.Height(), 4);
  EXPECT_EQ(d.GetPixelIndex(0, 0), src.GetPixelIndex(2, 1));
  EXPECT_EQ(d.GetPixelIndex(3, 3), src.GetPixelIndex(5, 4));
  EXPECT_EQ(d.GetXResolution(), 200);

  // With UseRect the same fields are edges, right and bottom not included. The right edge is cut
  // from 50 to 9, so the width is 9 - 5 = 4 and the height 5 - 3 = 2.
  c.UseRect = true;
  c.Left = 5, c.Top = 3, c.Right = 50, c.Bottom = 5;  // right edge beyond the picture
  c.ApplyOnDest(&src, &d);
  EXPECT_EQ(d.Width(), 4);
  EXPECT_EQ(d.Height(), 2);
  EXPECT_EQ(d.GetPixelIndex(3, 1), src.GetPixelIndex(8, 4));

  struct Bad { bool rect; int l, t, r, b; };
  const Bad bad[] = {{false, 5, 0, 4, 0},   // margins reaching the width
                     {false, 0, 7, 0, 0},   // top margin the whole height
                     {true, 3, 2, 3, 5},    // empty rectangle
                     {true, 20, 0, 30, 5},  // rectangle beyond the picture: nothing left
                     {true, 0, 9, 5, 12}};
  for (const Bad& x : bad) {
    // A fresh transform per case keeps settings from leaking. Bad numbers must raise the error,
    // not give an empty picture.
    TCropTransform k;
    k.UseRect = x.rect, k.Left = x.l, k.Top = x.t, k.Right = x.r, k.Bottom = x.b;
    try {
      k.ApplyOnDest(&src, &d);
      FAIL() << x.l << "," << x.t << "," << x.r << "," << x.b;
    } catch (const ERiduruzoError& e) {
      EXPECT_STREQ(e.what(), "Invalid crop parameters");
    }
  }
}

TEST(Transforms, AntiAliasOfBlackAndWhite) {
  // 16 x 16, left half black: halved, each grey from up to 3 rows by 2 columns.
  TDibGraphic src;
  // Columns 0 to 6 are black and 7 to 15 white, so the edge falls inside one output pixel when the
  // picture is halved.
  src.NewImage(16, 16, ifBlackWhite, nullptr, 0, 0);
  for (int y = 0; y < 16; ++y)
    for (int x = 0; x < 16; ++x) src.SetPixelIndex(x, y, x < 7 ? 0 : 1);
  TAntiAliasTransform a;
  a.Width = 8, a.Height = 8;
  TDibGraphic d;
  a.ApplyOnDest(&src, &d);
  ASSERT_EQ(d.ImageFormat, ifGray256);
  EXPECT_EQ(d.GetPixelIndex(0, 0), 0);
  EXPECT_EQ(d.GetPixelIndex(3, 0), 127);  // columns 6 and 7: half black -> 3 * 255 div 6
  EXPECT_EQ(d.GetPixelIndex(4, 0), 255);
  EXPECT_EQ(d.GetPixelIndex(7, 7), 255);

  // Same size: the last column reads the last source column instead of nothing.
  for (int y = 0; y < 16; ++y) src.SetPixelIndex(15, y, 0);
  // Zero for width and height means the size of the source.
  a.Width = 0, a.Height = 0;
  a.ApplyOnDest(&src, &d);
  EXPECT_EQ(d.Width(), 16);
  EXPECT_EQ(d.GetPixelIndex(15, 4), 0);
  EXPECT_EQ(d.GetPixelIndex(14, 4), 255);

  TDibGraphic tc;
  RandomPicture(tc, 4, 4, ifTrueColor, 1);
  std::vector<uint32_t> before = Colors(tc);
  // Only black and white is smoothed here: a true-colour picture passes through with its format
  // and pixels unchanged.
  a.Apply(&tc);
  EXPECT_EQ(Colors(tc), before);
  EXPECT_EQ(tc.ImageFormat, ifTrueColor);
}

TEST(Transforms, BaseContractAndProgress) {
  TImageTransform t;
  TDibGraphic a, b;
  a.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
  try {
    // The base class does no work of its own; a transform that does not override the method fails
    // with its class name in the message.
    t.ApplyOnDest(&a, &b);
    FAIL();
  } catch (const ERiduruzoError& e) {
    EXPECT_STREQ(e.what(), "Method \"ApplyOnDest\" not implemented for TImageTransform class");
  }
  EXPECT_THROW(t.Apply(&a), ERiduruzoError);

  // Percent rule: reported only when it changes, clamped, 0 when the range is empty.
  std::vector<int> seen;
  TProgressEvent ev = [&](TObject*, int p) { seen.push_back(p); };
  uint8_t last = 255;
  // The returned percentage goes back in as the last one reported. Starting at 255, which is no
  // percentage, lets the first 0 through; the 301 calls then give 101 reports.
  for (int i = 0; i <= 300; ++i) last = ReportProgress(nullptr, ev, i, 0, 300, last);
  EXPECT_EQ(seen.size(), 101u);
  EXPECT_EQ(ReportProgress(nullptr, ev, 5, 3, 3, 50), 0);
  EXPECT_EQ(ReportProgress(nullptr, ev, 500, 0, 10, 0), 100);
  // Without a handler 0 comes back, although 5 out of 10 would be 50.
  EXPECT_EQ(ReportProgress(nullptr, nullptr, 5, 0, 10, 0), 0);

  TDibGraphic big;
  RandomPicture(big, 30, 250, ifTrueColor, 3);
  TFlipHorizontalTransform f;
  // The calls above added to the list, so it is emptied before the flip is counted.
  seen.clear();
  f.OnProgress = ev;
  f.Apply(&big);
  EXPECT_EQ(seen.size(), 101u);
  EXPECT_EQ(seen.front(), 0);
  EXPECT_EQ(seen.back(), 100);
}

}  // namespace
