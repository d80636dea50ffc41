// Saving an image item's picture: the file kind the target's extension names,
// the source's metadata carried over, retries, the item's save slots, output
// names, the colour-space tag and stripping metadata.
//
// Every write replaces the whole file through a temporary file beside it, so
// an existing file is either the old one or the complete new one.

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>
#include <random>
#include <sstream>

#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/uFileOperation.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"
#include "imaging/GifPicture.h"
#include "metadata/JpegMarkers.h"
#include "metadata/SafeRewrite.h"
#include "metadata/TargetSizeSave.h"
#include "metadata/uztTif.h"
#include "model/CatalogServices.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"
#include "model/uWallSchedUnit.h"
#include "model/uWallSchedZCSSettings.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

// The product named in messages and in the Software tag of TIFF files.
constexpr char kProductWord[] = "Zelto";
constexpr char kTiffSoftware[] = "Zelto V3 - Personal Image Manager";
constexpr int32_t kDefaultQuality = 90;
constexpr char kErrorSaving[] = "Error saving image to file ";

TSaveXMPSource& XMPSource() {
  static auto* source = new TSaveXMPSource;
  return *source;
}

bool FileExists(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

std::string ReplaceFirst(std::string Text, const std::string& What, const std::string& With) {
  if (const size_t at = Text.find(What); at != std::string::npos) Text.replace(at, What.size(), With);
  return Text;
}

std::string ReadWholeFile(const std::string& Name) {
  std::ifstream in(Name, std::ios::binary);
  if (!in) throw EImageSaveError("Cannot read \"" + Name + "\"");
  std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  if (in.bad()) throw EImageSaveError("Cannot read \"" + Name + "\"");
  return bytes;
}

// Bytes as the whole new content of Name; the metadata cache forgets the file.
void WriteWholeFile(const std::string& Name, const std::string& Bytes) {
  const SafeRewriteResult result =
      SafeRewriteFile(Name, std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(Bytes.data()), Bytes.size()));
  RemoveMetadataFromCache(Name);
  if (!result.path.empty() && result.path != Name) RemoveMetadataFromCache(result.path);
  if (!result) throw EImageSaveError(result.error);
}

// The graphic's own encoding, written whole.
void WriteGraphic(TDibGraphic& Graphic, const std::string& Name) {
  std::ostringstream out;
  Graphic.SaveToStream(out);
  WriteWholeFile(Name, std::move(out).str());
}

// A new, empty, private file beside Target whose name ends in Target's
// extension (the metadata writers tell kinds by it), made exclusively.
std::string CreateTempBeside(const std::string& Target) {
  const fs::path target(Target);
  const fs::path folder = target.has_parent_path() ? target.parent_path() : fs::path(".");
  std::random_device random;
  for (int attempt = 0; attempt < 100; ++attempt) {
    char suffix[16];
    std::snprintf(suffix, sizeof suffix, "%08x", random());
    const std::string name =
        (folder / ("." + target.stem().string() + "." + suffix + target.extension().string())).string();
    const int fd = ::open(name.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      ::close(fd);
      return name;
    }
    if (errno != EEXIST) break;
  }
  throw EImageSaveError("Cannot create a temporary file beside \"" + Target + "\"");
}

// Removes a temporary file on every way out (none for an empty name).
class TTempFile {
public:
  explicit TTempFile(std::string Name) : name_(std::move(Name)) {}
  ~TTempFile() {
    if (name_.empty()) return;
    ::unlink(name_.c_str());
    RemoveMetadataFromCache(name_);
  }
  TTempFile(const TTempFile&) = delete;
  TTempFile& operator=(const TTempFile&) = delete;
  const std::string& Name() const { return name_; }

private:
  std::string name_;
};

// Writes GIF files: palette pictures keep their colours, deeper ones get the
// system palette with the picture's own colours between its static ones.
class TGifOutputGraphic : public TDibGraphic {
public:
  const char* ClassName() const override { return "TGifOutputGraphic"; }
  TDibGraphic* NewInstance() const override { return new TGifOutputGraphic; }
  void SaveToStream(std::ostream& Stream) override {
    const std::vector<uint8_t> bytes = EncodeGifPicture(*this);
    Stream.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
  }
};

