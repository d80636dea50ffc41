#include "metadata/TifByteOrder.h"

#include <algorithm>

namespace trovisk {

void ReverseBytes(void* Buffer, int64_t Count) {
  if (!Buffer || Count <= 1) return;
  uint8_t* p = static_cast<uint8_t*>(Buffer);
  std::reverse(p, p + Count);
}

void SwapByteOrderInPlace(uint8_t* Data, int64_t Size, TTifByteOrder ByteOrder, int64_t ElementSize) {
  if (ByteOrder != tboMotorola || !Data || Size <= 0) return;
  if (ElementSize <= 0) {
    ReverseBytes(Data, Size);
    return;
  }
  for (int64_t pos = 0; pos < Size; pos += ElementSize) ReverseBytes(Data + pos, std::min(ElementSize, Size - pos));
}

void ReverseElementsInPlace(uint8_t* Data, int64_t Size, int64_t ElementSize) {
  if (!Data || ElementSize <= 0 || Size < 2 * ElementSize) return;
  const int64_t count = Size / ElementSize;
  // Reversing all bytes and then each element's bytes again reverses the
  // order of the elements and keeps their bytes.
  ReverseBytes(Data, count * ElementSize);
  for (int64_t i = 0; i < count; ++i) ReverseBytes(Data + i * ElementSize, ElementSize);
}

}  // namespace trovisk
