// Orientation of an image item: the eight orientation codes and their names,
// and turning a decoded picture upright by the code its metadata hold.

#include <array>
#include <memory>
#include <span>
#include <sstream>
#include <string>

#include "imaging/EnJpgGr.h"
#include "imaging/jpegex.h"
#include "metadata/SafeRewrite.h"

#include "macro/uMacroParser.h"
#include "metadata/uztTif.h"
#include "model/CatalogServices.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

namespace {

const std::array<const char*, 8> OrientationNames = {
    "Normal",
    "Normal Flipped",
    "Rotated 180\u00b0",
    "Rotated 180\u00b0 Flipped",
    "Counter Clockwise 90\u00b0 Flipped",
    "Counter Clockwise 90\u00b0",
    "Clockwise 90\u00b0 Flipped",
    "Clockwise 90\u00b0",
};

// The name of the code an XMP text gives: "1" to "8", anything else none.
std::string OrientationNameOfText(const std::string& Text) {
  if (Text.size() != 1 || Text[0] < '1' || Text[0] > '8') return {};
  return OrientationNames[static_cast<size_t>(Text[0] - '1')];
}

// The lossless transform of a JPEG file that sets a picture of Code
// upright; -1 for code 1 and codes outside 1..8.
int UprightTransform(int32_t Code) {
  switch (Code) {
    case 2: return jftFlipHorizontal;
    case 3: return jftRotate180;
    case 4: return jftFlipVertical;
    case 5: return jftTranspose;
    case 6: return jftRotate90;
    case 7: return jftTransverse;
    case 8: return jftRotate270;
    default: return -1;
  }
}

// One change of orientation: mirrored, then turned clockwise by Angle.
struct TOrientationChange {
  bool Flip;
  int Angle;
};

// From the row of the old code to the column of the new: the turn (first)
// and the mirroring (after it) that make a thumbnail stored under the old
// code show the same under the new one.
const TOrientationChange OrientationChanges[8][8] = {
    {{false, 0}, {true, 0}, {false, 180}, {true, 180}, {true, 90}, {false, -90}, {true, -90}, {false, 90}},
    {{true, 0}, {false, 0}, {true, 180}, {false, 180}, {false, -90}, {true, 90}, {false, 90}, {true, -90}},
    {{false, 180}, {true, 180}, {false, 0}, {true, 0}, {true, -90}, {false, 90}, {true, 90}, {false, -90}},
    {{true, 180}, {false, 180}, {true, 0}, {false, 0}, {false, 90}, {true, -90}, {false, -90}, {true, 90}},
    {{true, 90}, {false, 90}, {true, -90}, {false, -90}, {false, 0}, {true, 180}, {false, 180}, {true, 0}},
    {{false, 90}, {true, 90}, {false, -90}, {true, -90}, {true, 180}, {false, 0}, {true, 0}, {false, 180}},
    {{true, -90}, {false, -90}, {true, 90}, {false, 90}, {false, 180}, {true, 0}, {false, 0}, {true, 180}},
    {{false, -90}, {true, -90}, {false, 90}, {true, 90}, {true, 0}, {false, 180}, {true, 180}, {false, 0}},
};

// The code's upright turn of a picture: mirrored first for the flipped
// codes, then turned clockwise by the angle returned.
double UprightTurn(int32_t Code, bool& Flip) {
  Flip = OrientationIsFlipped(Code);
  switch (Code) {
    case 3: case 4: return 180;
    case 5: return 270;  // mirrored, it stands as code 8
    case 6: return 90;
    case 7: return 90;   // mirrored, it stands as code 6
    case 8: return 270;
    default: return 0;
  }
}

std::string EncodedJpeg(TDibGraphic* Picture) {
  TJpegGraphic copy;
  copy.Assign(Picture);
  std::ostringstream out;
  copy.SaveToStream(out);
  return out.str();
}

}  // namespace

bool OrientationChange(int32_t Old, int32_t New, bool& Flip, int& Angle) {
  Flip = false;
  Angle = 0;
  if (Old < 1 || Old > 8 || New < 1 || New > 8) return false;
  const TOrientationChange& change = OrientationChanges[Old - 1][New - 1];
  Flip = change.Flip;
  Angle = change.Angle;
  return Flip || Angle != 0;
}

void TurnByOrientationChange(TImageItem& Item, int32_t Old, int32_t New) {
  bool flip = false;
  int angle = 0;
  if (!OrientationChange(Old, New, flip, angle)) return;
  if (Item.GetPicture()->IsEmpty()) return;
  TEffectProcessor processor;
  if (angle != 0) processor.Rotate(&Item, false, angle, clWhite);
  if (flip) processor.Flip(&Item, true, false);
}

