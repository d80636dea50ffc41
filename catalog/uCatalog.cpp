// Catalog items: their values, their rows, and the moves between catalog
// items and image items.
#include "catalog/uCatalog.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <system_error>

#include "foundation/omPublic.h"
#include "foundation/omPublicText.h"
#include "model/uWallSchedUsers.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

namespace fs = std::filesystem;

// Carries the values of a catalogued picture between a database row, the published properties of a
// catalog item, and an image item. ReadRecord fills the properties through TRow, which turns each
// column into the wanted type and replaces what it cannot convert with an empty value.
// AssignFromImageItem and AssignToImageItem copy in the two directions, with the user fields
// shifted by one place. Questions about the file itself go to a temporary image item built by
// FileImage. Definition and ImageDescription exist only from AfterConstruction to
// BeforeDestruction, so rows and assignments need an item between those two steps.
TROVISK_PUBLISHED(TBaseCatalogItem)
TROVISK_PUBLISHED(TBaseCatalogItems)

TROVISK_PUBLISHED(TCatalogItem,
  Published("FileName", &TCatalogItem::FileName),
  Published("DateTimeStamp", &TCatalogItem::DateTimeStamp).AsDate(),
  Published("FileSize", &TCatalogItem::FileSize),
  Published("FileStamp", &TCatalogItem::FileStamp).AsDate(),
  Published("Rating", &TCatalogItem::Rating),
  Published("ztLabel", &TCatalogItem::ztLabel),
  Published("MediumType", &TCatalogItem::MediumType),
  Published("MediumName", &TCatalogItem::MediumName),
  Published("MediumSerial", &TCatalogItem::MediumSerial),
  Published("ImageName", &TCatalogItem::ImageName),
  Published("ImageDescription", &TCatalogItem::ImageDescription),
  Published("UDF1", &TCatalogItem::UDF1),
  Published("UDF2", &TCatalogItem::UDF2),
  Published("UDF3", &TCatalogItem::UDF3),
  Published("UDF4", &TCatalogItem::UDF4),
  Published("UDF5", &TCatalogItem::UDF5),
  Published("ThumbFile", &TCatalogItem::ThumbFile),
  Published("SmallFile", &TCatalogItem::SmallFile),
  Published("MediumFile", &TCatalogItem::MediumFile),
  Published("PlaceHolders", &TCatalogItem::PlaceHolders),
  Published("UserGUID", &TCatalogItem::UserGUID),
  Published("VersionCount", &TCatalogItem::VersionCount),
  Published("PropCount", &TCatalogItem::PropCount),
  Published("IsVersion", &TCatalogItem::IsVersion),
  Published("InSync", &TCatalogItem::InSync),
  Published("Bookmark", &TCatalogItem::Bookmark),
  Published("Definition", &TCatalogItem::Definition),
  Published("Data", &TCatalogItem::Data).NotStored())

TROVISK_PUBLISHED(TCatalogItems,
  Published("LastSort", &TCatalogItems::LastSort),
  Published("LastSortOrder", &TCatalogItems::LastSortOrder))

namespace {

// A field of the row as the property it goes to wants it. Columns a view
// computes carry no declared type, so a date or a flag may come as a plain
// number (or, written by another tool, as text): the property's type
// decides. A column the row lacks reads as Null.
class TRow {
public:
  // The record is borrowed, so a TRow must not outlive it. A null record is allowed and behaves
  // like a row without columns.
  explicit TRow(TDBXOMDataSet* Record) : record_(Record) {}

  bool Has(std::string_view Name) const { return record_ && record_->HasField(Name); }
  Variant Value(std::string_view Name) const { return Has(Name) ? record_->FieldByName(Name) : Variant::Null(); }
  bool IsNull(std::string_view Name) const { return Value(Name).IsEmptyOrNull(); }

  std::string Text(std::string_view Name) const {
    const Variant v = Value(Name);
    if (v.IsEmptyOrNull()) return {};
    try {
      return v.AsString();
    } catch (const std::exception&) {
      // A value that has no text form reads as empty, so one odd column does not abort the reading
      // of the whole row.
      return {};
    }
  }

  // Numbers, date-times and flags; Null and what is no number give 0.
  double Number(std::string_view Name) const {
    const Variant v = Value(Name);
    if (v.IsEmptyOrNull()) return 0;
    if (v.IsString()) {
      const std::string text = Trim(v.AsString());
      if (text.empty()) return 0;
      char* end = nullptr;
      // strtod reports overflow through errno but never resets it, so an old error would otherwise
      // reject a good number. The whole trimmed text must be a number: " 12 " gives 12, while
      // "12abc" stops at the "a" and gives 0, as do "1e999" and "nan".
      errno = 0;
      const double d = std::strtod(text.c_str(), &end);
      return end && *end == '\0' && errno == 0 && std::isfinite(d) ? d : 0;
    }
    try {
      const double d = v.IsBoolean() ? (v.AsBoolean() ? 1.0 : 0.0) : v.AsDouble();
      return std::isfinite(d) ? d : 0;
    } catch (const std::exception&) {
      return 0;
    }
  }

