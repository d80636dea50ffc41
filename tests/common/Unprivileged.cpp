/*
 * Runs a test body in a forked child that has given up root, and carries its outcome back to the
 * parent test. The parent opens a pipe and forks. The child sets up read-only mounts, drops its
 * privileges, runs the body with gtest failures intercepted, and writes failures and the result
 * into the pipe as length-prefixed records. The parent reads the pipe to its end, reaps the child,
 * then replays the failures as its own and returns the result bytes. A separate helper hands files
 * over to the unprivileged user beforehand, which needs root and so must happen in the parent.
 */
#include "common/Unprivileged.h"

#include <gtest/gtest-spi.h>

#include <fcntl.h>
#include <grp.h>
#include <linux/capability.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdint>
#include <exception>

namespace trovisk::test {

namespace fs = std::filesystem;

void GiveToNobody(const fs::path& Path) {
  if (::geteuid() != 0) return;
  const auto give = [](const fs::path& p) {
    if (::lchown(p.c_str(), kNobodyId, kNobodyId) != 0)
      ADD_FAILURE() << "cannot hand " << p << " to the unprivileged user: " << std::strerror(errno);
  };
  give(Path);
  std::error_code ec;
  // symlink_status looks at the link itself, so a link to a folder has only its own owner changed
  // and the tree it points to is not walked.
  if (!fs::is_directory(fs::symlink_status(Path, ec))) return;
  for (auto it = fs::recursive_directory_iterator(Path, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec))
    give(it->path());
  if (ec) ADD_FAILURE() << "cannot walk " << Path << ": " << ec.message();
}

namespace detail {
namespace {

// What the child sends back, one record after another: a kind byte, a
// length, the bytes.
enum Record : char { kFailure = 'F', kResult = 'R' };

void WriteAll(int Fd, const char* Data, size_t Size) {
  while (Size > 0) {
    const ssize_t n = ::write(Fd, Data, Size);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return;
    Data += n;
    Size -= static_cast<size_t>(n);
  }
}

// The length goes out in native byte order, which is enough because both ends are the same program
// on either side of a fork. A result "ok" takes 1 + 8 + 2 = 11 bytes.
void Send(int Fd, Record Kind, const std::string& Bytes) {
  const uint64_t size = Bytes.size();
  WriteAll(Fd, &reinterpret_cast<const char&>(Kind), 1);
  WriteAll(Fd, reinterpret_cast<const char*>(&size), sizeof size);
  WriteAll(Fd, Bytes.data(), Bytes.size());
}

std::string ReadAll(int Fd) {
  std::string all;
  char buf[65536];
  for (;;) {
    const ssize_t n = ::read(Fd, buf, sizeof buf);
    if (n > 0) all.append(buf, static_cast<size_t>(n));
    else if (n == 0 || errno != EINTR) break;
  }
  return all;
}

// Read-only views of the given paths in a mount namespace of the child's own.
std::string MountReadOnly(const std::vector<fs::path>& Paths) {
  if (Paths.empty()) return {};
  if (::unshare(CLONE_NEWNS) != 0) return std::string("unshare: ") + std::strerror(errno);
  // Without this the bind mounts below could propagate back to the parent's namespace where mounts
  // are shared.
  if (::mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
    return std::string("making the mounts private: ") + std::strerror(errno);
  for (const fs::path& p : Paths) {
    // Two steps are needed: a plain bind mount ignores MS_RDONLY, so the flag takes effect only
    // through the remount.
    if (::mount(p.c_str(), p.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
        ::mount(nullptr, p.c_str(), nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
      return "mounting " + p.string() + " read-only: " + std::strerror(errno);
  }
  return {};
}

// Empty when the process now runs as the unprivileged user without any
// capability; else why not.
std::string DropPrivileges() {
  if (::geteuid() == 0) {
    // The user id goes last: once it is no longer root, the process may not change its groups any
    // more.
    if (::setgroups(0, nullptr) != 0) return std::string("setgroups: ") + std::strerror(errno);
    if (::setresgid(kNobodyId, kNobodyId, kNobodyId) != 0) return std::string("setresgid: ") + std::strerror(errno);
    if (::setresuid(kNobodyId, kNobodyId, kNobodyId) != 0) return std::string("setresuid: ") + std::strerror(errno);
  }
  if (::geteuid() == 0 || ::getegid() == 0) return "still root";
  __user_cap_header_struct header{_LINUX_CAPABILITY_VERSION_3, 0};
  // Version 3 of the capability interface splits the 64-bit sets over two 32-bit structures, so
  // both are checked.
  __user_cap_data_struct caps[2]{};
  if (::syscall(SYS_capget, &header, caps) != 0) return std::string("capget: ") + std::strerror(errno);
  if (caps[0].effective != 0 || caps[1].effective != 0) return "capabilities left after the drop";
  return {};
}

[[noreturn]] void RunChild(int Fd, const std::function<std::string()>& Body,
                           const std::vector<fs::path>& ReadOnly) {
  ::prctl(PR_SET_PDEATHSIG, SIGKILL);
  // Mounting needs root, so it comes before the drop.
  std::string why = MountReadOnly(ReadOnly);
  if (why.empty()) why = DropPrivileges();
  if (!why.empty()) {
    Send(Fd, kFailure, "could not run as the unprivileged user: " + why);
    ::_exit(0);
  }
  // Failures inside the body are caught here and sent to the parent.
  ::testing::TestPartResultArray parts;
  std::string value;
  // Tells a body that returned an empty string from one that threw.
  bool returned = false;
  {
    // Both: a reporter the caller set for its own thread (as gtest's checks
    // of failures do) comes before the one for all threads.
    ::testing::ScopedFakeTestPartResultReporter allThreads(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ALL_THREADS, &parts);
    ::testing::ScopedFakeTestPartResultReporter thisThread(
        ::testing::ScopedFakeTestPartResultReporter::INTERCEPT_ONLY_CURRENT_THREAD, &parts);
    try {
      value = Body();
      returned = true;
    } catch (const std::exception& e) {
      Send(Fd, kFailure, std::string("the unprivileged body threw: ") + e.what());
    } catch (...) {
      Send(Fd, kFailure, "the unprivileged body threw");
    }
  }
  for (int i = 0; i < parts.size(); ++i) {
    const ::testing::TestPartResult& part = parts.GetTestPartResult(i);
    if (!part.failed()) continue;
    std::string where = part.file_name() ? part.file_name() : "";
    if (part.line_number() >= 0) where += ":" + std::to_string(part.line_number());
    Send(Fd, kFailure, where + ": (as nobody) " + part.message());
  }
  // The value is sent even when checks in the body failed, so the caller gets both the failures
  // and the result.
  if (returned) Send(Fd, kResult, value);
  ::_exit(0);  // no exit handlers, no leak check of the parent's memory
}

}  // namespace

std::string RunAsNobody(const std::function<std::string()>& Body, const std::vector<fs::path>& ReadOnly, bool& Ran) {
  Ran = false;
  int fds[2];
  if (::pipe2(fds, O_CLOEXEC) != 0) {
    ADD_FAILURE() << "pipe: " << std::strerror(errno);
    return {};
  }
  const pid_t pid = ::fork();
  if (pid < 0) {
    ADD_FAILURE() << "fork: " << std::strerror(errno);
    ::close(fds[0]);
    ::close(fds[1]);
    return {};
  }
  if (pid == 0) {
    ::close(fds[0]);
    RunChild(fds[1], Body, ReadOnly);
  }
  ::close(fds[1]);
  // Read to the end before waiting: a child with more output than the pipe holds would block in
  // write and never exit. The end comes only once the parent's own write end is closed too.
  const std::string records = ReadAll(fds[0]);
  ::close(fds[0]);
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  const bool exited = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  if (!exited)
    ADD_FAILURE() << "the unprivileged child ended abnormally ("
                  << (WIFSIGNALED(status) ? "signal " + std::to_string(WTERMSIG(status))
                                          : "exit " + std::to_string(WEXITSTATUS(status)))
                  << ")";
  std::string value;
  bool failed = false, returned = false;
  for (size_t at = 0; at + 1 + sizeof(uint64_t) <= records.size();) {
    const char kind = records[at];
    uint64_t size = 0;
    std::memcpy(&size, records.data() + at + 1, sizeof size);
    at += 1 + sizeof size;
    // Comparing with the bytes that remain avoids overflow in at + size, and drops a record cut
    // short by a dying child. For the 11-byte "ok" record, at is 9 here and 2 bytes remain, so it
    // is accepted.
    if (size > records.size() - at) break;
    std::string bytes = records.substr(at, size);
    at += size;
    if (kind == kFailure) {
      ADD_FAILURE() << bytes;
      failed = true;
    } else if (kind == kResult) {
      value = std::move(bytes);
      returned = true;
    }
  }
  // Reported only when nothing else has explained the missing result.
  if (exited && !returned && !failed) ADD_FAILURE() << "the unprivileged child returned nothing";
  Ran = returned && exited;
  return value;
}

}  // namespace detail

}  // namespace trovisk::test
