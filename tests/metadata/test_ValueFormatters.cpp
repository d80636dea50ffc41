/*
 * Pins down the exact texts that the metadata layer shows for tag values, and the parsing helpers
 * beneath them. Most tests run a table or list of inputs through one function and compare whole
 * strings, so spacing, rounding and sign are part of the contract. Entries fetched from the tag
 * tables then show how a code list, a pattern or a routine is picked for a value. One test repeats
 * some of the checks under a German locale, which is process-wide state and has to be put back
 * afterwards.
 */
#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <string>

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

using namespace trovisk;
using namespace std::string_literals;

namespace {

// Formats under a German locale too: the texts must not follow it.
class ScopedGermanNumbers {
public:
  // When the locale is not installed, setlocale returns null and changes nothing, so a test has to
  // ask ok() before it relies on a decimal comma.
  ScopedGermanNumbers() { ok_ = std::setlocale(LC_ALL, "de_DE.utf8") != nullptr; }
  // Goes back to "C", the locale a program starts in, and not to whatever was set before the
  // constructor ran.
  ~ScopedGermanNumbers() { std::setlocale(LC_ALL, "C"); }
  bool ok() const { return ok_; }

private:
  bool ok_ = false;
};

// Low byte first: 2 becomes 02 00 00 00. The braces build the string from four characters, so zero
// bytes are kept and the length is always 4.
std::string Le32(uint32_t v) {
  return std::string{static_cast<char>(v), static_cast<char>(v >> 8), static_cast<char>(v >> 16), static_cast<char>(v >> 24)};
}

}  // namespace

