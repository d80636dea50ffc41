// Marker segments and container layouts come straight from the files being
// read: every scanner must take any bytes without crashing or reading past
// what it was given.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "metadata/ByteSource.h"
#include "metadata/ContainerScan.h"
#include "metadata/JpegMarkers.h"
#include "metadata/uztTif.h"

using namespace trovisk;

namespace {

struct NullStream {
  int64_t Write(const void*, int64_t n) { return n; }
};

void Check(bool condition) {
  if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  TMemoryByteSource source(std::span(data, size));
  const auto n = static_cast<int64_t>(size);

  TJpgMarkers markers;
  ReadJpgMarkers(source, 0, markers);
  markers.ReadFromStream(source, 0);
  for (int i = 0; i < markers.Count(); ++i) Check(static_cast<int64_t>(markers.GetItem(i)->Data.size()) <= n);
  std::string text;
  markers.GetImageSize(text);
  markers.GetICCProfile();
  for (int kind = 0; kind <= 11; ++kind) markers.FindMarker(kind);
  NullStream out;
  markers.WriteToStream(out);
  if (const TJpgMarker* ps = markers.FindMarker(jmkPhotoshop)) {
    TMemoryByteSource payload(ps->Data);
    ReadImageResourceBlocks(payload, 14);
  }

  auto scan = ReadImageResourceBlocks(source, 0);
  for (const auto& b : scan.Blocks) Check(b.DataOffset + b.DataSize <= n);
  auto psd = ReadPsdLayout(source);
  if (psd.Valid) {
    scan = ReadImageResourceBlocks(source, psd.ResourcesOffset, psd.ResourcesEnd);
    for (const auto& b : scan.Blocks) Check(b.DataOffset + b.DataSize <= n);
  }
  auto x3f = ReadX3F(source);
  for (const auto& p : x3f.Previews) Check(p.Offset + p.Size <= n);
  FindPspExif(source);
  FindMrwTiff(source);
  const int64_t raf = FindRafJpeg(source);
  if (raf >= 0) ReadJpgMarkers(source, raf, markers);

  // The document's readers of these containers, and its edits afterwards.
  std::vector<uint8_t> bytes(data, data + size);
  for (int reader = 0; reader < 4; ++reader) {
    TTif tif;
    tif.FileName = reader == 1 ? "fuzz.psd" : "fuzz.jpg";
    tif.UseCache = false;
    TTifMemoryStream stream(bytes);
    try {
      switch (reader) {
        case 0: tif.ReadJpeg(stream, false); break;
        case 1: tif.ReadPSD(stream); break;
        case 2: tif.ReadPSP(stream); break;
        default: tif.ReadX3F(stream); break;
      }
    } catch (const std::exception&) {
      // Malformed input may be refused with a clear error.
    }
    tif.DropLargeTags(2048);
    tif.RemoveGPS();
    tif.RemoveIPTC();
    tif.RemoveExif();
    tif.RemoveXMP();
  }
  return 0;
}
