#include "catalog/ztDataModuleSchema.h"

#include <sqlite3.h>

#include <algorithm>
#include <memory>
#include <vector>

#include "catalog/ztDataModuleSteps.h"
#include "foundation/omPublic.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "model/uWallSchedUsers.h"
#include "platform/Dialogs.h"
#include "platform/SqlDataSet.h"

namespace trovisk {

namespace {

using namespace catalog_steps;

constexpr char kUpdatingText[] =
    "Your database is being updated. This may take a while to complete...<br>WARNING: Please don't terminate the "
    "process while this message is being shown. It may cause permanent damage to your database.";
constexpr char kCompactText[] =
    "Your database has been updated. It is recommended that you compact your database once the application is "
    "started. Compact your database by selecting \"Tools -> Catalog Manager -> Maintenance\" from the "
    "application's main menu.";
// Below this version the chain shows its progress window.
constexpr int kProgressBelow = 2708;
constexpr int kCompactNoticeAbove = 10;  // items
constexpr char kStatementSavepoint[] = "catalog_upgrade_statement";

bool IsNoSuchTable(const ESqlError& e) {
  return e.PrimaryCode() == SQLITE_ERROR && std::string_view(e.what()).find("no such table") != std::string_view::npos;
}

// Failures of the file, the disk or the machine, which no step survives: a
// statement whose errors are ignored is ignored for what SQL refuses, never
// for these (its work would be lost for good once the step's number is
// written).
bool Survivable(const ESqlError& e) {
  if (e.TransactionEnded) return false;
  switch (e.PrimaryCode()) {
    case SQLITE_BUSY:
    case SQLITE_LOCKED:
    case SQLITE_NOMEM:
    case SQLITE_READONLY:
    case SQLITE_INTERRUPT:
    case SQLITE_IOERR:
    case SQLITE_CORRUPT:
    case SQLITE_FULL:
    case SQLITE_CANTOPEN:
    case SQLITE_PROTOCOL:
    case SQLITE_NOTADB:
    case SQLITE_PERM:
    case SQLITE_AUTH:
    case SQLITE_NOLFS:
      return false;
    default:
      return true;
  }
}

std::string Quoted(const std::string& Name) {
  std::string out = "\"";
  for (char c : Name) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

std::string TextOf(const TSqlField& f) { return f.IsNull() ? std::string() : std::string(f.Bytes); }

struct TSchemaObject {
  std::string Name;
  std::string Sql;
};

std::vector<TSchemaObject> SchemaObjects(TSqlDatabase& Db, const char* Type, const std::string& Table) {
  std::string sql = "SELECT name, sql FROM sqlite_schema WHERE type = :AType AND sql IS NOT NULL";
  TSqlNamedParams params{{"AType", Type}};
  if (!Table.empty()) {
    sql += " AND tbl_name = :ATable";
    params.Add("ATable", Table);
  }
  TSqlDataSet ds(Db, sql + " ORDER BY rowid", params);
  ds.Open();
  std::vector<TSchemaObject> out;
  for (; !ds.Eof(); ds.Next()) out.push_back({TextOf(ds.Field(0)), TextOf(ds.Field(1))});
  return out;
}

std::vector<std::string> ColumnNames(TSqlDatabase& Db, const std::string& Table) {
  TSqlDataSet ds(Db, "SELECT name FROM pragma_table_info(:ATable) ORDER BY cid", TSqlNamedParams{{"ATable", Table}});
  ds.Open();
  std::vector<std::string> out;
  for (; !ds.Eof(); ds.Next()) out.push_back(TextOf(ds.Field(0)));
  return out;
}

bool SameName(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return (x >= 'A' && x <= 'Z' ? x + 32 : x) == (y >= 'A' && y <= 'Z' ? y + 32 : y);
         });
}

// Statements the file's schema holds, run again after a rebuild: only the
// kind of object they were read as.
void Recreate(TSqlDatabase& Db, const TSchemaObject& Object, std::string_view Kind) {
  const std::string head = "CREATE " + std::string(Kind);
  const std::string headUnique = "CREATE UNIQUE " + std::string(Kind);
  if (!SameName(std::string_view(Object.Sql).substr(0, head.size()), head) &&
      !SameName(std::string_view(Object.Sql).substr(0, headUnique.size()), headUnique))
    throw ESqlError("The catalog holds a malformed " + std::string(Kind) + " " + Object.Name, SQLITE_CORRUPT);
  Db.Execute(Object.Sql);
}

// Tables whose rows a rebuild of Table could leave without their parent: the
// table itself and those that point at it.
void CheckForeignKeys(TSqlDatabase& Db, const std::string& Table) {
  TSqlDataSet children(Db,
                       "SELECT DISTINCT m.name FROM sqlite_schema AS m JOIN pragma_foreign_key_list(m.name) AS f "
                       "WHERE m.type = 'table' AND f.\"table\" = :ATable COLLATE NOCASE",
                       TSqlNamedParams{{"ATable", Table}});
  children.Open();
  std::vector<std::string> tables{Table};
  for (; !children.Eof(); children.Next()) tables.push_back(TextOf(children.Field(0)));
  for (const std::string& t : tables) {
    TSqlDataSet check(Db, "PRAGMA foreign_key_check(" + Quoted(t) + ")");
    check.Open();
    if (check.RecordCount() > 0)
      throw ESqlError("Rows of " + t + " lost what they point at when " + Table + " was made again",
                      SQLITE_CONSTRAINT_FOREIGNKEY);
  }
}

// Makes Table again with the columns and constraints of Body, keeping its
// rows (the columns both have), indexes and triggers, and every view.
// Foreign keys are off (the caller's step turned them off before its
// transaction), so neither the drop nor the copy cascades; what the rows
// point at is checked at the end.
void RebuildTable(TSqlDatabase& Db, const std::string& Table, const std::string& Body) {
  SqlIdentifier(Table);
  const std::vector<TSchemaObject> views = SchemaObjects(Db, "view", "");
  const std::vector<TSchemaObject> indexes = SchemaObjects(Db, "index", Table);
  const std::vector<TSchemaObject> triggers = SchemaObjects(Db, "trigger", Table);
  // A view over the table would stop the rename below; all go, so that
  // views over views need no order.
  for (const TSchemaObject& v : views) Db.Execute("DROP VIEW " + Quoted(v.Name));

  const std::string temp = Table + "__rebuild";
  Db.Execute("CREATE TABLE " + temp + " (" + Body + ")");
  const std::vector<std::string> before = ColumnNames(Db, Table);
  std::string columns;
  for (const std::string& c : ColumnNames(Db, temp))
    if (std::any_of(before.begin(), before.end(), [&](const std::string& b) { return SameName(b, c); }))
      columns += (columns.empty() ? "" : ", ") + Quoted(c);
  if (columns.empty()) throw ESqlError("The table " + Table + " keeps none of its columns");
  Db.Execute("INSERT INTO " + temp + " (" + columns + ") SELECT " + columns + " FROM " + Table);
  Db.Execute("DROP TABLE " + Table);
  Db.Execute("ALTER TABLE " + temp + " RENAME TO " + Table);
  for (const TSchemaObject& i : indexes) Recreate(Db, i, "INDEX");
  for (const TSchemaObject& t : triggers) Recreate(Db, t, "TRIGGER");
  for (const TSchemaObject& v : views) Recreate(Db, v, "VIEW");
  CheckForeignKeys(Db, Table);
}

// ALTER TABLE ADD COLUMN for columns SQLite will not add so (a default that
// is not a constant): the table is made again with them at its end.
void AddColumnsByRebuild(TSqlDatabase& Db, const std::string& Table, const std::string& Columns) {
  TSqlDataSet ds(Db, "SELECT sql FROM sqlite_schema WHERE type = 'table' AND name = :ATable",
                 TSqlNamedParams{{"ATable", Table}});
  ds.Open();
  if (ds.Eof()) throw ESqlError("no such table: " + Table, SQLITE_ERROR);
  const std::string sql = TextOf(ds.Field(0));
  const size_t open = sql.find('('), close = sql.rfind(')');
  if (open == std::string::npos || close == std::string::npos || close < open)
    throw ESqlError("The catalog holds a malformed table " + Table, SQLITE_CORRUPT);
  RebuildTable(Db, Table, sql.substr(open + 1, close - open - 1) + ", " + Columns);
}

void InsertAdministrator(TSqlDatabase& Db, bool WithCatalogOwner) {
  TSqlNamedParams params{{"AGUID", AdministratorGUID},
                         {"AUserName", "Admin"},
                         {"APassword", DefaultAdminPasswordDigest()},
                         {"AFullUserName", "zelto Administrator"},
                         {"ADefaultShare", ""}};
  std::string columns = "GUID, ztUserName, ztPassword, FullUserName, DefaultShare";
  std::string values = ":AGUID, :AUserName, :APassword, :AFullUserName, :ADefaultShare";
  if (WithCatalogOwner) {
    columns += ", CatalogOwner";
    values += ", :ACatalogOwner";
    params.Add("ACatalogOwner", 1000);
  }
  Db.Execute("INSERT INTO ztUser (" + columns + ") VALUES (" + values + ")", params);
}

void RunStatement(TSqlDatabase& Db, const TStepStatement& s) {
  switch (s.Kind) {
    case TStepKind::Sql: Db.Execute(s.Sql); break;
    case TStepKind::SqlWithAdministrator: Db.Execute(s.Sql, TSqlNamedParams{{"AGUID", AdministratorGUID}}); break;
    case TStepKind::SqlWithTimeZone:
      Db.Execute(s.Sql, TSqlNamedParams{{"AOffset", static_cast<double>(GetTimeZoneOffset())}});
      break;
    case TStepKind::InsertAdministrator: InsertAdministrator(Db, false); break;
    case TStepKind::AddColumnsByRebuild: AddColumnsByRebuild(Db, s.Table, s.Sql); break;
    case TStepKind::RebuildTable: RebuildTable(Db, s.Table, s.Sql); break;
  }
}

// Runs Work inside a savepoint; when it fails with an error the step
// survives, only its own changes are undone and false is returned.
template <class F>
bool RunUndoable(TSqlDatabase& Db, bool MayFail, F&& Work) {
  Db.Savepoint(kStatementSavepoint);
  try {
    Work();
  } catch (const ESqlError& e) {
    if (!MayFail || !Survivable(e) || !Db.InTransaction()) throw;
    Db.RollbackToSavepoint(kStatementSavepoint);
    Db.ReleaseSavepoint(kStatementSavepoint);
    return false;
  }
  Db.ReleaseSavepoint(kStatementSavepoint);
  return true;
}

void RunStep(TSqlDatabase& Db, int Version, std::span<const TStepStatement> Statements) {
  // A rebuild drops a table: with foreign keys on that would delete the rows
  // pointing at it. SQLite takes the switch only outside a transaction.
  const bool rebuilds = std::any_of(Statements.begin(), Statements.end(), [](const TStepStatement& s) {
    return s.Kind == TStepKind::AddColumnsByRebuild || s.Kind == TStepKind::RebuildTable;
  });
  const bool keysWereOn = rebuilds && Db.ForeignKeys();
  if (keysWereOn) Db.SetForeignKeys(false);
  try {
    Db.BeginTransaction(TSqlDatabase::TTransactionKind::Immediate);
    int skipped = 0;  // the group whose remaining statements are skipped
    for (const TStepStatement& s : Statements) {
      if (s.Group > 0 && s.Group == skipped) continue;
      if (!RunUndoable(Db, s.Group != kMust, [&] { RunStatement(Db, s); }) && s.Group > 0) skipped = s.Group;
    }
    RunUndoable(Db, VersionWriteIgnored(Version), [&] {
      Db.Execute("UPDATE ztVersionInfo SET VersionNr = :AVersion", TSqlNamedParams{{"AVersion", Version}});
    });
    Db.Commit();
  } catch (const ESqlError& e) {
    if (Db.InTransaction()) {
      try {
        Db.Rollback();
      } catch (const ESqlError&) {
      }
    }
    if (keysWereOn) Db.SetForeignKeys(true);
    throw ESqlError("Catalog upgrade step " + std::to_string(Version) + " failed: " + e.what(), e.Code,
                    e.TransactionEnded);
  } catch (...) {
    if (Db.InTransaction()) Db.Rollback();
    if (keysWereOn) Db.SetForeignKeys(true);
    throw;
  }
  if (keysWereOn) Db.SetForeignKeys(true);
}

void RegisterFileNameLength(TSqlDatabase& Db) {
  Db.CreateFunction("trovisk_file_name_length", 1, [](const std::vector<TSqlValue>& Args) -> TSqlValue {
    const TSqlValue& name = Args[0];
    if (name.Kind != TSqlValue::Text && name.Kind != TSqlValue::Blob) return static_cast<int64_t>(0);
    return static_cast<int64_t>(CatalogFileNameLength(name.Bytes));
  });
}

int64_t CountCatalogItems(TSqlDatabase& Db) {
  try {
    TSqlDataSet ds(Db, "SELECT count(*) FROM ztCatalogItem");
    ds.Open();
    return ds.Eof() ? 0 : ds.Field(0).IntValue;
  } catch (const ESqlError&) {
    return 0;  // a failed count counts as few
  }
}

}  // namespace

