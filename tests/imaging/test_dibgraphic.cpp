/*
 * Checks TDibGraphic and the functions around it: the format and palette tables, pixel access,
 * copying and frames, BMP and packed DIB data, drawing, the clipboard and shared pixels. The tests
 * build their own small pictures, mostly with seeded random contents, and compare colours read
 * back through GetPixel or Colors, so the memory layout matters only where a test looks at it
 * directly. The BMP tests let ImageMagick read the written bytes as an independent judge. Drawing
 * goes through a canvas, and the tests call Flush before they read the pixels back. The last two
 * tests cover ownership, on one thread and then across two.
 */
#include <gtest/gtest.h>

#include <QGuiApplication>
#if defined(TROVISK_SANITIZE_ADDRESS)
#include <sanitizer/lsan_interface.h>
#endif
#include <QImage>
#include <atomic>
#include <climits>
#include <cstring>
#include <fstream>
#include <sstream>
#include <thread>

#include "ImagingTestSupport.h"
#include "imaging/EnDiGrph.h"
#include "imaging/RasterImage.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// The BMP round trip walks this list and expects one resolution per entry from ImageMagick, so a
// seventh format needs a seventh "300 " there.
const TImageFormat kAllFormats[] = {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256, ifTrueColor};

// The VGA default palette as 6-bit components, written out entry by entry.
const uint8_t kVga6[256][3] = {
    {0, 0, 0},    {0, 0, 42},   {0, 42, 0},   {0, 42, 42},  {42, 0, 0},   {42, 0, 42},  {42, 21, 0},  {42, 42, 42},
    {21, 21, 21}, {21, 21, 63}, {21, 63, 21}, {21, 63, 63}, {63, 21, 21}, {63, 21, 63}, {63, 63, 21}, {63, 63, 63},
    {0, 0, 0},    {5, 5, 5},    {8, 8, 8},    {11, 11, 11}, {14, 14, 14}, {17, 17, 17}, {20, 20, 20}, {24, 24, 24},
    {28, 28, 28}, {32, 32, 32}, {36, 36, 36}, {40, 40, 40}, {45, 45, 45}, {50, 50, 50}, {56, 56, 56}, {63, 63, 63},
    {0, 0, 63},   {16, 0, 63},  {31, 0, 63},  {47, 0, 63},  {63, 0, 63},  {63, 0, 47},  {63, 0, 31},  {63, 0, 16},
    {63, 0, 0},   {63, 16, 0},  {63, 31, 0},  {63, 47, 0},  {63, 63, 0},  {47, 63, 0},  {31, 63, 0},  {16, 63, 0},
    {0, 63, 0},   {0, 63, 16},  {0, 63, 31},  {0, 63, 47},  {0, 63, 63},  {0, 47, 63},  {0, 31, 63},  {0, 16, 63},
    {31, 31, 63}, {39, 31, 63}, {47, 31, 63}, {55, 31, 63}, {63, 31, 63}, {63, 31, 55}, {63, 31, 47}, {63, 31, 39},
    {63, 31, 31}, {63, 39, 31}, {63, 47, 31}, {63, 55, 31}, {63, 63, 31}, {55, 63, 31}, {47, 63, 31}, {39, 63, 31},
    {31, 63, 31}, {31, 63, 39}, {31, 63, 47}, {31, 63, 55}, {31, 63, 63}, {31, 55, 63}, {31, 47, 63}, {31, 39, 63},
    {45, 45, 63}, {49, 45, 63}, {54, 45, 63}, {58, 45, 63}, {63, 45, 63}, {63, 45, 58}, {63, 45, 54}, {63, 45, 49},
    {63, 45, 45}, {63, 49, 45}, {63, 54, 45}, {63, 58, 45}, {63, 63, 45}, {58, 63, 45}, {54, 63, 45}, {49, 63, 45},
    {45, 63, 45}, {45, 63, 49}, {45, 63, 54}, {45, 63, 58}, {45, 63, 63}, {45, 58, 63}, {45, 54, 63}, {45, 49, 63},
    {0, 0, 28},   {7, 0, 28},   {14, 0, 28},  {21, 0, 28},  {28, 0, 28},  {28, 0, 21},  {28, 0, 14},  {28, 0, 7},
    {28, 0, 0},   {28, 7, 0},   {28, 14, 0},  {28, 21, 0},  {28, 28, 0},  {21, 28, 0},  {14, 28, 0},  {7, 28, 0},
    {0, 28, 0},   {0, 28, 7},   {0, 28, 14},  {0, 28, 21},  {0, 28, 28},  {0, 21, 28},  {0, 14, 28},  {0, 7, 28},
    {14, 14, 28}, {17, 14, 28}, {21, 14, 28}, {24, 14, 28}, {28, 14, 28}, {28, 14, 24}, {28, 14, 21}, {28, 14, 17},
    {28, 14, 14}, {28, 17, 14}, {28, 21, 14}, {28, 24, 14}, {28, 28, 14}, {24, 28, 14}, {21, 28, 14}, {17, 28, 14},
    {14, 28, 14}, {14, 28, 17}, {14, 28, 21}, {14, 28, 24}, {14, 28, 28}, {14, 24, 28}, {14, 21, 28}, {14, 17, 28},
    {20, 20, 28}, {22, 20, 28}, {24, 20, 28}, {26, 20, 28}, {28, 20, 28}, {28, 20, 26}, {28, 20, 24}, {28, 20, 22},
    {28, 20, 20}, {28, 22, 20}, {28, 24, 20}, {28, 26, 20}, {28, 28, 20}, {26, 28, 20}, {24, 28, 20}, {22, 28, 20},
    {20, 28, 20}, {20, 28, 22}, {20, 28, 24}, {20, 28, 26}, {20, 28, 28}, {20, 26, 28}, {20, 24, 28}, {20, 22, 28},
    {0, 0, 16},   {4, 0, 16},   {8, 0, 16},   {12, 0, 16},  {16, 0, 16},  {16, 0, 12},  {16, 0, 8},   {16, 0, 4},
    {16, 0, 0},   {16, 4, 0},   {16, 8, 0},   {16, 12, 0},  {16, 16, 0},  {12, 16, 0},  {8, 16, 0},   {4, 16, 0},
    {0, 16, 0},   {0, 16, 4},   {0, 16, 8},   {0, 16, 12},  {0, 16, 16},  {0, 12, 16},  {0, 8, 16},   {0, 4, 16},
    {8, 8, 16},   {10, 8, 16},  {12, 8, 16},  {14, 8, 16},  {16, 8, 16},  {16, 8, 14},  {16, 8, 12},  {16, 8, 10},
    {16, 8, 8},   {16, 10, 8},  {16, 12, 8},  {16, 14, 8},  {16, 16, 8},  {14, 16, 8},  {12, 16, 8},  {10, 16, 8},
    {8, 16, 8},   {8, 16, 10},  {8, 16, 12},  {8, 16, 14},  {8, 16, 16},  {8, 14, 16},  {8, 12, 16},  {8, 10, 16},
    {11, 11, 16}, {12, 11, 16}, {13, 11, 16}, {15, 11, 16}, {16, 11, 16}, {16, 11, 15}, {16, 11, 13}, {16, 11, 12},
    {16, 11, 11}, {16, 12, 11}, {16, 13, 11}, {16, 15, 11}, {16, 16, 11}, {15, 16, 11}, {13, 16, 11}, {12, 16, 11},
    {11, 16, 11}, {11, 16, 12}, {11, 16, 13}, {11, 16, 15}, {11, 16, 16}, {11, 15, 16}, {11, 13, 16}, {11, 12, 16},
    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0},    {0, 0, 0}};

