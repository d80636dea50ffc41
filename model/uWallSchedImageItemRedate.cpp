// Redating a picture: the Exif dates chosen, the XMP date created and the
// IPTC date and time created, written back into the file in one rewrite.
#include <memory>
#include <string>

#include "foundation/omPublicText.h"
#include "macro/uMacroParser.h"
#include "macro/uMacroParserTexts.h"
#include "metadata/ValueFormatters.h"
#include "metadata/uztTif.h"
#include "model/CatalogServices.h"
#include "model/uWallSchedImageItem.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

namespace {

// Tag Number of Directory set to the Exif text of Date, added as ASCII when missing.
void SetDateTag(TTifIFD& Directory, TTifTag* Existing, int32_t Number, const std::string& Text) {
  TTifTag* tag = Existing;
  if (!tag) {
    tag = Directory.Tags.Add();
    tag->TagNumber = Number;
  }
  tag->DataFormat = tdfAsciiString;
  tag->DataFileName.clear();
  tag->SetValue(Variant(Text));
  tag->Components = static_cast<int32_t>(tag->Data.Size());
}

void SetIPTCText(TTifTag& Tag, const std::string& Text) {
  Tag.DataFormat = tdfAsciiString;
  Tag.DataFileName.clear();
  Tag.SetValue(Variant(Text));
  Tag.Components = static_cast<int32_t>(Tag.Data.Size());
}

}  // namespace

bool TImageItem::Redate(TDateTimeEditTypes Kinds, double Date) {
  if (Kinds.Empty() || !CanWriteMetadata()) return false;
  try {
    std::unique_ptr<TTif> tif;
    OpenMetadata(tif);
    if (tif->LoadedPartly) return false;
    const bool hadExif = tif->FindTag(34665, tsAll) != nullptr;
    tif->EnsureExifPointer();
    const std::string text = DateTimeToExifText(Date);
    if (text.empty()) return false;
    if (Kinds.Has(dteBase)) SetDateTag(*tif->IFDs->GetItem(0), tif->IFDs->GetItem(0)->FindTag(306), 306, text);
    if (Kinds.Has(dteOriginal)) SetDateTag(*tif->Exif(), tif->Exif()->FindTag(36867), 36867, text);
    if (Kinds.Has(dteDigitized)) SetDateTag(*tif->Exif(), tif->Exif()->FindTag(36868), 36868, text);
    // A JPEG's writer completes an Exif directory it makes with the tags the
    // standard requires: it makes the one this redate needed.
    if (!hadExif && tif->IsJpegFile()) tif->DeleteTag(34665, tsAll);
    const double taken = tif->GetDateTaken();

    // The XMP packet: the catalog's while one is open, else (or when the
    // catalog has none for the picture) the one the file holds; it must
    // read. It takes the date created.
    TXMP xmp(XMPDefinitionModel != nullptr);
    TCatalogContext* context = ActiveCatalogContext();
    ICatalogServices* services = context ? CatalogServices() : nullptr;
    if (services) {
      services->LoadImageXMP(context, *this, xmp, false);
      if (xmp.ReadFailed()) return false;
    }
    if (!xmp.HasProperties() && !tif->XMPData.empty()) {
      TStringList lines = tif->XMPData;
      xmp.LoadFromStrings(lines, "");
      if (xmp.ReadFailed()) return false;
    }
    if (!xmp.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:DateCreated", Variant::FromDate(taken))) return false;
    TStringList packet;
    xmp.SaveToStrings(packet);
    if (packet.empty()) return false;
    TXMP::AddPacketWrapper(packet);
    tif->XMPData = packet;

    // IPTC: the date as CCYYMMDD and the time as HHMMSS with its zone (+HHMM),
    // each only where the file has it.
    const std::string iso = DateTimeToISO8601(taken);
    const size_t t = iso.find('T');
    if (TTifTag* created = tif->IPTC()->FindTag(55))
      SetIPTCText(*created, ReplaceAllText(iso.substr(0, t), "-", ""));
    if (TTifTag* time = tif->IPTC()->FindTag(60))
      SetIPTCText(*time, t == std::string::npos ? std::string() : ReplaceAllText(iso.substr(t + 1), ":", ""));

    // The packet goes into the file with the rest of the metadata, so that
    // the file's other values stay as they are.
    if (!tif->SaveMetadata()) return false;
    DropCachedMetadata();
    // The catalog takes the packet and the file's new stamp; where the
    // picture's packet lives beside it rather than in it, that file is
    // written through the catalog.
    if (services) {
      if (GetWritableXMPFileName() == tif->FileName) services->StoreWrittenImageXMP(context, *this, xmp, true);
      else services->SaveImageXMP(context, *this, xmp, false);
    }
  } catch (const std::exception&) {
    DropCachedMetadata();
    return false;
  }
  SetPhotoDate(Date);
  FireImageEvent(OnImageRedated);
  return true;
}

}  // namespace trovisk
