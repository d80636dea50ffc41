#include "ui/EnXqvHandScroller.h"

#include <QScrollBar>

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
  savedCursor_ = GetScreenCursor();
  SetScreenCursor(crHandClosed);
  origin_ = scrollBox_->ToClient(X, Y);
  horzDelta_ = vertDelta_ = 0;
}

// Each move is measured from the one before: with live zoom the redraw that
// resets the origin comes only 30 ms after the last scroll, and moves
// measured from an old origin in between would add up to a runaway.
void THandScrollMouseHandler::MouseMove(Qt::KeyboardModifiers, int X, int Y) {
  if (!dragging_) return;
  const QPoint p = scrollBox_->ToClient(X, Y);
  const QPoint origin = origin_;
  ScrollHorizontal(origin.x() - p.x());
  ScrollVertical(origin.y() - p.y());
  origin_ = p;
}

// A move that would pass the start is dropped, not clamped; the bar clamps at its end.
void THandScrollMouseHandler::Scroll(QScrollBar* Bar, int Delta, int& Applied) {
  const int before = Bar->value();
  if (before + Delta < 0) Delta = 0;
  Bar->setValue(before + Delta);
  Applied = Bar->value() - before;
  scrollBox_->Scrolled();
}

void THandScrollMouseHandler::ScrollHorizontal(int Delta) { Scroll(scrollBox_->horizontalScrollBar(), Delta, horzDelta_); }
void THandScrollMouseHandler::ScrollVertical(int Delta) { Scroll(scrollBox_->verticalScrollBar(), Delta, vertDelta_); }

void THandScrollMouseHandler::MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers, int, int) {
  if (!ScrollButton(Button)) return;
  if (dragging_) scrollBox_->Scrolled();
  dragging_ = false;
  SetScreenCursor(savedCursor_);
}

void THandScrollMouseHandler::ResetOrigin() { origin_ = scrollBox_->MouseClientPos(); }

}  // namespace trovisk
