#include "foundation/ThreadTimer.h"

#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "platform/MainThreadQueue.h"

namespace trovisk {

// What the timer shares with its workers and the ticks they queue; it lives
// as long as any of them, so neither ever touches a destroyed timer.
struct TThreadTimer::TShared {
  std::mutex lock;
  std::condition_variable wake;
  int interval = 1000;
  // Bumped by every start and stop: a worker runs while its number is current.
  uint64_t generation = 0;
  uint64_t lastTick = 0;      // the last tick number handed out
  uint64_t lastTickDone = 0;  // the highest tick number that has run
  TThreadTimer* owner = nullptr;  // main thread only; null once the timer is gone
};

void ApplyThreadPriority(TThreadPriority priority) {
  int delta = 0;
  switch (priority) {
    case tpIdle: delta = 19; break;
    case tpLowest: delta = 10; break;
    case tpLower: delta = 5; break;
    case tpNormal: return;
    case tpHigher: delta = -5; break;
    case tpHighest: delta = -10; break;
    case tpTimeCritical: delta = -15; break;
  }
  // On Linux a thread id names just this thread here.
  const auto tid = static_cast<id_t>(syscall(SYS_gettid));
  errno = 0;
  int nice = getpriority(PRIO_PROCESS, tid);
  if (errno != 0) return;
  setpriority(PRIO_PROCESS, tid, std::clamp(nice + delta, -20, 19));  // refused without the privilege: stays
}

namespace {

using TShared = TThreadTimer::TShared;

// Runs in the main thread: the handler, unless the worker that queued the tick
// was stopped meanwhile or the timer is gone.
void RunTick(const std::shared_ptr<TShared>& shared, uint64_t generation, uint64_t tick) {
  TThreadTimer* timer = nullptr;
  {
    std::lock_guard g(shared->lock);
    if (shared->generation == generation) timer = shared->owner;
  }
  if (timer && timer->OnTimer) {
    // A copy: the handler may replace OnTimer or destroy the timer.
    TNotifyEvent handler = timer->OnTimer;
    handler(timer);
  }
  {
    std::lock_guard g(shared->lock);
    shared->lastTickDone = std::max(shared->lastTickDone, tick);
  }
  shared->wake.notify_all();
}

void Work(std::shared_ptr<TShared> shared, uint64_t generation, TThreadPriority priority) {
  ApplyThreadPriority(priority);
  std::unique_lock l(shared->lock);
  auto stopped = [&] { return shared->generation != generation; };
  for (;;) {
    const auto wait = std::chrono::milliseconds(std::max(10, shared->interval));
    if (shared->wake.wait_for(l, wait, stopped)) return;
    const uint64_t tick = ++shared->lastTick;
    l.unlock();
    PostToMainThread([shared, generation, tick] { RunTick(shared, generation, tick); });
    l.lock();
    shared->wake.wait(l, [&] { return stopped() || shared->lastTickDone >= tick; });
    if (stopped()) return;
  }
}

}  // namespace

TThreadTimer::TThreadTimer() : shared_(std::make_shared<TShared>()) { shared_->owner = this; }

TThreadTimer::~TThreadTimer() {
  Stop();
  std::lock_guard g(shared_->lock);
  shared_->owner = nullptr;
}

void TThreadTimer::SetEnabled(bool Value) {
  if (Value) Start();
  else Stop();
}

int TThreadTimer::Interval() const {
  std::lock_guard g(shared_->lock);
  return shared_->interval;
}

void TThreadTimer::SetInterval(int Value) {
  std::lock_guard g(shared_->lock);
  shared_->interval = Value;
}

void TThreadTimer::Start() {
  if (running_) return;
  uint64_t generation;
  {
    std::lock_guard g(shared_->lock);
    generation = ++shared_->generation;
  }
  worker_ = std::thread(Work, shared_, generation, priority_);
  running_ = true;
}

void TThreadTimer::Stop() {
  {
    std::lock_guard g(shared_->lock);
    ++shared_->generation;
  }
  shared_->wake.notify_all();
  running_ = false;
  // The worker wakes at once and ends without waiting for its tick, so the
  // join is short even when called from the tick itself.
  if (worker_.joinable()) worker_.join();
}

}  // namespace trovisk
