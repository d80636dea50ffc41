#pragma once
// The Exif block (the TIFF structure after "Exif\0\0") of a JPEG file's first
// APP1 segment, found by a plain marker walk; empty when there is none.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace trovisk::test {

inline std::vector<uint8_t> ExifBlock(const std::string& bytes) {
  for (size_t pos = 2; pos + 4 <= bytes.size();) {
    if (static_cast<uint8_t>(bytes[pos]) != 0xFF) return {};
    const uint8_t marker = static_cast<uint8_t>(bytes[pos + 1]);
    const size_t length = static_cast<uint8_t>(bytes[pos + 2]) << 8 | static_cast<uint8_t>(bytes[pos + 3]);
    if (marker == 0xDA || length < 2 || pos + 2 + length > bytes.size()) return {};
    if (marker == 0xE1 && length > 8 && bytes.compare(pos + 4, 6, std::string("Exif\0\0", 6)) == 0)
      return std::vector<uint8_t>(bytes.begin() + static_cast<std::ptrdiff_t>(pos + 10),
                                  bytes.begin() + static_cast<std::ptrdiff_t>(pos + 2 + length));
    pos += 2 + length;
  }
  return {};
}

}  // namespace trovisk::test
