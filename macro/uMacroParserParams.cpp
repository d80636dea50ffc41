/*
 * Builds and edits a tree of typed macro parameters and turns their values into display, sortable
 * and XMP texts. A parameter owns separate lists for sub parameters, structure members, array
 * elements, valid values and qualifiers, and each list points back to its owner, which is how a
 * new array element finds the array around its own. Copying comes in layers: a definition without
 * values, a full assignment, and a merge that can replace or append. The model holds the top list
 * and finds parameters by Id first and then by command. Text helpers may throw on content they
 * cannot convert, and the getters of TMacroParam catch that.
 */
#include "macro/uMacroParserParams.h"

#include <random>
#include <stdexcept>
#include <utility>

#include "foundation/FormatSettings.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "macro/uMacroParserTexts.h"

namespace trovisk {

namespace {

// The short identity of a new parameter: a number from 0 to 9999.
int ShortNumber() {
  // One generator per thread, seeded once on first use, so callers on different threads need no
  // lock.
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 9999)(generator);
}

// The list has no model, only the owning parameter, which GetParentParam later reads through
// OwnerParam. Its GUID is cleared because these inner lists carry no identity of their own.
TOwned<TMacroParams> NewParamList(TMacroParam* Owner) {
  auto list = Make<TMacroParams>(TMacroParam::ClassInfo(), nullptr, uint8_t{0}, Owner, std::string());
  list->GUID.clear();
  return list;
}

// True for a structure and for an array whose elements are structures. For both, ParamContent
// belongs to the definition rather than to an entered value, so TakeMember copies it along.
bool HoldsStructures(const TMacroParam* P) {
  return P->ParamType == ptStructure || (P->IsArray() && P->ArrayElementParamType == ptStructure);
}

// Null, unset and the empty string are all blank. A string made of spaces is not, and goes on to
// the conversions.
bool IsBlank(const Variant& V) { return V.IsEmptyOrNull() || (V.IsString() && V.StringRef().empty()); }

// A member with Source's command in List, added with Source's definition when
// there is none; a structure-holding Source also gives its content.
TMacroParam* TakeMember(TMacroParams* List, const TMacroParam* Source) {
  // The search ignores case and also looks inside structures already in the list, so a match may
  // be a nested member rather than a direct one.
  TMacroParam* member = List->FindByCommand(Source->ParamCommand, false);
  if (!member) {
    member = List->Add();
    member->AssignDefinition(Source);
  }
  if (HoldsStructures(Source)) member->ParamContent = Source->ParamContent;
  return member;
}

// ---- texts of values ----

std::string WithLocaleDecimal(std::string s) {
  const char dec = FormatSettings().DecimalSeparator;
  if (dec != '.')
    for (char& c : s)
      if (c == '.') c = dec;
  return s;
}

// A number content as text ("." as separator); blank counts as 0.
std::string NumberText(const Variant& V) {
  // Blank is tested first, because an empty string has no number to convert. Other text goes
  // through a double, which gives it the same form as a real number; text that is no number throws
  // here and is caught in GetValueText or GetSortableText.
  if (IsBlank(V)) return "0";
  if (V.IsOrdinal() || V.IsFloat()) return V.AsString();
  return Variant(V.AsDouble()).AsString();
}

// Blank content becomes day 0 instead of a failed conversion.
double DateValue(const Variant& V) { return IsBlank(V) ? 0.0 : V.AsDouble(); }

// The content as the user reads it: dates and numbers in the locale's forms.
std::string ContentDisplayText(const Variant& V) {
  // The date test comes before the float test, so a date is not shown as its day number.
  if (V.IsDate()) return DateTimeToStr(V.AsDouble());
  if (V.IsFloat()) return WithLocaleDecimal(V.AsString());
  return V.AsString();
}

// Text of a single value. A content found among the valid values is replaced by that entry's name,
// also in the sortable form: content "de-de" with an entry named "German" gives "German".
// Otherwise DataType decides the form.
std::string ScalarText(const TMacroParam& P, bool Sortable) {
  if (P.ValidValues->Count() > 0)
    if (TMacroParam* entry = P.ValidValues->FindByContent(P.ParamContent, true)) return entry->ParamName;
  // The content stays as read: a date text is converted for the display only.
  Variant content = P.ParamContent;
  if (!Sortable && (P.DataType == dtDate || P.DataType == dtDateTime) && content.IsString())
    content = Variant::FromDate(ISO8601ToDateTime(content.StringRef()));
  switch (P.DataType) {
    case dtInteger:
    case dtFloat: {
      std::string number = NumberText(content);
      // The display form takes the locale's decimal sign, while the sortable form below keeps "."
      // and is padded with zeros to a width of 12, so that it does not depend on the locale.
      if (!Sortable) return WithLocaleDecimal(number);
      std::string padded;
      PadText(number, '0', 12, padded, false);
      return padded;
    }
    case dtDate: {
      double d = DateValue(content);
      // Dates, date-times and times share one sortable layout, an eight-digit day and then the
      // time, so their texts can be compared with each other. 5 March 2024 gives "20240305
      // 00:00:00:000"; the time 14:30 alone gives "00000000 14:30:00:000".
      return Sortable ? FormatDateTime("yyyymmdd", d) + " 00:00:00:000" : DateToStr(d);
    }
    case dtDateTime: {
      double d = DateValue(content);
      return Sortable ? FormatDateTime("yyyymmdd hh\":\"nn\":\"ss\":\"zzz", d) : DateToStr(d) + " " + TimeToStr(d);
    }
    case dtTime: {
      double d = DateValue(content);
      return Sortable ? "00000000 " + FormatDateTime("hh\":\"nn\":\"ss\":\"zzz", d) : TimeToStr(d);
    }
    // The blank test guards AsBoolean, so a content that was never set reads as "No".
    case dtBoolean: return !IsBlank(content) && content.AsBoolean() ? "Yes" : "No";
    default: return Sortable ? content.AsString() : ContentDisplayText(content);
  }
}

// Text of any kind of parameter. Structures and arrays are built from the texts of their members,
// which come back here through the public getters; a member that fails to convert therefore yields
// an empty text without spoiling the rest.
std::string ValueText(const TMacroParam& P, bool Sortable) {
  auto textOf = [Sortable](const TMacroParam* p) {
    std::string t;
    if (Sortable) p->GetSortableText(t);
    else p->GetValueText(t);
    return t;
  };
  std::string text;
  switch (P.ParamType) {
    case ptStructure: {
      std::string joined;
      for (int i = 0; i < P.CustomParams->Count(); ++i) {
        if (!joined.empty()) joined += ',';
        joined += textOf(P.CustomParams->GetItem(i));
      }
      // Members are joined in list order inside brackets: the values 10 and 20 give "[10,20]".
      return "[" + joined + "]";
    }
    case ptAlternative:
      if (P.Qualifiers->Count() > 0 && P.ArrayContent->Count() > 0) {
        // The array's first qualifier holds the wanted choice, for example a language code. The
        // element with a qualifier of that content is shown, and the first element stands in when
        // none matches. An alternative without qualifiers or elements falls through and is listed
        // like a sequence.
        TMacroParam* element = P.ArrayContent->FindByQualifier(P.Qualifiers->GetItem(0)->ParamContent, true);
        if (!element) element = P.ArrayContent->GetItem(0);
        return textOf(element);
      }
      [[fallthrough]];
    case ptSequence:
    case ptBag:
      P.ArrayContent->GetValuesText(",", text);
      return text;
    default: return ScalarText(P, Sortable);
  }
}

// Compares by XMP text, so two contents of different Variant kinds are equal if they would be
// written alike. The counterpart is looked up by Id among the other model's top parameters and
// then by command, so sub parameters are found through the Id they carry, not by position.
bool SameValues(const TMacroParam* P, const TMacroParamModel& Other) {
  TMacroParam* counterpart = Other.FindParam(P->Id, P->ParamCommand, true);
  if (!counterpart) return false;
  std::string mine, theirs;
  P->GetXMPText(mine);
  counterpart->GetXMPText(theirs);
  if (mine != theirs) return false;
  for (int i = 0; i < P->SubParams->Count(); ++i)
    if (!SameValues(P->SubParams->GetItem(i), Other)) return false;
  return true;
}

// Gives each parameter in the tree a new GUID made of a short number followed by its index: number
// 4821 at index 3 gives "48213". The GUID of the list passed in is left alone, since the caller
// sets it; the inner lists have theirs cleared before the recursion goes into them.
void Renumber(TMacroParams* List) {
  for (int i = 0; i < List->Count(); ++i) {
    TMacroParam* p = List->GetItem(i);
    p->SetGUID(std::to_string(ShortNumber()) + std::to_string(i));
    p->ParamPostFunctions->GUID.clear();
    for (TMacroParams* child : {p->SubParams.get(), p->CustomParams.get(), p->ArrayContent.get(), p->ValidValues.get(),
                                p->Qualifiers.get()})
      child->GUID.clear();
    for (TMacroParams* child : {p->SubParams.get(), p->CustomParams.get(), p->ArrayContent.get(), p->ValidValues.get(),
                                p->Qualifiers.get()})
      Renumber(child);
  }
}

}  // namespace

