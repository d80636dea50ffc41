// Where an image item's file and its metadata live, whether its medium is
// present, when the photo was taken.
#include <algorithm>
#include <filesystem>
#include <system_error>

#include <sys/stat.h>
#include <unistd.h>

#include "foundation/FormatSettings.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "imaging/meta/EnRawGr.h"
#include "metadata/TagDictionary.h"
#include "objectmodel/OMPropEngine.h"
#include "metadata/TagTables.h"
#include "foundation/uPublic.h"
#include "metadata/uztTif.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/SiblingFile.h"
#include "xmp/uXMP.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

// The tags a photo date and the picture's size are read from.
const std::vector<int32_t> kDateTags{36867, 37521, 36868, 37522, 306, 37520, 274, 256, 257, 40962, 40963, 700};

std::string LowerExtension(const std::string& FileName) { return LowerFileExtension(FileName); }

bool OneOf(const std::string& Extension, std::initializer_list<const char*> List) {
  for (const char* e : List)
    if (Extension == e) return true;
  return false;
}

// The error_code overload turns a failing lookup, such as an unreachable path, into false instead
// of an exception, so callers can test names of absent media without a try block. An empty name is
// false too, which covers the empty names the cache helpers return.
bool IsFile(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && fs::is_regular_file(Name, ec);
}

// Rewrites put a new file beside the old one: a file is read-only when it or
// its folder cannot be written, or when its owner took away its write
// permission (which a user the system lets write anything, root, would
// otherwise not see).
bool IsReadOnlyFile(const std::string& Name) {
  struct stat st {};
  if (::stat(Name.c_str(), &st) == 0 && (st.st_mode & S_IWUSR) == 0) return true;
  // A file that does not exist fails this test and so counts as read-only. Callers that may hold
  // the name of a sidecar not yet written ask IsFile first.
  if (::access(Name.c_str(), W_OK) != 0) return true;
  // A bare file name has no parent path, so the working directory is tested in its place.
  const fs::path folder = fs::path(Name).has_parent_path() ? fs::path(Name).parent_path() : fs::path(".");
  return ::access(folder.c_str(), W_OK) != 0;
}

// Swaps the extension or appends one. A dot counts only behind the last slash: "/a/IMG_1.CR2" with
// ".xmp" gives "/a/IMG_1.xmp", while "/a.b/photo" gives "/a.b/photo.xmp" and leaves the folder
// name alone.
std::string WithExtension(const std::string& FileName, const std::string& Extension) {
  const size_t slash = FileName.rfind('/');
  const size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return FileName + Extension;
  return FileName.substr(0, dot) + Extension;
}

// The XMP file beside the cached thumbnail; none for an item without one.
std::string OfflineXMPFileName(const std::string& CachedThumb) {
  return CachedThumb.empty() ? std::string() : WithExtension(CachedThumb, ".xmp");
}

// The picture's sidecar as it lies beside it, in whatever letter case
// ("IMG_1.XMP"); the name a new one gets when there is none.
std::string SidecarName(const std::string& FileName) {
  std::string sidecar = FindSiblingIgnoringCase(FileName, ".xmp");
  return sidecar.empty() ? WithExtension(FileName, ".xmp") : sidecar;
}

}  // namespace

// Accepts either 32 hex digits or the 38-character form with braces and dashes. With the opening
// brace at index 0, the groups of 8, 4, 4, 4 and 12 digits put the dashes at 9, 14, 19 and 24.
// Nothing else passes, so no slash or dot from a GUID can enter the path CatalogCacheFile builds.
bool IsCatalogCacheGUID(std::string_view GUID) {
  auto hex = [](char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); };
  if (GUID.size() == 32) return std::all_of(GUID.begin(), GUID.end(), hex);
  if (GUID.size() != 38 || GUID.front() != '{' || GUID.back() != '}') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    if (dash ? GUID[i] != '-' : !hex(GUID[i])) return false;
  }
  return true;
}

