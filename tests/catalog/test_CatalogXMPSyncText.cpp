// The category text forms, the category structure in a packet and the
// packet's rating, read by exiftool and exiv2 where a packet is written.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScopedLocale.h"
#include "catalog/uCatalogXMPSyncText.h"
#include "common/TestSupport.h"
#include "macro/uMacroParserParams.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::catalog {
namespace {

using Paths = std::vector<std::vector<std::string>>;

// The tests run from plain text to whole packets and on to single values. Paths are turned into
// the catalog's text form and read back; the same kind of paths is then put into a packet's tag
// structure, saved, and read by outside tools and by ReadTagStructureParam. The last tests give
// XMPRatingValue, DottedCategoryPath and KeywordBelowPrefix tables of inputs with exact results.
// PathTexts does the inner step of the text form, one text per path, and MakeTagStructureText
// joins these behind a number.
std::vector<std::string> PathTexts(const Paths& P) {
  std::vector<std::string> texts;
  for (const auto& levels : P) texts.push_back(MakeTagPathText(levels));
  return texts;
}

TEST(CatalogTagText, StructureFormIsRecognisedByItsFirstTwoCharacters) {
  // The form needs one digit, a colon and at least one character more: "9::" passes, "3:" is too
  // short, and "33:x" fails because its second character is no colon.
  const std::pair<const char*, bool> cases[] = {
      {"3:x", true},  {"0:\"\"\"A\"\"\"", true}, {"9::", true}, {"3:", false},   {"3", false},
      {"", false},    {"a:xx", false},           {"33:x", false}, {" 3:x", false}, {".:x", false},
      {"-:x", false}, {"3;x", false},
  };
  for (const auto& [text, expected] : cases) EXPECT_EQ(IsTagStructureText(text), expected) << text;
}

TEST(CatalogTagText, StructureFormIsWrittenAsTheCatalogReadsIt) {
  const Paths paths = {{"Places", "Europe", "Paris"}, {"Keywords", "Red"}};
  // Quoting happens twice. The levels become "Places","Europe","Paris"; that text is then quoted
  // as one entry, which doubles its inner quotes, and entries are joined by a comma and a blank.
  // The leading 3 is simply the number passed in, not the count of the two paths.
  EXPECT_EQ(MakeTagStructureText(3, PathTexts(paths)),
            "3:\"\"\"Places\"\",\"\"Europe\"\",\"\"Paris\"\"\", \"\"\"Keywords\"\",\"\"Red\"\"\"");
  EXPECT_EQ(MakeTagStructureText(0, {}), "0:");
  EXPECT_EQ(MakeCategoryNamesText({"Paris", "Smith, John", "Red"}), "Paris,Smith, John,Red");
  EXPECT_EQ(MakeCategoryNamesText({}), "");
}

TEST(CatalogTagText, StructureFormReadsBackItsPaths) {
  const Paths cases[] = {
      {{"Places", "Europe", "Paris"}, {"Keywords", "Red"}},
      {{"Entity", "Smith, John"}},        // a comma inside a name
      {{"Events", "New Year", " Eve "}},  // blanks inside and around a name
      {{"Keywords", ""}},                 // an empty level stays a level
      {{"Keywords"}},
      {},
  };
  // The empty list is written as "5:", which is not the structure form, and so reads back as no
  // paths.
  for (const Paths& paths : cases) {
    const std::string text = MakeTagStructureText(5, PathTexts(paths));
    SCOPED_TRACE(text);
    EXPECT_EQ(ReadTagStructureText(text), paths);
  }
}

TEST(CatalogTagText, HandWrittenTextsReadAsCommaText) {
  // Each text is split twice, first into entries and then into levels. Unquoted, Keywords Red
  // already falls apart in the first split and gives two paths; quoted, "Keywords,Red" survives it
  // and gives one path of two levels. In the last case both the entry's quote and the level's
  // quote are left open, and Eur is still kept.
  const std::pair<const char*, Paths> cases[] = {
      // Not the structure form: nothing.
      {"Places.Europe.Paris", {}},
      {"3:", {}},
      // Unquoted entries split at blanks and commas.
      {"2:Keywords Red", {{"Keywords"}, {"Red"}}},
      {"2:\"Keywords,Red\"", {{"Keywords", "Red"}}},
      // An entry that reads as nothing gives an empty path.
      {"1:\"\", \"\"\"Places\"\"\"", {{}, {"Places"}}},
      // An unterminated quote takes the rest.
      {"4:\"\"\"Places\"\",\"\"Eur", {{"Places", "Eur"}}},
  };
  for (const auto& [text, paths] : cases) EXPECT_EQ(ReadTagStructureText(text), paths) << text;
}

// ---- the category structure ----

class CatalogTagStructure : public ::testing::Test {
protected:
  // Members are constructed before this body runs, so definitions_ is already in place when the
  // model is built.
  CatalogTagStructure() { BuildXmpDefinitionModel(false); }
  test::ScopedDefinitionModel definitions_;
  test::TempDir dir_;
};

// Plain pairs can be compared with == and printed by gtest; the order of the nodes is kept.
std::vector<std::pair<std::vector<std::string>, bool>> Nodes(const TMacroParam* Param) {
  std::vector<std::pair<std::vector<std::string>, bool>> out;
  for (const TTagStructureNode& n : ReadTagStructureParam(Param)) out.push_back({n.Levels, n.Assign});
  return out;
}

TEST_F(CatalogTagStructure, PathsWrittenToASidecarAreReadByExiftoolExiv2AndUs) {
  const fs::path sidecar = dir_.path() / "tags.xmp";
  {
    // The block ends the packet's life before the file is read, so the later checks see only what
    // was saved.
    TXMP packet(false);
    TMacroParam* tags = packet.AddDefinedProperty("zcs:TagStructure");
    ASSERT_NE(tags, nullptr);
    AddTagStructurePath(tags, {"Places", "Europe", "Paris"});
    AddTagStructurePath(tags, {"Entity", "Smith, John"});
    TMacroParam* subject = packet.AddDefinedProperty("dc:subject");
    ASSERT_NE(subject, nullptr);
    subject->AddArrayElement(Variant(std::string("Smith, John")));
    subject->AddArrayElement(Variant(std::string("Paris")));
    ASSERT_TRUE(packet.Save(sidecar.string(), sidecar.string(), false));
  }
  const test::CommandResult json = test::RunCommand(
      {"exiftool", "-j", "-struct", "-XMP-zcs:TagStructure", "-XMP-dc:Subject", sidecar.string()});
  ASSERT_EQ(json.exitCode, 0) << json.output;
  const fs::path jsonFile = dir_.path() / "tags.json";
  test::WriteFileBytes(jsonFile, json.output);
  // walk prints a path only where an element has no sub-labels, so Places/Europe gets no line of
  // its own. The subjects are joined with a bar to keep the comma in Smith, John distinct from a
  // separator.
  const test::CommandResult flat = test::RunCommand(
      {"/usr/bin/python3", "-c",
       "import json,sys\n"
       "d=json.load(open(sys.argv[1]))[0]\n"
       "def walk(e,p):\n"
       "  p=p+[e['LabelName']]\n"
       "  subs=e.get('SubLabels',[])\n"
       "  if not subs: print('/'.join(p))\n"
       "  for s in subs: walk(s,p)\n"
       "for e in d['TagStructure']: walk(e,[])\n"
       "print('|'.join(d['Subject']))\n",
       jsonFile.string()});
  EXPECT_EQ(flat.output, "Places/Europe/Paris\nEntity/Smith, John\nSmith, John|Paris\n") << json.output;

  const test::CommandResult exiv2 = test::RunCommand({"exiv2", "-px", sidecar.string()});
  // XMP array positions count from 1, so this key leads from the first tree, Places, through
  // Europe to the name of Paris.
  EXPECT_NE(exiv2.output.find("Xmp.zcs.TagStructure[1]/zcs:SubLabels[1]/zcs:SubLabels[1]/zcs:LabelName"),
            std::string::npos)
      << exiv2.output;
  EXPECT_NE(exiv2.output.find("Smith, John"), std::string::npos) << exiv2.output;

  TXMP back(false);
  ASSERT_TRUE(back.Open(sidecar.string(), sidecar.string(), false));
  const TMacroParam* tags = back.FindProperty(XMPNamespaceZCS, "zcs:TagStructure");
  ASSERT_NE(tags, nullptr);
  // A tree's name alone yields no node. Europe is only passed through on the way to Paris and is
  // not to be assigned; the last level of each path is.
  const std::vector<std::pair<std::vector<std::string>, bool>> expected = {
      {{"Places", "Europe"}, false}, {{"Places", "Europe", "Paris"}, true}, {{"Entity", "Smith, John"}, true}};
  EXPECT_EQ(Nodes(tags), expected);
}

TEST_F(CatalogTagStructure, ElementsWithoutTheirMembersAreSkipped) {
  TXMP packet(true);
  TMacroParam* tags = packet.AddDefinedProperty("zcs:TagStructure");
  ASSERT_NE(tags, nullptr);
  // A path gets a top element of its own even when its tree is already there: both Places paths
  // stay separate, which puts Keywords at index 2 below.
  AddTagStructurePath(tags, {"Places", "Europe", "Paris"});
  AddTagStructurePath(tags, {"Places", "Asia"});
  AddTagStructurePath(tags, {"Keywords", "Red"});
  AddTagStructurePath(tags, {"Style"});  // a tree alone: nothing below it
  // Europe loses its name: it and Paris below it go; Asia stays.
  TMacroParam* europe = tags->ArrayContent->GetItem(0)->CustomParams->FindByCommand("zcs:SubLabels", false)
                            ->ArrayContent->GetItem(0);
  europe->CustomParams->FindByCommand("zcs:LabelName", false)->ParamContent = Variant(std::string());
  // The keyword tree's top element loses its sub-labels member.
  TMacroParam* keywords = tags->ArrayContent->GetItem(2);
  keywords->CustomParams->Delete(keywords->CustomParams->IndexOf(
      keywords->CustomParams->FindByCommand("zcs:SubLabels", false)));
  // Red goes with the lost member, and Style names no category below its tree, so Asia alone is
  // left.
  const std::vector<std::pair<std::vector<std::string>, bool>> expected = {{{"Places", "Asia"}, true}};
  EXPECT_EQ(Nodes(tags), expected);
  EXPECT_TRUE(ReadTagStructureParam(nullptr).empty());
  // With 0 as second argument even Asia, found by the call above, is left out.
  EXPECT_EQ(ReadTagStructureParam(tags, 0).size(), 0u);
}

// ---- values ----

using test::ScopedLocale;

TEST(CatalogXMPRating, NumbersAreRoundedHalfToEvenAndLimited) {
  // Null and unset values count as 0, while text that is no number gives no value at all, so the
  // two can be told apart. Halves go to the even neighbour, 0.5 to 0 and 3.5 to 4, and the limits
  // are 0 and 5. "1e9" is refused rather than limited to 5, and true is not taken as 1.
  const std::pair<Variant, std::optional<int>> cases[] = {
      {Variant(std::string("7")), 5},     {Variant(std::string("-2")), 0},  {Variant(std::string("2.5")), 2},
      {Variant(std::string("3.5")), 4},   {Variant(std::string("3.6")), 4}, {Variant(std::string("+3")), 3},
      {Variant(std::string(" 1 ")), 1},   {Variant::Null(), 0},             {Variant(), 0},
      {Variant(int32_t{4}), 4},           {Variant(0.5), 0},                {Variant(std::string("1e9")), std::nullopt},
      {Variant(std::string("3,6")), std::nullopt}, {Variant(std::string("")), std::nullopt},
      {Variant(std::string("inf")), std::nullopt}, {Variant(std::string("nan")), std::nullopt},
      {Variant(std::string("++3")), std::nullopt}, {Variant(std::string("four")), std::nullopt},
      {Variant(true), std::nullopt},
  };
  // "3,6" must be refused under the German locale too, where the comma is the decimal sign.
  for (const char* locale : {"C", "de_DE.UTF-8"}) {
    ScopedLocale scope(locale);
    ASSERT_TRUE(scope.ok()) << locale << " is missing (scripts/setup makes it)";
    for (const auto& [value, expected] : cases)
      EXPECT_EQ(XMPRatingValue(value), expected) << locale << ": " << value.AsString();
  }
}

TEST(CatalogDottedPaths, TreeNameGoesInFrontUnlessThePathHasIt) {
  struct Case {
    const char *Name, *Display, *Tree, *Sep, *Expected;
  };
  // A name without the separator gives way to its display path; then the tree goes in front unless
  // the path starts with it, whatever the case. Europe.Paris has a dot and becomes
  // Places.Europe.Paris. With " :: " as separator, Paris has none, so Keywords.Paris is used and
  // becomes Places :: Keywords.Paris.
  const Case cases[] = {
      {"Places.Europe.Paris", "Keywords.Places.Europe.Paris", "", ".", "Places.Europe.Paris"},
      {"Europe.Paris", "Keywords.Europe.Paris", "Places", ".", "Places.Europe.Paris"},
      {"places.Europe.Paris", "", "Places", ".", "places.Europe.Paris"},
      {"Paris", "Places.Europe.Paris", "Places", ".", "Places.Europe.Paris"},
      {"Paris", "Keywords.Paris", "Places", " :: ", "Places :: Keywords.Paris"},
      {"Paris", "Places :: Paris", "Places", " :: ", "Places :: Paris"},
  };
  for (const Case& c : cases) EXPECT_EQ(DottedCategoryPath(c.Name, c.Display, c.Tree, c.Sep), c.Expected) << c.Name;

  // The prefix is matched without regard to case and cut off. A keyword outside it gives no value,
  // and so does Places itself, which lacks the closing dot; an empty prefix lets the keyword
  // through whole.
  EXPECT_EQ(KeywordBelowPrefix("Places.Europe.Paris", "Places."), "Europe.Paris");
  EXPECT_EQ(KeywordBelowPrefix("PLACES.Europe", "Places."), "Europe");
  EXPECT_EQ(KeywordBelowPrefix("Keywords.Red", "Places."), std::nullopt);
  EXPECT_EQ(KeywordBelowPrefix("Places", "Places."), std::nullopt);
  EXPECT_EQ(KeywordBelowPrefix("Keywords.Red", ""), "Keywords.Red");
}

}  // namespace
}  // namespace trovisk::catalog
