#pragma once
// TIFF pictures through libtiff, read from and written to memory.

#include <cstdint>
#include <span>
#include <string>

#include "imaging/RasterImage.h"

namespace trovisk {

// What a page says of itself besides its pixels.
struct TiffPageFacts {
  uint16_t compression = 1;  // libtiff's COMPRESSION_ code
  uint32_t t4Options = 0;    // the Group 3 options
  std::string software;      // the Software tag, empty when absent
};

// How a page is written: a libtiff COMPRESSION_ code (CCITT ones with their
// options) and the Software tag (none when empty).
struct TiffWriteOptions {
  uint16_t compression = 5;  // LZW
  uint32_t t4Options = 0;    // Group 3 only: 0 one-dimensional, 1 two-dimensional
  std::string software;
  // LZW and deflate: grey and RGB rows with horizontal differencing, and the
  // strips of a picture with a byte per sample encoded on all cores.
  bool fast = false;
};

int TiffPageCount(std::span<const uint8_t> data);
// Page Index (from 1). Grey pictures of up to 8 bits stay grey, every other
// kind arrives as true colour.
RasterImage DecodeTiff(std::span<const uint8_t> data, int index = 1, TiffPageFacts* facts = nullptr);
// One page: grey, palette or RGB as the picture is. The fax codings take
// black-and-white pictures only (one bit per pixel); a picture with other
// colours is written LZW-compressed. JPEG coding writes a palette picture
// as RGB.
std::string EncodeTiff(const RasterImage& image, const TiffWriteOptions& options = {});

}  // namespace trovisk
