#include "imaging/VectorLineLibrary.h"

#include <cstdint>

namespace trovisk {

TRect TLineHandler::Square(TPoint Centre, int HalfSize) {
  return TRect{Centre.X - HalfSize, Centre.Y - HalfSize, Centre.X + HalfSize, Centre.Y + HalfSize};
}

bool TLineHandler::InSquare(TPoint Centre, int HalfSize, int X, int Y) {
  // 64 bits, so a square near the ends of the integer range cannot wrap.
  const int64_t dx = static_cast<int64_t>(X) - Centre.X, dy = static_cast<int64_t>(Y) - Centre.Y;
  return dx >= -HalfSize && dx < HalfSize && dy >= -HalfSize && dy < HalfSize;
}

}  // namespace trovisk
