/*
 * Implements observable objects, the collections that hold them, relations between collections,
 * and the model that registers both. A change to an item goes through its collection to that
 * collection's notifier list, which either calls the observers at once or queues one entry per
 * observer. The notify thread only waits for queued work and posts the delivery to the main
 * thread, where the observers run. Deleting an item first checks restricting relations, then
 * removes its links, then detaches it. Clearing and detaching also purge the queue, because its
 * entries hold plain pointers to objects and collections. Property definitions are shared per
 * class and made once, by the first instance.
 */
#include "objectmodel/XOM.h"

#include <sys/stat.h>

#include <algorithm>
#include <exception>
#include <shared_mutex>
#include <unordered_set>

#include "objectmodel/XOMSort.h"
#include "platform/MainThreadQueue.h"

namespace trovisk {

namespace {

// Classes whose metadata is defined: the first instance registers the class
// and runs its definition hook while later instances wait, so no instance
// reads entries that are still being defined.
struct DefinedClasses {
  // Shared for the frequent test whether a class is known, exclusive only for the insertion.
  std::shared_mutex lock;
  // A class enters only after its definition has returned, so finding it here means its entries
  // are complete.
  std::unordered_set<const TClassInfo*> set;
};

// A function-local static exists from its first use, so objects constructed during static
// initialisation of other files can use it too.
DefinedClasses& Defined() {
  static DefinedClasses d;
  return d;
}

// The test runs twice: once cheaply without the engine lock, and again once that lock is held,
// because another thread may have finished the definition during the wait.
template <class F>
void DefineClassOnce(const TClassInfo* cls, F define) {
  auto& d = Defined();
  {
    std::shared_lock l(d.lock);
    if (d.set.count(cls)) return;
  }
  std::lock_guard engine(PropEngineLock());
  {
    std::shared_lock l(d.lock);
    if (d.set.count(cls)) return;
  }
  // Runs without d.lock, so a definition that constructs instances of other classes can look those
  // up here without blocking on itself.
  define();
  std::unique_lock l(d.lock);
  // Comes last: if define throws, the class stays unknown and the next instance tries again.
  d.set.insert(cls);
}

// Null until NotifyThread() is first called, and null again once the thread object is being
// destroyed.
std::atomic<TXOMNotifyThread*> g_notifyThread{nullptr};

// Gives null instead of starting the thread. Destructors and Clear use it, so purging does not
// create a thread just to search an empty queue, nor reach for one that has gone.
TXOMNotifyThread* RunningNotifyThread() { return g_notifyThread.load(std::memory_order_acquire); }

const char* const kSeparator = "\n\r\n\r";

}  // namespace

// ---- TXOMObject -------------------------------------------------------------

TROVISK_PUBLISHED(TXOMObject,
  Published("Marked", &TXOMObject::Marked).NotStored())

TXOMObject::~TXOMObject() {
  // The collection's lock is held while the object leaves it, so a thread walking the items under
  // that lock does not see the list change.
  if (TXOMClass* c = GetXOMClass()) {
    std::lock_guard g(c->lock_);
    SetCollection(nullptr);
  }
}

// DefineProps depends on RegisterClassProps returning true, while the hidden Marked entry is
// defined in either case. The base call follows, when the class already has its entries.
void TXOMObject::AfterConstruction() {
  DefineClassOnce(ClassType(), [this] {
    if (OMProperties()->RegisterClassProps(this, false)) DefineProps();
    if (TOMProp* p = PropEngine()->DefineProp(this, "Marked", dkBoolean)) p->Visible = false;
  });
  TOMObject::AfterConstruction();
}

// A refused deletion throws before anything is cascaded, so the related links remain as they were.
// While the collection is clearing, both the check and the cascade are skipped.
void TXOMObject::BeforeDestruction() {
  TXOMClass* c = GetXOMClass();
  if (c && !c->Clearing) {
    std::string msg;
    if (!CanDelete(msg))
      throw ERIFailed(GetDisplayText() + ": " + kSeparator + "Referential integrity violated." + kSeparator +
                      "There are still related objects defined." + kSeparator + "\"" + msg + "\".");
    // Done while the object is still intact in its collection, since the links are found by their
    // reference to it.
    c->CascadeDelete(this, 2);
  }
  TOMObject::BeforeDestruction();
}

void TXOMObject::AssignObject(const TPersistent* Source) {
  AssignIdentity(Source);
  AssignProperties(Source, true);
}

void TXOMObject::ApplyDefaults() {
  for (TOMProp* p : OMProperties()->PropsOfClass(ClassType())) {
    // entries that only exist by name have no value to default
    if (p->TypeKind == tkUnknown && !IsPublishedProp(*this, p->PropName)) continue;
    p->ApplyDefault(this);
  }
}

// A negative count means not asked yet. The first answer is kept, so entries defined later do not
// change what this returns.
int TXOMObject::GetPropCount() {
  if (propCount_ < 0) propCount_ = PropEngine()->GetPropCount(ClassType());
  return propCount_;
}

TOMProp* TXOMObject::GetProp(int Index) { return OMProperties()->GetPropOfClass(ClassType(), Index); }

void TXOMObject::SetClassItem(int Index, TXOMObject* Item) {
  if (TXOMClass* c = GetXOMClass()) c->PutItem(Index, Item);
}

TOMProp* TXOMObject::FindProp(std::string_view Name) { return OMProperties()->FindProp(ClassType(), Name); }

TOMProp* TXOMObject::FindEngineProp(std::string_view Name) { return PropEngine()->FindProp(ClassType(), Name); }

std::string TXOMObject::GetDisplayText() const {
  return PropEngine()->GetObjectSummary(ClassType(), this, "...");
}

std::string TXOMObject::GetSourceText() {
  TXOMObject* o = GetSource();
  return o ? o->GetDisplayText() : std::string();
}

std::string TXOMObject::GetTargetText() {
  TXOMObject* o = GetTarget();
  return o ? o->GetDisplayText() : std::string();
}

TOMProp* TXOMObject::DefineProp(const std::string& PropName, uint8_t DisplayKind) {
  return PropEngine()->DefineProp(this, PropName, DisplayKind);
}

// Observers are told first and defaults applied afterwards, so a synchronous observer of
// naInserted sees the values before defaults. ApplyDefaults runs for naInserted even when the
// object has no collection or nobody listens.
void TXOMObject::NotifyChange(TObject* Sender, TOMProp* Prop, uint8_t Action, bool Synchronous) {
  if (TXOMClass* c = GetXOMClass()) c->NotifyChange(Sender, this, c, Prop, Action, Synchronous);
  if (Action == naInserted) ApplyDefaults();
}

// Null both for an object in no collection and for one in a collection that is not a TXOMClass;
// callers then skip notifications and relation checks.
TXOMClass* TXOMObject::GetXOMClass() const { return dynamic_cast<TXOMClass*>(Collection()); }

void TXOMObject::RenewGUID() { SetGUID(OMService().NewGUID()); }

// Returns the object that Class now holds: this one, or with AlwaysMove false an object there with
// the same GUID, in which case this one stays where it is. A null Class or the trash bin means
// removal, and the result is null.
TXOMObject* TXOMObject::MoveToClass(TXOMClass* Class, bool AlwaysMove) {
  if (!AlwaysMove && Class)
    if (auto* existing = dynamic_cast<TXOMObject*>(Class->FindByGUID(GUID))) return existing;
  // Leaving through ObjectDestroying rather than a bare detach lets observers hear naDeleted while
  // the object is still in its old collection, and drops queued entries that name it.
  if (TXOMClass* c = GetXOMClass())
    c->ObjectDestroying(nullptr, this);
  else if (Collection())
    SetCollection(nullptr);
  if (!Class || static_cast<TOMClass*>(Class) == TrashBin()) {
    MoveTo(nullptr);
    return nullptr;
  }
  MoveTo(Class);
  Modify(this, nullptr);
  // Queued, not synchronous. NotifyChange also applies the defaults for naInserted, so a moved
  // object passes through them again.
  NotifyChange(nullptr, nullptr, naInserted, false);
  return this;
}

// With AlwaysNew false, an object of the same GUID in Class is overwritten with this one's
// contents and returned, so no second one is made.
TXOMObject* TXOMObject::CopyToClass(TXOMClass* Class, bool AlwaysNew) {
  if (!Class) return nullptr;
  if (!AlwaysNew)
    if (auto* existing = dynamic_cast<TXOMObject*>(Class->FindByGUID(GUID))) {
      existing->AssignObject(this);
      return existing;
    }
  return dynamic_cast<TXOMObject*>(CopyTo(Class));
}

// Unlike CopyToClass, an object already there with the same GUID is returned untouched.
TXOMObject* TXOMObject::CopyIdentityToClass(TXOMClass* Class, bool AlwaysNew) {
  if (!Class) return nullptr;
  if (!AlwaysNew)
    if (auto* existing = dynamic_cast<TXOMObject*>(Class->FindByGUID(GUID))) return existing;
  return dynamic_cast<TXOMObject*>(CopyIdentityTo(Class));
}

// Identity is whatever the base class assigns; published properties are left to CopyProps.
void TXOMObject::AssignIdentity(const TPersistent* Source) { TOMObject::AssignObject(Source); }

// Identity comes along as well, since CopyProps begins with AssignIdentity.
void TXOMObject::AssignProperties(const TPersistent* Source, bool Deep) { CopyProps(Source, Deep, false); }

// Leaves out class-typed properties, so nested objects and collections keep their contents.
void TXOMObject::AssignValues(const TPersistent* Source) { CopyProps(Source, false, true); }

// Walks the properties of the source's class and matches them by name, so the two objects may be
// of different classes. A source that is not a TXOMObject gives its identity only; null or the
// object itself changes nothing.
void TXOMObject::CopyProps(const TPersistent* Source, bool Deep, bool SkipClasses) {
  if (!Source || Source == this) return;
  AssignIdentity(Source);
  auto* src = dynamic_cast<const TXOMObject*>(Source);
  if (!src) return;
  TOMProps* reg = OMProperties();
  reg->RegisterClassProps(src, false);
  for (TOMProp* sp : reg->PropsOfClass(src->ClassType())) {
    TOMProp* own = FindProp(sp->PropName);
    // Whether a property can be set and is stored is read from the source's entry; on this side it
    // has to exist and be published.
    if (!own || sp->NoSetter || !sp->Stored) continue;
    if (sp->TypeKind == tkUnknown || !IsPublishedProp(*this, sp->PropName)) continue;
    if (sp->TypeKind == tkMethod) {
      own->SetMethodValue(this, sp->GetMethodValue(src));
    } else if (sp->TypeKind != tkClass) {
      // Plain values travel as the source's display value, and the setter gets no sender.
      own->SetValue(nullptr, this, sp->GetDisplayValue(src));
    } else if (!SkipClasses) {
      const TPropInfo& info = GetPropInfo(*this, sp->PropName);
      TPersistent* mine = info.GetObject(*this);
      TPersistent* other = GetPropInfo(*src, sp->PropName).GetObject(*src);
      // An empty source property does not clear this one, and an object that both sides already
      // share needs no copying.
      if (!other || mine == other) continue;
      if (mine) {
        if (dynamic_cast<TXOMClass*>(mine)) {
          // Collections are copied only on a deep copy; nested single objects below are assigned
          // in either case, including their identity.
          if (Deep) mine->Assign(*other);
        } else if (auto* x = dynamic_cast<TXOMObject*>(mine)) {
          x->AssignObject(other);
        } else {
          mine->Assign(*other);
        }
      } else if (info.Set && !info.OwnedObject) {
        // With no object on this side, the source's pointer is stored as a reference. An owned
        // property stays empty instead, as otherwise two objects would own the same one.
        info.Set(*this, Variant(static_cast<TObject*>(other)));
      }
    }
  }
}

void TXOMObject::AssignKeepGUID(const TPersistent* Source) {
  // A copy, not a reference, because AssignObject overwrites the GUID before it is put back.
  std::string former = GUID;
  AssignObject(Source);
  SetGUID(former);
}

namespace {

// The byte 0xFF does not occur in valid UTF-8, so neither marker can be mistaken for part of a
// UTF-8 name or value.
const std::string kNameValue = "\xFF==\xFF";
const std::string kComma = "\xFF~~\xFF";

// The search goes on behind each replacement, so a replacement that contains the searched text is
// not replaced again. The searched text must not be empty: it would match at each position and the
// loop would not end.
std::string ReplaceAll(std::string s, const std::string& from, const std::string& to) {
  size_t pos = 0;
  while ((pos = s.find(from, pos)) != std::string::npos) {
    s.replace(pos, from.size(), to);
    pos += to.size();
  }
  return s;
}

// Used for both reading and writing property text, so both sides work from the same selection. The
// returned pointers are items of dest, which must outlive them.
std::vector<TOMProp*> TargetProps(TXOMObject* obj, TOMProps& dest) {
  PropEngine()->CollectProps(obj, &dest, true, TPropDisplayKinds::All());
  std::vector<TOMProp*> r;
  for (int i = 0; i < dest.SafeCount(); ++i) {
    TOMProp* p = dest.GetItem(i);
    if (p->Stored && p->TypeKind != tkUnknown) r.push_back(p);
  }
  return r;
}

}  // namespace

// Builds one item per property, such as Size, marker, 3, and joins them as comma text. Commas in
// the joined text, including those inside values, then become kComma, so the result holds no plain
// comma. Without items the result is empty.
std::string TXOMObject::GetPropertyText() {
  TOwned<TOMProps> target = Make<TOMProps>("target props");
  TStrings items;
  for (TOMProp* p : TargetProps(this, *target)) {
    if (p->NoSetter || p->TypeKind == tkMethod) continue;
    // Of the class-typed properties only string lists have a text form that can be read back.
    if (p->TypeKind == tkClass && p->DisplayKind != dkStringList) continue;
    std::string text = p->GetText(this);
    // An empty value is left out, so a reader of the text cannot tell it from a property that was
    // not listed.
    if (!text.empty()) items.Add(p->PropName + kNameValue + text);
  }
  if (items.Count() == 0) return {};
  return ReplaceAll(items.GetCommaText(), ",", kComma);
}

// Reverses GetPropertyText: the commas come back first, then the items are split. Items without a
// marker, with an unknown name or with an empty value are skipped, so properties can be changed
// this way but not emptied.
void TXOMObject::SetPropertyText(const std::string& Text) {
  TOwned<TOMProps> target = Make<TOMProps>("target props");
  std::vector<TOMProp*> props = TargetProps(this, *target);
  TStrings items;
  items.SetCommaText(ReplaceAll(Text, kComma, ","));
  for (const std::string& item : items.Lines) {
    size_t sep = item.find(kNameValue);
    if (sep == std::string::npos) continue;
    std::string name = item.substr(0, sep);
    std::string value = item.substr(sep + kNameValue.size());
    if (value.empty()) continue;
    for (TOMProp* p : props)
      if (SameText(p->PropName, name)) {
        p->SetValue(this, this, Variant(value));
        break;
      }
  }
}

// With Prop given, just that property is tested and OnValidateProp is not asked. Without it, the
// properties are tested in order up to the first failure, whose text is left in Msg. Success is
// announced synchronously, failure not at all.
bool TXOMObject::Validate(TObject* Sender, std::string& Msg, TOMProp* Prop) {
  if (Prop) {
    bool ok = Prop->ValidateText(this, Msg);
    if (ok) NotifyChange(Sender, Prop, naPropValidated, true);
    return ok;
  }
  for (TOMProp* p : OMProperties()->PropsOfClass(ClassType())) {
    if (p->TypeKind == tkUnknown && !IsPublishedProp(*this, p->PropName)) continue;
    bool ok = p->ValidateText(this, Msg);
    // The hook is asked only after the property's own test passed, so it can reject a value but
    // not rescue one.
    if (ok && OnValidateProp) ok = OnValidateProp(p, Msg);
    if (!ok) return false;
  }
  NotifyChange(Sender, nullptr, naObjectValidated, true);
  return true;
}

void TXOMObject::CollectProps(TOMProps* Dest, TPropDisplayKinds Kinds) {
  PropEngine()->CollectProps(this, Dest, false, Kinds);
}

int TXOMObject::CountFlagProps(int Mode) {
  int n = 0;
  for (TOMProp* p : OMProperties()->PropsOfClass(ClassType())) {
    if (p->DisplayKind != dkObject && p->DisplayKind != dkCollection) continue;
    // Mode -1 counts both kinds, 1 the visible ones and any other value the hidden ones: with
    // three visible and two hidden entries, -1 gives 5, 1 gives 3 and 0 gives 2.
    if (Mode == -1 || p->Visible == (Mode == 1)) ++n;
  }
  return n;
}

// Asks the model afresh through GetRelations, which refills the collection's own relation list. Do
// not call it while walking that list.
int TXOMObject::GetRelationCount() {
  TXOMClass* c = GetXOMClass();
  if (!c) return 0;
  TModelRelations* r = c->GetRelations();
  return r ? r->Count() : 0;
}

// An object outside a TXOMClass has no relations to violate and may be deleted.
bool TXOMObject::CanDelete(std::string& Msg) {
  Msg.clear();
  TXOMClass* c = GetXOMClass();
  return c ? c->CheckRelations(this, 2, Msg) : true;
}

bool TXOMObject::CheckRelations8(std::string& Msg) {
  Msg.clear();
  TXOMClass* c = GetXOMClass();
  return c ? c->CheckRelations(this, 8, Msg) : true;
}

bool TXOMObject::CheckRelations10(std::string& Msg) {
  Msg.clear();
  TXOMClass* c = GetXOMClass();
  return c ? c->CheckRelations(this, 10, Msg) : true;
}

// ---- TXOMClass ----------------------------------------------------------------

TROVISK_PUBLISHED(TXOMClass)

TXOMClass::TXOMClass(const TClassInfo& ItemClass, std::string Name_, uint8_t Flags_, TXOMModel* Owner)
    : TOMClass(ItemClass, std::move(Name_), 0, Owner) {
  // Collections of notifiers get no notifier list of their own, whatever the flags say; otherwise
  // building one list would ask for another without end. The relation list below is held back for
  // collections of TModelRelation in the same way. For other item classes, flags of 6 (4 + 2)
  // create both lists.
  bool notifierItems = ItemClass.InheritsFrom(&TXOMNotifier::ClassInfo());
  if ((Flags_ & 4) && !notifierItems) notifiers_ = Make<TXOMNotifiers>("Class Notifiers");
  if (Owner) modelEntry_ = Owner->RegisterClass(this);
  if ((Flags_ & 2) && !notifierItems && !ItemClass.InheritsFrom(&TModelRelation::ClassInfo()))
    relations_ = Make<TModelRelations>("rels: " + Name);
}

TXOMClass::~TXOMClass() {
  // also when freed without Free(): items go without checks or notifications
  NotifyEnabled = false;
  Clearing = true;
  // Queued entries hold plain pointers to this collection and its items, so they have to go before
  // the items do.
  if (TXOMNotifyThread* t = RunningNotifyThread()) t->PurgeClass(this);
  ClearItems();
  std::lock_guard g(lock_);
  // Makes the model's registry forget this collection. When the model went first, it has already
  // detached itself and there is nothing to unregister.
  if (TXOMModel* m = GetXOMModel()) m->UnregisterClass(this);
  relations_.reset();
  notifiers_.reset();
}

void TXOMClass::AfterConstruction() {
  DefineClassOnce(ClassType(), [this] {
    OMProperties()->RegisterClassProps(this, false);
    DefineProps();
  });
  // A negative MaxCount means no limit. Calling this again, as ResetClasses does, lifts a limit
  // set in the meantime.
  MaxCount = -1;
}

// The notification must come before NotifyEnabled is switched off, which would suppress it. It is
// synchronous so that observers run while the collection still has its items.
void TXOMClass::BeforeDestruction() {
  NotifyChange(nullptr, this, this, nullptr, naDestroying, true);
  NotifyEnabled = false;
  Clearing = true;
}

// The collection is emptied first, so the copies can be made as new objects without looking for
// equal GUIDs. A source that is not a TXOMClass leaves it empty.
void TXOMClass::Assign(const TPersistent& Source) {
  TOMClass::Assign(Source);
  Clear();
  if (auto* s = dynamic_cast<const TXOMClass*>(&Source))
    for (int i = 0; i < s->Count(); ++i) s->GetItem(i)->CopyToClass(this, true);
}

void TXOMClass::ObjectCreated(TObject* Sender, TOMObject* Obj) {
  TOMClass::ObjectCreated(Sender, Obj);
  // The defaults are applied inside NotifyChange, so with notifications off they are skipped too.
  // LoadFromStream relies on that switch while it reads a model.
  if (GetNotifyEnabled())
    if (auto* x = dynamic_cast<TXOMObject*>(Obj)) x->NotifyChange(Sender, nullptr, naInserted, false);
}

void TXOMClass::ObjectChanged(TObject* Sender, TOMObject* Obj, TOMProp* Prop) {
  TOMClass::ObjectChanged(Sender, Obj, Prop);
  if (GetNotifyEnabled())
    if (auto* x = dynamic_cast<TXOMObject*>(Obj)) x->NotifyChange(Sender, Prop, naPropChanged, false);
}

void TXOMClass::ObjectDestroying(TObject* Sender, TOMObject* Obj) {
  TOMClass::ObjectDestroying(Sender, Obj);
  // During clearing nothing is announced or detached one by one; Clear and the destructor purge
  // the queue for the whole collection instead.
  if (Clearing || !Obj) return;
  std::lock_guard g(lock_);
  // The order matters: observers hear synchronously while the object is still in the collection,
  // then it is detached. The purge comes last, so it also catches entries that observers queued
  // for the object meanwhile.
  if (GetNotifyEnabled())
    if (auto* x = dynamic_cast<TXOMObject*>(Obj)) x->NotifyChange(Sender, nullptr, naDeleted, true);
  Obj->SetCollection(nullptr);
  if (TXOMNotifyThread* t = RunningNotifyThread()) t->PurgeObject(Obj);
}

TXOMObject* TXOMClass::GetItem(int Index) const { return static_cast<TXOMObject*>(TOMClass::GetItem(Index)); }

void TXOMClass::SetItem(int Index, TOMObject* Item) { TOMClass::SetItem(Index, Item); }

void TXOMClass::PutItem(int Index, TXOMObject* Item) { TOMClass::SetItem(Index, Item); }

// Both switches must be on, the collection's own and its model's. Without a model its own decides.
bool TXOMClass::GetNotifyEnabled() const {
  if (!NotifyEnabled) return false;
  TXOMModel* m = GetXOMModel();
  return !m || m->NotifyEnabled;
}

int TXOMClass::GetPropCount() {
  if (propCount_ < 0) propCount_ = PropEngine()->GetPropCount(ClassType());
  return propCount_;
}

TOMProp* TXOMClass::GetProp(int Index) { return OMProperties()->GetPropOfClass(ClassType(), Index); }
TOMProp* TXOMClass::FindProp(std::string_view Name) { return PropEngine()->FindProp(ClassType(), Name); }
TOMProp* TXOMClass::DefineProp(const std::string& Name, uint8_t DisplayKind) {
  return PropEngine()->DefineProp(this, Name, DisplayKind);
}
void TXOMClass::CollectProps(TOMProps* Dest, TPropDisplayKinds Kinds) {
  PropEngine()->CollectProps(this, Dest, true, Kinds);
}

// The list is emptied and filled with copies from the model on each call, so pointers into it last
// only until the next call. The 7 asks for relations in which this collection is source (1),
// target (2) or second target (4). Null when the collection was built without flag 2.
TModelRelations* TXOMClass::GetRelations() {
  if (!relations_) return nullptr;
  relations_->Clear();
  if (TXOMModel* m = GetXOMModel()) m->GetClassRelations(this, relations_.get(), 7);
  return relations_.get();
}

std::string TXOMClass::GetDisplayText() const { return PropEngine()->GetObjectSummary(ClassType(), this, Name); }

void TXOMClass::SetMarked(bool Value) {
  // Also the mark that objects added later through Add receive, so old and new items agree.
  DefaultMarked = Value;
  MarkItems(Value);
}

void TXOMClass::MarkItems(bool Value) {
  Lock();
  for (int i = 0; i < Count(); ++i) GetItem(i)->Marked = Value;
  Unlock();
}

bool TXOMClass::MarkAll() {
  SetMarked(true);
  return DefaultMarked;
}

bool TXOMClass::UnmarkAll() {
  SetMarked(false);
  return DefaultMarked;
}

int TXOMClass::GetMarkedCount() {
  std::lock_guard g(lock_);
  int n = 0;
  for (int i = 0; i < Count(); ++i) n += GetItem(i)->Marked ? 1 : 0;
  return n;
}

// Holding the lock across both counts keeps them consistent. GetMarkedCount takes the same lock
// again, so lock_ has to be recursive.
int TXOMClass::GetUnmarkedCount() {
  std::lock_guard g(lock_);
  return Count() - GetMarkedCount();
}

// LockEnabled must not change between Lock and its Unlock, or the lock would stay held or be
// released without having been taken.
void TXOMClass::Lock() {
  if (LockEnabled) lock_.lock();
}

void TXOMClass::Unlock() {
  if (LockEnabled) lock_.unlock();
}

void TXOMClass::DeleteByGUID(std::string_view G) {
  if (TOMObject* o = FindByGUID(G)) o->Free();
}

void TXOMClass::Exchange(int A, int B) {
  if (A < 0 || B < 0 || A >= Count() || B >= Count() || A == B) return;
  // The higher item to the lower index and the one after it to the higher
  // index is a plain swap; done as one, so that sorts stay n log n.
  std::lock_guard g(lock_);
  SwapItems(A, B);
}

void TXOMClass::Sort(const std::vector<std::string>& PropNames, TSortType Direction) {
  TXOMQuickSort sorter;
  sorter.SortByProps(this, PropNames, Direction, false);
}

void TXOMClass::SortCustom(TSortType Direction, const TXOMCompare& Compare) {
  TXOMQuickSort sorter;
  sorter.SortCustom(this, Direction, Compare);
}

// A negative MaxCount is no limit, while 0 means that the collection accepts nothing.
bool TXOMClass::IsFull() const { return MaxCount >= 0 && Count() >= MaxCount; }

TXOMObject* TXOMClass::Add() {
  // Test and insertion share one lock, so two threads cannot both take the last free place. With
  // MaxCount 5 the fifth object is accepted and the sixth throws.
  std::lock_guard g(lock_);
  if (MaxCount >= 0 && Count() >= MaxCount)
    throw EXOMError(GetDisplayText() + ": Maximum number of objects reached.", 100);
  auto* o = static_cast<TXOMObject*>(TOMClass::Add());
  o->Marked = DefaultMarked;
  return o;
}

TXOMModel* TXOMClass::GetXOMModel() const { return dynamic_cast<TXOMModel*>(GetOwner()); }

// While Clearing is set, items go without integrity checks, cascades or notifications. The former
// value is restored, also after an exception, so a call made during a larger clearing does not end
// it early.
void TXOMClass::Clear() {
  std::lock_guard g(lock_);
  bool was = Clearing;
  Clearing = true;
  try {
    // Before the items go, since queued entries point to them.
    if (TXOMNotifyThread* t = RunningNotifyThread()) t->PurgeClass(this);
    ClearItems();
  } catch (...) {
    Clearing = was;
    throw;
  }
  Clearing = was;
}

void TXOMClass::AddMissingTo(TXOMClass* Dest) { OMService().AddMissing(this, Dest); }

// Ignored when the collection was built without flag 4 and so has no notifier list.
void TXOMClass::AddNotifier(const TXOMNotifyEvent& Callback) {
  if (!notifiers_ || !Callback) return;
  notifiers_->Register(Callback);
}

void TXOMClass::RemoveNotifier(const TXOMNotifyEvent& Callback) {
  if (!notifiers_ || !Callback) return;
  notifiers_->RemoveNotifier(Callback);
}

// The callbacks are copied out under the source's lock and registered after its release. The two
// notifier locks are thus not held together, and two collections copying from each other cannot
// block one another. Callbacks already registered here are not doubled.
void TXOMClass::CopyNotifiers(TXOMClass* Source) {
  if (!Source || !Source->notifiers_) return;
  std::vector<TXOMNotifyEvent> callbacks;
  {
    std::lock_guard g(Source->notifiers_->lock_);
    for (int i = 0; i < Source->notifiers_->Count(); ++i) callbacks.push_back(Source->notifiers_->GetItem(i)->Callback);
  }
  for (const auto& cb : callbacks) AddNotifier(cb);
}

void TXOMClass::NotifyChange(TObject* Sender, TPersistent* Obj, TXOMClass* AClass, TOMProp* Prop, uint8_t Action,
                             bool Synchronous) {
  if (GetNotifyEnabled() && notifiers_) notifiers_->Dispatch(Sender, Obj, AClass, Prop, Action, Synchronous);
}

// Stops at the first restricting relation that still links Obj to something and returns its text
// in Msg. Flags select the check by bit 2: 10 & 2 is 2 and the check runs, 8 & 2 is 0 and the
// answer is true at once.
bool TXOMClass::CheckRelations(TXOMObject* Obj, uint8_t Flags, std::string& Msg) {
  if (!(Flags & 2) || !Obj) return true;
  TModelRelations* rels = GetRelations();
  if (!rels) return true;
  for (int i = 0; i < rels->Count(); ++i) {
    TModelRelation* r = rels->GetItem(i);
    // Bit 2 in the relation's own flags marks it as restricting; relations without it do not hold
    // up a deletion.
    if (!(r->RelationFlags & 2) || !r->RelationClass) continue;
    int found = 0;
    if (r->SourceClass == this && r->TargetClass) {
      auto temp = Make<TXOMClass>(r->TargetClass->ItemClass(), "");
      OMService().CollectTargets(r->RelationClass, Obj, false, temp.get());
      found += temp->Count();
    }
    // Not an else: when a relation links a collection to itself, the object is looked for on both
    // sides and the counts add up.
    if (r->TargetClass == this && r->SourceClass) {
      auto temp = Make<TXOMClass>(r->SourceClass->ItemClass(), "");
      OMService().CollectSources(r->RelationClass, Obj, false, temp.get());
      found += temp->Count();
    }
    if (found > 0) {
      Msg = r->GetDisplayText();
      return false;
    }
  }
  return true;
}

// Frees the link objects that refer to Obj, not the objects at their other end. Bit 2 of Flags
// asks for the cascade; bit 4 of a relation's own flags says whether it takes part.
void TXOMClass::CascadeDelete(TXOMObject* Obj, uint8_t Flags) {
  if (!(Flags & 2) || !Obj) return;
  TModelRelations* rels = GetRelations();
  if (!rels) return;
  // the list is refilled by nested checks, so take what is needed first
  struct Cascade {
    TXOMRelation* relation;
    bool asSource;
  };
  std::vector<Cascade> todo;
  for (int i = 0; i < rels->Count(); ++i) {
    TModelRelation* r = rels->GetItem(i);
    if (!(r->RelationFlags & 4) || !r->RelationClass) continue;
    // A relation of the collection with itself is entered twice, once for each side, so links are
    // found whether Obj is their source or their target.
    if (r->SourceClass == this) todo.push_back({r->RelationClass, true});
    if (r->TargetClass == this) todo.push_back({r->RelationClass, false});
  }
  for (const Cascade& c : todo) {
    auto temp = Make<TXOMClass>(c.relation->ItemClass(), "");
    OMService().SelectRelations(c.relation, c.asSource ? Obj : nullptr, c.asSource ? nullptr : Obj, nullptr, temp.get());
    // The temporary collection holds copies; Origin leads from each copy to the link that lives in
    // the relation. Those pointers are gathered first, so the copies can go before anything is
    // freed.
    std::vector<TOMObject*> live;
    for (int i = 0; i < temp->Count(); ++i)
      if (TOMObject* o = temp->GetItem(i)->Origin) live.push_back(o);
    temp.reset();
    for (TOMObject* o : live)
      if (o->Collection() == c.relation) o->Free();
  }
}

// ---- models ---------------------------------------------------------------------

TROVISK_PUBLISHED(TModelClass)
TROVISK_PUBLISHED(TModelClasses)

TModelClass* TModelClasses::FindEntry(const TXOMClass* Class) const {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->XOMClass == Class) return GetItem(i);
  return nullptr;
}

