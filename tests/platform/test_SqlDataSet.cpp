// The SQLite data-set layer against files the sqlite3 shell made and reads.
#include <gtest/gtest.h>
#include <sqlite3.h>

#include "common/TestSupport.h"
#include "platform/SqlDataSet.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Runs SQL in a separate sqlite3 process, which sees only what is committed to the file. Each row
// ends with a line break and columns are joined by a bar. A failing command marks the test as
// failed but does not stop it.
std::string Shell(const fs::path& db, const std::string& sql) {
  EXPECT_TRUE(HaveTool("sqlite3"));
  CommandResult r = RunCommand({"sqlite3", "-batch", db.string(), sql});
  EXPECT_EQ(r.exitCode, 0) << sql;
  return r.output;
}

// Gives each test its own file with three rows. Members are destroyed in reverse order, so the
// connection goes before the folder that holds its file.
class SqlDataSetTest : public ::testing::Test {
protected:
  void SetUp() override {
    file = dir / "cat.db";
    Shell(file,
          "CREATE TABLE photos(id INTEGER PRIMARY KEY, name TEXT, rating INTEGER, taken DATETIME, thumb BLOB);"
          "INSERT INTO photos VALUES (1, 'Sunset', 5, 45000.5, x'00FF10'), (2, 'Dog''s day', 3, NULL, NULL),"
          "(3, 'Caf\xC3\xA9', NULL, 45001, NULL);");
    // ReadWrite does not create a missing file, so the shell has to make it first.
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
  // Records count from 1, and opening stands on the first.
  EXPECT_EQ(ds.RecNo(), 1);
  EXPECT_EQ(ds.FieldCount(), 5);
  EXPECT_EQ(ds.FieldName(1), "name");
  EXPECT_EQ(ds.FieldDeclType(3), "DATETIME");
  EXPECT_EQ(ds.FieldByName("NAME").Bytes, "Sunset");
  EXPECT_EQ(ds.FieldByName("taken").FloatValue, 45000.5);
  EXPECT_EQ(ds.FieldByName("thumb").Kind, TSqlValue::Blob);
  // The blob starts with a zero byte, so the expected view needs its explicit length.
  EXPECT_EQ(ds.FieldByName("thumb").Bytes, std::string_view("\x00\xFF\x10", 3));
  ASSERT_TRUE(ds.MoveTo(3));
  EXPECT_EQ(ds.FieldByName("name").Bytes, "Caf\xC3\xA9");
  EXPECT_TRUE(ds.FieldByName("rating").IsNull());
  // A DATETIME column has numeric affinity: 45001 is stored as an integer but 45000.5 as a float.
  // Code reading dates must accept both kinds.
  EXPECT_EQ(ds.FieldByName("taken").Kind, TSqlValue::Integer);
  EXPECT_FALSE(ds.MoveTo(4));
  EXPECT_FALSE(ds.MoveTo(0));
  // A refused move leaves the cursor where it was.
  EXPECT_EQ(ds.RecNo(), 3);
  ds.Next();
  EXPECT_TRUE(ds.Eof());
  // Past the last row there is no current record to take a field from. First() below returns to a
  // row, so the next throw is due to the unknown name alone.
  EXPECT_THROW(ds.Field(0), ESqlError);
  ds.First();
  EXPECT_THROW(ds.FieldByName("nothing"), ESqlError);
  EXPECT_EQ(ds.FieldIndex("nothing"), -1);
}

TEST_F(SqlDataSetTest, ValuesTravelOnlyAsBoundParameters) {
  // Pasted into the statement, this text would make the condition true for all three rows; as a
  // bound value it is just a name nobody has.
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
  // SQLite itself would treat an unbound parameter as NULL and run the statement; this layer
  // refuses it.
  EXPECT_THROW(db.Execute("DELETE FROM photos WHERE id = ?"), ESqlError);
  EXPECT_THROW(db.Execute("DELETE FROM photos WHERE id = ?", {1, 2}), ESqlError);
  EXPECT_THROW(db.Execute("SELEC nonsense"), ESqlError);
  EXPECT_THROW(db.Execute(""), ESqlError);
  // Still three rows: the first DELETE did not run before the second statement was refused.
  EXPECT_EQ(Shell(file, "SELECT count(*) FROM photos;"), "3\n");
  // One trailing semicolon and white space do not count as a second statement.
  EXPECT_EQ(db.Execute("DELETE FROM photos WHERE id = ?;\n", {1}), 1);
}

TEST_F(SqlDataSetTest, ACopyOutlivesItsSourceAndKeepsItsOwnCursor) {
  std::unique_ptr<TSqlDataSet> copy;
  {
    TSqlDataSet ds(db, "SELECT name FROM photos ORDER BY id");
    ds.Open();
    ds.MoveTo(2);
    // The source stands on row 2, but the copy starts at row 1. It holds the rows itself, so
    // closing the source and then the connection does not affect it.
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
  // A failed open leaves the object closed.
  EXPECT_FALSE(missing.IsOpen());
  TSqlDataSet unconnected;
  EXPECT_THROW(unconnected.Open(), ESqlError);
}

TEST_F(SqlDataSetTest, NamedParametersBindByNameOnly) {
  // To SQLite :AName and :aname are two parameters, but names match here without regard to case
  // and the leading colon is optional, so one value fills both. Only row 1 matches, as no name is
  // "Sunset!".
  EXPECT_EQ(db.Execute("UPDATE photos SET rating = :ARating WHERE name = :AName OR name = :aname || '!'",
                       TSqlNamedParams{{"aname", "Sunset"}, {":ARATING", 1}}),
            1);
  TSqlDataSet ds(db, "SELECT id FROM photos WHERE rating = :ARating ORDER BY id");
  ds.SetParam("ARating", 1);
  ds.Open();
  ASSERT_EQ(ds.RecordCount(), 1);
  EXPECT_EQ(ds.Field(0).IntValue, 1);
  ds.SetParam("ARating", 3);  // replaces the value given before
  ds.Open();
  EXPECT_EQ(ds.Field(0).IntValue, 2);
  // A missing value, a value the statement has no place for, a "?" among names.
  for (auto [sql, params] : std::vector<std::pair<std::string, TSqlNamedParams>>{
           {"DELETE FROM photos WHERE id = :AId OR name = :AName", {{"AId", 1}}},
           {"DELETE FROM photos WHERE id = :AId", {{"AId", 1}, {"AName", "x"}}},
           {"DELETE FROM photos WHERE id = :AId OR id = ?", {{"AId", 1}}}})
    EXPECT_THROW(db.Execute(sql, params), ESqlError) << sql;
  // None of the refused deletes ran. The ratings are now 1, 3 and NULL, and sum skips the NULL.
  EXPECT_EQ(Shell(file, "SELECT count(*), sum(rating) FROM photos;"), "3|4\n");
}

TEST_F(SqlDataSetTest, ForeignKeysActOnEveryConnectionUnlessSwitchedOff) {
  db.Execute("CREATE TABLE albums(id INTEGER PRIMARY KEY)");
  db.Execute("CREATE TABLE members(album INTEGER REFERENCES albums(id) ON DELETE CASCADE)");
  db.Execute("INSERT INTO albums VALUES (1), (2)");
  db.Execute("INSERT INTO members VALUES (1), (1), (2)");
  // SQLite keeps this setting per connection, not in the file, so each connection has to set it
  // for itself.
  EXPECT_TRUE(db.ForeignKeys());
  EXPECT_THROW(db.Execute("INSERT INTO members VALUES (9)"), ESqlError);
  // The count covers only the album; the two members removed by the cascade are not in it.
  EXPECT_EQ(db.Execute("DELETE FROM albums WHERE id = 1"), 1);
  EXPECT_EQ(Shell(file, "SELECT count(*) FROM members;"), "1\n");
  db.BeginTransaction();
  EXPECT_THROW(db.SetForeignKeys(false), ESqlError) << "SQLite would ignore it here";
  db.Rollback();
  db.SetForeignKeys(false);
  db.Execute("DELETE FROM albums");
  // With the checks off there is no cascade, so the member of album 2 stays behind without its
  // album.
  EXPECT_EQ(Shell(file, "SELECT count(*) FROM members;"), "1\n");
  TSqlDatabase other;
  other.Open(file.string(), TSqlDatabase::TOpenMode::ReadWrite);
  EXPECT_TRUE(other.ForeignKeys());
}

TEST_F(SqlDataSetTest, SavepointsUndoTheirOwnPartAndImmediateWritersWaitAtBegin) {
  // With the write-ahead log, the shell can read below while this connection holds the write lock.
  ASSERT_TRUE(db.UseWriteAheadLog());
  EXPECT_EQ(Shell(file, "PRAGMA journal_mode;"), "wal\n");
  // Immediate takes the write lock at BEGIN instead of at the first write.
  db.BeginTransaction(TSqlDatabase::TTransactionKind::Immediate);
  EXPECT_TRUE(db.InTransaction());
  db.Savepoint("s1");
  db.Execute("DELETE FROM photos WHERE id = 1");
  // Releasing keeps the deletion as part of the outer transaction, so photo 1 goes at the commit.
  db.ReleaseSavepoint("s1");
  db.Savepoint("s2");
  db.Execute("DELETE FROM photos WHERE id = 2");
  db.RollbackToSavepoint("s2");
  // Rolling back to a savepoint undoes its changes but leaves it in place, so it still has to be
  // released.
  db.ReleaseSavepoint("s2");
  // A savepoint name cannot be bound as a parameter and becomes part of the SQL text, so only
  // plain names pass.
  EXPECT_THROW(db.Savepoint("s;x"), ESqlError);

  // Another writer fails at its BEGIN after its busy time-out; readers go on.
  TSqlDatabase other;
  other.Open(file.string(), TSqlDatabase::TOpenMode::ReadWrite);
  other.SetBusyTimeout(20);
  EXPECT_EQ(other.BusyTimeout(), 20);
  // Caught by hand so that the fields of the error can be checked; reaching the line after the
  // call counts as a failure.
  try {
    other.BeginTransaction(TSqlDatabase::TTransactionKind::Immediate);
    ADD_FAILURE() << "no lock";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.PrimaryCode(), SQLITE_BUSY);
    EXPECT_FALSE(e.TransactionEnded);
  }
  EXPECT_FALSE(other.InTransaction());
  // The deletion of photo 1 is not committed yet, so other connections still see three rows.
  EXPECT_EQ(Shell(file, "SELECT count(*) FROM photos;"), "3\n");
  db.Commit();
  EXPECT_FALSE(db.InTransaction());
  EXPECT_EQ(Shell(file, "SELECT group_concat(id) FROM photos;"), "2,3\n");
}

TEST_F(SqlDataSetTest, AnErrorTellsWhetherItEndedTheTransaction) {
  db.Execute("CREATE TABLE big(b BLOB)");
  db.Execute("CREATE UNIQUE INDEX big_b ON big(b)");
  TSqlDataSet pages(db, "PRAGMA page_count");
  pages.Open();
  // Counted after the table and index exist, so the limit leaves room for two more pages: enough
  // for the tiny row, far too little for the 100000-byte blob. The limit holds for this connection
  // only.
  db.Execute("PRAGMA max_page_count = " + std::to_string(pages.Field(0).IntValue + 2));
  db.BeginTransaction(TSqlDatabase::TTransactionKind::Immediate);
  db.Execute("INSERT INTO big VALUES (x'01')");
  try {
    db.Execute("INSERT INTO big VALUES (x'01')");
    ADD_FAILURE() << "duplicate stored";
  } catch (const ESqlError& e) {
    // A constraint error undoes just the failing statement; the transaction and its first row live
    // on.
    EXPECT_EQ(e.PrimaryCode(), SQLITE_CONSTRAINT);
    EXPECT_FALSE(e.TransactionEnded);
  }
  EXPECT_TRUE(db.InTransaction());
  try {
    db.Execute("INSERT INTO big VALUES (zeroblob(100000))");
    ADD_FAILURE() << "the file grew past its limit";
  } catch (const ESqlError& e) {
    EXPECT_EQ(e.PrimaryCode(), SQLITE_FULL);
    // SQLite may or may not roll back by itself when the file is full. Either is accepted, as long
    // as the flag agrees with the connection's state.
    EXPECT_EQ(e.TransactionEnded, !db.InTransaction());
  }
  // After an automatic rollback there is no transaction left, and a second ROLLBACK would be an
  // error.
  if (db.InTransaction()) db.Rollback();
  EXPECT_EQ(Shell(file, "SELECT count(*) FROM big;"), "0\n");
}

TEST_F(SqlDataSetTest, FunctionsOfTheProgramRunInItsStatementsOnly) {
  db.CreateFunction("name_len", 1, [](const std::vector<TSqlValue>& a) -> TSqlValue {
    // An exception thrown in here reaches the caller of Execute as ESqlError, as the NULL argument
    // below shows.
    if (a[0].IsNull()) throw std::runtime_error("no name");
    // Counts bytes, not characters: "Sunset" gives 6 and "Dog's day" 9.
    return static_cast<int64_t>(a[0].Bytes.size());
  });
  EXPECT_EQ(db.Execute("UPDATE photos SET rating = name_len(name) WHERE id < 3"), 2);
  EXPECT_EQ(Shell(file, "SELECT group_concat(rating) FROM photos;"), "6,9\n");
  EXPECT_THROW(db.Execute("UPDATE photos SET rating = name_len(NULL)"), ESqlError);
  // A view or trigger of the file cannot call it.
  db.Execute("CREATE VIEW lens AS SELECT name_len(name) AS n FROM photos");
  // SQLite does not resolve a view's functions when the view is created, so the refusal comes only
  // when it is queried.
  TSqlDataSet ds(db, "SELECT n FROM lens");
  EXPECT_THROW(ds.Open(), ESqlError);
}

// Semicolons inside strings, comments and trigger bodies do not split. Pieces with nothing but
// comments or white space are dropped, leading white space stays with its statement, and a last
// statement needs no semicolon.
TEST(SplitSqlScript, EndsStatementsWhereSQLiteWould) {
  const std::vector<std::pair<std::string, std::vector<std::string>>> cases = {
      {"", {}},
      {"-- only a comment\n;\n/* and another */", {}},
      {"CREATE TABLE a(x); INSERT INTO a VALUES ('x;y');", {"CREATE TABLE a(x);", " INSERT INTO a VALUES ('x;y');"}},
      {"-- a; b\nSELECT 1;\nSELECT 2", {"-- a; b\nSELECT 1;", "\nSELECT 2"}},
      {"CREATE TRIGGER t AFTER INSERT ON a BEGIN DELETE FROM a; SELECT 1; END;\n",
       {"CREATE TRIGGER t AFTER INSERT ON a BEGIN DELETE FROM a; SELECT 1; END;"}},
  };
  for (const auto& [script, statements] : cases) EXPECT_EQ(SplitSqlScript(script), statements) << script;
}

// Returns the name unchanged or throws. Letters, digits and underscores pass, but not a leading
// digit, an empty name or a letter outside ASCII.
TEST(SqlIdentifier, AcceptsPlainNamesOnly) {
  for (std::string ok : {"photos", "_x", "Col9"}) EXPECT_EQ(SqlIdentifier(ok), ok);
  for (std::string bad : {"", "9a", "a b", "x;--", "a\"b", "n\xC3\xA9"}) EXPECT_THROW(SqlIdentifier(bad), ESqlError);
}

}  // namespace
