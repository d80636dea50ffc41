/*
 * Turns the merged picture of a Photoshop file into a RasterImage. DecodePsd walks the file
 * strictly in order: header, colour mode data, resources, layers and then the picture, whose
 * planes lie one after another. The rows are first gathered in planeData, unpacked if they are
 * run-length coded, and then interleaved into pixels. Section lengths from the file are compared
 * with the bytes left before they are used, and bad input ends in the cursor's Fail.
 */
#include "imaging/EnPsdGr.h"

#include <algorithm>
#include <filesystem>
#include <vector>

namespace trovisk {

namespace {

enum PsdMode : uint16_t { kBitmap = 0, kGray = 1, kIndexed = 2, kRgb = 3, kCmyk = 4, kDuotone = 8 };

// Unpacks one PackBits row into Out, failing when the data runs out or
// overflows the row.
void UnpackBitsRow(ByteCursor& In, size_t Packed, uint8_t* Out, size_t RowBytes) {
  // The packed length decides where the next row starts, however much output it gave, so the end
  // is fixed before the first byte is read.
  const size_t end = In.Position() + Packed;
  if (Packed > In.Remaining()) In.Fail("run-length data beyond the end of the file");
  size_t x = 0;
  while (In.Position() < end && x < RowBytes) {
    // A control byte of 0 to 127 is followed by that many literal bytes plus one, -1 to -127
    // repeats the next byte 1 - n times, and -128 does nothing. So 2 copies three bytes and -3
    // writes one byte four times.
    const int8_t n = static_cast<int8_t>(In.U8());
    if (n >= 0) {
      const size_t count = static_cast<size_t>(n) + 1;
      if (count > end - In.Position() || count > RowBytes - x) In.Fail("run-length row overflows");
      std::copy_n(In.Take(count), count, Out + x);
      x += count;
    } else if (n != -128) {
      const size_t count = static_cast<size_t>(1 - n);
      if (In.Position() >= end || count > RowBytes - x) In.Fail("run-length row overflows");
      std::fill_n(Out + x, count, In.U8());
      x += count;
    }
  }
  // Passes over bytes left when the row filled up early. A row whose data ended early keeps what
  // the caller put in the buffer.
  In.Seek(end);
}

// A 16-bit sample as 8 bits, rounded to the nearest value.
inline uint8_t Sample16To8(const uint8_t* p) {
  // The sample is big-endian. Adding half the divisor does the rounding: 32768 gives (8355840 +
  // 32767) / 65535 = 128, and 65535 gives 255.
  const uint32_t v = (uint32_t{p[0]} << 8) | p[1];
  return static_cast<uint8_t>((v * 255 + 32767) / 65535);
}

}  // namespace

RasterImage DecodePsd(std::span<const uint8_t> Data) {
  ByteCursor in(Data, "Photoshop file");
  if (in.Remaining() < 26 || std::string(reinterpret_cast<const char*>(in.Take(4)), 4) != "8BPS")
    in.Fail("not a Photoshop file");
  const uint16_t version = in.U16BE();
  if (version != 1 && version != 2) in.Fail("unknown version");
  // In version 2 the layer section's length takes 8 bytes instead of 4, and each run-length row
  // count 4 instead of 2.
  const bool large = version == 2;
  in.Skip(6);
  const uint16_t channels = in.U16BE();
  const uint32_t height = in.U32BE();
  const uint32_t width = in.U32BE();
  const uint16_t depth = in.U16BE();
  const uint16_t mode = in.U16BE();
  if (channels < 1 || channels > 56) in.Fail("invalid channel count");
  if (width < 1 || height < 1 || width > 300000 || height > 300000) in.Fail("invalid image dimensions");
  // Multiplied in 64 bits, as two sides that pass the check above can overflow 32.
  if (int64_t{width} * height > RasterImage::kMaxPixels) in.Fail("image dimensions too large");

  int planes = 0;
  RasterKind kind = RasterKind::Rgb24;
  switch (mode) {
    case kBitmap:
      if (depth != 1) in.Fail("unsupported bit depth");
      planes = 1;
      kind = RasterKind::Indexed;
      break;
    case kGray:
    case kDuotone:
      planes = 1;
      kind = RasterKind::Gray8;
      break;
    case kIndexed:
      if (depth != 8) in.Fail("unsupported bit depth");
      planes = 1;
      kind = RasterKind::Indexed;
      break;
    case kRgb: planes = 3; break;
    case kCmyk: planes = 4; break;
    default: in.Fail("unsupported colour mode " + std::to_string(mode));
  }
  const bool bilevel = mode == kBitmap;
  if (!bilevel && depth != 8 && depth != 16) in.Fail("unsupported bit depth");
  // More channels than the mode needs are accepted; the additional ones are not decoded.
  if (channels < planes) in.Fail("too few channels for the colour mode");

  RasterImage image;
  const uint32_t modeDataLength = in.U32BE();
  if (modeDataLength > in.Remaining()) in.Fail("colour mode data beyond the end of the file");
  const uint8_t* modeData = in.Take(modeDataLength);
  if (mode == kIndexed) {
    if (modeDataLength < 768) in.Fail("colour table missing");
    image.palette.resize(256);
    // The table is stored by component: 256 reds, then 256 greens, then 256 blues.
    for (int i = 0; i < 256; ++i) image.palette[i] = {modeData[i], modeData[256 + i], modeData[512 + i]};
  } else if (bilevel) {
    image.palette = {{255, 255, 255}, {0, 0, 0}};
  }
  const uint32_t resourcesLength = in.U32BE();
  if (resourcesLength > in.Remaining()) in.Fail("image resources beyond the end of the file");
  in.Skip(resourcesLength);
  const uint64_t layersLength = large ? in.U64BE() : in.U32BE();
  if (layersLength > in.Remaining()) in.Fail("layer data beyond the end of the file");
  in.Skip(static_cast<size_t>(layersLength));
  const uint16_t compression = in.U16BE();
  if (compression > 1) in.Fail("unsupported compression " + std::to_string(compression));

  // Bitmap rows are padded to whole bytes: 10 pixels take 2 bytes, against 20 at 16 bits per
  // sample.
  const size_t rowBytes = bilevel ? (size_t{width} + 7) / 8 : size_t{width} * (depth / 8);
  const size_t rows = size_t{height} * planes;
  // Every plane's rows, one after the other, before anything is allocated for
  // the picture: the counts and the raw size are checked against the file.
  std::vector<uint8_t> planeData;
  if (compression == 0) {
    if (rowBytes * rows > in.Remaining()) in.Fail("image data beyond the end of the file");
    const uint8_t* p = in.Take(rowBytes * rows);
    planeData.assign(p, p + rowBytes * rows);
  } else {
    const size_t countBytes = large ? 4 : 2;
    // Byte counts of every row of every channel, also of the channels not shown.
    if (size_t{height} * channels * countBytes > in.Remaining()) in.Fail("row table beyond the end of the file");
    std::vector<uint32_t> counts(rows);
    uint64_t total = 0;
    for (size_t i = 0; i < rows; ++i) {
      counts[i] = large ? in.U32BE() : in.U16BE();
      total += counts[i];
    }
    // The shown planes come first, so only the count entries of the additional channels must be
    // passed over; their data lies behind the last row read.
    in.Skip(size_t{height} * (channels - planes) * countBytes);
    if (total > in.Remaining()) in.Fail("run-length data beyond the end of the file");
    // The zeros stay wherever a packed row yields fewer bytes than rowBytes.
    planeData.assign(rowBytes * rows, 0);
    for (size_t i = 0; i < rows; ++i) UnpackBitsRow(in, counts[i], planeData.data() + i * rowBytes, rowBytes);
  }

  image.Allocate(static_cast<int>(width), static_cast<int>(height), kind);
  const size_t planeBytes = rowBytes * height;
  const int step = depth == 16 ? 2 : 1;
  auto sample = [&](int plane, size_t y, size_t x) -> uint8_t {
    const uint8_t* p = planeData.data() + plane * planeBytes + y * rowBytes + x * step;
    return step == 2 ? Sample16To8(p) : *p;
  };
  for (size_t y = 0; y < height; ++y) {
    uint8_t* out = image.Row(static_cast<int>(y));
    if (bilevel) {
      // The leftmost pixel is the top bit: pixel 10 is bit 5 of the row's byte 1.
      for (size_t x = 0; x < width; ++x) out[x] = (planeData[y * rowBytes + x / 8] >> (7 - x % 8)) & 1;
      continue;
    }
    for (size_t x = 0; x < width; ++x) {
      switch (mode) {
        case kBitmap: break;
        case kGray:
        case kDuotone:
        case kIndexed: out[x] = sample(0, y, x); break;
        case kRgb:
          for (int c = 0; c < 3; ++c) out[x * 3 + c] = sample(c, y, x);
          break;
        case kCmyk: {
          // Stored inverted: 255 is no ink. The plain conversion without a profile.
          const uint32_t k = sample(3, y, x);
          // Both factors are amounts of light, so they multiply: 200 with a black sample of 128
          // gives (25600 + 127) / 255 = 100, and 255 with 255 stays 255.
          for (int c = 0; c < 3; ++c) out[x * 3 + c] = static_cast<uint8_t>((sample(c, y, x) * k + 127) / 255);
          break;
        }
      }
    }
  }
  return image;
}

bool AdapterFileExists(const std::string& FileName) {
  std::error_code ec;
  // The error_code overload makes a path that cannot be examined count as missing instead of
  // throwing.
  return !FileName.empty() && std::filesystem::is_regular_file(FileName, ec);
}

bool TEnPsdGraphic::IsValidSignature(std::istream& Stream) { return StartsWith(Stream, "8BPS"); }

void TEnPsdGraphic::LoadFromFile(const std::string& FileName) {
  if (!AdapterFileExists(FileName)) return;
  TRasterFileGraphic::LoadFromFile(FileName);
}

RasterImage TEnPsdGraphic::Decode(std::span<const uint8_t> Data, int) { return DecodePsd(Data); }

}  // namespace trovisk
