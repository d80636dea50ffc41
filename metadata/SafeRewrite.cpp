/*
 * Rewrites a file in stages: resolve symbolic links, check the target, fill and flush a temporary
 * file, rename it into place. The first stage that fails ends the run with a message in the
 * result. A fault callback can refuse a stage; the caller's own one wins over the process-wide
 * one, which is shared between threads under a mutex.
 */
#include "metadata/SafeRewrite.h"

#include "foundation/TempFile.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <mutex>
#include <sys/stat.h>
#include <unistd.h>

namespace trovisk {

namespace fs = std::filesystem;

namespace {

std::string SystemMessage(const std::string& what, const std::string& path, int err) {
  return what + " \"" + path + "\": " + std::strerror(err);
}

// An empty callback allows the stage; it is tested first because calling an empty std::function
// throws.
bool Allowed(const SafeRewriteFault& fault, std::string_view stage) { return !fault || fault(stage); }

std::mutex& FaultLock() {
  static std::mutex lock;
  return lock;
}

// Never deleted, so the callback stays usable while static objects are destroyed at exit.
SafeRewriteFault& ProcessFault() {
  static auto* fault = new SafeRewriteFault;
  return *fault;
}

std::atomic<bool> processFaultSet{false};

}  // namespace

void SetSafeRewriteFault(SafeRewriteFault Fault) {
  std::lock_guard guard(FaultLock());
  // A rewrite reads this flag without the mutex, then copies the callback under it. If the
  // callback was removed in between, the copy is empty and allows each stage.
  processFaultSet = static_cast<bool>(Fault);
  ProcessFault() = std::move(Fault);
}

std::string ResolveSymbolicLinks(const std::string& fileName) {
  fs::path current = fileName;
  for (int hops = 0; hops < 40; ++hops) {
    struct stat st {};
    // A name that does not exist also ends the walk, so a link to a missing file yields the path
    // where that file is to be created.
    if (::lstat(current.c_str(), &st) != 0 || !S_ISLNK(st.st_mode)) return current.string();
    std::error_code ec;
    fs::path target = fs::read_symlink(current, ec);
    if (ec) return {};
    // For example, "data/link" pointing to "real.bin" becomes "data/real.bin".
    current = target.is_absolute() ? target : current.parent_path() / target;
  }
  return {};
}

SafeRewriteResult SafeRewriteFile(const std::string& fileName, std::span<const uint8_t> data,
                                  const SafeRewriteFault& givenFault) {
  SafeRewriteFault processFault;
  if (!givenFault && processFaultSet) {
    std::lock_guard guard(FaultLock());
    processFault = ProcessFault();
  }
  const SafeRewriteFault& fault = givenFault ? givenFault : processFault;
  SafeRewriteResult result;
  std::string target = ResolveSymbolicLinks(fileName);
  if (target.empty()) {
    result.error = "Cannot follow the symbolic link \"" + fileName + "\"";
    return result;
  }
  result.path = target;

  mode_t mode;
  struct stat st {};
  if (::stat(target.c_str(), &st) == 0) {
    if (!S_ISREG(st.st_mode)) {
      result.error = "\"" + target + "\" is not a regular file";
      return result;
    }
    // Refuse a file we may not write even though the folder would let us replace it.
    if (::access(target.c_str(), W_OK) != 0) {
      result.error = SystemMessage("Cannot write", target, errno);
      return result;
    }
    // Drops the file-type bits: 0100644 becomes 0644.
    mode = st.st_mode & 07777;
  } else if (errno == ENOENT) {
    mode = NewFileMode();
  } else {
    result.error = SystemMessage("Cannot read", target, errno);
    return result;
  }

  fs::path targetPath = target;
  fs::path folder = targetPath.parent_path();
  // A bare name such as "a.jpg" has an empty parent path.
  if (folder.empty()) folder = ".";
  std::string tempName;
  int fd = -1;
  if (Allowed(fault, "open")) {
    fd = CreateTempFileIn(folder.string(), targetPath.filename().string(), tempName);
  } else {
    // Gives the message below a reason, since no system call has set errno here.
    errno = EACCES;
  }
  if (fd < 0) {
    result.error = SystemMessage("Cannot create a temporary file in", folder.string(), errno);
    return result;
  }

  // The error number comes in by value, because close and unlink may overwrite errno. Use this
  // only while fd is open.
  auto fail = [&](const std::string& what, int err) {
    ::close(fd);
    ::unlink(tempName.c_str());
    result.error = SystemMessage(what, target, err);
    return result;
  };

  // The temporary file starts private; it gets the original's mode before it
  // becomes visible under the real name.
  if (::fchmod(fd, mode) != 0) return fail("Cannot set the mode of", errno);

  const uint8_t* p = data.data();
  size_t left = data.size();
  while (left > 0) {
    if (!Allowed(fault, "write")) return fail("Cannot write", EIO);
    // A write may take only part: of 10000 bytes, 4096 written leaves 5904 for the next pass.
    // Empty data skips the loop.
    ssize_t n = ::write(fd, p, left);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail("Cannot write", errno);
    }
    p += n;
    left -= static_cast<size_t>(n);
  }
  // Flushing must precede the rename, or a crash could leave the real name on a file whose bytes
  // never reached the disk.
  if (!Allowed(fault, "fsync")) return fail("Cannot flush", EIO);
  if (::fsync(fd) != 0) return fail("Cannot flush", errno);
  if (::close(fd) != 0) {
    int err = errno;
    ::unlink(tempName.c_str());
    result.error = SystemMessage("Cannot close", target, err);
    return result;
  }
  if (!Allowed(fault, "rename") || ::rename(tempName.c_str(), target.c_str()) != 0) {
    int err = Allowed(fault, "rename") ? errno : EIO;
    ::unlink(tempName.c_str());
    result.error = SystemMessage("Cannot replace", target, err);
    return result;
  }
  // Make the rename itself durable.
  SyncFolder(folder.string());
  result.ok = true;
  return result;
}

}  // namespace trovisk
