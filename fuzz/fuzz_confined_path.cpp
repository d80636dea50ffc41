// Names from outside resolved under a folder: whatever the bytes, a name that
// is taken gives a normalised path below the folder (directly in it when only
// the folder is allowed) that passes through no symbolic link, and a name
// that is refused says why.
#include <sys/stat.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "foundation/ConfinedPath.h"

namespace {

namespace fs = std::filesystem;

// A folder holding a sub-folder, a file, and links out of it and to a file.
const std::string& Folder() {
  static const std::string folder = [] {
    std::string base = (fs::temp_directory_path() / ("trovisk_fuzz_confined_" + std::to_string(::getpid()))).string();
    fs::create_directories(base + "/sub/deeper");
    std::error_code ec;
    fs::create_directory_symlink("/", base + "/up", ec);
    fs::create_directory_symlink("..", base + "/sub/back", ec);
    fs::create_symlink("/etc/passwd", base + "/sub/file", ec);
    if (FILE* f = std::fopen((base + "/plain.jpg").c_str(), "w")) std::fclose(f);
    // Removed at exit (from a copy that outlives the static strings).
    static const std::string* removed = new std::string(base);
    std::atexit([] {
      std::error_code ignored;
      fs::remove_all(*removed, ignored);
    });
    return base;
  }();
  return folder;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  const bool below = (data[0] & 1) != 0;
  const bool absolute = (data[0] & 2) != 0;
  std::string name(reinterpret_cast<const char*>(data) + 1, size - 1);
  if (absolute) name = Folder() + "/" + name;
  const trovisk::TConfinedPath r = trovisk::ConfinePath(
      Folder(), name, below ? trovisk::TConfinement::FolderOrBelow : trovisk::TConfinement::SameFolder);
  if (!r.Ok()) {
    if (!r.Path.empty()) std::abort();
    return 0;
  }
  const std::string& path = r.Path;
  if (path.rfind(Folder() + "/", 0) != 0) std::abort();
  const std::string rest = path.substr(Folder().size() + 1);
  if (rest.empty() || rest.find('\0') != std::string::npos || rest.find('\\') != std::string::npos) std::abort();
  if (fs::path(path).lexically_normal().string() != path) std::abort();
  if (!below && rest.find('/') != std::string::npos) std::abort();
  for (size_t at = 0;;) {
    const size_t slash = rest.find('/', at);
    const std::string part = rest.substr(at, slash == std::string::npos ? std::string::npos : slash - at);
    if (part.empty() || part == "." || part == "..") std::abort();
    struct stat st {};
    const std::string prefix = Folder() + "/" + rest.substr(0, slash);
    if (::lstat(prefix.c_str(), &st) == 0 && S_ISLNK(st.st_mode)) std::abort();
    if (slash == std::string::npos) break;
    at = slash + 1;
  }
  return 0;
}
