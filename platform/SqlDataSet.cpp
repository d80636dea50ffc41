/*
 * Runs single SQL statements on an SQLite connection and copies query results into memory, where a
 * cursor walks them with no statement left open. A call to Execute() or a data set's Open() builds
 * a Statement, which takes a prepared statement from the connection's cache or prepares one, binds
 * the values, is stepped, and hands it back when destroyed. Query rows land in a TSqlRows block
 * that is not changed once filled, so clones share it. Errors leave as ESqlError. A connection
 * must be opened before anything runs on it, and closing it drops the cached statements first.
 */
#include "platform/SqlDataSet.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>
#include <map>
#include <mutex>

namespace trovisk {

// The names and declared types of a statement's columns.
struct TSqlColumns {
  std::vector<std::string> names;
  std::vector<std::string> declTypes;
};

struct TSqlDatabase::Impl {
  sqlite3* db = nullptr;
  // The functions made callable by name, alive as long as the connection
  // (or until one of the same name takes the place).
  std::map<std::string, std::unique_ptr<TSqlFunction>> functions;

  // Statements kept prepared for their next run, by their text, the most
  // recently used last, with the names and declared types of their columns;
  // one in use is out of the cache, so a statement run inside another's run
  // gets a fresh one.
  static constexpr size_t kCachedStatements = 32;
  struct TCached {
    std::string sql;
    sqlite3_stmt* stmt;
    std::shared_ptr<const TSqlColumns> columns;
    // Travels with the statement so that the next user can tell whether columns still describes
    // it.
    int reprepares;  // SQLite's count of the statement's re-preparations when columns was read
  };
  // Guards cache alone; the functions map and db are not covered by it.
  std::mutex cacheLock;
  std::vector<TCached> cache;

  // Moves the entry out, so the caller alone owns the statement and must give it back or finalise
  // it. The text must match byte for byte: "SELECT 1" and "select 1" are two entries.
  bool TakeCached(std::string_view Sql, TCached& Out) {
    std::lock_guard l(cacheLock);
    // Searches from the most recently used end. The same text can be in the cache twice, when two
    // runs of it overlapped and both came back.
    for (size_t i = cache.size(); i-- > 0;)
      if (cache[i].sql == Sql) {
        Out = std::move(cache[i]);
        cache.erase(cache.begin() + static_cast<std::ptrdiff_t>(i));
        return true;
      }
    return false;
  }
  // Takes the statement back, reset and without its values.
  void GiveBack(TCached Entry) {
    // Without the reset, a statement left before its last row would keep its read transaction open
    // while it sits in the cache. The result is ignored because it only repeats the error of the
    // last step.
    sqlite3_reset(Entry.stmt);
    // A reset keeps the bound values; clearing them frees SQLite's copies of texts and blobs.
    sqlite3_clear_bindings(Entry.stmt);
    std::lock_guard l(cacheLock);
    // The front is the least recently used entry, so with 32 statements held, the 33rd pushes that
    // one out.
    if (cache.size() == kCachedStatements) {
      sqlite3_finalize(cache.front().stmt);
      cache.erase(cache.begin());
    }
    cache.push_back(std::move(Entry));
  }
  void ClearCache() {
    std::lock_guard l(cacheLock);
    for (auto& entry : cache) sqlite3_finalize(entry.stmt);
    cache.clear();
  }
};

// Values row after row in small cells; texts and blobs in byte blocks that
// never move (fields hand out views of them). The blocks start small and
// grow, so a query of one row costs little and one of many rows few blocks.
struct TSqlRows {
  // One value; kind tells which union member may be read: i for Integer, d for Float, p with
  // length for Text and Blob.
  struct Cell {
    TSqlValue::TKind kind;
    size_t length;
    union {
      int64_t i;
      double d;
      const char* p;
    };
  };
  // Shared with the cached statement the rows came from, so repeated runs of one query need no new
  // copy of the names.
  std::shared_ptr<const TSqlColumns> info;
  // Row by row without gaps: the cell of column c in row r (both from 0) is at r * columns + c.
  std::vector<Cell> cells;
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t blockSize = 0;
  // Bytes still unused at the end of the last block; earlier blocks are not filled any further.
  size_t blockFree = 0;
  int columns = 0;
  int rows = 0;

