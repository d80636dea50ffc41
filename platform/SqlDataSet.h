#pragma once
// The database layer on SQLite 3: a connection to a database file, statements
// of the program's own SQL whose values travel only as bound parameters, and
// data sets that read a query's rows into memory (a client-side cursor) with
// their record count, a move to a record number and fields by name.
//
// SQL text is the program's own: each call takes exactly one statement (a
// second one after ";" is refused), values go in as "?" parameters, and names
// of tables and columns built into a statement must pass SqlIdentifier().
// Extension loading stays off and the connection runs in SQLite's defensive
// mode, so a damaged or hostile database file cannot change the schema
// through shadow tables or load code.

#include <cstdint>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>
#include <vector>

namespace trovisk {

class ESqlError : public std::runtime_error {
public:
  ESqlError(const std::string& Message, int Code_ = 0) : std::runtime_error(Message), Code(Code_) {}
  int Code;  // the SQLite result code, 0 for errors of this layer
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
  int64_t LastInsertRowId() const;
  void BeginTransaction();
  void Commit();
  void Rollback();

  struct Impl;
  Impl* Handle() const { return impl_.get(); }

private:
  std::unique_ptr<Impl> impl_;
  std::string fileName_;
};

// The rows of a query as read at Open; shared by a data set and its copies.
struct TSqlRows;

class TSqlDataSet {
public:
  TSqlDataSet();
  TSqlDataSet(TSqlDatabase& Connection, std::string Sql, TSqlParams Params = {});
  ~TSqlDataSet();
  TSqlDataSet(const TSqlDataSet&) = delete;
  TSqlDataSet& operator=(const TSqlDataSet&) = delete;

  void SetConnection(TSqlDatabase* Connection) { connection_ = Connection; }
  TSqlDatabase* Connection() const { return connection_; }
  void SetCommandText(std::string Sql) { sql_ = std::move(Sql); }
  const std::string& CommandText() const { return sql_; }
  void SetParams(TSqlParams Params) { params_ = std::move(Params); }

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
  std::shared_ptr<const TSqlRows> rows_;
  int recNo_ = 0;
  uint64_t id_;
};

}  // namespace trovisk