bool IsArrayParamType(TMacroParamType Type) { return Type == ptSequence || Type == ptBag || Type == ptAlternative; }

TMacroParamEditType GetDefaultEditType(TMacroParamDataType DataType) {
  switch (DataType) {
    case dtInteger: return etSpin;
    case dtFloat: return etFloatSpin;
    case dtDate: return etDate;
    case dtDateTime: return etDateTime;
    case dtTime: return etTime;
    case dtBoolean: return etCheckBox;
    default: return etEdit;
  }
}

// ---- functions ------------------------------------------------------------------

TROVISK_PUBLISHED(TMacroParamFunction,
  Published("FunctionName", &TMacroParamFunction::FunctionName),
  Published("Parameters", &TMacroParamFunction::Parameters),
  Published("Script", &TMacroParamFunction::Script))

TROVISK_PUBLISHED(TMacroParamFunctions)

// ---- TMacroParam ----------------------------------------------------------------

TROVISK_PUBLISHED(TMacroParam,
  Published("ParamName", &TMacroParam::ParamName),
  Published("ParamCommand", &TMacroParam::ParamCommand),
  Published("ParamValue", &TMacroParam::ParamValue),
  Published("ParamType", &TMacroParam::ParamType),
  Published("ParamContent", &TMacroParam::ParamContent),
  Published("Id", &TMacroParam::Id),
  Published("Tag", &TXOMObject::Tag),
  Published("DataType", &TMacroParam::DataType),
  Published("EditType", &TMacroParam::EditType),
  Published("IsCondition", &TMacroParam::IsCondition, &TMacroParam::SetIsCondition),
  Published("IsEmpty", &TMacroParam::IsEmpty),
  Published("ConditionParam", &TMacroParam::ConditionParam),
  Published("FixedCondition", &TMacroParam::FixedCondition),
  Published("ConditionType", &TMacroParam::ConditionType),
  Published("Description", &TMacroParam::Description),
  Published("AllowConditional", &TMacroParam::AllowConditional),
  Published("ArrayElementParamType", &TMacroParam::ArrayElementParamType),
  Published("ArrayElementEditType", &TMacroParam::ArrayElementEditType),
  Published("ArrayRecursive", &TMacroParam::ArrayRecursive, &TMacroParam::SetArrayRecursive),
  Published("EditState", &TMacroParam::EditState),
  Published("ParamPostFunctions", &TMacroParam::ParamPostFunctions),
  Published("SubParams", &TMacroParam::SubParams),
  Published("CustomParams", &TMacroParam::CustomParams),
  Published("ArrayContent", &TMacroParam::ArrayContent),
  Published("ValidValues", &TMacroParam::ValidValues),
  Published("Qualifiers", &TMacroParam::Qualifiers),
  Published("Script", &TMacroParam::Script))

