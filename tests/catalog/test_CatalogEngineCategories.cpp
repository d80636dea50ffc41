// The catalog engine on categories, on a real catalog read back by the
// sqlite3 shell: the eight root trees made once and read back, paths made
// level by level and a level that cannot be stored, private categories,
// assigning with parents and removing up to the tree.
#include <gtest/gtest.h>

#include "CatalogEngineSupport.h"

namespace trovisk {
namespace {

using namespace catalog;
using test::Quoted;

class EngineCategories : public test::CatalogEngine {
protected:
  std::string Trees() { return Rows("SELECT GUID, CategoryName, IsPrivate FROM ztPropCategory ORDER BY rowid"); }
  // A category row of our own below Parent.
  void Category(const std::string& GUID, const std::string& Parent, const std::string& Name,
                const std::string& Value = "") {
    Sql("INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue) VALUES (" + Quoted(GUID) + ", " + Quoted(Parent) +
        ", " + Quoted(Name) + ", " + Quoted(Value) + ");");
  }
  // The names of the categories below Parent, one level, in name order.
  std::string Children(const std::string& Parent) {
    return Rows("SELECT group_concat(PropName, ',') FROM (SELECT PropName FROM ztProp WHERE ParentGUID = " +
                Quoted(Parent) + " ORDER BY PropName)");
  }
  std::string Links(const std::string& ItemGUID) {
    return Rows("SELECT group_concat(PropName, ',') FROM (SELECT PropName FROM ztProp INNER JOIN "
                "ztCatalogItemDefinition d ON d.GUID = ztProp.GUID WHERE d.CatalogItemGUID = " +
                Quoted(ItemGUID) + " ORDER BY PropName)");
  }
  const std::string places = RootTreeGUIDs[citPlaces];
};

// The trees' rows in the order they are made, with the fixed GUIDs and the
// names and private flags the host gave.
TEST_F(EngineCategories, AnEmptyCatalogGetsTheEightTreesOnce) {
  EXPECT_EQ(Trees(),
            "{750A8DF3-1242-4B5D-90F4-4C1E4FCBF110}|Other|0.0\n"
            "{B4ED6E99-EBF4-461D-A34F-BA145A088ED8}|Objects|0.0\n"
            "{6B36224B-1405-47A0-8430-573229C8CCB9}|Keywords|0.0\n"
            "{2AD216A8-9A52-482B-87A1-547F0D6C6F6B}|Places|0.0\n"
            "{01941BB4-5EAB-4A42-8F73-97563B5689EE}|Events|0.0\n"
            "{D37056E1-AAD7-4D77-A884-B86095D224E3}|Style|0.0\n"
            "{EF40C002-483E-4816-8A5D-8FDEBE0A4914}|People|0.0\n"
            "{7BEC8497-1FFB-426D-BED4-82364F177666}|System|0.0\n");
  // The user renames a tree and makes one private; a second host, with
  // names of its own, changes nothing and reads what is stored.
  Sql("UPDATE ztPropCategory SET CategoryName = 'Orte' WHERE GUID = " + Quoted(places) +
      "; UPDATE ztPropCategory SET IsPrivate = 1 WHERE CategoryName = 'Events';");
  const std::string before = Sql(".dump ztPropCategory");
  TOwned<catalog::TCatalogContext> second = Make<catalog::TCatalogContext>(module.get());
  second->PlacesTree->Name = "Lieux";
  second->EventTree->IsPrivate = false;
  InitRootCategories(second.get());
  EXPECT_EQ(Sql(".dump ztPropCategory"), before);
  EXPECT_EQ(second->PlacesTree->GUID, places);
  EXPECT_EQ(second->PlacesTree->Name, "Orte");
  EXPECT_TRUE(second->EventTree->IsPrivate);
  EXPECT_FALSE(second->KeywordTree->IsPrivate);
  EXPECT_EQ(second->SystemTree->Name, "System");
  EXPECT_EQ(FindTreeByName(Ctx(), "places", false), Ctx()->PlacesTree.get());
  EXPECT_EQ(FindTreeByName(Ctx(), "places", true), nullptr);
  EXPECT_EQ(FindTreeByName(Ctx(), "Places", true), Ctx()->PlacesTree.get());
}

// Each missing level is made below the one before it; found again, nothing
// new is made. A level that cannot be stored stops the path there.
TEST_F(EngineCategories, PathsAreFoundAndMadeLevelByLevel) {
  TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
  ASSERT_TRUE(FindPropByPath(Ctx(), " Places/France/Paris/Louvre ", prop.get(), true, "/"));
  EXPECT_EQ(prop->PropName, "Louvre");
  EXPECT_EQ(Rows("WITH RECURSIVE up(GUID, ParentGUID, PropName) AS (SELECT GUID, ParentGUID, PropName FROM ztProp "
                 "WHERE GUID = " + Quoted(prop->GUID) + " UNION ALL SELECT p.GUID, p.ParentGUID, p.PropName FROM "
                 "ztProp p JOIN up ON p.GUID = up.ParentGUID) SELECT group_concat(PropName, '<') FROM up; "
                 "SELECT ParentGUID FROM ztProp WHERE PropName = 'France'"),
            "Louvre<Paris<France\n" + places + "\n");
  const std::string louvre = prop->GUID;

  struct Case {
    const char* Path;
    bool Create;
    bool Result;
    std::string GUID;  // what Prop holds afterwards
  } cases[] = {
      {"Places/France/Paris/Louvre", false, true, louvre},
      {"places/france/paris/louvre", false, true, louvre},
      {"Places", true, false, places},
      {"Nowhere/France", true, false, ""},
      {"Places/France/Lyon", false, false, ""},
      {"Places//Paris", true, false, ""},
      {"   ", true, false, ""},
  };
  const std::string rows = Rows("SELECT count(*) FROM ztProp");
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Path);
    TOwned<TCatalogItemProp> found = Make<TCatalogItemProp>();
    found->GUID.clear();
    EXPECT_EQ(FindPropByPath(Ctx(), c.Path, found.get(), c.Create, "/"), c.Result);
    if (!c.GUID.empty()) {
      EXPECT_EQ(found->GUID, c.GUID);
    }
  }
  EXPECT_EQ(Rows("SELECT count(*) FROM ztProp"), rows);