// The mapping is not one to one: two formats have 4 bits and two have 8, so going from a format to
// its bit count and back can change the format.
TEST(DibGraphicFormats, BitCountsTextsAndScanlineSizes) {
  struct Row { TImageFormat f; int bits; const char* text; };
  const Row rows[] = {{ifBlackWhite, 1, "Black and white"}, {ifGray16, 4, "16 shades of gray"},
                      {ifGray256, 8, "256 shades of gray"}, {ifColor16, 4, "16 color"},
                      {ifColor256, 8, "256 color"},        {ifTrueColor, 24, "True color"}};
  for (const Row& r : rows) {
    EXPECT_EQ(ImageFormatBitCount(r.f), r.bits);
    EXPECT_EQ(ImageFormatToText(r.f), r.text);
  }
  // A format outside the enumeration gets a text all the same, while the bit count throws, since a
  // wrong number there would spoil every size worked out from it.
  EXPECT_EQ(ImageFormatToText(static_cast<TImageFormat>(9)), "");
  EXPECT_THROW(ImageFormatBitCount(static_cast<TImageFormat>(6)), ERiduruzoError);
  // A bit count alone cannot tell grey from colour, so 4 and 8 come back as the colour formats; a
  // caller that wants grey has to look at the palette as well.
  EXPECT_EQ(BitCountToImageFormat(1), ifBlackWhite);
  EXPECT_EQ(BitCountToImageFormat(4), ifColor16);
  EXPECT_EQ(BitCountToImageFormat(8), ifColor256);
  EXPECT_EQ(BitCountToImageFormat(24), ifTrueColor);
  try {
    BitCountToImageFormat(16);
    FAIL();
  } catch (const ERiduruzoError& e) {
    EXPECT_STREQ(e.what(), "Unsupported bit count");
  }

  struct Size { int width; TImageFormat f; int bytes; };
  // Rows are padded to whole groups of 4 bytes. 33 pixels of 1 bit need 5 bytes and take 8; 5 true
  // colour pixels need 15 and take 16; 1000 need 3000, which is a multiple of 4 already. The
  // widths sit on both sides of such steps.
  const Size sizes[] = {{1, ifBlackWhite, 4},  {32, ifBlackWhite, 4}, {33, ifBlackWhite, 8}, {8, ifGray16, 4},
                        {9, ifColor16, 8},     {3, ifGray256, 4},     {5, ifColor256, 8},    {1, ifTrueColor, 4},
                        {3, ifTrueColor, 12},  {4, ifTrueColor, 12},  {5, ifTrueColor, 16},  {1000, ifTrueColor, 3000}};
  for (const Size& s : sizes) {
    TDibGraphic g;
    g.NewImage(s.width, 2, s.f, nullptr, 0, 0);
    EXPECT_EQ(g.ScanlineSize, s.bytes) << s.width << " " << int(s.f);
    // The pictures are two rows high, so the image size in the header must be two padded strides,
    // padding of the last row included.
    EXPECT_EQ(g.BitmapInfo.bmiHeader.biSizeImage, static_cast<uint32_t>(2 * s.bytes));
  }
}

TEST(DibGraphicFormats, DefaultPalettes) {
  const TLogPalette& vga = DefaultPalette(ifColor256);
  ASSERT_EQ(vga.palNumEntries, 256);
  for (int i = 0; i < 256; ++i) {
    uint8_t expect[3];
    // Widens 6 bits to 8 by repeating the top two bits at the bottom, so the ends of the range
    // stay exact: 63 gives 252 + 3 = 255, 42 gives 168 + 2 = 170, and 21 gives 84 + 1 = 85.
    for (int c = 0; c < 3; ++c) expect[c] = static_cast<uint8_t>(4 * kVga6[i][c] + kVga6[i][c] / 16);
    // Three entries depart from the formula and are pinned one by one. Entry 30 would be grey 227
    // in all three parts, entry 85 would have red 255 and entry 96 green 255. Regenerating the
    // palette from the 6-bit table alone would lose these values.
    if (i == 30) expect[0] = 227, expect[1] = 179, expect[2] = 179;
    if (i == 85) expect[0] = 223, expect[1] = 182, expect[2] = 235;
    if (i == 96) expect[0] = 182, expect[1] = 223, expect[2] = 182;
    const TPaletteEntry& e = vga.palPalEntry[i];
    EXPECT_EQ(e.peRed, expect[0]) << "entry " << i;
    EXPECT_EQ(e.peGreen, expect[1]) << "entry " << i;
    EXPECT_EQ(e.peBlue, expect[2]) << "entry " << i;
  }
  const TLogPalette& c16 = DefaultPalette(ifColor16);
  ASSERT_EQ(c16.palNumEntries, 16);
  // The 16 colours are the first 16 of the 256. Three bytes are compared, red, green and blue; the
  // fourth byte of an entry is left out.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(std::memcmp(&c16.palPalEntry[i], &vga.palPalEntry[i], 3), 0);
  EXPECT_EQ(c16.palPalEntry[6].peGreen, 85);  // brown, not dark yellow
  const TLogPalette& g16 = DefaultPalette(ifGray16);
  ASSERT_EQ(g16.palNumEntries, 16);
  // Sixteen greys spread evenly over the full range: 17 * 15 = 255, so the last one is pure white.
  for (int i = 0; i < 16; ++i) EXPECT_EQ(g16.palPalEntry[i].peRed, 17 * i);
  const TLogPalette& g256 = DefaultPalette(ifGray256);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(g256.palPalEntry[i].peBlue, i);
  const TLogPalette& bw = DefaultPalette(ifBlackWhite);
  ASSERT_EQ(bw.palNumEntries, 2);
  EXPECT_EQ(bw.palPalEntry[0].peRed, 0);
  EXPECT_EQ(bw.palPalEntry[1].peRed, 255);
  EXPECT_TRUE(IsGrayPalette(g16));
  EXPECT_FALSE(IsGrayPalette(c16));
}