// Builds the cache path, or an empty name when the GUID is malformed, which callers take as no
// cached file. With CatalogPath "/cat", Kind "Thumbs" and a storage level of 2, a GUID starting
// "3F" lands in "/cat/Thumbs/3F/". A braced GUID counts its brace as a character, so its folder
// there starts with "{".
std::string CatalogCacheFile(const std::string& Kind, const std::string& GUID) {
  if (!IsCatalogCacheGUID(GUID)) return {};
  std::string name = CatalogPath;
  if (name.empty() || name.back() != '/') name += '/';
  name += Kind + "/";
  if (CatalogThumbStorageLevel > 0) name += GUID.substr(0, static_cast<size_t>(CatalogThumbStorageLevel)) + "/";
  return name + GUID + ".thm";
}

// Decides whether the file's medium is the one recorded, not whether the file exists. A fixed
// drive only has to be readable; another medium must also carry the recorded label, compared
// without case, and the recorded serial if there is one. An item without a file name counts as
// online unless OfflineMode is set.
bool TImageItem::IsOnline() const {
  if (OfflineMode) return false;
  if (FileName_.empty()) return true;
  // This first value is the answer if a volume query throws before a later line changes it: a
  // fixed drive is then taken as present, another medium as absent.
  bool online = MediumType_ == mtFixed;
  try {
    bool removable = false;
    TVolumeInformation info;
    const bool readable = GetDriveVolumeInfo(FileName_, removable, info);
    if (MediumType_ == mtFixed) return readable;
    online = readable && (info.SerialNumber != 0 || !info.FileSystemName.empty());
    if (online) {
      std::string label;
      GetVolumeLabel(FileName_, label);
      online = FoldCase(label) == FoldCase(MediumName_);
    }
    // A serial of 0 means none was recorded, so the label alone decides. The cast undoes the
    // signed storage: a serial of 0x9A000000 is held as a negative number and would not match the
    // unsigned value otherwise.
    if (online && MediumSerial_ != 0) online = GetVolumeSerial(FileName_) == static_cast<uint32_t>(MediumSerial_);
  } catch (const std::exception&) {
  }
  return online;
}

std::string TImageItem::GetCachedThumbFileName() const { return CatalogCacheFile("Thumbs", GUID); }
std::string TImageItem::GetCachedMediumFileName() const { return CatalogCacheFile("Medium", GUID); }

// Picks the file whose metadata stand for the item. Offline that is the cached thumbnail. Online a
// ".jpg" speaks for itself, and for other types a ".THM" sibling is taken, but only if it can be
// read and really holds metadata. The sibling is opened on each call for this test, so the method
// costs more than its name suggests.
std::string TImageItem::GetMetadataFileName() const {
  if (!IsOnline()) return GetCachedThumbFileName();
  if (LowerExtension(FileName_) == ".jpg") return FileName_;
  const std::string thumb = FindSiblingIgnoringCase(FileName_, ".THM");
  if (thumb.empty() || thumb == FileName_) return FileName_;
  try {
    TTif tif;
    tif.FileName = thumb;
    tif.MaxTagDataSize = 512;
    tif.UseCache = false;
    tif.LoadMetadata(true, true);
    if (tif.HasMetadata()) return thumb;
  } catch (const std::exception&) {
  }
  return FileName_;
}

