// Feeds arbitrary bytes to the JPEG decoder: it must end in a clean exception
// or a picture, never a crash, an exit or a read outside its buffers.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <vector>

#include "imaging/JpegCodec.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  try {
    JpegMemoryReader reader(data, size);
    JpegDecoder decoder(reader);
    decoder.ReadHeader();
    JpegColorSpace space = decoder.SourceColorSpace();
    decoder.Start(space == JpegColorSpace::Grayscale ? JpegColorSpace::Grayscale
                  : space == JpegColorSpace::Cmyk || space == JpegColorSpace::Ycck ? JpegColorSpace::Cmyk
                                                                                    : JpegColorSpace::Rgb);
    // Huge dimensions are legal; keep the run small.
    if (int64_t{decoder.OutputWidth()} * decoder.OutputHeight() > (int64_t{1} << 22)) return 0;
    std::vector<uint8_t> row(static_cast<size_t>(decoder.OutputWidth()) * decoder.OutputComponents());
    for (int y = 0; y < decoder.OutputHeight(); ++y) decoder.ReadScanline(row.data());
    decoder.Finish();
  } catch (const std::exception&) {
  }
  return 0;
}
