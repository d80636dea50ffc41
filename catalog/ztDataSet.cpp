/*
 * Runs the catalog's SQL over an SQLite connection that opens on first use and then answers only
 * the thread that opened it. A row change is built up in edit_, moves to pending_ on Post and
 * reaches the file when UpdateBatch turns it into an INSERT or UPDATE. Batches and commands write
 * inside a TZTWriteTransaction, which takes the process-wide lock first and uses the connection's
 * depth counter to choose between a real transaction and a savepoint. An exception on the way
 * unwinds through its destructor, which undoes the write.
 */
#include "catalog/ztDataSet.h"

#include <sqlite3.h>

#include <algorithm>
#include <climits>

namespace trovisk {

namespace {

// Folds only a to z, so "Guid" equals "GUID" while bytes outside ASCII must match exactly.
bool SameAscii(std::string_view A, std::string_view B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           const auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
           return up(a) == up(b);
         });
}

TSqlValue ValueOf(const TSqlField& Field) {
  switch (Field.Kind) {
    case TSqlValue::Integer: return TSqlValue(Field.IntValue);
    case TSqlValue::Float: return TSqlValue(Field.FloatValue);
    case TSqlValue::Text: return TSqlValue(std::string(Field.Bytes));
    case TSqlValue::Blob: return TSqlValue::FromBlob(std::string(Field.Bytes));
    default: return {};
  }
}

}  // namespace

std::recursive_mutex& DataSetLock() {
  static auto* lock = new std::recursive_mutex;  // threads may still hold data sets while the process ends
  return *lock;
}

// ---- connection ------------------------------------------------------------------

namespace {
constexpr int kCacheKiB = 16 * 1024;
}  // namespace

TZTConnection::~TZTConnection() {
  try {
    Close();
  } catch (...) {
  }
}

void TZTConnection::Open() {
  if (Connected()) return;
  if (ConnectionString.empty()) throw ESqlError("No catalog is open");
  db_.Open(ConnectionString, TSqlDatabase::TOpenMode::ReadWrite);
  try {
    // Widened to 64 bits before the multiplication: 30 gives 30000, while 3000000 would give
    // 3000000000 and is cut to 2147483647; a negative time-out becomes 0.
    db_.SetBusyTimeout(static_cast<int>(std::clamp<int64_t>(int64_t{CommandTimeout} * 1000, 0, INT32_MAX)));
    db_.SetForeignKeys(true);
    // A page cache that holds a catalog of some ten thousand pictures
    // (SQLite's default is 2 MiB): look-ups then rarely go to the file.
    db_.Execute("PRAGMA cache_size = -" + std::to_string(kCacheKiB));
    // With the write-ahead log a commit is synced at the next checkpoint:
    // a crash of the program loses nothing committed, a power cut at most
    // the last commits, and the file stays whole either way.
    db_.Execute("PRAGMA synchronous = NORMAL");
    db_.Execute("PRAGMA temp_store = MEMORY");
  } catch (...) {
    // Left open, a half-configured database would count as connected, and the next Open would
    // return at once without finishing the settings.
    db_.Close();
    throw;
  }
  owner_ = std::this_thread::get_id();
  depth_ = 0;
  if (AfterConnect) AfterConnect(*this);
}

void TZTConnection::Close() {
  if (!Connected()) return;
  db_.Close();
  columns_.clear();
  depth_ = 0;
  owner_ = {};
  if (AfterDisconnect) AfterDisconnect(*this);
}

TSqlDatabase& TZTConnection::Database() {
  if (!Connected()) Open();
  else if (owner_ != std::this_thread::get_id())
    throw ESqlError("The catalog connection belongs to another thread");
  return db_;
}

const std::vector<std::string>& TZTConnection::TableColumns(const std::string& Table) {
  TSqlDatabase& db = Database();
  auto it = columns_.find(Table);
  if (it != columns_.end()) return it->second;
  TSqlDataSet info(db, "SELECT name FROM pragma_table_info(?)", {TSqlValue(Table)});
  info.Open();
  std::vector<std::string> names;
  for (; !info.Eof(); info.Next()) names.emplace_back(info.Field(0).Bytes);
  // An unknown table is remembered too, as an empty list, until Close. Map nodes don't move, so
  // references returned earlier survive later additions.
  return columns_.emplace(Table, std::move(names)).first->second;
}

