/*
 * Models the tree in which images are kept: a list of galleries, whose collections hold image
 * items and, as subfolders, further collections. The parts are built in AfterConstruction and
 * given a pointer back to their owner, through which GetGallery and GetParentCollection look
 * upwards; BeforeDestruction frees them. Totals, searches, locking and thumbnail refreshing run
 * down the tree by calling the same method on the subfolders. Loops up to Count() fetch with the
 * qualified TXOMClassOf::GetItem, loops up to GetViewCount() with the list's own GetItem, and an
 * index from one pair should not be used with the other.
 */
#include "model/uWallSchedCollection.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "foundation/omPublicDates.h"
#include "foundation/uMyGnuGetText.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedSettings.h"

namespace trovisk {

// Properties given a getter without a setter, such as Images, TotalImages and _Sort, are worked
// out when they are read. The quoted names are also the keys by which DefineProps describes a
// property, so a name changed here has to change there too.
TROVISK_PUBLISHED(TImageCollection,
  Published("CollectionName", &TImageCollection::CollectionName),
  Published("CollectionDescription", &TImageCollection::CollectionDescription),
  Published("CollectionSource", &TImageCollection::CollectionSource),
  Published("Images", &TImageCollection::GetImages),
  Published("TotalImages", &TImageCollection::GetTotalImages),
  Published("SubCollections", &TImageCollection::GetSubCollections),
  Published("Items", &TImageCollection::Items),
  Published("FromExplorer", &TImageCollection::GetFromExplorer, &TImageCollection::SetFromExplorer),
  Published("FromCatalog", &TImageCollection::GetFromCatalog, &TImageCollection::SetFromCatalog),
  Published("FromGallery", &TImageCollection::GetFromGallery, &TImageCollection::SetFromGallery),
  Published("ViewStyle", &TImageCollection::ViewStyle),
  Published("LastUsedTemplate", &TImageCollection::LastUsedTemplate),
  Published("LastUsedTargetDir", &TImageCollection::LastUsedTargetDir),
  Published("LastUsedFTPDir", &TImageCollection::LastUsedFTPDir),
  Published("IsStatic", &TImageCollection::IsStatic),
  Published("LastSort", &TImageCollection::LastSort),
  Published("LastSortOrder", &TImageCollection::LastSortOrder),
  Published("LastFilter", &TImageCollection::LastFilter),
  Published("LastFilterScript", &TImageCollection::LastFilterScript),
  Published("UDF1", &TImageCollection::UDF1),
  Published("UDF2", &TImageCollection::UDF2),
  Published("UDF3", &TImageCollection::UDF3),
  Published("UDF4", &TImageCollection::UDF4),
  Published("UDF5", &TImageCollection::UDF5),
  Published("SubFolders", &TImageCollection::SubFolders),
  Published("UpToParentEntry", &TImageCollection::UpToParentEntry),
  Published("_UpToParentEntry", &TImageCollection::GetUpToParentEntryKey),
  Published("Remark", &TImageCollection::Remark),
  Published("Locked", &TImageCollection::GetLocked, &TImageCollection::SetLocked),
  Published("_Sort", &TImageCollection::GetSort))

TROVISK_PUBLISHED(TImageCollections,
  Published("GalleryName", &TImageCollections::GalleryName))

TROVISK_PUBLISHED(TImageGallery,
  Published("GalleryName", &TImageGallery::GalleryName),
  Published("Collections", &TImageGallery::Collections),
  Published("LastUsedTemplate", &TImageGallery::LastUsedTemplate),
  Published("LastUsedTargetDir", &TImageGallery::LastUsedTargetDir),
  Published("LastUsedFTPDir", &TImageGallery::LastUsedFTPDir),
  Published("LastOpenState", &TImageGallery::LastOpenState))

TROVISK_PUBLISHED(TImageGalleries)

namespace {

// A text field of a catalog row; null (or a missing field) gives empty.
std::string TextField(TDBXOMDataSet* Record, const char* Name) {
  if (!Record->HasField(Name)) return {};
  const Variant v = Record->FieldByName(Name);
  return v.IsEmptyOrNull() ? std::string() : v.AsString();
}

// An integer field; null (or a missing field) gives 0.
int64_t IntegerField(TDBXOMDataSet* Record, const char* Name) {
  if (!Record->HasField(Name)) return 0;
  const Variant v = Record->FieldByName(Name);
  // A flag may come as a boolean or as a number; true becomes 1, so the tests for 1 in the
  // ReadRecord methods take both.
  if (v.IsBoolean()) return v.AsBoolean() ? 1 : 0;
  return v.IsEmptyOrNull() ? 0 : v.AsInt64();
}

// The creation time of a row ("ztCreated"); null gives now.
double CreatedField(TDBXOMDataSet* Record) {
  if (Record->HasField("ztCreated")) {
    const Variant v = Record->FieldByName("ztCreated");
    if (!v.IsEmptyOrNull()) return v.AsDouble();
  }
  return NowLocalDateTime();
}

std::string WithTrailingSlash(std::string Folder) {
  if (Folder.empty() || Folder.back() != '/') Folder += '/';
  return Folder;
}

std::string NameWithoutFolder(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

// Whether Item lies on that medium and is the file FileName (full paths,
// mapped when asked, or names without folder); names compare exactly.
bool ItemMatches(const TImageItem& Item, const std::string& FileName, TMediumType MediumType,
                 const std::string& MediumName, int32_t MediumSerial, bool FullPath, bool MapPaths) {
  // The medium is compared first: the same path on a medium with another name or serial number is
  // another file. The medium's name ignores case.
  if (Item.GetMediumType() != MediumType || !SameText(Item.GetMediumName(), MediumName) ||
      Item.GetMediumSerial() != MediumSerial)
    return false;
  if (!FullPath) return NameWithoutFolder(Item.GetFileName()) == NameWithoutFolder(FileName);
  if (!MapPaths) return Item.GetFileName() == FileName;
  // Mapping brings a network path and a drive path of the same file to one spelling. FindItem asks
  // for it; CountItems compares full paths as they are spelled.
  std::string mine, wanted;
  MapUNCToDrivePath(Item.GetFileName(), mine);
  MapUNCToDrivePath(FileName, wanted);
  return mine == wanted;
}

}  // namespace

// ---- TImageCollection ----

TImageCollection::~TImageCollection() = default;

void TImageCollection::AfterConstruction() {
  // The owned parts are made after the base's share of the work, and each list is told its owner
  // at once, because GetParentCollection of a subfolder reads OwnerCollection from the list that
  // holds it.
  TZTIObject::AfterConstruction();
  Tag = 20;
  CollectionDescription = Make<TStrings>();
  Items = Make<TImageItems>(std::string("Items"));
  Items->OwnerCollection = this;
  SubFolders = Make<TImageCollections>(std::string("SubFolders"));
  SubFolders->OwnerCollection = this;
}

void TImageCollection::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  // Freed in the reverse order of their making. From here on the pointers are null, which the
  // tests in GetImages and the other counters allow for.
  SubFolders.reset();
  Items.reset();
  CollectionDescription.reset();
}

int32_t TImageCollection::GetImages() const { return Items ? Items->GetViewCount() : 0; }

int32_t TImageCollection::GetTotalImages() const {
  // A collection showing 3 images whose two subfolders show 4 and 5 gives 12; deeper levels come
  // in through the recursion.
  int32_t total = GetImages();
  if (SubFolders)
    for (int i = 0; i < SubFolders->Count(); ++i) total += SubFolders->TXOMClassOf::GetItem(i)->GetTotalImages();
  return total;
}

int32_t TImageCollection::GetSubCollections() const {
  int32_t count = 0;
  if (SubFolders)
    for (int i = 0; i < SubFolders->Count(); ++i)
      if (!SubFolders->TXOMClassOf::GetItem(i)->UpToParentEntry) ++count;
  return count;
}

void TImageCollection::SetFromExplorer(bool Value) {
  // The three setters keep one rule: FromExplorer_ and FromCatalog_ are not both true. Clearing
  // the flag here leaves the other as it is, so both may be false.
  FromExplorer_ = Value;
  if (Value) FromCatalog_ = false;
}

void TImageCollection::SetFromCatalog(bool Value) {
  FromCatalog_ = Value;
  if (Value) FromExplorer_ = false;
}

void TImageCollection::SetFromGallery(bool Value) {
  // False makes this an explorer collection and clears the catalog flag; true clears the explorer
  // flag alone, so a catalog collection stays one.
  FromExplorer_ = !Value;
  if (!Value) FromCatalog_ = false;
}

void TImageCollection::SetLocked(bool Value) {
  // An unchanged value returns here and does not reach the subfolders. A changed one is passed to
  // the direct subfolders, which apply the same test in turn; unlocking a collection therefore
  // also unlocks a subfolder that had been locked by itself.
  if (Locked_ == Value) return;
  Locked_ = Value;
  if (SubFolders)
    for (int i = 0; i < SubFolders->Count(); ++i) SubFolders->TXOMClassOf::GetItem(i)->SetLocked(Value);
}

void TImageCollection::DefineProps() {
  TZTIObject::DefineProps();
  // DefineProp may give null, so a description is filled in only when there is one.
  if (TOMProp* p = DefineProp("CollectionName", dkText)) {
    p->Caption = "Collection Name";
    p->InSummary = true;
  }
  if (TOMProp* p = DefineProp("CollectionSource", dkText)) {
    p->Caption = "Collection Source";
    p->SetReadOnly(true);
  }
  if (TOMProp* p = DefineProp("CollectionDescription", dkStringList)) p->Caption = "Collection Description";
  if (TOMProp* p = DefineProp("Items", dkCollection)) {
    p->Caption = "Images";
    p->Visible = false;
  }
  if (TOMProp* p = DefineProp("ViewStyle", dkEnumeration)) {
    p->Caption = "View Style";
    p->Visible = false;
  }
  DefineProp("Images", dkInteger);
  if (TOMProp* p = DefineProp("_Sort", dkMethod)) p->Caption = "&Sort by Name";
  if (TOMProp* p = DefineProp("FromExplorer", dkBoolean)) p->Visible = false;
  if (TOMProp* p = DefineProp("FromCatalog", dkBoolean)) p->Visible = false;
}

void TImageCollection::AssignProperties(const TPersistent* Source, bool Deep) {
  TZTIObject::AssignProperties(Source, Deep);
  // The description is an object owned by each collection, so its lines are copied and not the
  // pointer. A source of another class, or the collection itself, is skipped here.
  if (auto* other = dynamic_cast<const TImageCollection*>(Source); other && other != this)
    CollectionDescription->Assign(*other->CollectionDescription);
}

void TImageCollection::ReadRecord(TDBXOMDataSet* Record) {
  TZTIObject::ReadRecord(Record);
  if (!Record) return;
  // A row without a GUID leaves the object the one it has. The text fields below differ: a missing
  // or null field empties them.
  if (const std::string guid = TextField(Record, "GUID"); !guid.empty()) SetGUID(guid);
  CollectionName = TextField(Record, "CollectionName");
  CollectionDescription->SetText(TextField(Record, "CollectionDescription"));
  CollectionSource = TextField(Record, "CollectionSource");
  Remark = TextField(Record, "Remark");
  UDF1 = TextField(Record, "UDF1");
  UDF2 = TextField(Record, "UDF2");
  UDF3 = TextField(Record, "UDF3");
  UDF4 = TextField(Record, "UDF4");
  UDF5 = TextField(Record, "UDF5");
  LastUsedTemplate = TextField(Record, "LastUsedTemplate");
  LastUsedFTPDir = TextField(Record, "LastUsedFTPDir");
  LastUsedTargetDir = TextField(Record, "LastUsedTargetDir");
  // A locked parent wins over the row: under it, a Locked field of 0 still gives a locked
  // collection. The value goes through SetLocked so that a change reaches the subfolders.
  const TImageCollection* parent = GetParentCollection();
  SetLocked((parent && parent->GetLocked()) || IntegerField(Record, "Locked") == 1);
  CreatedAt = CreatedField(Record);
}

void TImageCollection::SortItems() {
  if (Items) Items->SortByName();
}

void TImageCollection::RefreshThumbnails(bool Recursive, const TImageItemCallback& Callback) {
  // Runs backwards because Free takes items out of the list while the indexes below i keep their
  // meaning. The index is tested again in each round, since the callback and the loading may
  // shorten the list further.
  for (int i = Items->Count() - 1; i >= 0; --i) {
    if (i >= Items->Count()) continue;
    TImageItem* item = Items->TXOMClassOf::GetItem(i);
    // A medium that is not there says nothing of its files.
    if (!item->IsOnline()) continue;
    std::error_code ec;
    if (std::filesystem::exists(item->GetFileName(), ec)) {
      if (Callback) Callback(item);
      // Made anew for each item, as the width comes from the item's own thumbnail size. The
      // callback has already run by then, before the picture is loaded.
      TOwned<TResizeSettings> settings = ThumbnailResizeSettingsForRun();
      settings->Width = GetThumbSize(*item);
      item->LoadImageSized(settings.get(), nullptr, nullptr, 85, 85, false, false, false);
    } else {
      item->Free();
    }
  }
  if (!Recursive) return;
  for (int i = SubFolders->Count() - 1; i >= 0; --i)
    if (i < SubFolders->Count()) SubFolders->TXOMClassOf::GetItem(i)->RefreshThumbnails(true, Callback);
}

void TImageCollection::RemoveItem(TImageItem* Item, bool DeleteFile) {
  // Only an item of this collection's own list is accepted; null, or an item held by a subfolder,
  // is ignored.
  if (!Item || Item->Collection() != Items.get()) return;
  // The file goes first, while the item that knows its name still exists.
  if (DeleteFile) Item->DeleteFile(false);
  Item->Free();
}

TImageItem* TImageCollection::AddFile(const std::string& FileName, bool Load) {
  return AddFileEx(FileName, Load, -1, 85, false);
}

void TImageCollection::MarkFiles(const TStrings& Names, bool AlwaysAdd, bool Load, bool Value) {
  for (const std::string& name : Names.Lines) {
    // With AlwaysAdd a name already in the list gets a second item. Otherwise an item that is
    // found is only marked, and Load matters for newly added files alone.
    TImageItem* item = AlwaysAdd ? nullptr : FindByFileName(name);
    if (!item) item = AddFile(name, Load);
    item->SetMarked(Value);
  }
}

TImageItem* TImageCollection::AddFileEx(const std::string& FileName, bool Load, int32_t ThumbSize, int32_t Quality,
                                        bool Quick) {
  // The item joins the list before its file is read and is returned even when the reading fails,
  // so MarkFiles can use the result without a test.
  TImageItem* item = Items->Add();
  try {
    item->LoadFile(FileName, Load, ThumbSize, Quality, Quick, false, -1, 85, nullptr);
  } catch (const std::exception&) {
    // The item stays in the list without what could not be read.
  }
  return item;
}

TImageItem* TImageCollection::FindItem(const std::string& FileName, TMediumType MediumType,
                                       const std::string& MediumName, int32_t MediumSerial, bool FullPath,
                                       bool Recursive) {
  {
    // Held for this collection's own items and let go before the subfolders are searched, so the
    // search does not pile up the list locks of several levels.
    std::lock_guard guard(Items->CollectionLock());
    for (int i = 0; i < Items->GetViewCount(); ++i) {
      TImageItem* item = Items->GetItem(i);
      if (ItemMatches(*item, FileName, MediumType, MediumName, MediumSerial, FullPath, true)) return item;
    }
  }
  if (Recursive)
    for (int i = 0; i < SubFolders->Count(); ++i)
      if (TImageItem* item = SubFolders->TXOMClassOf::GetItem(i)->FindItem(FileName, MediumType, MediumName,
                                                                           MediumSerial, FullPath, true))
        return item;
  return nullptr;
}

int TImageCollection::CountItems(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                                 int32_t MediumSerial, bool FullPath, bool Recursive) {
  int count = 0;
  {
    std::lock_guard guard(Items->CollectionLock());
    for (int i = 0; i < Items->GetViewCount(); ++i)
      if (ItemMatches(*Items->GetItem(i), FileName, MediumType, MediumName, MediumSerial, FullPath, false)) ++count;
  }
  if (Recursive)
    for (int i = 0; i < SubFolders->Count(); ++i)
      count += SubFolders->TXOMClassOf::GetItem(i)->CountItems(FileName, MediumType, MediumName, MediumSerial,
                                                               FullPath, true);
  return count;
}

TImageItem* TImageCollection::FindByFileName(const std::string& FileName) { return Items->FindByFileName(FileName); }

TImageGallery* TImageCollection::GetGallery() const {
  // Looks one level up. A gallery gives its Collections list an OwnerGallery, while a SubFolders
  // list is given an OwnerCollection instead.
  auto* list = dynamic_cast<TImageCollections*>(Collection());
  return list ? list->OwnerGallery : nullptr;
}

TImageCollection* TImageCollection::GetParentCollection() const {
  // An explorer collection takes as its parent the subfolder entry flagged UpToParentEntry, and
  // has none without such an entry; the list that holds it is not asked. Other collections go
  // through that list to its owner.
  if (FromExplorer_) {
    for (int i = 0; i < SubFolders->Count(); ++i)
      if (TImageCollection* sub = SubFolders->TXOMClassOf::GetItem(i); sub->UpToParentEntry) return sub;
    return nullptr;
  }
  auto* list = dynamic_cast<TImageCollections*>(Collection());
  return list ? list->OwnerCollection : nullptr;
}

TPublishedMethod TImageCollection::GetSort() const {
  TPublishedMethod method;
  // The getter is const but the method it hands out sorts, hence the cast. The lambda keeps a
  // plain pointer, so the method may be called only while the collection lives.
  auto* self = const_cast<TImageCollection*>(this);
  method.Code = [self] { self->SortItems(); };
  method.Data = self;
  method.Name = "SortItems";
  return method;
}

// ---- TImageCollections ----

void TImageCollections::AfterConstruction() {
  TXOMClassOf::AfterConstruction();
  Tag = 45;
}

TImageCollection* TImageCollections::GetItem(int Index) {
  auto* item = dynamic_cast<TImageCollection*>(FetchItem(Index));
  // A null from FetchItem fails this test as well, so callers get an item or an exception and need
  // no null test.
  if (!item) throw EInvalidCast();
  return item;
}

void TImageCollections::SetItem(int Index, TImageCollection* Item) { SetViewItem(Index, Item); }

int TImageCollections::CountNonEmpty() {
  std::lock_guard guard(CollectionLock());
  int count = 0;
  // GetImages looks at a collection's own items alone, so one whose images all lie in subfolders
  // is not counted.
  for (int i = 0; i < GetViewCount(); ++i)
    if (GetItem(i)->GetImages() > 0) ++count;
  return count;
}

int TImageCollections::CountTopLevel() {
  std::lock_guard guard(CollectionLock());
  int count = 0;
  for (int i = 0; i < GetViewCount(); ++i)
    if (!GetItem(i)->UpToParentEntry) ++count;
  return count;
}

TImageCollection* TImageCollections::FindByFolder(const std::string& Folder) {
  // Both sides get their slash, so "/photos" finds a collection whose source is "/photos/". Letter
  // case counts here, unlike in FindByName.
  const std::string wanted = WithTrailingSlash(Folder);
  std::lock_guard guard(CollectionLock());
  for (int i = 0; i < GetViewCount(); ++i)
    if (TImageCollection* c = GetItem(i); WithTrailingSlash(c->CollectionSource) == wanted) return c;
  return nullptr;
}

TImageCollection* TImageCollections::FindByName(const std::string& Name) {
  std::lock_guard guard(CollectionLock());
  for (int i = 0; i < GetViewCount(); ++i)
    if (TImageCollection* c = GetItem(i); SameText(c->CollectionName, Name)) return c;
  return nullptr;
}

// ---- TImageGallery ----

TImageGallery::~TImageGallery() = default;

void TImageGallery::AfterConstruction() {
  TZTIObject::AfterConstruction();
  GalleryName = TranslateText("(new gallery)");
  // The new list joins the model of the list this gallery belongs to; a gallery outside a list
  // passes null.
  TXOMClass* list = GetXOMClass();
  Collections = Make<TImageCollections>(std::string("Collections"), 0, list ? list->GetXOMModel() : nullptr);
  Collections->OwnerGallery = this;
}

void TImageGallery::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  Collections.reset();
}

