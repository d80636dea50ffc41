// An image item's metadata file, file kinds and photo date read from the
// camera samples, checked against exiftool's reading; the resolution a
// resize takes from Exif on copies that exiftool rewrote.
#include <gtest/gtest.h>

#include <unistd.h>

#include <filesystem>

#include "common/TestSupport.h"
#include "ModelTestSupport.h"
#include "model/CardReaderVolumes.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrphRegistry.h"
#include "metadata/uztTif.h"
#include "model/uWallSchedCollection.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"
#include "model/uWallSchedUnit.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uMapping.h"
#include "xmp/uXMP.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

using Started = test::StartedModelUnit;

// exiftool's "yyyy:mm:dd hh:nn:ss" of a tag, as a date-time.
double ExiftoolDate(const fs::path& File, const std::string& Tag) {
  test::CommandResult r = test::RunCommand({"exiftool", "-s3", "-d", "%Y:%m:%d %H:%M:%S", "-" + Tag, File.string()});
  EXPECT_EQ(r.exitCode, 0);
  const std::string text = Trim(r.output);
  int y, mo, d, h, mi, s;
  if (std::sscanf(text.c_str(), "%d:%d:%d %d:%d:%d", &y, &mo, &d, &h, &mi, &s) != 6) return 0;
  return EncodeDate(y, mo, d) + EncodeTime(h, mi, s, 0);
}

// An item for a copy of Source named Name in Dir.
TOwned<TImageItem> ItemForCopy(const test::TempDir& Dir, const std::string& Source, const std::string& Name) {
  const fs::path copy = Dir / Name;
  fs::copy_file(test::TestData(Source), copy);
  auto item = Make<TImageItem>();
  item->SetFileName(copy.string());
  return item;
}

