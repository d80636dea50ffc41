#pragma once
// A picture as a GIF file: a palette picture keeps its own colours; a deeper
// one gets the system's palette of 256 colours, whose first and last ten
// entries are the static colours of the default system palette and whose 236
// entries between them are chosen for the picture, every pixel taking the
// nearest of them without dithering.

#include <array>
#include <cstdint>
#include <iosfwd>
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

// The GIF file image of the picture, its colour map cut to the colours used;
// a palette picture may give the index of its transparent colour.
std::vector<uint8_t> EncodeGifPicture(const TDibGraphic& Graphic, int TransparentIndex = -1);

// A GIF file as a picture: its first frame drawn at its offsets on the
// logical screen as a palette picture (the frame's colours, the screen's
// background colour where the frame does not reach), with the file's frame
// count and the frame's transparent colour: where the GIF is transparent the
// picture holds that colour and draws nothing (Transparent is set). The
// picture container knows it by the extension "gif"; the image item reads
// its GIF files on its own (the display frame of an animation).
class TGIFImage : public TDibGraphic {
public:
  const char* ClassName() const override { return "TGIFImage"; }
  TDibGraphic* NewInstance() const override { return new TGIFImage; }
  bool IsValidSignature(std::istream& Stream) override;
  int GetImageCount(std::istream& Stream) override;
  // Frame Index (from 1; out of range: the first) on the logical screen.
  // Raises ERiduruzoError for a GIF that cannot be read, the picture unchanged.
  void LoadImage(std::istream& Stream, int Index) override;
  // One frame, its transparent colour kept while the picture has the palette it was read with.
  void SaveToStream(std::ostream& Stream) override;
  void Assign(const TObject* Source) override;

  // The frames of the file read; a picture made otherwise counts 1 (0 while empty).
  int FrameCount() const { return frameCount_ >= 0 ? frameCount_ : (IsEmpty() ? 0 : 1); }
  // The palette entry of the transparent pixels; -1 for none.
  int TransparentIndex() const { return transparentIndex_; }

private:
  int frameCount_ = -1;
  int transparentIndex_ = -1;
};

}  // namespace trovisk