TEST(DibGraphicPixels, LayoutAccessAndResolution) {
  TDibGraphic g;
  EXPECT_TRUE(g.Empty());
  g.NewImage(3, 2, ifTrueColor, nullptr, 300, 0);
  // Three pixels take 9 bytes, padded to 12, so row 0 begins one stride after Bits and row 1
  // begins at Bits itself.
  EXPECT_EQ(g.GetScanline(0), g.Bits + 12);  // the top row is stored last
  EXPECT_EQ(g.GetScanline(1), g.Bits);
  g.SetPixel(2, 0, 0x123456);
  // Pixel 2 starts at byte 2 * 3 = 6.
  EXPECT_EQ(g.GetScanline(0)[6], 0x56);  // blue, green, red
  EXPECT_EQ(g.GetScanline(0)[8], 0x12);
  EXPECT_EQ(g.GetPixel(2, 0), 0x123456u);
  EXPECT_EQ(g.GetXResolution(), 300);
  // The header holds pixels per metre: 300 / 0.0254 is 11811.02, kept as 11811, and the getter has
  // to round that back to 300.
  EXPECT_EQ(g.BitmapInfo.bmiHeader.biXPelsPerMeter, 11811);
  EXPECT_EQ(g.GetYResolution(), 96);  // the screen's
  // True colour pixels hold no palette index, so asking for one is an error rather than a made-up
  // number.
  EXPECT_THROW(g.GetPixelIndex(0, 0), ERiduruzoError);
  // Both setters are inherited from the general graphic interface but cannot resize in place,
  // because the row stride, the header and the buffer have to change together. One loop over
  // member pointers holds them to the same message.
  for (auto set : {&TDibGraphic::SetWidth, &TDibGraphic::SetHeight}) {
    try {
      (g.*set)(5);
      FAIL();
    } catch (const ERiduruzoError& e) {
      EXPECT_STREQ(e.what(), "Dimensions must be change with the NewImage method");
    }
  }

  TDibGraphic bw;
  bw.NewImage(10, 1, ifBlackWhite, nullptr, 0, 0);
  bw.SetPixelIndex(0, 0, 1);
  bw.SetPixelIndex(9, 0, 1);
  EXPECT_EQ(bw.GetScanline(0)[0], 0x80);  // leftmost pixel is the high bit
  // Pixel 9 is the second pixel of the second byte, thus 0x80 shifted right by one.
  EXPECT_EQ(bw.GetScanline(0)[1], 0x40);
  TDibGraphic nib;
  nib.NewImage(3, 1, ifColor16, nullptr, 0, 0);
  nib.SetPixelIndex(0, 0, 0xA);
  nib.SetPixelIndex(1, 0, 0x5);
  // The left pixel of a pair sits in the high four bits.
  EXPECT_EQ(nib.GetScanline(0)[0], 0xA5);
  // Index 5 goes through the default palette, where 6-bit 42 has become 170.
  EXPECT_EQ(nib.GetPixel(1, 0), PackRgb(170, 0, 170));

  // A given palette is kept exactly, with the given resolution.
  TLogPalette pal{};
  // Entries 0 and 2 stay black from the zero initialisation. The version is left at 0 too, yet the
  // graphic's own copy must carry 0x300, as checked below.
  pal.palNumEntries = 3;
  pal.palPalEntry[1] = {10, 20, 30, 0};
  TDibGraphic p;
  p.NewImage(4, 4, ifColor256, &pal, 300, 300);
  EXPECT_EQ(p.LogPalette.palNumEntries, 3);
  EXPECT_EQ(p.LogPalette.palVersion, 0x300);
  EXPECT_EQ(p.BitmapInfo.bmiHeader.biClrUsed, 3u);
  // The palette is held twice, as LogPalette and as the colour table of BitmapInfo, which stores
  // blue first. Code that changes one has to keep the other in step.
  EXPECT_EQ(p.BitmapInfo.bmiColors[1].rgbBlue, 30);
  EXPECT_EQ(p.GetXResolution(), 300);
  // The colour is not in the palette, so Fill takes the nearest entry: the squared distance to
  // entry 1 is 1 + 1 + 1 = 3, against 1363 to black.
  p.Fill(PackRgb(9, 21, 29));
  EXPECT_EQ(p.GetPixelIndex(3, 3), 1);

  TDibGraphic v;
  v.NewImage(2, 2, ifColor256, nullptr, 0, 0);
  EXPECT_EQ(v.GetXResolution(), 96);
  EXPECT_EQ(v.LogPalette.palPalEntry[30].peGreen, 179);

  // A failure inside NewImage leaves the graphic empty. Sizes from files are
  // refused in checked arithmetic: the stride times the height of the widest
  // and tallest pictures does not fit 64 bits, and beyond the pixel limit
  // nothing is allocated.
  EXPECT_ANY_THROW(v.NewImage(0, 5, ifTrueColor, nullptr, 0, 0));
  EXPECT_TRUE(v.Empty());
  const int64_t limit = RasterImage::kMaxPixels;
  // The third pair is an ordinary product just past the limit, by 1000 pixels at most, so it tests
  // the limit itself and not the overflow check.
  for (auto [w, h] : {std::pair{INT32_MAX, INT32_MAX}, std::pair{1915505923, 2147435437},
                      std::pair{static_cast<int>(limit / 1000 + 1), 1000}}) {
    SCOPED_TRACE(std::to_string(w) + " x " + std::to_string(h));
    // Each round starts from a valid picture; otherwise Empty() would already hold before the
    // failing call and prove nothing.
    v.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
    EXPECT_ANY_THROW(v.NewImage(w, h, ifTrueColor, nullptr, 0, 0));
    EXPECT_TRUE(v.Empty());
  }
  // One bit a pixel keeps the largest allowed picture at an eighth of a byte per pixel. The check
  // for equality below also needs the limit to be a multiple of 8192, or the division would drop
  // some pixels.
  v.NewImage(static_cast<int>(limit / 8192), 8192, ifBlackWhite, nullptr, 0, 0);
  EXPECT_EQ(int64_t{v.Width()} * v.Height(), limit) << "the limit itself is allowed";
}

