#pragma once
// ZSoft Paintbrush pictures (PCX) and their multi-page wrapper (DCX).

#include <span>

#include "imaging/RasterImage.h"

namespace trovisk {

RasterImage DecodePcx(std::span<const uint8_t> data);

// Number of pages of a DCX file (its table of page offsets).
int DcxPageCount(std::span<const uint8_t> data);
// Page Index (from 1) of a DCX file.
RasterImage DecodeDcx(std::span<const uint8_t> data, int index);

}  // namespace trovisk
