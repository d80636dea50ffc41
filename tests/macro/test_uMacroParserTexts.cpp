// The XMP forms of numbers and date-times: fixed whatever the locale, and
// read back from what other writers produce.
#include <gtest/gtest.h>

#include <cmath>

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

double At(int y, int m, int d, int h = 0, int n = 0, int s = 0, int ms = 0) {
  return ComposeDateTime(EncodeDate(y, m, d), EncodeTime(h, n, s, ms));
}

TEST(XMPNumbers, FloatTextsUnderEveryLocale) {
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
    EXPECT_DOUBLE_EQ(XMPTextToFloat(FloatToXMPText(-3.14159)), -3.14) << locale;
    for (const char* bad : {"", "+", "abc", "1.2.3", "2.5x", "1 2"})
      EXPECT_THROW(XMPTextToFloat(bad), EConvertError) << locale << " '" << bad << "'";
  }
  LocaleScope c("C");
  EXPECT_THROW(XMPTextToFloat("2,5"), EConvertError);  // a comma is no separator there
}

TEST(XMPDates, ZoneSuffix) {
  const std::pair<int, const char*> cases[] = {{2, "+02:00"}, {0, "+00:00"}, {-5, "-05:00"}, {11, "+11:00"}, {-12, "-12:00"}};
  for (auto [hours, text] : cases) {
    ZoneScope zone(hours);
    EXPECT_EQ(GetTimeZoneSuffix(), text) << hours;
  }
}

TEST(XMPDates, WritingIgnoresTheLocale) {
  ZoneScope zone(2);
  for (const char* locale : kLocales) {
    LocaleScope scope(locale);
    FormatSettings().TimeSeparator = '.';  // a locale's own separator never reaches the text
    EXPECT_EQ(DateTimeToISO8601(At(2005, 6, 12, 10, 22, 33)), "2005-06-12T10:22:33+02:00") << locale;
    EXPECT_EQ(DateTimeToISO8601(At(2005, 6, 12)), "2005-06-12T00:00:00+02:00") << locale;
    EXPECT_EQ(DateTimeToISO8601(At(1850, 3, 4, 6, 0, 0)), "1850-03-04T06:00:00+02:00") << locale;
    EXPECT_EQ(DateTimeToISO8601(0), "1899-12-30T00:00:00+02:00") << locale;
  }
}

TEST(XMPDates, ReadingTheForms) {
  const std::pair<const char*, double> cases[] = {
      {"2005-06-12T10:22:33+02:00", At(2005, 6, 12, 10, 22, 33)},
      {"2005-06-12T10:22:33-0500", At(2005, 6, 12, 10, 22, 33)},
      {"2005-06-12T10:22:33Z", At(2005, 6, 12, 10, 22, 33)},
      {"2005-06-12T10:22Z", At(2005, 6, 12, 10, 22)},
      {"2005-06-12T10:22+01:00", At(2005, 6, 12, 10, 22)},
      {"2005:06:12 10:22:33", At(2005, 6, 12, 10, 22, 33)},
      {"20050612", At(2005, 6, 12)},
      {"200506", At(2005, 6, 1)},
      {"2005-06", At(2005, 6, 1)},
      {"2005-06-12", At(2005, 6, 12)},
      {"2005-06-12T102233", At(2005, 6, 12, 10, 22, 33)},
      {"2005-06-12T10:22:33.5", At(2005, 6, 12, 10, 22, 33, 500)},
      {"2005-06-12T10:22:33.123456", At(2005, 6, 12, 10, 22, 33, 123)},
      {"2005-06-12T10:22:33.25+02:00", At(2005, 6, 12, 10, 22, 33, 250)},
      {" 2005-06-12 ", At(2005, 6, 12)},
      {"2005--06-12", At(2005, 6, 12)},
      {"1850-03-04T06:00:00", At(1850, 3, 4, 6)},  // before 1899-12-30 the time still runs forward
      {"2005-06-12T25:00:00", At(2005, 6, 12)},    // a time that cannot be counts as 0
      {"2005-06-12Tnoon", At(2005, 6, 12)},
      {"2005-13-01", 0},
      {"2005-02-30T10:00:00", EncodeTime(10, 0, 0, 0)},
      {"abc", 0},
      {"", 0},
      {"12-xx-2005", 0},
  };
  for (auto [text, value] : cases) EXPECT_NEAR(ISO8601ToDateTime(text), value, 1e-9) << text;
}

TEST(XMPDates, ADateWithoutItsOwnFormStandsForToday) {
  double before = std::floor(NowLocalDateTime());
  double year = ISO8601ToDateTime("2005");
  double time = ISO8601ToDateTime("T10:30:00");
  double after = std::floor(NowLocalDateTime());
  EXPECT_TRUE(year == before || year == after) << year;
  double day = std::floor(time);
  EXPECT_TRUE(day == before || day == after) << time;
  EXPECT_NEAR(time - day, EncodeTime(10, 30, 0, 0), 1e-9);

  // The strict form refuses both, and what cannot be read at all.
  double value = -1;
  for (const char* text : {"2005", "T10:30:00", "garbage", "2005-13-01", ""}) {
    EXPECT_FALSE(TryISO8601ToDateTime(text, value)) << text;
    EXPECT_EQ(value, -1) << text;
  }
  ASSERT_TRUE(TryISO8601ToDateTime("2005-06-12T10:22:33+02:00", value));
  EXPECT_NEAR(value, At(2005, 6, 12, 10, 22, 33), 1e-9);
}

TEST(XMPDates, WrittenTextsReadBack) {
  ZoneScope zone(-3);
  for (double v : {At(2005, 6, 12, 10, 22, 33), At(1999, 12, 31, 23, 59, 59), At(1850, 3, 4, 6, 7, 8), At(2024, 2, 29)})
    EXPECT_NEAR(ISO8601ToDateTime(DateTimeToISO8601(v)), v, 1e-9) << DateTimeToISO8601(v);
}

}  // namespace
}  // namespace trovisk