TMacroParam::TMacroParam() {
  // ConditionParam is not created here. It is itself a TMacroParam, so creating one in each
  // constructor would never end; SetIsCondition makes it on demand.
  Tag = 0;
  SetGUID(std::to_string(ShortNumber()));
  // Must follow SetGUID, so that a new parameter starts with both identities equal.
  PreviousGUID = GUID;
  ParamPostFunctions = Make<TMacroParamFunctions>(std::string(), uint8_t{0}, nullptr);
  ParamPostFunctions->GUID.clear();
  SubParams = NewParamList(this);
  CustomParams = NewParamList(this);
  ArrayContent = NewParamList(this);
  ValidValues = NewParamList(this);
  Qualifiers = NewParamList(this);
  Script = Make<TStrings>();
}

TMacroParam::~TMacroParam() {
  // The condition copy and the lists go before the object they belong to.
  ConditionParam.reset();
  Qualifiers.reset();
  ValidValues.reset();
  ArrayContent.reset();
  CustomParams.reset();
  SubParams.reset();
  ParamPostFunctions.reset();
}

// Turning the condition on stores a copy of this parameter as it is now, with its content set to
// null. Later changes to this parameter do not reach the copy. Turning it off destroys the copy,
// and setting the current state again does nothing, so an existing copy is kept.
void TMacroParam::SetIsCondition(bool Value) {
  if (Value == IsCondition()) return;
  if (!Value) {
    ConditionParam.reset();
    return;
  }
  auto condition = Make<TMacroParam>();
  condition->AssignAll(this);
  condition->ParamContent = Variant::Null();
  ConditionParam = std::move(condition);
}

// What counts as empty depends on the kind. A structure needs at least one member and only empty
// ones; a sequence or bag needs to have no elements, whatever their values; an alternative is also
// empty when all its elements are. For the other kinds only null counts, so an empty string is a
// value.
bool TMacroParam::IsEmpty() const {
  switch (ParamType) {
    case ptStructure:
      if (CustomParams->Count() == 0) return false;
      for (int i = 0; i < CustomParams->Count(); ++i)
        if (!CustomParams->GetItem(i)->IsEmpty()) return false;
      return true;
    case ptSequence:
    case ptBag: return ArrayContent->Count() == 0;
    case ptAlternative:
      for (int i = 0; i < ArrayContent->Count(); ++i)
        if (!ArrayContent->GetItem(i)->IsEmpty()) return false;
      return true;
    default: return ParamContent.IsNull();
  }
}

TMacroParam* TMacroParam::AddCustomParam(const std::string& Name, const std::string& Command,
                                         TMacroParamEditType EditType_, TMacroParamDataType DataType_,
                                         TMacroParamType ParamType_, const Variant& Content) {
  // The member gets this parameter's Id, so it stays tied to the same group as its owner.
  // AddQualifier and AddValidValue do the same.
  return CustomParams->AddParam(Name, Command, EditType_, DataType_, Id, ParamType_, Content);
}

