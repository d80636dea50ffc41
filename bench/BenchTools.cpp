// The program of every command-line tool in bench/. It runs the tool it is
// called by: build/bench/trovisk_<tool> is a link to it. Called by its own
// name, it runs the tool its first argument names.
//
// Usage: trovisk_<tool> ARGS...  or  trovisk_benchtools <tool> ARGS...

#include <cstdio>
#include <cstring>
#include <string>

#include "bench/BenchTools.h"

namespace {

const trovisk::bench::TBenchTool* FindTool(std::string name) {
  name = name.substr(name.rfind('/') + 1);
  if (name.rfind("trovisk_", 0) == 0) name.erase(0, 8);
  for (const trovisk::bench::TBenchTool& t : trovisk::bench::BenchTools())
    if (name == t.Name) return &t;
  return nullptr;
}

}  // namespace

int main(int argc, char** argv) {
  const trovisk::bench::TBenchTool* tool = FindTool(argv[0]);
  if (!tool && argc > 1 && (tool = FindTool(argv[1]))) {
    --argc;
    ++argv;
  }
  if (!tool) {
    std::fprintf(stderr, "%s is no tool; run it as one of:\n", argv[0]);
    for (const trovisk::bench::TBenchTool& t : trovisk::bench::BenchTools()) std::fprintf(stderr, "  trovisk_%s\n", t.Name);
    return 2;
  }
  return tool->Main(argc, argv);
}
