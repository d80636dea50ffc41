#pragma once
// The catalog's data module: it opens the catalog file, brings its schema up
// to date, reads the current user from it and makes the run-time data sets
// and commands every catalog operation runs on.
//
// Each module owns its connection (`Conn`), which the module's thread alone
// uses; it is opened when a statement first needs it, on the file the first
// module's open recorded. In this program the open stops once it has read
// the time-outs ("DBSettings"), touching no file; tests and benchmarks switch
// the process to the whole open (SetFullCatalogOpen), which runs the same
// code. The switch is no setting or option of the program.
//
// Locks, in the order they are taken: `ModuleLock` (opening), `DataSetLock`
// (every data set from its open to its close, every write), SQLite's write
// lock. The factories' name counter has a lock of its own that nothing is
// taken inside, so a thread holding DataSetLock never waits for ModuleLock.
// Free a module's data sets and commands before the module.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/ztDataSet.h"
#include "foundation/omPublicText.h"
#include "model/CatalogServices.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {

class TCatalogItem;
class TCatalogItemProp;
class TCatalogItemProps;
class TCatalogItems;
class THTMLResource;
class TImageCollection;
class TImageCollections;
class TMacroParam;
enum TCatalogVersionPlaceHolderType : uint8_t;

// The script events of the item and category operations: the item as
// "Item", the category as "Prop". They fire once the operation's
// transaction is committed, never for what was rolled back.
inline constexpr char OnItemCreated[] = "OnItemCreated";
inline constexpr char OnItemUpdated[] = "OnItemUpdated";
inline constexpr char OnPropAssignedToItem[] = "OnPropAssignedToItem";
inline constexpr char OnPropRemovedFromItem[] = "OnPropRemovedFromItem";

// The system categories (PropValue "A") and the tree that holds them.
inline constexpr char SystemCategoryTreeGUID[] = "{7BEC8497-1FFB-426D-BED4-82364F177666}";
inline constexpr char UncatalogedPropGUID[] = "{E117E627-BA82-4700-9907-18BF4639A346}";
inline constexpr char VersionStacksPropGUID[] = "{4715FD4F-4500-40CC-A91D-ECCF1F0B76AC}";

// FindProps' operators on PropName.
enum TFindPropsOperator : int32_t {
  fpoEqual = 0, fpoNotEqual = 1, fpoContains = 2, fpoNotContains = 3, fpoBeginsWith = 4, fpoNotBeginsWith = 5,
  fpoEndsWith = 6, fpoNotEndsWith = 7, fpoEqual2 = 8, fpoGreater = 10, fpoLess = 11, fpoGreaterOrEqual = 12,
  fpoLessOrEqual = 13
};

// A query of the catalog: its name, its text (named parameters ":A..."),
// and, for rows that may be changed through it, the table they are written
// to with the comma-separated columns that find a row there.
struct TZTIQuery {
  std::string_view Name;
  std::string_view CommandText;
  std::string_view UpdateTable;
  std::string_view KeyFields = "GUID";
};

// The catalog file's name in the catalog folder, and its empty template in
// the program folder's "Catalog" folder.
inline constexpr char DefaultCatalogName[] = "zelto.zticat";
inline constexpr char CatalogTemplateName[] = "zelto.zticat.empty";
// Files larger than this (1.7 times 2 to the 30th, rounded down) give the size notice.
inline constexpr int64_t CriticalCatalogSize = 1825361100;

class TZTDM : public ICatalogDataModule {
public:
  // Makes the module, whose creation opens the default catalog; then keeps
  // AsyncConnect. The caller owns (and frees) it.
  static std::unique_ptr<TZTDM> CreateAsync(bool AsyncConnect);
  ~TZTDM() override;
  TZTDM(const TZTDM&) = delete;
  TZTDM& operator=(const TZTDM&) = delete;

