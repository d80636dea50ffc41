#pragma once
// The settings and data folders of a fuzz run: a temporary home of its own,
// so a run never touches the user's.

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

namespace trovisk::fuzz {

// Where a run's files go: TMPDIR when set, else the memory-backed /dev/shm,
// so the syncs of the saves a target makes at every input cost no disk
// write, else /tmp.
inline const std::string& ScratchFolder() {
  static const std::string folder = [] {
    const char* dir = getenv("TMPDIR");
    if (dir && *dir) return std::string(dir);
    struct stat st;
    if (::stat("/dev/shm", &st) == 0 && S_ISDIR(st.st_mode) && ::access("/dev/shm", W_OK) == 0)
      return std::string("/dev/shm");
    return std::string("/tmp");
  }();
  return folder;
}

// Folder goes, with what the run left in it, when the run ends normally (a
// crash leaves it to be looked at).
inline void RemoveAtExit(const std::string& Folder) {
  static std::vector<std::string>* folders = new std::vector<std::string>;
  if (folders->empty())
    std::atexit([] {
      for (const std::string& f : *folders) {
        std::error_code ec;
        std::filesystem::remove_all(f, ec);
      }
    });
  folders->push_back(Folder);
}

// Name: a folder name ending in "XXXXXX"; the home is made below the scratch
// folder. Returns the home's path (empty when it could not be made).
// A Name that is a whole path ("/tmp/...") is taken as it is.
inline std::string UsePrivateHome(const char* Name) {
  std::string home = Name[0] == '/' ? std::string(Name) : ScratchFolder() + "/" + Name;
  if (!mkdtemp(home.data())) return {};
  RemoveAtExit(home);
  setenv("HOME", home.c_str(), 1);
  setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
  setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
  return home;
}

}  // namespace trovisk::fuzz
