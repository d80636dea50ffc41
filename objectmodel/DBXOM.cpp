/*
 * Keeps collections whose items are filled from table rows on demand, and an optional filtered
 * view over each. Attaching a data set binds a copy of its rows and adds placeholders that carry
 * the copy's serial and a record number; the first fetch looks these up, moves the copy to that
 * record and lets ReadRecord fill the item. While a filter is active, visible indexes go to the
 * view, and its entries lead back through Origin. Marks, deletions and sorts are passed on to the
 * view. The lock is recursive, so locked methods can call one another.
 */
#include "objectmodel/DBXOM.h"

#include <algorithm>
#include <atomic>
#include <climits>
#include <mutex>

#include "objectmodel/XOMSort.h"

namespace trovisk {

namespace {

// Counting starts at 1 because a RecordSource of 0 means that an item has no record.
std::atomic<uint64_t> g_nextWrapper{1};

// How a column's values read as Variants, from its declared type.
enum ColumnClass : uint8_t { ccPlain, ccBoolean, ccDate };

// Matches by substring, so DATETIME and TIMESTAMP both read as dates. Boolean words are tried
// first and win when a type name holds both kinds.
ColumnClass ClassOfColumn(const std::string& decl) {
  std::string upper = UpperCase(decl);
  for (const char* w : {"BOOL", "BIT", "YESNO"})
    if (upper.find(w) != std::string::npos) return ccBoolean;
  for (const char* w : {"DATE", "TIME"})
    if (upper.find(w) != std::string::npos) return ccDate;
  return ccPlain;
}

// The column class changes numbers only: text in a DATE column stays a string. An integer of
// 3000000000 in a plain column exceeds INT32_MAX and keeps 64 bits.
Variant ToVariant(const TSqlField& v, uint8_t cls) {
  switch (v.Kind) {
    case TSqlValue::Null: return Variant::Null();
    case TSqlValue::Integer:
      if (cls == ccBoolean) return Variant(v.IntValue != 0);
      if (cls == ccDate) return Variant::FromDate(static_cast<double>(v.IntValue));
      if (v.IntValue >= INT32_MIN && v.IntValue <= INT32_MAX) return Variant(static_cast<int32_t>(v.IntValue));
      return Variant(v.IntValue);
    case TSqlValue::Float:
      if (cls == ccDate) return Variant::FromDate(v.FloatValue);
      return Variant(v.FloatValue);
    case TSqlValue::Text:
    case TSqlValue::Blob:
      return Variant(std::string(v.Bytes));
  }
  return Variant::Null();
}

using Guard = std::lock_guard<std::recursive_mutex>;

}  // namespace

// ---- data set wrappers -----------------------------------------------------------

TROVISK_PUBLISHED(TDBXOMDataSet)

TDBXOMDataSet::TDBXOMDataSet() : Serial(g_nextWrapper.fetch_add(1)) {}

void TDBXOMDataSet::Bind(TSqlDataSet* Source) {
  // The old binding is dropped before anything can throw, so a failing Open or Clone leaves the
  // wrapper unbound with SourceId 0.
  columns_.clear();
  own_.reset();
  active_ = nullptr;
  SourceId = 0;
  if (!Source) return;
  bool opened = false;
  if (!Source->Active()) {
    Source->Open();
    opened = true;
  }
  own_ = Source->Clone();
  active_ = own_.get();
  SourceId = Source->Id();
  if (opened) Source->Close();
}

// Source stays the caller's and must outlive the wrapper's use of it; MoveTo then moves the
// caller's own cursor.
void TDBXOMDataSet::Borrow(TSqlDataSet* Source) {
  columns_.clear();
  own_.reset();
  active_ = Source;
  SourceId = Source ? Source->Id() : 0;
}

void TDBXOMDataSet::ShareRows(const TDBXOMDataSet& From) {
  columns_.clear();
  own_ = From.active_ ? From.active_->Clone() : nullptr;
  active_ = own_.get();
  // Keeping the original SourceId lets DetachDataSet on the receiving collection find this copy by
  // the same source, while Serial still tells the two wrappers apart.
  SourceId = From.SourceId;
}

int TDBXOMDataSet::RecordCount() const { return active_ ? active_->RecordCount() : 0; }
int TDBXOMDataSet::RecNo() const { return active_ ? active_->RecNo() : 0; }
bool TDBXOMDataSet::MoveTo(int RecNo) { return active_ && active_->MoveTo(RecNo); }
int TDBXOMDataSet::FieldCount() const { return active_ ? active_->FieldCount() : 0; }
std::string TDBXOMDataSet::FieldName(int Index) const {
  if (!active_) throw ESqlError("Field index out of range");
  return active_->FieldName(Index);
}
bool TDBXOMDataSet::HasField(std::string_view Name) const { return active_ && active_->FieldIndex(Name) >= 0; }

Variant TDBXOMDataSet::Field(int Index) const {
  if (!active_) throw ESqlError("Field index out of range");
  // The classes are worked out at the first read and kept; rebinding empties the list, so the
  // sizes differ and they are found again.
  if (static_cast<int>(columns_.size()) != active_->FieldCount()) {
    columns_.clear();
    for (int i = 0; i < active_->FieldCount(); ++i) columns_.push_back(ClassOfColumn(active_->FieldDeclType(i)));
  }
  TSqlField f = active_->Field(Index);
  return ToVariant(f, columns_[static_cast<size_t>(Index)]);
}

Variant TDBXOMDataSet::FieldByName(std::string_view Name) const {
  int i = active_ ? active_->FieldIndex(Name) : -1;
  if (i < 0) throw ESqlError("Field '" + std::string(Name) + "' not found");
  return Field(i);
}

TROVISK_PUBLISHED(TDBXOMDataSets)

TDBXOMDataSet* TDBXOMDataSets::FindBySource(const TSqlDataSet* Source) const {
  if (!Source) return nullptr;
  Guard g(CollectionLock());
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->SourceId == Source->Id()) return GetItem(i);
  return nullptr;
}

