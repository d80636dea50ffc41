// The upgrade chain on real catalog files: what the schema enforces, the
// data the steps rewrite (seeded at the step before), how failures are taken,
// the windows it shows and the administrator's row; the files read back by
// the sqlite3 shell.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "CatalogSchemaSupport.h"
#include "catalog/ztDataModuleSchema.h"
#include "common/Poll.h"
#include "common/Unprivileged.h"
#include "foundation/omPublic.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Drives catalog files from one schema version to a later one and compares what is then on disk
// with exact expected text. The fixture's tests begin with CatalogAt, which puts a cached catalog
// of a chosen version under db, then seed rows or an obstacle, run the chain on and read the file
// through a second connection, which sees only committed data. RunCatalogUpgradeSteps runs a given
// range of steps and returns the version reached; UpgradeCatalogSchema goes from the file's own
// version to the newest and also handles the window, the notice and the administrator's row. The
// dialogs recorder gathers what was shown, so counts add up within a test until cleared. The last
// test needs no file and checks the name length rule directly.
constexpr char kAdmin[] = "{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}";

// The count is of copies, not bytes: 255 copies of the two-byte "\xC3\xA9" make 510 bytes but 255
// code points, which is what the length tests rely on. Zero copies give an empty string.
std::string Repeat(const std::string& s, int n) {
  std::string out;
  for (int i = 0; i < n; ++i) out += s;
  return out;
}

// Adds starting points and row helpers to CatalogTest. A test that needs a new starting version
// has to add it to kStops, because CatalogAt can only hand out versions the chain was copied at.
class CatalogUpgradeTest : public CatalogTest {
protected:
  // A copy of the template brought to Version (one of kStops) by the steps
  // alone. The chain runs once a process, keeping a copy at every stop.
  static constexpr int kStops[] = {2401, 2406, 2631, 2650, 2663, 2685, 2706, 2708, 2709};
  // Replaces the test's catalog with the cached one and reopens db on it, so rows and connection
  // settings from before the call are gone. It may be called several times in one test, as the
  // loops over versions do.
  void CatalogAt(int Version) {
    // Static, so the directory and its copies serve later tests of the same process too. Tests
    // change their own copy in file, never these.
    static TempDir cache;
    static bool made = false;
    if (!made) {
      // Set before the work, so a chain that throws is not started again: copy_file would refuse
      // the chain.zticat already there. Later calls then fail at the check for the kept file.
      made = true;
      const fs::path chain = cache / "chain.zticat";
      fs::copy_file(CatalogTemplate(), chain);
      TSqlDatabase steps;
      steps.Open(chain.string(), TSqlDatabase::TOpenMode::ReadWrite);
      steps.Execute("PRAGMA synchronous = OFF");  // no log: the file is whole after each step
      // Starts at 0 because the template has no version table. The callback runs after a step is
      // complete, so the copy named 2650 holds the result of step 2650 and nothing of 2651.
      RunCatalogUpgradeSteps(steps, 0, CatalogSchemaVersion, [&](int Step) {
        if (std::find(std::begin(kStops), std::end(kStops), Step) != std::end(kStops))
          fs::copy_file(chain, cache / (std::to_string(Step) + ".zticat"));
      });
    }
    const fs::path kept = cache / (std::to_string(Version) + ".zticat");
    ASSERT_TRUE(fs::exists(kept)) << Version << " is no stop";
    // The connection has to be closed while its file is replaced; an open one could go on with
    // cached pages or a log that belong to the old content.
    db.Close();
    fs::copy_file(kept, file, fs::copy_options::overwrite_existing);
    Reopen();
  }
  // Medium type and name are fixed, so callers keep items apart by FileName. Leaving Rating out
  // stores NULL, which the rewrite test needs for an item without a rating.
  void AddItem(const std::string& Guid, const std::string& FileName, TSqlValue Rating = {}) {
    db.Execute("INSERT INTO ztCatalogItem (GUID, FileName, MediumType, MediumName, Rating) VALUES (:AGUID, "
               ":AFileName, '0', 'disk', :ARating)",
               TSqlNamedParams{{"AGUID", Guid}, {"AFileName", FileName}, {"ARating", Rating}});
  }
  // Main is the GUID of the item the version belongs to, and that item has to be there first when
  // foreign keys are on.
  void AddVersion(const std::string& Guid, const std::string& Main, const std::string& FileName) {
    db.Execute("INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName, MediumType, MediumName, MediumSerial) "
               "VALUES (:AGUID, :AMain, :AFileName, '0', 'disk', 0)",
               TSqlNamedParams{{"AGUID", Guid}, {"AMain", Main}, {"AFileName", FileName}});
  }
  // The version column is a REAL, so the shell prints 2709 as "2709.0", and the line end belongs
  // to the result.
  std::string Version() { return Sqlite(file, "SELECT VersionNr FROM ztVersionInfo;"); }
};

