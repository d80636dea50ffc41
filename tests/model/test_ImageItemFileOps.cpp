// An image item's names from masks, and its rename, copy and delete with
// companion files, on copies of a camera's RAW file with its thumbnail, XMP
// sidecar, voice note and RAW development sidecar in temporary folders:
// every companion travels once, taken targets and failures leave every file
// where it was, hostile names never leave the folder, deletes go to the trash.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cerrno>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "common/TestSupport.h"
#include "common/Unprivileged.h"
#include "foundation/FreedesktopTrash.h"
#include "imaging/EnDiGrph.h"
#include "imaging/meta/EnRawGr.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedCompanions.h"
#include "model/uWallSchedFileSettings.h"
#include "model/uWallSchedCollection.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// RAW files count as pictures only with a converter to develop them.
struct WithRawConverter {
  WithRawConverter() { SetRawConverterPath(TROVISK_FAKE_READ_RAW); }
  ~WithRawConverter() { SetRawConverterPath(""); }
};

struct FileOpsStarted {
  WithRawConverter raw;
  test::StartedModelUnit unit;
  FileOpsStarted() {
    test::GuiApp();
    InitMacroRegistries();
  }
  ~FileOpsStarted() { DoneMacroRegistries(); }
};

// No fault left behind by a test that fails half way.
struct ScopedFault {
  explicit ScopedFault(TFileStepFault Fault) { SetFileStepFault(std::move(Fault)); }
  ~ScopedFault() { SetFileStepFault(nullptr); }
};

bool EndsWith(const std::string& Text, const std::string& Tail) {
  return Text.size() >= Tail.size() && Text.compare(Text.size() - Tail.size(), Tail.size(), Tail) == 0;
}

// Bytes as a short text that tells contents apart: their size and a digest.
std::string Digest(const std::string& Bytes) {
  return std::to_string(Bytes.size()) + ":" + std::to_string(std::hash<std::string>{}(Bytes));
}

// Every file below Folder (relative name -> digest of its bytes).
std::map<std::string, std::string> Files(const fs::path& Folder) {
  std::map<std::string, std::string> files;
  if (!fs::exists(Folder)) return files;
  for (const auto& e : fs::recursive_directory_iterator(Folder))
    if (e.is_regular_file()) files[fs::relative(e.path(), Folder).string()] = Digest(test::ReadFileBytes(e.path()));
  return files;
}

std::string FileOpsTool(const std::vector<std::string>& Argv) {
  const test::CommandResult r = test::RunCommand(Argv);
  EXPECT_EQ(r.exitCode, 0) << Argv[0] << ": " << r.output;
  return r.output;
}

// A camera's RAW file Stem.CRW in Dir with its companions: a thumbnail
// (".thm", a JPEG without metadata, so the sidecar rule applies), an XMP
// sidecar, a voice note and the RAW development sidecar below ".RWSettings".
fs::path CrwSet(const fs::path& Dir, const std::string& Stem) {
  fs::create_directories(Dir);
  const fs::path crw = Dir / (Stem + ".CRW");
  fs::copy_file(test::TestData("exiftool/CanonRaw.crw"), crw);
  const fs::path thm = Dir / (Stem + ".thm");
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), thm);
  fs::permissions(thm, fs::perms::owner_write, fs::perm_options::add);
  FileOpsTool({"exiftool", "-q", "-all=", "-overwrite_original", thm.string()});
  fs::copy_file(test::TestData("exiftool/XMP.xmp"), Dir / (Stem + ".XMP"));
  test::WriteFileBytes(Dir / (Stem + ".WAV"), "RIFF voice note of " + Stem);
  fs::create_directories(Dir / ".RWSettings");
  test::WriteFileBytes(Dir / ".RWSettings" / (Stem + ".CRW.rws"), "development of " + Stem);
  for (const auto& e : fs::recursive_directory_iterator(Dir))
    if (e.is_regular_file()) fs::permissions(e.path(), fs::perms::owner_write, fs::perm_options::add);
  return crw;
}

