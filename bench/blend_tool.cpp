// trovisk_blend screen BASE.ppm TOP.ppm OUT.ppm OPACITY          (into a result bitmap)
// trovisk_blend screen-into BASE.ppm TOP.ppm OUT.ppm OPACITY     (into the base picture)
// trovisk_blend gradient IN.ppm OUT.ppm
// trovisk_blend gradient-picture WIDTH HEIGHT OUT.ppm
// trovisk_blend shadow IN.ppm OUT.ppm SIZE
// The blends and the drop shadow as whole commands, so the side-by-side
// script can time them like the other tools. The operation's own time goes to
// standard error in milliseconds.

#include <QImage>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <stdexcept>
#include <string>
#include <vector>

#include "BenchPicture.h"
#include "imaging/uAlphaBlender.h"
#include "platform/PixelMemory.h"

using namespace trovisk;

namespace {

// A 24-bit bitmap as binary PPM.
void SaveBitmap(TBitmap& bitmap, const std::string& file) {
  std::FILE* out = std::fopen(file.c_str(), "wb");
  if (!out) throw std::runtime_error("cannot create " + file);
  const QImage& image = bitmap.Handle();
  std::fprintf(out, "P6\n%d %d\n255\n", image.width(), image.height());
  std::vector<uint8_t> row(static_cast<size_t>(image.width()) * 3);
  for (int y = 0; y < image.height(); ++y) {
    std::memcpy(row.data(), image.constScanLine(y), row.size());
    TDibGraphic::SwapRedBlue(row.data(), static_cast<int>(row.size()));
    std::fwrite(row.data(), 1, row.size(), out);
  }
  std::fclose(out);
}

void ToBitmap(TDibGraphic& picture, TBitmap& bitmap) {
  QImage image = NewPixelImage(picture.Width(), picture.Height(), QImage::Format_BGR888);
  for (int y = 0; y < picture.Height(); ++y)
    std::memcpy(image.scanLine(y), picture.GetScanline(y), static_cast<size_t>(picture.Width()) * 3);
  bitmap.Image = image;
}

template <class F>
void Timed(F&& run) {
  auto t0 = std::chrono::steady_clock::now();
  run();
  auto ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
  std::fprintf(stderr, "%.1f\n", ms);
}

// The multiply gradient of the benchmark: the default first colour to white, half-way.
constexpr TColor kColor2 = clWhite;
constexpr int kPercent = 50;

}  // namespace

int main(int argc, char** argv) {
  std::string what = argc > 1 ? argv[1] : "";
  try {
    TBlender blender;
    if (what == "screen" && argc == 6) {
      TDibGraphic base, top;
      bench::LoadPicture(argv[2], base);
      bench::LoadPicture(argv[3], top);
      TBitmap result;
      Timed([&] { blender.Blend(3, &base, &top, result, -1, -1, 7, std::atoi(argv[5])); });
      SaveBitmap(result, argv[4]);
    } else if (what == "screen-into" && argc == 6) {
      TDibGraphic base, top;
      bench::LoadPicture(argv[2], base);
      bench::LoadPicture(argv[3], top);
      Timed([&] { blender.BlendInto(3, &base, &top, &base, -1, -1, 7, std::atoi(argv[5])); });
      bench::SavePpm(base, argv[4]);
    } else if (what == "gradient" && argc == 4) {
      TDibGraphic picture;
      bench::LoadPicture(argv[2], picture);
      Timed([&] { blender.ApplyGradient(&picture, &picture, clNone, kColor2, 0, kPercent); });
      bench::SavePpm(picture, argv[3]);
    } else if (what == "gradient-picture" && argc == 5) {
      TBitmap gradient;
      gradient.SetPixelFormat(TPixelFormat::pf24bit);
      gradient.SetSize(std::atoi(argv[2]), std::atoi(argv[3]));
      blender.DrawGradient(gradient.Canvas(), RGBColor(97, 148, 231), kColor2,
                           TRect{0, 0, gradient.Width(), gradient.Height()}, 0, kPercent);
      gradient.Canvas().Flush();
      SaveBitmap(gradient, argv[4]);
    } else if (what == "shadow" && argc == 5) {
      TDibGraphic picture;
      bench::LoadPicture(argv[2], picture);
      TBitmap image, result;
      ToBitmap(picture, image);
      Timed([&] {
        TFeathering().AddDropShadow(image, &result, frAdditive, spOuter, wdSE, clBlack, clWhite, std::atoi(argv[4]));
      });
      SaveBitmap(result, argv[3]);
    } else {
      std::fprintf(stderr,
                   "usage: %s screen|screen-into BASE TOP OUT OPACITY | gradient IN OUT | gradient-picture W H OUT "
                   "| shadow IN OUT SIZE\n",
                   argv[0]);
      return 2;
    }
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
