// The sync's entries on real catalogs and real packets: an item written to
// its picture's XMP file (read by exiftool and exiv2), read back from a file
// exiftool wrote (its ratings under two locales), a stack's packets, a write
// followed by a read, and the script events of both.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "ScopedLocale.h"
#include "ScriptEventLog.h"
#include "XMPSyncSupport.h"
#include "catalog/uCatalogXMP.h"
#include "catalog/uCatalogXMPSync.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace catalog;
using test::Quoted;

// Tests make pictures and catalogue them through the base fixture, run SyncCatalogItemToXMP or
// SyncCatalogItemFromXMP on an item, and then look at what was left behind. Packets are judged by
// Exiftool and exiv2, catalog rows by Rows and Paths, and script events by a log, so the
// expectations rest on stored results rather than on the item in memory. A settings object is
// often reused within a test, so a later sync also runs with the options set for an earlier one.
class XMPSyncEntries : public test::XMPSyncCatalog {
protected:
  // exiftool's reading of one tag of the file, as -j -struct gives it
  // (python's json, compact).
  static std::string Exiftool(const fs::path& File, const std::string& Tag) {
    // File and tag travel as arguments, so quotes or blanks in a path cannot break the script
    // text. exiftool's JSON names a tag without its group, so "XMP-dc:Subject" is looked up as
    // "Subject", in that exact case. A tag the file lacks comes back as null, and sorted keys let
    // a struct be compared as one string.
    const test::CommandResult r = test::RunCommand(
        {"/usr/bin/python3", "-c",
         "import json,subprocess,sys\n"
         "d=json.loads(subprocess.run(['exiftool','-j','-struct','-'+sys.argv[2],sys.argv[1]],"
         "capture_output=True,text=True).stdout)[0]\n"
         "k=sys.argv[2].split(':')[-1]\n"
         "print(json.dumps(d.get(k),separators=(',',':'),sort_keys=True))\n",
         File.string(), Tag});
    // print ends its text with a newline, which would make a comparison with "3" fail.
    std::string out = r.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  static std::string XMPFile(const TCatalogItem* Item) { return Item->GetWritableXMPFileName(); }
  // A failed ASSERT leaves only this helper, not the test that called it; it also needs the void
  // return.
  void Rate(TCatalogItem* Item, int Rating) {
    Item->Rating = Rating;
    ASSERT_TRUE(SaveCatalogItem(Ctx(), Item, false));
  }
};

TEST_F(XMPSyncEntries, AnItemIsWrittenAsExiftoolAndExiv2ReadIt) {
  const std::string europe = Category(places, "Europe");
  const std::string paris = Category(europe, "Paris");
  const std::string smith = Category(keywords, "Smith, John");
  // Secret is the counter-example: it is assigned like the other two, yet must appear neither in
  // the keywords nor in the tag structure.
  const std::string secret = Category(keywords, "Secret", "P");
  TOwned<TCatalogItem> item = Catalogued(Picture("w/a.jpg"));
  item->Rating = 3;
  item->ztLabel = "Red";
  ASSERT_TRUE(SaveCatalogItem(Ctx(), item.get(), false));
  for (const std::string& g : {paris, smith, secret}) Assign(item.get(), g);

  TOwned<TXMPSyncWriteSettings> settings = Make<TXMPSyncWriteSettings>();
  settings->StoreCategoryGUID = "none";
  SyncCatalogItemToXMP(Ctx(), item.get(), settings.get(), false, false);
  const fs::path file = XMPFile(item.get());
  ASSERT_TRUE(fs::exists(file)) << file;
  const std::string original = Exiftool(file, "XMP-dc:Subject");
  // The search includes the JSON quotes, so it matches only a whole array element. A name split at
  // its comma into "Smith" and "John" would fail here.
  EXPECT_NE(original.find("\"Smith, John\""), std::string::npos) << original;
  EXPECT_NE(original.find("\"Paris\""), std::string::npos) << original;
  // Without quotes in the search, Secret may not occur even as part of a longer keyword.
  EXPECT_EQ(original.find("Secret"), std::string::npos) << original;
  EXPECT_EQ(Exiftool(file, "XMP-xmp:Rating"), "3");
  // A text value keeps its JSON quotes, while the rating above is a bare number.
  EXPECT_EQ(Exiftool(file, "XMP-xmp:Label"), "\"Red\"");
  EXPECT_EQ(Exiftool(file, "XMP-zcs:ImageRef"), "\"" + item->GUID + "\"");
  const std::string tags = Exiftool(file, "XMP-zcs:TagStructure");
  EXPECT_NE(tags.find("\"LabelName\":\"Places\""), std::string::npos) << tags;
  EXPECT_NE(tags.find("\"LabelName\":\"Paris\""), std::string::npos) << tags;
  EXPECT_EQ(tags.find("Secret"), std::string::npos) << tags;
  const test::CommandResult exiv2 = test::RunCommand({"exiv2", "-px", file.string()});
  EXPECT_NE(exiv2.output.find("Xmp.xmp.Rating"), std::string::npos) << exiv2.output;
  EXPECT_NE(exiv2.output.find("Xmp.zcs.TagStructure"), std::string::npos) << exiv2.output;

  // Merging again adds nothing; replacing leaves exactly the item's keywords.
  SyncCatalogItemToXMP(Ctx(), item.get(), settings.get(), false, false);
  EXPECT_EQ(Exiftool(file, "XMP-dc:Subject"), original);
  settings->ReplaceKeywords = ksReplace;
  SyncCatalogItemToXMP(Ctx(), item.get(), settings.get(), false, false);
  const std::string replaced = Exiftool(file, "XMP-dc:Subject");
  // Either order passes, but the list must hold these two and nothing else.
  EXPECT_TRUE(replaced == "[\"Paris\",\"Smith, John\"]" || replaced == "[\"Smith, John\",\"Paris\"]") << replaced;

  // Dotted below Places: only that tree's categories, without its name.
  settings->MapDotted = true;
  settings->StoreCategoryGUID = places;
  SyncCatalogItemToXMP(Ctx(), item.get(), settings.get(), false, false);
  // ReplaceKeywords is still set, so the plain keywords of the previous write go. Paris lies at
  // Places.Europe.Paris and loses the tree's name; Smith, John lies under Keywords and drops out.
  EXPECT_EQ(Exiftool(file, "XMP-dc:Subject"), "[\"Europe.Paris\"]");
  EXPECT_EQ(Rows("SELECT CAST(ztInSync AS INTEGER) FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)), "1");
}

TEST_F(XMPSyncEntries, AFileExiftoolWroteIsRead) {
  const fs::path file = Picture("r/a.jpg");
  TOwned<TCatalogItem> item = Catalogued(file);
  // The tags are written after the picture was catalogued, so what the catalog shows below can
  // only have come from the sync.
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=Places.Europe.Paris",
                              "-XMP-xmp:Rating=3.6", "-XMP-xmp:Label=Red", file.string()})
                .exitCode,
            0);
  TOwned<TXMPSyncReadSettings> settings = Make<TXMPSyncReadSettings>();
  settings->MapDotted = true;
  settings->StoreCategoryGUID = "none";
  SyncCatalogItemFromXMP(Ctx(), item.get(), settings.get(), nullptr);
  EXPECT_EQ(Paths(item->GUID), "Places/Europe/Paris");
  // 3.6 is rounded to 4, not cut to 3. The cast gives plain integer text for the comparison.
  EXPECT_EQ(Rows("SELECT CAST(Rating AS INTEGER), ztLabel, CAST(ztInSync AS INTEGER) FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)),
            "4|Red|1");
  // The dotted keyword must be split into levels, not also kept as one category with dots in its
  // name.
  EXPECT_EQ(Rows("SELECT count(*) FROM ztProp WHERE PropName = 'Places.Europe.Paris'"), "0");
}

// The packet's decimal point is XMP's whatever the locale.
TEST_F(XMPSyncEntries, RatingsExiftoolWroteAreReadAlikeUnderEveryLocale) {
  const fs::path file = Picture("rl/a.jpg");
  TOwned<TCatalogItem> item = Catalogued(file);
  TOwned<TXMPSyncReadSettings> settings = Make<TXMPSyncReadSettings>();
  // 7 and -2 are limited to the range 0 to 5; 2.5 and 3.5 are halves and go to the even neighbour,
  // 2 and 4.
  const std::pair<const char*, const char*> ratings[] = {{"7", "5"}, {"-2", "0"}, {"2.5", "2"}, {"3.5", "4"}};
  for (const auto& [written, read] : ratings) {
    ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", std::string("-XMP-xmp:Rating=") + written,
                                file.string()})
                  .exitCode,
              0);
    // German uses a comma as decimal sign, so a parser that followed the locale would stop at the
    // point and read 3.5 as 3 instead of 4.
    for (const char* locale : {"C", "de_DE.UTF-8"}) {
      test::ScopedLocale scope(locale);
      ASSERT_TRUE(scope.ok()) << locale << " is missing (scripts/setup makes it)";
      // No expected rating is 1, so a sync that changed nothing cannot pass on the value left by
      // the previous round.
      Rate(item.get(), 1);
      SyncCatalogItemFromXMP(Ctx(), item.get(), settings.get(), nullptr);
      EXPECT_EQ(Rows("SELECT CAST(Rating AS INTEGER) FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)), read)
          << written << " under " << locale;
    }
  }
}

