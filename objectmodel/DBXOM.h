#pragma once
// Database-backed collections. A collection bound to data sets holds one
// placeholder item per record and fills an item from its record only when it
// is first fetched; each placeholder keeps the data set and record it was
// made for, so sorting, exchanging, moving and deleting items never makes one
// read another's row. A collection can also show a filtered view of itself:
// a second collection of entries, one per accepted item, each pointing to its
// item through Origin; index-based access then goes through the view. Marks
// are counted as they change instead of being recounted.
//
// Data sets come from the SQLite layer: AttachDataSet keeps a disconnected
// copy of the rows, so the caller may close and free its data set afterwards.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "objectmodel/XOM.h"
#include "platform/SqlDataSet.h"

namespace trovisk {

class TDBXOMClass;

// A bound data set: its own disconnected copy of the rows of a source.
class TDBXOMDataSet : public TXOMObject {
  TROVISK_CLASS(TDBXOMDataSet, TXOMObject)
public:
  TDBXOMDataSet();

  // Takes a copy of Source's rows (Source is opened for it when closed, and
  // closed again afterwards); none leaves the wrapper without data.
  void Bind(TSqlDataSet* Source);
  // Reads through Source itself, positioned where it stands (no copy).
  void Borrow(TSqlDataSet* Source);
  // The data set records are read from; none when unbound.
  TSqlDataSet* DataSet() const { return active_; }

  int RecordCount() const;
  int RecNo() const;
  bool MoveTo(int RecNo);
  int FieldCount() const;
  std::string FieldName(int Index) const;
  bool HasField(std::string_view Name) const;
  // A field of the current record. Integers that fit 32 bits are Integer,
  // others Int64; columns declared as dates or times give date-times, as
  // booleans (BOOL, BIT, YESNO) Booleans; SQL NULL gives Null. An unknown
  // field raises ESqlError "Field '<name>' not found".
  Variant FieldByName(std::string_view Name) const;
  Variant Field(int Index) const;

  // Identity of the source data set this copy was made from (0: none).
  uint64_t SourceId = 0;
  // Identity of this wrapper, unique within the process.
  const uint64_t Serial;

private:
  friend class TDBXOMClass;
  void ShareRows(const TDBXOMDataSet& From);
  std::unique_ptr<TSqlDataSet> own_;
  TSqlDataSet* active_ = nullptr;
  mutable std::vector<uint8_t> columns_;  // how each column reads, found once
};

class TDBXOMDataSets : public TXOMClassOf<TDBXOMDataSet> {
  TROVISK_CLASS(TDBXOMDataSets, TXOMClassOf<TDBXOMDataSet>)
public:
  using TXOMClassOf::TXOMClassOf;
  // The wrapper bound to Source, or none.
  TDBXOMDataSet* FindBySource(const TSqlDataSet* Source) const;
  TDBXOMDataSet* FindBySerial(uint64_t Serial) const;
};

// Positions of deleted records, counted from 0 over all bound data sets in
// binding order, as ranges FromRec..ToRec.
class TDBXOMDeleteRange : public TXOMObject {
  TROVISK_CLASS(TDBXOMDeleteRange, TXOMObject)
public:
  int32_t FromRec = -1;
  int32_t ToRec = -1;
};

class TDBXOMDeleteRanges : public TXOMClassOf<TDBXOMDeleteRange> {
  TROVISK_CLASS(TDBXOMDeleteRanges, TXOMClassOf<TDBXOMDeleteRange>)
public:
  using TXOMClassOf::TXOMClassOf;
  // Records that the item now at Position (in a collection kept in record
  // order) was deleted; the range that holds its record, none for a negative
  // Position. Adjacent ranges merge, so the ranges stay sorted and apart.
  TDBXOMDeleteRange* AddRecord(int Position);
  // The number of deleted records before the record of the item now at Position.
  int CountDeletedBefore(int Position) const;
};

class TDBXOMObject : public TXOMObject {
  TROVISK_CLASS(TDBXOMObject, TXOMObject)
public:
  void AfterConstruction() override;
  // Mark and Unmark keep the collection's mark count and mark the item's
  // entry in the collection's active view alike.
  bool Mark() override;
  bool Unmark() override;

  virtual TDBXOMClass* GetDBClass() const;
  // Moves the object to another collection; both mark counts stay right.
  virtual void ChangeCollection(TOMClass* Collection);
  virtual TDBXOMClass* GetDBXOMClass() const;
  // Hook: copies the current record's fields into the object's properties.
  virtual void ReadRecord(TDBXOMDataSet* DataSet) {}
  // ReadRecord from Source as it stands (positioned on a row).
  virtual void ReadFromDataSet(TSqlDataSet* Source);

