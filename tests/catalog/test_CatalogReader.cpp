// The background reader with the catalog: with look-up and automatic
// cataloguing on, a catalogued file, a version and an unknown file come with
// the catalog's values and their catalog items, the unknown file becomes an
// entry, and the thumbnails made land in the entries' cache files; with both
// off, as the program runs, the catalog is not touched; two readers at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "CatalogOpsSupport.h"
#include "catalog/ztDataModuleReader.h"
#include "foundation/uCache.h"
#include "common/GuiTestApp.h"
#include "model/uReader.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The program's services, but each reader's module knows an auto-catalog
// folder, and the catalog work made is counted.
struct FolderServices : ICatalogServices {
  std::string AutoFolder;
  std::atomic<int> Works{0};
  std::unique_ptr<ICatalogDataModule> NewDataModule() override {
    std::unique_ptr<TZTDM> module = TZTDM::CreateAsync(false);
    module->AutoCatalogFolders = {AutoFolder};
    return module;
  }
  std::unique_ptr<ICatalogReaderWork> NewReaderWork(ICatalogDataModule& Module) override {
    ++Works;
    return NewReaderCatalogWork(Module);
  }
};

struct Delivered {
  std::string File, Name, Label, CatalogGUID, Thumb;
  int Rating = 0, VersionCount = 0, Categories = 0;
  bool IsVersion = false;
};

struct Received {
  std::mutex Lock;
  std::vector<Delivered> Items;
  TReaderItemLoadedEvent Callback() {
    return [this](TImageItem* Item, TObject* CatalogItem, bool) {
      Delivered d;
      d.File = Item->GetFileName();
      d.Name = Item->GetImageName();
      d.Label = Item->GetLabel();
      d.Rating = Item->GetRating();
      d.VersionCount = Item->VersionCount;
      d.Categories = Item->CategoryCount;
      d.IsVersion = Item->IsVersion;
      d.Thumb = Item->ThumbData;
      if (const auto* c = dynamic_cast<const TCatalogItem*>(CatalogItem)) d.CatalogGUID = c->GUID;
      std::lock_guard l(Lock);
      Items.push_back(std::move(d));
    };
  }
  // Waits for Count deliveries (two minutes at most: sanitizer trees on a busy machine).
  bool WaitFor(size_t Count) {
    const auto ceiling = std::chrono::steady_clock::now() + 120s;
    for (;;) {
      {
        std::lock_guard l(Lock);
        if (Items.size() >= Count) return true;
      }
      if (std::chrono::steady_clock::now() > ceiling) return false;
      std::this_thread::sleep_for(2ms);
    }
  }
  Delivered Of(const std::string& File) {
    std::lock_guard l(Lock);
    for (const Delivered& d : Items)
      if (d.File == File) return d;
    ADD_FAILURE() << "nothing delivered for " << File;
    return {};
  }
};

class CatalogReader : public test::CatalogOps {
protected:
  CatalogReader() : previous(CatalogServices()) {
    test::GuiApp();
    services.AutoFolder = (dir / "auto").string();
    SetCatalogServices(&services);
  }
  ~CatalogReader() override { SetCatalogServices(previous); }

  // A copy of a camera file with an embedded thumbnail.
  std::string Photo(const std::string& Name) {
    const fs::path path = dir / Name;
    fs::create_directories(path.parent_path());
    fs::copy_file(test::TestData("exif-samples/camera/Canon_40D.jpg"), path);
    return path.string();
  }
  static void Ask(TReaderList& List, const std::string& File) {
    TOwned<TImageItem> image = Make<TImageItem>();
    image->SetFileName(File);
    List.AddRequest(*image, false, true, false, true);
  }
  std::string ThumbsFile(const std::string& GUID) {
    TOwned<TCatalogItem> item = ItemOf("", GUID);
    return fs::exists(item->GetThumbFileName()) ? test::ReadFileBytes(item->GetThumbFileName()) : std::string();
  }

  FolderServices services;
  ICatalogServices* previous;
  Received got;
};

