// Feeds arbitrary bytes to the resize made while a JPEG file is decoded, and
// checks it against loading the file into a JPEG graphic and resizing that:
// both must fail alike or give the same bytes, never crash or hang.

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <string>

#include "FuzzInputFile.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"

namespace {

struct TooLarge {};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  using namespace trovisk;
  const std::string file = fuzz::WriteInputFile(data, size, ".jpg");
  if (file.empty()) return 0;
  static const bool threads = [] {
    SetResampleThreadCount(4);
    return true;
  }();
  (void)threads;
  TResizeTransform t;
  t.Interpolated = true;
  t.Filter = static_cast<TInterpolationFilter>(size % 6);
  TDibGraphic resized;
  bool taken = false;
  std::string error;
  try {
    taken = LoadJpegResized(file, t, resized, [&](int w, int h) {
      // Huge dimensions are legal; keep the run small.
      if (int64_t{w} * h > (int64_t{1} << 20)) throw TooLarge{};
      t.Width = std::max(2, w / 3 + static_cast<int>(size % 5));
      t.Height = std::max(2, h / 4 + 1);
    });
  } catch (const TooLarge&) {
    return 0;
  } catch (const std::exception& e) {
    error = e.what();
    taken = true;
  }
  if (!taken) return 0;
  TJpegGraphic loaded;
  TDibGraphic expected;
  std::string expectedError;
  try {
    loaded.LoadFromFile(file);
    t.ApplyOnDest(&loaded, &expected);
  } catch (const std::exception& e) {
    expectedError = e.what();
  }
  if (error != expectedError) {
    std::fprintf(stderr, "while decoding: \"%s\"; after loading: \"%s\"\n", error.c_str(), expectedError.c_str());
    abort();
  }
  if (!error.empty()) return 0;
  if (resized.Width() != expected.Width() || resized.Height() != expected.Height() ||
      resized.GetXResolution() != expected.GetXResolution() || resized.GetYResolution() != expected.GetYResolution()) {
    std::fprintf(stderr, "sizes or resolutions differ\n");
    abort();
  }
  for (int y = 0; y < expected.Height(); ++y)
    if (std::memcmp(resized.GetScanline(y), expected.GetScanline(y), static_cast<size_t>(expected.Width()) * 3) != 0) {
      std::fprintf(stderr, "row %d of %dx%d differs\n", y, expected.Width(), expected.Height());
      abort();
    }
  return 0;
}
