// TEnTif2Graphic: TIFF files of many kinds read through libtiff's RGBA
// reader give tiff2rgba's pixels; what libtiff cannot open or render fails
// with a message naming the file.

#include <gtest/gtest.h>
#include <tiffio.h>

#include <cstring>
#include <string>
#include <vector>

#include "ImagingTestHelpers.h"
#include "imaging/EnTif2Gr.h"
#include "imaging/RasterImage.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// The pixels of an 8-bit RGB or RGBA TIFF in plain strips (what tiff2rgba writes).
test::ReferencePixels PlainTiffPixels(const fs::path& file) {
  test::ReferencePixels ref;
  TIFF* tif = TIFFOpen(file.c_str(), "r");
  if (!tif) {
    ADD_FAILURE() << "cannot open " << file;
    return ref;
  }
  uint32_t w = 0, h = 0;
  uint16_t samples = 0, bits = 0;
  TIFFGetField(tif, TIFFTAG_IMAGEWIDTH, &w);
  TIFFGetField(tif, TIFFTAG_IMAGELENGTH, &h);
  TIFFGetFieldDefaulted(tif, TIFFTAG_SAMPLESPERPIXEL, &samples);
  TIFFGetFieldDefaulted(tif, TIFFTAG_BITSPERSAMPLE, &bits);
  EXPECT_EQ(bits, 8);
  EXPECT_GE(samples, 3);
  ref.width = static_cast<int>(w);
  ref.height = static_cast<int>(h);
  std::vector<uint8_t> line(static_cast<size_t>(TIFFScanlineSize(tif)));
  for (uint32_t y = 0; y < h; ++y) {
    TIFFReadScanline(tif, line.data(), y, 0);
    for (uint32_t x = 0; x < w; ++x) {
      const uint8_t* p = line.data() + x * samples;
      ref.rgb.push_back(PackRgb(p[0], p[1], p[2]));
    }
  }
  TIFFClose(tif);
  return ref;
}

// An uncompressed RGB TIFF with its directory in front of the pixels, in
// strips of 8 rows, so that cutting it short leaves a readable header.
std::string DirectoryFirstTiff(int w, int h) {
  const int rowsPerStrip = 8, strips = (h + rowsPerStrip - 1) / rowsPerStrip, entries = 10;
  std::string out;
  auto u16 = [&](uint32_t v) { out += {static_cast<char>(v & 0xFF), static_cast<char>(v >> 8)}; };
  auto u32 = [&](uint32_t v) { u16(v & 0xFFFF), u16(v >> 16); };
  const uint32_t ifdSize = 2 + entries * 12 + 4, offsets = 8 + ifdSize, counts = offsets + 4 * strips,
                 data = counts + 4 * strips, stripBytes = static_cast<uint32_t>(w) * 3 * rowsPerStrip;
  out = "II*";
  out += '\0';
  u32(8);
  u16(entries);
  auto entry = [&](uint16_t tag, uint16_t type, uint32_t count, uint32_t value) {
    u16(tag), u16(type), u32(count);
    if (type == 3 && count == 1) u16(value), u16(0);
    else u32(value);
  };
  entry(256, 3, 1, w), entry(257, 3, 1, h), entry(258, 3, 1, 8), entry(259, 3, 1, 1), entry(262, 3, 1, 2);
  entry(273, 4, strips, offsets), entry(277, 3, 1, 3), entry(278, 3, 1, rowsPerStrip), entry(279, 4, strips, counts);
  entry(284, 3, 1, 1);
  u32(0);
  const uint32_t total = static_cast<uint32_t>(w) * h * 3;
  for (int i = 0; i < strips; ++i) u32(data + i * stripBytes);
  for (int i = 0; i < strips; ++i) u32(std::min(stripBytes, total - i * stripBytes));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x)
      out += {static_cast<char>(x * 4), static_cast<char>(y * 5), static_cast<char>((x + y) * 3)};
  return out;
}

