/*
 * Runs catalog reads and writes in transactions and holds script events back until the outermost
 * write on a connection has committed. A writing operation notes the queue's length when it
 * starts, and its destructor cuts the queue back to that mark unless Commit got through, so a
 * failed nested operation takes just its own events with it. The outermost Commit moves the whole
 * list out, ends the write and then fires the events in the order they were queued. The remaining
 * functions bind parameters, open data sets and turn row fields into plain values.
 */
#include "catalog/ztDataModuleOps.h"

#include <map>

#include "foundation/omPublicText.h"
#include "model/uWallSched.h"
#include "model/uWallSchedUsers.h"
#include "objectmodel/uEventScripts.h"

namespace trovisk::dm {

namespace {

struct TPendingEvent {
  std::string Name;
  TOwned<TCatalogItem> Item;
  TOwned<TCatalogItemProp> Prop;
};

// The events waiting for the commit of each connection's outermost
// operation. A connection is used by one thread only.
thread_local std::map<const TZTConnection*, std::vector<TPendingEvent>> t_pending;

// Queue asks this first to spare the copies. An event counts when events are enabled as a whole,
// the event itself is enabled and its script has a line that is not blank; a script of blank lines
// counts as none.
bool WouldFire(const char* Event) {
  TZTIScriptEvents* events = GlobalScriptEvents();
  if (!events || !events->Enabled || !events->Events) return false;
  TEventScriptObject* event = events->Events->FindEvent(Event);
  if (!event || !event->Enabled) return false;
  for (const std::string& line : event->GetScript())
    if (!Trim(line).empty()) return true;
  return false;
}

// The global events are looked up again here, since they may have gone after the event was queued;
// the event is then dropped silently.
void Fire(TPendingEvent& Event) {
  if (TZTIScriptEvents* events = GlobalScriptEvents())
    events->FireEvent(Event.Name, nullptr, Event.Item.get(), "Item", Event.Prop.get(), Event.Prop ? "Prop" : "");
}

}  // namespace

TZTOperation::TZTOperation(TZTDM& Module) : conn_(*Module.GetConnection()) {
  write_.emplace(conn_);
  // Read after the write has begun, so the depth includes this operation: 1 is the outermost, 2 or
  // more is nested.
  nested_ = conn_.TransactionDepth() > 1;
  // With 3 events already waiting from the outer operation the mark is 3, and a rollback here
  // erases from index 3 on, leaving those 3 alone.
  mark_ = t_pending[&conn_].size();
}

TZTOperation::~TZTOperation() {
  if (committed_) return;
  auto it = t_pending.find(&conn_);
  if (it != t_pending.end() && it->second.size() > mark_)
    it->second.erase(it->second.begin() + static_cast<std::ptrdiff_t>(mark_), it->second.end());
}

void TZTOperation::Commit() {
  // When this throws, committed_ stays false and the destructor drops the events queued here.
  write_->Commit();
  committed_ = true;
  if (nested_) return;
  std::vector<TPendingEvent> events;
  if (auto it = t_pending.find(&conn_); it != t_pending.end()) {
    // The list leaves the map before any script runs, so an operation that a script starts on this
    // connection begins with a queue of its own.
    events = std::move(it->second);
    t_pending.erase(it);
  }
  write_.reset();  // DataSetLock goes back before a script runs
  for (TPendingEvent& e : events) Fire(e);
}

void TZTOperation::Queue(const char* Event, const TCatalogItem* Item, const TCatalogItemProp* Prop) {
  if (!WouldFire(Event)) return;
  TPendingEvent e;
  e.Name = Event;
  if (Item) {
    e.Item = Make<TCatalogItem>();
    e.Item->AssignObject(Item);
  }
  if (Prop) {
    e.Prop = Make<TCatalogItemProp>();
    e.Prop->AssignObject(Prop);
  }
  t_pending[&conn_].push_back(std::move(e));
}

TZTReadOperation::TZTReadOperation(TZTDM& Module) : lock_(DataSetLock()), conn_(*Module.GetConnection()) {
  TSqlDatabase& db = conn_.Database();
  // Inside a transaction that is already open the read joins it, and begun_ stays false so that
  // the destructor leaves its end to whoever began it.
  if (conn_.TransactionDepth() == 0 && !db.InTransaction()) {
    db.BeginTransaction(TSqlDatabase::TTransactionKind::Deferred);
    begun_ = true;
  }
}

TZTReadOperation::~TZTReadOperation() {
  if (!begun_) return;
  try {
    TSqlDatabase& db = conn_.Database();
    // An error may have ended the transaction already. lock_ is released after this body, so the
    // commit still runs under DataSetLock.
    if (db.InTransaction()) db.Commit();
  } catch (...) {
    // nothing was written; the connection ends the read with it
  }
}

// ---- values ----

std::string FieldText(const TZTIDataSet& DataSet, std::string_view Field) {
  const TSqlField f = DataSet.FieldByName(Field);
  return f.Kind == TSqlValue::Text ? std::string(f.Bytes) : std::string();
}

// Text is not parsed: a field holding the text "12" gives 0, as Null does.
double FieldNumber(const TZTIDataSet& DataSet, std::string_view Field) {
  const TSqlField f = DataSet.FieldByName(Field);
  if (f.Kind == TSqlValue::Integer) return static_cast<double>(f.IntValue);
  if (f.Kind == TSqlValue::Float) return f.FloatValue;
  return 0;
}

bool SameFolded(std::string_view A, std::string_view B) { return A == B || FoldCase(A) == FoldCase(B); }

int64_t FileNameLength(std::string_view StoredName) {
  const size_t slash = StoredName.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? StoredName : StoredName.substr(slash + 1);
  int64_t count = 0;
  // UTF-8 continuation bytes (10xxxxxx) are skipped: "a/é.jpg" has 6 bytes after the slash and
  // counts 5.
  for (const char c : name)
    if ((static_cast<unsigned char>(c) & 0xC0) != 0x80) ++count;
  return count;
}

std::string CurrentUserGUID() {
  // The GUID is copied into the result while the lock is held, so the caller needs no lock to use
  // it.
  std::lock_guard model(ModelLock());
  TztUser* user = CurrentUser();
  return user ? user->GUID : std::string();
}

// ---- statements ----

namespace {

template <class T>
void SetParams(T& Target, std::initializer_list<std::pair<const char*, TSqlValue>> Params) {
  for (const auto& [name, value] : Params) Target.SetParam(name, value);
}

}  // namespace

std::unique_ptr<TZTIDataSet> OpenByFile(TZTDM& Module, const TZTIQuery& Query, const std::string& StoredName,
                                        TMediumType MediumType, const std::string& MediumName, int32_t MediumSerial,
                                        TLockType Lock) {
  return OpenQuery(Module, Query,
                   {{"AFileName", TSqlValue(StoredName)},
                    {"AMediumType", MediumTypeValue(MediumType)},
                    {"AMediumName", TSqlValue(MediumName)},
                    {"AMediumSerial", TSqlValue(int64_t{MediumSerial})}},
                   Lock);
}

std::unique_ptr<TZTIDataSet> OpenQuery(TZTDM& Module, const TZTIQuery& Query,
                                       std::initializer_list<std::pair<const char*, TSqlValue>> Params,
                                       TLockType Lock) {
  std::unique_ptr<TZTIDataSet> ds = Module.CloneDataSet(Query);
  ds->LockType = Lock;
  SetParams(*ds, Params);
  ds->Open();
  return ds;
}

std::unique_ptr<TZTIDataSet> OpenSql(TZTDM& Module, const std::string& Sql,
                                     std::initializer_list<std::pair<const char*, TSqlValue>> Params) {
  std::unique_ptr<TZTIDataSet> ds = Module.NewDataSet();
  ds->SetCommandText(Sql);
  ds->LockType = ltReadOnly;
  SetParams(*ds, Params);
  ds->Open();
  return ds;
}

int64_t Execute(TZTDM& Module, const std::string& Sql,
                std::initializer_list<std::pair<const char*, TSqlValue>> Params) {
  std::unique_ptr<TZTCommand> cmd = Module.NewCommand();
  cmd->SetCommandText(Sql);
  SetParams(*cmd, Params);
  return cmd->Execute();
}

std::unordered_map<std::string, TCatalogItemProp*> MembersByGUID(TCatalogItemProps& Props) {
  std::unordered_map<std::string, TCatalogItemProp*> members;
  for (int i = 0; i < Props.GetViewCount(); ++i) {
    TCatalogItemProp* member = Props.GetItem(i);
    // Look members up with a folded GUID. Of two equal GUIDs the first one stays, and the pointers
    // still belong to Props.
    members.emplace(FoldCase(member->GUID), member);
  }
  return members;
}

TOwned<TCatalogItemProps> NewPropList() { return Make<TCatalogItemProps>(std::string(), nullptr, citKeyWord); }

TOwned<TCatalogItems> NewItemList() { return Make<TCatalogItems>(); }

}  // namespace trovisk::dm
