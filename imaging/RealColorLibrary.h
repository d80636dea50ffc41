#pragma once
// RGB to hue, lightness and saturation in single precision. Unlike the
// double-precision conversion of the transforms (EnTransf.h), an undefined
// hue comes back as NaN here.

namespace trovisk {

// R, G, B in 0..1. H in degrees 0..360 (NaN for greys), L and S in 0..1.
// Every single-precision value is rounded to single when it is stored; the
// arithmetic between is exact or in double.
void RGBToHLS(float R, float G, float B, float& H, float& L, float& S);

}  // namespace trovisk