TMacroParam* TMacroParam::AddQualifier(const std::string& Name, const std::string& Command,
                                       TMacroParamEditType EditType_, TMacroParamDataType DataType_,
                                       TMacroParamType ParamType_, const Variant& Content) {
  return Qualifiers->AddParam(Name, Command, EditType_, DataType_, Id, ParamType_, Content);
}

TMacroParam* TMacroParam::AddValidValue(const std::string& Name, const std::string& Command,
                                        TMacroParamType ParamType_, const Variant& Content) {
  // A valid value takes over the data and edit type of this parameter, so both should be set
  // before values are added; a later change is not passed on.
  return ValidValues->AddParam(Name, Command, EditType, DataType, Id, ParamType_, Content);
}

// Adds a language qualifier with the default already chosen. Its content "x-default" matches the
// first valid value, so ScalarText shows it as "Default". All entries share the command "xml:lang"
// and differ only in their content.
void TMacroParam::AddLanguageQualifier() {
  static const std::pair<const char*, const char*> kLanguages[] = {
      {"Default", "x-default"}, {"Danish", "da-dk"},  {"Dutch", "nl-nl"},   {"English UK", "en-uk"},
      {"English US", "en-us"},  {"Frensh", "fr-fr"},  {"German", "de-de"}, {"Italian", "it-it"},
      {"Spanish", "es-es"}};
  TMacroParam* language = AddQualifier("Language", "xml:lang", etComboBox, dtString, ptVariable, Variant("x-default"));
  for (const auto& [name, code] : kLanguages) language->AddValidValue(name, "xml:lang", ptConstant, Variant(code));
}

TMacroParam* TMacroParam::GetParentParam() const {
  // Null for a parameter that is in no parameter list, such as a condition copy, and for one at
  // the top level of a model, whose list has no owner.
  auto* list = dynamic_cast<TMacroParams*>(Collection());
  return list ? list->OwnerParam : nullptr;
}

// Adds an element shaped by this array's definition and returns it; the list owns it. On a
// parameter that is no array it shows a message and returns null, so callers check the kind first.
TMacroParam* TMacroParam::AddArrayElement(const Variant& Content) {
  if (!IsArray()) {
    ShowMessageBox(Variant(TranslateText("only array types can contain array elements")), {mbOK}, mtInformation);
    return nullptr;
  }
  TMacroParam* element = ArrayContent->Add();
  element->AssignProperties(this, false);
  // The element needs an identity of its own after the properties of the array were assigned to
  // it.
  element->SetGUID(CreateGUIDText());

  element->ParamType = ArrayElementParamType;
  // For structure elements the Content argument is ignored and the array's own ParamContent is
  // used. This is why ClearValues leaves that content in place.
  const bool ownContent = ArrayElementParamType == ptStructure;
  if (ArrayElementEditType != etDefault) element->EditType = ArrayElementEditType;

  TMacroParam* parent = GetParentParam();
  bool useParent = parent != nullptr;
  if (parent && element->ParamType == ptStructure) {
    // A structure ends the nesting: it takes its members from this array and not from the parent,
    // even if the array is recursive.
    element->ArrayRecursive = false;
    useParent = false;
  }

  if (ArrayRecursive && useParent) {
    // Arrays of arrays: the element takes the kinds and definitions of the parent array.
    element->ParamType = parent->ArrayElementParamType;
    element->ArrayElementParamType = parent->ArrayElementParamType;
    if (parent->ArrayElementEditType != etDefault) element->ArrayElementEditType = parent->ArrayElementEditType;
    if (element->IsArray()) element->ArrayRecursive = parent->ArrayRecursive;
    element->Qualifiers->Assign(*parent->Qualifiers);
    // The members are emptied and rebuilt from definitions, so no values of the parent's members
    // come along.
    element->CustomParams->Clear();
    for (int i = 0; i < parent->CustomParams->Count(); ++i)
      element->CustomParams->Add()->AssignDefinition(parent->CustomParams->GetItem(i));
    element->ValidValues->Assign(*parent->ValidValues);
  } else {
    element->Qualifiers->Assign(*Qualifiers);
    element->CustomParams->Clear();
    for (int i = 0; i < CustomParams->Count(); ++i) {
      // Members are matched by command, so an array with a repeated command gives the element one
      // member for it, updated by the later definition's content where it holds structures.
      TMacroParam* member = TakeMember(element->CustomParams.get(), CustomParams->GetItem(i));
      // A recursive member inside an array of structures receives the whole member set as well, so
      // the elements later added to it have the same structure as this one. This goes one level
      // deep; further levels are filled when their elements are added.
      if (element->ArrayElementParamType == ptStructure && member->ArrayRecursive)
        for (int k = 0; k < CustomParams->Count(); ++k) TakeMember(member->CustomParams.get(), CustomParams->GetItem(k));
    }
    element->ValidValues->Assign(*ValidValues);
  }
  element->ParamContent = ownContent ? ParamContent : Content;
  return element;
}