// The names a set made by CrwSet has for Stem, with the bytes of Original's.
std::map<std::string, std::string> SetFiles(const std::map<std::string, std::string>& Original, const std::string& From,
                                            const std::string& To) {
  std::map<std::string, std::string> renamed;
  for (const auto& [name, bytes] : Original) {
    std::string n = name;
    const size_t at = n.find(From);
    if (at != std::string::npos) n.replace(at, From.size(), To);
    renamed[n] = bytes;
  }
  return renamed;
}

TOwned<TImageItem> ItemFor(const fs::path& File) {
  auto item = Make<TImageItem>();
  item->SetFileName(File.string());
  return item;
}

// ---- companion rules ----

TEST(ImageItemFileOps, CompanionRulesNameTheirFiles) {
  FileOpsStarted started;
  test::TempDir dir;
  const fs::path crw = dir / "IMG_1.CRW";
  fs::copy_file(test::TestData("exiftool/CanonRaw.crw"), crw);
  const fs::path jpg = dir / "IMG_2.jpg";
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), jpg);
  fs::permissions(jpg, fs::perms::owner_write, fs::perm_options::add);

  TOwned<TCustomPhantomExtentions> rules = Make<TCustomPhantomExtentions>("rules");
  rules->SetDefaults();
  auto rule = [&](const char* Extension) -> TCustomPhantomExtention* {
    for (int i = 0; i < rules->Count(); ++i)
      if (rules->GetItem(i)->PhantomExtension == Extension) return rules->GetItem(i);
    return nullptr;
  };
  const std::string folder = dir.path().string();
  EXPECT_EQ(rule(".THM")->GetCompanionFileName(crw.string(), nullptr, nullptr), folder + "/IMG_1.THM");
  TCustomPhantomExtention* sidecar = rules->GetItem(7);
  ASSERT_EQ(sidecar->FileExtension, ".CRW");
  EXPECT_EQ(sidecar->GetCompanionFileName(crw.string(), nullptr, nullptr), folder + "/.RWSettings/IMG_1.CRW.rws");
  EXPECT_EQ(sidecar->GetCompanionFolder(folder), folder + "/.RWSettings/");
  EXPECT_EQ(rule(".THM")->GetCompanionFolder(folder), folder + "/");
  EXPECT_EQ(rule(".THM")->GetCompanionFolder(folder + "/"), folder + "/");

  // The RAW rule is for ".crw" in any case, unless ignored.
  EXPECT_TRUE(sidecar->AppliesTo(folder + "/x.crw"));
  EXPECT_FALSE(sidecar->AppliesTo(jpg.string()));
  sidecar->IgnoreExtensions->Add(".CRW");
  EXPECT_FALSE(sidecar->AppliesTo(folder + "/x.crw"));
  EXPECT_TRUE(rule(".THM")->AppliesTo(jpg.string()));

  // The sidecar rule: always for a RAW file, for a JPEG only while it cannot be written.
  EXPECT_TRUE(rule(".XMP")->AppliesTo(crw.string()));
  EXPECT_FALSE(rule(".XMP")->AppliesTo(jpg.string()));
  fs::permissions(jpg, fs::perms::owner_write, fs::perm_options::remove);
  EXPECT_TRUE(rule(".XMP")->AppliesTo(jpg.string())) << "also for root";
  fs::permissions(jpg, fs::perms::owner_write, fs::perm_options::add);

  // Paths: slashes and doubled backslashes, and an empty path.
  TCustomPhantomExtention* own = rules->AddRule("*", ".txt", "");
  EXPECT_EQ(own->GetPhantomPath(), ".");
  own->SetPhantomPath("./notes//more");
  EXPECT_EQ(own->GetPhantomPath(), ".\\notes\\more");
  EXPECT_EQ(own->GetCompanionFileName(crw.string(), nullptr, nullptr), folder + "/notes/more/IMG_1.txt");
  // A mask of macros gives the whole name, in file-name mode.
  TCustomPhantomExtention* masked = rules->AddRule("*", "%FileName-%exif:Make.note", "sub");
  EXPECT_EQ(masked->GetCompanionFileName(jpg.string(), nullptr, nullptr), folder + "/sub/IMG_2-Canon.note");
}

