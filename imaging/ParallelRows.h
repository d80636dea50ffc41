#pragma once
// Splitting a picture's rows (or blocks of them) over the cores. Every unit
// writes only its own output, so results never depend on the thread count.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trovisk {

// Threads worth starting for Units units of work: the count SetResampleThreadCount
// chose (0: one per core), at most one per unit and at most 64.
int WorkerThreads(int64_t Units);

// Runs Body(unit) for every unit of [0, Count) on Threads threads. The calling
// thread works too and is the only one that reports: Done(n) with the number
// of units finished so far, so progress events stay on the caller's thread.
template <class BodyFn>
void ParallelFor(int64_t Count, int Threads, BodyFn&& Body, const std::function<void(int64_t)>& Done) {
  if (Threads <= 1 || Count <= 1) {
    for (int64_t i = 0; i < Count; ++i) {
      Body(i);
      if (Done) Done(i + 1);
    }
    return;
  }
  std::atomic<int64_t> next{0}, finished{0};
  std::exception_ptr error;
  std::mutex errorLock;
  auto work = [&](bool caller) {
    for (;;) {
      int64_t i = next.fetch_add(1);
      if (i >= Count) break;
      try {
        Body(i);
      } catch (...) {
        std::lock_guard<std::mutex> guard(errorLock);
        if (!error) error = std::current_exception();
        next.store(Count);
      }
      int64_t n = finished.fetch_add(1) + 1;
      if (caller && Done) Done(n);
    }
  };
  std::vector<std::thread> pool;
  pool.reserve(Threads - 1);
  for (int t = 1; t < Threads; ++t) pool.emplace_back(work, false);
  work(true);
  if (Done) {
    while (finished.load() < Count && !error) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
      Done(finished.load());
    }
  }
  for (auto& t : pool) t.join();
  if (error) std::rethrow_exception(error);
  if (Done) Done(Count);
}

}  // namespace trovisk
