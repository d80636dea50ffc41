/*
 * Reduces a packed colour to one brightness value in integer arithmetic that rounds down.
 */
#include "imaging/ImageProcessingPrimitives.h"

#include <algorithm>

namespace trovisk {

int Intensity(uint32_t Color) { return (RedOf(Color) + GreenOf(Color) + BlueOf(Color)) / 3; }

int Lightness(uint32_t Color) {
  const int r = RedOf(Color), g = GreenOf(Color), b = BlueOf(Color);
  return (std::max({r, g, b}) + std::min({r, g, b})) / 2;
}

// The weights add up to 256, so white stays 255.
int Luma(uint32_t Color) { return (77 * RedOf(Color) + 150 * GreenOf(Color) + 29 * BlueOf(Color)) / 256; }

}  // namespace trovisk