// ---- names from masks ----

TEST(ImageItemFileOps, NumberTextsAndLetterCases) {
  FileOpsStarted started;
  TOwned<TImageCollection> collection = Make<TImageCollection>();
  TOwned<TImageItems> images = Make<TImageItems>("Images");
  images->OwnerCollection = collection.get();
  for (int i = 0; i < 250; ++i) images->Add()->SetFileName("/pictures/IMG_" + std::to_string(i) + ".jpg");
  TOwned<TImageItems> free = Make<TImageItems>("Free");
  for (int i = 0; i < 12; ++i) free->Add()->SetFileName("/pictures/free_" + std::to_string(i) + ".jpg");
  TOwned<TImageItem> alone = ItemFor("/pictures/alone.jpg");

  struct Case {
    TImageItem* Item;
    int Offset, Length;
    const char* Number;
  };
  const Case cases[] = {
      {images->GetItem(6), 1, 0, "007"},    // three digits for 250 images
      {images->GetItem(0), 1, 0, "001"},
      {images->GetItem(249), 1, 0, "250"},
      {images->GetItem(249), 1000, 0, "1249"},  // longer numbers stay as they are
      {images->GetItem(6), 2, 5, "00008"},
      {images->GetItem(6), 1, 2, "07"},
      {free->GetItem(6), 1, 0, "7"},   // a list of no collection: as wide as the position
      {free->GetItem(11), 1, 0, "12"},
      {free->GetItem(11), 1, 4, "0012"},
      {alone.get(), 1, 0, "01"},  // an item of no list: position -1 counts as 0
      {alone.get(), 5, 3, "005"},
  };
  for (const Case& c : cases) {
    TOwned<TRenameSettings> settings = Make<TRenameSettings>();
    settings->SetNumberOffset(c.Offset);
    settings->NumberLength = c.Length;
    std::string name;
    c.Item->BuildNewName("%ImageNumber", nullptr, nullptr, settings.get(), nullptr, name);
    EXPECT_EQ(name, c.Number) << c.Item->GetFileName() << " offset " << c.Offset << " length " << c.Length;
  }

  // The count is of the images the collection's view shows: 10 of 250.
  TOwned<TImageItems> filtered = Make<TImageItems>("Images");
  filtered->OwnerCollection = collection.get();
  std::vector<TImageItem*> all;
  for (int i = 0; i < 250; ++i) all.push_back(filtered->Add());
  filtered->OnFilterItem = [&](TXOMObject* Item) { return Item->Index() % 25 == 0; };
  filtered->SetFilterActive(true);
  ASSERT_EQ(filtered->GetViewCount(), 10);
  std::string shown;
  all[150]->BuildNewName("%ImageNumber", nullptr, nullptr, nullptr, nullptr, shown);
  EXPECT_EQ(shown, "07");
  all[151]->BuildNewName("%ImageNumber", nullptr, nullptr, nullptr, nullptr, shown);
  EXPECT_EQ(shown, "00") << "a hidden image: position -1 plus the offset";

  struct CaseSetting {
    TCaseSetting Setting;
    const char* Name;
  };
  const CaseSetting settingsCases[] = {{csAsIs, "Holiday at SEA_007"},
                                      {csUpperCase, "HOLIDAY AT SEA_007"},
                                      {csLowerCase, "holiday at sea_007"},
                                      {csInitCap, "Holiday At Sea_007"}};
  for (const CaseSetting& c : settingsCases) {
    TOwned<TRenameSettings> settings = Make<TRenameSettings>();
    settings->CaseSetting = c.Setting;
    std::string name;
    images->GetItem(6)->BuildNewName("Holiday at SEA_%ImageNumber", nullptr, nullptr, settings.get(), nullptr, name);
    EXPECT_EQ(name, c.Name);
  }
  // Without a macro the mask is the name, cases and all.
  std::string plain;
  TOwned<TRenameSettings> upper = Make<TRenameSettings>();
  upper->CaseSetting = csUpperCase;
  images->GetItem(6)->BuildNewName("plain", nullptr, nullptr, upper.get(), nullptr, plain);
  EXPECT_EQ(plain, "plain");
}