// Gives two items rows in the tables that refer to items, deletes the first and counts what is
// left. The second item shows that shared rows, such as property P1 and collection K1, lose one
// link and not both.
TEST_F(CatalogUpgradeTest, DeletingAnItemTakesWhatItsRelationsCoverAndNoMore) {
  CatalogAt(CatalogSchemaVersion);
  // SQLite switches foreign keys per connection. With them off the delete would succeed and
  // cascade to nothing, so this is checked before any row is added.
  ASSERT_TRUE(db.ForeignKeys());
  AddItem("AAAA0000000000000000000000000001", "/p/a.jpg");
  AddItem("AAAA0000000000000000000000000002", "/p/b.jpg");
  // The order matters: a row that names another comes after it, as model M1, gallery G1,
  // collection K1 and then its items, so foreign keys are met as each statement runs.
  for (const char* sql : {
           "INSERT INTO ztUser (GUID, ztUserName) VALUES ('U2', 'guest')",
           "INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName) VALUES ('V1', "
           "'AAAA0000000000000000000000000001', '/p/a_v.jpg')",
           "INSERT INTO ztImageIPTC (GUID, ImageGUID, IPTC_TagName) VALUES ('T1', "
           "'AAAA0000000000000000000000000001', 'City')",
           "INSERT INTO ztImageXMP (GUID, ImageGUID, XMP_Property, XMP_Value, VersionGUID) VALUES ('X1', "
           "'AAAA0000000000000000000000000001', 'dc:title', 'a', ''), ('X2', 'AAAA0000000000000000000000000001', "
           "'dc:title', 'v', 'V1')",
           "INSERT INTO ztPropCategory (GUID, CategoryName) VALUES ('C1', 'Places')",
           "INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue) VALUES ('P1', 'C1', 'Oslo', '')",
           "INSERT INTO ztCatalogItemDefinition VALUES ('P1', 'AAAA0000000000000000000000000001'), ('P1', "
           "'AAAA0000000000000000000000000002')",
           "INSERT INTO ztImageModel (GUID) VALUES ('M1')",
           "INSERT INTO ztImageGallery (GUID, ModelGUID) VALUES ('G1', 'M1')",
           "INSERT INTO ztImageCollection (GUID, GalleryGUID) VALUES ('K1', 'G1')",
           "INSERT INTO ztImageCollectionItem (GUID, ItemGUID) VALUES ('K1', 'AAAA0000000000000000000000000001'), "
           "('K1', 'AAAA0000000000000000000000000002')",
           "INSERT INTO ztImageScore (GUID, ContestGUID, ImageGUID, UserGUID) VALUES ('S1', 'K1', "
           "'AAAA0000000000000000000000000001', 'U2')",
           "INSERT INTO ztImageComment (GUID, ImageGUID, UserGUID) VALUES ('O1', "
           "'AAAA0000000000000000000000000001', 'U2')",
           "INSERT INTO ztUserFavorite (GUID, ImageGUID, UserGUID) VALUES ('F1', "
           "'AAAA0000000000000000000000000001', 'U2')",
           "INSERT INTO ztImageCard (GUID, ImageGUID, UserGUID) VALUES ('D1', "
           "'AAAA0000000000000000000000000001', 'U2')",
           "INSERT INTO ztImageSubscription (GUID, ImageGUID, UserGUID) VALUES ('B1', "
           "'AAAA0000000000000000000000000001', 'U2')",
           "INSERT INTO ztImageData (GUID, ImageGUID, DataName) VALUES ('E1', 'AAAA0000000000000000000000000001', "
           "'XMP')",
           "INSERT INTO ztSyncImageIPTC (GUID, ImageGUID) VALUES ('Y1', 'AAAA0000000000000000000000000001')"})
    db.Execute(sql);
  // GUIDs compare without regard to case.
  EXPECT_EQ(db.Execute("DELETE FROM ztCatalogItem WHERE GUID = :AGUID",
                       TSqlNamedParams{{"AGUID", "aaaa0000000000000000000000000001"}}),
            1);
  // The two definition columns list the second item alone. The two counts of 1 are ztImageData and
  // ztSyncImageIPTC, whose rows outlive the item, and the final 2 is the chain's administrator
  // plus U2, as deleting an item leaves users in place.
  EXPECT_EQ(Sqlite(file,
                   "SELECT (SELECT count(*) FROM ztImageVersion), (SELECT count(*) FROM ztImageIPTC), "
                   "(SELECT count(*) FROM ztImageXMP), (SELECT group_concat(CatalogItemGUID) FROM "
                   "ztCatalogItemDefinition), (SELECT group_concat(ItemGUID) FROM ztImageCollectionItem), "
                   "(SELECT count(*) FROM ztImageScore), (SELECT count(*) FROM ztImageComment), "
                   "(SELECT count(*) FROM ztUserFavorite), (SELECT count(*) FROM ztImageCard), "
                   "(SELECT count(*) FROM ztImageSubscription), (SELECT count(*) FROM ztImageData), "
                   "(SELECT count(*) FROM ztSyncImageIPTC), (SELECT count(*) FROM ztUser);"),
            "0|0|0|AAAA0000000000000000000000000002|AAAA0000000000000000000000000002|0|0|0|0|0|1|1|2\n");
}

