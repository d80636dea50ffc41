// The sync's entries on real catalogs and real packets: an item written to
// its picture's XMP file (read by exiftool and exiv2), read back from a file
// exiftool wrote, a stack's packets, and a write followed by a read.
#include <gtest/gtest.h>

#include <filesystem>

#include "CatalogEngineSupport.h"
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

class XMPSyncEntries : public test::CatalogEngine {
protected:
  XMPSyncEntries() { BuildXmpDefinitionModel(false); }

  fs::path Picture(const std::string& Relative) {
    const fs::path to = dir / Relative;
    fs::create_directories(to.parent_path());
    fs::copy_file(test::TestData("exiftool/XMP.jpg"), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
  }
  TOwned<TCatalogItem> Catalogued(const fs::path& File) {
    TOwned<TCatalogItem> item = Make<TCatalogItem>();
    EXPECT_TRUE(CatalogFile(Ctx(), File.string(), item.get(), false)) << File;
    return item;
  }
  std::string Category(const std::string& Parent, const std::string& Name, const std::string& Value = "") {
    const std::string guid = CreateGUIDText();
    Sql("INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue) VALUES (" + Quoted(guid) + ", " + Quoted(Parent) +
        ", " + Quoted(Name) + ", " + Quoted(Value) + ");");
    return guid;
  }
  void Assign(TCatalogItem* Item, const std::string& GUID) {
    TOwned<TCatalogItemProp> prop = PropOf(GUID);
    ASSERT_TRUE(AssignCategory(Ctx(), Item, prop.get(), false, false));
  }
  std::string Rows(const std::string& Query) const {
    std::string out = CatalogEngine::Rows(Query);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  std::string Paths(const std::string& ItemGUID) {
    return Rows(
        "WITH RECURSIVE chain(guid, path) AS ("
        " SELECT p.ParentGUID, p.PropName FROM ztCatalogItemDefinition d JOIN ztProp p ON p.GUID = d.GUID"
        " WHERE d.CatalogItemGUID = " + Quoted(ItemGUID) +
        " UNION ALL SELECT p.ParentGUID, p.PropName || '/' || c.path FROM chain c JOIN ztProp p ON p.GUID = c.guid)"
        " SELECT group_concat(path, '|') FROM (SELECT COALESCE(t.CategoryName || '/', '') || c.path AS path"
        " FROM chain c LEFT JOIN ztPropCategory t ON t.GUID = c.guid"
        " WHERE NOT EXISTS (SELECT 1 FROM ztProp p WHERE p.GUID = c.guid) ORDER BY path)");
  }
  // exiftool's reading of one tag of the file, as -j -struct gives it
  // (python's json, compact).
  static std::string Exiftool(const fs::path& File, const std::string& Tag) {
    const test::CommandResult r = test::RunCommand(
        {"/usr/bin/python3", "-c",
         "import json,subprocess,sys\n"
         "d=json.loads(subprocess.run(['exiftool','-j','-struct','-'+sys.argv[2],sys.argv[1]],"
         "capture_output=True,text=True).stdout)[0]\n"
         "k=sys.argv[2].split(':')[-1]\n"
         "print(json.dumps(d.get(k),separators=(',',':'),sort_keys=True))\n",
         File.string(), Tag});
    std::string out = r.output;
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }
  static std::string XMPFile(const TCatalogItem* Item) { return Item->GetWritableXMPFileName(); }

  const std::string keywords = RootTreeGUIDs[citKeyWord];
  const std::string places = RootTreeGUIDs[citPlaces];
  test::ScopedDefinitionModel definitions_;
};

TEST_F(XMPSyncEntries, AnItemIsWrittenAsExiftoolAndExiv2ReadIt) {
  const std::string europe = Category(places, "Europe");
  const std::string paris = Category(europe, "Paris");
  const std::string smith = Category(keywords, "Smith, John");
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
  EXPECT_NE(original.find("\"Smith, John\""), std::string::npos) << original;
  EXPECT_NE(original.find("\"Paris\""), std::string::npos) << original;
  EXPECT_EQ(original.find("Secret"), std::string::npos) << original;
  EXPECT_EQ(Exiftool(file, "XMP-xmp:Rating"), "3");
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
  EXPECT_TRUE(replaced == "[\"Paris\",\"Smith, John\"]" || replaced == "[\"Smith, John\",\"Paris\"]") << replaced;

  // Dotted below Places: only that tree's categories, without its name.
  settings->MapDotted = true;
  settings->StoreCategoryGUID = places;
  SyncCatalogItemToXMP(Ctx(), item.get(), settings.get(), false, false);
  EXPECT_EQ(Exiftool(file, "XMP-dc:Subject"), "[\"Europe.Paris\"]");
  EXPECT_EQ(Rows("SELECT CAST(ztInSync AS INTEGER) FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)), "1");
}

TEST_F(XMPSyncEntries, AFileExiftoolWroteIsRead) {
  const fs::path file = Picture("r/a.jpg");
  TOwned<TCatalogItem> item = Catalogued(file);
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Subject=Places.Europe.Paris",
                              "-XMP-xmp:Rating=3.6", "-XMP-xmp:Label=Red", file.string()})
                .exitCode,
            0);
  TOwned<TXMPSyncReadSettings> settings = Make<TXMPSyncReadSettings>();
  settings->MapDotted = true;
  settings->StoreCategoryGUID = "none";
  SyncCatalogItemFromXMP(Ctx(), item.get(), settings.get(), nullptr);
  EXPECT_EQ(Paths(item->GUID), "Places/Europe/Paris");
  EXPECT_EQ(Rows("SELECT CAST(Rating AS INTEGER), ztLabel, CAST(ztInSync AS INTEGER) FROM ztCatalogItem WHERE GUID = " + Quoted(item->GUID)),
            "4|Red|1");
  EXPECT_EQ(Rows("SELECT count(*) FROM ztProp WHERE PropName = 'Places.Europe.Paris'"), "0");
}

TEST_F(XMPSyncEntries, AnOfflineOrMissingFileKeepsTheCategories) {
  const std::string red = Category(keywords, "Red");
  const fs::path file = Picture("o/a.jpg");
  TOwned<TCatalogItem> item = Catalogued(file);
  Assign(item.get(), red);
  fs::remove(file);
  TOwned<TXMPSyncReadSettings> settings = Make<TXMPSyncReadSettings>();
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
  version->PlaceHolders = TCatalogVersionPlaceHolderTypes{phtWebDisplay};
  ASSERT_TRUE(StoreVersionOf(Ctx(), main.get(), version.get()));
  TOwned<TXMPSyncWriteSettings> settings = Make<TXMPSyncWriteSettings>();
  SyncCatalogItemToXMP(Ctx(), main.get(), settings.get(), false, false);
  TOwned<TCatalogItem> stored = Make<TCatalogItem>();
  ASSERT_TRUE(LoadItemOrVersionByGUID(Ctx(), version->GUID, stored.get()));
  EXPECT_EQ(Exiftool(XMPFile(main.get()), "XMP-zcs:SubVersions"),
            "[{\"FileName\":\"" + stored->FileName + "\",\"VersRef\":\"" + version->GUID + "\"}]");
  const fs::path versionFile = XMPFile(stored.get());
  EXPECT_EQ(Exiftool(versionFile, "XMP-zcs:MainVersionFile"),
            "{\"FileName\":\"" + main->FileName + "\",\"MainRef\":\"" + main->GUID + "\"}");
  EXPECT_EQ(Exiftool(versionFile, "XMP-zcs:VersionPlaceHolders"), "[\"web display\"]");
}

}  // namespace
}  // namespace trovisk
