// A picture's XMP packet in the catalog: the stored datum, the choice
// between the catalog's copy and the file's packet, saving to both, and
// single indexed values.
#include "catalog/uCatalogXMP.h"

#include <filesystem>
#include <system_error>

#include "catalog/uCatalogEngine.h"
#include "catalog/uCatalogXMPDatum.h"
#include "catalog/ztDataModule.h"
#include "foundation/omPublicFiles.h"
#include "model/uResources.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUsers.h"
#include "objectmodel/Persistent.h"
#include "platform/FileAccess.h"
#include "xmp/uXMP.h"

namespace trovisk::catalog {

namespace fs = std::filesystem;

namespace {

TZTDM* ModuleOf(const TCatalogContext* Context) { return Context ? Context->DataModule : nullptr; }

bool Exists(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::exists(Name, ec);
}

// The current user may change the catalog.
bool HasCatalogRight() {
  const TztUser* user = CurrentUser();
  return user && user->Authorization && user->Authorization->Catalog && user->Authorization->Catalog->CanWrite();
}

// The catalog's own XMP file of an entry, kept beside its thumbnail: where
// the packet goes while the picture's XMP files cannot be written.
std::string OfflineXMPFile(const TCatalogItem& Item) {
  const std::string thumb = Item.GetThumbFileName();
  return thumb.empty() ? std::string() : fs::path(thumb).replace_extension(".xmp").string();
}

// The picture's own XMP file could not take the packet when it was stored:
// offline, a read-only writable XMP file, or none of the picture's own (the
// picture and its sidecar read-only, so the catalog's file stands in, or
// there is none).
bool XMPFileMarked(const TCatalogItem& Item) {
  if (!Item.IsOnline()) return true;
  const std::string file = Item.GetWritableXMPFileName();
  if (file.empty() || (Exists(file) && IsReadOnlyForUser(file))) return true;
  return file == OfflineXMPFile(Item);
}

// The image's entry: found as an item or a version row, else catalogued.
bool EntryOfImage(TCatalogContext* Context, TImageItem* ImageItem, TCatalogItem* Entry, bool MayCatalogue) {
  if (FindImageInCatalog(Context, ImageItem, Entry, phtNone, false)) return true;
  return MayCatalogue && AddImageToCatalog(Context, ImageItem, Entry, false);
}

}  // namespace

bool StoreXMPPacket(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP) {
  TZTDM* module = ModuleOf(Context);
  auto* xmp = dynamic_cast<TXMP*>(XMP);
  if (!module || !Item || !xmp || xmp->ReadFailed()) return false;
  THTMLResource datum;
  datum.SetResourceName(XMPDatumName);
  datum.Extension = XMPDatumExtension;
  datum.Marked = XMPFileMarked(*Item);
  datum.Data = EncodeXMPDatum(*xmp);
  return module->StoreItemData(Item, &datum);
}

bool LoadStoredXMP(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP, bool& Marked) {
  TZTDM* module = ModuleOf(Context);
  auto* xmp = dynamic_cast<TXMP*>(XMP);
  if (!module || !Item || !xmp) return false;
  THTMLResource datum;
  if (!module->LoadItemData(Item, XMPDatumName, &datum)) return false;
  DecodeXMPDatum(datum.Data, *xmp);
  Marked = datum.Marked;
  return true;
}

bool LoadStoredXMP(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP) {
  bool marked = false;
  return LoadStoredXMP(Context, Item, XMP, marked);
}

bool HasStoredXMP(TCatalogContext* Context, TCatalogItem* Item) {
  TZTDM* module = ModuleOf(Context);
  return module && Item && module->HasItemData(Item, XMPDatumName);
}

bool StoreItemXMPInCatalog(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Item || !dynamic_cast<TXMP*>(XMP) || !HasCatalogRight()) return false;
  StoreXMPPacket(Context, Item, XMP);
  return module->StoreXMPIndex(Item, XMP);
}

bool CatalogCopyServes(TCatalogContext* Context, TCatalogItem* Item, bool FromCatalog) {
  if (!Item) return false;
  if (FromCatalog) return true;
  const std::string file = Item->GetWritableXMPFileName();
  const bool usable = Item->IsOnline() && Exists(file) && !IsReadOnlyForUser(file);
  // An unchanged file: the stamp compared exactly, as it was stored.
  return !usable || (GetFileWriteTime(Item->GetStampFileName()) == Item->FileStamp && HasStoredXMP(Context, Item));
}

void LoadCatalogItemXMP(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP, bool FromCatalog) {
  auto* xmp = dynamic_cast<TXMP*>(XMP);
  if (!Item || !xmp) return;
  xmp->ResetValues();
  const bool online = Item->IsOnline();
  bool useCatalog = CatalogCopyServes(Context, Item, FromCatalog);
  if (useCatalog) useCatalog = LoadStoredXMP(Context, Item, xmp);
  if (useCatalog || !online) {
    if (online) xmp->CompleteFromImageFile(Item->GetMetadataFileName());
    return;
  }
  xmp->Open(Item->GetXMPFileName(), Item->GetMetadataFileName(), Item->CanWriteMetadata());
}

