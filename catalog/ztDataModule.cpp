/*
 * Opens, upgrades, shares and closes the SQLite catalog for data modules, and makes the data sets
 * and commands that work on it. Constructing a module runs OpenCatalog, which goes on to OpenFully
 * only when full opening is switched on. The first module to open checks the file, upgrades its
 * schema, reads the user and publishes its connection string; later ones adopt that string and are
 * counted. The last CloseCatalog clears it. ModuleLock spans a whole open, while the lock on the
 * shared texts and count is held only briefly inside it.
 */
#include "catalog/ztDataModule.h"

#include "catalog/uCatalogServices.h"
#include "catalog/ztDataModuleReader.h"
#include "catalog/ztDataModuleSchema.h"

#include <algorithm>
#include <chrono>
#include <climits>
#include <filesystem>
#include <fstream>
#include <thread>

#include "foundation/Random.h"
#include "foundation/UtilityLock.h"
#include "foundation/omPublic.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/uFileOperation.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "model/uWallSched.h"
#include "model/uWallSchedUsers.h"
#include "platform/AppPaths.h"
#include "platform/MainThreadQueue.h"

namespace trovisk {

namespace fs = std::filesystem;

// The first connection to connect is entered here and taken out again when that same one
// disconnects; see ConnAfterConnect and ConnAfterDisconnect.
std::atomic<TZTConnection*> SharedConnection{nullptr};
std::atomic<bool> PrivateConnection{false};

namespace {

// The unit's shared texts and the count of open modules: a leaf lock.
std::mutex& StateLock() {
  // Allocated and never deleted, so the mutex still exists for code that runs while static objects
  // are being destroyed.
  static auto* lock = new std::mutex;
  return *lock;
}
std::string g_sharedConnectionString;
std::string g_openCatalogFile;
// The number of modules whose open_ is set. Both change together under StateLock, and the shared
// connection string is cleared when the count falls to 0.
int g_openModules = 0;
std::function<void()> g_endHandler;

// The factories' name counter: a leaf lock, so making a data set never waits
// for a thread that opens a catalog.
std::mutex& NameLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

std::atomic<bool> g_started{false};
// While this is false, OpenCatalog reports success without touching a file. InitDataModuleUnit
// does not reset it, so it may be set before start-up.
std::atomic<bool> g_fullOpen{false};
std::atomic<bool> g_terminating{false};
std::unique_ptr<TXMPTagIgnoreList> g_ignoreList;

// The components a module is made with: Conn, Cmd, dsFree and the queries.
constexpr int kDesignComponents = 3 + 23;

// The engine's routines come with its half (uCatalogServices).
class TCatalogServices : public catalog::TCatalogEngineServices {
public:
  std::unique_ptr<ICatalogDataModule> NewDataModule() override { return TZTDM::CreateAsync(false); }
  std::unique_ptr<ICatalogReaderWork> NewReaderWork(ICatalogDataModule& Module) override {
    return NewReaderCatalogWork(Module);
  }
};
TCatalogServices g_services;

// A missing, Null or unreadable setting ends in Default, so a bad entry in the store cannot keep
// the catalog from opening.
int32_t StoredInteger(const char* Section, const char* Name, int32_t Default) {
  try {
    const Variant value = ReadStoreValue(Section, Name, Variant(Default));
    return value.IsEmptyOrNull() ? Default : value.AsInteger();
  } catch (...) {
    return Default;  // a hand-edited text that is no number
  }
}

void AskApplicationEnd() {
  // Set before the post, so modules constructed from now on skip their open even if the main
  // thread has not yet run the handler.
  g_terminating = true;
  PostToMainThread([] {
    std::function<void()> handler;
    {
      std::lock_guard l(StateLock());
      // Copied under the lock and called after its release: a handler that calls back into this
      // unit, for instance SetCatalogEndHandler, would otherwise deadlock on this non-recursive
      // mutex.
      handler = g_endHandler;
    }
    if (handler) handler();
  });
}

// Refuses, before anything is written, a file that holds no catalog: no
// SQLite database (a Jet file, random bytes), an empty file, or another
// program's database. Read through a connection that cannot write.
void CheckHoldsCatalog(const std::string& Path, int32_t TimeoutSeconds) {
  TSqlDatabase probe;
  probe.Open(Path, TSqlDatabase::TOpenMode::ReadOnly);
  // Multiplied in 64 bits, then limited: 3000000 seconds would be 3000000000 ms, beyond the int32
  // maximum of 2147483647, and becomes that maximum. A negative setting becomes 0.
  probe.SetBusyTimeout(static_cast<int>(std::clamp<int64_t>(int64_t{TimeoutSeconds} * 1000, 0, INT32_MAX)));
  TSqlDataSet tables(probe,
                     "SELECT count(*) FROM sqlite_master WHERE type = 'table' AND name COLLATE NOCASE IN "
                     "('ztCatalogItem', 'ztProp', 'ztPropCategory', 'ztCatalogItemDefinition')");
  tables.Open();
  // SQLite table names are unique regardless of case, so 4 is reached only when each of the four
  // names is present.
  if (tables.Field(0).IntValue != 4) throw ESqlError("The file holds no catalog");
}

void UseWriteAheadLog(TSqlDatabase& Db) {
  if (!Db.UseWriteAheadLog()) throw ESqlError("The catalog cannot keep a write-ahead log");
}

std::string WithSlash(const std::string& Folder) {
  // An empty folder stays empty; adding the slash would turn a relative file name into one at the
  // root of the disk.
  return Folder.empty() || Folder.back() == '/' ? Folder : Folder + "/";
}

}  // namespace

// Recursive, so a thread that already holds it may call OpenCatalog, which takes it again.
std::recursive_mutex& ModuleLock() {
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

std::string SharedConnectionString() {
  std::lock_guard l(StateLock());
  return g_sharedConnectionString;
}

std::string OpenCatalogFile() {
  std::lock_guard l(StateLock());
  return g_openCatalogFile;
}

// The unit owns the list. The result is null before InitDataModuleUnit and after
// DoneDataModuleUnit, which frees it, so callers must not keep the pointer beyond that.
TXMPTagIgnoreList* XMPTagIgnoreList() { return g_ignoreList.get(); }

void SetFullCatalogOpen(bool Value) { g_fullOpen = Value; }
bool FullCatalogOpen() { return g_fullOpen; }

void SetCatalogEndHandler(std::function<void()> Handler) {
  std::lock_guard l(StateLock());
  g_endHandler = std::move(Handler);
}

bool ApplicationTerminating() { return g_terminating; }

// ---- the ignore list -------------------------------------------------------------

void TXMPTagIgnoreList::LoadFromFile(const std::string& FileName) {
  // Cleared before the file is tried, so a file that cannot be opened leaves an empty list, not
  // the former entries.
  entries_.clear();
  std::ifstream in(FileName, std::ios::binary);
  if (!in) return;
  std::string line;
  bool first = true;
  while (std::getline(in, line)) {
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A UTF-8 byte order mark can stand only at the start of the file; left in place it would keep
    // the first entry from ever matching.
    if (first && line.compare(0, 3, "\xEF\xBB\xBF") == 0) line.erase(0, 3);
    first = false;
    // Blank lines are kept as entries, so the index IndexOf returns is the zero-based line in the
    // file.
    entries_.push_back(line);
  }
}

int TXMPTagIgnoreList::IndexOf(std::string_view Entry) const {
  // Folds ASCII letters only, whatever the locale: "a" (97) becomes "A" (65), and bytes of other
  // characters must match exactly. With duplicates the first entry wins.
  const auto up = [](char c) { return c >= 'a' && c <= 'z' ? char(c - 32) : c; };
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string& e = entries_[i];
    if (e.size() == Entry.size() &&
        std::equal(e.begin(), e.end(), Entry.begin(), [&](char a, char b) { return up(a) == up(b); }))
      return static_cast<int>(i);
  }
  return -1;
}

// ---- unit start-up and shut-down -------------------------------------------------

void InitDataModuleUnit() {
  std::lock_guard unit(UtilityLock());
  // Tested under UtilityLock, so of two threads that start the unit at once the second finds the
  // work done.
  if (g_started) return;
  PrivateConnection = false;
  SharedConnection = nullptr;
  {
    std::lock_guard l(StateLock());
    g_sharedConnectionString.clear();
    g_openCatalogFile.clear();
    g_openModules = 0;
  }
  g_terminating = false;
  ModuleLock();
  DataSetLock();
  g_ignoreList = std::make_unique<TXMPTagIgnoreList>();
  const std::string ignoreFile = DataPath + "XMPTagIgnoreList.dat";
  std::error_code ec;
  if (!DataPath.empty() && fs::is_regular_file(ignoreFile, ec)) g_ignoreList->LoadFromFile(ignoreFile);
  if (!CurrentUser()) SetCurrentUser(Make<TztUser>());
  SetCatalogServices(&g_services);
  // Set last: if a step above throws, the unit still counts as not started and the next call runs
  // the whole start-up again.
  g_started = true;
}

void DoneDataModuleUnit() {
  std::lock_guard unit(UtilityLock());
  if (!g_started) return;
  g_started = false;
  // The services are withdrawn before the ignore list goes.
  SetCatalogServices(nullptr);
  g_ignoreList.reset();
  std::lock_guard l(StateLock());
  g_sharedConnectionString.clear();
  g_openCatalogFile.clear();
}

// ---- the module ------------------------------------------------------------------

TZTDM::TZTDM() : liveComponents_(std::make_shared<std::atomic<int>>(0)) {
  // The handlers must be in place before DataModuleCreate, which may already connect and, through
  // ReadCurrentUser, make data sets that copy the two hooks of dsFree.
  Conn.AfterConnect = [this](TZTConnection& Sender) { ConnAfterConnect(Sender); };
  Conn.AfterDisconnect = [this](TZTConnection& Sender) { ConnAfterDisconnect(Sender); };
  dsFree.BeforeOpen = &TZTDM::_DataSetBeforeOpen;
  dsFree.AfterClose = &TZTDM::_DataSetAfterClose;
  DataModuleCreate();
}

std::unique_ptr<TZTDM> TZTDM::CreateAsync(bool AsyncConnect) {
  std::unique_ptr<TZTDM> module(new TZTDM());
  // The constructor has already run its open by now, so the value given here governs the later
  // opens of this module.
  module->AsyncConnect = AsyncConnect;
  return module;
}

TZTDM::~TZTDM() {
  DataModuleDestroy();
  AutoCatalogFolders.clear();
}

void TZTDM::SetAsyncConnect(bool Value) {
  AsyncConnect = Value;
  Conn.ConnectOptions = Value ? coAsyncConnect : coConnectUnspecified;
}

void TZTDM::DataModuleCreate() {
  // Once the end has been asked for, a module is still constructed but opens nothing.
  if (ApplicationTerminating()) return;
  SetAsyncConnect(AsyncConnect);
  if (Conn.Connected()) {
    Conn.Close();
    while (AsyncConnect && !(Conn.State() & stClosed)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  Conn.ConnectionString.clear();
  // The end is asked of the main thread: a reader thread's module may fail too.
  if (!OpenCatalog(WithSlash(CatalogPath) + DefaultCatalogName)) AskApplicationEnd();
}

void TZTDM::DataModuleDestroy() { CloseCatalog(); }

// Paired with _DataSetAfterClose: the data set lock is held from before the open until after the
// close, so a data set left open keeps other threads waiting.
void TZTDM::_DataSetBeforeOpen(TZTIDataSet& DataSet) { DataSet.HoldDataSetLock(); }

void TZTDM::_DataSetAfterClose(TZTIDataSet& DataSet) { DataSet.ReleaseDataSetLock(); }

void TZTDM::ConnAfterConnect(TZTConnection& Sender) {
  TZTConnection* none = nullptr;
  // Takes the place only when it is empty, so a second module that connects does not displace the
  // first.
  SharedConnection.compare_exchange_strong(none, &Sender);
}

void TZTDM::ConnAfterDisconnect(TZTConnection& Sender) {
  TZTConnection* self = &Sender;
  // Clears the entry only when it names this very connection; another module's disconnect leaves
  // it alone.
  SharedConnection.compare_exchange_strong(self, nullptr);
}

TZTConnection* TZTDM::GetConnection() { return &Conn; }

std::string TZTDM::NewComponentName(const char* Prefix) {
  std::lock_guard l(NameLock());
  // With two live run-time objects the count is 26 + 2 = 28, so a drawn number of 4711 and the
  // prefix "ds" give "ds471128".
  const int count = kDesignComponents + liveComponents_->load();
  return Prefix + std::to_string(Random(999999999)) + std::to_string(count);
}

namespace {

// Counts a run-time object among its module's components while it lives.
template <class T>
struct TCounted : T {
  // Each object shares ownership of the counter, so one that outlives its module can still count
  // itself out.
  explicit TCounted(std::shared_ptr<std::atomic<int>> Count) : count(std::move(Count)) { ++*count; }
  ~TCounted() { --*count; }
  std::shared_ptr<std::atomic<int>> count;
};

}  // namespace

std::unique_ptr<TZTIDataSet> TZTDM::NewDataSet() {
  // Drawn before the object is made, so the count in the name does not include the object itself.
  std::string name = NewComponentName("ds");
  auto ds = std::make_unique<TCounted<TZTIDataSet>>(liveComponents_);
  ds->Name = std::move(name);
  // The settings are copied from dsFree at this moment; a later change to dsFree reaches only data
  // sets made after it.
  ds->Prepared = dsFree.Prepared;
  ds->AfterClose = dsFree.AfterClose;
  ds->BeforeOpen = dsFree.BeforeOpen;
  ds->ExecuteOptions = dsFree.ExecuteOptions;
  ds->CommandTimeout = dsFree.CommandTimeout;
  ds->SetConnection(GetConnection());
  return ds;
}

std::unique_ptr<TZTIDataSet> TZTDM::CloneDataSet(const TZTIQuery& Template) {
  std::unique_ptr<TZTIDataSet> ds = NewDataSet();
  ds->SetCommandText(std::string(Template.CommandText));
  ds->UpdateTable = std::string(Template.UpdateTable);
  ds->KeyFields.clear();
  // The template keeps its key fields as one comma-separated text, so "A,B" becomes two entries
  // here.
  SplitText(std::string(Template.KeyFields), ",", ds->KeyFields);
  return ds;
}

// Set up like a data set but from Cmd, and without the open and close hooks, so a command does not
// take the data set lock through them.
std::unique_ptr<TZTCommand> TZTDM::NewCommand() {
  std::string name = NewComponentName("cmd");
  auto cmd = std::make_unique<TCounted<TZTCommand>>(liveComponents_);
  cmd->Name = std::move(name);
  cmd->Prepared = Cmd.Prepared;
  cmd->ExecuteOptions = Cmd.ExecuteOptions;
  cmd->CommandTimeout = Cmd.CommandTimeout;
  cmd->SetConnection(GetConnection());
  return cmd;
}

int32_t TZTDM::GetCatalogVersion() {
  // A catalog made from the template has no version table yet and reads 0.
  // Any other failure (a locked or damaged file) raises: read as 0 it would
  // run the whole chain.
  std::lock_guard dataSets(DataSetLock());
  return ReadCatalogVersion(Conn.Database());
}

void TZTDM::UpgradeCatalogSchema() {
  std::lock_guard dataSets(DataSetLock());
  TSqlDatabase& db = Conn.Database();
  ::trovisk::UpgradeCatalogSchema(db);
  // The upgrade can return without reaching the wanted version. Raising here sends that case to
  // the handler in OpenFully, which then closes the catalog; a newer version passes.
  if (ReadCatalogVersion(db) < CatalogSchemaVersion)
    throw ESqlError("The catalog stopped at schema version " + std::to_string(ReadCatalogVersion(db)));
}

void TZTDM::ReadCurrentUser() {
  std::unique_ptr<TZTIDataSet> users = CloneDataSet(dsAllUsers);
  users->LockType = ltReadOnly;
  // Opened before ModelLock is taken, which sets the order: data set lock first, model lock
  // second. Code that nests the two the other way round could deadlock with this.
  users->Open();
  {
    // Others hold the model's user object: it is filled, never replaced.
    std::lock_guard model(ModelLock());
    if (!CurrentUser()) SetCurrentUser(Make<TztUser>());
    TztUser* user = CurrentUser();
    if (users->Eof()) {
      user->SetGUID(AdministratorGUID);
      user->FullUserName = "Administrator";
    } else {
      user->ReadFromDataSet(users.get());
    }
    // Granted in both cases, whether the user came from the table or is the administrator put in
    // for an empty one.
    user->Authorization->GrantAll();
  }
  users->Close();
}

bool TZTDM::OpenCatalog(const std::string& FileName) {
  // Done before ModuleLock is taken, so the start-up does not wait for UtilityLock while holding
  // it. The unit tests the flag again under its own lock.
  if (!g_started) InitDataModuleUnit();
  std::lock_guard module(ModuleLock());
  CloseCatalog();
  Conn.CommandTimeout = StoredInteger("DBSettings", "CommandTimeOut", 30);
  Conn.ConnectionTimeout = StoredInteger("DBSettings", "ConnectionTimeOut", 30);
  // The program keeps its catalog closed.
  if (!FullCatalogOpen()) return true;
  return OpenFully(FileName);
}

bool TZTDM::OpenFully(const std::string& FileName) {
  std::error_code ec;
  // A missing catalog is first made from the template. If there is none to copy, the check below
  // fails on the absent file and the user gets the message.
  if (!fs::exists(FileName, ec)) {
    const std::string templateFile = GetProgramFolder() + "/Catalog/" + CatalogTemplateName;
    if (fs::is_regular_file(templateFile, ec)) ShellCopyFile(templateFile, FileName, false);
  }
  {
    std::lock_guard l(StateLock());
    g_openCatalogFile = FileName;
    // Another module has the catalog open: this one takes its file, and
    // neither upgrades it nor reads the user again.
    if (!g_sharedConnectionString.empty()) {
      Conn.ConnectionString = g_sharedConnectionString;
      open_ = true;
      ++g_openModules;
      CatalogFileName = FileName;
      return true;
    }
  }
  // Tells the handler how far the open came: a failure while connecting leaves result false, one
  // while upgrading is undone, and one while reading the user keeps result true.
  enum { connecting, upgrading, readingUser } step = connecting;
  bool result = false;
  try {
    // A name that begins "/" is never read as a URI.
    const std::string path = fs::absolute(FileName).lexically_normal().string();
    // Must precede Conn.Open and the switch to the write-ahead log, which would change a file that
    // is no catalog.
    CheckHoldsCatalog(path, Conn.CommandTimeout);
    Conn.ConnectionString = path;
    Conn.ConnectOptions = AsyncConnect ? coAsyncConnect : coConnectUnspecified;
    Conn.Open();
    while (AsyncConnect && (Conn.State() & stConnecting)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    UseWriteAheadLog(Conn.Database());
    if (Conn.Connected()) {
      const uintmax_t size = fs::file_size(path, ec);
      // The size is asked with an error code, so a failure to read it only drops the warning and
      // does not fail the open.
      if (!ec && size > static_cast<uintmax_t>(CriticalCatalogSize))
        ShowMessageBox(Variant(TranslateText("Your database is getting critically large. Please consider a database "
                                             "compact using the Catalog Manager or upgrade to the professional "
                                             "edition.")),
                       TMsgDlgButtons{mbOK}, mtInformation);
    }
    {
      std::lock_guard l(StateLock());
      // Published only once the file has passed the check and the log is on. OpenCatalog still
      // holds ModuleLock, so another module's open sees the string only after the upgrade below
      // has ended.
      g_sharedConnectionString = Conn.ConnectionString;
      open_ = true;
      ++g_openModules;
    }
    result = true;
    step = upgrading;
    UpgradeCatalogSchema();
    step = readingUser;
    ReadCurrentUser();
  } catch (const std::exception& e) {
    ShowMessageBox(Variant(TranslateText("Unable to connect to the database.") + DoubleLineBreak +
                           TranslateText("The database reports:") + "\n" + e.what()),
                   TMsgDlgButtons{mbOK}, mtInformation);
    // A chain that stopped leaves a schema later queries cannot use: the
    // open fails, and the next one resumes the chain. A failed user read
    // leaves the open successful.
    if (step == upgrading) {
      // Takes back the count and, for the last module, the shared string, so the next open runs
      // the full path and not the shortcut above.
      CloseCatalog();
      result = false;
    }
  }
  // The connection is closed after success and failure alike: what marks the catalog as open is
  // open_ and the shared string, not a live connection.
  Conn.Close();
  if (result) CatalogFileName = FileName;
  return result;
}

// May be called repeatedly: open_ lets a module be counted out only once. Exceptions end here
// because the destructor runs this, and one that left it would terminate the program.
void TZTDM::CloseCatalog() {
  try {
    if (Conn.Connected()) {
      Conn.Close();
      while (AsyncConnect && !(Conn.State() & stClosed)) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    std::lock_guard l(StateLock());
    if (open_) {
      open_ = false;
      // The catalog stays open while another module has it open.
      if (--g_openModules == 0) g_sharedConnectionString.clear();
    }
  } catch (...) {
  }
}

}  // namespace trovisk
