#include "model/uWallSchedCollection.h"

namespace trovisk {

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

// ---- TImageCollection ----

TImageCollection::~TImageCollection() = default;

void TImageCollection::AfterConstruction() {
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
  SubFolders.reset();
  Items.reset();
  CollectionDescription.reset();
}

int32_t TImageCollection::GetImages() const { return Items ? Items->GetViewCount() : 0; }

int32_t TImageCollection::GetTotalImages() const {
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
  FromExplorer_ = Value;
  if (Value) FromCatalog_ = false;
}

void TImageCollection::SetFromCatalog(bool Value) {
  FromCatalog_ = Value;
  if (Value) FromExplorer_ = false;
}

void TImageCollection::SetFromGallery(bool Value) {
  FromExplorer_ = !Value;
  if (!Value) FromCatalog_ = false;
}

void TImageCollection::SetLocked(bool Value) {
  if (Locked_ == Value) return;
  Locked_ = Value;
  if (SubFolders)
    for (int i = 0; i < SubFolders->Count(); ++i) SubFolders->TXOMClassOf::GetItem(i)->SetLocked(Value);
}

void TImageCollection::SortItems() {
  if (Items) Items->SortByName();
}

TPublishedMethod TImageCollection::GetSort() const {
  TPublishedMethod method;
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

}  // namespace trovisk
