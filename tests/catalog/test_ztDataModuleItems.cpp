// The data module's operations on catalog items, their definitions and
// versions, on a real catalog read back by the sqlite3 shell: storing with
// its events, a store that fails, the "Uncataloged" rules, the change of a
// GUID and what follows it, deleting with and without version data, the
// auto-catalog folders and file names that differ in case.
#include <gtest/gtest.h>


#include "CatalogOpsSupport.h"
#include "ScriptEventLog.h"
#include "common/Unprivileged.h"
#include "model/uWallSchedUsers.h"
#include "objectmodel/uEventScripts.h"

namespace trovisk {

namespace {

namespace fs = std::filesystem;
using Log = std::vector<std::string>;

// While it lives, the four events of items and definitions are logged.
class EventLog : public test::ScriptEventLog {
public:
  EventLog() : ScriptEventLog({OnItemCreated, OnItemUpdated, OnPropAssignedToItem, OnPropRemovedFromItem}) {}
};

using test::Q;

constexpr char kMain[] = "AAAA0000000000000000000000000001";
constexpr char kVersion[] = "BBBB0000000000000000000000000001";
constexpr char kTree[] = "CCCC0000000000000000000000000001";
constexpr char kBeach[] = "DDDD0000000000000000000000000001";
constexpr char kHarbour[] = "DDDD0000000000000000000000000002";

class ItemOps : public test::CatalogOps {
protected:
  // An item row and a version row of it, as another program left them.
  void MainWithVersion(const std::string& MainFile, const std::string& VersionFile) {
    Sql("INSERT INTO ztCatalogItem (GUID, FileName, MediumType, MediumName, MediumSerial, UserGUID, ztInSync) "
        "VALUES ('" + std::string(kMain) + "', " + Q(MainFile) + ", '0', '', 0, " + Q(AdministratorGUID) +
        ", 1); INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName, MediumType, MediumName, MediumSerial, "
        "DateCreated, ztInSync) VALUES ('" + kVersion + "', '" + kMain + "', " + Q(VersionFile) + ", '0', '', 0, 45000, 1);");
  }
  // Two real categories in a tree.
  void Categories() {
    Sql(std::string("INSERT INTO ztPropCategory (GUID, CategoryName) VALUES ('") + kTree +
        "', 'Places'); INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue) VALUES ('" + kBeach + "', '" +
        kTree + "', 'Beach', ''), ('" + kHarbour + "', '" + kTree + "', 'Harbour', '');");
  }
  std::string Links(const std::string& ItemGUID) {
    return Rows("SELECT group_concat(GUID, ',') FROM (SELECT GUID FROM ztCatalogItemDefinition WHERE "
                "CatalogItemGUID = '" + ItemGUID + "' ORDER BY GUID)");
  }
};

TEST_F(ItemOps, StoredTwiceIsOneRowCreatedThenUpdated) {
  EventLog events;
  const std::string a = Picture("a.jpg", 1234);
  auto item = ItemOf(a);
  item->Rating = -2;
  item->ztLabel = "Red";
  item->ImageName = "Harbour";
  item->ImageDescription->SetText("one\ntwo");
  item->UDF3 = "x";
  item->InSync = item->Bookmark = true;
  item->DateTimeStamp = 45000.5;
  ASSERT_TRUE(module->StoreCatalogItem(item.get(), 1));
  const std::string guid = item->GUID;
  ASSERT_EQ(guid.size(), 32u);
  const std::string columns =
      "SELECT GUID, FileName, FileSize, Rating, ztLabel, MediumType, MediumName, MediumSerial, ImageName, "
      "replace(ImageDescription, char(10), '/'), UDF3, ztInSync, ztBookmark, ztFileNameLen, AutoCataloged, "
      "UserGUID, DateTimeStamp FROM ztCatalogItem";
  // The file's size comes from the file itself; a negative rating is kept as 0.
  EXPECT_EQ(Rows(columns), guid + "|" + a + "|1234.0|0.0|Red|0||0.0|Harbour|one/two|x|1.0|1.0|5.0|1.0|" +
                               AdministratorGUID + "|45000.5\n");
  item->Rating = 4;
  ASSERT_TRUE(module->StoreCatalogItem(item.get(), 0));
  EXPECT_EQ(item->GUID, guid);
  // Another object of the same file and medium finds the row by its file.
  auto same = ItemOf(a);
  same->Rating = 5;
  ASSERT_TRUE(module->StoreCatalogItem(same.get(), 0));
  EXPECT_EQ(same->GUID, guid);
  EXPECT_EQ(Rows("SELECT count(*), group_concat(Rating), group_concat(AutoCataloged) FROM ztCatalogItem"),
            "1|5.0|1.0\n");
  EXPECT_EQ(events.Take(), (Log{"OnItemCreated:Item", "OnItemUpdated:Item", "OnItemUpdated:Item"}));

  TOwned<TCatalogItem> found = Make<TCatalogItem>();
  EXPECT_TRUE(module->FindCatalogItemByFile(a, mtFixed, "", 0, found.get()));
  EXPECT_EQ(found->GUID, guid);
  EXPECT_FALSE(module->FindCatalogItemByFile(a, mtFixed, "Card", 0, nullptr));
  EXPECT_TRUE(module->LoadCatalogItemByGUID(guid, found.get()));
  EXPECT_EQ(found->Rating, 5);
}

// An item carrying a version's GUID writes the version row, fires nothing
// and makes no item row.
TEST_F(ItemOps, AVersionsGUIDUpdatesItsVersionRow) {
  MainWithVersion("/pictures/main.jpg", "/pictures/main-edit.tif");
  EventLog events;
  auto version = ItemOf("/pictures/main-edit.tif", kVersion);
  version->ImageName = "Edit";
  version->Rating = -1;
  version->ztLabel = "Blue";
  version->DateTimeStamp = 45001;
  version->PlaceHolders = TCatalogVersionPlaceHolderTypes{phtAlbumDisplay, phtPrint};
  ASSERT_TRUE(module->StoreCatalogItem(version.get(), 1));
  EXPECT_EQ(version->GUID, kVersion);
  EXPECT_EQ(events.Take(), Log{});
  EXPECT_EQ(Rows("SELECT VersionName, Rating, ztLabel, DateCreated, ztPlaceHolder, ztFileNameLen FROM "
                 "ztImageVersion; SELECT count(*) FROM ztCatalogItem"),
            "Edit|0.0|Blue|45001|phtAlbumDisplay,phtPrint|13.0\n1\n");

  TOwned<TCatalogItem> read = Make<TCatalogItem>();
  EXPECT_TRUE(module->IsVersionFile(version.get()));
  EXPECT_FALSE(module->IsVersionFile(ItemOf("/pictures/main.jpg").get()));
  EXPECT_TRUE(module->FindVersionByFile("/pictures/main-edit.tif", mtFixed, "", 0, read.get()));
  EXPECT_EQ(read->GUID, kVersion);
  EXPECT_TRUE(read->PlaceHolders.Has(phtPrint));
  EXPECT_TRUE(module->FindMainVersionByFileName("/pictures/main-edit.tif", mtFixed, "", 0, read.get()));
  EXPECT_EQ(read->GUID, kMain);
  EXPECT_TRUE(module->LoadVersionByGUID(kVersion, read.get()));
  EXPECT_EQ(read->ImageName, "Edit");
  TOwned<TCatalogItems> versions = Make<TCatalogItems>();
  EXPECT_TRUE(module->LoadVersions(ItemOf("/pictures/main.jpg", kMain).get(), versions.get()));
  ASSERT_EQ(versions->GetViewCount(), 1);
  EXPECT_EQ(versions->GetItem(0)->GUID, kVersion);
  EXPECT_FALSE(module->UpdateVersionRow(ItemOf("/x.jpg", kMain).get()));
}

// A store that cannot write gives false and leaves everything as it was:
// no event, no "Uncataloged", the row and the item's GUID unchanged; a
// category store that cannot write gives false and no row.
TEST_F(ItemOps, AStoreThatFailsWritesNothingAndFiresNothing) {
  const std::string folder = (dir / "auto").string();
  module->AutoCatalogFolders = {folder};
  auto stored = ItemOf(Picture("auto/old.jpg"));
  stored->Rating = 1;
  ASSERT_TRUE(module->StoreCatalogItem(stored.get(), 0));
  const std::string fresh = Picture("auto/new.jpg");
  const std::string everything = "SELECT * FROM ztCatalogItem; SELECT * FROM ztProp; SELECT * FROM "
                                 "ztCatalogItemDefinition;";
  const std::string before = Sql(everything);
  // A big description needs pages a full disk does not have.
  const std::string big(200000, 'd');

  // Each attempt: a new file, the stored one changed, a new category.
  const auto attempt = [&]() -> std::string {
    EventLog events;
    auto item = ItemOf(fresh, "EEEE0000000000000000000000000001");
    item->ImageDescription->SetText(big);
    auto changed = ItemOf(stored->FileName, stored->GUID);
    changed->Rating = 5;
    changed->ImageDescription->SetText(big);
    auto prop = PropOf("FFFF0000000000000000000000000001", std::string(100000, 'p'));
    std::string out;
    out += module->StoreCatalogItem(item.get(), 1) ? "stored " : "refused ";
    out += item->GUID + " ";
    out += module->StoreCatalogItem(changed.get(), 1) ? "stored " : "refused ";
    out += module->StoreProp(kTree, prop.get()) ? "stored" : "refused";
    for (const std::string& e : events.Take()) out += " " + e;
    return out;
  };
  const std::string refused = "refused EEEE0000000000000000000000000001 refused refused";

  // SQLITE_FULL: the connection may not grow the file.
  {
    TSqlDatabase& db = module->GetConnection()->Database();
    TSqlDataSet pages(db, "SELECT page_count FROM pragma_page_count");
    pages.Open();
    TSqlDataSet limit(db, "PRAGMA max_page_count = " + std::to_string(pages.Field(0).IntValue));
    limit.Open();
  }
  EXPECT_EQ(attempt(), refused);
  EXPECT_EQ(Sql(everything), before);
  module->GetConnection()->Close();  // the limit was the connection's

  // A read-only catalog, written as a user for whom the modes bind.
  Sql("PRAGMA journal_mode = DELETE;");
  test::GiveToNobody(dir.path());
  test::GiveToNobody(units.home.path());
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  EXPECT_EQ(test::AsNobody(attempt), refused);
  EXPECT_EQ(Sql(everything), before);
}

// "Uncataloged" marks an item without a real category: an auto-catalogued
// file gets it, a real category takes it away, removing the last real one
// brings it back; a version's rules act on its main item.
TEST_F(ItemOps, TheUncatalogedRules) {
  Categories();
  const std::string folder = (dir / "auto").string();
  module->AutoCatalogFolders = {folder + "/"};
  EventLog events;
  auto item = ItemOf(Picture("auto/a.jpg"));
  ASSERT_TRUE(module->StoreCatalogItem(item.get(), 1));
  EXPECT_EQ(Links(item->GUID), std::string(UncatalogedPropGUID) + "\n");
  EXPECT_EQ(Rows(std::string("SELECT ParentGUID, PropName, PropValue FROM ztProp WHERE GUID = '") +
                 UncatalogedPropGUID + "'"),
            std::string(SystemCategoryTreeGUID) + "|Uncataloged|A\n");
  EXPECT_EQ(events.Take(), (Log{"OnItemCreated:Item", "OnPropAssignedToItem:Item:Prop=Uncataloged"}));
  // Not auto-catalogued, or outside the folders: nothing is assigned.
  auto manual = ItemOf(Picture("auto/b.jpg"));
  auto outside = ItemOf(Picture("elsewhere/c.jpg"));
  ASSERT_TRUE(module->StoreCatalogItem(manual.get(), 0));
  ASSERT_TRUE(module->StoreCatalogItem(outside.get(), 1));
  EXPECT_EQ(Links(manual->GUID) + Links(outside->GUID), "\n\n");
  events.Take();

  auto beach = PropOf(kBeach, "Beach");
  auto harbour = PropOf(kHarbour, "Harbour");
  Sql("UPDATE ztCatalogItem SET ztInSync = 1;");
  EXPECT_TRUE(module->AssignPropToItem(item.get(), beach.get()));
  EXPECT_EQ(Links(item->GUID), std::string(kBeach) + "\n");
  EXPECT_EQ(events.Take(),
            (Log{"OnPropAssignedToItem:Item:Prop=Beach", "OnPropRemovedFromItem:Item:Prop="}));
  EXPECT_EQ(Rows("SELECT ztInSync FROM ztCatalogItem WHERE GUID = '" + item->GUID + "'"), "0.0\n");
  EXPECT_EQ(item->PropCount, 1);
  // A link that exists gives false and no event of its own, yet drops "Uncataloged".
  Sql("INSERT INTO ztCatalogItemDefinition VALUES ('" + std::string(UncatalogedPropGUID) + "', '" + item->GUID +
      "');");
  EXPECT_FALSE(module->AssignPropToItem(item.get(), beach.get()));
  EXPECT_EQ(Links(item->GUID), std::string(kBeach) + "\n");
  EXPECT_EQ(events.Take(), Log{"OnPropRemovedFromItem:Item:Prop="});
  EXPECT_TRUE(module->HasRealProps(item.get()));
  // Removing the last real category brings "Uncataloged" back.
  EXPECT_TRUE(module->AssignPropToItem(item.get(), harbour.get()));
  module->RemovePropFromItem(item.get(), beach.get());
  EXPECT_EQ(Links(item->GUID), std::string(kHarbour) + "\n");
  module->RemovePropGUIDFromItem(item.get(), kHarbour);
  EXPECT_EQ(Links(item->GUID), std::string(UncatalogedPropGUID) + "\n");
  EXPECT_FALSE(module->HasRealProps(item.get()));
  EXPECT_EQ(events.Take(), (Log{"OnPropAssignedToItem:Item:Prop=Harbour", "OnPropRemovedFromItem:Item:Prop=Beach",
                                "OnPropRemovedFromItem:Item:Prop=", "OnPropAssignedToItem:Item:Prop=Uncataloged"}));

  // A version has its main item's categories, and marking it marks the main item.
  MainWithVersion("/pictures/main.jpg", "/pictures/main-edit.tif");
  auto main = ItemOf("/pictures/main.jpg", kMain);
  main->VersionCount = 1;
  auto version = ItemOf("/pictures/main-edit.tif", kVersion);
  EXPECT_FALSE(module->HasRealProps(version.get()));
  EXPECT_TRUE(module->AssignPropToItem(main.get(), beach.get()));
  EXPECT_EQ(Rows(std::string("SELECT ztInSync FROM ztImageVersion WHERE GUID = '") + kVersion + "'"), "0.0\n");
  EXPECT_TRUE(module->HasRealProps(version.get()));
  module->MarkItemUncataloged(version.get());
  EXPECT_EQ(Links(kMain), std::string(UncatalogedPropGUID) + "\n");
  EXPECT_EQ(Links(kVersion), "\n");
  // A category's relatives: its parent tree is no category, so only it is linked.
  EXPECT_FALSE(module->AssignPropWithRelatives(main.get(), PropOf(UncatalogedPropGUID).get(), true, true));
  EXPECT_TRUE(module->AssignPropWithRelatives(main.get(), harbour.get(), true, true));
  EXPECT_EQ(Links(kMain), std::string(kHarbour) + "\n");
  EXPECT_TRUE(module->CopyPropsToItem(main.get(), item.get()));
  EXPECT_EQ(Links(item->GUID), std::string(kHarbour) + "\n");
  // "Version Stacks" is a system category: it leaves "Uncataloged" in
  // place. A system category renamed or made ordinary is mended.
  module->AssignVersionStacksProp(manual.get());
  Sql(std::string("UPDATE ztProp SET PropName = 'Unsorted', PropValue = '' WHERE GUID = '") + UncatalogedPropGUID +
      "';");
  auto mended = PropOf(UncatalogedPropGUID);
  ASSERT_TRUE(module->LoadUncatalogedProp(mended.get()));
  EXPECT_EQ(mended->PropName, "Uncataloged");
  EXPECT_EQ(Rows(std::string("SELECT PropName, PropValue FROM ztProp WHERE GUID = '") + UncatalogedPropGUID + "'"),
            "Uncataloged|A\n");
  module->AssignPropToItem(manual.get(), mended.get());
  EXPECT_EQ(Links(manual->GUID), std::string(VersionStacksPropGUID) + "," + UncatalogedPropGUID + "\n");
}

TEST_F(ItemOps, DefinitionsAreLoadedAndSaved) {
  Categories();
  auto item = ItemOf(Picture("a.jpg"));
  ASSERT_TRUE(module->StoreCatalogItem(item.get(), 0));
  module->AssignPropToItem(item.get(), PropOf(kBeach, "Beach").get());
  module->AssignVersionStacksProp(item.get());
  module->LoadItemDefinition(item.get());
  ASSERT_EQ(item->Definition->GetViewCount(), 2);
  TOwned<TCatalogItemProps> props = Make<TCatalogItemProps>();
  module->LoadItemProps(item.get(), props.get(), false, false);
  ASSERT_EQ(props->GetViewCount(), 1);
  EXPECT_EQ(props->GetItem(0)->PropName, "Beach");
  module->LoadItemProps(item.get(), props.get(), true, true);
  ASSERT_EQ(props->GetViewCount(), 2);
  EXPECT_EQ(props->GetItem(1)->GUID, VersionStacksPropGUID);
  EXPECT_EQ(props->GetItem(1)->PropName, "");  // its GUID only
  TOwned<TCatalogItemProps> inTree = Make<TCatalogItemProps>();
  module->LoadItemPropsInParent(item.get(), kTree, true, inTree.get());
  EXPECT_EQ(inTree->GetViewCount(), 1);
  EXPECT_TRUE(module->IsPropAssigned(kBeach));
  EXPECT_FALSE(module->IsPropAssigned(kHarbour));

  // The definition saved back replaces the links.
  item->Definition->Clear();
  item->Definition->Add()->GUID = kHarbour;
  module->SaveItemDefinition(item.get());
  EXPECT_EQ(Links(item->GUID), std::string(kHarbour) + "\n");
}

// Equal but for case, nothing changes. An item's definitions, collection
// links, versions and index rows follow its new GUID by cascade, its stored
// data by the operation; a version's index rows and stored data follow it.
TEST_F(ItemOps, AChangedGUIDTakesWhatHangsOnIt) {
  MainWithVersion("/pictures/main.jpg", "/pictures/main-edit.tif");
  Sql(std::string("INSERT INTO ztCatalogItemDefinition VALUES ('") + kBeach + "', '" + kMain +
      "'); INSERT INTO ztImageCollection (GUID) VALUES ('C1'); INSERT INTO ztImageCollectionItem (GUID, ItemGUID) "
      "VALUES ('C1', '" + kMain + "'); INSERT INTO ztImageXMP (GUID, ImageGUID, VersionGUID, XMP_Property) VALUES "
      "('X1', '" + kMain + "', '', 'xap:Rating'), ('X2', '" + kMain + "', '" + kVersion + "', 'xap:Rating'); "
      "INSERT INTO ztImageData (GUID, ImageGUID, DataName) VALUES ('D1', '" + kMain + "', 'XMP'), ('D2', '" +
      kVersion + "', 'XMP');");
  const std::string where =
      "SELECT 'def', CatalogItemGUID FROM ztCatalogItemDefinition UNION ALL SELECT 'coll', ItemGUID FROM "
      "ztImageCollectionItem UNION ALL SELECT 'version', GUID || ' of ' || MainImageGUID FROM ztImageVersion UNION "
      "ALL SELECT 'xmp ' || GUID, ImageGUID || ' ' || VersionGUID FROM ztImageXMP UNION ALL SELECT 'data ' || GUID, "
      "ImageGUID FROM ztImageData";
  const std::string before = Rows(where);
  std::string lower = kMain;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  EXPECT_TRUE(module->ChangeItemGUID(kMain, lower));
  EXPECT_EQ(Rows(where), before);

  const std::string item2 = "AAAA0000000000000000000000000002";
  const std::string version2 = "BBBB0000000000000000000000000002";
  EXPECT_TRUE(module->ChangeItemGUID(kMain, item2));
  EXPECT_TRUE(module->ChangeItemGUID(kVersion, version2));
  EXPECT_EQ(Rows(where), "def|" + item2 + "\ncoll|" + item2 + "\nversion|" + version2 + " of " + item2 +
                             "\nxmp X1|" + item2 + " \nxmp X2|" + item2 + " " + version2 + "\ndata D1|" + item2 +
                             "\ndata D2|" + version2 + "\n");
  // A GUID another row holds, or an unknown old GUID, change nothing.
  const std::string after = Rows(where);
  EXPECT_FALSE(module->ChangeItemGUID(item2, version2));
  EXPECT_FALSE(module->ChangeItemGUID(version2, item2));
  EXPECT_FALSE(module->ChangeItemGUID("0000", "1111"));
  EXPECT_EQ(Rows(where), after);
}

// Deleting an item takes its row and stored data; its definitions, links,
// versions and index rows go by cascade. With version data the versions'
// stored data go as well.
TEST_F(ItemOps, DeletingAnItemWithAndWithoutVersionData) {
  for (const bool versionData : {false, true}) {
    SCOPED_TRACE(versionData);
    Sql("DELETE FROM ztCatalogItem; DELETE FROM ztImageData;");
    MainWithVersion("/pictures/main.jpg", "/pictures/main-edit.tif");
    Sql(std::string("INSERT INTO ztCatalogItemDefinition VALUES ('") + kBeach + "', '" + kMain +
        "'); INSERT INTO ztImageXMP (GUID, ImageGUID, VersionGUID) VALUES ('X1', '" + kMain + "', ''), ('X2', '" +
        kMain + "', '" + kVersion + "'); INSERT INTO ztImageData (GUID, ImageGUID, DataName) VALUES ('D1', '" +
        kMain + "', 'XMP'), ('D2', '" + kVersion + "', 'XMP'), ('D3', 'FFFF', 'XMP');");
    EXPECT_FALSE(module->DeleteCatalogItemByFile("/pictures/other.jpg", mtFixed, "", 0, versionData));
    EXPECT_FALSE(module->DeleteCatalogItemByFile("/pictures/main.jpg", mtSwapable, "", 0, versionData));
    EXPECT_TRUE(module->DeleteCatalogItemByFile("/pictures/main.jpg", mtFixed, "", 0, versionData));
    EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM ztCatalogItem), (SELECT count(*) FROM ztImageVersion), (SELECT "
                   "count(*) FROM ztCatalogItemDefinition), (SELECT count(*) FROM ztImageXMP), (SELECT "
                   "group_concat(GUID) FROM ztImageData)"),
              versionData ? "0|0|0|0|D3\n" : "0|0|0|0|D2,D3\n");
  }
  // A version alone: its index rows and stored data go with it, its main
  // item loses its in-sync flag.
  Sql("DELETE FROM ztImageData;");
  MainWithVersion("/pictures/main.jpg", "/pictures/main-edit.tif");
  Sql(std::string("INSERT INTO ztImageXMP (GUID, ImageGUID, VersionGUID) VALUES ('X1', '") + kMain +
      "', ''), ('X2', '" + kMain + "', '" + kVersion + "'); INSERT INTO ztImageData (GUID, ImageGUID, DataName) "
      "VALUES ('D2', '" + kVersion + "', 'XMP');");
  EXPECT_TRUE(module->DeleteVersionByFile(ItemOf("/pictures/main-edit.tif").get()));
  EXPECT_FALSE(module->DeleteVersionByFile(ItemOf("/pictures/main-edit.tif").get()));
  EXPECT_EQ(Rows("SELECT (SELECT count(*) FROM ztImageVersion), (SELECT group_concat(GUID) FROM ztImageXMP), "
                 "(SELECT count(*) FROM ztImageData), (SELECT ztInSync FROM ztCatalogItem)"),
            "0|X1|0|0.0\n");
}

