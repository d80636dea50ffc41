#pragma once
// The progress window: an animation (a busy bar) or a progress bar with an
// estimate of the time left, an HTML text and a Cancel button that asks
// "Are you sure you want to cancel?" before it sets Cancel.

#include <QDialog>
#include <QElapsedTimer>
#include <cstdint>
#include <string>

#include "platform/Dialogs.h"

class QLabel;
class QProgressBar;
class QPushButton;

namespace trovisk {

// The milliseconds left after Elapsed, from the share of the work done: 0
// when Pos is at most 0 or above Max (nothing to go by), else the rounded
// estimate plus a second, at most what 32 bits hold.
uint32_t EstimatedMillisecondsLeft(int64_t Elapsed, int Max, int Pos);
// "est. time left 00:01:30", translated.
std::string EstimatedTimeText(int64_t Elapsed, int Max, int Pos);

class TdlgProgress : public QDialog, public TProgress {
public:
  explicit TdlgProgress(QWidget* Parent = nullptr);

  void SetCaption(const std::string& Caption) override;
  void Show() override;
  std::string ProgressText() const override { return text_; }
  void SetProgressText(const std::string& Html) override;
  bool Cancel() const override { return cancel_; }
  void SetCancel(bool Value) override { cancel_ = Value; }
  int Max() const override { return max_; }
  void SetMax(int Value) override;
  int Pos() const override { return pos_; }
  void SetPos(int Value) override;
  bool ProgressBar() const override;
  void SetProgressBar(bool Value) override;
  bool ShowEstimatedTime() const override;
  void SetShowEstimatedTime(bool Value) override;
  void SetCancelVisible(bool Visible) override;
  void SetAnimationVisible(bool Visible) override;

  // The Cancel button's work: confirm, then set Cancel.
  void CancelClicked();

protected:
  void showEvent(QShowEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void reject() override;

private:
  void Refresh();
  void CentreControls();
  QProgressBar* animation_;
  QProgressBar* bar_;
  QLabel* info_;
  QLabel* estimate_;
  QPushButton* cancelButton_;
  std::string text_;
  bool cancel_ = false;
  bool animationVisible_ = true;
  int max_ = 100;
  int pos_ = 0;
  QElapsedTimer clock_;
};

}  // namespace trovisk
