// The catalog's sync routines on categories and version links, on a real
// catalog read back by the sqlite3 shell: keywords read into categories,
// dotted keywords made into paths, the category structure written and read
// back, the keyword lists written, and packets naming files and GUIDs that
// the catalog must not take.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>

#include "XMPSyncSupport.h"
#include "catalog/uCatalogXMPSync.h"
#include "catalog/ztDataModule.h"
#include "macro/uMacroParserParams.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace catalog;
using test::Quoted;

using test::XMPSyncCatalog;

// Takes the list by value, so sorting leaves the caller's own list as it was. Comparing sorted
// lists keeps the checks from resting on the order in which the catalog hands back its categories.
std::vector<std::string> Sorted(std::vector<std::string> List) {
  std::sort(List.begin(), List.end());
  return List;
}

// ---- keywords read into categories ----

TEST_F(XMPSyncCatalog, KeywordsBecomeCategoriesAndAListedOneIsKept) {
  // Paris and Old are put on each case's picture further down. The Paris below Europe is on no
  // picture: a lookup by name alone could pick it, and the expected paths, which have
  // Keywords/Paris and no Places/Europe/Paris, would then fail.
  const std::string paris = Category(keywords, "Paris");
  const std::string old = Category(keywords, "Old");
  const std::string europe = Category(places, "Europe");
  Category(europe, "Paris");  // the same name in another tree
  // Parent is the GUID of the category to file new keywords under; left empty, they land below
  // Keywords. Expected holds the full paths joined by "|", the form Paths gives.
  struct Case {
    TXMPSyncKeywordSetting Mode;
    std::vector<std::string> Keywords;
    std::string Parent;
    std::string Expected;
  };
  // Each picture starts with Old and Paris. Merging Lyon below Places keeps both and adds
  // Places/Lyon, while replacing with "Smith, John" drops both. The lower-case "paris" has to find
  // the existing Paris, so the path keeps its capital and no second category appears.
  const Case cases[] = {
      {ksMerge, {"Paris"}, "", "Keywords/Old|Keywords/Paris"},
      {ksReplace, {"Paris"}, "", "Keywords/Paris"},
      {ksReplace, {"paris", "Old"}, "", "Keywords/Old|Keywords/Paris"},
      {ksMerge, {"Smith, John", "Red"}, "", "Keywords/Old|Keywords/Paris|Keywords/Red|Keywords/Smith, John"},
      {ksReplace, {"Smith, John"}, "", "Keywords/Smith, John"},
      {ksMerge, {"Lyon"}, places, "Keywords/Old|Keywords/Paris|Places/Lyon"},
      {ksNone, {"Red"}, "", "Keywords/Old|Keywords/Paris"},
      {ksReplace, {}, "", "Keywords/Old|Keywords/Paris"},  // none: nothing happens
  };
  // Numbers the files so that each case has a picture of its own and no assignment carries over.
  // Categories do carry over: Red and "Smith, John", made by the fourth case, are still there for
  // the later ones that name them.
  int n = 0;
  for (const Case& c : cases) {
    TOwned<TCatalogItem> item = Catalogued(Picture("k/" + std::to_string(n++) + ".jpg"));
    Assign(item.get(), paris);
    Assign(item.get(), old);
    TStrings list;
    list.Lines = c.Keywords;
    SCOPED_TRACE(list.GetCommaText());
    // The keywords travel as one comma text, so "Smith, John" must come through with its inner
    // comma intact. Split there, it would give two categories and miss the expected path.
    SetItemKeywords(Ctx(), item.get(), c.Parent, c.Mode, list.GetCommaText());
    EXPECT_EQ(Paths(item->GUID), c.Expected);
  }
  // One "Smith, John", one "Red", one "Lyon" were made, however often named.
  EXPECT_EQ(Count("ztProp WHERE PropName IN ('Smith, John', 'Red', 'Lyon')"), "3");
}

