#pragma once
// Helpers of the filters and colour transforms that work on 24-bit rows:
// palette and grey pictures enter through the pixel getter and leave as true
// colour, and a picture keeps its exact resolution.

#include <cstdint>

#include "imaging/EnDiGrph.h"

namespace trovisk {

// Dest becomes a true-colour picture of Source's size with Source's exact
// resolution (pixels per metre, so 0 stays 0); the pixels are not set.
void NewTrueColorLike(const TDibGraphic& Source, TDibGraphic& Dest);

// Dest becomes a true-colour copy of Source's pixels and resolution.
void CopyAsTrueColor(const TDibGraphic& Source, TDibGraphic& Dest);

// Turns a palette or grey picture into true colour in place (frames stay).
void MakeTrueColor(TDibGraphic& Graphic);

// Puts a picture's resolution back as it was when the guard was made, on
// every way out.
class TKeepResolution {
public:
  explicit TKeepResolution(TDibGraphic& Graphic)
      : graphic_(Graphic),
        x_(Graphic.BitmapInfo.bmiHeader.biXPelsPerMeter),
        y_(Graphic.BitmapInfo.bmiHeader.biYPelsPerMeter) {}
  ~TKeepResolution() {
    if (graphic_.Empty()) return;
    graphic_.BitmapInfo.bmiHeader.biXPelsPerMeter = x_;
    graphic_.BitmapInfo.bmiHeader.biYPelsPerMeter = y_;
  }
  TKeepResolution(const TKeepResolution&) = delete;
  TKeepResolution& operator=(const TKeepResolution&) = delete;

private:
  TDibGraphic& graphic_;
  int32_t x_, y_;
};

}  // namespace trovisk