TEST(ImageItemFileOps, HostileValuesInMasksNeverLeaveTheFolder) {
  FileOpsStarted started;
  test::TempDir dir;
  for (const char* value : {"../x", "/etc/x", "a/../../b"}) {
    const fs::path file = dir / "hostile.jpg";
    fs::copy_file(test::TestData("exiftool/Canon.jpg"), file, fs::copy_options::overwrite_existing);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    FileOpsTool({"exiftool", "-q", "-overwrite_original", std::string("-ImageDescription=") + value, file.string()});
    auto item = ItemFor(file);
    std::string name;
    item->BuildNewName("%FilePath/%exiftag:10e.jpg", nullptr, nullptr, nullptr, nullptr, name);
    EXPECT_EQ(fs::path(name).parent_path(), dir.path()) << value << " gave " << name;
    ASSERT_TRUE(item->RenameFileTo(name)) << item->LastFileError;
    EXPECT_TRUE(fs::exists(name));
    EXPECT_EQ(fs::path(name).parent_path(), dir.path());
    fs::remove(name);

    // A user's answer: the same.
    TStringList answers{std::string("place:") + value};
    std::string answered;
    ItemFor(file)->BuildNewName("%FilePath/%user:place.jpg", nullptr, nullptr, nullptr, &answers, answered);
    EXPECT_EQ(fs::path(answered).parent_path(), dir.path()) << value << " gave " << answered;
  }
  // A "/" in an Exif text.
  const fs::path sony = dir / "sony.jpg";
  fs::copy_file(test::TestData("exiftool/Sony.jpg"), sony);
  std::string exposure;
  ItemFor(sony)->BuildNewName("%FilePath/%exif:ExposureTime.jpg", nullptr, nullptr, nullptr, nullptr, exposure);
  EXPECT_EQ(exposure, (dir / "1_250 sec.jpg").string());

  // Names handed to a rename that would leave the folder are refused before a
  // file is touched.
  const fs::path crw = CrwSet(dir / "set", "IMG_1");
  const auto before = Files(dir.path());
  auto item = ItemFor(crw);
  for (const std::string& name : {std::string("../x.CRW"), std::string("/etc/x.CRW"),
                                  (dir / "set/a/../../b.CRW").string(), (dir / "set/sub/x.CRW").string(),
                                  std::string("..\\x.CRW")}) {
    EXPECT_FALSE(item->RenameFileTo(name)) << name;
    EXPECT_FALSE(item->LastFileError.empty()) << name;
    EXPECT_EQ(Files(dir.path()), before) << name;
  }
  // A companion rule whose name climbs out refuses the rename too.
  CompanionRules()->AddRule(".CRW", "../../%FileName.esc", ".\\sub");
  EXPECT_FALSE(item->RenameFileTo((dir / "set/NEW.CRW").string()));
  EXPECT_NE(item->LastFileError.find("IMG_1.esc"), std::string::npos) << item->LastFileError;
  EXPECT_EQ(Files(dir.path()), before);
  CompanionRules()->Delete(CompanionRules()->Count() - 1);
}

// ---- rename ----

