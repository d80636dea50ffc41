// The image meta properties step: an image detail's name, description and
// user fields set on the item, and its XMP packet, its macros expanded for
// the picture, merged into the picture's own (with a catalog, the packet
// the catalog gives, stored back through it).
#include <array>

#include "foundation/omPublicText.h"
#include "model/CatalogServices.h"
#include "foundation/uMyGnuGetText.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageDetail.h"
#include "model/uWallSchedOptions.h"
#include "xmp/uXMP.h"

namespace trovisk {

namespace {

constexpr char kImageMetaUpdated[] = "OnImageMetaUpdated";

// The name, description and user fields of From into Item; with OnlyFilled
// only those holding more than blanks.
void CopyFields(TImageItem& Item, TImageItem& From, bool OnlyFilled) {
  const auto take = [OnlyFilled](const std::string& Text) { return !OnlyFilled || !Trim(Text).empty(); };
  if (const std::string name = From.GetImageName(); take(name)) Item.SetImageName(name);
  if (take(From.ImageDescription->GetText())) Item.ImageDescription->Lines = From.ImageDescription->Lines;
  const std::array<std::pair<std::string*, const std::string*>, 5> udf = {
      {{&Item.UDF1, &From.UDF1}, {&Item.UDF2, &From.UDF2}, {&Item.UDF3, &From.UDF3}, {&Item.UDF4, &From.UDF4},
       {&Item.UDF5, &From.UDF5}}};
  for (const auto& [to, from] : udf)
    if (take(*from)) *to = *from;
}

}  // namespace

void TEffectProcessor::ApplyImageDetails(TImageItem* Item, const TImageDetail* Detail, bool OnlyFilled,
                                         TStrings* TargetList, bool CascadeKeywords, TStrings* Answers,
                                         TCustomScriptObjects* ScriptObjects) {
  if (!Item || !Detail) return;
  struct TGUIDKept {
    TImageItem* Item;
    std::string GUID;
    ~TGUIDKept() { Item->GUID = GUID; }
  } kept{Item, Item->GUID};
  CopyFields(*Item, *Detail->ImageItem, OnlyFilled);
  TXMP values(true);
  TXMP packet(false);
  ApplyDetailToXMP(Detail, &values, Item, ScriptObjects, Answers ? &Answers->Lines : nullptr,
                   dynamic_cast<TCatalogContext*>(CatalogContext), GetOptions());
  values.RemoveTechnicalGroups();
  packet.SetUseDefinitions(false);
  // An item without a file has no XMP to read or write (its names would
  // point into the working folder).
  const bool hasFile = !Item->GetFileName().empty();
  ICatalogServices* services = CatalogServices();
  TCatalogContext* context = services ? dynamic_cast<TCatalogContext*>(CatalogContext) : nullptr;
  if (hasFile) {
    if (context) services->LoadImageXMP(context, *Item, packet, GetOptions()->CachedXMP);
    else packet.Open(Item->GetXMPFileName(), Item->GetMetadataFileName(), Item->CanWriteMetadata());
    if (!packet.HasProperties() && Item->IsOnline())
      packet.ImportFromImageFile(Item->GetMetadataFileName(), true, true, true);
  }
  packet.MergeFrom(&values, true, true);
  if (TargetList) {
    TargetList->Clear();
    packet.SaveToStrings(TargetList->Lines);
    return;
  }
  Item->FireImageEvent(kImageMetaUpdated);
  Item->ReadMappedFieldsFromXMP(&packet);
  if (!hasFile) return;
  if (context) {
    // The catalog stores the packet for the picture's entry (a picture
    // without one keeps its file as it is).
    services->StoreImageDetails(context, *Item, packet, CascadeKeywords, *GetOptions());
    Item->DropCachedMetadata();
    return;
  }
  if (!packet.Save(Item->GetWritableXMPFileName(), Item->GetMetadataFileName(), Item->CanWriteMetadata()))
    throw EXMPError(ReplaceAllText(TranslateText("The XMP of %s could not be written."), "%s", Item->GetFileName()));
  Item->DropCachedMetadata();
}

}  // namespace trovisk
