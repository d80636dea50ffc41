// The RAW graphic and its converter: the exact errors, the twelve arguments
// the converter library receives (a stand-in records them), the temporary
// PPM gone on every path, previews before development, and a CFA DNG
// written with libtiff developed by our LibRaw converter exactly as
// dcraw_emu develops it with the same settings.
#include <gtest/gtest.h>

#include <fstream>

#include "CfaDng.h"
#include "RawSamples.h"
#include "common/TestSupport.h"
#include "foundation/omPublicFiles.h"
#include "imaging/ImageLibraryGraphics.h"
#include "imaging/meta/EnRawGr.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::ScopedEnv;

constexpr const char* kNoConverter = "Can not locate the DCRAW converter. Please re-install this software.";

std::vector<fs::path> PpmFilesInTempDir() {
  std::vector<fs::path> found;
  for (const auto& entry : fs::directory_iterator(GetTempDir()))
    if (entry.path().extension() == ".ppm") found.push_back(entry.path());
  return found;
}

std::string Message(const std::function<void()>& F) {
  try {
    F();
  } catch (const std::exception& e) {
    return e.what();
  }
  return "(no error)";
}

// The converter path for one test; the looked-up one afterwards.
struct ConverterPath {
  explicit ConverterPath(const std::string& Path) { SetRawConverterPath(Path); }
  ~ConverterPath() { SetRawConverterPath(""); }
};

// The stand-in converter, logging into a private folder, with a large file
// (more than 1 MB, without any preview) to develop.
struct FakeConverter : ::testing::Test {
  test::TempDir dir;
  ConverterPath path{TROVISK_FAKE_READ_RAW};
  ScopedEnv log{"TROVISK_FAKE_RAW_LOG", (dir / "args.log").string()};
  fs::path large = dir / "large.raw";
  void SetUp() override { ASSERT_TRUE(test::WriteCfaDng(large.string(), 1024, 768)); }
  std::vector<std::string> Calls() {
    std::vector<std::string> lines;
    std::ifstream in(dir / "args.log");
    for (std::string line; std::getline(in, line);) lines.push_back(line);
    return lines;
  }
  // The flags and numbers of the last call (arguments 3 to 12).
  std::string LastFlags() {
    const std::vector<std::string> calls = Calls();
    if (calls.empty()) return "(not called)";
    const std::string& line = calls.back();
    size_t cut = line.find('|');
    cut = line.find('|', cut + 1);
    return line.substr(cut + 1);
  }
};

TEST(RawGraphic, WithoutConverterEveryLoadRaises) {
  ConverterPath none("");
  EXPECT_FALSE(IsRawConverterAvailable());
  TRawGraphic g;
  EXPECT_EQ(Message([&] { g.LoadFromFile(test::RawSamples::Get().nef.string()); }), kNoConverter);
  EXPECT_EQ(Message([&] { g.LoadFromFile("/no/such/file.nef"); }), kNoConverter);
}

TEST_F(FakeConverter, TwelveArgumentsInOrderAndTheConvertersErrorCode) {
  ScopedEnv ppm("TROVISK_FAKE_RAW_PPM", "1");  // writes its output before failing
  TRawGraphic g;
  EXPECT_EQ(Message([&] { g.LoadFromFile(large.string()); }), "Error while converting RAW file. (3)");
  EXPECT_TRUE(g.IsEmpty());
  const std::vector<std::string> calls = Calls();
  ASSERT_EQ(calls.size(), 1u);
  const std::string& line = calls[0];
  EXPECT_EQ(line.substr(0, line.find('|')), large.string());
  const std::string output = line.substr(line.find('|') + 1, line.find('|', line.find('|') + 1) - line.find('|') - 1);
  EXPECT_EQ(fs::path(output).parent_path(), fs::path(GetTempDir()).parent_path());
  EXPECT_EQ(fs::path(output).extension(), ".ppm");
  EXPECT_EQ(fs::path(output).stem().string().size(), 32u);
  // AHD, half size, automatic and camera white balance, quick, gamma,
  // brightness, red, green and blue scales: the default settings.
  EXPECT_EQ(LastFlags(), "1|0|1|1|0|0.7|1|1|1|1");
  EXPECT_FALSE(fs::exists(output));
  EXPECT_TRUE(PpmFilesInTempDir().empty());
}

TEST_F(FakeConverter, HalfSizeAndInterpolationRules) {
  ScopedEnv ok("TROVISK_FAKE_RAW_RESULT", "0");
  struct Case {
    bool force, thumbnail, embedded, quick, ahd;
    std::string flags;
  };
  const std::vector<Case> cases{
      {true, false, false, false, true, "1|1|1|1|0|"},
      {false, true, false, false, true, "1|1|1|1|0|"},
      {false, false, true, false, true, "1|1|1|1|0|"},
      {false, false, false, true, true, "0|0|1|1|1|"},  // AHD only while quick is off
      {false, false, false, false, false, "0|0|1|1|0|"},
  };
  for (const Case& c : cases) {
    RegisterRawDevelopment([&](const std::string&) -> std::unique_ptr<TRawDevelopment> {
      struct Dev : TRawDevelopment {
        TRawConverterSettings s;
        TRawConverterSettings& Converter() override { return s; }
        void Develop(TDibGraphic&, const std::string&) override {}
      };
      auto d = std::make_unique<Dev>();
      d->s.QuickInterpolation = c.quick;
      d->s.AhdInterpolation = c.ahd;
      d->s.Gamma = 0.45f;
      d->s.BlueScale = 1.5f;
      return d;
    });
    TRawGraphic g;
    g.ForceHalfSize = c.force;
    g.ThumbnailMode = c.thumbnail;
    g.UseEmbeddedPreview = c.embedded;
    EXPECT_EQ(Message([&] { g.LoadFromFile(large.string()); }), "(no error)");
    EXPECT_EQ(LastFlags(), c.flags + "0.45|1|1|1|1.5");
  }
  RegisterRawDevelopment({});
}

