// An image item's metadata file, file kinds and photo date read from the
// camera samples, checked against exiftool's reading; the resolution a
// resize takes from Exif on copies that exiftool rewrote.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/TestSupport.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrphRegistry.h"
#include "metadata/uztTif.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"
#include "model/uWallSchedUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

struct Started {
  test::ScopedHome home;
  Started() {
    StartPublicUnit();
    InitModelUnit();
  }
  ~Started() {
    DoneModelUnit();
    EndPublicUnit();
  }
};

// exiftool's "yyyy:mm:dd hh:nn:ss" of a tag, as a date-time.
double ExiftoolDate(const fs::path& File, const std::string& Tag) {
  test::CommandResult r = test::RunCommand({"exiftool", "-s3", "-d", "%Y:%m:%d %H:%M:%S", "-" + Tag, File.string()});
  EXPECT_EQ(r.exitCode, 0);
  const std::string text = Trim(r.output);
  int y, mo, d, h, mi, s;
  if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0);
}

TEST(ImageItemFiles, PhotoDatesAsExiftoolReadsThem) {
  Started started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  for (const char* name : {"exiftool/Canon.jpg", "exiftool/CanonRaw.cr2", "exiftool/DNG.dng", "exiftool/ExifTool.tif",
                           "exiftool/Nikon.nef"}) {
    const fs::path file = test::TestData(name);
    auto item = Make<TImageItem>();
    item->SetFileName(file.string());
    double expected = ExiftoolDate(file, "DateTimeOriginal");
    if (expected == 0) expected = ExiftoolDate(file, "CreateDate");
    if (expected == 0) expected = ExiftoolDate(file, "ModifyDate");
    ASSERT_NE(expected, 0) << name;
    EXPECT_NEAR(item->GetPhotoDate(), expected, 1e-6) << name;
  }
}

TEST(ImageItemFiles, WithoutDatesTheFileTimeCounts) {
  Started started;
  test::TempDir dir;
  const fs::path copy = dir / "plain.png";
  fs::copy_file(test::TestData("exiftool/PNG.png"), copy);
  ASSERT_TRUE(SetFileModifiedDate(copy.string(), EncodeDate(2011, 5, 6) + EncodeTime(7, 8, 10, 0)));
  auto item = Make<TImageItem>();
  item->SetFileName(copy.string());
  EXPECT_NEAR(item->GetPhotoDate(), GetFileWriteTime(copy.string()), 1e-9);
  EXPECT_NEAR(item->GetPhotoDate(), EncodeDate(2011, 5, 6) + EncodeTime(7, 8, 10, 0), 1e-6);

  // Offline nothing is read: the date stays 0.
  OfflineMode = true;
  auto offline = Make<TImageItem>();
  offline->SetFileName(copy.string());
  EXPECT_EQ(offline->GetPhotoDate(), 0);
  OfflineMode = false;
}

TEST(ImageItemFiles, ThumbnailBesideARawFileHoldsItsMetadata) {
  Started started;
  test::TempDir dir;
  fs::copy_file(test::TestData("exiftool/CanonRaw.cr2"), dir / "IMG_1.CR2");
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "IMG_1.thm");
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "IMG_2.JPG");
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "IMG_2.THM");
  auto raw = Make<TImageItem>();
  raw->SetFileName((dir / "IMG_1.CR2").string());
  EXPECT_EQ(raw->GetMetadataFileName(), (dir / "IMG_1.thm").string());
  // The date then comes from the thumbnail.
  EXPECT_NEAR(raw->GetPhotoDate(), ExiftoolDate(dir / "IMG_1.thm", "DateTimeOriginal"), 1e-6);
  auto jpeg = Make<TImageItem>();
  jpeg->SetFileName((dir / "IMG_2.JPG").string());
  EXPECT_EQ(jpeg->GetMetadataFileName(), (dir / "IMG_2.JPG").string());

  // A thumbnail without metadata does not stand for the picture.
  fs::copy_file(test::TestData("exiftool/CanonRaw.cr2"), dir / "IMG_3.CR2");
  test::WriteFileBytes(dir / "IMG_3.THM", "not a picture");
  auto bare = Make<TImageItem>();
  bare->SetFileName((dir / "IMG_3.CR2").string());
  EXPECT_EQ(bare->GetMetadataFileName(), (dir / "IMG_3.CR2").string());

  // Offline: the catalog's cached thumbnail.
  OfflineMode = true;
  raw->GUID = "ABCDEF0123456789ABCDEF0123456789";
  EXPECT_EQ(raw->GetMetadataFileName(),
            CatalogPath + (CatalogPath.back() == '/' ? "" : "/") + "Thumbs/ABC/ABCDEF0123456789ABCDEF0123456789.thm");
  OfflineMode = false;
}

