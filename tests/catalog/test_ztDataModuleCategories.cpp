// The data module's operations on categories and category trees, on a real
// catalog read back by the sqlite3 shell: FindProps against the shell's own
// queries for every operator and texts that hold like's wildcards, quotes
// and letters outside ASCII; ancestors, display paths and whether a
// category lies below another; deleting a subtree; making trees; the lists'
// searches in depth.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>

#include "CatalogOpsSupport.h"

namespace trovisk {
namespace {

using test::Q;

// GUIDs of two trees. A tree is a row of ztPropCategory, not of ztProp, so it can be the parent of
// a category without being one itself.
constexpr char kPlaces[] = "{T1000000-0000-0000-0000-000000000000}";
constexpr char kKeywords[] = "{T2000000-0000-0000-0000-000000000000}";

// One row of ztProp to insert. The parent is either a tree's GUID or the guid of another node, so
// the table below describes nested categories.
struct TNode {
  const char* guid;
  const char* parent;
  const char* name;
};

// Names that test the operators: wildcards of like, a backslash, a quote,
// and "Été" beside its capitals (NOCASE folds ASCII only).
const TNode kNodes[] = {
    {"G01", kPlaces, "Été"},         {"G02", "G01", "été"},          {"G03", "G01", "ÉTÉ"},
    {"G04", kPlaces, "50% off"},     {"G05", "G04", "50 percent"},   {"G06", "G05", "a_b"},
    {"G07", "G05", "axb"},           {"G08", kPlaces, "back\\slash"}, {"G09", "G04", "O'Brien"},
    {"G10", "G05", "Obrien"},        {"G11", kPlaces, "Beach"},      {"G12", "G11", "beach house"},
    {"G13", "G11", "Sunset"},        {"G14", kKeywords, "be%"},      {"G15", kKeywords, "BE"},
    {"G16", kKeywords, "Été"},       {"G17", "G06", "sub_b"},
};

// The fixture inserts no categories by itself. The two FindProps tests call Tree(); the others
// write their own few rows, so a change to kNodes does not touch them.
class CategoryOps : public test::CatalogOps {
protected:
  // Writes both trees and every node as plain SQL, so the FindProps tests do not depend on
  // StoreProp. Names must pass through Q because one of them, O'Brien, holds a quote that would
  // end the SQL text early.
  void Tree() {
    std::string sql = std::string("INSERT INTO ztPropCategory (GUID, CategoryName, IsPrivate) VALUES ('") + kPlaces +
                      "', 'Places', 0), ('" + kKeywords + "', 'Keywords', 1);";
    for (const TNode& n : kNodes)
      sql += std::string("INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue, Quick) VALUES ('") + n.guid +
             "', '" + n.parent + "', " + Q(n.name) + ", '', 0);";
    Sql(sql);
  }
  // The GUIDs are sorted so that the comparison does not depend on the order in which the rows
  // were added. The form, comma-separated and empty for an empty list, is the same one the shell
  // script produces.
  static std::string GUIDsOf(TCatalogItemProps& Props) {
    std::vector<std::string> guids;
    for (int i = 0; i < Props.GetViewCount(); ++i) guids.push_back(Props.GetItem(i)->GUID);
    std::sort(guids.begin(), guids.end());
    std::string out;
    for (const std::string& g : guids) out += (out.empty() ? "" : ",") + g;
    return out;
  }
};

// The shell's own condition for each operator, written without like: a
// category matches a text the way the catalog's NOCASE and like compare
// (ASCII letters folded, nothing else).
std::string ShellCondition(int Operator, const std::string& Name) {
  // SQLite's own lower() changes ASCII letters only: "ÉTÉ" becomes "ÉtÉ" and still differs from
  // "Été". Its length() and substr() both count characters of a text, not bytes, so accented
  // letters do not shift the positions below.
  const std::string n = "lower(PropName)", x = "lower(" + Q(Name) + ")", len = "length(" + Q(Name) + ")";
  const std::string contains = "instr(" + n + ", " + x + ") > 0";
  const std::string begins = "substr(" + n + ", 1, " + len + ") = " + x;
  // For the name "axb" and the text "b" the tail starts at 3 - 1 + 1 = 3 and is "b", a match. The
  // length test rules out names shorter than the text, whose start would fall below 1. The outer
  // parentheses matter to case 7: without them NOT would apply to the length test alone.
  const std::string ends = "(length(PropName) >= " + len + " AND substr(" + n + ", length(PropName) - " + len +
                           " + 1) = " + x + ")";
  switch (Operator) {
    case 0:
    case 8: return n + " = " + x;
    case 1: return n + " <> " + x;
    case 2: return contains;
    case 3: return "NOT (" + contains + ")";
    case 4: return begins;
    case 5: return "NOT (" + begins + ")";
    case 6: return ends;
    case 7: return "NOT " + ends;
    case 10: return n + " > " + x;
    case 11: return n + " < " + x;
    case 12: return n + " >= " + x;
    case 13: return n + " <= " + x;
    // An operator without a case here expects no rows at all, whatever the name or parent.
    default: return "0";
  }
}

// Compares FindProps with the shell over 5 modes, 10 names and 16 operators, 800 cases in all. The
// queries are gathered into one script and run by a single shell process; the module is then asked
// the same questions one by one.
TEST_F(CategoryOps, FindPropsFindsWhatTheShellFinds) {
  Tree();
  struct Mode {
    // An empty parent means the whole catalog. With a parent, subtree chooses between its direct
    // children and everything below it.
    std::string parent;
    bool subtree;
  };
  const std::vector<Mode> modes{{"", false}, {"G04", false}, {"G04", true}, {kPlaces, true}, {"G01", false}};
  const std::vector<std::string> names{"%", "_", "\\", "'", "Été", "ÉTÉ", "be", "50%", "a_b", "b"};
  // The last three, 9, 14 and -1, have no case in ShellCondition, so FindProps must find nothing
  // and return false for them.
  const std::vector<int> operators{0, 1, 2, 3, 4, 5, 6, 7, 8, 10, 11, 12, 13, 9, 14, -1};
  struct Case {
    Mode mode;
    std::string name;
    int op;
  };
  std::vector<Case> cases;
  std::string script;
  for (const Mode& m : modes)
    for (const std::string& name : names)
      for (const int op : operators) {
        std::string scope = "1";
        if (!m.parent.empty() && !m.subtree) scope = "ParentGUID = " + Q(m.parent);
        // The walk starts from the children, so the parent itself is left out: below G04 it yields
        // G05, G06, G07, G09, G10 and G17. UNION drops rows already seen.
        if (m.subtree)
          scope = "GUID IN (WITH RECURSIVE below(GUID) AS (SELECT GUID FROM ztProp WHERE ParentGUID = " +
                  Q(m.parent) + " UNION SELECT p.GUID FROM ztProp AS p JOIN below ON p.ParentGUID = below.GUID) "
                  "SELECT GUID FROM below)";
        // Each query prints its case's index first, which ties the answer to the case.
        // group_concat over no rows is NULL; coalesce makes that an empty text, the same as
        // GUIDsOf of an empty list.
        script += "SELECT " + std::to_string(cases.size()) + ", coalesce((SELECT group_concat(GUID) FROM (SELECT "
                  "GUID FROM ztProp WHERE " + scope + " AND " + ShellCondition(op, name) + " ORDER BY GUID)), '');";
        // Must come after the query is written, because the query uses the size before this push
        // as the index of the case.
        cases.push_back({m, name, op});
      }
  std::map<size_t, std::string> expected;
  {
    // Too long for one argument: the shell reads it from a file.
    const fs::path queries = dir / "queries.sql";
    test::WriteFileBytes(queries, script);
    const test::CommandResult shell = test::RunCommand({"sqlite3", "-batch", file.string(), ".read " + queries.string()});
    ASSERT_EQ(shell.exitCode, 0);
    std::istringstream lines(shell.output);
    std::string line;
    while (std::getline(lines, line)) {
      // A line such as "17|G04,G05" is cut at the first bar into index 17 and the expected list.
      // Nothing after the bar means that no category matches.
      const size_t bar = line.find('|');
      expected[std::stoul(line.substr(0, bar))] = line.substr(bar + 1);
    }
  }
  // Checked before the loop because expected[i] would create an empty entry for an index the shell
  // never printed, and a lost answer would then pass for "nothing found".
  ASSERT_EQ(expected.size(), cases.size());
  int matched = 0;
  for (size_t i = 0; i < cases.size(); ++i) {
    const Case& c = cases[i];
    // A new list for each case: rows left from an earlier case would not count as growth, and the
    // return value could no longer be compared with the shell's result.
    TOwned<TCatalogItemProps> props = Make<TCatalogItemProps>();
    const bool grew = module->FindProps(c.mode.parent, c.name, props.get(), c.mode.subtree, c.op, 0);
    EXPECT_EQ(GUIDsOf(*props), expected[i]) << "operator " << c.op << " name " << c.name << " parent "
                                            << c.mode.parent << " subtree " << c.mode.subtree;
    EXPECT_EQ(grew, !expected[i].empty());
    matched += !expected[i].empty();
  }
  EXPECT_GT(matched, 300);  // the table finds something in most cases

  // The wildcards are text: "50%" is one name, "a_b" not "axb".
  TOwned<TCatalogItemProps> props = Make<TCatalogItemProps>();
  // Operator 4 is "begins with". Were the percent sign a wildcard, "50 percent" (G05) would be
  // found beside "50% off".
  EXPECT_TRUE(module->FindProps("", "50%", props.get(), false, 4, 0));
  EXPECT_EQ(GUIDsOf(*props), "G04");
  props->Clear();
  EXPECT_TRUE(module->FindProps("", "a_b", props.get(), false, 0, 0));
  EXPECT_EQ(GUIDsOf(*props), "G06");
}

// Top limits the rows of all but InSubtree; a row already in the list
// updates its member and does not count as growth.
TEST_F(CategoryOps, FindPropsTopAndMembersAlreadyThere) {
  Tree();
  TOwned<TCatalogItemProps> props = Make<TCatalogItemProps>();
  // Four names begin with "be" (G11, G12, G14 and G15), so the count of 2 comes from Top. A Top of
  // 0, as other calls pass, sets no limit.
  EXPECT_TRUE(module->FindProps("", "be", props.get(), false, 4, 2));
  EXPECT_EQ(props->GetViewCount(), 2);
  props->Clear();
  EXPECT_TRUE(module->FindProps(kKeywords, "be", props.get(), false, 4, 1));
  EXPECT_EQ(props->GetViewCount(), 1);
  props->Clear();
  // Top is 1 here, yet all eight names below Places that contain a "b" arrive, because the search
  // runs in the subtree.
  EXPECT_TRUE(module->FindProps(kPlaces, "b", props.get(), true, 2, 1));
  EXPECT_EQ(GUIDsOf(*props), "G06,G07,G08,G09,G10,G11,G12,G17");

  props->Clear();
  // A member with the right GUID and an outdated name. The search below finds only this row, so it
  // returns false but still refreshes the name.
  TCatalogItemProp* stale = props->Add();
  stale->GUID = "G11";
  stale->PropName = "stale";
  EXPECT_FALSE(module->FindProps(kPlaces, "BEACH", props.get(), false, 0, 0));
  ASSERT_EQ(props->GetViewCount(), 1);
  EXPECT_EQ(props->GetItem(0)->PropName, "Beach");
  // Finds G11 again and G12 for the first time; one new row is enough for true.
  EXPECT_TRUE(module->FindProps("", "beach", props.get(), false, 2, 5));
  EXPECT_EQ(GUIDsOf(*props), "G11,G12");
  // An unknown operator adds nothing and raises nothing.
  EXPECT_FALSE(module->FindProps("", "beach", props.get(), false, 9, 0));
  EXPECT_EQ(props->GetViewCount(), 2);
}

TEST_F(CategoryOps, AncestorsPathsAndParents) {
  // Paris lies in France, France in Europe, Europe in the tree. Loose has a parent that exists
  // nowhere, and the two rings are each other's parent.
  Sql(std::string("INSERT INTO ztPropCategory (GUID, CategoryName) VALUES ('") + kPlaces +
      "', 'Places'); INSERT INTO ztProp (GUID, ParentGUID, PropName) VALUES ('EU', '" + kPlaces +
      "', 'Europe'), ('FR', 'EU', 'France'), ('PA', 'FR', 'Paris'), ('LO', 'NOTREE', 'Loose'), ('R1', 'R2', "
      "'Ring one'), ('R2', 'R1', 'Ring two');");
  std::string text;
  // Without the flag only the direct parent is given; with it the whole chain, nearest first and
  // ending with the tree. Each call replaces the text instead of adding to it.
  module->GetPropAncestors("PA", false, text);
  EXPECT_EQ(text, "'FR'");
  module->GetPropAncestors("PA", true, text);
  EXPECT_EQ(text, std::string("'FR', 'EU', '") + kPlaces + "'");
  module->GetPropAncestors(kPlaces, true, text);
  EXPECT_EQ(text, "");
  module->GetPropAncestors("R1", true, text);  // parents in a ring end the walk
  EXPECT_EQ(text, "'R2'");
  TStringList list{"first"};
  // Unlike GetPropAncestors, this appends to what the list already holds and leaves the GUIDs
  // unquoted. A null category adds nothing.
  module->CollectPropAncestors(PropOf("PA").get(), &list);
  EXPECT_EQ(list, (TStringList{"first", "FR", "EU", kPlaces}));
  module->CollectPropAncestors(nullptr, &list);
  EXPECT_EQ(list.size(), 4u);

  struct PathCase {
    const char* guid;
    const char* name;
    bool parentheses;
    const char* path;
  };
  // The stored name wins over the one in the object, so "stale" shows as Paris. Without a row, as
  // for NEW, the object's own name is used, and a parent that cannot be found leaves the name
  // alone.
  for (const PathCase c : {PathCase{"PA", "stale", false, "Places/Europe/France/Paris"},
                           {"PA", "", true, "Paris (Places/Europe/France)"},
                           {"EU", "", false, "Places/Europe"},
                           {"LO", "", false, "Loose"},
                           {"NEW", "Unsaved", false, "Unsaved"}}) {
    module->GetPropDisplayPath(PropOf(c.guid, c.name).get(), "/", text, c.parentheses);
    EXPECT_EQ(text, c.path) << c.guid;
  }
  module->GetPropDisplayPath(nullptr, "/", text, false);
  EXPECT_EQ(text, "");
  TOwned<TCatalogItemProps> props = Make<TCatalogItemProps>();
  module->LoadSubProps("EU", props.get());
  module->SetPropsDisplayText(props.get(), " > ", false);
  ASSERT_EQ(props->GetViewCount(), 1);
  EXPECT_EQ(props->GetItem(0)->Name, "Places > Europe > France");

  // Below a parent: the whole quoted GUID, never a part of one.
  struct InCase {
    std::string parent;
    bool recursive, in;
  };
  // "F" and the quoted "'FR'" would both be found by a plain text search in the ancestors, yet
  // must not count. Case is ignored, a grandparent counts only when recursive, and a category is
  // not inside itself.
  for (const InCase& c : {InCase{"", true, false}, {"", false, false}, {"F", true, false}, {"'FR'", true, false},
                         {"FR", true, true}, {"fr", true, true}, {"EU", true, true}, {kPlaces, true, true},
                         {"EU", false, false}, {"FR", false, true}, {"PA", true, false}})
    EXPECT_EQ(module->IsPropInParent(PropOf("PA").get(), c.parent, c.recursive), c.in)
        << c.parent << " " << c.recursive;
  TOwned<TCatalogItemProp> parent = Make<TCatalogItemProp>();
  EXPECT_TRUE(module->LoadParentProp(PropOf("FR").get(), parent.get()));
  EXPECT_EQ(parent->PropName, "Europe");
  EXPECT_FALSE(module->LoadParentProp(PropOf("EU").get(), parent.get()));  // its parent is the tree
  std::string parentGUID;
  module->GetParentGUID("FR", parentGUID);
  EXPECT_EQ(parentGUID, "EU");
  // The variable still holds "EU" from the call before, so the empty result shows that an unknown
  // GUID clears it.
  module->GetParentGUID("none", parentGUID);
  EXPECT_EQ(parentGUID, "");
}

// A category goes with everything below it, depth first; items linked to
// any of them, and their versions, lose their in-sync flag; the links stay.
TEST_F(CategoryOps, DeletingACategoryTakesItsSubtree) {
  // X, Y and Z form a chain and W stands beside it. I1 hangs on the deepest category, I3 on the
  // top one, I2 on W; V1 and V2 are versions of I1 and I2.
  Sql(std::string("INSERT INTO ztProp (GUID, ParentGUID, PropName) VALUES ('X', '") + kPlaces +
      "', 'x'), ('Y', 'X', 'y'), ('Z', 'Y', 'z'), ('W', '" + kPlaces +
      "', 'w'); INSERT INTO ztCatalogItem (GUID, FileName, MediumType, MediumName, MediumSerial, ztInSync) VALUES "
      "('I1', '/a.jpg', '0', '', 0, 1), ('I2', '/b.jpg', '0', '', 0, 1), ('I3', '/c.jpg', '0', '', 0, 1); INSERT "
      "INTO ztImageVersion (GUID, MainImageGUID, FileName, MediumType, MediumName, MediumSerial, ztInSync) VALUES "
      "('V1', 'I1', '/a2.jpg', '0', '', 0, 1), ('V2', 'I2', '/b2.jpg', '0', '', 0, 1); INSERT INTO "
      "ztCatalogItemDefinition VALUES ('Z', 'I1'), ('W', 'I2'), ('X', 'I3');");
  module->DeleteProp(PropOf("X").get());
  // GUID and flag are joined without a separator: "I10.0" is I1 with 0.0, "I21.0" is I2 with 1.0.
  // Only I2 and its version V2 keep the flag, as W is not deleted.
  EXPECT_EQ(Rows("SELECT group_concat(GUID) FROM ztProp; SELECT group_concat(GUID || ztInSync) FROM (SELECT GUID, "
                 "ztInSync FROM ztCatalogItem UNION ALL SELECT GUID, ztInSync FROM ztImageVersion); SELECT count(*) "
                 "FROM ztCatalogItemDefinition"),
            "W\nI10.0,I21.0,I30.0,V10.0,V21.0\n3\n");
  module->DeleteProp(nullptr);
}

TEST_F(CategoryOps, StoringFindingAndTrees) {
  auto beach = PropOf("B1", "Beach");
  beach->SetQuick(true);
  beach->LastUsed = 45000.25;
  EXPECT_TRUE(module->StoreProp(kPlaces, beach.get()));
  EXPECT_FALSE(module->StoreProp("B1", beach.get()));  // its own parent: nothing
  auto dunes = PropOf("B2", "Dunes");
  EXPECT_TRUE(module->StoreProp("B1", dunes.get()));
  auto bay = PropOf("B3", "Bay");
  EXPECT_TRUE(module->StoreProp("B1", bay.get()));
  // Storing the same GUID again updates its row: the query below expects three rows, with the new
  // name in B1.
  beach->PropName = "Beaches";
  EXPECT_TRUE(module->StoreProp(kPlaces, beach.get()));
  const std::string admin = "|{6C0D41E8-8F0C-489A-8904-2741F1FB70BE}\n";
  EXPECT_EQ(Rows("SELECT GUID, ParentGUID, PropName, PropValue, Quick, UserGUID FROM ztProp ORDER BY GUID"),
            std::string("B1|") + kPlaces + "|Beaches||1.0" + admin + "B2|B1|Dunes||0.0" + admin + "B3|B1|Bay||0.0" +
                admin);
  EXPECT_EQ(Rows("SELECT ztLastAccess FROM ztProp WHERE GUID = 'B1'"), "45000.25\n");

  TOwned<TCatalogItemProp> read = Make<TCatalogItemProp>();
  EXPECT_TRUE(module->LoadPropByGUID("b1", read.get()));
  EXPECT_EQ(read->PropName, "Beaches");
  EXPECT_TRUE(read->GetQuick());
  // Exact comparison works because 45000.25 has an exact binary form.
  EXPECT_EQ(read->LastUsed, 45000.25);
  EXPECT_FALSE(module->LoadPropByGUID("none", read.get()));
  // An empty parent searches the whole catalog; a given one only its direct children, which is why
  // Bay, two levels down, is not found under Places.
  EXPECT_TRUE(module->FindPropByName("", "DUNES", read.get()));
  EXPECT_EQ(read->GUID, "B2");
  EXPECT_TRUE(module->FindPropByName("B1", "bay", read.get()));
  EXPECT_EQ(read->GUID, "B3");
  EXPECT_FALSE(module->FindPropByName(kPlaces, "Bay", read.get()));

  // The children by name, and the lists' searches in depth.
  TOwned<TCatalogItemProps> tree = Make<TCatalogItemProps>();
  module->LoadSubProps(kPlaces, tree.get());
  ASSERT_EQ(tree->GetViewCount(), 1);
  TCatalogItemProp* top = tree->GetItem(0);
  // LoadSubProps reads one level. Without this second call the deep searches below would have no
  // children to look through.
  module->LoadSubProps(top->GUID, top->SubProps.get());
  ASSERT_EQ(top->SubProps->GetViewCount(), 2);
  EXPECT_EQ(top->SubProps->GetItem(0)->PropName, "Bay");
  EXPECT_EQ(tree->FindByGUIDDeep("B2", false), nullptr);
  ASSERT_NE(tree->FindByGUIDDeep("B2", true), nullptr);
  EXPECT_EQ(tree->FindByGUIDDeep("B2", true)->PropName, "Dunes");
  EXPECT_EQ(tree->FindByGUIDDeep("B1", false), top);
  EXPECT_EQ(tree->FindByName("dunes", false), nullptr);
  ASSERT_NE(tree->FindByName("DUNES", true), nullptr);
  EXPECT_EQ(tree->FindByName("DUNES", true)->GUID, "B2");
  // Changes only the loaded object. FindByName searches the lists in memory, so it sees the new
  // name although the catalog still has "Bay".
  top->SubProps->GetItem(0)->PropName = "Île";
  EXPECT_EQ(tree->FindByName("ÎLE", true), top->SubProps->GetItem(0));  // the project's folding, not ASCII's

  // Trees: made when missing and asked to, then read by GUID and by name.
  TOwned<TCatalogItemProps> keywords = Make<TCatalogItemProps>();
  keywords->GUID = kKeywords;
  keywords->Name = "Keywords";
  keywords->IsPrivate = true;
  EXPECT_FALSE(module->LoadCategory(keywords.get(), false));
  // Still no tree, although categories were stored under kPlaces above: StoreProp does not create
  // the row of its parent tree.
  EXPECT_EQ(Rows("SELECT count(*) FROM ztPropCategory"), "0\n");
  EXPECT_TRUE(module->LoadCategory(keywords.get(), true));
  EXPECT_EQ(Rows("SELECT GUID, CategoryName, IsPrivate FROM ztPropCategory"),
            std::string(kKeywords) + "|Keywords|1.0\n");
  TOwned<TCatalogItemProps> again = Make<TCatalogItemProps>();
  again->GUID = kKeywords;
  again->Name = "Other";
  // The row exists, so it is read, not overwritten: "Other" gives way to the stored name, and
  // IsPrivate is filled in as well.
  EXPECT_TRUE(module->LoadCategory(again.get(), true));
  EXPECT_EQ(again->Name, "Keywords");
  EXPECT_TRUE(again->IsPrivate);
  TOwned<TCatalogItemProps> named = Make<TCatalogItemProps>();
  EXPECT_TRUE(module->FindCategoryByName("KEYWORDS", named.get()));
  EXPECT_EQ(named->GUID, kKeywords);
  EXPECT_FALSE(module->FindCategoryByName("Places", named.get()));
  std::string name;
  EXPECT_TRUE(module->GetCategoryName(kKeywords, name));
  EXPECT_EQ(name, "Keywords");
  // A failed lookup also empties the name, which held "Keywords" until here.
  EXPECT_FALSE(module->GetCategoryName(kPlaces, name));
  EXPECT_EQ(name, "");
}

}  // namespace
}  // namespace trovisk