TEST_F(XMPSyncCatalog, AVersionsKeywordsMergeIntoItsMainItem) {
  const std::string old = Category(keywords, "Old");
  TOwned<TCatalogItem> main = Catalogued(Picture("s/main.jpg"));
  Assign(main.get(), old);
  TOwned<TCatalogItem> version = Catalogued(Picture("s/version.jpg"));
  // The link must be stored before the packet is read, since it is what sends the keywords on to
  // the main item. It also accounts for the System/Version Stacks category among the main item's
  // paths below.
  ASSERT_TRUE(StoreVersionOf(Ctx(), main.get(), version.get()));
  TXMP packet(true);
  TMacroParam* subject = packet.AddDefinedProperty("dc:subject");
  subject->AddArrayElement(Variant(std::string("New")));
  TOwned<TXMPSyncReadSettings> settings = Make<TXMPSyncReadSettings>();
  // Replacing is asked for on purpose: the main item still keeps Old beside New, so a version's
  // packet adds to the main item's keywords and takes none away.
  settings->ReplaceLabels = ksReplace;
  ReadKeywordsFromXMP(Ctx(), version.get(), &packet, settings.get());
  EXPECT_EQ(Paths(main->GUID), "Keywords/New|Keywords/Old|System/Version Stacks");
  EXPECT_EQ(version->PropCount, 2);
}

// ---- dotted keywords ----

TEST_F(XMPSyncCatalog, DottedKeywordsBecomePaths) {
  TOwned<TXMPSyncReadSettings> settings = Make<TXMPSyncReadSettings>();
  settings->MapDotted = true;
  struct Case {
    std::string Flat, Tree, Expected;
    bool Deleted;
  };
  // In the first case the leading part names an existing tree, so the path starts there. In the
  // second, Tree supplies the start: "Europe.Lyon" under Places gives Places/Europe/Lyon. In
  // "a..b" the level between the dots is empty, so no path is made and the flat category stays on
  // the picture.
  const Case cases[] = {
      {"Places.Europe.Paris", "", "Places/Europe/Paris", true},
      {"Europe.Lyon", "Places", "Places/Europe/Lyon", true},
      {"Foo.Bar", "", "Keywords/Foo/Bar", true},  // no tree Foo: below the keyword tree
      {"a..b", "", "Keywords/a..b", false},       // names nothing: kept as it is
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Flat);
    const std::string flat = Category(keywords, c.Flat);
    TOwned<TCatalogItem> item = Catalogued(Picture("d/" + std::to_string(n++) + ".jpg"));
    Assign(item.get(), flat);
    TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
    ASSERT_TRUE(LoadPropByGUID(Ctx(), flat, prop.get()));
    MapDottedCategory(Ctx(), item.get(), prop.get(), c.Tree, settings.get());
    EXPECT_EQ(Paths(item->GUID), c.Expected);
    // The flat category goes once it has been mapped, because the case's picture was the only one
    // to have it. An unmapped one must keep its row.
    EXPECT_EQ(Count("ztProp WHERE GUID = " + Quoted(flat)), c.Deleted ? "0" : "1");
  }
  // A flat keyword another picture still has stays in the catalog.
  const std::string shared = Category(keywords, "Events.Party");
  TOwned<TCatalogItem> one = Catalogued(Picture("d/one.jpg"));
  TOwned<TCatalogItem> two = Catalogued(Picture("d/two.jpg"));
  // Both pictures get the flat category before either is mapped, so it is still in use when the
  // first one lets go of it. Unlike Foo above, Events counts as a tree of its own, hence
  // Events/Party without Keywords in front.
  Assign(one.get(), shared);
  Assign(two.get(), shared);
  TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
  ASSERT_TRUE(LoadPropByGUID(Ctx(), shared, prop.get()));
  MapDottedCategory(Ctx(), one.get(), prop.get(), "", settings.get());
  EXPECT_EQ(Paths(one->GUID), "Events/Party");
  EXPECT_EQ(Paths(two->GUID), "Keywords/Events.Party");
}

// ---- the category structure and text ----

