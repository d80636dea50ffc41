/*
 * Pins how numbers are rounded, how a Variant converts, compares and adds, and how dates become
 * text. Most tests hold a table of inputs and expected results, run it through one function and
 * stream the input into the failure message. Variant equality works by value across kinds, so a
 * test that cares about the kind has to check Type() as well. Date and time texts depend on the
 * settings behind FormatSettings(), which outlive a single call, so the tests that read or change
 * them put up a LocaleScope first.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "LocaleScope.h"

#include "foundation/FormatSettings.h"
#include "foundation/Round.h"
#include "foundation/Variant.h"

using namespace trovisk;

// Only an exact half goes to the even neighbour: 2.5 gives 2 and 3.5 gives 4, while 2.4999 and
// 2.5001 go to the nearer integer. The halves used here are exact in binary, so no representation
// error blurs the cases. Trunc instead drops the fraction toward zero, so -2.7 gives -2 and not
// -3.
TEST(RoundTest, HalvesGoToEven) {
  struct { double in; int64_t out; } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3},
  };
  for (auto& c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_EQ(Trunc(2.7), 2);
  // Values beyond 64 bits saturate instead of being undefined.
  EXPECT_EQ(Round(1e300), INT64_MAX);
  EXPECT_EQ(Trunc(-1e300), INT64_MIN);
  // NaN lies on neither side of the range, so it cannot saturate and gives 0.
  EXPECT_EQ(Round(std::nan("")), 0);
}

// Here 5 * 1 / 2 = 2.5 becomes 3 and -2.5 becomes -3, where Round would give 2 and -2. The product
// 100000 * 100000 exceeds 32 bits although the quotient fits, so it must be formed in a wider
// type. A zero divisor and a quotient beyond int32_t both give -1.
TEST(RoundTest, MulDivHalvesAwayFromZero) {
  struct { int32_t a, b, c, out; } cases[] = {
      {5, 1, 2, 3}, {-5, 1, 2, -3}, {5, -1, 2, -3}, {7, 3, 2, 11}, {1, 1, 3, 0}, {2, 1, 3, 1},
      {100000, 100000, 100000, 100000}, {1, 1, 0, -1}, {INT32_MAX, 2, 1, -1},
  };
  for (auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.out) << c.a << "*" << c.b << "/" << c.c;
}

// Empty converts to the default of the requested type, "" or 0, while Null refuses to become a
// number and throws.
TEST(VariantTest, EmptyAndNullAreDistinct) {
  Variant empty, null = Variant::Null();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(null.IsNull());
  EXPECT_NE(empty, null);
  EXPECT_EQ(empty.AsString(), "");
  EXPECT_EQ(empty.AsInteger(), 0);
  EXPECT_THROW(null.AsInteger(), EVariantError);
}

// The braced int32_t and int64_t choose the constructor, and the constructor fixes the kind: the
// text "12" stays a String and is not turned into a number.
TEST(VariantTest, TypesAreKept) {
  EXPECT_EQ(Variant(int32_t{12}).Type(), VarType::Integer);
  EXPECT_EQ(Variant(std::string("12")).Type(), VarType::String);
  EXPECT_EQ(Variant::FromDate(2.5).Type(), VarType::Date);
  EXPECT_EQ(Variant(2.5).Type(), VarType::Double);
  EXPECT_EQ(Variant(true).Type(), VarType::Boolean);
  EXPECT_EQ(Variant(int64_t{1} << 40).Type(), VarType::Int64);
}

TEST(VariantTest, Conversions) {
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_DOUBLE_EQ(Variant("2.5").AsDouble(), 2.5);
  EXPECT_EQ(Variant(2.5).AsString(), "2.5");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(int32_t{-7}).AsString(), "-7");
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // halves to even
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  EXPECT_TRUE(Variant("true").AsBoolean());
  // Equality looks at the value and not at the kind, so Integer 3 equals both Double 3.0 and Int64
  // 3.
  EXPECT_EQ(Variant(int32_t{3}), Variant(3.0));
  EXPECT_EQ(Variant(int32_t{3}), Variant(int64_t{3}));
  EXPECT_NE(Variant("a"), Variant("A"));
}

// The push_back goes through AsArray into the array held by b itself. The copy must have its own
// elements by then: a still has 2 while b has 3.
TEST(VariantTest, ArraysCopyOnWrite) {
  Variant a(std::vector<Variant>{Variant(int32_t{1}), Variant("x")});
  Variant b = a;
  b.AsArray().push_back(Variant(true));
  EXPECT_EQ(a.AsArray().size(), 2u);
  EXPECT_EQ(b.AsArray().size(), 3u);
  EXPECT_NE(a, b);
}

TEST(VariantTest, CompareValuesAcrossKinds) {
  using R = TVariantRelationship;
  // Two objects in the same default state: the rows below show that identity decides, not content.
  TObject object, other;
  struct { Variant a, b; R rel; } cases[] = {
      {Variant(), Variant(), R::vrEqual},
      {Variant::Null(), Variant::Null(), R::vrEqual},
      {Variant::Null(), Variant(), R::vrLessThan},
      {Variant::Null(), Variant(int32_t{-5}), R::vrLessThan},
      {Variant("a"), Variant::Null(), R::vrGreaterThan},
      {Variant(), Variant(int32_t{0}), R::vrEqual},        // Empty takes the other side's zero
      {Variant(), Variant(int32_t{1}), R::vrLessThan},
      {Variant(), Variant(std::string()), R::vrEqual},
      {Variant(false), Variant(), R::vrEqual},
      {Variant(int32_t{3}), Variant(3.0), R::vrEqual},
      {Variant(int32_t{3}), Variant(int64_t{4}), R::vrLessThan},
      {Variant(uint64_t{UINT64_MAX}), Variant(int64_t{-1}), R::vrGreaterThan},  // no wrap-around
      {Variant(int64_t{(int64_t{1} << 53) + 1}), Variant(int64_t{int64_t{1} << 53}), R::vrGreaterThan},
      {Variant::FromDate(2.5), Variant(2.5), R::vrEqual},
      {Variant::FromDate(3), Variant(int32_t{2}), R::vrGreaterThan},
      {Variant(true), Variant(int32_t{-1}), R::vrEqual},   // True is -1
      {Variant(false), Variant(true), R::vrLessThan},
      {Variant("abc"), Variant("abd"), R::vrLessThan},
      {Variant("a"), Variant("A"), R::vrGreaterThan},      // case-sensitive, byte order
      {Variant("12"), Variant(int32_t{12}), R::vrEqual},   // a text is read as the number
      {Variant("9"), Variant(int32_t{10}), R::vrLessThan}, // by value, not as texts
      {Variant(10.0), Variant(" 9.5 "), R::vrGreaterThan},
      {Variant("abc"), Variant(int32_t{1}), R::vrNotEqual},
      {Variant("true"), Variant(true), R::vrEqual},
      {Variant("maybe"), Variant(true), R::vrNotEqual},
      {Variant(&object), Variant(&object), R::vrEqual},
      {Variant(&object), Variant(&other), R::vrNotEqual},
      {Variant(&object), Variant(int32_t{1}), R::vrNotEqual},
      {Variant(std::vector<Variant>{Variant(int32_t{1})}), Variant(std::vector<Variant>{Variant(1.0)}), R::vrEqual},
      {Variant(std::vector<Variant>{}), Variant(int32_t{0}), R::vrNotEqual},
      {Variant(std::nan("")), Variant(std::nan("")), R::vrNotEqual},
  };
  for (auto& c : cases) {
    EXPECT_EQ(VarCompareValue(c.a, c.b), c.rel) << c.a.AsString() << " vs " << c.b.AsString();
    // The == operator has to agree with the comparison on each row, including NaN, which is not
    // equal even to itself.
    EXPECT_EQ(c.a == c.b, c.rel == R::vrEqual);
  }
  EXPECT_TRUE(Variant(int32_t{150}) > Variant(int32_t{100}));
  EXPECT_TRUE(Variant(-0.5) < Variant(int32_t{0}));
  EXPECT_TRUE(Variant("b") >= Variant("a"));
  EXPECT_TRUE(Variant::Null() <= Variant());
  // An ordering operator returns a bool and has no way to say "not comparable", so pairs for which
  // VarCompareValue gives vrNotEqual throw here.
  EXPECT_THROW((void)(Variant("abc") < Variant(int32_t{1})), EVariantError);
  EXPECT_THROW((void)(Variant(&object) > Variant(&other)), EVariantError);
}

// The result kind follows the operands but widens when the sum no longer fits: INT32_MAX + 1
// becomes Int64, INT64_MAX + 1 becomes UInt64. Null swallows the other side, whereas Empty leaves
// it as it is. Currency is held in ten-thousandths, so 15000 is 1.5, and adding 1 gives 25000.
TEST(VariantTest, Addition) {
  struct { Variant a, b, sum; VarType type; } cases[] = {
      {Variant("ab"), Variant("cd"), Variant("abcd"), VarType::String},
      {Variant(int32_t{2}), Variant(int32_t{3}), Variant(int32_t{5}), VarType::Integer},
      {Variant(int32_t{INT32_MAX}), Variant(int32_t{1}), Variant(int64_t{2147483648}), VarType::Int64},  // widens
      {Variant(int64_t{INT64_MAX}), Variant(int64_t{1}), Variant(uint64_t{9223372036854775808u}), VarType::UInt64},
      {Variant(int32_t{2}), Variant(0.5), Variant(2.5), VarType::Double},
      {Variant::FromDate(10), Variant(0.25), Variant::FromDate(10.25), VarType::Date},
      {Variant("1"), Variant(int32_t{2}), Variant(int32_t{3}), VarType::Int64},  // a text read as a number
      {Variant(), Variant("x"), Variant("x"), VarType::String},
      {Variant(int32_t{4}), Variant(), Variant(int32_t{4}), VarType::Integer},
      {Variant::Null(), Variant(int32_t{1}), Variant::Null(), VarType::Null},
      {Variant::FromCurrencyScaled(15000), Variant(int32_t{1}), Variant::FromCurrencyScaled(25000), VarType::Currency},
  };
  for (auto& c : cases) {
    Variant sum = c.a + c.b;
    EXPECT_EQ(sum, c.sum) << c.a.AsString() << " + " << c.b.AsString();
    // Needed beside the value check, because 3 as Integer would equal the Int64 3 expected for "1"
    // + 2.
    EXPECT_EQ(sum.Type(), c.type) << c.a.AsString() << " + " << c.b.AsString();
  }
  TObject object;
  // A text that is no number, an object and an array have no sum with these operands, and the
  // addition throws instead of yielding Empty or Null.
  EXPECT_THROW(Variant("abc") + Variant(int32_t{1}), EVariantError);
  EXPECT_THROW(Variant(&object) + Variant(int32_t{1}), EVariantError);
  EXPECT_THROW(Variant(std::vector<Variant>{}) + Variant("a"), EVariantError);
}

TEST(VariantTest, TextsOfNumbersNeverFollowTheLocale) {
  for (const char* locale : trovisk::test::kLocales) {
    trovisk::test::LocaleScope scope(locale);
    // Each locale other than "C" is taken to use a decimal comma. An entry in kLocales with a
    // decimal point would fail the "2,5" check below.
    const bool german = std::string(locale) != "C";
    EXPECT_EQ(Variant(2.5).AsString(), "2.5") << locale;
    EXPECT_EQ(Variant(-1234567.25).AsString(), "-1234567.25") << locale;
    EXPECT_EQ(Variant(1e20).AsString(), "1E+20") << locale;
    // Widened to double, 0.1f is about 0.10000000149, so the text has to be made from the float's
    // own digits.
    EXPECT_EQ(Variant(0.1f).AsString(), "0.1") << locale;  // a Single keeps its own precision
    EXPECT_EQ(Variant::FromCurrencyScaled(12345).AsString(), "1.2345") << locale;
    // A date converts to its serial day number, not to a calendar text: 39553.5 is noon of day
    // 39553.
    EXPECT_EQ(Variant::FromDate(39553.5).AsString(), "39553.5") << locale;
    EXPECT_EQ(Variant(int64_t{-9000000000}).AsString(), "-9000000000") << locale;
    // Reading accepts "." always and the locale's decimal separator as well.
    EXPECT_DOUBLE_EQ(Variant("2.5").AsDouble(), 2.5) << locale;
    if (german) EXPECT_DOUBLE_EQ(Variant("2,5").AsDouble(), 2.5);
    else EXPECT_THROW(Variant("2,5").AsDouble(), EVariantError);
    EXPECT_EQ(Variant(" 12 ").AsInteger(), 12) << locale;
    EXPECT_EQ(Variant("+7").AsInt64(), 7) << locale;
    EXPECT_EQ(Variant("12.5").AsInteger(), 12) << locale;  // halves to even
    EXPECT_EQ(Variant("13.5").AsInteger(), 14) << locale;
    // The C library's strtod would take "inf", "nan" and "0x10", so passing the text straight to
    // it is not enough. An empty text throws too, unlike an Empty variant, which counts as 0.
    for (const char* word : {"inf", "nan", "-infinity", "", "1 2", "0x10"})
      EXPECT_THROW(Variant(word).AsDouble(), EVariantError) << locale << " " << word;
  }
}

// The kind alone decides. A Single 1.5, a Currency 1.5 and even a text that looks like a date are
// refused, while a plain Double passes.
TEST(VariantTest, DateVariantsAreDateTimesAndDoubles) {
  EXPECT_TRUE(IsDateVariant(Variant::FromDate(38515.5)));
  EXPECT_TRUE(IsDateVariant(Variant(1.5)));
  for (const Variant& v : {Variant(int32_t{38515}), Variant(int64_t{1}), Variant("2005-06-12"), Variant::Null(), Variant(),
                           Variant(1.5f), Variant::FromCurrencyScaled(15000), Variant(true),
                           Variant(std::vector<Variant>{Variant(1.5)})})
    EXPECT_FALSE(IsDateVariant(v)) << static_cast<int>(v.Type());
}

TEST(FormatSettingsTest, DateTimeTexts) {
  // The whole part counts days from 1899-12-30 and the fraction is the time of day. The extra
  // quarter second shows up as .250 in the zzz case.
  const double moment = 38515 + (10 * 3600 + 22 * 60 + 33) / 86400.0 + 0.25 / 86400.0;  // 2005-06-12 (Sunday)
  const double evening = 38515 + 21.5 / 24;
  trovisk::test::LocaleScope scope("C");
  const std::pair<const char*, const char*> cases[] = {
      {"yyyy-mm-dd", "2005-06-12"},       {"yy/m/d", "05/6/12"},         {"hh:nn:ss.zzz", "10:22:33.250"},
      {"h:mm", "10:22"},                  {"hh:mm dd.mm", "10:22 12.06"}, {"mmm mmmm", "Jun June"},
      {"ddd dddd", "Sun Sunday"},          {"ddddd", "6/12/2005"},        {"t", "10:22 AM"},
      {"tt", "10:22:33 AM"},              {"c", "6/12/2005 10:22:33 AM"}, {"'yyyy' \"mm\" yyyy", "yyyy mm 2005"},
      {"YYYY-MM-DD HH:NN", "2005-06-12 10:22"}, {"h am/pm", "10 am"},    {"h A/P", "10 A"},
  };
  // The meaning of "mm" depends on its place: in "hh:mm dd.mm" the first follows the hours and
  // gives minutes 22, the second gives month 06. Letter case does not matter, and quoted parts are
  // copied as they are.
  for (auto [format, text] : cases) EXPECT_EQ(FormatDateTime(format, moment), text) << format;
  // An am/pm mark anywhere in the format switches the hours to the twelve-hour clock, so 21:30
  // prints as 9:30 PM. Without it the hour stays 21.
  EXPECT_EQ(FormatDateTime("h:nn ampm", evening), "9:30 PM");
  EXPECT_EQ(FormatDateTime("hh:nn AM/PM", evening), "09:30 PM");
  EXPECT_EQ(FormatDateTime("hh:nn", evening), "21:30");
  EXPECT_EQ(DateTimeToStr(38515), "6/12/2005");  // midnight: the date alone
  EXPECT_EQ(FormatDateTime("yyyy-mm-dd hh:nn", -1.25), "1899-12-29 06:00");  // the day counts back, the time forward
  EXPECT_EQ(FormatDateTime("hh:nn:ss.zzz", 38515 + 0.99999999999), "00:00:00.000");  // rounds into the next day
  EXPECT_EQ(FormatDateTime("dd", 38515 + 0.99999999999), "13");
  // A day number outside the calendar must be refused before it is converted to an integer, since
  // that conversion is undefined for such a double.
  EXPECT_THROW(FormatDateTime("yyyy", 1e300), std::invalid_argument);
  // The "/" and ":" in a format stand for the current separators and are not literal characters,
  // so these two changes alone turn 12/6/2005 10:22 into 12-6-2005 10.22.
  FormatSettings().DateSeparator = '-';
  FormatSettings().TimeSeparator = '.';
  EXPECT_EQ(FormatDateTime("d/m/yyyy h:nn", moment), "12-6-2005 10.22");

  // The new scope fills the settings afresh: TimeSeparator was "." a moment ago, yet the times
  // below print with ":".
  trovisk::test::LocaleScope de("de_DE.UTF-8");
  EXPECT_EQ(DateToStr(moment), "12.06.2005");
  EXPECT_EQ(TimeToStr(moment), "10:22:33");  // the locale's minutes letter is "n"
  EXPECT_EQ(DateTimeToStr(moment), "12.06.2005 10:22:33");
}

TEST(FormatSettingsTest, FilledFromTheLocale) {
  {
    // The inner block ends this scope before the German one starts, so the second half does not
    // build on the first.
    trovisk::test::LocaleScope scope("C");
    const TFormatSettings& fs = FormatSettings();
    EXPECT_EQ(fs.DecimalSeparator, '.');
    EXPECT_EQ(fs.ThousandSeparator, ',');
    EXPECT_EQ(fs.DateSeparator, '/');
    EXPECT_EQ(fs.TimeSeparator, ':');
    EXPECT_EQ(fs.ShortDateFormat, "M/d/yyyy");
  }
  trovisk::test::LocaleScope scope("de_DE.UTF-8");
  const TFormatSettings& fs = FormatSettings();
  EXPECT_EQ(fs.DecimalSeparator, ',');
  EXPECT_EQ(fs.ThousandSeparator, '.');
  EXPECT_EQ(fs.DateSeparator, '.');
  EXPECT_EQ(fs.TimeSeparator, ':');
  EXPECT_EQ(fs.ShortDateFormat, "dd.MM.yyyy");
  // Minutes are written "nn" in the time formats, which keeps them apart from the month's "MM".
  EXPECT_EQ(fs.LongTimeFormat, "hh:nn:ss");
  EXPECT_EQ(fs.ShortTimeFormat, "hh:nn");
}
