// The catalog engine as the rest of the program reaches it through the
// services, on copies of camera files and a real catalog read back by the
// sqlite3 shell: a batch run cataloguing each picture and registering its
// results as versions, a file-only run whose entries follow their renamed
// files or gain copies as versions, an overwritten file's entry gone, a
// redated result's entry redated, a rename by mask, and the info text
// expanded with the catalog open.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "CatalogEngineSupport.h"
#include "common/GuiTestApp.h"
#include "model/ImageDetailSupport.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageModel.h"
#include "model/uWallSchedOptions.h"
#include "platform/Dialogs.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace catalog;
using test::Quoted;

class CatalogCallers : public test::CatalogEngine {
protected:
  CatalogCallers() {
    test::GuiApp();
    InitMacroRegistries();
    BuildXmpDefinitionModel(false);
    batch->Processor->CatalogContext = Ctx();
  }
  ~CatalogCallers() override { DoneMacroRegistries(); }

  fs::path Copy(const std::string& TestData, const fs::path& To) {
    fs::create_directories(To.parent_path());
    fs::copy_file(test::TestData(TestData), To, fs::copy_options::overwrite_existing);
    return To;
  }
  fs::path Canon(const fs::path& To) { return Copy("exif-samples/camera/Canon_40D.jpg", To); }
  TImageItem* Add(const fs::path& File) {
    TImageItem* item = batch->Collection->Items->Add();
    item->SetFileName(File.string());
    return item;
  }
  TEffectObject* Step(TEffect Kind) {
    TEffectObject* step = batch->Effects->Add();
    step->SetEffect(Kind);
    return step;
  }
  void Resize(int Size) {
    TEffectObject* step = Step(efResize);
    step->ResizeSettings->Width = step->ResizeSettings->Height = Size;
  }
  void Rename(const std::string& Mask) {
    TEffectObject* step = Step(efRename);
    step->RenameSettings->Mask = Mask;
    step->RenameSettings->Unique = false;
  }
  void Run() {
    batch->Process(&results, true);
    std::string errors;
    for (const std::string& line : batch->Errors) errors += line + "\n";
    EXPECT_EQ(errors, "");
  }
  // The entries: each item's file, then each version's file with its main
  // item's, names relative to the temporary folder, in name order.
  std::string Entries() {
    const std::string root = Quoted(dir.path().string() + "/");
    return Rows("SELECT 'item ' || replace(FileName, " + root + ", '') FROM ztCatalogItem ORDER BY FileName; "
                "SELECT 'version ' || replace(v.FileName, " + root + ", '') || ' of ' || replace(c.FileName, " +
                root + ", '') FROM ztImageVersion v JOIN ztCatalogItem c ON c.GUID = v.MainImageGUID ORDER BY "
                "v.FileName");
  }
  std::string GUIDOf(const fs::path& File) {
    std::string guid = Rows("SELECT GUID FROM ztCatalogItem WHERE FileName = " + Quoted(File.string()));
    if (!guid.empty()) guid.pop_back();
    return guid;
  }

  // A redate writes the XMP date created, which needs the definitions.
  test::ScopedDefinitionModel definitions;
  TOwned<TBatchEffectProcessor> batch = Make<TBatchEffectProcessor>();
  TStringList results;
};

// Each picture of a run is catalogued (the image takes its entry's GUID);
// with StoreResultsAsVersion each result written, the intermediate save
// and the final one, becomes a version of its source.
TEST_F(CatalogCallers, ABatchRunCataloguesItsPicturesAndTheirResults) {
  TImageItem* a = Add(Canon(dir / "src" / "a.jpg"));
  TImageItem* b = Add(Copy("exif-samples/camera/Nikon_D70.jpg", dir / "src" / "b.jpg"));
  batch->OutputFolder = (dir / "out").string();
  batch->StoreResultsAsVersion = true;
  Resize(60);
  TEffectObject* save = Step(efSave);
  save->RenameSettings->Mask = "small_%FileName.%FileExtension";
  save->RenameSettings->Unique = false;
  Resize(30);
  Run();
  EXPECT_EQ(Entries(),
            "item src/a.jpg\nitem src/b.jpg\n"
            "version out/a.jpg of src/a.jpg\nversion out/b.jpg of src/b.jpg\n"
            "version out/small_a.jpg of src/a.jpg\nversion out/small_b.jpg of src/b.jpg\n");
  EXPECT_EQ(a->GUID, GUIDOf(dir / "src" / "a.jpg"));
  EXPECT_EQ(b->GUID, GUIDOf(dir / "src" / "b.jpg"));
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItemDefinition"), "2\n");  // "Version Stacks", each

  // Again, without versions: the entries are found, nothing is added.
  const std::string before = Sql(".dump ztCatalogItem");
  batch->StoreResultsAsVersion = false;
  batch->OutputFolder = (dir / "again").string();
  Run();
  EXPECT_EQ(Sql(".dump ztCatalogItem"), before);
  EXPECT_EQ(Rows("SELECT count(*) FROM ztImageVersion"), "4\n");

  // Without a context the catalog is not touched.
  batch->Processor->CatalogContext = nullptr;
  batch->StoreResultsAsVersion = true;
  batch->Collection->Items->Clear();
  Add(Canon(dir / "src" / "c.jpg"));
  batch->OutputFolder = (dir / "third").string();
  Run();
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItem; SELECT count(*) FROM ztImageVersion"), "2\n4\n");
}

