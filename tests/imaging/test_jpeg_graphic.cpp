// TJpegGraphic: loading and saving JPEG pictures through the bitmap container,
// checked against djpeg, cjpeg and exiftool.

#include <gtest/gtest.h>

#include <csetjmp>
#include <cstdio>
#include <fstream>
#include <sstream>

#include "ImagingTestHelpers.h"
#include "InkJpeg.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"

namespace trovisk {
namespace {

using test::Pixels;
using test::TempDir;
namespace fs = std::filesystem;

// Checks the JPEG class from outside, by running the libjpeg and exiftool command-line programs on
// the same pictures and comparing pixels, streams or tags with its own. Pictures pass through a
// temporary folder or a string stream, and pixels are compared as 0x00RRGGBB numbers. Load lets
// the registry choose the class from the file's name and then reads the file, so a wrong extension
// reaches the wrong decoder. The tests share no state and can run in any order.
std::unique_ptr<TDibGraphic> Load(const fs::path& file) {
  std::unique_ptr<TDibGraphic> g = NewGraphicForFile(file.string());
  g->LoadFromFile(file.string());
  return g;
}

// Baseline, progressive, grey, 4:2:2 and restart-interval files load to
// djpeg's pixels, grey as ifGray256 and colour as ifTrueColor.
TEST(JpegGraphic, LoadsLikeDjpeg) {
  TempDir dir;
  // The variants below are encoded from this one decoded photograph, so they differ in coding and
  // not in source pixels.
  test::WriteFileBytes(dir / "src.ppm", test::Tool({"djpeg", "-ppm", test::TestData("exif-samples/gps/DSCN0010.jpg").string()}));
  // The names carry the extensions .jpg, .jpeg and .JPEG, so the choice of class is tested for
  // spelling and case along with the decoding.
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"baseline.jpg", {"-baseline"}},          {"progressive.JPEG", {"-progressive"}},
      {"grey.jpg", {"-grayscale"}},             {"422.jpg", {"-sample", "2x1"}},
      {"restart.jpeg", {"-restart", "2", "-sample", "2x2"}},
  };
  for (const auto& [name, options] : cases) {
    SCOPED_TRACE(name);
    std::vector<std::string> argv = {"cjpeg"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-outfile", (dir / name).string(), (dir / "src.ppm").string()});
    test::Tool(argv);
    auto g = Load(dir / name);
    EXPECT_STREQ(g->ClassName(), "TJpegGraphic");
    EXPECT_EQ(g->ImageFormat, name == "grey.jpg" ? ifGray256 : ifTrueColor);
    // With -pnm djpeg writes a one-channel picture for the grey file and a three-channel one for
    // the others.
    test::ReferencePixels ref = test::PnmPixels(test::Tool({"djpeg", "-pnm", (dir / name).string()}));
    EXPECT_TRUE(test::SamePixels(ref, g->GetWidth(), g->GetHeight(), Pixels(*g)));
  }
}

// A picture cut short loads as far as it goes (djpeg's pixels), the damage
// counted; a file that is no JPEG raises libjpeg's own message.
TEST(JpegGraphic, DamagedAndWrongFiles) {
  TempDir dir;
  const std::string whole = test::ReadFileBytes(test::TestData("exif-samples/gps/DSCN0010.jpg"));
  // Half the file keeps the headers but ends inside the coded data, which libjpeg treats as a
  // warning and not as an error.
  test::WriteFileBytes(dir / "cut.jpg", whole.substr(0, whole.size() / 2));
  auto g = Load(dir / "cut.jpg");
  EXPECT_GT(static_cast<TJpegGraphic&>(*g).LoadWarnings, 0);
  // djpeg ends with a non-zero status after warnings, hence the extra argument that the calls on
  // sound files do without.
  test::ReferencePixels ref = test::PnmPixels(test::Tool({"djpeg", "-ppm", (dir / "cut.jpg").string()}, true));
  EXPECT_TRUE(test::SamePixels(ref, g->GetWidth(), g->GetHeight(), Pixels(*g)));

  for (const auto& camera : fs::directory_iterator(test::TestData("exif-samples/invalid"))) {
    SCOPED_TRACE(camera.path().filename().string());
    auto bad = Load(camera.path());
    test::ReferencePixels djpeg = test::PnmPixels(test::Tool({"djpeg", "-ppm", camera.path().string()}, true));
    EXPECT_TRUE(test::SamePixels(djpeg, bad->GetWidth(), bad->GetHeight(), Pixels(*bad)));
  }

  fs::copy_file(test::TestData("exiftool/PNG.png"), dir / "picture.jpg");
  // The name ends in .jpg, so the JPEG class is chosen and the PNG signature only comes to light
  // inside libjpeg.
  test::ExpectErrorText<std::runtime_error>([&] { Load(dir / "picture.jpg"); },
                                            "Not a JPEG file: starts with 0x89 0x50");
  // With 200 bytes there is no picture to recover, so this must throw where the half file above
  // loads.
  test::WriteFileBytes(dir / "header.jpg", whole.substr(0, 200));
  EXPECT_THROW(Load(dir / "header.jpg"), std::runtime_error);
}

// What we write is cjpeg's stream from the quantisation tables on, with the
// density in dots per inch as exiftool reads it; grey stays grey.
TEST(JpegGraphic, SavesLikeCjpegWithDensity) {
  TempDir dir;
  auto source = Load(test::TestData("exif-samples/camera/Canon_40D.jpg"));
  // Quality 0 is the edge case: libjpeg raises it to 1, and both encoders are given the same 0.
  for (int quality : {0, 35, 80, 100}) {
    for (bool grey : {false, true}) {
      SCOPED_TRACE(std::to_string(quality) + (grey ? " grey" : " colour"));
      TJpegGraphic g;
      if (grey) {
        g.NewImage(source->GetWidth(), source->GetHeight(), ifGray256, nullptr, 300, 150);
        // Shifting by 8 and keeping the low byte takes the green channel as the grey level:
        // 0x123456 gives 0x34.
        for (int y = 0; y < g.GetHeight(); ++y)
          for (int x = 0; x < g.GetWidth(); ++x) g.GetScanline(y)[x] = static_cast<uint8_t>(source->GetPixel(x, y) >> 8);
      } else {
        g.Assign(source.get());
        // The two axes get different densities so that swapping them would show up in the tags and
        // on reloading.
        g.SetXResolution(300);
        g.SetYResolution(150);
      }
      g.Quality = static_cast<uint8_t>(quality);
      g.SaveToFileEx((dir / "out.jpg").string());
      const std::string ours = test::ReadFileBytes(dir / "out.jpg");

      // The same pixels as a PNM for cjpeg.
      std::string pnm = std::string(grey ? "P5\n" : "P6\n") + std::to_string(g.GetWidth()) + " " +
                        std::to_string(g.GetHeight()) + "\n255\n";
      for (int y = 0; y < g.GetHeight(); ++y)
        for (int x = 0; x < g.GetWidth(); ++x) {
          // A grey pixel has three equal channels, so its low byte is the level; a colour pixel is
          // written red, green, blue as P6 requires.
          uint32_t c = g.GetPixel(x, y);
          if (grey) pnm += static_cast<char>(c & 0xFF);
          else pnm += {static_cast<char>(c >> 16), static_cast<char>(c >> 8), static_cast<char>(c)};
        }
      test::WriteFileBytes(dir / "in.pnm", pnm);
      // At the lowest qualities the scaled table entries pass 255, for example 16 * 50 = 800;
      // -baseline caps them at 255 so that they fit in eight bits.
      const std::string theirs = test::Tool({"cjpeg", "-baseline", "-quality", std::to_string(quality), (dir / "in.pnm").string()});
      // Without this check a missing marker would make substr throw instead of giving a readable
      // failure.
      ASSERT_NE(ours.find("\xFF\xDB"), std::string::npos);
      // The bytes before the first table hold the JFIF density, which differs from cjpeg's, so the
      // comparison starts after them. Comparing inside EXPECT_TRUE keeps binary data out of the
      // failure message.
      EXPECT_TRUE(ours.substr(ours.find("\xFF\xDB")) == theirs.substr(theirs.find("\xFF\xDB")));

      // With -s3 exiftool prints bare values, one to a line, in the order asked for, which the
      // expected string relies on.
      std::string tags = test::Tool({"exiftool", "-s3", "-JFIF:ResolutionUnit", "-JFIF:XResolution", "-JFIF:YResolution",
                                     "-File:ColorComponents", (dir / "out.jpg").string()});
      EXPECT_EQ(tags, std::string("inches\n300\n150\n") + (grey ? "1\n" : "3\n"));
      TJpegGraphic back;
      back.LoadFromFile((dir / "out.jpg").string());
      EXPECT_EQ(back.GetXResolution(), 300);
      EXPECT_EQ(back.GetYResolution(), 150);
      EXPECT_EQ(back.ImageFormat, grey ? ifGray256 : ifTrueColor);
    }
  }
  TJpegGraphic palette;
  palette.NewImage(4, 4, ifColor256, nullptr, 72, 72);
  std::ostringstream out;
  // NewImage accepts the palette format; the refusal comes at saving.
  test::ExpectErrorText<EJpegError>([&] { palette.SaveToStream(out); },
                                    "JPEG image must be gray scale or true color");
}

// Densities given per centimetre become dots per inch (118 -> 300); without a
// unit the picture takes the screen's resolution.
TEST(JpegGraphic, ReadsDensityUnits) {
  TempDir dir;
  const auto source = test::TestData("exif-samples/camera/Canon_40D.jpg");
  TDibGraphic screen;
  // A resolution of 0 makes the container fill in its default, which is read back below so that
  // the test does not depend on the machine.
  screen.NewImage(1, 1, ifTrueColor, nullptr, 0, 0);
  struct Case {
    std::string unit;
    int density, expected;
  };
  // 118 per centimetre is 118 * 2.54 = 299.72, rounded to 300; the 3 without a unit is only an
  // aspect ratio and must be ignored.
  for (const Case& c : {Case{"cm", 118, 300}, Case{"inches", 240, 240}, Case{"None", 3, screen.GetXResolution()}}) {
    SCOPED_TRACE(c.unit);
    // Each round starts from a fresh copy, because exiftool edits the file in place.
    fs::copy_file(source, dir / "d.jpg", fs::copy_options::overwrite_existing);
    test::Tool({"exiftool", "-q", "-overwrite_original", "-JFIF:ResolutionUnit=" + c.unit,
                "-JFIF:XResolution=" + std::to_string(c.density), "-JFIF:YResolution=" + std::to_string(c.density),
                (dir / "d.jpg").string()});
    TJpegGraphic g;
    g.LoadFromFile((dir / "d.jpg").string());
    EXPECT_EQ(g.GetXResolution(), c.expected);
    EXPECT_EQ(g.GetYResolution(), c.expected);
  }
}

// Ink pictures: each pixel becomes max(0, C + K - 255) and so on, from the
// stored (inverted) values; YCCK arrives as CMYK first.
TEST(JpegGraphic, CmykAndYcck) {
  const std::vector<std::array<uint8_t, 4>> blocks = {
      {255, 255, 255, 255}, {0, 0, 0, 0}, {200, 100, 50, 230}, {255, 128, 0, 255}, {10, 250, 130, 128}};
  auto expected = [](const std::array<uint8_t, 4>& p) {
    // Stored 255 means no ink. For {200, 100, 50, 230} the levels are 175, 75 and 25; for {10,
    // 250, 130, 128} red would be -117 and is held at 0.
    auto level = [&](int c) { return static_cast<uint32_t>(std::max(0, c + p[3] - 255)); };
    return (level(p[0]) << 16) | (level(p[1]) << 8) | level(p[2]);
  };
  for (J_COLOR_SPACE space : {JCS_CMYK, JCS_YCCK}) {
    SCOPED_TRACE(space);
    const std::string bytes = test::InkJpeg(blocks, space);
    std::istringstream in(bytes);
    TJpegGraphic g;
    g.LoadFromStream(in);
    ASSERT_EQ(g.ImageFormat, ifTrueColor);
    for (size_t b = 0; b < blocks.size(); ++b) {
      // Samples inside the 8-pixel-wide block, away from its edges: block 2 is read at x = 19.
      uint32_t want = expected(blocks[b]), got = g.GetPixel(static_cast<int>(b * 8 + 3), 4);
      const int tolerance = space == JCS_CMYK ? 0 : 2;  // YCCK goes through a rounded colour transform
      for (int shift : {16, 8, 0})
        EXPECT_NEAR(static_cast<int>((got >> shift) & 0xFF), static_cast<int>((want >> shift) & 0xFF), tolerance)
            << "block " << b;
    }
  }
  // Guards the formula itself at both ends: no ink is white, full ink is black.
  EXPECT_EQ(expected(blocks[0]), 0xFFFFFFu);
  EXPECT_EQ(expected(blocks[1]), 0u);
}

// A JPEG of two components in no known colour space is refused.
TEST(JpegGraphic, UnsupportedColourSpace) {
  jpeg_compress_struct c{};
  jpeg_error_mgr err{};
  // The error manager must be in place before jpeg_create_compress, which can already report
  // errors through it.
  c.err = jpeg_std_error(&err);
  jpeg_create_compress(&c);
  // A null buffer of size 0 makes jpeg_mem_dest allocate and grow the memory itself; the caller
  // then has to free it.
  unsigned char* buffer = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&c, &buffer, &size);
  c.image_width = 8;
  c.image_height = 8;
  c.input_components = 2;
  c.in_color_space = JCS_UNKNOWN;
  // The defaults are derived from the input colour space, so that must be set first.
  jpeg_set_defaults(&c);
  jpeg_set_colorspace(&c, JCS_UNKNOWN);
  jpeg_start_compress(&c, TRUE);
  // One row is 8 pixels of 2 components, 16 bytes.
  std::vector<uint8_t> row(16, 7);
  for (int y = 0; y < 8; ++y) {
    JSAMPROW r = row.data();
    jpeg_write_scanlines(&c, &r, 1);
  }
  // Buffer and size hold their final values only after this call.
  jpeg_finish_compress(&c);
  jpeg_destroy_compress(&c);
  // The string copies the bytes, so the buffer can be freed before loading.
  std::istringstream in(std::string(reinterpret_cast<char*>(buffer), size));
  free(buffer);
  TJpegGraphic g;
  test::ExpectErrorText<EJpegError>([&] { g.LoadFromStream(in); }, "Unsupported color space");
}

