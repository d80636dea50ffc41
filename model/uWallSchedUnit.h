#pragma once
// The image model's unit-wide tables and values, filled once by the unit's
// start-up and only read afterwards: the picture types the system reads and
// those it cannot write, the captions of the collection sort and filter
// kinds, the colour-profile paths, the companion-file rules and a few mode
// flags. Also the three tests on file names.

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "model/uWallSchedCompanions.h"
#include "model/uWallSchedOptions.h"
#include "xmp/uMapping.h"

namespace trovisk {

// The filters of a collection's view.
enum TCollectionFilter : uint8_t {
  cfNone, cfScript, cfJPGFile, cfTIFFile, cfRAWFile, cfOtherFile, cfNoLabel, cfAnyLabel, cfRedLabel,
  cfYellowLabel, cfGreenLabel, cfBlueLabel, cfPurpleLabel, cfNoRating, cfAnyRating, cf1Rating, cf2Rating,
  cf3Rating, cf4Rating, cf5Rating, cfXMPSynced, cfNotXMPSynced, cfBookmarked, cfNotBookmarked, cfOnline,
  cfOffline, cfCataloged, cfNotCataloged
};
TROVISK_ENUM(TCollectionFilter, "cfNone", "cfScript", "cfJPGFile", "cfTIFFile", "cfRAWFile", "cfOtherFile",
             "cfNoLabel", "cfAnyLabel", "cfRedLabel", "cfYellowLabel", "cfGreenLabel", "cfBlueLabel",
             "cfPurpleLabel", "cfNoRating", "cfAnyRating", "cf1Rating", "cf2Rating", "cf3Rating", "cf4Rating",
             "cf5Rating", "cfXMPSynced", "cfNotXMPSynced", "cfBookmarked", "cfNotBookmarked", "cfOnline",
             "cfOffline", "cfCataloged", "cfNotCataloged")

// ---- file tests (under the model lock, so reader threads may call them) ----
// The upper-case extension is one of the registered picture types.
bool IsSupportedImageFile(const std::string& FileName);
// The extension (any letter case) is one of the non-image types.
bool IsSupportedNonImageFile(const std::string& FileName);
// Not a non-image file, and the extension is not one the system only reads;
// an extension in neither list counts as writable.
bool IsWritableImageFile(const std::string& FileName);

// The 28 upper-case extensions the system reads but never writes (filled at start-up).
const std::vector<std::string>& ReadOnlyExtensions();

// Picture files of at least this many bytes are not decoded (a negative
// value means the same); 300 MiB after start-up.
extern int64_t MaxLoadFileSize;
// Set from the setting "OfflineMode" (1: on); while on, no medium is reachable.
extern bool OfflineMode;
// Written back as "PreviewMode" at shut-down.
extern bool PreviewMode;
// Set by the image item while it copies or loads items.
extern bool CopyingImageItems;
extern bool LoadingImageItems;

// The folders colour profiles are looked up in, in order: $XDG_DATA_HOME/icc,
// ~/.color/icc, then each $XDG_DATA_DIRS entry + "color/icc". Each ends in
// "/"; none is created.
std::vector<std::string> ColorProfileFolders();
// The first file of that name in those folders or their sub-folders; empty when none.
std::string FindColorProfile(const std::string& Name);
// The Adobe RGB profile found at start-up, or empty. (The sRGB one is
// SRGBProfilePath, the default of every TZCSSettings.)
std::string& AdobeProfilePath();

// The data folder + "RenameRules.qeb".
std::string& RenameRulesFile();
// The unit's companion-file rules with their defaults.
TCustomPhantomExtentions* CompanionRules();

// Image-item fields and the XMP properties (with their namespace URIs) and
// IPTC datasets (no namespace) they exchange values with; a field may map to
// several, in row order.
TImageMetaMappings* XMPFieldMappings();
TImageMetaMappings* IPTCFieldMappings();

// The captions of the sort and filter kinds, translated when filled.
const std::array<std::string, 15>& SortNames();
const std::array<std::string, 28>& FilterNames();

// The unit's start-up and shut-down: each runs once (counted), inside the
// foundation's start-up lock. Start-up needs the translation language set.
void InitModelUnit();
void DoneModelUnit();

}  // namespace trovisk
