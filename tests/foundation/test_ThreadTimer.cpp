#include <gtest/gtest.h>

#include <dirent.h>

#include <chrono>
#include <functional>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/Poll.h"
#include "foundation/ThreadTimer.h"
#include "platform/MainThreadQueue.h"

using namespace trovisk;
using trovisk::test::PollUntil;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Runs the main thread's side (the pumped queue) until Done says so.
bool PumpUntil(const std::function<bool()>& done) {
  return PollUntil(done, [] {
    PumpMainThreadQueue();
    std::this_thread::sleep_for(milliseconds(1));
  });
}

// The ticks the workers hand to the main thread, held here until the test
// runs them: a test knows when a tick waits and decides when it runs.
class HeldTicks {
public:
  HeldTicks() {
    SetMainThreadPoster([this](TMainThreadCall call) {
      std::lock_guard g(lock_);
      calls_.push_back(std::move(call));
    });
  }
  ~HeldTicks() { SetMainThreadPoster(nullptr); }
  size_t Waiting() {
    std::lock_guard g(lock_);
    return calls_.size();
  }
  // Runs the ticks that wait now; returns how many.
  size_t Run() {
    std::vector<TMainThreadCall> calls;
    {
      std::lock_guard g(lock_);
      calls.swap(calls_);
    }
    for (auto& c : calls) c();
    return calls.size();
  }

private:
  std::mutex lock_;
  std::vector<TMainThreadCall> calls_;
};

// The threads of this process now.
int ThreadCount() {
  int n = 0;
  if (DIR* d = opendir("/proc/self/task")) {
    while (dirent* e = readdir(d))
      if (e->d_name[0] != '.') ++n;
    closedir(d);
  }
  return n;
}

// Timers of one test are stopped and the queue emptied before the next.
class ThreadTimerTest : public ::testing::Test {
protected:
  void TearDown() override { PumpMainThreadQueue(); }
};

}  // namespace

TEST_F(ThreadTimerTest, AnIntervalOfZeroTicksAtLeastTenMillisecondsApart) {
  TThreadTimer timer;
  EXPECT_FALSE(timer.Enabled());
  EXPECT_EQ(timer.ThreadPriority(), tpNormal);
  std::vector<Clock::time_point> ticks;
  const auto mainThread = std::this_thread::get_id();
  bool inMainThread = true;
  timer.OnTimer = [&](TObject* sender) {
    EXPECT_EQ(sender, &timer);
    inMainThread = inMainThread && std::this_thread::get_id() == mainThread;
    ticks.push_back(Clock::now());
  };
  timer.SetInterval(0);
  timer.SetEnabled(true);
  EXPECT_TRUE(timer.Enabled());
  EXPECT_TRUE(PumpUntil([&] { return ticks.size() >= 6; }));
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  ASSERT_GE(ticks.size(), 6u);
  EXPECT_TRUE(inMainThread);
  // The worker waits again only once the tick has run, so gaps measured here
  // are at least the wait (a busy machine only widens them).
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], milliseconds(10)) << i;
}

TEST_F(ThreadTimerTest, NoTickAfterDisablingNorForADestroyedTimer) {
  HeldTicks held;
  // Disabled while a tick waits in the queue, and while the worker waits.
  int ticks = 0;
  TThreadTimer timer;
  timer.SetInterval(10);
  timer.OnTimer = [&](TObject*) { ++ticks; };
  timer.SetEnabled(true);
  ASSERT_TRUE(PollUntil([&] { return held.Waiting() >= 1; }));  // a tick is queued, nobody ran it
  timer.SetEnabled(false);
  EXPECT_EQ(held.Run(), 1u);
  EXPECT_EQ(ticks, 0);

  // A stop wakes the worker at once: with an interval of an hour the join
  // would otherwise wait that hour.
  timer.SetInterval(3600 * 1000);
  timer.SetEnabled(true);
  timer.SetEnabled(false);
  EXPECT_EQ(held.Run(), 0u);

  // A destroyed timer: its queued tick does nothing, and the destructor did not wait for it.
  bool ran = false;
  auto doomed = std::make_unique<TThreadTimer>();
  doomed->SetInterval(10);
  doomed->OnTimer = [&](TObject*) { ran = true; };
  doomed->SetEnabled(true);
  ASSERT_TRUE(PollUntil([&] { return held.Waiting() >= 1; }));
  doomed.reset();
  EXPECT_EQ(held.Run(), 1u);
  EXPECT_FALSE(ran);
}

TEST_F(ThreadTimerTest, RestartInsideTheHandlerLeavesOneWorker) {
  // As an animation steps its frames: stop, set the next delay, start, at every tick.
  HeldTicks held;
  TThreadTimer timer;
  int ticks = 0;
  int delay = 10;
  timer.SetInterval(delay);
  timer.OnTimer = [&](TObject*) {
    ++ticks;
    timer.SetEnabled(false);
    delay = delay == 10 ? 25 : 10;
    timer.SetInterval(delay);
    timer.SetEnabled(true);
  };
  timer.SetEnabled(true);
  ASSERT_TRUE(PollUntil([&] { return held.Waiting() >= 1; }));
  // The threads with the one worker running (a sanitizer's own thread, started
  // with the first one, counted too); a joined thread may linger in /proc for
  // a moment, so the count is polled.
  const int running = ThreadCount();
  auto threads = [&](int n) { return PollUntil([&] { return ThreadCount() == n; }); };
  // One tick at a time: the worker hands one over and waits until it ran, and
  // after each restart inside the handler one worker is left.
  while (ticks < 10) {
    ASSERT_TRUE(PollUntil([&] { return held.Waiting() >= 1; })) << ticks;
    EXPECT_EQ(held.Waiting(), 1u) << ticks;
    held.Run();
    EXPECT_TRUE(threads(running)) << ticks;
  }
  // A queued tick of an old worker never runs the handler.
  ASSERT_TRUE(PollUntil([&] { return held.Waiting() >= 1; }));
  timer.SetEnabled(false);
  const int stopped = ticks;
  held.Run();
  EXPECT_EQ(ticks, stopped);
  EXPECT_TRUE(threads(running - 1));
}

TEST_F(ThreadTimerTest, DestroyedFromItsOwnHandler) {
  auto timer = std::make_unique<TThreadTimer>();
  int ticks = 0;
  int running = 0;  // the threads while its worker waits for the tick
  timer->SetInterval(10);
  timer->OnTimer = [&](TObject*) {
    ++ticks;
    running = ThreadCount();
    timer.reset();
  };
  timer->SetThreadPriority(tpLower);
  timer->SetEnabled(true);
  EXPECT_TRUE(PumpUntil([&] { return !timer; }));
  // Its worker is gone with it: nothing is left to tick.
  EXPECT_TRUE(PollUntil([&] { return ThreadCount() == running - 1; }));
  PumpMainThreadQueue();
  EXPECT_EQ(ticks, 1);
}
