// Companion rules on real folders: their paths, ignored extensions and the
// built-in rules, the XMP sidecar rule by where each kind of picture keeps its
// XMP (read-only files counting as such also for root), and hostile rules in
// the unit's list that never name, write or delete a file outside the
// picture's folder tree; the two XMP sync settings' defaults.
#include <gtest/gtest.h>

#include <filesystem>
#include <functional>
#include <map>
#include <string>

#include "ModelTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/FreedesktopTrash.h"
#include "imaging/meta/EnRawGr.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedCompanions.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// RAW files count as pictures only with a converter to develop them.
struct Started {
  Started() {
    SetRawConverterPath(TROVISK_FAKE_READ_RAW);
    test::GuiApp();
    InitMacroRegistries();
  }
  ~Started() {
    DoneMacroRegistries();
    SetRawConverterPath("");
  }
  test::StartedModelUnit unit;
};

using test::OwnProperties;

fs::path Copy(const std::string& TestFile, const fs::path& To) {
  fs::create_directories(To.parent_path());
  fs::copy_file(test::TestData(TestFile), To);
  fs::permissions(To, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  return To;
}

void MakeReadOnly(const fs::path& File) {
  fs::permissions(File, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
}

// Every file below Folder (relative name -> its bytes).
std::map<std::string, std::string> Files(const fs::path& Folder) {
  std::map<std::string, std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(Folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), Folder).string()] = test::ReadFileBytes(e.path());
  return files;
}

// The files of Folder that do not lie below one of Inside.
std::map<std::string, std::string> FilesOutside(const fs::path& Folder, const std::vector<std::string>& Inside) {
  std::map<std::string, std::string> outside;
  for (const auto& [name, bytes] : Files(Folder)) {
    bool in = false;
    for (const std::string& tree : Inside) in = in || name.rfind(tree + "/", 0) == 0;
    if (!in) outside[name] = bytes;
  }
  return outside;
}

TEST(CompanionRules, PathsIgnoredExtensionsAndTheBuiltInRules) {
  auto rule = Make<TCustomPhantomExtention>();
  EXPECT_EQ(OwnProperties(*rule),
            (std::vector<std::string>{"FileExtension", "PhantomExtension", "PhantomPath", "Fixed", "OperateCopy",
                                      "OperateMove", "OperateDelete", "OperateRename", "IgnoreExtensions"}));
  EXPECT_EQ(rule->GetPhantomPath(), ".");
  EXPECT_TRUE(rule->OperateCopy && rule->OperateMove && rule->OperateDelete && rule->OperateRename);
  EXPECT_FALSE(rule->Fixed);
  const std::pair<const char*, const char*> paths[] = {
      {"", "."},           {"a/b", "a\\b"},     {"a\\\\b", "a\\b"}, {"./x//y", ".\\x\\y"},
      {"a\\\\\\\\b", "a\\\\b"},  // one pass
      {".\\.RWSettings", ".\\.RWSettings"},
  };
  for (const auto& [given, stored] : paths) {
    rule->SetPhantomPath(given);
    EXPECT_EQ(rule->GetPhantomPath(), stored) << given;
    EXPECT_EQ(GetPropValue(*rule, "PhantomPath").AsString(), stored);
  }

  rule->FileExtension = ".CRW";
  rule->PhantomExtension = ".THM";
  EXPECT_TRUE(rule->AppliesTo("/p/IMG_1.crw")) << "case is ignored";
  EXPECT_FALSE(rule->AppliesTo("/p/IMG_1.NEF"));
  rule->IgnoreExtensions->Add(".cr2");
  EXPECT_TRUE(rule->AppliesTo("/p/IMG_1.crw"));
  rule->IgnoreExtensions->Add(".CRW");
  EXPECT_FALSE(rule->AppliesTo("/p/IMG_1.crw"));

  TOwned<TCustomPhantomExtentions> rules = Make<TCustomPhantomExtentions>("rules");
  rules->AddRule("*", ".txt", "notes");
  rules->SetDefaults();
  ASSERT_EQ(rules->Count(), 24);
  rules->ResetFixedRules();
  int fixed = 0;
  for (int i = 0; i < rules->Count(); ++i) fixed += rules->GetItem(i)->Fixed ? 1 : 0;
  EXPECT_EQ(fixed, 7);
  EXPECT_EQ(rules->Count(), 24) << "the user's and the RAW rules stay";
  EXPECT_EQ(rules->GetItem(0)->PhantomExtension, ".txt");
  EXPECT_EQ(rules->GetItem(rules->Count() - 1)->PhantomExtension, ".ZTRAW");
  rules->SetDefaults();
  EXPECT_EQ(rules->Count(), 40) << "the RAW rules come once more";

  auto read = Make<TXMPSyncReadSettings>();
  EXPECT_EQ(OwnProperties(*read), (std::vector<std::string>{"StoreCategoryGUID", "MapDotted", "ReplaceLabels", "ReadZCS"}));
  EXPECT_EQ(read->StoreCategoryGUID, "");
  EXPECT_EQ(GetPropValue(*read, "ReplaceLabels").AsString(), "ksMerge");
  EXPECT_FALSE(read->MapDotted || read->ReadZCS);
  auto write = Make<TXMPSyncWriteSettings>();
  EXPECT_EQ(OwnProperties(*write),
            (std::vector<std::string>{"ReplaceKeywords", "MapDotted", "StoreUpperLevels", "StoreCategoryGUID",
                                      "OnlyOutOfSync", "WriteZCS", "StoreCached"}));
  EXPECT_EQ(GetPropValue(*write, "ReplaceKeywords").AsString(), "ksMerge");
  EXPECT_TRUE(write->WriteZCS);
  EXPECT_FALSE(write->MapDotted || write->StoreUpperLevels || write->OnlyOutOfSync || write->StoreCached);
}