TEST(DibGraphicPixels, NearestPaletteEntry) {
  TDibGraphic g;
  g.NewImage(2, 1, ifGray16, nullptr, 0, 0);
  g.SetPixel(0, 0, 0x808080);
  // The greys are multiples of 17: 128 lies 8 away from 136 (index 8) and 9 away from 119 (index
  // 7).
  EXPECT_EQ(g.GetPixelIndex(0, 0), 8);  // 136 is nearer than 119

  // Equal distances: the lower index wins; the cache answers the second time.
  TLogPalette pal{};
  pal.palNumEntries = 4;
  pal.palPalEntry[0] = {0, 0, 0, 0};
  pal.palPalEntry[1] = {100, 0, 0, 0};
  pal.palPalEntry[2] = {0, 100, 0, 0};
  pal.palPalEntry[3] = {50, 50, 0, 0};
  TRgbToPaletteConverter conv(&pal);
  EXPECT_EQ(conv.FindNearest(PackRgb(50, 0, 0)), 0);   // 0 and 1 tie at 2500, 3 at 2500 too
  EXPECT_EQ(conv.FindNearest(PackRgb(75, 25, 0)), 1);  // 1 and 3 tie at 1250
  EXPECT_EQ(conv.FindNearest(PackRgb(0, 0, 0)), 0);  // exact
  // Three different colours make three misses. Black counts as one of them, so a cache slot not
  // yet filled must not pass for an answer to colour 0.
  EXPECT_EQ(conv.Misses, 3u);
  EXPECT_EQ(conv.FindNearest(PackRgb(75, 25, 0)), 1);
  EXPECT_EQ(conv.Hits, 1u);
  // Two colours sharing a cache slot replace each other and stay right.
  uint32_t a = 7, b = 7 + TRgbToPaletteConverter::CacheSize;
  EXPECT_EQ(conv.FindNearest(a), 0);
  EXPECT_EQ(conv.FindNearest(b), 0);
  EXPECT_EQ(conv.FindNearest(PackRgb(50, 50, 0)), 3);
  // The two colours of the shared slot and the last one miss, which takes the count from 3 to 6.
  // Had the slot compared only its position and not the whole colour, the second would have been a
  // hit.
  EXPECT_EQ(conv.Misses, 6u);
}

TEST(DibGraphicPixels, TransparentColor) {
  TDibGraphic g;
  g.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
  g.SetPixel(0, 0, 0x010203);
  g.SetPixel(1, 0, 0x040506);
  g.SetPixel(0, 1, 0x0A0B0C);
  g.SetPixel(1, 1, 0x0D0E0F);
  // The result has red in the lowest byte, the reverse of GetPixel, so 0x010203 comes out as
  // 0x030201. Modes 0 to 3 name the corners row by row from the top left; mode 4 takes the custom
  // colour, which is white until someone sets it.
  const uint32_t expect[] = {0x030201, 0x060504, 0x0C0B0A, 0x0F0E0D, 0xFFFFFF};
  for (uint8_t mode = 0; mode <= 4; ++mode) {
    g.TransparentPixel = mode;
    EXPECT_EQ(g.GetTransparentColor(), expect[mode]);
  }
  g.TransparentPixel = 5;
  EXPECT_THROW(g.GetTransparentColor(), std::runtime_error);
  uint8_t buf[7] = {1, 2, 3, 4, 5, 6, 7};
  // Only whole groups of three are swapped. Seven bytes hold two groups, and the seventh byte
  // stays where it is.
  TDibGraphic::SwapRedBlue(buf, 7);
  EXPECT_EQ(buf[0], 3);
  EXPECT_EQ(buf[5], 4);
  EXPECT_EQ(buf[6], 7);
}

TEST(DibGraphicCopy, AssignFramesAndErrors) {
  TDibGraphic a, b;
  RandomPicture(a, 5, 4, ifColor16, 1, nullptr, 0);
  // Set in the header directly, because NewImage replaces a resolution of 0 by a default. The copy
  // must take the field as it is and not send it through that rule.
  a.BitmapInfo.bmiHeader.biXPelsPerMeter = 0;  // a resolution of 0 stays 0
  a.FrameDelay = 70;
  for (int i = 0; i < 2; ++i) {
    auto f = std::make_unique<TDibGraphic>();
    RandomPicture(*f, 3, 3, ifTrueColor, 10 + i);
    a.Frames.push_back(std::move(f));
  }
  b.Assign(&a);
  EXPECT_EQ(Colors(b), Colors(a));
  EXPECT_EQ(b.BitmapInfo.bmiHeader.biXPelsPerMeter, 0);
  EXPECT_EQ(b.FrameDelay, 70);
  // Stops here on a wrong count, as the next line would otherwise ask for a frame that is not
  // there.
  ASSERT_EQ(b.GetFrameCount(), 2);
  EXPECT_EQ(Colors(*b.GetFrame(2)), Colors(*a.GetFrame(2)));

  // Frames count from 1. Selecting one copies its picture into the graphic itself, so the 5 x 4
  // palette picture becomes a 3 x 3 true colour one. With two frames, 0 and 3 are the nearest
  // wrong numbers on either side.
  b.SetCurrentFrame(2);
  EXPECT_EQ(b.CurrentFrame, 2);
  EXPECT_EQ(Colors(b), Colors(*a.GetFrame(2)));
  for (int n : {0, 3}) {
    try {
      b.SetCurrentFrame(n);
      FAIL();
    } catch (const ERiduruzoError& e) {
      EXPECT_EQ(std::string(e.what()), "Frame " + std::to_string(n) + " does not exist");
    }
  }

  // An empty source keeps the pixels and takes the frames away.
  TDibGraphic empty;
  std::vector<uint32_t> before = Colors(b);
  b.Assign(&empty);
  EXPECT_EQ(Colors(b), before);
  EXPECT_EQ(b.GetFrameCount(), 0);
  // A null source clears the graphic, unlike the empty source above, which leaves its pixels in
  // place.
  b.Assign(nullptr);
  EXPECT_TRUE(b.Empty());

  // A foreign graphic type with just enough overrides to be created. Its ClassName is what the
  // error message must quote.
  struct TMetafile : TGraphic {
    const char* ClassName() const override { return "TMetafile"; }
    void Draw(TCanvas&, const TRect&) override {}
    bool GetEmpty() const override { return true; }
    int GetWidth() const override { return 0; }
    int GetHeight() const override { return 0; }
    void SetWidth(int) override {}
    void SetHeight(int) override {}
    void LoadFromStream(std::istream&) override {}
    void SaveToStream(std::ostream&) override {}
  } meta;
  try {
    a.AssignTo(&meta);
    FAIL();
  } catch (const ERiduruzoError& e) {
    EXPECT_STREQ(e.what(), "Cannot assign a TDibGraphic to a TMetafile");
  }
  std::stringstream s;
  try {
    // The plain class has no way to put a second image into a stream; a format that can has to
    // override this, as the class below does.
    a.AppendToStream(s);
    FAIL();
  } catch (const ERiduruzoError& e) {
    EXPECT_STREQ(e.what(), "The TDibGraphic format does not support multiple images");
  }
  EXPECT_THROW(empty.CreateDIBHandle(), ERiduruzoError);
}

