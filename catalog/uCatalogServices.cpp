// The engine's routines the image model calls, each on the context it is
// given, and the info text from the catalog's template.
#include "catalog/uCatalogServices.h"

#include "catalog/uCatalogEngine.h"
#include "foundation/omPublicFiles.h"
#include "model/uWallSchedOptions.h"

namespace trovisk::catalog {

namespace {

// Adapts the image model's calls to the engine's functions. The services here first turn the
// general context into the engine's own class and require a data module on it; without these they
// return false, or do nothing where there is no result. Those that need an entry read it into a
// temporary item that lives only for the call. The info text takes another path: it uses the
// context active on the thread instead of one passed in.
TCatalogContext* Engine(trovisk::TCatalogContext* Context) {
  auto* context = dynamic_cast<TCatalogContext*>(Context);
  return context && context->DataModule ? context : nullptr;
}

}  // namespace

// Looks before it adds, so an image already in the catalog keeps its entry and calling again makes
// no second one. The image's GUID is set here only on success.
bool TCatalogEngineServices::CatalogImage(trovisk::TCatalogContext* Context, TImageItem& Image) {
  TCatalogContext* context = Engine(Context);
  if (!context) return false;
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  if (FindImageInCatalog(context, &Image, entry.get(), phtNone, false)) {
    Image.GUID = entry->GUID;
    return true;
  }
  // A new entry's GUID is the image's too, as a found one's is.
  if (!AddImageToCatalog(context, &Image, entry.get(), false)) return false;
  Image.GUID = entry->GUID;
  return true;
}

bool TCatalogEngineServices::RemoveImage(trovisk::TCatalogContext* Context, TImageItem& Image) {
  TCatalogContext* context = Engine(Context);
  // With AsVersion false, an entry that has versions is not simply deleted: its first version
  // takes its place. The engine also resets the image's rating to -1, even when no entry is found.
  return context && RemoveImageFromCatalog(context, &Image, false);
}

bool TCatalogEngineServices::RenameFile(trovisk::TCatalogContext* Context, const TImageItem& Image,
                                        const std::string& NewName) {
  // The entry is sought under the name and medium Image still has, so call this before giving
  // Image its new name.
  TCatalogContext* context = Engine(Context);
  return context && RenameCatalogFile(context, Image.GetFileName(), Image.GetMediumType(), NewName,
                                      Image.GetMediumSerial(), Image.GetMediumName());
}

void TCatalogEngineServices::AddFileAsVersion(trovisk::TCatalogContext* Context, const std::string& MainFileName,
                                              const std::string& VersionFileName) {
  // The catalog:: prefix is needed because this method hides the engine function of the same name.
  // That function returns silently unless both names are regular files.
  if (TCatalogContext* context = Engine(Context))
    catalog::AddFileAsVersion(context, MainFileName, VersionFileName, TCatalogVersionPlaceHolderTypes{phtNone});
}

bool TCatalogEngineServices::AddImageAsVersion(trovisk::TCatalogContext* Context, TImageItem& Main,
                                               TImageItem& Version) {
  TCatalogContext* context = Engine(Context);
  // Main is catalogued first if it has no entry yet; a Version that is the same file as the main
  // entry gives false.
  return context && catalog::AddImageAsVersion(context, &Main, &Version, TCatalogVersionPlaceHolderTypes{phtNone});
}

bool TCatalogEngineServices::RedateEntry(trovisk::TCatalogContext* Context, TImageItem& Image) {
  TCatalogContext* context = Engine(Context);
  if (!context) return false;
  TOwned<TCatalogItem> entry = Make<TCatalogItem>();
  if (!FindAnyCatalogItem(context, Image.GetFileName(), Image.GetMediumType(), Image.GetMediumName(),
                          Image.GetMediumSerial(), phtNone, false, entry.get()))
    return false;
  {
    // The date the file now holds, not the one the catalog keeps.
    TCatalogContextSuspension fromFile;
    entry->DateTimeStamp = Image.GetPhotoDate();
  }
  // The stamp is renewed with the date, since CatalogCopyServes compares it with the file's write
  // time to tell whether the file has changed.
  entry->FileStamp = GetFileAge(Image.GetFileName());
  return SaveCatalogItem(context, entry.get(), false);
}

bool CatalogInfoText(TImageItem& Item, std::string& Text) {
  TCatalogContext* context = ActiveContext();
  if (!context) return false;
  // Declared outside the branch so that default options live until the text has been built.
  TOwned<TOptions> defaults;
  const TOptions* options = GetImageModelOptions(Item);
  if (!options) {
    defaults = Make<TOptions>();
    options = defaults.get();
  }
  TStringList answers;
  // The text is built in a local, so an exception during expansion leaves the caller's Text as it
  // was.
  std::string text;
  Item.BuildNewName(options->ThumbInfoTipText, context, const_cast<TOptions*>(options), nullptr, &answers, text,
                    false);
  Text = text;
  return true;
}

}  // namespace trovisk::catalog