std::string OrientationName(int32_t Code) {
  if (Code < 1 || Code > 8) return {};
  return OrientationNames[static_cast<size_t>(Code - 1)];
}

int32_t OrientationCodeOfName(const std::string& Name) {
  for (size_t i = 0; i < OrientationNames.size(); ++i)
    if (Name == OrientationNames[i]) return static_cast<int32_t>(i + 1);
  return 0;
}

bool OrientationIsFlipped(int32_t Code) { return Code == 2 || Code == 4 || Code == 5 || Code == 7; }

void TImageItem::ApplyOrientationChange(int32_t Old, int32_t New) {
  if (!IsOnline() || FileIsReadOnly(GetMetadataFileName()) || Old == New) return;
  bool flip = false;
  int angle = 0;
  if (!OrientationChange(Old, New, flip, angle)) return;
  TJpegGraphic thumb;
  if (!GetThumbnailGraphic(thumb)) return;
  TImageItem temp;
  temp.SetFileName(FileName_);
  auto picture = std::make_unique<TJpegGraphic>();
  picture->Assign(&thumb);
  temp.SetPicture(std::move(picture));
  if (temp.GetPicture()->IsEmpty() || temp.GetPicture()->Width() == 0 || temp.GetPicture()->Height() == 0) return;
  TurnByOrientationChange(temp, Old, New);
  WriteThumbnail(temp.GetPicture());
  // The item shows the written thumbnail upright under the new code.
  TEffectProcessor processor;
  bool uprightFlip = false;
  const double uprightAngle = UprightTurn(New, uprightFlip);
  if (uprightFlip) processor.Flip(&temp, true, false);
  if (uprightAngle != 0) processor.Rotate(&temp, false, uprightAngle, clWhite);
  ThumbData = EncodedJpeg(temp.GetPicture());
  RefreshFileInfo(false);
}

bool TImageItem::WriteUprightCode(int32_t Width, int32_t Height) {
  DropCachedMetadata();
  std::unique_ptr<TTif> tif;
  OpenMetadata(tif);
  if (!tif) return false;
  if (TTifTag* tag = tif->FindTag(274, tsAll)) tag->SetValue(Variant(int32_t(1)));
  if (Width > 0)
    if (TTifTag* tag = tif->FindTag(40962, tsAll)) tag->SetValue(Variant(int32_t(Width)));
  if (Height > 0)
    if (TTifTag* tag = tif->FindTag(40963, tsAll)) tag->SetValue(Variant(int32_t(Height)));
  if (!tif->XMPData.empty()) {
    TXMP xmp(XMPDefinitionModel != nullptr);
    TStringList lines = tif->XMPData;
    xmp.LoadFromStrings(lines, "");
    if (!xmp.ReadFailed() && xmp.FindProperty(XMPNamespaceTIFF, "tiff:Orientation") &&
        xmp.SetPropertyValue(XMPNamespaceTIFF, "tiff:Orientation", Variant(std::string("1")))) {
      TStringList packet;
      xmp.SaveToStrings(packet);
      if (!packet.empty()) {
        TXMP::AddPacketWrapper(packet);
        tif->XMPData = packet;
      }
    }
  }
  bool written = false;
  try {
    written = tif->SaveMetadata();
  } catch (const std::exception&) {
  }
  CloseMetadata(tif);
  DropCachedMetadata();
  RemoveMetadataFromCache(FileName_);
  return written;
}

void TImageItem::WriteUprightJpeg(int32_t Code) {
  TJPEGImage turned;
  try {
    TransformJpegFile(FileName_, UprightTransform(Code), &turned);
  } catch (const std::exception&) {
    return;  // the file stays as it was
  }
  WriteUprightCode(int32_t(turned.Data().Width), int32_t(turned.Data().Height));
  ApplyOrientationChange(Code, 1);
  RefreshFileInfo(false);
}

namespace {

// The orientation: tiff:Orientation of the packet the metadata hold, else
// the Exif tag's text.
int32_t OrientationCodeOf(TTif& Tif) {
  std::string name;
  if (!Tif.XMPData.empty()) {
    TXMP xmp(XMPDefinitionModel != nullptr);
    TStringList lines = Tif.XMPData;
    xmp.LoadFromStrings(lines, XMPNamespaceTIFF);
    if (!xmp.ReadFailed()) {
      Variant value;
      xmp.GetPropertyValue(XMPNamespaceTIFF, "tiff:Orientation", value);
      if (!value.IsEmptyOrNull()) name = OrientationNameOfText(value.AsString());
    }
  }
  // A plain TIFF keeps its orientation in its own first directory, which
  // counts as its Exif record here.
  if (name.empty() && (Tif.HasExif() || Tif.FindTag(274, tsAll))) Tif.GetTagTextByName("Orientation", tsAll, name);
  return OrientationCodeOfName(name);
}

}  // namespace

