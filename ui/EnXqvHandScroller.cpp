#include "ui/EnXqvHandScroller.h"

namespace trovisk {

namespace {
bool ScrollButton(Qt::MouseButton Button) { return Button == Qt::LeftButton || Button == Qt::MiddleButton; }
}  // namespace

THandScrollMouseHandler::THandScrollMouseHandler(TImageScrollBox* ScrollBox) : TMouseHandler(ScrollBox) {
  ScrollBox->setCursor(CursorOf(GetCursor()));
}

// Positions are measured in the viewer's client coordinates: the picture
// control moves with every scroll, so its own coordinates would count each
// scroll twice.
void THandScrollMouseHandler::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
  if (!ScrollButton(Button)) return;
  button_ = Button;
  dragging_ = true;
  savedCursor_ = ScreenCursor();
  SetScreenCursor(crHandClosed);
  origin_ = scrollBox_->ToClient(X, Y);
  horzDelta_ = vertDelta_ = 0;
}

void THandScrollMouseHandler::MouseMove(Qt::KeyboardModifiers, int X, int Y) {
  if (!dragging_) return;
  const QPoint p = scrollBox_->ToClient(X, Y);
  const QPoint origin = origin_;
  ScrollHorizontal(origin.x() - p.x());
  ScrollVertical(origin.y() - p.y());
}

void THandScrollMouseHandler::ScrollHorizontal(int Delta) {
  const int before = scrollBox_->HorzPosition();
  if (before + Delta < 0) Delta = 0;
  scrollBox_->SetHorzPosition(before + Delta);
  horzDelta_ = scrollBox_->HorzPosition() - before;
  scrollBox_->Scrolled();
}

void THandScrollMouseHandler::ScrollVertical(int Delta) {
  const int before = scrollBox_->VertPosition();
  if (before + Delta < 0) Delta = 0;
  scrollBox_->SetVertPosition(before + Delta);
  vertDelta_ = scrollBox_->VertPosition() - before;
  scrollBox_->Scrolled();
}

void THandScrollMouseHandler::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (!ScrollButton(Button)) return;
  if (dragging_) scrollBox_->Scrolled();
  dragging_ = false;
  SetScreenCursor(savedCursor_);
}

void THandScrollMouseHandler::ResetOrigin() { origin_ = scrollBox_->MouseClientPos(); }

}  // namespace trovisk
