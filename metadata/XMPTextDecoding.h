#pragma once
// XMP packets may be written in UTF-8, UTF-16 or UTF-32, in either byte
// order, with or without a byte-order mark. Everything inside reads UTF-8:
// the packet's bytes are decoded here before they are split into lines.

#include <string>
#include <string_view>

namespace trovisk {

enum class TXMPTextEncoding { Utf8, Utf16BE, Utf16LE, Utf32BE, Utf32LE };

// The encoding of a packet's bytes: by its byte-order mark, else by the zero
// bytes beside its first "<" (a packet always starts with markup); UTF-8
// when neither tells another.
TXMPTextEncoding DetectXMPTextEncoding(std::string_view Bytes);

// The packet as UTF-8: UTF-8 text unchanged, other 8-bit text (an old
// program's packet in the Windows code page) read as Windows-1252; UTF-16 and UTF-32 decoded, a
// leading byte-order mark dropped, broken or impossible characters as
// U+FFFD and a partial last character left out.
std::string XMPTextToUtf8(std::string_view Bytes);

}  // namespace trovisk
