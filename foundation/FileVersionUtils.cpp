/*
 * Parses dotted version texts and gives the build's version to one file only, the running
 * executable; other files read as zeros.
 */
#include "foundation/FileVersionUtils.h"

#include <sys/stat.h>

#ifndef TROVISK_VERSION
#define TROVISK_VERSION "0.0.0"
#endif

namespace trovisk {

TFileVersionNumber ParseVersionNumber(const std::string& Text) {
  TFileVersionNumber v;
  uint16_t* parts[] = {&v.Major, &v.Minor, &v.Release, &v.Build};
  size_t part = 0;
  uint32_t n = 0;
  bool any = false;
  for (size_t i = 0; i <= Text.size() && part < 4; ++i) {
    char c = i < Text.size() ? Text[i] : '.';
    if (c >= '0' && c <= '9') {
      n = n * 10 + static_cast<uint32_t>(c - '0');
      if (n > 0xFFFF) return TFileVersionNumber{};
      any = true;
    } else if (c == '.' && any) {
      *parts[part++] = static_cast<uint16_t>(n);
      n = 0;
      any = false;
    } else {
      return TFileVersionNumber{};
    }
  }
  return v;
}

void GetFileVersion(const std::string& FileName, TFileVersionNumber& Version) {
  Version = TFileVersionNumber{};
  struct stat self{}, file{};
  if (stat("/proc/self/exe", &self) != 0 || stat(FileName.c_str(), &file) != 0) return;
  // Device and inode identify the file, so another path or link to it matches too.
  if (self.st_dev == file.st_dev && self.st_ino == file.st_ino) Version = ParseVersionNumber(TROVISK_VERSION);
}

}  // namespace trovisk