  // The low 32 bits, as a serial number or a size of 32 bits keeps them.
  uint32_t Bits32(std::string_view Name) const {
    const double d = Number(Name);
    // Converting a double outside the int64_t range is undefined, and 9.2e18 lies just below its
    // limit of about 9.223e18. Larger magnitudes give 0.
    if (!(std::fabs(d) < 9.2e18)) return 0;
    // Going through 64 bits drops the fraction and then wraps modulo 2^32: both 4294967295 and -1
    // give 0xFFFFFFFF, which Int returns as -1, so a serial stored signed or unsigned reads the
    // same.
    return static_cast<uint32_t>(static_cast<int64_t>(d));
  }
  int32_t Int(std::string_view Name) const { return static_cast<int32_t>(Bits32(Name)); }
  bool IsOne(std::string_view Name) const { return Number(Name) == 1; }

  // Null, zero, empty text and the name mtFixed mean a fixed medium; any other text or number
  // counts as swapable.
  TMediumType Medium(std::string_view Name) const {
    const Variant v = Value(Name);
    if (v.IsEmptyOrNull()) return mtFixed;
    if (v.IsString()) {
      const std::string text = Trim(v.AsString());
      if (text.empty() || text == "0" || SameText(text, "mtFixed")) return mtFixed;
      return mtSwapable;
    }
    return Number(Name) == 0 ? mtFixed : mtSwapable;
  }

private:
  TDBXOMDataSet* record_;
};

}  // namespace

// ---- TCatalogItem ----

TCatalogItem::TCatalogItem() = default;
TCatalogItem::~TCatalogItem() = default;

void TCatalogItem::AfterConstruction() {
  // The owned parts are made before the inherited step and, in BeforeDestruction, released after
  // it, so whatever the inherited steps run finds them in place.
  Definition = Make<TCatalogItemProps>();
  ImageDescription = Make<TStrings>();
  TBaseCatalogItem::AfterConstruction();
}

void TCatalogItem::BeforeDestruction() {
  TBaseCatalogItem::BeforeDestruction();
  ThumbStream_.clear();
  Definition.reset();
  ImageDescription.reset();
}

void TCatalogItem::DefineProperties(TFiler& Filer) {
  TBaseCatalogItem::DefineProperties(Filer);
  // Bytes read are added to the stream rather than replacing it, so reading into an item that
  // already holds a thumbnail leaves both in a row.
  Filer.DefineBinaryProperty(
      "ThumbStream", [this](const std::string& Bytes) { ThumbStream_ += Bytes; }, [this] { return ThumbStream_; },
      true);
  Filer.DefineBinaryProperty(
      "MiniThumbStream", [](const std::string&) {}, [] { return std::string(); }, true);
}

void TCatalogItem::ReadRecord(TDBXOMDataSet* Record) {
  TBaseCatalogItem::ReadRecord(Record);
  const TRow row(Record);
  // The presence of the column decides, not its value: a row whose DateCreated is Null is still a
  // version. The choice also selects the date and name columns and the branch below. A version row
  // leaves the owner, description, user fields and hot state as they were, and an item row leaves
  // PlaceHolders alone.
  const bool version = row.Has("DateCreated");
  GUID = row.Text("GUID");
  FileName = ResolveStoredFileName(row.Text("FileName"));
  DateTimeStamp = row.Number(version ? "DateCreated" : "DateTimeStamp");
  MediumType = row.Medium("MediumType");
  MediumName = row.Text("MediumName");
  MediumSerial = row.Int("MediumSerial");
  ImageName = row.Text(version ? "VersionName" : "ImageName");
  FileSize = row.Bits32("FileSize");
  FileStamp = row.Number("FileStamp");
  // Null gives 0 and a negative rating is raised to 0.
  Rating = std::max(row.Int("Rating"), 0);
  ztLabel = row.Text("ztLabel");
  if (version) {
    // The kinds in the property's text form ("phtNone,phtAlbumDisplay";
    // "[]" and Null: none); a name no kind has reads as none.
    PlaceHolders = {};
    if (const std::string kinds = row.Text("ztPlaceHolder"); !kinds.empty()) {
      try {
        SetPropValue(*this, "PlaceHolders", Variant(kinds));
      } catch (const std::exception&) {
        PlaceHolders = {};
      }
    }
  } else {
    // A missing column counts as Null here too. Such an item is given to the current user, or to
    // nobody when there is none.
    if (row.IsNull("UserGUID")) {
      TztUser* user = CurrentUser();
      UserGUID = user ? user->GUID : std::string();
    } else {
      UserGUID = row.Text("UserGUID");
    }
    ImageDescription->Clear();
    if (!row.IsNull("ImageDescription")) ImageDescription->SetText(row.Text("ImageDescription"));
    UDF1 = row.Text("UDF1");
    UDF2 = row.Text("UDF2");
    UDF3 = row.Text("UDF3");
    UDF4 = row.Text("UDF4");
    UDF5 = row.Text("UDF5");
    // Without the column the state keeps its value, -1 on a fresh item, and AssignToImageItem then
    // leaves the image's own mark untouched. A Null in the column gives 0.
    if (row.Has("HotItem")) HotState_ = row.Number("HotItem") != 0 ? 1 : 0;
  }
  VersionCount = row.Int("ztVersionCount");
  PropCount = row.Int("ztPropCount");
  IsVersion = row.Number("ztMainVersion") > 0;
  InSync = row.IsOne("ztInSync");
  Bookmark = row.IsOne("ztBookmark");
}

