#pragma once
// PNG pictures through libpng, read from and written to memory.

#include <span>
#include <string>

#include "imaging/RasterImage.h"

namespace trovisk {

// How a PNG file is written, as far as a reader can tell it from the file.
struct PngSettings {
  bool interlaced = false;  // Adam7
};

// Palette pictures keep their palette, grey ones stay grey, 16-bit samples are
// rounded to 8 bits; transparency is dropped. Settings, when given, receives
// the file's own.
RasterImage DecodePng(std::span<const uint8_t> data, PngSettings* settings = nullptr);
std::string EncodePng(const RasterImage& image, const PngSettings& settings = {});

}  // namespace trovisk
