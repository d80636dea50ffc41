#pragma once
// Names built from masks and outside values (batch files, Exif texts, a
// user's answers) must not lead a rename or copy out of the folder it is
// meant for. This is the one routine that turns such a name into a path
// under a given folder, or says why it cannot.

#include <string>

namespace trovisk {

enum class TConfinement {
  SameFolder,     // a file directly in the folder
  FolderOrBelow,  // a file in the folder or in a folder below it
};

struct TConfinedPath {
  std::string Path;   // Folder + "/" + the name's parts; empty on refusal
  std::string Error;  // why the name was refused; empty when it is good
  bool Ok() const { return Error.empty(); }
};

// Resolves Name under Folder. "\" is read as "/"; empty and "." parts are
// dropped. A name is refused when it is empty, holds a NUL, has a ".." part,
// is absolute but does not begin with Folder, names Folder itself, lies
// below Folder where only the folder itself is allowed, or passes through
// (or ends in) a symbolic link below Folder. Folder is taken as it is
// (lexically normalised); only the parts below it are checked on the disk.
TConfinedPath ConfinePath(const std::string& Folder, const std::string& Name, TConfinement Where);

}  // namespace trovisk
