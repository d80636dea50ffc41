#pragma once
// The filters the benchmarks time: the 3 x 3 blur preset, a 7 x 7 kernel
// (binomial, 4096 in all) and a 7 x 7 box (divisor 49, which takes the
// floating division), the automatic levels and the gaussian blur at radius 2
// and 10.

#include <memory>
#include <string>

#include "imaging/EnConvolution.h"
#include "imaging/XqvEnTransf.h"

namespace trovisk::bench {

// "blur", "gauss7", "box7", "autolevels", "gblur2" or "gblur10"; none for
// any other name.
std::unique_ptr<TImageTransform> MakeFilter(const std::string& Name);

// The kernel of "gauss7" or "box7" as rows of text for the other tools.
std::string KernelText(const std::string& Name, char Separator);

}  // namespace trovisk::bench
