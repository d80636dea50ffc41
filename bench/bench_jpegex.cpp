// TJPEGImage in memory: the eighth-scale preview decode at best speed and the
// lossless turn by 90 degrees of the 12-megapixel photograph.

#include <benchmark/benchmark.h>

#include "imaging/jpegex.h"

using namespace trovisk;

namespace {

const TJPEGImage& Photo() {
  static TJPEGImage* photo = [] {
    auto* p = new TJPEGImage;
    p->LoadFromFile(TROVISK_BENCH_PICTURE);
    return p;
  }();
  return *photo;
}

void EighthFast(benchmark::State& state) {
  for (auto _ : state) {
    TJPEGImage image;
    image.Assign(&Photo());
    image.SetScale(jsEighth);
    image.SetPerformance(jpBestSpeed);
    benchmark::DoNotOptimize(image.Bitmap().Image.constBits());
  }
}

void Rotate90(benchmark::State& state) {
  for (auto _ : state) {
    TJPEGImage image;
    image.Assign(&Photo());
    image.Transform(4);
    benchmark::DoNotOptimize(image.Data().Data.data());
  }
}

}  // namespace

BENCHMARK(EighthFast)->Unit(benchmark::kMillisecond);
BENCHMARK(Rotate90)->Unit(benchmark::kMillisecond);
