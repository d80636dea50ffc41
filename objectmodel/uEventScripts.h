#pragma once
// The process-wide event-script model with the events the system fires. It
// is enabled only when the setting "Enabled" of the section "Events" is true.

#include "objectmodel/uEventScriptHandler.h"

namespace trovisk {

class TZTIScriptEvents : public TEventScriptModel {
  TROVISK_CLASS(TZTIScriptEvents, TEventScriptModel)
public:
  using TEventScriptModel::TEventScriptModel;
  // The 34 events of the system, each waited for and run in the main thread.
  void RegisterEvents() override;
};

// The names RegisterEvents registers, in order.
const std::vector<std::string>& SystemEventNames();
// "Events"/"Enabled" of the settings store; false when absent.
bool EventScriptsEnabledSetting();

// Unit start (made by the main thread in the program's start-up order; also
// on the first use) and end.
void InitEventScriptsUnit();
void DoneEventScriptsUnit();
// The global model; made by the unit start.
TZTIScriptEvents* GlobalScriptEvents();

}  // namespace trovisk
