#pragma once
// exiftool's reading of many files in one call (tests/metadata/exiftool_reading.py):
// for every file, each tag with where exiftool found it, its number and its
// value as exiftool's JSON gives it, so values compare byte for byte.

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"

namespace trovisk::test {

// What exiftool found of one tag: where, and its value as its JSON gives it.
struct TExiftoolValue {
  std::string Path;  // "JPEG-APP1-IFD0-ExifIFD"; empty for tags of no place
  std::string Id;    // the tag number, for tags of a directory
  std::string Value;
};
// "Group:Name#N" -> the tag (N counts repeated tags of one group and name).
using TExiftoolReading = std::map<std::string, TExiftoolValue>;

// exiftool's readings of all files, by the path given.
inline std::map<std::string, TExiftoolReading> ReadWithExiftool(const std::vector<fs::path>& Files) {
  std::vector<std::string> argv = {"/usr/bin/python3", SourceDir("tests/metadata/exiftool_reading.py").string()};
  for (const fs::path& f : Files) argv.push_back(f.string());
  const CommandResult run = RunCommand(argv);
  EXPECT_EQ(run.exitCode, 0) << "exiftool could not be run";
  std::map<std::string, TExiftoolReading> readings;
  std::istringstream in(run.output);
  std::string line;
  TExiftoolReading* current = nullptr;
  while (std::getline(in, line)) {
    if (line.rfind("== ", 0) == 0) {
      current = &readings[line.substr(3)];
      continue;
    }
    const size_t tab = line.find('\t'), second = line.find('\t', tab + 1),
                 third = second == std::string::npos ? second : line.find('\t', second + 1);
    if (current && third != std::string::npos)
      (*current)[line.substr(0, tab)] = {line.substr(tab + 1, second - tab - 1),
                                         line.substr(second + 1, third - second - 1), line.substr(third + 1)};
  }
  return readings;
}

inline std::string ExiftoolGroup(const std::string& Key) { return Key.substr(0, Key.find(':')); }
inline std::string ExiftoolName(const std::string& Key) {
  const size_t colon = Key.find(':'), hash = Key.rfind('#');
  return Key.substr(colon + 1, hash - colon - 1);
}

// The warnings of exiftool's validation, without the weight it gives them
// (which depends on what else it found).
inline std::set<std::string> ExiftoolWarnings(const TExiftoolReading& Reading) {
  std::set<std::string> w;
  for (const auto& [key, tag] : Reading)
    if (ExiftoolGroup(key) == "ExifTool" && ExiftoolName(key) == "Warning") {
      std::string text = tag.Value;
      if (const size_t minor = text.find("[minor] "); minor != std::string::npos) text.erase(minor, 8);
      w.insert(text);
    }
  return w;
}

}  // namespace trovisk::test
