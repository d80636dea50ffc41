#pragma once
// Simple vector shapes between two corner points: rectangles and rounded
// rectangles, drawn on a canvas, moved, and hit-tested at their handles.

#include <cstdint>
#include <memory>

#include "foundation/TColor.h"
#include "imaging/VectorLineLibrary.h"
#include "platform/Canvas.h"

namespace trovisk {

class TVectorGraphicsNode : public TObject {
public:
  ~TVectorGraphicsNode() override = default;

  // Inset 0 draws the shape itself; Inset n the shape grown outwards by n pen widths.
  virtual void Draw(TCanvas& Canvas, int Inset) = 0;
  virtual void Move(TPoint Delta) = 0;
  virtual void DrawHandles(TCanvas& Canvas, TColor PenColor, TColor BrushColor, int HalfSize) = 0;
  // 1 to 4 for the handle under (X, Y), 0 for none.
  virtual int HitTest(int X, int Y, int Tolerance) = 0;

  TColor Color = clBlack;  // pen colour
  TPenStyle Style = psSolid;
  int32_t Width = 1;  // pen width in pixels
  TPoint P1, P2;      // the defining corners
};

class TBoundingRectangle : public TVectorGraphicsNode {
public:
  TBoundingRectangle(TColor Color, TPenStyle Style, int32_t Width, TPoint P1, TPoint P2);

  void Move(TPoint Delta) override;
  // Square handles at P1, P2, (P1.X, P2.Y) and (P2.X, P1.Y), in that order.
  void DrawHandles(TCanvas& Canvas, TColor PenColor, TColor BrushColor, int HalfSize) override;
  int HitTest(int X, int Y, int Tolerance) override;

  // The corners grown outwards by Inset x Width on every side; the growth
  // follows the corner order, so a corner left of or above the other grows
  // left or up, and a zero-width side does not grow.
  TRect GrownCorners(int Inset) const;

  std::unique_ptr<TLineHandler> LineHandler;
};

class TRectangleNode : public TBoundingRectangle {
public:
  using TBoundingRectangle::TBoundingRectangle;
  void Draw(TCanvas& Canvas, int Inset) override;
};

class TRoundRectangleNode : public TBoundingRectangle {
public:
  using TBoundingRectangle::TBoundingRectangle;
  void Draw(TCanvas& Canvas, int Inset) override;
  int32_t CornerSize = 50;  // the corner ellipse is CornerSize x CornerSize
};

}  // namespace trovisk