TDBXOMDataSet* TDBXOMDataSets::FindBySerial(uint64_t Serial) const {
  Guard g(CollectionLock());
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->Serial == Serial) return GetItem(i);
  return nullptr;
}

// ---- delete ranges ---------------------------------------------------------------

TROVISK_PUBLISHED(TDBXOMDeleteRange,
  Published("FromRec", &TDBXOMDeleteRange::FromRec),
  Published("ToRec", &TDBXOMDeleteRange::ToRec))

TROVISK_PUBLISHED(TDBXOMDeleteRanges)

int TDBXOMDeleteRanges::CountDeletedBefore(int Position) const {
  // Walks the sorted ranges, shifting Position past each one that starts at or before the shifted
  // place. With ranges 2..3 and 6..6, Position 3 passes the first (2 <= 3, deleted becomes 2) and
  // stops at the second (6 > 5), so the result is 2 and the item stands for record 5.
  Guard g(CollectionLock());
  int64_t deleted = 0;
  for (int i = 0; i < Count(); ++i) {
    const TDBXOMDeleteRange* r = GetItem(i);
    if (r->FromRec > Position + deleted) break;
    deleted += int64_t{r->ToRec} - r->FromRec + 1;
  }
  return static_cast<int>(std::min<int64_t>(deleted, INT_MAX));
}