// Tries the unique file key, the XMP length limit and the views on one catalog. The later parts
// build on rows of the first: ztCatalogItem1 and ztCatalogItem3 are the items stored by the first
// and third file case.
TEST_F(CatalogUpgradeTest, WhatTheSchemaRefusesAndWhatItLetsThrough) {
  CatalogAt(CatalogSchemaVersion);
  // A file is its name, medium type, medium name and serial; names compare exactly.
  struct FileCase {
    // The four values that make up the file key, and whether the insert is expected to go through
    // given the cases before it.
    const char *name, *type, *medium;
    double serial;
    bool stored;
  };
  // Only the second case repeats an earlier key in full. The others differ from the first in one
  // part, the third and last by letter case alone, so six of the seven are stored.
  const FileCase files[] = {{"/p/IMG_1.JPG", "0", "disk", 7, true},  {"/p/IMG_1.JPG", "0", "disk", 7, false},
                            {"/p/img_1.jpg", "0", "disk", 7, true},  {"/p/IMG_1.JPG", "1", "disk", 7, true},
                            {"/p/IMG_1.JPG", "0", "card", 7, true},  {"/p/IMG_1.JPG", "0", "disk", 8, true},
                            {"/p/IMG_1.JPG", "0", "Disk", 7, true}};
  // Both tables get the same cases. The versions name no main item, which a foreign key accepts
  // because NULL is not checked, and so they stay out of the view queries further down.
  for (const char* table : {"ztCatalogItem", "ztImageVersion"}) {
    int n = 0;
    for (const FileCase& c : files) {
      const std::string guid = std::string(table) + std::to_string(++n);
      bool stored = true;
      try {
        db.Execute("INSERT INTO " + std::string(table) +
                       " (GUID, FileName, MediumType, MediumName, MediumSerial) VALUES (:AGUID, :AName, :AType, "
                       ":AMedium, :ASerial)",
                   TSqlNamedParams{{"AGUID", guid}, {"AName", c.name}, {"AType", c.type}, {"AMedium", c.medium},
                                   {"ASerial", c.serial}});
      } catch (const ESqlError&) {
        // Any SQL error counts as refused. The number in the GUID still moves on, so there is no
        // ztCatalogItem2.
        stored = false;
      }
      EXPECT_EQ(stored, c.stored) << table << " " << c.name << " " << c.type << " " << c.medium << " " << c.serial;
    }
  }
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM ztCatalogItem; SELECT count(*) FROM ztImageVersion;"), "6\n6\n");

  // Two items in one category; an XMP value of 255 code points, not of 256.
  db.Execute("INSERT INTO ztCatalogItemDefinition VALUES ('P1', 'ztCatalogItem1'), ('P1', 'ztCatalogItem3')");
  const std::string e255 = Repeat("\xC3\xA9", 255);
  db.Execute("INSERT INTO ztImageXMP (GUID, ImageGUID, XMP_Property, XMP_Value) VALUES ('X1', 'ztCatalogItem1', "
             "'dc:title', :AValue)",
             TSqlNamedParams{{"AValue", e255}});
  // One ASCII letter more makes 256 code points in 511 bytes. Since 510 bytes were accepted just
  // before, the limit must count characters.
  EXPECT_THROW(db.Execute("INSERT INTO ztImageXMP (GUID, ImageGUID, XMP_Property, XMP_Value) VALUES ('X2', "
                          "'ztCatalogItem1', 'dc:subject', :AValue)",
                          TSqlNamedParams{{"AValue", e255 + "x"}}),
               ESqlError);
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM ztCatalogItemDefinition; SELECT length(XMP_Value) FROM ztImageXMP;"),
            "2\n255\n");

  // The album view: an item without an album version is one row of its own
  // with no placeholder; one with such a version shows the version.
  db.Execute("INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName, VersionName, ztPlaceHolder) VALUES "
             "('VA', 'ztCatalogItem3', '/p/print.jpg', 'print', 'phtNone,phtAlbumDisplay'), ('VB', 'ztCatalogItem3', "
             "'/p/other.jpg', 'other', 'phtNone')");
  // The first item has no versions, so it stands for itself with count 0 and a NULL placeholder.
  // The third has two, and VA is chosen because its placeholder list holds phtAlbumDisplay; VB
  // still counts, hence 2.
  EXPECT_EQ(Sqlite(file,
                   "SELECT MainGUID, GUID, FileName, ztMainVersion, ztVersionCount, ztPlaceHolder IS NULL, ImageName "
                   "FROM v_CatalogItemAlbumVersion WHERE MainGUID IN ('ztCatalogItem1', 'ztCatalogItem3') ORDER BY "
                   "MainGUID;"),
            "ztCatalogItem1|ztCatalogItem1|/p/IMG_1.JPG|0|0|1|\n"
            "ztCatalogItem3|VA|/p/print.jpg|1|2|0|print\n");
  // A version whose item is gone (the shell keeps no foreign keys) is left out.
  Sqlite(file, "INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName) VALUES ('VX', 'gone', '/p/x.jpg');");
  // VX names the item 'gone', so it is missing from the list although the filter asks for it.
  EXPECT_EQ(Sqlite(file,
                   "SELECT group_concat(GUID) FROM (SELECT GUID FROM v_ImageVersion WHERE MainImageGUID IN "
                   "('ztCatalogItem3', 'gone') ORDER BY GUID); SELECT count(*) FROM v_CatalogItemVersion WHERE "
                   "MainGUID = 'ztCatalogItem3';"),
            "VA,VB\n2\n");
}

