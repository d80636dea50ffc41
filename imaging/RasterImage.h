#pragma once
// The neutral picture the small format readers decode into before it is
// copied into a bitmap container: rows from the top, one byte per index or
// grey sample, three bytes red, green, blue per true-colour pixel. Keeping
// the readers on this plain buffer lets them be fuzzed and tested alone.

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <stdexcept>
#include <string>
#include <vector>

namespace trovisk {

// A file whose content a reader cannot take (bad header, cut short, too large).
class EImageFormatError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

enum class RasterKind { Indexed, Gray8, Rgb24 };

using RgbTriple = std::array<uint8_t, 3>;  // red, green, blue

struct RasterImage {
  int width = 0;
  int height = 0;
  RasterKind kind = RasterKind::Rgb24;
  std::vector<RgbTriple> palette;  // Indexed only, at most 256 entries
  std::vector<uint8_t> pixels;
  // Indexed: the bits an index takes in a file that packs them (1, 4 or 8);
  // 0 leaves it to the palette's size.
  uint8_t indexBits = 0;
  uint16_t xDpi = 0;  // 0: unknown
  uint16_t yDpi = 0;

  // Larger pictures are refused before anything is allocated (the fuzz
  // targets lower it to keep their runs small).
  static inline int64_t kMaxPixels = int64_t{1} << 28;

  int BytesPerPixel() const { return kind == RasterKind::Rgb24 ? 3 : 1; }
  size_t RowBytes() const { return static_cast<size_t>(width) * BytesPerPixel(); }
  uint8_t* Row(int y) { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
  const uint8_t* Row(int y) const { return pixels.data() + static_cast<size_t>(y) * RowBytes(); }
  // Colour of a pixel as 0x00RRGGBB.
  uint32_t PixelRgb(int x, int y) const;

  // Sets the size and kind and allocates zeroed pixels; refuses sizes below 1
  // and above kMaxPixels.
  void Allocate(int w, int h, RasterKind k);
};

// A sample of 0..maxval as an 8-bit value, the way 16-bit image tools reduce
// it: first to the nearest 16-bit value, then down to 8 bits without rounding.
inline uint8_t ReduceToByte(uint32_t value, uint32_t maxval) {
  if (maxval == 255) return static_cast<uint8_t>(value);
  if (value > maxval) value = maxval;
  uint64_t q16 = (uint64_t{65535} * value + maxval / 2) / maxval;
  return static_cast<uint8_t>(q16 * 255 / 65535);
}

// Reads integers from a byte buffer, raising EImageFormatError instead of
// reading past its end.
class ByteCursor {
public:
  explicit ByteCursor(std::span<const uint8_t> data, std::string what) : data_(data), what_(std::move(what)) {}
  size_t Position() const { return pos_; }
  size_t Remaining() const { return data_.size() - pos_; }
  bool AtEnd() const { return pos_ >= data_.size(); }
  void Seek(size_t pos);
  void Skip(size_t count);
  uint8_t U8();
  uint16_t U16LE();
  uint32_t U32LE();
  uint16_t U16BE();
  uint32_t U32BE();
  uint64_t U64BE();
  const uint8_t* Take(size_t count);
  [[noreturn]] void Fail(const std::string& reason) const;

private:
  std::span<const uint8_t> data_;
  std::string what_;
  size_t pos_ = 0;
};

}  // namespace trovisk
