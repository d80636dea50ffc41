#pragma once
// Not-a-number as the colour helpers use it: the value that stands for an
// undefined hue.

#include <bit>
#include <cstdint>

namespace trovisk {

// True when the exponent bits are all ones and the mantissa is not zero
// (so infinities are numbers here).
bool IsNaN(double Value);

// The not-a-number with every bit but the sign set.
inline constexpr double NaN = std::bit_cast<double>(uint64_t{0x7FFFFFFFFFFFFFFF});

}  // namespace trovisk
