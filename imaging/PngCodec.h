#pragma once
// PNG pictures through libpng, read from and written to memory.

#include <span>
#include <string>

#include "imaging/RasterImage.h"

namespace trovisk {

// Palette pictures keep their palette, grey ones stay grey, 16-bit samples are
// rounded to 8 bits; transparency is dropped.
RasterImage DecodePng(std::span<const uint8_t> data);
std::string EncodePng(const RasterImage& image);

}  // namespace trovisk