// A format class of two images per stream, to drive the multi-image paths.
struct TTwoImageGraphic : TDibGraphic {
  const char* ClassName() const override { return "TTwoImageGraphic"; }
  // Loading several images creates the frames through this, so they are of the same format class
  // and LoadImage below is the one that runs for them. The caller takes over the new object.
  TDibGraphic* NewInstance() const override { return new TTwoImageGraphic; }
  int GetImageCount(std::istream&) override { return 2; }
  // The picture records how it was loaded: its width is the image index and its pixel is the byte
  // that was read.
  void LoadImage(std::istream& s, int index) override {
    char c = 0;
    s.get(c);
    NewImage(index, 1, ifTrueColor, nullptr, 0, 0);
    // The cast through an unsigned byte keeps a character above 127 from turning into a negative
    // number and so a wrong colour.
    SetPixel(0, 0, static_cast<uint8_t>(c));
  }
  // The letters tell a first image from an appended one, and the width tells which picture was
  // written.
  void SaveToStream(std::ostream& s) override { s << "S" << Width(); }
  void AppendToStream(std::ostream& s) override { s << "A" << Width(); }
};

TEST(DibGraphicCopy, MultiImageStreams) {
  TTwoImageGraphic g;
  g.MultiLoad = true;
  std::stringstream in("x");
  g.LoadFromStream(in);
  ASSERT_EQ(g.GetFrameCount(), 2);
  EXPECT_EQ(g.GetFrame(2)->Width(), 2);
  // The stream holds a single character. Had the second frame read on from where the first
  // stopped, the read would have failed and the pixel would be 0.
  EXPECT_EQ(g.GetFrame(2)->GetPixel(0, 0), static_cast<uint32_t>('x'));  // each frame reads from the start
  EXPECT_STREQ(g.GetFrame(1)->ClassName(), "TTwoImageGraphic");
  EXPECT_EQ(g.CurrentFrame, 1);
  EXPECT_EQ(g.Width(), 1);

  TTwoImageGraphic single;
  std::stringstream in2("y");
  // Without MultiLoad only the chosen image is read, into the graphic itself, and no frame list is
  // built.
  single.ImageToLoad = 2;
  single.LoadFromStream(in2);
  EXPECT_EQ(single.GetFrameCount(), 0);
  EXPECT_EQ(single.Width(), 2);

  std::stringstream out;
  int freed = 0;
  // The callback is asked for pictures 1 to 3 and sets freeIt to hand each of them over to the
  // saver; freed goes up once per call. The pictures are plain TDibGraphic objects, which refuse
  // to append, so the saver has to write them through the class of g to get "S1A2A3".
  g.SaveImagesToStream(out, 3, [&](int n, bool& freeIt) -> TDibGraphic* {
    auto* p = new TDibGraphic;
    p->NewImage(n, 1, ifTrueColor, nullptr, 0, 0);
    freeIt = true;
    ++freed;
    return p;
  });
  EXPECT_EQ(out.str(), "S1A2A3");
  EXPECT_EQ(freed, 3);
}

// Every format written as BMP reads back in ImageMagick with our pixels and resolution.
TEST(DibGraphicBmp, EveryFormatReadsBackInImageMagick) {
  ASSERT_TRUE(HaveTool("convert"));
  TempDir dir;
  std::vector<std::string> files;
  std::vector<std::vector<uint32_t>> ours;
  for (TImageFormat f : kAllFormats) {
    TDibGraphic g;
    // At 13 pixels wide, the rows of all six formats need padding (39 bytes become 40 in true
    // colour, 7 become 8 at 4 bits), so a wrong stride would show as shifted pixels.
    RandomPicture(g, 13, 5, f, 100 + f, nullptr, 300);
    fs::path file = dir / ("f" + std::to_string(f) + ".bmp");
    SaveBmp(g, file);
    files.push_back(file.string());
    ours.push_back(Colors(g));
  }
  std::vector<MagickPicture> pics = MagickPictures(files);
  ASSERT_EQ(pics.size(), files.size());
  for (size_t i = 0; i < files.size(); ++i) {
    ASSERT_EQ(pics[i].Width, 13) << files[i];
    ASSERT_EQ(pics[i].Height, 5);
    EXPECT_EQ(pics[i].Pixels, ours[i]) << "format " << i;
  }
  // The file stores 11811 pixels per metre, slightly less than 300 per inch, hence the rounding.
  // The format ends in a space, and so does the expected output.
  std::vector<std::string> identify{"identify", "-units", "PixelsPerInch", "-format", "%[fx:round(resolution.x)] "};
  identify.insert(identify.end(), files.begin(), files.end());
  EXPECT_EQ(RunCommand(identify).output, "300 300 300 300 300 300 ");
}