// A shutter speed t stands for 2^-t seconds: 8 gives 1/256 = 0.0039, and -1 gives 2 seconds
// without a fraction. In the GPS rows 3030/100 minutes are 30.3, shown as 30 mins 18 secs and as
// 52 + 30.3/60 = 52.5050. Seconds are cut, not rounded: 59.99 shows as 59. The exposure time
// 10/2187 is 1/218.7, which rounds to 1/219.
TEST(ValueFormattersTest, FormatsValueTexts) {
  struct Case {
    TTagFormatter formatter;
    // A std::string and not a char pointer, because some inputs hold zero bytes. Those rows need
    // the s suffix, or the text would end at its first zero.
    std::string in;
    std::string out;
  } cases[] = {
      {FormatShutterSpeed, "8/1", "0.0039 sec (1/256)"},
      {FormatShutterSpeed, "8", "0.0039 sec (1/256)"},
      {FormatShutterSpeed, "0/1", "1.0000 sec"},
      {FormatShutterSpeed, "-1/1", "2.0000 sec"},
      {FormatShutterSpeed, "1/1", "0.5000 sec (1/2)"},
      {FormatShutterSpeed, "30/1", "0.0000 sec (1/1073741824)"},
      // 1/t of tiny exposure times does not fit a 32-bit number: no fraction then.
      {FormatShutterSpeed, "40/1", "0.0000 sec"},
      {FormatShutterSpeed, "100000/1", "0.0000 sec"},
      {FormatShutterSpeed, "-100000/1", "INF sec"},
      {FormatShutterSpeed, "x/y", "1.0000 sec"},
      // Exposure times and compensations as fractions reduced to what a photographer reads.
      {FormatExposureTime, "10/2187", "1/219 sec"},
      {FormatExposureTime, "1/160", "1/160 sec"},
      {FormatExposureTime, "1/3", "0.3 sec"},
      {FormatExposureTime, "4", "4 sec"},
      {FormatExposureTime, "25/10", "2.5 sec"},
      {FormatExposureTime, "1/0", "1/0 sec"},
      {FormatExposureTime, "fast", "fast sec"},
      {FormatExposureBias, "0/10", "EV 0"},
      {FormatExposureBias, "-1/1", "EV -1"},
      {FormatExposureBias, "2/6", "EV +1/3"},
      {FormatExposureBias, "-4/6", "EV -2/3"},
      {FormatExposureBias, "-5/10", "EV -1/2"},
      {FormatExposureBias, "7/10", "EV +0.7"},
      {FormatExposureBias, "2946/2221", "EV +1.33"},
      {FormatExposureBias, "3/0", "EV 3/0"},
      {FormatGPSCoordinate, "52/1,30/1,0/1", "52 degrees 30 mins 0 secs (52.5000)"},
      {FormatGPSCoordinate, "52/1,3030/100,0/1", "52 degrees 30 mins 18 secs (52.5050)"},
      {FormatGPSCoordinate, "13/1,22/1,1234/100", "13 degrees 22 mins 12 secs (13.3701)"},
      {FormatGPSCoordinate, "", "0 degrees 0 mins 0 secs (0.0000)"},
      {FormatGPSTime, "9/1,5/1,7/1", "09:05:07"},
      {FormatGPSTime, "23/1,59/1,5999/100", "23:59:59"},
      {FormatGPSTime, "99999999999999/1,0/1,0/1", "99999999999999:00:00"},
      {FormatGPSVersion, "2,2,0,0", "2.2.0.0"},
      {FormatXPText, "72,0,105,0", "Hi"},
      {FormatXPText, "72,0,105", "H"},  // an odd count loses its last character
      {FormatXPText, "328,0,105,1", "Hi"},  // only the low byte of each character
      {FormatXPText, "233,0,116,0,233,0", "\xC3\xA9t\xC3\xA9"},
      {FormatXPText, "", ""},
      {FormatLensRange, "180/10,550/10,35/10,56/10", "18-55 mm  F3.5-F5.6"},
      {FormatLensRange, "70/1,200/1,28/10,28/10", "70-200 mm  F2.8-F2.8"},
      {FormatYesNo, "", "No"},
      {FormatYesNo, "0", "Yes"},
      {FormatUserComment, "ASCII\0\0\0Hello"s, "Hello"},
      {FormatUserComment, "ASCII", ""},
      {FormatComponentsConfiguration, "\x01\x02\x03\x00"s, "YCbCr"},
      {FormatComponentsConfiguration, "\x04\x05\x06\x07\x01"s, "RGB"},
      {FormatDNGPrivateData, "65,100,111,98,101,0,77,97", "Yes (Adobe)"},
      {FormatDNGPrivateData, "65,100,111,98,101", "Yes"},
      {FormatDNGPrivateData, "0,1", "Yes"},
      {FormatDNGPrivateData, "", "No"},
      {FormatNikonColorMode, " MODE1 ", "Mode1 (sRGB)"},
      {FormatNikonColorMode, "MODE2", "Mode 2 (Adobe RGB)"},
      {FormatNikonColorMode, "MODE3", "Mode 3 (sRGB): higher saturation"},
      {FormatNikonColorMode, " mode1", "mode1"},
      {FormatNothing, "anything", ""},
      {FormatCanonFocal, "1,50,20,30",
       "INLINE;\"Focal Type = Fixed\",\"Focal Length = 50\",\"Focal Plane X Size = 20\",\"Focal Plane Y Size = 30\""},
      // Rows whose index is past the items are left out.
      {FormatCanonFocal, "2,50", "INLINE;\"Focal Type = Zoom\",\"Focal Length = 50\""},
      {FormatCanonFocal, "", "INLINE;"},
      {FormatCanonPanorama, "0,0,3,0,0,1", "INLINE;\"Panorama Frame = 3\",\"Panorama Direction = Right to Left\""},
      {FormatCanonColorInfo, "0,0,0,0,0,0,0,0,0,5200", "INLINE;\"Color Temperature = 5200K\""},
      // A value a row cannot take leaves that row out.
      {FormatCanonColorInfo, "0,0,0,0,0,0,0,0,0,warm", "INLINE;"},
      {FormatCanonFileInfo, "0,1234567,42", "INLINE;\"File Number = 1234567\",\"Shutter Count = 42\""},
      {FormatMinoltaSettings, "MLT0"s + Le32(0) + Le32(1) + Le32(2),
       "INLINE;\"Exposure Mode = Aperture Priority\",\"Flash Mode = Rear flash sync\",\"White Balance = \""},
      {FormatMinoltaSettings, "MLT0"s + Le32(7) + "\x03"s, "INLINE;\"Exposure Mode = Manual\",\"Flash Mode = \""},
      {FormatMinoltaSettings, "MLT", "INLINE;"},
  };
  for (const Case& c : cases) EXPECT_EQ(c.formatter(c.in), c.out) << c.in;
}

