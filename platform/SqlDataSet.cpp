#include "platform/SqlDataSet.h"

#include <sqlite3.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstring>

namespace trovisk {

struct TSqlDatabase::Impl {
  sqlite3* db = nullptr;
};

// Values row after row in small cells kept in blocks that never move; texts
// and blobs in byte blocks of their own.
struct TSqlRows {
  struct Cell {
    TSqlValue::TKind kind;
    size_t length;
    union {
      int64_t i;
      double d;
      const char* p;
    };
  };
  std::vector<std::string> names;
  std::vector<std::string> declTypes;
  static constexpr size_t kCellBlock = 4096;
  std::vector<std::unique_ptr<Cell[]>> cellBlocks;
  size_t cellCount = 0;
  std::vector<std::unique_ptr<char[]>> blocks;
  size_t blockFree = 0;
  int columns = 0;
  int rows = 0;

  // A stable copy of n bytes.
  const char* Store(const void* data, size_t n) {
    constexpr size_t kBlock = 256 * 1024;
    if (n > blockFree) {
      blockSize = std::max(kBlock, n);
      blocks.push_back(std::unique_ptr<char[]>(new char[blockSize]));
      blockFree = blockSize;
    }
    char* at = blocks.back().get() + (blockSize - blockFree);
    std::memcpy(at, data, n);
    blockFree -= n;
    return at;
  }
  size_t blockSize = 0;

  void Append(const Cell& c) {
    if (cellCount % kCellBlock == 0) cellBlocks.push_back(std::unique_ptr<Cell[]>(new Cell[kCellBlock]));
    cellBlocks.back()[cellCount % kCellBlock] = c;
    ++cellCount;
  }
  const Cell& At(size_t index) const { return cellBlocks[index / kCellBlock][index % kCellBlock]; }
};

namespace {

std::atomic<uint64_t> g_nextDataSetId{1};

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

[[noreturn]] void Fail(sqlite3* db, const std::string& what, int rc) {
  std::string msg = what;
  const char* detail = db ? sqlite3_errmsg(db) : sqlite3_errstr(rc);
  if (detail && *detail) msg += ": " + std::string(detail);
  throw ESqlError(msg, rc);
}

// A prepared statement that is finalised whatever happens.
class Statement {
public:
  Statement(sqlite3* db, std::string_view sql, const TSqlParams& params) : db_(db) {
    if (!db) throw ESqlError("The database is not open");
    if (sql.size() > static_cast<size_t>(INT_MAX)) throw ESqlError("SQL text too long");
    const char* tail = nullptr;
    int rc = sqlite3_prepare_v2(db, sql.data(), static_cast<int>(sql.size()), &stmt_, &tail);
    if (rc != SQLITE_OK) Fail(db, "SQL error", rc);
    if (!stmt_) throw ESqlError("Empty SQL statement");
    // One statement per call: only blanks and ";" may follow it.
    for (const char* p = tail; p && p < sql.data() + sql.size(); ++p)
      if (*p != ';' && *p != ' ' && *p != '\t' && *p != '\r' && *p != '\n') {
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
        throw ESqlError("Only one SQL statement may be run at a time");
      }
    int count = sqlite3_bind_parameter_count(stmt_);
    if (count != static_cast<int>(params.size())) {
      sqlite3_finalize(stmt_);
      stmt_ = nullptr;
      throw ESqlError("The statement takes " + std::to_string(count) + " parameters, " +
                      std::to_string(params.size()) + " given");
    }
    for (int i = 0; i < count; ++i) Bind(i + 1, params[static_cast<size_t>(i)]);
  }
  ~Statement() {
    if (stmt_) sqlite3_finalize(stmt_);
  }
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  sqlite3_stmt* get() const { return stmt_; }

