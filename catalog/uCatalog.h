#pragma once
// The catalog's in-memory objects: catalog items (one catalogued picture
// file, read from a row of items or of versions) with their cache files in
// the catalog folder and the process-wide thumbnail memory cache; category
// nodes with their sub-nodes; the rating and label values; the version
// placeholder kinds and their definitions; and the unit's start-up and
// shut-down, which wire the record reader of the image items.
//
// Cache files are named by the model's one routine (CatalogCacheFile): an
// item whose GUID is not of the two forms the system makes has none, and
// nothing is written, made or deleted for it.

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "macro/uMacroParser.h"
#include "model/uWallSched.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"
#include "objectmodel/DBXOM.h"

namespace trovisk {

class TCache;
class TCatalogItemProps;
class TImageItem;

// The kind of a category tree and of its nodes.
enum TCatalogItemType : uint8_t { citOther, citEntity, citObject, citPlaces, citEvent, citStyle, citKeyWord, citAuto };
TROVISK_ENUM(TCatalogItemType, "citOther", "citEntity", "citObject", "citPlaces", "citEvent", "citStyle",
             "citKeyWord", "citAuto")

// The kinds of a version.
enum TCatalogVersionPlaceHolderType : uint8_t {
  phtNone, phtAlbumDisplay, phtWebDisplay, phtSlideDisplay, phtEmail, phtPrint, phtUdf1, phtUdf2, phtUdf3, phtUdf4,
  phtUdf5
};
TROVISK_ENUM(TCatalogVersionPlaceHolderType, "phtNone", "phtAlbumDisplay", "phtWebDisplay", "phtSlideDisplay",
             "phtEmail", "phtPrint", "phtUdf1", "phtUdf2", "phtUdf3", "phtUdf4", "phtUdf5")
using TCatalogVersionPlaceHolderTypes = TSet<TCatalogVersionPlaceHolderType>;
constexpr int kPlaceHolderTypeCount = 11;
// The kind's name ("none", "album display" ... "custom 5"), never translated.
const char* PlaceHolderTypeName(TCatalogVersionPlaceHolderType Type);
// The first kind whose name equals Name ignoring case; phtNone for none.
TCatalogVersionPlaceHolderType PlaceHolderTypeFromName(std::string_view Name);

// The script events of catalog items, each fired with the item as "Item".
inline constexpr char OnItemNewThumb[] = "OnItemNewThumb";
inline constexpr char OnItemThumbDeleted[] = "OnItemThumbDeleted";
inline constexpr char OnItemNewMediumPreview[] = "OnItemNewMediumPreview";
inline constexpr char OnItemPreviewDeleted[] = "OnItemPreviewDeleted";

class TBaseCatalogItem : public TDBXOMObject {
  TROVISK_CLASS(TBaseCatalogItem, TDBXOMObject)
};

class TBaseCatalogItems : public TDBXOMClass {
  TROVISK_CLASS(TBaseCatalogItems, TDBXOMClass)
public:
  using TDBXOMClass::TDBXOMClass;
};

// One category or keyword (a row of the category nodes) with its children.
class TCatalogItemProp : public TBaseCatalogItem {
  TROVISK_CLASS(TCatalogItemProp, TBaseCatalogItem)
public:
  TCatalogItemProp();
  ~TCatalogItemProp() override;

  // Makes SubProps (owned by the model of the node's list, and left out of
  // that model's registry), then the inherited step.
  void AfterConstruction() override;
  void DefineProps() override;
  // GUID, PropName, PropValue, Quick (only 1 is True), CreatedAt and
  // LastUsed (Null: now) of a node row.
  void ReadRecord(TDBXOMDataSet* Record) override;

  TCatalogItemType GetCatalogType() const { return CatalogType_; }
  // Also the type SubProps gives the nodes made in it later.
  void SetCatalogType(TCatalogItemType Value);
  bool GetQuick() const { return Quick_; }
  void SetQuick(bool Value) { Quick_ = Value; }

  std::string PropName;
  std::string PropValue;
  TPersistent* Data = nullptr;  // the caller's, not owned
  TOwned<TCatalogItemProps> SubProps;
  double LastUsed = 0;

private:
  TCatalogItemType CatalogType_ = citOther;
  bool Quick_ = false;
};

// A list of category nodes: a category tree (its GUID and Name then are the
// tree's) or the categories carried with an item. Every node made in it
// gets the list's CatalogType.
class TCatalogItemProps : public TXOMClassOf<TCatalogItemProp, TBaseCatalogItems> {
  TROVISK_CLASS(TCatalogItemProps, TXOMClassOf<TCatalogItemProp, TBaseCatalogItems>)
public:
  explicit TCatalogItemProps(std::string Name = {}, TXOMModel* Owner = nullptr, TCatalogItemType Type = citOther,
                             uint8_t Flags = 0);

