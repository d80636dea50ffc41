// Reads arbitrary bytes as a family of camera RAW files for its JPEG preview,
// with or without a minimum size, into a picture and a stream: every load
// must end with a result, never a crash or a read outside the file. The last
// byte picks the family and the minimum, so a run reads the file once.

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
  static const char* const kFamilies[] = {".cr2", ".nef", ".dng", ".pef", ".orf", ".mrw"};
  static const int32_t kMinimums[] = {TQuickLoader::kNoMinimum, 100, 320};
  const unsigned pick = size ? data[size - 1] : 0;
  const std::string file = fuzz::WriteInputFile(data, size, kFamilies[pick % 6]);
  if (file.empty()) return 0;
  TQuickLoader loader;
  loader.MinSize = kMinimums[(pick / 6) % 3];
  TJpegGraphic picture;
  std::ostringstream stream;
  loader.LoadPreview(file, &picture, &stream);
  return 0;
}
