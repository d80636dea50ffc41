#pragma once
// Single values of a pixel, each 0..255. A pixel colour here is the 32-bit
// value read at a pixel of a 24-bit row: blue in bits 0..7, green 8..15, red
// 16..23; the top byte is ignored.

#include <cstdint>

namespace trovisk {

inline int RedOf(uint32_t Color) { return (Color >> 16) & 0xFF; }
inline int GreenOf(uint32_t Color) { return (Color >> 8) & 0xFF; }
inline int BlueOf(uint32_t Color) { return Color & 0xFF; }

// (R + G + B) div 3.
int Intensity(uint32_t Color);
// (max(R, G, B) + min(R, G, B)) div 2.
int Lightness(uint32_t Color);
// (77 R + 150 G + 29 B) div 256.
int Luma(uint32_t Color);

}  // namespace trovisk
