/*
 * Tests for not-a-number on the raw bits, which holds even under compiler options that assume NaN
 * away.
 */
#include "imaging/IEEE754.h"

namespace trovisk {

bool IsNaN(double Value) {
  const auto bits = std::bit_cast<uint64_t>(Value);
  constexpr uint64_t exponent = 0x7FF0000000000000;
  constexpr uint64_t mantissa = 0x000FFFFFFFFFFFFF;
  return (bits & exponent) == exponent && (bits & mantissa) != 0;
}

}  // namespace trovisk
