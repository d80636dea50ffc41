// The catalog engine on a picture's entry as a whole: finding it in three
// ways (as an item, as the main item of a version, as the version row), and
// following its file to a new name.
#include "catalog/uCatalogEngine.h"
#include "catalog/ztDataModuleOps.h"
#include "foundation/omPublicText.h"

namespace trovisk::catalog {

using namespace dm;

namespace {

TZTDM* ModuleOf(const TCatalogContext* Context) { return Context ? Context->DataModule : nullptr; }

std::string NameOnly(const std::string& FileName) {
  const size_t slash = FileName.find_last_of("/\\");
  return slash == std::string::npos ? FileName : FileName.substr(slash + 1);
}

// Found as the version row itself (not as an item).
bool IsVersionRow(const TCatalogItem& Item) { return Item.GetText() == "V"; }

// The entry that holds the categories and collections of X: its main item
// when X is a version row (a version has none of its own), else X.
TCatalogItem* CategoryHolder(TCatalogContext* Context, TCatalogItem& X, TOwned<TCatalogItem>& Main) {
  if (!IsVersionRow(X)) return &X;
  Main = Make<TCatalogItem>();
  return GetMainItem(Context, &X, Main.get()) ? Main.get() : nullptr;
}

// The renaming of the entry X of OldName: X takes NewName and its medium.
// When the new file has an entry of its own, that entry is read into X and
// takes the old one's categories and collections; true when X is then to
// be saved.
bool RenameStep(TCatalogContext* Context, TCatalogItem& X, const std::string& OldName, const std::string& NewName) {
  TOwned<TCatalogItem> copy = Make<TCatalogItem>();
  copy->AssignObject(&X);
  const bool nameWasFile = SameText(X.ImageName, NameOnly(X.FileName));
  TOwned<TImageItem> image = Make<TImageItem>();
  image->SetFileName(NewName);
  image->RefreshMediumInfo();
  X.FileName = image->GetFileName();
  X.MediumType = image->GetMediumType();
  X.MediumName = image->GetMediumName();
  X.MediumSerial = image->GetMediumSerial();
  if (nameWasFile) X.ImageName = NameOnly(NewName);
  if (!FindAnyCatalogItem(Context, X.FileName, X.MediumType, X.MediumName, X.MediumSerial, phtNone, false, &X))
    return true;
  // File names compare exactly: a name that differs in case is another file.
  if (OldName != NewName) {
    TOwned<TCatalogItem> main;
    if (TCatalogItem* holder = CategoryHolder(Context, X, main)) {
      CopyPropsToItem(Context, copy.get(), holder);
      CopyCollectionsToItem(Context, copy.get(), holder);
    }
  }
  if (X.FileName == NewName) return false;
  X.FileName = NewName;
  return true;
}

}  // namespace

bool FindAnyCatalogItem(TCatalogContext* Context, const std::string& FileName, TMediumType MediumType,
                        const std::string& MediumName, int32_t MediumSerial,
                        TCatalogVersionPlaceHolderType PlaceHolder, bool AsMainVersion, TCatalogItem* Item) {
  TZTDM* module = ModuleOf(Context);
  return module && module->LocateCatalogItem(FileName, MediumType, MediumName, MediumSerial, Item, AsMainVersion,
                                             PlaceHolder);
}

bool FindCatalogItem(TCatalogContext* Context, const TCatalogItem* Item, TCatalogItem* Found,
                     TCatalogVersionPlaceHolderType PlaceHolder, bool AsMainVersion) {
  if (!Item) return false;
  return FindAnyCatalogItem(Context, Item->FileName, Item->MediumType, Item->MediumName, Item->MediumSerial,
                            PlaceHolder, AsMainVersion, Found);
}

bool FindImageInCatalog(TCatalogContext* Context, TImageItem* ImageItem, TCatalogItem* Found,
                        TCatalogVersionPlaceHolderType PlaceHolder, bool AsMainVersion) {
  if (!ImageItem || ImageItem->GetFileName().empty()) return false;
  // The look-up reads only the file's four values: they are all taken here,
  // without reading the picture's photo date as a whole copy would.
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  item->FileName = ImageItem->GetFileName();
  item->MediumType = ImageItem->GetMediumType();
  item->MediumName = ImageItem->GetMediumName();
  item->MediumSerial = ImageItem->GetMediumSerial();
  return FindCatalogItem(Context, item.get(), Found, PlaceHolder, AsMainVersion);
}

bool RenameCatalogFile(TCatalogContext* Context, const std::string& OldName, TMediumType MediumType,
                       const std::string& NewName, int32_t MediumSerial, const std::string& MediumName) {
  TZTDM* module = ModuleOf(Context);
  if (!module) return false;
  TOwned<TCatalogItem> x = Make<TCatalogItem>();
  if (FindItemByFile(Context, OldName, MediumType, MediumName, MediumSerial, false, x.get())) {
    if (RenameStep(Context, *x, OldName, NewName)) SaveCatalogItem(Context, x.get(), false);
    return true;
  }
  if (!FindVersionOfFile(Context, OldName, MediumType, MediumName, MediumSerial, x.get())) return false;
  const bool save = RenameStep(Context, *x, OldName, NewName);
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  if (FindItemByFile(Context, OldName, MediumType, MediumName, MediumSerial, false, item.get())) {
    // The file is an item too: that row takes the new name.
    item->FileName = NewName;
    item->RefreshMediumInfo();
    if (OldName != NewName)
      RemoveFileFromCatalog(Context, item->FileName, item->MediumType, false, item->MediumSerial, item->MediumName);
    SaveCatalogItem(Context, item.get(), false);
  } else if (save) {
    SaveCatalogItem(Context, x.get(), false);
  }
  return true;
}

}  // namespace trovisk::catalog