// Loads metadata into a fresh object, and on return Tif holds one even when reading failed, so
// callers may use it without a null test and simply find no values. A negative SizeLimit without a
// filter means a full read; any other combination asks for a narrower one.
void TImageItem::OpenMetadata(std::unique_ptr<TTif>& Tif, int32_t SizeLimit,
                              const std::vector<int32_t>* TagFilter) const {
  const std::string name = GetMetadataFileName();
  Tif = std::make_unique<TTif>();
  Tif->FileName = name;
  TTifTags filter;
  if (TagFilter) {
    for (int32_t tag : *TagFilter) filter.Add()->TagNumber = tag;
    // Tags such as 36867 sit in the Exif directory, which is reached through pointer tag 34665. A
    // filter without the pointer would shut them out, so it is added unless the caller already
    // listed it.
    if (!filter.FindTag(34665)) filter.Add()->TagNumber = 34665;
  }
  try {
    if (SizeLimit < 0 && !TagFilter) {
      Tif->LoadMetadata(true, false);
    } else {
      // A full read of the same file in the cache serves a narrower one too.
      bool cached = false;
      {
        // The lock covers the cache lookup alone and is released before the slower read from disk.
        std::lock_guard lock(MetadataLock());
        cached = Tif->LoadFromCache();
      }
      if (!cached) {
        Tif->MaxTagDataSize = SizeLimit;
        Tif->TagFilter = TagFilter ? &filter : nullptr;
        // A limited or filtered read is kept apart from the shared cache, where a later caller
        // wanting the full metadata could be given the partial set.
        Tif->UseCache = false;
        Tif->LoadMetadata(true, false);
      }
    }
  } catch (const std::exception&) {
  }
  // The filter lives here only.
  Tif->TagFilter = nullptr;
  // If the loaded object now names another file than the one asked for, it is dropped and the
  // wanted file is read in full, with neither limit nor filter.
  if (Tif->FileName != name) {
    Tif = std::make_unique<TTif>();
    Tif->FileName = name;
    try {
      Tif->LoadMetadata(true, false);
    } catch (const std::exception&) {
    }
  }
}

void TImageItem::CloseMetadata(std::unique_ptr<TTif>& Tif) { Tif.reset(); }

// Takes the date from the metadata and falls back to the file's write time. The fallback needs the
// medium, so an offline item whose cached thumbnail has no date gives 0, the value for an unknown
// date.
double TImageItem::LookupPhotoDate() const {
  double date = 0;
  try {
    std::unique_ptr<TTif> tif;
    OpenMetadata(tif, -1, &kDateTags);
    date = tif->GetDateTaken();
  } catch (const std::exception&) {
    date = 0;
  }
  if (date == 0 && IsOnline()) date = GetFileWriteTime(FileName_);
  return date;
}

bool TImageItem::IsJpegFile() const {
  return OneOf(LowerExtension(FileName_), {".jpg", ".jpeg", ".jpe", ".thm"});
}

// Goes from the cheapest test to the dearest: the extension, then the class of a picture already
// loaded, and only for TIFF names the camera model, which means opening the metadata. IsPlainTiff
// rests on this answer, and through it CanWriteMetadata.
bool TImageItem::IsRawFile() const {
  const std::string ext = LowerExtension(FileName_);
  if (OneOf(ext, {".crw", ".cr2", ".arw", ".sr2", ".erf", ".raf", ".nef", ".orf", ".ord", ".srf", ".dng", ".pef",
                  ".raw", ".mrw", ".x3f", ".dcr"}))
    return true;
  if (Picture_ && !Picture_->IsEmpty() && IsGraphicOfClass(Picture_.get(), RawGraphicClass())) return true;
  if (OneOf(ext, {".tif", ".tiff"})) {
    // That camera wrote its RAW files as TIFF.
    try {
      const std::vector<int32_t> model{272};
      std::unique_ptr<TTif> tif;
      OpenMetadata(tif, -1, &model);
      std::string text;
      tif->GetModel(text);
      return text == "Canon EOS-1DS";
    } catch (const std::exception&) {
    }
  }
  return false;
}

bool TImageItem::IsPlainTiff() const { return OneOf(LowerExtension(FileName_), {".tif", ".tiff"}) && !IsRawFile(); }
bool TImageItem::IsNef() const { return LowerExtension(FileName_) == ".nef"; }
bool TImageItem::IsDNG() const { return LowerExtension(FileName_) == ".dng"; }
bool TImageItem::IsSaveable() const { return IsWritableImageFile(FileName_); }

bool TImageItem::IsNonImage() const {
  return IsSupportedNonImageFile(FileName_) || IsGraphicOfClass(Picture_.get(), NonImageGraphicClass()) ||
         static_cast<int64_t>(FileSize) >= MaxLoadFileSize;
}

