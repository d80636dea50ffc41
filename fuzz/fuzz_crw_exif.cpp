// A CRW file's heap offsets and record lengths come from the file: any bytes
// must load without reading outside them.

#include <cstdint>
#include <vector>

#include "metadata/MakerNotes.h"
#include "metadata/uCRWExif.h"

using namespace trovisk;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* Data, size_t Size) {
  TCRWExif crw;
  crw.LoadFromBytes(std::vector<uint8_t>(Data, Data + Size));
  const std::string_view note(reinterpret_cast<const char*>(Data), Size);
  for (int m = 0; m <= static_cast<int>(TMakerNoteMake::Nikon); ++m) {
    DetectMakerNote(static_cast<TMakerNoteMake>(m), note);
    PlanMakerNoteRebuild(static_cast<TMakerNoteMake>(m), note);
  }
  return 0;
}