TEST(ImageItemFiles, PhotoDatesAsExiftoolReadsThem) {
  Started started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  for (const char* name : {"exiftool/Canon.jpg", "exiftool/CanonRaw.cr2", "exiftool/DNG.dng", "exiftool/ExifTool.tif",
                           "exiftool/Nikon.nef"}) {
    const fs::path file = test::TestData(name);
    auto item = Make<TImageItem>();
    item->SetFileName(file.string());
    // DateTimeOriginal, else CreateDate, else ModifyDate.
    double expected = ExiftoolDate(file, "DateTimeOriginal");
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

  // The macros see the same date, and a cleared one is looked up again.
  IMacroImageItem& macroItem = *item;
  EXPECT_EQ(macroItem.GetPhotoDate(), item->GetCleanExifPhotoDate());
  item->SetPhotoDate(1.0);
  macroItem.ClearPhotoDate();
  EXPECT_NEAR(macroItem.GetPhotoDate(), GetFileWriteTime(copy.string()), 1e-9);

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

// Every cache file of the catalog is named by one routine; only a GUID of
// the two forms the system makes names one, so a GUID from a catalog row or
// an XMP packet never climbs out of the catalog folder.
TEST(ImageItemFiles, CatalogCacheNamesOnlyForGUIDs) {
  const std::string oldPath = CatalogPath;
  const int oldLevel = CatalogThumbStorageLevel;
  CatalogPath = "/cat/Catalog";
  const std::string guid = "ABCDEF0123456789abcdef0123456789";
  const std::string braced = "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}";
  struct Case {
    int level;
    std::string kind, guid, name;
  } cases[] = {
      {3, "Thumbs", guid, "/cat/Catalog/Thumbs/ABC/" + guid + ".thm"},
      {0, "Medium", guid, "/cat/Catalog/Medium/" + guid + ".thm"},
      {-1, "Small", guid, "/cat/Catalog/Small/" + guid + ".thm"},
      {40, "Large", guid, "/cat/Catalog/Large/" + guid + "/" + guid + ".thm"},
      {3, "Thumbs", braced, "/cat/Catalog/Thumbs/{6C/" + braced + ".thm"},
      {3, "Thumbs", "../../x", ""},
      {3, "Thumbs", "a/b", ""},
      {3, "Thumbs", "", ""},
      {3, "Thumbs", guid + "0", ""},
      {3, "Thumbs", guid.substr(1), ""},
      {3, "Thumbs", "ABCDEF0123456789ABCDEF012345678G", ""},
      {3, "Thumbs", "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE", ""},
      {3, "Thumbs", "{6C0D41E88F0C-489A-8904-2741F1FB70BE-}", ""},
      {3, "Thumbs", "{../../../../../../../etc/passwd.....}", ""},
  };
  for (const Case& c : cases) {
    CatalogThumbStorageLevel = c.level;
    EXPECT_EQ(CatalogCacheFile(c.kind, c.guid), c.name) << c.guid << " at level " << c.level;
  }
  CatalogThumbStorageLevel = 3;
  CatalogPath = "/cat/Catalog/";
  EXPECT_EQ(CatalogCacheFile("Thumbs", guid), "/cat/Catalog/Thumbs/ABC/" + guid + ".thm");

  // Offline, an item whose GUID names no cache file has no XMP file either.
  OfflineMode = true;
  auto item = Make<TImageItem>();
  item->SetFileName("/pictures/a.jpg");
  item->GUID = "../x";
  EXPECT_EQ(item->GetCachedThumbFileName(), "");
  EXPECT_EQ(item->GetCachedMediumFileName(), "");
  EXPECT_EQ(item->GetMetadataFileName(), "");
  EXPECT_EQ(item->GetXMPFileName(), "");
  EXPECT_EQ(item->GetWritableXMPFileName(), "");
  OfflineMode = false;
  CatalogPath = oldPath;
  CatalogThumbStorageLevel = oldLevel;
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


// exiftool's short value texts of File's tags, one per tag ("" when absent).
std::vector<std::string> ExiftoolValuesOf(const fs::path& File, const std::vector<std::string>& Tags) {
  // One run; -f prints "-" for an absent tag so that lines stay in step.
  std::vector<std::string> argv{"exiftool", "-s3", "-f"};
  for (const std::string& tag : Tags) argv.push_back("-" + tag);
  argv.push_back(File.string());
  test::CommandResult r = test::RunCommand(argv);
  std::vector<std::string> values;
  size_t start = 0;
  while (values.size() < Tags.size() && start < r.output.size()) {
    size_t end = r.output.find('\n', start);
    if (end == std::string::npos) end = r.output.size();
    const std::string line = Trim(r.output.substr(start, end - start));
    values.push_back(line == "-" ? std::string() : line);
    start = end + 1;
  }
  values.resize(Tags.size());
  return values;
}

TEST(ImageItemFiles, CameraFactsAsExiftoolReadsThem) {
  Started started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  fs::copy_file(test::TestData("exiftool/CanonRaw.cr2"), dir / "IMG_1.CR2");
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "IMG_1.THM");
  struct Case {
    fs::path file, metadata;
    std::vector<std::string> sizeTags;  // width and height, or one "WxH" tag
    bool loadPicture;
  } cases[] = {
      {test::TestData("exiftool/Canon.jpg"), test::TestData("exiftool/Canon.jpg"), {"ImageSize"}, false},
      // A RAW file's metadata come from its thumbnail; its size is the camera's.
      {dir / "IMG_1.CR2", dir / "IMG_1.THM", {"CanonImageWidth", "CanonImageHeight"}, false},
      {test::TestData("exiftool/DNG.dng"), test::TestData("exiftool/DNG.dng"), {"DefaultCropSize"}, false},
      {test::TestData("exiftool/ExifTool.tif"), test::TestData("exiftool/ExifTool.tif"), {"ImageSize"}, false},
      // Metadata without a size: the loaded picture gives it.
      {test::TestData("exiftool/PNG.png"), test::TestData("exiftool/PNG.png"), {"ImageSize"}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file.string());
    auto item = Make<TImageItem>();
    item->SetFileName(c.file.string());
    if (c.loadPicture) {
      auto picture = NewGraphicForFile(c.file.string());
      picture->LoadFromFile(c.file.string());
      item->SetPicture(std::move(picture));
    }
    std::vector<std::string> tags{"Model", "ISO", "FNumber", "ExposureTime"};
    tags.insert(tags.end(), c.sizeTags.begin(), c.sizeTags.end());
    const std::vector<std::string> facts = ExiftoolValuesOf(c.metadata, tags);
    std::string expected = c.sizeTags.size() == 2 ? facts[4] + "x" + facts[5] : ReplaceAllText(facts[4], " ", "x");
    EXPECT_EQ(item->GetDimensionsText(), expected);

    EXPECT_EQ(item->GetExifValue("Model"), facts[0]);
    EXPECT_EQ(item->GetExifValue("ISO"), facts[1]);
    EXPECT_EQ(item->HasExif(), !facts[1].empty());
    const std::string summary = item->GetExifSummary();
    if (facts[0].empty()) {
      EXPECT_EQ(summary, "");
      continue;
    }
    EXPECT_NE(summary.find(facts[0]), std::string::npos) << summary;
    if (!facts[1].empty()) {
      EXPECT_NE(summary.find("ISO-" + facts[1]), std::string::npos) << summary;
      EXPECT_NE(summary.find("F" + facts[2]), std::string::npos) << summary;
      EXPECT_NE(summary.find(facts[3] + " sec"), std::string::npos) << summary;
    }
  }
}

TEST(ImageItemFiles, XMPFileNames) {
  Started started;
  test::TempDir dir;
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "a.jpg");
  fs::copy_file(test::TestData("exiftool/Nikon.nef"), dir / "b.NEF");
  fs::permissions(dir / "a.jpg", fs::perms::owner_write, fs::perm_options::add);
  auto jpeg = Make<TImageItem>();
  jpeg->SetFileName((dir / "a.jpg").string());
  auto raw = Make<TImageItem>();
  raw->SetFileName((dir / "b.NEF").string());
  // A JPEG holds its XMP; a RAW file has a sidecar.
  EXPECT_TRUE(jpeg->CanWriteMetadata());
  EXPECT_EQ(jpeg->GetXMPFileName(), (dir / "a.jpg").string());
  EXPECT_FALSE(raw->CanWriteMetadata());
  EXPECT_EQ(raw->GetXMPFileName(), (dir / "b.xmp").string());
  EXPECT_EQ(raw->GetWritableXMPFileName(), (dir / "b.xmp").string());
  // No sidecar yet: the stamp is the picture's.
  EXPECT_EQ(raw->GetStampFileName(), (dir / "b.NEF").string());
  test::WriteFileBytes(dir / "b.xmp", "<x/>");
  EXPECT_EQ(raw->GetStampFileName(), (dir / "b.xmp").string());

  // A read-only JPEG takes its XMP in the sidecar; a read-only sidecar goes beside the cached thumbnail.
  // (Also for root, whom the system lets write anything: the owner's mode counts.)
  fs::permissions(dir / "a.jpg", fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_FALSE(jpeg->CanWriteMetadata());
  EXPECT_EQ(jpeg->GetXMPFileName(), (dir / "a.xmp").string());
  test::WriteFileBytes(dir / "a.xmp", "<x/>");
  fs::permissions(dir / "a.xmp", fs::perms::owner_write, fs::perm_options::remove);
  jpeg->GUID = "0123456789ABCDEF0123456789ABCDEF";
  EXPECT_EQ(jpeg->GetWritableXMPFileName(),
            fs::path(jpeg->GetCachedThumbFileName()).replace_extension(".xmp").string());

  // Offline every name points into the catalog's thumbnails with ".xmp".
  OfflineMode = true;
  raw->GUID = "FEDCBA9876543210FEDCBA9876543210";
  const std::string cached = raw->GetCachedThumbFileName();
  EXPECT_NE(cached.find("/Thumbs/FED/FEDCBA9876543210FEDCBA9876543210.thm"), std::string::npos);
  EXPECT_EQ(raw->GetXMPFileName(), cached.substr(0, cached.size() - 4) + ".xmp");
  EXPECT_NE(raw->GetCachedMediumFileName().find("/Medium/FED/"), std::string::npos);
  EXPECT_FALSE(raw->HasExif());
  EXPECT_EQ(raw->GetExifValue("Model"), "");
  OfflineMode = false;
}

TEST(ImageItemFiles, InfoTextEscapesOutsideTexts) {
  Started started;
  test::TempDir dir;
  auto item = ItemForCopy(dir, "exiftool/Canon.jpg", "<b>a&b.jpg");
  const fs::path file = item->GetFileName();
  item->RefreshFileInfo(false);
  EXPECT_EQ(item->FileSize, fs::file_size(file));
  const std::string text = item->GetInfoText();
  EXPECT_EQ(text.find("<b>a&b"), std::string::npos) << text;
  EXPECT_NE(text.find("&lt;b&gt;a&amp;b.jpg</b><br>"), std::string::npos) << text;
  EXPECT_NE(text.find("<font color=\"#00AA00\"><b>Canon-Canon EOS DIGITAL REBEL"), std::string::npos) << text;
  EXPECT_NE(text.find("Dimensions<ind x=\"90\"><b>8x8</b><br>"), std::string::npos) << text;
  EXPECT_NE(text.find("Size<ind x=\"90\"><b>"), std::string::npos) << text;
  // Cached until cleared.
  item->InfoText = "cached";
  EXPECT_EQ(item->GetInfoText(), "cached");
  item->SetMediumName("CARD");
  EXPECT_NE(item->GetInfoText(), "cached");

  // Offline the medium's name is shown, escaped.
  OfflineMode = true;
  item->SetMediumName("<i>CARD");
  const std::string offline = item->GetInfoText();
  EXPECT_NE(offline.find("<b>&lt;i&gt;CARD</b>"), std::string::npos) << offline;
  OfflineMode = false;

  // A file without metadata says so.
  const fs::path plain = dir / "plain.png";
  fs::copy_file(test::TestData("exiftool/PNG.png"), plain);
  auto bare = Make<TImageItem>();
  bare->SetFileName(plain.string());
  EXPECT_NE(bare->GetInfoText().find("<i>No Exif info available</i>"), std::string::npos);
  EXPECT_FALSE(bare->HasWavFile());
  test::WriteFileBytes(dir / "plain.Wav", "RIFF");
  EXPECT_TRUE(bare->HasWavFile());
}

TEST(ImageItemFiles, CollectionAndRefreshedFileInfo) {
  Started started;
  auto owner = Make<TImageCollection>();
  TImageItem* listed = owner->Items->Add();
  EXPECT_EQ(listed->GetCollection(), owner.get());
  EXPECT_EQ(Make<TImageItem>()->GetCollection(), nullptr);

  // A refresh reads size, stamp and the photo date anew; a quick one leaves the date.
  test::TempDir dir;
  const fs::path file = dir / "a.jpg";
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), file);
  listed->SetFileName(file.string());
  listed->SetPhotoDate(12.0);
  listed->RefreshFileInfo(true);
  EXPECT_EQ(listed->FileSize, fs::file_size(file));
  EXPECT_NEAR(listed->FileStamp, GetFileWriteTime(file.string()), 1e-9);
  EXPECT_EQ(listed->GetCleanExifPhotoDate(), 12.0);
  listed->RefreshFileInfo(false);
  EXPECT_NEAR(listed->GetCleanExifPhotoDate(), ExiftoolDate(file, "DateTimeOriginal"), 1e-6);
  EXPECT_EQ(listed->ImageSize, "8x8");
  listed->SetInfoText("");
  EXPECT_EQ(listed->ImageSize, "");
}

