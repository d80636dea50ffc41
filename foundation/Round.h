#pragma once
// The one place that fixes how floating values become integers.
// Round halves to even (stored files and computed sizes depend on it),
// Trunc drops the fraction, MulDiv rounds halves away from zero.

#include <cmath>
#include <cstdint>

namespace trovisk {

namespace detail {
// The integer of an already integral double; beyond 64 bits it saturates and
// NaN gives 0, so no conversion is ever undefined.
inline int64_t SaturatingInt64(double integral) {
  if (std::isnan(integral)) return 0;
  if (integral >= 9223372036854775807.0) return INT64_MAX;
  if (integral <= -9223372036854775808.0) return INT64_MIN;
  return static_cast<int64_t>(integral);
}
}  // namespace detail

// Nearest integer; an exact half goes to the even neighbour (2.5 -> 2, 3.5 -> 4, -2.5 -> -2).
inline int64_t Round(double value) { return detail::SaturatingInt64(std::nearbyint(value)); }

// Integer part, towards zero (-2.7 -> -2).
inline int64_t Trunc(double value) { return detail::SaturatingInt64(std::trunc(value)); }

// Number * Numerator / Denominator with a 64-bit intermediate, rounded half away
// from zero. A zero denominator or a result outside 32 bits gives -1.
inline int32_t MulDiv(int32_t number, int32_t numerator, int32_t denominator) {
  if (denominator == 0) return -1;
  int64_t product = static_cast<int64_t>(number) * numerator;
  int64_t d = denominator;
  bool negative = (product < 0) != (d < 0);
  uint64_t p = product < 0 ? static_cast<uint64_t>(-product) : static_cast<uint64_t>(product);
  uint64_t q = d < 0 ? static_cast<uint64_t>(-d) : static_cast<uint64_t>(d);
  uint64_t r = (p + q / 2) / q;
  if (r > static_cast<uint64_t>(INT32_MAX) + (negative ? 1u : 0u)) return -1;
  int64_t result = negative ? -static_cast<int64_t>(r) : static_cast<int64_t>(r);
  return static_cast<int32_t>(result);
}

}  // namespace trovisk
