/*
 * Moves, draws and hit-tests shapes spanned by two opposite corners, P1 and P2, which may stand in
 * any order. Both node types get their outline from GrownCorners and differ only in the canvas
 * call.
 */
#include "imaging/VectorGraphicsNodeLibrary.h"


#include "imaging/Graphic.h"

namespace trovisk {

TBoundingRectangle::TBoundingRectangle(TColor Color, TPenStyle Style, int32_t Width, TPoint P1, TPoint P2)
    : LineHandler(std::make_unique<TLineHandler>()) {
  // The parameters hide the members of the same name, hence this->.
  this->Color = Color;
  this->Style = Style;
  this->Width = Width;
  this->P1 = P1;
  this->P2 = P2;
}

void TBoundingRectangle::Move(TPoint Delta) {
  // Added in 64 bits, so the sum cannot overflow before Saturated sees it.
  P1 = Point(TLineHandler::Saturated(int64_t{P1.X} + Delta.X), TLineHandler::Saturated(int64_t{P1.Y} + Delta.Y));
  P2 = Point(TLineHandler::Saturated(int64_t{P2.X} + Delta.X), TLineHandler::Saturated(int64_t{P2.Y} + Delta.Y));
}

void TBoundingRectangle::DrawHandles(TCanvas& Canvas, TColor PenColor, TColor BrushColor, int HalfSize) {
  Canvas.PenStyle = psSolid;
  Canvas.PenWidth = 1;
  Canvas.PenColor = ColorToQColor(PenColor);
  Canvas.BrushStyle = bsSolid;
  Canvas.BrushColor = ColorToQColor(BrushColor);
  for (TPoint p : {P1, P2, Point(P1.X, P2.Y), Point(P2.X, P1.Y)}) {
    TRect r = TLineHandler::Square(p, HalfSize);
    Canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
  }
}

// Returns 1 to 4 in the order DrawHandles draws the handles, or 0 for none. Where handles overlap,
// the lower number wins.
int TBoundingRectangle::HitTest(int X, int Y, int Tolerance) {
  const TPoint handles[4] = {P1, P2, Point(P1.X, P2.Y), Point(P2.X, P1.Y)};
  for (int i = 0; i < 4; ++i)
    if (TLineHandler::InSquare(handles[i], Tolerance, X, Y)) return i + 1;
  return 0;
}

// Pushes each corner away from the other by Inset pen widths. Corners (10,10) and (50,30) with
// Inset 1 and Width 3 become (7,7) and (53,33); swapped corners still grow outwards.
TRect TBoundingRectangle::GrownCorners(int Inset) const {
  const int64_t k = static_cast<int64_t>(Inset) * Width;
  const int sx = TLineHandler::Sign(static_cast<int64_t>(P2.X) - P1.X);
  const int sy = TLineHandler::Sign(static_cast<int64_t>(P2.Y) - P1.Y);
  return TRect{TLineHandler::Saturated(P1.X - k * sx), TLineHandler::Saturated(P1.Y - k * sy),
               TLineHandler::Saturated(P2.X + k * sx), TLineHandler::Saturated(P2.Y + k * sy)};
}

void TRectangleNode::Draw(TCanvas& Canvas, int Inset) {
  TRect r = GrownCorners(Inset);
  Canvas.Rectangle(r.Left, r.Top, r.Right, r.Bottom);
}

void TRoundRectangleNode::Draw(TCanvas& Canvas, int Inset) {
  TRect r = GrownCorners(Inset);
  Canvas.RoundRect(r.Left, r.Top, r.Right, r.Bottom, CornerSize, CornerSize);
}

}  // namespace trovisk
