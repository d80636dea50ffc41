/*
 * Implements a small persistent object model in which collections own items that carry a GUID
 * identity, a change state and links to other items. Items report creation, change and destruction
 * to their collection, which marks its model as modified. Links are stored as GUIDs and resolved
 * on demand through the collection's link classes, with the found pointer cached in the item.
 * Change states drive an exchange: committing copies changed items into another collection, and
 * merging plays such a set back onto live items. Models are saved and loaded as one component
 * stream, with a trial load before the real one and a file swap by rename. The relation queries at
 * the end fill a destination collection with copies and leave the relation untouched.
 */
#include "objectmodel/OM.h"

#include "foundation/omPublicText.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <cerrno>
#include <mutex>
#include <set>
#include <stdexcept>

namespace trovisk {

// ---- identities -----------------------------------------------------------

namespace {

// A function-local static is built on first use, so the lock is ready even when another file's
// static initialiser asks for a time stamp.
std::mutex& FrameworkLock() {
  static std::mutex m;
  return m;
}

}  // namespace

std::string NewObjectGUID() {
  // The braced form without its braces and dashes: the 32 digits themselves.
  return CreateGUIDText();
}

// Cuts the 32 digits into groups of 8, 4, 4, 4 and 12; with four dashes and two braces that makes
// 38 characters. For example 0123456789ABCDEF0123456789ABCDEF becomes
// {01234567-89AB-CDEF-0123-456789ABCDEF}.
std::string NewBracedGUID() {
  const std::string d = CreateGUIDText();
  std::string r;
  r.reserve(38);
  r += '{';
  r.append(d, 0, 8);
  r += '-';
  r.append(d, 8, 4);
  r += '-';
  r.append(d, 12, 4);
  r += '-';
  r.append(d, 16, 4);
  r += '-';
  r.append(d, 20, 12);
  r += '}';
  return r;
}

namespace {
// Set by a stream reader just before it creates an item whose identity it
// is about to read: that item alone skips making one (see TOMObject()).
thread_local bool t_identityFromStream = false;
}  // namespace

void ExpectIdentityFromStream(bool Value) { t_identityFromStream = Value; }

double FrameworkTimeStamp() {
  std::lock_guard lock(FrameworkLock());
  return 0.0;
}

// ---- TComponent -------------------------------------------------------------

TROVISK_PUBLISHED(TComponent,
  Published("Name", &TComponent::Name).NotStored(),
  Published("Tag", &TComponent::Tag).WithDefault(0))

TComponent::TComponent(TComponent* Owner) : owner_(Owner) {
  // The owner's list is also the list of what it frees, so a component with an owner must be
  // allocated in a way that Free can release.
  if (owner_) owner_->components_.push_back(this);
}

TComponent::~TComponent() {
  while (!components_.empty()) {
    TComponent* c = components_.back();
    // Owner and list entry are cleared before Free, so the child's own destructor finds no owner
    // and does not search the list being emptied here.
    c->owner_ = nullptr;
    components_.pop_back();
    c->Free();
  }
  // Reached with an owner only when the component is destroyed on its own; leaving the entry would
  // make the owner free it a second time.
  if (owner_) {
    auto& v = owner_->components_;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
  }
}

// ---- TOMObject --------------------------------------------------------------

TROVISK_PUBLISHED(TOMObject,
  Published("GUID", &TOMObject::GUID, &TOMObject::SetGUID),
  Published("Name", &TOMObject::Name, &TOMObject::SetName),
  Published("SourceGUID", &TOMObject::SourceGUID, &TOMObject::SetSourceGUID),
  Published("TargetGUID", &TOMObject::TargetGUID, &TOMObject::SetTargetGUID),
  Published("Target2GUID", &TOMObject::Target2GUID, &TOMObject::SetTarget2GUID),
  Published("State", &TOMObject::State),
  Published("CreatedAt", &TOMObject::CreatedAt).AsDate(),
  Published("ModifiedAt", &TOMObject::ModifiedAt).AsDate())

TOMObject::TOMObject() {
  // The first object constructed after the reader's call is the item itself
  // (its sub-objects are built after this base), so only it skips.
  if (t_identityFromStream) {
    // The flag is used up here, so the next object on this thread makes its own identity again.
    t_identityFromStream = false;
  } else {
    GUID = NewObjectGUID();
    // Both fields start equal, so a difference between them later means that the identity was
    // replaced.
    PreviousGUID = GUID;
  }
  State = omCreated;
  Origin = this;
  CreatedAt = FrameworkTimeStamp();
}

TOMObject::~TOMObject() {
  // Covers destruction by any path, so the collection's list does not keep a pointer to a dead
  // item.
  if (collection_) collection_->RemoveItem(this);
}

void TOMObject::AfterConstruction() {
  // Needs collection_ to be set already, which is why NewItem() inserts the item before it calls
  // this.
  if (collection_) collection_->ObjectCreated(nullptr, this);
}

void TOMObject::BeforeDestruction() {
  if (collection_) collection_->ObjectDestroying(nullptr, this);
}

void TOMObject::Assign(const TPersistent& Source) {
  if (dynamic_cast<const TOMObject*>(&Source)) {
    AssignObject(&Source);
    return;
  }
  TPersistent::Assign(Source);
}

// Searches the list each time instead of storing a position, so it stays right after moves and
// removals. Gives -1 for an object without a collection.
int TOMObject::Index() const {
  if (!collection_) return -1;
  auto& v = collection_->items_;
  auto it = std::find(v.begin(), v.end(), this);
  return it == v.end() ? -1 : static_cast<int>(it - v.begin());
}

void TOMObject::SetCollection(TOMClass* Value) {
  if (Value == collection_) return;
  // RemoveItem() clears collection_ and InsertItem() sets it again. With a null Value the object
  // is left without a collection, and the caller must then see to its release.
  if (collection_) collection_->RemoveItem(this);
  if (Value) Value->InsertItem(this);
}

void TOMObject::SetIndex(int NewIndex) {
  if (!collection_) return;
  int cur = Index();
  if (cur >= 0 && cur != NewIndex) collection_->MoveItem(cur, NewIndex);
}

// Keeps just one former identity: a second call overwrites the first one, even when the value is
// unchanged.
void TOMObject::SetGUID(const std::string& Value) {
  PreviousGUID = GUID;
  GUID = Value;
}

void TOMObject::SetSourceGUID(const std::string& Value) {
  if (Value == SourceGUID) return;
  SourceGUID = Value;
  // The cached pointer belongs to the old GUID; dropping it makes the next GetSource() look the
  // new one up. An equal value returns earlier and keeps the cache.
  source_ = nullptr;
}

void TOMObject::SetTargetGUID(const std::string& Value) {
  if (Value == TargetGUID) return;
  TargetGUID = Value;
  target_ = nullptr;
}

void TOMObject::SetTarget2GUID(const std::string& Value) {
  if (Value == Target2GUID) return;
  Target2GUID = Value;
  target2_ = nullptr;
}

// The number selects the link class: 0 source, 1 target, otherwise second target. A failed search
// leaves the cache null, so a link whose object is added later is still found by the next call.
TOMObject* TOMObject::Resolve(TOMObject*& cache, const std::string& guid, int which) {
  if (cache) return cache;
  if (guid.empty()) return nullptr;
  TOMClass* c = GetOMClass();
  if (!c) return nullptr;
  TOMClass* link = which == 0 ? c->SourceClass : which == 1 ? c->TargetClass : c->Target2Class;
  if (!link) return nullptr;
  cache = link->FindByGUID(guid);
  return cache;
}

TOMObject* TOMObject::GetSource() { return Resolve(source_, SourceGUID, 0); }
TOMObject* TOMObject::GetTarget() { return Resolve(target_, TargetGUID, 1); }
TOMObject* TOMObject::GetTarget2() { return Resolve(target2_, Target2GUID, 2); }

// Copies identity, links, state and name, but not PreviousGUID, the time stamps or the collection.
// Because State is copied too, it replaces the omInserted that Add() has just set on a copy.
void TOMObject::AssignObject(const TPersistent* Source) {
  auto* s = dynamic_cast<const TOMObject*>(Source);
  if (!s || s == this) return;
  GUID = s->GUID;
  SourceGUID = s->SourceGUID;
  TargetGUID = s->TargetGUID;
  Target2GUID = s->Target2GUID;
  State = s->State;
  Origin = s->Origin;
  Name = s->Name;
  source_ = s->source_;
  target_ = s->target_;
  target2_ = s->target2_;
}

// Sets pointers and GUIDs together, so the cache matches the stored text and the link works even
// without link classes. A null argument clears its link.
void TOMObject::SetLinks(TOMObject* Source, TOMObject* Target, TOMObject* Target2) {
  source_ = Source;
  target_ = Target;
  target2_ = Target2;
  SourceGUID = Source ? Source->GUID : std::string();
  TargetGUID = Target ? Target->GUID : std::string();
  Target2GUID = Target2 ? Target2->GUID : std::string();
}

void TOMObject::Modify(TObject* Sender, TOMProp* Prop) {
  // Only an unchanged item becomes omUpdated. An omInserted item stays new and an omDeleted one
  // stays deleted, so a commit still reports them as such.
  if (State == omCreated) State = omUpdated;
  ModifiedAt = FrameworkTimeStamp();
  if (TOMClass* c = GetOMClass()) c->ObjectChanged(Sender, this, Prop);
}

// After a call with null or the trash bin the object may be gone, so callers must not use it
// again.
void TOMObject::MoveTo(TOMClass* Class) {
  if (!Class || Class == TrashBin()) {
    Free();
    return;
  }
  SetCollection(Class);
}

TOMObject* TOMObject::CopyTo(TOMClass* Class) {
  TOMObject* o = Class->Add();
  o->AssignObject(this);
  return o;
}

TOMObject* TOMObject::CopyIdentityTo(TOMClass* Class) {
  TOMObject* o = Class->Add();
  // Goes through SetGUID(), so the GUID that Add() generated remains in PreviousGUID.
  o->SetGUID(GUID);
  o->SourceGUID = SourceGUID;
  o->TargetGUID = TargetGUID;
  o->Target2GUID = Target2GUID;
  // With empty caches the copy resolves its links through the link classes of its new collection,
  // not those of the old one. Name is not copied and State stays omInserted.
  o->source_ = o->target_ = o->target2_ = nullptr;
  o->Origin = Origin;
  return o;
}

// ---- TOMClass ---------------------------------------------------------------

TROVISK_PUBLISHED(TOMClass,
  Published("GUID", &TOMClass::GUID),
  Published("Name", &TOMClass::Name))

TOMClass::TOMClass(const TClassInfo& ItemClass, std::string Name_, uint8_t Flags_, TPersistent* Owner)
    : GUID(NewBracedGUID()), Name(std::move(Name_)), Flags(Flags_), itemClass_(&ItemClass), owner_(Owner) {}

TOMClass::~TOMClass() { ClearItems(); }

// Works from the back, which matches the backward search in RemoveItem() and avoids shifting the
// remaining items.
void TOMClass::ClearItems() {
  while (!items_.empty()) {
    TOMObject* o = items_.back();
    o->Free();
    // an item whose destruction did not take it out of the list is dropped here
    if (!items_.empty() && items_.back() == o) items_.pop_back();
  }
}

TOMObject* TOMClass::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  return items_[static_cast<size_t>(Index)];
}

