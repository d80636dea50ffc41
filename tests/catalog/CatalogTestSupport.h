#pragma once
// What the catalog suites share: a private home with its own settings, the
// scripted dialogs, catalog files in a temporary folder and their reading by
// the sqlite3 shell and python's sqlite3; the units started over a private
// home with the catalog folder in it, a listing of every file below a folder,
// and djpeg's pixels of a picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalog/uCatalog.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"
#include "platform/SqlDataSet.h"

namespace trovisk::test {

// The shipped empty catalog of the build tree's program folder.
inline fs::path CatalogTemplate() { return BinaryDir("share/trovisk/Catalog/zelto.zticat.empty"); }

// What the sqlite3 shell prints for Sql run on the file (a failure fails the test).
inline std::string Sqlite(const fs::path& File, const std::string& Sql) {
  EXPECT_TRUE(HaveTool("sqlite3"));
  CommandResult r = RunCommand({"sqlite3", "-batch", File.string(), Sql});
  EXPECT_EQ(r.exitCode, 0) << Sql;
  return r.output;
}

// The file's schema as tests/catalog/schema_dump.py prints it.
inline std::string SchemaDump(const fs::path& File) {
  CommandResult r = RunCommand({"/usr/bin/python3", SourceDir("tests/catalog/schema_dump.py").string(), File.string()});
  EXPECT_EQ(r.exitCode, 0) << File;
  return r.output;
}

class CatalogTest : public ::testing::Test {
protected:
  CatalogTest() { SetStoreApplication("TroviskCatalogTest"); }
  ~CatalogTest() override {
    db.Close();
    SetStoreApplication("");
  }
  // A copy of the template in the temporary folder, opened on db.
  void OpenTemplateCopy() {
    fs::copy_file(CatalogTemplate(), file, fs::copy_options::overwrite_existing);
    Reopen();
  }
  // As the data module opens a catalog: in write-ahead logging, synced at
  // checkpoints.
  void Reopen() {
    db.Close();
    db.Open(file.string(), TSqlDatabase::TOpenMode::ReadWrite);
    db.UseWriteAheadLog();
    db.Execute("PRAGMA synchronous = NORMAL");
  }

  ScopedHome home;
  TempDir dir;
  fs::path file = dir / "zelto.zticat";
  TScriptedDialogs dialogs;
  ScopedDialogs scoped{dialogs};
  TSqlDatabase db;
};


// The public, model and catalog units started; CatalogPath is the private
// home's catalog folder at storage level 3.
struct StartedCatalogUnit {
  ScopedHome home;
  StartedCatalogUnit() {
    StartPublicUnit();
    InitModelUnit();
    InitCatalogUnit();
    CatalogPath = (home.path() / "Catalog").string();
    CatalogThumbStorageLevel = 3;
  }
  ~StartedCatalogUnit() {
    DoneCatalogUnit();
    DoneModelUnit();
    EndPublicUnit();
  }
  fs::path Catalog() const { return CatalogPath; }
};

// Every entry below Root (folders with a trailing "/"), with the size of files.
inline std::map<std::string, uintmax_t> Listing(const fs::path& Root) {
  std::map<std::string, uintmax_t> entries;
  std::error_code ec;
  if (!fs::exists(Root, ec)) return entries;
  for (auto it = fs::recursive_directory_iterator(Root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = fs::relative(it->path(), Root).string();
    if (it->is_directory()) entries[name + "/"] = 0;
    else entries[name] = it->is_regular_file() ? it->file_size() : 0;
  }
  return entries;
}

// The picture's pixels as djpeg decodes them (a binary PPM).
inline std::string DjpegPixels(const fs::path& Jpeg) {
  const CommandResult r = RunCommand({"djpeg", "-pnm", Jpeg.string()});
  EXPECT_EQ(r.exitCode, 0) << Jpeg;
  return r.output;
}

}  // namespace trovisk::test