  // A stable copy of n bytes.
  const char* Store(const void* data, size_t n) {
    constexpr size_t kFirstBlock = 4 * 1024, kLargestBlock = 256 * 1024;
    if (n > blockFree) {
      // Each new block doubles the size of the last, up to 256 KB, unless the value itself needs
      // more. After a 4096-byte block comes one of 8192; a value of 1,000,000 bytes gets a block
      // of exactly that size, and the next small one then starts a block of 262,144.
      blockSize = std::max(blockSize == 0 ? kFirstBlock : std::min(kLargestBlock, blockSize * 2), n);
      blocks.push_back(std::unique_ptr<char[]>(new char[blockSize]));
      blockFree = blockSize;
    }
    // The free bytes lie at the block's end: with blockSize 4096 and blockFree 4000, the copy
    // starts at offset 96.
    char* at = blocks.back().get() + (blockSize - blockFree);
    std::memcpy(at, data, n);
    blockFree -= n;
    return at;
  }

  void Append(const Cell& c) { cells.push_back(c); }
  const Cell& At(size_t index) const { return cells[index]; }
};

namespace {

// Starts at 1, so 0 is not handed out at the start; atomic, so data sets made on different threads
// get different numbers.
std::atomic<uint64_t> g_nextDataSetId{1};

// Folds only a to z, whatever the locale. Other bytes must be equal, so accented letters in UTF-8
// that differ in case do not match.
bool SameAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = char(x - 32);
    if (y >= 'a' && y <= 'z') y = char(y - 32);
    if (x != y) return false;
  }
  return true;
}

// InTransaction: whether a transaction was open when the statement began;
// SQLite may have ended it with this error.
[[noreturn]] void Fail(sqlite3* db, const std::string& what, int rc, bool InTransaction = false) {
  std::string msg = what;
  // The connection's message describes its latest failed call, so Fail() has to run before other
  // work on the same connection. Without a connection only the general text for rc is available.
  const char* detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (detail && *detail) msg += ": " + std::string(detail);
  // Autocommit being on again although a transaction was open at the start means that SQLite
  // rolled it back.
  throw ESqlError(msg, rc, InTransaction && db && sqlite3_get_autocommit(db) != 0);
}

// Removes one leading ":", so a caller may give ":AGUID" or "AGUID". The result is a view into the
// argument.
std::string_view ParamName(std::string_view Name) {
  if (!Name.empty() && Name.front() == ':') Name.remove_prefix(1);
  return Name;
}

// A prepared statement that is finalised whatever happens.
class Statement {
public:
  // Positional form: the number of values must equal the number of parameters, as SQLite would
  // otherwise run with NULL for an unbound one. SQLite counts parameters from 1, params from 0.
  Statement(TSqlDatabase::Impl* impl, std::string_view sql, const TSqlParams& params)
      : impl_(impl), db_(impl ? impl->db : nullptr), sql_(sql) {
    Prepare(sql);
    int count = sqlite3_bind_parameter_count(stmt_);
    if (count != static_cast<int>(params.size()))
      Refuse("The statement takes " + std::to_string(count) + " parameters, " + std::to_string(params.size()) +
             " given");
    for (int i = 0; i < count; ++i) Bind(i + 1, params[static_cast<size_t>(i)]);
  }
  // Named form. SQLite gives a :name that is repeated in the text one index, so it is bound once.
  // Plain "?" parameters are refused here, since they have no name to look up.
  Statement(TSqlDatabase::Impl* impl, std::string_view sql, const TSqlNamedParams& params)
      : impl_(impl), db_(impl ? impl->db : nullptr), sql_(sql) {
    Prepare(sql);
    int count = sqlite3_bind_parameter_count(stmt_);
    std::vector<bool> used(params.size());
    for (int i = 1; i <= count; ++i) {
      const char* name = sqlite3_bind_parameter_name(stmt_, i);
      if (!name || name[0] != ':') Refuse("Parameter " + std::to_string(i) + " of the statement has no :name");
      size_t k = 0;
      while (k < params.size() && !SameAscii(ParamName(params[k].Name), name + 1)) ++k;
      if (k == params.size()) Refuse(std::string("No value for the parameter ") + name);
      // The first match wins. If the same name is given twice, the second value stays unmarked and
      // the check after the loop refuses the call.
      used[k] = true;
      Bind(i, params[k].Value);
    }
    for (size_t k = 0; k < params.size(); ++k)
      if (!used[k]) Refuse("The statement has no parameter :" + std::string(ParamName(params[k].Name)));
  }
  // A statement that ran goes back to its connection's cache.
  ~Statement() {
    // Also reached after a failed Step(), as the reset in GiveBack() makes the statement usable
    // again. A constructor that throws does not get here, which is why Refuse() and Bind()
    // finalise on their own.
    if (stmt_) impl_->GiveBack({std::string(sql_), stmt_, std::move(columns_), reprepares_});
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }

