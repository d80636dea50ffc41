// A connection keeps its statements prepared between runs: what a kept
// statement gives must be what a fresh one would, after the schema changed
// under it, with other values, and once more statements ran than it keeps.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "platform/SqlDataSet.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Every row as "name=value" pairs.
std::string Rows(TSqlDataSet& Ds) {
  std::string out;
  for (Ds.First(); !Ds.Eof(); Ds.Next()) {
    for (int c = 0; c < Ds.FieldCount(); ++c) {
      const TSqlField f = Ds.Field(c);
      out += Ds.FieldName(c) + "=" +
             (f.Kind == TSqlValue::Integer ? std::to_string(f.IntValue) : f.IsNull() ? "null" : std::string(f.Bytes)) +
             " ";
    }
    out += "| ";
  }
  return out;
}

TEST(SqlStatementCache, AKeptStatementGivesWhatAFreshOneWould) {
  TempDir dir;
  TSqlDatabase db;
  db.Open((dir / "cache.db").string());
  db.Execute("CREATE TABLE t (a INTEGER, b TEXT)");
  db.Execute("INSERT INTO t VALUES (1, 'x'), (2, 'y')");
  db.Execute("CREATE VIEW v AS SELECT a, b FROM t");
  const auto run = [&](const std::string& Sql, TSqlNamedParams Params = {}) {
    TSqlDataSet ds(db, Sql, std::move(Params));
    ds.Open();
    return Rows(ds);
  };
  EXPECT_EQ(run("SELECT * FROM t ORDER BY a"), "a=1 b=x | a=2 b=y | ");
  EXPECT_EQ(run("SELECT * FROM v WHERE a = :AA", {{"AA", TSqlValue(int64_t{2})}}), "a=2 b=y | ");
  // A column added, a view made again with its columns the other way round.
  db.Execute("ALTER TABLE t ADD COLUMN c TEXT DEFAULT 'new'");
  db.Execute("DROP VIEW v");
  db.Execute("CREATE VIEW v AS SELECT b AS a, a AS b FROM t");
  EXPECT_EQ(run("SELECT * FROM t ORDER BY a"), "a=1 b=x c=new | a=2 b=y c=new | ");
  EXPECT_EQ(run("SELECT * FROM v WHERE b = :AA", {{"AA", TSqlValue(int64_t{1})}}), "a=x b=1 | ");
  // No value is left over from an earlier run.
  EXPECT_THROW(run("SELECT * FROM v WHERE b = :AA"), ESqlError);
  // More statements than the connection keeps, then the first again.
  for (int i = 0; i < 40; ++i) EXPECT_EQ(run("SELECT " + std::to_string(i) + " AS n"), "n=" + std::to_string(i) + " | ");
  EXPECT_EQ(run("SELECT * FROM t ORDER BY a"), "a=1 b=x c=new | a=2 b=y c=new | ");
  // A kept statement holds no read transaction: another connection may write and checkpoint.
  TSqlDatabase other;
  other.Open((dir / "cache.db").string());
  other.UseWriteAheadLog();
  other.Execute("INSERT INTO t (a, b) VALUES (3, 'z')");
  EXPECT_EQ(run("SELECT count(*) AS n FROM t"), "n=3 | ");
}

}  // namespace
