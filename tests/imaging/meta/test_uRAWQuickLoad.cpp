// RAW previews: previews put into copies of the camera samples by exiftool
// come back byte for byte as exiftool reads them, by the size rules of each
// family; stripped samples give none.
#include <gtest/gtest.h>

#include <sstream>

#include "CfaDng.h"
#include "RawSamples.h"
#include "imaging/EnJpgGr.h"
#include "imaging/meta/uRAWQuickLoad.h"

namespace trovisk {
namespace {

using test::RawSamples;
namespace fs = std::filesystem;

struct Loaded {
  bool ok = false;
  std::string bytes;
  int width = 0, height = 0;
};

Loaded Load(const fs::path& File, int32_t MinSize, bool WithPicture = true, bool WithStream = true) {
  TQuickLoader loader;
  if (MinSize > 0) loader.MinSize = MinSize;
  TJpegGraphic picture;
  std::ostringstream stream;
  Loaded r;
  r.ok = loader.LoadPreview(File.string(), WithPicture ? &picture : nullptr, WithStream ? &stream : nullptr);
  r.bytes = stream.str();
  r.width = picture.Width();
  r.height = picture.Height();
  return r;
}

TEST(QuickLoader, PreviewsComeBackAsExiftoolReadsThem) {
  const RawSamples& s = RawSamples::Get();
  ASSERT_GT(s.cr2Preview.size(), 1000u);
  ASSERT_GT(s.nefJpgFromRaw.size(), 1000u);
  ASSERT_GT(s.dngPreview.size(), 1000u);
  ASSERT_GT(s.dngJpgFromRaw.size(), 1000u);
  struct Case {
    fs::path file;
    int32_t minSize;
    const std::string* expected;
    int width, height;
  };
  const std::vector<Case> cases{
      {s.cr2, 0, &s.cr2Preview, 640, 480},        // the one strip of the first directory
      {s.nef, 0, &s.nefJpgFromRaw, 1600, 1200},   // the largest JPEG sub-directory
      {s.dng, 320, &s.dngPreview, 640, 480},      // several sub-directories, a small minimum: number 1
      {s.dng, 2000, &s.dngJpgFromRaw, 1600, 1200},  // three: number 2 (too small, see below)
      {s.dng, 1024, &s.dngPreview, 640, 480},
  };
  for (const Case& c : cases) {
    const Loaded r = Load(c.file, c.minSize);
    EXPECT_TRUE(r.bytes == *c.expected) << c.file << " " << c.minSize << ": " << r.bytes.size() << " bytes";
    EXPECT_EQ(r.width, c.width) << c.file;
    EXPECT_EQ(r.height, c.height) << c.file;
    EXPECT_EQ(r.ok, std::max(c.width, c.height) >= c.minSize) << c.file << " " << c.minSize;
    // The stream alone gets the same bytes.
    EXPECT_TRUE(Load(c.file, c.minSize, false, true).bytes == *c.expected) << c.file;
  }
}

TEST(QuickLoader, TooSmallPreviewStaysLoadedButGivesFalse) {
  const Loaded r = Load(RawSamples::Get().nef, 2000);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.width, 1600);
  EXPECT_EQ(r.height, 1200);
}

TEST(QuickLoader, DngWithSmallMinimumTakesTheFirstDirectoryImage) {
  // The 8 x 8 image of the first directory (smaller than the minimum, so
  // false); the stream is not filled.
  const Loaded r = Load(RawSamples::Get().dng, 200);
  EXPECT_FALSE(r.ok);
  EXPECT_EQ(r.width, 8);
  EXPECT_EQ(r.height, 8);
  EXPECT_TRUE(r.bytes.empty());
}

TEST(QuickLoader, StrippedSamplesGiveFalse) {
  const RawSamples& s = RawSamples::Get();
  for (const fs::path& file : {s.strippedCr2, s.strippedNef, s.strippedDng}) {
    const Loaded r = Load(file, 320);
    EXPECT_FALSE(r.ok) << file;
  }
  // Without a minimum the CR2's 26-byte stub does not decode either.
  EXPECT_FALSE(Load(s.strippedCr2, 0).ok);
}

TEST(QuickLoader, CompanionThumbnailOnlyForSmallMinimum) {
  const RawSamples& s = RawSamples::Get();
  Loaded r = Load(s.mrw, 160);
  EXPECT_TRUE(r.ok);
  EXPECT_TRUE(r.bytes == s.thm);  // found although its extension is upper case
  EXPECT_EQ(r.width, 640);
  EXPECT_FALSE(Load(s.mrw, 640).ok);  // the ".thm" exists, the minimum is too large
  EXPECT_FALSE(Load(RawSamples::Get().dir / "none.mrw", 160).ok);
}

TEST(QuickLoader, OtherFilesGiveFalse) {
  test::TempDir dir;
  // Never opened: the extension decides.
  EXPECT_FALSE(Load(dir / "missing.JPG", 0).ok);
  // A CR2 whose first directory has several strips.
  const fs::path cfa = dir / "strips.cr2";
  ASSERT_TRUE(test::WriteCfaDng(cfa.string(), 64, 256));
  EXPECT_FALSE(Load(cfa, 0).ok);
  TQuickLoader tiff;
  TJpegGraphic picture;
  EXPECT_TRUE(tiff.LoadTiffPreview(RawSamples::Get().dng.string(), &picture, nullptr));
  EXPECT_EQ(picture.Width(), 8);
  // Nothing to deliver into.
  TQuickLoader loader;
  EXPECT_FALSE(loader.LoadPreview(RawSamples::Get().cr2.string(), nullptr, nullptr));
  // Damaged files.
  for (const std::string& bytes : {std::string(), std::string("II*\0\x08\0\0\0\xff\xff", 10), std::string(5000, 'x')})
    for (const char* name : {"bad.cr2", "bad.nef", "bad.dng", "bad.pef", "bad.orf"}) {
      test::WriteFileBytes(dir / name, bytes);
      EXPECT_FALSE(Load(dir / name, 0).ok) << name;
    }
}

}  // namespace
}  // namespace trovisk
