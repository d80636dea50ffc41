#pragma once
// Reading GIF pictures (GIF87a and GIF89a) over giflib: the logical screen,
// its background colour and every frame with its offsets, palette and
// transparent index, and one frame drawn at its offsets on a picture of the
// screen's size. Sizes are checked before anything is allocated.

#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace trovisk {

// A GIF that cannot be read: bad signature, cut short, too large.
class EGifError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

struct TGifFrame {
  int Left = 0;
  int Top = 0;
  int Width = 0;
  int Height = 0;
  // Colours as 0x00RRGGBB: the frame's own table, else the global one.
  std::vector<uint32_t> Palette;
  int TransparentIndex = -1;  // -1: none
  int DelayMs = 0;
  int Disposal = 0;
  // One palette index per pixel, rows from the top, de-interlaced.
  std::vector<uint8_t> Indices;
};

struct TGifImage {
  int Width = 0;  // the logical screen
  int Height = 0;
  bool Gif89a = false;
  std::vector<uint32_t> GlobalPalette;
  int BackgroundIndex = 0;
  std::vector<TGifFrame> Frames;

  // The background colour (0x00RRGGBB) from the global table; black without one.
  uint32_t BackgroundColor() const;
};

// Decodes every frame. The screen and every frame must stay within
// MaxPixels, and so must all frames together.
TGifImage ReadGif(std::span<const uint8_t> Bytes, int64_t MaxPixels);
TGifImage ReadGifFile(const std::string& FileName, int64_t MaxPixels);

// The frame shown for a GIF of Count frames: 0 for one frame, else
// round(Count / 2) with halves to even, at least 1.
int GifDisplayFrame(int Count);

// Frame Index drawn at its offsets (clipped to the screen) on the screen
// filled with the background colour; its transparent pixels leave that
// colour. Width * Height values of 0x00RRGGBB, rows from the top.
std::vector<uint32_t> RenderGifFrame(const TGifImage& Gif, int Index);

}  // namespace trovisk

// ---- writing ----
namespace trovisk {

// One picture to be written as a GIF file.
struct TGifPicture {
  int Width = 0;
  int Height = 0;
  // Colours as 0x00RRGGBB, at most 256.
  std::vector<uint32_t> Palette;
  // One palette index per pixel, rows from the top.
  std::vector<uint8_t> Indices;
  int TransparentIndex = -1;  // -1: none
};

// Drops the palette entries no pixel uses (the transparent one stays),
// renumbering the others in their order, so the file's colour table is as
// small as the picture allows.
void OptimizeGifColorMap(TGifPicture& Picture);

// The picture as a one-frame GIF file image: GIF89a when it has a
// transparent colour, else GIF87a; the colour table padded with black to a
// power of two. Raises EGifError for a picture that does not add up (sizes,
// an index outside the palette).
std::vector<uint8_t> EncodeGif(const TGifPicture& Picture);

}  // namespace trovisk
