// The parameter model: construction, searches, array elements, copying and
// merging, clearing, conditions, languages, edit states, model files.
#include <gtest/gtest.h>

#include <regex>

#include "common/TestSupport.h"
#include "foundation/omPublicDates.h"
#include "macro/uMacroParser.h"
#include "objectmodel/ModelEngine.h"
#include "platform/Dialogs.h"
#include "MacroTestSupport.h"

namespace trovisk {
namespace {

using test::Packet;
using test::Text;
using test::kNull;

// Takes the list's own items without descending into their sublists. Values are flattened to text,
// so the number 1 and the text "1" look alike here; tests that care about the type check it
// separately.
std::vector<std::string> Contents(const TMacroParams* list) {
  std::vector<std::string> r;
  for (int i = 0; i < list->Count(); ++i) r.push_back(list->GetItem(i)->ParamContent.AsString());
  return r;
}

// Everything a parameter tree stores, as text, for comparing two trees.
std::string Dump(const TMacroParams* list, int depth = 0);
// Writes one parameter as a line indented two spaces per level, then its condition, then its five
// lists. The list overload calls back into this one, hence the forward declaration. This overload
// has no default depth, so callers pass 0 themselves.
std::string Dump(const TMacroParam* p, int depth) {
  std::string s(static_cast<size_t>(depth) * 2, ' ');
  // ParamContent is prefixed with the number of its variant type, so a text "2.5" and a number 2.5
  // give different dumps. GUIDs are included too, so two trees compare equal only if their
  // identifiers match as well.
  s += p->GUID + "|" + p->ParamName + "|" + p->ParamCommand + "|" + std::to_string(p->ParamType) + "|" +
       std::to_string(static_cast<int>(p->ParamContent.Type())) + ":" + p->ParamContent.AsString() + "|" +
       p->ParamValue.AsString() + "|" + p->Id + "|" + std::to_string(p->Tag) + "|" + std::to_string(p->DataType) +
       "|" + std::to_string(p->EditType) + "|" + std::to_string(p->FixedCondition) +
       std::to_string(p->ConditionType) + p->Description + std::to_string(p->AllowConditional) +
       std::to_string(p->ArrayElementParamType) + std::to_string(p->ArrayElementEditType) +
       std::to_string(p->ArrayRecursive) + std::to_string(p->EditState) + "|" + p->Script->GetText() + "|f";
  for (int i = 0; i < p->ParamPostFunctions->Count(); ++i) {
    TMacroParamFunction* f = p->ParamPostFunctions->GetItem(i);
    s += f->FunctionName + "(" + f->Parameters.AsString() + ")" + f->Script->GetText();
  }
  s += "\n";
  // The condition is written at the same depth as its parameter, marked with "?". Without a
  // condition nothing is added, so a lost condition shows up as a difference.
  if (p->ConditionParam) s += std::string(static_cast<size_t>(depth) * 2, ' ') + "?" + Dump(p->ConditionParam.get(), depth);
  // The order of the five lists is fixed, and each list writes its bracketed GUID even when it has
  // no items. An item that moved from one list to another therefore changes the text. The pointers
  // are used unchecked, so a parameter must own all five lists.
  for (const TMacroParams* l : {p->SubParams.get(), p->CustomParams.get(), p->ArrayContent.get(), p->ValidValues.get(),
                                p->Qualifiers.get()})
    s += "[" + l->GUID + "]\n" + Dump(l, depth + 1);
  return s;
}
std::string Dump(const TMacroParams* list, int depth) {
  std::string s;
  for (int i = 0; i < list->Count(); ++i) s += Dump(list->GetItem(i), depth);
  return s;
}

TEST(MacroParam, AfterConstruction) {
  test::ScopedHome home;
  auto p = Make<TMacroParam>();
  EXPECT_EQ(p->ParamType, ptVariable);
  EXPECT_EQ(p->DataType, dtString);
  EXPECT_EQ(p->EditType, etDefault);
  EXPECT_EQ(p->ArrayElementParamType, ptVariable);
  EXPECT_EQ(p->ArrayElementEditType, etDefault);
  EXPECT_EQ(p->ConditionType, ctPositive);
  EXPECT_EQ(p->EditState, esNone);
  EXPECT_FALSE(p->ArrayRecursive || p->FixedCondition || p->AllowConditional || p->IsCondition());
  // Fresh values are Null, not empty text. The distinction matters later: IsEmpty and
  // FindByContent treat an empty text as a value.
  EXPECT_TRUE(p->ParamContent.IsNull() && p->ParamValue.IsNull() && p->ValueBeforeEdit.IsNull());
  EXPECT_EQ(p->Tag, 0);
  EXPECT_TRUE(p->ParamName.empty() && p->ParamCommand.empty() && p->Id.empty() && p->Description.empty());
  // A newly constructed parameter gets a short decimal identifier of one to four digits, unlike
  // array elements, which get 32 hexadecimal digits.
  EXPECT_TRUE(std::regex_match(p->GUID, std::regex("[0-9]{1,4}"))) << p->GUID;
  EXPECT_EQ(p->ParamPostFunctions->GUID, "");
  for (const TMacroParams* l : {p->SubParams.get(), p->CustomParams.get(), p->ArrayContent.get(), p->ValidValues.get(),
                                p->Qualifiers.get()}) {
    // The link from list to owning parameter exists from construction on, before any item is
    // added.
    EXPECT_EQ(l->OwnerParam, p.get());
    EXPECT_EQ(l->GUID, "");
    EXPECT_EQ(l->Count(), 0);
  }
  EXPECT_TRUE(p->IsEmpty());

  auto m = Make<TMacroParamModel>();
  EXPECT_EQ(m->ModelName, "My Workflow");
  EXPECT_EQ(m->Params->GUID, "");
  EXPECT_EQ(m->Functions->GUID, "");
  // The model's own list has no owning parameter, which fits top-level parameters such as dc
  // having no parent in the search test.
  EXPECT_EQ(m->Params->OwnerParam, nullptr);

  // The published properties in their stored order, after the base class's.
  std::vector<std::string> names;
  // Names that the base class already publishes are skipped, apart from Tag, which is let through
  // in either case because it has a place in the expected order.
  for (const TPropInfo* info : TMacroParam::ClassInfo().Properties())
    if (!TXOMObject::ClassInfo().FindProperty(info->Name) || info->Name == "Tag") names.push_back(info->Name);
  const std::vector<std::string> expected = {
      "ParamName", "ParamCommand", "ParamValue", "ParamType", "ParamContent", "Id", "Tag", "DataType", "EditType",
      "IsCondition", "IsEmpty", "ConditionParam", "FixedCondition", "ConditionType", "Description",
      "AllowConditional", "ArrayElementParamType", "ArrayElementEditType", "ArrayRecursive", "EditState",
      "ParamPostFunctions", "SubParams", "CustomParams", "ArrayContent", "ValidValues", "Qualifiers", "Script"};
  // The comparison is ordered, so moving a property fails here even if no name is lost.
  // IsCondition stands before ConditionParam, and setting it to true is what creates that object.
  EXPECT_EQ(names, expected);
}

TEST(MacroParam, StoredIdentifiersOfTheEnumerations) {
  // These identifiers are what the stream holds, for example "ParamType = ptAlternative". Renaming
  // one changes the stored format.
  EXPECT_EQ(TEnumInfo<TMacroParamType>::Names(),
            (std::vector<std::string>{"ptNone", "ptGroup", "ptConstant", "ptVariable", "ptStructure", "ptSequence",
                                      "ptBag", "ptAlternative", "ptScript"}));
  EXPECT_EQ(TEnumInfo<TMacroParamDataType>::Names(),
            (std::vector<std::string>{"dtUnknown", "dtString", "dtInteger", "dtFloat", "dtDate", "dtDateTime",
                                      "dtTime", "dtBoolean"}));
  // Identifiers and captions are both indexed by the enumeration value, so the two tables must be
  // equally long. A new edit type needs an entry in each, at the same position.
  EXPECT_EQ(TEnumInfo<TMacroParamEditType>::Names().size(), MacroParamEditTypeNames.size());
  EXPECT_EQ(TEnumInfo<TMacroParamEditType>::Names()[etLineSeparatedText], "etLineSeparatedText");
  EXPECT_EQ(TEnumInfo<TMacroParamEditType>::Names()[etCheckBox], "etCheckBox");
  EXPECT_EQ(TEnumInfo<TMacroParamConditionType>::Names(), (std::vector<std::string>{"ctPositive", "ctNegative"}));
  EXPECT_EQ(TEnumInfo<TMacroParamEditState>::Names(), (std::vector<std::string>{"esNone", "esReplace", "esAppend"}));
  // The captions are separate from the stored identifiers: ptAlternative is stored as
  // "ptAlternative" but shown as "alternatives".
  EXPECT_STREQ(MacroParamTypeNames[ptAlternative], "alternatives");
  EXPECT_STREQ(MacroParamDataTypeNames[dtDateTime], "date/time");
  EXPECT_STREQ(MacroParamEditTypeNames[etLineSeparatedText], "line feed text");
  EXPECT_STREQ(MacroParamEditTypeNames[etDateTime], "date time picker");
}

TEST(MacroParam, Searches) {
  Packet x;
  TMacroParamModel& m = *x.model;
  // Commands are matched without regard to case. The title lies in the SubParams of dc, so the
  // search from the model needs the recursive flag; the next check shows it missing without it.
  EXPECT_EQ(m.FindByCommand("DC:TITLE", true), x.title);
  EXPECT_EQ(m.FindByCommand("dc:title", false), nullptr);
  EXPECT_EQ(m.FindByCommand("Iptc4xmpCore:CiAdrCity", true), x.city);
  // Members of structures are found without Recursive.
  EXPECT_EQ(x.iptc->SubParams->FindByCommand("iptc4xmpcore:ciadrcity", false), x.city);
  // An empty command is no wildcard and does not match parameters that have no command; the search
  // just returns null.
  EXPECT_EQ(m.FindByCommand("", true), nullptr);
  EXPECT_EQ(m.FindByCommand("dc:nothing", true), nullptr);

  // From the model, the Id search stops at the group dc itself. Started in the group's SubParams,
  // the same Id gives the title, because members carry the Id of their group and the first match
  // wins.
  EXPECT_EQ(m.FindById("DC", false), x.dc);
  EXPECT_EQ(m.FindById("", true), nullptr);
  EXPECT_EQ(x.dc->SubParams->FindById("dc", false), x.title);

  EXPECT_EQ(m.FindByContent(Text("http://purl.org/dc/elements/1.1/"), false), x.dc);
  // ContactInfo is the content of a structure inside the iptc group, so it is out of reach for a
  // search that stays at the top level.
  EXPECT_EQ(m.FindByContent(Text("ContactInfo"), false), nullptr);
  EXPECT_EQ(m.FindByContent(Text("ContactInfo"), true), x.contact);
  EXPECT_EQ(x.dc->SubParams->FindByContent(kNull, false), x.title);  // Null equals Null only
  // With an empty text the city no longer counts as Null, so the next search passes over it and
  // lands on the country, which is still Null.
  x.city->ParamContent = Text("");
  EXPECT_EQ(x.contact->CustomParams->FindByContent(kNull, false), x.country);

  TMacroParam* english = x.AddTitle("x-default", "Sunset");
  TMacroParam* german = x.AddTitle("de-de", "Sonnenuntergang");
  // Elements are told apart by the content of their qualifier, here the language, not by their own
  // text.
  EXPECT_EQ(x.title->ArrayContent->FindByQualifier(Text("de-de"), true), german);
  EXPECT_EQ(x.title->ArrayContent->FindByQualifier(Text("x-default"), false), english);
  EXPECT_EQ(x.title->ArrayContent->FindByQualifier(Text("fr-fr"), true), nullptr);
  // Null matches no qualifier, in contrast to FindByContent, where Null finds a parameter whose
  // content is Null.
  EXPECT_EQ(x.title->ArrayContent->FindByQualifier(kNull, true), nullptr);

  struct Case { const char* id; const char* command; TMacroParam* expect; };
  // Id and command must both fit. "dc" with "dc" yields the group itself, "DC" shows that the Id
  // ignores case, and an unknown or empty Id finds nothing even though the command exists.
  const Case cases[] = {
      {"dc", "dc:title", x.title},    {"DC", "dc:subject", x.subject}, {"dc", "dc", x.dc},
      {"dc", "dc:nothing", nullptr},  {"xx", "dc:title", nullptr},     {"", "dc:title", nullptr},
      {"Iptc4xmpCore", "Iptc4xmpCore:CiAdrCity", x.city},
  };
  for (const Case& c : cases) EXPECT_EQ(m.FindParam(c.id, c.command, true), c.expect) << c.id << " " << c.command;

  // The parent is reached through whichever list holds the parameter: CustomParams for the city,
  // SubParams for the title.
  EXPECT_EQ(x.city->GetParentParam(), x.contact);
  EXPECT_EQ(x.title->GetParentParam(), x.dc);
  EXPECT_EQ(x.dc->GetParentParam(), nullptr);
}

TEST(MacroParam, ArrayElementOfAStructureArray) {
  Packet x;
  TMacroParam* people = x.iptc->SubParams->AddParam("People", "Iptc4xmpExt:PersonInImage", etDefault, dtString,
                                                    "Iptc4xmpCore", ptBag, Text("PersonDetails"));
  // The array itself is a bag; this setting decides the kind of each element that AddArrayElement
  // makes, and the next line decides its editor.
  people->ArrayElementParamType = ptStructure;
  people->ArrayElementEditType = etMemo;
  // The definitions get sample contents such as "Ann" and "model" so that the checks below can
  // tell a copied definition from a copied value.
  TMacroParam* name = people->AddCustomParam("Name", "Iptc4xmpExt:PersonName", etDefault, dtString, ptVariable, Text("Ann"));
  TMacroParam* nested = people->AddCustomParam("Roles", "Iptc4xmpExt:Roles", etDefault, dtString, ptStructure, Text("Role"));
  nested->AddCustomParam("Role", "Iptc4xmpExt:Role", etDefault, dtString, ptVariable, Text("model"));
  people->AddValidValue("Unknown", "", ptConstant, Text("?"));

  TMacroParam* e = people->AddArrayElement(Text("ignored"));
  // Asserted rather than expected, because the lines that follow dereference the element.
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(people->ArrayContent->Count(), 1);
  EXPECT_TRUE(std::regex_match(e->GUID, std::regex("[0-9A-F]{32}"))) << e->GUID;
  EXPECT_EQ(e->ParamType, ptStructure);
  // The editor comes from ArrayElementEditType; the array's own EditType is etDefault.
  EXPECT_EQ(e->EditType, etMemo);
  EXPECT_EQ(e->ParamContent.AsString(), "PersonDetails");  // a structure element takes the array's content
  EXPECT_EQ(e->ParamCommand, people->ParamCommand);
  EXPECT_EQ(e->Id, "Iptc4xmpCore");
  EXPECT_FALSE(e->ArrayRecursive);
  ASSERT_EQ(e->CustomParams->Count(), 2);
  EXPECT_EQ(e->CustomParams->GetItem(0)->ParamCommand, "Iptc4xmpExt:PersonName");
  // The element owns a copy of the definition, so filling in one person leaves the array's
  // template untouched.
  EXPECT_NE(e->CustomParams->GetItem(0), name);
  EXPECT_TRUE(e->CustomParams->GetItem(0)->ParamContent.IsNull());  // definitions only
  EXPECT_EQ(e->CustomParams->GetItem(1)->ParamContent.AsString(), "Role");  // a structure keeps its type
  // Copying goes into nested structures: Roles arrives with its one member, Role.
  EXPECT_EQ(e->CustomParams->GetItem(1)->CustomParams->Count(), 1);
  EXPECT_EQ(Contents(e->ValidValues.get()), std::vector<std::string>{"?"});
  // The element lies in ArrayContent, whose owner is the array, so the array is its parent.
  EXPECT_EQ(e->GetParentParam(), people);

  // A plain list element takes the content given.
  TMacroParam* k = x.subject->AddArrayElement(Text("sea"));
  EXPECT_EQ(k->ParamType, ptVariable);
  EXPECT_EQ(k->ParamContent.AsString(), "sea");
  EXPECT_EQ(k->EditType, etLineSeparatedText);
}

TEST(MacroParam, ArrayElementOfAnArrayOfArrays) {
  Packet x;
  TMacroParam* outer = x.dc->SubParams->AddParam("Outer", "zcs:Outer", etDefault, dtString, "zcs", ptSequence, kNull);
  // The settings under test are put on the outer array. The inner one keeps the constructor's
  // element kind, ptVariable, so a bag appearing below can only have come from the outer array.
  outer->ArrayElementParamType = ptBag;
  outer->ArrayElementEditType = etMemo;
  outer->SetArrayRecursive(true);
  outer->AddQualifier("Scheme", "xmpidq:Scheme", etDefault, dtString, ptVariable, Text("s"));
  outer->AddCustomParam("Label", "zcs:Label", etDefault, dtString, ptVariable, Text("l"));
  outer->AddValidValue("One", "", ptConstant, Text("1"));
  // Adding the inner array straight into ArrayContent makes the outer array its parent, which is
  // where AddArrayElement looks for the settings when the arrays are recursive.
  TMacroParam* inner = outer->ArrayContent->AddParam("Inner", "zcs:Inner", etDefault, dtString, "zcs", ptSequence, kNull);
  inner->SetArrayRecursive(true);

  TMacroParam* e = inner->AddArrayElement(Text("v"));
  ASSERT_NE(e, nullptr);
  EXPECT_EQ(e->ParamType, ptBag);  // the parent array's element kind
  // The new element carries the element kind, editor and recursive flag onward, so it can serve as
  // an array of the next level.
  EXPECT_EQ(e->ArrayElementParamType, ptBag);
  EXPECT_EQ(e->ArrayElementEditType, etMemo);
  EXPECT_TRUE(e->ArrayRecursive);
  // Qualifiers and valid values arrive with their contents, "s" and "1", while the custom member
  // Label arrives as a definition with Null content.
  EXPECT_EQ(Contents(e->Qualifiers.get()), std::vector<std::string>{"s"});
  ASSERT_EQ(e->CustomParams->Count(), 1);
  EXPECT_EQ(e->CustomParams->GetItem(0)->ParamCommand, "zcs:Label");
  EXPECT_TRUE(e->CustomParams->GetItem(0)->ParamContent.IsNull());
  EXPECT_EQ(Contents(e->ValidValues.get()), std::vector<std::string>{"1"});
  EXPECT_EQ(e->ParamContent.AsString(), "v");

  // A structure element never takes the parent's definitions.
  inner->ArrayElementParamType = ptStructure;
  TMacroParam* s = inner->AddArrayElement(Text("v"));
  // The inner array's own ptStructure now takes precedence over the outer array's ptBag.
  EXPECT_EQ(s->ParamType, ptStructure);
  EXPECT_FALSE(s->ArrayRecursive);
  EXPECT_EQ(s->Qualifiers->Count(), 0);
}

TEST(MacroParam, ArrayElementOfNoArrayIsRefused) {
  Packet x;
  // The scripted dialogs record each message so that the calls can be examined. They are declared
  // before the scope object that installs them and so outlive it, since locals are destroyed in
  // reverse order.
  TScriptedDialogs dialogs;
  ScopedDialogs installed(dialogs);
  // A structure, a plain member and a group each refuse: the result is null and ArrayContent stays
  // as it was.
  for (TMacroParam* p : {x.contact, x.city, x.dc}) {
    EXPECT_EQ(p->AddArrayElement(Text("a")), nullptr);
    EXPECT_EQ(p->ArrayContent->Count(), 0);
  }
  // One message per refusal. The count is asserted first because the lines below index into Calls.
  ASSERT_EQ(dialogs.Calls.size(), 3u);
  EXPECT_EQ(dialogs.Calls[0].Text, "only array types can contain array elements");
  EXPECT_EQ(dialogs.Calls[0].DlgType, mtInformation);
  EXPECT_EQ(dialogs.Calls[0].Buttons, (TMsgDlgButtons{mbOK}));
}

// One row of the scalar merge table: own and type describe the receiving parameter, source and
// sourceState the one merged in, and the last two fields what the receiver must hold afterwards.
struct MergeCase {
  Variant own;
  // Set on the receiver alone. The source keeps the default dtString, so any conversion follows
  // the receiver's type.
  TMacroParamDataType type;
  Variant source;
  TMacroParamEditState sourceState;
  // Appending needs both honourAppend and a source in state esAppend: "a" and "b" give "ab" with
  // both, and plain "b" if either is missing. markEdited decides whether the receiver's EditState
  // changes.
  bool honourAppend, markEdited;
  Variant expect;
  TMacroParamEditState expectState;
};

TEST(MacroParam, MergeValuesOfScalars) {
  test::ScopedHome home;
  // The expected time is 10:22:33, exactly as written in the source text; the +02:00 offset there
  // does not shift the hour.
  const double date = ComposeDateTime(EncodeDate(2005, 6, 12), EncodeTime(10, 22, 33, 0));
  // The rows cover appending first, then marking, then conversion to the receiver's type. Integers
  // append by adding, 2 and 3 giving 5. Text that does not convert is stored unchanged, and a
  // dtDate receiver keeps its text as well, unlike a dtDateTime one.
  const MergeCase cases[] = {
      {Text("a"), dtString, Text("b"), esAppend, true, false, Text("ab"), esNone},
      {Text("a"), dtString, Text("b"), esAppend, false, false, Text("b"), esNone},
      {Text("a"), dtString, Text("b"), esReplace, true, false, Text("b"), esNone},
      {kNull, dtString, Text("b"), esAppend, true, false, Text("b"), esNone},
      {Variant(int32_t{2}), dtInteger, Variant(int32_t{3}), esAppend, true, false, Variant(int32_t{5}), esNone},
      {Text("a"), dtString, Variant(int32_t{5}), esAppend, true, false, Variant(int32_t{5}), esNone},  // no sum: a copy
      {Text("a"), dtString, kNull, esAppend, true, false, Text("a"), esNone},  // nothing to append keeps the value
      {Text("a"), dtString, Text("b"), esNone, false, true, Text("b"), esReplace},
      {Text("a"), dtString, Text("b"), esAppend, true, true, Text("ab"), esAppend},
      {kNull, dtFloat, Text("+2.5"), esNone, false, false, Variant(2.5), esNone},
      {kNull, dtFloat, Text("abc"), esNone, false, false, Text("abc"), esNone},  // kept as read
      {kNull, dtDateTime, Text("2005-06-12T10:22:33+02:00"), esNone, false, false, Variant::FromDate(date), esNone},
      {kNull, dtDateTime, Text("2005"), esNone, false, false, Text("2005"), esNone},  // not today's date
      {kNull, dtDate, Text("2005-06-12"), esNone, false, false, Text("2005-06-12"), esNone},
  };
  for (const MergeCase& c : cases) {
    // Each row gets a new pair, so no edit state or value carries over from the row before.
    auto own = Make<TMacroParam>();
    own->DataType = c.type;
    own->ParamContent = c.own;
    auto source = Make<TMacroParam>();
    source->ParamContent = c.source;
    source->EditState = c.sourceState;
    own->MergeValues(source.get(), c.honourAppend, c.markEdited);
    const std::string what = c.own.AsString() + " <- " + c.source.AsString();
    // The type is compared along with the value, so a result of "2.5" as text cannot pass for the
    // number 2.5.
    EXPECT_EQ(own->ParamContent.Type(), c.expect.Type()) << what;
    EXPECT_TRUE(own->ParamContent == c.expect) << what << " gave " << own->ParamContent.AsString();
    EXPECT_EQ(own->EditState, c.expectState) << what;
  }
}

TEST(MacroParam, MergeValuesOfArraysAndStructures) {
  Packet x, y;
  x.subject->AddArrayElement(Text("x"));
  y.subject->AddArrayElement(Text("y"));
  y.subject->AddArrayElement(Text("z"));
  x.subject->MergeValues(y.subject, true, true);  // not appending: replaced
  EXPECT_EQ(Contents(x.subject->ArrayContent.get()), (std::vector<std::string>{"y", "z"}));
  EXPECT_EQ(x.subject->EditState, esReplace);
  // Marking reaches the copied elements, not just the array that holds them.
  EXPECT_EQ(x.subject->ArrayContent->GetItem(0)->EditState, esReplace);
  y.subject->EditState = esAppend;
  x.subject->MergeValues(y.subject, true, true);
  // Appending to an array does not look for duplicates: y and z are added behind the y and z
  // already there.
  EXPECT_EQ(Contents(x.subject->ArrayContent.get()), (std::vector<std::string>{"y", "z", "y", "z"}));
  // When marking is asked for, the receiver records how it was changed: esAppend after appending,
  // esReplace after replacing.
  EXPECT_EQ(x.subject->EditState, esAppend);
  // The source is still in state esAppend, but with honourAppend false the four elements are
  // replaced by its two.
  x.subject->MergeValues(y.subject, false, false);
  EXPECT_EQ(Contents(x.subject->ArrayContent.get()), (std::vector<std::string>{"y", "z"}));

  // An alternative with append merges element by element.
  x.AddTitle("x-default", "Old");
  y.AddTitle("x-default", "New");
  y.AddTitle("de-de", "Neu");
  // Elements are paired by language: "Old" and "New" are both x-default, so the text is replaced
  // in place, while "Neu" has no partner and is added together with its qualifier.
  x.title->MergeValues(y.title, true, false);
  EXPECT_EQ(Contents(x.title->ArrayContent.get()), (std::vector<std::string>{"New", "Neu"}));
  EXPECT_EQ(x.title->ArrayContent->GetItem(1)->Qualifiers->Count(), 1);

  // A structure merges its members by command; a missing one is copied in.
  y.city->ParamContent = Text("Oslo");
  // The phone exists only in y, so the merge has to bring the contact of x from two members to
  // three.
  y.contact->AddCustomParam("Phone", "Iptc4xmpCore:CiTelWork", etDefault, dtString, ptVariable, Text("123"));
  x.contact->MergeValues(y.contact, false, true);
  EXPECT_EQ(x.city->ParamContent.AsString(), "Oslo");
  EXPECT_EQ(x.city->EditState, esReplace);
  ASSERT_EQ(x.contact->CustomParams->Count(), 3);
  EXPECT_EQ(x.contact->CustomParams->GetItem(2)->ParamContent.AsString(), "123");
  EXPECT_EQ(x.contact->CustomParams->GetItem(2)->EditState, esReplace);
  EXPECT_EQ(x.contact->EditState, esNone);  // the structure itself is not marked
}

TEST(MacroParam, CopyingDefinitions) {
  Packet x;
  x.AddTitle("x-default", "Sunset");
  x.title->Description = "The title";
  x.title->Tag = 7;
  x.title->Script->SetText("line");
  auto copy = Make<TMacroParam>();
  // This entry has no counterpart in the title, so AssignDefinition must drop it, whereas the
  // qualifier on the next line matches the title's by its content "x-default".
  copy->SubParams->AddParam("gone", "gone", etDefault, dtString, "", ptVariable, kNull);
  copy->Qualifiers->AddParam("kept", "xml:lang", etDefault, dtString, "", ptVariable, Text("x-default"));
  // Takes over identity and definition, including GUID, Tag and script, but leaves out the title's
  // one array element.
  copy->AssignDefinition(x.title);
  EXPECT_EQ(copy->GUID, x.title->GUID);
  EXPECT_EQ(copy->ParamCommand, "dc:title");
  EXPECT_EQ(copy->ParamType, ptAlternative);
  EXPECT_EQ(copy->Tag, 7);
  EXPECT_EQ(copy->Description, "The title");
  EXPECT_EQ(copy->Script->GetText(), "line");
  EXPECT_EQ(copy->SubParams->Count(), 0);
  ASSERT_EQ(copy->Qualifiers->Count(), 1);  // matched by content, took the definition
  EXPECT_EQ(copy->Qualifiers->GetItem(0)->ParamName, "Language");
  EXPECT_EQ(copy->Qualifiers->GetItem(0)->ValidValues->Count(), 9);
  EXPECT_EQ(copy->ArrayContent->Count(), 0);  // values are not copied
  EXPECT_TRUE(copy->ParamContent.IsNull());

  auto all = Make<TMacroParam>();
  // Unlike AssignDefinition, this brings the values along. Elements are duplicated, not shared, as
  // the pointer comparison below shows.
  all->AssignAll(x.title);
  ASSERT_EQ(all->ArrayContent->Count(), 1);
  EXPECT_EQ(all->ArrayContent->GetItem(0)->ParamContent.AsString(), "Sunset");
  EXPECT_NE(all->ArrayContent->GetItem(0), x.title->ArrayContent->GetItem(0));
  // Clearing the target before reading the source would empty both when they are the same object;
  // the element count guards against that.
  all->AssignAll(all.get());  // itself: nothing lost
  EXPECT_EQ(all->ArrayContent->Count(), 1);
}

TEST(MacroParam, ClearValuesOfAGroupKeepsStructureContent) {
  Packet x;
  x.AddTitle("x-default", "Sunset");
  x.subject->AddArrayElement(Text("sea"));
  x.city->ParamContent = Text("Oslo");
  x.dc->ParamValue = Text("v");
  TMacroParam* faces = x.iptc->SubParams->AddParam("Faces", "x:Faces", etDefault, dtString, "x", ptBag, Text("Face"));
  // Structure elements take their content from the array, so an array of structures must keep its
  // own content for later elements. The plain bag x.subject has no such need.
  faces->ArrayElementParamType = ptStructure;
  // Clearing is started at the two groups and must work its way down to the array elements and to
  // the city inside the contact structure.
  x.dc->ClearValues();
  x.iptc->ClearValues();
  EXPECT_TRUE(x.dc->ParamValue.IsNull());
  // The group's own content is cleared as well; keeping it is reserved for structures and arrays
  // of structures.
  EXPECT_TRUE(x.dc->ParamContent.IsNull());
  EXPECT_EQ(x.title->ArrayContent->Count(), 0);
  EXPECT_EQ(x.subject->ArrayContent->Count(), 0);
  EXPECT_EQ(x.title->Qualifiers->Count(), 1);  // definitions stay
  EXPECT_EQ(x.contact->ParamContent.AsString(), "ContactInfo");
  EXPECT_EQ(faces->ParamContent.AsString(), "Face");
  // The member loses its value but not its place: the contact still has both members afterwards.
  EXPECT_TRUE(x.city->ParamContent.IsNull());
  EXPECT_EQ(x.contact->CustomParams->Count(), 2);
}

TEST(MacroParam, ResetEditStatesTwoLevelsDeep) {
  Packet x;
  TMacroParam* e = x.AddTitle("x-default", "Sunset");
  e->EditState = esReplace;
  e->ValueBeforeEdit = Text("before");
  // The city lies two levels below its group, in iptc, then contact; the title element is equally
  // deep under dc.
  x.city->EditState = esAppend;
  x.subject->EditState = esReplace;
  x.dc->EditState = esReplace;
  std::vector<TMacroParam*> called;
  // The user data pointer is handed through to the callback unchanged, which the address of the
  // vector verifies.
  TMacroParamCallback callback = [&called](void* data, TMacroParam* p) {
    EXPECT_EQ(data, &called);
    called.push_back(p);
  };
  EXPECT_FALSE(x.model->ResetEditStates(callback, &called));
  // The iptc group gets no call although the city below it was reset, and neither does the subject
  // inside dc.
  EXPECT_EQ(called, std::vector<TMacroParam*>{x.dc});  // only top-level parameters are called back
  for (TMacroParam* p : {e, x.city, x.subject, x.dc, x.title, x.contact}) EXPECT_EQ(p->EditState, esNone);
  // The value remembered for an edit is dropped together with the state.
  EXPECT_TRUE(e->ValueBeforeEdit.IsNull());

  x.city->EditState = esReplace;
  // The result tells whether there was something to reset: the city's esReplace gives true, and
  // the second call finds nothing left and gives false.
  EXPECT_TRUE(x.iptc->ResetEditStates());
  EXPECT_FALSE(x.iptc->ResetEditStates());
  EXPECT_EQ(x.city->EditState, esNone);
}

TEST(MacroParam, Conditions) {
  test::ScopedHome home;
  auto p = Make<TMacroParam>();
  p->ParamName = "If";
  p->ParamCommand = "%if";
  p->ParamContent = Text("x");
  // Creates ConditionParam from the parameter, so name and command have to be set beforehand. The
  // name is taken over but the content is not.
  p->SetIsCondition(true);
  TMacroParam* first = p->ConditionParam.get();
  ASSERT_NE(first, nullptr);
  // A repeated call keeps the existing object, so a condition already filled in is not lost.
  p->SetIsCondition(true);
  EXPECT_EQ(p->ConditionParam.get(), first);
  EXPECT_TRUE(p->IsCondition());
  EXPECT_EQ(first->ParamName, "If");
  EXPECT_TRUE(first->ParamContent.IsNull());
  // The condition is not itself a condition, which ends the nesting after one level.
  EXPECT_FALSE(first->IsCondition());
  // Goes through the published property, the way a stream reader would, and removes the condition
  // object again.
  SetPropValue(*p, "IsCondition", Variant(false));
  EXPECT_EQ(p->ConditionParam, nullptr);
  EXPECT_FALSE(GetPropValue(*p, "IsCondition").AsBoolean());
}

TEST(MacroParam, LanguageQualifier) {
  test::ScopedHome home;
  auto p = Make<TMacroParam>();
  // Set before the qualifier is added, because the qualifier and its nine valid values take over
  // this Id.
  p->Id = "dc";
  p->ParamType = ptAlternative;
  p->AddLanguageQualifier();
  ASSERT_EQ(p->Qualifiers->Count(), 1);
  TMacroParam* q = p->Qualifiers->GetItem(0);
  EXPECT_EQ(q->ParamName, "Language");
  EXPECT_EQ(q->ParamCommand, "xml:lang");
  EXPECT_EQ(q->ParamContent.AsString(), "x-default");
  EXPECT_EQ(q->EditType, etComboBox);
  EXPECT_EQ(q->Id, "dc");
  const std::vector<std::pair<std::string, std::string>> languages = {
      {"Default", "x-default"}, {"Danish", "da-dk"}, {"Dutch", "nl-nl"},   {"English UK", "en-uk"},
      {"English US", "en-us"},  {"Frensh", "fr-fr"}, {"German", "de-de"}, {"Italian", "it-it"},
      {"Spanish", "es-es"}};
  ASSERT_EQ(q->ValidValues->Count(), 9);
  // Position counts as well as content: the renumbering test picks German as item 6.
  for (int i = 0; i < 9; ++i) {
    TMacroParam* v = q->ValidValues->GetItem(i);
    EXPECT_EQ(v->ParamName, languages[static_cast<size_t>(i)].first);
    EXPECT_EQ(v->ParamContent.AsString(), languages[static_cast<size_t>(i)].second);
    EXPECT_EQ(v->ParamCommand, "xml:lang");
    EXPECT_EQ(v->ParamType, ptConstant);
    EXPECT_EQ(v->EditType, etComboBox);
    EXPECT_EQ(v->DataType, dtString);
    EXPECT_EQ(v->Id, "dc");
  }
  std::string caption;
  // Looks up the stored "x-default" among the valid values and returns the name of the match.
  q->GetValueText(caption);
  EXPECT_EQ(caption, "Default");  // the vocabulary's text for the stored value
}

TEST(MacroParam, IsEmpty) {
  Packet x;
  EXPECT_TRUE(x.title->IsEmpty());
  EXPECT_TRUE(x.contact->IsEmpty());  // members all empty
  // Filling one member, even with an empty text, is enough to make the whole structure non-empty.
  x.city->ParamContent = Text("");
  EXPECT_FALSE(x.contact->IsEmpty());  // an empty text is a value
  auto bare = Make<TMacroParam>();
  bare->ParamType = ptStructure;
  EXPECT_FALSE(bare->IsEmpty());  // a structure without members is not empty
  TMacroParam* e = x.AddTitle("x-default", "");
  // The element and its language qualifier remain; only the value is Null. An alternative is
  // judged by the values of its elements.
  e->ParamContent = kNull;
  EXPECT_TRUE(x.title->IsEmpty());  // all elements empty
  // A bag is judged by its element count, so even a Null element makes it non-empty.
  x.subject->AddArrayElement(kNull);
  EXPECT_FALSE(x.subject->IsEmpty());  // a bag with an element
  EXPECT_FALSE(GetPropValue(*x.subject, "IsEmpty").AsBoolean());
}

TEST(MacroParamModel, RenumberGUIDs) {
  Packet x;
  x.AddTitle("x-default", "Sunset");
  x.model->RenumberGUIDs("ROOT");
  // The given text goes to the parameter list alone; the function list keeps its empty GUID.
  EXPECT_EQ(x.model->Params->GUID, "ROOT");
  EXPECT_EQ(x.model->Functions->GUID, "");
  // The new identifiers are one to four digits followed by the position in the list: 0 for dc, 1
  // for iptc, 2 for creator.
  EXPECT_TRUE(std::regex_match(x.dc->GUID, std::regex("[0-9]{1,4}0"))) << x.dc->GUID;
  EXPECT_TRUE(std::regex_match(x.iptc->GUID, std::regex("[0-9]{1,4}1"))) << x.iptc->GUID;
  EXPECT_TRUE(std::regex_match(x.creator->GUID, std::regex("[0-9]{1,4}2"))) << x.creator->GUID;
  // Item 6 of the languages is German. Its identifier ending in 6 shows that the numbering reaches
  // valid values inside qualifiers.
  TMacroParam* german = x.title->Qualifiers->GetItem(0)->ValidValues->GetItem(6);
  EXPECT_TRUE(std::regex_match(german->GUID, std::regex("[0-9]{1,4}6"))) << german->GUID;
  EXPECT_TRUE(std::regex_match(x.country->GUID, std::regex("[0-9]{1,4}1"))) << x.country->GUID;
}

// A model with every kind of content, saved and read back.
void FillEverything(Packet& x) {
  x.AddTitle("x-default", "Sunset 'one'");
  // The escaped bytes are one UTF-8 character beyond ASCII, needed for the wide string path in the
  // Free Pascal test. The quotes in the first title exercise escaping in the text form.
  x.AddTitle("de-de", "Sonnenuntergang \xC2\xA9");
  x.subject->AddArrayElement(Text("sea"));
  x.subject->EditState = esAppend;
  x.city->ParamContent = Text("Oslo");
  TMacroParam* rating = x.dc->SubParams->AddParam("Rating", "xmp:Rating", etFloatSpin, dtFloat, "dc", ptVariable, Variant(3.25));
  rating->ConditionType = ctNegative;
  rating->Description = "Stars";
  rating->Tag = 42;
  // Too large for 32 bits, so a reader or writer that narrows integers is caught.
  rating->ParamValue = Variant(int64_t{5000000000});
  TMacroParam* when = x.dc->SubParams->AddParam("Date", "xmp:CreateDate", etDateTime, dtDateTime, "dc", ptVariable,
                                                Variant::FromDate(38515.5));
  when->AllowConditional = true;
  TMacroParam* secret = x.dc->SubParams->AddParam("Password", "zcs:Password", etPassword, dtString, "dc", ptVariable, Text("s3cret"));
  secret->FixedCondition = true;
  // The condition copies the name at this point; the file test expects to find "Password" in it
  // after loading.
  secret->SetIsCondition(true);
  secret->Script->SetText("first\nsecond");
  TMacroParamFunction* f = secret->ParamPostFunctions->Add();
  f->FunctionName = "Upper";
  f->Parameters = Text("all");
  f->Script->SetText("upper");
  // The contact is no array. These three settings just have to differ from the constructor's
  // defaults so that a lost property is noticed.
  x.contact->ArrayElementParamType = ptStructure;
  x.contact->ArrayElementEditType = etURL;
  x.contact->SetArrayRecursive(true);
  x.model->ModelName = "Profile";
}

TEST(MacroParamModel, ThroughACompressedModelFile) {
  Packet x;
  FillEverything(x);
  test::TempDir dir;
  const std::string file = (dir / "packet.qebxmp").string();
  x.model->SaveToFile(file, true);
  const std::string bytes = test::ReadFileBytes(file);
  ASSERT_GT(bytes.size(), 2u);
  EXPECT_EQ(static_cast<unsigned char>(bytes[0]), 0x78);  // zlib
  auto back = Make<TMacroParamModel>();
  back->LoadFromFile(file, true);
  EXPECT_EQ(back->ModelName, "Profile");
  // The dump contains GUIDs, edit states and scripts, so those must survive the file as well as
  // the values.
  EXPECT_EQ(Dump(back->Params.get()), Dump(x.model->Params.get()));
  TMacroParam* secret = back->FindParam("dc", "zcs:Password", true);
  ASSERT_NE(secret, nullptr);
  ASSERT_TRUE(secret->IsCondition());
  EXPECT_EQ(secret->ConditionParam->ParamName, "Password");
  // The date must come back as a date, not as the plain number behind it.
  EXPECT_EQ(back->FindParam("dc", "xmp:CreateDate", true)->ParamContent.Type(), VarType::Date);
  // Owner links are not part of the dump, so this checks separately that loading restores them.
  EXPECT_EQ(back->FindByCommand("dc:title", true)->ArrayContent->GetItem(0)->GetParentParam(),
            back->FindByCommand("dc:title", true));
}

// Free Pascal's converter knows no Null and no date-time values in a stream:
// unassigned values are not written at all, and a date-time goes as its number.
void ForFreePascal(TMacroParams* list) {
  for (int i = 0; i < list->Count(); ++i) {
    TMacroParam* p = list->GetItem(i);
    for (Variant* v : {&p->ParamContent, &p->ParamValue}) {
      // Null and unassigned are two different variant states; assigning a default-constructed
      // Variant turns the first into the second. The list is changed in place.
      if (v->IsNull()) *v = Variant();
      if (v->IsDate()) *v = Variant(v->AsDouble());
    }
    for (int k = 0; k < p->ParamPostFunctions->Count(); ++k)
      if (p->ParamPostFunctions->GetItem(k)->Parameters.IsNull()) p->ParamPostFunctions->GetItem(k)->Parameters = Variant();
    if (p->ConditionParam) {
      // Both values of the condition are dropped without a look at them, and the condition's own
      // lists are not visited.
      p->ConditionParam->ParamContent = Variant();
      p->ConditionParam->ParamValue = Variant();
    }
    for (TMacroParams* l : {p->SubParams.get(), p->CustomParams.get(), p->ArrayContent.get(), p->ValidValues.get(),
                            p->Qualifiers.get()})
      ForFreePascal(l);
  }
}

TEST(MacroParamModel, FreePascalReadsTheStreamAndWritesItBack) {
  Packet x;
  FillEverything(x);
  // Must run before the stream is written, since it changes the model that is written.
  ForFreePascal(x.model->Params.get());
  const std::string binary = WriteComponentStream(*x.model);
  std::string text;
  // Parsing by the Pascal converter is a check in itself; if it throws, the test stops, because
  // the text is needed by everything below.
  ASSERT_NO_THROW(text = test::PascalObjectBinaryToText(binary));
  // Identifiers as stored, not as numbers.
  for (const char* word : {"ParamType = ptAlternative", "ParamType = ptStructure", "DataType = dtFloat",
                           "EditType = etPassword", "EditState = esAppend", "ConditionType = ctNegative",
                           "ArrayElementParamType = ptStructure", "ArrayElementEditType = etURL",
                           "ArrayRecursive = True", "IsCondition = True", "ConditionParam.ParamName = 'Password'",
                           "ParamContent = 'x-default'", "FunctionName = 'Upper'", "ModelName = 'Profile'"})
    EXPECT_NE(text.find(word), std::string::npos) << word;
  // The properties of one parameter in the stored order.
  const std::vector<std::string> order = {"ParamName = 'Rating'", "ParamCommand = 'xmp:Rating'", "ParamValue = 5000000000",
                                          "ParamType = ptVariable", "ParamContent =  3.25", "Id = 'dc'", "Tag = 42",
                                          "DataType = dtFloat", "EditType = etFloatSpin", "IsCondition = False",
                                          "ConditionType = ctNegative", "Description = 'Stars'",
                                          "EditState = esNone", "SubParams = <>", "Qualifiers = <>"};
  // The search starts at the rating because other parameters before it write the same property
  // names.
  size_t at = text.find("ParamName = 'Rating'");
  ASSERT_NE(at, std::string::npos);
  for (const std::string& item : order) {
    // Each search begins where the previous one hit, so the order is tested and not just presence.
    // Defaults such as "IsCondition = False" are expected too, which shows that they are written.
    size_t next = text.find(item, at);
    EXPECT_NE(next, std::string::npos) << item;
    // After a miss the position stays put, so the remaining properties are still checked.
    if (next != std::string::npos) at = next;
  }
  // Our reading of its text is our stream; its own binary (which writes the
  // text beyond ASCII as a wide string) reads to the same model.
  EXPECT_TRUE(ObjectTextToBinary(text) == binary);
  std::string again;
  ASSERT_NO_THROW(again = test::PascalObjectTextToBinary(text));
  auto back = Make<TMacroParamModel>();
  ReadComponentStream(again, *back);
  auto ours = Make<TMacroParamModel>();
  ReadComponentStream(binary, *ours);
  // The two binaries may differ in how they encode text, so the models read from them are compared
  // instead of the bytes.
  EXPECT_EQ(Dump(back->Params.get()), Dump(ours->Params.get()));
  EXPECT_EQ(back->FindParam("dc", "xmp:Rating", true)->ParamContent.AsDouble(), 3.25);
  EXPECT_EQ(back->FindParam("dc", "xmp:Rating", true)->ParamValue.AsInt64(), 5000000000);
  // The date was turned into its number before writing, so it is read as a double here.
  EXPECT_EQ(back->FindParam("dc", "xmp:CreateDate", true)->ParamContent.AsDouble(), 38515.5);
  EXPECT_EQ(back->FindParam("dc", "dc:title", true)->ArrayContent->GetItem(1)->ParamContent.AsString(),
            "Sonnenuntergang \xC2\xA9");
}

TEST(MacroParam, MergeFromFile) {
  Packet x;
  FillEverything(x);
  test::TempDir dir;
  const std::string file = (dir / "definition.qebxmp").string();
  x.model->SaveToFile(file, true);

  auto target = Make<TMacroParam>();
  target->ParamContent = Text("old");
  // Has the same command as the title in the file but a different kind, to show which side wins.
  target->SubParams->AddParam("Title", "dc:title", etDefault, dtString, "dc", ptVariable, Text("kept?"));
  // The target takes on the first top-level parameter of the file, the dc group, including its
  // type and content.
  target->MergeFromFile(file);
  EXPECT_EQ(target->ParamCommand, "dc");
  EXPECT_EQ(target->ParamType, ptGroup);
  EXPECT_EQ(target->ParamContent.AsString(), "http://purl.org/dc/elements/1.1/");
  ASSERT_EQ(target->SubParams->Count(), x.dc->SubParams->Count());
  EXPECT_EQ(target->SubParams->GetItem(0)->ParamType, ptAlternative);  // taken whole
  EXPECT_EQ(target->SubParams->GetItem(0)->ArrayContent->Count(), 2);

  // A file without parameters, a missing file: nothing changes.
  auto empty = Make<TMacroParamModel>();
  const std::string emptyFile = (dir / "empty.qebxmp").string();
  empty->SaveToFile(emptyFile, true);
  // A snapshot of the merged state, used to prove that each of the following calls leaves the
  // target alone.
  const std::string before = Dump(target.get(), 0);
  target->MergeFromFile(emptyFile);
  // A missing file is passed over without an exception, unlike the damaged one below.
  target->MergeFromFile((dir / "missing.qebxmp").string());
  EXPECT_EQ(Dump(target.get(), 0), before);

  // A damaged file fails as the model load does and changes nothing either.
  std::string bytes = test::ReadFileBytes(file);
  // The stream is unpacked, cut in half and packed again, so decompression succeeds and the
  // failure comes from reading the incomplete model.
  std::string plain = DecompressModelStream(bytes);
  test::WriteFileBytes(dir / "damaged.qebxmp", CompressModelStream(plain.substr(0, plain.size() / 2)));
  EXPECT_THROW(target->MergeFromFile((dir / "damaged.qebxmp").string()), EReadError);
  // For this to hold, the file has to be read completely before the target is touched.
  EXPECT_EQ(Dump(target.get(), 0), before);
}

}  // namespace
}  // namespace trovisk