TDBXOMDeleteRange* TDBXOMDeleteRanges::AddRecord(int Position) {
  if (Position < 0) return nullptr;
  Guard g(CollectionLock());
  // Turns the position into a record number. With ranges 2..3 and 6..6, Position 3 is record 5 and
  // extends the second range to 5..6; deleting Position 2 next is record 4, which touches both and
  // joins them to 2..6.
  int64_t rec64 = int64_t{Position} + CountDeletedBefore(Position);
  if (rec64 > INT32_MAX) return nullptr;
  int32_t rec = static_cast<int32_t>(rec64);
  int before = -1, after = -1, insertAt = Count();
  for (int i = 0; i < Count(); ++i) {
    TDBXOMDeleteRange* r = GetItem(i);
    if (r->ToRec == rec - 1) before = i;
    if (r->FromRec == rec + 1) after = i;
    if (r->FromRec > rec && insertAt == Count()) insertAt = i;
  }
  if (before >= 0 && after >= 0) {
    GetItem(before)->ToRec = GetItem(after)->ToRec;
    // The ranges are sorted, so before is the lower index and still names the same range once the
    // later one is freed.
    GetItem(after)->Free();
    return GetItem(before);
  }
  if (before >= 0) {
    GetItem(before)->ToRec = rec;
    return GetItem(before);
  }
  if (after >= 0) {
    GetItem(after)->FromRec = rec;
    return GetItem(after);
  }
  TDBXOMDeleteRange* r = Add();
  r->FromRec = r->ToRec = rec;
  // Add appended the range, so it is moved in front of the first range that starts after rec.
  // Without this the early break in CountDeletedBefore would miss ranges.
  r->SetIndex(insertAt);
  return r;
}

// ---- objects ----------------------------------------------------------------

TROVISK_PUBLISHED(TDBXOMObject,
  Published("OriginalIndex", &TDBXOMObject::GetOriginalIndex),
  Published("Marked", &TDBXOMObject::GetMarked, &TDBXOMObject::SetMarked).NotStored())

void TDBXOMObject::AfterConstruction() {
  Loaded = false;
  TXOMObject::AfterConstruction();
}

// Gives null for an object in no collection or in one of another kind; Mark and Unmark then fall
// back to the plain versions without counting.
TDBXOMClass* TDBXOMObject::GetDBClass() const { return dynamic_cast<TDBXOMClass*>(Collection()); }
TDBXOMClass* TDBXOMObject::GetDBXOMClass() const { return dynamic_cast<TDBXOMClass*>(Collection()); }

void TDBXOMObject::ChangeCollection(TOMClass* Collection) {
  // the collections count marked items as they join and leave
  SetCollection(Collection);
}

bool TDBXOMObject::Mark() {
  TDBXOMClass* c = GetDBXOMClass();
  if (!c) return TXOMObject::Mark();
  Guard g(c->CollectionLock());
  // An item already marked is taken off the count first, so marking it twice still counts it once.
  if (Marked) c->DecMarked();
  TXOMObject::Mark();
  c->IncMarked();
  if (c->FilterActive && c->FilterView)
    if (TXOMObject* e = c->FilterView->FindViewEntry(this)) e->Mark();
  return Marked;
}

// Returns the mark as it stands afterwards, not whether the call changed it.
bool TDBXOMObject::Unmark() {
  TDBXOMClass* c = GetDBXOMClass();
  if (!c) return TXOMObject::Unmark();
  Guard g(c->CollectionLock());
  if (Marked) c->DecMarked();
  TXOMObject::Unmark();
  if (c->FilterActive && c->FilterView)
    if (TXOMObject* e = c->FilterView->FindViewEntry(this)) e->Unmark();
  return Marked;
}

void TDBXOMObject::SetMarked(bool Value) {
  if (Value) Mark();
  else Unmark();
}

// Leaves Loaded as it was, so a placeholder not yet fetched can still be overwritten from its own
// bound record later.
void TDBXOMObject::ReadFromDataSet(TSqlDataSet* Source) {
  if (!Source) return;
  TOwned<TDBXOMDataSet> temp = Make<TDBXOMDataSet>();
  temp->Borrow(Source);
  ReadRecord(temp.get());
}

int32_t TDBXOMObject::GetOriginalIndex() const { return Origin ? Origin->Index() : -1; }

// ---- collections -----------------------------------------------------------------

