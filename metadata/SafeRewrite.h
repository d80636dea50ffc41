#pragma once
// Replacing a file's contents without ever leaving it half written: the new
// bytes go to a private temporary file in the same folder, are flushed to the
// disk and then renamed over the original in one step. On any failure the
// original is untouched and the temporary file is removed.

#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace trovisk {

// Test seam: called before each stage ("open", "write", "fsync", "rename");
// returning false makes that stage fail as if the system had refused it.
using SafeRewriteFault = std::function<bool(std::string_view stage)>;

struct SafeRewriteResult {
  bool ok = false;
  std::string path;   // the file actually replaced (a symbolic link resolved)
  std::string error;  // why it failed, for the user; empty on success
  explicit operator bool() const { return ok; }
};

// Test seam: the fault of every rewrite in the process that is given none
// (an empty one removes it again).
void SetSafeRewriteFault(SafeRewriteFault Fault);

// Writes Data as the whole new content of FileName, creating the file when it
// does not exist. An existing file keeps its permission bits; a symbolic link
// is followed so the link itself stays a link and its target gets the bytes.
// Never throws for file-system errors: they come back in the result.
SafeRewriteResult SafeRewriteFile(const std::string& fileName, std::span<const uint8_t> data,
                                  const SafeRewriteFault& fault = {});

// The final path a symbolic link chain leads to (the path itself when it is
// no link). Relative link targets are taken from the link's folder. Returns
// an empty string for a loop or an unreadable link.
std::string ResolveSymbolicLinks(const std::string& fileName);

}  // namespace trovisk