// The JFIF test looks at the first segment only; a picture that begins with
// Exif still loads. Progress runs from 0 to 100.
TEST(JpegGraphic, SignatureAndProgress) {
  TJpegGraphic g;
  std::ifstream exif(test::TestData("exiftool/Canon.jpg"), std::ios::binary);
  EXPECT_FALSE(g.IsValidSignature(exif));
  // The test must put the stream back where it was, since the load below reads from the same
  // stream.
  EXPECT_EQ(exif.tellg(), 0);
  std::vector<int> progress;
  g.OnProgress = [&](TObject*, int percent) { progress.push_back(percent); };
  g.LoadFromStream(exif);
  EXPECT_EQ(g.GetWidth(), 8);
  ASSERT_GE(progress.size(), 2u);
  EXPECT_EQ(progress.front(), 0);
  EXPECT_EQ(progress.back(), 100);
  EXPECT_TRUE(std::is_sorted(progress.begin(), progress.end()));
  // Together with the sorted check this means strictly rising: no percentage is reported twice.
  EXPECT_EQ(std::adjacent_find(progress.begin(), progress.end()), progress.end());

  std::ostringstream out;
  g.SaveToStream(out);
  std::istringstream jfif(out.str());
  EXPECT_TRUE(g.IsValidSignature(jfif));
  EXPECT_EQ(jfif.tellg(), 0);
  // Two bytes are too few for a first segment, so the answer must be false.
  std::istringstream tiny("\xFF\xD8");
  EXPECT_FALSE(g.IsValidSignature(tiny));
  // The saving options still have their defaults after a load and a save.
  EXPECT_EQ(g.Quality, 80);
  EXPECT_FALSE(g.Progressive);
  EXPECT_FALSE(g.OptimizeCoding);
}