// Seeds rows at several versions on the way, because a step can only rewrite what is there when it
// runs. Rows added too late would miss the step under test.
TEST_F(CatalogUpgradeTest, StepsRewriteTheRowsThatWereThere) {
  ScopedEnv tz("TZ", "XYZ-3");  // three hours east, no summer time
  // The C library has to take in the changed TZ before a step converts local times.
  tzset();
  CatalogAt(2406);
  AddItem("A", "/p/a.jpg", 4);
  AddItem("B", "/p/b.jpg");
  db.Execute("UPDATE ztCatalogItem SET FileStamp = 45000.5 WHERE GUID = 'A'");
  // Stops at 2658 so that the two versions are added before the later steps that give them a
  // placeholder and their item's rating.
  ASSERT_EQ(RunCatalogUpgradeSteps(db, 2406, 2658), 2658);
  AddVersion("VA", "A", "/p/a_1.jpg");
  AddVersion("VB", "B", "/p/b_1.jpg");
  ASSERT_EQ(RunCatalogUpgradeSteps(db, 2658, 2698), 2698);
  // Names without a "/" in their last 81 code points count their last 80.
  const std::string e = "\xC3\xA9";
  // Pairs a name with the length the steps should store. "/" and 81 letters gives 80, as the slash
  // lies 82 from the end and is out of reach; "a/" and 79 letters gives 79. A backslash is no
  // separator, so the Windows path counts whole: 17.
  const std::pair<std::string, int> names[] = {
      {Repeat(e, 80), 80},        {Repeat(e, 81), 80}, {Repeat(e, 200), 80},         {"/" + Repeat(e, 80), 80},
      {"/" + Repeat(e, 81), 80},  {"a/" + Repeat(e, 79), 79}, {"/photos/" + Repeat(e, 10) + ".jpg", 14},
      {"C:\\photos\\img.jpg", 17}, {"", 0}};
  int n = 0;
  for (const auto& [name, length] : names) AddItem("N" + std::to_string(++n), name);
  AddVersion("VN", "A", "/v/" + Repeat(e, 5));
  ASSERT_EQ(RunCatalogUpgradeSteps(db, 2698, 2706), 2706);
  // At 2706 the table still takes 300 code points. The remaining steps have to cut the value to
  // 255 and leave the short one alone.
  db.Execute("INSERT INTO ztImageXMP (GUID, ImageGUID, XMP_Property, XMP_Value) VALUES ('X1', 'A', 'dc:title', "
             ":AValue), ('X2', 'A', 'dc:subject', 'short')",
             TSqlNamedParams{{"AValue", Repeat(e, 300)}});
  // The lower-case 'a' belongs to item 'A', since GUIDs compare without case, and must survive as
  // written. 'nobody' has no item, and the NULL row must go too, though a foreign key alone would
  // let it stay.
  db.Execute("INSERT INTO ztCatalogItemDefinition VALUES ('P1', 'a'), ('P1', 'nobody'), ('P2', NULL)");
  UpgradeCatalogSchema(db);

  // The stamp was local time three hours east: 45000.5 less 3/24 is 45000.375. Item B had no stamp
  // and keeps none, and VA and VB take over the ratings 4 and NULL of their items.
  EXPECT_EQ(Sqlite(file,
                   "SELECT GUID, FileStamp FROM ztCatalogItem WHERE GUID IN ('A', 'B') ORDER BY GUID; "
                   "SELECT GUID, ztPlaceHolder, Rating FROM ztImageVersion WHERE GUID IN ('VA', 'VB') ORDER BY GUID;"),
            "A|45000.375\nB|\nVA|phtNone|4.0\nVB|phtNone|\n");
  std::string expected;
  n = 0;
  // Numbers the names again in the order they were added, which the query follows by rowid.
  for (const auto& [name, length] : names) expected += "N" + std::to_string(++n) + "|" + std::to_string(length) + "\n";
  EXPECT_EQ(Sqlite(file, "SELECT GUID, CAST(ztFileNameLen AS INTEGER) FROM ztCatalogItem WHERE GUID LIKE 'N%' "
                         "ORDER BY rowid; SELECT CAST(ztFileNameLen AS INTEGER) FROM ztImageVersion WHERE GUID = 'VN';"),
            expected + "5\n");
  EXPECT_EQ(Sqlite(file, "SELECT GUID, XMP_Value FROM ztImageXMP ORDER BY GUID;"),
            "X1|" + Repeat(e, 255) + "\nX2|short\n");
  // Definitions of no item went; the rest now follows its item.
  EXPECT_EQ(Sqlite(file, "SELECT GUID, CatalogItemGUID FROM ztCatalogItemDefinition;"), "P1|a\n");
  // Both XMP rows belong to A, and the definition spelled 'a' follows it as well. The foreign key
  // check prints nothing when no row is left dangling, so "ok" ends the text.
  db.Execute("DELETE FROM ztCatalogItem WHERE GUID = 'A'");
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM ztCatalogItemDefinition; SELECT count(*) FROM ztImageXMP; "
                         "PRAGMA integrity_check; PRAGMA foreign_key_check;"),
            "0\n0\nok\n");
}