// Fills a complete settings list with zeros, changes a few items and checks that each reaches its
// row through the right code list or number pattern.
TEST(ValueFormattersTest, CanonSettingsUseCodesAndPatternsPerItem) {
  std::string items[43];
  for (auto& s : items) s = "0";
  items[1] = "1";      // MacroMode
  items[4] = "16";     // CanonFlashMode
  items[16] = "21";    // CanonISO: its list has "20:800;21:1600" as one item
  items[22] = "155";   // LensType
  items[23] = "200";   // LensLongFocal "%0.0f"
  items[24] = "70";    // LensShortFocal
  std::string list;
  // The comma goes before each item but the first. A leading one would add an empty item and shift
  // all the indexes by one.
  for (int i = 0; i < 43; ++i) list += (i ? "," : "") + items[i];
  const std::string text = FormatCanonSettings(list);
  // Searching backwards from position 0 can match only at the start, so this is a "starts with"
  // test.
  ASSERT_EQ(text.rfind("INLINE;\"Macro Mode = Macro\",\"Self Timer = 0\",\"Original Quality = 0\",\"Flash Mode = External Flash\"", 0), 0u)
      << text;
  // Rows follow their own order, not that of the items: the minimum comes from item 24 and is
  // shown before the maximum from item 23. The ISO code stays 21 because the lookup knows no item
  // with that code.
  for (const char* part : {"\"ISO Setting = 21\"", "\"Lens Type = Canon EF 85mm f/1.8 USM\"",
                           "\"Lens Focal Min = 70\",\"Lens Focal Max = 200\"", "\"Color Tone = 0\""})
    EXPECT_NE(text.find(part), std::string::npos) << part << " in " << text;
  // With one "=" per row this counts the rows: 27 of them for 43 items, so many items have no row.
  EXPECT_EQ(std::count(text.begin(), text.end(), '='), 27);
}

// A whole number and a fraction add up: "2 1/2" is 2 + 0.5. A zero or absent denominator leaves
// the numerator, so "3/0" and "3/" are 3. Stray characters, a decimal point or a number too long
// to hold give 0 instead of an error.
TEST(ValueFormattersTest, ParsesRationalTexts) {
  struct {
    const char* in;
    double out;
  } cases[] = {
      {"2 1/2", 2.5}, {"5", 5}, {"1/2", 0.5}, {"3/0", 3}, {"word", 0}, {"", 0}, {"  7/2 ", 3.5},
      {"-1/1", -1}, {"1/-4", -0.25}, {"/4", 0}, {"3/", 3}, {"1/00", 1}, {"x 1/2", 0}, {"1/2x", 0},
      {"99999999999999999999/1", 0}, {"1.5", 0},
  };
  for (auto& c : cases) EXPECT_DOUBLE_EQ(ParseRationalText(c.in), c.out) << c.in;
}

// The code is what stands before an item's first colon, and blanks around the text are trimmed. A
// code that is not in the list comes back unchanged.
TEST(ValueFormattersTest, LooksUpCodeTexts) {
  EXPECT_EQ(LookupCodeText("2", "1:Normal, 2:Macro"), "Macro");
  EXPECT_EQ(LookupCodeText("3", "1:Normal, 2:Macro"), "3");
  EXPECT_EQ(LookupCodeText("2", ""), "2");
  EXPECT_EQ(LookupCodeText("s", "N:North,S:South"), "South");
  TTagEntry orientation;
  ASSERT_TRUE(FindExifTagEntry(274, orientation));
  EXPECT_EQ(LookupCodeText("6", orientation.CodeList), "Counter Clockwise 90°");
  // An item without a colon has the empty code and stands for itself.
  EXPECT_EQ(LookupCodeText("1", "0=Normal,1:Macro;"), "Macro;");
  // "0=Normal" has no colon, so it does not define the code 0.
  EXPECT_EQ(LookupCodeText("0", "0=Normal,1:Macro;"), "0");
  EXPECT_EQ(LookupCodeText("", "0=Normal,1:Macro;"), "0=Normal");
  EXPECT_EQ(LookupCodeText("1", "1: a : b "), "a : b");
}

