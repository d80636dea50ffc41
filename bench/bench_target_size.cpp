// The search of the target-size save on the main road's picture: the
// photograph resized to 1600 pixels and encoded at falling quality until it
// fits 300 KB, on one thread and on all cores, every tried quality encoded
// or its size counted.

#include <benchmark/benchmark.h>

#include "BenchPicture.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"
#include "imaging/JpegSizeCounter.h"
#include "metadata/TargetSizeSave.h"

using namespace trovisk;

namespace {

const TJpegGraphic& Resized() {
  static TJpegGraphic* picture = [] {
    TDibGraphic photo;
    bench::LoadJpeg(TROVISK_BENCH_PICTURE, photo);
    TResizeTransform t;
    t.Width = 1600;
    t.Height = static_cast<int>(static_cast<int64_t>(photo.Height()) * 1600 / photo.Width());
    t.Interpolated = true;
    t.Filter = ifLanczos3;
    auto* p = new TJpegGraphic;
    t.ApplyOnDest(&photo, p);
    return p;
  }();
  return *picture;
}

// Argument: threads (0 = one per core).
void TargetSizeSearch(benchmark::State& state) {
  const TJpegGraphic& picture = Resized();
  const int threads = state.range(0) == 0 ? TargetSizeThreadCount() : static_cast<int>(state.range(0));
  std::vector<uint8_t> stream;
  JpegQualitySearch search;
  for (auto _ : state) {
    search = SearchJpegQualityParallel(JpegGraphicEncoder(picture), 300 * 1024, stream, threads);
    benchmark::DoNotOptimize(stream.data());
  }
  state.counters["tries"] = static_cast<double>(search.qualitiesTried.size());
  state.counters["encodings"] = search.encodings;
}

BENCHMARK(TargetSizeSearch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same search as the save makes it: the sizes counted (the counter
// prepared first), only the fitting quality encoded.
void TargetSizeCountedSearch(benchmark::State& state) {
  const TJpegGraphic& picture = Resized();
  const int threads = state.range(0) == 0 ? TargetSizeThreadCount() : static_cast<int>(state.range(0));
  std::vector<uint8_t> stream;
  JpegQualitySearch search;
  for (auto _ : state) {
    JpegSizeCounter counter(picture, threads);
    search = SearchJpegQualityCounted([&counter](int q) { return counter.Size(q); }, JpegPictureEncoder(picture),
                                      300 * 1024, stream, threads);
    benchmark::DoNotOptimize(stream.data());
  }
  state.counters["tries"] = static_cast<double>(search.qualitiesTried.size());
  state.counters["encodings"] = search.encodings;
}
BENCHMARK(TargetSizeCountedSearch)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// The size counter: its preparation (colour, chroma, DCT), and one quality
// counted. Argument: threads (0 = one per core).
void JpegSizeCounterPrepare(benchmark::State& state) {
  const TJpegGraphic& picture = Resized();
  for (auto _ : state) {
    JpegSizeCounter counter(picture, static_cast<int>(state.range(0)));
    benchmark::DoNotOptimize(counter.Usable());
  }
}
BENCHMARK(JpegSizeCounterPrepare)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

void JpegSizeCounterQuality(benchmark::State& state) {
  const TJpegGraphic& picture = Resized();
  JpegSizeCounter counter(picture, static_cast<int>(state.range(0)));
  for (auto _ : state) benchmark::DoNotOptimize(counter.Size(85));
}
BENCHMARK(JpegSizeCounterQuality)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// One encoding by the library at the same quality, for comparison.
void JpegEncodeOnce(benchmark::State& state) {
  const TJpegGraphic& picture = Resized();
  std::vector<uint8_t> stream;
  for (auto _ : state) {
    stream.clear();
    JpegGraphicEncoder(picture)(85, stream);
    benchmark::DoNotOptimize(stream.data());
  }
}
BENCHMARK(JpegEncodeOnce)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
