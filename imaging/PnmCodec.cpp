/*
 * Reads the six portable anymap forms, text and binary, into a RasterImage and writes the binary
 * ones. PnmReader goes through the bytes once with a ByteCursor: type digit, sizes, maximum value,
 * then samples. Bitmaps become indexed pictures with black at 0 and white at 1, the reverse of the
 * file's bits, and the encoder turns them back.
 */
#include "imaging/PnmCodec.h"

#include <cctype>

namespace trovisk {

namespace {

class PnmReader {
public:
  explicit PnmReader(std::span<const uint8_t> data) : cur_(data, "PNM") {}

  RasterImage Read() {
    if (cur_.U8() != 'P') cur_.Fail("not a portable anymap");
    int kind = cur_.U8() - '0';
    if (kind < 1 || kind > 6) cur_.Fail("unsupported portable anymap type");
    // The two declarators are evaluated in order, so width is read before height.
    uint32_t width = Number(), height = Number();
    uint32_t maxval = 1;
    if (kind != 1 && kind != 4) {
      maxval = Number();
      if (maxval < 1 || maxval > 65535) cur_.Fail("invalid maximum value");
    }
    if (width < 1 || height < 1 || width > 1u << 30 || height > 1u << 30) cur_.Fail("invalid dimensions");
    // One whitespace byte ends the header of the binary forms.
    if (kind >= 4) cur_.U8();
    RasterImage image;
    int channels = (kind == 3 || kind == 6) ? 3 : 1;
    // Binary data must be there before anything is allocated.
    if (kind >= 4) {
      // Bitmap rows are padded to whole bytes: 10 pixels take 2. Samples take two bytes once
      // maxval exceeds 255, so 10 colour pixels then take 60.
      uint64_t rowBytes = kind == 4 ? (width + 7) / 8 : uint64_t{width} * channels * (maxval > 255 ? 2 : 1);
      if (rowBytes * height > cur_.Remaining()) cur_.Fail("unexpected end of file");
    } else if (uint64_t{width} * height > cur_.Remaining()) {
      // Text needs at least one character per pixel, so fewer bytes than pixels means the data is
      // cut short. This is only a lower bound; the reads below still check for the end.
      cur_.Fail("unexpected end of file");
    }
    if (kind == 1 || kind == 4) {
      image.Allocate(static_cast<int>(width), static_cast<int>(height), RasterKind::Indexed);
      image.palette = {RgbTriple{0, 0, 0}, RgbTriple{255, 255, 255}};
    } else {
      image.Allocate(static_cast<int>(width), static_cast<int>(height), channels == 3 ? RasterKind::Rgb24 : RasterKind::Gray8);
    }
    for (uint32_t y = 0; y < height; ++y) {
      uint8_t* row = image.Row(static_cast<int>(y));
      if (kind == 4) {
        const uint8_t* bits = cur_.Take((width + 7) / 8);
        // The leftmost pixel is the highest bit: x = 10 reads byte 1, bit 5.
        for (uint32_t x = 0; x < width; ++x) row[x] = ((bits[x / 8] >> (7 - x % 8)) & 1) ? 0 : 1;
      } else if (kind == 1) {
        for (uint32_t x = 0; x < width; ++x) row[x] = Bit() ? 0 : 1;
      } else {
        for (uint32_t i = 0; i < width * channels; ++i) {
          uint32_t v;
          if (kind <= 3) v = Number();
          else if (maxval > 255) { const uint8_t* p = cur_.Take(2); v = (uint32_t{p[0]} << 8) | p[1]; }
          else v = cur_.U8();
          // Scales to the full range: with maxval 15, a sample of 7 becomes 119.
          row[i] = ReduceToByte(v, maxval);
        }
      }
    }
    return image;
  }

private:
  void SkipSpace() {
    while (!cur_.AtEnd()) {
      uint8_t c = Peek();
      if (c == '#') {
        // A comment runs through its newline and may stand before any number or text bit, since
        // both readers skip space first.
        while (!cur_.AtEnd() && cur_.U8() != '\n') {}
      } else if (std::isspace(c)) {
        cur_.U8();
      } else {
        break;
      }
    }
  }
  // Callers check AtEnd first, as U8 fails at the end of the data.
  uint8_t Peek() {
    size_t pos = cur_.Position();
    uint8_t c = cur_.U8();
    cur_.Seek(pos);
    return c;
  }
  // Stops at the first non-digit without consuming it, which is why Read takes one more byte
  // before binary data.
  uint32_t Number() {
    SkipSpace();
    if (cur_.AtEnd() || !std::isdigit(Peek())) cur_.Fail("number expected");
    uint64_t v = 0;
    while (!cur_.AtEnd() && std::isdigit(Peek())) {
      v = v * 10 + (cur_.U8() - '0');
      // Checked after each digit, so the 64-bit value cannot overflow; 4294967295 passes,
      // 4294967296 fails.
      if (v > 0xFFFFFFFFu) cur_.Fail("number too large");
    }
    return static_cast<uint32_t>(v);
  }
  // Takes a single digit, so bits may be written without spaces, as in 1011.
  bool Bit() {
    SkipSpace();
    uint8_t c = cur_.U8();
    if (c != '0' && c != '1') cur_.Fail("bit expected");
    return c == '1';
  }

  ByteCursor cur_;
};

// The order counts: a palette with white first is not matched and is written as P6.
bool IsBlackWhite(const RasterImage& image) {
  return image.kind == RasterKind::Indexed && image.palette.size() == 2 && image.palette[0] == RgbTriple{0, 0, 0} &&
         image.palette[1] == RgbTriple{255, 255, 255};
}

}  // namespace

RasterImage DecodePnm(std::span<const uint8_t> data) { return PnmReader(data).Read(); }

std::string EncodePnm(const RasterImage& image) {
  std::string out;
  const std::string size = std::to_string(image.width) + " " + std::to_string(image.height) + "\n";
  if (IsBlackWhite(image)) {
    out = "P4\n" + size;
    for (int y = 0; y < image.height; ++y) {
      const uint8_t* row = image.Row(y);
      // Starts all white, with zero padding; index 0 sets its bit. At width 10, a black pixel at x
      // = 9 sets 0x40 in the second byte.
      std::string bits((image.width + 7) / 8, '\0');
      for (int x = 0; x < image.width; ++x)
        if (row[x] == 0) bits[x / 8] = static_cast<char>(bits[x / 8] | (0x80 >> (x % 8)));
      out += bits;
    }
  } else if (image.kind == RasterKind::Gray8) {
    out = "P5\n" + size + "255\n";
    out.append(reinterpret_cast<const char*>(image.pixels.data()), image.pixels.size());
  } else {
    out = "P6\n" + size + "255\n";
    out.reserve(out.size() + static_cast<size_t>(image.width) * image.height * 3);
    for (int y = 0; y < image.height; ++y)
      for (int x = 0; x < image.width; ++x) {
        uint32_t c = image.PixelRgb(x, y);
        out += static_cast<char>(c >> 16);
        out += static_cast<char>(c >> 8);
        out += static_cast<char>(c);
      }
  }
  return out;
}

}  // namespace trovisk