TEST_F(XMPSyncCatalog, TheCategoryStructureLeavesOutPrivateAndReadsBack) {
  const std::string europe = Category(places, "Europe");
  const std::string paris = Category(europe, "Paris");
  const std::string red = Category(keywords, "Red");
  const std::string secret = Category(keywords, "Secret", "P");
  TOwned<TCatalogItem> item = Catalogued(Picture("t/a.jpg"));
  // Set for the structure text further down, which is expected to begin with "4:"; no other check
  // here looks at the rating.
  item->Rating = 4;
  for (const std::string& g : {paris, red, secret}) Assign(item.get(), g);

  TXMP packet(false);
  WriteZCSCore(Ctx(), &packet, item.get());
  Variant ref;
  packet.GetPropertyValue(XMPNamespaceZCS, "zcs:ImageRef", ref);
  EXPECT_EQ(ref.AsString(), item->GUID);
  TMacroParam* tags = packet.FindProperty(XMPNamespaceZCS, "zcs:TagStructure");
  ASSERT_NE(tags, nullptr);
  // Only nodes marked Assign are categories of the picture itself. For Places, Europe, Paris the
  // upper two merely lead to the last, so a single entry, "Places,Europe,Paris", is expected for
  // the three levels.
  std::vector<std::string> leaves;
  for (const TTagStructureNode& node : ReadTagStructureParam(tags))
    if (node.Assign) leaves.push_back(MakeCategoryNamesText(node.Levels));
  EXPECT_EQ(Sorted(leaves), (std::vector<std::string>{"Keywords,Red", "Places,Europe,Paris"}));

  // Another picture takes the structure: the same categories, no new rows.
  const std::string rows = Count("ztProp");
  // The row count was taken just before, so an equal count afterwards shows that the levels were
  // matched to existing categories and not made a second time.
  TOwned<TCatalogItem> other = Catalogued(Picture("t/b.jpg"));
  ApplyTagStructureParam(Ctx(), other.get(), tags);
  EXPECT_EQ(Paths(other->GUID), "Keywords/Red|Places/Europe/Paris");
  EXPECT_EQ(Count("ztProp"), rows);

  // The two text forms; the structure form read back by ApplyTagStructure.
  std::string names, structure;
  // This form holds bare names without their trees. Their order is not fixed, so both are
  // accepted.
  GetItemCategoryText(Ctx(), item.get(), true, names, false);
  EXPECT_TRUE(names == "Paris,Red" || names == "Red,Paris") << names;
  GetItemCategoryText(Ctx(), item.get(), false, structure, false);
  EXPECT_EQ(structure.substr(0, 2), "4:");
  std::vector<std::string> entries;
  for (const auto& levels : ReadTagStructureText(structure)) entries.push_back(MakeCategoryNamesText(levels));
  EXPECT_EQ(Sorted(entries), (std::vector<std::string>{"Keywords,Red", "Places,Europe,Paris"}));
  // This picture is not catalogued first. ApplyTagStructure works from the file name, and the
  // lookup after it must find an item for that file.
  const fs::path third = Picture("t/c.jpg");
  EXPECT_TRUE(ApplyTagStructure(Ctx(), third.string(), structure));
  TOwned<TCatalogItem> found = Make<TCatalogItem>();
  ASSERT_TRUE(FindItemByFile(Ctx(), third.string(), mtFixed, "", 0, false, found.get()));
  EXPECT_EQ(Paths(found->GUID), "Keywords/Red|Places/Europe/Paris");

  // A version given the structure: its main item takes the categories.
  TOwned<TCatalogItem> main = Catalogued(Picture("t/main.jpg"));
  TOwned<TCatalogItem> version = Catalogued(Picture("t/version.jpg"));
  ASSERT_TRUE(StoreVersionOf(Ctx(), main.get(), version.get()));
  ApplyTagStructureParam(Ctx(), version.get(), tags);
  EXPECT_EQ(Paths(main->GUID), "Keywords/Red|Places/Europe/Paris|System/Version Stacks");
}

// A picture of an auto-catalog folder has only "Uncataloged": no element
// of the structure and no keyword comes of it.
TEST_F(XMPSyncCatalog, UncatalogedNeverTravels) {
  // The folder has to be listed before the picture is catalogued, since cataloguing is what gives
  // it "Uncataloged".
  module->AutoCatalogFolders.push_back((dir / "auto").string());
  TOwned<TCatalogItem> item = Catalogued(Picture("auto/a.jpg"));
  // Without this check the empty results below would prove nothing: a picture with no category at
  // all would pass them too.
  ASSERT_EQ(Paths(item->GUID), "System/Uncataloged");
  TXMP packet(false);
  WriteZCSCore(Ctx(), &packet, item.get());
  const TMacroParam* tags = packet.FindProperty(XMPNamespaceZCS, "zcs:TagStructure");
  ASSERT_NE(tags, nullptr);
  // The property itself is still written, only without elements, so a reader finds an empty
  // structure and not a missing one.
  EXPECT_EQ(tags->ArrayContent->Count(), 0);
  TOwned<TXMPSyncWriteSettings> settings = Make<TXMPSyncWriteSettings>();
  TStringList list;
  CollectItemKeywords(Ctx(), item.get(), settings.get(), "", &list);
  EXPECT_TRUE(list.empty());
}

