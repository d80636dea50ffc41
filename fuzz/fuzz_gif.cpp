// Feeds arbitrary bytes to the GIF reader and draws the frame a picture
// shows, then reads them as the GIF picture class (the first frame and the
// second, written out and read back): clean exceptions only, no crash, no
// read outside the buffer.

#include <cstddef>
#include <cstdint>
#include <span>
#include <sstream>
#include <string>

#include "FuzzTry.h"
#include "imaging/GifPicture.h"
#include "imaging/RasterImage.h"
#include "platform/GifImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  // Small pictures keep the runs fast; the picture class reads within this bound.
  RasterImage::kMaxPixels = int64_t{1} << 18;
  trovisk::fuzz::Try([&] {
    TGifImage gif = ReadGif(std::span<const uint8_t>(data, size), int64_t{1} << 22);
    RenderGifFrame(gif, GifDisplayFrame(static_cast<int>(gif.Frames.size())));
  });
  const std::string bytes(reinterpret_cast<const char*>(data), size);
  for (int index : {1, 2})
    trovisk::fuzz::Try([&] {
      TGIFImage picture;
      picture.ImageToLoad = index;
      std::istringstream in(bytes);
      picture.LoadFromStream(in);
      std::ostringstream out;
      picture.SaveToStream(out);
      std::istringstream again(out.str());
      TGIFImage back;
      back.LoadFromStream(again);
    });
  return 0;
}
