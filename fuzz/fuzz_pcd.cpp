// Arbitrary bytes for the Photo CD reader: as they are, and, for inputs that
// begin with "B", as the header of a file long enough to hold the Base image
// (the rest of the input fills the image), so the colour conversion and the
// turns are reached too. That decode is slow: other inputs skip it.

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <span>
#include <vector>

#include "FuzzTry.h"
#include "imaging/EnPcdGr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  fuzz::Try([&] { DecodePcd(std::span<const uint8_t>(data, size)); });
  constexpr size_t kHeader = 0x1000, kFull = 0x30000 + 768 * 512 * 3 / 2;
  if (size <= kHeader || data[0] != 'B') return 0;
  // Filled by whole blocks: a loop over its 800 KB byte by byte cost most of a run.
  static std::vector<uint8_t> file(kFull);
  std::memcpy(file.data(), data, kHeader);
  std::fill(file.begin() + kHeader, file.begin() + 0x30000, uint8_t{0});
  std::memcpy(file.data() + 0x800, "PCD_IPI", 7);
  uint8_t* image = file.data() + 0x30000;
  const size_t imageSize = kFull - 0x30000;
  size_t filled = std::min(size - kHeader, imageSize);
  std::memcpy(image, data + kHeader, filled);
  for (; filled < imageSize; filled *= 2) std::memcpy(image + filled, image, std::min(filled, imageSize - filled));
  fuzz::Try([&] { DecodePcd(file); });
  return 0;
}