int ReadCatalogVersion(TSqlDatabase& Db) {
  TSqlDataSet ds(Db, "SELECT VersionNr FROM ztVersionInfo");
  try {
    ds.Open();
  } catch (const ESqlError& e) {
    if (IsNoSuchTable(e)) return 0;
    throw;
  }
  if (ds.Eof()) return CatalogVersionWithoutRow;
  const TSqlField f = ds.Field(0);
  switch (f.Kind) {
    case TSqlValue::Integer: return static_cast<int>(f.IntValue);
    case TSqlValue::Float: return static_cast<int>(f.FloatValue);
    case TSqlValue::Text: return std::atoi(std::string(f.Bytes).c_str());
    default: return 0;
  }
}

int RunCatalogUpgradeSteps(TSqlDatabase& Db, int FromVersion, int LastVersion,
                           const std::function<void(int)>& AfterStep) {
  RegisterFileNameLength(Db);
  const std::span<const TStepStatement> statements = StepStatements();
  size_t at = 0;
  int version = FromVersion;
  for (int step : StepVersions()) {
    const size_t begin = at;
    while (at < statements.size() && statements[at].Version == step) ++at;
    if (step > LastVersion) break;
    if (version >= step) continue;
    RunStep(Db, step, statements.subspan(begin, at - begin));
    version = step;
    if (AfterStep) AfterStep(step);
  }
  // Every row of the table belongs to a step, in order.
  if (LastVersion >= CatalogSchemaVersion && at != statements.size())
    throw ESqlError("The upgrade step table is out of order at version " + std::to_string(statements[at].Version));
  return version;
}