// Goes backwards and tests the index again, because clearing one collection may shorten the list
// of classes.
void TModelClasses::ClearAll() {
  for (int i = Count() - 1; i >= 0; --i)
    if (i < Count() && GetItem(i)->XOMClass) GetItem(i)->XOMClass->Clear();
}

void TModelClasses::ResetClasses(bool ClearFirst) {
  if (ClearFirst) ClearAll();
  // The property definitions are not repeated, as DefineClassOnce passes over known classes;
  // MaxCount is reset, and overrides run in full.
  for (int i = Count() - 1; i >= 0; --i)
    if (i < Count() && GetItem(i)->XOMClass) GetItem(i)->XOMClass->AfterConstruction();
}

// While the flag is set, items of these collections go without checks, cascades and notifications.
void TModelClasses::SetClearing(bool Value) {
  for (int i = 0; i < Count(); ++i)
    if (GetItem(i)->XOMClass) GetItem(i)->XOMClass->Clearing = Value;
}

TROVISK_PUBLISHED(TModelRelation)

void TModelRelation::AssignObject(const TPersistent* Source) {
  TXOMObject::AssignObject(Source);
  // These fields are not published, so the property copy above does not bring them along. The
  // collections are copied as references and stay with their owners.
  if (auto* s = dynamic_cast<const TModelRelation*>(Source)) {
    RelationClass = s->RelationClass;
    RelationName = s->RelationName;
    FirstText = s->FirstText;
    SecondText = s->SecondText;
    SourceClass = s->SourceClass;
    TargetClass = s->TargetClass;
    Target2Class = s->Target2Class;
    RelationFlags = s->RelationFlags;
  }
}

