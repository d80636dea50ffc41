// The date/time macros ("%yyyy" ... and their "#system:" forms) and the
// options macros (personal data, program name and version, today).
#include <cmath>

#include "foundation/FormatSettings.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "objectmodel/Persistent.h"

namespace trovisk {

namespace {

// Serves the fixed-width parts such as "dd" and "zzz"; the one-letter forms use std::to_string and
// carry no leading zeros.
std::string Padded(int Value, int Width) {
  std::string text;
  PadText(std::to_string(Value), '0', Width, text, false);
  return text;
}

// The options object a pass was given, if it is one.
const TPersistent* OptionsOf(const Variant& Value) {
  // No object and an object of another class both end as null, which OptionText and OptionNotes
  // turn into an empty text.
  if (!Value.IsObject()) return nullptr;
  return dynamic_cast<const TPersistent*>(Value.AsObject());
}

// A published text of the options; empty when the object has no such property.
std::string OptionText(const TPersistent* Options, const char* Name) {
  if (!Options || !IsPublishedProp(*Options, Name)) return {};
  return GetPropValue(*Options, Name).AsString();
}

// The notes as one text, each line followed by a line break.
std::string OptionNotes(const TPersistent* Options) {
  if (!Options || !IsPublishedProp(*Options, "PersonalNotes")) return {};
  const Variant notes = GetPropValue(*Options, "PersonalNotes");
  const auto* lines = notes.IsObject() ? dynamic_cast<const TStrings*>(notes.AsObject()) : nullptr;
  std::string text;
  // Two lines "a" and "b" give "a\r\nb\r\n"; a missing or empty list gives the empty text that
  // GetOptionMacroValues tests for.
  if (lines)
    for (const std::string& line : lines->Lines) text += line + "\r\n";
  return text;
}

constexpr const char* kProgramName = "Trovisk";

// The clock is read at each call, so the text follows the day of the expansion, not that of the
// registration.
std::string TodayText() { return DateToStr(std::floor(NowLocalDateTime())); }

// The options macros and their texts, in registration order.
struct OptionMacro {
  const char* Name;
  std::string (*Text)(const TPersistent* Options);
};

// One table serves both the registry and GetOptionMacroValues, so an entry added here appears in
// both, in this order. The functions capture nothing, which lets them convert to plain function
// pointers, and VersionText is read only when its function runs.
const OptionMacro kOptionMacros[] = {
    {"%Blank", [](const TPersistent*) { return std::string(); }},
    {"%ProgramName", [](const TPersistent*) { return std::string(kProgramName); }},
    {"%ProgramVersion", [](const TPersistent*) { return VersionText; }},
    {"%PersonalName", [](const TPersistent* o) { return OptionText(o, "PersonalName"); }},
    {"%PersonalInitials", [](const TPersistent* o) { return OptionText(o, "PersonalInitials"); }},
    {"%PersonalEMail", [](const TPersistent* o) { return OptionText(o, "PersonalEMail"); }},
    {"%PersonalWebsite", [](const TPersistent* o) { return OptionText(o, "PersonalWebSite"); }},
    {"%PersonalPhone", [](const TPersistent* o) { return OptionText(o, "PersonalPhone"); }},
    {"%PersonalAddress", [](const TPersistent* o) { return OptionText(o, "PersonalAddress"); }},
    {"%PersonalCompany", [](const TPersistent* o) { return OptionText(o, "PersonalCompany"); }},
    {"%PersonalNotes", [](const TPersistent* o) { return OptionNotes(o); }},
    {"%Today", [](const TPersistent*) { return TodayText(); }},
};

}  // namespace

// --- date and time ---

bool TDateTimeMacroHandler::Decode(const Variant& Value) {
  const double v = Value.AsDouble();
  // Year 0 marks parts that hold nothing. The test is needed because the resting LastValue, -1.0,
  // is itself a valid date: without it a first value of -1.0 would count as decoded, with every
  // part zero.
  if (Year != 0 && v == LastValue) return true;
  // A value outside the calendar gives no parts (and empty macro texts).
  if (!(v > -693594.0 && v < 2958466.0)) {
    // NaN ends here too, because both comparisons above are false for it.
    LastValue = -1.0;
    Year = Month = Day = Hour = Minute = Second = MilliSecond = 0;
    return false;
  }
  LastValue = v;
  // The value is split toward zero and its fraction counts forward: -1.25 is day -1 at 06:00 (0.25
  // * 86400000 = 21600000 ms), not day -2 at 18:00.
  const double day = std::trunc(v);
  long long ms = std::llround(std::fabs(v - day) * 86400000.0);
  double whole = day;
  if (ms >= 86400000) {  // rounds up into the next day
    ms -= 86400000;
    whole += 1;
  }
  int y, m, d;
  DecodeDate(whole, y, m, d);
  Year = static_cast<uint16_t>(y);
  Month = static_cast<uint16_t>(m);
  Day = static_cast<uint16_t>(d);
  // Division cuts the milliseconds of the day into parts: 49530250 gives hour 13, then 825 % 60 =
  // 45, 49530 % 60 = 30 and 250, so 13:45:30.250.
  Hour = static_cast<uint16_t>(ms / 3600000);
  Minute = static_cast<uint16_t>(ms / 60000 % 60);
  Second = static_cast<uint16_t>(ms / 1000 % 60);
  MilliSecond = static_cast<uint16_t>(ms % 1000);
  return true;
}

void TDateTimeMacroHandler::RegisterMacros(TMacroValues& Values) {
  // Must stay first: it empties the registry, so entries added before it would be lost.
  TMacroHandler::RegisterMacros(Values);
  using Part = std::string (*)(TDateTimeMacroHandler& H, double Value);
  struct Entry {
    const char* Suffix;
    Part Text;
  };
  // Minutes are "n", because "m" is the month.
  static const Entry kMacros[] = {
      {"dddd", [](TDateTimeMacroHandler&, double v) { return FormatDateTime("dddd", v); }},
      {"ddd", [](TDateTimeMacroHandler&, double v) { return FormatDateTime("ddd", v); }},
      {"dd", [](TDateTimeMacroHandler& h, double) { return Padded(h.Day, 2); }},
      {"d", [](TDateTimeMacroHandler& h, double) { return std::to_string(h.Day); }},
      {"mmmm", [](TDateTimeMacroHandler&, double v) { return FormatDateTime("mmmm", v); }},
      {"mmm", [](TDateTimeMacroHandler&, double v) { return FormatDateTime("mmm", v); }},
      {"mm", [](TDateTimeMacroHandler& h, double) { return Padded(h.Month, 2); }},
      {"m", [](TDateTimeMacroHandler& h, double) { return std::to_string(h.Month); }},
      {"yyyy", [](TDateTimeMacroHandler&, double v) { return FormatDateTime("yyyy", v); }},
      {"yy", [](TDateTimeMacroHandler&, double v) { return FormatDateTime("yy", v); }},
      {"hh", [](TDateTimeMacroHandler& h, double) { return Padded(h.Hour, 2); }},
      {"h", [](TDateTimeMacroHandler& h, double) { return std::to_string(h.Hour); }},
      {"nn", [](TDateTimeMacroHandler& h, double) { return Padded(h.Minute, 2); }},
      {"n", [](TDateTimeMacroHandler& h, double) { return std::to_string(h.Minute); }},
      {"ss", [](TDateTimeMacroHandler& h, double) { return Padded(h.Second, 2); }},
      {"s", [](TDateTimeMacroHandler& h, double) { return std::to_string(h.Second); }},
      {"zzz", [](TDateTimeMacroHandler& h, double) { return Padded(h.MilliSecond, 3); }},
      {"zz", [](TDateTimeMacroHandler& h, double) { return Padded(h.MilliSecond, 2); }},
      {"z", [](TDateTimeMacroHandler& h, double) { return std::to_string(h.MilliSecond); }},
      {"am", [](TDateTimeMacroHandler&, double v) { return FormatDateTime("AM/PM", v); }},
  };
  // Both forms share one table entry and so give the same text for the same value. The stored
  // handlers keep the this pointer, so this object must outlive their use.
  for (const char* lead : {"%", "#system:"})
    for (const Entry& e : kMacros)
      Values.AddMacro(std::string(lead) + e.Suffix, "", -1, [this, text = e.Text](const Variant& v, const std::string&) {
        if (!Decode(v)) return std::string();
        return text(*this, LastValue);
      });
}

// --- options ---

void TOptionsMacroHandler::RegisterMacros(TMacroValues& Values) {
  // The handlers added below capture only a function pointer, so unlike the date-time entries they
  // do not depend on this object.
  TMacroHandler::RegisterMacros(Values);
  // The user's own settings: the passes after it expand what they hold.
  for (const OptionMacro& m : kOptionMacros)
    Values.AddMacro(m.Name, "", -1, [text = m.Text](const Variant& v, const std::string&) { return text(OptionsOf(v)); })
        ->Expands = true;
}

void TMacroParser::GetOptionMacroValues(TStringList& Names, TStringList& Values, TObject* Options) {
  if (!Options) {
    // A fresh options object with its defaults, made by name: the options
    // class lives above this unit. Without it the defaults are empty texts.
    const TClassInfo* options = FindClassInfo("TOptions");
    // Null when no class of that name is found; the code then goes on without options and the
    // personal data come out empty.
    TPersistent* temporary = options ? options->CreateInstance() : nullptr;
    if (temporary) {
      try {
        // The call to itself passes a real object, so this branch is not entered again; the object
        // is freed on both ways out.
        GetOptionMacroValues(Names, Values, temporary);
      } catch (...) {
        temporary->Free();
        throw;
      }
      temporary->Free();
      return;
    }
  }
  // A list that has the name already is left as it is, and Values with it, so a repeated call adds
  // nothing and the two lists stay in step.
  for (const std::string& name : Names)
    if (SameText(name, "%PersonalName")) return;

  const auto* options = dynamic_cast<const TPersistent*>(Options);
  for (const OptionMacro& m : kOptionMacros) {
    Names.push_back(m.Name);
    if (std::string_view(m.Name) == "%PersonalNotes") {
      const std::string notes = OptionNotes(options);
      Values.push_back(notes.empty() ? "&nbsp;" : TextToHTMLLine(notes));
    } else {
      Values.push_back(m.Text(options));
    }
  }
}

}  // namespace trovisk
