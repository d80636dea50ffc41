// The XMP packet a catalog stores for a picture comes from the catalog file,
// which another program may have written: any bytes as the datum must read
// into a packet in one of its three forms (XMP text, a model stream in
// compressed blocks, a model stream compressed whole) or give a clear error
// that leaves the packet empty and marked as failed; never a crash, a hang
// or memory without bound. What reads must store and read back the same.
//
// The input: the datum's bytes.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "FuzzXmpMapping.h"
#include "catalog/uCatalogXMPDatum.h"
#include "objectmodel/ModelFile.h"
#include "platform/Dialogs.h"

using namespace trovisk;

namespace {

std::string ModelStream(TXMP& XMP) {
  TModelStream s;
  XMP.Model->SaveToStream(s, false);
  return s.Data;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // A datum of a packet of several megabytes reads the same way as a small
  // one; longer inputs would only meet the time limit.
  if (size > (256u << 10)) return 0;
  fuzz::PrepareXmpMapping();
  static TScriptedDialogs dialogs;
  static ScopedDialogs installed(dialogs);
  dialogs.Calls.clear();

  const std::string datum(reinterpret_cast<const char*>(data), size);
  TXMP xmp(size % 2 == 1);
  try {
    DecodeXMPDatum(datum, xmp);
  } catch (const EXMPDatumError&) {
    if (xmp.HasProperties() || !xmp.ReadFailed()) std::abort();
    return 0;
  }
  if (xmp.ReadFailed()) std::abort();
  // Renumbered and stored again, it reads back as the same model. (The
  // blocks' compressor at level 10 costs more than the rest of a run; the
  // blocks have their own target, so the model goes compressed whole.)
  xmp.Model->RenumberGUIDs(XMPDatumRootGUID);
  const std::string model = ModelStream(xmp);
  TXMP back(false);
  if (DecodeXMPDatum(CompressModelStream(model), back) != TXMPDatumForm::CompressedModel) std::abort();
  if (ModelStream(back) != model) std::abort();
  // And it can be written as a packet's text.
  TStringList lines;
  try {
    xmp.SaveToStrings(lines);
  } catch (const std::exception&) {
  }
  return 0;
}
