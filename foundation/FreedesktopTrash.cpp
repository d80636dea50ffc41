/*
 * Moves a file into a trash folder on its own file system, since a rename can't cross to another
 * one. TrashPlaceFor compares devices to choose the home trash or one at the top of the file's
 * file system, and makes the folders if asked. MoveToTrash then claims a free name by creating the
 * info file, writes it out to disk, and only then renames the file into files/ under that name. A
 * failure after the claim removes the info file again.
 */
#include "foundation/FreedesktopTrash.h"

#include <QByteArray>
#include <cerrno>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <filesystem>
#include <sys/stat.h>
#include <unistd.h>

#include "foundation/TempFile.h"
#include "platform/AppPaths.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

std::string Reason(const std::string& what, const std::string& path, int err) {
  return what + " " + path + ": " + std::strerror(err);
}

// A folder of ours: made 0700 when missing; an existing one must be a real
// folder (no link) that belongs to us.
bool OwnFolder(const std::string& path, bool create, std::string& error) {
  if (create && ::mkdir(path.c_str(), 0700) != 0 && errno != EEXIST) {
    error = Reason("Cannot create the trash folder", path, errno);
    return false;
  }
  struct stat st {};
  if (::lstat(path.c_str(), &st) != 0) {
    // When only naming the place, a folder yet to be made is acceptable.
    if (!create && errno == ENOENT) return true;
    error = Reason("Cannot use the trash folder", path, errno);
    return false;
  }
  if (!S_ISDIR(st.st_mode) || st.st_uid != ::getuid()) {
    error = "Cannot use the trash folder " + path + ": it is not a folder of this user";
    return false;
  }
  return true;
}

bool MakeFolders(const std::string& path, std::string& error) {
  std::error_code ec;
  fs::create_directories(path, ec);
  if (ec) {
    error = "Cannot create the trash folder " + path + ": " + ec.message();
    return false;
  }
  return true;
}

// The device of Path, or of its nearest existing parent.
bool DeviceOf(fs::path path, dev_t& dev) {
  // A folder still to be made will lie on the device of its nearest existing parent, so the walk
  // goes up until stat succeeds. The root is its own parent, hence the stop there.
  for (;;) {
    struct stat st {};
    if (::stat(path.c_str(), &st) == 0) {
      dev = st.st_dev;
      return true;
    }
    if (!path.has_relative_path()) return false;
    path = path.parent_path();
  }
}

// The highest folder above File that is still on File's device.
fs::path TopDirOf(const fs::path& file, dev_t dev) {
  // Needs an absolute file name. With a device mounted at /mnt/usb, /mnt/usb/a/b.txt climbs from
  // /mnt/usb/a to /mnt/usb and stops, because /mnt has another device.
  fs::path top = file.parent_path();
  while (top.has_relative_path()) {
    struct stat st {};
    if (::stat(top.parent_path().c_str(), &st) != 0 || st.st_dev != dev) break;
    top = top.parent_path();
  }
  return top;
}

std::string Absolute(const std::string& name) {
  std::error_code ec;
  fs::path p = fs::absolute(name, ec);
  if (ec) return {};
  // Works on the text alone, so a link is kept as a link and not resolved.
  return p.lexically_normal().string();
}

// A name of at most 255 bytes once ".trashinfo" is added, cut at a character boundary.
std::string FittingName(std::string name) {
  // Gives 255 - 10 - 6 = 239 bytes; the highest number MoveToTrash adds, ".9999", takes five.
  const size_t limit = 255 - std::strlen(".trashinfo") - 6;  // room for a number
  while (name.size() > limit) {
    // One byte goes, then the continuation bytes now at the end, then their lead byte, so no UTF-8
    // character is left in part.
    name.pop_back();
    while (!name.empty() && (static_cast<unsigned char>(name.back()) & 0xC0) == 0x80) name.pop_back();
    if (!name.empty() && static_cast<unsigned char>(name.back()) >= 0xC0) name.pop_back();
  }
  return name;
}

std::string NumberedName(const std::string& name, int n) {
  if (n == 1) return name;
  // The number goes before the last extension: "a.jpg" gives "a.2.jpg". A leading dot starts no
  // extension: ".profile" gives ".profile.2".
  const size_t dot = name.rfind('.');
  if (dot == std::string::npos || dot == 0) return name + "." + std::to_string(n);
  return name.substr(0, dot) + "." + std::to_string(n) + name.substr(dot);
}

std::string DeletionDate() {
  std::time_t now = std::time(nullptr);
  std::tm local {};
  localtime_r(&now, &local);
  char text[32];
  std::strftime(text, sizeof text, "%Y-%m-%dT%H:%M:%S", &local);
  return text;
}