// The sidecar is a companion wherever the picture's XMP lives in it: a RAW
// file always; a picture that holds its XMP inside only while it is
// read-only; a RAW file whose metadata a ".THM" beside it holds as well.
TEST(CompanionRules, TheSidecarRuleFollowsWhereThePictureKeepsItsXMP) {
  Started started;
  test::TempDir dir;
  TCustomPhantomExtention* sidecar = nullptr;
  for (int i = 0; i < CompanionRules()->Count(); ++i)
    if (CompanionRules()->GetItem(i)->PhantomExtension == ".XMP") sidecar = CompanionRules()->GetItem(i);
  ASSERT_NE(sidecar, nullptr);
  struct Case {
    const char *source, *name;
    bool readOnly, applies;
    const char* thumbnail = nullptr;
  } cases[] = {
      {"exiftool/CanonRaw.crw", "raw/a.CRW", false, true},
      {"exiftool/CanonRaw.crw", "rawro/a.CRW", true, true},
      {"exiftool/Nikon.nef", "nef/a.nef", false, true},
      {"exiftool/Canon.jpg", "jpg/a.jpg", false, false},
      {"exiftool/Canon.jpg", "jpgro/a.JPG", true, true},
      {"exiftool/ExifTool.tif", "tif/a.tif", false, false},
      {"exiftool/ExifTool.tif", "tifro/a.tif", true, true},
      {"exiftool/DNG.dng", "dng/a.dng", false, false},
      {"exiftool/Photoshop.psd", "psd/a.psd", false, false},
      {"exiftool/CanonRaw.crw", "thm/a.CRW", false, true, "exiftool/Canon.jpg"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = Copy(c.source, dir / c.name);
    if (c.thumbnail) Copy(c.thumbnail, fs::path(file).replace_extension(".THM"));
    if (c.readOnly) MakeReadOnly(file);
    EXPECT_EQ(sidecar->AppliesTo(file.string()), c.applies);
    // Where the item reads its XMP agrees.
    auto item = Make<TImageItem>();
    item->SetFileName(file.string());
    EXPECT_EQ(item->GetXMPFileName() != file.string(), c.applies) << item->GetXMPFileName();
  }

  // A read-only JPEG's sidecar follows it; a writable one's stray file stays.
  for (const bool readOnly : {true, false}) {
    SCOPED_TRACE(readOnly ? "read-only" : "writable");
    const fs::path folder = dir / (readOnly ? "move-ro" : "move");
    const fs::path jpg = Copy("exiftool/Canon.jpg", folder / "a.jpg");
    test::WriteFileBytes(folder / "a.xmp", "<x:xmpmeta/>");
    if (readOnly) MakeReadOnly(jpg);
    auto item = Make<TImageItem>();
    item->SetFileName(jpg.string());
    ASSERT_TRUE(item->RenameFileTo((folder / "b.jpg").string())) << item->LastFileError;
    EXPECT_EQ(fs::exists(folder / "b.xmp"), readOnly);
    EXPECT_EQ(fs::exists(folder / "a.xmp"), !readOnly);
  }
}

// Rules of the unit's list that climb out (PhantomPath "..\.."), name an
// absolute folder, or take a macro value holding "/" name nothing outside the
// picture's folder tree, and no rename, copy or delete writes or removes a
// file there.
TEST(CompanionRules, HostileRulesNeverReachOutsideThePicturesFolder) {
  Started started;
  test::TempDir dir;
  const fs::path pics = dir / "top" / "pics";
  const fs::path jpg = Copy("exiftool/ExifTool.jpg", pics / "IMG_1.jpg");
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-ImageDescription=../../../bait", jpg.string()})
                .exitCode,
            0);
  test::WriteFileBytes(pics / "IMG_1.thm", "thumbnail");
  // Baits where the hostile rules point.
  for (const char* bait : {"IMG_1.esc", "top/IMG_1.esc", "abs/IMG_1.abs", "bait.note", "top/bait.note"})
    test::WriteFileBytes(dir / bait, std::string("bait ") + bait);
  const std::string abs = (dir / "abs").string();

  struct Rule {
    const char *extension, *path;
  } hostile[] = {
      {".esc", "..\\.."},
      {".esc", "../.."},
      {".abs", abs.c_str()},
      {".abs", "\\abs"},
      {"%exif:ImageDescription.note", "notes"},
      {"..\\..\\%FileName.esc", "sub"},
  };
  const int before = CompanionRules()->Count();
  for (const Rule& r : hostile) CompanionRules()->AddRule("*", r.extension, r.path);
  struct Restore {
    int count;
    ~Restore() {
      while (CompanionRules()->Count() > count) CompanionRules()->Delete(CompanionRules()->Count() - 1);
    }
  } restore{before};

  const std::string folder = pics.string();
  // The macro value's "/" stays in the name (file-name mode).
  EXPECT_EQ(CompanionRules()->GetItem(before + 4)->GetCompanionFileName(jpg.string(), nullptr, nullptr),
            folder + "/notes/.._.._.._bait.note");

  const auto outside = FilesOutside(dir.path(), {"top/pics", "top/copies"});
  auto item = Make<TImageItem>();
  item->SetFileName(jpg.string());
  item->RenameFileTo((pics / "IMG_2.jpg").string());
  EXPECT_EQ(FilesOutside(dir.path(), {"top/pics", "top/copies"}), outside) << "rename";
  fs::create_directories(dir / "top" / "copies");
  item->CopyFileTo((dir / "top" / "copies" / "IMG_1.jpg").string(), true, true);
  EXPECT_EQ(FilesOutside(dir.path(), {"top/pics", "top/copies"}), outside) << "copy";
  item->DeleteFilesNow(false, true);
  EXPECT_EQ(FilesOutside(dir.path(), {"top/pics", "top/copies"}), outside) << "delete";
  // A rule that climbs out refuses the operation by name, before any file moves.
  EXPECT_TRUE(fs::exists(jpg)) << "refused";
  EXPECT_NE(item->LastFileError.find("IMG_1.esc"), std::string::npos) << item->LastFileError;
}

}  // namespace
}  // namespace trovisk
