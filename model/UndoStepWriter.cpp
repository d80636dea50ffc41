#include "model/UndoStepWriter.h"

#include <utility>

#include "imaging/EnDiGrph.h"

namespace trovisk {

TUndoStepWriter::TUndoStepWriter(TWrite Write) : write_(std::move(Write)) {}

TUndoStepWriter::~TUndoStepWriter() {
  {
    std::lock_guard guard(lock_);
    stop_ = true;
  }
  changed_.notify_all();
  if (thread_.joinable()) thread_.join();
}

TUndoStepWriter::TStepRef TUndoStepWriter::Queue(std::unique_ptr<TDibGraphic> Picture, const std::string& FileName) {
  auto step = std::make_shared<TStep>();
  step->picture_ = std::move(Picture);
  step->fileName_ = FileName;
  {
    std::lock_guard guard(lock_);
    queue_.push_back(step);
    // Started with the first step: a processor that never records one has no thread.
    if (!thread_.joinable()) thread_ = std::thread([this] { Serve(); });
  }
  changed_.notify_all();
  return step;
}

std::unique_ptr<TDibGraphic> TUndoStepWriter::Withdraw(TStep& Step) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return Step.state_ != TStep::TState::Writing; });
  if (Step.state_ == TStep::TState::Queued)
    for (auto at = queue_.begin(); at != queue_.end(); ++at)
      if (at->get() == &Step) {
        queue_.erase(at);
        break;
      }
  if (Step.state_ == TStep::TState::Queued || Step.state_ == TStep::TState::Failed)
    Step.state_ = TStep::TState::Withdrawn;
  return std::move(Step.picture_);
}

void TUndoStepWriter::WaitAll() {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return queue_.empty() && !busy_; });
}

bool TUndoStepWriter::Written(TStep& Step) {
  std::unique_lock guard(lock_);
  changed_.wait(guard, [&] { return Step.state_ != TStep::TState::Writing; });
  return Step.state_ == TStep::TState::Written;
}

void TUndoStepWriter::Serve() {
  for (;;) {
    TStepRef step;
    {
      std::unique_lock guard(lock_);
      changed_.wait(guard, [&] { return stop_ || !queue_.empty(); });
      if (stop_) return;
      step = queue_.front();
      queue_.pop_front();
      step->state_ = TStep::TState::Writing;
      busy_ = true;
    }
    // The picture is the step's own while it is being written: nothing else
    // touches it until the state leaves Writing.
    bool written = false;
    try {
      write_(*step->picture_, step->fileName_);
      written = true;
    } catch (...) {
      // The step keeps its picture in memory.
    }
    std::unique_ptr<TDibGraphic> released;
    {
      std::lock_guard guard(lock_);
      step->state_ = written ? TStep::TState::Written : TStep::TState::Failed;
      if (written) released = std::move(step->picture_);
      busy_ = false;
    }
    changed_.notify_all();
    // The memory goes outside the lock.
    released.reset();
  }
}

}  // namespace trovisk
