// The catalog engine on pictures: finding a file as an item or a version,
// cataloguing an image or a file with the current user's right, saving an
// entry, and giving an entry a new GUID with its cache files.
#include <filesystem>
#include <system_error>

#include "catalog/uCatalogEngine.h"
#include "catalog/ztDataModuleOps.h"
#include "foundation/TempFile.h"
#include "foundation/omPublicText.h"
#include "model/uWallSchedUsers.h"

namespace trovisk::catalog {

using namespace dm;

namespace fs = std::filesystem;

namespace {

TZTDM* ModuleOf(const TCatalogContext* Context) { return Context ? Context->DataModule : nullptr; }

// The current user may change the catalog.
bool MayWriteCatalog() {
  const TztUser* user = CurrentUser();
  return user && user->Authorization && user->Authorization->Catalog && user->Authorization->Catalog->CanWrite();
}

// A catalog item carrying only the four values that name a file.
TOwned<TCatalogItem> FileItem(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                              int32_t MediumSerial) {
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  item->FileName = FileName;
  item->MediumType = MediumType;
  item->MediumName = MediumName;
  item->MediumSerial = MediumSerial;
  return item;
}

}  // namespace

// ---- finding ----

bool FindItemByFile(TCatalogContext* Context, const std::string& FileName, TMediumType MediumType,
                    const std::string& MediumName, int32_t MediumSerial, bool LoadDefinition, TCatalogItem* Item) {
  TZTDM* module = ModuleOf(Context);
  if (!module) return false;
  if (!module->FindCatalogItemByFile(FileName, MediumType, MediumName, MediumSerial, Item)) return false;
  if (LoadDefinition && Item) module->LoadItemDefinition(Item);
  return true;
}

bool FindVersionOfFile(TCatalogContext* Context, const std::string& FileName, TMediumType MediumType,
                       const std::string& MediumName, int32_t MediumSerial, TCatalogItem* Item) {
  TZTDM* module = ModuleOf(Context);
  if (!module || Trim(FileName).empty()) return false;
  return module->FindVersionByFile(FileName, MediumType, MediumName, MediumSerial, Item);
}

bool FindMainOfVersionFile(TCatalogContext* Context, const std::string& FileName, TMediumType MediumType,
                           const std::string& MediumName, int32_t MediumSerial, TCatalogItem* Main) {
  TOwned<TCatalogItem> file = FileItem(FileName, MediumType, MediumName, MediumSerial);
  return GetMainItem(Context, file.get(), Main);
}

bool IsVersion(TCatalogContext* Context, const TCatalogItem* Item) {
  TZTDM* module = ModuleOf(Context);
  return module && Item && module->IsVersionFile(Item);
}

bool GetMainItem(TCatalogContext* Context, const TCatalogItem* Item, TCatalogItem* Main) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Item || !Main) return false;
  if (module->FindMainVersionByFileName(Item->FileName, Item->MediumType, Item->MediumName, Item->MediumSerial, Main))
    return true;
  if (Main != Item) Main->AssignObject(Item);
  return false;
}

bool LoadItemOrVersionByGUID(TCatalogContext* Context, const std::string& GUID, TCatalogItem* Item) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Item) return false;
  return module->LoadCatalogItemByGUID(GUID, Item) || module->LoadVersionByGUID(GUID, Item);
}

bool GetCatalogItemVersions(TCatalogContext* Context, const TCatalogItem* Item, TCatalogItems* Versions) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Item || !Versions) return false;
  TOwned<TCatalogItem> main = Make<TCatalogItem>();
  if (IsVersion(Context, Item)) {
    if (!GetMainItem(Context, Item, main.get())) return false;
  } else {
    main->AssignObject(Item);
  }
  return module->LoadVersions(main.get(), Versions);
}

// ---- cataloguing ----

