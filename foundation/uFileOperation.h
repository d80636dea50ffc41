#pragma once
// Moving, copying, deleting and renaming one file the way a desktop's file
// manager does it: with the user asked before anything is replaced, deleted
// or a folder made, errors shown, progress with Cancel for long copies, and
// deleted files going to the trash when asked. All of it is own code: no
// shell is run and names are taken literally (no wildcards).
//
// Nothing is ever lost: a file is replaced only when the flags or the user
// said so, and then in one step; a copy is written to a temporary file in
// the target folder and renamed into place; a move across file systems
// removes the source only after the copy is complete; a declined question, a
// cancel or a refused trash leaves both files as they were and gives false.

#include <cstdint>
#include <string>

namespace trovisk {

// Operations.
constexpr int FO_MOVE = 1, FO_COPY = 2, FO_DELETE = 3, FO_RENAME = 4;

// Flags, as the callers pass them.
constexpr uint16_t FOF_SILENT = 0x4;            // no progress window
constexpr uint16_t FOF_NOCONFIRMATION = 0x10;   // every question answered with yes
constexpr uint16_t FOF_ALLOWUNDO = 0x40;        // deleted files go to the trash
constexpr uint16_t FOF_NOCONFIRMMKDIR = 0x200;  // missing target folders made without asking
constexpr uint16_t FOF_NOERRORUI = 0x400;       // no error box

// Operation on the one file From. For a move or copy, To is the new name, or
// an existing folder (or one spelt with a trailing "/") to put the file in.
// For a rename, To is the new name and an existing file there is never
// replaced. To is not used by a delete. True when the operation was done.
bool ShellFileOperation(const std::string& From, const std::string& To, int Operation, uint16_t Flags);

// Deletes FileName, into the trash when ToRecycleBin, asking first when Confirm.
bool ShellDeleteFile(const std::string& FileName, bool Confirm, bool ToRecycleBin);
// Renames OldName; the same name succeeds at once, a missing file fails.
// Silent: no progress, no question, no error box.
bool ShellRenameFile(const std::string& OldName, const std::string& NewName, bool Silent);
// Copies Source to Dest; the copy is always writable. Silent: no progress,
// no questions (an existing target is replaced), no error box.
bool ShellCopyFile(const std::string& Source, const std::string& Dest, bool Silent);

// Tell the desktop about a file made or changed at Path. Nothing to do here:
// file managers watch their folders themselves.
void NotifyShellCreate(const std::string& Path);
void NotifyShellUpdate(const std::string& Path);

}  // namespace trovisk
