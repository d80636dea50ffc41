#pragma once
// Temporary files beside a file being written, and the renames that put them
// in place. A user's file is always written to a temporary file in its own
// folder first, so it is either the old file or the complete new one.

#include <sys/types.h>

#include <string>

namespace trovisk {

// Creates a new, empty, private (0600) file in Folder with an unused name
// made from Name (".Name.<8 random characters>.tmp"), exclusively, so no
// other file is ever opened or overwritten. Returns a write-only descriptor
// (close-on-exec) and sets TempName, or returns -1 with errno set.
int CreateTempFileIn(const std::string& Folder, const std::string& Name, std::string& TempName);

// The mode a new file gets where nothing else decides: 0666 less the
// process's file-mode creation mask. The mask is read from the kernel's
// status of the process, never by setting it (umask(0) and back would give
// a file another thread creates meanwhile the mode 0666); where the status
// cannot be read, 0600.
mode_t NewFileMode();

// Renames From to To only when To does not exist, in one step; 0 on success,
// else the error number (EEXIST when To exists). File systems that refuse the
// kernel's no-replace rename get a hard link and unlink, and where even that
// is impossible a check just before a plain rename.
int RenameNoReplace(const std::string& From, const std::string& To);

// Flushes a folder's entries (after a rename into it) to the disk; errors are ignored.
void SyncFolder(const std::string& Folder);

}  // namespace trovisk