TROVISK_PUBLISHED(TDBXOMClass)

TDBXOMClass::TDBXOMClass(const TClassInfo& ItemClass, std::string Name_, uint8_t Flags_, TXOMModel* Owner)
    : TXOMClass(ItemClass, std::move(Name_), Flags_, Owner),
      DataSets(Make<TDBXOMDataSets>("datasets")),
      DeleteRanges(Make<TDBXOMDeleteRanges>("deleteranges")) {}

TDBXOMClass::~TDBXOMClass() {
  // the view's entries point to this collection's items: it goes first
  try {
    FilterView.reset();
  } catch (...) {
  }
}

void TDBXOMClass::AfterConstruction() {
  TXOMClass::AfterConstruction();
  MarkedCount = 0;
}

void TDBXOMClass::BeforeDestruction() {
  TXOMClass::BeforeDestruction();
  try {
    FilterView.reset();
  } catch (...) {
    // a view that cannot be freed does not stop the collection's destruction
  }
  FilterActive = false;
  DataSets->Clear();
  DeleteRanges->Clear();
}

void TDBXOMClass::ItemInserted(TOMObject* Item) {
  // The new item is not in the Origin map yet, so the next lookup must rebuild it.
  byOriginValid_ = false;
  if (auto* x = dynamic_cast<TXOMObject*>(Item); x && x->Marked && !Clearing) IncMarked();
}

void TDBXOMClass::ItemRemoved(TOMObject* Item) {
  // A map with one entry per Origin can drop just the removed item, which saves a rebuild for each
  // deletion. When entries share an Origin, the map holds just the first of them and must be
  // rebuilt to find the next.
  if (byOriginValid_) {
    if (byOriginShared_) {
      byOriginValid_ = false;
    } else if (Item) {
      auto it = byOrigin_.find(Item->Origin);
      if (it != byOrigin_.end() && it->second == Item) byOrigin_.erase(it);
    }
  }
  if (auto* x = dynamic_cast<TXOMObject*>(Item); x && x->Marked && !Clearing) DecMarked();
}

void TDBXOMClass::IncMarked() {
  Guard g(CollectionLock());
  ++MarkedCount;
}

void TDBXOMClass::DecMarked() {
  Guard g(CollectionLock());
  --MarkedCount;
}

int TDBXOMClass::GetViewCount() {
  if (FilterActive && FilterView) return FilterView->GetViewCount();
  return Count();
}

TXOMObject* TDBXOMClass::GetViewItem(int Index) {
  if (FilterActive && FilterView) {
    TXOMObject* entry = FilterView->GetViewItem(Index);
    return entry ? entry->GetOrigin() : nullptr;
  }
  return GetItem(Index);
}

TXOMObject* TDBXOMClass::FetchItem(int Index) {
  TXOMObject* item = GetViewItem(Index);
  FetchObject(item);
  return item;
}

void TDBXOMClass::FetchObject(TXOMObject* Item) {
  auto* db = dynamic_cast<TDBXOMObject*>(Item);
  if (!db) return;
  Guard g(CollectionLock());
  if (db->Loaded || DataSets->Count() == 0) return;
  int recNo = 0;
  if (TDBXOMDataSet* ds = LocateRecord(db, recNo)) {
    // Items of one data set share its cursor, so it has to be moved right before each read, under
    // the lock.
    ds->MoveTo(recNo);
    db->ReadRecord(ds);
  }
  // Set even when no record was found, so items added by hand are not looked up again. If
  // ReadRecord throws, this line is skipped and the next fetch tries once more.
  db->Loaded = true;
}

void TDBXOMClass::FetchAll() {
  if (DataSets->Count() == 0) return;
  Guard g(CollectionLock());
  for (int i = 0; i < GetViewCount(); ++i) FetchItem(i);
}

