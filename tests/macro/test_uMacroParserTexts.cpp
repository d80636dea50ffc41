// The XMP forms of numbers and date-times: fixed whatever the locale, and
// read back from what other writers produce.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <sstream>
#include <string>
#include <vector>

#include "MacroTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/LocaleScope.h"
#include "foundation/TObject.h"
#include "foundation/omPublicDates.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"

namespace trovisk {
namespace {

using test::kLocales;
using test::LocaleScope;
using test::ZoneScope;

// Pins how XMP numbers and date-times are written and read, with each writer checked under the
// locales of kLocales or in chosen time zones. Where the rules are intricate, the expected results
// come from outside the program: DateOffset asks the `date` tool for zone offsets, and
// PythonReadings asks Python what an ISO 8601 text means. DateAt builds the day-count doubles on
// which written and read values are compared. Scope objects set the locale and zone for their
// block, so they have to stand before the calls whose result depends on them.
double DateAt(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return ComposeDateTime(EncodeDate(y, m, d), EncodeTime(h, n, s, ms));
}

TEST(XMPNumbers, FloatTextsUnderEveryLocale) {
  // The sign is written even for zero, at most two decimals stay, trailing zeros go and no
  // exponent appears. The double nearest 1.005 lies slightly below it, so rounding the binary
  // value would give +1; the expected +1.01 needs rounding of the decimal value. -0.004 rounds to
  // zero but keeps its minus.
  const std::pair<double, const char*> cases[] = {
      {2.5, "+2.5"},        {-0.004, "-0"},   {0.0, "+0"},          {3.14159, "+3.14"},
      {1.005, "+1.01"},     {-2.675, "-2.68"}, {0.995, "+1"},        {9.999, "+10"},
      {-12.0, "-12"},       {1234567.891, "+1234567.89"},           {1e20, "+100000000000000000000"},
      {0.1 + 0.2, "+0.3"},  {-0.005, "-0.01"}, {123.4, "+123.4"},
  };
  for (const char* locale : kLocales) {
    LocaleScope scope(locale);
    for (auto [value, text] : cases) EXPECT_EQ(FloatToXMPText(value), text) << locale << " " << value;
  }
}

TEST(XMPNumbers, ReadingTexts) {
  for (const char* locale : kLocales) {
    LocaleScope scope(locale);
    EXPECT_DOUBLE_EQ(XMPTextToFloat("+2.5"), 2.5) << locale;
    EXPECT_DOUBLE_EQ(XMPTextToFloat("-0.25"), -0.25) << locale;
    EXPECT_DOUBLE_EQ(XMPTextToFloat("7"), 7.0) << locale;
    // Writing cuts to two decimals, so -3.14159 goes out as "-3.14" and only that much comes back.
    EXPECT_DOUBLE_EQ(XMPTextToFloat(FloatToXMPText(-3.14159)), -3.14) << locale;
    // The whole text has to be a number: "2.5x" and "1 2" throw although they start with one, and
    // an empty text throws rather than counting as 0.
    for (const char* bad : {"", "+", "abc", "1.2.3", "2.5x", "1 2"})
      EXPECT_THROW(XMPTextToFloat(bad), EConvertError) << locale << " '" << bad << "'";
  }
  LocaleScope c("C");
  EXPECT_THROW(XMPTextToFloat("2,5"), EConvertError);  // a comma is no separator there
}

// The offset `date` prints for a local time in a zone ("now" for the present).
std::string DateOffset(const std::string& zone, const std::string& when) {
  // Setting TZ through env gives the zone to the child process alone, so this process keeps its
  // own.
  std::vector<std::string> argv = {"env", "TZ=" + zone, "date"};
  if (when != "now") argv.push_back("-d" + when);
  // Prints the offset as +hh:mm, the same six characters that end an ISO 8601 text.
  argv.push_back("+%:z");
  test::CommandResult r = test::RunCommand(argv);
  // An ASSERT cannot stand in a function that returns a value, so a failed run is recorded here
  // and the output is still handed back for the caller's comparison.
  EXPECT_EQ(r.exitCode, 0) << zone << " " << when;
  while (!r.output.empty() && (r.output.back() == '\n' || r.output.back() == '\r')) r.output.pop_back();
  return r.output;
}

// The offset of each moment from the zone's rules, minutes included, as `date` gives it.
TEST(XMPDates, ZoneOffsetOfEachMoment) {
  ASSERT_TRUE(test::HaveTool("date"));
  struct Case {
    const char* zone;
    int y, m, d, h, n;
  };
  // Berlin skips from 02:00 to 03:00 on 2021-03-28, so 01:59 still has +01:00 and 03:00 already
  // +02:00. Kolkata and St. John's have half-hour offsets, which catch code that keeps whole hours
  // only. The sign in Etc names is reversed: Etc/GMT-2 means +02:00.
  const Case cases[] = {
      {"Europe/Berlin", 2021, 1, 15, 12, 0},   {"Europe/Berlin", 2021, 7, 15, 12, 0},
      {"Europe/Berlin", 2021, 3, 28, 1, 59},   {"Europe/Berlin", 2021, 3, 28, 3, 0},  // around the switch
      {"Asia/Kolkata", 2021, 1, 15, 12, 0},    {"Asia/Kolkata", 2021, 7, 15, 23, 30},
      {"America/St_Johns", 2021, 1, 15, 12, 0}, {"America/St_Johns", 2021, 7, 15, 12, 0},
      {"UTC", 2021, 7, 15, 12, 0},             {"Etc/GMT-2", 1850, 3, 4, 6, 0},
  };
  for (const Case& c : cases) {
    char when[32];
    std::snprintf(when, sizeof when, "%04d-%02d-%02d %02d:%02d", c.y, c.m, c.d, c.h, c.n);
    const std::string expected = DateOffset(c.zone, when);
    ZoneScope zone(c.zone);
    const std::string text = DateTimeToISO8601(DateAt(c.y, c.m, c.d, c.h, c.n));
    // With fewer than six characters the unsigned subtraction below would wrap around and substr
    // would throw.
    ASSERT_GE(text.size(), 6u);
    EXPECT_EQ(text.substr(text.size() - 6), expected) << c.zone << " " << when << " " << text;
  }
  // GetTimeZoneSuffix takes no moment, so it is held against the offset in force now.
  for (const char* z : {"Europe/Berlin", "Asia/Kolkata", "America/St_Johns", "Etc/GMT+5"}) {
    const std::string expected = DateOffset(z, "now");
    ZoneScope zone(z);
    EXPECT_EQ(GetTimeZoneSuffix(), expected) << z;
  }
}

TEST(XMPDates, WritingIgnoresTheLocale) {
  // This zone has +02:00 at every date, so one suffix fits 2005, 1850 and day 0 alike; a city's
  // zone would bring summer time and older local offsets into the expected texts.
  ZoneScope zone("Etc/GMT-2");
  for (const char* locale : kLocales) {
    LocaleScope scope(locale);
    FormatSettings().TimeSeparator = '.';  // a locale's own separator never reaches the text
    EXPECT_EQ(DateTimeToISO8601(DateAt(2005, 6, 12, 10, 22, 33)), "2005-06-12T10:22:33+02:00") << locale;
    EXPECT_EQ(DateTimeToISO8601(DateAt(2005, 6, 12)), "2005-06-12T00:00:00+02:00") << locale;
    EXPECT_EQ(DateTimeToISO8601(DateAt(1850, 3, 4, 6, 0, 0)), "1850-03-04T06:00:00+02:00") << locale;
    EXPECT_EQ(DateTimeToISO8601(0), "1899-12-30T00:00:00+02:00") << locale;
  }
}

// Days since 1899-12-30 of what python's datetime.fromisoformat reads from
// each text (the zone left unapplied, time to the millisecond as we keep it).
std::vector<double> PythonReadings(const std::vector<std::string>& texts) {
  std::string script =
      "import sys\n"
      "from datetime import datetime\n"
      "for t in sys.argv[1:]:\n"
      "    d = datetime.fromisoformat(t).replace(tzinfo=None)\n"
      "    d = d.replace(microsecond=d.microsecond // 1000 * 1000)\n"
      "    print(repr((d - datetime(1899, 12, 30)).total_seconds() / 86400))\n";
  // Arguments after the script reach it as sys.argv[1:], so one Python process reads all the texts
  // and prints one line for each, in order.
  std::vector<std::string> argv = {"/usr/bin/python3", "-c", script};
  argv.insert(argv.end(), texts.begin(), texts.end());
  test::CommandResult r = test::RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0);
  std::vector<double> out;
  std::istringstream in(r.output);
  for (std::string line; std::getline(in, line);) out.push_back(std::stod(line));
  return out;
}

TEST(XMPDates, ReadsWhatPythonReads) {
  const std::vector<std::string> texts = {
      "2005-06-12T10:22:33+02:00", "2005-06-12T10:22:33-0500",    "2005-06-12T10:22:33-05",
      "2005-06-12T10:22:33Z",      "2005-06-12T10:22Z",           "2005-06-12T10:22+01:00",
      "2005-06-12T10:22:33",       "2005-06-12 10:22:33",         "20050612",
      "2005-06-12",                "2005-06-12T102233",           "2005-06-12T10:22:33.5",
      "2005-06-12T10:22:33.045",   "2005-06-12T10:22:33.123456",  "2005-06-12T10:22:33.25+05:30",
      "2005-06-12T10:22:33.999-03:30", "1850-03-04T06:00:00",     "0001-01-01",
      "9999-12-31T23:59:59",       "2024-02-29T00:00:00Z",
  };
  const std::vector<double> expected = PythonReadings(texts);
  // A script that stops early prints fewer lines; without this check the loop would index past the
  // end of expected.
  ASSERT_EQ(expected.size(), texts.size());
  for (size_t i = 0; i < texts.size(); ++i) {
    // Before 1899-12-30 our day counts back and the time runs forward.
    double e = expected[i];
    // For 06:00 on 1899-12-29 Python gives -0.75; the floor is -1 and the time 0.25, so our value
    // is -1.25.
    if (e < 0) e = std::floor(e) - (e - std::floor(e));
    // The tolerance of 1e-9 days is under a tenth of a millisecond, so an error of one
    // millisecond, about 1.2e-8 days, still fails.
    EXPECT_NEAR(ISO8601ToDateTime(texts[i]), e, 1e-9) << texts[i];
  }
}

// The forms metadata writes that are no ISO 8601, and texts that fail in part.
TEST(XMPDates, ReadingTheOtherForms) {
  // A missing month or day counts as 1. Date and time fail separately: 30 February gives day 0 but
  // keeps its 10:00, while an impossible hour keeps the date at midnight.
  const std::pair<const char*, double> cases[] = {
      {"2005:06:12 10:22:33", DateAt(2005, 6, 12, 10, 22, 33)},
      {"200506", DateAt(2005, 6, 1)},
      {"2005-06", DateAt(2005, 6, 1)},
      {"2005", DateAt(2005, 1, 1)},
      {" 2005-06-12 ", DateAt(2005, 6, 12)},
      {"2005--06-12", DateAt(2005, 6, 12)},
      {"2005-06-12T10:22:33.12345", DateAt(2005, 6, 12, 10, 22, 33, 123)},  // no zone: nothing is cut
      {"2005-06-12T10:22:33+0530", DateAt(2005, 6, 12, 10, 22, 33)},
      {"2005-06-12T25:00:00", DateAt(2005, 6, 12)},  // a time that cannot be counts as 0
      {"2005-06-12Tnoon", DateAt(2005, 6, 12)},
      {"2005-06-12T-05", DateAt(2005, 6, 12)},
      {"2005-13-01", 0},
      {"2005-02-30T10:00:00", EncodeTime(10, 0, 0, 0)},
      {"abc", 0},
      {"", 0},
      {"12-xx-2005", 0},
  };
  for (auto [text, value] : cases) EXPECT_NEAR(ISO8601ToDateTime(text), value, 1e-9) << text;
}

TEST(XMPDates, ADateWithoutItsOwnFormStandsForToday) {
  // Today is taken before and after the readings, because midnight may pass between them; either
  // day is accepted.
  double before = std::floor(NowLocalDateTime());
  double time = ISO8601ToDateTime("T10:30:00");
  double other = ISO8601ToDateTime("12345");
  double after = std::floor(NowLocalDateTime());
  double day = std::floor(time);
  EXPECT_TRUE(day == before || day == after) << time;
  EXPECT_NEAR(time - day, EncodeTime(10, 30, 0, 0), 1e-9);
  EXPECT_TRUE(other == before || other == after) << other;

  // The strict form refuses those, a year alone (it stays a year), and what
  // cannot be read at all.
  double value = -1;
  for (const char* text : {"T10:30:00", "12345", "2005", "garbage", "2005-13-01", ""}) {
    EXPECT_FALSE(TryISO8601ToDateTime(text, value)) << text;
    // The -1 set beforehand shows that a refused text leaves the caller's variable untouched.
    EXPECT_EQ(value, -1) << text;
  }
  ASSERT_TRUE(TryISO8601ToDateTime("2005-06-12T10:22:33+02:00", value));
  // The +02:00 is read but not applied: the clock time stays 10:22:33.
  EXPECT_NEAR(value, DateAt(2005, 6, 12, 10, 22, 33), 1e-9);
}

TEST(XMPDates, WrittenTextsReadBack) {
  // Reading leaves the written offset unapplied, so each value has to come back unchanged even
  // from a zone with a half-hour offset, and also from a negative day count such as 1850.
  ZoneScope zone("America/St_Johns");
  for (double v : {DateAt(2005, 6, 12, 10, 22, 33), DateAt(1999, 12, 31, 23, 59, 59), DateAt(1850, 3, 4, 6, 7, 8), DateAt(2024, 2, 29)})
    EXPECT_NEAR(ISO8601ToDateTime(DateTimeToISO8601(v)), v, 1e-9) << DateTimeToISO8601(v);
}

}  // namespace
}  // namespace trovisk
