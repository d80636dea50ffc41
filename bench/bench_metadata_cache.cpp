// A metadata load answered by the cache against a parse of the same file.
// The cache must stay much cheaper than the parse it saves.

#include <benchmark/benchmark.h>

#include <string>

#include "metadata/uztTif.h"

namespace {

const char* const kFiles[] = {"exiftool/Nikon.nef", "exiftool/CanonRaw.cr2", "exiftool/ExifTool.jpg"};

std::string FileOf(int64_t Index) { return std::string(TROVISK_BENCH_TESTDATA) + "/" + kFiles[Index]; }

void Parse(benchmark::State& State) {
  const std::string file = FileOf(State.range(0));
  for (auto _ : State) {
    trovisk::TTif tif;
    tif.FileName = file;
    tif.UseCache = false;
    benchmark::DoNotOptimize(tif.LoadMetadata());
  }
  State.SetLabel(kFiles[State.range(0)]);
}

void CacheHit(benchmark::State& State) {
  const std::string file = FileOf(State.range(0));
  trovisk::ClearMetadataCache();
  {
    trovisk::TTif warm;
    warm.FileName = file;
    warm.LoadMetadata();
  }
  for (auto _ : State) {
    trovisk::TTif tif;
    tif.FileName = file;
    benchmark::DoNotOptimize(tif.LoadMetadata());
  }
  State.SetLabel(kFiles[State.range(0)]);
}

void StoreAndHit(benchmark::State& State) {
  // A parse that is stored, then answered once: the cost of filling an entry.
  const std::string file = FileOf(State.range(0));
  for (auto _ : State) {
    trovisk::ClearMetadataCache();
    trovisk::TTif tif;
    tif.FileName = file;
    benchmark::DoNotOptimize(tif.LoadMetadata());
  }
  State.SetLabel(kFiles[State.range(0)]);
}

}  // namespace

BENCHMARK(Parse)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(CacheHit)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK(StoreAndHit)->DenseRange(0, 2)->Unit(benchmark::kMicrosecond);
BENCHMARK_MAIN();