void TDBXOMClass::FetchEvery() {
  if (DataSets->Count() == 0) return;
  Guard g(CollectionLock());
  for (int i = 0; i < Count(); ++i) FetchObject(GetItem(i));
}

void TDBXOMClass::SetViewItem(int Index, TXOMObject* Item) {
  if (!Item) return;
  if (FilterActive && FilterView) {
    FilterView->SetViewItem(Index, Item);
    // Index counts visible entries here, so the collection's own item is found through Item's
    // Origin instead.
    int at = IndexOf(Item->Origin);
    if (at >= 0) SetItem(at, Item);
    return;
  }
  SetItem(Index, Item);
}

void TDBXOMClass::SetItem(int Index, TOMObject* Item) {
  TXOMClass::SetItem(Index, Item);
  byOriginValid_ = false;  // the assignment carries Item's Origin over
}

// Goes by the serial and record number stored in the item, not by its index, so reordering cannot
// change the row it reads. RecNo is written only on success.
TDBXOMDataSet* TDBXOMClass::LocateRecord(TXOMObject* Obj, int& RecNo) {
  auto* db = dynamic_cast<TDBXOMObject*>(Obj);
  if (!db || DataSets->Count() == 0 || db->RecordSource == 0) return nullptr;
  TDBXOMDataSet* ds = DataSets->FindBySerial(db->RecordSource);
  if (!ds || db->RecordNo < 1 || db->RecordNo > ds->RecordCount()) return nullptr;
  RecNo = db->RecordNo;
  return ds;
}

TXOMObject* TDBXOMClass::FindByGUID(std::string_view GUID) {
  Guard g(CollectionLock());
  for (int i = 0; i < GetViewCount(); ++i) {
    // The GUID may come from the record, so each item is fetched before it is compared; a miss
    // loads all visible items.
    TXOMObject* item = FetchItem(i);
    if (item && item->GUID == GUID) return item;
  }
  return nullptr;
}

TXOMObject* TDBXOMClass::FindViewEntry(const TOMObject* Obj) {
  if (!Obj) return nullptr;
  Guard g(CollectionLock());
  // The map serves collections without a filter or data sets, as views normally are; others take
  // the loop below, which fetches items as it goes.
  if (!FilterActive && DataSets->Count() == 0) {
    if (!byOriginValid_) {
      byOrigin_.clear();
      byOriginShared_ = false;
      for (int i = 0; i < Count(); ++i) {
        TXOMObject* e = GetItem(i);
        // emplace keeps the first entry for an Origin, which is the one the loop below would
        // return.
        if (!byOrigin_.emplace(e->Origin, e).second) byOriginShared_ = true;
      }
      byOriginValid_ = true;
    }
    auto it = byOrigin_.find(Obj);
    return it != byOrigin_.end() && it->second->Origin == Obj ? it->second : nullptr;
  }
  for (int i = 0; i < GetViewCount(); ++i) {
    TXOMObject* e = FetchItem(i);
    if (e && e->Origin == Obj) return e;
  }
  return nullptr;
}

void TDBXOMClass::ResetLoaded() {
  Guard g(CollectionLock());
  // Reaches visible items only, which are read again at their next fetch; hidden ones keep their
  // state.
  for (int i = 0; i < GetViewCount(); ++i)
    if (auto* db = dynamic_cast<TDBXOMObject*>(GetViewItem(i))) db->Loaded = false;
}

TXOMObject* TDBXOMClass::Add() {
  Guard g(CollectionLock());
  TXOMObject* item = TXOMClass::Add();
  // Add gives the default mark by assignment, after the item joined
  if (item->Marked) IncMarked();
  return item;
}

TXOMObject* TDBXOMClass::AddItem() {
  Guard g(CollectionLock());
  TXOMObject* item = Add();
  // The new item gets its entry without OnFilterItem being asked, so it is visible at once.
  if (FilterActive && FilterView) {
    TXOMObject* entry = FilterView->AddItem();
    entry->AssignObject(item);
    // Follows AssignObject because an assignment carries the Origin over; the entry has to point
    // to the item itself.
    entry->SetOrigin(item);
    if (item->Marked) entry->Mark();
  }
  return item;
}

