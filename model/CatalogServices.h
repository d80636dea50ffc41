#pragma once
// What the image model asks of the catalog, which lies above it. The catalog
// registers its services when its units start and clears them when they
// stop; while none are registered the model skips its catalog work. The
// interface stays small: each routine the model needs is added here by the
// work that needs it.

#include <memory>
#include <string>

namespace trovisk {

class TImageItem;
class TObject;

// A catalog data module as the model holds it: made, kept and freed on one
// thread, which alone uses it.
class ICatalogDataModule {
public:
  virtual ~ICatalogDataModule() = default;
};

// The catalog work of one background reader, on the reader's own data
// module and thread, with the reader's work catalog items.
class ICatalogReaderWork {
public:
  virtual ~ICatalogReaderWork() = default;
  // The work item's file looked up in the catalog: as an item, else as a
  // version. Found: the item takes the catalog's name, rating, label,
  // counts and flags; with UseCache the catalog item's values and (unless
  // MediumPreview) its thumbnail, with MediumPreview its cached medium
  // preview as the thumbnail data (text "Y"); a version takes its main
  // item's counts, rating, label and flags. Not found and AutoCatalog: the
  // file is stored as a new entry (an automatic one in an auto-catalog
  // folder). Catalogued tells whether the file has an entry now; Done that
  // the thumbnail data are filled.
  struct TLookup {
    bool Catalogued = false;
    bool Done = false;
  };
  virtual TLookup Lookup(TImageItem& Item, bool UseCache, bool MediumPreview, bool AutoCatalog) = 0;
  // Saves a thumbnail and a medium preview (either may be none or empty) in
  // the catalog's cache files of the entry the last lookup found or made.
  virtual void SaveCache(const std::string* Thumbnail, const std::string* MediumPreview) = 0;
  // The catalog item (a TCatalogItem) of the last lookup; none when it found
  // and made no entry.
  virtual TObject* CatalogItem() = 0;
};

class ICatalogServices {
public:
  virtual ~ICatalogServices() = default;
  // A data module of the calling thread's own (each background reader makes
  // one), opened on the program's catalog as every module is when made.
  // None when the catalog cannot give one.
  virtual std::unique_ptr<ICatalogDataModule> NewDataModule() = 0;
  // The reader's catalog work on Module (one NewDataModule made, on the
  // same thread); none when the catalog gives none.
  virtual std::unique_ptr<ICatalogReaderWork> NewReaderWork(ICatalogDataModule& Module) {
    (void)Module;
    return nullptr;
  }
};

// Registered at the catalog's start-up (none: cleared at its shut-down).
// The services object outlives its registration.
void SetCatalogServices(ICatalogServices* Services);
// The registered services, or none.
ICatalogServices* CatalogServices();

}  // namespace trovisk