// Covers the two kinds of tolerated failure. In a group, the first error skips the rest of the
// group; an ignored single statement lets the next one run. Either way the step counts as done and
// its version is written.
TEST_F(CatalogUpgradeTest, IgnoredStatementsAndGroupsKeepWhatRanBeforeTheFailure) {
  CatalogAt(2631);
  // A name the group's second index wants, taken by an index elsewhere.
  db.Execute("CREATE INDEX idxCommentMoment ON ztProp (PropName)");
  // Index names are unique across an SQLite database, so the step's own CREATE INDEX
  // idxCommentMoment fails here, and the call still has to return 2632.
  ASSERT_EQ(RunCatalogUpgradeSteps(db, 2631, 2632), 2632);
  EXPECT_EQ(Version(), "2632.0\n");
  // The test for sql IS NOT NULL leaves out the indexes SQLite makes itself for keys, which have
  // no statement text.
  EXPECT_EQ(Sqlite(file, "SELECT group_concat(name) FROM (SELECT name FROM sqlite_schema WHERE tbl_name = "
                         "'ztImageComment' AND type = 'index' AND sql IS NOT NULL ORDER BY name);"),
            "idxCommentUser\n")
      << "the group's first index stays, the rest is skipped";
  // An ignored column that is there already: the step's later statement still runs.
  CatalogAt(2663);
  // The default of 7 differs from what the step writes. The row below starts with 7, so reading 0
  // afterwards proves that the statement after the failed ALTER ran.
  db.Execute("ALTER TABLE ztProp ADD COLUMN ztLastAccess DATETIME DEFAULT 7");
  db.Execute("INSERT INTO ztProp (GUID, PropName) VALUES ('P1', 'x')");
  ASSERT_EQ(RunCatalogUpgradeSteps(db, 2663, 2664), 2664);
  EXPECT_EQ(Sqlite(file, "SELECT ztLastAccess FROM ztProp; SELECT VersionNr FROM ztVersionInfo;"), "0\n2664.0\n");
}

