#pragma once
// Waiting for a state in the suites. A test never judges how long something
// took: it polls for the state it expects, and the ceiling only ends a test
// that would otherwise hang. It lies far above what the busiest machine needs.

#include <sys/syscall.h>
#include <unistd.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <string>
#include <thread>

namespace trovisk::test {

inline constexpr std::chrono::seconds kPollCeiling{60};
inline constexpr int kPollCeilingMs = 60000;

// Calls Between (by default a millisecond's sleep) until Done holds; false
// when the ceiling passed first.
inline bool PollUntil(const std::function<bool()>& Done, const std::function<void()>& Between = {},
                      std::chrono::milliseconds Ceiling = kPollCeiling) {
  const auto end = std::chrono::steady_clock::now() + Ceiling;
  for (;;) {
    if (Done()) return true;
    if (std::chrono::steady_clock::now() >= end) return Done();
    if (Between) Between();
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

// The calling thread's kernel id, for ThreadIsBlocked.
inline long CurrentThreadId() { return static_cast<long>(syscall(SYS_gettid)); }

// Whether thread Tid of this process sleeps in the kernel (in a lock, a wait
// or a read): its state in /proc is "S".
inline bool ThreadIsBlocked(long Tid) {
  std::ifstream stat("/proc/self/task/" + std::to_string(Tid) + "/stat");
  std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
  // pid (comm) state ...: the command may hold spaces and parentheses.
  const auto close = text.rfind(')');
  return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
}

// Polls until thread Tid blocks: it has reached the wait a test means to
// check (a lock held elsewhere, a read with nothing to read).
inline bool WaitUntilBlocked(long Tid) {
  return PollUntil([Tid] { return ThreadIsBlocked(Tid); });
}

}  // namespace trovisk::test