bool AddImageToCatalog(TCatalogContext* Context, TImageItem* ImageItem, TCatalogItem* Item, bool SkipPhotoDate) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !ImageItem || !Item) return false;
  const std::string file = ImageItem->GetFileName();
  const TMediumType type = ImageItem->GetMediumType();
  const std::string medium = ImageItem->GetMediumName();
  const int32_t serial = ImageItem->GetMediumSerial();
  const bool asVersion = FindVersionOfFile(Context, file, type, medium, serial, Item);
  bool fresh = asVersion;
  if (!asVersion && !FindItemByFile(Context, file, type, medium, serial, false, Item)) {
    if (!MayWriteCatalog()) return false;
    Item->GUID = CreateGUIDText();
    Item->AssignFromImageItem(ImageItem, false);
    // A new entry that was not written is none: nothing more is done for it.
    if (!SaveCatalogItem(Context, Item, false)) return false;
    fresh = true;
    if (module->IsInAutoCatalogFolders(Item->FileName)) module->MarkItemUncataloged(Item);
  }
  if (fresh && !ImageItem->ThumbData.empty() && !Item->HasThumbnailFile()) Item->SaveThumbnail(&ImageItem->ThumbData);
  if (!SkipPhotoDate && ImageItem->IsOnline() && Item->DateTimeStamp == 0)
    Item->DateTimeStamp = ImageItem->GetPhotoDate();
  return !asVersion;
}

bool CatalogFile(TCatalogContext* Context, const std::string& FileName, TCatalogItem* Item, bool SkipPhotoDate) {
  if (!ModuleOf(Context)) return false;
  TOwned<TImageItem> image = Make<TImageItem>();
  image->SetFileName(FileName);
  image->RefreshFileInfo(false);
  return AddImageToCatalog(Context, image.get(), Item, SkipPhotoDate);
}

bool SaveCatalogItem(TCatalogContext* Context, TCatalogItem* Item, bool WithCategories) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Item) return false;
  try {
    TZTOperation op(*module);
    if (IsVersion(Context, Item)) {
      if (!module->UpdateVersionRow(Item)) return false;
    } else {
      if (!module->StoreCatalogItem(Item, module->IsInAutoCatalogFolders(Item->FileName) ? 1 : 0)) return false;
      if (WithCategories) module->SaveItemDefinition(Item);
    }
    op.Commit();
    return true;
  } catch (const std::exception&) {
    return false;
  }
}

void MoveCacheFiles(const std::string& FromGUID, const std::string& ToGUID) {
  if (SameFolded(FromGUID, ToGUID)) return;
  for (const char* kind : {"Thumbs", "Small", "Medium", "Large"}) {
    const std::string from = CatalogCacheFile(kind, FromGUID);
    const std::string to = CatalogCacheFile(kind, ToGUID);
    std::error_code ec;
    if (from.empty() || to.empty() || !fs::is_regular_file(from, ec)) continue;
    fs::create_directories(fs::path(to).parent_path(), ec);
    // Never over another file: a file already there stays, and so does ours.
    RenameNoReplace(from, to);
  }
}

bool ChangeCatalogItemGUID(TCatalogContext* Context, const std::string& OldGUID, const std::string& NewGUID) {
  TZTDM* module = ModuleOf(Context);
  // GUIDs may come from XMP packets: one that names no cache file is refused
  // whole, so no row and no file takes a name made of it.
  if (!module || !IsCatalogCacheGUID(NewGUID)) return false;
  if (!module->ChangeItemGUID(OldGUID, NewGUID)) return false;
  // GUIDs equal but for case: the row kept its GUID, and the files their names.
  MoveCacheFiles(OldGUID, NewGUID);
  return true;
}

void SetCatalogItemInSync(TCatalogContext* Context, TCatalogItem* Item, bool InSync, bool AllVersions) {
  if (TZTDM* module = ModuleOf(Context)) module->SetItemInSync(Item, InSync, AllVersions);
}

}  // namespace trovisk::catalog