void UpgradeCatalogSchema(TSqlDatabase& Db) {
  const int version = ReadCatalogVersion(Db);
  std::unique_ptr<TProgress> progress;
  if (version < kProgressBelow) {
    progress = Dialogs().CreateProgress();
    // The steps cannot stop half-way: no Cancel that would do nothing.
    progress->SetCancelVisible(false);
    progress->SetProgressText(TranslateText(kUpdatingText));
    progress->Show();
  }
  RunCatalogUpgradeSteps(Db, version, CatalogSchemaVersion, [&](int) {
    if (progress) Dialogs().ProcessMessages();
  });
  EnsureCatalogAdministrator(Db);
  if (progress) {
    progress.reset();
    if (CountCatalogItems(Db) > kCompactNoticeAbove)
      ShowMessageBox(Variant(TranslateText(kCompactText)), {mbOK}, mtInformation);
  }
}

bool EnsureCatalogAdministrator(TSqlDatabase& Db) {
  TSqlDataSet ds(Db, "SELECT * FROM ztUser WHERE GUID = :AGUID", TSqlNamedParams{{"AGUID", AdministratorGUID}});
  ds.Open();
  if (!ds.Eof()) return false;
  InsertAdministrator(Db, true);
  return true;
}

std::string DefaultAdminPasswordDigest() {
  const Variant value = ReadStoreValue("Users", "DefaultAdminPasswordDigest", Variant::Null());
  const std::string digest = value.IsEmptyOrNull() ? std::string() : value.AsString();
  return IsPasswordDigest(digest) ? digest : std::string();
}

void CreateCatalogSchema(TSqlDatabase& Db) {
  Db.BeginTransaction(TSqlDatabase::TTransactionKind::Immediate);
  try {
    for (const std::string& statement : SplitSqlScript(CatalogSchemaSql())) Db.Execute(statement);
    EnsureCatalogAdministrator(Db);
    Db.Commit();
  } catch (...) {
    if (Db.InTransaction()) Db.Rollback();
    throw;
  }
}

int CatalogFileNameLength(std::string_view FileName) {
  // Byte offsets of the code points (a byte that continues none starts one).
  std::vector<size_t> starts;
  for (size_t i = 0; i < FileName.size(); ++i)
    if ((static_cast<unsigned char>(FileName[i]) & 0xC0) != 0x80) starts.push_back(i);
  const size_t count = starts.size();
  if (count == 0) return 0;
  const size_t windowStart = starts[count > 81 ? count - 81 : 0];
  const size_t slash = FileName.rfind('/');
  if (slash != std::string_view::npos && slash >= windowStart)
    return static_cast<int>(std::count_if(starts.begin(), starts.end(), [&](size_t s) { return s > slash; }));
  return static_cast<int>(std::min<size_t>(count, 80));
}

}  // namespace trovisk
