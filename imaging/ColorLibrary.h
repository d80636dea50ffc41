#pragma once
// Integer colour models of a pixel colour (blue in bits 0..7, green 8..15,
// red 16..23): HLS, HSV, CMY and CMYK.

#include <cstdint>

namespace trovisk {

// H 0..360 (0 for greys), L and S 0..255; through the single-precision RGBToHLS.
void ColorToHLS(uint32_t Color, int& H, int& L, int& S);
// H 0..359 (0 when S is 0), S and V 0..255.
void ColorToHSV(uint32_t Color, int& H, int& S, int& V);
void ColorToCMY(uint32_t Color, int& C, int& M, int& Y);
// The CMY values less their common black K.
void ColorToCMYK(uint32_t Color, int& C, int& M, int& Y, int& K);

}  // namespace trovisk