TEST(ImageItemFiles, FileKinds) {
  Started started;
  struct Case {
    const char* name;
    bool jpeg, raw, tiff, nef, dng, saveable;
  } cases[] = {
      {"/p/a.JPG", true, false, false, false, false, true},   {"/p/a.jpe", true, false, false, false, false, true},
      {"/p/a.thm", true, false, false, false, false, true},   {"/p/a.NEF", false, true, false, true, false, false},
      {"/p/a.dng", false, true, false, false, true, false},   {"/p/a.tif", false, false, true, false, false, true},
      {"/p/a.x3f", false, true, false, false, false, false},  {"/p/a.png", false, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    auto item = Make<TImageItem>();
    item->SetFileName(c.name);
    EXPECT_EQ(item->IsJpegFile(), c.jpeg) << c.name;
    EXPECT_EQ(item->IsRawFile(), c.raw) << c.name;
    EXPECT_EQ(item->IsPlainTiff(), c.tiff) << c.name;
    EXPECT_EQ(item->IsNef(), c.nef) << c.name;
    EXPECT_EQ(item->IsDNG(), c.dng) << c.name;
    EXPECT_EQ(item->IsSaveable(), c.saveable) << c.name;
    EXPECT_FALSE(item->IsNonImage()) << c.name;
  }
  auto big = Make<TImageItem>();
  big->SetFileName("/p/huge.tif");
  big->FileSize = 314572800;
  EXPECT_TRUE(big->IsNonImage());
  big->FileSize = 314572799;
  EXPECT_FALSE(big->IsNonImage());
}

// A copy of Source rewritten by exiftool with Args; the item holds it with its picture loaded.
TOwned<TImageItem> LoadedCopy(const test::TempDir& Dir, const std::string& Source, const std::string& Name,
                              std::vector<std::string> Args) {
  const fs::path copy = Dir / Name;
  fs::copy_file(test::TestData(Source), copy);
  if (!Args.empty()) {
    Args.insert(Args.begin(), "exiftool");
    Args.push_back("-overwrite_original");
    Args.push_back(copy.string());
    EXPECT_EQ(test::RunCommand(Args).exitCode, 0);
  }
  auto item = Make<TImageItem>();
  item->SetFileName(copy.string());
  auto picture = NewGraphicForFile(copy.string());
  picture->LoadFromFile(copy.string());
  item->SetPicture(std::move(picture));
  return item;
}

TEST(ResizeSettings, ResolutionFromExif) {
  Started started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  auto s = Make<TResizeSettings>();
  s->ResolutionFromExif(nullptr);  // nothing
  EXPECT_EQ(s->Resolution, 200.0);

  // A JPEG without a JFIF density reports 96: its Exif's 300 per cm counts.
  auto cm = LoadedCopy(dir, "exiftool/Canon.jpg", "cm.jpg", {"-XResolution=300", "-ResolutionUnit=cm", "-JFIF:all="});
  ASSERT_EQ(cm->GetPicture()->GetXResolution(), 96);
  s->ResolutionFromExif(cm.get());
  EXPECT_EQ(s->Resolution, 300.0);
  EXPECT_EQ(s->ResolutionDisplayUnit, suCm);
  const int longest = std::max(cm->GetPicture()->Width(), cm->GetPicture()->Height());
  EXPECT_EQ(s->Width, longest);
  EXPECT_EQ(s->Height, longest);
  EXPECT_EQ(s->Format, cm->GetPicture()->ImageFormat);

  // Without one it keeps the 96.
  auto none = LoadedCopy(dir, "exiftool/Canon.jpg", "none.jpg", {"-XResolution=", "-ResolutionUnit=", "-JFIF:all="});
  ASSERT_EQ(none->GetPicture()->GetXResolution(), 96);
  s->SetDefaults();
  s->Proportional = false;
  s->ResolutionFromExif(none.get());
  EXPECT_EQ(s->Resolution, 96.0);
  EXPECT_EQ(s->ResolutionDisplayUnit, suInch);
  EXPECT_EQ(s->Width, none->GetPicture()->Width());
  EXPECT_EQ(s->Height, none->GetPicture()->Height());

  // A 72-dpi JPEG (its JFIF density) ignores its Exif.
  auto jpeg = LoadedCopy(dir, "exiftool/Canon.jpg", "c.jpg",
                         {"-XResolution=300", "-ResolutionUnit=cm", "-JFIF:XResolution=72", "-JFIF:YResolution=72",
                          "-JFIF:ResolutionUnit=inches"});
  ASSERT_EQ(jpeg->GetPicture()->GetXResolution(), 72);
  s->SetDefaults();
  s->ResolutionFromExif(jpeg.get());
  EXPECT_EQ(s->Resolution, 72.0);
  EXPECT_EQ(s->ResolutionDisplayUnit, suInch);
}

}  // namespace
}  // namespace trovisk
