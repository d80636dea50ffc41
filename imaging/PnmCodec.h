#pragma once
// Portable bitmap, greymap and pixmap files (P1 to P6).

#include <span>
#include <string>

#include "imaging/RasterImage.h"

namespace trovisk {

RasterImage DecodePnm(std::span<const uint8_t> data);
// A two-entry black-and-white picture becomes P4, grey P5, anything else P6.
std::string EncodePnm(const RasterImage& image);

}  // namespace trovisk
