// A catalog item's cache files and the thumbnail memory cache: the names,
// what a save, load and delete touch, the events they fire through the
// event-script model, and reader threads sharing files and cache.
#include <gtest/gtest.h>

#include <atomic>
#include <filesystem>
#include <thread>

#include "CatalogTestSupport.h"
#include "ScriptEventLog.h"
#include "common/Unprivileged.h"
#include "foundation/uCache.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/uEventScripts.h"

namespace trovisk {

namespace {

namespace fs = std::filesystem;
using test::StartedCatalogUnit;

// While it lives, the four events of the cache files are logged.
class EventLog : public test::ScriptEventLog {
public:
  EventLog() : ScriptEventLog({OnItemNewThumb, OnItemThumbDeleted, OnItemNewMediumPreview, OnItemPreviewDeleted}) {}
};

using Log = std::vector<std::string>;

TOwned<TCatalogItem> ItemOf(const std::string& GUID, const std::string& FileName = "/pictures/a.jpg") {
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  item->GUID = GUID;
  item->FileName = FileName;
  return item;
}

constexpr char kGUID[] = "0123456789ABCDEF0123456789ABCDEF";

TEST(CatalogCacheFiles, NamesOfTheFourKinds) {
  StartedCatalogUnit unit;
  const std::string root = CatalogPath + "/";
  auto item = ItemOf(kGUID);
  EXPECT_EQ(item->GetThumbFileName(), root + "Thumbs/012/" + kGUID + ".thm");
  EXPECT_EQ(item->GetSmallFileName(), root + "Small/012/" + kGUID + ".thm");
  EXPECT_EQ(item->GetMediumFileName(), root + "Medium/012/" + kGUID + ".thm");
  EXPECT_EQ(item->GetLargeFileName(), root + "Large/012/" + kGUID + ".thm");
  CatalogThumbStorageLevel = 0;
  EXPECT_EQ(item->GetThumbFileName(), root + "Thumbs/" + kGUID + ".thm");
  CatalogThumbStorageLevel = 40;
  EXPECT_EQ(item->GetLargeFileName(), root + "Large/" + kGUID + "/" + kGUID + ".thm");
  // The image item of the same GUID names the same files.
  auto image = Make<TImageItem>();
  image->GUID = kGUID;
  EXPECT_EQ(image->GetCachedThumbFileName(), item->GetThumbFileName());
  EXPECT_EQ(image->GetCachedMediumFileName(), item->GetMediumFileName());
}

// GUIDs from rows and packets: only the two forms the system makes name a
// file; the others are refused by every operation and nothing is made.
TEST(CatalogCacheFiles, AGUIDOfNoKnownFormTouchesNothing) {
  StartedCatalogUnit unit;
  EventLog events;
  const fs::path home = unit.home.path();
  // A file the climbing GUIDs would reach.
  test::WriteFileBytes(home / "x.thm", "victim");
  fs::create_directories(unit.Catalog());
  const auto before = test::Listing(home);
  for (const std::string& guid : std::vector<std::string>{"../../x", "a/b", "", std::string(33, 'A'), ".."}) {
    auto item = ItemOf(guid);
    item->ThumbStream() = "new bytes";
    for (const std::string& name :
         {item->GetThumbFileName(), item->GetSmallFileName(), item->GetMediumFileName(), item->GetLargeFileName()})
      EXPECT_EQ(name, "") << guid;
    EXPECT_FALSE(item->HasThumbnailFile() || item->HasSmallFile() || item->HasMediumFile() || item->HasLargeFile());
    EXPECT_FALSE(item->SaveThumbnail()) << guid;
    EXPECT_FALSE(item->SaveMediumPreview()) << guid;
    EXPECT_FALSE(item->DeleteThumbnail()) << guid;
    EXPECT_FALSE(item->DeleteMediumPreview()) << guid;
    std::string loaded = "kept";
    item->LoadMediumPreview(&loaded);
    EXPECT_EQ(loaded, "kept");
  }
  EXPECT_EQ(test::Listing(home), before);
  EXPECT_EQ(test::ReadFileBytes(home / "x.thm"), "victim");
  EXPECT_EQ(events.Take(), Log{});
  // Both forms the system makes pass.
  for (const std::string& guid : std::vector<std::string>{kGUID, "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}"}) {
    auto item = ItemOf(guid);
    item->ThumbStream() = "bytes";
    EXPECT_TRUE(item->SaveThumbnail()) << guid;
    EXPECT_TRUE(item->HasThumbnailFile());
  }
}

// A cache file is written only below the catalog folder, also when a link
// inside it leads elsewhere; it replaces the former file whole.
TEST(CatalogCacheFiles, SaveCacheFileStaysInTheCatalogFolder) {
  StartedCatalogUnit unit;
  test::TempDir outside;
  auto item = ItemOf(kGUID);
  const std::string bytes = "thumbnail bytes";
  EXPECT_FALSE(item->SaveCacheFile(&bytes, (outside / "a.thm").string()));
  EXPECT_FALSE(item->SaveCacheFile(&bytes, CatalogPath + "/../escaped.thm"));
  fs::create_directories(unit.Catalog() / "Thumbs");
  fs::create_directory_symlink(outside.path(), unit.Catalog() / "Thumbs" / "012");
  EXPECT_FALSE(item->SaveThumbnail(&bytes));
  EXPECT_TRUE(fs::is_empty(outside.path()));
  fs::remove(unit.Catalog() / "Thumbs" / "012");

  EXPECT_FALSE(item->SaveCacheFile(nullptr, item->GetThumbFileName()));
  EXPECT_TRUE(item->SaveThumbnail(&bytes));
  EXPECT_EQ(test::ReadFileBytes(item->GetThumbFileName()), bytes);
  const std::string longer = "a longer thumbnail";
  EXPECT_TRUE(item->SaveThumbnail(&longer));
  EXPECT_EQ(test::ReadFileBytes(item->GetThumbFileName()), longer);
  // Only the file itself is left in its folder.
  EXPECT_EQ(test::Listing(fs::path(item->GetThumbFileName()).parent_path()).size(), 1u);
}

TEST(CatalogCacheFiles, SavesLoadsDeletesAndTheirEvents) {
  StartedCatalogUnit unit;
  EventLog events;
  auto item = ItemOf(kGUID);
  auto twin = ItemOf("FEDCBA9876543210FEDCBA9876543210");  // the same file: one memory-cache entry
  TCache* cache = CatalogThumbCache();
  ASSERT_NE(cache, nullptr);

  // An empty stream: nothing is written, cached or fired.
  EXPECT_FALSE(item->SaveThumbnail());
  EXPECT_FALSE(item->SaveMediumPreview());
  EXPECT_FALSE(fs::exists(unit.Catalog()));
  EXPECT_EQ(cache->Count(), 0);
  // Deleting what is not there.
  EXPECT_FALSE(item->DeleteThumbnail());
  EXPECT_FALSE(item->DeleteMediumPreview());
  EXPECT_EQ(events.Take(), Log{});

  const std::string first = "first thumbnail", same = "other thumbnail";
  ASSERT_EQ(first.size(), same.size());
  EXPECT_TRUE(item->SaveThumbnail(&first));
  EXPECT_EQ(events.Take(), Log{"OnItemNewThumb:Item"});
  // The same size: the file stays, no event, but the memory cache takes the new data.
  EXPECT_FALSE(item->SaveThumbnail(&same));
  EXPECT_EQ(events.Take(), Log{});
  EXPECT_EQ(test::ReadFileBytes(item->GetThumbFileName()), first);
  std::string loaded;
  twin->LoadThumbnail(&loaded);
  EXPECT_EQ(loaded, same);

  // A deleted thumbnail is still served from memory.
  EXPECT_TRUE(item->DeleteThumbnail());
  EXPECT_EQ(events.Take(), Log{"OnItemThumbDeleted:Item"});
  EXPECT_FALSE(item->HasThumbnailFile());
  item->LoadThumbnail();
  EXPECT_EQ(item->ThumbStream(), same);

  // Cold: from the file into the cache.
  cache->Clear();
  std::string kept = "kept";
  item->LoadThumbnail(&kept);
  EXPECT_EQ(kept, "kept");
  EXPECT_TRUE(item->SaveThumbnail(&first));
  events.Take();
  cache->Clear();
  twin->FileName = "/pictures/b.jpg";
  twin->GUID = kGUID;
  twin->LoadThumbnail(&loaded);
  EXPECT_EQ(loaded, first);
  EXPECT_EQ(cache->Count(), 1);

  // The medium preview: no memory cache.
  const std::string medium = "medium preview";
  EXPECT_TRUE(item->SaveMediumPreview(&medium));
  EXPECT_EQ(cache->Count(), 1);
  std::string preview;
  item->LoadMediumPreview(&preview);
  EXPECT_EQ(preview, medium);
  EXPECT_TRUE(item->HasMediumFile());
  EXPECT_TRUE(item->DeleteMediumPreview());
  EXPECT_EQ(events.Take(), (Log{"OnItemNewMediumPreview:Item", "OnItemPreviewDeleted:Item"}));
}

// Names differing only in case are two files with two thumbnails.
TEST(CatalogCacheFiles, TheMemoryCacheTellsNamesApartByCase) {
  StartedCatalogUnit unit;
  auto upper = ItemOf(kGUID, "/pictures/IMG_1.JPG");
  auto lower = ItemOf("FEDCBA9876543210FEDCBA9876543210", "/pictures/img_1.jpg");
  const std::string a = "upper", b = "lower!";
  upper->SaveThumbnail(&a);
  lower->SaveThumbnail(&b);
  std::string got;
  upper->LoadThumbnail(&got);
  EXPECT_EQ(got, a);
  // A name ending in digits and a serial do not run together.
  auto one = ItemOf(kGUID, "/p/x1");
  one->MediumSerial = 23;
  auto other = ItemOf(kGUID, "/p/x12");
  other->MediumSerial = 3;
  EXPECT_NE(one->ThumbCacheKey(), other->ThumbCacheKey());
}

// Refusals, as a user the modes bind: a catalog folder that cannot take the
// kind's folder gives False, one whose folder takes no file raises, and a
// file in a folder that keeps its files is not deleted. The former file
// stays whole in every case.
TEST(CatalogCacheFiles, RefusedFoldersLeaveEverythingAsItWas) {
  StartedCatalogUnit unit;
  test::TempDir dir;
  CatalogPath = (dir / "Catalog").string();
  auto item = ItemOf(kGUID);
  const std::string first = "first thumbnail";
  ASSERT_TRUE(item->SaveThumbnail(&first));
  const fs::path level = fs::path(item->GetThumbFileName()).parent_path();
  auto fresh = ItemOf("FEDCBA9876543210FEDCBA9876543210", "/pictures/b.jpg");
  test::GiveToNobody(dir.path());
  fs::permissions(level, fs::perms::owner_write, fs::perm_options::remove);
  fs::permissions(level.parent_path(), fs::perms::owner_write, fs::perm_options::remove);
  const std::string outcome = test::AsNobody([&] {
    std::string what;
    const std::string longer = "a longer thumbnail";
    what += fresh->SaveThumbnail(&longer) ? "saved " : "refused ";
    try {
      what += item->SaveThumbnail(&longer) ? "saved " : "refused ";
    } catch (const std::exception&) {
      what += "raised ";
    }
    what += item->DeleteThumbnail() ? "deleted" : "kept";
    return what;
  });
  EXPECT_EQ(outcome, "refused raised kept");
  EXPECT_EQ(test::ReadFileBytes(item->GetThumbFileName()), first);
  EXPECT_EQ(test::Listing(level.parent_path()).size(), 2u);  // the level folder and its one file
  fs::permissions(level, fs::perms::owner_write, fs::perm_options::add);
  fs::permissions(level.parent_path(), fs::perms::owner_write, fs::perm_options::add);
}

// The thumbnail an image item made lands in the Thumbs file byte for byte:
// djpeg reads the same pixels from both.
TEST(CatalogCacheFiles, ATakenThumbnailDecodesToTheImageItemsPixels) {
  StartedCatalogUnit unit;
  ASSERT_TRUE(test::HaveTool("djpeg"));
  test::TempDir dir;
  fs::copy_file(test::TestData("exiftool/Canon.jpg"), dir / "Canon.jpg");
  auto image = Make<TImageItem>();
  image->SetFileName((dir / "Canon.jpg").string());
  image->GUID = kGUID;
  ASSERT_TRUE(image->CreateThumbnail(image->GetFileName(), true, 160, 0, false, false, false, false, false, nullptr));
  ASSERT_FALSE(image->ThumbData.empty());
  auto item = Make<TCatalogItem>();
  item->GUID = kGUID;
  item->AssignFromImageItem(image.get(), true);
  ASSERT_TRUE(item->HasThumbnailFile());
  EXPECT_TRUE(item->ThumbStream().empty());
  test::WriteFileBytes(dir / "held.jpg", image->ThumbData);
  const std::string pixels = test::DjpegPixels(item->GetThumbFileName());
  EXPECT_FALSE(pixels.empty());
  EXPECT_EQ(pixels, test::DjpegPixels(dir / "held.jpg"));
}

// Two reader threads load and save the thumbnails of the same items while
// the main thread keeps its catalog context: every load sees one whole
// thumbnail, never part of one, and the context stays.
TEST(CatalogCacheFiles, ReaderThreadsShareFilesAndCache) {
  StartedCatalogUnit unit;
  TCatalogContext context;
  CatalogContext = &context;
  constexpr int kItems = 8, kRounds = 60;
  // Thumbnails of two sizes per item, each byte telling its version.
  auto version = [](int Item, int V) { return std::string(size_t(4000 + 1000 * (V & 1) + Item), char('a' + V)); };
  auto whole = [&](int Item, const std::string& Bytes) {
    if (Bytes.empty()) return true;
    for (int v = 0; v < 2; ++v)
      if (Bytes == version(Item, v)) return true;
    return false;
  };
  std::atomic<int> torn{0}, lostContext{0};
  auto reader = [&](int Seed) {
    for (int round = 0; round < kRounds; ++round) {
      for (int i = 0; i < kItems; ++i) {
        std::string guid = kGUID;
        guid[31] = char('A' + i);
        auto item = ItemOf(guid, "/pictures/" + std::to_string(i) + ".jpg");
        if ((round + i + Seed) % 3 == 0) {
          const std::string bytes = version(i, (round + Seed) & 1);
          item->SaveThumbnail(&bytes);
        } else {
          std::string got;
          if ((round + Seed) % 2 == 0) CatalogThumbCache()->Clear();
          item->LoadThumbnail(&got);
          if (!whole(i, got)) ++torn;
          // A file read directly is whole too.
          const std::string file = test::ReadFileBytes(item->GetThumbFileName());
          if (fs::exists(item->GetThumbFileName()) && !whole(i, file)) ++torn;
        }
        auto image = Make<TImageItem>();
        image->SetFileName(item->FileName);
        image->SetPhotoDate(1000);
        item->AssignFromImageItem(image.get(), false);
      }
    }
  };
  std::thread a(reader, 0), b(reader, 1);
  for (int i = 0; i < 200; ++i)
    if (ActiveCatalogContext() != &context) ++lostContext;
  a.join();
  b.join();
  EXPECT_EQ(torn.load(), 0);
  EXPECT_EQ(lostContext.load(), 0);
  EXPECT_EQ(CatalogContext, &context);
  CatalogContext = nullptr;
}

}  // namespace
}  // namespace trovisk
