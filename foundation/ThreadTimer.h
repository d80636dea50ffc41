#pragma once
// A timer whose waiting is done by a worker thread and whose event runs in the
// main thread: each tick is handed to the main-thread queue and the worker
// waits for it before the next wait, so ticks never pile up.
//
// Starting and stopping may alternate quickly, also from inside OnTimer: at
// most one worker ticks for a timer, a stopped worker never runs the handler
// again, and a tick still queued for a stopped or destroyed timer does nothing.
// A stop wakes a waiting worker at once, and neither a stop nor the destructor
// waits for a tick that waits for the main thread.

#include <memory>
#include <thread>

#include "foundation/TObject.h"

namespace trovisk {

enum TThreadPriority { tpIdle, tpLowest, tpLower, tpNormal, tpHigher, tpHighest, tpTimeCritical };

// Gives the calling thread Priority as a nice value relative to the
// process's (tpIdle 19 steps lower); a raise without the privilege is refused
// and the thread stays where it was.
void ApplyThreadPriority(TThreadPriority Priority);

class TThreadTimer : public TObject {
public:
  TThreadTimer();
  ~TThreadTimer() override;
  TThreadTimer(const TThreadTimer&) = delete;
  TThreadTimer& operator=(const TThreadTimer&) = delete;

  // Setting true starts the timer, false stops it; reading tells whether it runs.
  bool Enabled() const { return running_; }
  void SetEnabled(bool Value);
  // Milliseconds between ticks, at least 10 in effect; read anew before every wait.
  int Interval() const;
  void SetInterval(int Value);
  // The worker's priority, taken when it starts. Raising it above normal
  // needs a privilege most users lack; the worker then runs at normal.
  TThreadPriority ThreadPriority() const { return priority_; }
  void SetThreadPriority(TThreadPriority Value) { priority_ = Value; }

  // Runs in the main thread at every tick, with the timer as Sender.
  TNotifyEvent OnTimer;

  struct TShared;

private:
  void Start();
  void Stop();
  std::shared_ptr<TShared> shared_;
  std::thread worker_;
  bool running_ = false;
  TThreadPriority priority_ = tpNormal;
};

}  // namespace trovisk