  // SQLITE_ROW or SQLITE_DONE; raises on errors.
  int Step() {
    int rc = sqlite3_step(stmt_);
    if (rc != SQLITE_ROW && rc != SQLITE_DONE) Fail(db_, "SQL error", rc);
    return rc;
  }

private:
  void Bind(int index, const TSqlValue& v) {
    int rc = SQLITE_OK;
    switch (v.Kind) {
      case TSqlValue::Null: rc = sqlite3_bind_null(stmt_, index); break;
      case TSqlValue::Integer: rc = sqlite3_bind_int64(stmt_, index, v.IntValue); break;
      case TSqlValue::Float: rc = sqlite3_bind_double(stmt_, index, v.FloatValue); break;
      case TSqlValue::Text:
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

  sqlite3* db_;
  sqlite3_stmt* stmt_ = nullptr;
};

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
      const void* p = text ? static_cast<const void*>(sqlite3_column_text(stmt, col)) : sqlite3_column_blob(stmt, col);
      int n = sqlite3_column_bytes(stmt, col);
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

bool operator==(const TSqlValue& a, const TSqlValue& b) {
  if (a.Kind != b.Kind) return false;
  switch (a.Kind) {
    case TSqlValue::Null: return true;
    case TSqlValue::Integer: return a.IntValue == b.IntValue;
    case TSqlValue::Float: return a.FloatValue == b.FloatValue;
    default: return a.Bytes == b.Bytes;
  }
}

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

void TSqlDatabase::Open(const std::string& FileName, TOpenMode Mode) {
  Close();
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
    if (db) {
      msg += ": " + std::string(sqlite3_errmsg(db));
      sqlite3_close(db);
    }
    throw ESqlError(msg, rc);
  }
  sqlite3_extended_result_codes(db, 1);
  sqlite3_db_config(db, SQLITE_DBCONFIG_DEFENSIVE, 1, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_TRUSTED_SCHEMA, 0, nullptr);
  sqlite3_db_config(db, SQLITE_DBCONFIG_ENABLE_LOAD_EXTENSION, 0, nullptr);
  sqlite3_busy_timeout(db, 5000);
  impl_->db = db;
  fileName_ = FileName;
}

void TSqlDatabase::Close() {
  if (impl_ && impl_->db) {
    sqlite3_close_v2(impl_->db);
    impl_->db = nullptr;
  }
  fileName_.clear();
}

bool TSqlDatabase::IsOpen() const { return impl_->db != nullptr; }

int64_t TSqlDatabase::Execute(std::string_view Sql, const TSqlParams& Params) {
  Statement st(impl_->db, Sql, Params);
  while (st.Step() == SQLITE_ROW) {
  }
  return sqlite3_changes64(impl_->db);
}

int64_t TSqlDatabase::LastInsertRowId() const { return impl_->db ? sqlite3_last_insert_rowid(impl_->db) : 0; }

void TSqlDatabase::BeginTransaction() { Execute("BEGIN"); }
void TSqlDatabase::Commit() { Execute("COMMIT"); }
void TSqlDatabase::Rollback() { Execute("ROLLBACK"); }

// ---- data sets ------------------------------------------------------------------

TSqlDataSet::TSqlDataSet() : id_(g_nextDataSetId.fetch_add(1)) {}

TSqlDataSet::TSqlDataSet(TSqlDatabase& Connection, std::string Sql, TSqlParams Params)
    : connection_(&Connection), sql_(std::move(Sql)), params_(std::move(Params)), id_(g_nextDataSetId.fetch_add(1)) {}

TSqlDataSet::~TSqlDataSet() = default;

void TSqlDataSet::Open() {
  if (!connection_ || !connection_->IsOpen()) throw ESqlError("The data set has no open connection");
  sqlite3* db = connection_->Handle()->db;
  Statement st(db, sql_, params_);
  auto rows = std::make_shared<TSqlRows>();
  int cols = sqlite3_column_count(st.get());
  rows->columns = cols;
  for (int c = 0; c < cols; ++c) {
    const char* name = sqlite3_column_name(st.get(), c);
    const char* decl = sqlite3_column_decltype(st.get(), c);
    rows->names.emplace_back(name ? name : "");
    rows->declTypes.emplace_back(decl ? decl : "");
  }
  while (st.Step() == SQLITE_ROW) {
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

std::unique_ptr<TSqlDataSet> TSqlDataSet::Clone() const {
  auto copy = std::make_unique<TSqlDataSet>();
  copy->sql_ = sql_;
  copy->params_ = params_;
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

void TSqlDataSet::Next() {
  if (rows_ && recNo_ >= 1 && recNo_ <= rows_->rows) ++recNo_;
}

bool TSqlDataSet::Eof() const { return !rows_ || recNo_ < 1 || recNo_ > rows_->rows; }

int TSqlDataSet::FieldCount() const { return rows_ ? rows_->columns : 0; }

const std::string& TSqlDataSet::FieldName(int Index) const {
  if (!rows_ || Index < 0 || Index >= rows_->columns) throw ESqlError("Field index out of range");
  return rows_->names[static_cast<size_t>(Index)];
}

const std::string& TSqlDataSet::FieldDeclType(int Index) const {
  if (!rows_ || Index < 0 || Index >= rows_->columns) throw ESqlError("Field index out of range");
  return rows_->declTypes[static_cast<size_t>(Index)];
}

int TSqlDataSet::FieldIndex(std::string_view Name) const {
  if (!rows_) return -1;
  for (int c = 0; c < rows_->columns; ++c)
    if (SameAscii(rows_->names[static_cast<size_t>(c)], Name)) return c;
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
