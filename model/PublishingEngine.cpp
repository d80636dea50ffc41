/*
 * Carries one picture through load, resize, frame and save, and runs a batch of such pictures on
 * several threads. The workers claim jobs in list order under one lock and leave each finished
 * result in its slot, and Take hands it out and so frees room for more work. Files stay in a
 * private staging folder until Commit renames them, so the caller commits in list order, and
 * before the batch is destroyed, since that removes the folder.
 */
#include "model/PublishingEngine.h"

#include <fcntl.h>
#include <stdio.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <filesystem>
#include <system_error>

#include "foundation/uMyGnuGetText.h"
#include "imaging/ParallelRows.h"
#include "model/PublishSteps.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

using TClock = std::chrono::steady_clock;

// Gives the milliseconds since Start and moves Start to now, so successive calls split the time
// into adjoining pieces: what runs between two steps counts for the later one.
double Since(TClock::time_point& Start) {
  const TClock::time_point now = TClock::now();
  const double ms = std::chrono::duration<double, std::milli>(now - Start).count();
  Start = now;
  return ms;
}

// Pictures in flight at once beyond those running: their finished pictures wait in memory.
constexpr size_t kAheadPerThread = 2;

}  // namespace

// Runs the steps on an item and a processor made here, so calls on different threads share
// neither. What a step throws ends in the result: Failed, the step, and the text.
TPublishResult PublishPicture(const TPublishRecipe& Recipe, const TPublishJob& Job, const std::string& SaveAs,
                              const TPublishSaveFault& Fault, const std::atomic<bool>* Cancel) {
  using TOutcome = TPublishResult::TOutcome;
  using TStep = TPublishResult::TStep;
  TPublishResult result;
  result.Source = Job.Source;
  result.Target = Job.Target;
  // Asked between the steps only, so a step under way is finished first. After the save it is not
  // asked again: a written picture stays Saved. A null Cancel means the run cannot be cancelled.
  const auto cancelled = [&] {
    if (Cancel && Cancel->load()) {
      result.Outcome = TOutcome::Cancelled;
      return true;
    }
    return false;
  };
  TStep step = TStep::Load;
  TClock::time_point start = TClock::now();
  try {
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(Job.Source);
    // Resized while decoding where that gives the same picture.
    int loadedWidth = 0, loadedHeight = 0;
    const bool resized = LoadResizedForPublishing(*item, Recipe.Resize, loadedWidth, loadedHeight);
    // The full load runs only when the combined one declined, which leaves nothing loaded.
    const bool read = resized || LoadForPublishing(*item);
    result.Times.Load = Since(start);
    if (!read) {
      result.Outcome = TOutcome::Unreadable;
      return result;
    }
    const bool upright = item->PictureIsUpright();
    result.Upright = upright;
    result.ResizedAtLoading = resized;
    // A picture resized while decoding is already small here, so the file's own size must come
    // from the loader.
    result.LoadedWidth = resized ? loadedWidth : item->GetPicture()->GetWidth();
    result.LoadedHeight = resized ? loadedHeight : item->GetPicture()->GetHeight();
    // The steps' undo is off: a batch keeps no history.
    TEffectProcessor processor(nullptr, false);
    if (cancelled()) return result;
    // Set before the step starts, so that the handlers below blame the right one.
    step = TStep::Resize;
    ResizeForPublishing(*item, Recipe.Resize, processor, resized);
    result.Times.Resize = Since(start);
    if (cancelled()) return result;
    step = TStep::Frame;
    FrameForPublishing(*item, Recipe.Frame, processor);
    result.Times.Frame = Since(start);
    if (cancelled()) return result;
    step = TStep::Save;
    // What Fault throws counts as a failed save, because step is already Save.
    if (Fault) Fault(Job.Target);
    // Without a staging name the picture is written under its target's name at once.
    result.Save = SaveForPublishing(*item, Recipe.Save, SaveAs.empty() ? Job.Target : SaveAs, upright);
    result.Times.Save = Since(start);
    result.Staged = result.Save.FileWritten;
    // The finished picture goes to the caller; the item lets go of it.
    auto picture = std::make_shared<TDibGraphic>();
    if (item->GetPicture()) picture->ShareImage(*item->GetPicture());
    result.Picture = std::move(picture);
    // Set last, when nothing that can throw is left.
    result.Outcome = TOutcome::Saved;
  } catch (const std::exception& e) {
    result.Outcome = TOutcome::Failed;
    result.FailedStep = step;
    result.Error = e.what();
  } catch (...) {
    result.Outcome = TOutcome::Failed;
    result.FailedStep = step;
    result.Error = TranslateText("Unknown error");
  }
  return result;
}

// ---- the batch ----

int TPublishingBatch::ThreadsFor(int Threads, size_t Count) {
  // An empty batch is counted as one picture, so WorkerCount is never asked about zero.
  return WorkerCount(Threads, static_cast<int64_t>(std::max<size_t>(Count, 1)));
}

// The order matters: the threads read the slots, the staging folder and threadCount_, so all of
// these are set before the first thread starts.
TPublishingBatch::TPublishingBatch(TPublishRecipe Recipe, std::vector<TPublishJob> Jobs, int Threads,
                                   TPublishSaveFault Fault)
    : recipe_(std::move(Recipe)), jobs_(std::move(Jobs)), fault_(std::move(Fault)) {
  results_.resize(jobs_.size());
  taken_.assign(jobs_.size(), false);
  // front() below needs a job; an empty batch has neither folder nor threads.
  if (jobs_.empty()) return;
  // The staging folder lies beside the targets, so a commit is a rename.
  const fs::path folder = fs::path(jobs_.front().Target).parent_path();
  std::string pattern = (folder / ".trovisk-batch-XXXXXX").string();
  // mkdtemp puts the real name into pattern itself. When it fails, staging_ stays empty and Work
  // turns each job it claims into a failed save.
  if (::mkdtemp(pattern.data())) staging_ = pattern;
  threadCount_ = static_cast<size_t>(ThreadsFor(Threads, jobs_.size()));
  threads_.reserve(threadCount_);
  for (size_t t = 0; t < threadCount_; ++t) threads_.emplace_back([this] { Work(); });
}

