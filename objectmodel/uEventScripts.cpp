/*
 * Holds the one event-script model of the process and fills it with the system's event names. The
 * model is made by InitEventScriptsUnit or on first use through GlobalScriptEvents, and released
 * by DoneEventScriptsUnit. One lock guards the pointer to it, not the model behind it.
 */
#include "objectmodel/uEventScripts.h"

#include <mutex>

#include "foundation/omPublic.h"

namespace trovisk {

TROVISK_PUBLISHED(TZTIScriptEvents)

const std::vector<std::string>& SystemEventNames() {
  static const std::vector<std::string> names = {
      "OnImageLoaded", "OnImageUnloaded", "OnImageSaved", "OnImageRedated", "OnImageRenamed",
      "OnImageMetaUpdated", "OnAssignmentChanged", "OnItemThumbDeleted", "OnItemThumbLoaded", "OnItemNewThumb",
      "OnItemUpdated", "OnItemCreated", "OnItemStoredToMeta", "OnItemReadFromMeta", "OnPropRemovedFromItem",
      "OnPropAssignedToItem", "OnOSAssocChanged", "OnOSAttributes", "OnOSCreate", "OnOSDelete", "OnOSDriveAdd",
      "OnOSDriveRemoved", "OnOSMediaInserted", "OnOSMediaRemoved", "OnOSMkDir", "OnOSNetShare", "OnOSNetUnshare",
      "OnOSRenameFolder", "OnOSRenameItem", "OnOSRmDir", "OnOSServerDisconnect", "OnOSUpdateDir", "OnOSUpdateImage",
      "OnOSUpdateItem"};
  return names;
}

void TZTIScriptEvents::RegisterEvents() {
  TEventScriptModel::RegisterEvents();
  for (const std::string& name : SystemEventNames()) AddEvent(name, true, true);
}

bool EventScriptsEnabledSetting() {
  Variant v = ReadStoreValue("Events", "Enabled", Variant(false));
  try {
    // Text counts as true only as "True" in any letter case or "1"; "yes" gives false.
    if (v.IsString()) return SameText(v.AsString(), "True") || v.AsString() == "1";
    return !v.IsEmptyOrNull() && v.AsBoolean();
  } catch (const std::exception&) {
    return false;
  }
}

namespace {

std::mutex& UnitLock() {
  static std::mutex m;
  return m;
}

TZTIScriptEvents*& Global() {
  static TZTIScriptEvents* global = nullptr;
  return global;
}

}  // namespace

void InitEventScriptsUnit() {
  std::lock_guard g(UnitLock());
  if (Global()) return;
  TZTIScriptEvents* m = Create<TZTIScriptEvents>(nullptr);
  // Has to follow creation, because AfterConstruction sets Enabled to true.
  m->Enabled = EventScriptsEnabledSetting();
  Global() = m;
}

void DoneEventScriptsUnit() {
  TZTIScriptEvents* m;
  {
    std::lock_guard g(UnitLock());
    m = Global();
    Global() = nullptr;
  }
  // Freed outside the lock, which is not recursive, so teardown code that asks for the global
  // model does not block on it.
  if (m) m->Free();
}

TZTIScriptEvents* GlobalScriptEvents() {
  {
    std::lock_guard g(UnitLock());
    if (Global()) return Global();
  }
  // Called with the lock released because it takes the same one. It tests the pointer again, so
  // two threads arriving together still share one model.
  InitEventScriptsUnit();
  std::lock_guard g(UnitLock());
  return Global();
}

}  // namespace trovisk