TEST(DibGraphicBmp, PackedDibRoutes) {
  // A DIB with an all-grey 256-entry palette loads as grey; through a bitmap as colour.
  TDibGraphic grey;
  RandomPicture(grey, 7, 3, ifGray256, 5);
  std::vector<uint8_t> dib = grey.CreateDIBHandle();
  TDibGraphic fromDib;
  LoadDibFromDIBHandle(&fromDib, dib);
  EXPECT_EQ(fromDib.ImageFormat, ifGray256);
  EXPECT_EQ(Colors(fromDib), Colors(grey));
  EXPECT_EQ(fromDib.GetXResolution(), 72);

  TDibGraphic fromBitmap;
  LoadDibFromBitmapHandle(&fromBitmap, grey.ToImage());
  EXPECT_EQ(fromBitmap.ImageFormat, ifColor256);
  EXPECT_EQ(Colors(fromBitmap), Colors(grey));
  EXPECT_EQ(fromBitmap.LogPalette.palNumEntries, 256);

  TDibGraphic tc;
  RandomPicture(tc, 9, 4, ifTrueColor, 6);
  TDibGraphic back;
  LoadDibFromBitmapHandle(&back, tc.ToImage());
  EXPECT_EQ(back.ImageFormat, ifTrueColor);
  EXPECT_EQ(Colors(back), Colors(tc));
  // A null image must be refused with the graphic's own exception type rather than loaded as an
  // empty picture.
  EXPECT_THROW(LoadDibFromBitmapHandle(&back, QImage()), EInvalidGraphic);
  // Twenty bytes cannot hold the 40-byte header, so the loader has to check the length before it
  // reads a field.
  std::vector<uint8_t> shortDib(20);
  EXPECT_THROW(LoadDibFromDIBHandle(&back, shortDib), ERiduruzoError);
  // A header that promises more pixels than follow is refused before any memory is taken.
  std::vector<uint8_t> liar = tc.CreateDIBHandle();
  // Width and height lie at bytes 4 and 8 of the header. 30000 x 30000 true colour pixels claim
  // 2.7 billion bytes; INT32_MIN has no positive counterpart in 32 bits, so taking its absolute
  // value there would go wrong.
  for (int32_t side : {30000, INT32_MIN}) {
    std::memcpy(liar.data() + 4, &side, 4);
    std::memcpy(liar.data() + 8, &side, 4);
    try {
      LoadDibFromDIBHandle(&back, liar);
      FAIL();
    } catch (const ERiduruzoError& e) {
      EXPECT_STREQ(e.what(), "Invalid HDIB");
    }
    EXPECT_EQ(Colors(back), Colors(tc));  // the graphic keeps its picture
  }
  // 16-bit bit-field rows are sized too: 68 bytes once claimed 2 x 9568260
  // pixels and took the loader many seconds.
  const std::vector<uint8_t> fieldsLiar = {
      0x28, 0x00, 0x00, 0x00, 0x02, 0x00, 0x00, 0x00, 0x04, 0x00, 0x92, 0x00, 0x01, 0x00, 0x10, 0x00, 0x03,
      0x00, 0x00, 0x00, 0x10, 0x00, 0x00, 0x00, 0x13, 0x0b, 0x00, 0x00, 0x13, 0x0b, 0x00, 0x3d, 0x00, 0x00,
      0x00, 0x00, 0x4f, 0x96, 0x00, 0x00, 0x40, 0x60, 0x00, 0x00, 0x40, 0x00, 0x00, 0x00, 0x00, 0x00, 0xf8,
      0x00, 0x00, 0xe0, 0x07, 0x00, 0x00, 0x1f, 0x00, 0x00, 0x28, 0x4d, 0x72, 0x97, 0xbc, 0xe1, 0x06, 0x2b};
  ASSERT_EQ(fieldsLiar.size(), 68u);
  // Two 16-bit pixels make a row of 4 bytes, so 9568260 rows would need 38273040 bytes where the
  // whole block has 68.
  EXPECT_THROW(LoadDibFromDIBHandle(&back, fieldsLiar), ERiduruzoError);
  EXPECT_EQ(Colors(back), Colors(tc));

  // BMP file header of a palette picture.
  TDibGraphic c16;
  RandomPicture(c16, 3, 2, ifColor16, 2);
  std::vector<uint8_t> d16 = c16.CreateDIBHandle();
  // Header, 16 palette entries of 4 bytes, and two rows: 3 pixels of 4 bits need 2 bytes, padded
  // to 4.
  EXPECT_EQ(d16.size(), 40u + 64u + 8u);
  std::stringstream bmp;
  SaveDIBHandleToStream(d16, bmp);
  std::string bytes = bmp.str();
  ASSERT_EQ(bytes.size(), 14u + 40u + 64u + 8u);
  EXPECT_EQ(bytes.substr(0, 2), "BM");
  uint32_t offset;
  std::memcpy(&offset, bytes.data() + 10, 4);
  // The pixels start behind the 14-byte file header, the 40-byte header and the palette; an offset
  // of 54 would make a reader take the palette for pixels.
  EXPECT_EQ(offset, 54u + 64u);
}

