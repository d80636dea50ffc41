#pragma once
// Small helpers shared by the test suites: temporary folders, environment
// overrides, the shared test pictures and running reference tools.

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace trovisk::test {

namespace fs = std::filesystem;

// A fresh private folder, removed with everything in it when the object dies.
class TempDir {
public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;
  const fs::path& path() const { return path_; }
  fs::path operator/(const std::string& name) const { return path_ / name; }

private:
  fs::path path_;
};

// Sets (or with nullopt unsets) an environment variable for the lifetime of the object.
class ScopedEnv {
public:
  ScopedEnv(std::string name, std::optional<std::string> value);
  ~ScopedEnv();
  ScopedEnv(const ScopedEnv&) = delete;
  ScopedEnv& operator=(const ScopedEnv&) = delete;

private:
  std::string name_;
  std::optional<std::string> old_;
};

// Points HOME and the XDG folders into a temporary folder, so a test never
// touches the real user's settings or data.
class ScopedHome {
public:
  ScopedHome();
  const fs::path& path() const { return dir_.path(); }

private:
  TempDir dir_;
  ScopedEnv home_, config_, data_, cache_;
};

// No session bus for the lifetime of the object: the secret store then keeps
// its secrets in its file in the settings folder.
class ScopedNoSessionBus {
public:
  ScopedNoSessionBus();

private:
  TempDir runtime_;
  ScopedEnv address_, folder_;
};

// The shared camera files and pictures (../shared/testdata); read-only.
fs::path TestData(const std::string& relative = {});

// The project's source tree (for files it ships, such as data/).
fs::path SourceDir(const std::string& relative = {});
// The build tree the tests were built in.
fs::path BinaryDir(const std::string& relative = {});

struct CommandResult {
  int exitCode = -1;
  std::string output;  // standard output only
};

// Runs argv without a shell and returns its exit code and standard output.
CommandResult RunCommand(const std::vector<std::string>& argv);

// True when the program is on PATH. Tests that need a reference tool fail
// (never skip) when it is missing: scripts/setup installs them all.
bool HaveTool(const std::string& program);

std::string ReadFileBytes(const fs::path& file);
// A file's bytes with the time its XMP packet was written (DateChanged) masked: all that two writes of one picture
// may differ in.
std::string WithoutXmpWriteTime(std::string bytes);
void WriteFileBytes(const fs::path& file, const std::string& bytes);

// Free Pascal's own converters of component streams (ObjectBinaryToText and
// ObjectTextToBinary), compiled once per process from a small program with
// fpc: an oracle for model files that no one here wrote. Throws
// std::runtime_error when fpc is missing, the build fails or the converter
// refuses its input.
std::string PascalObjectBinaryToText(const std::string& binary);
std::string PascalObjectTextToBinary(const std::string& text);
// The lines a Free Pascal string list reads from commaText as its CommaText
// (the same compiled helper).
std::vector<std::string> PascalCommaTextLines(const std::string& commaText);

}  // namespace trovisk::test