TEST(ImageItemFiles, MappedFields) {
  Started started;
  ASSERT_EQ(XMPFieldMappings()->Count(), 5);
  EXPECT_EQ(XMPFieldMappings()->GetItem(4)->MetaField, "dc:creator");
  EXPECT_EQ(XMPFieldMappings()->GetItem(0)->NameSpace, "http://ns.adobe.com/photoshop/1.0/");
  ASSERT_EQ(IPTCFieldMappings()->Count(), 5);
  EXPECT_EQ(IPTCFieldMappings()->GetItem(4)->MetaField, "ImageCredit");
  EXPECT_EQ(IPTCFieldMappings()->GetItem(4)->NameSpace, "");
  {
    // Every XMP property the rows name has its definition.
    test::ScopedDefinitionModel defs;
    BuildXmpDefinitionModel(false);
    for (int i = 0; i < XMPFieldMappings()->Count(); ++i) {
      const TImageMetaMapping* row = XMPFieldMappings()->GetItem(i);
      const TMacroParam* definition = TXMP::FindParamInModel(&defs.model(), row->NameSpace, row->MetaField);
      ASSERT_NE(definition, nullptr) << row->MetaField;
      EXPECT_TRUE(SameText(definition->ParamCommand, row->MetaField)) << definition->ParamCommand;
    }
  }

  auto item = Make<TImageItem>();
  item->SetMappedField("", "PHOTOSHOP:Headline", "Harbour", false);
  EXPECT_EQ(item->GetImageName(), "Harbour");
  item->SetMappedField("http://purl.org/dc/elements/1.1/", "dc:rights", "(c) A", false);
  EXPECT_EQ(item->UDF1, "(c) A");
  item->SetMappedField("http://ns.adobe.com/photoshop/1.0/", "dc:rights", "other", false);  // wrong namespace
  EXPECT_EQ(item->UDF1, "(c) A");
  item->SetMappedField("", "Copyright", "(c) B", true);  // only when empty
  EXPECT_EQ(item->UDF1, "(c) A");
  item->SetMappedField("", "ByLine", "Anna", true);
  EXPECT_EQ(item->UDF2, "Anna");
  item->SetMappedField("", "dc:description", "A quiet morning", false);
  EXPECT_EQ(item->ImageDescription->Lines, std::vector<std::string>{"A quiet morning"});
  item->SetMappedField("", "nothing:here", "x", false);  // no row: nothing
}

