#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <thread>
#include <vector>

#include "foundation/ThreadTimer.h"
#include "platform/MainThreadQueue.h"

using namespace trovisk;
using Clock = std::chrono::steady_clock;
using std::chrono::milliseconds;

namespace {

// Runs the main thread's side (the pumped queue) for a while, or until Done says so.
void PumpFor(milliseconds span, const std::function<bool()>& done = {}) {
  const auto end = Clock::now() + span;
  while (Clock::now() < end) {
    PumpMainThreadQueue();
    if (done && done()) return;
    std::this_thread::sleep_for(milliseconds(1));
  }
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
  PumpFor(milliseconds(5000), [&] { return ticks.size() >= 6; });
  timer.SetEnabled(false);
  EXPECT_FALSE(timer.Enabled());
  ASSERT_GE(ticks.size(), 6u);
  EXPECT_TRUE(inMainThread);
  // The worker waits again only once the tick has run, so gaps measured here are at least the wait.
  for (size_t i = 1; i < ticks.size(); ++i) EXPECT_GE(ticks[i] - ticks[i - 1], milliseconds(10)) << i;
}

TEST_F(ThreadTimerTest, NoTickAfterDisablingNorForADestroyedTimer) {
  // Disabled while a tick waits in the queue, and while the worker waits.
  int ticks = 0;
  TThreadTimer timer;
  timer.SetInterval(10);
  timer.OnTimer = [&](TObject*) { ++ticks; };
  timer.SetEnabled(true);
  std::this_thread::sleep_for(milliseconds(60));  // a tick is queued by now, nobody ran it
  timer.SetEnabled(false);
  PumpFor(milliseconds(80));
  EXPECT_EQ(ticks, 0);

  timer.SetInterval(100000);
  timer.SetEnabled(true);
  const auto before = Clock::now();
  timer.SetEnabled(false);  // the worker is woken at once
  EXPECT_LT(Clock::now() - before, milliseconds(2000));

  // A destroyed timer: its queued tick does nothing, and the destructor did not wait for it.
  bool ran = false;
  auto doomed = std::make_unique<TThreadTimer>();
  doomed->SetInterval(10);
  doomed->OnTimer = [&](TObject*) { ran = true; };
  doomed->SetEnabled(true);
  std::this_thread::sleep_for(milliseconds(60));
  doomed.reset();
  PumpFor(milliseconds(50));
  EXPECT_FALSE(ran);
}

TEST_F(ThreadTimerTest, RestartInsideTheHandlerLeavesOneWorker) {
  // As an animation steps its frames: stop, set the next delay, start, at every tick.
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
  PumpFor(milliseconds(5000), [&] { return ticks >= 10; });
  ASSERT_GE(ticks, 10);
  // With more than one worker the ticks would come faster than one per wait.
  const int before = ticks;
  PumpFor(milliseconds(300));
  timer.SetEnabled(false);
  EXPECT_LE(ticks - before, 300 / 10 + 1);
  EXPECT_GE(ticks - before, 1);
  // A queued tick of an old worker never runs the handler.
  const int stopped = ticks;
  PumpFor(milliseconds(60));
  EXPECT_EQ(ticks, stopped);
}

TEST_F(ThreadTimerTest, DestroyedFromItsOwnHandler) {
  auto timer = std::make_unique<TThreadTimer>();
  int ticks = 0;
  timer->SetInterval(10);
  timer->OnTimer = [&](TObject*) {
    ++ticks;
    timer.reset();
  };
  timer->SetThreadPriority(tpLower);
  timer->SetEnabled(true);
  PumpFor(milliseconds(3000), [&] { return !timer; });
  PumpFor(milliseconds(50));
  EXPECT_EQ(ticks, 1);
}
