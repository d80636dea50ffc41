// The category text of a packet ("zcs:TagString") from outside: whatever the
// bytes, the reader gives no more levels than the text has characters, and
// paths whose names hold no double quote read back the same once written in
// the structure form again.
#include <cstdint>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "catalog/uCatalogXMPSyncText.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk::catalog;
  const std::string_view text(reinterpret_cast<const char*>(data), size);
  const std::vector<std::vector<std::string>> paths = ReadTagStructureText(text);
  if (!IsTagStructureText(text) && !paths.empty()) std::abort();
  size_t levels = 0, characters = 0;
  bool quoted = false;
  for (const auto& path : paths) {
    levels += path.size();
    for (const std::string& level : path) {
      characters += level.size();
      if (level.find('"') != std::string::npos) quoted = true;
    }
  }
  if (levels > size || characters > size) std::abort();
  if (quoted) return 0;
  std::vector<std::string> texts;
  for (const auto& path : paths) texts.push_back(MakeTagPathText(path));
  const std::vector<std::vector<std::string>> again = ReadTagStructureText(MakeTagStructureText(3, texts));
  // An entry without levels is written as nothing and reads back as one
  // empty level; every other path comes back as it was.
  if (again.size() != paths.size()) std::abort();
  for (size_t i = 0; i < paths.size(); ++i) {
    if (paths[i].empty() ? again[i] != std::vector<std::string>{""} : again[i] != paths[i]) std::abort();
  }
  return 0;
}