// A file-only recipe in place renames the files and their entries follow;
// into an output folder it copies them, and the copies become versions.
TEST_F(CatalogCallers, AFileOnlyRunRenamesEntriesOrAddsCopiesAsVersions) {
  Add(Canon(dir / "src" / "a.jpg"));
  Rename("trip_%FileName.%FileExtension");
  Run();
  EXPECT_EQ(Entries(), "item src/trip_a.jpg\n");

  batch->Collection->Items->Clear();
  Add(dir / "src" / "trip_a.jpg");
  batch->OutputFolder = (dir / "out").string();
  batch->StoreResultsAsVersion = true;
  Run();
  EXPECT_EQ(Entries(), "item src/trip_a.jpg\nversion out/trip_trip_a.jpg of src/trip_a.jpg\n");
}

// A rename onto a catalogued file that the user lets go: its entry goes
// with it.
TEST_F(CatalogCallers, AnOverwrittenFileLosesItsEntry) {
  const fs::path old = Canon(dir / "out" / "trip_a.jpg");
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  ASSERT_TRUE(CatalogFile(Ctx(), old.string(), entry.get(), false));
  Add(Canon(dir / "src" / "a.jpg"));
  batch->OutputFolder = (dir / "out").string();
  Rename("trip_%FileName.%FileExtension");
  Resize(40);
  units.dialogs.Answers = {mrYes};
  Run();
  EXPECT_EQ(units.TakeMessages(),
            std::vector<std::string>{"The specified file name " + old.string() + " already exists. Overwrite?"});
  EXPECT_EQ(Entries(), "item src/a.jpg\n");
  EXPECT_TRUE(fs::exists(old));
}

// A redated result registered as a version: its entry takes the file's new
// photo date and stamp; the source's entry keeps its own.
TEST_F(CatalogCallers, ARedatedResultsEntryTakesItsNewDate) {
  Add(Canon(dir / "src" / "a.jpg"));
  batch->OutputFolder = (dir / "out").string();
  batch->StoreResultsAsVersion = true;
  Resize(40);
  TEffectObject* redate = Step(efRedate);
  redate->RedateSettings->ChangeFileDate = false;
  redate->RedateSettings->ExifChangeStyle = csShifted;
  redate->RedateSettings->ExifShiftHours = 1;
  Run();
  const fs::path out = dir / "out" / "a.jpg";
  EXPECT_EQ(test::ToolOutput({"exiftool", "-s3", "-DateTimeOriginal", out.string()}), "2008:05:30 16:56:01\n");
  const std::string date = "strftime('%Y-%m-%d %H:%M:%S', round(%s * 86400) / 86400 + 2415018.5)";
  const auto when = [&](const std::string& Column) {
    const size_t at = date.find("%s");
    return date.substr(0, at) + Column + date.substr(at + 2);
  };
  EXPECT_EQ(Rows("SELECT " + when("DateCreated") + " FROM ztImageVersion"), "2008-05-30 16:56:01\n");
  EXPECT_EQ(Rows("SELECT " + when("DateTimeStamp") + " FROM ztCatalogItem"), "2008-05-30 15:56:01\n");
  // The stamp is the file's, in even seconds.
  const auto stamp = fs::last_write_time(out);
  const auto seconds =
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::file_clock::to_sys(stamp).time_since_epoch())
          .count();
  EXPECT_EQ(Rows("SELECT abs(round((FileStamp - (julianday(" + std::to_string(seconds - seconds % 2) +
                 ", 'unixepoch', 'localtime') - 2415018.5)) * 86400)) FROM ztImageVersion"),
            "0.0\n");
}

// A rename by mask takes the entry along.
TEST_F(CatalogCallers, ARenameByMaskTakesTheEntryAlong) {
  const fs::path file = Canon(dir / "src" / "a.jpg");
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  ASSERT_TRUE(CatalogFile(Ctx(), file.string(), entry.get(), false));
  TEffectProcessor processor;
  processor.CatalogContext = Ctx();
  TOwned<TRenameSettings> settings = Make<TRenameSettings>();
  settings->Mask = "renamed";
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName(file.string());
  item->RefreshFileInfo(false);
  processor.RenameByMask(item.get(), settings.get(), nullptr, nullptr);
  EXPECT_EQ(item->GetFileName(), (dir / "src" / "renamed.jpg").string());
  EXPECT_EQ(Entries(), "item src/renamed.jpg\n");
  EXPECT_EQ(GUIDOf(dir / "src" / "renamed.jpg"), entry->GUID);
}

// With the catalog open, the info text is the options' template expanded;
// with it closed, the file's own text.
TEST_F(CatalogCallers, TheInfoTextComesFromTheTemplateWhileTheCatalogIsOpen) {
  TOwned<TImageModel> model = Make<TImageModel>();
  model->Options->ThumbInfoTipText = "Name <b>%FileName</b> of %FileExtension";
  TImageCollection* folder = model->Galleries->GetItem(0)->Collections->Add();
  TImageItem* item = folder->Items->Add();
  item->SetFileName(Canon(dir / "a.jpg").string());
  item->RefreshFileInfo(false);
  EXPECT_EQ(item->GetInfoText(), "Name <b>a</b> of jpg");

  TOwned<TImageItem> alone = Make<TImageItem>();
  alone->SetFileName((dir / "a.jpg").string());
  alone->RefreshFileInfo(false);
  EXPECT_EQ(alone->GetInfoText().substr(0, 9), "Source<in");

  CatalogContext = nullptr;
  TImageItem* closed = folder->Items->Add();
  closed->SetFileName((dir / "a.jpg").string());
  closed->RefreshFileInfo(false);
  EXPECT_EQ(closed->GetInfoText().substr(0, 9), "Source<in");
  {
    // A suspended context is no open catalog either.
    CatalogContext = Ctx();
    TCatalogContextSuspension suspended;
    TImageItem* third = folder->Items->Add();
    third->SetFileName((dir / "a.jpg").string());
    EXPECT_EQ(third->GetInfoText().substr(0, 9), "Source<in");
  }
}

}  // namespace
}  // namespace trovisk
