// The libFuzzer program of every fuzz target. It runs the target it is
// called by: build-asan/fuzz/fuzz_<name> is a link to it.
//
// Usage: fuzz_<name> [libFuzzer options] [CORPUS-FOLDER...]

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz/FuzzEntries.h"

namespace {

const trovisk::fuzz::TFuzzEntry* gEntry = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int* Argc, char*** Argv) {
  std::string name = (*Argv)[0];
  name = name.substr(name.rfind('/') + 1);
  if (name.rfind("fuzz_", 0) == 0) gEntry = trovisk::fuzz::FindFuzzEntry(name.c_str() + 5);
  if (!gEntry) {
    std::fprintf(stderr, "%s is no fuzz target; run it as one of:\n", name.c_str());
    for (const trovisk::fuzz::TFuzzEntry& e : trovisk::fuzz::FuzzEntries()) std::fprintf(stderr, "  fuzz_%s\n", e.Name);
    std::exit(2);
  }
  return gEntry->Initialize ? gEntry->Initialize(Argc, Argv) : 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) { return gEntry->Run(Data, Size); }
