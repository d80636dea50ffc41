#pragma once
// Volumes on this system, as drives and volume information: the drive of a
// path is the mount point holding it (the longest mount point of
// /proc/self/mounts above it, compared exactly); the label comes from
// /dev/disk/by-label, the serial number from /dev/disk/by-uuid, the name
// length from statvfs, the file system from the mount, and whether the medium
// is removable from /sys/block.
//
// /proc, /sys and /dev are read below a root folder ("/" unless a test points
// it at a fixture tree); links found there are followed inside that root.

#include <cstdint>
#include <string>
#include <vector>

namespace trovisk {

// Drive types with the system's numbers.
enum TDriveType : uint32_t {
  DRIVE_UNKNOWN = 0,      // the mount table cannot be read
  DRIVE_NO_ROOT_DIR = 1,  // not an absolute path, or no mount holds it
  DRIVE_REMOVABLE = 2,
  DRIVE_FIXED = 3,
  DRIVE_REMOTE = 4,
  DRIVE_CDROM = 5,
  DRIVE_RAMDISK = 6,
};

// File system flags with the system's values.
constexpr uint32_t FILE_CASE_SENSITIVE_SEARCH = 0x1;
constexpr uint32_t FILE_CASE_PRESERVED_NAMES = 0x2;
constexpr uint32_t FILE_UNICODE_ON_DISK = 0x4;
constexpr uint32_t FILE_READ_ONLY_VOLUME = 0x80000;

struct TVolumeInformation {
  std::string VolumeName;
  uint32_t SerialNumber = 0;
  uint32_t MaximumComponentLength = 0;
  uint32_t FileSystemFlags = 0;
  std::string FileSystemName;
};

struct TMountEntry {
  std::string Device, MountPoint, FileSystemType, Options;
};

// The root below which /proc, /sys and /dev are read; "" returns to "/".
void SetVolumeSystemRoot(const std::string& Root);
std::string VolumeSystemRoot();

// The lines of a mount table (fields unescaped: "\040" is a blank).
std::vector<TMountEntry> ParseMountTable(const std::string& Text);
// The mount table below the root; false when it cannot be read. The
// system's own (root "/") is read again only after a mount or an unmount.
bool ReadMountTable(std::vector<TMountEntry>& Mounts);

// The mount holding Path (symbolic links resolved when the root is "/");
// of mounts on the same point the last one listed, which hides the others.
bool FindMountOfPath(const std::string& Path, TMountEntry& Mount);
// The drive of Path: its mount point, "" when none holds it.
std::string PathDrive(const std::string& Path);
TDriveType VolumeDriveType(const std::string& Path);
// The volume information of the mount holding Path; false when none holds it.
bool ReadVolumeFacts(const std::string& Path, TVolumeInformation& Info);

// The 32-bit serial number a volume identity stands for: a FAT or exFAT
// "XXXX-XXXX" is the serial itself; NTFS (16 digits) gives its low 32 bits;
// others their first 32 bits. 0 when the text holds no hexadecimal digit.
uint32_t VolumeSerialFromUUID(const std::string& Uuid, const std::string& FileSystemType);
// A name of /dev/disk/by-label with its "\xHH" escapes undone.
std::string UnescapeUdevName(const std::string& Name);

}  // namespace trovisk
