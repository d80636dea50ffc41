// The date/time, options and prompting macros and the one-line HTML form.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>

#include "MacroTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/LocaleScope.h"
#include "foundation/omPublicDates.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "platform/Dialogs.h"
#include "objectmodel/Persistent.h"

namespace trovisk {

// Publishes the personal data by the names the options do.
class TPersonalData : public TPersistent {
  TROVISK_CLASS(TPersonalData, TPersistent)
public:
  // The notes list exists from construction on, so a test can fill it without creating it first.
  TPersonalData() : PersonalNotes(Make<TStrings>()) {}
  std::string PersonalName, PersonalInitials, PersonalEMail, PersonalWebSite, PersonalCompany, PersonalPhone,
      PersonalAddress;
  TOwned<TStrings> PersonalNotes;
};

TROVISK_PUBLISHED(TPersonalData,
  Published("PersonalName", &TPersonalData::PersonalName),
  Published("PersonalInitials", &TPersonalData::PersonalInitials),
  Published("PersonalEMail", &TPersonalData::PersonalEMail),
  Published("PersonalWebSite", &TPersonalData::PersonalWebSite),
  Published("PersonalCompany", &TPersonalData::PersonalCompany),
  Published("PersonalPhone", &TPersonalData::PersonalPhone),
  Published("PersonalAddress", &TPersonalData::PersonalAddress),
  Published("PersonalNotes", &TPersonalData::PersonalNotes))

namespace {

using test::LocaleScope;

// The parameters run from the largest unit to the smallest, with n for the minute as in the macro
// names, where m is the month. Left-out parts are zero, so a bare date means midnight.
double At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return ComposeDateTime(EncodeDate(y, m, d), EncodeTime(h, n, s, ms));
}

class Macros : public ::testing::Test {
protected:
  // Members are built before SetUp and destroyed after TearDown, so the registries start and end
  // inside this home and the "C" locale. Moving the start into a constructor of this class would
  // need the same order.
  test::ScopedHome home;  // the unit start reads the settings store
  LocaleScope locale{"C"};
  void SetUp() override { InitMacroRegistries(); }
  void TearDown() override { DoneMacroRegistries(); }

