/*
 * Derives the program's folders from the path of the running executable, and the user's folders
 * from environment variables with fallbacks. The former are computed on first use and kept, the
 * latter read again on each call. Only the program folder can be overridden, and a lock guards
 * that override.
 */
#include "platform/AppPaths.h"

#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <pwd.h>
#include <unistd.h>
#include <vector>

namespace trovisk {

namespace {

std::mutex& PathLock() {
  // Built on first use, so static initializers elsewhere can already ask for a path.
  static std::mutex lock;
  return lock;
}

std::string& ProgramFolderOverride() {
  static std::string folder;
  return folder;
}

std::string ExecutableFolder() {
  std::vector<char> buf(4096);
  ssize_t n = readlink("/proc/self/exe", buf.data(), buf.size() - 1);
  if (n <= 0) return ".";
  // readlink writes no terminating null, so the length it returns sets the end of the text.
  std::string exe(buf.data(), static_cast<size_t>(n));
  size_t slash = exe.rfind('/');
  if (slash == std::string::npos) return ".";
  // The root keeps its slash: /app gives /, while /opt/bin/app gives /opt/bin.
  return slash == 0 ? "/" : exe.substr(0, slash);
}

// A folder given relative to the executable's, without "." and ".." steps.
std::string BesideExecutable(const char* relative) {
  return std::filesystem::path(ExecutableFolder() + "/" + relative).lexically_normal().string();
}

// The last remaining character is kept, so / stays / while /opt// becomes /opt.
std::string WithoutTrailingSlash(std::string folder) {
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  return folder;
}

std::string XdgFolder(const char* variable, const char* fallback) {
  const char* v = std::getenv(variable);
  // Relative values are invalid by the XDG rules and are ignored.
  if (v && v[0] == '/') return v;
  return HomeFolder() + "/" + fallback;
}

}  // namespace

std::string GetProgramFolder() {
  std::lock_guard<std::mutex> guard(PathLock());
  // The text is copied out while the lock is held, so a concurrent SetProgramFolder cannot change
  // it midway.
  if (!ProgramFolderOverride().empty()) return ProgramFolderOverride();
  static const std::string folder = WithoutTrailingSlash(BesideExecutable(TROVISK_DATA_FROM_BIN));
  return folder;
}

void SetProgramFolder(const std::string& folder) {
  std::lock_guard<std::mutex> guard(PathLock());
  ProgramFolderOverride() = WithoutTrailingSlash(folder);
}

std::string GetProgramLibraryFolder() {
  static const std::string folder = WithoutTrailingSlash(BesideExecutable(TROVISK_LIB_FROM_BIN));
  return folder;
}

std::string GetExecutableFolder() {
  static const std::string folder = ExecutableFolder();
  return folder;
}

std::string HomeFolder() {
  const char* home = std::getenv("HOME");
  // An empty HOME counts as unset.
  if (home && *home) return home;
  std::vector<char> buf(16384);
  passwd pw{};
  passwd* found = nullptr;
  // The entry's strings live in buf, so the folder is copied into the result before buf goes away.
  if (getpwuid_r(getuid(), &pw, buf.data(), buf.size(), &found) == 0 && found && found->pw_dir)
    return found->pw_dir;
  return "/";
}

std::string XdgConfigHome() { return XdgFolder("XDG_CONFIG_HOME", ".config"); }
std::string XdgDataHome() { return XdgFolder("XDG_DATA_HOME", ".local/share"); }
std::string XdgCacheHome() { return XdgFolder("XDG_CACHE_HOME", ".cache"); }

}  // namespace trovisk
