#pragma once
// Image collections: a folder on disk, a catalog query or a hand-made set of
// image items, with the sub-collections of a folder's sub-folders, and the
// lists that hold them (a gallery's collections, a collection's sub-folders);
// galleries group collections.
//
// File and folder names compare exactly, as they are on this system: "a.JPG"
// and "A.jpg" are two files. The name of a removable medium (its volume
// label) still compares ignoring case.

#include <cstdint>
#include <functional>
#include <string>

#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"
#include "model/uWallSchedUnit.h"
#include "objectmodel/PublicTypes.h"

namespace trovisk {

class TImageCollections;
class TImageGallery;

// Told of each item a refresh of the thumbnails reads again.
using TImageItemCallback = std::function<void(TImageItem* Item)>;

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
  // The batch processor whose images these are; none for any other
  // collection. Not owned, not stored.
  TObject* BatchProcessor = nullptr;

  // Captions and editor hints of the properties.
  void DefineProps() override;
  // The inherited copy, then, from another collection, the description.
  void AssignProperties(const TPersistent* Source, bool Deep) override;
  // From a collection row of the catalog: identity, names, description,
  // source, remark, the user fields and the remembered folders (null:
  // empty), the creation time ("ztCreated"; null: now) and Locked (True
  // under a locked parent collection, else when "Locked" is 1).
  void ReadRecord(TDBXOMDataSet* Record) override;

  // SortByName of Items.
  virtual void SortItems();
  // From the last item to the first: an item whose medium is not there (a
  // card taken out, a share gone, offline mode) stays as it is; an item
  // whose file exists is passed to Callback (when given) and gets its
  // thumbnail anew at its model's thumbnail size; an item whose file is
  // gone is removed and freed. With Recursive, every sub-collection after,
  // from the last to the first. Errors reach the caller.
  virtual void RefreshThumbnails(bool Recursive, const TImageItemCallback& Callback);
  // Only for an item of Items: with DeleteFile its file (with its
  // companions) is deleted first, not into the trash; then the item is freed.
  virtual void RemoveItem(TImageItem* Item, bool DeleteFile);
  // AddFileEx (FileName, Load, -1, 85, false).
  virtual TImageItem* AddFile(const std::string& FileName, bool Load);
  // For every name: the item of that file (unless AlwaysAdd), else a new
  // one (AddFile), gets Marked := Value.
  virtual void MarkFiles(const TStrings& Names, bool AlwaysAdd, bool Load, bool Value);
  // A new item of Items loading FileName (LoadFile); it is returned also
  // when loading fails.
  virtual TImageItem* AddFileEx(const std::string& FileName, bool Load, int32_t ThumbSize, int32_t Quality,
                                bool Quick);
  // The first item (in view order) on that medium (type, name ignoring
  // case, serial) whose file is FileName: full paths compared after
  // MapUNCToDrivePath with FullPath, else names without folder. With
  // Recursive the sub-collections are searched after, in order. None when
  // nothing matches.
  virtual TImageItem* FindItem(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                               int32_t MediumSerial, bool FullPath, bool Recursive);
  // The number of items matching as FindItem's (full paths compared as they
  // are), with Recursive those of every sub-collection added.
  virtual int CountItems(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                         int32_t MediumSerial, bool FullPath, bool Recursive);
  // FindByFileName of Items.
  virtual TImageItem* FindByFileName(const std::string& FileName);

  // The gallery of the list that holds this collection; none.
  TImageGallery* GetGallery() const;
  // For a folder collection its first sub-collection that is the
  // up-to-parent entry; otherwise the collection whose sub-folders hold
  // this one. None when there is none.
  TImageCollection* GetParentCollection() const;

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

  // Through the list's view; an object of another class raises EInvalidCast.
  using TXOMClassOf::GetItem;
  using TXOMClassOf::SetItem;
  virtual TImageCollection* GetItem(int Index);
  virtual void SetItem(int Index, TImageCollection* Item);
  // Collections whose Items show at least one item.
  virtual int CountNonEmpty();
  // Collections that are not the up-to-parent entry.
  virtual int CountTopLevel();
  // The first whose CollectionSource is Folder, either with or without a
  // trailing "/"; none.
  virtual TImageCollection* FindByFolder(const std::string& Folder);
  // The first whose CollectionName is Name ignoring case; none.
  virtual TImageCollection* FindByName(const std::string& Name);

  // A one-character text holding the character code 0 until a name is given.
  std::string GalleryName = std::string(1, '\0');

  // The gallery whose list this is, or the collection whose sub-folders it
  // holds; neither is owned, at most one is set.
  TImageGallery* OwnerGallery = nullptr;
  TImageCollection* OwnerCollection = nullptr;
};

class TImageGallery : public TZTIObject {
  TROVISK_CLASS(TImageGallery, TZTIObject)
public:
  ~TImageGallery() override;
  // The name "(new gallery)" and the list of collections, made for the
  // model of the gallery's list and knowing this gallery.
  void AfterConstruction() override;
  void BeforeDestruction() override;
  // From a gallery row of the catalog: identity, name and remembered
  // folders (null: empty), LastOpenState (when "LastOpenState" is 1) and
  // the creation time ("ztCreated"; null: now).
  void ReadRecord(TDBXOMDataSet* Record) override;

  std::string GalleryName;
  TOwned<TImageCollections> Collections;
  std::string LastUsedTemplate, LastUsedTargetDir, LastUsedFTPDir;
  bool LastOpenState = true;
};

class TImageGalleries : public TXOMClassOf<TImageGallery, TZTIClass> {
  TROVISK_CLASS(TImageGalleries, TXOMClassOf<TImageGallery, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;
  // A new list holds its default gallery.
  void AfterConstruction() override;

  using TXOMClassOf::GetItem;
  using TXOMClassOf::SetItem;
  virtual TImageGallery* GetItem(int Index);
  virtual void SetItem(int Index, TImageGallery* Item);
  // The list cleared and one gallery "Main Gallery" added; the owning
  // model's modified flag is as it was before, also after a failure.
  void CreateDefaultGallery();
};

}  // namespace trovisk