// A packet exiftool wrote holds the fields' properties; the packet is read
// as the catalog reads it (with definitions) and as the effects do (without).
TEST(ImageItemFiles, MappedFieldsFromAnXmpPacket) {
  Started started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  const fs::path made = dir / "made.xmp";
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-o", made.string(), "-XMP-photoshop:Headline=Harbour",
                              "-XMP-dc:Description=A quiet morning", "-XMP-dc:Description-de=Ein stiller Morgen",
                              "-XMP-dc:Rights=(c) Anna", "-XMP-photoshop:Credit=Agency", "-XMP-dc:Creator=Anna",
                              "-XMP-dc:Creator=Ben"})
                .exitCode,
            0);
  // The same packet with the photoshop namespace under another prefix.
  std::string other = test::ReadFileBytes(made);
  for (size_t at; (at = other.find("photoshop:")) != std::string::npos;) other.replace(at, 10, "ps:");
  for (size_t at; (at = other.find("xmlns:photoshop=")) != std::string::npos;) other.replace(at, 16, "xmlns:ps=");
  const fs::path renamed = dir / "renamed.xmp";
  test::WriteFileBytes(renamed, other);

  test::ScopedDefinitionModel defs;
  BuildXmpDefinitionModel(false);
  for (const fs::path& file : {made, renamed})
    for (const bool useDefinitions : {true, false}) {
      SCOPED_TRACE(file.filename().string() + (useDefinitions ? " with definitions" : " without"));
      TXMP packet(useDefinitions);
      packet.LoadFromFile(file.string());
      ASSERT_EQ(packet.ReadError, "");
      auto item = Make<TImageItem>();
      item->ReadMappedFieldsFromXMP(&packet);
      EXPECT_EQ(item->GetImageName(), "Harbour");
      EXPECT_EQ(item->ImageDescription->Lines, std::vector<std::string>{"A quiet morning"}) << "the default language";
      EXPECT_EQ(item->UDF1, "(c) Anna");
      EXPECT_EQ(item->UDF2, "Anna,Ben") << "dc:creator, the later row, wins over photoshop:Credit";
    }
  // Without them nothing changes.
  const fs::path without = dir / "without.xmp";
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-o", without.string(), "-XMP-dc:Title=Other"}).exitCode, 0);
  TXMP packet(true);
  packet.LoadFromFile(without.string());
  ASSERT_TRUE(packet.HasProperties());
  auto item = Make<TImageItem>();
  item->SetMappedField("", "photoshop:Headline", "kept", false);
  item->UDF1 = "kept too";
  item->ReadMappedFieldsFromXMP(&packet);
  item->ReadMappedFieldsFromXMP(nullptr);
  EXPECT_EQ(item->GetImageName(), "kept");
  EXPECT_EQ(item->UDF1, "kept too");
  EXPECT_EQ(item->UDF2, "");
  EXPECT_TRUE(item->ImageDescription->Lines.empty());
}

