// The catalog unit's process-wide state, made by its start-up and freed by
// its shut-down, and the image items' catalog record reader.
#include <unistd.h>

#include <mutex>

#include "catalog/uCatalog.h"
#include "catalog/uCatalogServices.h"
#include "catalog/uCatalogXMP.h"
#include "foundation/uCache.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"

namespace trovisk {

// Holds the objects the catalog shares across the process and hands them out as bare pointers,
// which are null before start-up and after shut-down. Start-up and shut-down are counted under the
// application lock: the first start-up builds everything, the last shut-down frees it. Start-up
// also installs the hooks through which image items reach the catalog, and shut-down removes them
// before it frees the objects.
bool IndexXMP = false;

namespace {

using Guard = std::lock_guard<std::recursive_mutex>;

int g_initCount = 0;
TCache* g_thumbCache = nullptr;
std::array<TRatingObject*, 6> g_ratings{};
std::array<TLabelObject*, 6> g_labels{};
std::array<std::string, kPlaceHolderTypeCount> g_placeHolderNames;
TVersionPlaceHolderModel* g_placeHolderModel = nullptr;

// The machine's physical memory in bytes, which bounds the thumbnails kept.
uint64_t PhysicalMemory() {
  const long pages = ::sysconf(_SC_PHYS_PAGES);
  const long pageSize = ::sysconf(_SC_PAGESIZE);
  // sysconf gives -1 on failure, which yields 0 here. Both factors are widened before multiplying,
  // so 4194304 pages of 4096 bytes give 17179869184 even where long has 32 bits.
  return pages > 0 && pageSize > 0 ? static_cast<uint64_t>(pages) * static_cast<uint64_t>(pageSize) : 0;
}

// An image item read from a catalog row: a catalog item reads the same row
// and copies itself in.
void ReadImageItemRecord(TImageItem& Item, TDBXOMDataSet* Record, bool LoadThumbnail) {
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  // The row is read in full before Item is touched, so a read that throws leaves Item unchanged.
  item->ReadRecord(Record);
  item->AssignToImageItem(&Item, LoadThumbnail);
}

}  // namespace

TCache* CatalogThumbCache() { return g_thumbCache; }

TRatingObject* RatingObject(int Index) {
  // An index outside 0 to 5 gives null, as does the -1 an image's rating is reset to on removal.
  return Index >= 0 && Index < 6 ? g_ratings[static_cast<size_t>(Index)] : nullptr;
}

TLabelObject* LabelObject(int Index) { return Index >= 0 && Index < 6 ? g_labels[static_cast<size_t>(Index)] : nullptr; }

const std::array<std::string, kPlaceHolderTypeCount>& PlaceHolderNames() { return g_placeHolderNames; }

TVersionPlaceHolderModel* VersionPlaceHolderModel() { return g_placeHolderModel; }

void InitCatalogUnit() {
  Guard unitGuard(ApplicationLock());
  // The count rises before the test, so a repeated start-up is still counted and needs its own
  // shut-down.
  if (g_initCount++ > 0) return;
  IndexXMP = true;
  CatalogContext = nullptr;
  g_thumbCache = new TCache("CatalogThumbs");
  g_thumbCache->MemoryLimit = PhysicalMemory();
  static const char* const ratingCaptions[6] = {"No Rating", "One Star", "Two Stars", "Three Stars", "Four Stars",
                                                "Five Stars"};
  // Index and value agree: slot 3 holds the rating of value 3, captioned "Three Stars" in the
  // user's language.
  for (int i = 0; i < 6; ++i) g_ratings[static_cast<size_t>(i)] = Create<TRatingObject>(i, TranslateText(ratingCaptions[i]));
  static const char* const labelValues[6] = {"", "Red", "Yellow", "Green", "Blue", "Purple"};
  static const char* const labelCaptions[6] = {"No Label", "Red", "Yellow", "Green", "Blue", "Purple"};
  // Only the caption is translated; the value, and the GUID made from it, stay the same in every
  // language.
  for (int i = 0; i < 6; ++i)
    g_labels[static_cast<size_t>(i)] =
        Create<TLabelObject>(std::string(labelValues[i]), TranslateText(labelCaptions[i]));
  for (int i = 0; i < kPlaceHolderTypeCount; ++i)
    g_placeHolderNames[static_cast<size_t>(i)] = PlaceHolderTypeName(static_cast<TCatalogVersionPlaceHolderType>(i));
  g_placeHolderModel = Create<TVersionPlaceHolderModel>(nullptr);
  // The hooks go in last, when the objects above exist.
  SetCatalogRecordReader(ReadImageItemRecord);
  SetCatalogInfoTextSource(catalog::CatalogInfoText);
  catalog::InstallXMPCallers();
}

void DoneCatalogUnit() {
  Guard unitGuard(ApplicationLock());
  // After two start-ups the first shut-down only lowers the count to 1 and the second frees. A
  // surplus call returns at 0, so the count cannot go negative.
  if (g_initCount == 0 || --g_initCount > 0) return;
  SetCatalogRecordReader(nullptr);
  SetCatalogInfoTextSource(nullptr);
  catalog::RemoveXMPCallers();
  CatalogContext = nullptr;
  // The loop takes each slot by reference, so the array itself is cleared and RatingObject returns
  // null afterwards.
  for (TRatingObject*& rating : g_ratings) {
    if (rating) rating->Free();
    rating = nullptr;
  }
  for (TLabelObject*& label : g_labels) {
    if (label) label->Free();
    label = nullptr;
  }
  if (g_placeHolderModel) g_placeHolderModel->Free();
  g_placeHolderModel = nullptr;
  // The cache was made with plain new, so it is deleted, while the objects made by Create go
  // through Free.
  delete g_thumbCache;
  g_thumbCache = nullptr;
  g_placeHolderNames.fill({});
}

}  // namespace trovisk