void TImageGallery::ReadRecord(TDBXOMDataSet* Record) {
  TZTIObject::ReadRecord(Record);
  if (!Record) return;
  if (const std::string guid = TextField(Record, "GUID"); !guid.empty()) SetGUID(guid);
  // Replaces the name given at construction, even by an empty one when the row has none.
  GalleryName = TextField(Record, "GalleryName");
  LastUsedTemplate = TextField(Record, "LastUsedTemplate");
  LastUsedFTPDir = TextField(Record, "LastUsedFTPDir");
  LastUsedTargetDir = TextField(Record, "LastUsedTargetDir");
  LastOpenState = IntegerField(Record, "LastOpenState") == 1;
  CreatedAt = CreatedField(Record);
}

// ---- TImageGalleries ----

void TImageGalleries::AfterConstruction() {
  TXOMClassOf::AfterConstruction();
  CreateDefaultGallery();
}

TImageGallery* TImageGalleries::GetItem(int Index) {
  auto* item = dynamic_cast<TImageGallery*>(FetchItem(Index));
  if (!item) throw EInvalidCast();
  return item;
}

void TImageGalleries::SetItem(int Index, TImageGallery* Item) { SetViewItem(Index, Item); }

void TImageGalleries::CreateDefaultGallery() {
  TXOMModel* model = GetXOMModel();
  // Puts Modified back when the scope is left, also by an exception, so making the default gallery
  // does not leave the model marked as changed. Without a model it does nothing.
  struct TKeepModified {
    TXOMModel* model;
    bool was;
    ~TKeepModified() {
      if (model) model->Modified = was;
    }
  } keep{model, model && model->Modified};
  // Galleries already in the list are dropped, so the default one is alone in it afterwards.
  Clear();
  Add()->GalleryName = TranslateText("Main Gallery");
}

}  // namespace trovisk
