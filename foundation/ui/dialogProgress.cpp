/*
 * Shows the progress of work that runs while the window is open, and collects the user's wish to
 * stop it. The owner pushes texts and positions in; each of these updates repaints the window and
 * runs pending events, which lets a click on Cancel arrive during a long loop. Cancelling only
 * sets a flag after a confirmation, so the owner has to poll Cancel() and end the work itself. The
 * estimate relies on a clock that restarts whenever the position is set to 0.
 */
#include "foundation/ui/dialogProgress.h"

#include <QCloseEvent>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <algorithm>
#include <cmath>
#include <limits>

#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/TranslateForm.h"

namespace trovisk {

uint32_t EstimatedMillisecondsLeft(int64_t Elapsed, int Max, int Pos) {
  // Also keeps the division below away from zero.
  if (Pos <= 0 || Pos > Max) return 0;
  // Example: 30000 ms for 25 of 100 gives 30000 * 75 / 25 = 90000, plus 1000 = 91000. Working in
  // double keeps the product from overflowing, and at Pos == Max the result is the added second
  // alone.
  double left = std::nearbyint(static_cast<double>(Elapsed) * (static_cast<double>(Max) - Pos) / Pos) + 1000.0;
  // The cap must come before the cast, because converting a double too large for the target type
  // is undefined.
  return static_cast<uint32_t>(std::min(left, static_cast<double>(std::numeric_limits<uint32_t>::max())));
}

std::string EstimatedTimeText(int64_t Elapsed, int Max, int Pos) {
  std::string time;
  FormatElapsedTime(EstimatedMillisecondsLeft(Elapsed, Max, Pos), tpHours | tpMinutes | tpSeconds, ":", time);
  return ReplaceAllText(TranslateText("est. time left %s"), "%s", time);
}

TdlgProgress::TdlgProgress(QWidget* Parent) : QDialog(Parent) {
  setObjectName("dlgProgress");
  setWindowTitle("Progress...");
  setFixedSize(391, 194);
  SetFormPosition(this, poScreenCenter);

  animation_ = new QProgressBar(this);
  animation_->setObjectName("Animate");
  animation_->setRange(0, 0);  // a busy bar that keeps moving
  animation_->setTextVisible(false);
  animation_->setGeometry(60, 16, 272, 24);

  bar_ = new QProgressBar(this);
  bar_->setObjectName("ProgressBar");
  bar_->setGeometry(16, 16, 359, 24);
  bar_->setRange(0, max_);
  bar_->hide();

  info_ = new QLabel(this);
  info_->setObjectName("lblInfo");
  info_->setTextFormat(Qt::RichText);
  info_->setWordWrap(true);
  info_->setAlignment(Qt::AlignCenter);
  info_->setGeometry(8, 52, 375, 72);

  estimate_ = new QLabel(this);
  estimate_->setObjectName("lblEstimate");
  estimate_->setTextFormat(Qt::PlainText);
  estimate_->setAlignment(Qt::AlignCenter);
  estimate_->setGeometry(8, 128, 375, 18);
  estimate_->hide();

  cancelButton_ = new QPushButton("Cancel", this);
  cancelButton_->setObjectName("btnCancel");
  cancelButton_->setAutoDefault(false);
  cancelButton_->setGeometry(158, 156, 75, 25);
  connect(cancelButton_, &QPushButton::clicked, this, [this] { CancelClicked(); });

  TranslateForm(this);
  // Started here so that elapsed() is valid even if the first position written is not 0.
  clock_.start();
  CentreControls();
}

void TdlgProgress::SetCaption(const std::string& Caption) { setWindowTitle(QString::fromStdString(Caption)); }

void TdlgProgress::Show() {
  // Centred before it is shown, so the window does not appear elsewhere and then jump.
  if (FormPosition(this) == poScreenCenter) CentreOnScreen(this);
  show();
}

void TdlgProgress::SetProgressText(const std::string& Html) {
  // Kept without the paragraph tags, so ProgressText() returns exactly what was set.
  text_ = Html;
  info_->setText(QString::fromStdString("<p align=\"center\">" + Html + "</p>"));
  Refresh();
}

void TdlgProgress::SetMax(int Value) {
  max_ = Value;
  // A range of 0 to 0 turns the bar into a busy indicator; a negative maximum is treated the same
  // way, while Max() still returns the value given.
  bar_->setRange(0, std::max(0, Value));
}

void TdlgProgress::SetPos(int Value) {
  pos_ = Value;
  // The bar keeps to its range; Pos keeps what was written.
  bar_->setValue(std::clamp(Value, 0, std::max(0, max_)));
  // Position 0 marks the start of a new run, so earlier time does not count in its estimate.
  if (Value == 0) clock_.restart();
  // isHidden() tells whether the bar itself was hidden, so this also works before the dialog is on
  // screen, when isVisible() would still be false.
  if (!bar_->isHidden()) {
    estimate_->setText(QString::fromStdString(EstimatedTimeText(clock_.elapsed(), max_, pos_)));
    estimate_->show();
  }
  Refresh();
}

bool TdlgProgress::ProgressBar() const { return !bar_->isHidden(); }

void TdlgProgress::SetProgressBar(bool Value) {
  // Bar and animation share the same place, so only one may show. animationVisible_ remembers the
  // owner's choice for when the bar is switched off again.
  animation_->setVisible(!Value && animationVisible_);
  bar_->setVisible(Value);
  estimate_->setVisible(Value);
  // Switching modes starts a new run: position and clock are reset and the window refreshed.
  SetPos(0);
}

bool TdlgProgress::ShowEstimatedTime() const { return !estimate_->isHidden(); }

void TdlgProgress::SetShowEstimatedTime(bool Value) { estimate_->setVisible(Value); }

void TdlgProgress::SetCancelVisible(bool Visible) { cancelButton_->setVisible(Visible); }

void TdlgProgress::SetAnimationVisible(bool Visible) {
  animationVisible_ = Visible;
  animation_->setVisible(Visible && bar_->isHidden());
}

void TdlgProgress::CancelClicked() {
  // Answering No leaves the flag as it was. Nothing here clears it, so an owner reusing the window
  // calls SetCancel(false).
  if (AskMessageBox(Variant(TranslateText("Are you sure you want to cancel?")), {mbYes, mbNo}, mtConfirmation) ==
      mrYes)
    cancel_ = true;
}

void TdlgProgress::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // Only while the application is active, so the window does not take the focus from another
  // program.
  if (QGuiApplication::applicationState() == Qt::ApplicationActive) ForceForegroundWindow(this);
}

void TdlgProgress::resizeEvent(QResizeEvent* Event) {
  QDialog::resizeEvent(Event);
  CentreControls();
}

// The window's close button and Escape count as the Cancel button; the
// window stays until its owner is done with it.
void TdlgProgress::closeEvent(QCloseEvent* Event) {
  Event->ignore();
  CancelClicked();
}

void TdlgProgress::reject() { CancelClicked(); }

void TdlgProgress::Refresh() {
  // repaint() draws at once, without waiting for the event loop. processEvents() may then run
  // other handlers, including CancelClicked(), so callers must expect re-entry, and visibility is
  // tested only afterwards.
  repaint();
  QCoreApplication::processEvents();
  if (isVisible()) ForceForegroundWindow(this);
}

void TdlgProgress::CentreControls() {
  // Integer halves: for the button 391 / 2 - 75 / 2 = 195 - 37 = 158.
  animation_->move(width() / 2 - animation_->width() / 2, animation_->y());
  cancelButton_->move(width() / 2 - cancelButton_->width() / 2, cancelButton_->y());
}

}  // namespace trovisk