// Writes the plain bitmap's BMP file, for extensions without a writer of
// their own.
class TBitmapOutputGraphic : public TDibGraphic {
public:
  const char* ClassName() const override { return "TBitmapOutputGraphic"; }
  TDibGraphic* NewInstance() const override { return new TBitmapOutputGraphic; }
  void SaveToStream(std::ostream& Stream) override {
    if (IsEmpty()) throw ERiduruzoError("There is no picture to save");
    std::vector<uint8_t> dib = CreateDIBHandle();
    SaveDIBHandleToStream(dib, Stream);
  }
};

// Source's pixels on a new true-colour image of its size and resolution.
void AssignAsTrueColor(TDibGraphic& Output, const TDibGraphic& Source) {
  Output.NewImage(Source.Width(), Source.Height(), ifTrueColor, nullptr,
                  static_cast<uint16_t>(std::clamp(Source.GetXResolution(), 0, 65535)),
                  static_cast<uint16_t>(std::clamp(Source.GetYResolution(), 0, 65535)));
  for (int y = 0; y < Source.Height(); ++y) {
    uint8_t* row = Output.GetScanline(y);
    for (int x = 0; x < Source.Width(); ++x) {
      const uint32_t c = Source.GetPixel(x, y);
      row[3 * x] = static_cast<uint8_t>(c);
      row[3 * x + 1] = static_cast<uint8_t>(c >> 8);
      row[3 * x + 2] = static_cast<uint8_t>(c >> 16);
    }
  }
}

// The graphic the target is written from, of the kind its extension names.
std::unique_ptr<TDibGraphic> NewOutputGraphic(const TDibGraphic& Source, const std::string& Target, int32_t Quality,
                                              TTiffCompression Compression) {
  const std::string ext = LowerFileExtension(Target);
  std::unique_ptr<TDibGraphic> output;
  if (GetGraphicClassForFile(Target)) {
    try {
      output = NewGraphicForFile(Target);
    } catch (const ERiduruzoError&) {
    }
    if (!output) throw ERiduruzoError("File type not supported: " + ext);
    auto* jpeg = dynamic_cast<TJpegGraphic*>(output.get());
    if (jpeg && Source.ImageFormat != ifTrueColor) AssignAsTrueColor(*output, Source);
    else output->Assign(&Source);
    if (auto* png = dynamic_cast<TPngGraphic*>(output.get()))
      if (const auto* from = dynamic_cast<const TPngGraphic*>(&Source)) png->AssignSettings(*from);
    if (jpeg) {
      if (const auto* from = dynamic_cast<const TJpegGraphic*>(&Source)) {
        jpeg->Progressive = from->Progressive;
        jpeg->OptimizeCoding = from->OptimizeCoding;
      }
      jpeg->Quality = static_cast<uint8_t>(Quality == -1 ? kDefaultQuality : std::clamp(Quality, 1, 100));
    }
    if (auto* tiff = dynamic_cast<TTiffGraphic*>(output.get())) {
      tiff->Software = kTiffSoftware;
      tiff->Compression = Compression;
    }
  } else if (ext == ".gif") {
    output = std::make_unique<TGifOutputGraphic>();
    output->Assign(&Source);
  } else {
    output = std::make_unique<TBitmapOutputGraphic>();
    output->Assign(&Source);
  }
  return output;
}

// Tif's metadata with Output as Target. A JPEG is encoded and written once
// with the metadata inserted; a TIFF is written and merged with the metadata
// in a temporary file first, so the target is replaced in one step.
void SaveWithMetadata(TTif& Tif, TDibGraphic& Output, const std::string& Target, bool UpdateSize,
                      uint32_t TargetSize) {
  const int32_t dpi = Output.GetXResolution();
  if (dynamic_cast<TJpegGraphic*>(&Output)) {
    Tif.SaveGraphic(Output, Target, TargetSize, dpi, UpdateSize);
    return;
  }
  const TTempFile temp(CreateTempBeside(Target));
  const std::string written = Tif.SaveGraphic(Output, temp.Name(), TargetSize, dpi, UpdateSize);
  WriteWholeFile(Target, ReadWholeFile(written));
}

