// Packed DIBs come from the clipboard and from other programs: any bytes must
// load into a picture or raise a clear error, never read past the buffer.

#include <cstdint>
#include <exception>
#include <sstream>
#include <vector>

#include "imaging/EnDiGrph.h"
#include "imaging/RasterImage.h"

using namespace trovisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Small pictures keep the runs fast; the limit is checked all the same.
  RasterImage::kMaxPixels = int64_t{1} << 22;
  std::vector<uint8_t> dib(data, data + size);
  try {
    TDibGraphic g;
    LoadDibFromDIBHandle(&g, dib);
    if (!g.Empty()) {
      volatile uint32_t c = g.GetPixel(g.Width() - 1, g.Height() - 1);
      (void)c;
      std::vector<uint8_t> back = g.CreateDIBHandle();
      std::stringstream bmp;
      SaveDIBHandleToStream(back, bmp);
    }
  } catch (const std::exception&) {
  }
  try {
    std::stringstream bmp;
    SaveDIBHandleToStream(dib, bmp);
  } catch (const std::exception&) {
  }
  return 0;
}
