// Where an image item's file and its metadata live, whether its medium is
// present, when the photo was taken.
#include <filesystem>
#include <system_error>

#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "metadata/uztTif.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/SiblingFile.h"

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

std::string CatalogCacheFile(const std::string& Kind, const std::string& GUID) {
  std::string folder = CatalogPath;
  if (folder.empty() || folder.back() != '/') folder += '/';
  const size_t level = CatalogThumbStorageLevel > 0 ? static_cast<size_t>(CatalogThumbStorageLevel) : 0;
  return folder + Kind + "/" + GUID.substr(0, level) + "/" + GUID + ".thm";
}

}  // namespace

bool TImageItem::IsOnline() const {
  if (OfflineMode) return false;
  if (FileName_.empty()) return true;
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
    if (online && MediumSerial_ != 0) online = GetVolumeSerial(FileName_) == static_cast<uint32_t>(MediumSerial_);
  } catch (const std::exception&) {
  }
  return online;
}

std::string TImageItem::GetCachedThumbFileName() const { return CatalogCacheFile("Thumbs", GUID); }
std::string TImageItem::GetCachedMediumFileName() const { return CatalogCacheFile("Medium", GUID); }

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

void TImageItem::OpenMetadata(std::unique_ptr<TTif>& Tif, int32_t SizeLimit,
                              const std::vector<int32_t>* TagFilter) const {
  const std::string name = GetMetadataFileName();
  Tif = std::make_unique<TTif>();
  Tif->FileName = name;
  TTifTags filter;
  if (TagFilter) {
    for (int32_t tag : *TagFilter) filter.Add()->TagNumber = tag;
    if (!filter.FindTag(34665)) filter.Add()->TagNumber = 34665;
  }
  try {
    if (SizeLimit < 0 && !TagFilter) {
      Tif->LoadMetadata(true, false);
    } else {
      // A full read of the same file in the cache serves a narrower one too.
      bool cached = false;
      {
        std::lock_guard lock(MetadataLock());
        cached = Tif->LoadFromCache();
      }
      if (!cached) {
        Tif->MaxTagDataSize = SizeLimit;
        Tif->TagFilter = TagFilter ? &filter : nullptr;
        Tif->UseCache = false;
        Tif->LoadMetadata(true, false);
      }
    }
  } catch (const std::exception&) {
  }
  // The filter lives here only.
  Tif->TagFilter = nullptr;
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

bool TImageItem::IsRawFile() const {
  const std::string ext = LowerExtension(FileName_);
  if (OneOf(ext, {".crw", ".cr2", ".arw", ".sr2", ".erf", ".raf", ".nef", ".orf", ".ord", ".srf", ".dng", ".pef",
                  ".raw", ".mrw", ".x3f", ".dcr"}))
    return true;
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
  return IsSupportedNonImageFile(FileName_) || (MaxLoadFileSize < 0 || FileSize >= MaxLoadFileSize);
}

}  // namespace trovisk
