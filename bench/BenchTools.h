#pragma once
// The command-line tools of the side-by-side scripts, by name, for the one
// program that runs them all (the build makes the table).

#include <vector>

namespace trovisk::bench {

struct TBenchTool {
  const char* Name;  // the tool's command: trovisk_<Name>
  int (*Main)(int argc, char** argv);
};

const std::vector<TBenchTool>& BenchTools();

}  // namespace trovisk::bench
