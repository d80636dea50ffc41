/*
 * Hands each call to the installed poster or, without one, keeps it in a locked queue that the
 * pump empties in posting order.
 */
#include "platform/MainThreadQueue.h"

#include <deque>
#include <mutex>

namespace trovisk {

namespace {

struct Queue {
  std::mutex lock;
  TMainThreadPoster poster;
  std::deque<TMainThreadCall> calls;
};

// Never destroyed: threads may still post while the process ends.
Queue& Q() {
  static Queue* q = new Queue;
  return *q;
}

}  // namespace

void SetMainThreadPoster(TMainThreadPoster Poster) {
  std::lock_guard g(Q().lock);
  Q().poster = std::move(Poster);
}

bool HasMainThreadPoster() {
  std::lock_guard g(Q().lock);
  return static_cast<bool>(Q().poster);
}

void PostToMainThread(TMainThreadCall Call) {
  TMainThreadPoster poster;
  {
    std::lock_guard g(Q().lock);
    if (!Q().poster) {
      Q().calls.push_back(std::move(Call));
      return;
    }
    poster = Q().poster;
  }
  // Run outside the lock on a copy, so that a poster that posts again does not deadlock.
  poster(std::move(Call));
}

int PumpMainThreadQueue() {
  int n = 0;
  for (;;) {
    TMainThreadCall call;
    {
      std::lock_guard g(Q().lock);
      if (Q().calls.empty()) return n;
      call = std::move(Q().calls.front());
      Q().calls.pop_front();
    }
    // Run unlocked, since the call may itself post.
    call();
    ++n;
  }
}

}  // namespace trovisk
