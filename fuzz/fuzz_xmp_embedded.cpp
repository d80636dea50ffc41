// Picture files of unknown origin carry XMP packets in their JPEG segment,
// TIFF tag 700 or Photoshop resource 1060: finding the packet in any bytes,
// decoding its text, reading it, and embedding a packet again must never
// crash; a file the rewrite refuses stays as it was.

#include <cstdint>
#include <string>

#include "FuzzInputFile.h"
#include "FuzzTry.h"
#include "metadata/uztTif.h"
#include "FuzzXmpMapping.h"
#include "xmp/uMapping.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

using namespace trovisk;

namespace {

// The container the bytes say they are, as its file name would.
const char* ExtensionOf(const uint8_t* Data, size_t Size) {
  if (Size >= 4 && Data[0] == '8' && Data[1] == 'B' && Data[2] == 'P' && Data[3] == 'S') return ".psd";
  if (Size >= 2 && ((Data[0] == 'I' && Data[1] == 'I') || (Data[0] == 'M' && Data[1] == 'M')))
    return Data[Size - 1] & 1 ? ".dng" : ".tif";
  return ".jpg";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PrepareXmpMapping();
  const std::string file = fuzz::WriteInputFile(data, size, ExtensionOf(data, size));
  if (file.empty()) return 0;
  const unsigned pick = size > 0 ? data[size / 2] : 0;
  const bool all = pick & 1;
  TXMP packet(true);
  fuzz::Try([&] { packet.ReadFromImageFile(file, all); });
  // Every other input is written back and read again (a read costs most of
  // a run).
  if (pick & 2) {
    RemoveMetadataFromCache(file);
    return 0;
  }
  fuzz::Try([&] {
    packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string("fuzz")));
    packet.WriteToImageFile(file, all);
  });
  fuzz::Try([&] {
    TXMP again(true);
    again.ReadFromImageFile(file, true);
    TStringList lines;
    again.SaveToStrings(lines);
  });
  RemoveMetadataFromCache(file);
  return 0;
}