  // The columns' names and declared types; read once per preparation (ask
  // after the first step: a statement whose schema changed is prepared
  // again there, and may have other columns then).
  std::shared_ptr<const TSqlColumns> Columns() {
    const int reprepares = sqlite3_stmt_status(stmt_, SQLITE_STMTSTATUS_REPREPARE, 0);
    if (!columns_ || reprepares != reprepares_) {
      // Builds a new object rather than changing the old one, which data sets opened earlier may
      // still be sharing.
      auto info = std::make_shared<TSqlColumns>();
      const int cols = sqlite3_column_count(stmt_);
      info->names.reserve(static_cast<size_t>(cols));
      info->declTypes.reserve(static_cast<size_t>(cols));
      for (int c = 0; c < cols; ++c) {
        const char* name = sqlite3_column_name(stmt_, c);
        // SQLite gives no declared type for an expression such as count(*); it becomes an empty
        // string.
        const char* decl = sqlite3_column_decltype(stmt_, c);
        info->names.emplace_back(name ? name : "");
        info->declTypes.emplace_back(decl ? decl : "");
      }
      columns_ = std::move(info);
      reprepares_ = reprepares;
    }
    return columns_;
  }

  // SQLITE_ROW or SQLITE_DONE; raises on errors.
  int Step() {
    // May wait for another connection's lock, up to the busy time-out, before it returns
    // SQLITE_BUSY.
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(db_, "SQL error", rc, inTransaction_);
    return rc;
  }

private:
  void Prepare(std::string_view sql) {
    if (!db_) throw ESqlError("The database is not open");
    // SQLite takes the length as an int, so a longer text would be cut or turn negative in the
    // cast below.
    if (sql.size() > static_cast<size_t>(INT_MAX)) throw ESqlError("SQL text too long");
    // Must be read before the first step, because Fail() compares it with the state after an
    // error.
    inTransaction_ = sqlite3_get_autocommit(db_) == 0;
    // A cached statement passed the checks below when it was prepared.
    TSqlDatabase::Impl::TCached cached;
    // The entry has left the cache at this point, so a later Refuse() can finalise the statement
    // without leaving a dangling pointer there.
    if (impl_->TakeCached(sql, cached)) {
      stmt_ = cached.stmt;
      columns_ = std::move(cached.columns);
      reprepares_ = cached.reprepares;
      return;
    }
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db_, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) Fail(db_, "SQL error", rc);
    // SQLite reports success without a statement when the text holds only blanks or comments.
    if (!stmt_) throw ESqlError("Empty SQL statement");
    // One statement per call: only blanks and ";" may follow it.
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p)
      if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n')
        Refuse("Only one SQL statement may be run at a time");
  }
  // Finalises before throwing, because the destructor does not run for an object whose constructor
  // throws. Called from Prepare() and the constructors only.
  [[noreturn]] void Refuse(const std::string& why) {
    sqlite3_finalize(stmt_);
    stmt_ = nullptr;
    throw ESqlError(why);
  }

  // Runs inside the constructors, before the first step; SQLite refuses to bind to a statement
  // that is in the middle of a run.
  void Bind(int index, const TSqlValue& v) {
    int rc = SQLITE_OK;
    switch (v.Kind) {
      case TSqlValue::Null: rc = sqlite3_bind_null(stmt_, index); break;
      case TSqlValue::Integer: rc = sqlite3_bind_int64(stmt_, index, v.IntValue); break;
      case TSqlValue::Float: rc = sqlite3_bind_double(stmt_, index, v.FloatValue); break;
      case TSqlValue::Text:
        // SQLITE_TRANSIENT makes SQLite copy the bytes, so the caller's values need not outlive
        // the call. An empty string stays an empty text and does not become NULL, since data() is
        // not a null pointer.
        rc = sqlite3_bind_text64(stmt_, index, v.Bytes.data(), v.Bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      case TSqlValue::Blob:
        rc = sqlite3_bind_blob64(stmt_, index, v.Bytes.data(), v.Bytes.size(), SQLITE_TRANSIENT);
        break;
    }
    if (rc != SQLITE_OK) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      Fail(db_, "SQL parameter error", rc);
    }
  }

  TSqlDatabase::Impl* impl_;
  sqlite3* db_;
  std::string_view sql_;  // the caller's text, alive while the statement runs
  sqlite3_stmt* stmt_ = nullptr;
  std::shared_ptr<const TSqlColumns> columns_;
  int reprepares_ = 0;
  bool inTransaction_ = false;
};

