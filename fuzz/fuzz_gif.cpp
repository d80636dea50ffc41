// Feeds arbitrary bytes to the GIF reader and draws the frame a picture
// shows: clean exceptions only, no crash, no read outside the buffer.

#include <cstddef>
#include <cstdint>
#include <span>

#include "FuzzTry.h"
#include "platform/GifImage.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  trovisk::fuzz::Try([&] {
    TGifImage gif = ReadGif(std::span<const uint8_t>(data, size), int64_t{1} << 22);
    RenderGifFrame(gif, GifDisplayFrame(static_cast<int>(gif.Frames.size())));
  });
  return 0;
}
