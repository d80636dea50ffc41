// Parameter models arrive from outside as model files (XMP profiles and
// definitions, packets stored in the catalog), their values as XMP texts, and
// option texts with prompts from model files too:
// reading them, and every operation run on what was read, must end with a
// result or an error, never a crash.

#include <cstdint>
#include <string>
#include <string_view>

#include "macro/uMacroParser.h"
#include "objectmodel/ModelEngine.h"
#include "platform/Dialogs.h"

using namespace trovisk;

namespace {

void Exercise(TMacroParams* list, TMacroParamModel& model, int& budget) {
  for (int i = 0; i < list->Count() && budget > 0; ++i, --budget) {
    TMacroParam* p = list->GetItem(i);
    std::string text;
    p->GetValueText(text);
    p->GetSortableText(text);
    p->GetXMPText(text);
    p->GetDisplayName(text);
    (void)p->IsEmpty();
    (void)p->GetParentParam();
    (void)model.FindParam(p->Id, p->ParamCommand, true);
    (void)list->FindByQualifier(p->ParamContent, true);
    for (TMacroParams* child : {p->SubParams.get(), p->CustomParams.get(), p->ArrayContent.get(), p->ValidValues.get(),
                                p->Qualifiers.get()})
      Exercise(child, model, budget);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::string in(reinterpret_cast<const char*>(data), size);
  // The input as an XMP value text.
  double value = ISO8601ToDateTime(in);
  (void)TryISO8601ToDateTime(in, value);
  try {
    (void)DateTimeToISO8601(value);
  } catch (const std::exception&) {
  }
  try {
    (void)FloatToXMPText(XMPTextToFloat(in));
  } catch (const std::exception&) {
  }

  // The input as option texts: one HTML line, and prompts answered with the
  // input itself (an answer may hold the macros again; every pass must end).
  (void)TMacroParser::TextToHTMLLine(in);
  {
    TScriptedDialogs dialogs;
    ScopedDialogs installed(dialogs);
    for (int i = 0; i < 4; ++i) dialogs.Inputs.push_back(in);
    TStringList answers;
    TStringList lines = {in};
    TMacroParser::ExpandUserMacros(lines, &answers, size % 2 ? "<br>" : "");
    TStringList asked = {in};
    TMacroParser::ExpandAskMacros(asked, &answers, "");
  }

  // The input as a model file.
  try {
    auto model = Make<TMacroParamModel>();
    TModelStream s;
    s.Data = in;
    model->LoadFromStream(s, size > 0 && data[0] == 0x78);
    int budget = 2000;
    Exercise(model->Params.get(), *model, budget);
    (void)model->HasSameValues(model.get());
    if (model->Params->Count() > 0) {
      TMacroParam* first = model->Params->GetItem(0);
      auto copy = Make<TMacroParam>();
      copy->AssignAll(first);
      copy->MergeValues(first, true, true);
      copy->MergeDefinition(first);
      (void)copy->AddArrayElement(Variant::Null());
      copy->ClearValues();
    }
    (void)model->ResetEditStates();
    model->RenumberGUIDs("ROOT");
    (void)WriteComponentStream(*model);
  } catch (const std::exception&) {
  }
  return 0;
}
