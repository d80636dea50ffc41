/*
 * CreateTempFileIn makes the file to write, NewFileMode gives the permissions for a new target,
 * RenameNoReplace moves a file to a free name and SyncFolder makes the rename durable. Errors
 * travel through errno or as its value.
 */
#include "foundation/TempFile.h"

#include <cerrno>
#include <cstdio>
#include <fcntl.h>
#include <random>
#include <sys/stat.h>
#include <unistd.h>

namespace trovisk {

namespace {

std::string RandomSuffix() {
  static thread_local std::mt19937_64 gen{std::random_device{}()};
  static const char digits[] = "abcdefghijklmnopqrstuvwxyz0123456789";
  std::string s(8, 'x');
  // The - 1 leaves out the literal's closing zero byte, so 36 characters can be drawn.
  for (char& c : s) c = digits[gen() % (sizeof(digits) - 1)];
  return s;
}

}  // namespace

int CreateTempFileIn(const std::string& Folder, const std::string& Name, std::string& TempName) {
  const std::string folder = Folder.empty() ? std::string(".") : Folder;
  const std::string prefix = folder + (folder.back() == '/' ? "" : "/") + "." + Name + ".";
  for (int attempt = 0; attempt < 100; ++attempt) {
    std::string candidate = prefix + RandomSuffix() + ".tmp";
    int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
    if (fd >= 0) {
      TempName = std::move(candidate);
      return fd;
    }
    // Only a name already taken is worth another try; a missing folder or a refused permission
    // would fail the same way each time.
    if (errno != EEXIST) return -1;
  }
  errno = EEXIST;
  return -1;
}

mode_t NewFileMode() {
  FILE* status = std::fopen("/proc/self/status", "re");
  if (!status) return 0600;
  mode_t mode = 0600;
  char line[256];
  while (std::fgets(line, sizeof line, status)) {
    unsigned mask = 0;
    if (std::sscanf(line, "Umask: %o", &mask) == 1) {
      // A mask of 022 gives 0644.
      mode = 0666 & ~static_cast<mode_t>(mask);
      break;
    }
  }
  std::fclose(status);
  return mode;
}

int RenameNoReplace(const std::string& From, const std::string& To) {
  if (::renameat2(AT_FDCWD, From.c_str(), AT_FDCWD, To.c_str(), RENAME_NOREPLACE) == 0) return 0;
  if (errno != EINVAL && errno != ENOSYS && errno != EOPNOTSUPP) return errno;
  // The file system does not know the flag: a hard link cannot replace either.
  if (::link(From.c_str(), To.c_str()) == 0) {
    if (::unlink(From.c_str()) == 0) return 0;
    // Saved first, because the unlink that takes the new name back may change errno.
    const int err = errno;
    ::unlink(To.c_str());
    return err;
  }
  if (errno == EEXIST) return EEXIST;
  if (errno != EPERM && errno != EOPNOTSUPP && errno != ENOSYS) return errno;
  struct stat st {};
  // lstat does not follow links, so even a dangling symbolic link at To counts as existing.
  if (::lstat(To.c_str(), &st) == 0) return EEXIST;
  if (errno != ENOENT) return errno;
  return ::rename(From.c_str(), To.c_str()) == 0 ? 0 : errno;
}

void SyncFolder(const std::string& Folder) {
  int fd = ::open(Folder.empty() ? "." : Folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
  if (fd < 0) return;
  ::fsync(fd);
  ::close(fd);
}

}  // namespace trovisk
