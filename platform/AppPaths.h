#pragma once
// Where the program lives and where the user's files go on this system.

#include <string>

namespace trovisk {

// The program folder: the files the program ships (catalogs under locale/,
// resources/, frame designs ...), without a trailing slash. It is
// share/trovisk beside the bin/ folder of the running executable, installed
// or in the build tree, found from the executable and never from the
// current folder; it may be read-only. SetProgramFolder overrides it (tests
// point it at a temporary folder); an empty text returns to the default.
std::string GetProgramFolder();
void SetProgramFolder(const std::string& folder);

// The folder of the program's architecture-dependent files (libraries it
// loads at run time, such as the RAW converter): lib/trovisk beside bin/.
std::string GetProgramLibraryFolder();

// The folder of the running executable, without a trailing slash.
std::string GetExecutableFolder();

// The user's home folder: $HOME, else the password database.
std::string HomeFolder();

// The XDG base folders: the variable when it holds an absolute path, else the
// default below the home folder (~/.config, ~/.local/share, ~/.cache).
std::string XdgConfigHome();
std::string XdgDataHome();
std::string XdgCacheHome();

}  // namespace trovisk
