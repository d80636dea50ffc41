// trovisk_resize IN OUT.ppm LONGEST [lanczos3|bspline|smart]
// The main window's resize of the longest side, as one command, so the
// side-by-side script can time it like the other tools. Prints "ms=" and the
// milliseconds of the transform itself.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "BenchPicture.h"
#include "imaging/EnTransf.h"

using namespace trovisk;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s IN OUT.ppm LONGEST [lanczos3|bspline|smart]\n", argv[0]);
    return 2;
  }
  try {
    TDibGraphic picture;
    bench::LoadPicture(argv[1], picture);
    int longest = std::atoi(argv[3]);
    std::string method = argc > 4 ? argv[4] : "lanczos3";
    TResizeTransform resize;
    int w = picture.Width(), h = picture.Height();
    resize.Width = w >= h ? longest : static_cast<int>(static_cast<int64_t>(w) * longest / h);
    resize.Height = w >= h ? static_cast<int>(static_cast<int64_t>(h) * longest / w) : longest;
    resize.Interpolated = method != "smart";
    resize.Filter = method == "bspline" ? ifBSpline : ifLanczos3;
    const auto start = std::chrono::steady_clock::now();
    resize.Apply(&picture);
    std::printf("ms=%.3f\n", std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    bench::SavePpm(picture, argv[2]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
