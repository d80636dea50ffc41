#pragma once
// A picture as a GIF file: a palette picture keeps its own colours; a deeper
// one gets the system's palette of 256 colours, whose first and last ten
// entries are the static colours of the default system palette and whose 236
// entries between them are chosen for the picture, every pixel taking the
// nearest of them without dithering.

#include <array>
#include <cstdint>
#include <vector>

#include "imaging/EnDiGrph.h"

namespace trovisk {

// The 20 static colours (0x00RRGGBB): the first ten entries of the default
// system palette, then its last ten.
const std::array<uint32_t, 20>& StaticSystemColors();

// At most Count colours for the true-colour picture's pixels, chosen by
// cutting the colour cube of their 8-bit values at the pixel-weighted median
// of a box's longest side, each colour the mean of its box. A picture of at
// most Count different colours gets exactly those.
std::vector<uint32_t> QuantizeColors(const TDibGraphic& Graphic, int Count);

// The 256 entries: ten static colours, 236 quantised ones (black where the
// picture has fewer colours), ten static colours.
std::vector<uint32_t> SystemPaletteFor(const TDibGraphic& Graphic);

// For every pixel of the true-colour picture (rows from the top) the index of
// the palette colour nearest to it (squared distance; the lower index of two
// as near).
std::vector<uint8_t> MapToNearestColors(const TDibGraphic& Graphic, const std::vector<uint32_t>& Palette);

// The GIF file image of the picture, its colour map cut to the colours used.
std::vector<uint8_t> EncodeGifPicture(const TDibGraphic& Graphic);

}  // namespace trovisk
