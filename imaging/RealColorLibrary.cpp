/*
 * Converts a colour with channels from 0 to 1 into hue in degrees, lightness and saturation,
 * calculating in double and rounding results to float.
 */
#include "imaging/RealColorLibrary.h"

#include <algorithm>

#include "imaging/IEEE754.h"

namespace trovisk {

void RGBToHLS(float R, float G, float B, float& H, float& L, float& S) {
  const float mx = std::max({R, G, B});
  const float mn = std::min({R, G, B});
  L = static_cast<float>((static_cast<double>(mx) + mn) / 2);
  // Greys have no hue, so H becomes NaN; leaving here also avoids dividing by zero.
  if (mx == mn) {
    S = 0;
    H = static_cast<float>(NaN);
    return;
  }
  const auto d = static_cast<float>(static_cast<double>(mx) - mn);
  if (L <= 0.5f)
    S = static_cast<float>(d / (static_cast<double>(mx) + mn));
  else
    S = static_cast<float>(d / (2.0 - mx - mn));
  // Which channel is the maximum is asked by equality, red first.
  if (R == mx)
    H = static_cast<float>(60.0 * (static_cast<double>(G) - B) / d);
  else if (G == mx)
    H = static_cast<float>(120.0 + 60.0 * (static_cast<double>(B) - R) / d);
  else
    H = static_cast<float>(240.0 + 60.0 * (static_cast<double>(R) - G) / d);
  // Red 1, green 0, blue 0.5 gives -30, which becomes 330.
  if (H < 0) H = static_cast<float>(static_cast<double>(H) + 360.0);
}

}  // namespace trovisk