TROVISK_PUBLISHED(TModelRelations)

TModelRelation* TModelRelations::FindRelation(const TXOMClass* Source, const TXOMClass* Target,
                                              const TXOMClass* Target2) const {
  // The three collections must match exactly; a null Target2 finds only a relation that has no
  // second target.
  for (int i = 0; i < Count(); ++i) {
    TModelRelation* r = GetItem(i);
    if (r->SourceClass == Source && r->TargetClass == Target && r->Target2Class == Target2) return r;
  }
  return nullptr;
}

TROVISK_PUBLISHED(TXOMRelation)

TXOMRelation::TXOMRelation(const TClassInfo& ItemClass, std::string Name_, std::string FirstText_,
                           std::string SecondText_, TXOMModel* Owner)
    : TXOMClass(ItemClass, std::move(Name_), 0, Owner),
      FirstText(std::move(FirstText_)),
      SecondText(std::move(SecondText_)) {}

// Both pointers between the relation and its model entry are cut before the entry is freed, so
// neither side can follow a pointer to the other. While the model is being destroyed, the entry is
// left to the model's own list.
TXOMRelation::~TXOMRelation() {
  if (Relation) {
    TModelRelation* r = Relation;
    Relation = nullptr;
    r->RelationClass = nullptr;
    TXOMModel* m = GetXOMModel();
    if (!m || !m->Destroying) r->Free();
  }
}