void TOMClass::SetItem(int Index, TOMObject* Item) {
  // A null Item is ignored before the index is checked; otherwise a bad index raises from
  // GetItem().
  if (Item) GetItem(Index)->Assign(*Item);
}

TOMClass* TOMClass::SetLinkClasses(TOMClass* Source, TOMClass* Target, TOMClass* Target2) {
  SourceClass = Source;
  TargetClass = Target;
  Target2Class = Target2;
  return this;
}

void TOMClass::ObjectCreated(TObject*, TOMObject*) {
  if (TOMModel* m = GetModel()) m->Modified = true;
}

void TOMClass::ObjectChanged(TObject*, TOMObject*, TOMProp*) {
  if (TOMModel* m = GetModel()) m->Modified = true;
}

void TOMClass::ObjectDestroying(TObject*, TOMObject*) {
  if (TOMModel* m = GetModel()) m->Modified = true;
}

// A linear search that returns the first match, so with duplicate GUIDs the earlier item wins.
TOMObject* TOMClass::FindByGUID(std::string_view G) const {
  for (TOMObject* o : items_)
    if (o->GUID == G) return o;
  return nullptr;
}

// Null when the owner is absent or is not a model; the change notifications then have nothing to
// mark.
TOMModel* TOMClass::GetModel() const { return dynamic_cast<TOMModel*>(owner_); }

