// The main road: a 12-megapixel photograph resized to 1600 pixels on its
// longest side, with the three methods of the main window.

#include <benchmark/benchmark.h>

#include "BenchPicture.h"
#include "imaging/EnTransf.h"

using namespace trovisk;

namespace {

void Resize(benchmark::State& state, bool interpolated, TInterpolationFilter filter) {
  const TDibGraphic& photo = bench::KeptJpeg(TROVISK_BENCH_PICTURE);
  // Set before the loop and put back to 0 after it, since the setting is not tied to this
  // benchmark's transform.
  SetResampleThreadCount(static_cast<int>(state.range(0)));
  TResizeTransform t;
  t.Width = 1600;
  // Keeps the proportions, rounding down: 4000 x 3000 gives 3000 * 1600 / 4000 = 1200. The width
  // is fixed at 1600, so that is the longest side only for a picture at least as wide as it is
  // high.
  t.Height = static_cast<int>(static_cast<int64_t>(photo.Height()) * 1600 / photo.Width());
  t.Interpolated = interpolated;
  t.Filter = filter;
  TDibGraphic dest;
  for (auto _ : state) {
    t.ApplyOnDest(const_cast<TDibGraphic*>(&photo), &dest);
    benchmark::DoNotOptimize(dest.Bits);
  }
  SetResampleThreadCount(0);
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(photo.Width()) * photo.Height() / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

void Lanczos3(benchmark::State& s) { Resize(s, true, ifLanczos3); }
void BSpline(benchmark::State& s) { Resize(s, true, ifBSpline); }
// The one method with Interpolated off; the filter is passed only because Resize needs a value.
void Smart(benchmark::State& s) { Resize(s, false, ifTriangle); }

// Argument: threads (0 = one per core).
BENCHMARK(Lanczos3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BSpline)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Smart)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

// Supplies main, which runs the benchmarks registered in the whole program, so only one source
// file linked into it may have this line.
BENCHMARK_MAIN();