TEST(ValueFormattersTest, AppliesRowsAndPatterns) {
  EXPECT_EQ(ApplyFormatPattern("%s sec", Variant("1/250")), "1/250 sec");
  EXPECT_EQ(ApplyFormatPattern("EV %s", Variant("-1/3")), "EV -1/3");
  EXPECT_EQ(ApplyFormatPattern("F%0.1f", Variant(2.8)), "F2.8");
  // 6.25 is exact in binary and so a true tie; printf would round it to the even digit and give
  // 6.2.
  EXPECT_EQ(ApplyFormatPattern("F%0.1f", Variant(6.25)), "F6.3");  // halves away from zero
  EXPECT_EQ(ApplyFormatPattern("%0.0f", Variant(2.5)), "3");
  EXPECT_EQ(ApplyFormatPattern("%0.0f", Variant("55")), "55");
  EXPECT_EQ(ApplyFormatPattern("%5.2f", Variant(3.14159)), " 3.14");
  EXPECT_EQ(ApplyFormatPattern("%5.2f mm", Variant(int32_t{35})), "35.00 mm");
  // A negative number that rounds to zero loses its minus sign, and the width of 5 still pads it
  // with a blank.
  EXPECT_EQ(ApplyFormatPattern("%5.2f", Variant(-0.001)), " 0.00");
  EXPECT_EQ(ApplyFormatPattern("%dK", Variant("5200")), "5200K");
  EXPECT_EQ(ApplyFormatPattern("100%% %s", Variant("x")), "100% x");
  // Text is accepted for a number pattern when it reads as a number, as "5200" does above;
  // otherwise the conversion throws.
  EXPECT_THROW(ApplyFormatPattern("%dK", Variant("warm")), EVariantError);
  EXPECT_THROW(ApplyFormatPattern("%5.2f", Variant("abc")), EVariantError);

  TTagEntry e;
  ASSERT_TRUE(FindExifTagEntry(274, e));
  EXPECT_EQ(FormatValueThroughEntry(e, Variant(int32_t{3})), "Rotated 180°");
  ASSERT_TRUE(FindExifTagEntry(41989, e));
  EXPECT_EQ(FormatValueThroughEntry(e, Variant(35.0)), "35.00 mm");
  ASSERT_TRUE(FindExifTagEntry(37377, e));
  EXPECT_EQ(FormatValueThroughEntry(e, Variant("8/1")), "0.0039 sec (1/256)");
  // GPS tags are numbered separately, so 2 has to be looked up in their own table.
  ASSERT_TRUE(FindTagEntry(GPSTagTable, 2, e));
  EXPECT_EQ(FormatValueThroughEntry(e, Variant("52/1,30/1,0/1")), "52 degrees 30 mins 0 secs (52.5000)");
  // A routine and a pattern but no code list: the pattern wins, applied to the value itself.
  const TTagEntry both{.Name = "Both", .FormatPattern = "%s!", .Formatter = FormatYesNo};
  EXPECT_EQ(FormatValueThroughEntry(both, Variant("abc")), "abc!");
  const TTagEntry plain{.Name = "Plain"};
  // With neither pattern, routine nor code list the value's plain text is the result.
  EXPECT_EQ(FormatValueThroughEntry(plain, Variant(int32_t{7})), "7");
}

