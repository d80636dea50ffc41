#pragma once
// The desktop's trash (the freedesktop.org trash layout), where deleted files
// go when the user may want them back: the home trash ($XDG_DATA_HOME/Trash)
// for files on its file system, else the trash at the top of the file
// system the file lives on ($topdir/.Trash/$uid when the administrator made
// $topdir/.Trash, else $topdir/.Trash-$uid). A file is only ever renamed into
// the trash, never copied, so nothing is deleted for good on the way.

#include <string>

namespace trovisk {

struct TTrashPlace {
  std::string Folder;  // the trash folder (holding files/ and info/); empty when none can be used
  std::string TopDir;  // the top of the file system for a trash there; empty for the home trash
  std::string Error;   // why none can be used
};

// The trash that takes FileName; made (0700) when missing and Create is set,
// else only named.
TTrashPlace TrashPlaceFor(const std::string& FileName, bool Create = true);

// Moves FileName (a file, or a link as itself) into its trash with an
// info file giving its old place and the time. False, with the file where it
// was and Error set, when no trash takes it.
bool MoveToTrash(const std::string& FileName, std::string* Error = nullptr);

}  // namespace trovisk
