// Feeds arbitrary bytes to every small picture reader (and our memory glue
// around libtiff and libpng): clean exceptions only, no crash, no read
// outside the buffer.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <span>
#include <string>

#include "FuzzTry.h"
#include "imaging/EpsCodec.h"
#include "imaging/PcxCodec.h"
#include "imaging/PngCodec.h"
#include "imaging/PnmCodec.h"
#include "imaging/TgaCodec.h"
#include "imaging/TiffCodec.h"

using trovisk::fuzz::Try;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  RasterImage::kMaxPixels = int64_t{1} << 22;
  std::span<const uint8_t> bytes(data, size);
  Try([&] { DecodePnm(bytes); });
  Try([&] { DecodePcx(bytes); });
  Try([&] { DecodeDcx(bytes, DcxPageCount(bytes)); });
  Try([&] { DecodeTga(bytes); });
  Try([&] { DecodeEps(bytes); });
  Try([&] { DecodePng(bytes); });
  Try([&] {
    // What a page decodes to must also write back (packed palettes included).
    RasterImage image = DecodeTiff(bytes, TiffPageCount(bytes) > 1 ? 2 : 1);
    if (image.kind == RasterKind::Indexed) image.indexBits = image.palette.size() <= 2 ? 1 : image.palette.size() <= 16 ? 4 : 8;
    const std::string again = EncodeTiff(image);
    DecodeTiff(std::span<const uint8_t>(reinterpret_cast<const uint8_t*>(again.data()), again.size()));
  });
  return 0;
}