TEST(ImageItemFileOps, RenameTakesEveryCompanionOnce) {
  FileOpsStarted started;
  test::TempDir dir;
  const fs::path crw = CrwSet(dir.path(), "IMG_1");
  const auto before = Files(dir.path());
  ASSERT_EQ(before.size(), 5u);
  int renamed = 0;
  SetImageEventHandler([&](const std::string& Event, TImageItem&) { renamed += Event == OnImageRenamed; });
  auto item = ItemFor(crw);

  // The same text: true at once.
  EXPECT_TRUE(item->RenameFileTo(crw.string()));
  EXPECT_EQ(renamed, 0);

  EXPECT_TRUE(item->RenameFileTo((dir / "NEW_1.CRW").string())) << item->LastFileError;
  // The thumbnail keeps the case of its extension; the sidecar in its folder gets its new name.
  EXPECT_EQ(Files(dir.path()), SetFiles(before, "IMG_1", "NEW_1"));
  EXPECT_TRUE(fs::exists(dir / "NEW_1.thm"));
  EXPECT_EQ(renamed, 1);
  EXPECT_EQ(item->GetFileName(), crw.string()) << "the caller sets the new name";

  // A name that differs in the case of its letters only is a real rename.
  item->SetFileName((dir / "NEW_1.CRW").string());
  EXPECT_TRUE(item->RenameFileTo((dir / "new_1.CRW").string())) << item->LastFileError;
  EXPECT_EQ(Files(dir.path()), SetFiles(before, "IMG_1", "new_1"));

  // A file done already, and a missing file, are not renamed.
  item->SetFileName((dir / "new_1.CRW").string());
  TDoneFiles done;
  done.Add(item->GetFileName());
  EXPECT_FALSE(item->RenameFile((dir / "other.CRW").string(), done));
  item->SetFileName((dir / "missing.CRW").string());
  EXPECT_FALSE(item->RenameFileTo((dir / "other.CRW").string()));
  EXPECT_EQ(Files(dir.path()), SetFiles(before, "IMG_1", "new_1"));
  SetImageEventHandler(nullptr);
}

TEST(ImageItemFileOps, TakenTargetsAndFailuresLeaveEveryFileInPlace) {
  FileOpsStarted started;
  test::TempDir dir;
  const fs::path crw = CrwSet(dir.path(), "IMG_1");
  auto item = ItemFor(crw);

  // A companion's target exists: refused, naming it, nothing moved.
  test::WriteFileBytes(dir / "NEW_1.WAV", "another picture's voice note");
  const auto taken = Files(dir.path());
  EXPECT_FALSE(item->RenameFileTo((dir / "NEW_1.CRW").string()));
  EXPECT_NE(item->LastFileError.find("NEW_1.WAV"), std::string::npos) << item->LastFileError;
  EXPECT_EQ(Files(dir.path()), taken);
  fs::remove(dir / "NEW_1.WAV");

  // The last companion cannot follow: every move is undone.
  const auto before = Files(dir.path());
  int steps = 0;
  {
    ScopedFault fault([&](const std::string& File) {
      ++steps;
      return EndsWith(File, ".rws") ? EIO : 0;
    });
    EXPECT_FALSE(item->RenameFileTo((dir / "NEW_1.CRW").string()));
  }
  EXPECT_EQ(steps, 9) << "the picture and three companions moved before the last one failed, then moved back";
  EXPECT_NE(item->LastFileError.find("IMG_1.CRW.rws"), std::string::npos) << item->LastFileError;
  EXPECT_NE(item->LastFileError.find("Every file is where it was."), std::string::npos) << item->LastFileError;
  EXPECT_EQ(Files(dir.path()), before);

  // When a move cannot be undone either, the message says where that file lies.
  {
    ScopedFault fault([&](const std::string& File) {
      return EndsWith(File, ".rws") || File == (dir / "IMG_1.WAV").string() ? EIO : 0;
    });
    EXPECT_FALSE(item->RenameFileTo((dir / "NEW_1.CRW").string()));
  }
  EXPECT_NE(item->LastFileError.find((dir / "IMG_1.WAV").string() + " lies at " + (dir / "NEW_1.WAV").string()),
            std::string::npos)
      << item->LastFileError;
  auto moved = before;
  moved["NEW_1.WAV"] = moved["IMG_1.WAV"];
  moved.erase("IMG_1.WAV");
  EXPECT_EQ(Files(dir.path()), moved);
}