bool WriteAll(int fd, const std::string& bytes) {
  const char* p = bytes.data();
  size_t left = bytes.size();
  while (left > 0) {
    // One write may take only part of the bytes; the rest follows in the next round. On false,
    // errno tells the caller why.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  return true;
}

}  // namespace

TTrashPlace TrashPlaceFor(const std::string& FileName, bool Create) {
  TTrashPlace place;
  const std::string file = Absolute(FileName);
  struct stat st {};
  if (file.empty() || ::lstat(file.c_str(), &st) != 0) {
    place.Error = Reason("Cannot find", FileName, file.empty() ? ENOENT : errno);
    return place;
  }
  const std::string home = XdgDataHome() + "/Trash";
  dev_t homeDev {};
  if (DeviceOf(home, homeDev) && homeDev == st.st_dev) {
    if (Create) {
      struct stat existing {};
      // Looked up before the folders are made, so that chmod touches only a trash made here and
      // leaves the mode of an existing one.
      const bool made = ::lstat(home.c_str(), &existing) != 0;
      if (!MakeFolders(home + "/files", place.Error) || !MakeFolders(home + "/info", place.Error)) return place;
      if (made) ::chmod(home.c_str(), 0700);
    }
    place.Folder = home;
    return place;
  }

  const fs::path top = TopDirOf(file, st.st_dev);
  place.TopDir = top.string();
  const std::string uid = std::to_string(::getuid());
  // A shared trash counts only when it is a real folder with the sticky bit.
  struct stat shared {};
  const std::string sharedTrash = (top / ".Trash").string();
  // Keeps a refusal of the shared trash out of place.Error, because the user's own .Trash-uid
  // folder is tried next.
  std::string error;
  if (::lstat(sharedTrash.c_str(), &shared) == 0 && S_ISDIR(shared.st_mode) && (shared.st_mode & S_ISVTX) &&
      OwnFolder(sharedTrash + "/" + uid, Create, error)) {
    place.Folder = sharedTrash + "/" + uid;
  } else if (OwnFolder((top / (".Trash-" + uid)).string(), Create, place.Error)) {
    place.Folder = (top / (".Trash-" + uid)).string();
  } else {
    return place;
  }
  if (Create && (!OwnFolder(place.Folder + "/files", true, place.Error) ||
                 !OwnFolder(place.Folder + "/info", true, place.Error))) {
    // An empty Folder is what tells the caller that no trash can be used.
    place.Folder.clear();
  }
  return place;
}

bool MoveToTrash(const std::string& FileName, std::string* Error) {
  std::string error;
  auto fail = [&](std::string why) {
    if (Error) *Error = std::move(why);
    return false;
  };
  const std::string file = Absolute(FileName);
  TTrashPlace place = TrashPlaceFor(FileName, true);
  if (place.Folder.empty()) return fail(place.Error);

  // Home trash entries give the absolute place; one at the top of a file
  // system gives it below that top, so the entry survives another mount point.
  std::string where = file;
  if (!place.TopDir.empty()) {
    // The root needs its own case, as adding a slash would give "//" and match nothing.
    const std::string prefix = place.TopDir == "/" ? "/" : place.TopDir + "/";
    if (where.compare(0, prefix.size(), prefix) == 0) where = where.substr(prefix.size());
  }
  // Escapes everything but unreserved characters and "/", so a line break in a name can't end the
  // Path line.
  const QByteArray encoded = QByteArray::fromStdString(where).toPercentEncoding("/");
  const std::string info = "[Trash Info]\nPath=" + encoded.toStdString() + "\nDeletionDate=" + DeletionDate() + "\n";

  const std::string base = FittingName(fs::path(file).filename().string());
  for (int n = 1; n < 10000; ++n) {
    const std::string name = NumberedName(base, n);
    const std::string infoName = place.Folder + "/info/" + name + ".trashinfo";
    const std::string target = place.Folder + "/files/" + name;
    // The info file claims the name; it is made exclusively.
    int fd = ::open(infoName.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd < 0) {
      if (errno == EEXIST) continue;
      return fail(Reason("Cannot write the trash entry", infoName, errno));
    }
    const bool written = WriteAll(fd, info) && ::fsync(fd) == 0;
    // Saved at once, since close may change errno.
    const int writeErr = errno;
    if (::close(fd) != 0 || !written) {
      ::unlink(infoName.c_str());
      return fail(Reason("Cannot write the trash entry", infoName, written ? errno : writeErr));
    }
    // EEXIST here means files/ holds that name without an info file; the claim is dropped and the
    // next number tried.
    const int err = RenameNoReplace(file, target);
    if (err == 0) {
      SyncFolder(place.Folder + "/files");
      SyncFolder(place.Folder + "/info");
      return true;
    }
    ::unlink(infoName.c_str());
    if (err != EEXIST) return fail(Reason("Cannot move into the trash", file, err));
  }
  return fail("Cannot move into the trash " + file + ": no free name");
}

}  // namespace trovisk
