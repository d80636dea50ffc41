// A CRW file's heap offsets and record lengths, and a maker note's header,
// directory and nested TIFF structure, come from the file: any bytes must
// load without reading outside them or recursing.

#include <cstdint>
#include <vector>

#include "metadata/MakerNotes.h"
#include "metadata/uCRWExif.h"
#include "metadata/uztTif.h"

using namespace trovisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  const std::vector<uint8_t> bytes(Data, Data + Size);
  TCRWExif crw;
  crw.LoadFromBytes(bytes);
  // Maker notes live in one tag of at most 64 KiB.
  if (Size > 65535) return 0;
  for (const char* make : {"Canon", "NIKON", "OLYMPUS", "CASIO", "FUJIFILM", "SANYO", "Minolta", "Pentax"}) {
    TTif tif;
    TTifIFD* first = tif.IFDs->Add();
    TTifTag* makeTag = first->Tags.Add();
    makeTag->TagNumber = 271;
    makeTag->DataFormat = tdfAsciiString;
    makeTag->SetValue(Variant(make));
    TTifTag* note = tif.ExifIFD->Tags.Add();
    note->TagNumber = 37500;
    note->DataFormat = tdfUndefined;
    note->Data.Write(bytes.data(), static_cast<int64_t>(bytes.size()));
    note->Components = static_cast<int32_t>(bytes.size());
    TTifMemoryStream file(bytes);
    try {
      tif.ReadMakerNotes(nullptr, &file, 0);
    } catch (const ETifError&) {
      continue;
    }
    TTifMemoryStream outer;
    BuildMakerNoteData(note, tif.MakerNotes(), &outer, tboIntel, &tif);
    std::vector<std::string> lines;
    tif.ListTags(lines, tsAll);
  }
  return 0;
}