void TXOMRelation::Connect(TXOMClass* Source, TXOMClass* Target, TXOMClass* Target2, uint8_t Flags) {
  SetLinkClasses(Source, Target, Target2);
  // Set before AddRelation, which copies the flags into the model's entry.
  RelationFlags = Flags;
  if (TXOMModel* m = GetXOMModel()) Relation = m->AddRelation(this, Source, Target, Target2);
}

// A null argument matches any link, so with only Source given the first link of that source is
// returned. Objects are compared by GUID, so a copy of the wanted object matches too.
TXOMObject* TXOMRelation::FindRelated(TXOMObject* Source, TXOMObject* Target, TXOMObject* Target2) {
  auto matches = [](TOMObject* want, TOMObject* have) { return !want || (have && have->GUID == want->GUID); };
  for (int i = 0; i < Count(); ++i) {
    TXOMObject* link = GetItem(i);
    if (matches(Source, Source ? link->GetSource() : nullptr) && matches(Target, Target ? link->GetTarget() : nullptr) &&
        matches(Target2, Target2 ? link->GetTarget2() : nullptr))
      return link;
  }
  return nullptr;
}

// Compares pointers, not GUIDs as FindRelated does. Null for Target2 means any second target, but
// null for Source or Target matches only links that lack that end.
void TXOMRelation::Unlink(TXOMObject* Source, TXOMObject* Target, TXOMObject* Target2) {
  for (int i = Count() - 1; i >= 0; --i) {
    // Removing a link notifies observers synchronously, and they may remove further links, so the
    // index can lie beyond the end by now.
    if (i >= Count()) continue;
    TXOMObject* link = GetItem(i);
    if (link->GetSource() != Source || link->GetTarget() != Target) continue;
    if (Target2 && link->GetTarget2() != Target2) continue;
    link->MoveToClass(nullptr, true);
  }
}