// The same with XMP embedded: the picture and its metadata are written into
// Temp (beside Target, of its kind), the packet is embedded there, and Target
// is replaced by it in one step.
void SaveWithEmbeddedXMP(TTif& Tif, TSaveXMPPacket& XMP, TDibGraphic& Output, const std::string& Target,
                         const std::string& Temp, bool UpdateSize, uint32_t TargetSize) {
  if (dynamic_cast<TJpegGraphic*>(&Output) && TargetSize > 1) {
    // The packet goes in after the size is met: the picture and the rest of
    // the metadata fit what it leaves.
    const uint32_t packet = XMP.EmbeddedSize(Temp);
    TargetSize = packet + 2 <= TargetSize ? TargetSize - packet : 2;
  }
  const std::string written = Tif.SaveGraphic(Output, Temp, TargetSize, Output.GetXResolution(), UpdateSize);
  // The target-size save names what it writes ".JPG" unless it is a ".jpg"
  // or ".jpeg" name; the target is named alike.
  const TTempFile renamed(written != Temp ? written : std::string());
  XMP.Save(written, written);
  WriteWholeFile(written != Temp ? TargetSizeFileName(Target) : Target, ReadWholeFile(written));
}

// The kinds of file the metadata document writes its metadata into.
bool WritesMetadata(const TDibGraphic& Output) {
  return dynamic_cast<const TJpegGraphic*>(&Output) || dynamic_cast<const TTiffGraphic*>(&Output);
}

// The packet into Target's writable XMP file (with Target as its metadata
// file), once Target is written.
void SavePacketFor(TSaveXMPPacket& XMP, const std::string& Target) {
  TImageItem target;
  target.SetFileName(Target);
  XMP.Save(target.GetWritableXMPFileName(), target.GetMetadataFileName());
}

// A source's packet, read and written as a TXMP packet.
class TFileXMPPacket : public TSaveXMPPacket {
public:
  explicit TFileXMPPacket(std::unique_ptr<TXMP> XMP) : xmp_(std::move(XMP)) {}
  bool HasProperties() const override { return xmp_->HasProperties(); }
  uint32_t EmbeddedSize(const std::string& FileName) override {
    std::string identifier;
    GetMarkerIdentifier(jmkXMP, identifier);
    // Marker, length, identifier, and the lines each ended by a line feed.
    uint64_t size = 4 + identifier.size();
    for (const std::string& line : xmp_->EmbeddedLines(FileName)) size += line.size() + 1;
    return static_cast<uint32_t>(std::min<uint64_t>(size, UINT32_MAX));
  }
  TObject* CatalogPacket() override { return xmp_.get(); }
  void Save(const std::string& XMPFileName, const std::string& ImageFileName) override {
    if (!xmp_->Save(XMPFileName, ImageFileName, false))
      throw EImageSaveError("The XMP data could not be written to \"" + XMPFileName + "\".");
  }
  void DescribePicture(int32_t Width, int32_t Height, int32_t Orientation) override {
    // Only what the packet holds: a packet without sizes gets none.
    const struct {
      const char* NamespaceURI;
      const char* Name;
      int32_t Value;
    } values[] = {{XMPNamespaceExif, "exif:PixelXDimension", Width},
                  {XMPNamespaceExif, "exif:PixelYDimension", Height},
                  {XMPNamespaceTIFF, "tiff:ImageWidth", Width},
                  {XMPNamespaceTIFF, "tiff:ImageLength", Height},
                  {XMPNamespaceTIFF, "tiff:Orientation", Orientation}};
    for (const auto& v : values)
      if (TMacroParam* property = xmp_->FindProperty(v.NamespaceURI, v.Name); property && !property->IsArray())
        TXMP::ValueFromXMPText(property, std::to_string(v.Value));
  }

private:
  std::unique_ptr<TXMP> xmp_;
};

