/*
 * Finds the mount that holds a path and derives the drive type, label, serial number and flags of
 * its volume. A query reads the mount table (kept in a cache for the real root), normalises the
 * path and takes the longest mount point above it; the mount's device is then looked up in /sys
 * and under /dev/disk. A changeable root, shared by the threads under a lock, goes in front of
 * these reads. Paths therefore exist in two forms: without the root when they are compared, with
 * it when they are opened.
 */
#include "platform/Volumes.h"

#include <dirent.h>
#include <fcntl.h>
#include <limits.h>
#include <poll.h>
#include <stdlib.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <deque>
#include <fstream>
#include <mutex>
#include <sstream>
#include <string_view>

namespace trovisk {

namespace {

std::mutex& RootLock() {
  static std::mutex lock;
  return lock;
}

// RootLock must be held while the returned reference is used.
std::string& RootText() {
  static std::string root;
  return root;
}

// The root as a prefix for real paths: "" for "/".
std::string RootPrefix() {
  // Works on a copy; "/tmp/tree/" becomes "/tmp/tree", so a path starting with "/" can be put
  // right behind it.
  std::string root = VolumeSystemRoot();
  while (!root.empty() && root.back() == '/') root.pop_back();
  return root;
}

// Drops empty and "." parts but keeps "..", whose meaning differs between the callers: a plain
// step up in NormalPath, a step up from the resolved folder in ResolveBelowRoot.
std::vector<std::string> SplitPath(const std::string& path) {
  std::vector<std::string> parts;
  for (size_t start = 0; start < path.size();) {
    size_t end = path.find('/', start);
    if (end == std::string::npos) end = path.size();
    const std::string_view part(path.data() + start, end - start);
    if (!part.empty() && part != ".") parts.emplace_back(part);
    start = end + 1;
  }
  return parts;
}

std::string JoinPath(const std::vector<std::string>& parts) {
  std::string path;
  for (const std::string& p : parts) path += "/" + p;
  return path.empty() ? "/" : path;
}

// "/a//b/./c/../d" as "/a/b/d"; "" for a relative path.
std::string NormalPath(const std::string& path) {
  if (path.empty() || path[0] != '/') return {};
  std::vector<std::string> parts;
  for (std::string& p : SplitPath(path)) {
    if (p == "..") {
      if (!parts.empty()) parts.pop_back();
    } else {
      parts.push_back(std::move(p));
    }
  }
  return JoinPath(parts);
}

// Path (inside the root's tree) with every link resolved inside that tree, as
// realpath would there; absolute link targets start again at the root. ""
// after too many links.
std::string ResolveBelowRoot(const std::string& prefix, const std::string& path) {
  std::vector<std::string> done;
  std::deque<std::string> todo;
  for (std::string& p : SplitPath(path)) todo.push_back(std::move(p));
  int links = 0;
  while (!todo.empty()) {
    std::string part = std::move(todo.front());
    todo.pop_front();
    if (part == "..") {
      if (!done.empty()) done.pop_back();
      continue;
    }
    done.push_back(part);
    std::string real = prefix + JoinPath(done);
    char target[PATH_MAX];
    ssize_t n = readlink(real.c_str(), target, sizeof target - 1);
    // Fails for a part that is no link and for one that does not exist; both stay as they are, so
    // a missing path still gives a result.
    if (n < 0) continue;
    if (++links > 40) return {};
    done.pop_back();
    std::string link(target, static_cast<size_t>(n));
    if (!link.empty() && link[0] == '/') done.clear();
    std::vector<std::string> more = SplitPath(link);
    // The target's parts go before the rest of the path, since they may be links themselves.
    todo.insert(todo.begin(), more.begin(), more.end());
  }
  return JoinPath(done);
}

std::string BaseName(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? path : path.substr(slash + 1);
}

std::string ParentFolder(const std::string& path) {
  size_t slash = path.rfind('/');
  return slash == std::string::npos || slash == 0 ? std::string("/") : path.substr(0, slash);
}

// A folder that cannot be opened gives an empty list. Sorting makes the choice repeatable when
// several links lead to one device, as readdir promises no order.
std::vector<std::string> FolderNames(const std::string& folder) {
  std::vector<std::string> names;
  if (DIR* dir = opendir(folder.c_str())) {
    while (dirent* e = readdir(dir)) {
      std::string name = e->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  std::sort(names.begin(), names.end());
  return names;
}

bool ReadSmallFile(const std::string& file, std::string& text) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return false;
  std::ostringstream out;
  out << in.rdbuf();
  text = out.str();
  return true;
}

bool FileExists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// "\040" style escapes of the mount table.
std::string UnescapeMountField(const std::string& field) {
  std::string out;
  for (size_t i = 0; i < field.size(); ++i) {
    if (field[i] == '\\' && i + 3 < field.size()) {
      const char a = field[i + 1], b = field[i + 2], c = field[i + 3];
      // Three octal digits make one byte: "\040" is 0*64 + 4*8 + 0 = 32, a blank. A first digit
      // above 3 would pass 255, and such text is copied unchanged.
      if (a >= '0' && a <= '3' && b >= '0' && b <= '7' && c >= '0' && c <= '7') {
        out += static_cast<char>((a - '0') * 64 + (b - '0') * 8 + (c - '0'));
        i += 3;
        continue;
      }
    }
    out += field[i];
  }
  return out;
}

bool IsOneOf(const std::string& type, std::initializer_list<const char*> types) {
  for (const char* t : types)
    if (type == t) return true;
  return false;
}

bool IsNetworkType(const std::string& type) {
  return IsOneOf(type, {"nfs", "nfs4", "cifs", "smb3", "smbfs", "sshfs", "fuse.sshfs", "afs", "ncpfs"});
}
bool IsCdType(const std::string& type) { return IsOneOf(type, {"iso9660", "udf"}); }
bool IsRamType(const std::string& type) { return IsOneOf(type, {"tmpfs", "ramfs"}); }
bool IsFatType(const std::string& type) { return IsOneOf(type, {"vfat", "msdos", "fat", "exfat"}); }
bool IsNtfsType(const std::string& type) { return IsOneOf(type, {"ntfs", "ntfs3"}); }

// The device of a mount resolved inside the root ("/dev/sdb1"); "" when the
// mount has no device node (tmpfs, overlay, a network share).
std::string MountDevice(const std::string& prefix, const TMountEntry& mount) {
  if (mount.Device.rfind("/dev/", 0) != 0) return {};
  std::string device = ResolveBelowRoot(prefix, mount.Device);
  // The node may itself be a link, so the result is tested again for lying below /dev.
  return device.rfind("/dev/", 0) == 0 ? device : std::string();
}

// The name of the link in a /dev/disk folder that leads to Device.
std::string LinkNameFor(const std::string& prefix, const std::string& folder, const std::string& device) {
  for (const std::string& name : FolderNames(prefix + folder))
    if (ResolveBelowRoot(prefix, folder + "/" + name) == device) return name;
  return {};
}

bool AnyPartStartsWith(const std::string& path, std::initializer_list<const char*> starts) {
  for (const std::string& part : SplitPath(path))
    for (const char* s : starts)
      if (part.rfind(s, 0) == 0) return true;
  return false;
}

// Whether the disk holding a block device (a partition's parent, the devices
// below a mapped one) can be taken out: its "removable" flag, or a disk on USB
// or MMC.
bool BlockDeviceRemovable(const std::string& prefix, const std::string& name, int depth) {
  // depth ends the walk through stacked devices should they lead back to each other.
  if (depth > 8 || name.empty() || name == "." || name == "..") return false;
  std::string node = ResolveBelowRoot(prefix, "/sys/class/block/" + name);
  std::string disk = name;
  // sysfs keeps a partition's folder inside that of its disk, so for sdb1 the parent's name gives
  // sdb.
  if (FileExists(prefix + node + "/partition")) disk = BaseName(ParentFolder(node));
  std::vector<std::string> slaves = FolderNames(prefix + "/sys/block/" + disk + "/slaves");
  // A mapped device is judged by the devices under it, and one removable device is enough; its own
  // flag is not read.
  if (!slaves.empty()) {
    for (const std::string& slave : slaves)
      if (BlockDeviceRemovable(prefix, slave, depth + 1)) return true;
    return false;
  }
  std::string flag;
  if (ReadSmallFile(prefix + "/sys/block/" + disk + "/removable", flag) && !flag.empty() && flag[0] == '1')
    return true;
  if (disk.rfind("mmcblk", 0) == 0) return true;
  // A disk whose flag is not 1 still counts when a part of its device path starts with one of
  // these, such as "usb2".
  return AnyPartStartsWith(ResolveBelowRoot(prefix, "/sys/block/" + disk), {"usb", "mmc"});
}

TDriveType TypeOfMount(const std::string& prefix, const TMountEntry& mount) {
  const std::string& type = mount.FileSystemType;
  if (IsNetworkType(type)) return DRIVE_REMOTE;
  if (IsCdType(type)) return DRIVE_CDROM;
  if (IsRamType(type)) return DRIVE_RAMDISK;
  std::string device = MountDevice(prefix, mount);
  if (device.empty()) return DRIVE_FIXED;
  return BlockDeviceRemovable(prefix, BaseName(device), 0) ? DRIVE_REMOVABLE : DRIVE_FIXED;
}

// Compares whole options, so "ro" is not found in "errors=remount-ro".
bool HasOption(const std::string& options, const std::string& option) {
  std::istringstream in(options);
  std::string o;
  while (std::getline(in, o, ','))
    if (o == option) return true;
  return false;
}

// The longest mount point holding Path; of equal ones the last listed.
bool FindMountIn(const std::vector<TMountEntry>& mounts, const std::string& Path, TMountEntry& Mount) {
  std::string path = NormalPath(Path);
  if (path.empty()) return false;
  // Only with the real root can realpath be asked, because it follows links from "/". If it fails,
  // for instance on a path that does not exist, the normalised text is used.
  if (RootPrefix().empty()) {
    if (char* real = realpath(path.c_str(), nullptr)) {
      path = real;
      free(real);
    }
  }
  const TMountEntry* best = nullptr;
  size_t bestLength = 0;
  for (const TMountEntry& m : mounts) {
    std::string point = NormalPath(m.MountPoint);
    // The added slash keeps /mnt/usb from holding /mnt/usb2. "/" is a case of its own, since
    // adding one there would give "//".
    bool holds = point == "/" || path == point || path.rfind(point + "/", 0) == 0;
    if (holds && (!best || point.size() >= bestLength)) {
      best = &m;
      bestLength = point.size();
    }
  }
  if (!best) return false;
  Mount = *best;
  Mount.MountPoint = NormalPath(Mount.MountPoint);
  return true;
}

}  // namespace

void SetVolumeSystemRoot(const std::string& Root) {
  std::lock_guard g(RootLock());
  RootText() = Root;
}

std::string VolumeSystemRoot() {
  std::lock_guard g(RootLock());
  return RootText().empty() ? std::string("/") : RootText();
}

std::vector<TMountEntry> ParseMountTable(const std::string& Text) {
  std::vector<TMountEntry> mounts;
  std::istringstream in(Text);
  std::string line;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    TMountEntry m;
    if (!(fields >> m.Device >> m.MountPoint >> m.FileSystemType)) continue;
    fields >> m.Options;
    // Unescaped only after the split, or a blank in a mount point would break the field in two.
    m.Device = UnescapeMountField(m.Device);
    m.MountPoint = UnescapeMountField(m.MountPoint);
    m.FileSystemType = UnescapeMountField(m.FileSystemType);
    if (m.MountPoint.empty() || m.MountPoint[0] != '/') continue;
    mounts.push_back(std::move(m));
  }
  return mounts;
}

namespace {

// The system's mount table, read again only after a mount or an unmount: the
// kernel marks an open /proc/self/mounts with a priority event then (and a
// poll takes the mark), so a poll that finds none means the table read last
// still holds. The file shows the mounts of the process that opened it, and
// its mark is shared with every process the descriptor is copied into: a
// forked child (which may have a mount namespace of its own) opens it again.
struct TMountCache {
  std::mutex lock;
  int fd = -1;
  pid_t owner = 0;
  bool valid = false;
  std::vector<TMountEntry> mounts;