// Registers with the linked collections too, so one call covers changes at both ends. An absent
// second target is passed over, and when source and target are the same collection, Register keeps
// a single entry.
void TXOMRelation::AddNotifier(const TXOMNotifyEvent& Callback) {
  TXOMClass::AddNotifier(Callback);
  for (TOMClass* c : {SourceClass, TargetClass, Target2Class})
    if (auto* x = dynamic_cast<TXOMClass*>(c)) x->AddNotifier(Callback);
}

void TXOMRelation::RemoveNotifier(const TXOMNotifyEvent& Callback) {
  TXOMClass::RemoveNotifier(Callback);
  for (TOMClass* c : {SourceClass, TargetClass, Target2Class})
    if (auto* x = dynamic_cast<TXOMClass*>(c)) x->RemoveNotifier(Callback);
}

TROVISK_PUBLISHED(TXOMModel,
  Published("ResultCode", &TXOMModel::ResultCode),
  Published("ResultText", &TXOMModel::ResultText))

TXOMModel::TXOMModel(TComponent* Owner)
    : TOMModel(Owner),
      classes_(Make<TModelClasses>("modelclasses")),
      relations_(Make<TModelRelations>("modelrelationships")) {}

TXOMModel::~TXOMModel() {
  // Set first, so that collections and relations going from here on leave the registries in place.
  Destroying = true;
  // collections that outlive their model forget it
  for (int i = 0; i < classes_->Count(); ++i)
    if (TXOMClass* c = classes_->GetItem(i)->XOMClass) {
      c->DetachOwner();
      c->modelEntry_ = nullptr;
    }
  // Relation collections may outlive the model; without this their destructor would go to an entry
  // that no longer exists.
  for (int i = 0; i < relations_->Count(); ++i)
    if (TXOMRelation* r = relations_->GetItem(i)->RelationClass) r->Relation = nullptr;
  relations_.reset();
  classes_.reset();
}