TOMObject* TOMClass::NewItem() {
  TPersistent* p = itemClass_->NewInstance();
  auto* o = dynamic_cast<TOMObject*>(p);
  if (!o) {
    delete p;
    throw EConvertError("Cannot create an item of class " + itemClass_->ClassName());
  }
  // Inserted first so that AfterConstruction() can report to this collection. If that step raises,
  // deleting the item also takes it off the list again through its destructor.
  InsertItem(o);
  try {
    o->AfterConstruction();
  } catch (...) {
    delete o;
    throw;
  }
  return o;
}

TOMObject* TOMClass::Add() {
  TOMObject* o = NewItem();
  o->State = omInserted;
  return o;
}

TOMObject* TOMClass::Insert(int Index) {
  TOMObject* o = Add();
  o->SetIndex(Index);
  return o;
}

int TOMClass::IndexOf(const TOMObject* Item) const {
  auto it = std::find(items_.begin(), items_.end(), Item);
  return it == items_.end() ? -1 : static_cast<int>(it - items_.begin());
}

void TOMClass::InsertItem(TOMObject* Item) {
  items_.push_back(Item);
  Item->collection_ = this;
  ItemInserted(Item);
}

void TOMClass::RemoveItem(TOMObject* Item) {
  // From the back: a collection is emptied from its last item on.
  auto it = std::find(items_.rbegin(), items_.rend(), Item);
  // A reverse iterator's base() points one past its element, so the step by next() is needed to
  // erase the right one. In A, B, C with B found, it.base() is C and std::next(it).base() is B.
  if (it != items_.rend()) items_.erase(std::next(it).base());
  Item->collection_ = nullptr;
  ItemRemoved(Item);
}

