// A stand-in for the RAW converter: appends its twelve arguments as one line
// to $TROVISK_FAKE_RAW_LOG, writes a 2 x 1 PPM to the output file when
// $TROVISK_FAKE_RAW_PPM is set, and returns $TROVISK_FAKE_RAW_RESULT (3
// when unset).
#include <cstdio>
#include <cstdlib>

#ifndef TROVISK_FAKE_WITHOUT_ENTRY
extern "C" __attribute__((visibility("default"))) int read_raw(const char* InputFile, const char* OutputFile, int Ahd,
                                                              int HalfSize, int AutoWB, int CameraWB, int Quick,
                                                              float Gamma, float Brightness, float RedScale,
                                                              float GreenScale, float BlueScale) {
  if (const char* log = std::getenv("TROVISK_FAKE_RAW_LOG")) {
    if (FILE* f = std::fopen(log, "a")) {
      std::fprintf(f, "%s|%s|%d|%d|%d|%d|%d|%g|%g|%g|%g|%g\n", InputFile, OutputFile, Ahd, HalfSize, AutoWB,
                   CameraWB, Quick, Gamma, Brightness, RedScale, GreenScale, BlueScale);
      std::fclose(f);
    }
  }
  if (std::getenv("TROVISK_FAKE_RAW_PPM")) {
    if (FILE* f = std::fopen(OutputFile, "wb")) {
      std::fputs("P6\n2 1\n255\n", f);
      const unsigned char pixels[6] = {255, 0, 0, 0, 0, 255};
      std::fwrite(pixels, 1, sizeof pixels, f);
      std::fclose(f);
    }
  }
  const char* result = std::getenv("TROVISK_FAKE_RAW_RESULT");
  return result ? std::atoi(result) : 3;
}
#else
extern "C" __attribute__((visibility("default"))) int no_read_raw_here() { return 0; }
#endif