TEST_F(FakeConverter, DevelopedPictureAndNoPpmLeft) {
  ScopedEnv ok("TROVISK_FAKE_RAW_RESULT", "0");
  ScopedEnv ppm("TROVISK_FAKE_RAW_PPM", "1");
  TRawGraphic g;
  g.LoadFromFile(large.string());
  EXPECT_EQ(g.Width(), 2);
  EXPECT_EQ(g.Height(), 1);
  EXPECT_TRUE(g.Developed());
  EXPECT_TRUE(PpmFilesInTempDir().empty());
  // A file that does not exist leaves the picture as it was.
  g.LoadFromFile((dir / "gone.nef").string());
  EXPECT_EQ(g.Width(), 2);
}

TEST_F(FakeConverter, SmallFileWithoutPreviewIsNotDeveloped) {
  const fs::path small = dir / "small.nef";
  ASSERT_TRUE(test::WriteCfaDng(small.string(), 256, 256));
  TRawGraphic g;
  g.UseEmbeddedPreview = true;
  EXPECT_EQ(Message([&] { g.LoadFromFile(small.string()); }), "(no error)");
  EXPECT_TRUE(g.IsEmpty());
  EXPECT_TRUE(Calls().empty());
}

TEST_F(FakeConverter, EmbeddedPreviewBeforeDevelopment) {
  TRawGraphic g;
  g.UseEmbeddedPreview = true;  // the minimum becomes 320
  g.LoadFromFile(test::RawSamples::Get().nef.string());
  EXPECT_EQ(g.Width(), 1600);
  EXPECT_EQ(g.MinPreviewSize, 320);
  EXPECT_FALSE(g.Developed());
  EXPECT_TRUE(Calls().empty());
  // Too small for the minimum, and a file of 1 MB or less: no picture.
  TRawGraphic small;
  small.UseEmbeddedPreview = true;
  small.MinPreviewSize = 2000;
  small.LoadFromFile(test::RawSamples::Get().nef.string());
  EXPECT_TRUE(small.IsEmpty());
  EXPECT_TRUE(Calls().empty());
  // A DNG keeps "no minimum".
  TRawGraphic dng;
  dng.UseEmbeddedPreview = true;
  dng.LoadFromFile(test::RawSamples::Get().dng.string());
  EXPECT_EQ(dng.MinPreviewSize, -1);
  EXPECT_EQ(dng.Width(), 1600);
}

TEST(RawGraphic, LibraryWithoutEntryAndUnloadableLibrary) {
  test::TempDir dir;
  const fs::path large = dir / "large.raw";
  ASSERT_TRUE(test::WriteCfaDng(large.string(), 1024, 768));
  {
    ConverterPath path(TROVISK_FAKE_NO_ENTRY);
    TRawGraphic g;
    EXPECT_EQ(Message([&] { g.LoadFromFile(large.string()); }), "An error occurred");
  }
  {
    test::WriteFileBytes(dir / "dcraw.so", "not a library");
    ConverterPath path((dir / "dcraw.so").string());
    TRawGraphic g;
    EXPECT_EQ(Message([&] { g.LoadFromFile(large.string()); }), "(no error)");
    EXPECT_TRUE(g.IsEmpty());
  }
  EXPECT_TRUE(PpmFilesInTempDir().empty());
}

RasterImage PixelsOf(const TDibGraphic& G) { return DibToRaster(G); }

// Our converter against dcraw_emu with the flags the defaults map to.
TEST(RawGraphic, CfaDngDevelopsAsDcrawEmuDevelopsIt) {
  ASSERT_TRUE(test::HaveTool("dcraw_emu")) << "dcraw_emu is missing (libraw-bin; scripts/setup installs it)";
  test::TempDir dir;
  const fs::path dng = dir / "bayer.dng";
  ASSERT_TRUE(test::WriteCfaDng(dng.string(), 1024, 768));
  ASSERT_GT(fs::file_size(dng), 1048576u);
  fs::copy_file(dng, dir / "bayer.raw");
  ConverterPath path(TROVISK_RAWCONV);
  struct Case {
    fs::path file;
    bool thumbnail;
    std::vector<std::string> extra;
    int width;
  };
  for (const Case& c : {Case{dng, false, {}, 1024}, Case{dir / "bayer.raw", true, {"-h"}, 512}}) {
    TRawGraphic g;
    g.ThumbnailMode = c.thumbnail;
    g.LoadFromFile(c.file.string());
    ASSERT_EQ(g.Width(), c.width) << c.file;
    EXPECT_TRUE(g.Developed());
    const fs::path reference = dir / "reference.ppm";
    std::vector<std::string> argv{"dcraw_emu", "-q", "3", "-a", "-w", "-g", "1.4285714285714286", "0", "-b", "1"};
    argv.insert(argv.end(), c.extra.begin(), c.extra.end());
    argv.insert(argv.end(), {"-Z", reference.string(), c.file.string()});
    ASSERT_EQ(test::RunCommand(argv).exitCode, 0);
    TPpmGraphic expected;
    expected.LoadFromFile(reference.string());
    const RasterImage ours = PixelsOf(g), theirs = PixelsOf(expected);
    ASSERT_EQ(ours.width, theirs.width);
    ASSERT_EQ(ours.height, theirs.height);
    EXPECT_TRUE(ours.pixels == theirs.pixels) << c.file;
  }
  EXPECT_TRUE(PpmFilesInTempDir().empty());
}

}  // namespace
}  // namespace trovisk