void TImageItem::ApplyOrientation(TTif& Tif, bool Write, int32_t Quality, bool CallerPicture, bool CCWNames) {
  // A written turn needs a file of a kind that is written, holding its
  // metadata inside, and writable.
  if (Write && (!IsSaveable() || !CanWriteMetadata() || FileIsReadOnly(FileName_))) return;

  const int32_t code = OrientationCodeOf(Tif);
  if (code < 2) return;
  if (Write && IsJpegFile()) {
    // The file turns in one lossless transform by its code, and its code
    // becomes 1.
    WriteUprightJpeg(code);
    return;
  }

  bool loadedHere = false;
  // A picture that decoded only in part stays so when turned.
  bool partial = PictureIsPartial_;
  auto ensureLoaded = [&] {
    if (!Picture_->IsEmpty() || CallerPicture) return;
    LoadImage(false, false, false, -1);
    loadedHere = !Picture_->IsEmpty();
    partial = PictureIsPartial_;
  };
  TEffectProcessor processor;
  int32_t upright = code;
  if (OrientationIsFlipped(code)) {
    ensureLoaded();
    if (Picture_->IsEmpty()) return;
    processor.Flip(this, true, false);
    upright = code == 2 ? 1 : code == 4 ? 3 : code == 5 ? 8 : 6;
  }
  double angle = 0;
  if (upright == 3) angle = 180;
  else if (upright == 6) angle = CCWNames ? 90 : -90;
  else if (upright == 8) angle = CCWNames ? 270 : 90;
  if (angle != 0) {
    ensureLoaded();
    if (!Picture_->IsEmpty()) processor.Rotate(this, false, angle, clWhite);
  }
  if (Write) {
    // Any other kind of file is saved over itself with its metadata; its
    // code becomes 1 and its sizes follow the turned picture.
    if (!Picture_->IsEmpty()) WriteUprightPicture(code, Quality);
    if (loadedHere && !CallerPicture) UnloadImage();
    return;
  }
  // Set after the turns, which may replace the picture.
  PictureUpright_ = !Picture_->IsEmpty();
  PictureIsPartial_ = partial;
  if (loadedHere && !CallerPicture) UnloadImage();
}

void TImageItem::WriteUprightPicture(int32_t Code, int32_t Quality) {
  // What stands in for a picture that could not be read never replaces it.
  if (PictureIsStandIn_) return;
  if (Quality == -1) {
    const TOptions* options = GetImageModelOptions(*this);
    Quality = options ? options->JPGSaveQuality : 90;
  }
  try {
    if (!SaveGraphicToFile(*Picture_, FileName_, FileName_, true, true, Quality, 0, 3, true, tcLZW)) return;
  } catch (const std::exception&) {
    return;  // the safe save left the file as it was
  }
  WriteUprightCode(Picture_->Width(), Picture_->Height());
  ApplyOrientationChange(Code, 1);
  RefreshFileInfo(false);
}

namespace {

// The code a packet holds as tiff:Orientation; -1 when it holds none.
int32_t PacketCode(const TXMP& XMP) {
  Variant value;
  XMP.GetPropertyValue(XMPNamespaceTIFF, "tiff:Orientation", value);
  if (value.IsEmptyOrNull()) return -1;
  const std::string text = value.AsString();
  if (text.size() == 1 && text[0] >= '0' && text[0] <= '9') return text[0] - '0';
  return 0;  // a text that names no code counts as a bad code
}

// The code after turning a picture of code B by Angle degrees clockwise.
int32_t RelativeCode(int32_t B, int Angle) {
  static const int32_t by90[8] = {8, 7, 6, 5, 2, 1, 4, 3};
  static const int32_t by180[8] = {3, 4, 1, 2, 7, 8, 5, 6};
  static const int32_t by270[8] = {6, 5, 8, 7, 4, 3, 2, 1};
  if (Angle == 90 || Angle == -270) return by90[B - 1];
  if (Angle == 180 || Angle == -180) return by180[B - 1];
  if (Angle == 270 || Angle == -90) return by270[B - 1];
  return B;
}

// The code of a picture that now stands turned by Angle.
int32_t AbsoluteCode(int32_t B, int Angle) {
  const bool flipped = OrientationIsFlipped(B);
  if (Angle == 90 || Angle == -270) return flipped ? 7 : 8;
  if (Angle == 180 || Angle == -180) return flipped ? 4 : 3;
  if (Angle == 270 || Angle == -90) return flipped ? 5 : 6;
  return flipped ? 2 : 1;
}

}  // namespace