TEST_F(CatalogReader, LookupAndAutomaticEntriesGiveTheCatalogsValues) {
  const std::string a = Photo("a.jpg"), b = Photo("b.jpg"), c = Photo("auto/c.jpg");
  TOwned<TCatalogItem> main = ItemOf(a);
  main->ImageName = "Alpha";
  main->Rating = 4;
  main->ztLabel = "Red";
  ASSERT_TRUE(module->StoreCatalogItem(main.get(), 0));
  TOwned<TCatalogItem> version = ItemOf(b);
  version->Rating = 1;
  ASSERT_TRUE(module->StoreVersion(main.get(), version.get(), version.get()));

  {
    TReaderList list(tpNormal, 1, false, got.Callback(), 0, 0, 160, -1, true, true, false);
    for (const std::string& file : {a, b, c}) Ask(list, file);
    list.WakeReaders();
    ASSERT_TRUE(got.WaitFor(3));

    const Delivered da = got.Of(a), db = got.Of(b), dc = got.Of(c);
    EXPECT_EQ(da.Name, "Alpha");
    EXPECT_EQ(da.Rating, 4);
    EXPECT_EQ(da.Label, "Red");
    EXPECT_EQ(da.VersionCount, 1);
    EXPECT_FALSE(da.IsVersion);
    EXPECT_EQ(da.CatalogGUID, main->GUID);
    // A version: its main item's values, no versions of its own.
    EXPECT_TRUE(db.IsVersion);
    EXPECT_EQ(db.VersionCount, 0);
    EXPECT_EQ(db.Rating, 4);
    EXPECT_EQ(db.Label, "Red");
    EXPECT_EQ(db.CatalogGUID, version->GUID);
    // The unknown file: a new entry, stored as an automatic one, which in
    // an auto-catalog folder gets "Uncataloged" (whose assignment clears
    // the automatic flag again with the in-sync flag).
    const std::string entry = Rows("SELECT GUID FROM ztCatalogItem WHERE FileName = '" + c + "'");
    ASSERT_EQ(entry.size(), 33u) << entry;
    EXPECT_EQ(dc.CatalogGUID, entry.substr(0, 32));
    EXPECT_EQ(Rows("SELECT GUID FROM ztCatalogItemDefinition WHERE CatalogItemGUID = '" + dc.CatalogGUID + "'"),
              std::string(UncatalogedPropGUID) + "\n");
    // The thumbnails made are the entries' cache files.
    for (const Delivered* d : {&da, &db, &dc}) {
      ASSERT_FALSE(d->Thumb.empty()) << d->File;
      EXPECT_EQ(ThumbsFile(d->CatalogGUID), d->Thumb) << d->File;
    }

    // Asked again, the catalogued file's thumbnail comes from its cache.
    test::WriteFileBytes(ItemOf("", main->GUID)->GetThumbFileName(), "cached thumbnail");
    CatalogThumbCache()->Clear();
    Ask(list, a);
    list.WakeReaders();
    ASSERT_TRUE(got.WaitFor(4));
    std::lock_guard l(got.Lock);
    EXPECT_EQ(got.Items.back().Thumb, "cached thumbnail");
  }
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItem; SELECT count(*) FROM ztImageVersion"), "2\n1\n");
}

// As the program runs: neither look-up nor automatic entries, so no catalog
// work is made, no row is read or written and no catalog item is passed.
TEST_F(CatalogReader, WithBothOffTheCatalogIsNotTouched) {
  const std::string a = Photo("a.jpg"), c = Photo("auto/c.jpg");
  TOwned<TCatalogItem> main = ItemOf(a);
  main->Rating = 4;
  ASSERT_TRUE(module->StoreCatalogItem(main.get(), 0));
  const std::string before = Sql("SELECT * FROM ztCatalogItem; SELECT * FROM ztCatalogItemDefinition;");
  {
    TReaderList list(tpNormal, 1, false, got.Callback(), 0, 0, 160, -1, false, false, false);
    Ask(list, a);
    Ask(list, c);
    list.WakeReaders();
    ASSERT_TRUE(got.WaitFor(2));
  }
  EXPECT_EQ(services.Works, 0);
  for (const std::string& file : {a, c}) {
    const Delivered d = got.Of(file);
    EXPECT_EQ(d.CatalogGUID, "") << file;
    EXPECT_EQ(d.Rating, -1) << file;
    EXPECT_FALSE(d.Thumb.empty()) << file;
  }
  EXPECT_EQ(Sql("SELECT * FROM ztCatalogItem; SELECT * FROM ztCatalogItemDefinition;"), before);
  EXPECT_FALSE(fs::exists(fs::path(CatalogPath) / "Thumbs"));
}

// Two readers look up and catalogue at once, each on its own module: every
// file has one entry, every request is delivered with it.
TEST_F(CatalogReader, TwoReadersAtOnce) {
  std::vector<std::string> files;
  for (int i = 0; i < 4; ++i) files.push_back(Photo("auto/" + std::to_string(i) + ".jpg"));
  {
    TReaderList list(tpNormal, 2, false, got.Callback(), 0, 0, 160, -1, true, true, false);
    for (int round = 0; round < 2; ++round)
      for (const std::string& file : files) Ask(list, file);
    list.WakeReaders();
    ASSERT_TRUE(got.WaitFor(8));
  }
  EXPECT_EQ(services.Works, 2);
  for (const std::string& file : files) {
    const std::string guid = Rows("SELECT GUID FROM ztCatalogItem WHERE FileName = '" + file + "'");
    ASSERT_EQ(guid.size(), 33u) << file;
    std::lock_guard l(got.Lock);
    for (const Delivered& d : got.Items)
      if (d.File == file) {
        EXPECT_EQ(d.CatalogGUID, guid.substr(0, 32)) << file;
      }
  }
}

}  // namespace
}  // namespace trovisk