// One picture with four categories is read under each combination of settings. Secret, made with
// "P", must be absent from every list.
TEST_F(XMPSyncCatalog, KeywordListsFollowTheWriteSettings) {
  const std::string europe = Category(places, "Europe");
  const std::string paris = Category(europe, "Paris");
  const std::string red = Category(keywords, "Red");
  const std::string smith = Category(keywords, "Smith, John");
  const std::string secret = Category(keywords, "Secret", "P");
  TOwned<TCatalogItem> item = Catalogued(Picture("w/a.jpg"));
  for (const std::string& g : {paris, red, smith, secret}) Assign(item.get(), g);
  struct Case {
    bool MapDotted, UpperLevels;
    std::string Prefix;
    std::vector<std::string> Expected;
  };
  // With MapDotted each keyword is its full path, such as Places.Europe.Paris. A prefix then
  // selects and is cut off: "Places." leaves Europe.Paris and drops both Keywords entries.
  // StoreUpperLevels adds Europe but not the tree names Places and Keywords.
  const Case cases[] = {
      {false, false, "", {"Paris", "Red", "Smith, John"}},
      {true, false, "", {"Keywords.Red", "Keywords.Smith, John", "Places.Europe.Paris"}},
      {true, false, "Places.", {"Europe.Paris"}},
      {false, true, "", {"Europe", "Paris", "Red", "Smith, John"}},
  };
  for (const Case& c : cases) {
    TOwned<TXMPSyncWriteSettings> settings = Make<TXMPSyncWriteSettings>();
    settings->MapDotted = c.MapDotted;
    settings->StoreUpperLevels = c.UpperLevels;
    TStringList list;
    CollectItemKeywords(Ctx(), item.get(), settings.get(), c.Prefix, &list);
    EXPECT_EQ(Sorted(list), c.Expected) << c.MapDotted << c.UpperLevels << c.Prefix;
  }
  TStringList names;
  GetItemCategoryNames(Ctx(), item.get(), &names, false);
  EXPECT_EQ(Sorted(names), (std::vector<std::string>{"Paris", "Red", "Smith, John"}));
}

// ---- version links from outside ----

class XMPSyncLinks : public XMPSyncCatalog {
protected:
  // A version's packet naming its main item.
  static void MainLink(TXMP& Packet, const std::string& Ref, const std::string& File) {
    TMacroParam* link = Packet.AddDefinedProperty("zcs:MainVersionFile");
    // A failed ASSERT leaves only this helper, not the test that called it. The fields below come
    // from the property's definition, so callers pass a packet made with TXMP(true).
    ASSERT_NE(link, nullptr);
    link->CustomParams->FindByCommand("zcs:MainRef", false)->ParamContent = Variant(Ref);
    link->CustomParams->FindByCommand("zcs:FileName", false)->ParamContent = Variant(File);
    // Of the three kinds only the first leads to a stored version, as phtWebDisplay. The other two
    // must pass without adding a row, which the test sees by reading the whole version table.
    TMacroParam* kinds = Packet.AddDefinedProperty("zcs:VersionPlaceHolders");
    kinds->AddArrayElement(Variant(std::string("web display")));
    kinds->AddArrayElement(Variant(std::string("none")));
    kinds->AddArrayElement(Variant(std::string("nothing known")));
  }
  static void SubLink(TXMP& Packet, const std::string& Ref, const std::string& File) {
    TMacroParam* subs = Packet.AddDefinedProperty("zcs:SubVersions");
    ASSERT_NE(subs, nullptr);
    // The element has no value of its own, hence the null; its content lies in the two fields set
    // next.
    TMacroParam* element = subs->AddArrayElement(Variant::Null());
    element->CustomParams->FindByCommand("zcs:VersRef", false)->ParamContent = Variant(Ref);
    element->CustomParams->FindByCommand("zcs:FileName", false)->ParamContent = Variant(File);
  }
};

