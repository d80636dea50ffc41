#pragma once
// What the image model asks of the catalog, which lies above it. The catalog
// registers its services when its units start and clears them when they
// stop; while none are registered the model skips its catalog work. The
// interface stays small: each routine the model needs is added here by the
// work that needs it.

#include <memory>
#include <string>

namespace trovisk {

class TCatalogContext;
class TImageItem;
class TObject;
class TOptions;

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

  // ---- the engine, for the model's catalog steps ----
  // Each works through the context the caller holds (the catalog's own, or
  // none: then nothing is done and the result is false), on that context's
  // thread.
  //
  // The image's entry: found, the image takes its GUID; else the image is
  // catalogued. False when the file has no entry afterwards.
  virtual bool CatalogImage(TCatalogContext* Context, TImageItem& Image);
  // The entry of the image's file removed (a main item's first version
  // takes its place); false when there was none.
  virtual bool RemoveImage(TCatalogContext* Context, TImageItem& Image);
  // The entry of the image's file (its name and medium) follows the file to
  // NewName; false when the file has none.
  virtual bool RenameFile(TCatalogContext* Context, const TImageItem& Image, const std::string& NewName);
  // The file VersionFileName made a version of MainFileName's entry (the
  // main file catalogued first when it has none); both files must exist.
  virtual void AddFileAsVersion(TCatalogContext* Context, const std::string& MainFileName,
                                const std::string& VersionFileName);
  // The same for two images.
  virtual bool AddImageAsVersion(TCatalogContext* Context, TImageItem& Main, TImageItem& Version);
  // The entry of the image's file takes the photo date read from the file
  // and the file's age, and is saved; false when the file has none.
  virtual bool RedateEntry(TCatalogContext* Context, TImageItem& Image);

  // ---- XMP packets in the catalog ----
  // XMP (a TXMP) filled from the catalog for the image's entry, found or
  // made: the stored packet when FromCatalog or while the file is unusable
  // or unchanged, else the file's. Nothing without an entry.
  virtual void LoadImageXMP(TCatalogContext* Context, TImageItem& Image, TObject& XMP, bool FromCatalog);
  // XMP stored for the image's entry and, unless CatalogOnly or the file is
  // unwritable, written into its XMP file; the image takes the entry's
  // in-sync flag.
  virtual void SaveImageXMP(TCatalogContext* Context, TImageItem& Image, TObject& XMP, bool CatalogOnly);
  // The image's file holds XMP already (the caller wrote it with the rest
  // of the metadata): the entry takes it, and the file's stamp, in sync.
  // Without MayCatalogue only an entry that exists does.
  virtual void StoreWrittenImageXMP(TCatalogContext* Context, TImageItem& Image, TObject& XMP, bool MayCatalogue);
  // The picture turned by orientation with the catalog's packet: its entry
  // found (or, online, made with the image's GUID), the image given the
  // entry's GUID, and the packet's and the file's orientation changed by
  // Angle. False when the image has no entry.
  virtual bool TurnByOrientation(TCatalogContext* Context, TImageItem& Image, double Angle, bool CachedXMP);
  // The catalog's part of the image details step, once XMP (a TXMP) holds
  // the picture's packet with the details merged in. The image's entry,
  // when it has one, takes the packet's rating and label and stores the
  // packet (to its file too, as SaveImageXMP writes). With CascadeKeywords a
  // "dc:subject" other than the stored one is read back into the entry
  // (Options' read settings). Options' meta cascade style gives the entry's
  // rating or label to the other pictures of its stack, each saved and
  // written to its packet (Options' write settings). False without an entry.
  virtual bool StoreImageDetails(TCatalogContext* Context, TImageItem& Image, TObject& XMP, bool CascadeKeywords,
                                 const TOptions& Options);
};

// Registered at the catalog's start-up (none: cleared at its shut-down).
// The services object outlives its registration.
void SetCatalogServices(ICatalogServices* Services);
// The registered services, or none.
ICatalogServices* CatalogServices();

}  // namespace trovisk