bool HasReadOnlyAttribute(const std::string& Name) {
  struct stat st {};
  if (::stat(Name.c_str(), &st) != 0) return false;
  return (st.st_mode & S_IWUSR) == 0 || ::access(Name.c_str(), W_OK) != 0;
}

bool RemoveReadOnlyAttribute(const std::string& Name) {
  struct stat st {};
  if (::stat(Name.c_str(), &st) != 0) return false;
  if (::chmod(Name.c_str(), (st.st_mode & 07777) | S_IWUSR) != 0) return false;
  return !HasReadOnlyAttribute(Name);
}

// Unloads a picture loaded for an operation at its end, also after a failure.
class TUnloadAtEnd {
public:
  TUnloadAtEnd(TImageItem& Item, bool Unload) : item_(Item), unload_(Unload) {}
  ~TUnloadAtEnd() {
    if (!unload_) return;
    try {
      item_.UnloadImage();
    } catch (...) {
      // An event script's error cannot end the operation here.
    }
  }
  TUnloadAtEnd(const TUnloadAtEnd&) = delete;
  TUnloadAtEnd& operator=(const TUnloadAtEnd&) = delete;

private:
  TImageItem& item_;
  bool unload_;
};

// An empty user comment, as the reader gives every JPEG's Exif directory.
bool IsEmptyUserComment(const TTifTag& Tag) {
  if (Tag.TagNumber != 37510) return false;
  std::vector<uint8_t> bytes;
  if (!Tag.ValueBytes(bytes)) return false;
  return std::all_of(bytes.begin() + static_cast<std::ptrdiff_t>(std::min<size_t>(bytes.size(), 8)), bytes.end(),
                     [](uint8_t b) { return b == 0 || b == ' '; });
}

// Whether the document holds Exif values of the photograph: an Exif pointer
// with an empty user comment is none, since a JPEG's metadata writer keeps
// the pointer (with IFD0) for its GPS directory once the Exif is gone.
bool HoldsExifValues(const TTif& Tif) {
  if (!Tif.HasExif()) return false;
  if (Tif.MakerNotes()->Tags.Count() > 0 || Tif.ExifInterIFD->Tags.Count() > 0 || Tif.IFDs->Count() > 1) return true;
  for (int i = 0; i < Tif.Exif()->Tags.Count(); ++i)
    if (!IsEmptyUserComment(*Tif.Exif()->Tags[i])) return true;
  const TTifIFD* ifd0 = Tif.IFDs->Count() > 0 ? Tif.IFDs->GetItem(0) : nullptr;
  for (int32_t number : {270, 271, 272, 274, 306, 33432, 40965, 37500})
    if (ifd0 && ifd0->FindTag(number)) return true;
  return false;
}

// The orientation code the written file carries: the document's, else 1.
int32_t WrittenOrientation(const TTif& Tif) {
  Variant value;
  Tif.GetTagValue(274, tsAll, value);
  int32_t code = 1;
  try {
    if (!value.IsEmptyOrNull()) code = value.AsInteger();
  } catch (const std::exception&) {
  }
  return code >= 1 && code <= 8 ? code : 1;
}

// A thumbnail the metadata carry shows the picture written, not the one
// it was made from.
void ReplaceThumbnail(TTif& Tif, TDibGraphic& Picture) {
  auto* thumbnail = const_cast<TTifMemoryStream*>(Tif.GetThumbnailStream());
  if (!thumbnail || thumbnail->Size() == 0 || Picture.IsEmpty()) return;
  const std::string bytes = EncodeExifThumbnail(Picture);
  thumbnail->Clear();
  thumbnail->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  thumbnail->Seek(0);
}

}  // namespace

void SetSaveXMPSource(TSaveXMPSource Source) {
  std::lock_guard guard(ModelLock());
  XMPSource() = std::move(Source);
}

std::unique_ptr<TSaveXMPPacket> NewSaveXMPPacket(std::unique_ptr<TXMP> XMP) {
  return std::make_unique<TFileXMPPacket>(std::move(XMP));
}