// Copies one column of the current row into a cell. SQLite's text and blob pointers die at the
// next step, so the bytes must go through Store() now.
void AppendColumn(sqlite3_stmt* stmt, int col, TSqlRows& rows) {
  TSqlRows::Cell c;
  c.kind = TSqlValue::Null;
  c.length = 0;
  c.i = 0;
  switch (sqlite3_column_type(stmt, col)) {
    case SQLITE_INTEGER:
      c.kind = TSqlValue::Integer;
      c.i = sqlite3_column_int64(stmt, col);
      break;
    case SQLITE_FLOAT:
      c.kind = TSqlValue::Float;
      c.d = sqlite3_column_double(stmt, col);
      break;
    case SQLITE_TEXT:
    case SQLITE_BLOB: {
      bool text = sqlite3_column_type(stmt, col) == SQLITE_TEXT;
      c.kind = text ? TSqlValue::Text : TSqlValue::Blob;
      // The pointer is fetched before the length: asking for the text may convert the value to
      // UTF-8, and sqlite3_column_bytes then counts the converted form.
      const void* p = text ? static_cast<const void*>(sqlite3_column_text(stmt, col)) : sqlite3_column_blob(stmt, col);
      int n = sqlite3_column_bytes(stmt, col);
      // An empty text or blob keeps its kind and points at a constant, so it stays distinct from
      // NULL and takes no room in a block.
      c.p = "";
      if (p && n > 0) {
        c.p = rows.Store(p, static_cast<size_t>(n));
        c.length = static_cast<size_t>(n);
      }
      break;
    }
    default:
      break;
  }
  rows.Append(c);
}

}  // namespace

// Kinds must match first, so Integer 1 and Float 1.0 differ, as do a Text and a Blob of the same
// bytes. Two Nulls are equal, unlike in SQL.
bool operator==(const TSqlValue& a, const TSqlValue& b) {
  if (a.Kind != b.Kind) return false;
  switch (a.Kind) {
    case TSqlValue::Null: return true;
    case TSqlValue::Integer: return a.IntValue == b.IntValue;
    case TSqlValue::Float: return a.FloatValue == b.FloatValue;
    default: return a.Bytes == b.Bytes;
  }
}

// Accepts "a9" and "_x"; refuses "9a", "a b" and the empty name. SQL keywords are not checked, so
// "order" passes. The result refers to the argument itself and must not outlive it.
const std::string& SqlIdentifier(const std::string& Name) {
  bool ok = !Name.empty() && !(Name[0] >= '0' && Name[0] <= '9');
  for (char c : Name)
    ok = ok && ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '_');
  if (!ok) throw ESqlError("Invalid SQL identifier");
  return Name;
}

// ---- connection ------------------------------------------------------------------

TSqlDatabase::TSqlDatabase() : impl_(std::make_unique<Impl>()) {}

TSqlDatabase::~TSqlDatabase() { Close(); }