int TDBXOMClass::IndexFromBack(const TOMObject* Obj) const {
  // Searching from the end finds the item quickly when deletions run backwards, as in
  // DetachDataSet.
  for (int i = Count() - 1; i >= 0; --i)
    if (GetItem(i) == Obj) return i;
  return -1;
}

void TDBXOMClass::ObjectDestroying(TObject* Sender, TOMObject* Obj) {
  if (Obj && !Clearing && Obj->Collection() == this) {
    Guard g(CollectionLock());
    // The position is taken while the item still holds its index, since AddRecord derives the
    // record number from it.
    if (DataSets->Count() > 0) DeleteRanges->AddRecord(IndexFromBack(Obj));
    if (FilterActive && FilterView)
      if (TXOMObject* e = FilterView->FindViewEntry(Obj)) e->Free();
  }
  TXOMClass::ObjectDestroying(Sender, Obj);
}

TDBXOMDataSet* TDBXOMClass::BindCopyOf(const TDBXOMDataSet& From) {
  TDBXOMDataSet* w = DataSets->Add();
  w->ShareRows(From);
  return w;
}

void TDBXOMClass::AttachDataSet(TSqlDataSet* Source) {
  if (!Source) return;
  Guard g(CollectionLock());
  TDBXOMDataSet* w = DataSets->Add();
  try {
    w->Bind(Source);
  } catch (...) {
    // Removes the wrapper that could not be bound, so later lookups do not meet one without data.
    w->Free();
    throw;
  }
  int records = w->RecordCount();
  // No row's fields are read here; a source of 3 records just adds placeholders with RecordNo 1 to
  // 3.
  for (int r = 1; r <= records; ++r) {
    TXOMObject* item = AddItem();
    if (auto* db = dynamic_cast<TDBXOMObject*>(item)) {
      db->RecordSource = w->Serial;
      db->RecordNo = r;
      db->Loaded = false;
    }
  }
}

void TDBXOMClass::DetachDataSet(TSqlDataSet* Source) {
  if (!Source) return;
  Guard g(CollectionLock());
  // Items of the other data sets are reset as well and are read again at their next fetch.
  for (int i = 0; i < Count(); ++i)
    if (auto* db = dynamic_cast<TDBXOMObject*>(GetItem(i))) db->Loaded = false;
  for (int w = DataSets->Count() - 1; w >= 0; --w) {
    if (w >= DataSets->Count()) continue;
    TDBXOMDataSet* wrapper = DataSets->GetItem(w);
    if (wrapper->SourceId != Source->Id()) continue;
    uint64_t serial = wrapper->Serial;
    for (int i = Count() - 1; i >= 0; --i) {
      // Freeing an item may take others with it, so the index is checked again before use.
      if (i >= Count()) continue;
      auto* db = dynamic_cast<TDBXOMObject*>(GetItem(i));
      if (db && db->RecordSource == serial) db->Free();
    }
    wrapper->Free();
  }
  // The ranges count over all data sets together, so they are dropped only when the last one is
  // gone.
  if (DataSets->Count() == 0) DeleteRanges->Clear();
}

