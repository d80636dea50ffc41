#pragma once
// The version number of the program file.

#include <cstdint>
#include <string>

namespace trovisk {

struct TFileVersionNumber {
  uint16_t Major = 0;
  uint16_t Minor = 0;
  uint16_t Release = 0;
  uint16_t Build = 0;
};

// Files here carry no version resource: the running program's own file has
// the version it was built with, every other file gives zeros.
void GetFileVersion(const std::string& FileName, TFileVersionNumber& Version);

// The build's version text "major.minor.release[.build]" parsed into numbers.
TFileVersionNumber ParseVersionNumber(const std::string& Text);

}  // namespace trovisk