  // Expands straight from the date registry, so both families answer for the given value, the
  // "#system:" one included; the present moment only comes in through ExpandImageItemMacros. The
  // prefix picks the family: with "%" a "#system:" token is left as it stands, with "#" it is the
  // other way round.
  static std::string Dates(const std::string& text, double value, const std::string& prefix = "%") {
    std::string r;
    DateTimeMacros->ExpandMacros(Variant::FromDate(value), text, r, prefix);
    return r;
  }
};

// --- date and time ---

TEST_F(Macros, DateAndTimeParts) {
  struct Case {
    // Without its prefix; the loop puts "%" or "#system:" in front, so each row checks both
    // families.
    const char* macro;
    const char* morning;    // 2005-06-02 09:05:07.045, a Thursday
    const char* afternoon;  // 2024-12-29 15:00, a Sunday
  };
  // The number of letters is a minimum width, not a cut: 45 milliseconds give "045", "45" and "45"
  // for zzz, zz and z, and zero gives "000", "00" and "0".
  const Case cases[] = {
      {"dddd", "Thursday", "Sunday"}, {"ddd", "Thu", "Sun"}, {"dd", "02", "29"},  {"d", "2", "29"},
      {"mmmm", "June", "December"},   {"mmm", "Jun", "Dec"}, {"mm", "06", "12"},  {"m", "6", "12"},
      {"yyyy", "2005", "2024"},       {"yy", "05", "24"},    {"hh", "09", "15"},  {"h", "9", "15"},
      {"nn", "05", "00"},             {"n", "5", "0"},       {"ss", "07", "00"},  {"s", "7", "0"},
      {"zzz", "045", "000"},          {"zz", "45", "00"},    {"z", "45", "0"},    {"am", "AM", "PM"},
  };
  const double morning = At(2005, 6, 2, 9, 5, 7, 45), afternoon = At(2024, 12, 29, 15, 0);
  for (const Case& c : cases) {
    // The brackets show anything left over. If "%d" were replaced before "%dddd", the morning
    // would read "<2ddd>" and not "<Thursday>".
    const std::string percent = std::string("<%") + c.macro + ">";
    const std::string system = std::string("<#system:") + c.macro + ">";
    EXPECT_EQ(Dates(percent, morning), std::string("<") + c.morning + ">") << c.macro;
    EXPECT_EQ(Dates(percent, afternoon), std::string("<") + c.afternoon + ">") << c.macro;
    EXPECT_EQ(Dates(system, morning, "#"), std::string("<") + c.morning + ">") << c.macro;
    EXPECT_EQ(Dates(system, afternoon, "#"), std::string("<") + c.afternoon + ">") << c.macro;
  }
  // Forty macros, the "#system:" ones after the twenty "%" ones.
  ASSERT_EQ(DateTimeMacros->Count(), 40);
  // The order of registration is part of the contract checked here: positions 0 to 19 hold the "%"
  // forms and 20 to 39 the "#system:" forms in the same sequence.
  EXPECT_EQ(DateTimeMacros->GetItem(0)->GetMacroName(), "%dddd");
  EXPECT_EQ(DateTimeMacros->GetItem(19)->GetMacroName(), "%am");
  EXPECT_EQ(DateTimeMacros->GetItem(20)->GetMacroName(), "#system:dddd");
  EXPECT_EQ(DateTimeMacros->GetItem(39)->LogicalName, "#system:am");

  EXPECT_EQ(Dates("%zz", At(2005, 6, 2, 9, 5, 7, 123)), "123");  // three digits stay three
  EXPECT_EQ(Dates("%yyyy-%mm-%dd %hh:%nn", morning), "2005-06-02 09:05");
  // The two-digit year is the last two digits of the year, so 1850 gives 50, and the day must stay
  // the 4th although the time is 6 in the morning.
  EXPECT_EQ(Dates("%d.%m.%yy", At(1850, 3, 4, 6)), "4.3.50");  // before 1899 the time runs forward
  EXPECT_EQ(Dates("%hh", At(1850, 3, 4, 6)), "06");
  // A value outside the calendar gives empty texts rather than failing the expansion.
  EXPECT_EQ(Dates("[%yyyy %d]", 1e12), "[ ]");
}

TEST_F(Macros, AValueIsDecodedOnceUntilItChanges) {
  const double v = At(2005, 6, 2, 9, 5, 7, 45);
  // The first expansion decodes v and leaves its parts in the handler, with v itself as LastValue.
  EXPECT_EQ(Dates("%d", v), "2");
  EXPECT_EQ(DateTimeMacroHandler->LastValue, v);
  // Planting a wrong day makes the shortcut visible: the same value again must answer 31 from the
  // stored parts, while v + 1 differs from LastValue, is decoded afresh and gives the 3rd.
  DateTimeMacroHandler->Day = 31;  // what a second decoding would put right
  EXPECT_EQ(Dates("%d", v), "31");
  EXPECT_EQ(Dates("%d", v + 1), "3");
  EXPECT_EQ(DateTimeMacroHandler->Day, 3);
}

// Day and month names are the locale's, as `date` prints them there.
TEST_F(Macros, NamesOfTheLocale) {
  ASSERT_TRUE(test::HaveTool("date"));
  // Overrides the fixture's "C" locale for this test only; the names must follow the locale at the
  // time of expansion, since the registries were set up before it changed.
  LocaleScope german("de_DE.UTF-8");
  for (int month = 1; month <= 12; ++month) {
    const int day = month;  // the 1st to the 12th: every weekday comes by
    char when[16];
    std::snprintf(when, sizeof when, "2021-%02d-%02d", month, day);
    // LC_ALL outranks the other locale variables, so the child answers in German whatever the
    // caller's environment says. Its four fields match the four macros below: full and short
    // weekday, full and short month.
    test::CommandResult r =
        test::RunCommand({"env", "LC_ALL=de_DE.UTF-8", "date", std::string("-d") + when, "+%A|%a|%B|%b"});
    ASSERT_EQ(r.exitCode, 0);
    // Cuts the line break that date prints, which the expansion does not have.
    std::string expected = r.output.substr(0, r.output.find('\n'));
    EXPECT_EQ(Dates("%dddd|%ddd|%mmmm|%mmm", At(2021, month, day)), expected) << when;
  }
}

// The photo date in the "%" forms, the present moment in the "#system:" ones.
class PhotoItem : public test::FakeImageItem {
public:
  void ClearPhotoDate() override {}
  // A fixed moment in a past year, so a "#system:" form that wrongly used the photo date would
  // give 1999 and be noticed.
  double GetPhotoDate() override { return At(1999, 8, 7, 6, 5, 4); }
};

TEST_F(Macros, SystemFormsBesideThePhotoDate) {
  PhotoItem item;
  std::string r;
  // The clock is read on both sides of the expansion because the month or year can turn in
  // between; the result must match one of the two readings.
  const double before = NowLocalDateTime();
  TMacroParser().ExpandImageItemMacros(&item, nullptr, r, "", "%yyyy #system:yyyy %yy #system:mm %hh");
  const double after = NowLocalDateTime();
  char now[32], later[32];
  int y, m, d;
  DecodeDate(before, y, m, d);
  // Photo and present alternate in the text: 1999, 99 and 06 come from the item, the year and
  // month between them from the clock.
  std::snprintf(now, sizeof now, "1999 %04d 99 %02d 06", y, m);
  DecodeDate(after, y, m, d);
  std::snprintf(later, sizeof later, "1999 %04d 99 %02d 06", y, m);
  EXPECT_TRUE(r == now || r == later) << r;

  // The text has no "%" macro at all, so the "#system:" form must be expanded without one beside
  // it.
  TMacroParser().ExpandImageItemMacros(&item, nullptr, r, "", "#system:yyyy");
  EXPECT_EQ(r.size(), 4u);
  EXPECT_NE(r, "1999");
}

// --- options ---

TEST_F(Macros, OptionsMacrosReadThePersonalData) {
  auto data = Make<TPersonalData>();
  data->PersonalName = "Eva Lind";
  data->PersonalInitials = "EL";
  data->PersonalEMail = "eva@example.org";
  data->PersonalWebSite = "https://example.org";
  data->PersonalCompany = "Lind Foto";
  data->PersonalPhone = "+49 30 1234";
  data->PersonalAddress = "Hauptstr. 1";
  // The list takes the bare line feed as a separator; its text comes back below with a carriage
  // return and line feed after each line, the last one included.
  data->PersonalNotes->SetText("first line\nsecond \"quoted\" line");
  // "%ProgramVersion" takes its text from this global, not from the object handed to the
  // expansion.
  VersionText = "1.2.3";

  ASSERT_EQ(OptionsMacros->Count(), 12);
  EXPECT_EQ(OptionsMacros->GetItem(0)->GetMacroName(), "%Blank");
  EXPECT_EQ(OptionsMacros->GetItem(11)->GetMacroName(), "%Today");
  std::string r;
  // "%Blank" gives an empty text, which is why two bars meet in the result. "%PersonalWebsite" is
  // spelled with a small s although the published name is PersonalWebSite.
  OptionsMacros->ExpandMacros(Variant(static_cast<TObject*>(data.get())),
                              "%PersonalName (%PersonalInitials) %PersonalEMail %PersonalWebsite %PersonalCompany "
                              "%PersonalPhone %PersonalAddress|%Blank|%ProgramName %ProgramVersion",
                              r);
  EXPECT_EQ(r, "Eva Lind (EL) eva@example.org https://example.org Lind Foto +49 30 1234 Hauptstr. 1||Trovisk 1.2.3");
  OptionsMacros->ExpandMacros(Variant(static_cast<TObject*>(data.get())), "%PersonalNotes", r);
  EXPECT_EQ(r, "first line\r\nsecond \"quoted\" line\r\n");  // a caption keeps the line breaks
  OptionsMacros->ExpandMacros(Variant(static_cast<TObject*>(data.get())), "%today", r);
  // The floor drops the time of day, leaving the whole date.
  EXPECT_EQ(r, DateToStr(std::floor(NowLocalDateTime())));
  // An object without the personal data gives empty texts.
  auto plain = Make<TStrings>();
  OptionsMacros->ExpandMacros(Variant(static_cast<TObject*>(plain.get())), "[%PersonalName]", r);
  EXPECT_EQ(r, "[]");
}

TEST_F(Macros, OptionMacroValuesForHTML) {
  auto data = Make<TPersonalData>();
  data->PersonalName = "Eva";
  data->PersonalWebSite = "https://example.org";
  data->PersonalNotes->SetText("one\n\n\"two\"");
  // The caller's own pair comes first and must survive. It also shifts every added entry by one,
  // so "%Blank" is at 1 and not at 0.
  TStringList names{"%Own"}, values{"mine"};
  TMacroParser::GetOptionMacroValues(names, values, data.get());
  TMacroParser::GetOptionMacroValues(names, values, data.get());  // the second call adds nothing
  const TStringList expectedNames = {"%Own",           "%Blank",         "%ProgramName",     "%ProgramVersion",
                                     "%PersonalName",  "%PersonalInitials", "%PersonalEMail", "%PersonalWebsite",
                                     "%PersonalPhone", "%PersonalAddress", "%PersonalCompany", "%PersonalNotes",
                                     "%Today"};
  EXPECT_EQ(names, expectedNames);
  // The two lists are parallel, names[i] belonging to values[i], so their sizes must agree before
  // the fixed positions below are read.
  ASSERT_EQ(values.size(), names.size());
  EXPECT_EQ(values[1], "");
  EXPECT_EQ(values[2], "Trovisk");
  EXPECT_EQ(values[4], "Eva");
  EXPECT_EQ(values[7], "https://example.org");
  // The HTML form differs from the caption form: the empty line between "one" and "two"
  // disappears, the break becomes a tag and the quotes become entities.
  EXPECT_EQ(values[11], "one<br>&quot;two&quot;");
  EXPECT_EQ(values[12], DateToStr(std::floor(NowLocalDateTime())));

  std::string r;
  TMacroParser().ReplaceMacroList("<p>%PersonalName: %PersonalNotes</p>", names, r, values);
  EXPECT_EQ(r, "<p>Eva: one<br>&quot;two&quot;</p>");

  // Empty notes are a blank for HTML; a list naming "%PersonalName" in any case is left alone.
  data->PersonalNotes->Clear();
  // Fresh lists are needed, since the filled ones already name "%PersonalName" and would be left
  // alone. Without "%Own" in front, the notes are at 10 and not at 11.
  TStringList n2, v2;
  TMacroParser::GetOptionMacroValues(n2, v2, data.get());
  EXPECT_EQ(v2[10], "&nbsp;");
  TStringList n3{"%PERSONALNAME"}, v3{"x"};
  TMacroParser::GetOptionMacroValues(n3, v3, data.get());
  EXPECT_EQ(n3.size(), 1u);
}

// --- prompting ---

class Prompts : public Macros {
protected:
  // Declared before the scope that installs it, because members are destroyed in reverse: the
  // dialogs are uninstalled while the object still exists. Inputs are used up in order, and Calls
  // records each question.
  TScriptedDialogs dialogs;
  ScopedDialogs installed{dialogs};
};

TEST_F(Prompts, ANameIsAskedOnceInAnyLetterCase) {
  dialogs.Inputs = {"Anna"};
  // Three spellings in two lines make one question. The lines are changed in place, and the dialog
  // shows the name as it was first written.
  TStringList lines = {"Dear %user:Name,", "%USER:name and %User:NAME."};
  TMacroParser::ExpandUserMacros(lines, nullptr, "");
  EXPECT_EQ(lines, (TStringList{"Dear Anna,", "Anna and Anna."}));
  ASSERT_EQ(dialogs.Calls.size(), 1u);
  EXPECT_EQ(dialogs.Calls[0].Kind, "input");
  EXPECT_EQ(dialogs.Calls[0].Caption, "Input value for Name");
  EXPECT_EQ(dialogs.Calls[0].Text, "Name");
}

TEST_F(Prompts, AnswersCarryOverBetweenTexts) {
  TStringList answers;
  dialogs.Inputs = {"Berlin", "2024"};
  TStringList first = {"%user:City"};
  TMacroParser::ExpandUserMacros(first, &answers, "");
  // "city" finds the answer kept under "City", so only the year is asked; the two texts together
  // make two calls.
  TStringList second = {"%user:city, %user:Year"};
  TMacroParser::ExpandUserMacros(second, &answers, "");
  EXPECT_EQ(first, (TStringList{"Berlin"}));
  EXPECT_EQ(second, (TStringList{"Berlin, 2024"}));
  // Each entry is the name as first written, a colon and the answer. New answers go to the end.
  EXPECT_EQ(answers, (TStringList{"City:Berlin", "Year:2024"}));
  EXPECT_EQ(dialogs.Calls.size(), 2u);
  // The result is the position in the list or -1. The whole name before the colon must match in
  // any letter case, so "Cit" does not find "City:Berlin".
  EXPECT_EQ(FindMacroAnswer(answers, "YEAR"), 1);
  EXPECT_EQ(FindMacroAnswer(answers, "Cit"), -1);
  EXPECT_EQ(FindMacroAnswer(answers, "Country"), -1);
}

TEST_F(Prompts, EmptyAnswersAndQuotes) {
  // Cancelled (no input scripted): "%user:" takes the placeholder, "%ask:" stays empty.
  TStringList user = {"[%user:Who]"};
  TMacroParser::ExpandUserMacros(user, nullptr, "");
  EXPECT_EQ(user, (TStringList{"[unknown]"}));
  TStringList ask = {"[%ask:Who]"};
  TMacroParser::ExpandAskMacros(ask, nullptr, "");
  EXPECT_EQ(ask, (TStringList{"[]"}));

  dialogs.Inputs = {"O'Brien"};
  TStringList answers;
  // "%ask:" doubles single quotes, so the answer fits inside a quoted string of a query: O'Brien
  // becomes O''Brien. The list keeps the doubled form.
  TStringList query = {"name = '%ask:Name'"};
  TMacroParser::ExpandAskMacros(query, &answers, "");
  EXPECT_EQ(query, (TStringList{"name = 'O''Brien'"}));
  EXPECT_EQ(answers, (TStringList{"Name:O''Brien"}));
  // A kept answer is used as stored.
  TStringList again = {"%ask:name"};
  // Doubling again here would give four quotes, so a kept answer must go in unchanged.
  TMacroParser::ExpandAskMacros(again, &answers, "");
  EXPECT_EQ(again, (TStringList{"O''Brien"}));
  // Both questions for "Who" and the one for "Name" count; the last expansion was served from the
  // list.
  EXPECT_EQ(dialogs.Calls.size(), 3u);
}

TEST_F(Prompts, EveryPassEnds) {
  // An answer holding the same macro is put in once and not scanned again.
  dialogs.Inputs = {"x %user:Name y"};
  TStringList lines = {"<%user:Name>"};
  TMacroParser::ExpandUserMacros(lines, nullptr, "");
  EXPECT_EQ(lines, (TStringList{"<x %user:Name y>"}));
  EXPECT_EQ(dialogs.Calls.size(), 1u);

  // The first answer looks like the second macro. Only the occurrence in the original text is
  // replaced by "B", while the one that came in as an answer stays.
  dialogs.Inputs = {"%ask:Other", "B"};
  TStringList ask = {"%ask:One %ask:Other"};
  TMacroParser::ExpandAskMacros(ask, nullptr, "");
  EXPECT_EQ(ask, (TStringList{"%ask:Other B"}));  // the second was asked on its own
  EXPECT_EQ(dialogs.Calls.size(), 3u);

  // A prefix without a letter ends the pass: it and the later ones stay.
  dialogs.Calls.clear();
  // The first prefix is followed by a space and so has no name. The pass stops there, and even the
  // well-formed "%user:Name" after it is neither asked nor replaced.
  TStringList stop = {"%user: %user:Name"};
  TMacroParser::ExpandUserMacros(stop, nullptr, "");
  EXPECT_EQ(stop, (TStringList{"%user: %user:Name"}));
  EXPECT_TRUE(dialogs.Calls.empty());
}

TEST_F(Prompts, LongerNamesAndLineBreaks) {
  // "%user:Ab" is no part of "%user:Abc".
  dialogs.Inputs = {"1", "2"};
  // Replacing "%user:Ab" inside the longer name would give "1-1c-1." and leave the second question
  // unasked.
  TStringList lines = {"%user:Ab-%user:Abc-%user:ab."};
  TMacroParser::ExpandUserMacros(lines, nullptr, "");
  EXPECT_EQ(lines, (TStringList{"1-2-1."}));

  // The pairs "\r\n" and "\n\r" each count as one break, like the single "\n", so three breaks
  // give three tags and no empty line.
  dialogs.Inputs = {"one\r\ntwo\nthree\n\rfour"};
  TStringList html = {"<p>%user:Text</p>"};
  TMacroParser::ExpandUserMacros(html, nullptr, "<br>");
  EXPECT_EQ(html, (TStringList{"<p>one<br>two<br>three<br>four</p>"}));

  dialogs.Inputs = {"one\ntwo"};
  // With an empty break text the answer's line break splits the entry itself: one line becomes
  // two, and the text around the macro stays with the first and last piece. Callers must not count
  // on the number of lines staying the same.
  TStringList plain = {"a %user:Text b"};
  TMacroParser::ExpandUserMacros(plain, nullptr, "");
  EXPECT_EQ(plain, (TStringList{"a one", "two b"}));

  std::string name;
  // A name is made of letters only and ends at the first other character, so "Caption2" gives
  // "Caption". The prefix is found in any letter case and in any line.
  ExtractUserMacro({"x", "see %USER:Caption2 there"}, name);
  EXPECT_EQ(name, "Caption");
  // The other family's macro does not count, and the name left from the call before is overwritten
  // with an empty text.
  ExtractAskMacro({"%user:A"}, name);
  EXPECT_EQ(name, "");
  // Without the family's macro nothing is asked and the lines stay as they are.
  TStringList none = {"100% sure", "", "last"};
  TMacroParser::ExpandUserMacros(none, nullptr, "");
  EXPECT_EQ(none, (TStringList{"100% sure", "", "last"}));
}

// --- one HTML line ---

// --- image-item registry ---

TEST_F(Macros, ImageItemRegistryOrderLabelsAndFamilies) {
  const TMacroValues& values = *ImageItemMacros;
  // The fixed macros first, in their order, with their labels.
  const std::pair<const char*, const char*> first[] = {
      {"%ImageName", "Name"}, {"%ImageDescription", "Description"}, {"%ImageHintText", "Hint Text"},
      {"%ImageNumber", "Sequence Number"}, {"%ImageWidth", "Width"}};
  for (int i = 0; i < 5; ++i) {
    EXPECT_EQ(values.GetItem(i)->GetMacroName(), first[i].first);
    EXPECT_EQ(values.GetItem(i)->LogicalName, first[i].second);
  }
  // A macro registered without a label of its own shows its name instead, as "%ImageUDF3" does;
  // the metadata families use the tag's name without the prefix.
  const std::pair<const char*, const char*> labels[] = {
      {"%ImageUDF3", "%ImageUDF3"},       {"%ImageFileStamp", "File Date stamp"},
      {"%ExifExists", "Begin Exif Exists"}, {"%/NotGPSExists", "End GPS Does Not Exist"},
      {"%/IsLandscape", "End Is Landscape Image"}, {"%FirstOnPage", "First Image On Page"},
      {"%exif:Make", "Make"},            {"%gps:GPSLatitudeRef", "GPSLatitudeRef"},
      {"%iptc:City", "City"},            {"%exifmakernote:OwnerName", "OwnerName"}};
  for (const auto& [name, label] : labels) {
    const TMacroValue* v = values.FindMacro(name);
    // Fatal, because the next line reads through the pointer.
    ASSERT_NE(v, nullptr) << name;
    EXPECT_EQ(v->LogicalName, label) << name;
  }
  // "%FirstOnPage" closes the fixed part; the families follow.
  const int firstOnPage = values.FindMacro("%FirstOnPage")->Index();
  // A match at position 0 is a test for the beginning. The colon keeps "%exifmakernote:" from
  // passing as the "%exif:" family.
  EXPECT_EQ(values.GetItem(firstOnPage + 1)->GetMacroName().rfind("%exif:", 0), 0u);
  // A name repeated in the maker-note tables is one entry; other makes give none.
  int skips = 0;
  // Names are folded to one letter case before counting, since the registry treats spellings that
  // differ only in case as the same macro.
  for (int i = 0; i < values.Count(); ++i)
    if (FoldCase(values.GetItem(i)->GetMacroName()) == "%exifmakernote:skip") ++skips;
  EXPECT_EQ(skips, 1);
  EXPECT_FALSE(ImageItemMacroHandler->XMPMacrosRegistered);
  EXPECT_EQ(values.FindMacro("%xmp:dc:title"), nullptr);
  // Only the folder keeps its slashes in file-name mode.
  for (int i = 0; i < values.Count(); ++i)
    EXPECT_EQ(values.GetItem(i)->KeepsPath, values.GetItem(i)->GetMacroName() == "%FilePath");
}

TEST_F(Macros, ImageItemValuesOfAnItemWithoutMetadata) {
  test::FakeImageItem item;
  // No separate metadata file is set, so the fake item offers this name for the metadata as well.
  item.fileName = "/photos/2024/IMG_0042.jpg";
  // Width without height: the width can still be read, but no orientation can be told from it.
  item.dimensions = "640x";
  item.description = {"one", "two"};
  item.name = "Name";
  item.info = "<b>info</b>";
  // Goes to the registry directly, without the passes of ExpandImageItemMacros, so the item's own
  // values appear under their registered names.
  auto expand = [&](const std::string& text) {
    std::string r;
    ImageItemMacros->ExpandMacros(Variant(static_cast<TObject*>(&item)), text, r);
    return r;
  };
  // The registered name and description are reached directly only.
  EXPECT_EQ(expand("%ImageName|%ImageDescription|%ImageHintText"), "Name|one\r\ntwo\r\n|<b>info</b>");
  // The folder comes without a closing slash, the name without its extension and the extension
  // without its dot. The number stays text, so its leading zeros are kept.
  EXPECT_EQ(expand("%FilePath|%FileName|%FileExtension|%FileNumber"), "/photos/2024|IMG_0042|jpg|0042");
  // A damaged dimensions text keeps both orientation blocks.
  EXPECT_EQ(expand("%IsPortrait" "P%/IsPortrait%IsLandscape" "L%/IsLandscape|%ImageWidth|%ImageHeight"), "PL|640|");
  item.dimensions = "480x640";
  // 480 is less than 640, so the landscape block goes with its content. Removing a block rebuilds
  // the text line by line, which adds the line break at the end.
  EXPECT_EQ(expand("%IsPortrait" "P%/IsPortrait%IsLandscape" "L%/IsLandscape"), "P\r\n");
  // No metadata file: every metadata block of the "not" kind stays.
  EXPECT_EQ(expand("%ExifExists" "E%/ExifExists%NotExifExists" "e%/NotExifExists[%exif:Make]"), "e[]\r\n");
  // A value that is no image item gives nothing.
  std::string r;
  ImageItemMacros->ExpandMacros(Variant(std::string("x")), "[%FileName]", r);
  EXPECT_EQ(r, "[]");
}

TEST(ExifTagMacro, NameIsTheHexDigitsAfterTheFirstMacro) {
  const struct {
    // The digits stop at the first character that is not hexadecimal, and their letter case is
    // kept. Only the first macro counts: when it has no digits the result is empty, even if a
    // later one, such as "%exiftag:10", has some.
    TStringList lines;
    const char* name;
  } cases[] = {{{"a %EXIFTAG:9003x"}, "9003"}, {{"none"}, ""}, {{"%exiftag:", "%exiftag:10"}, ""},
               {{"x", "%exiftag:aBc9 %exiftag:1"}, "aBc9"}, {{"%exiftag:g1"}, ""}};
  for (const auto& c : cases) {
    // Starts with a text of its own, so a call that finds nothing must be seen to empty it.
    std::string name = "old";
    ExtractExifTagMacro(c.lines, name);
    EXPECT_EQ(name, c.name);
  }
}

TEST(MacroFileName, ValuesStayInTheirFolder) {
  // Both kinds of slash become underscores, so a value cannot add a folder level to the file name.
  EXPECT_EQ(MacroFileNameValue("%m", "a/b\\c"), "a_b_c");
  // Only "." and ".." name folders and are refused; three dots are an ordinary name.
  EXPECT_EQ(MacroFileNameValue("%m", "..."), "...");
  // The closing marker of a block contains a slash but must come through whole, or the block would
  // never be closed.
  EXPECT_EQ(MacroFileNameValue("%m", "</_delete>"), "</_delete>");
  EXPECT_EQ(MacroFileNameValue("%m", ""), "");
  EXPECT_THROW(MacroFileNameValue("%m", "."), EMacroError);
  EXPECT_EQ(MacroFileNameValue("%m", "/"), "_");
  // Caught by hand because the message is checked too: it has to name the macro and its value.
  // Reaching the line after the call means nothing was thrown, which is a failure.
  try {
    MacroFileNameValue("%ImageUDF1", "..");
    ADD_FAILURE();
  } catch (const EMacroError& e) {
    EXPECT_STREQ(e.what(), "The macro %ImageUDF1 gives \"..\", which cannot be part of a file name.");
  }
}

TEST(HTMLLine, JoinsLinesAndQuotesOutsideTags) {
  // Lines that are empty or only blank leave no tag behind, and none is put at the start or end; a
  // lone carriage return also ends a line. Quotes inside a tag delimit its attributes and stay,
  // while those in the text become entities. A "<" followed by a space opens no tag, so the quotes
  // after it are still replaced.
  const std::pair<const char*, const char*> cases[] = {
      {"first\r\n\r\nsecond", "first<br>second"},
      {"a\n \t\nb\rc\r\n", "a<br>b<br>c"},
      {"<font color=\"red\">\"Hi\" it's</font>", "<font color=\"red\">&quot;Hi&quot; it&rsquo;s</font>"},
      {"say \"<b class='x'>\"</b>", "say &quot;<b class='x'>&quot;</b>"},
      {"a < b \"c\"", "a < b &quot;c&quot;"},
      {"", ""},
      {"\r\n  \r\n", ""},
  };
  for (auto [text, html] : cases) EXPECT_EQ(TMacroParser::TextToHTMLLine(text), html) << text;
}

}  // namespace
}  // namespace trovisk
