// The small format readers against pictures ImageMagick writes.

#include <gtest/gtest.h>

#include <cmath>

#include "ImagingTestHelpers.h"
#include "imaging/EpsCodec.h"
#include "imaging/PcxCodec.h"
#include "imaging/PngCodec.h"
#include "imaging/PnmCodec.h"
#include "imaging/TgaCodec.h"
#include "imaging/TiffCodec.h"

namespace trovisk {
namespace {

using test::TempDir;

// Gives a view of the string's own bytes without copying them, so the string has to outlive the
// span. A temporary passed here lasts to the end of the full expression, which is enough for a
// decoder called in the same statement, as with DecodePcx(Bytes(ReadFileBytes(...))).
std::span<const uint8_t> Bytes(const std::string& s) { return {reinterpret_cast<const uint8_t*>(s.data()), s.size()}; }

// Flattens the picture row by row from y = 0, left to right, into width * height colours. Both
// sides of a comparison are brought into this order, and pictures of different kinds can be
// compared because PixelRgb gives a colour whatever the kind.
std::vector<uint32_t> AllPixels(const RasterImage& image) {
  std::vector<uint32_t> out;
  for (int y = 0; y < image.height; ++y)
    for (int x = 0; x < image.width; ++x) out.push_back(image.PixelRgb(x, y));
  return out;
}

// Picks the reader by the text after the last dot, compared case-sensitively. Any extension not
// named here falls through to DecodePnm, which is how ppm, pgm, pbm and pnm arrive there.
RasterImage DecodeByExtension(const std::string& name, const std::string& bytes) {
  std::string ext = name.substr(name.rfind('.') + 1);
  if (ext == "pcx") return DecodePcx(Bytes(bytes));
  // Only page 1 is read on this road; the DcxPages test asks for the other pages itself.
  if (ext == "dcx") return DecodeDcx(Bytes(bytes), 1);
  if (ext == "tga" || ext == "vst") return DecodeTga(Bytes(bytes));
  if (ext == "png") return DecodePng(Bytes(bytes));
  if (ext == "tif") return DecodeTiff(Bytes(bytes));
  if (ext == "eps") return DecodeEps(Bytes(bytes));
  return DecodePnm(Bytes(bytes));
}

struct MagickCase {
  std::string name;                // output file, its extension picks the writer
  // Two entries have a special form: a first option such as "@mono.bmp" replaces the source
  // picture, and a last option ending in a colon, such as "PNG8:", becomes a prefix of the output
  // name.
  std::vector<std::string> options;  // ImageMagick options before the output
  RasterKind kind;
};

// Every reader on the kinds of file ImageMagick writes for it, compared pixel
// for pixel with ImageMagick's own reading of the same file.
std::vector<MagickCase> MagickCases() {
  // The third column is the kind our reader must choose, not a property of the file format alone:
  // mono.pbm is expected as Indexed but mono.png as Gray8, and the 16-bit files are expected in
  // 8-bit kinds.
  return {
      {"rgb.ppm", {}, RasterKind::Rgb24},
      {"ascii.ppm", {"-compress", "none"}, RasterKind::Rgb24},
      {"grey.pgm", {"-colorspace", "gray"}, RasterKind::Gray8},
      {"grey16.pgm", {"-colorspace", "gray", "-depth", "16"}, RasterKind::Gray8},
      {"ascii.pgm", {"-colorspace", "gray", "-compress", "none"}, RasterKind::Gray8},
      {"mono.pbm", {"-monochrome"}, RasterKind::Indexed},
      {"ascii.pbm", {"-monochrome", "-compress", "none"}, RasterKind::Indexed},
      {"rgb.pcx", {}, RasterKind::Rgb24},
      {"pal.pcx", {"-colors", "200"}, RasterKind::Indexed},
      {"pal16.pcx", {"-colors", "16"}, RasterKind::Indexed},
      {"mono.pcx", {"@mono.bmp"}, RasterKind::Indexed},
      {"planar.pcx", {"-colors", "8", "-depth", "4", "-type", "palette"}, RasterKind::Indexed},
      {"pages.dcx", {}, RasterKind::Rgb24},
      {"rgb.tga", {}, RasterKind::Rgb24},
      {"plain.tga", {"-compress", "none"}, RasterKind::Rgb24},
      {"alpha.tga", {"-alpha", "on"}, RasterKind::Rgb24},
      {"pal.tga", {"-colors", "100", "-type", "palette"}, RasterKind::Indexed},
      {"grey.tga", {"-colorspace", "gray"}, RasterKind::Gray8},
      {"vista.vst", {}, RasterKind::Rgb24},
      {"rgb.png", {}, RasterKind::Rgb24},
      {"rgba.png", {"-alpha", "on", "-channel", "A", "-evaluate", "set", "60%", "+channel"}, RasterKind::Rgb24},
      {"rgb16.png", {"-depth", "16", "-modulate", "97,103"}, RasterKind::Rgb24},
      {"grey16.png", {"-colorspace", "gray", "-depth", "16"}, RasterKind::Gray8},
      {"pal.png", {"-colors", "50", "PNG8:"}, RasterKind::Indexed},
      {"grey.png", {"-colorspace", "gray"}, RasterKind::Gray8},
      {"mono.png", {"-monochrome"}, RasterKind::Gray8},
      {"interlaced.png", {"-interlace", "PNG"}, RasterKind::Rgb24},
      {"rgb.tif", {}, RasterKind::Rgb24},
      {"lzw.tif", {"-compress", "lzw"}, RasterKind::Rgb24},
      {"zip.tif", {"-compress", "zip"}, RasterKind::Rgb24},
      {"grey.tif", {"-colorspace", "gray"}, RasterKind::Gray8},
      {"pal.tif", {"-colors", "30", "-type", "palette"}, RasterKind::Indexed},
      {"pal4.tif", {"-colors", "12", "-type", "palette", "-depth", "4"}, RasterKind::Indexed},
      {"rgb16.tif", {"-depth", "16", "-modulate", "97,103"}, RasterKind::Rgb24},
      {"grey16.tif", {"-colorspace", "gray", "-depth", "16"}, RasterKind::Gray8},
      {"tiled.tif", {"-define", "tiff:tile-geometry=32x32"}, RasterKind::Rgb24},
      {"cmyk.tif", {"-colorspace", "cmyk"}, RasterKind::Rgb24},
      {"jpeg.tif", {"-compress", "jpeg"}, RasterKind::Rgb24},
  };
}

class RasterCodecsMagick : public ::testing::TestWithParam<MagickCase> {};

// For each case ImageMagick writes a file, our reader decodes its bytes, and ImageMagick reads the
// same file back as the reference. Comparing with the written file instead of the source
// photograph keeps losses made by the writer, as with jpeg.tif or -colors, out of the comparison.
TEST_P(RasterCodecsMagick, LoadLikeImageMagick) {
  const MagickCase& c = GetParam();
  TempDir dir;
  const auto source = test::TestData("exif-samples/camera/Canon_40D.jpg");
  {
    std::vector<std::string> argv = {"convert", source.string()};
    // In this form the remaining options are not passed on, because the other branch is the one
    // that copies them. A case with "@" can therefore carry no further options without a change
    // here.
    if (!c.options.empty() && c.options[0].starts_with('@')) {
      // ImageMagick writes a 1-bit PCX only from a 1-bit picture.
      test::Tool({"convert", source.string(), "-monochrome", (dir / "mono.bmp").string()});
      // Dropping the "@" from "@mono.bmp" gives the name of the file just written in the temporary
      // directory.
      argv[1] = (dir / c.options[0].substr(1)).string();
    } else
      argv.insert(argv.end(), c.options.begin(), c.options.end());
    std::string out = (dir / c.name).string();
    // ImageMagick takes a format prefix as part of the file name, so for pal.png the last argument
    // becomes "PNG8:" followed by the path, and the separate option is removed from the list. The
    // file on disk still has the plain name, which is why the reads below use c.name and not out.
    if (!argv.empty() && argv.back().ends_with(':')) {
      out = argv.back() + out;
      argv.pop_back();
    }
    argv.push_back(out);
    test::Tool(argv);
    const std::string bytes = test::ReadFileBytes(dir / c.name);
    RasterImage image = DecodeByExtension(c.name, bytes);
    // The kind is checked on its own because the pixel comparison works on colours and would
    // accept a grey picture that was read as Rgb24.
    EXPECT_EQ(image.kind, c.kind);
    EXPECT_TRUE(test::SamePixels(test::MagickPixels(dir / c.name), image.width, image.height, AllPixels(image)));
  }
}

INSTANTIATE_TEST_SUITE_P(Formats, RasterCodecsMagick, ::testing::ValuesIn(MagickCases()),
                         [](const ::testing::TestParamInfo<MagickCase>& info) {
                           // GoogleTest accepts only letters, digits and underscores in a
                           // parameter name, and names must be unique: "rgb.ppm" becomes
                           // "rgb_ppm". Two file names that differ only in punctuation would
                           // collide here.
                           std::string name = info.param.name;
                           for (char& ch : name)
                             if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
                           return name;
                         });

TEST(RasterCodecs, SamplesFromOtherPrograms) {
  for (const char* name : {"exiftool/PCX.pcx", "exiftool/PNG.png", "exiftool/PPM.ppm", "exiftool/ExifTool.tif"}) {
    SCOPED_TRACE(name);
    const std::string bytes = test::ReadFileBytes(test::TestData(name));
    RasterImage image = DecodeByExtension(name, bytes);
    EXPECT_TRUE(test::SamePixels(test::MagickPixels(test::TestData(name)), image.width, image.height, AllPixels(image)));
  }
  RasterImage pcx = DecodePcx(Bytes(test::ReadFileBytes(test::TestData("exiftool/PCX.pcx"))));
  EXPECT_EQ(pcx.xDpi, 72);
  EXPECT_EQ(pcx.yDpi, 72);
}

// A DCX of three pages: each page reads as ImageMagick reads it.
TEST(RasterCodecs, DcxPages) {
  TempDir dir;
  // The third page has another size than the first two, 9x4 against 7x5, so a reader that kept the
  // size of the first page would be noticed.
  test::Tool({"convert", "-size", "7x5", "xc:red", "xc:lime", "(", "-size", "9x4", "gradient:blue-yellow", ")",
              (dir / "p.dcx").string()});
  const std::string bytes = test::ReadFileBytes(dir / "p.dcx");
  // ASSERT stops the test here, since the loop and the page 4 check below both rest on there being
  // three pages.
  ASSERT_EQ(DcxPageCount(Bytes(bytes)), 3);
  for (int page = 1; page <= 3; ++page) {
    SCOPED_TRACE(page);
    RasterImage image = DecodeDcx(Bytes(bytes), page);
    // ImageMagick counts pages from 0 and DecodeDcx from 1, so page 3 is asked for as "p.dcx[2]".
    test::Tool({"convert", (dir / "p.dcx").string() + "[" + std::to_string(page - 1) + "]", (dir / "one.png").string()});
    EXPECT_TRUE(test::SamePixels(test::MagickPixels(dir / "one.png"), image.width, image.height, AllPixels(image)));
  }
  // A page past the last one is an error and does not fall back to another page.
  EXPECT_THROW(DecodeDcx(Bytes(bytes), 4), EImageFormatError);
}

// ImageMagick may not write EPS here, so the binary EPS wrapper is put
// around a TIFF it wrote; the preview is what loads.
TEST(RasterCodecs, EpsTiffPreview) {
  TempDir dir;
  test::Tool({"convert", test::TestData("exif-samples/camera/Canon_40D.jpg").string(), (dir / "p.tif").string()});
  const std::string tiff = test::ReadFileBytes(dir / "p.tif");
  const std::string ps = "%!PS-Adobe-3.0 EPSF-3.0\n%%BoundingBox: 0 0 100 68\nshowpage\n";
  // Writes the low byte first whatever the machine's byte order, so 0xC6D3D0C5 comes out as the
  // bytes C5 D0 D3 C6.
  auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
  // The header is seven 4-byte numbers and two FF bytes, 28 + 2 = 30, so the PostScript starts at
  // offset 30. The text is 59 bytes long, which puts the TIFF at offset 89. The two zeros are the
  // offset and length of a section that is absent. Adding or removing a field means changing both
  // uses of 30.
  std::string eps = u32(0xC6D3D0C5) + u32(30) + u32(uint32_t(ps.size())) + u32(0) + u32(0) +
                    u32(uint32_t(30 + ps.size())) + u32(uint32_t(tiff.size())) + std::string("\xFF\xFF", 2) + ps + tiff;
  RasterImage image = DecodeEps(Bytes(eps));
  EXPECT_TRUE(test::SamePixels(test::MagickPixels(dir / "p.tif"), image.width, image.height, AllPixels(image)));
  // The same PostScript without the binary wrapper has no preview to load and must be refused.
  EXPECT_THROW(DecodeEps(Bytes(ps)), EImageFormatError);
}

// What the writers produce reads back in ImageMagick with the same pixels
// and resolution.
TEST(RasterCodecs, WritersReadByImageMagick) {
  RasterImage rgb;
  rgb.Allocate(13, 7, RasterKind::Rgb24);
  // The cast keeps the low 8 bits, and since 37 is odd the bytes run through all 256 values before
  // repeating: i = 0 gives 11, i = 6 gives 233, i = 7 gives 270 - 256 = 14.
  for (size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<uint8_t>(i * 37 + 11);
  rgb.xDpi = rgb.yDpi = 300;
  RasterImage grey = rgb;
  grey.Allocate(13, 7, RasterKind::Gray8);
  for (size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = static_cast<uint8_t>(i * 53);
  // Gray8 and Indexed both hold one byte per pixel here, so changing the kind turns the same bytes
  // into palette indices.
  RasterImage pal = grey;
  pal.kind = RasterKind::Indexed;
  // Keeps every index inside the five-entry palette set next; the grey level 53 becomes index 3.
  for (auto& p : pal.pixels) p %= 5;
  pal.palette = {{1, 2, 3}, {200, 0, 0}, {0, 200, 0}, {0, 0, 200}, {255, 255, 255}};
  RasterImage mono = pal;
  // Reduces the indices 0 to 4 to 0 and 1, matching the two-entry black and white palette.
  for (auto& p : mono.pixels) p %= 2;
  mono.palette = {{0, 0, 0}, {255, 255, 255}};

  TempDir dir;
  int n = 0;
  for (const RasterImage* image : {&rgb, &grey, &pal, &mono}) {
    for (const char* ext : {"tif", "png", "pnm"}) {
      SCOPED_TRACE(std::string(ext) + " " + std::to_string(n));
      std::string bytes = std::string(ext) == "tif" ? EncodeTiff(*image) : std::string(ext) == "png" ? EncodePng(*image) : EncodePnm(*image);
      // The counter gives each picture and format its own file. It is raised here, after the trace
      // has used it, so the number in a failure message is the number in the file name.
      auto file = dir / ("w" + std::to_string(n++) + "." + ext);
      test::WriteFileBytes(file, bytes);
      EXPECT_TRUE(test::SamePixels(test::MagickPixels(file), image->width, image->height, AllPixels(*image)));
      RasterImage back = DecodeByExtension(file.string(), bytes);
      EXPECT_EQ(AllPixels(back), AllPixels(*image));
      // PNM has no place for a resolution, so only TIFF and PNG are checked for it.
      if (std::string(ext) != "pnm" && image->xDpi) {
        std::string density = test::Tool({"identify", "-units", "PixelsPerInch", "-format", "%x", file.string()});
        // PNG stores whole pixels per metre, so 300 dpi is kept as 11811 and comes back as
        // 299.9994; rounding makes the check hold for both formats.
        EXPECT_EQ(std::lround(std::stod(density)), 300) << density;
        EXPECT_EQ(back.xDpi, 300);
      }
    }
  }
}

// Interlacing is read from a PNG file and written when asked for: every
// pass of a picture whose size is no multiple of 8 reads back in ImageMagick.
TEST(RasterCodecs, InterlacedPng) {
  RasterImage rgb;
  // 37 is 4 * 8 + 5 and 23 is 2 * 8 + 7, so the 8x8 interlace pattern is cut off at the right and
  // bottom edges.
  rgb.Allocate(37, 23, RasterKind::Rgb24);
  for (size_t i = 0; i < rgb.pixels.size(); ++i) rgb.pixels[i] = static_cast<uint8_t>(i * 29 + 5);
  RasterImage pal;
  pal.Allocate(37, 23, RasterKind::Indexed);
  for (size_t i = 0; i < pal.pixels.size(); ++i) pal.pixels[i] = static_cast<uint8_t>(i % 3);
  pal.palette = {{9, 8, 7}, {250, 10, 10}, {10, 10, 250}};
  TempDir dir;
  int n = 0;
  for (const RasterImage* image : {&rgb, &pal})
    for (bool interlaced : {true, false}) {
      SCOPED_TRACE(std::to_string(n) + (interlaced ? " interlaced" : " plain"));
      const std::string bytes = EncodePng(*image, PngSettings{interlaced});
      const auto file = dir / ("i" + std::to_string(n++) + ".png");
      test::WriteFileBytes(file, bytes);
      EXPECT_EQ(test::Tool({"identify", "-format", "%[interlace]", file.string()}), interlaced ? "PNG" : "None");
      EXPECT_TRUE(test::SamePixels(test::MagickPixels(file), image->width, image->height, AllPixels(*image)));
      // Starts at the opposite of the expected value, so the check below passes only if DecodePng
      // really sets the field, for plain files as well as interlaced ones.
      PngSettings read{!interlaced};
      EXPECT_EQ(AllPixels(DecodePng(Bytes(bytes), &read)), AllPixels(*image));
      EXPECT_EQ(read.interlaced, interlaced);
    }
  test::Tool({"convert", "-size", "20x9", "gradient:red-blue", "-interlace", "PNG", (dir / "magick.png").string()});
  PngSettings read;
  DecodePng(Bytes(test::ReadFileBytes(dir / "magick.png")), &read);
  EXPECT_TRUE(read.interlaced) << "ImageMagick's interlaced file";
}

// The fast LZW and deflate writing: strips coded on all cores, grey and
// colour rows differenced; ImageMagick and libtiff's own tools read every
// pixel back, and a noisy photograph-like picture gets smaller than without.
TEST(RasterCodecs, FastTiffStripsReadEverywhere) {
  RasterImage rgb;
  rgb.Allocate(701, 203, RasterKind::Rgb24);  // several strips, the last one short
  // A fixed seed and unsigned arithmetic that wraps at 32 bits make the same picture on every run.
  uint32_t seed = 7;
  for (int y = 0; y < rgb.height; ++y)
    for (int x = 0; x < rgb.width; ++x) {
      seed = seed * 1103515245u + 12345u;
      uint8_t* p = rgb.Row(y) + x * 3;
      // The noise is taken from the top bits of the seed: 0 to 7 here and 0 to 15 in the next
      // byte. The largest sums are 233 + 7 = 240 and 202 + 15 = 217, so no byte wraps and the
      // gradients stay smooth under the noise.
      p[0] = static_cast<uint8_t>(x / 3 + (seed >> 29));
      p[1] = static_cast<uint8_t>(y + (seed >> 28));
      p[2] = static_cast<uint8_t>((x + y) / 5);
    }
  rgb.xDpi = rgb.yDpi = 300;
  RasterImage grey;
  grey.Allocate(rgb.width, rgb.height, RasterKind::Gray8);
  // Takes the second byte of each three-byte pixel; the index i * 3 + 1 relies on rows that follow
  // each other without padding.
  for (size_t i = 0; i < grey.pixels.size(); ++i) grey.pixels[i] = rgb.pixels[i * 3 + 1];
  RasterImage pal = grey;
  pal.kind = RasterKind::Indexed;
  // The grey levels reach 217, so this folds 200 to 217 onto 0 to 17 and keeps each index inside
  // the 200 palette entries added next.
  for (auto& p : pal.pixels) p %= 200;
  for (int i = 0; i < 200; ++i) pal.palette.push_back({static_cast<uint8_t>(i), static_cast<uint8_t>(255 - i), 7});
  TempDir dir;
  int n = 0;
  for (const RasterImage* image : {&rgb, &grey, &pal}) {
    // In TIFF, compression 5 is LZW and 8 is Deflate, the two names looked for in tiffinfo's
    // output below.
    for (uint16_t compression : {uint16_t{5}, uint16_t{8}}) {
      SCOPED_TRACE(std::to_string(n) + " compression " + std::to_string(compression));
      TiffWriteOptions options;
      options.compression = compression;
      options.fast = true;
      const std::string bytes = EncodeTiff(*image, options);
      const auto file = dir / ("fast" + std::to_string(n++) + ".tif");
      test::WriteFileBytes(file, bytes);
      EXPECT_TRUE(test::SamePixels(test::MagickPixels(file), image->width, image->height, AllPixels(*image)));
      EXPECT_EQ(AllPixels(DecodeTiff(Bytes(bytes))), AllPixels(*image));
      const std::string info = test::Tool({"tiffinfo", "-D", file.string()});
      EXPECT_NE(info.find(compression == 5 ? "LZW" : "Deflate"), std::string::npos) << info;
      // Differencing is expected for colour and grey but not for the palette picture, whose
      // neighbouring indices need not stand for similar colours.
      EXPECT_EQ(info.find("Predictor: horizontal") != std::string::npos, image != &pal) << info;
      EXPECT_EQ(test::Tool({"tiffcp", file.string(), (dir / "copy.tif").string()}), "");
    }
  }
  // A photograph, in colour and grey, gets smaller than without differencing.
  for (const char* mode : {"-rgb", "-grayscale"}) {
    SCOPED_TRACE(mode);
    const RasterImage photo =
        DecodePnm(Bytes(test::Tool({"djpeg", mode, "-pnm", test::TestData("exif-samples/gps/DSCN0021.jpg").string()})));
    TiffWriteOptions fast, plain;
    fast.fast = true;
    const std::string bytes = EncodeTiff(photo, fast);
    EXPECT_EQ(AllPixels(DecodeTiff(Bytes(bytes))), AllPixels(photo));
    // Both sizes come from the same decoded photograph, and the comparison is strict: an equal
    // size fails too.
    EXPECT_LT(bytes.size(), EncodeTiff(photo, plain).size());
  }
}

// Broken input gives a clear error, never a read outside the buffer.
TEST(RasterCodecs, BrokenInputIsRefused) {
  TempDir dir;
  const auto source = test::TestData("exif-samples/camera/Canon_40D.jpg");
  for (const char* name : {"a.pcx", "a.tga", "a.ppm", "a.png", "a.tif", "a.dcx", "b.pbm", "c.pgm"}) {
    SCOPED_TRACE(name);
    test::Tool({"convert", source.string(), (dir / name).string()});
    const std::string bytes = test::ReadFileBytes(dir / name);
    // The cuts go from an empty file, through ones that end inside or shortly after a header, to a
    // file that lacks only its last byte.
    for (size_t cut : {size_t{0}, size_t{3}, size_t{17}, size_t{100}, bytes.size() / 2, bytes.size() - 1}) {
      std::string part = bytes.substr(0, cut);
      // A cut file may also decode without an error, so nothing demands a throw. An exception of
      // another type is not caught here and fails the test.
      try {
        DecodeByExtension(name, part);
      } catch (const EImageFormatError& e) {
        EXPECT_GT(std::string(e.what()).size(), 5u);
      }
    }
  }
  // Dimensions far beyond the data are refused before any allocation.
  EXPECT_THROW(DecodePnm(Bytes("P6 60000 60000 255\n\x01\x02")), EImageFormatError);
  // An 18-byte TGA header with nothing after it: type 10 is run-length coded true colour, width
  // and height are 65535 each, at 24 bits. That asks for about 12.9 GB, a byte count that no
  // longer fits in 32 bits.
  std::string tga(18, '\0');
  tga[2] = 10;
  tga[12] = tga[13] = tga[14] = tga[15] = '\xFF';
  tga[16] = 24;
  EXPECT_THROW(DecodeTga(Bytes(tga)), EImageFormatError);
}

}  // namespace
}  // namespace trovisk
