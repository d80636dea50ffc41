/*
 * Makes test pictures from a function of the pixel position. Paint asks a PixelFn such as Noise or
 * Solid for each colour and fills a bitmap or a graphic with it. At and Colors read a bitmap back
 * with the alpha byte masked off, so the values compare directly with what the function gave.
 */
#pragma once
// Pictures for the blending and feathering suites: bitmaps and graphics
// whose pixels follow a function, and their pixels read back.

#include <QImage>

#include <cstdint>
#include <functional>
#include <random>
#include <vector>

#include "imaging/EnDiGrph.h"
#include "imaging/Graphic.h"

namespace trovisk::test {

using PixelFn = std::function<uint32_t(int x, int y)>;  // 0x00RRGGBB

inline void Paint(TBitmap& b, int w, int h, const PixelFn& colour, QImage::Format format = QImage::Format_BGR888) {
  QImage image(w, h, QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) image.setPixel(x, y, 0xFF000000u | colour(x, y));
  b.Image = image.convertToFormat(format);
}

inline void Paint(TDibGraphic& g, int w, int h, const PixelFn& colour, uint16_t dpi = 72) {
  g.NewImage(w, h, ifTrueColor, nullptr, dpi, dpi);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.SetPixel(x, y, colour(x, y));
}

// The generator is seeded anew for each pixel, so a colour depends on seed and position, not on
// the order of calls. First draws of neighbouring seeds lie close together, so two are thrown
// away.
inline PixelFn Noise(uint32_t seed) {
  return [seed](int x, int y) {
    std::minstd_rand rng(seed * 7919u + static_cast<uint32_t>(y) * 104729u + static_cast<uint32_t>(x));
    rng.discard(2);
    return static_cast<uint32_t>(rng() & 0xFFFFFF);
  };
}

inline PixelFn Solid(uint32_t colour) {
  return [colour](int, int) { return colour; };
}

inline uint32_t At(const TBitmap& b, int x, int y) { return b.Image.pixel(x, y) & 0xFFFFFF; }

inline std::vector<uint32_t> Colors(const TBitmap& b) {
  std::vector<uint32_t> out;
  for (int y = 0; y < b.Image.height(); ++y)
    for (int x = 0; x < b.Image.width(); ++x) out.push_back(At(b, x, y));
  return out;
}

inline uint8_t R(uint32_t c) { return static_cast<uint8_t>(c >> 16); }
inline uint8_t G(uint32_t c) { return static_cast<uint8_t>(c >> 8); }
inline uint8_t B(uint32_t c) { return static_cast<uint8_t>(c); }
// Nothing is clamped: a part outside 0 to 255 spills into its neighbours, as g = 256 with r = 0
// gives a red of 1.
inline uint32_t Rgb(int r, int g, int b) {
  return static_cast<uint32_t>(r) << 16 | static_cast<uint32_t>(g) << 8 | static_cast<uint32_t>(b);
}

}  // namespace trovisk::test
