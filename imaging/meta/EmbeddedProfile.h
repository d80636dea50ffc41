#pragma once
// The ICC profile embedded in an image file, written out as a profile file
// for the colour-profile transform (TZCSTransform, imaging/XqvEnTransf.h).

#include <string>

namespace trovisk {

// Reads ImageFile's metadata (only the tags CurrentICCProfile 50833,
// AsShotICCProfile 50831 and InterColorProfile 34675, errors ignored). Without
// a profile of more than 12 bytes the result is false and no file is written.
// Otherwise ProfileFile gets the profile (50833 first, then 50831, then
// 34675), replacing any file of that name, and the result is true; a file
// that cannot be written raises std::runtime_error with the reason.
bool ExtractEmbeddedProfile(const std::string& ImageFile, const std::string& ProfileFile);

}  // namespace trovisk