// Copies what describes a parameter, including its GUID, and leaves ParamContent, ParamValue and
// ArrayContent as they are. Members, valid values and qualifiers that exist here but not in Source
// are kept. Sub parameters are dropped and not copied.
void TMacroParam::AssignDefinition(const TMacroParam* Source) {
  if (!Source || Source == this) return;
  SetGUID(Source->GUID);
  ParamName = Source->ParamName;
  ParamCommand = Source->ParamCommand;
  ParamType = Source->ParamType;
  FixedCondition = Source->FixedCondition;
  Id = Source->Id;
  Tag = Source->Tag;
  DataType = Source->DataType;
  EditType = Source->EditType;
  Description = Source->Description;
  ArrayElementParamType = Source->ArrayElementParamType;
  ArrayElementEditType = Source->ArrayElementEditType;
  ArrayRecursive = Source->ArrayRecursive;
  for (int i = 0; i < Source->CustomParams->Count(); ++i) {
    const TMacroParam* s = Source->CustomParams->GetItem(i);
    // An existing member is updated in place, which keeps its value; an unknown one is copied in.
    if (TMacroParam* own = CustomParams->FindByCommand(s->ParamCommand, false)) own->AssignDefinition(s);
    else const_cast<TMacroParam*>(s)->CopyToClass(CustomParams.get(), true);
  }
  for (auto [mine, theirs] : {std::pair{ValidValues.get(), Source->ValidValues.get()},
                              std::pair{Qualifiers.get(), Source->Qualifiers.get()}})
    for (int i = 0; i < theirs->Count(); ++i) {
      const TMacroParam* s = theirs->GetItem(i);
      // Valid values and qualifiers are matched by content, not by command, because many entries
      // can share one command, as the languages do with "xml:lang".
      if (TMacroParam* own = mine->FindByContent(s->ParamContent, false)) own->AssignDefinition(s);
      else const_cast<TMacroParam*>(s)->CopyToClass(mine, true);
    }
  SubParams->Clear();
  Script->Assign(*Source->Script);
}

// Definition plus values. The array elements are replaced as a whole. Sub parameters stay empty
// after this, since AssignDefinition clears them.
void TMacroParam::AssignAll(const TMacroParam* Source) {
  if (!Source || Source == this) return;
  AssignDefinition(Source);
  ParamValue = Source->ParamValue;
  ParamContent = Source->ParamContent;
  ArrayContent->Assign(*Source->ArrayContent);
}

// Brings the values of Source into this parameter, following the kind of this one, not of Source.
// HonourAppend lets a Source in state esAppend add to the present value instead of replacing it;
// MarkEdited records the change in EditState.
void TMacroParam::MergeValues(const TMacroParam* Source, bool HonourAppend, bool MarkEdited) {
  if (!Source || Source == this) return;
  auto updateState = [MarkEdited](TMacroParam* X, const TMacroParam* Y) {
    // A Source without a state still changed something here, so it is recorded as esReplace.
    if (MarkEdited) X->EditState = Y->EditState != esNone ? Y->EditState : esReplace;
  };
  const bool appending = HonourAppend && Source->EditState == esAppend;

  // Members are merged by command and record their own states; the state of the structure itself
  // does not change.
  if (ParamType == ptStructure) {
    for (int i = 0; i < Source->CustomParams->Count(); ++i) {
      const TMacroParam* s = Source->CustomParams->GetItem(i);
      if (TMacroParam* own = CustomParams->FindByCommand(s->ParamCommand, false)) {
        own->MergeValues(s, HonourAppend, MarkEdited);
      } else {
        auto* copy = static_cast<TMacroParam*>(const_cast<TMacroParam*>(s)->CopyToClass(CustomParams.get(), true));
        updateState(copy, s);
      }
    }
    return;
  }
  // Alternatives are merged by position. With three elements here and two in Source, the first two
  // are merged and the third stays; with one here, a second is added first.
  if (ParamType == ptAlternative && HonourAppend) {
    for (int i = 0; i < Source->ArrayContent->Count(); ++i) {
      const TMacroParam* s = Source->ArrayContent->GetItem(i);
      TMacroParam* own = i < ArrayContent->Count() ? ArrayContent->GetItem(i) : AddArrayElement(Variant::Null());
      own->MergeValues(s, HonourAppend, MarkEdited);
      updateState(own, s);
    }
    updateState(this, Source);
    return;
  }
  if (IsArray()) {
    // Without append the old elements go first, so merging the elements a, b into c gives a, b,
    // and with append c, a, b. Each new element starts with null and is filled by its own merge,
    // so nested arrays and structures work the same way.
    if (!appending) ArrayContent->Clear();
    for (int i = 0; i < Source->ArrayContent->Count(); ++i) {
      const TMacroParam* s = Source->ArrayContent->GetItem(i);
      TMacroParam* element = AddArrayElement(Variant::Null());
      element->MergeValues(s, HonourAppend, MarkEdited);
      updateState(element, s);
    }
    updateState(this, Source);
    return;
  }

  const Variant& content = Source->ParamContent;
  // Text for a float or date-time is converted before the append test is reached, so such text
  // replaces the present value in both modes.
  if (content.IsString() && DataType == dtFloat) {
    // A text that is no number is kept as read rather than failing the merge.
    try {
      ParamContent = Variant(XMPTextToFloat(content.StringRef()));
    } catch (const EConvertError&) {
      ParamContent = content;
    }
  } else if (content.IsString() && DataType == dtDateTime) {
    // Only a text that holds a day becomes a date: a year alone would be
    // written back as 1 January, a damaged text as today or 1899-12-30.
    double value;
    ParamContent = TryISO8601ToDateTime(content.StringRef(), value) ? Variant::FromDate(value) : content;
  } else if (appending && !ParamContent.IsNull()) {
    if (!content.IsEmptyOrNull()) {  // appending nothing keeps the value
      try {
        // The Variant's own + decides how the two contents combine. If they cannot be combined,
        // the new content replaces the old one.
        ParamContent = ParamContent + content;
      } catch (const EVariantError&) {
        ParamContent = content;
      }
    }
  } else {
    ParamContent = content;
  }
  updateState(this, Source);
}

