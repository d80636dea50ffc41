// Arbitrary bytes for the AVI reader: the stream search, the index and movi
// walks, and the frame of every position the walk found (motion JPEG frames
// get their Huffman tables; uncompressed ones are decoded).

#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzTry.h"
#include "imaging/EnAviGr.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  RasterImage::kMaxPixels = int64_t{1} << 22;
  const std::span<const uint8_t> bytes(data, size);
  fuzz::Try([&] {
    const AviVideoStream video = ParseAvi(bytes);
    if (!video.Found) return;
    const size_t count = std::min<size_t>(video.Frames.size() + 1, 8);
    for (size_t i = 0; i < count; ++i) fuzz::Try([&] { ExtractAviFrame(bytes, video, static_cast<int>(i)); });
  });
  return 0;
}
