#pragma once
// Targets whose code under test reads a file get the input written to one
// file in a private folder, so that sidecar searches look at that file only.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzHome.h"

namespace trovisk::fuzz {

// Writes the input to "<private folder>/input<Extension>" and gives its path;
// empty when the file could not be written.
inline std::string WriteInputFile(const uint8_t* Data, size_t Size, const char* Extension) {
  static const std::string folder = [] {
    std::string pattern = ScratchFolder() + "/trovisk-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data())) return std::string();
    RemoveAtExit(pattern);
    return pattern;
  }();
  if (folder.empty()) return {};
  const std::string file = folder + "/input" + Extension;
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) return {};
  const bool written = fwrite(Data, 1, Size, f) == Size;
  return fclose(f) == 0 && written ? file : std::string();
}

}  // namespace trovisk::fuzz
