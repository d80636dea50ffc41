/*
 * Builds the transforms the benchmarks time, chosen by name, and writes the 7 x 7 kernels out as
 * text. Both jobs take their weights from Coefficient, so the text shows the same kernel the
 * filter runs.
 */
#include "BenchFilters.h"

namespace trovisk::bench {

namespace {

// The weights add up to 64, so their 7 x 7 products add up to 64 * 64 = 4096, the divisor
// MakeFilter sets; the centre is 20 * 20 = 400.
const int kBinomial[7] = {1, 6, 15, 20, 15, 6, 1};

int Coefficient(const std::string& name, int y, int x) { return name == "box7" ? 1 : kBinomial[y] * kBinomial[x]; }

}  // namespace

std::unique_ptr<TImageTransform> MakeFilter(const std::string& Name) {
  if (Name == "blur") return std::make_unique<TBlurTransform>();
  if (Name == "autolevels") return std::make_unique<TAutoLevelTransform>();
  if (Name == "gblur2" || Name == "gblur10") {
    auto t = std::make_unique<TGaussianBlurTransform>();
    t->Radius = Name == "gblur2" ? 2.0 : 10.0;
    return t;
  }
  if (Name != "gauss7" && Name != "box7") return nullptr;
  auto t = std::make_unique<TConvolutionTransformEx>();
  t->FilterSize = 2;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) t->Kernel[y][x] = static_cast<int16_t>(Coefficient(Name, y, x));
  t->Divisor = Name == "box7" ? 49 : 4096;
  return t;
}

std::string KernelText(const std::string& Name, char Separator) {
  std::string out;
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 7; ++x) {
      out += std::to_string(Coefficient(Name, y, x));
      out += x < 6 ? Separator : '\n';
    }
  return out;
}

}  // namespace trovisk::bench
