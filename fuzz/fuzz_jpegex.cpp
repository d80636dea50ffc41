// Feeds arbitrary bytes to TJPEGImage: loading, decoding at any scale and
// speed (and in eight bits, grey and pass by pass), any lossless transform
// and compressing what was decoded must end in a picture or a clean
// exception, never a crash, an exit or a read outside a buffer.

#include <cstddef>
#include <cstdint>
#include <exception>
#include <sstream>
#include <string>

#include "FuzzTry.h"
#include "imaging/RasterImage.h"
#include "imaging/jpegex.h"

using trovisk::fuzz::Try;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  RasterImage::kMaxPixels = int64_t{1} << 18;  // keeps each run short
  TJPEGImage::ProgressIntervalMs = 0;          // every progress report is made
  TJPEGImage image;
  try {
    std::istringstream in(std::string(reinterpret_cast<const char*>(data), size));
    image.LoadFromStream(in);
  } catch (const std::exception&) {
    return 0;
  }
  // The last byte picks one decoding (of eight) or one lossless transform
  // (of seven), so a run decodes once.
  const unsigned pick = (size ? data[size - 1] : 0) % 15;
  if (pick < 8) {
    const int scale = static_cast<int>(pick / 2), speed = static_cast<int>(pick % 2);
    Try([&] {
      TJPEGImage copy;
      copy.Assign(&image);
      copy.SetScale(static_cast<TJPEGScale>(scale));
      copy.SetPerformance(speed ? jpBestSpeed : jpBestQuality);
      copy.EightBitOutput = scale == 1;
      copy.GrayOutput = scale == 2 && speed;
      copy.ProgressivePreview = speed == 0;
      (void)copy.Width();
      TBitmap& bitmap = copy.Bitmap();
      if (scale == 3 && speed == 1 && !bitmap.Empty()) {
        TJPEGImage again;
        again.Assign(&bitmap);
        std::ostringstream out;
        again.SaveToStream(out);
      }
    });
  } else {
    const int index = static_cast<int>(pick - 8);
    Try([&] {
      TJPEGImage copy;
      copy.Assign(&image);
      copy.Transform(index);
      if (index == 4) {
        copy.SetScale(jsEighth);
        copy.Bitmap();
      }
    });
  }
  return 0;
}
