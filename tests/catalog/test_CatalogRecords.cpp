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


// The two GUIDs differ only in their last letter. The script's UPDATE with LIKE '%B' relies on
// this to reach the second item alone, and ordering by GUID puts kItemA first.
constexpr char kItemA[] = "0123456789ABCDEF0123456789ABCDEA";
constexpr char kItemB[] = "0123456789ABCDEF0123456789ABCDEB";

// A catalog file the sqlite3 program made and filled.
class CatalogRows : public ::testing::Test {
protected:
  // One file for the suite; each test reads it.
  static void SetUpTestSuite() {
    // Held by a static pointer, because the suite's set-up runs before any fixture object exists;
    // TearDownTestSuite deletes it after the last test.
    dir = new test::TempDir;
    file = (*dir / "catalog.db").string();
    // The catalog's own schema, then the rows.
    const std::string rows = test::ReadFileBytes(test::SourceDir("catalog/CatalogSchema.sql")) + R"SQL(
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
    // Through a file: the schema's text begins with a comment the program
    // would take for an option.
    const fs::path script = *dir / "rows.sql";
    test::WriteFileBytes(script, rows);
    // Only the outcome is kept here, and SetUp turns it into a failure of each test. -bail makes
    // the program stop at the first SQL error, so a half-filled catalog is not taken for a written
    // one. Without the sqlite3 tool the command is not run and the flag stays false.
    written = test::HaveTool("sqlite3") &&
              test::RunCommand({"sqlite3", "-bail", file, ".read '" + script.string() + "'"}).exitCode == 0;
  }
  static void TearDownTestSuite() {
    delete dir;
    dir = nullptr;
  }
  void SetUp() override {
    // A fatal failure in SetUp keeps googletest from running the test body, so no test reads a
    // catalog that was not fully written.
    ASSERT_TRUE(written) << "the sqlite3 program could not write the rows";
    // Read-only, because the tests share one file and rely on the exact rows and counts the script
    // left.
    db.Open(file, TSqlDatabase::TOpenMode::ReadOnly);
  }

  // The catalog item of the first row of Sql.
  TOwned<TCatalogItem> Read(const std::string& Sql, const TSqlParams& Params = {}) {
    // Params fill the question marks of Sql in order, as kItemA does for "WHERE GUID = ?".
    TSqlDataSet rows(db, Sql, Params);
    rows.Open();
    // A fatal assertion cannot be used in a function that returns a value, so an empty result is
    // recorded as a failure, with the query as its message, and the function goes on.
    EXPECT_GE(rows.RecordCount(), 1) << Sql;
    auto item = Make<TCatalogItem>();
    item->ReadFromDataSet(&rows);
    return item;
  }

  static inline test::TempDir* dir = nullptr;
  static inline std::string file;
  static inline bool written = false;
  // Declared before db, so the unit is started before the database object is made and outlives it
  // when the fixture is destroyed.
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
  // 3000000000 is above 2147483647, the largest signed 32-bit number, so both sides are compared
  // as unsigned values.
  EXPECT_EQ(static_cast<uint32_t>(a->MediumSerial), 3000000000u);  // the serial's 32 bits
  EXPECT_EQ(a->Rating, 4);
  EXPECT_EQ(a->ztLabel, "Red");
  EXPECT_EQ(a->ImageName, "Harbour");
  // The stored text joins its lines with char(13,10); the pair counts as one line break and
  // neither character stays in the lines.
  EXPECT_EQ(a->ImageDescription->Lines, (std::vector<std::string>{"line one", "line two"}));
  EXPECT_EQ(a->UDF2, "4000x3000");
  EXPECT_EQ(a->UDF5, "u5");
  EXPECT_EQ(a->UserGUID, "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}");
  // Three ztImageVersion rows name this item in MainImageGUID: those whose GUIDs end in 0, 1 and
  // 2.
  EXPECT_EQ(a->VersionCount, 3);
  // Two ztCatalogItemDefinition rows name this item, {PROP-1} and {PROP-3}, yet only one is
  // counted.
  EXPECT_EQ(a->PropCount, 1);  // the system category does not count
  EXPECT_FALSE(a->IsVersion);
  EXPECT_TRUE(a->InSync);
  EXPECT_FALSE(a->Bookmark);  // 2 is not 1
  EXPECT_EQ(a->HotState(), -1);  // the view has no "HotItem"
  EXPECT_EQ(GetPropValue(*a, "PlaceHolders").AsString(), "phtNone");  // not read from an item row

  // The user is dereferenced below for the expected UserGUID, so the test must stop here if there
  // is none.
  ASSERT_NE(CurrentUser(), nullptr);
  // The script gave this row only a GUID and a file name, then set serial, label, in-sync flag and
  // bookmark to NULL explicitly. Each must read as zero, empty or false; the owner is the
  // exception and becomes the current user.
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
  // A NULL in an existing HotItem column gives 0, which differs from the -1 of a row without that
  // column.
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
  // The row stores -2, which is raised to 0 and not kept.
  EXPECT_EQ(v->Rating, 0);  // negative
  EXPECT_EQ(v->ztLabel, "Blue");
  EXPECT_EQ(GetPropValue(*v, "PlaceHolders").AsString(), "phtNone,phtAlbumDisplay");
  EXPECT_TRUE(v->IsVersion);
  // Both counts belong to the main item: kItemA has three versions, this one among them, and no
  // category definition names the version's own GUID.
  EXPECT_EQ(v->VersionCount, 3);
  EXPECT_EQ(v->PropCount, 1);
  EXPECT_TRUE(v->InSync && v->Bookmark);
  EXPECT_EQ(v->UserGUID, "");  // not read from a version row
  EXPECT_EQ(v->ImageDescription->Count(), 0);

