/*
 * Splits a packed pixel colour into integer components of four colour models. HLS goes through the
 * floating-point RGBToHLS and is scaled afterwards, HSV is integer arithmetic with MulDiv, and
 * CMYK builds on CMY.
 */
#include "imaging/ColorLibrary.h"

#include <algorithm>

#include "foundation/Round.h"
#include "imaging/IEEE754.h"
#include "imaging/ImageProcessingPrimitives.h"
#include "imaging/RealColorLibrary.h"

namespace trovisk {

void ColorToHLS(uint32_t Color, int& H, int& L, int& S) {
  float h = 0, l = 0, s = 0;
  RGBToHLS(static_cast<float>(RedOf(Color) / 255.0), static_cast<float>(GreenOf(Color) / 255.0),
           static_cast<float>(BlueOf(Color) / 255.0), h, l, s);
  // The hue can come back as NaN, which has no integer value, so it is tested before rounding.
  H = IsNaN(h) ? 0 : static_cast<int>(Round(h));
  L = static_cast<int>(Round(static_cast<double>(l) * 255));
  S = static_cast<int>(Round(static_cast<double>(s) * 255));
}

void ColorToHSV(uint32_t Color, int& H, int& S, int& V) {
  const int r = RedOf(Color), g = GreenOf(Color), b = BlueOf(Color);
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b});
  V = mx;
  S = mx == 0 ? 0 : MulDiv(mx - mn, 255, mx);
  // S is 0 exactly when all channels are equal, so d below is at least 1.
  if (S == 0) {
    H = 0;
    return;
  }
  const int d = mx - mn;
  if (r == mx)
    H = MulDiv(g - b, 60, d);
  else if (g == mx)
    H = MulDiv(b - r, 60, d) + 120;
  else
    H = MulDiv(r - g, 60, d) + 240;
  // Red largest with more blue than green goes negative: 255, 0, 51 gives -12, hence 348.
  if (H < 0) H += 360;
}

void ColorToCMY(uint32_t Color, int& C, int& M, int& Y) {
  C = 255 - RedOf(Color);
  M = 255 - GreenOf(Color);
  Y = 255 - BlueOf(Color);
}

void ColorToCMYK(uint32_t Color, int& C, int& M, int& Y, int& K) {
  ColorToCMY(Color, C, M, Y);
  K = std::min({C, M, Y});
  C -= K;
  M -= K;
  Y -= K;
}

}  // namespace trovisk
