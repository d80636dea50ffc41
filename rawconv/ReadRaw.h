#pragma once
// The entry of the RAW converter library (Tools/raw/dcraw.so), which the
// RAW graphic loads with dlopen and calls by name. It develops one camera
// RAW file into an 8-bit binary PPM (P6; P5 for single-channel sensors) and
// returns 0, or a non-zero LibRaw error code (the output is then not
// written, or removed).
//
// How the arguments map onto LibRaw's output parameters (and so onto
// dcraw_emu's options, which the tests and the benchmark compare against):
//   Ahd, Quick         user_qual: Quick -> 0 (bilinear), else Ahd -> 3 (AHD),
//                      else 2 (PPG)                          dcraw_emu -q N
//   HalfSize           half_size                             -h
//   AutoWB             use_auto_wb                           -a
//   CameraWB           use_camera_wb                         -w
//   Gamma              gamm[0] = Gamma (as the decimal it stands for),
//                      gamm[1] = 0: a pure power curve, the toe slope
//                      off; dcraw_emu takes the power inverted: -g 1/Gamma 0
//   Brightness         bright                                -b Brightness
//   Red/Green/BlueScale  all 1: nothing; otherwise user_mul = the file's
//                      daylight multipliers times the scales (R, G, B, G),
//                      which then take the place of any other balance
//                                                           -r m0 m1 m2 m3
// Everything else stays at LibRaw's defaults; output_bps is 8.

extern "C" {
__attribute__((visibility("default"))) int read_raw(const char* InputFile, const char* OutputFile, int Ahd,
                                                    int HalfSize, int AutoWB, int CameraWB, int Quick, float Gamma,
                                                    float Brightness, float RedScale, float GreenScale,
                                                    float BlueScale);
}