TEST_F(ItemOps, InSyncFlagsOfAnItemAndItsVersions) {
  MainWithVersion("/pictures/main.jpg", "/pictures/main-edit.tif");
  Sql(std::string("INSERT INTO ztImageVersion (GUID, MainImageGUID, FileName, MediumType, MediumName, "
                  "MediumSerial) VALUES ('BBBB0000000000000000000000000002', '") + kMain +
      "', '/pictures/main-bw.tif', '0', '', 0); UPDATE ztCatalogItem SET ztInSync = 0, AutoCataloged = 1;");
  const std::string flags =
      "SELECT group_concat(ztInSync) FROM (SELECT ztInSync FROM ztCatalogItem UNION ALL SELECT * FROM (SELECT "
      "ztInSync FROM ztImageVersion ORDER BY GUID))";
  struct Case {
    const char* file;
    const char* guid;
    bool inSync, allVersions;
    const char* flags;
  };
  for (const Case c : {Case{"/pictures/main-bw.tif", "BBBB0000000000000000000000000002", true, true, "1.0,1.0,1.0"},
                       {"/pictures/main.jpg", kMain, false, false, "0.0,1.0,1.0"},
                       {"/pictures/main-edit.tif", kVersion, false, false, "0.0,0.0,1.0"},
                       {"/pictures/main.jpg", kMain, true, true, "1.0,1.0,1.0"}}) {
    auto item = ItemOf(c.file, c.guid);
    item->VersionCount = 2;
    module->SetItemInSync(item.get(), c.inSync, c.allVersions);
    EXPECT_EQ(Rows(flags), std::string(c.flags) + "\n") << c.file;
  }
  EXPECT_EQ(Rows("SELECT AutoCataloged FROM ztCatalogItem"), "0.0\n");
}

