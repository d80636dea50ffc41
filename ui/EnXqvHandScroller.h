#pragma once
// The hand-scroll mouse handler the main window gives its viewer: the left or
// middle button drags the picture with an open/closed hand cursor.

#include "ui/EnImgScr.h"

class QScrollBar;

namespace trovisk {

class THandScrollMouseHandler : public TMouseHandler {
public:
  explicit THandScrollMouseHandler(TImageScrollBox* ScrollBox);
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y) override;
  virtual int GetCursor() { return crHandOpened; }
  // The next move is measured from where the mouse is now.
  virtual void ResetOrigin();

  void ScrollHorizontal(int Delta);
  void ScrollVertical(int Delta);
  bool Dragging() const { return dragging_; }
  QPoint Origin() const { return origin_; }
  int HorzDelta() const { return horzDelta_; }
  int VertDelta() const { return vertDelta_; }

private:
  void Scroll(QScrollBar* Bar, int Delta, int& Applied);
  Qt::MouseButton button_ = Qt::LeftButton;
  bool dragging_ = false;
  int savedCursor_ = crDefault;
  QPoint origin_{-1, -1};
  int horzDelta_ = 0, vertDelta_ = 0;
};

}  // namespace trovisk
