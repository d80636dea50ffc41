// A TIFF file or a TIFF-based RAW file of unknown origin is loaded and its
// metadata saved: any bytes must give either an error or the bytes of a new
// file, taking no more memory than the file's own size calls for (a strip
// that claimed gigabytes was once carried). A RAW file keeps what its camera
// wrote: every byte before the part a save writes anew stays as it was.

#include <stdlib.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "FuzzHome.h"
#include "FuzzInputFile.h"
#include "metadata/TifRewrittenTail.h"
#include "metadata/uztTif.h"

using namespace trovisk;
namespace fs = std::filesystem;

namespace {

// The bytes of the temporary file a save wrote, read before it is flushed;
// the save is then refused there, so nothing is flushed or renamed.
std::vector<uint8_t> saved;

std::vector<uint8_t> TemporaryBeside(const std::string& File) {
  const fs::path input(File);
  std::error_code ec;
  for (const auto& item : fs::directory_iterator(input.parent_path(), ec)) {
    if (item.path().filename().string().rfind("input", 0) == 0) continue;
    std::ifstream in(item.path(), std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  }
  return {};
}

// Loads Data as a file with the extension and saves it: the bytes the save
// wrote, or none.
std::vector<uint8_t> Save(const uint8_t* Data, size_t Size, const char* Extension) {
  const std::string file = fuzz::WriteInputFile(Data, Size, Extension);
  if (file.empty()) return {};
  saved.clear();
  TTif::SetSaveFault([&file](std::string_view stage) {
    if (stage != "fsync") return true;
    saved = TemporaryBeside(file);
    return false;
  });
  TTif tif;
  tif.FileName = file;
  tif.UseCache = false;
  try {
    if (tif.LoadMetadata(false, false)) tif.SaveMetadata();
  } catch (const ETifError&) {
  }
  TTif::SetSaveFault({});
  return std::move(saved);
}

// The camera's part of a RAW file's bytes stays through Saved.
void CheckKept(const uint8_t* Data, size_t Kept, const std::vector<uint8_t>& Saved) {
  if (!Saved.empty() && Kept > 8 && (Saved.size() < Kept || !std::equal(Data + 8, Data + Kept, Saved.begin() + 8)))
    std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::UsePrivateHome("trovisk-fuzz-tiff-XXXXXX");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 8) return 0;
  const bool motorola = std::equal(data, data + 4, "MM\0*");
  const int64_t tail = RewrittenTailStart(std::span<const uint8_t>(data, size), motorola ? tboMotorola : tboIntel);
  if (tail != -1 && (tail < 8 || tail > static_cast<int64_t>(size))) std::abort();
  // The last byte's lowest bit picks the road: a TIFF's, or a RAW file's
  // saved, then saved again (all of it, or the part before what an earlier
  // save appended, is the camera's).
  if ((data[size - 1] & 1) == 0) {
    Save(data, size, ".tif");
    return 0;
  }
  if (!motorola && !std::equal(data, data + 4, "II*\0")) return 0;
  const size_t kept = tail > 0 ? static_cast<size_t>(tail) : size;
  const std::vector<uint8_t> first = Save(data, size, ".dng");
  CheckKept(data, kept, first);
  if (!first.empty()) CheckKept(data, kept, Save(first.data(), first.size(), ".dng"));
  return 0;
}
