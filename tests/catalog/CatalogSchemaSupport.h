#pragma once
// What the catalog schema suites share: a private home with its own
// settings, the scripted dialogs, catalog files in a temporary folder, and
// their reading by the sqlite3 shell and python's sqlite3.

#include <gtest/gtest.h>

#include <string>

#include "common/TestSupport.h"
#include "foundation/omPublic.h"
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

}  // namespace trovisk::test
