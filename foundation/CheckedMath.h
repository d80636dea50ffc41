#pragma once
// Size arithmetic on numbers that come from files: a result that does not
// fit is refused instead of wrapping around.

#include <cstdint>

namespace trovisk {

// A + B when it neither overflows nor goes below 0; false otherwise.
inline bool CheckedAdd(int64_t A, int64_t B, int64_t& Sum) {
  if (__builtin_add_overflow(A, B, &Sum)) return false;
  return Sum >= 0;
}

// A * B when it neither overflows nor goes below 0; false otherwise.
inline bool CheckedMul(int64_t A, int64_t B, int64_t& Product) {
  if (__builtin_mul_overflow(A, B, &Product)) return false;
  return Product >= 0;
}

}  // namespace trovisk