int32_t TImageItem::AutoRotateByOrientation(TImageItem* Item, bool Relative, bool UpdateThumbnail, double Angle,
                                            TXMP* XMP) {
  int32_t n = -1;
  if (!Item) return n;
  while (Angle > 360) Angle -= 360;
  std::unique_ptr<TTif> tif;
  Item->OpenMetadata(tif);
  if (!tif) return n;
  TXMP own(XMPDefinitionModel != nullptr);
  TXMP& packet = XMP ? *XMP : own;
  // A packet from the catalog (the quick turn by orientation hands its
  // entry's) goes back to it, with the file's new stamp.
  TCatalogContext* context = XMP ? ActiveCatalogContext() : nullptr;
  ICatalogServices* services = context ? CatalogServices() : nullptr;
  int32_t b = -1;
  bool written = false;
  if (XMP && XMP->HasProperties()) {
    b = PacketCode(*XMP);
  } else if (!tif->XMPData.empty()) {
    TStringList lines = tif->XMPData;
    packet.LoadFromStrings(lines, "");
    if (packet.ReadFailed()) return n;  // a packet that does not read is never written over
    b = PacketCode(packet);
  } else if (Item->IsOnline()) {
    packet.ImportFromTif(*tif, true, true, true);
  }
  TTifTag* tag = tif->FindTag(274, tsAll);
  if (b < 1) {
    if (!tag && tif->IFDs->Count() > 0) {
      TTifIFD* first = tif->IFDs->GetItem(0);
      tag = first->Tags.Add();
      tag->TagNumber = 274;
      tag->DataFormat = tdfUnsignedShort;
      tag->SetValue(Variant(int32_t(1)));
    }
    b = 1;
    if (tag) {
      Variant value;
      tag->GetValue(value);
      b = value.IsEmptyOrNull() ? 1 : static_cast<int32_t>(value.AsInteger());
    }
  }
  if (b < 1 || b > 8) b = 1;
  if (Angle != static_cast<double>(static_cast<int>(Angle))) n = b;
  else if (Relative) n = RelativeCode(b, static_cast<int>(Angle));
  else n = AbsoluteCode(b, static_cast<int>(Angle));
  if (n != b) {
    if (tag) tag->SetValue(Variant(n));
    if (packet.HasProperties()) {
      packet.SetPropertyValue(XMPNamespaceTIFF, "tiff:Orientation", Variant(std::to_string(n)));
      TStringList lines;
      packet.SaveToStrings(lines);
      if (!lines.empty()) {
        TXMP::AddPacketWrapper(lines);
        tif->XMPData = lines;
      }
    }
    if (Item->CanWriteMetadata() && !FileIsReadOnly(tif->FileName)) {
      try {
        written = tif->SaveMetadata();
      } catch (const std::exception&) {
        written = false;
      }
      Item->DropCachedMetadata();
      RemoveMetadataFromCache(tif->FileName);
    } else if (packet.HasProperties()) {
      const std::string sidecar = Item->GetWritableXMPFileName();
      if (!sidecar.empty()) {
        TStringList lines;
        packet.SaveToStrings(lines);
        std::string text;
        for (const std::string& line : lines) text += line + "\n";
        const SafeRewriteResult result = SafeRewriteFile(
            sidecar, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(text.data()), text.size()));
        written = static_cast<bool>(result);
      }
    }
  }
  CloseMetadata(tif);
  // The catalog takes the packet with the changed value into its copy and
  // its index, and the entry the file's new stamp.
  if (services && n != b && packet.HasProperties()) {
    if (written) services->StoreWrittenImageXMP(context, *Item, packet, true);
    else services->SaveImageXMP(context, *Item, packet, false);
  }
  if (UpdateThumbnail) Item->ApplyOrientationChange(b, n);
  return n;
}

int32_t TImageItem::StoredOrientationCode() {
  std::unique_ptr<TTif> tif;
  const std::vector<int32_t> filter{274, 700};
  OpenMetadata(tif, 8, &filter);
  if (!tif) return 0;
  const int32_t code = OrientationCodeOf(*tif);
  CloseMetadata(tif);
  return code;
}

void TImageItem::RotateByOrientation(bool Write, int32_t Quality, bool CallerPicture, bool CCWNames) {
  std::unique_ptr<TTif> tif;
  const std::vector<int32_t> filter{274, 700};
  OpenMetadata(tif, 8, &filter);
  if (!tif) return;
  ApplyOrientation(*tif, Write, Quality, CallerPicture, CCWNames);
  CloseMetadata(tif);
}

}  // namespace trovisk
