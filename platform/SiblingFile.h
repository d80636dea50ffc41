#pragma once
// File names are case-sensitive here, but companion files ("x.XMP", "x.THM")
// are written by programs that do not care about case. This is the one place
// that finds such a sibling.

#include <string>

namespace trovisk {

// The existing regular file in FileName's folder whose name equals FileName
// with its extension replaced by NewExtension (dot included), compared without
// regard to ASCII case; an exact match wins. Empty when there is none.
std::string FindSiblingIgnoringCase(const std::string& FileName, const std::string& NewExtension);

// The existing regular file (a link to one counts) in FileName's folder whose
// name equals FileName's last part compared without regard to ASCII case; an
// exact match wins. The folder itself is taken as spelt. Empty when none.
std::string FindFileIgnoringCase(const std::string& FileName);

}  // namespace trovisk
