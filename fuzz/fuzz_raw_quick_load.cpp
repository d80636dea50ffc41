// Reads arbitrary bytes as each family of camera RAW files for its JPEG
// preview, with and without a minimum size, into a picture and a stream:
// every load must end with a result, never a crash or a read outside the file.

#include <cstddef>
#include <cstdint>
#include <sstream>

#include "FuzzInputFile.h"
#include "imaging/EnJpgGr.h"
#include "imaging/RasterImage.h"
#include "imaging/meta/uRAWQuickLoad.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  RasterImage::kMaxPixels = int64_t{1} << 20;  // keeps each run short
  for (const char* ext : {".cr2", ".nef", ".dng", ".pef", ".orf", ".mrw"}) {
    const std::string file = fuzz::WriteInputFile(data, size, ext);
    if (file.empty()) return 0;
    for (int32_t minSize : {TQuickLoader::kNoMinimum, 100, 320}) {
      TQuickLoader loader;
      loader.MinSize = minSize;
      TJpegGraphic picture;
      std::ostringstream stream;
      loader.LoadPreview(file, &picture, &stream);
    }
  }
  return 0;
}
