/*
 * Supplies pixel lookup and allocation for the neutral picture, and the bounds-checked reads of
 * ByteCursor. The multi-byte reads go through Take, which checks the whole length before moving,
 * so a failed read leaves the position where it was.
 */
#include "imaging/RasterImage.h"

namespace trovisk {

// The coordinates are not checked; the caller keeps them inside the picture.
uint32_t RasterImage::PixelRgb(int x, int y) const {
  const uint8_t* p = Row(y) + static_cast<size_t>(x) * BytesPerPixel();
  switch (kind) {
    case RasterKind::Rgb24: return (uint32_t{p[0]} << 16) | (uint32_t{p[1]} << 8) | p[2];
    case RasterKind::Gray8: return (uint32_t{p[0]} << 16) | (uint32_t{p[0]} << 8) | p[0];
    case RasterKind::Indexed: {
      if (*p >= palette.size()) return 0;
      const RgbTriple& c = palette[*p];
      return (uint32_t{c[0]} << 16) | (uint32_t{c[1]} << 8) | c[2];
    }
  }
  return 0;
}

void RasterImage::Allocate(int w, int h, RasterKind k) {
  if (w < 1 || h < 1) throw EImageFormatError("Invalid image dimensions");
  // Multiplied in 64 bits: 20000 x 20000 is 400,000,000, above the default limit of 268,435,456.
  if (int64_t{w} * h > kMaxPixels) throw EImageFormatError("Image dimensions too large");
  width = w;
  height = h;
  kind = k;
  // RowBytes depends on width and kind, so both must be set before this.
  pixels.assign(RowBytes() * static_cast<size_t>(h), 0);
}

void ByteCursor::Fail(const std::string& reason) const { throw EImageFormatError(what_ + ": " + reason); }

void ByteCursor::Seek(size_t pos) {
  // Seeking exactly to the end is allowed.
  if (pos > data_.size()) Fail("unexpected end of file");
  pos_ = pos;
}

void ByteCursor::Skip(size_t count) {
  if (count > Remaining()) Fail("unexpected end of file");
  pos_ += count;
}

uint8_t ByteCursor::U8() {
  if (Remaining() < 1) Fail("unexpected end of file");
  return data_[pos_++];
}

uint16_t ByteCursor::U16LE() {
  const uint8_t* p = Take(2);
  return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

uint32_t ByteCursor::U32LE() {
  const uint8_t* p = Take(4);
  return uint32_t{p[0]} | (uint32_t{p[1]} << 8) | (uint32_t{p[2]} << 16) | (uint32_t{p[3]} << 24);
}

uint16_t ByteCursor::U16BE() {
  const uint8_t* p = Take(2);
  return static_cast<uint16_t>((p[0] << 8) | p[1]);
}

uint32_t ByteCursor::U32BE() {
  const uint8_t* p = Take(4);
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

uint64_t ByteCursor::U64BE() {
  // Read in its own statement to fix the order of the two halves.
  const uint64_t high = U32BE();
  return (high << 32) | U32BE();
}

// The pointer refers to the caller's buffer and is valid only as long as that buffer.
const uint8_t* ByteCursor::Take(size_t count) {
  if (count > Remaining()) Fail("unexpected end of file");
  const uint8_t* p = data_.data() + pos_;
  pos_ += count;
  return p;
}

}  // namespace trovisk
