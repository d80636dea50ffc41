#pragma once
// The publishing engine: a recipe in, a result out. One picture goes
// through the steps of PublishSteps.h (load, resize, frame, save); a batch
// runs its pictures on every core, each on an item and an effect processor
// of its own, and hands the results out in list order. The pictures are
// written under staging names in a private folder beside their targets and
// take their targets' names only when the caller commits them in list
// order, so what a batch leaves is what one picture after the other leaves:
// an existing target (one an earlier picture took too) is never replaced,
// and a cancelled run leaves nothing of the pictures not yet committed.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/PublishRecipe.h"

namespace trovisk {

struct TPublishJob {
  std::string Source;
  // The name the result takes (TargetSizeFileName already applied).
  std::string Target;
};

// A fault seam for the tests: called before a picture is saved, with its target.
using TPublishSaveFault = std::function<void(const std::string& Target)>;

// Source through every step of the recipe, written as SaveAs (its target
// being Job.Target); Result.Picture is the finished picture. Errors become
// the result (Failed, with the step they came from in FailedStep).
TPublishResult PublishPicture(const TPublishRecipe& Recipe, const TPublishJob& Job, const std::string& SaveAs,
                              const TPublishSaveFault& Fault = {}, const std::atomic<bool>* Cancel = nullptr);

class TPublishingBatch {
public:
  // Threads 0: one per core. The jobs' targets lie in one folder.
  TPublishingBatch(TPublishRecipe Recipe, std::vector<TPublishJob> Jobs, int Threads,
                   TPublishSaveFault Fault = {});
  // Cancels what has not been handed out and removes every staging file.
  ~TPublishingBatch();
  TPublishingBatch(const TPublishingBatch&) = delete;
  TPublishingBatch& operator=(const TPublishingBatch&) = delete;

  size_t Count() const { return jobs_.size(); }
  // Waits up to Timeout for job Index's result; true when it is there.
  bool WaitFor(size_t Index, std::chrono::milliseconds Timeout);
  // Job Index's result (WaitFor first); Picture is the finished one.
  TPublishResult Take(size_t Index);
  // The staged file of a result gets its target's name unless that name is
  // taken (then the staged file goes and the result is Skipped). Results
  // that failed before their save are left as they are.
  void Commit(TPublishResult& Result);
  // Stops the pictures not finished at their next step.
  void Cancel();

  // Threads a batch of Count pictures runs on (Threads as the constructor takes it).
  static int ThreadsFor(int Threads, size_t Count);

private:
  void Work();
  std::string StagingName(size_t Index) const;

  TPublishRecipe recipe_;
  std::vector<TPublishJob> jobs_;
  TPublishSaveFault fault_;
  std::string staging_;
  std::vector<std::unique_ptr<TPublishResult>> results_;
  std::vector<bool> taken_;
  std::mutex lock_;
  std::condition_variable done_;
  std::atomic<size_t> next_{0};
  std::atomic<bool> cancel_{false};
  // Set before the first thread starts.
  size_t threadCount_ = 0;
  std::vector<std::thread> threads_;
};

}  // namespace trovisk
