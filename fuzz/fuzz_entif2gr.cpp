// Feeds arbitrary files to TEnTif2Graphic (libtiff's RGBA reader): a picture
// or a clean exception, never a crash or a read outside a buffer.

#include <cstddef>
#include <cstdint>
#include <exception>

#include "FuzzInputFile.h"
#include "imaging/EnTif2Gr.h"
#include "imaging/RasterImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  RasterImage::kMaxPixels = int64_t{1} << 22;
  const std::string file = fuzz::WriteInputFile(data, size, ".tif");
  if (file.empty()) return 0;
  try {
    TEnTif2Graphic graphic;
    graphic.LoadFromFile(file);
    if (!graphic.Empty()) {
      volatile uint32_t c = graphic.GetPixel(graphic.Width() - 1, graphic.Height() - 1);
      (void)c;
    }
  } catch (const std::exception&) {
  }
  return 0;
}