// A card on a USB reader (label "CARD", serial 1A2B-3C4D), a fixed disk, and
// a removable stick whose file system gives no serial.
class ItemMedium : public test::CardReaderVolumes {
protected:
  Started started;
};

TEST_F(ItemMedium, RemovableMediumIsOnlineOnlyWithItsLabelAndSerial) {
  struct Case {
    const char* file;
    TMediumType type;
    const char* name;
    int32_t serial;
    bool online;
  } cases[] = {
      {"/media/anna/CARD/a.jpg", mtSwapable, "card", 0x1A2B3C4D, true},  // label ignoring case
      {"/media/anna/CARD/a.jpg", mtSwapable, "CARD", 0, true},           // no serial: the label alone
      {"/media/anna/CARD/a.jpg", mtSwapable, "CARD", 0x11111111, false},  // another card of that name
      {"/media/anna/CARD/a.jpg", mtSwapable, "OTHER", 0, false},
      {"/media/anna/PLAIN/a.jpg", mtSwapable, "", 0, true},  // read: its file system is named
      {"/home/anna/a.jpg", mtFixed, "", 0, true},
      {"relative/a.jpg", mtFixed, "", 0, false},  // no drive holds it
      {"", mtSwapable, "X", 5, true},             // no file: nothing to miss
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + " " + c.name);
    auto item = Make<TImageItem>();
    item->SetFileName(c.file);
    item->SetMediumType(c.type);
    item->SetMediumName(c.name);
    item->SetMediumSerial(c.serial);
    EXPECT_EQ(item->IsOnline(), c.online);
  }
  OfflineMode = true;
  auto item = Make<TImageItem>();
  item->SetFileName("/home/anna/a.jpg");
  EXPECT_FALSE(item->IsOnline());
  OfflineMode = false;
}