  void SetAsyncConnect(bool Value);
  // Opens the catalog file FileName; false after the failure was shown.
  bool OpenCatalog(const std::string& FileName);
  // Closes the connection; the shared state goes with the last open module.
  void CloseCatalog();
  // The module's own connection.
  TZTConnection* GetConnection();
  // A run-time data set on the module's connection; the caller frees it.
  std::unique_ptr<TZTIDataSet> NewDataSet();
  // NewDataSet with the query's text, parameters and update table.
  std::unique_ptr<TZTIDataSet> CloneDataSet(const TZTIQuery& Template);
  // A run-time command on the module's connection; the caller frees it.
  std::unique_ptr<TZTCommand> NewCommand();
  // The schema version of the open catalog: 999999 for an empty version
  // table, 0 when the catalog has none; any other failure raises.
  int32_t GetCatalogVersion();
  // Brings the open catalog to the current schema version; raises when a
  // step fails, and when the chain ends below the current version.
  void UpgradeCatalogSchema();
  // Fills the current user (the model's object, in place) from the first
  // row of the user table, or makes it the built-in administrator when the
  // table is empty; either way with every right. Part of the open.
  void ReadCurrentUser();

  // ---- catalog items (ztDataModuleItems.cpp) ----
  // Every operation below is one transaction (a savepoint of the caller's
  // when called inside another operation) and names a file by its stored
  // form (StoredFileName) and its three medium values.
  //
  // Writes Item's row (found by GUID, else by file; a version's GUID
  // updates its version row instead, without event) and fires
  // "OnItemCreated" or "OnItemUpdated"; with AutoCataloged 1, a file in an
  // auto-catalog folder without a real category gets "Uncataloged". False,
  // with no event, nothing assigned and the row as it was, when the write
  // failed.
  bool StoreCatalogItem(TCatalogItem* Item, int32_t AutoCataloged);
  // The item row of the file, read into Item when given.
  bool FindCatalogItemByFile(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                             int32_t MediumSerial, TCatalogItem* Item);
  bool LoadCatalogItemByGUID(const std::string& GUID, TCatalogItem* Item);
  // Deletes the file's item row (its definitions, links, versions and index
  // rows follow by the schema's cascades) and its stored data; with
  // DeleteVersionData first the file's own version rows and every version
  // of its item, each with its index and stored data. False without a row.
  bool DeleteCatalogItemByFile(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                               int32_t MediumSerial, bool DeleteVersionData);
  // FileName lies below one of AutoCatalogFolders (whole folder names,
  // compared exactly).
  bool IsInAutoCatalogFolders(const std::string& FileName) const;
  // The name a file is stored under; no shorter form exists here.
  void ShortenLongFileName(const std::string& FileName, std::string& Result) const;
  // The file name as rows keep it: UNC prefixes of mounted shares mapped.
  std::string StoredFileName(const std::string& FileName) const;
  // Sets the in-sync flag of Item's row (its version row for a version);
  // with AllVersions of its main item and every version of that.
  void SetItemInSync(TCatalogItem* Item, bool InSync, bool AllVersions);
  // Gives the item or version row OldGUID the GUID NewGUID, with its stored
  // data (and a version's index rows); an item's definitions, links,
  // versions and index rows follow by cascade. True at once for GUIDs equal
  // but for case; false when no row has OldGUID or another row has NewGUID.
  bool ChangeItemGUID(const std::string& OldGUID, const std::string& NewGUID);

  // ---- definitions (ztDataModuleDefinitions.cpp) ----
  // Item's Definition: one member per linked category, carrying its GUID.
  void LoadItemDefinition(TCatalogItem* Item);
  // Replaces the item's links by the members of its Definition.
  void SaveItemDefinition(TCatalogItem* Item);
  // Adds the linked categories not yet in Props (without the system ones
  // unless IncludeAuto; with GUIDOnly just their GUIDs).
  void LoadItemProps(const TCatalogItem* Item, TCatalogItemProps* Props, bool IncludeAuto, bool GUIDOnly);
  void LoadItemPropsInParent(const TCatalogItem* Item, const std::string& ParentGUID, bool IncludeAuto,
                             TCatalogItemProps* Props);
  // Links Prop to Item ("OnPropAssignedToItem"; false for a link that
  // exists), then drops "Uncataloged" unless Prop is a system category and
  // the item has no real one.
  bool AssignPropToItem(TCatalogItem* Item, TCatalogItemProp* Prop);
  // Unlinks Prop ("OnPropRemovedFromItem"); an item left without a real
  // category gets "Uncataloged".
  void RemovePropFromItem(TCatalogItem* Item, TCatalogItemProp* Prop);
  void RemovePropGUIDFromItem(TCatalogItem* Item, const std::string& PropGUID);
  bool AssignPropWithRelatives(TCatalogItem* Item, TCatalogItemProp* Prop, bool WithParents, bool WithChildren);
  bool CopyPropsToItem(const TCatalogItem* From, TCatalogItem* To);
  // The item (a version: its main item) has a category other than the system ones.
  bool HasRealProps(const TCatalogItem* Item);
  bool IsPropAssigned(const std::string& PropGUID);
  bool MarkItemUncataloged(TCatalogItem* Item);
  // The "Uncataloged" category into Prop, made or mended first; false
  // when that store failed.
  bool LoadUncatalogedProp(TCatalogItemProp* Prop);
  void AssignVersionStacksProp(TCatalogItem* Item);

