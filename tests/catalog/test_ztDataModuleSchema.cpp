// The catalog's schema: the hand-written one and the one the upgrade chain
// makes of the shipped template, read back by python's sqlite3 and the
// sqlite3 shell.
#include <gtest/gtest.h>

#include "CatalogSchemaSupport.h"
#include "catalog/ztDataModuleSchema.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

using CatalogSchemaTest = CatalogTest;

TEST_F(CatalogSchemaTest, TheWrittenSchemaAndTheUpgradedTemplateAreOne) {
  const std::string expected = ReadFileBytes(SourceDir("tests/catalog/CatalogSchema.dump"));
  ASSERT_FALSE(expected.empty());

  fs::path written = dir / "written.zticat";
  {
    TSqlDatabase fresh;
    fresh.Open(written.string());
    CreateCatalogSchema(fresh);
  }
  EXPECT_EQ(SchemaDump(written), expected);
  EXPECT_EQ(Sqlite(written, "PRAGMA integrity_check; PRAGMA foreign_key_check; SELECT VersionNr FROM ztVersionInfo; "
                            "SELECT count(*) FROM ztUser;"),
            "ok\n2709.0\n1\n");

  OpenTemplateCopy();
  EXPECT_EQ(ReadCatalogVersion(db), 0) << "the template has no version table";
  UpgradeCatalogSchema(db);
  db.Close();
  EXPECT_EQ(SchemaDump(file), expected);
  EXPECT_EQ(Sqlite(file, "PRAGMA integrity_check; PRAGMA foreign_key_check; SELECT VersionNr FROM ztVersionInfo;"),
            "ok\n2709.0\n");
}

TEST_F(CatalogSchemaTest, OnlyAMissingVersionTableReadsAsVersionZero) {
  OpenTemplateCopy();
  EXPECT_EQ(ReadCatalogVersion(db), 0);
  db.Execute("CREATE TABLE ztVersionInfo (VersionNr REAL)");
  EXPECT_EQ(ReadCatalogVersion(db), CatalogVersionWithoutRow);
  db.Execute("INSERT INTO ztVersionInfo VALUES (2650)");
  EXPECT_EQ(ReadCatalogVersion(db), 2650);

  // Locked by another writer (readers wait in a file without a log): the
  // read fails after the busy time-out instead of reading 0 and starting over.
  db.Execute("PRAGMA journal_mode = DELETE");
  TSqlDatabase other;
  other.Open(file.string(), TSqlDatabase::TOpenMode::ReadWrite);
  other.Execute("BEGIN EXCLUSIVE");
  db.SetBusyTimeout(10);
  try {
    ReadCatalogVersion(db);
    ADD_FAILURE() << "read through the lock";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.PrimaryCode(), 5 /* SQLITE_BUSY */) << e.what();
  }
  other.Rollback();
  EXPECT_EQ(ReadCatalogVersion(db), 2650);

  WriteFileBytes(dir / "noise.zticat", std::string(4096, '\x5a'));
  TSqlDatabase noise;
  noise.Open((dir / "noise.zticat").string(), TSqlDatabase::TOpenMode::ReadWrite);
  EXPECT_THROW(ReadCatalogVersion(noise), ESqlError);
}

}  // namespace