  // The first row's INSERT leaves ztPlaceHolder out, the second stores the text '[]'. Both must
  // give an empty set, which is displayed as "[]".
  for (const char* guid : {"FEDCBA9876543210FEDCBA9876543211", "FEDCBA9876543210FEDCBA9876543212"}) {
    auto n = Read("SELECT * FROM v_ImageVersion WHERE GUID = ?", {guid});
    EXPECT_TRUE(n->PlaceHolders.Empty()) << guid;
    TOMProp* prop = PropEngine()->FindPropOf(n.get(), "PlaceHolders");
    ASSERT_NE(prop, nullptr);
    EXPECT_EQ(prop->GetDisplayValue(n.get()).AsString(), "[]");
  }
  // Read from the table and not the view, the same row lacks the computed columns, so it is not
  // known as a version and its version count is 0. The script's LIKE '%1' set the other columns
  // checked here to NULL for this row only.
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
  // Ordering by MainGUID fixes which row comes first: the album version stands in for kItemA and
  // so precedes kItemB, although its own GUID begins with F and would sort last.
  TSqlDataSet rows(db, "SELECT * FROM v_CatalogItemAlbumVersion ORDER BY MainGUID");
  rows.Open();
  ASSERT_EQ(rows.RecordCount(), 2);
  // Confirms the premise of the test: the column reports no declared type, so the date checked
  // below cannot have been recognised by one.
  EXPECT_EQ(rows.FieldDeclType(rows.FieldIndex("DateTimeStamp")), "");
  auto album = Make<TCatalogItem>();
  album->ReadFromDataSet(&rows);
  EXPECT_EQ(album->GUID, "FEDCBA9876543210FEDCBA9876543210");
  EXPECT_EQ(album->DateTimeStamp, 45100);
  EXPECT_EQ(album->FileStamp, 45101);
  EXPECT_EQ(album->ImageName, "Print copy");
  EXPECT_TRUE(album->IsVersion && album->InSync && album->Bookmark);
  // The version row has no owner of its own; this is the main item's UserGUID, while name, dates
  // and flags above are the version's.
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
  // Taken before any row is read, as a lower bound for the dates that a NULL replaces with the
  // present time.
  const double before = NowLocalDateTime();
  std::vector<TOwned<TCatalogItemProp>> props;
  for (rows.First(); !rows.Eof(); rows.Next()) {
    props.push_back(Make<TCatalogItemProp>());
    props.back()->ReadFromDataSet(&rows);
  }
  // Fatal, because the checks below index the vector. The order by GUID makes index 0, 1 and 2 the
  // rows {PROP-1}, {PROP-2} and {PROP-3}.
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
  // A stored 0 is kept as 0; only NULL, as in the row before, becomes the present time.
  EXPECT_EQ(props[2]->LastUsed, 0);
}

// An image item read from its row gets the catalog item's values through
// the reader the unit installed; the thumbnail comes for the first 101.
TEST_F(CatalogRows, ImageItemsBoundToTheItemView) {
  // An item with nothing but its GUID is enough to file a thumbnail for kItemA. It is saved before
  // the list is attached, so it is already there when the image items are read.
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
  // The user fields shift by one between the two kinds of item: the catalog's UDF2, "4000x3000",
  // becomes the image size, and its UDF3, "u3", becomes the image item's UDF2.
  EXPECT_EQ(a->ImageSize, "4000x3000");
  EXPECT_EQ(a->UDF2, "u3");
  EXPECT_EQ(a->GetRating(), 4);
  EXPECT_EQ(a->GetLabel(), "Red");
  EXPECT_EQ(a->VersionCount, 3);
  EXPECT_EQ(a->CategoryCount, 1);
  EXPECT_TRUE(a->GetInSync());
  // The photo date comes from the row's DateTimeStamp, not from its FileStamp of 45001.25.
  EXPECT_EQ(a->GetCleanExifPhotoDate(), 45000.5);
  EXPECT_EQ(a->ThumbData, thumb);
  EXPECT_EQ(a->GetImageName(), "Harbour");
  TImageItem* b = list->GetItem(1);
  EXPECT_EQ(b->GetFileName(), "/pictures/b.jpg");
  // No thumbnail was filed under kItemB, so the data stays empty.
  EXPECT_TRUE(b->ThumbData.empty());

  // Without the unit the framework's read is all an item gets.
  DoneCatalogUnit();
  auto bare = Make<TImageItems>(std::string("Images"));
  bare->AttachDataSet(&rows);
  // The row still holds a rating of 4; -1 shows that the value was not carried over. The check is
  // not fatal, so the unit is started again below even when it fails.
  EXPECT_EQ(bare->GetItem(0)->GetRating(), -1);
  // Restores the started state, since the fixture's unit member lives until the test ends.
  InitCatalogUnit();
}

}  // namespace
}  // namespace trovisk