// Records what IsOnline later compares. While the medium is absent nothing changes, so the old
// label and serial stay available to recognise it when it returns. Both are cleared before being
// filled, so an item moved to a fixed drive does not keep those of its former medium.
void TImageItem::RefreshMediumInfo() {
  if (!IsOnline()) return;
  bool removable = false;
  TVolumeInformation info;
  if (!GetDriveVolumeInfo(FileName_, removable, info)) removable = IsRemovableDrive(FileName_);
  MediumType_ = removable ? mtSwapable : mtFixed;
  MediumName_.clear();
  MediumSerial_ = 0;
  if (removable) {
    GetVolumeLabel(FileName_, MediumName_);
    MediumSerial_ = static_cast<int32_t>(GetVolumeSerial(FileName_));
  }
}

// Renews the medium first, then size, stamp and dimensions. QuickOnly stops before the metadata
// are opened, so ImageSize may be left empty until GetDimensionsText fills it.
void TImageItem::RefreshFileInfo(bool QuickOnly) {
  RefreshMediumInfo();
  if (!IsOnline()) return;
  FileSize = GetFileSizeByName(FileName_);
  // The stamp comes from the file the metadata are written to, which may be a sidecar, so an edit
  // that touches only the sidecar changes the stamp as well.
  FileStamp = GetFileWriteTime(GetStampFileName());
  if (IsJpegFile() || !Picture_ || Picture_->IsEmpty()) ImageSize.clear();
  // A RAW picture decoded fully (not as its embedded preview) gives its size.
  else if (const auto* raw = dynamic_cast<const TRawGraphic*>(Picture_.get()); raw && raw->Developed())
    ImageSize = std::to_string(raw->Width()) + "x" + std::to_string(raw->Height());
  if (QuickOnly || !IsFile(FileName_)) return;
  try {
    std::unique_ptr<TTif> tif;
    OpenMetadata(tif, 512, &kDateTags);
    // The held date is wiped before GetPhotoDate is asked, so that a date from before the refresh
    // cannot be the answer.
    PhotoDate_ = 0;
    GetPhotoDate();
    if (ImageSize.empty()) tif->GetImageDimensions(ImageSize);
  } catch (const std::exception&) {
  }
}

// Names the place for XMP: a writable "photo.jpg" takes it inside itself, "IMG_1.CR2" gets
// "IMG_1.xmp" beside it, and an offline item uses the file next to its cached thumbnail. A ".thm"
// is passed over in favour of the sidecar even when it can be written.
std::string TImageItem::GetXMPFileName() const {
  if (!IsOnline()) return OfflineXMPFileName(GetCachedThumbFileName());
  const std::string metadata = GetMetadataFileName();
  if (CanWriteMetadata() && LowerExtension(metadata) != ".thm") return metadata;
  return SidecarName(FileName_);
}

// Steps down from the preferred file to the sidecar and then to the XMP file in the catalog cache.
// Only files that exist are tested, because a sidecar still to be created would count as
// read-only. The last step gives an empty name when the item has no valid GUID.
std::string TImageItem::GetWritableXMPFileName() const {
  std::string name = GetXMPFileName();
  if (IsOnline() && IsFile(name) && IsReadOnlyFile(name)) {
    name = SidecarName(FileName_);
    if (IsFile(name) && IsReadOnlyFile(name)) name = OfflineXMPFileName(GetCachedThumbFileName());
  }
  return name;
}

std::string TImageItem::GetStampFileName() const {
  const std::string name = GetWritableXMPFileName();
  if (IsOnline() && !IsFile(name)) return FileName_;
  return name;
}

// The read-only test looks at the file that holds the metadata, which may be the companion. So a
// ".crw" with a usable ".THM" beside it can be written, while a ".nef" without one cannot.
bool TImageItem::CanWriteMetadata() const {
  if (!IsOnline()) return false;
  const std::string metadata = GetMetadataFileName();
  if (IsReadOnlyFile(metadata)) return false;
  const std::string ext = LowerExtension(FileName_);
  return IsJpegFile() || IsPlainTiff() || LowerExtension(metadata) == ".thm" || ext == ".dng" || ext == ".psd";
}