// Replaces values and properties with those of Source, leaving the edit states to the caller.
// ClearValues comes first because it goes by the kind this parameter has before the properties of
// Source arrive. Sub parameters are matched by command; those unknown to Source are kept.
void TMacroParam::MergeDefinition(const TMacroParam* Source) {
  if (!Source || Source == this) return;
  ClearValues();
  AssignProperties(Source, false);
  MergeValues(Source, false, false);
  for (int i = 0; i < Source->SubParams->Count(); ++i) {
    const TMacroParam* s = Source->SubParams->GetItem(i);
    if (TMacroParam* own = SubParams->FindByCommand(s->ParamCommand, false)) own->AssignObject(s);
    else const_cast<TMacroParam*>(s)->CopyToClass(SubParams.get(), true);
  }
}

void TMacroParam::MergeFromFile(const std::string& FileName) {
  auto model = Make<TMacroParamModel>();
  model->LoadFromFile(FileName, true);
  // Only the first top parameter of the file is used, and a file without parameters changes
  // nothing. The model is temporary, so whatever is kept must be copied out of it before the end
  // of this method.
  if (model->Params->Count() > 0) MergeDefinition(model->Params->GetItem(0));
}

void TMacroParam::ClearValues() {
  ParamValue = Variant::Null();
  // For structures and arrays of structures the content is part of the definition, and
  // AddArrayElement hands it to new elements, so it survives the clearing.
  if (ParamType != ptStructure && ArrayElementParamType != ptStructure) ParamContent = Variant::Null();
  if (ParamType == ptGroup) {
    for (int i = 0; i < SubParams->Count(); ++i) SubParams->GetItem(i)->ClearValues();
  } else if (ParamType == ptStructure) {
    for (int i = 0; i < CustomParams->Count(); ++i) CustomParams->GetItem(i)->ClearValues();
  } else if (IsArray()) {
    ArrayContent->Clear();
  }
}

// Clears the edit state of the whole tree below this parameter and returns whether any part of it
// was edited. The nested calls pass no callback, so it is called at most once, for this parameter.
bool TMacroParam::ResetEditStates(const TMacroParamCallback& Callback, void* Data) {
  bool edited = EditState != esNone;
  for (TMacroParams* list : {ArrayContent.get(), Qualifiers.get(), CustomParams.get()})
    for (int i = 0; i < list->Count(); ++i)
      if (list->GetItem(i)->ResetEditStates()) edited = true;
  // The callback must run before the next two lines, as it may still need the edit state and the
  // value before the edit.
  if (Callback && EditState != esNone) Callback(Data, this);
  EditState = esNone;
  ValueBeforeEdit = Variant::Null();
  for (int i = 0; i < SubParams->Count(); ++i)
    if (SubParams->GetItem(i)->ResetEditStates()) edited = true;
  return edited;
}

// Content that cannot be converted gives an empty text instead of an exception, so one bad value
// does not stop a list from being shown.
void TMacroParam::GetValueText(std::string& Text) const {
  try {
    Text = ValueText(*this, false);
  } catch (const std::exception&) {
    Text.clear();
  }
}

void TMacroParam::GetSortableText(std::string& Text) const {
  try {
    Text = ValueText(*this, true);
  } catch (const std::exception&) {
    Text.clear();
  }
}

