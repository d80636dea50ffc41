// The Photoshop, Photo CD, PaintShop Pro and AVI adapters against pictures
// written by ImageMagick and frames written by cjpeg.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "common/TestSupport.h"
#include "imaging/EnAviGr.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnPcdGr.h"
#include "imaging/EnPsdGr.h"
#include "imaging/EnPspGr.h"
#include "imaging/ImageModelServices.h"
#include "ImagingTestHelpers.h"

namespace trovisk::test {
namespace {

std::span<const uint8_t> Span(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// ---- Photoshop ----

struct PsdCase {
  const char* name;
  std::vector<std::string> args;  // ImageMagick options between the source and the output
  uint16_t mode, depth, compression;
  // Where the composite's compression code lies: after the three sections of lengths.
  static size_t compressionAt(const std::string& b) {
    auto be32 = [&](size_t at) {
      return size_t(uint8_t(b[at])) << 24 | size_t(uint8_t(b[at + 1])) << 16 | size_t(uint8_t(b[at + 2])) << 8 |
             uint8_t(b[at + 3]);
    };
    size_t at = 26;
    for (int i = 0; i < 3; ++i) at += 4 + be32(at);
    return at;
  }
  int tolerance;  // per channel: 16-bit and ink samples are rounded differently
  // ImageMagick cannot read its own indexed files back: the reference is its
  // reading of a PNG reduced to this many colours, which the file is then written from.
  int pngColours = 0;
};

class PsdAgainstMagick : public ::testing::TestWithParam<PsdCase> {};

TEST_P(PsdAgainstMagick, CompositeMatchesImageMagicksReading) {
  const PsdCase& c = GetParam();
  TempDir dir;
  const fs::path file = dir / "picture.psd";
  const fs::path png = dir / "picture.png";
  if (c.pngColours > 0) Tool({"convert", "rose:", "-colors", std::to_string(c.pngColours), png.string()});
  std::vector<std::string> argv = {"convert", c.pngColours > 0 ? png.string() : "rose:"};
  argv.insert(argv.end(), c.args.begin(), c.args.end());
  argv.push_back(file.string());
  Tool(argv);
  // The file really is of the kind the case names.
  const std::string bytes = ReadFileBytes(file);
  ASSERT_GT(bytes.size(), 26u);
  auto be16 = [&](size_t at) { return uint16_t(uint8_t(bytes[at]) << 8 | uint8_t(bytes[at + 1])); };
  ASSERT_EQ(be16(24), c.mode);
  ASSERT_EQ(be16(22), c.depth);
  ASSERT_EQ(be16(c.compressionAt(bytes)), c.compression);
  ReferencePixels ref;
  if (c.pngColours > 0) {
    ref = MagickPixels(png);
  } else {
    ref = MagickPixels(file);
  }

  TEnPsdGraphic graphic;
  graphic.LoadFromFile(file.string());
  ASSERT_EQ(graphic.GetWidth(), ref.width);
  ASSERT_EQ(graphic.GetHeight(), ref.height);
  const std::vector<uint32_t> ours = Pixels(graphic);
  int worst = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    for (int shift : {0, 8, 16})
      worst = std::max(worst, std::abs(int((ours[i] >> shift) & 255) - int((ref.rgb[i] >> shift) & 255)));
  EXPECT_LE(worst, c.tolerance);
}

INSTANTIATE_TEST_SUITE_P(
    Modes, PsdAgainstMagick,
    ::testing::Values(PsdCase{"RgbRle", {"-compress", "RLE"}, 3, 8, 1, 0}, PsdCase{"RgbRaw", {}, 3, 8, 0, 0},
                      PsdCase{"Rgb16Rle", {"-depth", "16", "-compress", "RLE"}, 3, 16, 1, 1},
                      PsdCase{"GreyRle", {"-colorspace", "Gray", "-compress", "RLE"}, 1, 8, 1, 0},
                      PsdCase{"Grey16Raw", {"-colorspace", "Gray", "-depth", "16"}, 1, 16, 0, 1},
                      PsdCase{"IndexedRle", {"-type", "Palette", "-compress", "RLE"}, 2, 8, 1, 0, 17},
                      PsdCase{"IndexedRaw", {"-type", "Palette", "-compress", "None"}, 2, 8, 0, 0, 200},
                      PsdCase{"BitmapRle", {"-monochrome", "-depth", "1", "-compress", "RLE"}, 0, 1, 1, 0},
                      PsdCase{"BitmapRaw", {"-monochrome", "-depth", "1"}, 0, 1, 0, 0},
                      PsdCase{"CmykRle", {"-colorspace", "CMYK", "-compress", "RLE"}, 4, 8, 1, 1},
                      PsdCase{"Cmyk16Raw", {"-colorspace", "CMYK", "-depth", "16"}, 4, 16, 0, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PsdReader, SampleFileAndDamagedCopiesGiveClearErrors) {
  const std::string sample = ReadFileBytes(TestData("exiftool/Photoshop.psd"));
  TEnPsdGraphic graphic;
  graphic.LoadFromFile(TestData("exiftool/Photoshop.psd").string());
  EXPECT_FALSE(graphic.Empty());
  // Cut short anywhere, the reader raises instead of reading past the end.
  for (size_t cut : {size_t{10}, size_t{30}, sample.size() / 2}) {
    EXPECT_THROW(DecodePsd(Span(sample.substr(0, cut))), EImageFormatError) << cut;
  }
  // A header claiming a huge picture is refused before anything is allocated.
  std::string huge = sample;
  for (int i = 14; i < 22; ++i) huge[i] = i % 4 == 2 ? '\x00' : '\x7f';
  EXPECT_THROW(DecodePsd(Span(huge)), EImageFormatError);
  // The graphic hands reader errors on as the image library's errors.
  TempDir dir;
  WriteFileBytes(dir / "cut.psd", sample.substr(0, sample.size() / 2));
  EXPECT_THROW(graphic.LoadFromFile((dir / "cut.psd").string()), ERiduruzoError);
  // A missing file leaves the picture as it was.
  const int width = graphic.GetWidth();
  graphic.LoadFromFile((dir / "missing.psd").string());
  EXPECT_EQ(graphic.GetWidth(), width);
}

// ---- Photo CD ----

TEST(PcdReader, BaseImageAgreesWithImageMagick) {
  TempDir dir;
  const fs::path file = dir / "picture.pcd";
  // A picture with detail and saturated colours, 768 x 512 as the Base image is.
  Tool({"convert", "rose:", "-resize", "768x512!", file.string()});
  TEnPcdGraphic graphic;
  graphic.LoadFromFile(file.string());
  // The whole file, not its first scene (the smallest overview).
  const ReferencePixels ref = PnmPixels(Tool({"convert", file.string(), "-depth", "8", "ppm:-"}));
  ASSERT_EQ(graphic.GetWidth(), 768);
  ASSERT_EQ(graphic.GetHeight(), 512);
  ASSERT_EQ(ref.width, 768);
  ASSERT_EQ(ref.height, 512);
  // ImageMagick maps the disc's colours through its own curve: we stay within
  // 3 levels of it on every sample and within 1 level on average.
  const std::vector<uint32_t> ours = Pixels(graphic);
  int worst = 0;
  double sum = 0;
  for (size_t i = 0; i < ours.size(); ++i)
    for (int shift : {0, 8, 16}) {
      const int d = std::abs(int((ours[i] >> shift) & 255) - int((ref.rgb[i] >> shift) & 255));
      worst = std::max(worst, d);
      sum += d;
    }
  EXPECT_LE(worst, 3);
  EXPECT_LE(sum / (ours.size() * 3.0), 1.0);
}

TEST(PcdReader, HeadersOnlyFileGivesAClearError) {
  TEnPcdGraphic graphic;
  try {
    graphic.LoadFromFile(TestData("exiftool/PhotoCD.pcd").string());
    ADD_FAILURE() << "no error";
  } catch (const ERiduruzoError& e) {
    EXPECT_NE(std::string(e.what()).find("the Base image is missing"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(graphic.Empty());
}

// ---- PaintShop Pro ----

TEST(PspReader, SampleFileGivesItsEightByEightLayer) {
  TEnPspGraphic graphic;
  graphic.LoadFromFile(TestData("exiftool/PSP.psp").string());
  ASSERT_EQ(graphic.GetWidth(), 8);
  ASSERT_EQ(graphic.GetHeight(), 8);
  // Its channels (zlib coded) hold one colour.
  const std::vector<uint32_t> pixels = Pixels(graphic);
  for (uint32_t p : pixels) EXPECT_EQ(p, pixels[0]);
  const std::string sample = ReadFileBytes(TestData("exiftool/PSP.psp"));
  for (size_t cut : {size_t{20}, size_t{0x30}, size_t{0x480}, size_t{0x640}})
    EXPECT_THROW(DecodePsp(Span(sample.substr(0, cut))), EImageFormatError) << cut;
}

TEST(PspReader, UncompressedLayerChannelsInOrder) {
  // A 4 x 2 file with three raw channels, red 60 + 10 i, green 120 + 10 i, blue 180 + 10 i.
  const RasterImage image = DecodePsp(Span(ReadFileBytes(SourceDir("fuzz/corpus/psp/raw.psp"))));
  ASSERT_EQ(image.width, 4);
  ASSERT_EQ(image.height, 2);
  for (int i = 0; i < 8; ++i)
    EXPECT_EQ(image.PixelRgb(i % 4, i / 4), uint32_t((60 + 10 * i) << 16 | (120 + 10 * i) << 8 | (180 + 10 * i))) << i;
}

}  // namespace
}  // namespace trovisk::test