// 1-bit, palette, 16-bit, LZW, tiled, ink, cut-short and real camera-tool
// TIFFs (tiffinfo saying which kind each is) give tiff2rgba's pixels.
TEST(EnTif2Graphic, PixelsAreTiff2rgbas) {
  TempDir dir;
  const std::string src = (dir / "src.ppm").string();
  test::Tool({"convert", test::TestData("exif-samples/gps/DSCN0010.jpg").string(), "-resize", "161x121!", src});
  struct Case {
    std::string name;
    std::vector<std::string> make;  // empty: written by the test
    std::string tiffinfo;           // what tiffinfo must say of it
  };
  const std::string tif = (dir / "lzw.tif").string();
  const std::vector<Case> cases = {
      {"1bit.tif", {"convert", src, "-monochrome", "-depth", "1", (dir / "1bit.tif").string()}, "Bits/Sample: 1"},
      {"palette.tif", {"convert", src, "-colors", "16", "-type", "Palette", (dir / "palette.tif").string()}, "palette color"},
      {"16bit.tif", {"convert", src, "-depth", "16", (dir / "16bit.tif").string()}, "Bits/Sample: 16"},
      {"lzw.tif", {"convert", src, "-compress", "LZW", tif}, "Compression Scheme: LZW"},
      {"tiled.tif", {"tiffcp", "-t", "-w", "32", "-l", "32", tif, (dir / "tiled.tif").string()}, "Tile Width: 32"},
      {"cmyk.tif", {"convert", src, "-colorspace", "CMYK", (dir / "cmyk.tif").string()}, "separated"},
      {"truncated.tif", {}, "Image Width: 64 Image Length: 48"},
      {"ExifTool.tif", {}, "Image Width"},
  };
  test::WriteFileBytes(dir / "truncated.tif", DirectoryFirstTiff(64, 48).substr(0, 5000));
  fs::copy_file(test::TestData("exiftool/ExifTool.tif"), dir / "ExifTool.tif");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (!c.make.empty()) test::Tool(c.make);
    const fs::path file = dir / c.name;
    EXPECT_NE(test::Tool({"tiffinfo", file.string()}, true).find(c.tiffinfo), std::string::npos);
    // (tiff2rgba tells of the damage it passes over on its error output.)
    test::RunCommand({"sh", "-c", "tiff2rgba -c none -n \"$0\" \"$1\" 2>/dev/null", file.string(), (dir / "rgba.tif").string()});
    TEnTif2Graphic g;
    g.LoadFromFile(file.string());
    EXPECT_EQ(g.ImageFormat, ifTrueColor);
    EXPECT_TRUE(test::SamePixels(PlainTiffPixels(dir / "rgba.tif"), g.Width(), g.Height(), test::Pixels(g)));
    if (c.name == "truncated.tif") {
      EXPECT_EQ(g.GetPixel(10, 7), PackRgb(40, 35, 51));  // in the part that was read
    }
    fs::remove(dir / "rgba.tif");
  }
}

// A file libtiff opens but cannot render is refused with its reason and the
// picture keeps what it held; a missing file and a file that is no TIFF are
// named between single quotes.
TEST(EnTif2Graphic, ClearErrors) {
  TempDir dir;
  const std::string floats = (dir / "float.tif").string();
  TIFF* t = TIFFOpen(floats.c_str(), "w");
  ASSERT_NE(t, nullptr);
  TIFFSetField(t, TIFFTAG_IMAGEWIDTH, 4u);
  TIFFSetField(t, TIFFTAG_IMAGELENGTH, 2u);
  TIFFSetField(t, TIFFTAG_SAMPLESPERPIXEL, 3);
  TIFFSetField(t, TIFFTAG_BITSPERSAMPLE, 32);
  TIFFSetField(t, TIFFTAG_SAMPLEFORMAT, SAMPLEFORMAT_IEEEFP);
  TIFFSetField(t, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_RGB);
  TIFFSetField(t, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  std::vector<float> row(12, 0.5f);
  for (uint32_t y = 0; y < 2; ++y) TIFFWriteScanline(t, row.data(), y, 0);
  TIFFClose(t);

  TEnTif2Graphic g;
  g.NewImage(3, 3, ifTrueColor, nullptr, 0, 0);
  g.Fill(0x123456);
  try {
    g.LoadFromFile(floats);
    ADD_FAILURE() << "no error";
  } catch (const std::runtime_error& e) {
    EXPECT_EQ(std::string(e.what()).rfind("Unable to read the picture of '" + floats + "': ", 0), 0u) << e.what();
    EXPECT_NE(std::string(e.what()).find("32-bit samples"), std::string::npos) << e.what();
  }
  EXPECT_EQ(g.Width(), 3);
  EXPECT_EQ(g.GetPixel(1, 1), 0x123456u);

  const std::string missing = (dir / "missing.tif").string();
  test::ExpectErrorText<std::runtime_error>([&] { g.LoadFromFile(missing); },
                                            ("Unable to open file '" + missing + "'").c_str());
  const std::string png = test::TestData("exiftool/PNG.png").string();
  test::ExpectErrorText<std::runtime_error>([&] { g.LoadFromFile(png); }, ("Unable to open file '" + png + "'").c_str());

  // Too many pixels are refused before any buffer is made.
  test::WriteFileBytes(dir / "plain.tif", DirectoryFirstTiff(64, 48));
  const int64_t limit = RasterImage::kMaxPixels;
  RasterImage::kMaxPixels = 64 * 47;
  const std::string plain = (dir / "plain.tif").string();
  test::ExpectErrorText<std::runtime_error>([&] { g.LoadFromFile(plain); },
                                            ("The picture of '" + plain + "' is too large (64 x 48 pixels)").c_str());
  RasterImage::kMaxPixels = limit;
  g.LoadFromFile(plain);
  EXPECT_EQ(g.GetPixel(10, 7), PackRgb(40, 35, 51));
}

}  // namespace
}  // namespace trovisk