void TOMClass::MoveItem(int CurIndex, int NewIndex) {
  if (CurIndex < 0 || CurIndex >= Count()) return;
  // Clamping makes a too large index mean the last place. The index is the final position: moving
  // 0 to 2 in A, B, C, D leaves B, C, D after the erase and B, C, A, D after the insert.
  NewIndex = std::clamp(NewIndex, 0, Count() - 1);
  TOMObject* o = items_[static_cast<size_t>(CurIndex)];
  items_.erase(items_.begin() + CurIndex);
  items_.insert(items_.begin() + NewIndex, o);
}

void TOMClass::SwapItems(int A, int B) {
  std::swap(items_[static_cast<size_t>(A)], items_[static_cast<size_t>(B)]);
}

void TOMClass::Assign(const TPersistent& Source) {
  auto* s = dynamic_cast<const TOMClass*>(&Source);
  if (!s) return;
  Name = s->Name;
  SourceClass = s->SourceClass;
  TargetClass = s->TargetClass;
  Target2Class = s->Target2Class;
}

// Afterwards the inserted and updated items here count as unchanged, while Target holds records
// with their states, in the form that MergeChanges() reads.
void TOMClass::CommitChanges(TOMClass* Target) {
  if (!Target) Target = TrashBin();
  int i = 0;
  while (i <= Count() - 1) {
    TOMObject* o = GetItem(i);
    switch (o->State) {
      case omCreated:
        ++i;
        break;
      case omInserted:
      case omUpdated:
        // The copy must come before the reset, since it carries omInserted or omUpdated over to
        // Target.
        o->CopyTo(Target);
        o->State = omCreated;
        ++i;
        break;
      case omDeleted:
        // The item leaves this list and the next one slides into place i, so i is not advanced.
        // The moved item keeps its omDeleted state.
        o->MoveTo(Target);
        break;
    }
  }
}

