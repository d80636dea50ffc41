#pragma once
// The settings and data folders of a fuzz run: a temporary home of its own,
// so a run never touches the user's.

#include <cstdlib>
#include <string>

namespace trovisk::fuzz {

// Template: a path ending in "XXXXXX", kept by the caller for the run's life.
inline void UsePrivateHome(char* Template) {
  if (!mkdtemp(Template)) return;
  setenv("HOME", Template, 1);
  setenv("XDG_CONFIG_HOME", (std::string(Template) + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (std::string(Template) + "/data").c_str(), 1);
}

}  // namespace trovisk::fuzz