// Closes the current connection first, so a failed Open() leaves the object closed rather than on
// the previous file.
void TSqlDatabase::Open(const std::string& FileName, TOpenMode Mode) {
  Close();
  // SQLite serialises calls on this connection itself; the statement cache beside it has its own
  // lock.
  int flags = SQLITE_OPEN_FULLMUTEX;
  switch (Mode) {
    case TOpenMode::ReadOnly: flags |= SQLITE_OPEN_READONLY; break;
    case TOpenMode::ReadWrite: flags |= SQLITE_OPEN_READWRITE; break;
    case TOpenMode::Create: flags |= SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE; break;
  }
  sqlite3* db = nullptr;
  int rc = sqlite3_open_v2(FileName.c_str(), &db, flags, nullptr);
  if (rc != SQLITE_OK) {
    std::string msg = "Cannot open the database \"" + FileName + "\"";
    // SQLite usually hands out a handle even when opening fails. It carries the message and still
    // has to be closed, in that order.
    if (db) {
      msg += ": " + std::string(sqlite3_errmsg(db));
      sqlite3_close(db);
    }
    throw ESqlError(msg, rc);
  }
  // From here on, error codes carry detail above the low byte; PrimaryCode() strips it, for
  // example 517 & 0xFF = 5, which is SQLITE_BUSY.
  sqlite3_extended_result_codes(db, 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_busy_timeout(db, 5000);
  busyTimeout_ = 5000;
  impl_->db = db;
  fileName_ = FileName;
  try {
    // The setting belongs to the connection, not the file, so each Open() has to make it. If it
    // fails, the connection is closed rather than left without enforcement.
    Execute("PRAGMA foreign_keys = ON");
  } catch (...) {
    Close();
    throw;
  }
}

void TSqlDatabase::Close() {
  if (impl_ && impl_->db) {
    // Cached statements belong to the connection: one not finalised would make sqlite3_close_v2
    // put off the real close.
    impl_->ClearCache();
    sqlite3_close_v2(impl_->db);
    impl_->db = nullptr;
    // Only after the close, because SQLite holds raw pointers to these objects.
    impl_->functions.clear();
  }
  fileName_.clear();
}

bool TSqlDatabase::IsOpen() const { return impl_->db != nullptr; }

int64_t TSqlDatabase::Execute(std::string_view Sql, const TSqlParams& Params) {
  Statement st(impl_.get(), Sql, Params);
  while (st.Step() == SQLITE_ROW) {
  }
  // SQLite counts rows changed directly by the latest INSERT, UPDATE or DELETE, not those changed
  // by triggers or foreign key actions. Statements of other kinds leave the count as it was.
  return sqlite3_changes64(impl_->db);
}

int64_t TSqlDatabase::Execute(std::string_view Sql, const TSqlNamedParams& Params) {
  Statement st(impl_.get(), Sql, Params);
  while (st.Step() == SQLITE_ROW) {
  }
  return sqlite3_changes64(impl_->db);
}

int64_t TSqlDatabase::LastInsertRowId() const { return impl_->db ? sqlite3_last_insert_rowid(impl_->db) : 0; }

void TSqlDatabase::BeginTransaction(TTransactionKind Kind) {
  Execute(Kind == TTransactionKind::Immediate ? "BEGIN IMMEDIATE" : "BEGIN");
}
void TSqlDatabase::Commit() { Execute("COMMIT"); }
void TSqlDatabase::Rollback() { Execute("ROLLBACK"); }

bool TSqlDatabase::InTransaction() const { return impl_->db && sqlite3_get_autocommit(impl_->db) == 0; }

void TSqlDatabase::Savepoint(const std::string& Name) { Execute("SAVEPOINT " + SqlIdentifier(Name)); }
void TSqlDatabase::ReleaseSavepoint(const std::string& Name) { Execute("RELEASE SAVEPOINT " + SqlIdentifier(Name)); }
void TSqlDatabase::RollbackToSavepoint(const std::string& Name) {
  Execute("ROLLBACK TO SAVEPOINT " + SqlIdentifier(Name));
}

void TSqlDatabase::SetBusyTimeout(int Milliseconds) {
  if (!impl_->db) throw ESqlError("The database is not open");
  // A negative time becomes 0, so busyTimeout_ reports what SQLite was really given.
  Milliseconds = std::max(0, Milliseconds);
  sqlite3_busy_timeout(impl_->db, Milliseconds);
  busyTimeout_ = Milliseconds;
}

namespace {

// The single value a one-row pragma gives.
TSqlValue PragmaValue(TSqlDatabase& db, const std::string& sql) {
  TSqlDataSet ds(db, sql);
  ds.Open();
  if (ds.Eof() || ds.FieldCount() < 1) return {};
  TSqlField f = ds.Field(0);
  switch (f.Kind) {
    case TSqlValue::Integer: return TSqlValue(f.IntValue);
    case TSqlValue::Float: return TSqlValue(f.FloatValue);
    case TSqlValue::Null: return {};
    // Copies the bytes, because the view in f points into rows that go away with ds on return.
    default: return TSqlValue(std::string(f.Bytes));
  }
}

}  // namespace

void TSqlDatabase::SetForeignKeys(bool On) {
  if (InTransaction()) throw ESqlError("Foreign keys cannot be switched inside a transaction");
  Execute(On ? "PRAGMA foreign_keys = ON" : "PRAGMA foreign_keys = OFF");
}

bool TSqlDatabase::ForeignKeys() const {
  return PragmaValue(const_cast<TSqlDatabase&>(*this), "PRAGMA foreign_keys").IntValue != 0;
}

std::string TSqlDatabase::JournalMode() { return PragmaValue(*this, "PRAGMA journal_mode").Bytes; }

bool TSqlDatabase::UseWriteAheadLog() {
  std::string mode = PragmaValue(*this, "PRAGMA journal_mode = WAL").Bytes;
  // SQLite answers with the mode now in force, which stays the old one when the switch was not
  // possible, for example for an in-memory database.
  return SameAscii(mode, "wal");
}

namespace {

TSqlValue ValueOf(sqlite3_value* v) {
  switch (sqlite3_value_type(v)) {
    case SQLITE_INTEGER: return TSqlValue(static_cast<int64_t>(sqlite3_value_int64(v)));
    case SQLITE_FLOAT: return TSqlValue(sqlite3_value_double(v));
    case SQLITE_TEXT: {
      const unsigned char* p = sqlite3_value_text(v);
      // Arguments are evaluated after p was fetched, so the byte count is that of the UTF-8 text p
      // points to.
      return TSqlValue(std::string(reinterpret_cast<const char*>(p), static_cast<size_t>(sqlite3_value_bytes(v))));
    }
    case SQLITE_BLOB: {
      const void* p = sqlite3_value_blob(v);
      int n = sqlite3_value_bytes(v);
      return TSqlValue::FromBlob(n > 0 ? std::string(static_cast<const char*>(p), static_cast<size_t>(n)) : "");
    }
    default: return {};
  }
}

// The C callback behind the functions registered by CreateFunction(); user data is the
// TSqlFunction held in the connection's map. No exception may cross SQLite's C code, so each is
// turned into an error result here.
void CallFunction(sqlite3_context* ctx, int argc, sqlite3_value** argv) {
  auto* fn = static_cast<TSqlFunction*>(sqlite3_user_data(ctx));
  try {
    std::vector<TSqlValue> args;
    args.reserve(static_cast<size_t>(argc));
    for (int i = 0; i < argc; ++i) args.push_back(ValueOf(argv[i]));
    TSqlValue r = (*fn)(args);
    switch (r.Kind) {
      case TSqlValue::Null: sqlite3_result_null(ctx); break;
      case TSqlValue::Integer: sqlite3_result_int64(ctx, r.IntValue); break;
      case TSqlValue::Float: sqlite3_result_double(ctx, r.FloatValue); break;
      case TSqlValue::Text:
        // r is destroyed when this function returns, so SQLite has to take its own copy.
        sqlite3_result_text64(ctx, r.Bytes.data(), r.Bytes.size(), SQLITE_TRANSIENT, SQLITE_UTF8);
        break;
      case TSqlValue::Blob: sqlite3_result_blob64(ctx, r.Bytes.data(), r.Bytes.size(), SQLITE_TRANSIENT); break;
    }
  } catch (const std::bad_alloc&) {
    sqlite3_result_error_nomem(ctx);
  } catch (const std::exception& e) {
    sqlite3_result_error(ctx, e.what(), -1);
  } catch (...) {
    sqlite3_result_error(ctx, "function failed", -1);
  }
}

}  // namespace

// Because it is registered as deterministic, SQLite may call Function less often than the SQL text
// suggests; it must give the same result for the same arguments.
void TSqlDatabase::CreateFunction(const std::string& Name, int ArgCount, TSqlFunction Function) {
  if (!impl_->db) throw ESqlError("The database is not open");
  auto holder = std::make_unique<TSqlFunction>(std::move(Function));
  // Direct only: the schema (a view, a trigger) of a file cannot call it.
  int rc = sqlite3_create_function_v2(impl_->db, SqlIdentifier(Name).c_str(), ArgCount,
                                      SQLITE_UTF8 | SQLITE_DETERMINISTIC | SQLITE_DIRECTONLY, holder.get(),
                                      CallFunction, nullptr, nullptr, nullptr);
  if (rc != SQLITE_OK) Fail(impl_->db, "Cannot create the SQL function " + Name, rc);
  // The key holds name and count, as in "f/1" and "f/2", because SQLite keeps these as separate
  // overloads. A replaced function is destroyed here, after SQLite has already switched to the new
  // one.
  impl_->functions[Name + "/" + std::to_string(ArgCount)] = std::move(holder);
}

// ---- scripts --------------------------------------------------------------------

namespace {

// Whether the text holds a token: anything but blanks, ";" and comments.
bool HasToken(std::string_view t) {
  for (size_t i = 0; i < t.size();) {
    char c = t[i];
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f' || c == ';') {
      ++i;
    } else if (c == '-' && i + 1 < t.size() && t[i + 1] == '-') {
      size_t e = t.find('\n', i);
      // A comment without its end runs to the end of the text, here and for the block form below.
      i = e == std::string_view::npos ? t.size() : e + 1;
    } else if (c == '/' && i + 1 < t.size() && t[i + 1] == '*') {
      size_t e = t.find("*/", i + 2);
      i = e == std::string_view::npos ? t.size() : e + 2;
    } else {
      return true;
    }
  }
  return false;
}

}  // namespace

