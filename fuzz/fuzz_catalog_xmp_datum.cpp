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

// A datum read here is bounded more closely than a catalog's reader bounds
// it: a model of a few hundred values and a text of two kilobytes take
// every path a larger one takes (the bounds' refusals too), while a few
// kilobytes of blocks that unpack to megabytes of tiny values, or a text of
// a camera's whole packet, would keep each run busy building every value
// from its definition, renumbering and compressing them, at a tenth of the
// rate. The packet's text is read by the XMP reader, whose own targets
// take larger packets.
const TXMPDatumBounds kBounds{2048, 256u << 10, 400};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size > (64u << 10)) return 0;
  fuzz::PrepareXmpMapping();
  static TScriptedDialogs dialogs;
  static ScopedDialogs installed(dialogs);
  dialogs.Calls.clear();

  const std::string datum(reinterpret_cast<const char*>(data), size);
  TXMP xmp(size % 2 == 1);
  try {
    DecodeXMPDatum(datum, xmp, kBounds);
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