TEST(ImageItemFileOps, RenameToAnotherKindConverts) {
  FileOpsStarted started;
  test::TempDir dir;
  const fs::path jpg = dir / "photo.jpg";
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), jpg);
  fs::permissions(jpg, fs::perms::owner_write, fs::perm_options::add);
  const std::string original = test::ReadFileBytes(jpg);
  auto item = ItemFor(jpg);

  // Kinds that are not pictures, or cannot be written.
  try {
    item->RenameFileTo((dir / "photo.crw").string());
    ADD_FAILURE() << "a RAW target was taken";
  } catch (const ERenameError& e) {
    EXPECT_NE(std::string(e.what()).find("non-saveable file type"), std::string::npos) << e.what();
  }
  try {
    item->RenameFileTo((dir / "photo.txt").string());
    ADD_FAILURE() << "a text target was taken";
  } catch (const ERenameError& e) {
    EXPECT_NE(std::string(e.what()).find("non-supported file type"), std::string::npos) << e.what();
  }
  // A failed write leaves the JPEG as it was and nothing beside it.
  {
    ScopedFault fault([](const std::string& File) { return EndsWith(File, ".tif") ? ENOSPC : 0; });
    EXPECT_FALSE(item->RenameFileTo((dir / "photo.tif").string()));
  }
  EXPECT_EQ(Files(dir.path()), (std::map<std::string, std::string>{{"photo.jpg", Digest(original)}}));

  ASSERT_TRUE(item->RenameFileTo((dir / "photo.tif").string())) << item->LastFileError;
  EXPECT_FALSE(fs::exists(jpg));
  ASSERT_EQ(Files(dir.path()).size(), 1u);
  const fs::path tif = dir / "photo.tif";
  // The picture decodes as the JPEG did, and its Exif came along.
  const test::TempDir scratch;
  test::WriteFileBytes(scratch / "original.jpg", original);
  const std::string djpeg = FileOpsTool({"djpeg", "-ppm", (scratch / "original.jpg").string()});
  const std::string tiff = FileOpsTool({"convert", tif.string(), "-depth", "8", "ppm:-"});
  EXPECT_EQ(tiff, djpeg);
  EXPECT_EQ(FileOpsTool({"exiftool", "-s3", "-Make", "-Model", tif.string()}), "Canon\nCanon EOS DIGITAL REBEL\n");
}

// ---- copy ----

TEST(ImageItemFileOps, CopyTakesTheCompanionsAlong) {
  FileOpsStarted started;
  test::TempDir dir, target;
  const fs::path crw = CrwSet(dir.path(), "IMG_1");
  const auto before = Files(dir.path());
  auto item = ItemFor(crw);

  // A companion already at the target is replaced.
  test::WriteFileBytes(target / "COPY_1.WAV", "old note");
  ASSERT_TRUE(item->CopyFileTo((target / "COPY_1.CRW").string(), true, false)) << item->LastFileError;
  EXPECT_EQ(Files(dir.path()), before);
  EXPECT_EQ(Files(target.path()), SetFiles(before, "IMG_1", "COPY_1"));

  // Onto itself, and done already: nothing.
  EXPECT_FALSE(item->CopyFileTo(crw.string(), true, false));
  TDoneFiles done;
  done.Add(crw.string());
  EXPECT_FALSE(item->CopyFile((target / "other.CRW").string(), true, true, done));
  EXPECT_EQ(Files(dir.path()), before);

  // A companion that cannot be copied: the copies made go, a replaced file comes back.
  test::TempDir third;
  test::WriteFileBytes(third / "C.WAV", "old note");
  {
    ScopedFault fault([](const std::string& File) { return EndsWith(File, ".rws") ? EIO : 0; });
    EXPECT_FALSE(item->CopyFileTo((third / "C.CRW").string(), true, true));
  }
  EXPECT_NE(item->LastFileError.find("IMG_1.CRW.rws"), std::string::npos) << item->LastFileError;
  EXPECT_EQ(Files(third.path()), (std::map<std::string, std::string>{{"C.WAV", Digest("old note")}}));
  EXPECT_FALSE(fs::exists(third / ".RWSettings")) << "the folder made for the sidecar goes too";

  // The slot: through the desktop's copy; nothing for an empty name.
  TScriptedDialogs script;
  ScopedDialogs installed(script);
  test::TempDir fourth;
  item->CopyFileTo(std::string());
  item->CopyFileTo((fourth / "SLOT.CRW").string());
  EXPECT_EQ(Files(fourth.path()), SetFiles(before, "IMG_1", "SLOT"));
  EXPECT_TRUE(script.Calls.empty()) << "nothing to ask: no file was replaced";
}

