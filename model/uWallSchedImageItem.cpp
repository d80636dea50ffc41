/*
 * Holds the catalog's picture items: file name parts, photo date, medium, catalog values,
 * thumbnail data and the loaded picture, with the list that sorts and searches them. The program
 * plugs in a record reader, an info text source and an event handler; they are kept under the
 * model lock, and the reader and handler are copied out before being called. Setters drop cached
 * texts that depend on what they change. The picture travels between items together with its three
 * state flags.
 */
#include "model/uWallSchedImageItem.h"

#include <random>

#include "objectmodel/ModelFile.h"

namespace trovisk {

// Entries with a getter alone, such as the file name parts and the names starting with two
// underscores, are computed or set elsewhere. PhotoDate needs the cast to pick one of several
// overloads.
TROVISK_PUBLISHED(TImageItem,
  Published("ImageName", &TImageItem::GetImageName, &TImageItem::SetImageName),
  Published("ImageDescription", &TImageItem::ImageDescription),
  Published("FileName", &TImageItem::GetFileName, &TImageItem::SetFileName),
  Published("FileNameOnly", &TImageItem::GetFileNameOnly),
  Published("FileNamePath", &TImageItem::GetFileNamePath),
  Published("FileNameExtension", &TImageItem::GetFileNameExtension),
  Published("FileStamp", &TImageItem::FileStamp).AsDate(),
  Published("FileSize", &TImageItem::FileSize),
  Published("ImageSize", &TImageItem::ImageSize),
  Published("Schedule", &TImageItem::Schedule),
  Published("Remark", &TImageItem::Remark),
  Published("HotItem", &TImageItem::GetHotItem, &TImageItem::SetHotItem),
  Published("Expired", &TImageItem::Expired),
  Published("PhotoDate", static_cast<double (TImageItem::*)() const>(&TImageItem::GetPhotoDate),
            &TImageItem::SetPhotoDate).AsDate(),
  Published("CleanExifPhotoDate", &TImageItem::GetCleanExifPhotoDate).AsDate(),
  Published("UDF1", &TImageItem::UDF1),
  Published("UDF2", &TImageItem::UDF2),
  Published("UDF3", &TImageItem::UDF3),
  Published("UDF4", &TImageItem::UDF4),
  Published("UDF5", &TImageItem::UDF5),
  Published("UserGUID", &TImageItem::UserGUID),
  Published("MediumType", &TImageItem::GetMediumType, &TImageItem::SetMediumType),
  Published("MediumName", &TImageItem::GetMediumName, &TImageItem::SetMediumName),
  Published("MediumSerial", &TImageItem::GetMediumSerial, &TImageItem::SetMediumSerial),
  Published("EmbedsWav", &TImageItem::EmbedsWav),
  Published("__Rating", &TImageItem::GetRating),
  Published("__Label", &TImageItem::GetLabel),
  Published("__Cataloged", &TImageItem::GetCataloged),
  Published("__InSync", &TImageItem::GetInSync),
  Published("__RandomSeed", &TImageItem::GetRandomSeed))

TROVISK_PUBLISHED(TImageItems,
  Published("_Sort", &TImageItems::GetSort))

using Guard = std::lock_guard<std::recursive_mutex>;

namespace {

// This and the two functions below make their object on first use and never delete it, so it can
// still be used while other static objects are being destroyed.
TCatalogRecordReader& CatalogRecordReader() {
  static auto* reader = new TCatalogRecordReader;
  return *reader;
}

TCatalogInfoTextSource& InfoTextSource() {
  static auto* source = new TCatalogInfoTextSource;
  return *source;
}

TImageEventHandler& ImageEventHandler() {
  static auto* handler = new TImageEventHandler;
  return *handler;
}

}  // namespace

void SetImageEventHandler(TImageEventHandler Handler) {
  Guard guard(ModelLock());
  ImageEventHandler() = std::move(Handler);
}

void SetCatalogRecordReader(TCatalogRecordReader Reader) {
  Guard guard(ModelLock());
  CatalogRecordReader() = std::move(Reader);
}

void SetCatalogInfoTextSource(TCatalogInfoTextSource Source) {
  Guard guard(ModelLock());
  InfoTextSource() = std::move(Source);
}

TCatalogInfoTextSource CatalogInfoTextSource() {
  Guard guard(ModelLock());
  return InfoTextSource();
}

// ---- TImageItem ----

TImageItem::TImageItem() : Picture_(std::make_unique<TDibGraphic>()) {}

TImageItem::~TImageItem() {
  // The picture's memory goes at once, before the rest.
  ReleaseBitmapMemory(Picture_.get());
}

void TImageItem::DefineProperties(TFiler& Filer) {
  inherited::DefineProperties(Filer);
  Filer.DefineBinaryProperty(
      "ThumbData", [this](const std::string& Bytes) { ThumbData = Bytes; }, [this] { return ThumbData; }, true);
  // The name stays in the stream, but its data is ignored on reading and written empty.
  Filer.DefineBinaryProperty(
      "MiniThumbData", [](const std::string&) {}, [] { return std::string(); }, true);
}

// Copying reads the published properties, among them PhotoDate, whose getter may start a lookup.
// The suspension stops that, so an unknown date is copied as unknown.
void TImageItem::AssignObject(const TPersistent* Source) {
  Guard guard(ModelLock());
  TPhotoDateSuspension suspended;
  inherited::AssignObject(Source);
  if (auto* source = dynamic_cast<const TImageItem*>(Source); source && source != this) {
    // These members have no published property that could set them, so the inherited copy leaves
    // them out.
    VersionCount = source->VersionCount;
    IsVersion = source->IsVersion;
    CategoryCount = source->CategoryCount;
    Bookmark = source->Bookmark;
    InSync_ = source->InSync_;
    ThumbData = source->ThumbData;
  }
}

void TImageItem::AssignProperties(const TPersistent* Source, bool Deep) {
  Guard guard(ModelLock());
  TPhotoDateSuspension suspended;
  inherited::AssignProperties(Source, Deep);
  // This has to follow the inherited call: assigning FileName there goes through SetFileName,
  // which clears ExifSummary.
  if (auto* source = dynamic_cast<const TImageItem*>(Source); source && source != this)
    ExifSummary = source->ExifSummary;
}

void TImageItem::ReadRecord(TDBXOMDataSet* Record) {
  inherited::ReadRecord(Record);
  // The reader is copied under the lock and called after its release, so a slow record does not
  // hold up the model.
  TCatalogRecordReader reader;
  {
    Guard guard(ModelLock());
    reader = CatalogRecordReader();
  }
  // The last argument asks for the thumbnail too: when it is wanted explicitly, or when the item's
  // view index is at most 100.
  if (reader) reader(*this, Record, ThumbnailWanted || GetViewIndex(this) <= 100);
  // The wish is dropped only once data has arrived; without data it stays for the next read.
  if (!ThumbData.empty()) ThumbnailWanted = false;
}

std::string TImageItem::GetImageName() const { return ImageName_.empty() ? GetFileNameOnly() : ImageName_; }

void TImageItem::SetFileName(const std::string& Value) {
  FileName_ = Value;
  // The summary belongs to the former file.
  ExifSummary.clear();
}

// Splits at the last slash: "a/b/c.tar.gz" gives "c.tar.gz" here, "a/b/" from GetFileNamePath and
// ".gz" from GetFileNameExtension. A name without a slash is returned whole and has an empty path.
std::string TImageItem::GetFileNameOnly() const {
  const size_t slash = FileName_.rfind('/');
  return slash == std::string::npos ? FileName_ : FileName_.substr(slash + 1);
}

std::string TImageItem::GetFileNamePath() const {
  const size_t slash = FileName_.rfind('/');
  return slash == std::string::npos ? std::string() : FileName_.substr(0, slash + 1);
}

std::string TImageItem::GetFileNameExtension() const {
  const size_t dot = FileName_.rfind('.');
  const size_t slash = FileName_.rfind('/');
  // A dot before the last slash belongs to a folder, so "my.dir/photo" has no extension.
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return FileName_.substr(dot);
}

// Making a loaded item hot clears the mark on the other items in the list's view, so one remains
// there. While Loaded is false the value is just stored, and clearing the mark does not touch
// other items.
void TImageItem::SetHotItem(bool Value) {
  if (Value && Loaded)
    if (auto* list = dynamic_cast<TImageItems*>(Collection())) {
      Guard guard(list->CollectionLock());
      for (int i = 0; i < list->GetViewCount(); ++i) {
        TImageItem* other = list->GetItem(i);
        // Writes the field and not the property, as no further list walk is needed for the others.
        if (other != this) other->HotItem_ = false;
      }
    }
  HotItem_ = Value;
}

// A positive date is cached and looked up no more. If the lookup yields 0 or less, the next call
// tries again; while lookups are suspended the stored value is returned as it is.
double TImageItem::GetPhotoDate() const {
  if (!PhotoDateLookupsSuspended() && PhotoDate_ <= 0) PhotoDate_ = LookupPhotoDate();
  return PhotoDate_;
}

void TImageItem::SetMediumType(TMediumType Value) {
  MediumType_ = Value;
  // The three medium setters drop InfoText, so that no text made for the former medium stays
  // behind.
  InfoText.clear();
}

void TImageItem::SetMediumName(const std::string& Value) {
  MediumName_ = Value;
  InfoText.clear();
}

void TImageItem::SetMediumSerial(int32_t Value) {
  MediumSerial_ = Value;
  InfoText.clear();
}

// Each call draws a new number from 1 to 9999998, so two reads of the property normally differ.
// The generator is kept per thread and needs no lock.
int32_t TImageItem::GetRandomSeed() const {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int32_t>(1, 9999998)(generator);
}

void TImageItem::SetPicture(std::unique_ptr<TDibGraphic> Value) {
  if (Value.get() == Picture_.get()) return;
  ReleaseBitmapMemory(Picture_.get());
  // Null is replaced by an empty graphic, so Picture_ can be used without a null check. The flags
  // below described the former picture and start again at false.
  Picture_ = Value ? std::move(Value) : std::make_unique<TDibGraphic>();
  PictureIsStandIn_ = false;
  PictureIsPartial_ = false;
  PictureUpright_ = false;
}

// Hands the picture to the caller and leaves an empty one, which keeps Picture_ from being null.
std::unique_ptr<TDibGraphic> TImageItem::TakePicture() {
  std::unique_ptr<TDibGraphic> taken = std::move(Picture_);
  Picture_ = std::make_unique<TDibGraphic>();
  PictureIsStandIn_ = false;
  PictureIsPartial_ = false;
  PictureUpright_ = false;
  return taken;
}

void TImageItem::TakePictureOf(TImageItem& Other) {
  if (&Other == this) return;
  // The flags are saved first because TakePicture clears them on the other item, and they are set
  // last because SetPicture clears them on this one.
  const bool standIn = Other.PictureIsStandIn_, partial = Other.PictureIsPartial_, upright = Other.PictureUpright_;
  SetPicture(Other.TakePicture());
  PictureIsStandIn_ = standIn;
  PictureIsPartial_ = partial;
  PictureUpright_ = upright;
}

// The handler runs outside the lock, so it may take its time or wait for a thread that needs the
// model. With no handler set, nothing happens.
void TImageItem::FireImageEvent(const std::string& EventName) {
  TImageEventHandler handler;
  {
    Guard guard(ModelLock());
    handler = ImageEventHandler();
  }
  if (handler) handler(EventName, *this);
}

// Sets the values behind the read-only properties __Rating, __Label, __Cataloged and __InSync.
void TImageItem::SetCatalogValues(int32_t Rating, const std::string& Label, bool Cataloged, bool InSync) {
  Rating_ = Rating;
  Label_ = Label;
  Cataloged_ = Cataloged;
  InSync_ = InSync;
}

// ---- TImageItems ----

void TImageItems::DefineProps() {
  TXOMClassOf::DefineProps();
  if (TOMProp* prop = DefineProp("_Sort", dkMethod)) prop->Caption = "&Sort by Name";
}

void TImageItems::SortByName() { Sort({"ImageName"}, stAscending); }

TImageItem* TImageItems::GetItem(int Index) {
  auto* item = dynamic_cast<TImageItem*>(FetchItem(Index));
  if (!item) throw EInvalidCast();
  return item;
}

void TImageItems::SetItem(int Index, TImageItem* Item) { SetViewItem(Index, Item); }

// Counts over the whole collection, not just the view, and skips entries that are null or no image
// item. An item counts as loaded once its picture is not empty.
int TImageItems::GetLoadedCount() {
  Guard guard(CollectionLock());
  int loaded = 0;
  for (int i = 0; i < Count(); ++i)
    if (auto* item = dynamic_cast<const TImageItem*>(TXOMClass::GetItem(i)); item && !item->GetPicture()->IsEmpty())
      ++loaded;
  return loaded;
}

// Both names are mapped to drive paths first, so a network path and a drive path to the same file
// can match. The comparison is exact, covers the items in view and returns the first match or
// null.
TImageItem* TImageItems::FindByFileName(const std::string& FileName) {
  std::string wanted;
  MapUNCToDrivePath(FileName, wanted);
  Guard guard(CollectionLock());
  for (int i = 0; i < GetViewCount(); ++i) {
    TImageItem* item = GetItem(i);
    std::string name;
    MapUNCToDrivePath(item->GetFileName(), name);
    if (name == wanted) return item;
  }
  return nullptr;
}

TPublishedMethod TImageItems::GetSort() const {
  TPublishedMethod method;
  auto* self = const_cast<TImageItems*>(this);
  // The closure holds a plain pointer to the list, so the returned method must not be called after
  // the list is gone.
  method.Code = [self] { self->SortByName(); };
  method.Data = self;
  method.Name = "SortByName";
  return method;
}

}  // namespace trovisk