// ---- write transactions ----------------------------------------------------------

TZTWriteTransaction::TZTWriteTransaction(TZTConnection& Connection)
    : lock_(DataSetLock()), conn_(Connection), level_(0) {
  TSqlDatabase& db = conn_.Database();
  level_ = conn_.depth_;
  if (level_ == 0 && db.InTransaction()) throw ESqlError("A transaction is open outside the catalog's writes");
  // IMMEDIATE takes SQLite's write lock now, not at the first changed row, so waiting for another
  // writer happens before any work is done. A write inside another one sees depth 1 and sets
  // savepoint ztw1.
  if (level_ == 0) db.BeginTransaction(TSqlDatabase::TTransactionKind::Immediate);
  else db.Savepoint("ztw" + std::to_string(level_));
  // Counted last: if the begin throws, the destructor doesn't run and nothing would take the count
  // back.
  ++conn_.depth_;
}

TZTWriteTransaction::~TZTWriteTransaction() {
  if (done_) return;
  --conn_.depth_;
  try {
    TSqlDatabase& db = conn_.Database();
    if (level_ == 0) {
      db.Rollback();
    } else {
      db.RollbackToSavepoint("ztw" + std::to_string(level_));
      // Rolling back to a savepoint leaves it on SQLite's stack; the release removes it.
      db.ReleaseSavepoint("ztw" + std::to_string(level_));
    }
  } catch (...) {
    // The connection went meanwhile: SQLite rolled back with it.
  }
}

void TZTWriteTransaction::Commit() {
  if (done_) return;
  TSqlDatabase& db = conn_.Database();
  if (level_ == 0) db.Commit();
  else db.ReleaseSavepoint("ztw" + std::to_string(level_));
  // Reached only when SQLite accepted the commit; after a throw the destructor still rolls back.
  // For an inner write the release is not final: a rollback of the outer one discards it as well.
  done_ = true;
  --conn_.depth_;
}

// ---- data sets -------------------------------------------------------------------

TZTIDataSet::~TZTIDataSet() {
  try {
    Close();
  } catch (...) {
  }
  ReleaseDataSetLock();
}

void TZTIDataSet::Open() {
  if (Active()) return;
  if (!connection_) throw ESqlError("The data set has no connection");
  if (BeforeOpen) BeforeOpen(*this);
  try {
    TSqlDataSet::SetConnection(&connection_->Database());
    TSqlDataSet::Open();
  } catch (...) {
    // A data set that failed to open never closes: its lock goes back here.
    if (AfterClose) AfterClose(*this);
    throw;
  }
  state_ = dsBrowse;
  pending_.clear();
}

void TZTIDataSet::Close() {
  if (!Active()) return;
  TSqlDataSet::Close();
  state_ = dsBrowse;
  pending_.clear();
  if (AfterClose) AfterClose(*this);
}

void TZTIDataSet::RequireEditable() const {
  if (!Active()) throw ESqlError("The data set is not open");
  if (LockType != ltOptimistic) throw ESqlError("The data set is read-only");
}

void TZTIDataSet::Insert() {
  RequireEditable();
  edit_ = TChange();
  edit_.Insert = true;
  state_ = dsInsert;
}

void TZTIDataSet::Edit() {
  RequireEditable();
  if (Eof()) throw ESqlError("No current record");
  // Starts without fields: only those set later go into the UPDATE, and FieldValue reads the
  // others from the row.
  edit_ = TChange();
  state_ = dsEdit;
}

void TZTIDataSet::SetFieldValue(std::string_view Field, TSqlValue Value) {
  if (state_ == dsBrowse) throw ESqlError("The data set is not in edit or insert mode");
  const int index = FieldIndex(Field);
  if (index < 0) throw ESqlError("Field '" + std::string(Field) + "' not found");
  for (auto& [name, value] : edit_.Fields)
    if (SameAscii(name, Field)) {
      value = std::move(Value);
      return;
    }
  // Kept under the query's spelling; setting "title" and then "TITLE" leaves one entry with the
  // second value.
  edit_.Fields.emplace_back(FieldName(index), std::move(Value));
}