TSaveXMPSource FileSaveXMPSource() {
  return [](const TImageItem& Source, const TTif& Metadata, bool KeepExif) -> std::unique_ptr<TSaveXMPPacket> {
    // The catalog installs a source of its own that takes its packet while
    // a catalog is open.
    auto xmp = std::make_unique<TXMP>(XMPDefinitionModel != nullptr);
    try {
      if (!Metadata.XMPData.empty()) {
        TStringList lines = Metadata.XMPData;
        xmp->LoadFromStrings(lines, "");
      } else {
        xmp->Open(Source.GetXMPFileName(), Source.GetMetadataFileName(), Source.CanWriteMetadata());
        // A packet made from the source's Exif holds that Exif: it stays
        // behind with it.
        if (xmp->IsNew && !KeepExif) xmp->RemoveTechnicalGroups();
      }
    } catch (const std::exception&) {
      return nullptr;
    }
    if (xmp->ReadFailed() || !xmp->HasProperties()) return nullptr;
    // Nor does the packet bring an Exif block of its own into the file.
    xmp->NoNewExif = !KeepExif;
    return std::make_unique<TFileXMPPacket>(std::move(xmp));
  };
}

bool TImageItem::SaveGraphicToFile(TDibGraphic& Graphic, const std::string& Source, const std::string& Target,
                                   bool KeepExif, bool KeepIPTC, int32_t Quality, uint32_t TargetSize, int Retries,
                                   bool NotifyShell, TTiffCompression Compression, TGraphicSaveExtras* Extras) {
  if (Target.empty()) return false;
  if (!IsWritableImageFile(Target))
    throw EImageSaveError(
        Target + DoubleLineBreak +
        ReplaceFirst(TranslateText("%s can not save this file type. Try saving it to a different file type."), "%s",
                     kProductWord));
  auto tif = std::make_unique<TTif>();
  std::unique_ptr<TSaveXMPPacket> xmp;
  std::unique_ptr<TDibGraphic> output = NewOutputGraphic(Graphic, Target, Quality, Compression);
  if ((KeepExif || KeepIPTC) && !Source.empty()) {
    TImageItem source;
    source.SetFileName(Source);
    source.OpenMetadata(tif);
    if (KeepIPTC) {
      TSaveXMPSource xmpSource;
      {
        std::lock_guard guard(ModelLock());
        xmpSource = XMPSource();
      }
      if (xmpSource) xmp = xmpSource(source, *tif, KeepExif);
    }
  }

  // The metadata say how the picture written stands, before it is written.
  if (Extras && Extras->Upright)
    if (TTifTag* tag = tif->FindTag(274, tsAll)) tag->SetValue(Variant(int32_t(1)));
  if (KeepExif) ReplaceThumbnail(*tif, *output);
  if (xmp) xmp->DescribePicture(output->GetWidth(), output->GetHeight(), WrittenOrientation(*tif));

  // A JPEG of at most a size is made beside its target and takes the
  // target's place only when the whole file, metadata and all, is within
  // that size; otherwise nothing of the target's name changes.
  const bool sized = TargetSize > 1 && dynamic_cast<TJpegGraphic*>(output.get());
  const std::string target = sized ? TargetSizeFileName(Target) : Target;
  bool packetWritten = false;
  for (int attempts = 0;;) {
    const bool existed = FileExists(target);
    packetWritten = false;
    int quality = 0;
    try {
      std::optional<TTempFile> temp;
      if (sized) temp.emplace(CreateTempBeside(Target));
      const std::string into = sized ? temp->Name() : Target;
      if ((KeepExif && tif->HasMetadataToCarry()) || (KeepIPTC && (tif->HasIPTC() || (xmp && xmp->HasProperties())))) {
        try {
          try {
            WriteExifToFile(*tif, xmp.get(), *output, into, true, KeepExif, KeepIPTC, TargetSize);
            packetWritten = KeepIPTC && xmp && xmp->HasProperties();
            quality = tif->SavedQuality;
          } catch (const std::exception&) {
            // A packet the file cannot take (one larger than a segment holds)
            // costs the packet only: the Exif and IPTC still go.
            const bool withPacket = KeepIPTC && xmp && xmp->HasProperties() && WritesMetadata(*output);
            if (!withPacket || !((KeepExif && tif->HasMetadataToCarry()) || (KeepIPTC && tif->HasIPTC()))) throw;
            tif->XMPData.clear();
            WriteExifToFile(*tif, nullptr, *output, into, true, KeepExif, KeepIPTC, TargetSize);
            quality = tif->SavedQuality;
          }
        } catch (const std::exception&) {
          // The picture goes without the metadata its kind or its source
          // cannot give it, still at the size asked for.
          packetWritten = false;
          SaveJpegFile(*output, into, TargetSize, &quality);
          if (KeepIPTC && xmp && xmp->HasProperties() && !WritesMetadata(*output)) {
            SavePacketFor(*xmp, Target);
            packetWritten = true;
          }
        }
      } else {
        SaveJpegFile(*output, into, TargetSize, &quality);
      }
      uint64_t bytes = 0;
      if (sized) {
        // The size save names what it writes ".JPG" unless it is a ".jpg" or
        // ".jpeg" name, the temporary file too.
        const std::string made = TargetSizeFileName(into);
        const TTempFile renamed(made != into ? made : std::string());
        std::error_code ec;
        const auto size = fs::file_size(made, ec);
        if (ec || size > TargetSize) return false;
        WriteWholeFile(target, ReadWholeFile(made));
        bytes = size;
      } else {
        std::error_code ec;
        const auto size = fs::file_size(target, ec);
        if (!ec) bytes = size;
      }
      if (Extras) {
        Extras->Quality = quality;
        Extras->Bytes = bytes;
      }
      if (NotifyShell && FileExists(target)) {
        if (existed) NotifyShellUpdate(target);
        else NotifyShellCreate(target);
      }
      break;
    } catch (const std::exception& e) {
      if (++attempts > Retries)
        throw EImageSaveError(kErrorSaving + Target + DoubleLineBreak + e.what());
    }
  }
  if (packetWritten) StoreSavedPacket(*xmp, target);
  FireImageEvent(OnImageSaved);
  return true;
}