// An error that is not tolerated must undo its whole step, keep the version of the last complete
// one, and let a second run carry on from there.
TEST_F(CatalogUpgradeTest, AFailureOutsideAGroupRollsItsStepBackAndTheNextOpenGoesOn) {
  CatalogAt(2685);
  // Step 2686 adds a column to ztUser and then updates it. The trigger stops the update, which
  // fires because the administrator's row exists, so the failure comes after the column was added.
  db.Execute("CREATE TRIGGER refuse BEFORE UPDATE ON ztUser BEGIN SELECT RAISE(ABORT, 'refused'); END");
  try {
    UpgradeCatalogSchema(db);
    ADD_FAILURE() << "the chain went through";
  } catch (const ESqlError& e) {
    EXPECT_NE(std::string(e.what()).find("step 2686"), std::string::npos) << e.what();
  }
  // Its column went with the step; the window closed, no notice.
  EXPECT_EQ(Version(), "2685.0\n");
  // SQLite rolls back table changes with the transaction, so the column added earlier in the step
  // must be gone; otherwise the next run would meet it again.
  EXPECT_EQ(Sqlite(file, "SELECT count(*) FROM pragma_table_info('ztUser') WHERE name = 'ztPublished';"), "0\n");
  ASSERT_EQ(dialogs.Progress.size(), 1u);
  EXPECT_TRUE(dialogs.Progress[0].Shown);
  EXPECT_TRUE(dialogs.Calls.empty());
  db.Execute("DROP TRIGGER refuse");
  UpgradeCatalogSchema(db);
  EXPECT_EQ(Version(), "2709.0\n");
  EXPECT_EQ(Sqlite(file, "SELECT ztPublished FROM ztUser;"), "0.0\n");
}

// Lets the file run out of room in place of a real full disk, then shows that the same catalog
// upgrades once the limit is lifted.
TEST_F(CatalogUpgradeTest, AFullDiskMidStepRollsItBack) {
  CatalogAt(2706);
  AddItem("A", "/p/a.jpg");
  for (int i = 0; i < 200; ++i)
    db.Execute("INSERT INTO ztImageXMP (GUID, ImageGUID, XMP_Property, XMP_Value) VALUES (:AGUID, 'A', "
               "'dc:description', :AValue)",
               TSqlNamedParams{{"AGUID", "X" + std::to_string(i)}, {"AValue", Repeat("long ", 60)}});
  db.Execute("PRAGMA wal_checkpoint(TRUNCATE)");
  TSqlDataSet pages(db, "PRAGMA page_count");
  pages.Open();
  // Pins the file at its present size, so the first step that needs a further page fails. The 200
  // values of 300 characters give the steps enough to rewrite.
  db.Execute("PRAGMA max_page_count = " + std::to_string(pages.Field(0).IntValue));
  try {
    UpgradeCatalogSchema(db);
    ADD_FAILURE() << "the file grew past its limit";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.PrimaryCode(), 13 /* SQLITE_FULL */) << e.what();
  }
  EXPECT_FALSE(db.InTransaction());
  // A shortest length of 300 shows that none of the values was cut before the failure; after the
  // good run below, the longest is 255.
  EXPECT_EQ(Sqlite(file, "SELECT VersionNr FROM ztVersionInfo; SELECT count(*), min(length(XMP_Value)) FROM "
                         "ztImageXMP; PRAGMA integrity_check;"),
            "2706.0\n200|300\nok\n");
  Reopen();  // the limit was the connection's
  UpgradeCatalogSchema(db);
  EXPECT_EQ(Sqlite(file, "SELECT VersionNr FROM ztVersionInfo; SELECT count(*), max(length(XMP_Value)) FROM "
                         "ztImageXMP;"),
            "2709.0\n200|255\n");
}