// Uses up the change set: records are moved here or sent to the trash bin, except omCreated ones,
// which stay behind. A local item that has pending changes of its own is not overwritten.
void TOMClass::MergeChanges(TOMClass* ChangeSet) {
  if (!ChangeSet) return;
  int i = 0;
  while (i <= ChangeSet->Count() - 1) {
    TOMObject* rec = ChangeSet->GetItem(i);
    TOMObject* local = FindByGUID(rec->GUID);
    switch (rec->State) {
      case omCreated:
        ++i;
        break;
      case omInserted:
        // An identity that already exists here is not added twice; the record is dropped and the
        // local item stays as it is.
        rec->MoveTo(local ? TrashBin() : this);
        break;
      case omUpdated:
        if (!local) {
          rec->MoveTo(this);
        } else if (local->State == omCreated) {
          // This also copies omUpdated into the local item. On the next pass with the same i its
          // state is no longer omCreated, so the record takes the last branch and leaves the set.
          local->AssignObject(rec);  // examined again: now sent to the trash bin
        } else {
          rec->MoveTo(TrashBin());
        }
        break;
      case omDeleted:
        // The local item is only marked, not removed, so a later CommitChanges() can pass the
        // deletion on.
        if (local && local->State == omCreated) local->State = omDeleted;
        rec->MoveTo(TrashBin());
        break;
    }
  }
}

// ---- TOMModel ---------------------------------------------------------------

TROVISK_PUBLISHED(TOMModel,
  Published("Description", &TOMModel::Description),
  Published("OMDataType", &TOMModel::OMDataType))

TOMModel::TOMModel(TComponent* Owner) : TComponent(Owner) {}

void TOMModel::SaveToStream(TModelStream& Stream) { Stream.Write(WriteComponentStream(*this)); }

void TOMModel::LoadFromStream(TModelStream& Stream) {
  Stream.Position = 0;
  LoadModelData(*this, Stream.Data);
  // Skipped when the load raises, which leaves the position at 0.
  Stream.Position = Stream.Data.size();
}

std::string TOMModel::SaveToText() { return ObjectBinaryToText(WriteComponentStream(*this)); }

void TOMModel::LoadFromText(const std::string& Text) {
  TModelStream s;
  s.Data = ObjectTextToBinary(Text);
  // Going through LoadFromStream() gives text the same trial load as binary data.
  LoadFromStream(s);
}

std::unique_ptr<TModelStream> TOMModel::CreateStream() {
  auto s = std::make_unique<TModelStream>();
  SaveToStream(*s);
  // Writing moves the position on; it is reset so that a reader starts at the beginning.
  s->Position = 0;
  return s;
}

void TOMModel::SaveToFile(const std::string& FileName) {
  TModelStream s;
  SaveToStream(s);
  ReplaceFileContents(FileName, s.Data);
  Modified = false;
}

void TOMModel::LoadFromFile(const std::string& FileName) {
  struct stat st;
  // When stat fails, the call returns without an error and leaves Modified as it was.
  if (::stat(FileName.c_str(), &st) != 0) return;
  TModelStream s;
  s.Data = ReadModelFile(FileName);
  LoadFromStream(s);
  // Cleared last, because items that report their creation during the load set it again.
  Modified = false;
}

void LoadModelData(TComponent& Model, std::string_view Data) {
  // a trial load into a fresh instance first: a stream that fails leaves the model as it was
  if (TPersistent* p = Model.ClassType()->CreateInstance()) {
    // Frees the trial instance on both paths. If reading raises, the exception leaves from here,
    // before Model is touched.
    TOwned<TPersistent> trial(p);
    if (auto* c = dynamic_cast<TComponent*>(p)) ReadComponentStream(Data, *c);
  }
  ReadComponentStream(Data, Model);
}

