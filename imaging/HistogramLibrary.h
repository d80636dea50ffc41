#pragma once
// The histogram of one colour plane of a 24-bit picture and its statistics.

#include <cstdint>
#include <stdexcept>

#include "foundation/TObject.h"

namespace trovisk {

class TDibGraphic;

class EHistogramError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

// 256 bins. Counts are 64-bit, so a picture of any size fits.
class THistogram : public TObject {
public:
  THistogram() = default;
  void Clear();
  void Increment(uint8_t Index) { ++Bins[Index]; }
  // The sum of all bins.
  int64_t Count() const;

  // Over the bins from Minimum to Maximum: Minimum the first non-empty bin
  // (255 when all are empty), Maximum the last (0 when all are empty), Mode
  // the fullest (the lower on ties), N the pixels, Mean, the sample standard
  // deviation, skewness and kurtosis (not less 3) of the bin index, and the
  // Median as the first bin at which the running sum reaches N div 2.
  void GetStatistics(int64_t& N, uint8_t& Minimum, uint8_t& Maximum, uint8_t& Mode, uint8_t& Median, double& Mean,
                     double& StdDev, double& Skewness, double& Kurtosis) const;

  int64_t Bins[256] = {};
};

// Colour planes: 0 intensity, 1 red, 2 green, 3 blue, 4 HSV hue scaled to
// 0..255, 5 HSV saturation, 6 HSV value, 7 HLS hue scaled, 8 lightness, 9
// HLS saturation, 10..13 cyan, magenta, yellow and black of CMYK, 14
// intensity, 15 luma; above 15 every pixel counts in bin 0.
// Clears Histogram and counts Plane over every pixel of Bitmap. Bitmap must
// be 24 bits per pixel, else EHistogramError "GetHistogram:  Bitmap must be
// 24-bit." with Histogram as it was.
void GetHistogram(const TDibGraphic& Bitmap, uint8_t Plane, THistogram& Histogram);

}  // namespace trovisk