  // ---- categories (ztDataModuleCategories.cpp) ----
  // Writes Prop's row below ParentGUID; false when nothing was written.
  bool StoreProp(const std::string& ParentGUID, TCatalogItemProp* Prop);
  // Deletes Prop and every category below it; the items they are assigned
  // to (and those items' versions) lose their in-sync flag. Their
  // definition rows stay.
  void DeleteProp(TCatalogItemProp* Prop);
  bool LoadPropByGUID(const std::string& GUID, TCatalogItemProp* Prop);
  // The children of ParentGUID ordered by name.
  void LoadSubProps(const std::string& ParentGUID, TCatalogItemProps* Props);
  // The parent category of Prop; false for a top category (its parent is a tree).
  bool LoadParentProp(const TCatalogItemProp* Prop, TCatalogItemProp* Parent);
  // The first category of that name (below ParentGUID when given).
  bool FindPropByName(const std::string& ParentGUID, const std::string& Name, TCatalogItemProp* Prop);
  // Adds to Props the categories whose PropName matches Name by Operator
  // (TFindPropsOperator): every one without ParentGUID, the children of
  // ParentGUID, or with InSubtree every category below it; Top > 0 limits
  // all but InSubtree. True when Props grew; false for an unknown operator.
  bool FindProps(const std::string& ParentGUID, const std::string& Name, TCatalogItemProps* Props, bool InSubtree,
                 int32_t Operator, int32_t Top);
  void GetParentGUID(const std::string& GUID, std::string& ParentGUID);
  // ParentGUID is Prop's parent (Recursive: one of its ancestors, up to the
  // tree); false for an empty ParentGUID.
  bool IsPropInParent(const TCatalogItemProp* Prop, const std::string& ParentGUID, bool Recursive);
  // "'parent'" (Recursive: "'parent', 'grandparent', ..." up to the tree).
  void GetPropAncestors(const std::string& GUID, bool Recursive, std::string& Text);
  // Appends the ancestors' GUIDs, nearest first, the tree's last.
  void CollectPropAncestors(const TCatalogItemProp* Prop, TStringList* List);
  // "Tree/Parent/Name", or "Name (Tree/Parent)" with InParentheses.
  void GetPropDisplayPath(const TCatalogItemProp* Prop, const std::string& Separator, std::string& Text,
                          bool InParentheses);
  void SetPropsDisplayText(TCatalogItemProps* Props, const std::string& Separator, bool InParentheses);
  // The tree of Props' GUID into Props' Name and IsPrivate; made from them
  // when missing and CreateIfMissing.
  bool LoadCategory(TCatalogItemProps* Props, bool CreateIfMissing);
  bool FindCategoryByName(const std::string& Name, TCatalogItemProps* Props);
  bool GetCategoryName(const std::string& GUID, std::string& Name);

  // ---- versions (ztDataModuleVersions.cpp) ----
  // The item's file is a version of another item.
  bool IsVersionFile(const TCatalogItem* Item);
  // The version row of the file, read into Item when given.
  bool FindVersionByFile(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                         int32_t MediumSerial, TCatalogItem* Item);
  // The main item of the file as a version, read into Item when given.
  bool FindMainVersionByFileName(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                                 int32_t MediumSerial, TCatalogItem* Item);
  bool LoadVersionByGUID(const std::string& GUID, TCatalogItem* Item);
  // The versions of Item in creation order into Items; false for none.
  bool LoadVersions(const TCatalogItem* Item, TCatalogItems* Items);
  // Writes Item into the version row of its GUID; false when there is none.
  bool UpdateVersionRow(const TCatalogItem* Item);
  // Deletes the version row of Item's file with its index and stored data.
  bool DeleteVersionByFile(TCatalogItem* Item);
  bool DeleteVersionOfImage(TImageItem* ImageItem);
  // Deletes every version of the image's catalog item; always false.
  bool DeleteVersionsOfImage(TImageItem* ImageItem);