// The text as written to XMP, independent of the locale. Numbers and dates are formatted by
// DataType first and by the kind of the content after that; an array without such a type gives the
// macro text of its elements. SameValues relies on this text to compare two models.
void TMacroParam::GetXMPText(std::string& Text) const {
  const Variant& content = ParamContent;
  try {
    if (DataType == dtFloat) {
      // A text that is no number is written as it was read.
      if (content.IsEmptyOrNull()) Text.clear();
      else if (content.IsString()) {
        try {
          Text = FloatToXMPText(content.AsDouble());
        } catch (const EVariantError&) {
          Text = content.StringRef();
        }
      } else {
        Text = FloatToXMPText(content.AsDouble());
      }
    } else if (DataType == dtDateTime) {
      // A text still present in a date-time is one that MergeValues did not accept as a date, or
      // one set directly; it is written unchanged, so nothing is lost on the way through.
      Text = content.IsString() ? content.StringRef() : DateTimeToISO8601(DateValue(content));
    } else if (IsDateVariant(content)) {
      Text = DateTimeToISO8601(content.AsDouble());
    } else if (content.IsFloat()) {
      Text = FloatToXMPText(content.AsDouble());
    } else if (!IsArray()) {
      Text = content.AsString();
    } else {
      ArrayContent->GetMacroText(Text);
    }
  } catch (const std::invalid_argument&) {
    Text = content.AsString();  // a number beyond the calendar is no date
  } catch (const EVariantError&) {
    Text.clear();
  }
}

// Builds the line for a list: name, value, Id and element count. A variable "Size" with value 12
// and Id "img" gives Size: "12" (img); an array "Words" of three elements with that Id gives Words
// (img) [3].
void TMacroParam::GetDisplayName(std::string& Text) const {
  Text = ParamName;
  if (ParamType == ptConstant || ParamType == ptVariable) {
    std::string value;
    GetValueText(value);
    // A password is not shown in a list; its value stays for the code that writes it.
    if (EditType == etPassword && !value.empty()) value = "********";
    Text += ": \"" + value + "\"";
  }
  if (!Id.empty()) Text += " (" + Id + ")";
  if (IsArray()) Text += " [" + std::to_string(ArrayContent->Count()) + "]";
  if (ParamPostFunctions->Count() > 1) Text = "[f] " + Text;
}

// ---- TMacroParams -----------------------------------------------------------------

TROVISK_PUBLISHED(TMacroParams)

TMacroParams::TMacroParams(std::string Name, uint8_t Flags, TXOMModel* Owner, TMacroParam* OwnerParam_)
    : TXOMClassOf(TMacroParam::ClassInfo(), std::move(Name), Flags, Owner), OwnerParam(OwnerParam_) {}

// Takes the item class as an argument, unlike the constructor above, and has the remaining
// arguments in another order, which matters when switching between the two.
TMacroParams::TMacroParams(const TClassInfo& ItemClass, TXOMModel* Owner, uint8_t Flags, TMacroParam* OwnerParam_,
                           std::string Name)
    : TXOMClassOf(ItemClass, std::move(Name), Flags, Owner), OwnerParam(OwnerParam_) {}

TMacroParam* TMacroParams::AddParam(const std::string& Name, const std::string& Command,
                                    TMacroParamEditType EditType, TMacroParamDataType DataType, const std::string& Id,
                                    TMacroParamType ParamType, const Variant& Content) {
  // The list creates and owns the parameter. Content is stored as given and is not converted to
  // DataType.
  TMacroParam* p = Add();
  p->ParamName = Name;
  p->ParamCommand = Command;
  p->ParamContent = Content;
  p->ParamType = ParamType;
  p->Id = Id;
  p->DataType = DataType;
  p->EditType = EditType;
  return p;
}

// Depth-first search in list order, ignoring case, so the first match wins when a command occurs
// twice. An empty command finds nothing, or it would match parameters that have no command.
TMacroParam* TMacroParams::FindByCommand(const std::string& Command, bool Recursive) const {
  if (Command.empty()) return nullptr;
  for (int i = 0; i < Count(); ++i) {
    TMacroParam* p = GetItem(i);
    if (SameText(p->ParamCommand, Command)) return p;
    // Members of structures are searched also without Recursive.
    TMacroParam* found = Recursive && p->SubParams->Count() > 0 ? p->SubParams->FindByCommand(Command, Recursive)
                                                                 : p->CustomParams->FindByCommand(Command, Recursive);
    if (found) return found;
  }
  return nullptr;
}

// Ids are not unique: members and qualifiers carry the Id of their owner. The first match in list
// order is returned, and Recursive goes into sub parameters only.
TMacroParam* TMacroParams::FindById(const std::string& Id, bool Recursive) const {
  if (Id.empty()) return nullptr;
  for (int i = 0; i < Count(); ++i) {
    TMacroParam* p = GetItem(i);
    if (SameText(p->Id, Id)) return p;
    if (Recursive)
      if (TMacroParam* found = p->SubParams->FindById(Id, Recursive)) return found;
  }
  return nullptr;
}

TMacroParam* TMacroParams::FindByContent(const Variant& Value, bool Recursive) const {
  for (int i = 0; i < Count(); ++i) {
    TMacroParam* p = GetItem(i);
    if (p->ParamContent == Value) return p;
    if (Recursive)
      if (TMacroParam* found = p->SubParams->FindByContent(Value, Recursive)) return found;
  }
  return nullptr;
}