std::vector<std::string> SplitSqlScript(std::string_view Script) {
  std::vector<std::string> out;
  std::string piece;
  for (char c : Script) {
    piece += c;
    // At each ";" SQLite is asked whether the piece is complete. In "CREATE TRIGGER ... BEGIN
    // DELETE FROM t; END;" the first ";" is not an end and the second is, so the whole trigger
    // comes out as one piece.
    if (c == ';' && sqlite3_complete(piece.c_str())) {
      if (HasToken(piece)) out.push_back(piece);
      piece.clear();
    }
  }
  // The last statement may lack its ";" and is still kept.
  if (HasToken(piece)) out.push_back(piece);
  return out;
}

// ---- data sets ------------------------------------------------------------------

TSqlDataSet::TSqlDataSet() : id_(g_nextDataSetId.fetch_add(1)) {}

// Keeps only a pointer to the connection, which must therefore still exist when Open() is called.
// Nothing runs until then.
TSqlDataSet::TSqlDataSet(TSqlDatabase& Connection, std::string Sql, TSqlParams Params)
    : connection_(&Connection), sql_(std::move(Sql)), params_(std::move(Params)), id_(g_nextDataSetId.fetch_add(1)) {}

TSqlDataSet::TSqlDataSet(TSqlDatabase& Connection, std::string Sql, TSqlNamedParams Params)
    : connection_(&Connection),
      sql_(std::move(Sql)),
      named_(std::move(Params)),
      useNamed_(true),
      id_(g_nextDataSetId.fetch_add(1)) {}

