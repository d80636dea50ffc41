#pragma once
// The process-wide pseudo-random generator: uniform integers for effects
// such as noise. Seeded from the system's random source at first use; a
// fixed seed repeats a sequence (tests).

#include <cstddef>
#include <cstdint>

namespace trovisk {

// A uniform integer 0 .. Range - 1; 0 for a Range of 0 or less.
int32_t Random(int32_t Range);

// Out[0 .. Count - 1] become Random(Range) drawn in order, under one lock, so
// a long run costs one lock and no other thread's draws come in between.
void RandomFill(int32_t Range, int32_t* Out, size_t Count);

// Restarts the sequence from Seed.
void SetRandomSeed(uint64_t Seed);

}  // namespace trovisk
