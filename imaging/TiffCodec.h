#pragma once
// TIFF pictures through libtiff, read from and written to memory.

#include <span>
#include <string>

#include "imaging/RasterImage.h"

namespace trovisk {

int TiffPageCount(std::span<const uint8_t> data);
// Page Index (from 1). Grey pictures of up to 8 bits stay grey, every other
// kind arrives as true colour.
RasterImage DecodeTiff(std::span<const uint8_t> data, int index = 1);
// One page, LZW-compressed: grey, palette or RGB as the picture is.
std::string EncodeTiff(const RasterImage& image);

}  // namespace trovisk
