// Arbitrary bytes for the PaintShop Pro layer reader: clean exceptions only.

#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzTry.h"
#include "imaging/EnPspGr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  RasterImage::kMaxPixels = int64_t{1} << 22;
  fuzz::Try([&] { DecodePsp(std::span<const uint8_t>(data, size)); });
  return 0;
}
