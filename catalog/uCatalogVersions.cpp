// The catalog engine on version stacks: a picture's further files made
// versions of its entry, a version promoted to the entry's file, and an
// entry removed, its first version taking its place.
#include <filesystem>
#include <system_error>

#include "catalog/uCatalogEngine.h"
#include "catalog/ztDataModuleOps.h"
#include "foundation/omPublicText.h"

namespace trovisk::catalog {

using namespace dm;

namespace {

TZTDM* ModuleOf(const TCatalogContext* Context) { return Context ? Context->DataModule : nullptr; }

bool IsFile(const std::string& Name) {
  std::error_code ec;
  return !Name.empty() && std::filesystem::is_regular_file(Name, ec);
}

// The nine values by which an entry is its file.
void TakeFileValues(TCatalogItem& To, const TCatalogItem& From) {
  To.FileName = From.FileName;
  To.MediumName = From.MediumName;
  To.MediumType = From.MediumType;
  To.MediumSerial = From.MediumSerial;
  To.ImageName = From.ImageName;
  To.FileSize = From.FileSize;
  To.FileStamp = From.FileStamp;
  To.Rating = From.Rating;
  To.ztLabel = From.ztLabel;
}

// The rows of a promotion, in the caller's transaction: Main takes
// Version's file, and the main file becomes a version of Main (Version then
// holds that row). What is stored of each file (its data, among them its
// packet, and its index rows) follows the file: the main file's go aside
// while the version's become the main item's, then to the version row the
// main file gets. The cache files are moved by the caller, once committed.
// On failure the objects are what they were.
bool PromoteRows(TCatalogContext* Context, TZTDM& Module, TCatalogItem& Main, TCatalogItem& Version) {
  const std::string mainGUID = Main.GUID;
  const std::string versionGUID = Version.GUID;
  TOwned<TCatalogItem> former = Make<TCatalogItem>();
  former->AssignObject(&Main);
  TOwned<TCatalogItem> promoted = Make<TCatalogItem>();
  promoted->AssignObject(&Version);
  const auto undo = [&] {
    Main.AssignObject(former.get());
    Version.AssignObject(promoted.get());
  };
  try {
    const std::string aside = CreateGUIDText();
    Execute(Module, "UPDATE ztImageData SET ImageGUID = :AAside WHERE ImageGUID = :AMain",
            {{"AAside", aside}, {"AMain", mainGUID}});
    Execute(Module,
            "UPDATE ztImageXMP SET VersionGUID = :AAside WHERE ImageGUID = :AMain AND (VersionGUID IS NULL OR "
            "VersionGUID = '')",
            {{"AAside", aside}, {"AMain", mainGUID}});
    Execute(Module, "UPDATE ztImageData SET ImageGUID = :AMain WHERE ImageGUID = :AVersion",
            {{"AMain", mainGUID}, {"AVersion", versionGUID}});
    Execute(Module, "UPDATE ztImageXMP SET ImageGUID = :AMain, VersionGUID = '' WHERE VersionGUID = :AVersion",
            {{"AMain", mainGUID}, {"AVersion", versionGUID}});
    // The version's own row goes; nothing of its file is left on it.
    Module.DeleteCatalogItemByFile(Version.FileName, Version.MediumType, Version.MediumName, Version.MediumSerial,
                                   true);
    TakeFileValues(Main, Version);
    if (!SaveCatalogItem(Context, &Main, false)) {
      undo();
      return false;
    }
    TakeFileValues(Version, *former);
    if (!Module.StoreVersion(&Main, &Version, &Version)) {
      undo();
      return false;
    }
    Execute(Module, "UPDATE ztImageData SET ImageGUID = :AVersion WHERE ImageGUID = :AAside",
            {{"AVersion", Version.GUID}, {"AAside", aside}});
    Execute(Module, "UPDATE ztImageXMP SET VersionGUID = :AVersion WHERE VersionGUID = :AAside",
            {{"AVersion", Version.GUID}, {"AAside", aside}});
    return true;
  } catch (...) {
    undo();
    throw;
  }
}

// The entry's thumbnail and medium preview, once its rows are gone.
void DropCacheFiles(TCatalogItem& Entry) {
  Entry.DeleteThumbnail();
  Entry.DeleteMediumPreview();
}

}  // namespace

bool AddImageAsVersion(TCatalogContext* Context, TImageItem* MainImage, TImageItem* VersionImage,
                       TCatalogVersionPlaceHolderTypes PlaceHolders) {
  if (!ModuleOf(Context) || !MainImage || !VersionImage) return false;
  TOwned<TCatalogItem> main = Make<TCatalogItem>();
  if (!FindMainOfVersionFile(Context, MainImage->GetFileName(), MainImage->GetMediumType(),
                             MainImage->GetMediumName(), MainImage->GetMediumSerial(), main.get()) &&
      !AddImageToCatalog(Context, MainImage, main.get(), false))
    return false;
  return AddVersionToItem(Context, main.get(), VersionImage, nullptr, PlaceHolders);
}

void AddFileAsVersion(TCatalogContext* Context, const std::string& MainFileName, const std::string& VersionFileName,
                      TCatalogVersionPlaceHolderTypes PlaceHolders) {
  if (!ModuleOf(Context) || !IsFile(MainFileName) || !IsFile(VersionFileName)) return;
  TOwned<TImageItem> main = Make<TImageItem>();
  main->SetFileName(MainFileName);
  main->RefreshFileInfo(false);
  TOwned<TImageItem> version = Make<TImageItem>();
  version->SetFileName(VersionFileName);
  version->RefreshFileInfo(false);
  AddImageAsVersion(Context, main.get(), version.get(), PlaceHolders);
}

bool AddVersionToItem(TCatalogContext* Context, TCatalogItem* Main, TImageItem* VersionImage, TCatalogItem* ResultItem,
                      TCatalogVersionPlaceHolderTypes PlaceHolders) {
  if (!ModuleOf(Context) || !Main || !VersionImage) return false;
  // The same file (medium and name compared exactly) is no version of itself.
  if (Main->IsSameFileAsImage(VersionImage)) return false;
  TOwned<TCatalogItem> version = Make<TCatalogItem>();
  // The thumbnail waits in the stream until the version row has its GUID:
  // a file written now would be named after a GUID no row has.
  version->AssignFromImageItem(VersionImage, false);
  version->ThumbStream() = VersionImage->ThumbData;
  version->PlaceHolders = PlaceHolders;
  if (!StoreVersionOf(Context, Main, version.get())) return false;
  if (ResultItem) ResultItem->AssignObject(version.get());
  return true;
}

bool StoreVersionOf(TCatalogContext* Context, TCatalogItem* Main, TCatalogItem* Version) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Main || !Version || Main->IsSameFile(Version)) return false;
  {
    TZTOperation op(*module);
    if (!module->StoreVersion(Main, Version, Version)) return false;
    module->AssignVersionStacksProp(Main);
    op.Commit();
  }
  if (!Version->ThumbStream().empty()) Version->SaveThumbnail();
  return true;
}

