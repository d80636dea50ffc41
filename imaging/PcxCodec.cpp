/*
 * Decodes PCX pictures and picks single pages out of DCX containers. A page is cut out as a
 * sub-span and goes through the same decoder as a standalone file. The decoder checks the header
 * fields against each other and against the data size before it allocates, then expands one scan
 * line at a time into a buffer and converts it to pixels. The palette comes last, from the header
 * or from the end of the data.
 */
#include "imaging/PcxCodec.h"

#include <vector>

namespace trovisk {

namespace {

constexpr uint32_t kDcxMagic = 987654321;
constexpr size_t kDcxMaxPages = 1023;

// Reads the page table, which ends at a zero offset or after 1023 entries, so a full table needs
// no terminator.
std::vector<uint32_t> DcxOffsets(std::span<const uint8_t> data) {
  ByteCursor cur(data, "DCX");
  if (cur.U32LE() != kDcxMagic) cur.Fail("not a DCX file");
  std::vector<uint32_t> offsets;
  while (offsets.size() < kDcxMaxPages) {
    uint32_t offset = cur.U32LE();
    if (offset == 0) break;
    if (offset >= data.size()) cur.Fail("page offset outside the file");
    offsets.push_back(offset);
  }
  if (offsets.empty()) cur.Fail("no pages");
  return offsets;
}

}  // namespace

RasterImage DecodePcx(std::span<const uint8_t> data) {
  ByteCursor cur(data, "PCX");
  if (data.size() < 128) cur.Fail("unexpected end of file");
  if (cur.U8() != 0x0A) cur.Fail("not a PCX file");
  cur.U8();  // version
  uint8_t encoding = cur.U8();
  int bpp = cur.U8();
  int xmin = cur.U16LE(), ymin = cur.U16LE(), xmax = cur.U16LE(), ymax = cur.U16LE();
  uint16_t hdpi = cur.U16LE(), vdpi = cur.U16LE();
  const uint8_t* headerPalette = cur.Take(48);
  cur.U8();  // reserved
  int planes = cur.U8();
  size_t bytesPerLine = cur.U16LE();
  cur.Seek(128);

  // The corners are inclusive: 0 to 639 gives 640. Reversed corners give zero or less and are
  // refused below.
  int width = xmax - xmin + 1, height = ymax - ymin + 1;
  if (width < 1 || height < 1) cur.Fail("invalid dimensions");
  bool supported = (bpp == 1 && planes >= 1 && planes <= 4) || ((bpp == 2 || bpp == 4) && planes == 1) ||
                   (bpp == 8 && (planes == 1 || planes == 3 || planes == 4));
  if (!supported) cur.Fail("unsupported bit depth");
  // Lines may be padded but not short, which keeps the pixel reads below inside their plane: 10
  // one-bit pixels need 2 bytes.
  if (bytesPerLine * 8 < static_cast<size_t>(width) * bpp) cur.Fail("invalid bytes per line");
  if (encoding > 1) cur.Fail("unsupported encoding");

  // A run packs at most 63 bytes into two, so a file far too small for its
  // size is refused before anything is allocated.
  size_t lineBytes = bytesPerLine * planes;
  uint64_t total = uint64_t{lineBytes} * height;
  // 63 bytes from two is 31.5 per byte, rounded up to 32.
  uint64_t maxFromData = encoding == 1 ? uint64_t{cur.Remaining()} * 32 + 64 : cur.Remaining();
  if (total > maxFromData) cur.Fail("unexpected end of file");

  RasterImage image;
  bool rgb = bpp == 8 && planes >= 3;
  image.Allocate(width, height, rgb ? RasterKind::Rgb24 : RasterKind::Indexed);
  image.xDpi = hdpi;
  image.yDpi = vdpi;

  std::vector<uint8_t> line(lineBytes);
  for (int y = 0; y < height; ++y) {
    size_t filled = 0;
    if (encoding == 1) {
      while (filled < lineBytes) {
        uint8_t c = cur.U8();
        size_t count = 1;
        // Two set top bits mark a run: 0xC5 0x20 gives five bytes of 0x20. A literal of 0xC0 or
        // more therefore has to be stored as a run.
        if ((c & 0xC0) == 0xC0) {
          count = c & 0x3F;
          c = cur.U8();
        }
        // Runs that cross the end of a line are clipped to it.
        for (size_t i = 0; i < count && filled < lineBytes; ++i) line[filled++] = c;
      }
    } else {
      const uint8_t* p = cur.Take(lineBytes);
      std::copy(p, p + lineBytes, line.begin());
    }
    uint8_t* row = image.Row(y);
    if (rgb) {
      for (int x = 0; x < width; ++x)
        for (int ch = 0; ch < 3; ++ch) row[x * 3 + ch] = line[ch * bytesPerLine + x];
    } else if (bpp == 8) {
      std::copy(line.begin(), line.begin() + width, row);
    } else if (planes == 1) {
      // The leftmost pixel sits in the highest bits. With 2 bits, x = 5 reads byte 1 shifted right
      // by 4.
      int perByte = 8 / bpp, mask = (1 << bpp) - 1;
      for (int x = 0; x < width; ++x)
        row[x] = static_cast<uint8_t>((line[x / perByte] >> ((perByte - 1 - x % perByte) * bpp)) & mask);
    } else {
      for (int x = 0; x < width; ++x) {
        int index = 0;
        // Plane 0 supplies the lowest bit of the index; x = 10 takes bit 5 of byte 1 in each
        // plane.
        for (int plane = 0; plane < planes; ++plane)
          index |= ((line[plane * bytesPerLine + x / 8] >> (7 - x % 8)) & 1) << plane;
        row[x] = static_cast<uint8_t>(index);
      }
    }
  }

  if (!rgb) {
    int colours = 1 << (bpp * planes);
    if (bpp == 8) {
      // The 256-colour table follows a 0x0C byte at the end of the file.
      image.palette.resize(256);
      // The size test keeps the table from overlapping the 128-byte header; without a table the
      // indices become greys.
      if (data.size() >= 769 + 128 && data[data.size() - 769] == 0x0C) {
        const uint8_t* p = data.data() + data.size() - 768;
        for (int i = 0; i < 256; ++i) image.palette[i] = {p[i * 3], p[i * 3 + 1], p[i * 3 + 2]};
      } else {
        for (int i = 0; i < 256; ++i) image.palette[i] = {uint8_t(i), uint8_t(i), uint8_t(i)};
      }
    } else {
      // At most 16 colours get here, which is exactly the 48 header bytes.
      image.palette.resize(colours);
      for (int i = 0; i < colours; ++i)
        image.palette[i] = {headerPalette[i * 3], headerPalette[i * 3 + 1], headerPalette[i * 3 + 2]};
      // One-bit pictures are read as ImageMagick writes and reads them: the
      // header table is ignored (writers often leave it empty) and a set bit
      // is black.
      if (colours == 2) image.palette = {RgbTriple{255, 255, 255}, RgbTriple{0, 0, 0}};
    }
  }
  return image;
}

int DcxPageCount(std::span<const uint8_t> data) { return static_cast<int>(DcxOffsets(data).size()); }

RasterImage DecodeDcx(std::span<const uint8_t> data, int index) {
  std::vector<uint32_t> offsets = DcxOffsets(data);
  if (index < 1 || static_cast<size_t>(index) > offsets.size()) throw EImageFormatError("DCX: page does not exist");
  size_t start = offsets[index - 1];
  // A page runs to the next offset, or to the end of the file if it is last or the next offset is
  // not higher. The end matters because an 8-bit page looks for its palette there.
  size_t end = static_cast<size_t>(index) < offsets.size() && offsets[index] > start ? offsets[index] : data.size();
  return DecodePcx(data.subspan(start, end - start));
}

}  // namespace trovisk
