#pragma once
// Truevision Targa and Vista pictures: colour-mapped, true-colour and grey,
// plain or run-length encoded.

#include <span>

#include "imaging/RasterImage.h"

namespace trovisk {

RasterImage DecodeTga(std::span<const uint8_t> data);

}  // namespace trovisk