TSqlValue TZTIDataSet::FieldValue(std::string_view Field) const {
  if (state_ != dsBrowse)
    for (const auto& [name, value] : edit_.Fields)
      if (SameAscii(name, Field)) return value;
  if (state_ == dsInsert) {
    if (FieldIndex(Field) < 0) throw ESqlError("Field '" + std::string(Field) + "' not found");
    return {};
  }
  return ValueOf(FieldByName(Field));
}

void TZTIDataSet::Post() {
  if (state_ == dsBrowse) throw ESqlError("The data set is not in edit or insert mode");
  if (state_ == dsEdit) {
    // The key comes from the row as read, not from the edit: changing GUID from A to B gives SET
    // GUID = B WHERE GUID = A. The cursor must stay on the row from Edit to here.
    for (const std::string& key : KeyFields) edit_.Key.push_back(ValueOf(FieldByName(key)));
    if (std::any_of(edit_.Key.begin(), edit_.Key.end(), [](const TSqlValue& v) { return v.IsNull(); }))
      throw ESqlError("The row has no key to be found by");
  }
  // A change without fields is dropped, since neither statement can be built from an empty column
  // list.
  if (!edit_.Fields.empty()) pending_.push_back(std::move(edit_));
  edit_ = TChange();
  state_ = dsBrowse;
}

void TZTIDataSet::Cancel() {
  edit_ = TChange();
  state_ = dsBrowse;
}

void TZTIDataSet::UpdateBatch() {
  RequireEditable();
  if (state_ != dsBrowse) Post();
  if (pending_.empty()) return;
  const std::string& table = SqlIdentifier(UpdateTable);
  const std::vector<std::string>& columns = connection_->TableColumns(table);
  // A field's name as the table spells it; only real columns are written.
  const auto column = [&](const std::string& Field) -> const std::string& {
    for (const std::string& c : columns)
      if (SameAscii(c, Field)) return SqlIdentifier(c);
    throw ESqlError("Field '" + Field + "' is no column of " + table);
  };
  TZTWriteTransaction write(*connection_);
  TSqlDatabase& db = connection_->Database();
  for (const TChange& change : pending_) {
    std::string sql;
    TSqlParams params;
    if (change.Insert) {
      std::string names, marks;
      for (const auto& [field, value] : change.Fields) {
        names += (names.empty() ? "" : ", ") + column(field);
        marks += marks.empty() ? "?" : ", ?";
        params.push_back(value);
      }
      sql = "INSERT INTO " + table + " (" + names + ") VALUES (" + marks + ")";
    } else {
      std::string sets, where;
      for (const auto& [field, value] : change.Fields) {
        sets += (sets.empty() ? "" : ", ") + column(field) + " = ?";
        params.push_back(value);
      }
      for (size_t k = 0; k < KeyFields.size(); ++k) {
        where += (where.empty() ? "" : " AND ") + column(KeyFields[k]) + " = ?";
        // Parameters are positional, so the key values must follow the SET values: SET Title = ?,
        // Rating = ? WHERE GUID = ? takes title, rating, key.
        params.push_back(change.Key[k]);
      }
      sql = "UPDATE " + table + " SET " + sets + " WHERE " + where;
    }
    const int64_t changed = db.Execute(sql, params);
    // No match and several matches both raise, which rolls back the rows this batch has already
    // written.
    if (!change.Insert && changed != 1) throw ESqlError("The row to update is no longer in " + table);
  }
  write.Commit();
  // Cleared only after the commit, so a failed batch can be tried again with the same rows.
  pending_.clear();
}

// ---- commands --------------------------------------------------------------------

void TZTCommand::SetParam(const std::string& Name, TSqlValue Value) {
  // Values stay between runs; setting a name again replaces its value instead of adding a second
  // parameter.
  for (TSqlParam& p : params_)
    if (SameAscii(p.Name, Name)) {
      p.Value = std::move(Value);
      return;
    }
  params_.Add(Name, std::move(Value));
}

int64_t TZTCommand::Execute() {
  if (!connection_) throw ESqlError("The command has no connection");
  TZTWriteTransaction write(*connection_);
  const int64_t changed = connection_->Database().Execute(sql_, params_);
  write.Commit();
  return changed;
}

}  // namespace trovisk