void TXOMModel::AfterConstruction() {
  DefineClassOnce(ClassType(), [this] {
    OMProperties()->RegisterClassProps(this, false);
    DefineProps();
  });
}

void TXOMModel::BeforeDestruction() {
  // Sent before Destroying is set, while the collections are still complete.
  NotifyClasses(naDestroying, true);
  Destroying = true;
}

TModelClass* TXOMModel::RegisterClass(TXOMClass* Class) {
  if (!classes_) return nullptr;
  TModelClass* e = classes_->Add();
  e->XOMClass = Class;
  return e;
}

void TXOMModel::UnregisterClass(TXOMClass* Class) {
  if (!classes_) return;
  if (Destroying) {
    // the registry stays as it is, but never names a freed collection
    if (TModelClass* e = classes_->FindEntry(Class)) e->XOMClass = nullptr;
    return;
  }
  {
    std::lock_guard g(classes_->CollectionLock());
    TModelClass* e = classes_->FindEntry(Class);
    if (!e) return;
    e->Free();
  }
  // The relations themselves stay registered; only their pointers to this collection are set to
  // null.
  DetachClassRelations(Class);
}

TModelRelation* TXOMModel::AddRelation(TXOMRelation* Relation, TXOMClass* Source, TXOMClass* Target,
                                       TXOMClass* Target2) {
  if (!relations_ || !Relation) return nullptr;
  TModelRelation* e = relations_->Add();
  e->RelationClass = Relation;
  // The name, texts and flags are copied as they are now; later changes to the relation do not
  // reach the entry.
  e->RelationName = Relation->Name;
  e->FirstText = Relation->FirstText;
  e->SecondText = Relation->SecondText;
  e->RelationFlags = Relation->RelationFlags;
  e->SourceClass = Source;
  e->TargetClass = Target;
  e->Target2Class = Target2;
  return e;
}

void TXOMModel::RemoveRelation(TXOMClass* Source, TXOMClass* Target, TXOMClass* Target2) {
  if (Destroying || !relations_) return;
  if (TModelRelation* e = relations_->FindRelation(Source, Target, Target2)) {
    // The relation's pointer to its entry is cleared first, so its destructor will not free the
    // entry a second time.
    if (e->RelationClass) e->RelationClass->Relation = nullptr;
    e->Free();
  }
}

void TXOMModel::DetachClassRelations(TXOMClass* Class) {
  if (Destroying || !relations_) return;
  for (int i = 0; i < relations_->Count(); ++i) {
    TModelRelation* r = relations_->GetItem(i);
    if (r->SourceClass == Class) r->SourceClass = nullptr;
    if (r->TargetClass == Class) r->TargetClass = nullptr;
    if (r->Target2Class == Class) r->Target2Class = nullptr;
  }
}

void TXOMModel::NotifyClasses(uint8_t Action, bool Synchronous) {
  // Held during the calls, so other threads cannot add or remove collections while synchronous
  // observers run.
  std::lock_guard g(classes_->CollectionLock());
  for (int i = 0; i < classes_->Count(); ++i) {
    TXOMClass* c = classes_->GetItem(i)->XOMClass;
    if (!c) continue;
    try {
      c->NotifyChange(nullptr, c, c, nullptr, Action, Synchronous);
    } catch (...) {
      // one collection's failure does not stop the others
    }
  }
}

void TXOMModel::ClearClasses() { classes_->ClearAll(); }

void TXOMModel::NewModel() {
  ClearClasses();
  // Reset after the clearing, so a mark set while objects go does not survive into the new model.
  Modified = false;
  AfterConstruction();
}

// Ignores case and returns the first collection of that name, or null.
TXOMClass* TXOMModel::FindClass(std::string_view Name) const {
  std::string want = UpperCase(Name);
  for (int i = 0; i < classes_->Count(); ++i) {
    TXOMClass* c = classes_->GetItem(i)->XOMClass;
    if (c && UpperCase(c->Name) == want) return c;
  }
  return nullptr;
}

