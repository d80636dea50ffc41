// Marker segments and container layouts come straight from the files being
// read: every scanner must take any bytes without crashing or reading past
// what it was given.

#include <cstdint>
#include <cstdlib>
#include <span>

#include "metadata/ByteSource.h"
#include "metadata/ContainerScan.h"
#include "metadata/JpegMarkers.h"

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
  return 0;
}