void TSqlDataSet::SetParams(TSqlParams Params) {
  params_ = std::move(Params);
  named_.clear();
  useNamed_ = false;
}

void TSqlDataSet::SetParams(TSqlNamedParams Params) {
  named_ = std::move(Params);
  params_.clear();
  useNamed_ = true;
}

void TSqlDataSet::SetParam(const std::string& Name, TSqlValue Value) {
  // Going from positional to named values drops the positional ones.
  if (!useNamed_) SetParams(TSqlNamedParams());
  for (TSqlParam& p : named_)
    if (SameAscii(ParamName(p.Name), ParamName(Name))) {
      p.Value = std::move(Value);
      return;
    }
  named_.Add(std::string(ParamName(Name)), std::move(Value));
}

TSqlDataSet::~TSqlDataSet() = default;

// The new rows are built aside and replace the old ones only at the end, so a failed query leaves
// the earlier rows and cursor in place.
void TSqlDataSet::Open() {
  if (!connection_ || !connection_->IsOpen()) throw ESqlError("The data set has no open connection");
  TSqlDatabase::Impl* db = connection_->Handle();
  // Statement cannot be copied; either branch builds it directly in st. It views sql_, which must
  // not change while it lives.
  Statement st = useNamed_ ? Statement(db, sql_, named_) : Statement(db, sql_, params_);
  auto rows = std::make_shared<TSqlRows>();
  int rc = st.Step();
  // Asked after the first step, when SQLite has already prepared the statement again if the schema
  // had changed.
  rows->info = st.Columns();
  const int cols = static_cast<int>(rows->info->names.size());
  rows->columns = cols;
  rows->cells.reserve(static_cast<size_t>(cols));
  for (; rc == SQLITE_ROW; rc = st.Step()) {
    // Record numbers are int, so the row count may not go past INT_MAX.
    if (rows->rows == INT_MAX) throw ESqlError("Too many records");
    for (int c = 0; c < cols; ++c) AppendColumn(st.get(), c, *rows);
    ++rows->rows;
  }
  rows_ = std::move(rows);
  recNo_ = rows_->rows > 0 ? 1 : 0;
}

