/*
 * Grows a region breadth-first from a seed pixel through neighbours of nearly one colour,
 * recording the result in a TRegionArray. The bitmap overload turns its picture into
 * blue-green-red rows and hands them to the raw-row overload, which does the work. The region
 * array doubles as the visited set, so marks left by an earlier call act as walls until Clear or
 * SetSize resets them.
 */
#include "imaging/magwand.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "imaging/EnDiGrph.h"

namespace trovisk {

void TRegionArray::SetSize(int Width, int Height) {
  width_ = std::max(0, Width);
  height_ = std::max(0, Height);
  cells_.assign(static_cast<size_t>(width_) * static_cast<size_t>(height_), 0);
}

void TRegionArray::Clear() { std::fill(cells_.begin(), cells_.end(), 0); }

namespace {

struct QueuedPoint {
  int32_t X, Y;
};

// Processed entries are dropped once the queue passes this many, so a large
// region keeps only its pending front in memory.
constexpr size_t kCompactAt = 75000;

}  // namespace

int64_t GrowColorRegion(const uint8_t* Bits, ptrdiff_t Stride, int Width, int Height, int X, int Y,
                        TRegionArray& Region, double Tolerance, TColor Color,
                        const std::function<void(int X, int Y)>& Joined) {
  if (Region.Width() < Width || Region.Height() < Height)
    throw ERiduruzoError("The region array is smaller than the bitmap");
  const double limit = Tolerance * 150;
  const int red = Color & 0xFF, green = (Color >> 8) & 0xFF, blue = (Color >> 16) & 0xFF;
  // A channel joins when |v - c| <= limit; as whole numbers that is |v - c| <= floor(limit).
  if (!(limit >= 0)) return 0;
  // Tolerance 0.01 gives limit 1.5, so channels may differ by 1. Capping at 255 also keeps a huge
  // limit from overflowing the conversion to int.
  const int within = limit >= 255 ? 255 : static_cast<int>(std::floor(limit));
  auto close = [&](const uint8_t* p) {
    return std::abs(p[0] - blue) <= within && std::abs(p[1] - green) <= within && std::abs(p[2] - red) <= within;
  };
  std::vector<QueuedPoint> queue;
  queue.push_back({X, Y});
  size_t next = 0;
  int64_t total = 0;
  auto expand = [&](QueuedPoint point) {
    static constexpr int kStep[4][2] = {{1, 0}, {-1, 0}, {0, 1}, {0, -1}};
    for (const auto& step : kStep) {
      // Widened to 64 bits so that a seed at the edge of the int range cannot overflow.
      const int64_t nx = int64_t{point.X} + step[0], ny = int64_t{point.Y} + step[1];
      if (nx < 0 || ny < 0 || nx >= Width || ny >= Height) continue;
      const int x = static_cast<int>(nx), y = static_cast<int>(ny);
      if (Region.Get(x, y) || !close(Bits + y * Stride + 3 * x)) continue;
      // Marking before queueing keeps a pixel from being queued twice by two neighbours.
      Region.Set(x, y, true);
      queue.push_back({x, y});
      ++total;
      if (Joined) Joined(x, y);
    }
  };
  while (next < queue.size()) {
    expand(queue[next++]);
    // Waiting until over half is processed means that each erase moves fewer entries than it
    // drops: at 75001 entries with next at 37501, 37500 move.
    if (queue.size() > kCompactAt && next > queue.size() / 2) {
      queue.erase(queue.begin(), queue.begin() + static_cast<ptrdiff_t>(next));
      next = 0;
    }
  }
  return total;
}

int64_t GrowColorRegion(TBitmap& Bitmap, int X, int Y, TRegionArray& Region, double Tolerance, TColor Color) {
  const QImage& handle = Bitmap.Handle();
  if (handle.isNull()) return 0;
  const QImage image = handle.format() == QImage::Format_BGR888 ? handle : handle.convertToFormat(QImage::Format_BGR888);
  return GrowColorRegion(image.constBits(), image.bytesPerLine(), image.width(), image.height(), X, Y, Region,
                         Tolerance, Color);
}

}  // namespace trovisk
