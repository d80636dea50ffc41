#pragma once
// The fuzz targets' entries by name, for the one libFuzzer program and the
// replay program that run them all (the build makes the table).

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

namespace trovisk::fuzz {

struct TFuzzEntry {
  const char* Name;
  int (*Run)(const uint8_t* Data, size_t Size);
  int (*Initialize)(int* Argc, char*** Argv);  // null for a target without one
};

const std::vector<TFuzzEntry>& FuzzEntries();

// The entry of the target Name, or null.
inline const TFuzzEntry* FindFuzzEntry(const char* Name) {
  for (const TFuzzEntry& e : FuzzEntries())
    if (std::strcmp(e.Name, Name) == 0) return &e;
  return nullptr;
}

}  // namespace trovisk::fuzz
