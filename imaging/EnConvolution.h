#pragma once
// Convolution with a square kernel of 3 x 3, 5 x 5 or 7 x 7 signed
// coefficients, a divisor and a bias, and its preset for the standard blur.
// The result is always true colour; palette and grey pictures are read
// through the pixel getter.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "imaging/EnTransf.h"

namespace trovisk {

class TConvolutionTransformEx : public TImageTransform {
public:
  TConvolutionTransformEx() = default;
  const char* ClassName() const override { return "TConvolutionTransformEx"; }
  // The virtual constructor: a new transform of this object's own class, set
  // up as its constructor sets it (how the presets are made).
  virtual std::unique_ptr<TConvolutionTransformEx> NewInstance() const {
    return std::make_unique<TConvolutionTransformEx>();
  }

  void Apply(TDibGraphic* Graphic) override;
  // Raises ERiduruzoError "Incorrect filter size" for a FilterSize above 2,
  // with Dest untouched. A Divisor of 0 is set to 1.
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;

  int32_t Divisor = 1;
  int32_t Bias = 0;  // added after the division
  // Row = vertical offset + 3, column = horizontal offset + 3; a smaller
  // filter uses the centre.
  int16_t Kernel[7][7] = {};
  uint8_t FilterSize = 0;  // 0: 3 x 3, 1: 5 x 5, 2: 7 x 7
  std::string FilterName = "Base filter";
};

// 1 2 1 / 2 4 2 / 1 2 1 over 16.
class TBlurTransform : public TConvolutionTransformEx {
public:
  TBlurTransform();
  const char* ClassName() const override { return "TBlurTransform"; }
  std::unique_ptr<TConvolutionTransformEx> NewInstance() const override { return std::make_unique<TBlurTransform>(); }
};

// Filters the rows of Source into Dest (true colour, Source's size), split
// over the cores: every pixel at least Radius (1..3) from each edge gets, per
// channel, the sum over the (2 Radius + 1)² neighbours of Kernel (centred at
// [3][3]) x the neighbour's channel, divided by Divisor (0 counts as 1) in
// floating point, Bias added, limited to 0..255 and truncated. EdgeRow (when
// given) runs for every row, on the row's thread, to fill the pixels nearer
// an edge. Reports each row done to Transform (when given) against height -
// 1. The bytes never depend on the number of threads.
void ConvolveRows(const TDibGraphic& Source, TDibGraphic& Dest, int Radius, const int16_t (&Kernel)[7][7],
                  int32_t Divisor, int32_t Bias, TImageTransform* Transform, const std::function<void(int)>& EdgeRow);

// Whether the filters of this unit may use the processor's vector units
// (when it has them); both ways give the same bytes.
void SetConvolutionVectorUnits(bool Use);

}  // namespace trovisk