namespace {

[[noreturn]] void FileError(const std::string& what, const std::string& name, int err) {
  throw EFilerError(what + " \"" + name + "\". " + std::strerror(err));
}

}  // namespace

std::string ReadModelFile(const std::string& FileName) {
  std::ifstream in(FileName, std::ios::binary);
  if (!in) FileError("Cannot open file", FileName, errno);
  in.seekg(0, std::ios::end);
  std::streamoff size = in.tellg();
  // Checked before the cast to size_t below, which would turn a negative size into a huge one.
  if (size < 0) FileError("Cannot open file", FileName, errno);
  // The limit is applied before the buffer is allocated, so an oversized file costs no memory.
  if (static_cast<size_t>(size) > kMaxModelSize) throw EReadError("Cannot open file \"" + FileName + "\". The file is too large.");
  in.seekg(0);
  std::string data(static_cast<size_t>(size), '\0');
  if (!in.read(data.data(), size)) FileError("Cannot read file", FileName, errno);
  return data;
}

void ReplaceFileContents(const std::string& FileName, const std::string& Bytes) {
  // The temporary file sits beside the target because rename cannot cross file systems. mkstemp
  // replaces the six X characters in place, so temp then holds the real name.
  std::string temp = FileName + ".~tmp~XXXXXX";
  int fd = ::mkstemp(temp.data());
  if (fd < 0) FileError("Cannot create file", FileName, errno);
  ::fchmod(fd, 0644);
  size_t done = 0;
  int err = 0;
  while (done < Bytes.size()) {
    // write may take fewer bytes than asked. Of 10000 bytes, if 4096 are taken, the next call
    // starts at offset 4096 with 5904 left.
    ssize_t n = ::write(fd, Bytes.data() + done, Bytes.size() - done);
    if (n < 0) {
      // A call interrupted by a signal wrote nothing, so it is repeated rather than treated as a
      // failure.
      if (errno == EINTR) continue;
      err = errno;
      break;
    }
    done += static_cast<size_t>(n);
  }
  // The data is flushed before any rename, so the final name is not given to contents still
  // waiting to be written.
  if (!err && ::fsync(fd) != 0) err = errno;
  // Closes on the error path too, and keeps the first error if there already was one.
  if (::close(fd) != 0 && !err) err = errno;
  if (err) {
    ::unlink(temp.c_str());
    FileError("Cannot write file", FileName, err);
  }
  // The former file waits under the backup name until the new one has taken its place.
  std::string backup = FileName + ".~bu~";
  struct stat st;
  // lstat looks at the name itself, so a symbolic link counts as present even when its target is
  // missing.
  bool had = ::lstat(FileName.c_str(), &st) == 0;
  if (had) {
    ::unlink(backup.c_str());
    if (::rename(FileName.c_str(), backup.c_str()) != 0) {
      // Saved at once, because the unlink that follows may change errno.
      err = errno;
      ::unlink(temp.c_str());
      FileError("Cannot create file", FileName, err);
    }
  }
  if (::rename(temp.c_str(), FileName.c_str()) != 0) {
    err = errno;
    // Puts the former file back under its own name before the error is raised.
    if (had) ::rename(backup.c_str(), FileName.c_str());
    ::unlink(temp.c_str());
    FileError("Cannot create file", FileName, err);
  }
  // The backup goes only after the new file is in place.
  if (had) ::unlink(backup.c_str());
}

// ---- TOMService -------------------------------------------------------------

TOMService& OMService() {
  static TOMService service;
  return service;
}

TOMClass* TrashBin() {
  // Built once, on the first call. The static holds just a pointer, and MoveTo() compares against
  // it to decide that an object is to be destroyed.
  static TOMClass* bin = [] {
    OMService();
    return Create<TOMClass>(TOMObject::ClassInfo(), "Trashbin");
  }();
  return bin;
}

