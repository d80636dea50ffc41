// How an image item turns its file into pixels: the graphic class for the
// file, decoding (quick scaled JPEG decoding, bounded reads, placeholders),
// the thumbnail data and medium preview, and the thumbnail in the file's Exif.

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>

#include "foundation/Round.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnPspGr.h"
#include "imaging/EnTif2Gr.h"
#include "imaging/EnTransf.h"
#include "imaging/ImageLibraryGraphics.h"
#include "imaging/RasterImage.h"
#include "imaging/jpegex.h"
#include "metadata/uztTif.h"
#include "imaging/meta/EnRawGr.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"
#include "model/uWallSchedUnit.h"
#include "platform/GifImage.h"
#include "platform/SiblingFile.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

bool FileExists(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

// Gives -1 for a file that cannot be measured. LoadImage does not take that as too large and lets
// the decoder's road show a placeholder, while LoadImageResized refuses such a file.
int64_t FileBytes(const std::string& Name) {
  std::error_code ec;
  const auto size = fs::file_size(Name, ec);
  return ec ? -1 : static_cast<int64_t>(size);
}

// Returns the extension with its dot, so ".JPG" compares as ".jpg". A dot in a folder name does
// not count: "/a.b/photo" has no extension.
std::string LowerExt(const std::string& Name) {
  const size_t slash = Name.rfind('/');
  const size_t dot = Name.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  std::string ext = Name.substr(dot);
  std::transform(ext.begin(), ext.end(), ext.begin(), [](unsigned char c) { return std::tolower(c); });
  return ext;
}

// A file that cannot be opened gives an empty string, not an error.
std::string ReadFileBytes(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  return std::string((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

bool HasSize(const TGraphic& Graphic) { return Graphic.Width() > 0 && Graphic.Height() > 0; }

// The RAW graphic is the class the format adapters register.
bool IsRawGraphic(const TDibGraphic* Graphic) { return IsGraphicOfClass(Graphic, RawGraphicClass()); }

bool IsJpegGraphic(const TGraphic* Graphic) { return dynamic_cast<const TJpegGraphic*>(Graphic) != nullptr; }

// The switches loading sets: on the RAW graphic quick, wanted size and
// preview only; on the PaintShop Pro graphic quick (the PSD graphic has none).
void ConfigureForLoad(TDibGraphic& Graphic, bool Quick, bool PreviewOnly, int32_t Size) {
  if (auto* raw = dynamic_cast<TRawGraphic*>(&Graphic)) {
    if (Quick) raw->ThumbnailMode = true;
    // Quick passes Size on even when it is -1; without Quick only a positive Size replaces the
    // value the graphic already has.
    if (Quick || Size > 0) raw->MinPreviewSize = Size;
    if (PreviewOnly) raw->UseEmbeddedPreview = true;
  } else if (auto* psp = dynamic_cast<TEnPspGraphic*>(&Graphic); psp && Quick) {
    psp->ThumbnailMode = true;
  }
}

// A RAW graphic's preview request, so a later load of the same graphic
// develops the file unless asked again.
void ClearPreviewRequested(TDibGraphic& Graphic) {
  if (auto* raw = dynamic_cast<TRawGraphic*>(&Graphic)) raw->UseEmbeddedPreview = false;
}

// Whether the RAW graphic holds an embedded preview asked for, not a development.
bool DecodedAsPreview(const TDibGraphic& Graphic) {
  const auto* raw = dynamic_cast<const TRawGraphic*>(&Graphic);
  return raw && raw->UseEmbeddedPreview && !raw->Developed();
}

// ---- thumbnail geometry: the effect processor's routines, without undo ----

// Fits the picture into Width by Height keeping its ratio (the resize
// effect, its resolution kept); Enlarge lets a smaller picture grow.
void FitPicture(TImageItem& Item, int Width, int Height, bool Enlarge) {
  // Works on Item's own picture, which is why callers that must keep the original hand in a
  // temporary item. A 400x300 picture in a 160x160 box becomes 160x120. With Enlarge off, one of
  // 100x80 stays as it is.
  const TDibGraphic* picture = Item.GetPicture();
  if (!HasSize(*picture) || Width <= 0 || Height <= 0) return;
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->Width = Width;
  settings->Height = Height;
  settings->Proportional = true;
  settings->ProportionalSetting = rsAuto;
  settings->EnlargeSmallImages = Enlarge;
  settings->Resolution = picture->GetXResolution();
  TEffectProcessor processor;
  processor.Resize(&Item, settings.get());
}

// Crops the picture's centre to a square (the crop-to-ratio effect).
void CropToSquare(TImageItem& Item) {
  const TDibGraphic* picture = Item.GetPicture();
  if (!HasSize(*picture) || picture->Width() == picture->Height()) return;
  TEffectProcessor processor;
  processor.CropToRatio(&Item, true, 1, 1);
}

// Fits the picture into a square of Side, shrinking only (the canvas-size
// effect without a new canvas).
void FitIntoSquare(TImageItem& Item, int Side) {
  if (!HasSize(*Item.GetPicture()) || Side <= 0) return;
  TEffectProcessor processor;
  processor.CanvasSize(&Item, Side, Side, clNone, wdCenter, true, false);
}

// The picture as a true-colour JPEG graphic: assigned when it is one,
// otherwise drawn onto a new true-colour image of its size at Dpi.
std::unique_ptr<TJpegGraphic> TrueColorCopy(TGraphic& Source, uint16_t Dpi) {
  auto copy = std::make_unique<TJpegGraphic>();
  if (auto* dib = dynamic_cast<TDibGraphic*>(&Source); dib && dib->ImageFormat == ifTrueColor) {
    copy->Assign(dib);
  } else if (HasSize(Source)) {
    copy->NewImage(Source.Width(), Source.Height(), ifTrueColor, nullptr, Dpi, Dpi);
    // The new image is filled with white first, so parts the source leaves undrawn or transparent
    // come out white in the JPEG, which has no transparency.
    std::memset(copy->Bits, 0xFF, copy->BitmapInfo.bmiHeader.biSizeImage);
    Source.Draw(*copy->Canvas(), TRect{0, 0, copy->Width(), copy->Height()});
    // Drawing still held by the canvas has to reach the bits before the copy is encoded or
    // assigned.
    copy->Canvas()->Flush();
  }
  return copy;
}

std::string EncodeJpeg(TJpegGraphic& Graphic) {
  std::ostringstream out;
  Graphic.SaveToStream(out);
  return std::move(out).str();
}

// Decodes a JPEG file image (an Exif thumbnail need not be JFIF).
void DecodeJpegBytes(TJpegGraphic& Graphic, const std::string& Bytes) {
  std::istringstream in(Bytes);
  Graphic.LoadImage(in, 0);
}

void DecodeJpegFile(TJpegGraphic& Graphic, const std::string& Name) { DecodeJpegBytes(Graphic, ReadFileBytes(Name)); }

// The GIF's display frame drawn at its offsets on a bitmap of its size.
void LoadGifInto(TDibGraphic& Graphic, const std::string& Name) {
  const TGifImage gif = ReadGifFile(Name, RasterImage::kMaxPixels);
  const std::vector<uint32_t> pixels = RenderGifFrame(gif, GifDisplayFrame(static_cast<int>(gif.Frames.size())));
  TDibGraphic bitmap;
  bitmap.NewImage(gif.Width, gif.Height, ifTrueColor, nullptr, 0, 0);
  for (int y = 0; y < gif.Height; ++y) {
    uint8_t* row = bitmap.GetScanline(y);
    // The row offset is computed in size_t, so that a large picture cannot overflow an int in the
    // multiplication.
    const uint32_t* src = pixels.data() + static_cast<size_t>(y) * static_cast<size_t>(gif.Width);
    for (int x = 0; x < gif.Width; ++x) {
      // Splits each 32-bit pixel into three bytes, lowest first, and drops the top one: 0x00112233
      // is stored as 0x33, 0x22, 0x11.
      row[3 * x] = static_cast<uint8_t>(src[x]);
      row[3 * x + 1] = static_cast<uint8_t>(src[x] >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(src[x] >> 16);
    }
  }
  // Assigning through a plain bitmap lets the target graphic keep its own class.
  Graphic.Assign(&bitmap);
}

// A picture format of the class library (bitmaps, icons) reads the file.
void LoadPictureInto(TDibGraphic& Graphic, const std::string& Name) {
  // The format table lists extensions without a dot, so ".bmp" is looked up as "bmp". An extension
  // the table lacks throws, which LoadGraphicFromFile turns into a placeholder.
  const std::string ext = LowerExt(Name).empty() ? std::string() : LowerExt(Name).substr(1);
  for (const TPictureFileFormat& format : PictureFileFormats()) {
    if (format.Extension != ext) continue;
    std::unique_ptr<TGraphic> picture = format.Create();
    picture->LoadFromFile(Name);
    Graphic.Assign(picture.get());
    return;
  }
  throw EInvalidGraphic("Unknown picture file extension (." + ext + ")");
}

// The resolution Item's Exif gives, on its picture.
void SetResolutionFromExif(TImageItem& Item, TDibGraphic& Picture) {
  auto settings = Make<TResizeSettings>();
  settings->ResolutionFromExif(&Item);
  // The graphic stores its resolution in 16 bits, so the rounded value is clamped before the cast:
  // 0 becomes 1 and 70000 becomes 65535 instead of wrapping round to 4464.
  const auto dpi = static_cast<uint16_t>(std::clamp<int64_t>(Round(settings->Resolution), 1, 65535));
  Picture.SetXResolution(dpi);
  Picture.SetYResolution(dpi);
}

// A ".thm" companion beside the file (never the file itself).
std::string ThmCompanion(const std::string& FileName) {
  // Unlike in GetMetadataFileName, a companion counts here whether or not it holds metadata. An
  // empty name means there is none.
  const std::string thm = FindSiblingIgnoringCase(FileName, ".THM");
  return (!thm.empty() && thm != FileName && FileExists(thm)) ? thm : std::string();
}

}  // namespace

// ---- the graphic ----

void TImageItem::CreateGraphicForFile(const std::string& Name) {
  // Releases the old picture before choosing the new graphic, so two are not held at once. Only
  // the extension of Name matters, which is why callers may pass a pattern such as "*.jpg".
  try {
    ReleaseBitmapMemory(Picture_.get());
    Picture_.reset();
  } catch (...) {
  }
  std::unique_ptr<TDibGraphic> graphic;
  if (GetGraphicClassForFile("*" + LowerExt(Name))) {
    const std::string ext = LowerExt(Name);
    // For TIFF names the camera model decides: files of this model are opened with the graphic
    // registered for ".cr2", if one is registered.
    if ((ext == ".tif" || ext == ".tiff") && GetExifValue("Model") == "Canon EOS-1DS" && GetGraphicClassForFile("*.cr2"))
      graphic = NewGraphicForFile("*.cr2");
    else
      graphic = NewGraphicForFile(Name);
  }
  // A plain graphic stands in when no class fits. Picture_ must not stay null, because the loading
  // methods use it without a test.
  Picture_ = graphic ? std::move(graphic) : std::make_unique<TDibGraphic>();
}

// Fills an empty Picture_ and does nothing if one is loaded, so a caller wanting another decoding
// must release the bitmap first. Failure is not reported by a return value: ordinary decoding
// leaves a placeholder and sets PictureIsStandIn_.
void TImageItem::LoadImage(bool Quick, bool PreviewOnly, bool /*AutoRotate*/, int32_t Size) {
  if (!Picture_->IsEmpty()) return;
  PictureIsStandIn_ = false;
  PictureUpright_ = false;
  const bool online = IsOnline();
  // 1. The graphic.
  bool tooLarge = false;
  if (online) {
    const int64_t bytes = FileBytes(FileName_);
    // A negative limit makes each online file too large. A size of -1 passes with any other limit,
    // so a missing file gets its own placeholder later.
    tooLarge = MaxLoadFileSize < 0 || (bytes >= 0 && bytes >= MaxLoadFileSize);
  }
  if (tooLarge) {
    PictureIsStandIn_ = true;
    TDibGraphicClass nonImage = NonImageGraphicClass();
    Picture_.reset(nonImage ? nonImage->Create() : new TDibGraphic);
  } else if (online) {
    // A ".thm" file is a JPEG under another name, so it gets the JPEG graphic.
    CreateGraphicForFile(LowerExt(FileName_) == ".thm" ? std::string("*.jpg") : FileName_);
  } else {
    CreateGraphicForFile("*.jpg");
  }
  // 2. Its switches.
  ConfigureForLoad(*Picture_, Quick, PreviewOnly, Size);
  // 3. Decoding. A file too large to decode never reaches a decoder: the
  // substitute picture reads nothing of it.
  const std::string cached = online ? std::string() : GetCachedThumbFileName();
  if (tooLarge && !NonImageGraphicClass()) {
    // Without the substitute class: a box naming the file's type.
    std::string type = LowerExt(FileName_);
    if (!type.empty()) type.erase(0, 1);
    DrawPlaceholder(*Picture_, 32, 32, type + " file");
  } else if (!online && FileExists(cached)) {
    LoadGraphicFromFile(*Picture_, cached, 3);
  } else if (!tooLarge && Quick && online && IsJpegGraphic(Picture_.get()) && !IsRawGraphic(Picture_.get()) &&
             FileExists(FileName_)) {
    // 4. The scale: the smallest that still covers Size.
    TJPEGScale scale = jsFullSize;
    // A Size of -1 asks for the full picture, and then the metadata need not be opened for its
    // dimensions. If the dimensions cannot be read, the full scale stays as well.
    if (Size != -1) {
      TTif tif;
      tif.FileName = FileName_;
      tif.MaxTagDataSize = 1;
      tif.UseCache = false;
      std::string dims;
      try {
        tif.LoadMetadata(true, true);
        tif.GetImageDimensions(dims);
      } catch (const std::exception&) {
        dims.clear();
      }
      const size_t x = dims.find('x');
      if (x != std::string::npos) {
        const int w = std::atoi(dims.substr(0, x).c_str());
        const int h = std::atoi(dims.substr(x + 1).c_str());
        const int m = std::max(w, h);
        // The longer side decides. For 4000x3000 and a Size of 600, an eighth gives 500, which is
        // too small, and a quarter gives 1000, so the file is decoded at a quarter, about
        // 1000x750.
        if (m / 8 >= Size) scale = jsEighth;
        else if (m / 4 >= Size) scale = jsQuarter;
        else if (m / 2 >= Size) scale = jsHalf;
      }
    }
    TJPEGImage jpeg;
    jpeg.EightBitOutput = false;
    jpeg.SetPerformance(jpBestSpeed);
    jpeg.SetScale(scale);
    jpeg.LoadFromFile(FileName_);
    Picture_->Assign(&jpeg.Bitmap());
  } else {
    LoadGraphicFromFile(*Picture_, FileName_, 3);
  }
  // 5. Resolution and medium (a file too large to decode is not read for its metadata either).
  if (!Picture_->IsEmpty() && !tooLarge) SetResolutionFromExif(*this, *Picture_);
  RefreshMediumInfo();
  // 6. The size a JPEG file's metadata do not give.
  if (!Picture_->IsEmpty() && !IsJpegFile()) {
    // The preview inside a RAW file can be smaller than the real picture. If "6000x4000" is
    // already known, a decoded preview of 1616x1080 must not replace it; without a known size the
    // preview's is better than none.
    if (!(IsRawGraphic(Picture_.get()) && DecodedAsPreview(*Picture_) && !ImageSize.empty() && ImageSize != "0x0"))
      ImageSize = std::to_string(Picture_->Width()) + "x" + std::to_string(Picture_->Height());
  }
}

// Does not release the picture itself: on a loaded one LoadImage returns at once and only the Exif
// summary is dropped. That is why callers release the bitmap just before calling this.
void TImageItem::ReloadImage(bool Quick, bool PreviewOnly) {
  LoadImage(Quick, PreviewOnly, true, -1);
  ExifSummary.clear();
}

// Decodes a JPEG and resizes it through Transform in one go. False means the caller should take
// the usual road: early refusals leave the item untouched, and a failed decoding leaves an empty
// graphic, which LoadImage needs in order to start.
bool TImageItem::LoadImageResized(TResizeTransform& Transform, const std::function<void(int Width, int Height)>& Sized) {
  // The roads of LoadImage this one stands for: a JPEG file online, within
  // the size loaded, decoded whole into a JPEG graphic.
  if (!Picture_->IsEmpty() || !IsOnline() || !IsJpegFile() || LowerExt(FileName_) == ".thm" ||
      !FileExists(FileName_))
    return false;
  const int64_t bytes = FileBytes(FileName_);
  if (MaxLoadFileSize < 0 || bytes < 0 || bytes >= MaxLoadFileSize) return false;
  // Exif orientation codes from 2 up mean that the stored picture is turned or mirrored, and such
  // files are left to the usual road.
  if (StoredOrientationCode() >= 2) return false;
  PictureIsStandIn_ = false;
  PictureUpright_ = false;
  CreateGraphicForFile(FileName_);
  if (!IsJpegGraphic(Picture_.get()) || IsRawGraphic(Picture_.get())) {
    Picture_ = std::make_unique<TDibGraphic>();
    return false;
  }
  // Metadata held from an earlier read are dropped, as LoadGraphicFromFile does, so the resolution
  // set below comes from the file as it is now.
  DropCachedMetadata();
  bool loaded = false;
  try {
    loaded = LoadJpegResized(FileName_, Transform, *Picture_, Sized);
  } catch (...) {
    // The usual road tries again and stands a placeholder in.
    loaded = false;
  }
  if (!loaded || !HasSize(*Picture_)) {
    Picture_ = std::make_unique<TDibGraphic>();
    return false;
  }
  // The order matches LoadImage's ordinary reading: the event fires first, and the Exif resolution
  // and the medium are set afterwards.
  FireImageEvent(OnImageLoaded);
  SetResolutionFromExif(*this, *Picture_);
  RefreshMediumInfo();
  ExifSummary.clear();
  return true;
}

// Frees the pixels but keeps the graphic object, so Picture_ stays usable. The next LoadImage
// finds it empty and replaces it.
void TImageItem::UnloadImage() {
  ReleaseBitmapMemory(Picture_.get());
  PictureIsStandIn_ = false;
  PictureUpright_ = false;
  FireImageEvent(OnImageUnLoaded);
}

// Returns false only for a missing file. One that exists but cannot be decoded ends as a
// placeholder with true, so PictureIsStandIn_ is what tells a real picture from a substitute. The
// item's flags change only when Graphic is its own picture.
bool TImageItem::LoadGraphicFromFile(TDibGraphic& Graphic, const std::string& Name, int Attempts) {
  const bool ownPicture = &Graphic == Picture_.get();
  if (ownPicture) PictureUpright_ = false;
  if (!FileExists(Name)) {
    DrawPlaceholder(Graphic, 100, 100, "missing");
    if (ownPicture) PictureIsStandIn_ = true;
    return false;
  }
  DropCachedMetadata();
  const std::string ext = LowerExt(Name);
  const bool substitute = IsGraphicOfClass(&Graphic, NonImageGraphicClass());
  auto readOnce = [&] {
    // The substitute picture reads nothing of the file, whatever its type.
    if (IsJpegGraphic(&Graphic) || substitute) {
      Graphic.LoadFromFile(Name);
    } else if (GetGraphicClassForFile(Name)) {
      try {
        Graphic.LoadFromFile(Name);
      } catch (...) {
        // Only TIFF files get a second decoder. Its result is assigned to the original graphic,
        // which keeps its class, and if the second decoder fails too, the attempt ends like any
        // other failure.
        if (ext != ".tif" && ext != ".tiff") throw;
        TEnTif2Graphic second;
        second.LoadFromFile(Name);
        Graphic.Assign(&second);
        if (auto* tiff = dynamic_cast<TTiffGraphic*>(&Graphic)) tiff->Compression = tcLZW;
      }
    } else if (ext == ".gif") {
      LoadGifInto(Graphic, Name);
    } else {
      LoadPictureInto(Graphic, Name);
    }
  };
  // An exception ends one attempt, not the load, so a brief read error can pass. If no attempt
  // gives the graphic a size, the placeholder below takes its place.
  for (int attempt = 0; attempt < Attempts; ++attempt) {
    try {
      readOnce();
      break;
    } catch (...) {
      // Only this attempt ends.
    }
  }
  if (!HasSize(Graphic)) {
    DrawPlaceholder(Graphic, 100, 100, "invalid size");
    if (ownPicture) PictureIsStandIn_ = true;
  }
  FireImageEvent(OnImageLoaded);
  return true;
}

// ---- thumbnails and the medium preview ----

bool TImageItem::LoadFile(const std::string& Name, bool Load, int32_t ThumbSize, int32_t ThumbQuality, bool Quick,
                          bool AutoRotate, int32_t MediumSize, int32_t MediumQuality, std::string* MediumStream) {
  try {
    const std::string name = Name.empty() ? FileName_ : Name;
    const std::string previous = FileName_;
    // IsOnline works on FileName_, so the new name is put in just for the test and the old one
    // restored. A refused file thus leaves the item with its former name; SetFileName takes over
    // only once the file has passed.
    FileName_ = name;
    const bool usable = IsOnline() && FileExists(name) && IsSupportedImageFile(name);
    FileName_ = previous;
    if (!usable) return false;
    SetFileName(name);
    if (Load) {
      auto thumb = Make<TResizeSettings>();
      thumb->Width = ThumbSize;
      auto medium = Make<TResizeSettings>();
      medium->Width = MediumSize;
      // Without a positive size and a stream to write to, the medium preview is switched off.
      medium->Enabled = MediumSize > 0 && MediumStream;
      LoadImageSized(thumb.get(), medium.get(), MediumStream, ThumbQuality, MediumQuality, AutoRotate, Quick, false);
    }
    // Runs after the loading, and its success is not tied to it: true means the name was taken
    // over and the file's data renewed, not that a thumbnail was made.
    RefreshFileInfo(false);
    return true;
  } catch (...) {
    return false;
  }
}

// Makes the medium preview first and the thumbnail after it, so both can come from one decoding.
// Offline there is nothing to decode, and ThumbData is filled from the cached medium file or,
// failing that, the cached thumbnail.
bool TImageItem::LoadImageSized(TResizeSettings* Thumb, TResizeSettings* Medium, std::string* MediumStream,
                                int32_t ThumbQuality, int32_t MediumQuality, bool AutoRotate, bool Quick,
                                bool UpdateExif) {
  if (!IsOnline()) {
    const std::string medium = GetCachedMediumFileName();
    const std::string thumb = GetCachedThumbFileName();
    if (FileExists(medium)) ThumbData = ReadFileBytes(medium);
    else if (FileExists(thumb)) ThumbData = ReadFileBytes(thumb);
    return !ThumbData.empty();
  }
  const bool wasLoaded = !Picture_->IsEmpty();
  bool mediumDone = false;
  if (Medium && Medium->Enabled && Medium->Width > 0 && MediumStream) {
    const int32_t wanted = std::max(Medium->Width, Medium->Height);
    if (Picture_->IsEmpty()) LoadImage(Quick, true, true, wanted);
    // A quick load may give a RAW preview smaller than wanted, such as 640 pixels for a request of
    // 1024. The bitmap is released, because ReloadImage would not load over it, and the preview is
    // read again without the quick switch. Requests up to 160 make do with what is there.
    if (IsRawFile() && !IsDNG() && wanted > 160 && std::max(Picture_->Width(), Picture_->Height()) < wanted) {
      ReleaseBitmapMemory(Picture_.get());
      ReloadImage(false, true);
    }
    mediumDone = LoadThumbnail(*MediumStream, *Medium, MediumQuality, AutoRotate, Quick, false);
  }
  bool result = mediumDone;
  if (Thumb && Thumb->Enabled)
    result = LoadThumbnail(ThumbData, *Thumb, ThumbQuality, mediumDone ? false : AutoRotate, Quick, UpdateExif);
  // A picture loaded for this call alone is unloaded again; one the caller already had stays in
  // memory.
  if (!wasLoaded && !Picture_->IsEmpty()) UnloadImage();
  return result;
}

// Encodes a thumbnail into Stream, from the embedded one where allowed and otherwise from the
// picture. True means the embedded or companion picture was used. False follows an encoding from
// the picture itself, so it does not signal failure.
bool TImageItem::LoadThumbnail(std::string& Stream, const TResizeSettings& Settings, int32_t Quality, bool AutoRotate,
                               bool UseEmbedded, bool UpdateExif) {
  // ThumbData is emptied even when Stream is the medium preview's, so the medium has to be made
  // before the thumbnail, as LoadImageSized does.
  ThumbData.clear();
  const int32_t wanted = std::max(Settings.Width, Settings.Height);
  if (UseEmbedded && !IsNef()) {
    try {
      if (!Picture_->IsEmpty()) {
        EncodeThumbnail(*Picture_, Settings, Stream, Quality, false, AutoRotate);
        return false;
      }
      auto thumb = std::make_unique<TJpegGraphic>();
      const std::string metadata = GetMetadataFileName();
      if (LowerExt(metadata) == ".thm") {
        if (FileExists(metadata)) DecodeJpegFile(*thumb, metadata);
      } else {
        std::unique_ptr<TTif> tif;
        OpenMetadata(tif);
        if (const TTifMemoryStream* embedded = tif->GetThumbnailStream(); embedded && embedded->Size() > 0)
          DecodeJpegBytes(*thumb, std::string(reinterpret_cast<const char*>(embedded->Data()),
                                              static_cast<size_t>(embedded->Size())));
        // The thumbnail bytes belong to tif, so they are copied and decoded before it is closed.
        CloseMetadata(tif);
      }
      SetPicture(std::move(thumb));
      if (HasSize(*Picture_) && std::max(Picture_->Width(), Picture_->Height()) < wanted) {
        // Too small: the metadata file itself at full size.
        TImageItem full;
        full.SetFileName(metadata);
        // The medium data are carried over so that IsOnline answers for this temporary item as it
        // does for the original; without them it could compare against an empty label.
        full.MediumType_ = MediumType_;
        full.MediumName_ = MediumName_;
        full.MediumSerial_ = MediumSerial_;
        full.LoadImage(false, true, !AutoRotate, -1);
        SetPicture(std::move(full.Picture_));
        // Moving the picture out leaves the pointer null, so the temporary item gets an empty
        // graphic for the rest of its life.
        full.Picture_ = std::make_unique<TDibGraphic>();
      }
      if (HasSize(*Picture_)) {
        EncodeThumbnail(*Picture_, Settings, Stream, Quality, false, AutoRotate);
        ReleaseBitmapMemory(Picture_.get());
        return true;
      }
    } catch (...) {
      // The picture itself gives the thumbnail.
    }
  }
  InfoText.clear();
  const bool wasLoaded = !Picture_->IsEmpty();
  if (!wasLoaded) LoadImage(false, true, false, wanted);
  if (IsRawFile() && !IsDNG() && wanted > 160 && std::max(Picture_->Width(), Picture_->Height()) < wanted) {
    ReleaseBitmapMemory(Picture_.get());
    ReloadImage(false, true);
  }
  EncodeThumbnail(*Picture_, Settings, Stream, Quality, false, false);
  if (UpdateExif) UpdateExifThumbnail(true);
  if (!wasLoaded) {
    ClearPreviewRequested(*Picture_);
    UnloadImage();
  }
  return false;
}

// Works on a true-colour copy in a temporary item, so Graphic itself is not changed. Width gives
// the side of the square and Height is used only when Width is not positive. Quality is held to 50
// to 100, so 30 becomes 50. With both sizes 0, or an empty graphic, Stream is left as it was.
void TImageItem::EncodeThumbnail(TGraphic& Graphic, const TResizeSettings& Settings, std::string& Stream,
                                 int32_t Quality, bool Square, bool AutoRotate) {
  if ((Settings.Width == 0 && Settings.Height == 0) || (Graphic.Width() == 0 && Graphic.Height() == 0)) return;
  Quality = std::clamp(Quality, 50, 100);
  TImageItem temp;
  // The file name lets the temporary item find the orientation of the real file when it is turned
  // below.
  temp.SetFileName(FileName_);
  temp.SetPicture(TrueColorCopy(Graphic, 96));
  if (Square) CropToSquare(temp);
  const int32_t side = Settings.Width > 0 ? Settings.Width : Settings.Height;
  FitIntoSquare(temp, side);
  auto* jpeg = dynamic_cast<TJpegGraphic*>(temp.GetPicture());
  if (!jpeg) return;
  jpeg->Quality = static_cast<uint8_t>(Quality);
  if (AutoRotate && !IsNef()) temp.RotateByOrientation(false, -1, true, true);
  Stream = EncodeJpeg(*jpeg);
}

// Makes ThumbData, and the medium preview if wanted, from the nearest source: the loaded picture,
// a "missing" box, the catalog cache, the companion, the embedded thumbnail, or a fresh decoding.
// Without Load it only sets the file name and returns true.
bool TImageItem::CreateThumbnail(const std::string& Name, bool Load, int32_t ThumbSize, int32_t MediumSize, bool Quick,
                                 bool PreviewOnly, bool AutoRotate, bool UseCache, bool KeepSource,
                                 std::string* MediumStream) {
  SetFileName(Name.empty() ? FileName_ : Name);
  if (!Load) return true;
  try {
    {
      std::unique_ptr<TTif> tif;
      OpenMetadata(tif, 1024);
      tif->GetImageDimensions(ImageSize);
      CloseMetadata(tif);
    }
    const bool mediumWanted = MediumSize >= 1 && MediumStream;
    TImageItem temp;
    temp.SetFileName(FileName_);
    temp.MediumType_ = MediumType_;
    temp.MediumName_ = MediumName_;
    temp.MediumSerial_ = MediumSerial_;
    bool fromCache = false;
    bool shared = false;
    auto takeLoaded = [&] {
      // A loaded JPEG is moved into temp instead of copied unless KeepSource is set. It is then
      // shrunk there and handed back at the end, so the item is left with the thumbnail, not the
      // full picture. KeepSource is how a caller keeps its pixels.
      if (auto* jpeg = dynamic_cast<TJpegGraphic*>(Picture_.get()); jpeg && !KeepSource) {
        temp.Picture_ = std::move(Picture_);
        Picture_ = std::make_unique<TDibGraphic>();
        shared = true;
      } else {
        temp.SetPicture(TrueColorCopy(*Picture_, 72));
      }
    };
    if (!Picture_->IsEmpty()) {
      takeLoaded();
    } else if (!FileExists(FileName_)) {
      auto missing = std::make_unique<TJpegGraphic>();
      DrawPlaceholder(*missing, ThumbSize, ThumbSize, "missing");
      temp.SetPicture(std::move(missing));
    } else {
      bool done = false;
      if (UseCache && FileExists(GetCachedThumbFileName())) {
        const std::string mediumFile = GetCachedMediumFileName();
        // The cache serves only if it can give everything asked for: when a medium preview is
        // wanted but has no cached file, both are made anew. Cached pictures are finished, so
        // fromCache skips the fitting and turning below.
        if (!mediumWanted || FileExists(mediumFile)) {
          auto cached = std::make_unique<TJpegGraphic>();
          DecodeJpegFile(*cached, GetCachedThumbFileName());
          temp.SetPicture(std::move(cached));
          if (mediumWanted) *MediumStream = ReadFileBytes(mediumFile);
          fromCache = done = true;
        }
      }
      if (!done) {
        const std::string thm = ThmCompanion(FileName_);
        std::unique_ptr<TTif> tif;
        OpenMetadata(tif, 1024);
        const TTifMemoryStream* embedded = tif->GetThumbnailStream();
        // A ThumbSize of 120 can be met by the companion; at 160 it is passed over, though the
        // embedded thumbnail may still serve; at 200 the picture itself is decoded.
        if (!thm.empty() && ThumbSize < 160) {
          auto graphic = std::make_unique<TJpegGraphic>();
          DecodeJpegFile(*graphic, thm);
          temp.SetPicture(std::move(graphic));
        } else if (embedded && embedded->Size() > 0 && ThumbSize <= 160 && MediumSize < 1 && MediumStream) {
          auto graphic = std::make_unique<TJpegGraphic>();
          DecodeJpegBytes(*graphic, std::string(reinterpret_cast<const char*>(embedded->Data()),
                                                static_cast<size_t>(embedded->Size())));
          temp.SetPicture(std::move(graphic));
        } else {
          // The metadata are let go before the decoding, which needs the memory more. The second
          // close below then finds nothing left to do.
          CloseMetadata(tif);
          // The larger of the two sizes is asked for, so the one decoding has enough pixels for
          // the medium preview as well as the thumbnail.
          LoadImage(Quick, PreviewOnly, AutoRotate, std::max(ThumbSize, MediumSize));
          takeLoaded();
          if (!shared) ReleaseBitmapMemory(Picture_.get());
        }
        CloseMetadata(tif);
      }
    }
    ThumbData.clear();
    bool result = false;
    if (HasSize(*temp.Picture_)) {
      if (!fromCache) {
        if (temp.Picture_->Width() > ThumbSize || temp.Picture_->Height() > ThumbSize || mediumWanted) {
          if (mediumWanted) {
            // The medium preview is fitted first and the thumbnail is then shrunk from it; the
            // other way round the preview would be blown up from a tiny picture. A 4000x3000 photo
            // with sizes 1024 and 200 goes to 1024x768 and then to 200x150.
            FitPicture(temp, MediumSize, MediumSize, true);
            if (auto* jpeg = dynamic_cast<TJpegGraphic*>(temp.Picture_.get())) *MediumStream = EncodeJpeg(*jpeg);
          }
          FitPicture(temp, ThumbSize, ThumbSize, false);
        }
        if (AutoRotate) temp.RotateByOrientation(false, -1, true, true);
      }
      auto copy = TrueColorCopy(*temp.Picture_, 72);
      if (auto* jpeg = dynamic_cast<TJpegGraphic*>(temp.Picture_.get())) copy->Quality = jpeg->Quality;
      ThumbData = EncodeJpeg(*copy);
      result = true;
    }
    if (shared) {
      // The shared picture goes back to the item as the thumbnail left it.
      Picture_ = std::move(temp.Picture_);
      // Keeps temp's pointer from being null after its picture has gone back to the item.
      temp.Picture_ = std::make_unique<TDibGraphic>();
    }
    return result;
  } catch (...) {
    return false;
  }
}

// Looks for a ready thumbnail in the companion, then the metadata. A NEF is loaded quickly instead
// and unloaded again if it was not loaded before. The answer is true only if the graphic ends with
// a width, and an exception gives false.
bool TImageItem::GetThumbnailGraphic(TJpegGraphic& JpegGraphic) {
  try {
    if (const std::string thm = ThmCompanion(FileName_); !thm.empty()) {
      DecodeJpegFile(JpegGraphic, thm);
      return JpegGraphic.Width() > 0;
    }
    if (IsNef()) {
      const bool wasLoaded = !Picture_->IsEmpty();
      if (!wasLoaded) ReloadImage(true, false);
      JpegGraphic.Assign(Picture_.get());
      if (!wasLoaded) UnloadImage();
      return JpegGraphic.Width() > 0;
    }
    std::unique_ptr<TTif> tif;
    OpenMetadata(tif, 20480);
    bool found = false;
    if (const TTifMemoryStream* embedded = tif->GetThumbnailStream(); embedded && embedded->Size() > 0) {
      DecodeJpegBytes(JpegGraphic, std::string(reinterpret_cast<const char*>(embedded->Data()),
                                               static_cast<size_t>(embedded->Size())));
      found = JpegGraphic.Width() > 0;
    }
    CloseMetadata(tif);
    return found;
  } catch (...) {
    return false;
  }
}

namespace {

// Appends the lowest byte first: 72 in four bytes becomes 72, 0, 0, 0.
void PutLE(std::vector<uint8_t>& Bytes, uint32_t Value, int Count) {
  for (int i = 0; i < Count; ++i) Bytes.push_back(static_cast<uint8_t>(Value >> (8 * i)));
}

void AddTag(TTifIFD& IFD, int32_t Number, TTifTagDataFormat Format, const std::vector<uint8_t>& Bytes) {
  TTifTag* tag = IFD.Tags.Add();
  tag->TagNumber = Number;
  tag->DataFormat = Format;
  tag->Data.Bytes() = Bytes;
  tag->Data.Seek(0);
  // The tag is declared as a single value, so Bytes must hold exactly one of its format: two bytes
  // for a short, eight for a rational.
  tag->Components = 1;
}

// The directory that holds a JPEG thumbnail by the Exif rules: IFD1, with
// the tags readers expect of it.
TTifIFD& ThumbnailDirectory(TTif& Tif) {
  // The thumbnail belongs in the second directory, so the first has to exist. With no directories,
  // one is added here and another below, which puts the thumbnail's at index 1.
  if (Tif.IFDs->Count() == 0) Tif.IFDs->Add();
  if (Tif.IFDs->Count() >= 2) return *Tif.IFDs->GetItem(1);
  TTifIFD& ifd = *Tif.IFDs->Add();
  std::vector<uint8_t> compression, dpi, unit;
  PutLE(compression, 6, 2);
  // A rational is a numerator followed by a denominator, so these two calls write 72/1 as 72, 0,
  // 0, 0, 1, 0, 0, 0. The unit of 2 makes it dots per inch.
  PutLE(dpi, 72, 4);
  PutLE(dpi, 1, 4);
  PutLE(unit, 2, 2);
  AddTag(ifd, 259, tdfUnsignedShort, compression);
  AddTag(ifd, 282, tdfUnsignedRational, dpi);
  AddTag(ifd, 283, tdfUnsignedRational, dpi);
  AddTag(ifd, 296, tdfUnsignedShort, unit);
  return ifd;
}

}  // namespace

// Stores Graphic as the file's thumbnail, either as the whole picture of a companion or inside the
// metadata. It does nothing for a null graphic or when the metadata cannot be written.
void TImageItem::WriteThumbnail(TDibGraphic* Graphic) {
  if (!Graphic || !CanWriteMetadata()) return;
  if (const std::string thm = ThmCompanion(FileName_); !thm.empty()) {
    // The companion's own metadata go back into its new picture.
    TTif tif;
    tif.FileName = thm;
    tif.UseCache = false;
    // The companion's metadata are read before its file is replaced, since the new JPEG does not
    // contain them; SaveMetadata then puts them back. The cached copy is dropped after both
    // writes, so that no reader is given the state from before either.
    tif.LoadMetadata(false, false);
    auto jpeg = TrueColorCopy(*Graphic, 72);
    if (auto* source = dynamic_cast<TJpegGraphic*>(Graphic)) jpeg->Quality = source->Quality;
    ReplaceFileSafely(thm, EncodeJpeg(*jpeg));
    RemoveMetadataFromCache(thm);
    tif.SaveMetadata();
    RemoveMetadataFromCache(thm);
    return;
  }
  TTif tif;
  tif.FileName = GetMetadataFileName();
  tif.UseCache = false;
  tif.LoadMetadata(false, false);
  tif.DeleteTag(198, tsIPTC);
  // The stream is changed in place because it is part of tif, and saving tif then writes the new
  // thumbnail. A file without one gets a thumbnail directory first.
  TTifMemoryStream* target = const_cast<TTifMemoryStream*>(tif.GetThumbnailStream());
  if (!target) target = &ThumbnailDirectory(tif).Thumbnail;
  auto jpeg = TrueColorCopy(*Graphic, 72);
  if (auto* source = dynamic_cast<TJpegGraphic*>(Graphic)) jpeg->Quality = source->Quality;
  const std::string bytes = EncodeJpeg(*jpeg);
  // The stream is emptied first, so a shorter thumbnail leaves no tail of the old one, and set
  // back to its start for whoever reads it next.
  target->Clear();
  target->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  target->Seek(0);
  tif.SaveMetadata();
  RemoveMetadataFromCache(tif.FileName);
}

std::string EncodeExifThumbnail(TDibGraphic& Picture) {
  // The steps UpdateExifThumbnail and WriteThumbnail take, so that a
  // thumbnail made again from the same picture is the same.
  TImageItem temp;
  temp.SetPicture(TrueColorCopy(Picture, 72));
  // A 4000x3000 picture becomes 160x120. One already within 160x160 keeps its size, since
  // enlarging is off.
  FitPicture(temp, 160, 160, false);
  TDibGraphic* fitted = temp.GetPicture();
  auto jpeg = TrueColorCopy(*fitted, 72);
  if (auto* source = dynamic_cast<TJpegGraphic*>(fitted)) jpeg->Quality = source->Quality;
  return EncodeJpeg(*jpeg);
}

// Renews the thumbnail of a file that already has Exif and can be written, and leaves others alone
// instead of adding Exif to them. FromPicture makes it from the pixels; otherwise the thumbnail
// already there is decoded and written again.
void TImageItem::UpdateExifThumbnail(bool FromPicture) {
  if (!CanWriteMetadata() || !HasExif()) return;
  if (FromPicture) {
    // Remembers whether the picture was in memory. One loaded here is only a means to the
    // thumbnail and is unloaded at the end, while the caller's stays.
    const bool wasLoaded = !Picture_->IsEmpty();
    if (!wasLoaded) LoadImage(false, true, false, 160);
    TImageItem temp;
    temp.SetFileName(FileName_);
    temp.SetPicture(TrueColorCopy(*Picture_, 72));
    FitPicture(temp, 160, 160, false);
    // A picture turned upright gives a thumbnail turned back to how the file
    // stores it, so that its code shows it upright; any other picture is
    // already as stored.
    if (wasLoaded && PictureUpright_)
      TurnByOrientationChange(temp, 1, OrientationCodeOfName(GetExifValue("Orientation")));
    WriteThumbnail(temp.GetPicture());
    if (!wasLoaded) UnloadImage();
  } else {
    TJpegGraphic thumb;
    if (GetThumbnailGraphic(thumb)) WriteThumbnail(&thumb);
  }
}

}  // namespace trovisk