TEST_F(ItemMedium, RefreshReadsTheMediumAndKeepsTheInfoText) {
  auto item = Make<TImageItem>();
  item->SetFileName("/media/anna/CARD/DCIM/a.jpg");
  item->InfoText = "kept";
  item->RefreshMediumInfo();
  EXPECT_EQ(item->GetMediumType(), mtSwapable);
  EXPECT_EQ(item->GetMediumName(), "CARD");
  EXPECT_EQ(item->GetMediumSerial(), 0x1A2B3C4D);
  EXPECT_EQ(item->InfoText, "kept");
  EXPECT_TRUE(item->IsOnline());

  item->SetFileName("/home/anna/a.jpg");
  item->SetMediumType(mtFixed);
  item->RefreshMediumInfo();
  EXPECT_EQ(item->GetMediumType(), mtFixed);
  EXPECT_EQ(item->GetMediumName(), "");
  EXPECT_EQ(item->GetMediumSerial(), 0);

  // Offline the item shows which medium to attach.
  item->SetFileName("/media/anna/CARD/DCIM/a.jpg");
  item->RefreshMediumInfo();
  item->SetMediumSerial(0x22222222);
  EXPECT_FALSE(item->IsOnline());
  EXPECT_NE(item->GetInfoText().find("<b>CARD</b>"), std::string::npos);
}

}  // namespace
}  // namespace trovisk