bool PromoteVersion(TCatalogContext* Context, TCatalogItem* Main, TCatalogItem* Version) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !Main || !Version || Main->IsSameFile(Version)) return false;
  const std::string mainGUID = Main->GUID;
  const std::string versionGUID = Version->GUID;
  {
    TZTOperation op(*module);
    if (!PromoteRows(Context, *module, *Main, *Version)) return false;
    op.Commit();
  }
  // The cache files follow their files too: the main file's to its new
  // version row, then the promoted version's to the main item.
  MoveCacheFiles(mainGUID, Version->GUID);
  MoveCacheFiles(versionGUID, mainGUID);
  return true;
}

bool RemoveImageFromCatalog(TCatalogContext* Context, TImageItem* ImageItem, bool AsVersion) {
  TZTDM* module = ModuleOf(Context);
  if (!module || !ImageItem) return false;
  // The rating is read again from wherever the file stands now.
  struct TRatingReset {
    TImageItem& Image;
    ~TRatingReset() { Image.SetRating(-1); }
  } reset{*ImageItem};
  const std::string file = ImageItem->GetFileName();
  const TMediumType type = ImageItem->GetMediumType();
  const std::string medium = ImageItem->GetMediumName();
  const int32_t serial = ImageItem->GetMediumSerial();
  TOwned<TCatalogItem> item = Make<TCatalogItem>();
  if (!FindAnyCatalogItem(Context, file, type, medium, serial, phtNone, false, item.get())) return false;
  const std::string itemGUID = item->GUID;
  bool result = false;
  bool gone = false;  // the rows of the file's entry were deleted
  TOwned<TCatalogItems> versions = Make<TCatalogItems>();
  TCatalogItem* first = nullptr;  // the promoted version, when there is one
  std::string firstGUID;
  {
    TZTOperation op(*module);
    if (item->GetText() == "V") {
      // A file that is only a version: its version rows are its entry.
      // (Without AsVersion the main item's stack was walked as the file's
      // own, swapping two other files.)
      gone = module->DeleteVersionByFile(item.get());
      result = AsVersion ? module->DeleteCatalogItemByFile(file, type, medium, serial, false) : gone;
    } else if (AsVersion && IsVersion(Context, item.get())) {
      module->DeleteVersionByFile(item.get());
      result = gone = module->DeleteCatalogItemByFile(file, type, medium, serial, false);
    } else if (!GetCatalogItemVersions(Context, item.get(), versions.get())) {
      result = gone = module->DeleteCatalogItemByFile(file, type, medium, serial, false);
    } else {
      // The first version takes the item's place; its object then stands
      // for the removed file, whose version rows go.
      first = versions->GetItem(0);
      firstGUID = first->GUID;
      if (PromoteRows(Context, *module, *item, *first)) result = gone = module->DeleteVersionByFile(first);
      else first = nullptr;
    }
    op.Commit();
  }
  if (!gone) return result;
  DropCacheFiles(*item);
  if (first) {
    // The promoted file's cache files take the item's names: none of the
    // removed file's may stay there, or the item would show its previews.
    for (const char* kind : {"Small", "Large"}) {
      std::error_code ec;
      if (const std::string name = CatalogCacheFile(kind, itemGUID); !name.empty())
        std::filesystem::remove(name, ec);
    }
    MoveCacheFiles(firstGUID, itemGUID);
  }
  return result;
}

void RemoveFileFromCatalog(TCatalogContext* Context, const std::string& FileName, TMediumType MediumType,
                           bool AsVersion, int32_t MediumSerial, const std::string& MediumName) {
  TOwned<TImageItem> image = Make<TImageItem>();
  image->SetFileName(FileName);
  image->SetMediumType(MediumType);
  image->SetMediumName(MediumName);
  image->SetMediumSerial(MediumSerial);
  RemoveImageFromCatalog(Context, image.get(), AsVersion);
}

}  // namespace trovisk::catalog