// The lock is held by a separate process, so the chain meets it as it would meet another program
// using the catalog.
TEST_F(CatalogUpgradeTest, ACatalogAnotherProcessWritesFailsAfterTheBusyTimeOut) {
  CatalogAt(2706);
  const fs::path locked = dir / "locked";
  // Takes the lock first and creates the marker file second, so the marker proves that the lock is
  // held. Reading stdin then blocks until the pipe is closed.
  const std::string script =
      "import sqlite3, sys\n"
      "c = sqlite3.connect(sys.argv[1], isolation_level=None)\n"
      "c.execute('BEGIN EXCLUSIVE')\n"
      "open(sys.argv[2], 'w').close()\n"
      "sys.stdin.read()\n";
  WriteFileBytes(dir / "hold.py", script);
  FILE* holder = popen(("/usr/bin/python3 '" + (dir / "hold.py").string() + "' '" + file.string() + "' '" +
                        locked.string() + "'")
                           .c_str(),
                       "w");
  ASSERT_NE(holder, nullptr);
  ASSERT_TRUE(PollUntil([&] { return fs::exists(locked); }));
  db.SetBusyTimeout(50);
  try {
    UpgradeCatalogSchema(db);
    ADD_FAILURE() << "wrote through the other's lock";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.PrimaryCode(), 5 /* SQLITE_BUSY */) << e.what();
  }
  // Closing the pipe ends the script's read, the process exits and its lock goes with it. This has
  // to come before the second upgrade.
  EXPECT_EQ(pclose(holder), 0);
  EXPECT_EQ(Version(), "2706.0\n");
  // The failed run had put up its window already. Counted here because the next run records
  // another.
  ASSERT_EQ(dialogs.Progress.size(), 1u);
  UpgradeCatalogSchema(db);
  EXPECT_EQ(Version(), "2709.0\n");
}

// Compares the file byte for byte around a refused upgrade, so even a change outside the tables
// would show.
TEST_F(CatalogUpgradeTest, AReadOnlyCatalogIsLeftAsItWas) {
  CatalogAt(2706);
  // Without a log the catalog is one file, so the bytes read below are the whole of it, and
  // reading it needs no log files beside it.
  db.Execute("PRAGMA journal_mode = DELETE");
  db.Close();
  const std::string before = ReadFileBytes(file);
  GiveToNobody(dir.path());
  // Runs without the rights of the test's own user, as root would write to the file whatever its
  // mode. The result comes back as a plain number, with 0 meaning that the upgrade went through.
  const int code = AsNobody(
      [&] {
        TSqlDatabase ro;
        // SQLite falls back to reading when it may not write the file, so opening succeeds and the
        // error comes from the chain's first write.
        ro.Open(file.string(), TSqlDatabase::TOpenMode::ReadWrite);
        try {
          UpgradeCatalogSchema(ro);
        } catch (const ESqlError& e) {
          return e.PrimaryCode();
        }
        return 0;
      },
      {dir.path()});
  EXPECT_EQ(code, 8 /* SQLITE_READONLY */);
  EXPECT_EQ(ReadFileBytes(file), before);
}

// The window depends on how far behind the catalog is: 2708 is brought up silently, 2650 is not.
// The notice needs enough items as well: 5 are too few, 11 suffice, but not when the catalog is at
// 2708.
TEST_F(CatalogUpgradeTest, TheWindowAndTheNoticeFollowTheVersionAndTheItems) {
  struct Case {
    int version;
    int items;
    bool window, notice;
  };
  for (const Case c : {Case{2709, 11, false, false}, {2708, 11, false, false}, {2650, 5, true, false},
                       {2650, 11, true, true}}) {
    SCOPED_TRACE(std::to_string(c.version) + " with " + std::to_string(c.items) + " items");
    CatalogAt(c.version);
    for (int i = 0; i < c.items; ++i) AddItem("I" + std::to_string(i), "/p/" + std::to_string(i) + ".jpg");
    // The recorder lasts for the whole test, so the entries of the case before, and of opening the
    // catalog, are dropped here.
    dialogs.Progress.clear();
    dialogs.Calls.clear();
    UpgradeCatalogSchema(db);
    EXPECT_EQ(Version(), "2709.0\n");
    // Asserted, not expected, because the lines below index the first entry.
    ASSERT_EQ(dialogs.Progress.size(), c.window ? 1u : 0u);
    if (c.window) {
      EXPECT_TRUE(dialogs.Progress[0].Shown);
      EXPECT_EQ(dialogs.Progress[0].Texts.at(0),
                "Your database is being updated. This may take a while to complete...<br>WARNING: Please don't "
                "terminate the process while this message is being shown. It may cause permanent damage to your "
                "database.");
    }
    ASSERT_EQ(dialogs.Calls.size(), c.notice ? 1u : 0u);
    if (c.notice) {
      EXPECT_EQ(dialogs.Calls[0].Text,
                "Your database has been updated. It is recommended that you compact your database once the "
                "application is started. Compact your database by selecting \"Tools -> Catalog Manager -> "
                "Maintenance\" from the application's main menu.");
      EXPECT_EQ(dialogs.Calls[0].DlgType, mtInformation);
      EXPECT_TRUE(dialogs.Calls[0].Buttons == TMsgDlgButtons({mbOK}));
    }
  }
}