// ---- delete ----

std::vector<std::string> TrashFiles(const std::string& Trash) {
  std::vector<std::string> names;
  const fs::path files = fs::path(Trash) / "files";
  if (fs::exists(files))
    for (const auto& e : fs::directory_iterator(files)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(ImageItemFileOps, DeleteTakesEveryCompanionToTheTrashOnce) {
  FileOpsStarted started;
  test::TempDir dir;
  const fs::path crw = CrwSet(dir.path(), "IMG_1");
  const TTrashPlace trash = TrashPlaceFor(crw.string());
  ASSERT_FALSE(trash.Folder.empty()) << trash.Error;
  auto item = ItemFor(crw);
  EXPECT_TRUE(item->DeleteFilesNow(false, true)) << item->LastFileError;
  EXPECT_TRUE(item->LastFileError.empty()) << item->LastFileError;
  EXPECT_TRUE(item->Remark.empty());
  EXPECT_TRUE(Files(dir.path()).empty());
  EXPECT_EQ(TrashFiles(trash.Folder),
            (std::vector<std::string>{"IMG_1.CRW", "IMG_1.CRW.rws", "IMG_1.WAV", "IMG_1.XMP", "IMG_1.thm"}));
  EXPECT_FALSE(item->DeleteFilesNow(false, true)) << "gone already";

  // Two pictures that are each other's companions: each deleted once.
  CompanionRules()->AddRule(".JPG", ".tif", ".");
  CompanionRules()->AddRule(".TIF", ".jpg", ".");
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "pair.jpg");
  fs::copy_file(test::TestData("exiftool/ExifTool.tif"), dir / "pair.tif");
  auto pair = ItemFor(dir / "pair.jpg");
  EXPECT_TRUE(pair->DeleteFilesNow(false, true)) << pair->LastFileError;
  EXPECT_TRUE(Files(dir.path()).empty());
  EXPECT_EQ(TrashFiles(trash.Folder), (std::vector<std::string>{"IMG_1.CRW", "IMG_1.CRW.rws", "IMG_1.WAV",
                                                                "IMG_1.XMP", "IMG_1.thm", "pair.jpg", "pair.tif"}));
  CompanionRules()->Delete(CompanionRules()->Count() - 1);
  CompanionRules()->Delete(CompanionRules()->Count() - 1);

  // A companion that cannot go after the check: the picture is deleted, the
  // companion named.
  const fs::path again = CrwSet(dir.path(), "IMG_2");
  {
    ScopedFault fault([](const std::string& File) { return EndsWith(File, ".WAV") ? EIO : 0; });
    EXPECT_TRUE(ItemFor(again)->DeleteFilesNow(false, false));
  }
  EXPECT_EQ(Files(dir.path()), (std::map<std::string, std::string>{{"IMG_2.WAV", Digest("RIFF voice note of IMG_2")}}));

  // A picture that cannot go: nothing goes.
  fs::remove(dir / "IMG_2.WAV");
  const fs::path third = CrwSet(dir.path(), "IMG_3");
  const auto before = Files(dir.path());
  auto keep = ItemFor(third);
  {
    ScopedFault fault([](const std::string& File) { return EndsWith(File, ".CRW") ? EIO : 0; });
    EXPECT_FALSE(keep->DeleteFilesNow(false, true));
  }
  EXPECT_NE(keep->LastFileError.find("IMG_3.CRW"), std::string::npos) << keep->LastFileError;
  EXPECT_EQ(Files(dir.path()), before);
}

// The delete of File's set for good, as the unprivileged user: "deleted", or
// the refusal's text.
std::string DeleteAsNobody(const fs::path& File) {
  return test::AsNobody([&] {
    auto item = ItemFor(File);
    return item->DeleteFilesNow(false, false) ? std::string("deleted") : item->LastFileError;
  });
}

// Refusals as the photographer who owns the files (root deletes anything):
// a folder that cannot be written, the picture's or a companion's, refuses
// the whole delete before the first file goes; the same user deletes the
// same set once the folders may be written.
TEST(ImageItemFileOps, AFolderThatCannotBeWrittenRefusesTheWholeDelete) {
  FileOpsStarted started;
  test::TempDir dir;
  const fs::path crw = CrwSet(dir.path(), "IMG_1");
  const auto before = Files(dir.path());
  test::GiveToNobody(dir.path());

  struct Case {
    const char* Locked;  // the folder made unwritable, relative to dir
    const char* Named;   // the file the refusal names
  };
  for (const Case c : {Case{".", "IMG_1.CRW cannot be deleted"}, Case{".RWSettings", "IMG_1.CRW.rws cannot be deleted"}}) {
    SCOPED_TRACE(c.Locked);
    const fs::path locked = dir / c.Locked;
    ASSERT_EQ(::chmod(locked.c_str(), 0555), 0);
    const std::string error = DeleteAsNobody(crw);
    ASSERT_EQ(::chmod(locked.c_str(), 0755), 0);
    EXPECT_NE(error.find(c.Named), std::string::npos) << error;
    EXPECT_NE(error.find("its folder cannot be written"), std::string::npos) << error;
    EXPECT_EQ(Files(dir.path()), before);
  }
  EXPECT_EQ(DeleteAsNobody(crw), "deleted");
  EXPECT_TRUE(Files(dir.path()).empty());
}

// A read-only JPEG keeps its XMP in a sidecar, which its delete takes along;
// in a folder that cannot be written both stay.
TEST(ImageItemFileOps, AReadOnlyJpegGoesWithItsSidecarOrNotAtAll) {
  FileOpsStarted started;
  test::TempDir dir;
  const fs::path jpg = dir / "photo.jpg";
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), jpg);
  fs::copy_file(test::TestData("exiftool/XMP.xmp"), dir / "photo.XMP");
  ASSERT_EQ(::chmod(jpg.c_str(), 0444), 0);
  ASSERT_EQ(::chmod((dir / "photo.XMP").c_str(), 0644), 0);
  const auto before = Files(dir.path());
  test::GiveToNobody(dir.path());

  ASSERT_EQ(::chmod(dir.path().c_str(), 0555), 0);
  const std::string error = DeleteAsNobody(jpg);
  ASSERT_EQ(::chmod(dir.path().c_str(), 0755), 0);
  EXPECT_NE(error.find("photo.jpg cannot be deleted"), std::string::npos) << error;
  EXPECT_EQ(Files(dir.path()), before);

  EXPECT_EQ(DeleteAsNobody(jpg), "deleted");
  EXPECT_TRUE(Files(dir.path()).empty()) << "the sidecar follows the picture";
}

TEST(ImageItemFileOps, DeleteFileSlotDeletesWithoutAsking) {
  FileOpsStarted started;
  test::TempDir dir;
  const fs::path crw = CrwSet(dir.path(), "IMG_1");
  const TTrashPlace trash = TrashPlaceFor(crw.string());
  const auto trashed = TrashFiles(trash.Folder);
  TScriptedDialogs script;  // a question would find no answer
  ScopedDialogs installed(script);
  auto item = ItemFor(crw);
  item->DeleteFile(false);
  EXPECT_TRUE(item->LastFileError.empty()) << item->LastFileError;
  EXPECT_TRUE(Files(dir.path()).empty());
  EXPECT_EQ(TrashFiles(trash.Folder), trashed) << "deleted for good";
  // A missing file: nothing.
  item->DeleteFile(true);
  EXPECT_TRUE(item->LastFileError.empty());
  EXPECT_TRUE(script.Calls.empty());
}

}  // namespace
}  // namespace trovisk
