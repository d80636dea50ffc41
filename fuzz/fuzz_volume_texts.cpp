// The mount-table reader and the volume name and identity texts on arbitrary
// bytes: never a crash, and every mount read has an absolute mount point.
#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/Volumes.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string text(reinterpret_cast<const char*>(data), size);
  for (const trovisk::TMountEntry& m : trovisk::ParseMountTable(text)) {
    if (m.MountPoint.empty() || m.MountPoint[0] != '/') std::abort();
    trovisk::VolumeSerialFromUUID(m.Device, m.FileSystemType);
  }
  const std::string name = trovisk::UnescapeUdevName(text);
  if (name.size() > text.size()) std::abort();
  trovisk::VolumeSerialFromUUID(text, "ntfs");
  trovisk::VolumeSerialFromUUID(text, "ext4");
  return 0;
}