void TImageItem::StoreSavedPacket(TSaveXMPPacket& XMP, const std::string& Target) {
  TCatalogContext* context = ActiveCatalogContext();
  ICatalogServices* services = context ? CatalogServices() : nullptr;
  TObject* packet = XMP.CatalogPacket();
  if (!services || !packet) return;
  // The item itself where it names the file written, so that it takes the
  // entry's in-sync flag.
  TImageItem other;
  TImageItem* written = this;
  if (FileName_ != Target) {
    other.SetFileName(Target);
    other.RefreshFileInfo(true);
    written = &other;
  }
  services->StoreWrittenImageXMP(context, *written, *packet, false);
}

void TImageItem::WriteExifToFile(TTif& Tif, TSaveXMPPacket* XMP, TDibGraphic& Output, const std::string& Target,
                                 bool UpdateSize, bool KeepExif, bool KeepIPTC, uint32_t TargetSize) {
  if (!KeepExif) {
    if (Tif.HasExif()) Tif.RemoveExif();
    // The location goes with the rest of the camera's record.
    Tif.RemoveGPS();
  }
  if (!KeepIPTC) {
    Tif.RemoveIPTC();
    Tif.RemoveXMP();
  }
  const bool writesMetadata = WritesMetadata(Output);
  TSaveXMPPacket* packet = KeepIPTC && XMP && XMP->HasProperties() ? XMP : nullptr;
  if (writesMetadata && packet) {
    // Where a written file of the target's kind takes the packet itself, it
    // replaces the one the document holds, and goes in once.
    const TTempFile temp(CreateTempBeside(Target));
    TImageItem written;
    written.SetFileName(temp.Name());
    if (written.GetWritableXMPFileName() == temp.Name()) {
      Tif.XMPData.clear();
      SaveWithEmbeddedXMP(Tif, *packet, Output, Target, temp.Name(), UpdateSize, TargetSize);
      return;
    }
  }
  // A kind that takes no metadata gets its packet beside it once the picture
  // is written (SaveGraphicToFile), so that a picture never written leaves
  // no packet behind.
  if (!writesMetadata)
    throw EImageSaveError(
        ReplaceFirst(TranslateText("Can not write Exif to this file type %s"), "%s", LowerFileExtension(Target)));
  SaveWithMetadata(Tif, Output, Target, UpdateSize, TargetSize);
  if (packet) SavePacketFor(*packet, Target);
}

