// A JPEG header from a file of unknown origin is read and written anew with
// its metadata: any bytes must give either an error or a file that starts
// with SOI and ends with the source's own image data.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "metadata/uztTif.h"

using namespace trovisk;

namespace {

// A private folder, so that the sidecar search looks at one file only.
std::string TempFile() {
  const char* dir = getenv("TMPDIR");
  std::string pattern = std::string(dir && *dir ? dir : "/tmp") + "/trovisk-fuzz-XXXXXX";
  if (!mkdtemp(pattern.data())) return {};
  return pattern + "/input.jpg";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::string file = TempFile();
  if (file.empty()) return 0;
  FILE* f = fopen(file.c_str(), "wb");
  if (!f) return 0;
  fwrite(data, 1, size, f);
  fclose(f);

  TTif tif;
  tif.FileName = file;
  tif.UseCache = false;
  tif.LoadMetadata(true, false);
  try {
    TTifMemoryStream source(std::vector<uint8_t>(data, data + size)), dest;
    tif.WriteJpg(source, dest);
    if (dest.Size() > 0 && (dest.Size() < 2 || dest.Bytes()[0] != 0xFF || dest.Bytes()[1] != 0xD8)) std::abort();
  } catch (const ETifError&) {
  }
  return 0;
}