void TSqlDataSet::Close() {
  rows_.reset();
  recNo_ = 0;
}

// The copy gets the command and its values but no connection, so calling Open() on it raises until
// SetConnection() is used. The rows are shared, not duplicated, and the copy has an Id() of its
// own.
std::unique_ptr<TSqlDataSet> TSqlDataSet::Clone() const {
  auto copy = std::make_unique<TSqlDataSet>();
  copy->sql_ = sql_;
  copy->params_ = params_;
  copy->named_ = named_;
  copy->useNamed_ = useNamed_;
  copy->rows_ = rows_;
  copy->recNo_ = rows_ && rows_->rows > 0 ? 1 : 0;
  return copy;
}

int TSqlDataSet::RecordCount() const { return rows_ ? rows_->rows : 0; }

bool TSqlDataSet::MoveTo(int RecNo) {
  if (!rows_ || RecNo < 1 || RecNo > rows_->rows) return false;
  recNo_ = RecNo;
  return true;
}

void TSqlDataSet::First() { recNo_ = rows_ && rows_->rows > 0 ? 1 : 0; }

// Stops one past the last record: with 3 rows the cursor goes 1, 2, 3, 4 and stays at 4, where
// Eof() is true. On an empty result it stays at 0.
void TSqlDataSet::Next() {
  if (rows_ && recNo_ >= 1 && recNo_ <= rows_->rows) ++recNo_;
}

bool TSqlDataSet::Eof() const { return !rows_ || recNo_ < 1 || recNo_ > rows_->rows; }

int TSqlDataSet::FieldCount() const { return rows_ ? rows_->columns : 0; }

const std::string& TSqlDataSet::FieldName(int Index) const {
  if (!rows_ || Index < 0 || Index >= rows_->columns) throw ESqlError("Field index out of range");
  return rows_->info->names[static_cast<size_t>(Index)];
}

const std::string& TSqlDataSet::FieldDeclType(int Index) const {
  if (!rows_ || Index < 0 || Index >= rows_->columns) throw ESqlError("Field index out of range");
  return rows_->info->declTypes[static_cast<size_t>(Index)];
}

// When several columns share a name, as in a join, the leftmost one is found.
int TSqlDataSet::FieldIndex(std::string_view Name) const {
  if (!rows_) return -1;
  for (int c = 0; c < rows_->columns; ++c)
    if (SameAscii(rows_->info->names[static_cast<size_t>(c)], Name)) return c;
  return -1;
}

TSqlField TSqlDataSet::Field(int Index) const {
  if (!rows_ || Index < 0 || Index >= rows_->columns) throw ESqlError("Field index out of range");
  if (Eof()) throw ESqlError("No current record");
  const TSqlRows::Cell& c =
      rows_->At(static_cast<size_t>(recNo_ - 1) * static_cast<size_t>(rows_->columns) + static_cast<size_t>(Index));
  TSqlField f;
  f.Kind = c.kind;
  if (c.kind == TSqlValue::Integer) f.IntValue = c.i;
  else if (c.kind == TSqlValue::Float) f.FloatValue = c.d;
  else if (c.kind != TSqlValue::Null) f.Bytes = std::string_view(c.p, c.length);
  return f;
}

TSqlField TSqlDataSet::FieldByName(std::string_view Name) const {
  int i = FieldIndex(Name);
  if (i < 0) throw ESqlError("Field '" + std::string(Name) + "' not found");
  return Field(i);
}

}  // namespace trovisk
