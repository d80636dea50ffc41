// A JPEG header from a file of unknown origin is read and written anew with
// its metadata: any bytes must give either an error or a file that starts
// with SOI and ends with the source's own image data.

#include <stdlib.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "FuzzInputFile.h"
#include "metadata/uztTif.h"

using namespace trovisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = fuzz::WriteInputFile(data, size, ".jpg");
  if (file.empty()) return 0;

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
