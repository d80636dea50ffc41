/*
 * Decodes the first usable raster layer of a PaintShop Pro file and places it on a canvas of the
 * picture's size. The file is a sequence of nested blocks, and DecodePsp walks them with NextBlock
 * at three levels: file, layers, channels. Attributes and palette are collected on the way and
 * must come before the layer that needs them, since the function returns as soon as one layer is
 * drawn. After each block the cursor is set to the block's recorded end, so unknown or partly read
 * blocks do no harm to the walk. Files up to major version 3 have other header layouts, which the
 * flag old selects throughout.
 */
#include "imaging/EnPspGr.h"

#include <zlib.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <vector>

#include "imaging/EnPsdGr.h"
#include "imaging/ImageModelServices.h"

namespace trovisk {

namespace {

constexpr char kSignature[] = "Paint Shop Pro Image File\n\x1a";
// Counts the text, the line feed and the 0x1A, but not the literal's closing zero.
constexpr size_t kSignatureLength = 27;
enum : uint16_t { kImageBlock = 0, kColorBlock = 2, kLayerStartBlock = 3, kLayerBlock = 4, kChannelBlock = 5 };
enum : uint16_t { kCompNone = 0, kCompRle = 1, kCompLz77 = 2 };

// One block as found by NextBlock; end is the offset just behind its data, where a sibling block
// may begin.
struct Block {
  uint16_t id = 0;
  size_t start = 0;  // of its data
  size_t end = 0;
};

const uint8_t* PeekFour(ByteCursor& In) {
  // The position is put back, so a failed comparison in NextBlock leaves the cursor where it was.
  const size_t at = In.Position();
  const uint8_t* p = In.Take(4);
  In.Seek(at);
  return p;
}

// The block header at the cursor, its data kept inside Limit.
bool NextBlock(ByteCursor& In, bool OldHeader, size_t Limit, Block& Out) {
  // A header is 4 bytes of mark, 2 of id and 4 of length, with 4 more in old files. The
  // subtraction is unsigned, so the cursor must not be beyond Limit when this is called.
  if (Limit - In.Position() < (OldHeader ? 14u : 10u)) return false;
  // Whatever follows the last block (padding, appended data) ends the walk.
  if (std::memcmp(PeekFour(In), "~BK\0", 4) != 0) return false;
  In.Skip(4);
  Out.id = In.U16LE();
  if (OldHeader) In.Skip(4);  // the initial data length, inside the total
  const uint32_t total = In.U32LE();
  if (total > Limit - In.Position()) In.Fail("block beyond the end of its container");
  Out.start = In.Position();
  Out.end = Out.start + total;
  return true;
}

struct Attributes {
  int width = 0, height = 0;
  uint16_t compression = 0, depth = 0;
  bool grey = false;
};

// Out must already have the plane's full size, as it sets the output limit. In serves only to
// report errors.
void Inflate(const uint8_t* Src, size_t SrcLen, std::vector<uint8_t>& Out, ByteCursor& In) {
  z_stream z{};
  if (inflateInit(&z) != Z_OK) In.Fail("zlib failed");
  z.next_in = const_cast<Bytef*>(Src);
  // The input pointer is not const in zlib's struct, hence the cast above; inflate does not write
  // through it.
  z.avail_in = static_cast<uInt>(SrcLen);
  z.next_out = Out.data();
  z.avail_out = static_cast<uInt>(Out.size());
  const int rc = inflate(&z, Z_FINISH);
  inflateEnd(&z);
  // Z_BUF_ERROR is accepted because it also means that the input ended early or the plane is full;
  // what was unpacked until then is kept.
  if (rc != Z_STREAM_END && rc != Z_BUF_ERROR && rc != Z_OK) In.Fail("damaged zlib data");
}

void UnpackRle(const uint8_t* Src, size_t SrcLen, std::vector<uint8_t>& Out) {
  size_t i = 0, o = 0;
  while (i < SrcLen && o < Out.size()) {
    // Above 128 the next byte is repeated n - 128 times, otherwise n literal bytes follow: 131
    // writes one byte three times, 3 copies three bytes. Counts are cut to the space and input
    // left, so damaged data gives a partial plane and not an error.
    const uint8_t n = Src[i++];
    if (n > 128) {
      if (i >= SrcLen) break;
      const size_t count = std::min<size_t>(n - 128, Out.size() - o);
      std::fill_n(Out.data() + o, count, Src[i++]);
      o += count;
    } else {
      const size_t count = std::min<size_t>({n, Out.size() - o, SrcLen - i});
      std::copy_n(Src + i, count, Out.data() + o);
      i += count;
      o += count;
    }
  }
}

}  // namespace

RasterImage DecodePsp(std::span<const uint8_t> Data) {
  ByteCursor in(Data, "PaintShop Pro file");
  if (Data.size() < 36 || std::memcmp(Data.data(), kSignature, kSignatureLength) != 0)
    in.Fail("not a PaintShop Pro file");
  // The signature field takes 32 bytes, more than the part compared; the version follows it.
  in.Seek(32);
  const uint16_t major = in.U16LE();
  in.Skip(2);
  const bool old = major <= 3;
  Attributes attr;
  std::vector<RgbTriple> palette;
  Block block;
  const size_t size = Data.size();
  while (NextBlock(in, old, size, block)) {
    if (block.id == kImageBlock) {
      // Newer blocks begin with a 4-byte length of their own information chunk, which old files
      // lack.
      if (!old) in.Skip(4);
      const int32_t w = static_cast<int32_t>(in.U32LE()), h = static_cast<int32_t>(in.U32LE());
      in.Skip(9);  // resolution and its unit
      attr.compression = in.U16LE();
      attr.depth = in.U16LE();
      in.Skip(2 + 4);  // planes, colours
      attr.grey = in.U8() != 0;
      // Checked before the size is stored, so a width of 0 in attr reliably means that no
      // attributes have been read.
      if (w < 1 || h < 1 || int64_t{w} * h > RasterImage::kMaxPixels) in.Fail("invalid image dimensions");
      attr.width = w;
      attr.height = h;
    } else if (block.id == kColorBlock) {
      if (!old) in.Skip(4);
      const uint32_t count = in.U32LE();
      if (count > 256 || size_t{count} * 4 > block.end - in.Position()) in.Fail("invalid colour table");
      palette.resize(count);
      for (auto& c : palette) {
        const uint8_t* p = in.Take(4);
        // Entries are stored as blue, green, red and an unused byte.
        c = {p[2], p[1], p[0]};
      }
    } else if (block.id == kLayerStartBlock) {
      if (attr.width == 0) in.Fail("layers before the image attributes");
      Block layer;
      while (NextBlock(in, old, block.end, layer)) {
        if (layer.id != kLayerBlock) {
          in.Seek(layer.end);
          continue;
        }
        // The layer's kind and rectangle.
        size_t info = layer.start;
        uint8_t type = 0;
        if (old) {
          // Old files keep the layer name in a fixed field of 256 bytes; newer ones put its length
          // in front.
          in.Skip(256);
          type = in.U8();
        } else {
          const uint32_t chunk = in.U32LE();
          if (chunk < 4 || chunk > layer.end - info) in.Fail("invalid layer header");
          const uint16_t nameLength = in.U16LE();
          in.Skip(nameLength);
          type = in.U8();
          // The chunk length counts from the layer's start and includes its own 4 bytes, so info
          // now points behind the chunk.
          info += chunk;
        }
        const int32_t left = static_cast<int32_t>(in.U32LE()), top = static_cast<int32_t>(in.U32LE());
        const int32_t right = static_cast<int32_t>(in.U32LE()), bottom = static_cast<int32_t>(in.U32LE());
        // The pixels stored: a rectangle inside the layer's, relative to it.
        const int32_t savedLeft = static_cast<int32_t>(in.U32LE()), savedTop = static_cast<int32_t>(in.U32LE());
        const int32_t savedRight = static_cast<int32_t>(in.U32LE()), savedBottom = static_cast<int32_t>(in.U32LE());
        // Raster layers: "normal" in the old files, raster and floating raster later.
        const bool raster = old ? type <= 1 : (type == 1 || type == 2);
        if (!raster || right <= left || bottom <= top || savedRight <= savedLeft || savedBottom <= savedTop) {
          in.Seek(layer.end);
          continue;
        }
        // Widened to 64 bits, since the differences and sums of arbitrary 32-bit coordinates can
        // overflow. A layer at left 10 with savedLeft 5 starts at canvas column 15.
        const int64_t lw = int64_t{savedRight} - savedLeft, lh = int64_t{savedBottom} - savedTop;
        const int64_t originX = int64_t{left} + savedLeft, originY = int64_t{top} + savedTop;
        if (lw * lh > RasterImage::kMaxPixels) in.Fail("layer too large");
        if (!old) in.Seek(info);
        // The channels follow the layer's own chunks: found by their headers.
        const uint8_t* base = Data.data();
        // The block mark followed by the channel block's id in little-endian order.
        const uint8_t pattern[6] = {'~', 'B', 'K', 0, kChannelBlock, 0};
        const uint8_t* hit = std::search(base + in.Position(), base + layer.end, pattern, pattern + 6);
        if (hit == base + layer.end) in.Fail("layer without channels");
        in.Seek(static_cast<size_t>(hit - base));

        const bool packed = attr.depth < 8;
        // A 24-bit picture stores its colours as separate planes of 8 bits each.
        const int bits = attr.depth == 24 || attr.depth == 8 ? 8 : attr.depth;
        if (bits != 8 && bits != 4 && bits != 1) in.Fail("unsupported bit depth " + std::to_string(attr.depth));
        size_t rowBytes = (static_cast<size_t>(lw) * bits + 7) / 8;
        // Rows of 1 and 4 bits are padded to a multiple of 4 bytes: 10 pixels of 4 bits need 5
        // bytes and take 8. Rows of 8 bits have no padding.
        if (packed) rowBytes = (rowBytes + 3) & ~size_t{3};
        const size_t planeBytes = rowBytes * static_cast<size_t>(lh);
        std::vector<uint8_t> planes[3];
        Block channel;
        int found = 0;
        while (found < 3 && NextBlock(in, old, layer.end, channel)) {
          if (channel.id != kChannelBlock) {
            in.Seek(channel.end);
            continue;
          }
          size_t dataStart = 0;
          uint32_t compressed = 0;
          uint16_t bitmapType = 0, channelType = 0;
          if (old) {
            compressed = in.U32LE();
            in.Skip(4);
            bitmapType = in.U16LE();
            channelType = in.U16LE();
            dataStart = in.Position();
          } else {
            const uint32_t chunk = in.U32LE();
            compressed = in.U32LE();
            in.Skip(4);
            bitmapType = in.U16LE();
            channelType = in.U16LE();
            // The five fields just read take 16 bytes, the least a chunk can have. A longer one is
            // allowed, and the data begins behind it.
            if (chunk < 16 || chunk > channel.end - channel.start) in.Fail("invalid channel header");
            dataStart = channel.start + chunk;
          }
          if (compressed > channel.end - dataStart) in.Fail("channel data beyond its block");
          // Bitmap type 0 is the picture itself; others, such as masks, are passed over. Channel
          // type 0 is a single plane for the whole picture, while 1, 2 and 3 are red, green and
          // blue and go to slots 0, 1 and 2.
          if (bitmapType == 0 && channelType <= 3) {
            const int slot = channelType == 0 ? 0 : channelType - 1;
            std::vector<uint8_t>& plane = planes[slot];
            // Starts as zeros, so data that ends early leaves the rest of the plane at 0.
            plane.assign(planeBytes, 0);
            const uint8_t* src = base + dataStart;
            if (attr.compression == kCompNone) std::copy_n(src, std::min<size_t>(compressed, planeBytes), plane.data());
            else if (attr.compression == kCompRle) UnpackRle(src, compressed, plane);
            else if (attr.compression == kCompLz77) Inflate(src, compressed, plane, in);
            else in.Fail("unsupported compression " + std::to_string(attr.compression));
            ++found;
            if (channelType == 0) break;
          }
          in.Seek(channel.end);
        }
        const bool colour = attr.depth == 24;
        if (colour ? (planes[0].empty() || planes[1].empty() || planes[2].empty()) : planes[0].empty())
          in.Fail("layer channels missing");

        RasterImage image;
        const bool indexed = !colour && !attr.grey;
        if (indexed && palette.empty()) in.Fail("colour table missing");
        image.Allocate(attr.width, attr.height, colour ? RasterKind::Rgb24 : indexed ? RasterKind::Indexed : RasterKind::Gray8);
        if (indexed) image.palette = palette;
        // Canvas parts the layer does not cover are white in colour pictures.
        if (colour) std::fill(image.pixels.begin(), image.pixels.end(), uint8_t{255});
        for (int64_t y = 0; y < lh; ++y) {
          const int64_t cy = originY + y;
          // The layer may stick out of the canvas on any side; rows and columns outside are
          // dropped.
          if (cy < 0 || cy >= attr.height) continue;
          uint8_t* out = image.Row(static_cast<int>(cy));
          for (int64_t x = 0; x < lw; ++x) {
            const int64_t cx = originX + x;
            if (cx < 0 || cx >= attr.width) continue;
            const size_t at = static_cast<size_t>(y) * rowBytes;
            if (colour) {
              for (int c = 0; c < 3; ++c) out[cx * 3 + c] = planes[c][at + static_cast<size_t>(x)];
            } else {
              const uint8_t* row = planes[0].data() + at;
              uint8_t v = 0;
              if (bits == 8) v = row[x];
              else if (bits == 4) v = (row[x / 2] >> (x % 2 ? 0 : 4)) & 15;
              else v = (row[x / 8] >> (7 - x % 8)) & 1;
              out[cx] = v;
            }
          }
        }
        return image;
      }
    }
    in.Seek(block.end);
  }
  in.Fail("no raster layer");
}

bool TEnPspGraphic::IsValidSignature(std::istream& Stream) { return StartsWith(Stream, std::string(kSignature, kSignatureLength)); }

void TEnPspGraphic::LoadFromFile(const std::string& FileName) {
  if (!AdapterFileExists(FileName)) return;
  // When the search fails or the file cannot be opened, control falls through to the normal load.
  // The offsets start and end are required by the call but not used here.
  if (ThumbnailMode) {
    std::ifstream file(FileName, std::ios::binary);
    int64_t start = 0, end = 0;
    if (file && ModelFindEmbeddedJpeg(file, start, end, this, 9600, 0, false, -1, 8388608, 0, "\xFF\xD8\xFF"))
      return;
  }
  TRasterFileGraphic::LoadFromFile(FileName);
}

RasterImage TEnPspGraphic::Decode(std::span<const uint8_t> Data, int) { return DecodePsp(Data); }

}  // namespace trovisk
