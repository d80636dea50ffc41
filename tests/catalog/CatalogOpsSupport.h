#pragma once
// The item, category and version operations under test: a current catalog
// made from the hand-written schema in a private catalog folder, the data
// module opened on it the whole way, rows put in and read back by the
// sqlite3 shell.

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "DataModuleTestSupport.h"
#include "catalog/uCatalog.h"
#include "catalog/ztDataModule.h"
#include "catalog/ztDataModuleSchema.h"
#include "common/TestSupport.h"
#include "foundation/uPublic.h"

namespace trovisk::test {

// Text as an SQL literal for the shell: in single quotes, quotes doubled.
inline std::string Q(const std::string& Text) {
  std::string out = "'";
  for (const char c : Text) out += c == '\'' ? std::string("''") : std::string(1, c);
  return out + "'";
}

class CatalogOps : public ::testing::Test {
protected:
  CatalogOps() {
    InitCatalogUnit();
    fs::create_directories(CatalogPath);
    file = fs::path(CatalogPath) / DefaultCatalogName;
    {
      TSqlDatabase db;
      db.Open(file.string(), TSqlDatabase::TOpenMode::Create);
      CreateCatalogSchema(db);
      db.UseWriteAheadLog();
    }
    module = TZTDM::CreateAsync(false);
  }
  ~CatalogOps() override {
    module.reset();
    DoneCatalogUnit();
  }

  // Runs Statements on the catalog in the sqlite3 shell; what it prints.
  std::string Sql(const std::string& Statements) const { return Sqlite(file, Statements); }
  // The rows of Query, one a line, columns separated by "|".
  std::string Rows(const std::string& Query) const { return Sql(Query + ";"); }

  // A catalog item of the file on the fixed medium, not yet stored.
  static TOwned<TCatalogItem> ItemOf(const std::string& FileName, const std::string& GUID = {}) {
    TOwned<TCatalogItem> item = Make<TCatalogItem>();
    item->FileName = FileName;
    if (!GUID.empty()) item->GUID = GUID;
    return item;
  }
  static TOwned<TCatalogItemProp> PropOf(const std::string& GUID, const std::string& Name = {},
                                         const std::string& Value = {}) {
    TOwned<TCatalogItemProp> prop = Make<TCatalogItemProp>();
    prop->GUID = GUID;
    prop->PropName = Name;
    prop->PropValue = Value;
    return prop;
  }
  // A picture file of Size bytes in the temporary folder.
  std::string Picture(const std::string& Name, size_t Size = 10) const {
    const fs::path path = dir / Name;
    fs::create_directories(path.parent_path());
    WriteFileBytes(path, std::string(Size, 'x'));
    return path.string();
  }

  DataModuleUnits units;
  TempDir dir;
  fs::path file;
  std::unique_ptr<TZTDM> module;
};

}  // namespace trovisk::test
