#pragma once
// Splitting a transform's rows (or blocks) over the cores. Every unit of work
// writes only its own output, so the result never depends on the number of
// threads; progress is reported on the calling thread only.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <exception>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace trovisk {

// Set on a thread that works on one of several pictures at once: its
// passes run on it alone (the cores are already busy with the others).
inline thread_local bool RowsOnThisThreadOnly = false;
class TParallelRowsInline {
public:
  TParallelRowsInline() : was_(RowsOnThisThreadOnly) { RowsOnThisThreadOnly = true; }
  ~TParallelRowsInline() { RowsOnThisThreadOnly = was_; }
  TParallelRowsInline(const TParallelRowsInline&) = delete;
  TParallelRowsInline& operator=(const TParallelRowsInline&) = delete;

private:
  bool was_;
};

// Threads for Units units of work when Requested threads are asked for
// (0 or less: one per core), at least 1 and at most 64; 1 on a thread of
// TParallelRowsInline.
inline int WorkerCount(int Requested, int64_t Units) {
  if (RowsOnThisThreadOnly) return 1;
  int n = Requested;
  if (n <= 0) n = static_cast<int>(std::max(1u, std::thread::hardware_concurrency()));
  return static_cast<int>(std::clamp<int64_t>(Units, 1, std::min(n, 64)));
}

// Threads the filters, histograms and colour transforms split their rows
// over; 0 (the default) takes one per core. Results never depend on it.
inline std::atomic<int> TransformThreads{0};
inline void SetTransformThreadCount(int Count) { TransformThreads.store(std::max(0, Count)); }
// Threads for a pass of Units units of work over Pixels pixels under that
// setting. Left to the cores, a thread gets 64K pixels at least, so small
// pictures do not pay for threads they cannot use.
inline int TransformWorkers(int64_t Pixels, int64_t Units) {
  const int n = TransformThreads.load();
  return n > 0 ? WorkerCount(n, Units) : WorkerCount(0, std::min(Units, Pixels >> 16));
}

// Threads worth starting for Units units of work under SetResampleThreadCount
// (0: one per core), at most one per unit and at most 64.
int WorkerThreads(int64_t Units);

// Runs Body(unit) for every unit of [0, Count) on Threads threads. The calling
// thread works too and is the only one that reports: Done(n) with the number
// of units finished so far, so progress events stay on the caller's thread.
// The first error of any unit stops the rest and is raised again here.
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

// Helper threads kept for a run of parallel passes (a search that counts
// many qualities, say), so each pass does not pay for starting threads. Each
// Run shares its tasks between the helpers and the calling thread and
// returns when all are done; the helpers start on the first Run.
class WorkerPool {
public:
  // Task(task, worker): worker 0 is the calling thread, helpers are 1 .. Helpers.
  using Task = std::function<void(size_t task, size_t worker)>;
  explicit WorkerPool(size_t Helpers) : helpers_(Helpers) {}
  ~WorkerPool() {
    {
      std::lock_guard lock(mutex_);
      stop_ = true;
    }
    start_.notify_all();
    for (std::thread& t : threads_) t.join();
  }
  WorkerPool(const WorkerPool&) = delete;
  WorkerPool& operator=(const WorkerPool&) = delete;

  size_t Workers() const { return helpers_ + 1; }

  // Task must not throw.
  void Run(size_t Count, const Task& Body) {
    if (helpers_ == 0 || Count <= 1) {
      for (size_t i = 0; i < Count; ++i) Body(i, 0);
      return;
    }
    if (threads_.empty())
      for (size_t w = 1; w <= helpers_; ++w) threads_.emplace_back([this, w] { Serve(w); });
    {
      std::lock_guard lock(mutex_);
      task_ = &Body;
      count_ = Count;
      next_ = 0;
      busy_ = threads_.size();
      ++generation_;
    }
    start_.notify_all();
    Work(0);
    std::unique_lock lock(mutex_);
    finished_.wait(lock, [this] { return busy_ == 0; });
    task_ = nullptr;
  }

private:
  void Work(size_t worker) {
    for (size_t i = next_++; i < count_; i = next_++) (*task_)(i, worker);
  }
  void Serve(size_t worker) {
    uint64_t seen = 0;
    for (;;) {
      {
        std::unique_lock lock(mutex_);
        start_.wait(lock, [&] { return stop_ || generation_ != seen; });
        if (stop_) return;
        seen = generation_;
      }
      Work(worker);
      std::lock_guard lock(mutex_);
      if (--busy_ == 0) finished_.notify_one();
    }
  }

  size_t helpers_;
  std::vector<std::thread> threads_;
  std::mutex mutex_;
  std::condition_variable start_, finished_;
  const Task* task_ = nullptr;
  size_t count_ = 0;
  std::atomic<size_t> next_{0};
  size_t busy_ = 0;
  uint64_t generation_ = 0;
  bool stop_ = false;
};

}  // namespace trovisk
