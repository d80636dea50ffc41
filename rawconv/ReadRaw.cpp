/*
 * Runs LibRaw's C interface over one RAW file: the settings go into the handle first, then open,
 * unpack, process and write follow in that order, and the first failure ends the run with its
 * code. The colour scales wait until the file is open, because they build on multipliers read from
 * it.
 */
#include "rawconv/ReadRaw.h"

#include <libraw/libraw.h>

#include <cstdio>
#include <cstdlib>
#include <memory>

namespace {

// A single-precision setting as the decimal it was meant as (0.7f is
// 0.69999998...), so that the curve equals one made from the typed value.
double AsDecimal(float Value) {
  char text[32];
  // Seven significant digits drop the float's binary tail; printing and reading use the same
  // locale, so the decimal separator agrees.
  std::snprintf(text, sizeof text, "%.7g", static_cast<double>(Value));
  return std::strtod(text, nullptr);
}

struct LibRawDeleter {
  void operator()(libraw_data_t* Data) const { libraw_close(Data); }
};

}  // namespace

extern "C" int read_raw(const char* InputFile, const char* OutputFile, int Ahd, int HalfSize, int AutoWB,
                        int CameraWB, int Quick, float Gamma, float Brightness, float RedScale, float GreenScale,
                        float BlueScale) {
  if (!InputFile || !OutputFile) return LIBRAW_UNSPECIFIED_ERROR;
  std::unique_ptr<libraw_data_t, LibRawDeleter> raw(libraw_init(0));
  if (!raw) return LIBRAW_UNSUFFICIENT_MEMORY;
  libraw_output_params_t& out = raw->params;
  out.user_qual = Quick ? 0 : Ahd ? 3 : 2;
  out.half_size = HalfSize ? 1 : 0;
  out.use_auto_wb = AutoWB ? 1 : 0;
  out.use_camera_wb = CameraWB ? 1 : 0;
  out.gamm[0] = AsDecimal(Gamma);
  out.gamm[1] = 0;
  out.bright = static_cast<float>(AsDecimal(Brightness));
  out.output_bps = 8;
  out.output_tiff = 0;

  int rc = libraw_open_file(raw.get(), InputFile);
  if (rc != LIBRAW_SUCCESS) return rc;
  if (RedScale != 1.0f || GreenScale != 1.0f || BlueScale != 1.0f) {
    const float* daylight = raw->color.pre_mul;
    // A multiplier that is not positive takes green's, and green falls back to 1: 2, 1, 1.5, 0
    // with RedScale 1.5 gives 3, 1, 1.5, 1.
    const float g = daylight[1] > 0 ? daylight[1] : 1.0f;
    out.user_mul[0] = (daylight[0] > 0 ? daylight[0] : g) * RedScale;
    out.user_mul[1] = g * GreenScale;
    out.user_mul[2] = (daylight[2] > 0 ? daylight[2] : g) * BlueScale;
    out.user_mul[3] = (daylight[3] > 0 ? daylight[3] : g) * GreenScale;
  }
  if ((rc = libraw_unpack(raw.get())) != LIBRAW_SUCCESS) return rc;
  if ((rc = libraw_dcraw_process(raw.get())) != LIBRAW_SUCCESS) return rc;
  if ((rc = libraw_dcraw_ppm_tiff_writer(raw.get(), OutputFile)) != LIBRAW_SUCCESS) {
    // A failed write can leave a partial file behind.
    std::remove(OutputFile);
    return rc;
  }
  return 0;
}
