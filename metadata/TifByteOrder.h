#pragma once
// Moving integers and byte blocks between streams and memory in a file's
// byte order. Memory always holds little-endian values; a Motorola stream
// holds them big-endian, so its bytes are reversed on the way in and out.
// Integers travel as 32-bit values: 2- and 1-byte reads are zero-extended,
// writes take the low bytes. Bytes missing at the end of a stream read as zero.
//
// The stream routines work on any stream type with
//   int64_t Read(void* Buffer, int64_t Count)         (bytes read)
//   int64_t Write(const void* Buffer, int64_t Count)  (bytes written)
// and the whole-stream conversions also need
//   int64_t Size() and void Seek(int64_t Position)    (from the start).

#include <concepts>
#include <cstdint>
#include <cstring>
#include <vector>

namespace trovisk {

enum TTifByteOrder { tboUnknown, tboIntel, tboMotorola };

template <class S>
concept TifReadStream = requires(S& s, void* p, int64_t n) {
  { s.Read(p, n) } -> std::convertible_to<int64_t>;
};
template <class S>
concept TifWriteStream = requires(S& s, const void* p, int64_t n) {
  { s.Write(p, n) } -> std::convertible_to<int64_t>;
};
template <class S>
concept TifMemoryStream = TifReadStream<S> && TifWriteStream<S> && requires(S& s, int64_t n) {
  { s.Size() } -> std::convertible_to<int64_t>;
  s.Seek(n);
};

// Reverses Count bytes in place (the middle byte of an odd count stays).
void ReverseBytes(void* Buffer, int64_t Count);

// The byte work of the whole-stream conversions, on a block in memory.
// SwapByteOrderInPlace: only for Motorola; each element of ElementSize bytes
// (a shorter last piece too) is reversed, or with ElementSize 0 or below the
// whole block. ReverseElementsInPlace: the order of the elements is reversed,
// their bytes kept; a shorter last piece stays last. ElementSize 0 or below
// changes nothing.
void SwapByteOrderInPlace(uint8_t* Data, int64_t Size, TTifByteOrder ByteOrder, int64_t ElementSize);
void ReverseElementsInPlace(uint8_t* Data, int64_t Size, int64_t ElementSize);

// Reads up to Count bytes; for Motorola reverses the bytes actually read.
template <TifReadStream S>
int64_t ReadTifBytes(S& Stream, void* Buffer, TTifByteOrder ByteOrder, int64_t Count) {
  if (Count <= 0) return 0;
  int64_t read = static_cast<int64_t>(Stream.Read(Buffer, Count));
  if (read < 0) read = 0;
  if (ByteOrder == tboMotorola) ReverseBytes(Buffer, read);
  return read;
}

// For Motorola reverses Count bytes of the caller's buffer in place, then writes them.
template <TifWriteStream S>
int64_t WriteTifBytes(S& Stream, void* Buffer, TTifByteOrder ByteOrder, int64_t Count) {
  if (Count <= 0) return 0;
  if (ByteOrder == tboMotorola) ReverseBytes(Buffer, Count);
  return static_cast<int64_t>(Stream.Write(Buffer, Count));
}

namespace detail {
template <TifReadStream S>
uint32_t ReadTifUnsigned(S& Stream, TTifByteOrder ByteOrder, int size) {
  uint8_t b[4] = {0, 0, 0, 0};
  ReadTifBytes(Stream, b, ByteOrder, size);
  return static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 | static_cast<uint32_t>(b[2]) << 16 |
         static_cast<uint32_t>(b[3]) << 24;
}
template <TifWriteStream S>
void WriteTifUnsigned(S& Stream, uint32_t Value, TTifByteOrder ByteOrder, int size) {
  uint8_t b[4] = {static_cast<uint8_t>(Value), static_cast<uint8_t>(Value >> 8), static_cast<uint8_t>(Value >> 16),
                  static_cast<uint8_t>(Value >> 24)};
  WriteTifBytes(Stream, b, ByteOrder, size);
}
}  // namespace detail

template <TifReadStream S>
void ReadTifLong(S& Stream, uint32_t& Value, TTifByteOrder ByteOrder) {
  Value = detail::ReadTifUnsigned(Stream, ByteOrder, 4);
}
template <TifWriteStream S>
void WriteTifLong(S& Stream, uint32_t Value, TTifByteOrder ByteOrder) {
  detail::WriteTifUnsigned(Stream, Value, ByteOrder, 4);
}
template <TifReadStream S>
void ReadTifShort(S& Stream, uint32_t& Value, TTifByteOrder ByteOrder) {
  Value = detail::ReadTifUnsigned(Stream, ByteOrder, 2);
}
template <TifWriteStream S>
void WriteTifShort(S& Stream, uint32_t Value, TTifByteOrder ByteOrder) {
  detail::WriteTifUnsigned(Stream, Value, ByteOrder, 2);
}
template <TifReadStream S>
void ReadTifByte(S& Stream, uint32_t& Value, TTifByteOrder ByteOrder) {
  Value = detail::ReadTifUnsigned(Stream, ByteOrder, 1);
}
template <TifWriteStream S>
void WriteTifByte(S& Stream, uint32_t Value, TTifByteOrder ByteOrder) {
  detail::WriteTifUnsigned(Stream, Value, ByteOrder, 1);
}

namespace detail {
template <TifMemoryStream S>
std::vector<uint8_t> ReadWholeStream(S& Stream) {
  const int64_t size = static_cast<int64_t>(Stream.Size());
  std::vector<uint8_t> bytes(size > 0 ? static_cast<size_t>(size) : 0);
  Stream.Seek(0);
  if (!bytes.empty()) {
    int64_t read = static_cast<int64_t>(Stream.Read(bytes.data(), static_cast<int64_t>(bytes.size())));
    if (read < static_cast<int64_t>(bytes.size())) std::memset(bytes.data() + (read > 0 ? read : 0), 0, bytes.size() - (read > 0 ? read : 0));
  }
  return bytes;
}
template <TifMemoryStream S>
void RewriteWholeStream(S& Stream, const std::vector<uint8_t>& bytes) {
  Stream.Seek(0);
  if (!bytes.empty()) Stream.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
}
}  // namespace detail

// Converts a whole memory stream to or from Motorola order (see
// SwapByteOrderInPlace) and gives its size. The position afterwards is not
// defined: callers set it before reading.
template <TifMemoryStream S>
int64_t SwapStreamByteOrder(S& Stream, TTifByteOrder ByteOrder, int64_t ElementSize) {
  if (ByteOrder == tboMotorola) {
    std::vector<uint8_t> bytes = detail::ReadWholeStream(Stream);
    SwapByteOrderInPlace(bytes.data(), static_cast<int64_t>(bytes.size()), ByteOrder, ElementSize);
    detail::RewriteWholeStream(Stream, bytes);
  }
  return static_cast<int64_t>(Stream.Size());
}

// Reverses the order of the elements of a memory stream and gives its size.
template <TifMemoryStream S>
int64_t ReverseStreamElements(S& Stream, int64_t ElementSize) {
  if (ElementSize > 0) {
    std::vector<uint8_t> bytes = detail::ReadWholeStream(Stream);
    ReverseElementsInPlace(bytes.data(), static_cast<int64_t>(bytes.size()), ElementSize);
    detail::RewriteWholeStream(Stream, bytes);
  }
  return static_cast<int64_t>(Stream.Size());
}

}  // namespace trovisk