TEST_F(XMPSyncEntries, AWriteAndAReadFireTheirEvents) {
  TOwned<TCatalogItem> main = Catalogued(Picture("e/jpg/main.jpg"));
  TOwned<TCatalogItem> version = Catalogued(Picture("e/raw/version.jpg"));
  ASSERT_TRUE(StoreVersionOf(Ctx(), main.get(), version.get()));
  // The log starts after the stack is built, so events of the setup stay out of it. Each later
  // Take is expected to return only what happened since the one before.
  test::ScriptEventLog log({OnImageMetaUpdated, OnItemStoredToMeta, OnItemReadFromMeta});
  TOwned<TXMPSyncWriteSettings> write = Make<TXMPSyncWriteSettings>();
  SyncCatalogItemToXMP(Ctx(), main.get(), write.get(), false, false);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"OnImageMetaUpdated:Image", "OnItemStoredToMeta:Item"}));
  // One read for each picture of the stack; none for a file that is gone.
  TOwned<TXMPSyncReadSettings> read = Make<TXMPSyncReadSettings>();
  // The read starts from the version, yet the main picture is read as well.
  SyncCatalogItemFromXMP(Ctx(), version.get(), read.get(), nullptr);
  EXPECT_EQ(log.Take(), (std::vector<std::string>{"OnItemReadFromMeta:Item", "OnItemReadFromMeta:Item"}));
  fs::remove(version->FileName);
  SyncCatalogItemFromXMP(Ctx(), main.get(), read.get(), nullptr);
  EXPECT_EQ(log.Take(), std::vector<std::string>{"OnItemReadFromMeta:Item"});
}