void TImageItem::SaveJpegFile(TDibGraphic& Graphic, const std::string& Name, uint32_t TargetSize, int* Quality) {
  if (auto* jpeg = dynamic_cast<TJpegGraphic*>(&Graphic); jpeg && TargetSize > 1)
    if (SaveJpegToTargetSize(*jpeg, Name, TargetSize, nullptr, Quality)) return;
  WriteGraphic(Graphic, Name);
  if (auto* jpeg = dynamic_cast<TJpegGraphic*>(&Graphic); jpeg && Quality) *Quality = jpeg->Quality;
}

bool TImageItem::SaveImageAs(const std::string& Source, const std::string& Profile, int32_t Quality,
                             uint32_t TargetSize, bool KeepExif, bool KeepIPTC, bool NotifyShell,
                             TTiffCompression Compression) {
  const std::string target = FileName_;
  if (IsOnline() && FileExists(target) && HasReadOnlyAttribute(target)) {
    if (AskOnce("saveReadOnly",
                TranslateText("The specified output file name is read only. Would you still like to save the file?"),
                {mbYes, mbNo}, 0) != mrYes)
      return false;
    if (!RemoveReadOnlyAttribute(target)) {
      ShowMessageBox(Variant(TranslateText("Failed to remove the read only flag. The image can not be saved to the "
                                           "specified file name.")),
                     {mbOK}, mtInformation);
      return false;
    }
  }
  const fs::path folder = fs::path(target).parent_path();
  std::error_code ec;
  if (!folder.empty() && !fs::is_directory(folder, ec) && (!fs::create_directories(folder, ec) || ec)) {
    ShowMessageBox(Variant(TranslateText("Failed to access or create the specified folder. The image can not be "
                                         "saved to the specified file name.")),
                   {mbOK}, mtInformation);
    return false;
  }
  const bool loadedHere = Picture_->IsEmpty();
  if (loadedHere) ReloadImage(false, false);
  const TUnloadAtEnd unload(*this, loadedHere);
  // What stands in for a file that could not be read is never saved, least
  // of all over that file.
  if (PictureIsStandIn_)
    throw EImageSaveError(kErrorSaving + target + DoubleLineBreak +
                          TranslateText("The picture could not be read, so it was not saved."));
  if (Quality < 1) {
    const TOptions* options = GetImageModelOptions(*this);
    Quality = options ? options->JPGSaveQuality : kDefaultQuality;
  }
  if (!SaveGraphicToFile(*Picture_, Source, target, KeepExif, KeepIPTC, Quality, TargetSize, 3, NotifyShell,
                         Compression))
    return false;
  if (KeepExif) {
    // A picture turned upright was saved with the source's code: the file now
    // stands upright. Any other picture keeps the code it came with.
    if (PictureUpright_) {
      DropCachedMetadata();
      RemoveMetadataFromCache(target);
      const int32_t code = OrientationCodeOfName(GetExifValue("Orientation"));
      // Absolute angle 0 keeps a mirrored code mirrored; the picture is
      // mirrored back as well, so its code becomes 1 outright.
      if (OrientationIsFlipped(code)) WriteUprightCode(0, 0);
      else AutoRotateByOrientation(this, false, false, 0, nullptr);
      DropCachedMetadata();
    }
    UpdateExifThumbnail(true);
  }
  RefreshFileInfo(true);
  SetColorSpaceTag(Profile, true, Quality);
  // The colour-space tag rewrote the file: its size and stamp are the new ones.
  if (!Trim(Profile).empty()) RefreshFileInfo(true);
  return true;
}