void TDBXOMClass::TransferTo(TDBXOMClass* Dest) {
  if (!Dest || Dest == this) return;
  Guard g(CollectionLock());
  Guard d(Dest->CollectionLock());
  bool bound = DataSets->Count() > 0;
  // wrapper serial here -> serial of the copy bound to Dest
  std::unordered_map<uint64_t, uint64_t> copies;
  // The copies are bound before any item moves, because each moved item needs the serial of its
  // new wrapper.
  for (int w = 0; w < DataSets->Count(); ++w)
    copies[DataSets->GetItem(w)->Serial] = Dest->BindCopyOf(*DataSets->GetItem(w))->Serial;
  // Moving items shortens the list being walked, so the visible ones are collected first.
  std::vector<TXOMObject*> items;
  for (int i = 0; i < GetViewCount(); ++i) items.push_back(GetViewItem(i));
  // each item once: one that Dest holds already stays, and the walk ends
  for (TXOMObject* item : items) {
    auto* db = dynamic_cast<TDBXOMObject*>(item);
    uint64_t source = db ? db->RecordSource : 0;
    if (item->MoveToClass(Dest, false) != item || !db) continue;
    auto it = copies.find(source);
    // The old serial means nothing in Dest. An item that had no bound record gets 0, which
    // LocateRecord answers with none.
    db->RecordSource = it == copies.end() ? 0 : it->second;
  }
  // A bound collection is emptied completely, including items that stayed or were hidden by the
  // filter; an unbound one keeps them.
  if (bound) Clear();
}

bool TDBXOMClass::MarkAll() {
  Guard g(CollectionLock());
  for (int i = 0; i < GetViewCount(); ++i)
    if (TXOMObject* item = GetViewItem(i)) item->Mark();
  return GetMarkedCount() > 0;
}

bool TDBXOMClass::UnmarkAll() {
  if (MarkedCount == 0) {
    // The view keeps a mark count of its own, so it is cleared even when the collection's count is
    // already 0.
    if (FilterView) FilterView->UnmarkAll();
    return false;
  }
  Guard g(CollectionLock());
  for (int i = 0; i < GetViewCount() && MarkedCount > 0; ++i)
    if (TXOMObject* item = GetViewItem(i)) item->Unmark();
  return false;
}

void TDBXOMClass::MarkItems(bool Value) {
  Guard g(CollectionLock());
  for (int i = 0; i < Count(); ++i) {
    if (Value) GetItem(i)->Mark();
    else GetItem(i)->Unmark();
  }
}

int TDBXOMClass::GetMarkedCount() {
  if (FilterActive && FilterView) return FilterView->GetMarkedCount();
  // Keeps the result within the visible items: a count of 5 with 3 items gives 3, and -1 gives 0.
  return std::clamp<int>(MarkedCount, 0, std::max(0, GetViewCount()));
}

int TDBXOMClass::GetUnmarkedCount() {
  if (FilterActive && FilterView) return FilterView->GetUnmarkedCount();
  return std::max(0, GetViewCount() - MarkedCount);
}

void TDBXOMClass::Exchange(int A, int B) {
  TXOMClass::Exchange(A, B);
  if (byOriginShared_) byOriginValid_ = false;  // which entry comes first may change
}

void TDBXOMClass::Clear() {
  TXOMClass::Clear();
  Guard g(CollectionLock());
  DataSets->Clear();
  DeleteRanges->Clear();
  if (FilterActive) SetFilterActive(false);
  // The removal hook does not count while Clearing is set, so the count is reset here as a whole.
  MarkedCount = 0;
}

// Sorts the view by the collection positions of its Origins, looked up in a map built once. If A,
// B, C became C, A, B, a view of A and C ranks them 1 and 0 and turns into C, A. Entries whose
// Origin is not here rank -1 and come first.
void TDBXOMClass::FollowOrigins() {
  if (!FilterActive || !FilterView) return;
  std::unordered_map<const TOMObject*, int> position;
  position.reserve(static_cast<size_t>(Count()));
  for (int i = 0; i < Count(); ++i) position.emplace(GetItem(i), i);
  auto rank = [&](const TXOMObject* e) {
    auto it = position.find(e->Origin);
    return it == position.end() ? -1 : it->second;
  };
  TXOMQuickSort sorter;
  sorter.SortCustom(FilterView.get(), stAscending, [&](TXOMObject* a, TXOMObject* b) {
    int x = rank(a), y = rank(b);
    return x < y ? -1 : (x > y ? 1 : 0);
  });
  // Passes the new order on to a view nested in this one.
  FilterView->FollowOrigins();
}