void TCatalogItem::AssignFromImageItem(TImageItem* ImageItem, bool TakeThumbnail) {
  if (!ImageItem) return;
  // Whether the thumbnail is taken is decided on the values as they were.
  bool take = false;
  // This must run before the assignments below: once FileStamp has been copied the two stamps are
  // equal and a changed picture would go unnoticed.
  if (TakeThumbnail) {
    if (ImageItem->IsOnline()) {
      std::error_code ec;
      const std::string thumb = GetThumbFileName();
      const uint64_t size = thumb.empty() ? 0 : fs::file_size(thumb, ec);
      // A thumbnail file that is missing or cannot be measured counts as 0 bytes, so any thumbnail
      // data then differs from it. With equal stamps, 5000 bytes of data against a 5000 byte file
      // are not taken, but 5200 against 5000 are.
      const uint64_t filed = ec ? 0 : size;
      const bool changed = FileStamp != ImageItem->FileStamp || ImageItem->ThumbData.size() != filed;
      take = changed && !ImageItem->ThumbData.empty();
    } else {
      take = !ImageItem->ThumbData.empty();
    }
  }
  FileName = ImageItem->GetFileName();
  {
    // The photo date from the file, not from the catalog: only this thread
    // loses the context meanwhile.
    TCatalogContextSuspension suspended;
    DateTimeStamp = ImageItem->GetPhotoDate();
  }
  FileSize = ImageItem->FileSize;
  FileStamp = ImageItem->FileStamp;
  MediumType = ImageItem->GetMediumType();
  MediumName = ImageItem->GetMediumName();
  MediumSerial = ImageItem->GetMediumSerial();
  ImageName = ImageItem->GetImageName();
  ImageDescription->Assign(*ImageItem->ImageDescription);
  UDF1 = ImageItem->UDF1;
  // UDF2 holds the image size here, so the image's UDF2 to UDF4 move up to UDF3 to UDF5.
  // AssignToImageItem undoes the same shift; change both together.
  UDF2 = ImageItem->ImageSize;
  UDF3 = ImageItem->UDF2;
  UDF4 = ImageItem->UDF3;
  UDF5 = ImageItem->UDF4;
  UserGUID = ImageItem->UserGUID;
  HotState_ = ImageItem->GetHotItem() ? 1 : 0;
  Bookmark = ImageItem->Bookmark;
  if (take) {
    // SaveThumbnail gets the image's bytes directly, and the item's own stream ends up empty
    // whether or not the file was written, so no older thumbnail lingers in it.
    ThumbStream_.clear();
    if (SaveThumbnail(&ImageItem->ThumbData)) ThumbStream_.clear();
  }
}

