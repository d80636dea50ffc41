// A picture's Exif, GPS and IPTC values come from files of unknown origin:
// importing whatever a document read from any bytes into a packet, writing
// the packet and exporting it back into the document must never crash.

#include <cstdint>
#include <string>

#include "FuzzInputFile.h"
#include "metadata/uztTif.h"
#include "xmp/uMapping.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

using namespace trovisk;

namespace {

void AddRows(TImageMetaMappings& Rows, const TMacroParams& Params) {
  for (int i = 0; i < Params.Count(); ++i) {
    const TMacroParam* p = Params.GetItem(i);
    if (p->GetTag() > 0) Rows.AddMapping(std::to_string(p->GetTag()), "", p->ParamCommand);
    AddRows(Rows, *p->SubParams);
  }
}

// The built definitions and a row for every definition naming a tag, made once.
void Prepare() {
  static const bool done = [] {
    static TOwned<TMacroParamModel> definitions = Make<TMacroParamModel>();
    XMPDefinitionModel = definitions.get();
    BuildXmpDefinitionModel(false);
    static TOwned<TImageMetaMappingModel> mapping = Make<TImageMetaMappingModel>();
    AddRows(*mapping->Mappings, *XMPDefinitionModel->Params);
    MetaMappingModel = mapping.get();
    return true;
  }();
  (void)done;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  Prepare();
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