void TXOMModel::GetClassRelations(const TXOMClass* Class, TModelRelations* Dest, uint8_t Which) {
  if (!Dest) return;
  for (int i = 0; i < relations_->Count(); ++i) {
    TModelRelation* r = relations_->GetItem(i);
    // The three tests form one condition, so a relation in which Class is both source and target
    // is copied once, not twice, when Which is 7.
    if (((Which & 1) && r->SourceClass == Class) || ((Which & 2) && r->TargetClass == Class) ||
        ((Which & 4) && r->Target2Class == Class))
      r->CopyTo(Dest);
  }
}

void TXOMModel::AddNotifierToAll(const TXOMNotifyEvent& Callback) {
  std::lock_guard g(classes_->CollectionLock());
  for (int i = 0; i < classes_->Count(); ++i)
    if (TXOMClass* c = classes_->GetItem(i)->XOMClass) c->AddNotifier(Callback);
}

void TXOMModel::RemoveNotifierFromAll(const TXOMNotifyEvent& Callback) {
  std::lock_guard g(classes_->CollectionLock());
  for (int i = 0; i < classes_->Count(); ++i) {
    try {
      if (TXOMClass* c = classes_->GetItem(i)->XOMClass) c->RemoveNotifier(Callback);
    } catch (...) {
    }
  }
}

void TXOMModel::SaveToStream(TModelStream& Stream, bool Compressed) {
  TOMModel::SaveToStream(Stream);
  if (!Compressed) return;
  // Packs the whole contents of the stream, including what it held before the model was written,
  // and then replaces them.
  std::string packed = CompressModelStream(Stream.Data);
  Stream.Clear();
  Stream.Write(packed);
}

void TXOMModel::LoadFromStream(TModelStream& Stream, bool Compressed) {
  bool notify = NotifyEnabled;
  // Reading creates many objects; with the model's switch off they cause no notifications and
  // receive no defaults. The former setting returns on success and on failure alike.
  NotifyEnabled = false;
  try {
    if (Compressed) {
      Stream.Position = 0;
      TModelStream plain;
      // Unpacks from the data as a whole into a second stream, leaving the given one at its start.
      // After a failure LoadFromFile can therefore read the same stream again as plain.
      plain.Data = DecompressModelStream(Stream.Data);
      TOMModel::LoadFromStream(plain);
    } else {
      TOMModel::LoadFromStream(Stream);
    }
  } catch (...) {
    NotifyEnabled = notify;
    throw;
  }
  NotifyEnabled = notify;
}

// The contents are complete in memory before the file is touched, so an exception while writing
// the model leaves the file alone. Modified is cleared last and keeps its value when a step
// throws.
void TXOMModel::SaveToFile(const std::string& FileName, bool Compressed) {
  TModelStream s;
  SaveToStream(s, Compressed);
  ReplaceFileContents(FileName, s.Data);
  Modified = false;
}

void TXOMModel::LoadFromFile(const std::string& FileName, bool Compressed) {
  struct stat st;
  // A missing file is no error: the model keeps its contents and its Modified mark.
  if (::stat(FileName.c_str(), &st) != 0) return;
  TModelStream s;
  s.Data = ReadModelFile(FileName);
  try {
    LoadFromStream(s, Compressed);
  } catch (...) {
    std::exception_ptr first = std::current_exception();
    try {
      // The other format is tried once, so a file loads even if Compressed does not match it. When
      // both attempts fail, the caller gets the first error, the one for the format it asked for.
      LoadFromStream(s, !Compressed);
    } catch (...) {
      std::rethrow_exception(first);
    }
  }
  Modified = false;
}

TOMProp* TXOMModel::DefineProp(const std::string& Name, uint8_t DisplayKind) {
  return PropEngine()->DefineProp(this, Name, DisplayKind);
}

// ---- notifications ------------------------------------------------------------------

TROVISK_PUBLISHED(TXOMNotifier)
TROVISK_PUBLISHED(TXOMNotifiers)

void TXOMNotifiers::BeforeDestruction() {
  // The thread's own queue is also a TXOMNotifiers and is known by this name. It is excepted,
  // since its entries are queued calls and not registrations to be withdrawn.
  if (Name != "thread notifiers")
    if (TXOMNotifyThread* t = RunningNotifyThread()) {
      std::lock_guard g(CollectionLock());
      for (int i = 0; i < Count(); ++i) t->PurgeCallback(GetItem(i)->Callback);
    }
  TXOMClassOf::BeforeDestruction();
}

TXOMNotifier* TXOMNotifiers::FindNotifier(const TXOMNotifyEvent& Callback) const {
  std::lock_guard g(CollectionLock());
  for (int i = Count() - 1; i >= 0; --i)
    if (GetItem(i)->Callback.SameAs(Callback)) return GetItem(i);
  return nullptr;
}

TXOMNotifier* TXOMNotifiers::Register(const TXOMNotifyEvent& Callback) {
  std::lock_guard g(CollectionLock());
  // A callback dropped after a failure is cleared out first, so registering it again gives a new
  // entry instead of returning the dropped one.
  DropFailed();
  if (TXOMNotifier* n = FindNotifier(Callback)) return n;
  TXOMNotifier* n = Add();
  n->Callback = Callback;
  return n;
}

void TXOMNotifiers::RemoveNotifier(const TXOMNotifyEvent& Callback) {
  {
    std::lock_guard g(CollectionLock());
    if (TXOMNotifier* n = FindNotifier(Callback)) n->Free();
  }
  // Purged after the registration has gone; the other way round, a change in between could queue
  // the callback again.
  NotifyThread().PurgeCallback(Callback);
}

bool TXOMNotifiers::ContainsEntry(const TXOMNotifier* Entry) const {
  std::lock_guard g(CollectionLock());
  for (int i = 0; i < Count(); ++i) {
    TXOMNotifier* n = GetItem(i);
    // Sender is not compared, so equal changes from different senders count as one.
    if (n->Callback.SameAs(Entry->Callback) && n->Action == Entry->Action && n->Obj == Entry->Obj &&
        n->AClass == Entry->AClass && n->Prop == Entry->Prop)
      return true;
  }
  return false;
}

// The caller must hold the collection lock. Goes backwards because each Free shortens the list.
void TXOMNotifiers::DropFailed() {
  for (int i = Count() - 1; i >= 0; --i)
    if (GetItem(i)->Dropped->load()) GetItem(i)->Free();
}

// Synchronous calls run on the caller's thread with the list locked. Otherwise the entries are
// only queued here, and the observers run later on the main thread.
void TXOMNotifiers::Dispatch(TObject* Sender, TPersistent* Obj, TXOMClass* AClass, TOMProp* Prop, uint8_t Action,
                             bool Synchronous) {
  std::string propName = Prop ? Prop->PropName : std::string();
  {
    std::lock_guard g(CollectionLock());
    // QueueEntries reads the action from here instead of taking it as an argument, so it must be
    // set under the same lock, or another dispatch could replace it.
    LastAction = Action;
    DropFailed();
    if (Synchronous) {
      int i = 0;
      while (i <= Count() - 1) {
        TXOMNotifier* r = GetItem(i);
        int before = Count();
        // a copy: the callback may remove its own registration
        TXOMNotifyEvent::Code call = r->Callback.Call;
        if (call) {
          try {
            call(Sender, Obj, AClass, propName, Action);
          } catch (...) {
            // an observer's failure never reaches the code that made the change
          }
        }
        // When a callback removes its own registration, the next one moves into its place. With A,
        // B and C, if A at index 0 removes itself the count falls from 3 to 2, and index 0 stays
        // current so that B is not skipped.
        if (Count() == before) ++i;
      }
    } else {
      NotifyThread().QueueEntries(Sender, Obj, this, Prop, AClass);
    }
  }
  // After the entries are in the queue and the lock is released, so the delivery finds them and
  // need not wait for this thread.
  if (!Synchronous) NotifyThread().Wake();
}

