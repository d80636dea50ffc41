#pragma once
// The suites run as root, for whom permission bits do not apply. While an
// object of this class lives, the calling thread gives up the capabilities
// that pass them by, so a folder of mode 0555 refuses it as it refuses any
// user; other threads keep theirs.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <linux/capability.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <filesystem>

namespace trovisk::test {

class FileAccessChecks {
public:
  FileAccessChecks() {
    header_.version = _LINUX_CAPABILITY_VERSION_3;
    header_.pid = 0;
    EXPECT_EQ(::syscall(SYS_capget, &header_, saved_), 0);
    __user_cap_data_struct reduced[2] = {saved_[0], saved_[1]};
    for (int cap : {CAP_DAC_OVERRIDE, CAP_DAC_READ_SEARCH, CAP_FOWNER})
      reduced[cap / 32].effective &= ~(1u << (cap % 32));
    EXPECT_EQ(::syscall(SYS_capset, &header_, reduced), 0);
  }
  ~FileAccessChecks() { (void)::syscall(SYS_capset, &header_, saved_); }
  FileAccessChecks(const FileAccessChecks&) = delete;
  FileAccessChecks& operator=(const FileAccessChecks&) = delete;

private:
  __user_cap_header_struct header_{};
  __user_cap_data_struct saved_[2]{};
};

// Whether this thread may make a file in Folder (the file is removed again).
inline bool CanCreateIn(const std::filesystem::path& Folder) {
  const std::filesystem::path probe = Folder / ".write-probe";
  const int fd = ::open(probe.c_str(), O_CREAT | O_EXCL | O_WRONLY, 0600);
  if (fd < 0) return false;
  ::close(fd);
  ::unlink(probe.c_str());
  return true;
}

}  // namespace trovisk::test
