// XMP packets arrive from any file: the reader, without definitions, with
// them and with a namespace filter, and the lookups on what it read, must end
// with a tree or a kept reason, never a crash; a failed read holds nothing,
// and every lookup of the reader finds what the parameter model's own
// search finds.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "metadata/uztTif.h"
#include "platform/Dialogs.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"
#include "xmp/uXMPReader.h"

using namespace trovisk;

namespace {

// The built definitions, made once.
TMacroParamModel& Definitions() {
  static TOwned<TMacroParamModel> model = [] {
    auto m = Make<TMacroParamModel>();
    XMPDefinitionModel = m.get();
    BuildXmpDefinitionModel(false);
    return m;
  }();
  return *model;
}

void Walk(const TMacroParam* p, int& budget) {
  if (--budget < 0) return;
  std::string text;
  (void)XMPTextAsRead(*p, text);
  p->GetValueText(text);
  for (const TMacroParams* list : {p->SubParams.get(), p->CustomParams.get(), p->ArrayContent.get(), p->Qualifiers.get()})
    for (int i = 0; i < list->Count(); ++i) Walk(list->GetItem(i), budget);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // Packets of JPEG files fit a segment; longer inputs only repeat what
  // these reach and would run into the time limit.
  if (size > (64u << 10)) return 0;
  // The reader's indexes must find what the parameter model's searches find.
  XMPReaderChecksLookups = true;
  static TScriptedDialogs dialogs;
  static ScopedDialogs installed(dialogs);
  dialogs.Calls.clear();
  TMacroParamModel& definitions = Definitions();
  const TStringList lines = XMPTextLines(std::string(reinterpret_cast<const char*>(data), size));
  const struct {
    bool useDefinitions;
    const char* filter;
  } modes[] = {{false, ""}, {true, ""}, {true, XMPNamespaceDC}};
  for (const auto& mode : modes) {
    TXMP x(mode.useDefinitions);
    x.KeepUnknownNamespaces = size % 2 == 0;
    TStringList copy = lines;
    x.LoadFromStrings(copy, mode.filter);
    if (x.ReadFailed() && x.Model->Params->Count() != 0) std::abort();
    int budget = 20000;
    for (int i = 0; i < x.Model->Params->Count(); ++i) Walk(x.Model->Params->GetItem(i), budget);
    const int groups = x.Model->Params->Count();
    try {
      (void)x.FindProperty(XMPNamespaceDC, "dc:title");
      (void)x.FindProperty(XMPNamespaceXap, "xmp:Rating");
      // Copying a definition in is slow next to the reading: once an input.
      if (mode.useDefinitions && !*mode.filter) {
        TMacroParam* history = definitions.FindParam("xapMM", "xapMM:History", true);
        (void)x.AddProperty(history, true);
        (void)x.AddProperty(history->CustomParams->GetItem(0), false);
      }
    } catch (const EXMPError&) {
    }
    // Reading the same document again gives the same groups.
    if (!x.ReadFailed()) {
      x.ReadDocument(mode.filter);
      if (x.Model->Params->Count() != groups && !x.ReadFailed()) std::abort();
    }
  }
  return 0;
}
