// The filters alone on the decoded 12-megapixel photograph: the 3 x 3 blur,
// the 7 x 7 kernels, the automatic levels and the gaussian blur.

#include <benchmark/benchmark.h>

#include "BenchFilters.h"
#include "BenchPicture.h"
#include "imaging/ParallelRows.h"

using namespace trovisk;

namespace {

// Times one named filter on the shared photograph. The picture is decoded and the filter built
// before the loop, so neither counts.
void Filter(benchmark::State& state, const char* name) {
  const TDibGraphic& photo = bench::KeptJpeg(TROVISK_BENCH_PICTURE);
  SetTransformThreadCount(static_cast<int>(state.range(0)));
  std::unique_ptr<TImageTransform> filter = bench::MakeFilter(name);
  TDibGraphic dest;
  for (auto _ : state) {
    // ApplyOnDest takes a pointer without const, but the kept picture serves the later benchmarks
    // too, so a filter run here must leave its source alone.
    filter->ApplyOnDest(const_cast<TDibGraphic*>(&photo), &dest);
    benchmark::DoNotOptimize(dest.Bits);
  }
  // The thread count outlives this function, so it goes back to the default for whatever runs
  // next.
  SetTransformThreadCount(0);
  // The pixels of one pass, which the library multiplies by the passes and divides by the time: 12
  // Mpixel in 10 ms shows as 1200.
  state.counters["Mpixel/s"] = benchmark::Counter(static_cast<double>(photo.Width()) * photo.Height() / 1e6,
                                                  benchmark::Counter::kIsIterationInvariantRate);
}

// The names must be ones MakeFilter knows, as Filter uses its result without a null check.
void Blur3x3(benchmark::State& s) { Filter(s, "blur"); }
void Gauss7x7(benchmark::State& s) { Filter(s, "gauss7"); }
void Box7x7(benchmark::State& s) { Filter(s, "box7"); }
void AutoLevels(benchmark::State& s) { Filter(s, "autolevels"); }
void GaussianBlur2(benchmark::State& s) { Filter(s, "gblur2"); }
void GaussianBlur10(benchmark::State& s) { Filter(s, "gblur10"); }

// Argument: threads (0 = one per core).
BENCHMARK(Blur3x3)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
// Wall-clock time is measured because the main thread's CPU time would miss work done on other
// threads.
BENCHMARK(Gauss7x7)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Box7x7)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(AutoLevels)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GaussianBlur2)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GaussianBlur10)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
