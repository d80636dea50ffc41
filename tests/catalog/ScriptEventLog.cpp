/*
 * Notes the runs of script events in one process-wide list. The constructor swaps the named events
 * of the global model for ones whose Execute appends an entry, and Take hands over the entries.
 * Model and list are global, so two logs alive at once would disturb each other.
 */
#include "ScriptEventLog.h"

#include <mutex>
#include <utility>

#include "catalog/uCatalog.h"
#include "objectmodel/uEventScripts.h"

namespace trovisk {

namespace {
std::mutex g_logLock;
std::vector<std::string> g_log;
}  // namespace

// An event whose script exists, so firing it runs Execute.
class TLoggedEvent : public TEventScriptObject {
  TROVISK_CLASS(TLoggedEvent, TEventScriptObject)
public:
  std::vector<std::string> GetScript() const override { return {"Log;"}; }
  void Execute() override {
    TEventScriptObject::Execute();
    std::string entry = EventName;
    for (int i = 0; ScriptObjects && i < ScriptObjects->Count(); ++i) {
      const TCustomScriptObject* o = ScriptObjects->GetItem(i);
      entry += ":" + o->ObjectName;
      // An ObjectRef that is null or of another class fails the cast, leaving just the object's
      // name.
      if (const auto* prop = dynamic_cast<const TCatalogItemProp*>(o->ObjectRef)) entry += "=" + prop->PropName;
    }
    std::lock_guard g(g_logLock);
    g_log.push_back(entry);
  }
};
TROVISK_PUBLISHED(TLoggedEvent)

namespace test {

ScriptEventLog::ScriptEventLog(std::initializer_list<const char*> Names) {
  DoneEventScriptsUnit();
  TZTIScriptEvents* model = GlobalScriptEvents();
  model->Enabled = true;
  for (const char* name : Names) {
    // Frees the event already registered under this name, so the logging one replaces it.
    if (TEventScriptObject* registered = model->GetEvents()->FindEvent(name)) registered->Free();
    TLoggedEvent* event = Create<TLoggedEvent>();
    event->EventName = name;
    event->Synchronized = event->WaitForFinish = true;
    event->SetCollection(model->GetEvents());
  }
  // The list outlives each log, so entries left from an earlier one are dropped here.
  Take();
}

ScriptEventLog::~ScriptEventLog() { DoneEventScriptsUnit(); }

std::vector<std::string> ScriptEventLog::Take() {
  std::lock_guard g(g_logLock);
  return std::exchange(g_log, {});
}

}  // namespace test
}  // namespace trovisk
