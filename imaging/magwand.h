#pragma once
// Growing a region of nearly one colour from a seed pixel (the magic wand).

#include <cstdint>
#include <functional>
#include <vector>

#include "foundation/TColor.h"
#include "imaging/Graphic.h"

namespace trovisk {

// A two-dimensional Boolean array indexed (x, y), all false when made.
class TRegionArray {
public:
  TRegionArray() = default;
  TRegionArray(int Width, int Height) { SetSize(Width, Height); }
  void SetSize(int Width, int Height);
  int Width() const { return width_; }
  int Height() const { return height_; }
  bool Get(int X, int Y) const { return cells_[Index(X, Y)] != 0; }
  void Set(int X, int Y, bool Value) { cells_[Index(X, Y)] = Value; }
  void Clear();

private:
  size_t Index(int X, int Y) const { return static_cast<size_t>(Y) * static_cast<size_t>(width_) + X; }
  int width_ = 0, height_ = 0;
  std::vector<uint8_t> cells_;
};

// Marks in Region the pixels of the 24-bit Bitmap connected to (X, Y) (four
// neighbours) whose red, green and blue each differ from Color's by at most
// Tolerance x 150, and returns how many it marked. The seed itself is not
// marked first: it joins when a neighbour that joined reaches back to it.
// Pixels already marked are neither joined again nor expanded. Region must
// be at least the bitmap's size (ERiduruzoError otherwise).
int64_t GrowColorRegion(TBitmap& Bitmap, int X, int Y, TRegionArray& Region, double Tolerance, TColor Color);

// The same on top-down 24-bit rows (blue, green, red) of Width x Height
// pixels; Joined (when given) is told every pixel as it is marked.
int64_t GrowColorRegion(const uint8_t* Bits, ptrdiff_t Stride, int Width, int Height, int X, int Y,
                        TRegionArray& Region, double Tolerance, TColor Color,
                        const std::function<void(int X, int Y)>& Joined = nullptr);

}  // namespace trovisk