bool TImageItem::SaveImage(int32_t Quality, uint32_t TargetSize, const std::string& Profile, bool KeepExif,
                           bool KeepIPTC, bool NotifyShell, TTiffCompression Compression) {
  return SaveImageAs(FileName_, Profile, Quality, TargetSize, KeepExif, KeepIPTC, NotifyShell, Compression);
}

bool TImageItem::SaveCopyAs(const std::string& Target, bool Reload, const std::string& Profile, int32_t Quality,
                            uint32_t TargetSize, bool KeepExif, bool KeepIPTC, TTiffCompression Compression) {
  if (Target.empty() || !IsSupportedImageFile(Target)) return false;
  if (Picture_->IsEmpty()) Reload = true;
  if (Reload) ReloadImage(false, false);
  const TUnloadAtEnd unload(*this, Reload);
  TImageItem copy;
  copy.SetFileName(Target);
  copy.Picture_ = std::move(Picture_);
  copy.PictureIsStandIn_ = PictureIsStandIn_;
  copy.PictureUpright_ = PictureUpright_;
  Picture_ = std::make_unique<TDibGraphic>();
  // The picture comes back to this item however the save ends.
  struct THandBack {
    TImageItem& from;
    TImageItem& to;
    ~THandBack() {
      to.Picture_ = std::move(from.Picture_);
      from.Picture_ = std::make_unique<TDibGraphic>();
    }
  } handBack{copy, *this};
  return copy.SaveImageAs(FileName_, Profile, Quality, TargetSize, KeepExif, KeepIPTC, true, Compression);
}

void TImageItem::BuildOutputName(const std::string& Folder, bool Unique, std::string& Name) const {
  std::string folder = Folder;
  if (!folder.empty() && folder.back() != '/') folder += '/';
  std::string file = GetFileNameOnly();
  if (LowerFileExtension(file) != ".jpg") file += ".jpg";
  // Made safe before a unique name is taken, so the name taken is the one given.
  Name = folder + SanitizeFileName(file);
  if (Unique) {
    const std::string unique = GetUniqueFileName(Name, -1, "(", ")");
    if (!unique.empty()) Name = unique;
  }
}

void TImageItem::SetColorSpaceTag(const std::string& Profile, bool Embed, int32_t Quality) {
  if (Trim(Profile).empty() || !CanWriteMetadata()) return;
  std::unique_ptr<TTif> tif;
  OpenMetadata(tif);
  tif->EnsureExifPointer();
  TTifTag* tag = tif->FindTag(40961, tsAll);
  if (!tag) {
    tag = tif->Exif()->Tags.Add();
    tag->TagNumber = 40961;
    tag->DataFormat = tdfUnsignedShort;
    tag->SetValue(Variant(int32_t{1}));
  }
  const bool exists = FileExists(Profile);
  std::string name;
  if (exists) GetICCProfileName(Profile, name);
  if (name.empty()) name = Profile;
  if (Quality != -1) {
    const std::string folded = FoldCase(name);
    int32_t space = 1;
    if (Profile == SRGBProfilePath() || folded.find("srgb") != std::string::npos)
      space = 1;
    else if (Profile == AdobeProfilePath() || folded.find("adobergb") != std::string::npos ||
             folded.find("adobe rgb") != std::string::npos)
      space = 65535;  // uncalibrated
    tag->DataFileName.clear();
    tag->SetValue(Variant(space));
  }
  if (Embed && exists) {
    const std::string bytes = ReadWholeFile(Profile);
    tif->SetICCProfile(std::vector<uint8_t>(bytes.begin(), bytes.end()));
  }
  tif->SaveMetadata();
  DropCachedMetadata();
}

bool TImageItem::StripMetadata() {
  if (!CanWriteMetadata()) return false;
  try {
    std::unique_ptr<TTif> tif;
    OpenMetadata(tif);
    const bool removed = (HoldsExifValues(*tif) && tif->RemoveExif()) || tif->RemoveIPTC() || tif->RemoveXMP() ||
                         tif->RemoveGPS();
    if (removed) {
      tif->SaveMetadata();
      DropCachedMetadata();
    }
    return removed;
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace trovisk
