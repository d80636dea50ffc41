// The catalog work of a background reader, on the reader's own data module:
// the catalog's values of the file it reads, a new entry for a file the
// catalog does not know yet, and the thumbnails it made kept in the entry's
// cache files.
#include "catalog/ztDataModuleOps.h"
#include "catalog/ztDataModuleReader.h"

namespace trovisk {

using namespace dm;

namespace {

// Works on one file at a time: Lookup leaves its entry in item_, and SaveCache and CatalogItem
// then refer to that entry, so Lookup has to come first. Module is held by reference and must
// outlive this object.
class TReaderCatalogWork : public ICatalogReaderWork {
public:
  explicit TReaderCatalogWork(TZTDM& Module) : module_(Module) {}

  TLookup Lookup(TImageItem& Item, bool UseCache, bool MediumPreview, bool AutoCatalog) override {
    // Both are reset before anything can fail, so a lookup that throws cannot leave the previous
    // file's entry for SaveCache to write to.
    catalogued_ = false;
    item_ = Make<TCatalogItem>();
    TLookup result;
    if (module_.LocateCatalogItem(Item.GetFileName(), Item.GetMediumType(), Item.GetMediumName(),
                                  Item.GetMediumSerial(), item_.get(), false, phtNone)) {
      catalogued_ = result.Catalogued = true;
      TakeValues(Item, UseCache, MediumPreview);
      // Done means Item has image data, whether the cache supplied it or Item already had it.
      result.Done = !Item.ThumbData.empty();
    } else if (AutoCatalog) {
      item_->AssignFromImageItem(&Item, false);
      // Set after the assignment, so the new entry gets a GUID of its own whatever was copied.
      item_->GUID = CreateGUIDText();
      const bool automatic = module_.IsInAutoCatalogFolders(module_.StoredFileName(item_->FileName));
      catalogued_ = result.Catalogued = module_.StoreCatalogItem(item_.get(), automatic ? 1 : 0);
      // Only the catalogued flag changes; rating, label and sync state are passed back as they
      // were.
      Item.SetCatalogValues(Item.GetRating(), Item.GetLabel(), catalogued_, Item.GetInSync());
    } else {
      Item.SetCatalogValues(Item.GetRating(), Item.GetLabel(), false, Item.GetInSync());
    }
    return result;
  }

  void SaveCache(const std::string* Thumbnail, const std::string* MediumPreview) override {
    if (!catalogued_) return;
    if (Thumbnail && !Thumbnail->empty()) item_->SaveThumbnail(Thumbnail);
    if (MediumPreview && !MediumPreview->empty()) item_->SaveMediumPreview(MediumPreview);
  }

  // The object stays owned here and is replaced by the next Lookup, so the pointer must not be
  // kept beyond that.
  TObject* CatalogItem() override { return catalogued_ ? item_.get() : nullptr; }

private:
  void TakeValues(TImageItem& Item, bool UseCache, bool MediumPreview) {
    const TCatalogItem& c = *item_;
    Item.SetImageName(c.ImageName);
    Item.SetCatalogValues(c.Rating, c.ztLabel, true, c.InSync);
    Item.VersionCount = c.VersionCount;
    Item.IsVersion = c.IsVersion;
    Item.CategoryCount = c.PropCount;
    Item.Bookmark = c.Bookmark;
    if (UseCache) {
      item_->AssignToImageItem(&Item, !MediumPreview);
      if (MediumPreview) {
        std::string preview;
        item_->LoadMediumPreview(&preview);
        // Without a stored preview, ThumbData stays as AssignToImageItem left it and the "Y" mark
        // is not set.
        if (!preview.empty()) {
          Item.ThumbData = std::move(preview);
          Item.SetText("Y");
        }
      }
    }
    // A version shows its stack's values: those of its main item.
    TOwned<TCatalogItem> main = Make<TCatalogItem>();
    // The text is tested first, so other items cost no extra query. This must come last, as it
    // overwrites the version's own values set above; name and image stay the version's.
    if (c.GetText() == "V" &&
        module_.FindMainVersionByFileName(c.FileName, c.MediumType, c.MediumName, c.MediumSerial, main.get())) {
      Item.VersionCount = 0;
      Item.IsVersion = true;
      Item.CategoryCount = main->PropCount;
      Item.SetCatalogValues(main->Rating, main->ztLabel, true, main->InSync);
      Item.Bookmark = main->Bookmark;
    }
  }

  TZTDM& module_;
  TOwned<TCatalogItem> item_ = Make<TCatalogItem>();
  bool catalogued_ = false;
};

}  // namespace

std::unique_ptr<ICatalogReaderWork> NewReaderCatalogWork(ICatalogDataModule& Module) {
  auto* module = dynamic_cast<TZTDM*>(&Module);
  if (!module) return nullptr;
  return std::make_unique<TReaderCatalogWork>(*module);
}

}  // namespace trovisk