void TCatalogItem::AssignToImageItem(TImageItem* ImageItem, bool LoadThumbnail) {
  if (!ImageItem) return;
  if (LoadThumbnail && ImageItem->ThumbData.empty()) {
    try {
      // The class name is needed because the bool parameter LoadThumbnail hides the method of the
      // same name.
      TCatalogItem::LoadThumbnail(&ImageItem->ThumbData);
    } catch (...) {
      // the values come over all the same
    }
  }
  ImageItem->GUID = GUID;
  ImageItem->SetFileName(FileName);
  ImageItem->SetMediumType(MediumType);
  ImageItem->SetMediumName(MediumName);
  ImageItem->SetMediumSerial(MediumSerial);
  ImageItem->FileStamp = FileStamp;
  ImageItem->FileSize = FileSize;
  // An empty UDF2 means the size is not known here, so the image keeps the one it has.
  if (!UDF2.empty()) ImageItem->ImageSize = UDF2;
  ImageItem->SetImageName(ImageName);
  ImageItem->ImageDescription->Assign(*ImageDescription);
  ImageItem->UDF1 = UDF1;
  ImageItem->UDF2 = UDF3;
  ImageItem->UDF3 = UDF4;
  ImageItem->UDF4 = UDF5;
  ImageItem->UserGUID = UserGUID;
  // The catalog item has no value for the cataloged flag, so the image is handed back its own.
  ImageItem->SetCatalogValues(Rating, ztLabel, ImageItem->GetCataloged(), InSync);
  ImageItem->VersionCount = VersionCount;
  ImageItem->IsVersion = IsVersion;
  ImageItem->CategoryCount = PropCount;
  ImageItem->Bookmark = Bookmark;
  ImageItem->SetPhotoDate(DateTimeStamp);
  if (HotState_ != -1) ImageItem->SetHotItem(HotState_ == 1);
}

bool TCatalogItem::IsSameFileAsImage(const TImageItem* ImageItem) const {
  if (!ImageItem) return false;
  return MediumType == ImageItem->GetMediumType() && MediumName == ImageItem->GetMediumName() &&
         MediumSerial == ImageItem->GetMediumSerial() && FileName == ImageItem->GetFileName();
}

bool TCatalogItem::IsSameFile(const TCatalogItem* Other) const {
  if (!Other) return false;
  return MediumType == Other->MediumType && MediumName == Other->MediumName && MediumSerial == Other->MediumSerial &&
         FileName == Other->FileName;
}

TOwned<TImageItem> TCatalogItem::FileImage(bool Medium) const {
  TOwned<TImageItem> image = Make<TImageItem>();
  // AssignToImageItem is not const because it may load a thumbnail through the cache. With false
  // it only reads this item, which keeps the cast within the const promise.
  if (Medium) const_cast<TCatalogItem*>(this)->AssignToImageItem(image.get(), false);
  else image->SetFileName(FileName);
  // The catalog's own files of the entry (its XMP file among them) are named
  // after its GUID, not the free item's.
  image->GUID = GUID;
  return image;
}

// The temporary image lives until the end of the statement, so each question builds a new one and
// nothing is remembered between calls.
bool TCatalogItem::IsOnline() const { return FileImage(true)->IsOnline(); }
std::string TCatalogItem::GetMetadataFileName() const { return FileImage(false)->GetMetadataFileName(); }
std::string TCatalogItem::GetXMPFileName() const { return FileImage(false)->GetXMPFileName(); }
std::string TCatalogItem::GetWritableXMPFileName() const { return FileImage(false)->GetWritableXMPFileName(); }
std::string TCatalogItem::GetStampFileName() const { return FileImage(false)->GetStampFileName(); }
bool TCatalogItem::CanWriteMetadata() const { return FileImage(false)->CanWriteMetadata(); }
void TCatalogItem::DropCachedMetadata() const { FileImage(false)->DropCachedMetadata(); }

void TCatalogItem::RefreshFileInfo() {
  // Only the file name is passed on, so the medium, stamp and size copied back come from the
  // refresh and not from the stored values. They change this object only; no row is written here.
  TOwned<TImageItem> image = FileImage(false);
  image->RefreshFileInfo(true);
  MediumName = image->GetMediumName();
  MediumType = image->GetMediumType();
  MediumSerial = image->GetMediumSerial();
  FileStamp = image->FileStamp;
  FileSize = image->FileSize;
}

void TCatalogItem::RefreshMediumInfo() {
  TOwned<TImageItem> image = FileImage(false);
  image->RefreshMediumInfo();
  // The name is taken back as well, unlike in RefreshFileInfo, while FileStamp and FileSize stay
  // as they were.
  FileName = image->GetFileName();
  MediumType = image->GetMediumType();
  MediumName = image->GetMediumName();
  MediumSerial = image->GetMediumSerial();
}

std::string TCatalogItem::ResolveStoredFileName(const std::string& StoredName) const { return StoredName; }

// ---- TCatalogItems ----

TCatalogItem* TCatalogItems::GetItem(int Index) {
  auto* item = dynamic_cast<TCatalogItem*>(FetchItem(Index));
  // The cast gives null both for an object of another class and for no object at all, so callers
  // never receive a null item.
  if (!item) throw EInvalidCast();
  return item;
}

void TCatalogItems::SetItem(int Index, TCatalogItem* Item) { SetViewItem(Index, Item); }

}  // namespace trovisk
