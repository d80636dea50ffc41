#include "imaging/VectorLineLibrary.h"

#include <algorithm>
#include <climits>
#include <cstdint>

namespace trovisk {

int TLineHandler::Saturated(int64_t Value) { return static_cast<int>(std::clamp<int64_t>(Value, INT_MIN, INT_MAX)); }

TRect TLineHandler::Square(TPoint Centre, int HalfSize) {
  const int64_t x = Centre.X, y = Centre.Y;
  return TRect{Saturated(x - HalfSize), Saturated(y - HalfSize), Saturated(x + HalfSize), Saturated(y + HalfSize)};
}

bool TLineHandler::InSquare(TPoint Centre, int HalfSize, int X, int Y) {
  // 64 bits, so a square near the ends of the integer range cannot wrap.
  const int64_t dx = static_cast<int64_t>(X) - Centre.X, dy = static_cast<int64_t>(Y) - Centre.Y;
  return dx >= -HalfSize && dx < HalfSize && dy >= -HalfSize && dy < HalfSize;
}

}  // namespace trovisk