  // ---- placing versions (ztDataModuleVersionStore.cpp) ----
  // The file as an item into Item; else, with AsMainVersion, the main item
  // of the file as a version; else the version row itself (Item's text then
  // "V", and empty otherwise). An item or main item found is replaced by
  // its version serving PlaceHolder when it has one (phtNone: none is
  // looked for). False when nothing was found.
  bool LocateCatalogItem(const std::string& FileName, TMediumType MediumType, const std::string& MediumName,
                         int32_t MediumSerial, TCatalogItem* Item, bool AsMainVersion,
                         TCatalogVersionPlaceHolderType PlaceHolder);
  // Makes Version's file a version of Main, in one transaction. A file
  // catalogued as an item of its own is folded into Main first: its
  // versions follow (with [phtNone]), its categories and collection links
  // go to Main, its row goes, and the version row takes its GUID and keeps
  // its stored data. Version's placeholders (other than none) are taken
  // from Main's other versions; ResultItem (when given) reads the version
  // row as written. False for none, or when Version's file is Main's own.
  bool StoreVersion(TCatalogItem* Main, TCatalogItem* Version, TCatalogItem* ResultItem);
  // Main's versions other than Version give up the placeholders of Version
  // from none to printing that they hold, taking Replacement instead (the
  // custom ones stay); true when a row was written.
  bool TakePlaceHolders(const TCatalogItem* Main, const TCatalogItem* Version,
                        TCatalogVersionPlaceHolderType Replacement);
  // The first version of Main (in creation order) serving Type, into Item;
  // for web display, slide shows, e-mailing and printing without one, the
  // first album-display version. Item may be Main.
  bool GetPlaceHolderVersion(const TCatalogItem* Main, TCatalogVersionPlaceHolderType Type, TCatalogItem* Item);

  // ---- collections (ztDataModuleCollections.cpp) ----
  // The collections the item belongs to; false for none.
  bool LoadItemCollections(const TCatalogItem* Item, TImageCollections* Collections);
  // Links the item's file (catalogued first when it is neither an item nor
  // a version) to Collection at Item's visible position, hot or not (a hot
  // one clears the collection's others), in one transaction. A collection
  // without a catalog row raises ESqlError (a foreign-key failure) and
  // writes nothing; none, or no Item, does nothing.
  void AddItemToCollection(TCatalogItem* Item, const TImageCollection* Collection, bool HotItem);
  // The same for an image item (its GUID, its hot flag, its visible position).
  void AddImageToCollection(TImageItem* ImageItem, const TImageCollection* Collection);
  void ClearCollectionHotItems(const std::string& CollGUID);
  // From's links become To's (failures are swallowed).
  void MoveCollectionLinks(const TCatalogItem* From, const TCatalogItem* To);
  // To joins every collection From belongs to; false when From is in none.
  bool CopyCollectionsToItem(const TCatalogItem* From, TCatalogItem* To);

  // ---- the XMP value index (ztDataModuleXMPIndex.cpp) ----
  // Replaces the item's index rows (a version's: those of its GUID below its
  // main item) by the values of the packet (a TXMP), in one transaction;
  // true without writing while IndexXMP is off. False for none, for an
  // object that is no packet, and for a version without main item.
  bool StoreXMPIndex(const TCatalogItem* Item, const TObject* XMP);
  // The same for one property (a TMacroParam) and its members.
  bool StoreXMPIndexValue(const TCatalogItem* Item, const TObject* Param);
  // The indexed value of Param's property for the item (a version: its
  // own); empty when there is none.
  void GetItemXMPValue(const TCatalogItem* Item, const TMacroParam* Param, std::string& Value);
  // The same by property name; Item counts as a version when its text is
  // "V" or its file is one. False when there is no value.
  bool GetStoredXMPValue(const TCatalogItem* Item, const std::string& PropertyName, std::string& Value);