namespace trovisk {
namespace {

// A narrowed read takes a cached full read of the same file when one exists,
// else reads only its tags; dropping the item's cached metadata ends that.
TEST(ImageItemFiles, NarrowReadsUseACachedFullRead) {
  Started started;
  test::TempDir dir;
  auto item = ItemForCopy(dir, "exiftool/Canon.jpg", "camera.jpg");
  const std::string make = Trim(test::RunCommand({"exiftool", "-s3", "-Make", item->GetFileName()}).output);
  ASSERT_FALSE(make.empty());
  const std::vector<int32_t> modelOnly{272};
  const auto narrowMake = [&] {
    std::unique_ptr<TTif> tif;
    item->OpenMetadata(tif, 512, &modelOnly);
    std::string text;
    tif->GetTagTextByName("Make", tsAll, text);
    std::string model;
    tif->GetModel(model);
    EXPECT_FALSE(model.empty());
    TImageItem::CloseMetadata(tif);
    EXPECT_EQ(tif, nullptr);
    return text;
  };

  ClearMetadataCache();
  EXPECT_EQ(narrowMake(), "");  // the filter holds the model only
  EXPECT_EQ(MetadataCacheCount(), 0);  // and a narrowed read is never cached

  std::unique_ptr<TTif> full;
  item->OpenMetadata(full);
  EXPECT_EQ(MetadataCacheCount(), 1);
  std::string fullMake;
  full->GetTagTextByName("Make", tsAll, fullMake);
  EXPECT_EQ(fullMake, make);
  TImageItem::CloseMetadata(full);
  EXPECT_EQ(narrowMake(), make);  // served by the full read

  item->DropCachedMetadata();
  EXPECT_EQ(MetadataCacheCount(), 0);
  EXPECT_EQ(narrowMake(), "");
}

class TRawTestGraphic : public TDibGraphic {
public:
  const char* ClassName() const override { return "TRawTestGraphic"; }
  TDibGraphic* NewInstance() const override { return new TRawTestGraphic; }
};

class TNonImageTestGraphic : public TDibGraphic {
public:
  const char* ClassName() const override { return "TNonImageTestGraphic"; }
  TDibGraphic* NewInstance() const override { return new TNonImageTestGraphic; }
};

// The loaded picture decides too: a RAW graphic that holds pixels makes any
// file RAW, the non-image substitute makes it a non-image.
TEST(ImageItemFiles, FileKindsByTheLoadedPicture) {
  Started started;
  const TDibGraphicClass oldNonImage = NonImageGraphicClass();
  SetRawGraphicClass(GraphicClassOf<TRawTestGraphic>());
  SetNonImageGraphicClass(GraphicClassOf<TNonImageTestGraphic>());
  auto item = Make<TImageItem>();
  item->SetFileName("/p/developed.png");
  item->SetPicture(std::make_unique<TRawTestGraphic>());
  EXPECT_FALSE(item->IsRawFile());  // empty
  item->GetPicture()->NewImage(4, 3, ifTrueColor, nullptr, 72, 72);
  EXPECT_TRUE(item->IsRawFile());
  EXPECT_FALSE(item->IsPlainTiff());
  EXPECT_FALSE(item->IsNonImage());
  item->SetPicture(std::make_unique<TDibGraphic>());
  item->GetPicture()->NewImage(4, 3, ifTrueColor, nullptr, 72, 72);
  EXPECT_FALSE(item->IsRawFile());  // a plain picture is not
  item->SetPicture(std::make_unique<TNonImageTestGraphic>());
  EXPECT_TRUE(item->IsNonImage());
  EXPECT_FALSE(item->IsRawFile());
  SetRawGraphicClass(nullptr);
  SetNonImageGraphicClass(oldNonImage);
  item->SetPicture(std::make_unique<TRawTestGraphic>());
  item->GetPicture()->NewImage(4, 3, ifTrueColor, nullptr, 72, 72);
  EXPECT_FALSE(item->IsRawFile());  // no RAW class registered
}

// With a catalog open its info template gives the text (cached like the
// file's); a failed expansion shows nothing; closed, the file's text is back.
TEST(ImageItemFiles, InfoTextFromTheOpenCatalog) {
  Started started;
  test::TempDir dir;
  auto item = ItemForCopy(dir, "exiftool/Canon.jpg", "a.jpg");
  int calls = 0;
  bool open = true;
  SetCatalogInfoTextSource([&](TImageItem& Item, std::string& Text) {
    ++calls;
    if (!open) return false;
    Text = "<b>" + Item.GetFileNameOnly() + "</b> from the catalog";
    return true;
  });
  EXPECT_EQ(item->GetInfoText(), "<b>a.jpg</b> from the catalog");
  EXPECT_EQ(item->GetInfoText(), "<b>a.jpg</b> from the catalog");
  EXPECT_EQ(calls, 1);
  item->SetInfoText("");
  open = false;
  EXPECT_NE(item->GetInfoText().find("Source<ind x=\"90\">"), std::string::npos);
  item->SetInfoText("");
  SetCatalogInfoTextSource([](TImageItem&, std::string&) -> bool { throw std::runtime_error("bad template"); });
  EXPECT_EQ(item->GetInfoText(), "");
  SetCatalogInfoTextSource(nullptr);
  EXPECT_NE(item->GetInfoText().find("Source<ind x=\"90\">"), std::string::npos);
  OfflineMode = true;  // the offline text never asks the catalog
  SetCatalogInfoTextSource([&](TImageItem&, std::string&) -> bool { ADD_FAILURE(); return true; });
  EXPECT_NE(item->GetInfoText().find("can not be accessed"), std::string::npos);
  OfflineMode = false;
  SetCatalogInfoTextSource(nullptr);
}

}  // namespace
}  // namespace trovisk
