#pragma once
// The XMP unit's start-up and shut-down: the names of its files, the tag
// mapping model, the definition model with its extensions, and the packet
// operations the "%xmp:" macros read through.
//
// Everything the unit writes goes to the data folder (DataPath): the program
// folder may be read-only. Files shipped beside the program ("*.ztxmpesinst"
// copies, a "default.ztxmpdef", "<prefix>.mpeinst" extensions and the
// "xmpmapping.reset" marker) are read from there, and extensions and the
// marker from the data folder too.

#include <string>

#include "xmp/uMapping.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

// The display profile: data folder + "default.ztxmpes".
extern std::string XMPProfileFileName;
// The detail profile: data folder + "detailprofile.ztxmpes"; installed here,
// read by nothing yet.
extern std::string XMPDetailProfileFileName;
// The tag mapping: data folder + "xmpmapping.ztxmpmap".
extern std::string XMPMappingFileName;
// XMPDefinitionFileName (uXMPDefinitions.h): data folder + "default.ztxmpdef".

// Files the unit looks for beside the program and in the data folder.
inline constexpr char XMPProfileInstallName[] = "default.ztxmpesinst";
inline constexpr char XMPDetailProfileInstallName[] = "detailprofile.ztxmpesinst";
inline constexpr char XMPMappingResetName[] = "xmpmapping.reset";
inline constexpr char XMPDefinitionExtension[] = ".mpeinst";

// Runs once (counted; the application globals must have fixed DataPath):
// fixes the file names, installs the profiles, loads the mapping, builds the
// definitions and merges their extensions, and gives the macros their
// packet operations. A damaged file never stops it.
void InitXMPUnit();
// The last matching call frees the mapping and the definitions (the macros'
// cached packet first) and clears the file names.
void DoneXMPUnit();

}  // namespace trovisk