// Progressive and optimised saves are what cjpeg writes with those switches.
TEST(JpegGraphic, ProgressiveAndOptimizedSaves) {
  TempDir dir;
  TJpegGraphic g;
  g.LoadFromFile(test::TestData("exif-samples/camera/Canon_40D.jpg").string());
  // djpeg's pixels equal the loaded ones, as LoadsLikeDjpeg checks for other files, so both
  // encoders start from the same picture.
  test::WriteFileBytes(dir / "in.ppm", test::Tool({"djpeg", "-ppm", test::TestData("exif-samples/camera/Canon_40D.jpg").string()}));
  for (auto [progressive, optimize] : {std::pair{true, false}, std::pair{false, true}, std::pair{true, true}}) {
    // The object is reused, so both switches are set anew in each round.
    g.Progressive = progressive;
    g.OptimizeCoding = optimize;
    g.Quality = 70;
    std::ostringstream out;
    g.SaveToStream(out);
    std::vector<std::string> argv = {"cjpeg", "-baseline", "-quality", "70"};
    if (progressive) argv.push_back("-progressive");
    if (optimize) argv.push_back("-optimize");
    argv.push_back((dir / "in.ppm").string());
    const std::string theirs = test::Tool(argv), ours = out.str();
    // A failure prints the two flags as digits: 10 is progressive without optimising.
    EXPECT_TRUE(ours.substr(ours.find("\xFF\xDB")) == theirs.substr(theirs.find("\xFF\xDB")))
        << progressive << optimize;
  }
}

}  // namespace
}  // namespace trovisk