// Returns "WIDTHxHEIGHT" and keeps it in ImageSize. A RAW file is asked again on each call, since
// the stored size may be that of a decoded preview. The loaded picture's own size is the last
// resort, used when the metadata gave none.
std::string TImageItem::GetDimensionsText() {
  if (ImageSize.empty() || ImageSize == "0x0" || IsRawFile()) {
    try {
      static const std::vector<int32_t> kSizeTags{271, 272, 274, 256, 257, 40962, 40963};
      std::unique_ptr<TTif> tif;
      OpenMetadata(tif, 1024, &kSizeTags);
      tif->GetImageDimensions(ImageSize);
    } catch (const std::exception&) {
    }
  }
  if (ImageSize.empty() && Picture_ && !Picture_->IsEmpty())
    ImageSize = std::to_string(Picture_->Width()) + "x" + std::to_string(Picture_->Height());
  return ImageSize;
}

// Reads just the one tag when Name is found in the Exif table. The ISO and lens names, and any
// name the table lacks, need the unfiltered read. Offline items and failed reads give an empty
// text.
std::string TImageItem::GetExifValue(const std::string& Name) const {
  if (!IsOnline()) return {};
  try {
    std::unique_ptr<TTif> tif;
    const std::string folded = FoldCase(Name);
    TTagEntry entry;
    if (folded != "iso" && folded != "isospeedratings" && folded != "lensinformation" &&
        FindTagEntryByName(ExifTagTable, Name, entry)) {
      const std::vector<int32_t> filter{entry.TagNumber};
      OpenMetadata(tif, -1, &filter);
    } else {
      OpenMetadata(tif);
    }
    std::string text;
    tif->GetTagTextByName(Name, tsAll, text);
    return text;
  } catch (const std::exception&) {
    return {};
  }
}

// The summary is kept until a reload clears it. An empty result is not remembered as such, so a
// file without Exif is read again on the next call.
std::string TImageItem::GetExifSummary() {
  if (!ExifSummary.empty()) return ExifSummary;
  try {
    std::vector<int32_t> filter;
    for (const TTagEntry& entry : ExifTagTable) filter.push_back(entry.TagNumber);
    std::unique_ptr<TTif> tif;
    OpenMetadata(tif, 512, &filter);
    tif->GetSummary(" ", false, ExifSummary);
  } catch (const std::exception&) {
    ExifSummary.clear();
  }
  return ExifSummary;
}

bool TImageItem::HasExif() const {
  if (!IsOnline()) return false;
  try {
    static const std::vector<int32_t> kPointer{34665};
    std::unique_ptr<TTif> tif;
    OpenMetadata(tif, 5120, &kPointer);
    return tif->HasExif();
  } catch (const std::exception&) {
    return false;
  }
}

std::string TImageItem::GetFileSizeText() const {
  std::string text;
  FormatByteSize(0, true, text, FileSize);
  return text;
}

// Tries the offline notice, the stored text, the catalog's text and at last a text built from the
// file. The notice is returned without being stored, so the normal text appears once the medium is
// back. Names and values are escaped before they join the markup.
std::string TImageItem::GetInfoText() {
  if (!IsOnline()) {
    std::string text = TranslateText("Disk or medium where this image is stored can not be accessed.<br><br>Please "
                                "insert/attach medium or drive \"<font color=\"#FF0000\"><b>%s</b></font>\" first.");
    const size_t at = text.find("%s");
    if (at != std::string::npos) text.replace(at, 2, HtmlEscaped(MediumName_));
    return text;
  }
  if (!InfoText.empty()) return InfoText;
  if (const TCatalogInfoTextSource catalog = CatalogInfoTextSource()) {
    std::string text;
    bool open = false;
    try {
      open = catalog(*this, text);
    } catch (const std::exception&) {
      // A failed expansion shows no text rather than the file's.
      open = true;
      text.clear();
    }
    if (open) {
      InfoText = text;
      return InfoText;
    }
  }
  const std::string summary = GetExifSummary();
  const std::string summaryPart =
      !summary.empty() ? "<font color=\"#00AA00\"><b>" + HtmlEscaped(summary) + "</b></font>"
                       : "<font color=\"#AA0000\"><i>" + TranslateText("No Exif info available") + "</i></font>";
  std::string source;
  ShortenText(FileName_, 65, false, source, "...");
  std::string text = TranslateText("Source") + "<ind x=\"90\"><b>" + HtmlEscaped(source) + "</b><br>";
  text += TranslateText("Photo Date/Time") + "<ind x=\"90\"><b>" + DateTimeToStr(GetPhotoDate()) + "</b><br>";
  if (FileSize != 0) text += TranslateText("Size") + "<ind x=\"90\"><b>" + GetFileSizeText() + "</b><br>";
  const std::string dimensions = GetDimensionsText();
  if (!dimensions.empty() && dimensions != "0x0")
    text += TranslateText("Dimensions") + "<ind x=\"90\"><b>" + HtmlEscaped(dimensions) + "</b><br>";
  text += "<br>" + summaryPart;
  InfoText = text;
  return InfoText;
}