  bool Read(std::vector<TMountEntry>& Mounts) {
    std::lock_guard g(lock);
    if (fd >= 0 && owner != getpid()) {
      close(fd);
      fd = -1;
    }
    if (fd < 0) {
      valid = false;
      fd = open("/proc/self/mounts", O_RDONLY | O_CLOEXEC);
      owner = getpid();
    }
    if (fd < 0) return false;
    pollfd p{fd, POLLPRI, 0};
    if (poll(&p, 1, 0) != 0 || !valid) {
      // Cleared until the read has succeeded: the poll has taken the mark, so after a failure
      // half-way only this makes the next call read again.
      valid = false;
      std::string text;
      char block[8192];
      if (lseek(fd, 0, SEEK_SET) != 0) return false;
      for (ssize_t n; (n = read(fd, block, sizeof block)) != 0;) {
        if (n < 0 && errno == EINTR) continue;
        if (n < 0) return false;
        text.append(block, static_cast<size_t>(n));
      }
      mounts = ParseMountTable(text);
      valid = true;
    }
    // Copied under the lock, so the caller's list does not change when another thread reads the
    // table again.
    Mounts = mounts;
    return true;
  }
};

}  // namespace

bool ReadMountTable(std::vector<TMountEntry>& Mounts) {
  const std::string prefix = RootPrefix();
  if (prefix.empty()) {
    // One cache for the process; with another root the file is read on each call.
    static TMountCache cache;
    return cache.Read(Mounts);
  }
  std::string text;
  if (!ReadSmallFile(prefix + "/proc/self/mounts", text)) return false;
  Mounts = ParseMountTable(text);
  return true;
}

bool FindMountOfPath(const std::string& Path, TMountEntry& Mount) {
  std::vector<TMountEntry> mounts;
  return ReadMountTable(mounts) && FindMountIn(mounts, Path, Mount);
}

std::string PathDrive(const std::string& Path) {
  TMountEntry mount;
  return FindMountOfPath(Path, mount) ? mount.MountPoint : std::string();
}

TDriveType VolumeDriveType(const std::string& Path) {
  if (NormalPath(Path).empty()) return DRIVE_NO_ROOT_DIR;
  std::vector<TMountEntry> mounts;
  // Reads the table itself because FindMountOfPath returns false both for an unreadable table and
  // for a path without a mount, which are different drive types here.
  if (!ReadMountTable(mounts)) return DRIVE_UNKNOWN;
  TMountEntry mount;
  if (!FindMountIn(mounts, Path, mount)) return DRIVE_NO_ROOT_DIR;
  return TypeOfMount(RootPrefix(), mount);
}

bool ReadVolumeFacts(const std::string& Path, TVolumeInformation& Info) {
  // Reset first, so a false result leaves no values of an earlier volume.
  Info = TVolumeInformation();
  TMountEntry mount;
  if (!FindMountOfPath(Path, mount)) return false;
  const std::string prefix = RootPrefix();
  Info.FileSystemName = mount.FileSystemType;
  std::string device = MountDevice(prefix, mount);
  if (!device.empty()) {
    Info.VolumeName = UnescapeUdevName(LinkNameFor(prefix, "/dev/disk/by-label", device));
    Info.SerialNumber =
        VolumeSerialFromUUID(UnescapeUdevName(LinkNameFor(prefix, "/dev/disk/by-uuid", device)), mount.FileSystemType);
  }
  struct statvfs st{};
  Info.MaximumComponentLength =
      statvfs((prefix + mount.MountPoint).c_str(), &st) == 0 ? static_cast<uint32_t>(st.f_namemax) : 255;
  if (IsFatType(mount.FileSystemType) || IsNtfsType(mount.FileSystemType))
    Info.FileSystemFlags = FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  else
    Info.FileSystemFlags = FILE_CASE_SENSITIVE_SEARCH | FILE_CASE_PRESERVED_NAMES | FILE_UNICODE_ON_DISK;
  if (HasOption(mount.Options, "ro")) Info.FileSystemFlags |= FILE_READ_ONLY_VOLUME;
  return true;
}

// Drops the dashes and picks at most eight digits: "1A2B-3C4D" gives 0x1A2B3C4D,
// "0123456789ABCDEF" its end 0x89ABCDEF, and a longer dashed text beginning "01234567-89ab" gives
// 0x01234567. With an NTFS type the last eight are used for any length above eight.
uint32_t VolumeSerialFromUUID(const std::string& Uuid, const std::string& FileSystemType) {
  std::string digits;
  for (char c : Uuid)
    if (std::isxdigit(static_cast<unsigned char>(c))) digits += c;
  if (digits.empty()) return 0;
  const bool fatForm = Uuid.size() == 9 && Uuid[4] == '-' && digits.size() == 8;
  const bool ntfsForm = IsNtfsType(FileSystemType) || (digits.size() == 16 && digits.size() == Uuid.size());
  std::string part;
  if (fatForm || digits.size() <= 8) part = digits;
  else if (ntfsForm) part = digits.substr(digits.size() - 8);
  else part = digits.substr(0, 8);
  // At most eight digits, so the number fits in 32 bits and stoul cannot go out of range.
  return static_cast<uint32_t>(std::stoul(part, nullptr, 16));
}

std::string UnescapeUdevName(const std::string& Name) {
  std::string out;
  for (size_t i = 0; i < Name.size(); ++i) {
    // The length test comes early in the condition and keeps the three following reads inside the
    // text. "My\x20Disk" gives "My Disk"; a backslash without x and two hexadecimal digits is
    // copied as it is.
    if (Name[i] == '\\' && i + 3 < Name.size() && Name[i + 1] == 'x' &&
        std::isxdigit(static_cast<unsigned char>(Name[i + 2])) &&
        std::isxdigit(static_cast<unsigned char>(Name[i + 3]))) {
      out += static_cast<char>(std::stoi(Name.substr(i + 2, 2), nullptr, 16));
      i += 3;
      continue;
    }
    out += Name[i];
  }
  return out;
}

}  // namespace trovisk