void LoadImageXMP(TCatalogContext* Context, TImageItem* ImageItem, TObject* XMP, bool FromCatalog) {
  if (!ImageItem || !dynamic_cast<TXMP*>(XMP) || !ModuleOf(Context)) return;
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  if (EntryOfImage(Context, ImageItem, entry.get(), true)) LoadCatalogItemXMP(Context, entry.get(), XMP, FromCatalog);
}

namespace {

// What a save does with the picture's file.
enum class TFileStep { Write, Skip, Written };

void SaveEntryXMP(TCatalogContext* Context, TCatalogItem* Item, TXMP* XMP, bool IndexProperties, TFileStep Step) {
  // A packet that could not be read stands for nothing: neither the stored
  // copy nor the file may take it.
  if (XMP->ReadFailed()) throw EXMPError(XMP->ReadError);
  {
    TOwned<TImageItem> image = Make<TImageItem>();
    Item->AssignToImageItem(image.get(), false);
    image->ReadMappedFieldsFromXMP(XMP);
    Item->AssignFromImageItem(image.get(), false);
  }
  const std::string file = Item->GetWritableXMPFileName();
  bool unwritable = true;
  if (Item->IsOnline() && (SameText(fs::path(file).extension().string(), ".xmp") || Exists(file)))
    unwritable = Exists(file) && IsReadOnlyForUser(file);
  if (IndexProperties) StoreItemXMPInCatalog(Context, Item, XMP);
  else StoreXMPPacket(Context, Item, XMP);
  // A write that wrote nothing (a folder gone meanwhile) leaves the file
  // behind the catalog as an unwritable one does.
  const bool inFile =
      Step == TFileStep::Written ||
      (Step == TFileStep::Write && !unwritable && XMP->Save(file, Item->GetMetadataFileName(), Item->CanWriteMetadata()));
  if (inFile) {
    Item->RefreshFileInfo();
    Item->InSync = true;
    SaveCatalogItem(Context, Item, false);
    return;
  }
  SetItemInSync(Context, Item, false, false);
  Item->InSync = false;
}

}  // namespace

void SaveItemXMP(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP, bool IndexProperties,
                 bool CatalogOnly) {
  auto* xmp = dynamic_cast<TXMP*>(XMP);
  if (!Item || !xmp || !ModuleOf(Context)) return;
  SaveEntryXMP(Context, Item, xmp, IndexProperties, CatalogOnly ? TFileStep::Skip : TFileStep::Write);
}

void StoreWrittenImageXMP(TCatalogContext* Context, TImageItem* ImageItem, TObject* XMP, bool MayCatalogue) {
  auto* xmp = dynamic_cast<TXMP*>(XMP);
  if (!ImageItem || !xmp || !ModuleOf(Context)) return;
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  if (!EntryOfImage(Context, ImageItem, entry.get(), MayCatalogue)) return;
  SaveEntryXMP(Context, entry.get(), xmp, true, TFileStep::Written);
  ImageItem->SetCatalogValues(ImageItem->GetRating(), ImageItem->GetLabel(), ImageItem->GetCataloged(),
                              entry->InSync);
}

void SaveCatalogItemXMP(TCatalogContext* Context, TCatalogItem* Item, TObject* XMP, bool CatalogOnly) {
  SaveItemXMP(Context, Item, XMP, true, CatalogOnly);
}

void SaveImageXMP(TCatalogContext* Context, TImageItem* ImageItem, TObject* XMP, bool CatalogOnly) {
  SaveImageXMPEx(Context, ImageItem, XMP, true, CatalogOnly);
}

void SaveImageXMPEx(TCatalogContext* Context, TImageItem* ImageItem, TObject* XMP, bool IndexProperties,
                    bool CatalogOnly) {
  if (!ImageItem || !dynamic_cast<TXMP*>(XMP) || !ModuleOf(Context)) return;
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  if (!EntryOfImage(Context, ImageItem, entry.get(), true)) return;
  SaveItemXMP(Context, entry.get(), XMP, IndexProperties, CatalogOnly);
  ImageItem->SetCatalogValues(ImageItem->GetRating(), ImageItem->GetLabel(), ImageItem->GetCataloged(),
                              entry->InSync);
}

void GetCatalogItemXMPValue(TCatalogContext* Context, TCatalogItem* Item, const TMacroParam* Param,
                            std::string& Value) {
  GetItemXMPValue(Context, Item, Param, Value);
}

bool GetItemStoredXMPValue(TCatalogContext* Context, TCatalogItem* Item, const std::string& PropertyName,
                           std::string& Value) {
  Value.clear();
  TZTDM* module = ModuleOf(Context);
  return module && Item && module->GetStoredXMPValue(Item, PropertyName, Value);
}

bool GetImageXMPValue(TCatalogContext* Context, TImageItem* ImageItem, const std::string& PropertyName,
                      std::string& Value) {
  Value.clear();
  if (!ImageItem || !ModuleOf(Context)) return false;
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  return EntryOfImage(Context, ImageItem, entry.get(), false) &&
         GetItemStoredXMPValue(Context, entry.get(), PropertyName, Value);
}

bool StoreImageXMPValue(TCatalogContext* Context, TImageItem* ImageItem, const TObject* Param) {
  if (!ImageItem || !ModuleOf(Context)) return false;
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  return EntryOfImage(Context, ImageItem, entry.get(), false) && StoreXMPIndexValue(Context, entry.get(), Param);
}

}  // namespace trovisk::catalog
