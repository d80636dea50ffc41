// Arbitrary bytes for the Photoshop composite reader: clean exceptions only.

#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzTry.h"
#include "imaging/EnPsdGr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  RasterImage::kMaxPixels = int64_t{1} << 22;
  fuzz::Try([&] { DecodePsd(std::span<const uint8_t>(data, size)); });
  return 0;
}
