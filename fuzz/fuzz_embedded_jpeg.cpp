// Searches arbitrary bytes for embedded JPEG pictures, forwards and backwards,
// with and without decoding: every search must end, report a candidate inside
// the stream, and never crash or read outside a buffer.

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <sstream>
#include <string>

#include "imaging/EnJpgGr.h"
#include "imaging/RasterImage.h"
#include "model/uWallSched.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  RasterImage::kMaxPixels = int64_t{1} << 18;  // keeps each run short
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  const int64_t length = static_cast<int64_t>(size);
  for (int pass = 0; pass < 4; ++pass) {
    const bool backwards = pass & 1;
    const bool decode = pass & 2;
    std::istringstream in(bytes);
    TJpegGraphic graphic;
    int64_t start = -1, end = 0;
    const bool found = FindEmbeddedJpeg(in, start, end, decode ? &graphic : nullptr, decode ? 64 : 0,
                                        decode ? 4096 : 0, backwards, -1, -1, 0, "\xFF\xD8\xFF");
    if (found && (start < 0 || end > length || end - start <= 1024)) std::abort();
  }
  return 0;
}
