#pragma once
// What the data module's item, category, definition and version operations
// share: the transaction each of them runs in, the script events they fire
// once it is committed, and the small conversions of their rows.
//
// A writing operation is a TZTOperation: DataSetLock, then BEGIN IMMEDIATE,
// or a savepoint when it runs inside another operation on the same
// connection. Events it fires wait for the outermost operation's commit and
// are fired after DataSetLock was given back (a script that waits for the
// main thread must not hold the catalog); what is rolled back fires nothing.
// A reading operation is a TZTReadOperation: DataSetLock and one read
// transaction when none is open, so a walk over several rows sees one state
// of the catalog. A reading operation never writes.

#include <initializer_list>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "catalog/uCatalog.h"
#include "catalog/ztDataModule.h"

namespace trovisk::dm {

class TZTOperation {
public:
  explicit TZTOperation(TZTDM& Module);
  ~TZTOperation();
  TZTOperation(const TZTOperation&) = delete;
  TZTOperation& operator=(const TZTOperation&) = delete;

  // Commits (releases the savepoint when nested); the outermost operation
  // then gives its locks back and fires the events queued meanwhile.
  void Commit();
  // Runs inside another operation of this connection.
  bool Nested() const { return nested_; }
  // Fires Event with Item (and Prop) once the outermost operation commits.
  // Copies of the objects travel with it, so temporaries may go meanwhile;
  // nothing is queued while no script would run for the event.
  void Queue(const char* Event, const TCatalogItem* Item, const TCatalogItemProp* Prop = nullptr);

private:
  TZTConnection& conn_;
  std::optional<TZTWriteTransaction> write_;
  bool nested_ = false;
  bool committed_ = false;
  size_t mark_ = 0;
};

class TZTReadOperation {
public:
  explicit TZTReadOperation(TZTDM& Module);
  ~TZTReadOperation();
  TZTReadOperation(const TZTReadOperation&) = delete;
  TZTReadOperation& operator=(const TZTReadOperation&) = delete;

private:
  std::unique_lock<std::recursive_mutex> lock_;
  TZTConnection& conn_;
  bool begun_ = false;
};

// Runs Body, an operation whose failure the caller swallows: any error is
// dropped, except one that ended the transaction, which leaves nothing for
// the caller to go on with. True when Body ran through.
template <class F>
bool Swallowed(F&& Body) {
  try {
    Body();
    return true;
  } catch (const ESqlError& e) {
    if (e.TransactionEnded) throw;
  } catch (const std::exception&) {
  }
  return false;
}

// ---- values ----

inline TSqlValue Flag(bool Value) { return TSqlValue(int64_t{Value ? 1 : 0}); }
// "0" for a fixed medium, "1" for a removable one.
inline TSqlValue MediumTypeValue(TMediumType Type) { return TSqlValue(Type == mtFixed ? "0" : "1"); }
// An owner's GUID; none (Null) rather than an empty text, which no user row has.
inline TSqlValue UserValue(const std::string& GUID) { return GUID.empty() ? TSqlValue() : TSqlValue(GUID); }
// A field's text; empty for Null and for what is no text.
std::string FieldText(const TZTIDataSet& DataSet, std::string_view Field);
double FieldNumber(const TZTIDataSet& DataSet, std::string_view Field);
// GUIDs (and names) the same ignoring case.
bool SameFolded(std::string_view A, std::string_view B);
// The code points of the file name after its folder.
int64_t FileNameLength(std::string_view StoredName);
// The GUID of the current user; empty when there is none.
std::string CurrentUserGUID();

// A data set of Query on the file's four values (AFileName ... AMediumSerial), opened.
std::unique_ptr<TZTIDataSet> OpenByFile(TZTDM& Module, const TZTIQuery& Query, const std::string& StoredName,
                                        TMediumType MediumType, const std::string& MediumName, int32_t MediumSerial,
                                        TLockType Lock);
// A data set of Query with its parameters, opened.
std::unique_ptr<TZTIDataSet> OpenQuery(TZTDM& Module, const TZTIQuery& Query,
                                       std::initializer_list<std::pair<const char*, TSqlValue>> Params,
                                       TLockType Lock = ltReadOnly);
// A statement of the operation's own (its text fixed here, its values
// bound), opened read-only.
std::unique_ptr<TZTIDataSet> OpenSql(TZTDM& Module, const std::string& Sql,
                                     std::initializer_list<std::pair<const char*, TSqlValue>> Params);
// The current row of an open data set read into Target when given; false
// when there is none.
template <class T>
bool ReadFirst(TZTIDataSet& Rows, T* Target) {
  if (Rows.Eof()) return false;
  if (Target) Target->ReadFromDataSet(&Rows);
  return true;
}
// Runs a statement that changes rows; the number of rows changed.
int64_t Execute(TZTDM& Module, const std::string& Sql, std::initializer_list<std::pair<const char*, TSqlValue>> Params);

// The list's members by their GUIDs, folded.
std::unordered_map<std::string, TCatalogItemProp*> MembersByGUID(TCatalogItemProps& Props);
// A new, empty list of the kind the operations make.
TOwned<TCatalogItemProps> NewPropList();
TOwned<TCatalogItems> NewItemList();

}  // namespace trovisk::dm