  // ---- stored data (ztDataModuleData.cpp) ----
  // Named data of an item or version (by its GUID); the blob travels whole.
  bool HasItemData(const TCatalogItem* Item, const std::string& DataName);
  bool LoadItemData(const TCatalogItem* Item, const std::string& DataName, THTMLResource* Resource);
  // Writes Resource as the item's datum of its ResourceName.
  bool StoreItemData(const TCatalogItem* Item, const THTMLResource* Resource);

  // ---- handlers ----
  void DataModuleCreate();
  void DataModuleDestroy();
  // Every run-time data set takes DataSetLock as it opens and gives it back as it closes.
  static void _DataSetBeforeOpen(TZTIDataSet& DataSet);
  static void _DataSetAfterClose(TZTIDataSet& DataSet);
  void ConnAfterConnect(TZTConnection& Sender);
  void ConnAfterDisconnect(TZTConnection& Sender);

  // ---- components ----
  TZTConnection Conn;
  // Templates of the run-time commands and data sets (their flags and
  // time-outs are copied); neither runs a statement.
  TZTCommand Cmd;
  TZTIDataSet dsFree;

  // The queries the catalog operations run.
  static const TZTIQuery dsFilesName, dsFilesGUID, dsFileVersion, dsFileVersions, dsFileMainVersion,
      dsFileVersionGUID, dsItemDefItem, dsItemDefItemProp, dsItemDefProps, dsItemDefPropsInParent, dsFileIsPropped,
      dsPropGUID, dsPropName, dsPropNamed, dsPropParentGUID, dsProps, dsItemCollections, dsImageCollectionItem,
      dsCollectionHotItems, dsItemNamedData, dsAllUsers, dsUser, dsVersionNr;

  // ---- state ----
  // The file this module opened; set when an open succeeds.
  std::string CatalogFileName;
  bool AsyncConnect = false;
  // Folders whose pictures are catalogued automatically; others fill it.
  TStringList AutoCatalogFolders;

private:
  TZTDM();
  // The whole open after the time-outs; the result of the open.
  bool OpenFully(const std::string& FileName);
  std::string NewComponentName(const char* Prefix);
  bool open_ = false;  // counted among the open modules
  std::shared_ptr<std::atomic<int>> liveComponents_;
};

// ---- unit state ----

// Serialises opening across all modules.
std::recursive_mutex& ModuleLock();
// Bookkeeping only: the first module connection that connected, while it
// stays connected. No other module uses it: connections never cross threads.
extern std::atomic<TZTConnection*> SharedConnection;
// Kept; nothing sets it, and every module uses its own connection anyway.
extern std::atomic<bool> PrivateConnection;
// The file of the catalog that is open (empty when none is); the file the
// last open asked for.
std::string SharedConnectionString();
std::string OpenCatalogFile();

// XMP properties never indexed in the catalog: qualified names ("dc:title")
// or a namespace prefix with ":*"; compared ignoring case.
class TXMPTagIgnoreList {
public:
  // One entry a line (a UTF-8 mark at the start is skipped); none when the
  // file cannot be read.
  void LoadFromFile(const std::string& FileName);
  int Count() const { return static_cast<int>(entries_.size()); }
  const std::string& operator[](int Index) const { return entries_.at(static_cast<size_t>(Index)); }
  // The entry's index ignoring ASCII case; -1 when absent.
  int IndexOf(std::string_view Entry) const;
  void Add(std::string Entry) { entries_.push_back(std::move(Entry)); }
  void Clear() { entries_.clear(); }

private:
  TStringList entries_;
};
// Loaded from "XMPTagIgnoreList.dat" in the data folder at start-up; none
// before it and after shut-down.
TXMPTagIgnoreList* XMPTagIgnoreList();

// The process-wide choice of open: false (the program's) stops after the
// time-outs; true runs the whole open (tests and benchmarks only).
void SetFullCatalogOpen(bool Value);
bool FullCatalogOpen();

// A module that could not open the catalog asks the program to end: the
// handler runs later on the main thread (through its queue). From then on
// ApplicationTerminating is true and new modules open nothing.
void SetCatalogEndHandler(std::function<void()> Handler);
bool ApplicationTerminating();

// The unit's start-up (once; again only after shut-down) and shut-down:
// the lists, the current user when none exists, the catalog services.
void InitDataModuleUnit();
void DoneDataModuleUnit();

}  // namespace trovisk
