#pragma once
// The catalog's connection, data sets and commands over the SQLite layer.
//
// A connection (`TZTConnection`) belongs to one data module and to the thread
// that opened it: it is opened when a statement first needs it, on the file
// its ConnectionString names, and a call from another thread while it is
// open is refused. Every data set (`TZTIDataSet`) holds the process-wide
// `DataSetLock` from its open to its close, so no two threads read or write
// the catalog at the same time; every write, a command's or an edited data
// set's, takes that lock before it begins its SQLite transaction, and a write
// inside another is a savepoint of the outer one. Lock order: a data module's
// `ModuleLock`, then `DataSetLock`, then SQLite's write lock; the model lock
// may be taken inside them, never the other way round.
//
// Statements take named parameters (":AName"), always bound, never pasted.

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "platform/SqlDataSet.h"

namespace trovisk {

// Held by every catalog data set from its open to its close, and by every
// write; re-entrant on one thread.
std::recursive_mutex& DataSetLock();

enum TConnectOption : uint8_t { coConnectUnspecified, coAsyncConnect };

// States of a connection, as flags.
enum TConnectionState : uint8_t { stClosed = 1, stOpen = 2, stConnecting = 4 };

class TZTConnection {
public:
  TZTConnection() = default;
  ~TZTConnection();
  TZTConnection(const TZTConnection&) = delete;
  TZTConnection& operator=(const TZTConnection&) = delete;

  // The catalog file: an absolute path (never a connection string).
  std::string ConnectionString;
  // Seconds a statement waits for another connection's lock.
  int32_t CommandTimeout = 30;
  // Kept for the settings; an SQLite file opens without waiting.
  int32_t ConnectionTimeout = 30;
  // Kept; connecting is always synchronous.
  TConnectOption ConnectOptions = coConnectUnspecified;
  std::function<void(TZTConnection&)> AfterConnect, AfterDisconnect;

  bool Connected() const { return db_.IsOpen(); }
  uint8_t State() const { return Connected() ? stOpen : stClosed; }
  // Opens the file ConnectionString names for reading and writing, never
  // creating it, with foreign keys on and CommandTimeout as the busy
  // time-out; then AfterConnect. Nothing when already open.
  void Open();
  // Closes the file, then AfterDisconnect. Nothing when closed.
  void Close();
  // The open database of the calling thread (opened first when closed);
  // ESqlError when no file is named or another thread opened it.
  TSqlDatabase& Database();
  // The columns of Table as the catalog spells them, read once while open;
  // empty for no such table.
  const std::vector<std::string>& TableColumns(const std::string& Table);

  // Write transactions open on this connection (see TZTWriteTransaction).
  int TransactionDepth() const { return depth_; }

private:
  friend class TZTWriteTransaction;
  TSqlDatabase db_;
  std::thread::id owner_;
  int depth_ = 0;
  std::map<std::string, std::vector<std::string>> columns_;
};

// One write: DataSetLock, then BEGIN IMMEDIATE (a savepoint when a write is
// already open on the connection). What is not committed is rolled back
// when the object goes.
class TZTWriteTransaction {
public:
  explicit TZTWriteTransaction(TZTConnection& Connection);
  ~TZTWriteTransaction();
  TZTWriteTransaction(const TZTWriteTransaction&) = delete;
  TZTWriteTransaction& operator=(const TZTWriteTransaction&) = delete;
  void Commit();

private:
  std::unique_lock<std::recursive_mutex> lock_;
  TZTConnection& conn_;
  int level_;
  bool done_ = false;
};

enum TLockType : uint8_t { ltReadOnly, ltOptimistic };

// The class of every run-time data set of the catalog. Open runs the query
// and reads its rows (the BeforeOpen and AfterClose handlers take and give
// back DataSetLock; a failed open gives it back at once).
//
// With ltOptimistic a row may be changed: Insert or Edit, SetFieldValue,
// Post, and UpdateBatch writes every posted row to UpdateTable (a bound
// INSERT, or an UPDATE keyed by the row's KeyFields as read) in one write
// transaction. The rows read stay as they were read.
class TZTIDataSet : public TSqlDataSet {
public:
  enum TEditState : uint8_t { dsBrowse, dsEdit, dsInsert };

  TZTIDataSet() = default;
  virtual ~TZTIDataSet();

  std::string Name;
  bool Prepared = false;
  int32_t ExecuteOptions = 0;
  int32_t CommandTimeout = 30;
  TLockType LockType = ltReadOnly;
  std::function<void(TZTIDataSet&)> BeforeOpen, AfterClose;
  // The table posted rows go to, and the columns that find an edited row.
  std::string UpdateTable;
  std::vector<std::string> KeyFields{"GUID"};

  void SetConnection(TZTConnection* Connection) { connection_ = Connection; }
  TZTConnection* Connection() const { return connection_; }
  // The query's named parameters (":AName") are set by name without the colon.
  using TSqlDataSet::SetParam;

  // Runs the query on the connection (opened first when closed).
  void Open();
  void Close();

  // ---- changing rows (ltOptimistic only) ----
  TEditState State() const { return state_; }
  // A new row, all its fields Null.
  void Insert();
  // The current row as read.
  void Edit();
  // A field of the row being inserted or edited (named as the query names it).
  void SetFieldValue(std::string_view Field, TSqlValue Value);
  // A field as it stands: the edit's value while inserting or editing,
  // otherwise the value read.
  TSqlValue FieldValue(std::string_view Field) const;
  // Keeps the changed row for UpdateBatch.
  void Post();
  void Cancel();
  // Writes the posted rows in one transaction; on a failure none is written
  // and they stay posted. A row that is no longer there raises.
  void UpdateBatch();
  int PendingCount() const { return static_cast<int>(pending_.size()); }

private:
  struct TChange {
    bool Insert = false;
    std::vector<std::pair<std::string, TSqlValue>> Fields;  // in the order set
    std::vector<TSqlValue> Key;                             // the edited row's key as read
  };
  void RequireEditable() const;

  TZTConnection* connection_ = nullptr;
  std::recursive_mutex privateLock_;  // the data set's own, as every run-time data set has
  std::unique_lock<std::recursive_mutex> held_;  // DataSetLock while open
  TEditState state_ = dsBrowse;
  TChange edit_;
  std::vector<TChange> pending_;
  friend class TZTDM;
  void HoldDataSetLock() { held_ = std::unique_lock(DataSetLock()); }
  void ReleaseDataSetLock() {
    if (held_.owns_lock()) held_.unlock();
  }
};

// A statement that changes rows without reading them; it runs in a write
// transaction of its own, or as a savepoint inside an open one.
class TZTCommand {
public:
  virtual ~TZTCommand() = default;
  std::string Name;
  bool Prepared = false;
  int32_t ExecuteOptions = 0;
  int32_t CommandTimeout = 30;

  void SetConnection(TZTConnection* Connection) { connection_ = Connection; }
  TZTConnection* Connection() const { return connection_; }
  void SetCommandText(std::string Sql) { sql_ = std::move(Sql); }
  const std::string& CommandText() const { return sql_; }
  // Sets the named parameter ":Name" (given without the colon).
  void SetParam(const std::string& Name, TSqlValue Value);
  // The number of rows changed.
  int64_t Execute();

private:
  TZTConnection* connection_ = nullptr;
  std::string sql_;
  TSqlNamedParams params_;
};

}  // namespace trovisk
