// Metadata comes from files of unknown origin: loading any bytes, then
// reading every value and writing every directory back, must never crash.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <string>

#include "FuzzInputFile.h"
#include "metadata/uIPTCTable.h"
#include "metadata/uztTif.h"

using namespace trovisk;

namespace {

void TouchValues(const TTifIFD& ifd, int depth) {
  for (int i = 0; i < ifd.Tags.Count(); ++i) {
    const TTifTag* tag = ifd.Tags[i];
    (void)tag->GetValue();
    (void)tag->RawTagValue();
    (void)tag->TagValue();
  }
  if (depth < 4)
    for (int i = 0; i < ifd.SubIFDs->Count(); ++i) TouchValues(*ifd.SubIFDs->GetItem(i), depth + 1);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string file = fuzz::WriteInputFile(data, size, ".tif");
  if (file.empty()) return 0;

  TTif tif;
  tif.FileName = file;
  tif.UseCache = false;
  tif.LoadMetadata(true, false);
  for (int i = 0; i < tif.IFDs->Count(); ++i) TouchValues(*tif.IFDs->GetItem(i), 0);
  for (const TTifIFD* ifd : {tif.ExifIFD.get(), tif.ExifInterIFD.get(), tif.GPSIFD.get(), tif.IPTCIFD.get()})
    TouchValues(*ifd, 0);

  // Writing back what was read.
  try {
    TTifMemoryStream out;
    for (int i = 0; i < tif.IFDs->Count(); ++i) {
      int64_t next = 0, start = out.Size();
      tif.IFDs->GetItem(i)->WriteToStream(&tif, &out, false, 0, nullptr, tboMotorola, next, start);
    }
  } catch (const ETifError&) {
  }
  // The whole document as the block a saved JPEG would carry, in both orders.
  for (TTifByteOrder order : {tboIntel, tboMotorola}) {
    try {
      TTifMemoryStream block;
      tif.WriteMetadataBlock(block, order, true);
    } catch (const ETifError&) {
    }
  }

  // The same bytes as Photoshop resources and IIM datasets.
  try {
    TTifMemoryStream stream(std::vector<uint8_t>(data, data + size));
    TIPTCResources resources;
    resources.ReadFromStream(stream, tboMotorola);
    TIPTCResource raw;
    raw.Data.Bytes().assign(data, data + size);
    TTifIFD iptc("IPTC");
    raw.ParseIntoIFD(&iptc, tboMotorola);
    TouchValues(iptc, 0);
    raw.BuildFromIFD(&iptc, tboMotorola);
  } catch (const ETifError&) {
  }
  return 0;
}