TEST(DibGraphicBmp, BitFieldDibKeepsItsMasks) {
  ASSERT_TRUE(HaveTool("convert"));
  // 4 x 2 pixels of 16 bits in the 5-6-5 layout, rows bottom-up.
  const int w = 4, h = 2, stride = 8;
  // With bit fields, three 4-byte masks stand between the header and the pixels, where a palette
  // would be. Each size and offset below has to count those 12 bytes.
  std::vector<uint8_t> dib(40 + 12 + stride * h);
  TBitmapInfoHeader hdr;
  hdr.biSize = 40;
  hdr.biWidth = w;
  hdr.biHeight = h;
  hdr.biPlanes = 1;
  hdr.biBitCount = 16;
  hdr.biCompression = BI_BITFIELDS;
  hdr.biSizeImage = stride * h;
  hdr.biXPelsPerMeter = hdr.biYPelsPerMeter = 2835;
  std::memcpy(dib.data(), &hdr, 40);
  const uint32_t masks[3] = {0xF800, 0x07E0, 0x001F};
  std::memcpy(dib.data() + 40, masks, 12);
  const uint16_t top[4] = {0xF800, 0x07E0, 0x001F, 0xFFFF};  // red, green, blue, white
  const uint16_t bottom[4] = {0x0000, 0xF800, 0x0000, 0x07E0};
  std::memcpy(dib.data() + 52, bottom, 8);
  std::memcpy(dib.data() + 52 + stride, top, 8);

  // The copy goes to the writer, so dib is still as built here when it is loaded further down.
  std::vector<uint8_t> copy = dib;
  std::stringstream bmp;
  SaveDIBHandleToStream(copy, bmp);
  std::string bytes = bmp.str();
  uint32_t size, offset;
  std::memcpy(&size, bytes.data() + 2, 4);
  std::memcpy(&offset, bytes.data() + 10, 4);
  EXPECT_EQ(offset, 66u);  // behind the header and the three masks
  EXPECT_EQ(size, 66u + 16u);
  ASSERT_EQ(bytes.size(), size);

  TempDir dir;
  WriteFileBytes(dir / "bf.bmp", bytes);
  MagickPicture pic = MagickPictureOf({(dir / "bf.bmp").string()});
  ASSERT_EQ(pic.Width, 4);
  EXPECT_EQ(pic.At(0, 0), 0xFF0000u);
  EXPECT_EQ(pic.At(1, 0), 0x00FF00u);
  EXPECT_EQ(pic.At(2, 0), 0x0000FFu);
  // Pixel (3, 1) is the last of the bottom row, which shows that the rows were turned over. The
  // colours compared have each part fully on or off, so it does not matter how ImageMagick widens
  // 5 and 6 bits.
  EXPECT_EQ(pic.At(3, 1), 0x00FF00u);

  TDibGraphic g;
  LoadDibFromDIBHandle(&g, dib);
  EXPECT_EQ(g.ImageFormat, ifTrueColor);
  // Widened from 5 and 6 bits by shifting, as the system's bitmap reader does.
  EXPECT_EQ(g.GetPixel(0, 0), 0xF80000u);
  // White becomes 31 * 8 = 0xF8 and 63 * 4 = 0xFC, not 0xFF, as the shift leaves the low bits
  // zero.
  EXPECT_EQ(g.GetPixel(3, 0), 0xF8FCF8u);
  EXPECT_EQ(g.GetPixel(1, 1), 0xF80000u);
}

TEST(DibGraphicCanvas, DrawsTopDownOnBottomUpMemory) {
  TDibGraphic g;
  g.NewImage(6, 4, ifTrueColor, nullptr, 0, 0);
  g.Fill(0xFFFFFF);
  g.Canvas()->BrushColor = QColor(255, 0, 0);
  // The right and bottom edges are not part of the rectangle, so it covers exactly pixels (0, 0)
  // and (1, 0).
  g.Canvas()->FillRect(TRect{0, 0, 2, 1});
  g.Canvas()->Flush();
  EXPECT_EQ(g.GetPixel(0, 0), 0xFF0000u);
  EXPECT_EQ(g.GetPixel(1, 0), 0xFF0000u);
  EXPECT_EQ(g.GetPixel(0, 1), 0xFFFFFFu);
  // Had the canvas drawn straight onto the bottom-up rows, the red would have appeared in this
  // last row.
  EXPECT_EQ(g.GetPixel(0, 3), 0xFFFFFFu);

  // Palette memory takes the nearest entries of what was drawn.
  TDibGraphic p;
  p.NewImage(5, 3, ifColor16, nullptr, 0, 0);
  p.Canvas()->BrushColor = QColor(250, 80, 90);
  p.Canvas()->FillRect(TRect{4, 2, 5, 3});
  p.Canvas()->Flush();
  // The drawn colour lies 5 away in each part from entry 12, which is (255, 85, 85). The rectangle
  // is one pixel in the far corner, so the index also shows that neither axis is reversed.
  EXPECT_EQ(p.GetPixelIndex(4, 2), 12);
  EXPECT_EQ(p.GetPixelIndex(0, 0), 0);

  // Drawing one graphic on another, and a graphic assigned from a bitmap and back.
  TDibGraphic src;
  RandomPicture(src, 6, 4, ifColor256, 3);
  TDibGraphic dst;
  dst.NewImage(6, 4, ifTrueColor, nullptr, 0, 0);
  src.Draw(*dst.Canvas(), TRect{0, 0, 6, 4});
  dst.Canvas()->Flush();
  EXPECT_EQ(Colors(dst), Colors(src));

  TBitmap bmp;
  src.AssignTo(&bmp);
  // The bitmap has no palette, so the trip there and back keeps the colours but turns a 256 colour
  // picture into true colour.
  EXPECT_EQ(bmp.GetPixelFormat(), TPixelFormat::pf24bit);
  TDibGraphic again;
  again.Assign(&bmp);
  EXPECT_EQ(again.ImageFormat, ifTrueColor);
  EXPECT_EQ(Colors(again), Colors(src));

  // Transparent drawing leaves the destination where the transparent colour is.
  TDibGraphic t;
  t.NewImage(2, 1, ifTrueColor, nullptr, 0, 0);
  t.SetPixel(0, 0, 0x00FF00);
  t.SetPixel(1, 0, 0x123456);
  t.Transparent = true;
  t.TransparentPixel = 4;
  // Green reads the same with red and blue swapped, so the byte order of the transparent colour
  // plays no part here.
  t.CustomTransparentColor = 0x00FF00;
  TDibGraphic under;
  under.NewImage(2, 1, ifTrueColor, nullptr, 0, 0);
  under.Fill(0x0000FF);
  int drawn = 0;
  t.OnAfterDraw = [&](TObject*) { ++drawn; };
  t.Draw(*under.Canvas(), TRect{0, 0, 2, 1});
  under.Canvas()->Flush();
  EXPECT_EQ(under.GetPixel(0, 0), 0x0000FFu);
  EXPECT_EQ(under.GetPixel(1, 0), 0x123456u);
  EXPECT_EQ(drawn, 1);
}

