// Every registered format loads what ImageMagick writes, the savable ones
// write what it reads back, and a file whose content is not what its name
// says is refused.

#include <gtest/gtest.h>

#include "ImagingTestHelpers.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"
#include "imaging/ImageLibraryGraphics.h"

namespace trovisk {
namespace {

using test::Pixels;
using test::TempDir;
namespace fs = std::filesystem;

struct FormatCase {
  std::string file;                  // the extension picks the registered class
  std::vector<std::string> options;  // ImageMagick options; "as:x" writes x and renames it
  TImageFormat format;
};

class RegisteredFormats : public ::testing::TestWithParam<FormatCase> {};

// Each registered extension loads what ImageMagick writes to the pixels
// ImageMagick reads back from the same file.
TEST_P(RegisteredFormats, LoadLikeImageMagick) {
  const FormatCase& c = GetParam();
  TempDir dir;
  const fs::path file = dir / c.file;
  std::vector<std::string> argv = {"convert", test::TestData("exif-samples/camera/Canon_40D.jpg").string()};
  std::string target = file.string(), prefix;
  for (const std::string& o : c.options) {
    if (o.starts_with("as:")) target = (dir / o.substr(3)).string();
    else if (o.ends_with(':')) prefix = o;
    else argv.push_back(o);
  }
  argv.push_back(prefix + target);
  test::Tool(argv);
  // ImageMagick knows some of our extensions under another name: it reads
  // the file under the name it wrote.
  test::ReferencePixels ref = test::MagickPixels(target);
  if (target != file.string()) fs::rename(target, file);

  if (c.file.ends_with(".eps")) {
    // ImageMagick may not write EPS here: the binary EPS header goes around its TIFF.
    const std::string tiff = test::ReadFileBytes(file), ps = "%!PS-Adobe-3.0 EPSF-3.0\n";
    auto u32 = [](uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; };
    test::WriteFileBytes(file, u32(0xC6D3D0C5) + u32(30) + u32(uint32_t(ps.size())) + u32(0) + u32(0) +
                                   u32(uint32_t(30 + ps.size())) + u32(uint32_t(tiff.size())) + "\xFF\xFF" + ps + tiff);
  }
  std::unique_ptr<TDibGraphic> g = NewGraphicForFile(file.string());
  g->LoadFromFile(file.string());
  EXPECT_EQ(g->ImageFormat, c.format);
  EXPECT_TRUE(test::SamePixels(ref, g->GetWidth(), g->GetHeight(), Pixels(*g)));
}

INSTANTIATE_TEST_SUITE_P(
    ImageMagick, RegisteredFormats,
    ::testing::Values(FormatCase{"a.jpg", {}, ifTrueColor}, FormatCase{"a.JPEG", {"-colorspace", "gray"}, ifGray256},
                      FormatCase{"a.tif", {}, ifTrueColor}, FormatCase{"a.tiff", {"-colors", "16", "-type", "palette", "-compress", "lzw"}, ifColor16},
                      FormatCase{"a.pcx", {}, ifTrueColor}, FormatCase{"a.pcc", {"-colors", "100", "as:t.pcx"}, ifColor256},
                      FormatCase{"a.dcx", {}, ifTrueColor}, FormatCase{"a.png", {}, ifTrueColor},
                      FormatCase{"b.png", {"-colors", "2", "PNG8:"}, ifBlackWhite},
                      FormatCase{"a.ppm", {}, ifTrueColor}, FormatCase{"a.pgm", {}, ifGray256},
                      FormatCase{"a.pbm", {}, ifBlackWhite}, FormatCase{"a.eps", {"as:t.tif"}, ifTrueColor},
                      FormatCase{"a.tga", {}, ifTrueColor}, FormatCase{"a.vst", {"-colorspace", "gray"}, ifGray256},
                      FormatCase{"a.afi", {"-colors", "200", "-type", "palette", "as:t.tga"}, ifColor256}),
    [](const ::testing::TestParamInfo<FormatCase>& info) {
      std::string name = info.param.file;
      for (char& ch : name)
        if (!isalnum(static_cast<unsigned char>(ch))) ch = '_';
      return name;
    });

// The savable formats write what ImageMagick reads back with the same pixels;
// the others refuse clearly instead of writing an empty file.
TEST(RegisteredFormatClasses, SaveThroughFormatClasses) {
  TempDir dir;
  TJpegGraphic source;
  source.LoadFromFile(test::TestData("exif-samples/camera/Canon_40D.jpg").string());
  for (TImageFormat format : {ifTrueColor, ifGray256, ifColor16, ifBlackWhite, ifColor256}) {
    for (const char* name : {"s.tif", "s.png", "s.ppm"}) {
      SCOPED_TRACE(std::string(name) + " " + ImageFormatToText(format));
      std::unique_ptr<TDibGraphic> g = NewGraphicForFile(name);
      g->NewImage(source.GetWidth(), source.GetHeight(), format, nullptr, 200, 200);
      for (int y = 0; y < g->GetHeight(); ++y)
        for (int x = 0; x < g->GetWidth(); ++x) g->SetPixel(x, y, source.GetPixel(x, y));
      g->SaveToFileEx((dir / name).string());
      EXPECT_TRUE(test::SamePixels(test::MagickPixels(dir / name), g->GetWidth(), g->GetHeight(), Pixels(*g)));
      std::unique_ptr<TDibGraphic> back = NewGraphicForFile(name);
      back->LoadFromFile((dir / name).string());
      EXPECT_EQ(Pixels(*back), Pixels(*g));
    }
  }
  TPcxGraphic pcx;
  pcx.NewImage(2, 2, ifTrueColor, nullptr, 72, 72);
  std::ostringstream out;
  EXPECT_THROW(pcx.SaveToStream(out), ERiduruzoError);
}

// A file whose content is not what its extension says raises the reader's
// message; multi-page TIFF and DCX files load every page.
TEST(RegisteredFormatClasses, WrongContentAndPages) {
  TempDir dir;
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "photo.png");
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "photo.tif");
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "photo.pcx");
  for (const char* name : {"photo.png", "photo.tif", "photo.pcx"}) {
    SCOPED_TRACE(name);
    std::unique_ptr<TDibGraphic> g = NewGraphicForFile((dir / name).string());
    EXPECT_THROW(g->LoadFromFile((dir / name).string()), ERiduruzoError);
  }
  for (const char* name : {"pages.tif", "pages.dcx"}) {
    SCOPED_TRACE(name);
    test::Tool({"convert", "-size", "6x4", "xc:red", "xc:blue", "xc:lime", (dir / name).string()});
    std::unique_ptr<TDibGraphic> g = NewGraphicForFile(name);
    g->SetMultiLoad(true);
    g->LoadFromFile((dir / name).string());
    ASSERT_EQ(g->GetFrameCount(), 3);
    EXPECT_EQ(g->GetFrame(2)->GetPixel(0, 0), 0x0000FFu);
    EXPECT_EQ(g->GetFrame(3)->GetPixel(5, 3), 0x00FF00u);
    EXPECT_EQ(g->GetPixel(0, 0), 0xFF0000u);
  }
}

}  // namespace
}  // namespace trovisk
