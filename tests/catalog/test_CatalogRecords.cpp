// Catalog items, category nodes and image items read from rows that the
// sqlite3 program wrote: item and version rows with Nulls, the columns a
// view computes, the placeholder kinds, and image items bound to the rows
// of the item view.
#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogTestSupport.h"
#include "foundation/omPublicDates.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUsers.h"
#include "objectmodel/OMPropEngine.h"
#include "platform/SqlDataSet.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::StartedCatalogUnit;

// The columns the catalog reads, as the schema declares them: text, REAL
// numbers, date-times as REAL day numbers declared DATETIME.
constexpr char kSchema[] = R"SQL(
CREATE TABLE ztCatalogItem (GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, FileName TEXT, DateTimeStamp DATETIME,
  MediumType TEXT, MediumName TEXT, FileSize REAL, FileStamp DATETIME, Rating REAL, ImageName TEXT,
  ImageDescription TEXT, UDF1 TEXT, UDF2 TEXT, UDF3 TEXT, UDF4 TEXT, UDF5 TEXT, MediumSerial REAL DEFAULT 0,
  UserGUID TEXT, ztLabel TEXT DEFAULT '', ztInSync REAL DEFAULT 0, ztBookmark REAL DEFAULT 0);
CREATE TABLE ztImageVersion (GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, MainImageGUID TEXT, DateCreated DATETIME,
  VersionName TEXT, FileName TEXT, MediumType TEXT, MediumName TEXT, MediumSerial REAL, FileSize REAL DEFAULT 0,
  FileStamp DATETIME, ztPlaceHolder TEXT, Rating REAL DEFAULT 0, ztLabel TEXT DEFAULT '', ztInSync REAL DEFAULT 0,
  ztBookmark REAL DEFAULT 0);
CREATE TABLE ztProp (GUID TEXT NOT NULL PRIMARY KEY COLLATE NOCASE, ParentGUID TEXT, PropName TEXT, PropValue TEXT,
  Quick REAL, ztCreated DATETIME, ztLastAccess DATETIME DEFAULT 0);
CREATE TABLE ztCatalogItemDefinition (GUID TEXT COLLATE NOCASE, CatalogItemGUID TEXT COLLATE NOCASE);
CREATE VIEW v_CatalogItem AS SELECT ztCatalogItem.*,
  (SELECT COUNT(*) FROM ztImageVersion v WHERE v.MainImageGUID = ztCatalogItem.GUID) AS ztVersionCount,
  0 AS ztMainVersion, ztCatalogItem.GUID AS MainGUID,
  (SELECT COUNT(*) FROM ztCatalogItemDefinition d JOIN ztProp p ON p.GUID = d.GUID
    WHERE d.CatalogItemGUID = ztCatalogItem.GUID AND p.PropValue <> 'A') AS ztPropCount
  FROM ztCatalogItem;
CREATE VIEW v_ImageVersion AS SELECT ztImageVersion.*,
  (SELECT COUNT(*) FROM ztImageVersion w WHERE w.MainImageGUID = ztImageVersion.MainImageGUID) AS ztVersionCount,
  1 AS ztMainVersion, c.ztPropCount AS ztPropCount
  FROM ztImageVersion JOIN v_CatalogItem c ON c.GUID = ztImageVersion.MainImageGUID;
