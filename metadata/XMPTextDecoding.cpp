/*
 * Turns the raw bytes of an XMP packet into UTF-8 text. Detection looks for a byte-order mark,
 * then at the zero bytes around the first "<"; the decoder then walks units of two or four bytes,
 * or puts 8-bit text through a validity test. Both steps check bounds on each byte they read, so
 * short input is not read past its end.
 */
#include "metadata/XMPTextDecoding.h"

#include <cstdint>

#include "foundation/omPublicText.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

namespace {

uint8_t At(std::string_view b, size_t i) { return i < b.size() ? static_cast<uint8_t>(b[i]) : 0xFF; }

bool Zero(std::string_view b, size_t from, size_t count) {
  for (size_t k = 0; k < count; ++k)
    if (from + k >= b.size() || b[from + k] != '\0') return false;
  return true;
}

}  // namespace

TXMPTextEncoding DetectXMPTextEncoding(std::string_view b) {
  if (b.size() >= 4 && Zero(b, 0, 2) && At(b, 2) == 0xFE && At(b, 3) == 0xFF) return TXMPTextEncoding::Utf32BE;
  // Must come before the UTF-16 tests: FF FE 00 00 also begins with the UTF-16 little-endian mark
  // FF FE.
  if (b.size() >= 4 && At(b, 0) == 0xFF && At(b, 1) == 0xFE && Zero(b, 2, 2)) return TXMPTextEncoding::Utf32LE;
  // Without the size test a lone FE would match, because At gives FF past the end.
  if (b.size() >= 2 && At(b, 0) == 0xFE && At(b, 1) == 0xFF) return TXMPTextEncoding::Utf16BE;
  if (b.size() >= 2 && At(b, 0) == 0xFF && At(b, 1) == 0xFE) return TXMPTextEncoding::Utf16LE;
  const size_t lt = b.find('<');
  if (lt == std::string_view::npos) return TXMPTextEncoding::Utf8;
  // "<" and the character after it, each a code unit with zero high bytes
  // at the unit's alignment; zero padding before UTF-8 text matches none.
  if (lt % 4 == 3 && Zero(b, lt - 3, 3) && Zero(b, lt + 1, 3)) return TXMPTextEncoding::Utf32BE;
  if (lt % 4 == 0 && Zero(b, lt + 1, 3) && At(b, lt + 4) != 0 && Zero(b, lt + 5, 3)) return TXMPTextEncoding::Utf32LE;
  // The 16-bit tests come last because UTF-32 text passes them too: in 00 00 00 3C 00 00 00 3F the
  // "<" is at 3 with a zero on either side.
  if (lt % 2 == 1 && Zero(b, lt - 1, 1) && Zero(b, lt + 1, 1)) return TXMPTextEncoding::Utf16BE;
  if (lt % 2 == 0 && Zero(b, lt + 1, 1) && Zero(b, lt + 3, 1)) return TXMPTextEncoding::Utf16LE;
  return TXMPTextEncoding::Utf8;
}

std::string XMPTextToUtf8(std::string_view b) {
  const TXMPTextEncoding enc = DetectXMPTextEncoding(b);
  if (enc == TXMPTextEncoding::Utf8) return IsValidUtf8(b) ? std::string(b) : Windows1252ToUtf8(b);
  std::string out;
  out.reserve(b.size());
  if (enc == TXMPTextEncoding::Utf16BE || enc == TXMPTextEncoding::Utf16LE) {
    const bool be = enc == TXMPTextEncoding::Utf16BE;
    auto unit = [&](size_t i) -> char32_t {
      return be ? (At(b, i) << 8) | At(b, i + 1) : (At(b, i + 1) << 8) | At(b, i);
    };
    size_t i = 0;
    // unit() follows the detected order, so the mark reads as FEFF in both.
    if (b.size() >= 2 && unit(0) == 0xFEFF) i = 2;
    for (; i + 1 < b.size(); i += 2) {
      char32_t u = unit(i);
      if (u >= 0xD800 && u <= 0xDBFF && i + 3 < b.size()) {
        const char32_t low = unit(i + 2);
        if (low >= 0xDC00 && low <= 0xDFFF) {
          // D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
          AppendUtf8(0x10000 + ((u - 0xD800) << 10) + (low - 0xDC00), out);
          i += 2;
          continue;
        }
      }
      AppendUtf8(u, out);  // a lone surrogate becomes U+FFFD
    }
    return out;
  }
  const bool be = enc == TXMPTextEncoding::Utf32BE;
  auto unit = [&](size_t i) -> char32_t {
    uint32_t v = 0;
    for (int k = 0; k < 4; ++k) v = (v << 8) | At(b, be ? i + k : i + 3 - k);
    return v;
  };
  size_t i = 0;
  if (b.size() >= 4 && unit(0) == 0xFEFF) i = 4;
  for (; i + 3 < b.size(); i += 4) AppendUtf8(unit(i), out);
  return out;
}

}  // namespace trovisk
