#pragma once
// Counts the reads of one file through inotify: every read call on it is one
// access event, whoever makes it.

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <filesystem>

namespace trovisk::test {

class ReadWatch {
public:
  explicit ReadWatch(const std::filesystem::path& File) : fd_(inotify_init1(IN_NONBLOCK)) {
    EXPECT_GE(fd_, 0);
    EXPECT_GE(inotify_add_watch(fd_, File.c_str(), IN_ACCESS), 0);
  }
  ~ReadWatch() { close(fd_); }
  ReadWatch(const ReadWatch&) = delete;
  ReadWatch& operator=(const ReadWatch&) = delete;
  // The reads since the last call.
  int Reads() {
    int reads = 0;
    alignas(inotify_event) char buffer[4096];
    for (ssize_t n; (n = read(fd_, buffer, sizeof buffer)) > 0;)
      for (char* p = buffer; p < buffer + n; p += sizeof(inotify_event) + reinterpret_cast<inotify_event*>(p)->len)
        reads += (reinterpret_cast<inotify_event*>(p)->mask & IN_ACCESS) != 0;
    return reads;
  }

private:
  int fd_;
};

}  // namespace trovisk::test