  // The inherited step, then the new node takes CatalogType.
  void ObjectCreated(TObject* Sender, TOMObject* Obj) override;
  using TXOMClassOf::GetItem;
  using TXOMClassOf::SetItem;
  // Through the list's view, filled from its record when it has one.
  virtual TCatalogItemProp* GetItem(int Index);
  virtual void SetItem(int Index, TCatalogItemProp* Item);
  // The member with that GUID; else, with Recursive, the first found in the
  // members' SubProps in order, depth first (uCatalogPropLists.cpp).
  TCatalogItemProp* FindByGUIDDeep(std::string_view GUID, bool Recursive);
  // The first member whose PropName equals Name ignoring case (FoldCase);
  // else, with Recursive, as FindByGUIDDeep.
  TCatalogItemProp* FindByName(std::string_view Name, bool Recursive);

  bool IsPrivate = false;
  TCatalogItemType CatalogType = citOther;
};

// One catalogued picture file.
class TCatalogItem : public TBaseCatalogItem {
  TROVISK_CLASS(TCatalogItem, TBaseCatalogItem)
public:
  TCatalogItem();
  ~TCatalogItem() override;

  void AfterConstruction() override;
  void BeforeDestruction() override;
  // "ThumbStream" (the whole thumbnail stream; reading appends to it) and
  // "MiniThumbStream" (written empty, ignored when read).
  void DefineProperties(TFiler& Filer) override;
  // A row of items, or of versions (a row with "DateCreated"). Values are
  // converted by the property's type, so columns a view computes (which
  // carry no declared type) read as well as table columns; Null gives the
  // property's empty value.
  void ReadRecord(TDBXOMDataSet* Record) override;

  // ---- cache files (uCatalogCache.cpp) ----
  // A null stream means the item's own thumbnail stream. Names are empty
  // for a GUID that names no cache file; then every test, save and delete
  // gives false.
  std::string GetThumbFileName() const;
  std::string GetSmallFileName() const;
  std::string GetMediumFileName() const;
  std::string GetLargeFileName() const;
  bool HasThumbnailFile() const;
  bool HasSmallFile() const;
  bool HasMediumFile() const;
  bool HasLargeFile() const;
  // The memory cache's entry, else the Thumbs file (then cached); else the
  // stream stays as it was.
  void LoadThumbnail(std::string* Stream = nullptr);
  // SaveCacheFile to the Thumbs file; the memory cache takes the stream
  // whether or not the file was written; "OnItemNewThumb" when it was. An
  // empty stream gives false and touches nothing.
  bool SaveThumbnail(const std::string* Stream = nullptr);
  // The file's removal, with "OnItemThumbDeleted"; false when there was none.
  // The memory cache keeps its entry.
  bool DeleteThumbnail();
  void LoadMediumPreview(std::string* Stream = nullptr);
  bool SaveMediumPreview(const std::string* Stream = nullptr);
  bool DeleteMediumPreview();
  // Writes Stream as FileName, through a temporary file in its folder that
  // is renamed over it, so a reader never meets half a file. False for an
  // empty stream, a stream of the file's present size (no other comparison),
  // a name outside the catalog folder, or a folder that cannot be made;
  // failures while writing raise.
  bool SaveCacheFile(const std::string* Stream, const std::string& FileName);

  // ---- image items and files ----
  // Takes the image item's values (not the GUID, rating, label, kinds,
  // counts, flags and categories), and its thumbnail when TakeThumbnail and
  // the item is offline, or its stamp or thumbnail size changed.
  void AssignFromImageItem(TImageItem* ImageItem, bool TakeThumbnail);
  // Gives the image item the item's values (the user fields the inverse of
  // AssignFromImageItem); with LoadThumbnail an image without thumbnail data
  // gets the cached or filed thumbnail. Nothing for none.
  void AssignToImageItem(TImageItem* ImageItem, bool LoadThumbnail);
  // Medium and file name the same; all compare exactly (names differing in
  // case are different files here).
  bool IsSameFileAsImage(const TImageItem* ImageItem) const;
  bool IsSameFile(const TCatalogItem* Other) const;
  // The file questions, answered by a temporary image item of the same file
  // (IsOnline's also knows the medium), so both classes answer alike.
  bool IsOnline() const;
  std::string GetMetadataFileName() const;
  std::string GetXMPFileName() const;
  std::string GetWritableXMPFileName() const;
  std::string GetStampFileName() const;
  bool CanWriteMetadata() const;
  void RefreshFileInfo();
  void RefreshMediumInfo();
  void DropCachedMetadata() const;
  // The stored name as it is: there are no short names to expand here, and
  // "~" and "\" are ordinary characters of a name.
  std::string ResolveStoredFileName(const std::string& StoredName) const;

  // The thumbnail stream: the thumbnail's file image.
  std::string& ThumbStream() { return ThumbStream_; }
  const std::string& ThumbStream() const { return ThumbStream_; }
  // -1 unknown, 0 not the hot item, 1 the hot item of its list.
  int HotState() const { return HotState_; }
  // The memory cache's key: the file name and the medium serial.
  std::string ThumbCacheKey() const;

