/*
 * Finds an existing regular file by trying the exact spelling first, then scanning its folder for
 * a name that differs only in case.
 */
#include "platform/SiblingFile.h"

#include <strings.h>

#include <filesystem>
#include <system_error>

namespace trovisk {

namespace fs = std::filesystem;

std::string FindSiblingIgnoringCase(const std::string& FileName, const std::string& NewExtension) {
  if (FileName.empty()) return {};
  fs::path wanted(FileName);
  // Only the last extension changes: "a.b.jpg" with ".xmp" becomes "a.b.xmp".
  wanted.replace_extension(NewExtension);
  return FindFileIgnoringCase(wanted.string());
}

std::string FindFileIgnoringCase(const std::string& FileName) {
  if (FileName.empty()) return {};
  std::error_code ec;
  const fs::path wanted(FileName);
  if (fs::is_regular_file(wanted, ec)) return wanted.string();
  fs::path folder = wanted.parent_path();
  // A bare name has no parent to scan; the result still joins the empty parent, giving "X.XMP"
  // rather than "./X.XMP".
  if (folder.empty()) folder = ".";
  const std::string name = wanted.filename().string();
  for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
    const std::string candidate = it->path().filename().string();
    if (candidate.size() == name.size() && strcasecmp(candidate.c_str(), name.c_str()) == 0 &&
        it->is_regular_file(ec))
      return (wanted.parent_path() / candidate).string();
  }
  return {};
}

}  // namespace trovisk
