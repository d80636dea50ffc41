/*
 * Decodes a Targa picture by reading header, colour map and pixels through one cursor, so the
 * order of the reads is the file's layout. The header and the claimed size are checked before the
 * image is allocated. Mapped pictures keep their palette when it has at most 256 entries and
 * otherwise become RGB; grey ones stay grey.
 */
#include "imaging/TgaCodec.h"

#include <vector>

namespace trovisk {

namespace {

uint8_t Widen5(uint32_t v) { return ReduceToByte(v, 31); }

// Colours are stored blue first. The top bit of a 16-bit value and the fourth byte of a 32-bit one
// are ignored. The bytes 00 7C give v = 0x7C00, so red is 31 before widening and the others are 0.
RgbTriple ReadColour(const uint8_t* p, int bits) {
  switch (bits) {
    case 15:
    case 16: {
      uint32_t v = p[0] | (p[1] << 8);
      return {Widen5((v >> 10) & 31), Widen5((v >> 5) & 31), Widen5(v & 31)};
    }
    case 24:
    case 32: return {p[2], p[1], p[0]};
    default: return {p[0], p[0], p[0]};
  }
}

}  // namespace

RasterImage DecodeTga(std::span<const uint8_t> data) {
  ByteCursor cur(data, "TGA");
  uint8_t idLength = cur.U8();
  uint8_t mapType = cur.U8();
  uint8_t imageType = cur.U8();
  uint16_t mapFirst = cur.U16LE(), mapLength = cur.U16LE();
  uint8_t mapBits = cur.U8();
  cur.U16LE();  // x origin
  cur.U16LE();  // y origin
  int width = cur.U16LE(), height = cur.U16LE();
  int depth = cur.U8();
  uint8_t descriptor = cur.U8();
  cur.Skip(idLength);

  // Bit 3 marks run-length coding: type 10 is base 2 with rle set.
  int base = imageType & ~8;
  bool rle = (imageType & 8) != 0;
  if (base < 1 || base > 3 || imageType > 11 || mapType > 1) cur.Fail("unsupported image type");
  if (width < 1 || height < 1) cur.Fail("invalid dimensions");
  bool depthOk = base == 2 ? (depth == 15 || depth == 16 || depth == 24 || depth == 32) : depth == 8;
  if (!depthOk) cur.Fail("unsupported pixel depth");

  std::vector<RgbTriple> map;
  if (mapType == 1) {
    if (mapBits != 15 && mapBits != 16 && mapBits != 24 && mapBits != 32) cur.Fail("unsupported colour map");
    size_t entryBytes = (mapBits + 7) / 8;
    for (int i = 0; i < mapLength; ++i) map.push_back(ReadColour(cur.Take(entryBytes), mapBits));
  }
  // The pixel loop falls back to entry 0, so the map must have at least one entry.
  if (base == 1 && map.empty()) cur.Fail("missing colour map");

  size_t pixelBytes = (depth + 7) / 8;
  // A run packs at most 128 pixels into 1 + pixelBytes bytes.
  uint64_t pixels = uint64_t(width) * height;
  uint64_t maxFromData = rle ? uint64_t{cur.Remaining()} * 128 : cur.Remaining() / pixelBytes;
  if (pixels > maxFromData) cur.Fail("unexpected end of file");

  RasterImage image;
  bool indexed = base == 1 && map.size() <= 256;
  image.Allocate(width, height, base == 3 ? RasterKind::Gray8 : indexed ? RasterKind::Indexed : RasterKind::Rgb24);
  if (indexed) image.palette = map;

  bool topDown = (descriptor & 0x20) != 0, rightToLeft = (descriptor & 0x10) != 0;
  // The run state lives outside the row loop, so a run may go on into the next row.
  int runLeft = 0;
  bool runRepeats = false;
  const uint8_t* runPixel = nullptr;
  for (int i = 0; i < height; ++i) {
    uint8_t* row = image.Row(topDown ? i : height - 1 - i);
    for (int j = 0; j < width; ++j) {
      const uint8_t* p;
      if (rle) {
        if (runLeft == 0) {
          uint8_t header = cur.U8();
          runLeft = (header & 0x7F) + 1;
          runRepeats = (header & 0x80) != 0;
          if (runRepeats) runPixel = cur.Take(pixelBytes);
        }
        p = runRepeats ? runPixel : cur.Take(pixelBytes);
        --runLeft;
      } else {
        p = cur.Take(pixelBytes);
      }
      int x = rightToLeft ? width - 1 - j : j;
      if (base == 3) {
        row[x] = p[0];
      } else if (base == 1) {
        // Map entries are numbered from mapFirst: with mapFirst 16, a pixel value of 18 is entry
        // 2.
        int index = p[0] - mapFirst;
        if (index < 0 || static_cast<size_t>(index) >= map.size()) index = 0;
        if (indexed) {
          row[x] = static_cast<uint8_t>(index);
        } else {
          std::copy(map[index].begin(), map[index].end(), row + x * 3);
        }
      } else {
        RgbTriple c = ReadColour(p, depth);
        std::copy(c.begin(), c.end(), row + x * 3);
      }
    }
  }
  return image;
}

}  // namespace trovisk
