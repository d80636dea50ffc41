/*
 * Counts a picture's pixels into 256 bins by one colour value and sums the bins up as statistics.
 * GetHistogram gives each block of rows a histogram of its own, fills them in parallel and adds
 * them into the caller's. Red, green, blue and intensity are read straight from the bytes, while
 * other planes go through PlaneValue pixel by pixel. GetStatistics then works from the bins alone,
 * so its cost does not depend on the picture's size.
 */
#include "imaging/HistogramLibrary.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "foundation/Round.h"
#include "imaging/ColorLibrary.h"
#include "imaging/EnDiGrph.h"
#include "imaging/ImageProcessingPrimitives.h"
#include "imaging/ParallelRows.h"

namespace trovisk {

void THistogram::Clear() { std::fill(std::begin(Bins), std::end(Bins), 0); }

int64_t THistogram::Count() const {
  int64_t n = 0;
  for (int64_t b : Bins) n += b;
  return n;
}

void THistogram::GetStatistics(int64_t& N, uint8_t& Minimum, uint8_t& Maximum, uint8_t& Mode, uint8_t& Median,
                               double& Mean, double& StdDev, double& Skewness, double& Kurtosis) const {
  int lo = 0;
  while (lo < 255 && Bins[lo] == 0) ++lo;
  int hi = 255;
  while (hi > 0 && Bins[hi] == 0) --hi;
  Minimum = static_cast<uint8_t>(lo);
  Maximum = static_cast<uint8_t>(hi);
  int mode = lo;
  N = 0;
  int64_t sum1 = 0, sum2 = 0;  // exact: at most 255² x 2^63 / 65025 pixels
  for (int i = lo; i <= hi; ++i) {
    // The strict comparison keeps the lower bin on a tie.
    if (Bins[i] > Bins[mode]) mode = i;
    N += Bins[i];
    sum1 += i * Bins[i];
    sum2 += static_cast<int64_t>(i) * i * Bins[i];
  }
  Mode = static_cast<uint8_t>(mode);
  Mean = N == 0 ? 0.0 : static_cast<double>(sum1) / static_cast<double>(N);
  StdDev = Skewness = Kurtosis = 0.0;
  if (N > 1) {
    // Variance from the plain sums, divided by n - 1, hence the test for more than one pixel. One
    // pixel in bin 10 and three in bin 20 give sums 70 and 1300, mean 17.5, and (1300 - 1225) / 3
    // = 25, so a deviation of 5.
    const double n = static_cast<double>(N);
    // Rounding may leave a hair below zero where all pixels share one bin.
    StdDev = std::sqrt(std::max(0.0, (static_cast<double>(sum2) - Mean * Mean * n) / (n - 1)));
    // Back to the variance over n, which skewness and kurtosis divide by: 25 * 3 / 4 = 18.75 in
    // that example. It is zero when all pixels share one bin, and both then stay 0 instead of
    // dividing by zero.
    const double t = StdDev * StdDev * (n - 1) / n;
    if (t != 0) {
      double m3 = 0, m4 = 0;
      for (int i = lo; i <= hi; ++i) {
        const double d = i - Mean;
        m3 += d * d * d * static_cast<double>(Bins[i]);
        m4 += d * d * d * d * static_cast<double>(Bins[i]);
      }
      Skewness = m3 / n / std::pow(t, 1.5);
      Kurtosis = m4 / n / (t * t);
    }
  }
  int k = lo;
  int64_t running = 0;
  while (running < N / 2 && k < 255) running += Bins[k++];
  Median = static_cast<uint8_t>(k);
}

namespace {

// The value a pixel colour (0x00RRGGBB) counts as in Plane.
int PlaneValue(uint32_t Color, uint8_t Plane) {
  int a = 0, b = 0, c = 0, d = 0;
  switch (Plane) {
    case 0:
    case 14:
      return Intensity(Color);
    case 1:
      return RedOf(Color);
    case 2:
      return GreenOf(Color);
    case 3:
      return BlueOf(Color);
    case 4:
      ColorToHSV(Color, a, b, c);
      return MulDiv(a, 255, 359);
    case 5:
      ColorToHSV(Color, a, b, c);
      return b;
    case 6:
      ColorToHSV(Color, a, b, c);
      return c;
    case 7:
      ColorToHLS(Color, a, b, c);
      // Scales degrees to bins: 120 becomes 120 * 255 / 360 = 85.
      return MulDiv(a, 255, 360);
    case 8:
      return Lightness(Color);
    case 9:
      ColorToHLS(Color, a, b, c);
      return c;
    case 10:
    case 11:
    case 12:
    case 13:
      ColorToCMYK(Color, a, b, c, d);
      return Plane == 10 ? a : Plane == 11 ? b : Plane == 12 ? c : d;
    case 15:
      return Luma(Color);
    default:
      return 0;
  }
}

}  // namespace

void GetHistogram(const TDibGraphic& Bitmap, uint8_t Plane, THistogram& Histogram) {
  if (Bitmap.ImageFormat != ifTrueColor) throw EHistogramError("GetHistogram:  Bitmap must be 24-bit.");
  Histogram.Clear();
  // The bins are already cleared, so an empty picture leaves them all zero.
  if (Bitmap.Empty()) return;
  const int w = Bitmap.Width(), h = Bitmap.Height();
  // Blocks of rows counted apart and added up: the sums are exact, so the
  // order does not matter.
  constexpr int rowsPerBlock = 64;
  // Rounded up so the last rows get a block: 130 rows make 3 blocks, the last with 2 rows.
  const int blocks = (h + rowsPerBlock - 1) / rowsPerBlock;
  // One histogram per block means no two workers write the same bins, so counting needs no locks.
  std::vector<THistogram> partial(static_cast<size_t>(blocks));
  ParallelFor(
      blocks, TransformWorkers(static_cast<int64_t>(w) * h, blocks),
      [&](int64_t blk) {
        int64_t* bins = partial[static_cast<size_t>(blk)].Bins;
        const int y1 = std::min(h, static_cast<int>(blk + 1) * rowsPerBlock);
        for (int y = static_cast<int>(blk) * rowsPerBlock; y < y1; ++y) {
          const uint8_t* p = Bitmap.GetScanline(y);
          if (Plane >= 1 && Plane <= 3) {
            const int offset = 3 - Plane;  // bytes are blue, green, red
            for (int x = 0; x < w; ++x) ++bins[p[3 * x + offset]];
          } else if (Plane == 0 || Plane == 14) {
            // Whole-number mean of the three bytes: 10, 20 and 31 count in bin 20. The largest,
            // 765 / 3 = 255, still fits.
            for (int x = 0; x < w; ++x, p += 3) ++bins[(p[0] + p[1] + p[2]) / 3];
          } else {
            for (int x = 0; x < w; ++x, p += 3) {
              const int v = PlaneValue(PackRgb(p[2], p[1], p[0]), Plane);
              // A value outside 0..255 counts in bin 0, which keeps the index inside the array and
              // the total equal to the number of pixels.
              ++bins[v >= 0 && v <= 255 ? v : 0];
            }
          }
        }
      },
      nullptr);
  for (const THistogram& part : partial)
    for (int i = 0; i < 256; ++i) Histogram.Bins[i] += part.Bins[i];
}

}  // namespace trovisk