// Setting an empty text also forgets the dimensions, so the next GetInfoText measures the file
// again instead of repeating the old size.
void TImageItem::SetInfoText(const std::string& Text) {
  InfoText = Text;
  if (Text.empty()) ImageSize.clear();
}

bool TImageItem::HasWavFile() const { return IsOnline() && !FindSiblingIgnoringCase(FileName_, ".WAV").empty(); }

// Goes through the XMP and the IPTC mappings and sets each property mapped to the field, so one
// value can fill several. Field names match without case and namespaces exactly, with an empty
// NameSpace matching any. A property that throws is skipped and the rest are still set.
void TImageItem::SetMappedField(const std::string& NameSpace, const std::string& MetaField, const std::string& Value,
                                bool OnlyIfEmpty) {
  const std::string wanted = FoldCase(MetaField);
  for (TImageMetaMappings* rows : {XMPFieldMappings(), IPTCFieldMappings()}) {
    if (!rows) continue;
    for (int i = 0; i < rows->Count(); ++i) {
      const TImageMetaMapping* row = rows->GetItem(i);
      if (FoldCase(row->MetaField) != wanted || (!NameSpace.empty() && row->NameSpace != NameSpace)) continue;
      TOMProp* prop = PropEngine()->FindPropOf(this, row->ImageField);
      if (!prop) continue;
      try {
        if (OnlyIfEmpty && !prop->GetText(this).empty()) continue;
        prop->SetValue(nullptr, this, Variant(Value));
      } catch (const std::exception&) {
      }
    }
  }
}

namespace {

// A field takes a language alternative's default item (or its first), the
// items of another array joined by ",", else the value's text.
std::string MappedValueText(const TMacroParam& P) {
  std::string text;
  if (P.ParamType == ptAlternative && P.Qualifiers->Count() == 0 && P.ArrayContent->Count() > 0) {
    const TMacroParam* item = P.ArrayContent->FindByQualifier(Variant("x-default"), false);
    (item ? item : P.ArrayContent->GetItem(0))->GetValueText(text);
  } else {
    P.GetValueText(text);
  }
  return text;
}

}  // namespace

// Overwrites mapped fields with the packet's values; a property missing from the packet leaves its
// field as it was.
void TImageItem::ReadMappedFieldsFromXMP(const TXMP* XMP) {
  TImageMetaMappings* rows = XMPFieldMappings();
  if (!XMP || !rows) return;
  for (int i = 0; i < rows->Count(); ++i) {
    const TImageMetaMapping* row = rows->GetItem(i);
    // Found by namespace whatever prefix the packet used; the row names the
    // field, so "ps:Headline" of the photoshop namespace fills it too.
    if (const TMacroParam* p = XMP->FindProperty(row->NameSpace, row->MetaField))
      SetMappedField(row->NameSpace, row->MetaField, MappedValueText(*p), false);
  }
}

void TImageItem::DropCachedMetadata() const { RemoveMetadataFromCache(GetMetadataFileName()); }

TImageCollection* TImageItem::GetCollection() const {
  auto* list = dynamic_cast<TImageItems*>(Collection());
  return list ? list->OwnerCollection : nullptr;
}

}  // namespace trovisk