// ---- the notify thread ------------------------------------------------------------------

TXOMNotifyThread::TXOMNotifyThread() : queue_(Make<TXOMNotifiers>("thread notifiers")) {
  // Started in the body, when the members are initialised, because Execute uses them at once.
  thread_ = std::thread([this] { Execute(); });
}

TXOMNotifyThread::~TXOMNotifyThread() {
  Terminate();
  if (thread_.joinable()) thread_.join();
  // Cleared before the queue is freed, so destructors that run later find no thread and skip their
  // purges. The join above has already ended the thread's own loop.
  g_notifyThread.store(nullptr, std::memory_order_release);
  queue_.reset();
}

// The first call starts the thread. The second static publishes its address exactly once, after
// construction has finished, for RunningNotifyThread.
TXOMNotifyThread& NotifyThread() {
  static TXOMNotifyThread thread;
  static bool published = (g_notifyThread.store(&thread, std::memory_order_release), true);
  (void)published;
  return thread;
}

void TXOMNotifyThread::Terminate() {
  {
    // Without the lock the flag could change just after the thread tested it and just before it
    // sleeps, and the wake-up would be lost. Wake depends on the same rule.
    std::lock_guard l(waitLock_);
    terminated_ = true;
  }
  wake_.notify_all();
}

void TXOMNotifyThread::Wake() {
  {
    std::lock_guard l(waitLock_);
    // A flag, not a counter: several wakes before the next delivery lead to one, which empties the
    // queue anyway.
    pending_ = true;
  }
  wake_.notify_all();
}

// Only waits and posts; the observers run in Deliver on the main thread. delivering_ keeps at most
// one posted delivery outstanding, so a slow main thread does not gather a row of them.
void TXOMNotifyThread::Execute() {
  std::unique_lock l(waitLock_);
  while (!terminated_) {
    wake_.wait(l, [this] { return terminated_ || (pending_ && !delivering_); });
    if (terminated_) break;
    // Cleared before posting, so a Wake that comes during the delivery sets it again and causes
    // another round.
    pending_ = false;
    delivering_ = true;
    // The posted job takes the same lock when it ends, so it is not held across the post.
    l.unlock();
    PostToMainThread([this] {
      Deliver();
      {
        std::lock_guard g(waitLock_);
        delivering_ = false;
      }
      // Work that came in during the delivery has set pending_, but the thread could not act on it
      // until delivering_ was false; this makes it look again.
      wake_.notify_all();
    });
    l.lock();
  }
}

void TXOMNotifyThread::QueueEntries(TObject* Sender, TPersistent* Obj, TXOMNotifiers* Registrations, TOMProp* Prop,
                                    TXOMClass* AClass) {
  if (!Registrations) return;
  std::lock_guard regs(Registrations->CollectionLock());
  // The registrations are locked before the queue. Other code that needs both must keep this
  // order, or two threads could block each other.
  std::lock_guard q(queue_->CollectionLock());
  for (int i = 0; i < Registrations->Count(); ++i) {
    if (terminated_) break;
    TXOMNotifier* r = Registrations->GetItem(i);
    if (r->Dropped->load()) continue;
    TXOMNotifier candidate;
    candidate.Callback = r->Callback;
    candidate.Obj = Obj;
    candidate.AClass = AClass;
    candidate.Prop = Prop;
    candidate.Action = Registrations->LastAction;
    // Equal entries still waiting are merged: a property changed three times before delivery
    // reaches each observer once, with the sender of the first change.
    if (queue_->ContainsEntry(&candidate)) continue;
    TXOMNotifier* e = queue_->Add();
    e->Callback = r->Callback;
    e->Sender = Sender;
    e->Obj = Obj;
    e->AClass = AClass;
    e->Prop = Prop;
    e->Action = Registrations->LastAction;
    e->SourceNotifier = r;
    // The flag is shared, not copied. A failure in delivery thus marks the registration too, and
    // the flag outlives a registration that is freed while its entry waits.
    e->Dropped = r->Dropped;
  }
}

// Removes entries with this callback whichever collection queued them.
void TXOMNotifyThread::PurgeCallback(const TXOMNotifyEvent& Callback) {
  std::lock_guard q(queue_->CollectionLock());
  for (int i = queue_->Count() - 1; i >= 0 && !terminated_; --i)
    if (i < queue_->Count() && queue_->GetItem(i)->Callback.SameAs(Callback)) queue_->GetItem(i)->Free();
}

// Called when an object leaves its collection, as the queue would otherwise keep a pointer to
// something that may be freed.
void TXOMNotifyThread::PurgeObject(const TPersistent* Obj) {
  std::lock_guard q(queue_->CollectionLock());
  for (int i = queue_->Count() - 1; i >= 0; --i)
    if (i < queue_->Count() && queue_->GetItem(i)->Obj == Obj) queue_->GetItem(i)->Free();
}

void TXOMNotifyThread::PurgeClass(const TXOMClass* AClass) {
  std::lock_guard q(queue_->CollectionLock());
  for (int i = queue_->Count() - 1; i >= 0; --i) {
    if (i >= queue_->Count()) continue;
    TXOMNotifier* e = queue_->GetItem(i);
    // The second test catches notifications about the collection itself, where it stands as the
    // object.
    if (e->AClass == AClass || e->Obj == AClass) e->Free();
  }
}

int TXOMNotifyThread::QueuedCount() const {
  std::lock_guard q(queue_->CollectionLock());
  return queue_->Count();
}

// Runs on the main thread until the queue is empty, so entries queued by the observers it calls
// are delivered in the same run.
void TXOMNotifyThread::Deliver() {
  while (!terminated_) {
    TXOMNotifyEvent::Code call;
    TObject* sender;
    TPersistent* obj;
    TXOMClass* aclass;
    std::string propName;
    uint8_t action;
    std::shared_ptr<std::atomic<bool>> dropped;
    {
      // take the entry under the queue's lock, call the observer outside it
      std::lock_guard q(queue_->CollectionLock());
      if (queue_->Count() == 0) return;
      TXOMNotifier* e = queue_->GetItem(0);
      call = e->Callback.Call;
      sender = e->Sender;
      obj = e->Obj;
      aclass = e->AClass;
      // The name is copied because the callback takes text and runs after the entry has been
      // freed.
      propName = e->Prop ? e->Prop->PropName : std::string();
      action = e->Action;
      dropped = e->Dropped;
      // Freed before the call, so an observer may queue or purge entries without disturbing the
      // one in progress.
      e->Free();
    }
    // Catches entries that were already waiting when an earlier call of the same registration
    // failed.
    if (!call || dropped->load()) continue;
    try {
      call(sender, obj, aclass, propName, action);
    } catch (...) {
      // an observer that fails in queued delivery is called no more
      dropped->store(true);
    }
  }
}

}  // namespace trovisk
