#pragma once
// The writer of undo steps: a step's picture is held in memory and written
// to its file by one background thread, in the order the steps came, so no
// effect waits for a step file. Once written, the picture is let go (the
// file holds it); a step whose writing failed keeps its picture, so undoing
// it gives the same picture either way.

#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

namespace trovisk {

class TDibGraphic;

class TUndoStepWriter {
public:
  // Writes Picture as the whole new content of FileName; raises on failure.
  using TWrite = std::function<void(TDibGraphic& Picture, const std::string& FileName)>;

  // One step's picture on its way to its file.
  class TStep {
  public:
    const std::string& FileName() const { return fileName_; }

  private:
    friend class TUndoStepWriter;
    enum class TState { Queued, Writing, Written, Failed, Withdrawn };
    std::unique_ptr<TDibGraphic> picture_;
    std::string fileName_;
    TState state_ = TState::Queued;
  };
  using TStepRef = std::shared_ptr<TStep>;

  explicit TUndoStepWriter(TWrite Write);
  // Steps not yet begun are not written; one under way is finished first.
  ~TUndoStepWriter();
  TUndoStepWriter(const TUndoStepWriter&) = delete;
  TUndoStepWriter& operator=(const TUndoStepWriter&) = delete;

  // Queues Picture (the step's own graphic, which may share its pixels with
  // one that is only read meanwhile) for FileName.
  TStepRef Queue(std::unique_ptr<TDibGraphic> Picture, const std::string& FileName);
  // The step's picture while it is not in its file (not yet written, or its
  // writing failed), taken out of the queue; null once the file holds it.
  // Waits while the step is being written.
  std::unique_ptr<TDibGraphic> Withdraw(TStep& Step);
  // Waits until every step queued so far is written or has failed.
  void WaitAll();
  // Whether the step's file holds its picture.
  bool Written(TStep& Step);

private:
  void Serve();

  TWrite write_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<TStepRef> queue_;
  bool stop_ = false;
  bool busy_ = false;
  std::thread thread_;
};

}  // namespace trovisk
