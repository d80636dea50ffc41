#pragma once
// Point helpers of the vector shapes.

#include <cstdint>

#include "foundation/TObject.h"
#include "platform/Canvas.h"

namespace trovisk {

class TLineHandler : public TObject {
public:
  // -1, 0 or 1.
  static int Sign(int64_t Value) { return (Value > 0) - (Value < 0); }
  // The value held to the range of int, for coordinates far outside any picture.
  static int Saturated(int64_t Value);
  // The square of half size HalfSize around Centre: left and top edges in,
  // right and bottom edges out.
  static TRect Square(TPoint Centre, int HalfSize);
  static bool InSquare(TPoint Centre, int HalfSize, int X, int Y);
};

}  // namespace trovisk
