// The property access of TXMP: values read and set by namespace and name,
// properties made present from the definitions, packets merged, values reset.
// The shared definitions are only ever read: what a packet holds are copies.
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {

namespace {

bool IsGroup(const TMacroParam* P) { return P->ParamType == ptGroup; }

// Empty for a merge: a namespace group is when all its properties are.
bool IsEmptyToMerge(const TMacroParam* P) {
  if (!IsGroup(P)) return P->IsEmpty();
  for (int i = 0; i < P->SubParams->Count(); ++i)
    if (!IsEmptyToMerge(P->SubParams->GetItem(i))) return false;
  return true;
}

// Gives P and what lies below it the prefix New in place of Old.
void Rename(TMacroParam* P, const std::string& Old, const std::string& New) {
  if (SameText(P->Id, Old)) P->Id = New;
  if (P->ParamCommand.size() > Old.size() && P->ParamCommand[Old.size()] == ':' &&
      SameText(std::string_view(P->ParamCommand).substr(0, Old.size()), Old))
    P->ParamCommand = New + P->ParamCommand.substr(Old.size());
  for (TMacroParams* list : {P->SubParams.get(), P->CustomParams.get(), P->ArrayContent.get()})
    for (int i = 0; i < list->Count(); ++i) Rename(list->GetItem(i), Old, New);
}

void ResetParam(TMacroParam* P) {
  if (P->ParamType == ptVariable) {
    const TMacroParam* definition = XMPDefinitionModel ? XMPDefinitionModel->FindParam(P->Id, P->ParamCommand, true)
                                                       : nullptr;
    P->ParamContent = definition ? definition->ParamContent : Variant::Null();
    P->ParamValue = Variant::Null();  // no longer the value as read
  } else if (P->ParamType == ptStructure) {
    for (int i = 0; i < P->CustomParams->Count(); ++i) ResetParam(P->CustomParams->GetItem(i));
  } else if (P->IsArray()) {
    P->ArrayContent->Clear();
  }
  for (int i = 0; i < P->SubParams->Count(); ++i) ResetParam(P->SubParams->GetItem(i));
}

// Definition as the packet names it. Where the packet holds Definition's
// namespace under another prefix ("xmp" for "xap", as other programs write
// it), a copy of the definition's namespace group under the packet's prefix
// is made in Holder and its copy of Definition given back: the property joins
// the namespace the packet has, so it is found where it is looked for and
// written once.
TMacroParam* AsThePacketNamesIt(const TMacroParams* Top, TMacroParam* Definition, TOwned<TMacroParams>& Holder) {
  TMacroParam* group = Definition;
  while (TMacroParam* up = group->GetParentParam()) group = up;
  if (!IsGroup(group) || !group->ParamContent.IsString()) return Definition;
  const TMacroParam* own = Top->FindByContent(group->ParamContent, false);
  if (!own || SameText(own->Id, group->Id)) return Definition;
  Holder = Make<TMacroParams>(TMacroParam::ClassInfo(), nullptr, uint8_t{0}, nullptr, std::string());
  auto* copy = static_cast<TMacroParam*>(group->CopyToClass(Holder.get(), true));
  Rename(copy, group->Id, own->Id);
  copy->ParamCommand = own->ParamCommand;
  if (Definition == group) return copy;
  const std::string& command = Definition->ParamCommand;
  const size_t colon = command.find(':');
  if (colon == std::string::npos) return Definition;
  TMacroParam* renamed = copy->SubParams->FindByCommand(own->Id + command.substr(colon), true);
  return renamed ? renamed : Definition;
}

}  // namespace

void TXMP::GetPropertyValue(const std::string& NamespaceURI, const std::string& QualifiedName,
                            Variant& Value) const {
  Value = Variant::Null();
  const TMacroParam* p = FindProperty(NamespaceURI, QualifiedName);
  if (!p) return;
  if (p->IsArray()) {
    if (p->ArrayContent->Count() > 0) Value = p->ArrayContent->GetItem(0)->ParamContent;
  } else {
    Value = p->ParamContent;
  }
}

TMacroParam* TXMP::SetPropertyValue(const std::string& NamespaceURI, const std::string& QualifiedName,
                                    const Variant& Value) {
  TMacroParam* p = nullptr;
  if (!Trim(NamespaceURI).empty()) {
    // The packet's own property is the one AddProperty would give back.
    p = FindProperty(NamespaceURI, QualifiedName);
    if (!p)
      if (TMacroParam* definition = FindDefinition(NamespaceURI, QualifiedName)) {
        TOwned<TMacroParams> renamed;
        p = AddProperty(AsThePacketNamesIt(Model->Params.get(), definition, renamed), true);
      }
  } else if (XMPDefinitionModel) {
    if (TMacroParam* definition = XMPDefinitionModel->FindByCommand(QualifiedName, true)) {
      TOwned<TMacroParams> renamed;
      p = AddProperty(AsThePacketNamesIt(Model->Params.get(), definition, renamed), true);
    }
  }
  // A namespace group holds its URI, no value.
  if (!p || IsGroup(p)) return nullptr;
  if (!p->IsArray()) p->ParamContent = Value;
  else if (p->ArrayContent->Count() == 0) p->AddArrayElement(Value);
  else p->ArrayContent->GetItem(0)->ParamContent = Value;
  return p;
}

TMacroParam* TXMP::AddDefinedProperty(const std::string& Name) {
  if (!XMPDefinitionModel) return nullptr;
  const size_t colon = Name.find(':');
  TMacroParam* defined = colon == std::string::npos
                             ? XMPDefinitionModel->FindByCommand(Name, true)
                             : XMPDefinitionModel->FindParam(Name.substr(0, colon), Name, true);
  if (!defined) return nullptr;
  TOwned<TMacroParams> renamed;
  TMacroParam* definition = AsThePacketNamesIt(Model->Params.get(), defined, renamed);
  // Present already where AddProperty looks: in the group of its Id, else
  // anywhere in the packet.
  const TMacroParams* top = Model->Params.get();
  const TMacroParam* group = top->FindById(definition->Id, false);
  const bool present = (group && group->SubParams->FindByCommand(definition->ParamCommand, true)) ||
                       top->FindByCommand(definition->ParamCommand, true);
  TMacroParam* p = AddProperty(definition, true);
  // A new property is the definition's shape without its values; the
  // definition keeps its own.
  if (p && !present && !IsGroup(p)) p->ClearValues();
  return p;
}

void TXMP::MergeParams(const TMacroParams* Params, bool CopyGiven, bool Rebuild, bool SkipEmpty,
                       bool HonourAppend) {
  if (!Params) return;
  for (int i = 0; i < Params->Count(); ++i) {
    const TMacroParam* q = Params->GetItem(i);
    if (SkipEmpty && IsEmptyToMerge(q)) continue;
    // A namespace the packet holds under another prefix ("xmp" for "xap")
    // is merged under the packet's: one namespace, one group, no property twice.
    TOwned<TMacroParams> renamed;
    if (IsGroup(q) && q->ParamContent.IsString())
      if (const TMacroParam* own = Model->Params->FindByContent(q->ParamContent, false);
          own && !SameText(own->Id, q->Id)) {
        renamed = Make<TMacroParams>(TMacroParam::ClassInfo(), nullptr, uint8_t{0}, nullptr, std::string());
        auto* copy = static_cast<TMacroParam*>(const_cast<TMacroParam*>(q)->CopyToClass(renamed.get(), true));
        Rename(copy, q->Id, own->Id);
        copy->ParamCommand = own->ParamCommand;
        q = copy;
      }
    TMacroParam* target = Model->FindByCommand(q->ParamCommand, true);
    if (!target) AddProperty(const_cast<TMacroParam*>(q), CopyGiven);
    else if (!IsGroup(target)) target->MergeValues(q, HonourAppend, true);
    MergeParams(q->SubParams.get(), CopyGiven, false, SkipEmpty, HonourAppend);
  }
  if (Rebuild) BuildDocument();
}

bool TXMP::MergeFrom(const TXMP* Source, bool SkipEmpty, bool HonourAppend) {
  if (!Source) return false;
  // The prefixes the source's texts declared, for the writer.
  KnownNamespaces.insert(Source->KnownNamespaces.begin(), Source->KnownNamespaces.end());
  LearnNamespaces(*Source->Document, false);
  MergeParams(Source->Model->Params.get(), Source->UseDefinitions, false, SkipEmpty, HonourAppend);
  return false;
}

bool TXMP::MergeFromStrings(TStringList& Lines, bool SkipEmpty) {
  TXMP source(true);
  source.SetUseDefinitions(false);
  source.LoadFromStrings(Lines, "");
  MergeFrom(&source, SkipEmpty, false);
  return false;
}

void TXMP::SetUseDefinitions(bool Value) {
  UseDefinitions = Value;
  if (!Value) KeepUnknownNamespaces = true;
}

bool TXMP::HasProperties() const { return Model->Params->Count() > 0; }

void TXMP::ResetValues() {
  for (int i = 0; i < Model->Params->Count(); ++i) {
    TMacroParam* group = Model->Params->GetItem(i);
    ResetParam(group);
    group->ResetEditStates();
  }
}

}  // namespace trovisk