// Auto-catalog folders hold the files below them by whole folder names,
// compared exactly; file names differing in case are two files.
TEST_F(ItemOps, WholeFolderNamesAndTheCaseOfFileNames) {
  module->AutoCatalogFolders = {"/pics", "/photos/2024/", "/media/card\\DCIM"};
  struct Case {
    const char* file;
    bool in;
  };
  for (const Case c : {Case{"/pics/a.jpg", true}, {"/pics/sub/b.jpg", true}, {"/pictures/a.jpg", false},
                       {"/pics", false}, {"/PICS/a.jpg", false}, {"/pics/../etc/a.jpg", false},
                       {"/photos/2024/a.jpg", true}, {"/photos/20245/a.jpg", false},
                       {"/media/card/DCIM/100/a.jpg", true}, {"", false}, {"   ", false}})
    EXPECT_EQ(module->IsInAutoCatalogFolders(c.file), c.in) << c.file;

  auto upper = ItemOf(Picture("IMG_1.JPG"));
  auto lower = ItemOf(Picture("img_1.jpg"));
  ASSERT_TRUE(module->StoreCatalogItem(upper.get(), 0));
  ASSERT_TRUE(module->StoreCatalogItem(lower.get(), 0));
  EXPECT_NE(upper->GUID, lower->GUID);
  EXPECT_EQ(Rows("SELECT count(*) FROM ztCatalogItem"), "2\n");
  TOwned<TCatalogItem> found = Make<TCatalogItem>();
  ASSERT_TRUE(module->FindCatalogItemByFile(upper->FileName, mtFixed, "", 0, found.get()));
  EXPECT_EQ(found->GUID, upper->GUID);
  std::string shortened;
  module->ShortenLongFileName(std::string(300, 'a'), shortened);
  EXPECT_EQ(shortened, std::string(300, 'a'));
}

}  // namespace
}  // namespace trovisk
