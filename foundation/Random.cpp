/*
 * One generator, shared by the whole process, sits behind a mutex. The first call of any of the
 * three functions creates and seeds it, and each holds the lock while it uses the state.
 */
#include "foundation/Random.h"

#include <mutex>
#include <random>

namespace trovisk {

namespace {

// splitmix64: tiny state, fast, and good enough for visual noise.
struct Generator {
  uint64_t State;
  Generator() {
    std::random_device source;
    State = (static_cast<uint64_t>(source()) << 32) ^ source();
  }
  uint64_t Next() {
    uint64_t z = (State += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
  }
  // The top 32 bits scaled to the range: uniform to within 2^-32.
  int32_t Below(int32_t Range) {
    // Next() >> 32 is below 2^32, so the shifted product stays below Range: with Range 10, a draw
    // of 0x80000000 gives 5. The product fits 64 bits, as Range is below 2^31.
    return Range <= 0 ? 0 : static_cast<int32_t>(((Next() >> 32) * static_cast<uint64_t>(Range)) >> 32);
  }
};

std::mutex& Lock() {
  static std::mutex lock;
  return lock;
}

Generator& TheGenerator() {
  static Generator generator;
  return generator;
}

}  // namespace

int32_t Random(int32_t Range) {
  std::lock_guard guard(Lock());
  return TheGenerator().Below(Range);
}

void RandomFill(int32_t Range, int32_t* Out, size_t Count) {
  std::lock_guard guard(Lock());
  Generator& g = TheGenerator();
  for (size_t i = 0; i < Count; ++i) Out[i] = g.Below(Range);
}

void SetRandomSeed(uint64_t Seed) {
  std::lock_guard guard(Lock());
  TheGenerator().State = Seed;
}

}  // namespace trovisk
