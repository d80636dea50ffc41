// The texts of parameter values: display, sortable, XMP, captions, macro
// texts, and the comparison of two models by their XMP texts.
#include <gtest/gtest.h>

#include "MacroTestSupport.h"
#include "foundation/LocaleScope.h"
#include "foundation/omPublicDates.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"

namespace trovisk {
namespace {

using test::kLocales;
using test::kNull;
using test::LocaleScope;
using test::Packet;
using test::Text;
using test::ZoneScope;

// Checks the texts a TMacroParam gives of its value and what is built on them: captions, the macro
// text of a list and HasSameValues between models. Scalar makes a lone parameter from a data type
// and a content, while Packet supplies a model with lists and structures to fill. TextOf calls one
// text method through a member pointer, and the short wrappers below it name the form under test.
// Display texts follow the locale, whereas sortable and XMP texts must not, so the tests set a
// locale or zone first wherever the expected text depends on it. The last test maps data types to
// their default editors.
const double kDay = 38515;  // 2005-06-12
// The quarter second tells the forms apart: the sortable text ends in ":250", while display and
// XMP texts drop it.
const double kMoment = kDay + EncodeTime(10, 22, 33, 250);

// The result owns the parameter. In a call such as ValueText(*Scalar(...)) it lives until the full
// expression ends, and the text is returned by value, so nothing dangles.
TOwned<TMacroParam> Scalar(TMacroParamDataType type, const Variant& content, TMacroParamType kind = ptVariable) {
  auto p = Make<TMacroParam>();
  p->DataType = type;
  p->ParamType = kind;
  p->ParamContent = content;
  return p;
}

// One of the text forms; "unset" shows that it was never written.
std::string TextOf(const TMacroParam& p, void (TMacroParam::*form)(std::string&) const) {
  std::string t = "unset";
  (p.*form)(t);
  return t;
}
std::string ValueText(const TMacroParam& p) { return TextOf(p, &TMacroParam::GetValueText); }
std::string SortableText(const TMacroParam& p) { return TextOf(p, &TMacroParam::GetSortableText); }
std::string XMPText(const TMacroParam& p) { return TextOf(p, &TMacroParam::GetXMPText); }
std::string Caption(const TMacroParam& p) { return TextOf(p, &TMacroParam::GetDisplayName); }

TEST(ParamValueTexts, StructuresAndLists) {
  Packet x;
  // A structure's text is its members' texts in order, joined by commas inside brackets.
  TMacroParam* s = x.iptc->SubParams->AddParam("Address", "x:Address", etDefault, dtString, "x", ptStructure, kNull);
  s->AddCustomParam("Street", "x:Street", etDefault, dtString, ptVariable, Text("a"));
  s->AddCustomParam("Number", "x:Number", etDefault, dtString, ptVariable, kNull);
  s->AddCustomParam("City", "x:City", etDefault, dtString, ptVariable, Text("c"));
  EXPECT_EQ(ValueText(*s), "[a,,c]");  // an empty member after a value leaves its place
  s->CustomParams->GetItem(0)->ParamContent = kNull;
  EXPECT_EQ(ValueText(*s), "[c]");  // empty members at the start leave no place
  s->CustomParams->GetItem(2)->ParamContent = kNull;
  s->CustomParams->GetItem(1)->ParamContent = Text("b");
  // Street is empty at the start and leaves no place; City is empty after "b" and leaves its
  // comma.
  EXPECT_EQ(ValueText(*s), "[b,]");
  TMacroParam* n = s->AddCustomParam("Floor", "x:Floor", etDefault, dtInteger, ptVariable, Variant(int32_t{5}));
  // The chosen form reaches the members: the sortable text pads the 5 to twelve digits, the
  // display text below does not.
  EXPECT_EQ(SortableText(*s), "[b,,000000000005]");
  EXPECT_EQ(ValueText(*s), "[b,,5]");
  n->ParamContent = Text("not a number");
  EXPECT_EQ(ValueText(*s), "[b,,]");  // a member that fails is empty, the others stay

  x.subject->AddArrayElement(Text("sea"));
  x.subject->AddArrayElement(Text("sky"));
  EXPECT_EQ(ValueText(*x.subject), "sea,sky");
  EXPECT_EQ(SortableText(*x.subject), "sea,sky");
  // A separator of a lone line feed or carriage return is widened to the pair, while other
  // separators, such as "; " below, are used as given.
  for (const char* separator : {"\n", "\r"}) {
    std::string t;
    x.subject->ArrayContent->GetValuesText(separator, t);
    EXPECT_EQ(t, "sea\r\nsky");
  }
  std::string t;
  x.subject->ArrayContent->GetValuesText("; ", t);
  EXPECT_EQ(t, "sea; sky");
  EXPECT_EQ(ValueText(*x.creator), "");
}

TEST(ParamValueTexts, AlternativeByLanguage) {
  Packet x;
  EXPECT_EQ(ValueText(*x.title), "");
  x.AddTitle("x-default", "Sunset");
  x.AddTitle("de-de", "Sonnenuntergang");
  // The first qualifier holds the wanted language, and changing its content switches which element
  // is shown without touching the elements.
  TMacroParam* language = x.title->Qualifiers->GetItem(0);
  language->ParamContent = Text("de-de");
  EXPECT_EQ(ValueText(*x.title), "Sonnenuntergang");
  EXPECT_EQ(SortableText(*x.title), "Sonnenuntergang");
  language->ParamContent = Text("fr-fr");
  EXPECT_EQ(ValueText(*x.title), "Sunset");  // not held: the first element
  x.title->Qualifiers->Clear();
  EXPECT_EQ(ValueText(*x.title), "Sunset,Sonnenuntergang");  // no language: all of them
  // The XMP form puts nothing between the elements, where the display form puts commas.
  EXPECT_EQ(XMPText(*x.title), "SunsetSonnenuntergang");
}

TEST(ParamValueTexts, Scalars) {
  struct Case {
    TMacroParamDataType type;
    Variant content;
    const char* display;
    const char* sortable;
  };
  // Null counts as 0 or false for integers and booleans, but a text that cannot be converted gives
  // an empty text, not a zero. Sortable numbers are padded to twelve characters: as plain texts
  // "5" would sort after "40", as "000000000005" it comes first. A pure time carries zeros for its
  // date, and a date-time held as text is displayed but has no sortable form.
  const Case cases[] = {
      {dtBoolean, Variant(true), "Yes", "Yes"},
      {dtBoolean, Text("True"), "Yes", "Yes"},
      {dtBoolean, Text("False"), "No", "No"},
      {dtBoolean, kNull, "No", "No"},
      {dtBoolean, Variant(int32_t{0}), "No", "No"},
      {dtBoolean, Text("maybe"), "", ""},
      {dtInteger, Variant(int32_t{40}), "40", "000000000040"},
      {dtInteger, Variant(int32_t{5}), "5", "000000000005"},
      {dtInteger, kNull, "0", "000000000000"},
      {dtInteger, Text(""), "0", "000000000000"},
      {dtInteger, Text("12"), "12", "000000000012"},
      {dtInteger, Text("abc"), "", ""},
      {dtFloat, Variant(2.5), "2.5", "0000000002.5"},
      {dtString, Text("plain"), "plain", "plain"},
      {dtString, kNull, "", ""},
      {dtUnknown, Variant(int32_t{7}), "7", "7"},
      {dtDate, Variant::FromDate(kDay), "6/12/2005", "20050612 00:00:00:000"},
      {dtDateTime, Variant::FromDate(kMoment), "6/12/2005 10:22:33 AM", "20050612 10:22:33:250"},
      {dtTime, Variant::FromDate(kMoment), "10:22:33 AM", "00000000 10:22:33:250"},
      {dtDate, kNull, "12/30/1899", "18991230 00:00:00:000"},
      {dtDateTime, Text("2005-06-12T10:22:33+02:00"), "6/12/2005 10:22:33 AM", ""},
  };
  // The C locale fixes the month-first dates and the AM/PM times in the display column.
  LocaleScope c("C");
  for (const Case& k : cases) {
    auto p = Scalar(k.type, k.content);
    EXPECT_EQ(ValueText(*p), k.display) << k.type << " " << k.content.AsString();
    EXPECT_EQ(SortableText(*p), k.sortable) << k.type << " " << k.content.AsString();
  }
  // So numbers sort as texts.
  EXPECT_LT(SortableText(*Scalar(dtInteger, Variant(int32_t{5}))), SortableText(*Scalar(dtInteger, Variant(int32_t{40}))));
}

TEST(ParamValueTexts, DisplayFollowsTheLocaleSortableDoesNot) {
  LocaleScope de("de_DE.UTF-8");
  EXPECT_EQ(ValueText(*Scalar(dtFloat, Variant(2.5))), "2,5");
  EXPECT_EQ(ValueText(*Scalar(dtDate, Variant::FromDate(kDay))), "12.06.2005");
  EXPECT_EQ(ValueText(*Scalar(dtDateTime, Variant::FromDate(kMoment))), "12.06.2005 10:22:33");
  // The content decides here, not the data type: a double held by a string parameter is shown with
  // the locale's comma too.
  EXPECT_EQ(ValueText(*Scalar(dtString, Variant(2.5))), "2,5");
  EXPECT_EQ(SortableText(*Scalar(dtFloat, Variant(2.5))), "0000000002.5");
  EXPECT_EQ(SortableText(*Scalar(dtDateTime, Variant::FromDate(kMoment))), "20050612 10:22:33:250");
  // Even with another time separator set, the sortable text must keep its colons, or texts made
  // under different settings would not sort together.
  FormatSettings().TimeSeparator = '.';
  EXPECT_EQ(SortableText(*Scalar(dtTime, Variant::FromDate(kMoment))), "00000000 10:22:33:250");
}

TEST(ParamValueTexts, VocabularyNamesTheValue) {
  auto p = Scalar(dtInteger, Variant(int32_t{2}));
  // An entry is found by its content: the value 2 matches this one, so display and sortable texts
  // give its name, unpadded, while the XMP text keeps the bare 2.
  p->AddValidValue("Two stars", "", ptConstant, Variant(int32_t{2}));
  p->AddValidValue("Three stars", "", ptConstant, Variant(int32_t{3}));
  EXPECT_EQ(ValueText(*p), "Two stars");
  EXPECT_EQ(SortableText(*p), "Two stars");
  EXPECT_EQ(XMPText(*p), "2");
  p->ParamContent = Variant(int32_t{4});
  // No entry holds 4, so the number itself is shown.
  EXPECT_EQ(ValueText(*p), "4");
}

TEST(ParamValueTexts, XMPTextsIgnoreTheLocale) {
  // The offset is +02:00 all year and for 1899 as well, which lets the expected texts be literals.
  ZoneScope zone("Etc/GMT-2");
  struct Case {
    TMacroParamDataType type;
    Variant content;
    const char* xmp;
  };
  // The kind of content often outweighs the data type: a double in an integer parameter is written
  // as a date-time, kDay + 0.5 being noon, and only a float parameter writes it as a number.
  // Currency is scaled by 10,000, so 12345 is 1.2345 and rounds to +1.23. Null gives an empty text
  // for floats and strings, but day 0 for a date-time.
  const Case cases[] = {
      {dtFloat, Variant(3.14159), "+3.14"},
      {dtFloat, Text("2.5"), "+2.5"},
      {dtFloat, Text("n/a"), "n/a"},   // a text that is no number stays as read
      {dtFloat, kNull, ""},
      {dtInteger, Variant(kDay + 0.5), "2005-06-12T12:00:00+02:00"},  // a double is a date-time
      {dtString, Variant::FromDate(kMoment), "2005-06-12T10:22:33+02:00"},
      {dtString, Variant(2.5f), "+2.5"},
      {dtString, Variant::FromCurrencyScaled(12345), "+1.23"},
      {dtInteger, Variant(int32_t{7}), "7"},
      {dtBoolean, Variant(true), "True"},
      {dtString, kNull, ""},
      {dtDateTime, kNull, "1899-12-30T00:00:00+02:00"},
      {dtDateTime, Variant::FromDate(kMoment), "2005-06-12T10:22:33+02:00"},
      {dtDateTime, Text("2005"), "2005"},
      {dtDate, Text("2005-06-12"), "2005-06-12"},
      {dtString, Variant(1e300), "1E+300"},  // no date: the number as it stands
  };
  std::vector<std::string> first;
  for (const char* locale : kLocales) {
    LocaleScope scope(locale);
    std::vector<std::string> texts;
    for (const Case& k : cases) {
      texts.push_back(XMPText(*Scalar(k.type, k.content)));
      EXPECT_EQ(texts.back(), k.xmp) << locale << " " << k.content.AsString();
    }
    // The first locale's texts are kept, and those of each later locale must equal them as a
    // whole.
    if (first.empty()) first = texts;
    else EXPECT_EQ(texts, first);
  }
}

TEST(ParamValueTexts, ShowingADateTextChangesNothing) {
  ZoneScope zone("Etc/GMT-2");
  LocaleScope c("C");
  auto p = Scalar(dtDate, Text("2005-06-12"));
  // Both texts are taken before the value is displayed, so that a change made by displaying it
  // would show in the comparisons below.
  const std::string xmp = XMPText(*p), sortable = SortableText(*p);
  EXPECT_EQ(ValueText(*p), "6/12/2005");
  // If displaying stored the converted date, the text as it was read would be lost, and the XMP
  // form hands out exactly that text.
  EXPECT_TRUE(p->ParamContent.IsString());
  EXPECT_EQ(p->ParamContent.AsString(), "2005-06-12");
  EXPECT_EQ(XMPText(*p), xmp);
  EXPECT_EQ(SortableText(*p), sortable);

  auto q = Scalar(dtDateTime, Text("no-date"));
  // A text that is no date is displayed as day 0 at midnight, yet its content and XMP text stay
  // "no-date".
  EXPECT_EQ(ValueText(*q), "12/30/1899 12:00:00 AM");
  EXPECT_EQ(q->ParamContent.AsString(), "no-date");
  EXPECT_EQ(XMPText(*q), "no-date");
}

TEST(ParamValueTexts, Captions) {
  Packet x;
  x.subject->Id = "dc";
  for (const char* k : {"sea", "sky", "sun"}) x.subject->AddArrayElement(Text(k));
  x.subject->ParamPostFunctions->Add()->FunctionName = "Upper";
  // A list's caption ends in its number of elements. One post function leaves it unmarked; after
  // the second is added, "[f]" stands in front.
  EXPECT_EQ(Caption(*x.subject), "Keywords (dc) [3]");
  x.subject->ParamPostFunctions->Add()->FunctionName = "Trim";
  EXPECT_EQ(Caption(*x.subject), "[f] Keywords (dc) [3]");

  TMacroParam* title = x.dc->SubParams->AddParam("Name", "dc:name", etDefault, dtString, "dc", ptConstant, Text("abc"));
  EXPECT_EQ(Caption(*title), "Name: \"abc\" (dc)");
  EXPECT_EQ(Caption(*x.contact), "Contact (Iptc4xmpCore)");
  auto bare = Scalar(dtString, kNull);
  bare->ParamName = "Bare";
  // Without an Id the caption has no part in parentheses, and a null content shows as empty
  // quotes.
  EXPECT_EQ(Caption(*bare), "Bare: \"\"");

  TMacroParam* secret = x.dc->SubParams->AddParam("Password", "zcs:Password", etPassword, dtString, "", ptVariable, Text("s3cret"));
  // Eight asterisks stand for a value of six characters, so the caption does not give away its
  // length.
  EXPECT_EQ(Caption(*secret), "Password: \"********\"");
  EXPECT_EQ(ValueText(*secret), "s3cret");  // the value stays for the code that writes it
  EXPECT_EQ(XMPText(*secret), "s3cret");
}

TEST(ParamValueTexts, MacroTextOfAList) {
  test::ScopedHome home;
  auto list = Make<TMacroParams>();
  list->AddParam("", "", etDefault, dtString, "", ptConstant, Text("a"));
  list->AddParam("", "", etDefault, dtInteger, "", ptVariable, Variant(int32_t{5}));
  list->AddParam("", "%s", etDefault, dtString, "", ptStructure, Text("ignored"));
  TMacroParam* condition = list->AddParam("", "%if", etDefault, dtString, "", ptGroup, Text("!"));
  condition->SubParams->AddParam("", "", etDefault, dtString, "", ptConstant, Text("x"));
  condition->SubParams->AddParam("", "%y", etDefault, dtString, "", ptGroup, kNull);
  std::string t;
  list->GetMacroText(t);
  // The constant and the variable give their content, but the structure and the group give only
  // their names: "ignored" and "!" do not appear.
  EXPECT_EQ(t, "a5%s%if");
  condition->SetIsCondition(true);
  list->GetMacroText(t);
  // As a condition the group writes its name, then its sub-parameters, then its own content:
  // "%if", "x%y", "!". The second call replaces the text in t instead of adding to it.
  EXPECT_EQ(t, "a5%s%ifx%y!");
}

TEST(ParamValueTexts, SameValuesLookOneWayOnly) {
  Packet a, b;
  for (Packet* p : {&a, &b}) {
    p->AddTitle("x-default", "Sunset");
    p->city->ParamContent = Text("Oslo");
  }
  b.iptc->SetIndex(0);  // the groups in another order
  // HasSameValues asks whether the values of the model it is called on are found in the other, so
  // the order of groups does not matter and extra values in the other are no difference.
  EXPECT_TRUE(a.model->HasSameValues(b.model.get()));
  EXPECT_TRUE(b.model->HasSameValues(a.model.get()));

  // A part of the other: the same values one way, not the other.
  a.iptc->Free();
  EXPECT_TRUE(a.model->HasSameValues(b.model.get()));
  // b still has the group that a has lost, so the question fails from this side.
  EXPECT_FALSE(b.model->HasSameValues(a.model.get()));

  b.title->ArrayContent->GetItem(0)->ParamContent = Text("Dawn");
  // The title now differs in a value that both models hold, so a is no longer a part of b.
  EXPECT_FALSE(a.model->HasSameValues(b.model.get()));

  auto empty = Make<TMacroParamModel>();
  // An empty model has no value that could be missing, so it matches any other from its own side
  // only.
  EXPECT_TRUE(empty->HasSameValues(a.model.get()));
  EXPECT_FALSE(a.model->HasSameValues(empty.get()));
}

TEST(ParamValueTexts, DefaultEditors) {
  // The unknown type falls back to the plain text editor, as strings do; the others get an editor
  // suited to their values.
  const std::pair<TMacroParamDataType, TMacroParamEditType> cases[] = {
      {dtUnknown, etEdit},  {dtString, etEdit},         {dtInteger, etSpin}, {dtFloat, etFloatSpin},
      {dtDate, etDate},     {dtDateTime, etDateTime},   {dtTime, etTime},    {dtBoolean, etCheckBox}};
  for (auto [type, editor] : cases) EXPECT_EQ(GetDefaultEditType(type), editor) << type;
}

}  // namespace
}  // namespace trovisk