void TDBXOMClass::Sort(const std::vector<std::string>& PropNames, TSortType Direction) {
  Guard g(CollectionLock());
  // Sort keys may come from the records, so hidden items are loaded too; unread placeholders would
  // compare by their defaults.
  FetchEvery();
  TXOMClass::Sort(PropNames, Direction);
  // the view takes the collection's new order (its entries by OriginalIndex)
  FollowOrigins();
}

void TDBXOMClass::SortCustom(TSortType Direction, const TXOMCompare& Compare) {
  Guard g(CollectionLock());
  FetchEvery();
  TXOMClass::SortCustom(Direction, Compare);
  FollowOrigins();
}

void TDBXOMClass::SetFilterActive(bool Active) {
  // Setting the same state again does nothing, so applying a changed filter means switching it off
  // and on.
  if (FilterActive == Active) return;
  bool cancel = false;
  {
    Guard g(CollectionLock());
    try {
      FilterView.reset();
    } catch (...) {
    }
    if (Active) {
      if (OnBeforeFilter) OnBeforeFilter(this, cancel);
      if (!cancel) {
        FilterView = Make<TDBXOMClass>(ItemClass(), "filter");
        // Without OnFilterItem the view stays empty and, once active, shows no items.
        if (OnFilterItem) {
          // FilterActive is still false here, so this fetch and the loop after it cover the whole
          // collection.
          FetchAll();
          for (int i = 0; i < GetViewCount(); ++i) {
            TXOMObject* item = GetViewItem(i);
            try {
              if (OnFilterItem(item)) {
                TXOMObject* entry = FilterView->AddItem();
                entry->SetOrigin(item);
                if (item->Marked) entry->Mark();
              } else if (item->Marked) {
                // An item the filter rejects loses its mark, so hidden items do not count as
                // marked.
                item->Unmark();
              }
            } catch (...) {
              // a filter that fails for one item leaves that item out
            }
          }
        }
      }
      // Runs under the lock, before FilterActive changes, and also after a cancelled start, which
      // leaves the filter off.
      if (OnAfterFilter) OnAfterFilter(this);
    }
  }
  if (cancel) return;
  FilterActive = Active;
  if (!FilterActive && OnFilterOff) OnFilterOff(this);
}

// ---- visible positions ------------------------------------------------------------

int GetViewIndex(TXOMObject* Item) {
  if (!Item) return -1;
  auto* c = dynamic_cast<TDBXOMClass*>(Item->Collection());
  if (!c || !c->FilterActive || !c->FilterView) return Item->Index();
  TXOMObject* entry = c->FilterView->FindViewEntry(Item);
  // The entry's own collection may be filtered too, so the search goes on from there.
  return entry ? GetViewIndex(entry) : -1;
}

void MoveToViewIndex(TXOMObject* Item, int NewIndex) {
  if (!Item || !Item->Collection()) return;
  auto* c = dynamic_cast<TDBXOMClass*>(Item->Collection());
  if (!c || !c->FilterActive || !c->FilterView) {
    Item->SetIndex(NewIndex);
    return;
  }
  std::lock_guard g(c->CollectionLock());
  TXOMObject* entry = c->FilterView->FindViewEntry(Item);
  int visible = c->GetViewCount();
  if (!entry || visible == 0) return;
  // A target past the end becomes the last visible place: 9 with 3 visible items gives 2.
  NewIndex = std::clamp(NewIndex, 0, visible - 1);
  TXOMObject* there = c->GetViewItem(NewIndex);
  // With A, B, C, D and a view of A, C, D, moving D to visible index 1 finds C at index 2. D takes
  // that place, giving A, B, D, C, and the entry's move below makes the view A, D, C.
  if (there && there != Item) Item->SetIndex(there->Index());
  MoveToViewIndex(entry, NewIndex);
}

}  // namespace trovisk
