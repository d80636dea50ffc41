// The image details step with a catalog: the packet the step made stored for
// the picture's entry, its keywords read back when they changed, and the
// entry's rating or label given to the rest of its version stack.
#include <optional>
#include <vector>

#include "catalog/uCatalogEngine.h"
#include "catalog/uCatalogServices.h"
#include "catalog/uCatalogXMP.h"
#include "catalog/uCatalogXMPSync.h"
#include "catalog/ztDataModuleOps.h"
#include "macro/uMacroParserParams.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk::catalog {

namespace {

TCatalogContext* Engine(trovisk::TCatalogContext* Context) {
  auto* context = dynamic_cast<TCatalogContext*>(Context);
  return context && context->DataModule ? context : nullptr;
}

// The packet's value of a property it holds with a value; none otherwise.
bool PresentValue(const TXMP& XMP, const char* URI, const char* Name, Variant& Value) {
  if (!XMP.FindProperty(URI, Name)) return false;
  XMP.GetPropertyValue(URI, Name, Value);
  return !Value.IsEmptyOrNull();
}

bool CascadesRating(TCatalogMetaCascadeStyle Style) {
  return Style == cmcsRatingsLabels || Style == cmcsRatings || Style == cmcsAllMeta;
}
bool CascadesLabel(TCatalogMetaCascadeStyle Style) {
  return Style == cmcsRatingsLabels || Style == cmcsLabels || Style == cmcsAllMeta;
}

// Entry's rating or label (as Style says) given to every other picture of
// its stack, each saved and written to its packet.
void CascadeToStack(TCatalogContext* Context, const TCatalogItem* Entry, const TOptions& Options) {
  const TCatalogMetaCascadeStyle style = Options.CatalogMetaCascadeStyle;
  if (!CascadesRating(style) && !CascadesLabel(style)) return;
  TOwned<TCatalogItem> main = Make<TCatalogItem>();
  GetMainItem(Context, Entry, main.get());
  TOwned<TCatalogItems> versions = dm::NewItemList();
  if (!GetCatalogItemVersions(Context, main.get(), versions.get())) return;
  std::vector<TCatalogItem*> stack{main.get()};
  for (int i = 0; i < versions->GetViewCount(); ++i) stack.push_back(versions->GetItem(i));
  for (TCatalogItem* member : stack) {
    if (member->IsSameFile(Entry)) continue;
    if (CascadesRating(style)) member->Rating = Entry->Rating;
    if (CascadesLabel(style)) member->ztLabel = Entry->ztLabel;
    SaveCatalogItem(Context, member, false);
    SyncCatalogItemToXMP(Context, member, Options.XMPSyncWriteSettings.get(), false, Options.CachedXMP);
  }
}

}  // namespace

bool TCatalogEngineServices::StoreImageDetails(trovisk::TCatalogContext* Context, TImageItem& Image, TObject& XMP,
                                               bool CascadeKeywords, const TOptions& Options) {
  TCatalogContext* context = Engine(Context);
  auto* xmp = dynamic_cast<TXMP*>(&XMP);
  if (!context || !xmp) return false;
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  if (!FindImageInCatalog(context, &Image, entry.get(), phtNone, false)) return false;

  // The keywords the catalog holds for the entry, before the store replaces them.
  const TMacroParam* subject = CascadeKeywords ? xmp->FindProperty(XMPNamespaceDC, "dc:subject") : nullptr;
  std::string stored;
  if (subject) GetCatalogItemXMPValue(context, entry.get(), subject, stored);
  Variant value;
  if (PresentValue(*xmp, XMPNamespaceXap, "xap:Rating", value))
    if (const std::optional<int> rating = XMPRatingValue(value)) entry->Rating = *rating;
  if (PresentValue(*xmp, XMPNamespaceXap, "xap:Label", value)) entry->ztLabel = value.AsString();
  SaveCatalogItemXMP(context, entry.get(), xmp, false);
  // A packet that did not reach its file leaves the row unsaved; the rating
  // and label the step gave must not stay in the packet alone.
  if (!entry->InSync) SaveCatalogItem(context, entry.get(), false);

  if (subject) {
    std::string text;
    subject->GetSortableText(text);
    if (!SameText(text, stored)) {
      SyncCatalogItemFromXMP(context, entry.get(), Options.XMPSyncReadSettings.get(), xmp);
      if (Options.CachedXMP) SetCatalogItemInSync(context, entry.get(), false, false);
    }
  }
  CascadeToStack(context, entry.get(), Options);
  Image.SetCatalogValues(entry->Rating, entry->ztLabel, true, entry->InSync);
  return true;
}

}  // namespace trovisk::catalog