  // The index of Origin in its collection; -1 without origin.
  int32_t GetOriginalIndex() const;
  bool GetMarked() const { return Marked; }
  void SetMarked(bool Value);

  bool Loaded = false;
  // The record this placeholder stands for: the Serial of its data set
  // wrapper (0: none) and the record number from 1.
  uint64_t RecordSource = 0;
  int RecordNo = 0;
};

class TDBXOMClass : public TXOMClass {
  TROVISK_CLASS(TDBXOMClass, TXOMClass)
public:
  TDBXOMClass(const TClassInfo& ItemClass, std::string Name, uint8_t Flags = 0, TXOMModel* Owner = nullptr);
  ~TDBXOMClass() override;

  void AfterConstruction() override;
  void BeforeDestruction() override;
  void ObjectDestroying(TObject* Sender, TOMObject* Obj) override;
  // Every item is fetched first; a view follows the collection's new order.
  void Sort(const std::vector<std::string>& PropNames, TSortType Direction) override;
  void SortCustom(TSortType Direction, const TXOMCompare& Compare) override;
  void Clear() override;
  int GetMarkedCount() override;
  int GetUnmarkedCount() override;
  void MarkItems(bool Value) override;
  void Exchange(int A, int B) override;
  void SetItem(int Index, TOMObject* Item) override;
  TXOMObject* Add() override;

  virtual void IncMarked();
  virtual void DecMarked();
  // The item at a visible index (through the active view); out-of-range
  // indexes raise the list's error.
  virtual TXOMObject* GetViewItem(int Index);
  // GetViewItem, filled from its record first when that has not been done.
  virtual TXOMObject* FetchItem(int Index);
  virtual void SetViewItem(int Index, TXOMObject* Item);
  // The bound data set and record number (from 1) of Obj's record; none.
  virtual TDBXOMDataSet* LocateRecord(TXOMObject* Obj, int& RecNo);
  // Marks every visible item; true when any item is marked then.
  bool MarkAll() override;
  bool UnmarkAll() override;
  using TXOMClass::FindByGUID;
  // The first visible item (fetched) with that GUID, or none.
  virtual TXOMObject* FindByGUID(std::string_view GUID);
  // On a view: the first visible entry whose Origin is Obj, or none.
  virtual TXOMObject* FindViewEntry(const TOMObject* Obj);
  virtual void ResetLoaded();
  virtual void FetchAll();
  // Add, and an entry in the active view for the new item.
  virtual TXOMObject* AddItem();
  // Moves every visible item to the end of Dest in order; items whose GUID
  // Dest holds already stay. Bound items keep their records in Dest.
  virtual void TransferTo(TDBXOMClass* Dest);
  virtual void AttachDataSet(TSqlDataSet* Source);
  virtual void DetachDataSet(TSqlDataSet* Source);

  int GetViewCount();
  void SetFilterActive(bool Active);

  int32_t MarkedCount = 0;
  TOwned<TDBXOMDataSets> DataSets;
  TOwned<TDBXOMDeleteRanges> DeleteRanges;
  TOwned<TDBXOMClass> FilterView;
  std::function<bool(TXOMObject* Item)> OnFilterItem;
  bool FilterActive = false;
  std::function<void(TObject* Sender)> OnAfterFilter;
  std::function<void(TObject* Sender, bool& Cancel)> OnBeforeFilter;
  std::function<void(TObject* Sender)> OnFilterOff;

protected:
  void ItemInserted(TOMObject* Item) override;
  void ItemRemoved(TOMObject* Item) override;

private:
  void FetchObject(TXOMObject* Item);
  // Every item, hidden ones too.
  void FetchEvery();
  void FollowOrigins();
  int IndexFromBack(const TOMObject* Obj) const;
  TDBXOMDataSet* BindCopyOf(const TDBXOMDataSet& From);
  // On a view: entries by Origin, rebuilt after entries were added or
  // assigned; a trusted answer while valid (entries' Origins change only
  // through this class).
  std::unordered_map<const TOMObject*, TXOMObject*> byOrigin_;
  bool byOriginValid_ = false;
  bool byOriginShared_ = false;  // some Origin has two entries
};

// A collection of T items bound to data sets.
template <class T>
using TDBXOMClassOf = TXOMClassOf<T, TDBXOMClass>;

// The item's index as seen through its collection's active views (nested
// ones too); -1 when a view hides it; its own index without a view.
int GetViewIndex(TXOMObject* Item);
// Moves the item to NewIndex of the visible order: in a view, the item takes
// the collection place of the item now visible there, so the collection and
// its views keep the same order.
void MoveToViewIndex(TXOMObject* Item, int NewIndex);

}  // namespace trovisk