  // A level whose row the catalog refuses: nothing below it is made, and
  // the path is not found.
  Sql("CREATE TRIGGER refuse BEFORE INSERT ON ztProp WHEN NEW.PropName = 'Quai' BEGIN SELECT RAISE(ABORT, 'full'); "
      "END;");
  TOwned<TCatalogItemProp> refused = Make<TCatalogItemProp>();
  EXPECT_FALSE(FindPropByPath(Ctx(), "Places/France/Paris/Quai/Bench", refused.get(), true, "/"));
  EXPECT_EQ(Children(places), "France\n");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztProp WHERE PropName IN ('Quai', 'Bench')"), "0\n");
  EXPECT_FALSE(FindPropByPath(Ctx(), "Places/France/Paris/Quai", refused.get(), false, "/"));
  // A tree stored below its own GUID is no tree.
  TOwned<TCatalogItemProp> self = Make<TCatalogItemProp>();
  self->GUID = louvre;
  EXPECT_FALSE(StorePropTree(Ctx(), self.get(), louvre, true));
}

// A category is private by its own value "P", or anywhere below a private
// tree; a tree's flag is the host's list's, as read from the catalog.
TEST_F(EngineCategories, PrivateCategories) {
  Sql("UPDATE ztPropCategory SET IsPrivate = 1 WHERE CategoryName = 'People';");
  InitRootCategories(Ctx());
  ASSERT_TRUE(Ctx()->EntityTree->IsPrivate);
  const std::string people = RootTreeGUIDs[citEntity];
  Category("A1", people, "Family");
  Category("A2", "A1", "Anna");
  Category("A3", "A2", "Anna as a child");
  Category("B1", places, "Home", "P");
  Category("B2", "B1", "Kitchen");
  Category("B3", places, "Beach");
  struct Case {
    const char* GUID;
    bool Private;
  } cases[] = {{"A1", true}, {"A3", true}, {"B1", true}, {"B2", false}, {"B3", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.GUID);
    TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
    ASSERT_TRUE(LoadPropByGUID(Ctx(), c.GUID, prop.get()));
    EXPECT_EQ(IsPrivateProp(Ctx(), prop.get()), c.Private);
    std::string root;
    GetRootGUID(Ctx(), prop.get(), root);
    EXPECT_EQ(root, c.GUID[0] == 'A' ? people : places);
  }
  EXPECT_FALSE(IsPrivateProp(Ctx(), nullptr));
  EXPECT_FALSE(IsPrivateProp(nullptr, Make<TCatalogItemProp>().get()));
}

// Assigned with its parents, a category links every level up to the tree
// and records when it was used; removed with its parents, the levels go up
// to the tree and no further: a sibling and another tree's category stay.
TEST_F(EngineCategories, AssignAndRemoveWithParentsStopAtTheTree) {
  Category("F1", places, "France");
  Category("F2", "F1", "Paris");
  Category("F3", "F1", "Lyon");
  Category("K1", RootTreeGUIDs[citKeyWord], "Night");
  auto item = ItemOf(Picture("a.jpg"));
  ASSERT_TRUE(module->StoreCatalogItem(item.get(), 0));
  TOwned<TCatalogItemProp> paris = Make<TCatalogItemProp>();
  paris->GUID = "F2";
  EXPECT_TRUE(AssignCategory(Ctx(), item.get(), paris.get(), true, false));
  EXPECT_EQ(paris->PropName, "Paris");
  EXPECT_EQ(Rows("SELECT ztLastAccess > 0, ParentGUID FROM ztProp WHERE GUID = 'F2'"), "1|F1\n");
  for (const char* other : {"F3", "K1"}) {
    TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
    ASSERT_TRUE(LoadPropByGUID(Ctx(), other, prop.get()));
    AssignCategory(Ctx(), item.get(), prop.get(), false, false);
  }
  EXPECT_EQ(Links(item->GUID), "France,Lyon,Night,Paris\n");
  EXPECT_TRUE(RemoveCategory(Ctx(), item.get(), paris.get(), true, false));
  EXPECT_EQ(Links(item->GUID), "Lyon,Night\n");
  // With its children, a category takes them along.
  TOwned<TCatalogItemProp> france = Make<TCatalogItemProp>();
  france->GUID = "F1";
  AssignCategory(Ctx(), item.get(), france.get(), false, true);
  EXPECT_EQ(Links(item->GUID), "France,Lyon,Night,Paris\n");
  EXPECT_TRUE(RemoveItemCategory(Ctx(), item.get(), france.get(), false, true));
  EXPECT_EQ(Links(item->GUID), "Night\n");
  EXPECT_FALSE(AssignCategory(Ctx(), nullptr, france.get(), false, false));
  EXPECT_FALSE(RemoveCategory(Ctx(), item.get(), nullptr, true, true));
  // A GUID without a row gets none for its use.
  TOwned<TCatalogItemProp> ghost = Make<TCatalogItemProp>();
  ghost->GUID = "G0";
  ghost->PropName = "Ghost";
  AssignCategory(Ctx(), item.get(), ghost.get(), false, false);
  EXPECT_EQ(Rows("SELECT count(*) FROM ztProp WHERE GUID = 'G0'"), "0\n");
}

}  // namespace
}  // namespace trovisk
