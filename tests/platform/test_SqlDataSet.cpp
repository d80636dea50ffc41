// The SQLite data-set layer against files the sqlite3 shell made and reads.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/SqlDataSet.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

std::string Shell(const fs::path& db, const std::string& sql) {
  EXPECT_TRUE(HaveTool("sqlite3"));
  CommandResult r = RunCommand({"sqlite3", "-batch", db.string(), sql});
  EXPECT_EQ(r.exitCode, 0) << sql;
  return r.output;
}

class SqlDataSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    file = dir / "cat.db";
    Shell(file,
          "CREATE TABLE photos(id INTEGER PRIMARY KEY, name TEXT, rating INTEGER, taken DATETIME, thumb BLOB);"
          "INSERT INTO photos VALUES (1, 'Sunset', 5, 45000.5, x'00FF10'), (2, 'Dog''s day', 3, NULL, NULL),"
          "(3, 'Caf\xC3\xA9', NULL, 45001, NULL);");
    db.Open(file.string(), TSqlDatabase::TOpenMode::ReadWrite);
  }
  TempDir dir;
  fs::path file;
  TSqlDatabase db;
};

TEST_F(SqlDataSetTest, ReadsRowsWithTheirTypes) {
  TSqlDataSet ds(db, "SELECT id, name, rating, taken, thumb FROM photos ORDER BY id");
  EXPECT_FALSE(ds.Active());
  EXPECT_EQ(ds.RecordCount(), 0);
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 3);
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.FieldCount(), 5);
  EXPECT_EQ(ds.FieldName(1), "name");
  EXPECT_EQ(ds.FieldDeclType(3), "DATETIME");
  EXPECT_EQ(ds.FieldByName("NAME").Bytes, "Sunset");
  EXPECT_EQ(ds.FieldByName("taken").FloatValue, 45000.5);
  EXPECT_EQ(ds.FieldByName("thumb").Kind, TSqlValue::Blob);
  EXPECT_EQ(ds.FieldByName("thumb").Bytes, std::string_view("\x00\xFF\x10", 3));
  ASSERT_TRUE(ds.MoveTo(3));
  EXPECT_EQ(ds.FieldByName("name").Bytes, "Caf\xC3\xA9");
  EXPECT_TRUE(ds.FieldByName("rating").IsNull());
  EXPECT_EQ(ds.FieldByName("taken").Kind, TSqlValue::Integer);
  EXPECT_FALSE(ds.MoveTo(4));
  EXPECT_FALSE(ds.MoveTo(0));
  EXPECT_EQ(ds.RecNo(), 3);
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  EXPECT_THROW(ds.Field(0), ESqlError);
  ds.First();
  EXPECT_THROW(ds.FieldByName("nothing"), ESqlError);
  EXPECT_EQ(ds.FieldIndex("nothing"), -1);
}

TEST_F(SqlDataSetTest, ValuesTravelOnlyAsBoundParameters) {
  TSqlDataSet ds(db, "SELECT id FROM photos WHERE name = ?", {TSqlValue("x' OR '1'='1")});
  ds.Open();
  EXPECT_EQ(ds.RecordCount(), 0);
  ds.SetParams({TSqlValue("Dog's day")});
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.Field(0).IntValue, 2);

  EXPECT_EQ(db.Execute("INSERT INTO photos(name, rating) VALUES (?, ?)", {TSqlValue("'); DROP TABLE photos; --"), 4}),
            1);
  EXPECT_EQ(db.LastInsertRowId(), 4);
  EXPECT_EQ(Shell(file, "SELECT count(*) FROM photos; SELECT name FROM photos WHERE id = 4;"),
            "4\n'); DROP TABLE photos; --\n");
}

TEST_F(SqlDataSetTest, RefusesMoreThanOneStatementAndWrongParameterCounts) {
  EXPECT_THROW(db.Execute("DELETE FROM photos; DROP TABLE photos"), ESqlError);
  EXPECT_THROW(db.Execute("DELETE FROM photos WHERE id = ?"), ESqlError);
  EXPECT_THROW(db.Execute("DELETE FROM photos WHERE id = ?", {1, 2}), ESqlError);
  EXPECT_THROW(db.Execute("SELEC nonsense"), ESqlError);
  EXPECT_THROW(db.Execute(""), ESqlError);
  EXPECT_EQ(Shell(file, "SELECT count(*) FROM photos;"), "3\n");
  EXPECT_EQ(db.Execute("DELETE FROM photos WHERE id = ?;\n", {1}), 1);
}

TEST_F(SqlDataSetTest, ACopyOutlivesItsSourceAndKeepsItsOwnCursor) {
  std::unique_ptr<TSqlDataSet> copy;
  {
    TSqlDataSet ds(db, "SELECT name FROM photos ORDER BY id");
    ds.Open();
    ds.MoveTo(2);
    copy = ds.Clone();
    ds.Close();
  }
  db.Close();
  ASSERT_TRUE(copy->Active());
  EXPECT_EQ(copy->RecordCount(), 3);
  EXPECT_EQ(copy->RecNo(), 1);
  EXPECT_TRUE(copy->MoveTo(3));
  EXPECT_EQ(copy->FieldByName("name").Bytes, "Caf\xC3\xA9");
  EXPECT_THROW(copy->Open(), ESqlError) << "a copy has no connection";
}

TEST_F(SqlDataSetTest, ReadOnlyAndDefensiveConnections) {
  TSqlDatabase ro;
  ro.Open(file.string(), TSqlDatabase::TOpenMode::ReadOnly);
  EXPECT_THROW(ro.Execute("DELETE FROM photos"), ESqlError);
  // a connection cannot be talked into rewriting the schema table
  db.Execute("PRAGMA writable_schema = ON");
  EXPECT_THROW(db.Execute("UPDATE sqlite_schema SET sql = 'x'"), ESqlError);
  EXPECT_THROW(db.Execute("SELECT load_extension('/nonexistent')"), ESqlError);
  TSqlDatabase missing;
  EXPECT_THROW(missing.Open((dir / "none.db").string(), TSqlDatabase::TOpenMode::ReadWrite), ESqlError);
  EXPECT_FALSE(missing.IsOpen());
  TSqlDataSet unconnected;
  EXPECT_THROW(unconnected.Open(), ESqlError);
}

TEST(SqlIdentifier, AcceptsPlainNamesOnly) {
  for (std::string ok : {"photos", "_x", "Col9"}) EXPECT_EQ(SqlIdentifier(ok), ok);
  for (std::string bad : {"", "9a", "a b", "x;--", "a\"b", "n\xC3\xA9"}) EXPECT_THROW(SqlIdentifier(bad), ESqlError);
}

}  // namespace
