// Runs a fuzz target's entry on files, outside libFuzzer: every input a fuzz
// run once failed on is kept under regressions/<target>/ and replayed by
// ctest, so that no cause fails a run twice.
//
// Usage: fuzz_replay TARGET FILE-OR-FOLDER...

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "fuzz/FuzzEntries.h"

namespace fs = std::filesystem;

int main(int argc, char** argv) {
  const trovisk::fuzz::TFuzzEntry* entry = argc > 1 ? trovisk::fuzz::FindFuzzEntry(argv[1]) : nullptr;
  if (!entry) {
    std::fprintf(stderr, "usage: %s TARGET FILE-OR-FOLDER...; targets:\n", argv[0]);
    for (const trovisk::fuzz::TFuzzEntry& e : trovisk::fuzz::FuzzEntries()) std::fprintf(stderr, "  %s\n", e.Name);
    return 2;
  }
  // The entry sees the command line a program of its own would have had.
  std::string program = std::string("fuzz_replay_") + entry->Name;
  std::vector<char*> args{program.data()};
  for (int i = 2; i < argc; ++i) args.push_back(argv[i]);
  args.push_back(nullptr);
  int count = static_cast<int>(args.size()) - 1;
  char** list = args.data();
  if (entry->Initialize) entry->Initialize(&count, &list);
  std::vector<fs::path> files;
  for (int i = 1; i < count; ++i) {
    const fs::path arg(list[i]);
    if (fs::is_directory(arg)) {
      for (const auto& item : fs::recursive_directory_iterator(arg))
        if (item.is_regular_file()) files.push_back(item.path());
    } else {
      files.push_back(arg);
    }
  }
  if (files.empty()) {
    std::fprintf(stderr, "no inputs\n");
    return 1;
  }
  for (const fs::path& file : files) {
    std::ifstream in(file, std::ios::binary);
    if (!in) {
      std::fprintf(stderr, "cannot read %s\n", file.c_str());
      return 1;
    }
    const std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    std::printf("%s\n", file.c_str());
    std::fflush(stdout);
    entry->Run(bytes.data(), bytes.size());
  }
  std::printf("%zu inputs replayed\n", files.size());
  return 0;
}
