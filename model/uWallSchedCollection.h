#pragma once
// Image collections: a folder on disk, a catalog query or a hand-made set of
// image items, with the sub-collections of a folder's sub-folders, and the
// lists that hold them (a gallery's collections, a collection's sub-folders).

#include <cstdint>
#include <string>

#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"
#include "model/uWallSchedUnit.h"
#include "objectmodel/PublicTypes.h"

namespace trovisk {

class TImageCollections;
class TImageGallery;

// How a collection's list view shows its items.
enum TViewStyle : uint8_t { vsIcon, vsSmallIcon, vsList, vsReport };
TROVISK_ENUM(TViewStyle, "vsIcon", "vsSmallIcon", "vsList", "vsReport")

using TCollectionFilters = TSet<TCollectionFilter>;

class TImageCollection : public TZTIObject {
  TROVISK_CLASS(TImageCollection, TZTIObject)
public:
  ~TImageCollection() override;
  // The defaults and the owned lists ("Items" and "SubFolders", both knowing
  // this collection).
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // ---- published properties ----
  // The number of items visible in Items.
  int32_t GetImages() const;
  // Images plus TotalImages of every sub-collection.
  int32_t GetTotalImages() const;
  // The sub-collections that are not the up-to-parent entry.
  int32_t GetSubCollections() const;
  bool GetFromExplorer() const { return FromExplorer_; }
  // True clears FromCatalog.
  void SetFromExplorer(bool Value);
  bool GetFromCatalog() const { return FromCatalog_; }
  // True clears FromExplorer.
  void SetFromCatalog(bool Value);
  // Not FromExplorer; writing sets FromExplorer to the opposite, and False
  // also clears FromCatalog.
  bool GetFromGallery() const { return !FromExplorer_; }
  void SetFromGallery(bool Value);
  // "A" for the up-to-parent entry, else "B", so that it sorts first.
  std::string GetUpToParentEntryKey() const { return UpToParentEntry ? "A" : "B"; }
  bool GetLocked() const { return Locked_; }
  // A change passes down to every sub-collection, recursively; writing the
  // value the collection already has changes nothing below, so that a
  // sub-collection locked on its own keeps its lock when its collection is
  // read back unlocked.
  void SetLocked(bool Value);
  // The published "_Sort": this collection's SortItems.
  TPublishedMethod GetSort() const;

  std::string CollectionName;
  TOwned<TStrings> CollectionDescription;
  std::string CollectionSource;
  TOwned<TImageItems> Items;
  TViewStyle ViewStyle = vsIcon;
  std::string LastUsedTemplate, LastUsedTargetDir, LastUsedFTPDir;
  bool IsStatic = false;
  TCollectionSort LastSort = csFileName;
  TSortType LastSortOrder = stAscending;
  TCollectionFilters LastFilter{cfNone};
  std::string LastFilterScript;
  std::string UDF1, UDF2, UDF3, UDF4, UDF5;
  TOwned<TImageCollections> SubFolders;
  bool UpToParentEntry = false;
  std::string Remark;

  // SortByName of Items.
  virtual void SortItems();

private:
  bool FromExplorer_ = false;
  bool FromCatalog_ = false;
  bool Locked_ = false;
};

class TImageCollections : public TXOMClassOf<TImageCollection, TZTIClass> {
  TROVISK_CLASS(TImageCollections, TXOMClassOf<TImageCollection, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;
  void AfterConstruction() override;

  // A one-character text holding the character code 0 until a name is given.
  std::string GalleryName = std::string(1, '\0');

  // The gallery whose list this is, or the collection whose sub-folders it
  // holds; neither is owned, at most one is set.
  TImageGallery* OwnerGallery = nullptr;
  TImageCollection* OwnerCollection = nullptr;
};

}  // namespace trovisk