// Checks the administrator's row in both places it can come from: the chain's steps, and an
// upgrade of a current catalog that has lost it.
TEST_F(CatalogUpgradeTest, TheAdministratorComesBackWithTheConfiguredDigest) {
  CommandResult md5 = RunCommand({"sh", "-c", "printf %s 'Fjord-2024!' | md5sum"});
  ASSERT_EQ(md5.exitCode, 0);
  // md5sum prints 32 hex digits and then the file name, so the digest is the first 32 characters.
  // An outside tool computes it, not the program's own code.
  const std::string digest = md5.output.substr(0, 32);
  WriteStoreValue("Users", "DefaultAdminPasswordDigest", Variant(digest));
  CatalogAt(2401);  // step 2402 makes the row, 2501 and 2502 give it every right
  // Stops at 2502, the step that completes the rights, so the row is seen as the chain leaves it:
  // 1000 in all three owner columns.
  RunCatalogUpgradeSteps(db, 2401, 2502);
  EXPECT_EQ(Sqlite(file, "SELECT GUID, ztUserName, ztPassword, FullUserName, DefaultShare, CatalogOwner, UserOwner, "
                         "ImageOwner FROM ztUser;"),
            std::string(kAdmin) + "|Admin|" + digest + "|zelto Administrator||1000.0|1000.0|1000.0\n");
  CatalogAt(2709);

  // Pairs a setting with the password expected in the row. Of these, 32 lower-case hex digits are
  // kept; upper-case letters, a 33rd digit or no setting give an empty password, and the row is
  // still made.
  const std::pair<std::string, std::string> settings[] = {
      {digest, digest}, {"ABCDEF0123456789ABCDEF0123456789", ""}, {digest + "0", ""}, {"", ""}};
  for (const auto& [setting, stored] : settings) {
    SCOPED_TRACE(setting);
    WriteStoreValue("Users", "DefaultAdminPasswordDigest", Variant(setting));
    // The catalog is already at the newest version, so the missing row is the only thing left to
    // do. That is why no window is expected, and why the row has 1000 for CatalogOwner alone.
    db.Execute("DELETE FROM ztUser");
    UpgradeCatalogSchema(db);
    EXPECT_EQ(Sqlite(file, "SELECT ztPassword, CatalogOwner, UserOwner, ImageOwner FROM ztUser WHERE GUID = '" +
                               std::string(kAdmin) + "';"),
              stored + "|1000.0|0.0|0.0\n");
    EXPECT_TRUE(dialogs.Progress.empty());
  }
}

// Checks the length rule without a database. A trailing slash gives 0, 79 two-byte letters after a
// slash give 79 and not 158, and 81 give 80, as the slash is then beyond the 81 code points looked
// at.
TEST(CatalogFileNameLength, CountsCodePointsAfterTheLastSlashOfTheEnd) {
  const std::pair<std::string, int> cases[] = {
      {"", 0},
      {"a.jpg", 5},
      {"/p/a.jpg", 5},
      {"/p/", 0},
      {"a\\b.jpg", 7},
      {std::string(80, 'x'), 80},
      {std::string(81, 'x'), 80},
      {"/" + std::string(80, 'x'), 80},
      {"/" + std::string(81, 'x'), 80},
      {"x/" + std::string(79, 'y'), 79},
      {"/p/" + Repeat("\xC3\xA9", 79), 79},
      {"/p/" + Repeat("\xC3\xA9", 81), 80},
  };
  for (const auto& [name, length] : cases) EXPECT_EQ(CatalogFileNameLength(name), length) << name;
}

}  // namespace