CREATE VIEW v_CatalogItemAlbumVersion AS SELECT c.GUID AS MainGUID,
  CASE WHEN v.GUID IS NULL THEN c.GUID ELSE v.GUID END AS GUID,
  CASE WHEN v.GUID IS NULL THEN c.FileName ELSE v.FileName END AS FileName,
  CASE WHEN v.GUID IS NULL THEN c.DateTimeStamp ELSE v.DateCreated END AS DateTimeStamp,
  CASE WHEN v.GUID IS NULL THEN c.MediumType ELSE v.MediumType END AS MediumType,
  CASE WHEN v.GUID IS NULL THEN c.MediumName ELSE v.MediumName END AS MediumName,
  CASE WHEN v.GUID IS NULL THEN c.MediumSerial ELSE v.MediumSerial END AS MediumSerial,
  CASE WHEN v.GUID IS NULL THEN c.Rating ELSE v.Rating END AS Rating,
  CASE WHEN v.GUID IS NULL THEN c.ztLabel ELSE v.ztLabel END AS ztLabel, c.UserGUID AS UserGUID,
  CASE WHEN v.GUID IS NULL THEN c.ztVersionCount ELSE v.ztVersionCount END AS ztVersionCount,
  CASE WHEN v.GUID IS NULL THEN c.ztMainVersion ELSE v.ztMainVersion END AS ztMainVersion,
  CASE WHEN v.GUID IS NULL THEN c.ztPropCount ELSE v.ztPropCount END AS ztPropCount,
  CASE WHEN v.GUID IS NULL THEN c.FileSize ELSE v.FileSize END AS FileSize,
  CASE WHEN v.GUID IS NULL THEN c.FileStamp ELSE v.FileStamp END AS FileStamp,
  CASE WHEN v.GUID IS NULL THEN c.ImageName ELSE v.VersionName END AS ImageName,
  c.ImageDescription AS ImageDescription,
  CASE WHEN v.GUID IS NULL THEN c.UDF1 ELSE '' END AS UDF1, CASE WHEN v.GUID IS NULL THEN c.UDF2 ELSE '' END AS UDF2,
  CASE WHEN v.GUID IS NULL THEN c.UDF3 ELSE '' END AS UDF3, CASE WHEN v.GUID IS NULL THEN c.UDF4 ELSE '' END AS UDF4,
  CASE WHEN v.GUID IS NULL THEN c.UDF5 ELSE '' END AS UDF5,
  CASE WHEN v.GUID IS NULL THEN c.ztInSync ELSE v.ztInSync END AS ztInSync,
  CASE WHEN v.GUID IS NULL THEN c.ztBookmark ELSE v.ztBookmark END AS ztBookmark, v.ztPlaceHolder AS ztPlaceHolder
  FROM v_CatalogItem c LEFT JOIN v_ImageVersion v ON v.MainImageGUID = c.GUID
    AND v.ztPlaceHolder LIKE '%phtAlbumDisplay%';
)SQL";

constexpr char kItemA[] = "0123456789ABCDEF0123456789ABCDEA";
constexpr char kItemB[] = "0123456789ABCDEF0123456789ABCDEB";

// A catalog file the sqlite3 program made and filled.
class CatalogRows : public ::testing::Test {
protected:
  // One file for the suite; each test reads it.
  static void SetUpTestSuite() {
    dir = new test::TempDir;
    file = (*dir / "catalog.db").string();
    const std::string rows = std::string(kSchema) + R"SQL(
INSERT INTO ztCatalogItem (GUID, FileName, DateTimeStamp, MediumType, MediumName, FileSize, FileStamp, Rating,
  ImageName, ImageDescription, UDF1, UDF2, UDF3, UDF4, UDF5, MediumSerial, UserGUID, ztLabel, ztInSync, ztBookmark)
  VALUES ('0123456789ABCDEF0123456789ABCDEA', '/pictures/IMG~1\a.JPG', 45000.5, '1', 'CARD',
  123456, 45001.25, 4, 'Harbour', 'line one' || char(13,10) || 'line two', 'u1', '4000x3000', 'u3', 'u4', 'u5',
  3000000000, '{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}', 'Red', 1, 2);
INSERT INTO ztCatalogItem (GUID, FileName) VALUES ('0123456789ABCDEF0123456789ABCDEB', '/pictures/b.jpg');
UPDATE ztCatalogItem SET MediumSerial = NULL, ztLabel = NULL, ztInSync = NULL, ztBookmark = NULL WHERE GUID LIKE '%B';
INSERT INTO ztImageVersion (GUID, MainImageGUID, DateCreated, VersionName, FileName, MediumType, MediumName,
  MediumSerial, FileSize, FileStamp, ztPlaceHolder, Rating, ztLabel, ztInSync, ztBookmark)
  VALUES ('FEDCBA9876543210FEDCBA9876543210', '0123456789ABCDEF0123456789ABCDEA', 45100,
  'Print copy', '/pictures/print.jpg', '0', '', 7, 999, 45101, 'phtNone,phtAlbumDisplay', -2, 'Blue', 1, 1);
INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName) VALUES ('FEDCBA9876543210FEDCBA9876543211',
  '0123456789ABCDEF0123456789ABCDEA', '/pictures/null.jpg');
UPDATE ztImageVersion SET FileSize = NULL, Rating = NULL, ztLabel = NULL, ztInSync = NULL, ztBookmark = NULL
  WHERE GUID LIKE '%1';
INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName, ztPlaceHolder) VALUES
  ('FEDCBA9876543210FEDCBA9876543212', '0123456789ABCDEF0123456789ABCDEA', '/pictures/none.jpg', '[]');
INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue, Quick, ztCreated, ztLastAccess) VALUES ('{PROP-1}', '', 'Holidays', 'A', 1, 44000, 44500);
INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue, Quick, ztCreated, ztLastAccess) VALUES ('{PROP-2}', '', NULL, NULL, 2, NULL, NULL);
INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue, Quick, ztCreated, ztLastAccess) VALUES ('{PROP-3}', '', 'Beach', '', NULL, 44000, 0);
INSERT INTO ztCatalogItemDefinition (GUID, CatalogItemGUID) VALUES ('{PROP-1}', '0123456789ABCDEF0123456789ABCDEA');
INSERT INTO ztCatalogItemDefinition (GUID, CatalogItemGUID) VALUES ('{PROP-3}', '0123456789ABCDEF0123456789ABCDEA');
)SQL";
    written = test::HaveTool("sqlite3") && test::RunCommand({"sqlite3", file, rows}).exitCode == 0;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    ASSERT_TRUE(written) << "the sqlite3 program could not write the rows";
    db.Open(file, TSqlDatabase::TOpenMode::ReadOnly);
  }

  // The catalog item of the first row of Sql.
  TOwned<TCatalogItem> Read(const std::string& Sql, const TSqlParams& Params = {}) {
    TSqlDataSet rows(db, Sql, Params);
    rows.Open();
    EXPECT_GE(rows.RecordCount(), 1) << Sql;
    auto item = Make<TCatalogItem>();
    item->ReadFromDataSet(&rows);
    return item;
  }

  static inline test::TempDir* dir = nullptr;
  static inline std::string file;
  static inline bool written = false;
  StartedCatalogUnit unit;
  TSqlDatabase db;
};

TEST_F(CatalogRows, AnItemRowAndAnItemRowOfNulls) {
  auto a = Read("SELECT * FROM v_CatalogItem WHERE GUID = ?", {kItemA});
  EXPECT_EQ(a->GUID, kItemA);
  EXPECT_EQ(a->FileName, "/pictures/IMG~1\\a.JPG");  // as stored
  EXPECT_EQ(a->DateTimeStamp, 45000.5);
  EXPECT_EQ(a->FileStamp, 45001.25);
  EXPECT_EQ(a->FileSize, 123456u);
  EXPECT_EQ(a->MediumType, mtSwapable);
  EXPECT_EQ(a->MediumName, "CARD");
  EXPECT_EQ(static_cast<uint32_t>(a->MediumSerial), 3000000000u);  // the serial's 32 bits
  EXPECT_EQ(a->Rating, 4);
  EXPECT_EQ(a->ztLabel, "Red");
  EXPECT_EQ(a->ImageName, "Harbour");
  EXPECT_EQ(a->ImageDescription->Lines, (std::vector<std::string>{"line one", "line two"}));
  EXPECT_EQ(a->UDF2, "4000x3000");
  EXPECT_EQ(a->UDF5, "u5");
  EXPECT_EQ(a->UserGUID, "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}");
  EXPECT_EQ(a->VersionCount, 3);
  EXPECT_EQ(a->PropCount, 1);  // the system category does not count
  EXPECT_FALSE(a->IsVersion);
  EXPECT_TRUE(a->InSync);
  EXPECT_FALSE(a->Bookmark);  // 2 is not 1
  EXPECT_EQ(a->HotState(), -1);  // the view has no "HotItem"
  EXPECT_EQ(GetPropValue(*a, "PlaceHolders").AsString(), "phtNone");  // not read from an item row

  ASSERT_NE(CurrentUser(), nullptr);
  auto b = Read("SELECT * FROM v_CatalogItem WHERE GUID = ?", {kItemB});
  EXPECT_EQ(b->FileName, "/pictures/b.jpg");
  EXPECT_EQ(b->DateTimeStamp, 0);
  EXPECT_EQ(b->FileSize, 0u);
  EXPECT_EQ(b->MediumType, mtFixed);
  EXPECT_EQ(b->MediumSerial, 0);
  EXPECT_EQ(b->Rating, 0);
  EXPECT_EQ(b->ztLabel, "");
  EXPECT_EQ(b->ImageDescription->Count(), 0);
  EXPECT_EQ(b->UDF1, "");
  EXPECT_EQ(b->UserGUID, CurrentUser()->GUID);
  EXPECT_EQ(b->VersionCount, 0);
  EXPECT_FALSE(b->InSync || b->Bookmark);

  // A row with a "HotItem" column sets the hot state.
  auto hot = Read("SELECT *, 1 AS HotItem FROM v_CatalogItem WHERE GUID = ?", {kItemB});
  EXPECT_EQ(hot->HotState(), 1);
  auto cold = Read("SELECT *, NULL AS HotItem FROM v_CatalogItem WHERE GUID = ?", {kItemB});
  EXPECT_EQ(cold->HotState(), 0);
}

