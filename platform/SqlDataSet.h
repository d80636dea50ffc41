#pragma once
// The database layer on SQLite 3: a connection to a database file, statements
// of the program's own SQL whose values travel only as bound parameters, and
// data sets that read a query's rows into memory (a client-side cursor) with
// their record count, a move to a record number and fields by name.
//
// SQL text is the program's own: each call takes exactly one statement (a
// second one after ";" is refused), values go in as "?" parameters or as
// named ones (":AGUID", bound by name), and names of tables and columns built
// into a statement must pass SqlIdentifier().
// Every connection enforces foreign keys (ON UPDATE / ON DELETE actions
// included) unless it turns them off for a table rebuild.
// Extension loading stays off and the connection runs in SQLite's defensive
// mode, so a damaged or hostile database file cannot change the schema
// through shadow tables or load code.

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trovisk {

class ESqlError : public std::runtime_error {
public:
  ESqlError(const std::string& Message, int Code_ = 0, bool TransactionEnded_ = false)
      : std::runtime_error(Message), Code(Code_), TransactionEnded(TransactionEnded_) {}
  int Code;  // the SQLite (extended) result code, 0 for errors of this layer
  // The statement ran inside a transaction and SQLite ended that transaction
  // with the error (a full disk, an I/O error or no memory may): nothing of
  // it is left to commit or to roll back to a savepoint.
  bool TransactionEnded;
  // The primary result code (SQLITE_FULL, SQLITE_BUSY ...), 0 for errors of this layer.
  int PrimaryCode() const { return Code & 0xFF; }
};

// One value of a field or parameter.
struct TSqlValue {
  enum TKind : uint8_t { Null, Integer, Float, Text, Blob };
  TKind Kind = Null;
  int64_t IntValue = 0;
  double FloatValue = 0;
  std::string Bytes;  // Text (UTF-8) and Blob

  TSqlValue() = default;
  TSqlValue(int64_t v) : Kind(Integer), IntValue(v) {}
  TSqlValue(int32_t v) : Kind(Integer), IntValue(v) {}
  TSqlValue(double v) : Kind(Float), FloatValue(v) {}
  TSqlValue(std::string v) : Kind(Text), Bytes(std::move(v)) {}
  TSqlValue(const char* v) : Kind(Text), Bytes(v ? v : "") {}
  static TSqlValue FromBlob(std::string bytes) {
    TSqlValue v;
    v.Kind = Blob;
    v.Bytes = std::move(bytes);
    return v;
  }
  bool IsNull() const { return Kind == Null; }
  friend bool operator==(const TSqlValue& a, const TSqlValue& b);
};

using TSqlParams = std::vector<TSqlValue>;

// A value for the parameter ":Name" of a statement (Name given without the
// ":"; matched without regard to ASCII case). A statement run with named
// values must name each of its parameters and take every value given.
struct TSqlParam {
  TSqlParam(std::string Name_, TSqlValue Value_) : Name(std::move(Name_)), Value(std::move(Value_)) {}
  std::string Name;
  TSqlValue Value;
};
// (A class of its own, so that a brace list of values never reads as names.)
class TSqlNamedParams {
public:
  TSqlNamedParams() = default;
  TSqlNamedParams(std::initializer_list<TSqlParam> Params) : items_(Params) {}
  void Add(std::string Name, TSqlValue Value) { items_.emplace_back(std::move(Name), std::move(Value)); }
  size_t size() const { return items_.size(); }
  bool empty() const { return items_.empty(); }
  void clear() { items_.clear(); }
  const TSqlParam& operator[](size_t Index) const { return items_[Index]; }
  TSqlParam& operator[](size_t Index) { return items_[Index]; }
  auto begin() { return items_.begin(); }
  auto end() { return items_.end(); }
  auto begin() const { return items_.begin(); }
  auto end() const { return items_.end(); }

private:
  std::vector<TSqlParam> items_;
};

// A function that SQL text run by this program may call (never the schema's
// views or triggers); it gets the arguments' values and returns one. An
// exception it raises fails the statement with its message.
using TSqlFunction = std::function<TSqlValue(const std::vector<TSqlValue>&)>;

// The statements of a script, one a string (";" kept), as SQLite would run
// them: a ";" inside a quoted text, a comment or a trigger's body ends none.
// Pieces holding only blanks and comments are left out.
std::vector<std::string> SplitSqlScript(std::string_view Script);

// A field of a data set's current record; Bytes stays valid while the data
// set (or a copy of it) holds its rows.
struct TSqlField {
  TSqlValue::TKind Kind = TSqlValue::Null;
  int64_t IntValue = 0;
  double FloatValue = 0;
  std::string_view Bytes;
  bool IsNull() const { return Kind == TSqlValue::Null; }
};

// Name for a table or column that goes into SQL text: returned unchanged when
// it is made of ASCII letters, digits and "_" and does not start with a digit;
// anything else raises ESqlError.
const std::string& SqlIdentifier(const std::string& Name);

class TSqlDatabase {
public:
  enum class TOpenMode { ReadOnly, ReadWrite, Create };

  TSqlDatabase();
  ~TSqlDatabase();
  TSqlDatabase(const TSqlDatabase&) = delete;
  TSqlDatabase& operator=(const TSqlDatabase&) = delete;

  // Opens a database file (Create makes it when missing); raises ESqlError.
  void Open(const std::string& FileName, TOpenMode Mode = TOpenMode::Create);
  void Close();
  bool IsOpen() const;
  const std::string& FileName() const { return fileName_; }

  // Runs one statement that returns no rows; the number of rows it changed.
  int64_t Execute(std::string_view Sql, const TSqlParams& Params = {});
  int64_t Execute(std::string_view Sql, const TSqlNamedParams& Params);
  int64_t LastInsertRowId() const;

  // Deferred takes the write lock at the first write; Immediate at once, so
  // a writer waits (up to the busy time-out) at BEGIN and never half-way.
  enum class TTransactionKind { Deferred, Immediate };
  void BeginTransaction(TTransactionKind Kind = TTransactionKind::Deferred);
  void Commit();
  void Rollback();
  // False in autocommit: no transaction is open (also after SQLite ended one on an error).
  bool InTransaction() const;
  // Savepoints nest inside a transaction (or open one); Name must pass SqlIdentifier().
  void Savepoint(const std::string& Name);
  void ReleaseSavepoint(const std::string& Name);
  // Undoes what ran since the savepoint; the savepoint stays open.
  void RollbackToSavepoint(const std::string& Name);

  // How long a statement waits for another connection's lock before it fails
  // with SQLITE_BUSY (5000 ms after Open); 0 fails at once.
  void SetBusyTimeout(int Milliseconds);
  int BusyTimeout() const { return busyTimeout_; }
  // Foreign keys are on after Open. SQLite ignores the switch inside a
  // transaction, so it is refused there.
  void SetForeignKeys(bool On);
  bool ForeignKeys() const;
  // Switches the database file to write-ahead logging (kept by the file);
  // true when the file now uses it.
  bool UseWriteAheadLog();
  std::string JournalMode();

  // Makes Function callable as Name(...) with ArgCount arguments (-1: any
  // number) in this connection's statements.
  void CreateFunction(const std::string& Name, int ArgCount, TSqlFunction Function);

  struct Impl;
  Impl* Handle() const { return impl_.get(); }

private:
  std::unique_ptr<Impl> impl_;
  std::string fileName_;
  int busyTimeout_ = 0;
};

// The rows of a query as read at Open; shared by a data set and its copies.
struct TSqlRows;

class TSqlDataSet {
public:
  TSqlDataSet();
  TSqlDataSet(TSqlDatabase& Connection, std::string Sql, TSqlParams Params = {});
  TSqlDataSet(TSqlDatabase& Connection, std::string Sql, TSqlNamedParams Params);
  ~TSqlDataSet();
  TSqlDataSet(const TSqlDataSet&) = delete;
  TSqlDataSet& operator=(const TSqlDataSet&) = delete;

  void SetConnection(TSqlDatabase* Connection) { connection_ = Connection; }
  TSqlDatabase* Connection() const { return connection_; }
  void SetCommandText(std::string Sql) { sql_ = std::move(Sql); }
  const std::string& CommandText() const { return sql_; }
  // Positional values ("?") or named ones (":AName"); setting one kind clears the other.
  void SetParams(TSqlParams Params);
  void SetParams(TSqlNamedParams Params);
  // Sets the named parameter's value, adding it when not yet given.
  void SetParam(const std::string& Name, TSqlValue Value);

  // Runs the query and reads its rows; the cursor stands on the first record.
  void Open();
  void Close();
  bool Active() const { return rows_ != nullptr; }

  // A disconnected copy: open, the same rows, its own cursor on the first
  // record. It stays valid after this data set is closed or freed.
  std::unique_ptr<TSqlDataSet> Clone() const;

  int RecordCount() const;
  // The current record, counted from 1; 0 when there is none.
  int RecNo() const { return recNo_; }
  // Moves to record RecNo (from 1); false, and no move, when there is none.
  bool MoveTo(int RecNo);
  void First();
  void Next();
  bool Eof() const;

  int FieldCount() const;
  const std::string& FieldName(int Index) const;
  // The declared type of a column read from a table ("" for expressions).
  const std::string& FieldDeclType(int Index) const;
  // The field's index (names compared without regard to ASCII case); -1.
  int FieldIndex(std::string_view Name) const;
  // A field of the current record; ESqlError for an unknown field or when
  // there is no current record.
  TSqlField Field(int Index) const;
  TSqlField FieldByName(std::string_view Name) const;

  // Identity of this data set object, unique within the process.
  uint64_t Id() const { return id_; }

private:
  TSqlDatabase* connection_ = nullptr;
  std::string sql_;
  TSqlParams params_;
  TSqlNamedParams named_;
  bool useNamed_ = false;
  std::shared_ptr<const TSqlRows> rows_;
  int recNo_ = 0;
  uint64_t id_;
};

}  // namespace trovisk