TEST(DibGraphicCanvas, TextLandsTopDown) {
  // Qt keeps references to argc and argv for as long as the application object lives, so these
  // have to be static and not local to one run of the test.
  static int argc = 1;
  static char name[] = "trovisk_tests_imaging";
  static char* argv[] = {name, nullptr};
#if defined(TROVISK_SANITIZE_ADDRESS)
  // The system's font configuration keeps a few blocks for the process's life.
  __lsan::ScopedDisabler fontLibraryKeepsItsCaches;
#endif
  // Fonts need a QGuiApplication, and Qt allows one application object per process. One is made
  // only if there is none yet, and it stays until the process ends.
  static QGuiApplication* app = QCoreApplication::instance() ? nullptr : new QGuiApplication(argc, argv);
  (void)app;
  TDibGraphic g;
  g.NewImage(120, 60, ifTrueColor, nullptr, 0, 0);
  g.Fill(0xFFFFFF);
  TCanvas& c = *g.Canvas();
  c.Font.setPixelSize(16);
  c.PenColor = QColor(0, 0, 0);
  // The line height divides the picture: ink in rows above h counts as the text line, the rest as
  // misplaced.
  int h = c.TextHeight("Trovisk");
  EXPECT_GT(c.TextWidth("Trovisk"), 20);
  EXPECT_GT(h, 10);
  c.TextOut(2, 0, "Trovisk");
  c.Flush();
  // Ink only in the top text line, none below it: the rows are turned over once, right.
  int inkTop = 0, inkBelow = 0;
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x)
      if ((g.GetPixel(x, y) & 0xFF) < 128) ++(y < h ? inkTop : inkBelow);
  EXPECT_GT(inkTop, 20);
  EXPECT_EQ(inkBelow, 0);

  // Glyphs stand upright: a "T" has its widest ink row at the top of its ink.
  g.Fill(0xFFFFFF);
  c.TextOut(2, 0, "T");
  c.Flush();
  int first = -1, last = -1, widest = -1, most = 0;
  for (int y = 0; y < h; ++y) {
    int n = 0;
    for (int x = 0; x < g.Width(); ++x) n += (g.GetPixel(x, y) & 0xFF) < 128;
    if (n == 0) continue;
    if (first < 0) first = y;
    last = y;
    // The strict comparison keeps the topmost of several equally wide rows, so a crossbar a few
    // pixels thick counts from its first row.
    if (n > most) most = n, widest = y;
  }
  ASSERT_GE(first, 0);
  // The widest row must lie closer to the first ink row than to the last. An upside-down T would
  // have its bar at the bottom and fail.
  EXPECT_LT(widest - first, last - widest);
}

TEST(DibGraphicCanvas, Clipboard) {
  TDibGraphic g;
  RandomPicture(g, 4, 3, ifTrueColor, 8);
  uint16_t format = 0;
  QImage data;
  const TLogPalette* palette = nullptr;
  // All three arguments are results, set by the call; the image then goes to the clipboard as any
  // other program's bitmap would.
  g.SaveToClipboardFormat(format, data, palette);
  EXPECT_EQ(format, CF_BITMAP);
  Clipboard().SetBitmap(data);
  TDibGraphic pasted;
  pasted.Assign(&Clipboard());
  EXPECT_EQ(Colors(pasted), Colors(g));
  try {
    pasted.LoadFromClipboardFormat(7, &data, nullptr);
    FAIL();
  } catch (const EInvalidGraphic& e) {
    EXPECT_STREQ(e.what(), "Unknown clipboard format, 7");
  }
}

}  // namespace

namespace trovisk {
namespace {

TEST(DibGraphicSharing, ASharedPictureLivesWhileEitherHoldsItAndUnshareCopies) {
  auto a = std::make_unique<TDibGraphic>();
  a->NewImage(5, 3, ifColor256, nullptr, 200, 100);
  a->SetPixelIndex(1, 1, 7);
  TDibGraphic b;
  b.ShareImage(*a);
  EXPECT_TRUE(a->SharesPixels() && b.SharesPixels());
  // Sharing hands over the same buffer rather than an equal copy, so the pointers themselves are
  // compared.
  EXPECT_EQ(b.Bits, a->Bits);
  EXPECT_EQ(b.GetXResolution(), 200);
  EXPECT_EQ(b.GetPixelIndex(1, 1), 7);
  EXPECT_EQ(b.GetLogPalette()->palNumEntries, a->GetLogPalette()->palNumEntries);
  // A new picture of one leaves the other as it was.
  a->NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
  // b was not touched, but a has let go of the old buffer, so b is its only holder and no longer
  // counts as sharing.
  EXPECT_FALSE(b.SharesPixels());
  EXPECT_EQ(b.GetPixelIndex(1, 1), 7);
  a->ShareImage(b);
  // a had taken on b's picture. Unshare gives it a buffer of its own with the same pixels, which
  // is why writing 9 into a below leaves the 7 in b.
  a->Unshare();
  EXPECT_FALSE(a->SharesPixels());
  EXPECT_NE(a->Bits, b.Bits);
  a->SetPixelIndex(1, 1, 9);
  EXPECT_EQ(b.GetPixelIndex(1, 1), 7);
  a.reset();
  EXPECT_EQ(b.GetPixelIndex(1, 1), 7);
}

// A sharer on another thread reads the pixels and lets go; the flag that says
// so orders nothing, so only the holders' count may order the owner's writes
// after those reads (the thread tree reports a race otherwise).
TEST(DibGraphicSharing, ASharerLettingGoOnAnotherThreadComesBeforeTheOwnersWrites) {
  // A race depends on how the threads happen to run, so the meeting is repeated with fresh
  // objects.
  for (int round = 0; round < 20; ++round) {
    TDibGraphic owner;
    owner.NewImage(64, 64, ifTrueColor, nullptr, 0, 0);
    auto sharer = std::make_unique<TDibGraphic>();
    sharer->ShareImage(owner);
    std::atomic<bool> gone{false};
    std::atomic<unsigned> sum{0};
    std::thread reader([&] {
      unsigned total = 0;
      for (int y = 0; y < sharer->Height(); ++y) total += sharer->GetScanline(y)[0];
      sum.store(total, std::memory_order_relaxed);
      // The sharer goes before the flag is set, so the owner's loop ends only once the hold has
      // been given up. Both stores are relaxed on purpose: a stronger order would itself put the
      // reads before the writes and hide a mistake in the count.
      sharer.reset();
      gone.store(true, std::memory_order_relaxed);
    });
    while (!gone.load(std::memory_order_relaxed)) std::this_thread::yield();
    // Has to come before the direct write to Bits, which does not check by itself whether someone
    // else holds the buffer.
    owner.Unshare();
    std::memset(owner.Bits, 0x5A, static_cast<size_t>(owner.ScanlineSize) * 64);
    // Joined only after the write, since a join beforehand would order the two threads and leave
    // nothing to test.
    reader.join();
    EXPECT_FALSE(owner.SharesPixels());
    // The thread added up the first byte of each row of a new picture, which starts out zero. Any
    // trace of the 0x5A written by the owner would make the sum larger.
    EXPECT_EQ(sum.load(), 0u);
  }
}

}  // namespace
}  // namespace trovisk
