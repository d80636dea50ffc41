#pragma once
// Encapsulated PostScript: the picture shown is the TIFF preview that the
// binary EPS header points to (the PostScript itself is not interpreted).

#include <span>

#include "imaging/RasterImage.h"

namespace trovisk {

RasterImage DecodeEps(std::span<const uint8_t> data);

}  // namespace trovisk