void TOMService::CopyObjects(TOMClass* Source, TOMClass* Dest, TOMObject* From) {
  if (!Source || !Dest) return;
  // Starts at From, inclusive. Without From, or with one from another collection, copying starts
  // at the first item.
  int start = From ? std::max(0, From->Index()) : 0;
  if (From && From->Collection() != Source) start = 0;
  for (int i = start; i < Source->Count(); ++i) Dest->Add()->AssignObject(Source->GetItem(i));
}

void TOMService::MoveAllObjects(TOMClass* Source, TOMClass* Dest) {
  if (!Source) return;
  while (Source->Count() > 0) {
    // Taking the first item each time keeps the order in Dest. A null Dest destroys the items, as
    // MoveTo() does.
    TOMObject* o = Source->GetItem(0);
    o->MoveTo(Dest);
    if (Source->Count() > 0 && Source->GetItem(0) == o) break;  // it refused to leave
  }
}

void TOMService::AddMissing(TOMClass* Source, TOMClass* Dest) {
  if (!Source || !Dest) return;
  for (int i = 0; i < Source->Count(); ++i) {
    TOMObject* o = Source->GetItem(i);
    // The search also sees copies added in earlier rounds, so two source items with the same GUID
    // yield one copy.
    if (!Dest->FindByGUID(o->GUID)) Dest->Add()->AssignObject(o);
  }
}

namespace {

void Collect(TOMClass* Relation, TOMObject* Obj, bool Recursive, TOMClass* Dest, bool targets,
             std::set<std::string>& seen) {
  if (!Relation || !Dest || !Obj) return;
  for (int i = 0; i < Relation->Count(); ++i) {
    TOMObject* link = Relation->GetItem(i);
    TOMObject* from = targets ? link->GetSource() : link->GetTarget();
    // Compares GUIDs rather than pointers, so Obj may be a copy of the linked object.
    if (!from || from->GUID != Obj->GUID) continue;
    TOMObject* to = targets ? link->GetTarget() : link->GetSource();
    if (!to) continue;
    Dest->Add()->AssignObject(to);
    // seen limits what is followed, not what is added. With links A to B and B to A, starting at A
    // adds B, then A, and stops. An object reached by two paths is therefore added twice.
    if (Recursive && seen.insert(to->GUID).second) Collect(Relation, to, true, Dest, targets, seen);
  }
}

}  // namespace

void TOMService::CollectTargets(TOMClass* Relation, TOMObject* Obj, bool Recursive, TOMClass* Dest) {
  std::set<std::string> seen;
  // The start object counts as followed, so a cycle leading back to it ends there.
  if (Obj) seen.insert(Obj->GUID);
  Collect(Relation, Obj, Recursive, Dest, true, seen);
}

void TOMService::CollectSources(TOMClass* Relation, TOMObject* Obj, bool Recursive, TOMClass* Dest) {
  std::set<std::string> seen;
  if (Obj) seen.insert(Obj->GUID);
  Collect(Relation, Obj, Recursive, Dest, false, seen);
}

void TOMService::SelectRelations(TOMClass* Relation, TOMObject* Source, TOMObject* Target, TOMObject* Target2,
                                 TOMClass* Dest) {
  if (!Relation || !Dest) return;
  // The copied links need the same link classes to resolve their ends from within Dest.
  Dest->SetLinkClasses(Relation->SourceClass, Relation->TargetClass, Relation->Target2Class);
  // A null wanted object matches every link; otherwise the link's end must resolve to an object
  // with the same GUID.
  auto matches = [](TOMObject* want, TOMObject* have) { return !want || (have && have->GUID == want->GUID); };
  for (int i = 0; i < Relation->Count(); ++i) {
    TOMObject* link = Relation->GetItem(i);
    if (matches(Source, Source ? link->GetSource() : nullptr) && matches(Target, Target ? link->GetTarget() : nullptr) &&
        matches(Target2, Target2 ? link->GetTarget2() : nullptr))
      Dest->Add()->AssignObject(link);
  }
}

}  // namespace trovisk
