/*
 * Decodes the 768 x 512 Base image of a Photo CD image pack into RGB. The bytes are checked for
 * signature and length, split into a full-size luma plane and two half-size chroma planes, the
 * chroma is doubled to match, each pixel is converted and the result is turned upright. The
 * graphic class adds a signature test on streams and hands its data to the same decoder.
 */
#include "imaging/EnPcdGr.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <istream>
#include <vector>

#include "imaging/EnPsdGr.h"

namespace trovisk {

namespace {

constexpr size_t kSignatureOffset = 0x800;
constexpr size_t kOrientationOffset = 0xE02;
constexpr size_t kBaseOffset = 0x30000;
constexpr int kBaseWidth = 768;
constexpr int kBaseHeight = 512;

// Doubles a chroma plane in both directions, new samples the rounded-up mean
// of their neighbours (the last row and column repeat).
std::vector<uint8_t> Upsample(const std::vector<uint8_t>& Plane, int W, int H) {
  std::vector<uint8_t> wide(size_t(2) * W * H);
  for (int y = 0; y < H; ++y) {
    const uint8_t* in = Plane.data() + size_t(y) * W;
    uint8_t* out = wide.data() + size_t(y) * 2 * W;
    for (int x = 0; x < W; ++x) {
      // At the last column the sample is its own neighbour, so nothing is read past the row: 10,
      // 13 becomes 10, 12, 13, 13. The second pass treats the last row in the same way.
      const int next = in[std::min(x + 1, W - 1)];
      out[2 * x] = in[x];
      out[2 * x + 1] = static_cast<uint8_t>((in[x] + next + 1) / 2);
    }
  }
  std::vector<uint8_t> full(size_t(4) * W * H);
  const size_t row = size_t(2) * W;
  for (int y = 0; y < H; ++y) {
    const uint8_t* a = wide.data() + size_t(y) * row;
    const uint8_t* b = wide.data() + size_t(std::min(y + 1, H - 1)) * row;
    std::memcpy(full.data() + size_t(2 * y) * row, a, row);
    uint8_t* out = full.data() + size_t(2 * y + 1) * row;
    for (size_t x = 0; x < row; ++x) out[x] = static_cast<uint8_t>((a[x] + b[x] + 1) / 2);
  }
  return full;
}

uint8_t ClampScaled(double v) {
  // The disc's colours reach 346 (highlights above white): scaled to 255.
  v = std::round(v * 255.0 / 346.0);
  // The clamp must come before the cast, because converting an out-of-range double to uint8_t is
  // undefined. An input of 173 scales to 127.5 and rounds to 128; negative values end at 0.
  return static_cast<uint8_t>(std::clamp(v, 0.0, 255.0));
}

RasterImage Rotate(const RasterImage& Src, int Quarter) {
  if (Quarter == 0) return Src;
  RasterImage out;
  const int w = Src.width, h = Src.height;
  if (Quarter == 2) out.Allocate(w, h, RasterKind::Rgb24);
  else out.Allocate(h, w, RasterKind::Rgb24);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      int nx = 0, ny = 0;
      // For a 768 x 512 source the result is 512 x 768. The pixel at (767, 0) lands at (0, 0) in
      // the anticlockwise turn and at (511, 767) in the clockwise one.
      if (Quarter == 1) nx = y, ny = w - 1 - x;       // a quarter turn anticlockwise
      else if (Quarter == 2) nx = w - 1 - x, ny = h - 1 - y;
      else nx = h - 1 - y, ny = x;                    // a quarter turn clockwise
      std::memcpy(out.Row(ny) + size_t(nx) * 3, Src.Row(y) + size_t(x) * 3, 3);
    }
  return out;
}

}  // namespace

RasterImage DecodePcd(std::span<const uint8_t> Data) {
  ByteCursor in(Data, "Photo CD file");
  if (Data.size() < kSignatureOffset + 7 || std::memcmp(Data.data() + kSignatureOffset, "PCD_IPI", 7) != 0)
    in.Fail("not a Photo CD image pack");
  const size_t baseBytes = size_t(kBaseWidth) * kBaseHeight * 3 / 2;
  if (Data.size() < kBaseOffset + baseBytes)
    in.Fail("the Base image is missing (the file holds " + std::to_string(Data.size()) + " bytes, the Base image ends at " +
            std::to_string(kBaseOffset + baseBytes) + ")");
  // The length check above also covers this offset. The two low bits give 0 to 3, the quarter
  // values Rotate handles.
  const int quarter = Data[kOrientationOffset] & 3;
  const int cw = kBaseWidth / 2, ch = kBaseHeight / 2;
  std::vector<uint8_t> luma(size_t(kBaseWidth) * kBaseHeight), c1(size_t(cw) * ch), c2(size_t(cw) * ch);
  // Two rows of luma, then one row of each chroma plane.
  in.Seek(kBaseOffset);
  // Each pass takes 1536 bytes of luma and 384 of each chroma plane, 2304 in all; 256 passes use
  // exactly the 589824 bytes of baseBytes. The planes are interleaved, so the order of the Take
  // calls matters.
  for (int r = 0; r < ch; ++r) {
    std::memcpy(luma.data() + size_t(2 * r) * kBaseWidth, in.Take(size_t(2) * kBaseWidth), size_t(2) * kBaseWidth);
    std::memcpy(c1.data() + size_t(r) * cw, in.Take(cw), cw);
    std::memcpy(c2.data() + size_t(r) * cw, in.Take(cw), cw);
  }
  const std::vector<uint8_t> u1 = Upsample(c1, cw, ch), u2 = Upsample(c2, cw, ch);
  RasterImage image;
  image.Allocate(kBaseWidth, kBaseHeight, RasterKind::Rgb24);
  for (int y = 0; y < kBaseHeight; ++y) {
    uint8_t* out = image.Row(y);
    for (int x = 0; x < kBaseWidth; ++x) {
      const size_t i = size_t(y) * kBaseWidth + x;
      // Chroma values of 156 and 137 are neutral: a and b become 0 and the channels are equal.
      // Luma 128 then gives 173.88, scaled to 128, and luma 255 gives 346.39, scaled to 255.
      const double l = 1.3584 * luma[i];
      const double a = 2.2179 * (u1[i] - 156.0);
      const double b = 1.8215 * (u2[i] - 137.0);
      out[3 * x] = ClampScaled(l + b);
      out[3 * x + 1] = ClampScaled(l - 0.194 * a - 0.509 * b);
      out[3 * x + 2] = ClampScaled(l + a);
    }
  }
  return Rotate(image, quarter);
}

bool TEnPcdGraphic::IsValidSignature(std::istream& Stream) {
  const std::streampos start = Stream.tellg();
  char head[kSignatureOffset + 7];
  Stream.read(head, sizeof head);
  const bool ok = Stream.gcount() == static_cast<std::streamsize>(sizeof head) &&
                  std::memcmp(head + kSignatureOffset, "PCD_IPI", 7) == 0;
  // The flags must be cleared before seekg, which would otherwise do nothing after a short read.
  Stream.clear();
  Stream.seekg(start);
  return ok;
}

void TEnPcdGraphic::LoadFromFile(const std::string& FileName) {
  // A missing file is passed over without an error, and the graphic keeps what it held.
  if (!AdapterFileExists(FileName)) return;
  TRasterFileGraphic::LoadFromFile(FileName);
}

RasterImage TEnPcdGraphic::Decode(std::span<const uint8_t> Data, int) { return DecodePcd(Data); }

}  // namespace trovisk
