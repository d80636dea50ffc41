// A picture's Exif, GPS and IPTC values come from files of unknown origin:
// importing whatever a document read from any bytes into a packet, writing
// the packet and exporting it back into the document must never crash.

#include <cstdint>
#include <string>

#include "FuzzInputFile.h"
#include "metadata/uztTif.h"
#include "FuzzXmpMapping.h"
#include "xmp/uMapping.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

using namespace trovisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::PrepareXmpMapping();
  const std::string file = fuzz::WriteInputFile(data, size, ".jpg");
  if (file.empty()) return 0;
  TTif tif;
  tif.FileName = file;
  tif.UseCache = false;
  tif.LoadMetadata(true, false);
  TXMP packet(true);
  packet.ImportFromTif(tif, true, true, true);
  TStringList lines;
  packet.SaveToStrings(lines);
  (void)packet.ExportToTif(tif);
  // The exported document as the block a saved JPEG would carry.
  try {
    TTifMemoryStream block;
    tif.WriteMetadataBlock(block, tboIntel, true);
  } catch (const ETifError&) {
  }
  return 0;
}
