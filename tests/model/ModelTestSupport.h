#pragma once
// Helpers of the image-model suites: padding without JPEG markers and JPEG
// files made by the reference tools once per process (the application object
// text drawing needs comes from common/GuiTestApp.h).

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <random>
#include <string>
#include <vector>

#include "common/GuiTestApp.h"
#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "model/uWallSched.h"
#include "model/uWallSchedUnit.h"

namespace trovisk::test {

// The public and model units started under a home of their own.
struct StartedModelUnit {
  ScopedHome home;
  StartedModelUnit() {
    StartPublicUnit();
    InitModelUnit();
  }
  ~StartedModelUnit() {
    DoneModelUnit();
    EndPublicUnit();
  }
};

// What a reference tool printed; a missing tool or a failure fails the test.
inline std::string ToolOutput(const std::vector<std::string>& Argv) {
  EXPECT_TRUE(HaveTool(Argv[0])) << Argv[0] << " is missing";
  const CommandResult r = RunCommand(Argv);
  EXPECT_EQ(r.exitCode, 0) << Argv[0] << ": " << r.output;
  return r.output;
}

// The published properties a class adds to the domain base, in declaration order.
inline std::vector<std::string> OwnProperties(const TPersistent& Object) {
  std::vector<std::string> own;
  for (const TPropInfo* p : Object.ClassType()->Properties())
    if (!TZTIObject::ClassInfo().FindProperty(p->Name)) own.push_back(p->Name);
  return own;
}

// Random bytes in which 0xFF never occurs, so they hold no JPEG marker.
inline std::string Padding(size_t n, unsigned seed) {
  std::mt19937 gen(seed);
  std::string s(n, '\0');
  for (char& c : s) c = static_cast<char>(gen() % 255);
  return s;
}

// A file made once per process by a reference tool (the argument "{out}"
// stands for the output file's path); its bytes.
inline std::string MadeFile(const std::string& Name, std::vector<std::string> Argv) {
  static TempDir dir;
  static std::mutex lock;
  static std::map<std::string, std::string> made;
  std::lock_guard guard(lock);
  if (auto it = made.find(Name); it != made.end()) return it->second;
  std::string file = Name;
  std::replace(file.begin(), file.end(), '/', '_');
  const std::string out = (dir / file).string();
  for (std::string& arg : Argv)
    if (arg == "{out}") arg = out;
  EXPECT_TRUE(HaveTool(Argv[0])) << Argv[0] << " is missing";
  CommandResult r = RunCommand(Argv);
  EXPECT_EQ(r.exitCode, 0) << Argv[0] << " failed making " << Name;
  return made[Name] = ReadFileBytes(out);
}

// The same, for tools that write the result to their standard output.
inline std::string ToolOutput(const std::string& Name, const std::vector<std::string>& Argv) {
  static std::mutex lock;
  static std::map<std::string, std::string> made;
  std::lock_guard guard(lock);
  if (auto it = made.find(Name); it != made.end()) return it->second;
  EXPECT_TRUE(HaveTool(Argv[0])) << Argv[0] << " is missing";
  CommandResult r = RunCommand(Argv);
  EXPECT_EQ(r.exitCode, 0) << Argv[0] << " failed making " << Name;
  return made[Name] = r.output;
}

}  // namespace trovisk::test