TEST_F(XMPSyncLinks, AMainFileBesideIsCataloguedWithTheGUIDOfItsReference) {
  // The two files lie in sibling folders under stack, which still counts as beside. Only the
  // version is catalogued here; the main file's item must come from reading the packet.
  const fs::path jpg = Picture("stack/jpg/v.jpg");
  const fs::path raw = Picture("stack/raw/main.jpg");
  TOwned<TCatalogItem> version = Catalogued(jpg);
  const std::string ref = "0123456789ABCDEF0123456789ABCDEF";
  TXMP packet(true);
  MainLink(packet, ref, raw.string());
  ReadZCSFromXMP(Ctx(), version.get(), &packet);
  EXPECT_EQ(Rows("SELECT GUID, FileName FROM ztCatalogItem WHERE FileName = " + Quoted(raw.string())),
            ref + "|" + raw.string());
  EXPECT_EQ(Rows("SELECT FileName, ztPlaceHolder FROM ztImageVersion"), jpg.string() + "|phtWebDisplay");

  // The main item's packet naming a sub-version beside it.
  const fs::path other = Picture("stack/raw/other.jpg");
  TOwned<TCatalogItem> main = Make<TCatalogItem>();
  // Loading by the reference shows that the new item took that GUID as its own, and gives the item
  // needed for the opposite direction, main item to sub-version.
  ASSERT_TRUE(LoadCatalogItemByGUID(Ctx(), ref, main.get()));
  TXMP mainPacket(true);
  SubLink(mainPacket, "FEDCBA9876543210FEDCBA9876543210", other.string());
  ReadZCSFromXMP(Ctx(), main.get(), &mainPacket);
  EXPECT_EQ(Rows("SELECT GUID FROM ztImageVersion WHERE FileName = " + Quoted(other.string())),
            "FEDCBA9876543210FEDCBA9876543210");
}

TEST_F(XMPSyncLinks, HostilePacketsLinkNothing) {
  const fs::path jpg = Picture("stack/jpg/v.jpg");
  const fs::path outside = Picture("outside/m.jpg");
  const fs::path elsewhere = Picture("elsewhere/deep/o.jpg");
  fs::create_directories(dir / "stack" / "raw");
  // Both links sit in a folder from which files are otherwise accepted, so their paths look right
  // as text. Only following them shows that they end in the outside folder.
  fs::create_symlink(outside, dir / "stack" / "raw" / "link.jpg");
  fs::create_directory_symlink(dir / "outside", dir / "stack" / "raw" / "linked");
  test::WriteFileBytes(dir / "stack" / "raw" / "notes.txt", "not a picture");
  TOwned<TCatalogItem> version = Catalogued(jpg);
  TOwned<TCatalogItem> stranger = Catalogued(elsewhere);
  const std::string good = "0123456789ABCDEF0123456789ABCDEF";
  struct Case {
    const char* Name;
    std::string Ref, File;
  };
  // Cases with a wrong file carry a well-formed GUID, so the file alone must cause the refusal. In
  // the relative one, the two ".." climb from stack/raw to the test's folder, and the path ends at
  // the same outside/m.jpg as the case before it.
  const Case cases[] = {
      {"GUID ../x", "../x", ""},
      {"GUID ../x with a good file's GUID change", "../../x", (dir / "stack/raw/none.jpg").string()},
      {"another item's GUID", stranger->GUID, ""},
      {"a file outside", good, outside.string()},
      {"a relative way out", good, (dir / "stack/raw/../../outside/m.jpg").string()},
      {"a symbolic link", good, (dir / "stack/raw/link.jpg").string()},
      {"a linked folder", good, (dir / "stack/raw/linked/m.jpg").string()},
      {"a text file", good, (dir / "stack/raw/notes.txt").string()},
      {"a missing file", good, (dir / "stack/raw/missing.jpg").string()},
  };
  // Taken after both pictures are catalogued. Comparing whole tables catches a changed column as
  // well as an added row, and as nothing may change, one snapshot serves every case.
  const std::string before = Sql("SELECT * FROM ztCatalogItem; SELECT * FROM ztImageVersion;");
  const std::string outsideBytes = test::ReadFileBytes(outside);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // Each reference is tried in both directions, as main item and as sub-version, with a fresh
    // packet each time.
    for (const bool asSub : {false, true}) {
      TXMP packet(true);
      if (asSub) SubLink(packet, c.Ref, c.File);
      else MainLink(packet, c.Ref, c.File);
      ReadZCSFromXMP(Ctx(), version.get(), &packet);
      EXPECT_EQ(Sql("SELECT * FROM ztCatalogItem; SELECT * FROM ztImageVersion;"), before);
    }
  }
  EXPECT_EQ(test::ReadFileBytes(outside), outsideBytes);
  // A GUID of "../x" used as a file name in a folder directly below the test's would end up here.
  EXPECT_FALSE(fs::exists(dir / "x"));
}

}  // namespace
}  // namespace trovisk