TEST_F(XMPSyncEntries, AnOfflineOrMissingFileKeepsTheCategories) {
  const std::string red = Category(keywords, "Red");
  const fs::path file = Picture("o/a.jpg");
  TOwned<TCatalogItem> item = Catalogued(file);
  Assign(item.get(), red);
  fs::remove(file);
  TOwned<TXMPSyncReadSettings> settings = Make<TXMPSyncReadSettings>();
  // Replacing is the mode in which a missing file, taken for a packet without keywords, would
  // strip the item of Red.
  settings->ReplaceLabels = ksReplace;
  SyncCatalogItemFromXMP(Ctx(), item.get(), settings.get(), nullptr);
  EXPECT_EQ(Paths(item->GUID), "Keywords/Red");
}

TEST_F(XMPSyncEntries, AWriteThenAReadChangesNothing) {
  const std::string europe = Category(places, "Europe");
  const std::string paris = Category(europe, "Paris");
  const std::string red = Category(keywords, "Red");
  TOwned<TCatalogItem> item = Catalogued(Picture("rt/a.jpg"));
  item->Rating = 2;
  // The label is Blue while a category is called Red, so a mix-up of label and keyword would show.
  item->ztLabel = "Blue";
  ASSERT_TRUE(SaveCatalogItem(Ctx(), item.get(), false));
  Assign(item.get(), paris);
  Assign(item.get(), red);
  const std::string before = Paths(item->GUID);
  // Replacing: the packet's keywords become the item's (the picture came
  // with keywords of its own).
  TOwned<TXMPSyncWriteSettings> write = Make<TXMPSyncWriteSettings>();
  write->ReplaceKeywords = ksReplace;
  SyncCatalogItemToXMP(Ctx(), item.get(), write.get(), false, false);
  // Merging must not add a second copy and replacing must not lose a category. The second round
  // starts from the result of the first.
  for (const TXMPSyncKeywordSetting mode : {ksMerge, ksReplace}) {
    TOwned<TXMPSyncReadSettings> read = Make<TXMPSyncReadSettings>();
    read->ReplaceLabels = mode;
    read->ReadZCS = true;
    SyncCatalogItemFromXMP(Ctx(), item.get(), read.get(), nullptr);
    EXPECT_EQ(Paths(item->GUID), before) << mode;
    EXPECT_EQ(Rows("SELECT CAST(Rating AS INTEGER), ztLabel FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)), "2|Blue");
  }
}

TEST_F(XMPSyncEntries, AStacksPacketsCarryItsLinks) {
  TOwned<TCatalogItem> main = Catalogued(Picture("s/jpg/main.jpg"));
  TOwned<TCatalogItem> version = Catalogued(Picture("s/raw/version.jpg"));
  // The placeholder is set before StoreVersionOf so that it is there when the version is stored.
  version->PlaceHolders = TCatalogVersionPlaceHolderTypes{phtWebDisplay};
  ASSERT_TRUE(StoreVersionOf(Ctx(), main.get(), version.get()));
  TOwned<TXMPSyncWriteSettings> settings = Make<TXMPSyncWriteSettings>();
  SyncCatalogItemToXMP(Ctx(), main.get(), settings.get(), false, false);
  TOwned<TCatalogItem> stored = Make<TCatalogItem>();
  // The version is loaded again by its GUID, so the expected file name is the one the catalog
  // holds.
  ASSERT_TRUE(LoadItemOrVersionByGUID(Ctx(), version->GUID, stored.get()));
  // FileName stands before VersRef because Exiftool sorts the keys.
  EXPECT_EQ(Exiftool(XMPFile(main.get()), "XMP-zcs:SubVersions"),
            "[{\"FileName\":\"" + stored->FileName + "\",\"VersRef\":\"" + version->GUID + "\"}]");
  const fs::path versionFile = XMPFile(stored.get());
  // Only the main item was passed to the sync, yet the version's own file must carry the link back
  // to it.
  EXPECT_EQ(Exiftool(versionFile, "XMP-zcs:MainVersionFile"),
            "{\"FileName\":\"" + main->FileName + "\",\"MainRef\":\"" + main->GUID + "\"}");
  EXPECT_EQ(Exiftool(versionFile, "XMP-zcs:VersionPlaceHolders"), "[\"web display\"]");
}

}  // namespace
}  // namespace trovisk
