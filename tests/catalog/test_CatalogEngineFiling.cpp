// The catalog engine on pictures, on a real catalog read back by the sqlite3
// shell: camera files catalogued (their photo dates against exiftool's,
// their thumbnails read by djpeg), the catalog right, a store that fails,
// and a new GUID with the cache files that follow it.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <map>
#include <sstream>
#include <vector>

#include "CatalogEngineSupport.h"
#include "CatalogTestSupport.h"
#include "common/Unprivileged.h"
#include "model/uWallSchedUsers.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace catalog;
using test::Quoted;

class EngineFiling : public test::CatalogEngine {
protected:
  // A copy of a camera file of ../shared/testdata/exiftool.
  fs::path Camera(const std::string& Name, const std::string& As = {}) {
    const fs::path to = dir / "pics" / (As.empty() ? Name : As);
    fs::create_directories(to.parent_path());
    fs::copy_file(test::TestData("exiftool/" + Name), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
  }
  // An image item of the file as a list shows it: file information read,
  // thumbnail made.
  static TOwned<TImageItem> Shown(const fs::path& File) {
    TOwned<TImageItem> image = Make<TImageItem>();
    image->SetFileName(File.string());
    image->RefreshFileInfo(false);
    EXPECT_TRUE(image->CreateThumbnail(File.string(), true, 120, 0, false, false, false, false, false, nullptr));
    return image;
  }
  std::string Everything() {
    return Sql("SELECT * FROM ztCatalogItem; SELECT * FROM ztImageVersion; SELECT * FROM ztCatalogItemDefinition;");
  }
};

std::string Tool(const std::vector<std::string>& Argv) {
  const test::CommandResult r = test::RunCommand(Argv);
  EXPECT_EQ(r.exitCode, 0) << Argv[0] << ": " << r.output;
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return out;
}

// Every camera file gets one row with its size, stamp and photo date (the
// date and time exiftool reads as DateTimeOriginal) and its thumbnail as a
// cache file; catalogued again, it is found and nothing changes.
TEST_F(EngineFiling, CameraFilesAreCataloguedWithDatesAndThumbnails) {
  std::map<std::string, std::string> thumbs;  // GUID: the image's thumbnail
  std::string values, expected;
  for (const auto& entry : fs::directory_iterator(test::TestData("exiftool"))) {
    if (entry.path().extension() != ".jpg") continue;
    const std::string name = entry.path().filename().string();
    SCOPED_TRACE(name);
    const fs::path file = Camera(name);
    TOwned<TImageItem> image = Shown(file);
    TOwned<TCatalogItem> item = Make<TCatalogItem>();
    ASSERT_TRUE(AddImageToCatalog(Ctx(), image.get(), item.get(), false));
    thumbs[item->GUID] = image->ThumbData;
    struct stat st {};
    ASSERT_EQ(::stat(file.c_str(), &st), 0);
    // The stamp is the modification time in local time, in even seconds.
    values += std::string(values.empty() ? "" : ", ") + "(" + Quoted(name) + ", " +
              std::to_string(st.st_mtime - st.st_mtime % 2) + ", " + Quoted(item->GUID) + ")";
  }
  ASSERT_EQ(thumbs.size(), 17u);
  // exiftool's DateTimeOriginal of each file, by name.
  std::map<std::string, std::string> originals;
  {
    std::istringstream lines(Tool({"exiftool", "-T", "-d", "%Y-%m-%d %H:%M:%S", "-FileName", "-EXIF:DateTimeOriginal",
                                   (dir / "pics").string()}));
    for (std::string line; std::getline(lines, line);) {
      const size_t tab = line.find('\t');
      if (tab != std::string::npos && line.substr(tab + 1) != "-") originals[line.substr(0, tab)] = line.substr(tab + 1);
    }
  }
  EXPECT_GE(originals.size(), 12u);
  std::string dates;
  for (const auto& [name, original] : originals)
    dates += std::string(dates.empty() ? "" : ", ") + "(" + Quoted(name) + ", " + Quoted(original) + ")";
  std::string want;
  for (const auto& entry : fs::directory_iterator(dir / "pics")) {
    const std::string name = entry.path().filename().string();
    want += name + "|" + std::to_string(fs::file_size(entry.path())) + ".0|0|0.0|" +
            (originals.count(name) ? "0.0" : "-") + "\n";
  }
  std::istringstream sorted(want);
  std::vector<std::string> rows;
  for (std::string line; std::getline(sorted, line);) rows.push_back(line);
  std::sort(rows.begin(), rows.end());
  want.clear();
  for (const std::string& row : rows) want += row + "\n";
  EXPECT_EQ(Rows("WITH f(name, mtime, guid) AS (VALUES " + values + "), d(name, original) AS (VALUES " + dates +
                 ") SELECT f.name, c.FileSize, c.MediumType, round((c.FileStamp - (julianday(f.mtime, 'unixepoch', "
                 "'localtime') - 2415018.5)) * 86400), coalesce(round((c.DateTimeStamp - (julianday(d.original) - "
                 "2415018.5)) * 86400), '-') FROM f JOIN ztCatalogItem c ON c.GUID = f.guid AND c.ImageName = f.name "
                 "AND c.FileName = " + Quoted((dir / "pics").string() + "/") + " || f.name LEFT JOIN d ON d.name = "
                 "f.name ORDER BY f.name"),
            want);
  // Each thumbnail file holds the image's thumbnail, a JPEG djpeg reads.
  std::map<fs::path, fs::file_time_type> marks;
  for (const auto& [guid, data] : thumbs) {
    SCOPED_TRACE(guid);
    const fs::path thumb = CatalogCacheFile("Thumbs", guid);
    ASSERT_TRUE(fs::exists(thumb));
    EXPECT_EQ(test::ReadFileBytes(thumb), data);
    EXPECT_EQ(test::DjpegPixels(thumb).substr(0, 2), "P6");
    marks[thumb] = fs::last_write_time(thumb) - std::chrono::hours(24);
    fs::last_write_time(thumb, marks[thumb]);
  }

  // Again: each found, the same rows, no thumbnail written again.
  const std::string before = Everything();
  for (const auto& entry : fs::directory_iterator(dir / "pics")) {
    TOwned<TCatalogItem> again = Make<TCatalogItem>();
    EXPECT_TRUE(CatalogFile(Ctx(), entry.path().string(), again.get(), false));
    EXPECT_EQ(thumbs.count(again->GUID), 1u);
  }
  EXPECT_EQ(Everything(), before);
  for (const auto& [thumb, mark] : marks) EXPECT_EQ(fs::last_write_time(thumb), mark);
}

// A file that is a version is found as one: false, the version row as it
// was, and its thumbnail saved when it had none.
TEST_F(EngineFiling, AVersionIsFoundNotCatalogued) {
  const fs::path main = Camera("Canon.jpg");
  const fs::path edit = Camera("Nikon.jpg", "Canon-edit.jpg");
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  ASSERT_TRUE(CatalogFile(Ctx(), main.string(), item.get(), true));
  Sql("INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName, MediumType, MediumName, MediumSerial, "
      "DateCreated) VALUES ('BBBB0000000000000000000000000001', " + Quoted(item->GUID) + ", " +
      Quoted(edit.string()) + ", '0', '', 0, 45000);");
  const std::string before = Everything();
  TOwned<TImageItem> image = Shown(edit);
  TOwned<TCatalogItem> version = Make<TCatalogItem>();
  EXPECT_FALSE(AddImageToCatalog(Ctx(), image.get(), version.get(), false));
  EXPECT_EQ(version->GUID, "BBBB0000000000000000000000000001");
  EXPECT_EQ(Everything(), before);
  EXPECT_EQ(test::ReadFileBytes(CatalogCacheFile("Thumbs", version->GUID)), image->ThumbData);
}

// Without the catalog right, or without a current user, nothing is written.
TEST_F(EngineFiling, OnlyAUserWhoMayWriteTheCatalogCataloguesAFile) {
  const fs::path file = Camera("Canon.jpg");
  const auto attempt = [&] {
    TOwned<TImageItem> image = Shown(file);
    TOwned<TCatalogItem> item = Make<TCatalogItem>();
    return AddImageToCatalog(Ctx(), image.get(), item.get(), false);
  };
  const std::string guid = CurrentUser()->GUID;
  CurrentUser()->Authorization->Catalog->SetLevel(100);
  EXPECT_FALSE(attempt());
  SetCurrentUser(nullptr);
  EXPECT_FALSE(attempt());
  EXPECT_EQ(Everything(), "");
  EXPECT_FALSE(fs::exists(fs::path(CatalogPath) / "Thumbs"));
  // A user of the catalog's user table who may write.
  TOwned<TztUser> user = Make<TztUser>();
  user->GUID = guid;
  user->Authorization->Catalog->SetLevel(200);
  SetCurrentUser(std::move(user));
  EXPECT_TRUE(attempt());
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItem"), "1\n");
}

// A catalog the user may not write: the store fails, the save says so and
// the catalog is as it was.
TEST_F(EngineFiling, ASaveThatCannotWriteIsFalse) {
  const fs::path file = Camera("Canon.jpg");
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  ASSERT_TRUE(CatalogFile(Ctx(), file.string(), item.get(), false));
  const std::string before = Everything();
  module->GetConnection()->Close();
  Sql("PRAGMA journal_mode = DELETE;");
  test::GiveToNobody(dir.path());
  test::GiveToNobody(units.home.path());
  fs::permissions(this->file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string results = test::AsNobody([&]() -> std::string {
    item->Rating = 5;
    std::string out = SaveCatalogItem(Ctx(), item.get(), true) ? "saved" : "refused";
    TOwned<TCatalogItem> fresh = Make<TCatalogItem>();
    out += CatalogFile(Ctx(), Camera("Nikon.jpg").string(), fresh.get(), false) ? " catalogued" : " refused";
    return out;
  });
  EXPECT_EQ(results, "refused refused");
  EXPECT_EQ(Everything(), before);
}

// A new GUID takes the row and the cache files that exist; a file already
// at a new name stays, and so does ours; a GUID that names no cache file
// changes nothing.
TEST_F(EngineFiling, ANewGUIDTakesTheCacheFilesThatExist) {
  const std::string oldGUID = "AAAA0000000000000000000000000001";
  const std::string newGUID = "CCCC0000000000000000000000000002";
  auto item = ItemOf(Camera("Canon.jpg").string(), oldGUID);
  ASSERT_TRUE(module->StoreCatalogItem(item.get(), 0));
  const std::string stored = item->GUID;
  const std::string thumb = "thumbnail", preview = "medium preview";
  ASSERT_TRUE(item->SaveThumbnail(&thumb));
  ASSERT_TRUE(item->SaveMediumPreview(&preview));
  ASSERT_TRUE(ChangeCatalogItemGUID(Ctx(), stored, newGUID));
  EXPECT_EQ(Rows("SELECT GUID FROM ztCatalogItem"), newGUID + "\n");
  EXPECT_EQ(test::ReadFileBytes(CatalogCacheFile("Thumbs", newGUID)), thumb);
  EXPECT_EQ(test::ReadFileBytes(CatalogCacheFile("Medium", newGUID)), preview);
  for (const char* kind : {"Thumbs", "Medium", "Small", "Large"}) {
    SCOPED_TRACE(kind);
    EXPECT_FALSE(fs::exists(CatalogCacheFile(kind, stored)));
  }
  EXPECT_FALSE(fs::exists(CatalogCacheFile("Small", newGUID)));
  EXPECT_FALSE(fs::exists(CatalogCacheFile("Large", newGUID)));

  // Another's file where ours would go: neither is moved over the other.
  const std::string third = "DDDD0000000000000000000000000003";
  const fs::path theirs = CatalogCacheFile("Thumbs", third);
  fs::create_directories(theirs.parent_path());
  test::WriteFileBytes(theirs, "theirs");
  ASSERT_TRUE(ChangeCatalogItemGUID(Ctx(), newGUID, third));
  EXPECT_EQ(test::ReadFileBytes(theirs), "theirs");
  EXPECT_EQ(test::ReadFileBytes(CatalogCacheFile("Thumbs", newGUID)), thumb);
  EXPECT_EQ(test::ReadFileBytes(CatalogCacheFile("Medium", third)), preview);

  // GUIDs that name no cache file, and one that differs only in case.
  const std::string rows = Everything();
  const auto listing = test::Listing(units.home.path());
  for (const std::string hostile : {"../../../escape", "DDDD/../../x", "", "AAAA000000000000000000000000000G",
                                    "{AAAA0000-0000-0000-0000-000000000001"}) {
    SCOPED_TRACE(hostile);
    EXPECT_FALSE(ChangeCatalogItemGUID(Ctx(), third, hostile));
  }
  EXPECT_TRUE(ChangeCatalogItemGUID(Ctx(), third, "dddd0000000000000000000000000003"));
  EXPECT_FALSE(ChangeCatalogItemGUID(Ctx(), "EEEE0000000000000000000000000009", "FFFF0000000000000000000000000009"));
  EXPECT_EQ(Everything(), rows);
  EXPECT_EQ(test::Listing(units.home.path()), listing);
}

}  // namespace
}  // namespace trovisk