TEST_F(CatalogRows, VersionRowsAndTheirNulls) {
  auto v = Read("SELECT * FROM v_ImageVersion WHERE GUID = 'FEDCBA9876543210FEDCBA9876543210'");
  EXPECT_EQ(v->FileName, "/pictures/print.jpg");
  EXPECT_EQ(v->DateTimeStamp, 45100);  // the version's creation
  EXPECT_EQ(v->ImageName, "Print copy");
  EXPECT_EQ(v->MediumType, mtFixed);
  EXPECT_EQ(v->MediumSerial, 7);
  EXPECT_EQ(v->FileSize, 999u);
  EXPECT_EQ(v->Rating, 0);  // negative
  EXPECT_EQ(v->ztLabel, "Blue");
  EXPECT_EQ(GetPropValue(*v, "PlaceHolders").AsString(), "phtNone,phtAlbumDisplay");
  EXPECT_TRUE(v->IsVersion);
  EXPECT_EQ(v->VersionCount, 3);
  EXPECT_EQ(v->PropCount, 1);
  EXPECT_TRUE(v->InSync && v->Bookmark);
  EXPECT_EQ(v->UserGUID, "");  // not read from a version row
  EXPECT_EQ(v->ImageDescription->Count(), 0);

  for (const char* guid : {"FEDCBA9876543210FEDCBA9876543211", "FEDCBA9876543210FEDCBA9876543212"}) {
    auto n = Read("SELECT * FROM v_ImageVersion WHERE GUID = ?", {guid});
    EXPECT_TRUE(n->PlaceHolders.Empty()) << guid;
    TOMProp* prop = PropEngine()->FindPropOf(n.get(), "PlaceHolders");
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->GetDisplayValue(n.get()).AsString(), "[]");
  }
  auto n = Read("SELECT * FROM ztImageVersion WHERE GUID = 'FEDCBA9876543210FEDCBA9876543211'");
  EXPECT_EQ(n->FileSize, 0u);
  EXPECT_EQ(n->FileStamp, 0);
  EXPECT_EQ(n->Rating, 0);
  EXPECT_EQ(n->ztLabel, "");
  EXPECT_FALSE(n->InSync || n->Bookmark || n->IsVersion);
  EXPECT_EQ(n->VersionCount, 0);
}