TMacroParam* TMacroParams::FindByQualifier(const Variant& Value, bool Recursive) const {
  // Null means that no qualifier is asked for, so it matches no element.
  if (Value.IsNull()) return nullptr;
  for (int i = 0; i < Count(); ++i) {
    TMacroParam* p = GetItem(i);
    if (p->Qualifiers->FindByContent(Value, Recursive)) return p;
    if (Recursive)
      if (TMacroParam* found = p->SubParams->FindByQualifier(Value, Recursive)) return found;
  }
  return nullptr;
}

void TMacroParams::GetValuesText(const std::string& Separator, std::string& Text) const {
  // A single line feed or carriage return as separator becomes a full Windows line break.
  const std::string separator = (Separator == "\n" || Separator == "\r") ? std::string("\r\n") : Separator;
  Text.clear();
  for (int i = 0; i < Count(); ++i) {
    std::string item;
    GetItem(i)->GetValueText(item);
    // The separator depends on the text so far, not on the index: the values "", "a" and "b" with
    // "," give "a,b".
    if (!Text.empty()) Text += separator;
    Text += item;
  }
}

// Puts the macro source together in list order. Constants and variables give their content, other
// parameters their command. A condition wraps its sub parameters, with the command as opening and
// the content as closing: command "<", inner text "x" and content ">" give "<x>".
void TMacroParams::GetMacroText(std::string& Text) const {
  Text.clear();
  for (int i = 0; i < Count(); ++i) {
    const TMacroParam* p = GetItem(i);
    if (p->ParamType == ptConstant || p->ParamType == ptVariable) {
      Text += p->ParamContent.AsString();
    } else if (p->IsCondition()) {
      std::string inner;
      p->SubParams->GetMacroText(inner);
      Text += p->ParamCommand + inner + p->ParamContent.AsString();
    } else {
      Text += p->ParamCommand;
    }
  }
}

// ---- TMacroParamModel -------------------------------------------------------------

TROVISK_PUBLISHED(TMacroParamModel,
  Published("ModelName", &TMacroParamModel::ModelName),
  Published("Params", &TMacroParamModel::Params),
  Published("Functions", &TMacroParamModel::Functions))

TMacroParamModel::~TMacroParamModel() {
  // Both lists were created with this model as owner, so they are released while it still exists.
  Functions.reset();
  Params.reset();
}

void TMacroParamModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  ModelName = TranslateText("My Workflow");
  // Lists that already exist are kept. The other methods use Params without a null check, so they
  // may be called only after this step.
  if (!Params) {
    Params = Make<TMacroParams>(TMacroParam::ClassInfo(), this, uint8_t{0}, nullptr, std::string());
    Params->GUID.clear();
  }
  if (!Functions) {
    Functions = Make<TMacroParamFunctions>(std::string(), uint8_t{0}, this);
    Functions->GUID.clear();
  }
}

TMacroParam* TMacroParamModel::FindByCommand(const std::string& Command, bool Recursive) const {
  return Params->FindByCommand(Command, Recursive);
}

TMacroParam* TMacroParamModel::FindById(const std::string& Id, bool Recursive) const {
  return Params->FindById(Id, Recursive);
}

TMacroParam* TMacroParamModel::FindByContent(const Variant& Value, bool Recursive) const {
  return Params->FindByContent(Value, Recursive);
}

// Finds the top parameter with this Id, then the command. If the top parameter has the command
// itself, it is the result; otherwise its sub parameters are searched. The first comparison is
// case-sensitive, the search below it is not. An unknown Id gives null.
TMacroParam* TMacroParamModel::FindParam(const std::string& Id, const std::string& Command, bool Recursive) const {
  TMacroParam* group = Params->FindById(Id, false);
  if (group && group->ParamCommand != Command) return group->SubParams->FindByCommand(Command, Recursive);
  return group;
}

bool TMacroParamModel::ResetEditStates(const TMacroParamCallback& Callback, void* Data) {
  for (int i = 0; i < Params->Count(); ++i) Params->GetItem(i)->ResetEditStates(Callback, Data);
  return false;
}

// The top list takes the GUID given by the caller, and everything below it is renumbered.
// Identities noted elsewhere before this call no longer match.
void TMacroParamModel::RenumberGUIDs(const std::string& RootGUID) {
  Params->GUID = RootGUID;
  Functions->GUID.clear();
  Renumber(Params.get());
}

// Compares from this model's side: each parameter here needs a counterpart in Other with the same
// XMP text. A null Other differs from any model that has parameters.
bool TMacroParamModel::HasSameValues(const TMacroParamModel* Other) const {
  for (int i = 0; i < Params->Count(); ++i)
    if (!Other || !SameValues(Params->GetItem(i), *Other)) return false;
  return true;
}

}  // namespace trovisk
