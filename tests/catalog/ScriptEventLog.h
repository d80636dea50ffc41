#pragma once
// While a ScriptEventLog lives, the global event-script model is enabled and
// runs the named events, each with a script of its own whose run is noted:
// the event's name, then ":" and the name of each object it was given, a
// category followed by "=" and its name ("OnPropAssignedToItem:Item:Prop=Beach").

#include <initializer_list>
#include <string>
#include <vector>

namespace trovisk::test {

class ScriptEventLog {
public:
  explicit ScriptEventLog(std::initializer_list<const char*> Names);
  ~ScriptEventLog();
  ScriptEventLog(const ScriptEventLog&) = delete;
  ScriptEventLog& operator=(const ScriptEventLog&) = delete;
  // The runs noted since the last call, oldest first.
  std::vector<std::string> Take();
};

}  // namespace trovisk::test
