#pragma once
// The catalog/XMP sync suites' fixture: a catalog engine with the XMP
// definitions built, pictures copied from exiftool's XMP.jpg, category rows
// and the item's categories read back as paths.
#include <filesystem>
#include <string>

#include "CatalogEngineSupport.h"
#include "catalog/uCatalogXMPSync.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::test {

class XMPSyncCatalog : public CatalogEngine {
protected:
  XMPSyncCatalog() { BuildXmpDefinitionModel(false); }

  // A copy of exiftool's XMP.jpg at Relative below the temporary folder.
  std::filesystem::path Picture(const std::string& Relative) {
    const std::filesystem::path to = dir / Relative;
    std::filesystem::create_directories(to.parent_path());
    std::filesystem::copy_file(test::TestData("exiftool/XMP.jpg"), to, std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(to, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    return to;
  }
  TOwned<TCatalogItem> Catalogued(const std::filesystem::path& File) {
    TOwned<TCatalogItem> item = Make<TCatalogItem>();
    EXPECT_TRUE(catalog::CatalogFile(Ctx(), File.string(), item.get(), false)) << File;
    return item;
  }
  // A category row below Parent; its GUID.
  std::string Category(const std::string& Parent, const std::string& Name, const std::string& Value = "") {
    const std::string guid = CreateGUIDText();
    Sql("INSERT INTO ztProp (GUID, ParentGUID, PropName, PropValue) VALUES (" + test::Quoted(guid) + ", " + test::Quoted(Parent) +
        ", " + test::Quoted(Name) + ", " + test::Quoted(Value) + ");");
    return guid;
  }
  void Assign(TCatalogItem* Item, const std::string& GUID) {
    TOwned<TCatalogItemProp> prop = PropOf(GUID);
    ASSERT_TRUE(catalog::AssignCategory(Ctx(), Item, prop.get(), false, false));
  }
  // The item's categories as "Tree/Level/Name" paths in order, joined by "|".
  std::string Paths(const std::string& ItemGUID) {
    return Rows(
        "WITH RECURSIVE chain(guid, path) AS ("
        " SELECT p.ParentGUID, p.PropName FROM ztCatalogItemDefinition d JOIN ztProp p ON p.GUID = d.GUID"
        " WHERE d.CatalogItemGUID = " + test::Quoted(ItemGUID) +
        " UNION ALL SELECT p.ParentGUID, p.PropName || '/' || c.path FROM chain c JOIN ztProp p ON p.GUID = c.guid)"
        " SELECT group_concat(path, '|') FROM (SELECT COALESCE(t.CategoryName || '/', '') || c.path AS path"
        " FROM chain c LEFT JOIN ztPropCategory t ON t.GUID = c.guid"
        " WHERE NOT EXISTS (SELECT 1 FROM ztProp p WHERE p.GUID = c.guid) ORDER BY path)");
  }
  std::string Count(const std::string& Query) { return Rows("SELECT count(*) FROM " + Query); }
  // What the shell printed, without its line break.
  std::string Rows(const std::string& Query) const {
    std::string out = CatalogEngine::Rows(Query);
    while (!out.empty() && out.back() == '\n') out.pop_back();
    return out;
  }

  const std::string keywords = catalog::RootTreeGUIDs[citKeyWord];
  const std::string places = catalog::RootTreeGUIDs[citPlaces];
  ScopedDefinitionModel definitions_;
};

}  // namespace trovisk::test