TPublishingBatch::~TPublishingBatch() {
  Cancel();
  // The folder may go only after the join, as a worker may still be writing into it.
  for (std::thread& t : threads_) t.join();
  if (!staging_.empty()) {
    std::error_code ec;
    fs::remove_all(staging_, ec);
  }
}

std::string TPublishingBatch::StagingName(size_t Index) const {
  // The target's own name in a folder of the picture's own: the file is
  // made as it would be under its target's name.
  if (staging_.empty()) return {};
  // The index keeps jobs with the same target name apart: job 3 for "out/a.jpg" is staged as
  // "3/a.jpg" inside the staging folder.
  const std::string folder = staging_ + "/" + std::to_string(Index);
  ::mkdir(folder.c_str(), 0700);
  return folder + "/" + fs::path(jobs_[Index].Target).filename().string();
}

void TPublishingBatch::Work() {
  // Each picture is one thread's: its steps run on that thread alone.
  const TParallelRowsInline inlineRows;
  for (;;) {
    size_t index = 0;
    {
      std::unique_lock guard(lock_);
      // At most kAheadPerThread pictures a thread wait to be taken.
      done_.wait(guard, [&] {
        // Tested before the limit, so a thread held back by waiting pictures can still leave.
        if (cancel_.load() || next_.load() >= jobs_.size()) return true;
        size_t waiting = 0;
        for (size_t i = 0; i < next_.load(); ++i)
          if (results_[i] && !taken_[i]) ++waiting;
        // Only the start of a picture is held back. With 4 threads none starts while 8 results
        // wait, but those already running still finish, so up to 11 can wait.
        return waiting < kAheadPerThread * threadCount_;
      });
      if (cancel_.load() || next_.load() >= jobs_.size()) return;
      // Claimed under the lock: no two threads get the same job, and the jobs start in list order.
      index = next_++;
    }
    TPublishResult result;
    const std::string staged = StagingName(index);
    if (staged.empty()) {
      result.Source = jobs_[index].Source;
      result.Target = jobs_[index].Target;
      result.Outcome = TPublishResult::TOutcome::Failed;
      result.FailedStep = TPublishResult::TStep::Save;
      result.Error = "Cannot create a folder beside \"" + jobs_[index].Target + "\"";
    } else {
      result = PublishPicture(recipe_, jobs_[index], staged, fault_, &cancel_);
    }
    {
      std::lock_guard guard(lock_);
      // A slot that is not null means finished; WaitFor and Take test just that.
      results_[index] = std::make_unique<TPublishResult>(std::move(result));
    }
    done_.notify_all();
  }
}

bool TPublishingBatch::WaitFor(size_t Index, std::chrono::milliseconds Timeout) {
  std::unique_lock guard(lock_);
  // An Index beyond the list waits out the whole Timeout and gives false.
  return done_.wait_for(guard, Timeout, [&] { return Index < results_.size() && results_[Index] != nullptr; });
}

// Index must be below Count(). A job no thread claimed before Cancel gets no result, which is why
// WaitFor comes first.
TPublishResult TPublishingBatch::Take(size_t Index) {
  TPublishResult result;
  {
    std::unique_lock guard(lock_);
    done_.wait(guard, [&] { return results_[Index] != nullptr; });
    // Only the content moves out. The slot stays filled, so it still reads as finished, and taken_
    // lets a waiting worker go on.
    result = std::move(*results_[Index]);
    results_[Index]->Picture.reset();
    taken_[Index] = true;
  }
  done_.notify_all();
  return result;
}

void TPublishingBatch::Commit(TPublishResult& Result) {
  using TOutcome = TPublishResult::TOutcome;
  if (Result.Outcome == TOutcome::Unreadable || Result.Outcome == TOutcome::Cancelled ||
      (Result.Outcome == TOutcome::Failed && Result.FailedStep != TPublishResult::TStep::Save))
    return;
  std::error_code ec;
  // symlink_status does not follow links, so a dangling link takes the name too. A failed save
  // also gets here, and becomes Skipped when its target exists.
  const bool taken = fs::exists(fs::symlink_status(Result.Target, ec));
  if (taken) {
    if (!Result.Staged.empty()) ::unlink(Result.Staged.c_str());
    Result.Outcome = TOutcome::Skipped;
    Result.Save = {};
    return;
  }
  if (Result.Outcome != TOutcome::Saved || Result.Staged.empty()) return;
  // Never over a file that came meanwhile.
  if (::renameat2(AT_FDCWD, Result.Staged.c_str(), AT_FDCWD, Result.Target.c_str(), RENAME_NOREPLACE) != 0) {
    // Kept before unlink, which may change errno.
    const int error = errno;
    ::unlink(Result.Staged.c_str());
    if (error == EEXIST) {
      Result.Outcome = TOutcome::Skipped;
      Result.Save = {};
    } else {
      Result.Outcome = TOutcome::Failed;
      Result.FailedStep = TPublishResult::TStep::Save;
      Result.Error = "Cannot name the file \"" + Result.Target + "\": " + std::strerror(error);
    }
    return;
  }
  Result.Save.FileWritten = Result.Target;
  Result.Staged.clear();
}

void TPublishingBatch::Cancel() {
  cancel_.store(true);
  done_.notify_all();
}

}  // namespace trovisk