TEST(ValueFormattersTest, NumbersIgnoreTheUsersLocale) {
  // The destructor restores the locale even when an ASSERT below leaves the test early.
  ScopedGermanNumbers german;
  ASSERT_TRUE(german.ok()) << "the de_DE.utf8 locale is missing (scripts/setup makes it)";
  char buf[16];
  std::snprintf(buf, sizeof buf, "%.1f", 2.5);
  ASSERT_STREQ(buf, "2,5");  // the locale is really in force
  EXPECT_EQ(FormatGPSCoordinate("52/1,3030/100,0/1"), "52 degrees 30 mins 18 secs (52.5050)");
  EXPECT_EQ(FormatLensRange("180/10,550/10,35/10,56/10"), "18-55 mm  F3.5-F5.6");
  EXPECT_EQ(FormatShutterSpeed("8/1"), "0.0039 sec (1/256)");
  EXPECT_EQ(ApplyFormatPattern("F%0.1f", Variant(2.8)), "F2.8");
  // Reading must ignore the locale as well: a German number parser would stop at the point and
  // take 2.
  EXPECT_EQ(ApplyFormatPattern("F%0.1f", Variant("2.8")), "F2.8");
  EXPECT_EQ(DateTimeToExifText(45000.5), "2023:03:15 12:00:00");
}

// The whole part counts days from 30 December 1899 and the fraction is the time of day: 45296
// seconds are 12:34:56. The fraction counts forward even for negative dates, so -1.25 is 06:00 on
// the 29th. A moment just before midnight stays at 23:59:59. Dates past the year 9999 and NaN give
// an empty text.
TEST(ValueFormattersTest, WritesExifDateTimes) {
  struct {
    double in;
    const char* out;
  } cases[] = {
      {0, "1899:12:30 00:00:00"},
      {45000.5, "2023:03:15 12:00:00"},
      {45000.0 + 45296.0 / 86400, "2023:03:15 12:34:56"},
      {36526.99999999, "2000:01:01 23:59:59"},
      {-1.25, "1899:12:29 06:00:00"},
      {2958465.5, "9999:12:31 12:00:00"},
      {-693593.0, "0001:01:01 00:00:00"},
      {2958466.0, ""},
      {1e300, ""},
      {std::nan(""), ""},
  };
  for (auto& c : cases) EXPECT_EQ(DateTimeToExifText(c.in), c.out) << c.in;
}

TEST(ValueFormattersTest, SplitsTexts) {
  EXPECT_EQ(TextAfter("a=b=c", "="), "b=c");
  EXPECT_EQ(TextAfter("abc", "="), "");
  EXPECT_EQ(TextAfter("abc", ""), "abc");
  EXPECT_EQ(TextBefore("a=b=c", "="), "a");
  EXPECT_EQ(TextBefore("abc", "="), "abc");
  // Matches do not overlap: "aaaa" holds "aa" twice, not three times.
  EXPECT_EQ(CountOccurrences("aaaa", "aa"), 2);
  EXPECT_EQ(CountOccurrences("a,b,c", ","), 2);
  EXPECT_EQ(CountOccurrences("abc", ""), 0);
  EXPECT_EQ(NthField("a,b,c", ",", 1), "a");
  EXPECT_EQ(NthField("a,b,c", ",", 2), "b");
  // Fields count from 1, and a number past the end gives the last field.
  EXPECT_EQ(NthField("a,b,c", ",", 5), "c");
  EXPECT_EQ(NthField("a::b", "::", 2), "b");
  EXPECT_EQ(BytesToText("72,105,0,65"), "Hi\0A"s);
  EXPECT_EQ(BytesToText("128"), "\xE2\x82\xAC");  // the euro sign of Windows-1252
  using L = std::vector<std::string>;
  EXPECT_EQ(SplitCommaText("1,2,3,"), (L{"1", "2", "3", ""}));
  EXPECT_EQ(SplitCommaText("1,,2"), (L{"1", "", "2"}));
  EXPECT_EQ(SplitCommaText("\"a,b\",c"), (L{"a,b", "c"}));
  // Outside quotes a blank separates items too, and a comma with a blank after it counts as one
  // separator.
  EXPECT_EQ(SplitCommaText("a b, c"), (L{"a", "b", "c"}));
  EXPECT_EQ(SplitCommaText("\"say \"\"hi\"\"\""), (L{"say \"hi\""}));
  // An empty text has no items, while "1,2,3," above ends with an empty one.
  EXPECT_EQ(SplitCommaText(""), L{});
}