  // ---- published ----
  std::string FileName;
  double DateTimeStamp = 0;
  uint32_t FileSize = 0;
  double FileStamp = 0;
  int32_t Rating = 0;
  std::string ztLabel;
  TMediumType MediumType = mtFixed;
  std::string MediumName;
  int32_t MediumSerial = 0;
  std::string ImageName;
  TOwned<TStrings> ImageDescription;
  std::string UDF1, UDF2, UDF3, UDF4, UDF5;
  std::string ThumbFile, SmallFile, MediumFile;
  TCatalogVersionPlaceHolderTypes PlaceHolders{phtNone};
  std::string UserGUID;
  int32_t VersionCount = 0;
  int32_t PropCount = 0;
  bool IsVersion = false;
  bool InSync = false;
  bool Bookmark = false;
  TOwned<TCatalogItemProps> Definition;
  TPersistent* Data = nullptr;  // the caller's, not owned

private:
  // A temporary image item of the file; with Medium it knows the medium too.
  TOwned<TImageItem> FileImage(bool Medium) const;
  bool SaveCached(const std::string* Stream, const std::string& FileName, const char* Event, bool Memory);
  bool DeleteCached(const std::string& FileName, const char* Event);
  void FireItemEvent(const char* Event);

  std::string ThumbStream_;
  int HotState_ = -1;
};

// A list of catalog items.
class TCatalogItems : public TXOMClassOf<TCatalogItem, TBaseCatalogItems> {
  TROVISK_CLASS(TCatalogItems, TXOMClassOf<TCatalogItem, TBaseCatalogItems>)
public:
  using TXOMClassOf::TXOMClassOf;
  using TXOMClassOf::GetItem;
  using TXOMClassOf::SetItem;
  virtual TCatalogItem* GetItem(int Index);
  virtual void SetItem(int Index, TCatalogItem* Item);

  TCollectionSort LastSort = csNone;
  TSortType LastSortOrder = stAscending;
};

// ---- ratings and labels ----

class TRatingObject : public TXOMObject {
  TROVISK_CLASS(TRatingObject, TXOMObject)
public:
  // GUID "{" + Value + "}", PhotoCount -1 (not counted).
  TRatingObject(int32_t Value_ = 0, std::string Caption_ = {});
  int32_t Value = 0;
  std::string Caption;
  int32_t PhotoCount = -1;
};

class TLabelObject : public TXOMObject {
  TROVISK_CLASS(TLabelObject, TXOMObject)
public:
  // GUID "{__" + Value + "__}", PhotoCount -1.
  TLabelObject(std::string Value_ = {}, std::string Caption_ = {});
  std::string Value;
  std::string Caption;
  int32_t PhotoCount = -1;
};

// ---- version placeholders ----

class TVersionPlaceHolder : public TXOMObject {
  TROVISK_CLASS(TVersionPlaceHolder, TXOMObject)
public:
  // phtNone named "none", invisible.
  void AfterConstruction() override;
  TCatalogVersionPlaceHolderType PlaceHolderType = phtNone;
  std::string TrivialName;
  bool Visible = false;
};

class TVersionPlaceHolders : public TXOMClassOf<TVersionPlaceHolder> {
  TROVISK_CLASS(TVersionPlaceHolders, TXOMClassOf<TVersionPlaceHolder>)
public:
  using TXOMClassOf::TXOMClassOf;
  // The first of that kind, in index order; none.
  TVersionPlaceHolder* FindByType(TCatalogVersionPlaceHolderType Type) const;
  // Adds each missing kind in the order of the type (named by the kind;
  // visible from album display to printing), and makes album display
  // visible in any case. Others keep their names and visibility.
  void EnsureDefaults();
};

class TVersionPlaceHolderModel : public TXOMModel {
  TROVISK_CLASS(TVersionPlaceHolderModel, TXOMModel)
public:
  using TXOMModel::TXOMModel;
  void AfterConstruction() override;
  void BeforeDestruction() override;
  // After a read from a file the defaults are ensured again.
  void Loaded() override;
  TOwned<TVersionPlaceHolders> PlaceHolders;
};

// ---- the unit's state (uCatalogUnit.cpp) ----

// The catalog engine's context: the macros' one pointer, set only by the
// unit's start-up and shut-down (none in this program). Reads that must
// not reach the catalog on a thread suspend it there (TCatalogContextSuspension).
inline TCatalogContext*& CatalogContext = CurrentCatalogContext;
// Whether XMP values are indexed in the catalog; true once the unit started.
extern bool IndexXMP;
// The thumbnail memory cache; none outside the unit's start-up and shut-down.
TCache* CatalogThumbCache();
// The rating objects by value and the label objects in the order "", "Red",
// "Yellow", "Green", "Blue", "Purple"; none outside start-up and shut-down
// and for an index outside 0 to 5.
TRatingObject* RatingObject(int Index);
TLabelObject* LabelObject(int Index);
// The placeholder names the unit keeps (empty outside start-up and shut-down).
const std::array<std::string, kPlaceHolderTypeCount>& PlaceHolderNames();
// The unit's placeholder model; none outside start-up and shut-down.
TVersionPlaceHolderModel* VersionPlaceHolderModel();
// Each runs once (counted), under the application lock. The start-up
// installs the image items' catalog record reader; the shut-down removes it.
void InitCatalogUnit();
void DoneCatalogUnit();

}  // namespace trovisk