// Columns a view computes with CASE carry no declared type: dates, flags
// and numbers still read by the property's type.
TEST_F(CatalogRows, ComputedViewColumnsReadByThePropertysType) {
  TSqlDataSet rows(db, "SELECT * FROM v_CatalogItemAlbumVersion ORDER BY MainGUID");
  rows.Open();
  ASSERT_EQ(rows.RecordCount(), 2);
  EXPECT_EQ(rows.FieldDeclType(rows.FieldIndex("DateTimeStamp")), "");
  auto album = Make<TCatalogItem>();
  album->ReadFromDataSet(&rows);
  EXPECT_EQ(album->GUID, "FEDCBA9876543210FEDCBA9876543210");
  EXPECT_EQ(album->DateTimeStamp, 45100);
  EXPECT_EQ(album->FileStamp, 45101);
  EXPECT_EQ(album->ImageName, "Print copy");
  EXPECT_TRUE(album->IsVersion && album->InSync && album->Bookmark);
  EXPECT_EQ(album->UserGUID, "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}");
  rows.Next();
  auto plain = Make<TCatalogItem>();
  plain->ReadFromDataSet(&rows);
  EXPECT_EQ(plain->GUID, kItemB);
  EXPECT_FALSE(plain->IsVersion);
  EXPECT_EQ(plain->MediumType, mtFixed);
}

TEST_F(CatalogRows, CategoryNodeRows) {
  TSqlDataSet rows(db, "SELECT * FROM ztProp ORDER BY GUID");
  rows.Open();
  const double before = NowLocalDateTime();
  std::vector<TOwned<TCatalogItemProp>> props;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    props.push_back(Make<TCatalogItemProp>());
    props.back()->ReadFromDataSet(&rows);
  }
  ASSERT_EQ(props.size(), 3u);
  EXPECT_EQ(props[0]->PropName, "Holidays");
  EXPECT_EQ(props[0]->PropValue, "A");
  EXPECT_TRUE(props[0]->GetQuick());
  EXPECT_EQ(props[0]->CreatedAt, 44000);
  EXPECT_EQ(props[0]->LastUsed, 44500);
  EXPECT_EQ(props[1]->PropName, "");
  EXPECT_EQ(props[1]->PropValue, "");
  EXPECT_FALSE(props[1]->GetQuick());  // 2 is not 1
  EXPECT_GE(props[1]->CreatedAt, before);
  EXPECT_GE(props[1]->LastUsed, before);
  EXPECT_FALSE(props[2]->GetQuick());
  EXPECT_EQ(props[2]->LastUsed, 0);
}

// An image item read from its row gets the catalog item's values through
// the reader the unit installed; the thumbnail comes for the first 101.
TEST_F(CatalogRows, ImageItemsBoundToTheItemView) {
  auto filed = Make<TCatalogItem>();
  filed->GUID = kItemA;
  const std::string thumb = "the filed thumbnail";
  ASSERT_TRUE(filed->SaveThumbnail(&thumb));
  TSqlDataSet rows(db, "SELECT * FROM v_CatalogItem ORDER BY GUID");
  auto list = Make<TImageItems>(std::string("Images"));
  list->AttachDataSet(&rows);
  ASSERT_EQ(list->GetViewCount(), 2);
  TImageItem* a = list->GetItem(0);
  EXPECT_EQ(a->GUID, kItemA);
  EXPECT_EQ(a->GetFileName(), "/pictures/IMG~1\\a.JPG");
  EXPECT_EQ(a->ImageSize, "4000x3000");
  EXPECT_EQ(a->UDF2, "u3");
  EXPECT_EQ(a->GetRating(), 4);
  EXPECT_EQ(a->GetLabel(), "Red");
  EXPECT_EQ(a->VersionCount, 3);
  EXPECT_EQ(a->CategoryCount, 1);
  EXPECT_TRUE(a->GetInSync());
  EXPECT_EQ(a->GetCleanExifPhotoDate(), 45000.5);
  EXPECT_EQ(a->ThumbData, thumb);
  EXPECT_EQ(a->GetImageName(), "Harbour");
  TImageItem* b = list->GetItem(1);
  EXPECT_EQ(b->GetFileName(), "/pictures/b.jpg");
  EXPECT_TRUE(b->ThumbData.empty());

  // Without the unit the framework's read is all an item gets.
  DoneCatalogUnit();
  auto bare = Make<TImageItems>(std::string("Images"));
  bare->AttachDataSet(&rows);
  EXPECT_EQ(bare->GetItem(0)->GetRating(), -1);
  InitCatalogUnit();
}

}  // namespace
}  // namespace trovisk
