/*
 * Turns a name into a path below a folder by splitting both into parts and joining what is left to
 * the normalised folder. The checks on the text come first; the disk is looked at last, one
 * growing path at a time. Refusals leave through one helper that fills only the error text, so a
 * caller tests Ok() before using the path.
 */
#include "foundation/ConfinedPath.h"

#include <sys/stat.h>

#include <filesystem>
#include <vector>

#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"

namespace trovisk {

namespace {

std::vector<std::string> SplitParts(const std::string& Text) {
  std::vector<std::string> parts;
  std::string part;
  // The added slash ends the last part, so "a//./b" gives "a" and "b" without a step after the
  // loop.
  for (char c : Text + "/") {
    if (c != '/') {
      part += c;
      continue;
    }
    if (!part.empty() && part != ".") parts.push_back(part);
    part.clear();
  }
  return parts;
}

TConfinedPath Refused(const std::string& Text, const std::string& Name) {
  return {{}, ReplaceAllText(TranslateText(Text), "%s", Name)};
}

}  // namespace

TConfinedPath ConfinePath(const std::string& Folder, const std::string& Name, TConfinement Where) {
  if (Folder.empty()) return Refused("There is no folder for the name \"%s\".", Name);
  std::string folder = std::filesystem::path(Folder).lexically_normal().string();
  while (folder.size() > 1 && folder.back() == '/') folder.pop_back();
  if (Name.empty()) return Refused("The name is empty.", Name);
  if (Name.find('\0') != std::string::npos) return Refused("The name \"%s\" holds a NUL character.", Name);

  std::string name = ReplaceAllText(Name, "\\", "/");
  for (const std::string& part : SplitParts(name))
    if (part == "..") return Refused("The name \"%s\" climbs out of its folder.", Name);

  std::string relative = name;
  if (name.front() == '/') {
    const std::vector<std::string> base = SplitParts(folder), full = SplitParts(name);
    bool inside = full.size() >= base.size();
    // Whole parts are compared: for the folder /data/pics the name /data/pics2/a.jpg fails at
    // "pics2", which a plain prefix test would let through.
    for (size_t i = 0; inside && i < base.size(); ++i) inside = full[i] == base[i];
    if (!inside) return Refused("The name \"%s\" lies outside its folder.", Name);
    relative.clear();
    for (size_t i = base.size(); i < full.size(); ++i) relative += full[i] + "/";
  }
  const std::vector<std::string> parts = SplitParts(relative);
  if (parts.empty()) return Refused("The name \"%s\" names no file in its folder.", Name);
  if (Where == TConfinement::SameFolder && parts.size() > 1)
    return Refused("The name \"%s\" leaves its folder.", Name);

  // The root folder becomes an empty start, since each part brings its own slash.
  std::string path = folder == "/" ? std::string() : folder;
  for (const std::string& part : parts) {
    path += "/" + part;
    struct stat st {};
    if (::lstat(path.c_str(), &st) != 0) continue;  // not there (yet): nothing to follow
    if (S_ISLNK(st.st_mode)) return Refused("The name \"%s\" passes through a symbolic link.", Name);
  }
  return {path, {}};
}

}  // namespace trovisk
