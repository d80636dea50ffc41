#pragma once
// Where the program lives and where the user's files go on this system.

#include <string>

namespace trovisk {

// The folder of the running executable, without a trailing slash. It may be
// read-only. SetProgramFolder overrides it (tests point it at a temporary
// folder); an empty text returns to the executable's folder.
std::string GetProgramFolder();
void SetProgramFolder(const std::string& folder);

// The user's home folder: $HOME, else the password database.
std::string HomeFolder();

// The XDG base folders: the variable when it holds an absolute path, else the
// default below the home folder (~/.config, ~/.local/share, ~/.cache).
std::string XdgConfigHome();
std::string XdgDataHome();
std::string XdgCacheHome();

}  // namespace trovisk
