// The callers below the catalog that read and write a picture's XMP
// through it: the macros' operations, the save's packet source, and the
// services the image model and the effect processor reach it by.
#include <memory>

#include "catalog/uCatalogEngine.h"
#include "catalog/uCatalogServices.h"
#include "catalog/uCatalogXMP.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"
#include "xmp/uXMP.h"

namespace trovisk::catalog {

namespace {

TCatalogContext* Engine(trovisk::TCatalogContext* Context) {
  auto* context = dynamic_cast<TCatalogContext*>(Context);
  return context && context->DataModule ? context : nullptr;
}

// A free image item of the file, as the catalog finds files.
TOwned<TImageItem> ImageOfFile(const std::string& FileName) {
  TOwned<TImageItem> image = Make<TImageItem>();
  image->SetFileName(FileName);
  image->RefreshFileInfo(false);
  return image;
}

TMacroCatalogOperations MacroOperations() {
  TMacroCatalogOperations ops;
  ops.GetImageXMPValue = [](trovisk::TCatalogContext& Context, TObject& Item, const std::string& Name,
                            std::string& Value) {
    auto* image = dynamic_cast<TImageItem*>(&Item);
    return image && GetImageXMPValue(Engine(&Context), image, Name, Value);
  };
  ops.StoreImageXMPValue = [](trovisk::TCatalogContext& Context, TObject& Item, const TMacroParam& Param) {
    auto* image = dynamic_cast<TImageItem*>(&Item);
    return image && StoreImageXMPValue(Engine(&Context), image, &Param);
  };
  ops.LoadImageXMP = [](trovisk::TCatalogContext& Context, TObject& Item, TObject& XMP, TObject* Options) {
    auto* options = dynamic_cast<TOptions*>(Options);
    LoadImageXMP(Engine(&Context), dynamic_cast<TImageItem*>(&Item), &XMP, options && options->CachedXMP);
  };
  return ops;
}

// With a context the source's packet is the catalog's; without one the
// files' as ever.
TSaveXMPSource CatalogSaveXMPSource() {
  return [files = FileSaveXMPSource()](const TImageItem& Source, const TTif& Metadata,
                                       bool KeepExif) -> std::unique_ptr<TSaveXMPPacket> {
    TCatalogContext* context = ActiveContext();
    if (!context || !context->DataModule) return files(Source, Metadata, KeepExif);
    auto xmp = std::make_unique<TXMP>(XMPDefinitionModel != nullptr);
    try {
      // Only a catalogued source whose catalog copy stands for it: a save's
      // source may be a file of the moment (a step of a batch), which the
      // catalog is no place for, and where the catalog would read the file,
      // the metadata in hand (changed by the steps before) are newer still.
      TOwned<TImageItem> source = ImageOfFile(Source.GetFileName());
      TOwned<TCatalogItem> entry = Make<TCatalogItem>();
      if (!FindImageInCatalog(context, source.get(), entry.get(), phtNone, false) ||
          !CatalogCopyServes(context, entry.get(), false) || !HasStoredXMP(context, entry.get()))
        return files(Source, Metadata, KeepExif);
      LoadCatalogItemXMP(context, entry.get(), xmp.get(), false);
    } catch (const std::exception&) {
      return nullptr;
    }
    if (xmp->ReadFailed() || !xmp->HasProperties()) return nullptr;
    if (xmp->IsNew && !KeepExif) xmp->RemoveTechnicalGroups();
    xmp->NoNewExif = !KeepExif;
    return NewSaveXMPPacket(std::move(xmp));
  };
}

}  // namespace

void InstallXMPCallers() {
  SetMacroCatalogOperations(MacroOperations());
  SetSaveXMPSource(CatalogSaveXMPSource());
}

void RemoveXMPCallers() {
  SetMacroCatalogOperations({});
  // The model's own source again, while the model unit lives.
  SetSaveXMPSource(FileSaveXMPSource());
}

void TCatalogEngineServices::LoadImageXMP(trovisk::TCatalogContext* Context, TImageItem& Image, TObject& XMP,
                                          bool FromCatalog) {
  catalog::LoadImageXMP(Engine(Context), &Image, &XMP, FromCatalog);
}

void TCatalogEngineServices::SaveImageXMP(trovisk::TCatalogContext* Context, TImageItem& Image, TObject& XMP,
                                          bool CatalogOnly) {
  catalog::SaveImageXMP(Engine(Context), &Image, &XMP, CatalogOnly);
}

void TCatalogEngineServices::StoreWrittenImageXMP(trovisk::TCatalogContext* Context, TImageItem& Image, TObject& XMP,
                                                  bool MayCatalogue) {
  catalog::StoreWrittenImageXMP(Engine(Context), &Image, &XMP, MayCatalogue);
}

bool TCatalogEngineServices::TurnByOrientation(trovisk::TCatalogContext* Context, TImageItem& Image, double Angle,
                                               bool CachedXMP) {
  TCatalogContext* context = Engine(Context);
  if (!context) return false;
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  if (!FindImageInCatalog(context, &Image, entry.get(), phtNone, false)) {
    if (!Image.IsOnline() || !AddImageToCatalog(context, &Image, entry.get(), false)) return false;
    // The new entry keeps the image's identity, so the image's cache files
    // stay its own.
    if (!Image.GUID.empty() && Image.GUID != entry->GUID && ChangeCatalogItemGUID(context, entry->GUID, Image.GUID))
      entry->GUID = Image.GUID;
  }
  Image.GUID = entry->GUID;
  TXMP xmp(XMPDefinitionModel != nullptr);
  LoadCatalogItemXMP(context, entry.get(), &xmp, CachedXMP);
  Image.AutoRotateByOrientation(&Image, true, true, -Angle, &xmp);
  return true;
}

}  // namespace trovisk::catalog
