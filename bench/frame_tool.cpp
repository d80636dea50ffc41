// trovisk_frame solid IN.ppm OUT.ppm     (a 30-pixel border in 0x808080)
// trovisk_frame shadow IN.ppm OUT.ppm    (the same with the 2 % drop shadow of the built-in designs)
// One frame layer drawn around a picture as a whole command, so the
// side-by-side script can time it like the other tools. The layer's own time
// goes to standard error in milliseconds.

#include <chrono>
#include <cstdio>
#include <exception>
#include <string>

#include "BenchPicture.h"
#include "model/uWallSchedFramer.h"

using namespace trovisk;

int main(int argc, char** argv) {
  const std::string what = argc > 1 ? argv[1] : "";
  if (argc != 4 || (what != "solid" && what != "shadow")) {
    std::fprintf(stderr, "usage: %s solid|shadow IN.ppm OUT.ppm\n", argv[0]);
    return 2;
  }
  try {
    TDibGraphic picture;
    bench::LoadPicture(argv[2], picture);
    TOwned<TBaseFramer> layer = Make<TBaseFramer>();
    layer->FrameSize = 30;
    layer->FrameUnit = fuPixels;
    layer->FrameColor = 0x808080;
    if (what == "shadow") {
      layer->DropShadow = true;
      layer->ShadowSize = 2;
      layer->ShadowUnit = fuPercent;
      layer->ShadowColor = 0x808080;
      layer->ShadowBackColor = 0xE8E8E8;
    }
    TBitmap result;
    const auto t0 = std::chrono::steady_clock::now();
    layer->FrameImage(&picture, result, fmNormal, 0, nullptr);
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "%.1f\n", ms);
    TDibGraphic out;
    out.Assign(&result);
    bench::SavePpm(out, argv[3]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
