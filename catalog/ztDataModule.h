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

namespace trovisk {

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
