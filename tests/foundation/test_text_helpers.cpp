/*
 * Checks the text, number, file name, value and identity helpers, largely by running a table of
 * inputs through one helper and comparing the results. Helpers that read or write numbers run
 * their table once per entry of kLocales inside a LocaleScope, with a separate expected column
 * where the locale matters. Several output strings start as junk text, so a helper that appends,
 * or returns early without clearing, is noticed. Two tests use threads: one collects identifiers
 * made in parallel, the other holds UtilityLock and checks that certain helpers wait for it.
 */
#include <gtest/gtest.h>

#include <QString>

#include <atomic>
#include <climits>
#include <functional>
#include <cmath>
#include <mutex>
#include <set>
#include <thread>

#include "LocaleScope.h"
#include "common/Poll.h"
#include "foundation/UtilityLock.h"
#include "foundation/omPublicText.h"

using namespace trovisk;
using trovisk::test::LocaleScope;

namespace {

// Gives SplitText a fresh list, so the result holds nothing but the parts of this call. The
// returned count goes out through the optional pointer, which lets a test compare it with the list
// size.
TStringList Split(const std::string& text, const std::string& sep, int* count = nullptr) {
  TStringList parts;
  int n = SplitText(text, sep, parts);
  if (count) *count = n;
  return parts;
}

}  // namespace

// With an ordinary separator a line break splits too, and CR LF or LF CR counts as one break.
// Because LF CR is matched first, the text "a\r\n\r\nb" breaks at CR, at LF CR and at LF, which
// gives four parts. Empty text gives no parts, while a lone separator gives two empty ones.
TEST(SplitTextTest, PartsAndLineBreaks) {
  struct {
    std::string text, sep;
    TStringList parts;
  } cases[] = {
      {"a,b", ",", {"a", "b"}},
      {"a,b,", ",", {"a", "b", ""}},
      {"", ",", {}},
      {"abc", ",", {"abc"}},
      {",", ",", {"", ""}},
      {",a", ",", {"", "a"}},
      {"a\r\nb", ",", {"a", "b"}},
      {"a\n\rb", ",", {"a", "b"}},
      {"a\rb\nc", ",", {"a", "b", "c"}},
      {"a\r\n", ",", {"a", ""}},
      {"a\r\n\r\nb", ",", {"a", "", "", "b"}},  // LF CR pairs go first
      {"a::b::", "::", {"a", "b", ""}},
      {"a\r\nb\nc", "\r\n", {"a", "b\nc"}},  // a line-break separator leaves single breaks alone
      {"a\n\rb", "\r\n", {"a", "b"}},
  };
  for (auto& c : cases) {
    // The start value of -1 can't equal a list size, so the count has to come from SplitText.
    int n = -1;
    EXPECT_EQ(Split(c.text, c.sep, &n), c.parts) << "[" << c.text << "]";
    EXPECT_EQ(n, static_cast<int>(c.parts.size())) << "[" << c.text << "]";
  }
}

TEST(SplitTextTest, AddsToTheListAndSurvivesAnEmptySeparator) {
  TStringList parts{"kept"};
  // The return value counts the parts added by this call, not the list size, which is 3 here
  // because "kept" stays in front.
  EXPECT_EQ(SplitText("x;y", ";", parts), 2);
  EXPECT_EQ(parts, (TStringList{"kept", "x", "y"}));
  // An empty separator matches nowhere, so the text comes back whole as a single part. Empty text
  // still gives an empty list rather than one empty part.
  EXPECT_EQ(Split("a,b", ""), TStringList{"a,b"});
  EXPECT_EQ(Split("", ""), TStringList{});
}

TEST(TextHelpersTest, ReplaceAllText) {
  // Matches are taken from left to right without overlap: "aaaa" holds two of "aa", so it becomes
  // "aa". An empty search text leaves the input unchanged instead of matching between the
  // characters.
  struct { std::string text, from, to, out; } cases[] = {
      {"abcabc", "bc", "X", "aXaX"},
      {"aaa", "a", "aa", "aaaaaa"},  // replaced text is not scanned again
      {"aaaa", "aa", "a", "aa"},
      {"ABC", "b", "x", "ABC"},      // case-sensitive
      {"abc", "", "x", "abc"},
      {"", "a", "b", ""},
      {"Grüße", "ü", "ue", "Grueße"},
  };
  for (auto& c : cases) EXPECT_EQ(ReplaceAllText(c.text, c.from, c.to), c.out) << c.text;
}

TEST(TextHelpersTest, PadText) {
  // The length is a minimum, so longer text is never cut and a negative length adds nothing. The
  // flag picks the side that gets the padding: true appends it, false puts it in front. "é" is two
  // bytes but one character, so a length of 3 adds two zeros.
  struct { std::string text; char pad; int length; bool right; std::string out; } cases[] = {
      {"123", '0', 2, false, "123"},
      {"123", '0', 3, false, "123"},
      {"5", '0', 3, false, "005"},
      {"ab", ' ', 4, true, "ab  "},
      {"", '0', 2, false, "00"},
      {"é", '0', 3, false, "00é"},  // counted in characters, not bytes
      {"x", '0', -1, false, "x"},
  };
  for (auto& c : cases) {
    std::string result = "junk";
    PadText(c.text, c.pad, c.length, result, c.right);
    EXPECT_EQ(result, c.out) << c.text << " " << c.length;
  }
}

TEST(TextHelpersTest, TitleCase) {
  // Only ASCII letters are recased, and a letter is capitalised when what precedes it is not an
  // ASCII letter. A digit therefore starts a word ("1St"), and so does the position after an
  // accented letter ("éLan"). The apostrophe is the exception: the n in "O'neil" stays small.
  struct { std::string in, out; } cases[] = {
      {"1st place", "1St Place"},
      {"HELLO wORLD", "Hello World"},
      {"jean-luc o'neil", "Jean-Luc O'neil"},
      {"a.b:c_d e", "A.B:C_D E"},
      {"  two  blanks", "  Two  Blanks"},
      {"élan vital", "éLan Vital"},  // accented letters neither change nor start a word
      {"ÉCOLE", "ÉCole"},
      {"", ""},
  };
  for (auto& c : cases) EXPECT_EQ(TitleCase(c.in), c.out) << c.in;
}

TEST(TextHelpersTest, ShortenText) {
  // The count covers the kept characters and not the ellipsis, so "abcdef" cut to 3 is six
  // characters long with "..." added. At least one character is kept, which is why 0 gives "a..."
  // and -5 gives "f". Text that already fits gets no ellipsis.
  struct { std::string text; int count; bool keepStart; std::string ellipsis, out; } cases[] = {
      {"abcdef", 3, true, "...", "abc..."},
      {"abcdef", 3, false, "...", "...def"},
      {"abc", 3, true, "...", "abc"},
      {"abcdef", 0, true, "...", "a..."},
      {"abcdef", -5, false, "", "f"},
      {"äöüß", 2, true, "…", "äö…"},  // never cut inside a character
      {"äöüß", 2, false, "…", "…üß"},
  };
  for (auto& c : cases) {
    std::string result;
    ShortenText(c.text, c.count, c.keepStart, result, c.ellipsis);
    EXPECT_EQ(result, c.out) << c.text << " " << c.count;
  }
}

// Keys and values are paired by index, and a key matches regardless of case: "%name%" finds
// "%NAME%" and "%Town%" finds "%town%". The same result string is reused for the calls below, so
// each call has to replace its contents.
TEST(TextHelpersTest, ReplaceKeywords) {
  std::string result;
  TStringList keys{"%name%", "%Town%"}, values{"Ann", "Oslo"};
  ReplaceKeywords("Hello %NAME%, %name% from %town%!", &keys, &values, result);
  EXPECT_EQ(result, "Hello Ann, Ann from Oslo!");

  // Keys are tested against the input, not against earlier replacements.
  TStringList chainKeys{"A", "B"}, chainValues{"B", "C"};
  // The A turns into B through the first pair. If the output were scanned again, the second pair
  // would turn that B into C and give "xC".
  ReplaceKeywords("xA", &chainKeys, &chainValues, result);
  EXPECT_EQ(result, "xB");

  TStringList shortValues{"1"};
  TStringList twoKeys{"K1", "K2"};
  ReplaceKeywords("k1 k2", &twoKeys, &shortValues, result);
  EXPECT_EQ(result, "1 ");  // no value at that index: the empty text

  // A null key list or a null value list means there is nothing to replace, and the text is still
  // copied to the result.
  ReplaceKeywords("same %name%", nullptr, &values, result);
  EXPECT_EQ(result, "same %name%");
  ReplaceKeywords("same %name%", &keys, nullptr, result);
  EXPECT_EQ(result, "same %name%");
  // An empty key is skipped. It would otherwise match at every position.
  TStringList emptyKey{""};
  ReplaceKeywords("abc", &emptyKey, &values, result);
  EXPECT_EQ(result, "abc");
}

TEST(NumberTextTest, IsNumericTextInBothLocales) {
  // The columns c and de hold the answers for a decimal point and for a decimal comma. Blanks and
  // tabs around the number are ignored, but grouping marks are refused, so "1,000.5" fails in
  // both. Hexadecimal text may have neither a sign nor a fraction: "-1A" fails although "-12"
  // passes as decimal.
  struct { std::string text; bool hex, c, de; } cases[] = {
      {"12", false, true, true},     {"-12", false, true, true},    {"1.5", false, true, false},
      {".5", false, true, false},    {"5.", false, true, false},    {"1,5", false, false, true},
      {",5", false, false, true},    {"1.2.3", false, false, false}, {"1-2", false, false, false},
      {"12a", false, false, false},  {"", false, false, false},     {"-", false, false, false},
      {"  12\t", false, true, true}, {"--1", false, false, false},  {"1,000.5", false, false, false},
      {"1A", true, true, true},      {"ff", true, true, true},      {"-1A", true, false, false},
      {"1G", true, false, false},    {"", true, false, false},      {"1.5", true, false, false},
  };
  for (const char* locale : trovisk::test::kLocales) {
    LocaleScope scope(locale);
    // Any locale other than "C" is checked against the German column, so an entry added to
    // kLocales must use the German number style.
    bool german = std::string(locale) != "C";
    for (auto& c : cases)
      EXPECT_EQ(IsNumericText(c.text, c.hex), german ? c.de : c.c) << locale << " [" << c.text << "] hex " << c.hex;
  }
}

TEST(NumberTextTest, HexStrToInt) {
  // Only the low 32 bits survive and are read as a signed number: "FFFFFFFF" is -1, and the ninth
  // digit of "100000000" drops out and leaves 0. Text that is not hexadecimal gives 0 as well, so
  // the caller can't tell it from a real zero.
  struct { std::string text; int32_t out; } cases[] = {
      {"", 0}, {"0", 0}, {"FF", 255}, {"ff", 255}, {"1a2B", 0x1A2B}, {"7FFFFFFF", INT32_MAX},
      {"80000000", INT32_MIN}, {"FFFFFFFF", -1}, {"100000000", 0}, {"1FFFFFFFF", -1}, {"xyz", 0},
  };
  for (auto& c : cases) EXPECT_EQ(HexStrToInt(c.text), c.out) << c.text;
}

TEST(NumberTextTest, FormatByteSizeInBothLocales) {
  const int64_t KB = 1024, MB = KB * KB, GB = MB * KB, TB = GB * KB;
  // Unit 0 picks the unit by size, 1 is bytes, 2 is KB, 3 is MB and 5 is TB; a number outside the
  // range gives empty text. Values are rounded to one decimal and a zero decimal is dropped: 1025
  // bytes is 1.0009 KB and prints as "1 KB". Bytes have no unit name, yet the blank before it
  // stays, as in "1,024 ". Negative sizes remain in bytes.
  struct { int unit; bool withUnit; int64_t bytes; std::string c, de; } cases[] = {
      {0, true, 1536, "1.5 KB", "1,5 KB"},
      {0, true, 1024, "1,024 ", "1.024 "},  // the limit belongs to the smaller unit
      {0, true, 1025, "1 KB", "1 KB"},
      {0, false, 1025, "1", "1"},
      {0, true, 0, "0 ", "0 "},
      {0, true, MB, "1,024 KB", "1.024 KB"},
      {0, true, MB + 1, "1 MB", "1 MB"},
      {0, true, 1000 * MB, "1,000 MB", "1.000 MB"},
      {0, true, GB, "1,024 MB", "1.024 MB"},
      {0, true, TB, "1,024 GB", "1.024 GB"},
      {0, true, TB + 1, "1 TB", "1 TB"},
      {0, true, 1536 * TB, "1,536 TB", "1.536 TB"},
      {1, true, 1234567, "1,234,567 ", "1.234.567 "},
      {2, true, 1280, "1.3 KB", "1,3 KB"},  // 1.25: a half goes away from zero
      {2, true, 1126, "1.1 KB", "1,1 KB"},
      {3, true, 1024 * 1023, "1 MB", "1 MB"},  // 0.999 rounds up to one decimal
      {5, true, 0, "0 TB", "0 TB"},
      {0, false, -1536, "-1,536", "-1.536"},
      {6, true, 1, "", ""},
      {-1, true, 1, "", ""},
  };
  for (const char* locale : trovisk::test::kLocales) {
    LocaleScope scope(locale);
    bool german = std::string(locale) != "C";
    for (auto& c : cases) {
      std::string result = "junk";
      FormatByteSize(c.unit, c.withUnit, result, c.bytes);
      EXPECT_EQ(result, german ? c.de : c.c) << locale << " unit " << c.unit << " bytes " << c.bytes;
    }
  }
}

TEST(NumberTextTest, FormatElapsedTimeIgnoresTheLocale) {
  const TTimeParts hms = tpHours | tpMinutes | tpSeconds;
  // 3723004 ms is 1 h 2 min 3 s 4 ms. The largest requested part takes in the hours above it, so
  // without tpHours the minutes read 62. Smaller parts that were not requested are dropped without
  // rounding. Two digits are a minimum width and not a limit: 360000000 ms prints 100 hours.
  struct { uint32_t ms; TTimeParts parts; std::string sep, out; } cases[] = {
      {3723004, hms, ":", "01:02:03"},
      {3723004, hms | tpMilliseconds, ":", "01:02:03:004"},
      {3723004, tpMinutes | tpSeconds, ":", "62:03"},
      {3723004, tpSeconds, ":", "3723"},
      {3723004, tpMinutes | tpMilliseconds, ".", "62.004"},  // seconds never go into milliseconds
      {3723004, tpHours, ":", "01"},
      {3723004, tpMilliseconds, ":", "004"},
      {3723004, 0, ":", ""},
      {90000, hms, ":", "00:01:30"},
      {360000000, hms, " - ", "100 - 00 - 00"},
      {UINT32_MAX, hms | tpMilliseconds, ":", "1193:02:47:295"},
  };
  for (const char* locale : trovisk::test::kLocales) {
    LocaleScope scope(locale);
    for (auto& c : cases) {
      std::string result = "junk";
      FormatElapsedTime(c.ms, c.parts, c.sep, result);
      EXPECT_EQ(result, c.out) << locale << " " << c.ms << " parts " << int(c.parts);
    }
  }
}

TEST(FileNameTest, SanitizeFileName) {
  // The part before the last dot is cleaned character by character: blanks and special characters
  // become "_", and many accented letters become plain ones. Ligatures grow, as "æ" becomes "ae".
  // The last dot and what follows are left alone, so ".hidden" counts as extension only and stays
  // as it is.
  struct { std::string in, out; } cases[] = {
      {"My Photo (1).jpg", "My_Photo__1_.jpg"},
      {"a'b\"c^d&e?f*g#h!i$j,k;l|m+n`o:p>q<r%s@t{u}v[w]x.png", "a_b_c_d_e_f_g_h_i_j_k_l_m_n_o_p_q_r_s_t_u_v_w_x.png"},
      {"Café Ärger.JPG", "Cafe_Arger.JPG"},
      {"æble Æbler.tif", "aeble_AEbler.tif"},
      {"Ñoño ¿qué?.png", "Nono__que_.png"},
      {"çÇ ÿ Ö Ü ¢£¥ƒ ª º.x", "cc_y_O_U_cLYf_a_o.x"},
      {"straße ő.jpg", "straße_ő.jpg"},  // other accented letters stay
      {"a/b\\c.jpg", "a_b_c.jpg"},
      {"a.b/c", "a.b_c"},                // a dot before a folder separator starts no extension
      {"name.J P?G", "name.J P?G"},      // the extension is kept as it is
      {"noext", "noext"},
      {".hidden", ".hidden"},
      {"", ""},
      {".", "_"},                        // never a folder name
      {"..", "__"},
      {"...", "..."},
  };
  for (auto& c : cases) EXPECT_EQ(SanitizeFileName(c.in), c.out) << c.in;
}

TEST(FileNameTest, SanitizeCutsTheBaseTo64Characters) {
  // The limit applies to the base alone; the extension comes on top of the 64 characters.
  EXPECT_EQ(SanitizeFileName(std::string(100, 'x') + ".jpg"), std::string(64, 'x') + ".jpg");
  // Counted in characters: 63 ASCII letters and then "æ" leave room for its "a" only.
  EXPECT_EQ(SanitizeFileName(std::string(63, 'x') + "æz.jpg"), std::string(63, 'x') + "a.jpg");
  // The two-byte "ő" replaces two letters, which leaves 69 characters in the base. The cut keeps
  // "ő" and 63 letters: 64 characters, but 65 bytes.
  EXPECT_EQ(SanitizeFileName(std::string(70, 'x').replace(0, 2, "ő") + ".jpg"),
            "ő" + std::string(63, 'x') + ".jpg");
}

TEST(FileNameTest, IsValidFileName) {
  // The extension is checked as strictly as the base, unlike in SanitizeFileName, which keeps it
  // unchanged. The literal "a\x01" is written apart from "b" because b is a hexadecimal digit and
  // would be read as part of the escape.
  struct { std::string name; bool valid; } cases[] = {
      {"photo.jpg", true},    {"a?b.jpg", false}, {"", false},         {".", false},
      {"..", false},          {"...", true},      {".jpg", true},      {"photo.j?g", false},
      {"photo.j|g", false},   {"Zoë (2).jpg", true}, {"a/b.jpg", false}, {"a\\b", false},
      {"a:b", false},         {"a<b", false},     {"a>b", false},      {"a\"b", false},
      {"a*b", false},         {std::string("a\x01" "b"), false}, {"a\x7f", false}, {"a\tb", false},
      {"~!@#$%^&()[]{}',;=+", true},
  };
  for (auto& c : cases) EXPECT_EQ(IsValidFileName(c.name), c.valid) << "[" << c.name << "]";
  int valid = 0;
  for (int c = 0; c < 256; ++c) valid += ValidFileNameChars.Contains(static_cast<unsigned char>(c));
  // Of the 256 byte values, the 32 control codes below the blank are excluded, and ten more: the
  // nine punctuation marks refused in the table and 0x7F. Bytes from 0x80 up count as valid, so
  // UTF-8 names pass.
  EXPECT_EQ(valid, 256 - 32 - 10);
}

TEST(NumberTest, GetFractionDigits) {
  // The digits after the decimal point are returned as a whole number: 12.75 gives 75. Negative
  // numbers, infinity and NaN give 0. 0.1 must give 1 although its binary value is not exact, so
  // the digits can't simply be read off the stored value.
  struct { double in; int64_t out; } cases[] = {
      {0.25, 25}, {3.5, 5}, {2.0, 0}, {-0.5, 0}, {0.125, 125}, {12.75, 75}, {0.1, 1}, {0.3, 3}, {0.0, 0},
      {1e300, 0}, {HUGE_VAL, 0}, {NAN, 0},
  };
  for (auto& c : cases) EXPECT_EQ(GetFractionDigits(c.in), c.out) << c.in;
  // A fraction that never ends stops at ten digits at most.
  EXPECT_LE(GetFractionDigits(1.0 / 3), 9999999999);
  // Together the two bounds allow nine or ten digits of 0.333..., without fixing how the last one
  // is rounded.
  EXPECT_GE(GetFractionDigits(1.0 / 3), 333333333);
}

TEST(NumberTest, ReduceFraction) {
  // Not every result is in lowest terms: 38/57 loses its factor 19, but 46/69 keeps its factor 23.
  // 529/1058 still becomes 1/2, because there one number divides the other. Signs stay where they
  // were and zeros pass through. INT32_MIN with -1 is left alone, since the quotient 2147483648
  // does not fit in int32_t.
  struct { int32_t n, d, rn, rd; } cases[] = {
      {1, 250, 1, 250}, {10, 2, 5, 1},   {46, 69, 46, 69}, {40, 100, 2, 5}, {38, 57, 2, 3},
      {2, 10, 1, 5},    {0, 5, 0, 5},    {5, 0, 5, 0},     {6, 1, 6, 1},    {360, 480, 3, 4},
      {-40, 100, -2, 5}, {4, -8, 1, -2}, {529, 1058, 1, 2}, {529, 1587, 1, 3}, {23 * 29, 23 * 31, 23 * 29, 23 * 31},
      {INT32_MIN, -1, INT32_MIN, -1},   {-1, INT32_MIN, -1, INT32_MIN}, {INT32_MIN, 2, INT32_MIN / 2, 1},
  };
  for (auto& c : cases) {
    // ReduceFraction changes its arguments in place, so it works on copies and the messages can
    // still show the input.
    int32_t n = c.n, d = c.d;
    ReduceFraction(n, d);
    EXPECT_EQ(n, c.rn) << c.n << "/" << c.d;
    EXPECT_EQ(d, c.rd) << c.n << "/" << c.d;
  }
}

TEST(ValueTest, IfThenValueAndValueOrDefault) {
  EXPECT_EQ(IfThenValue(true, Variant("yes"), Variant(int32_t{0})), Variant("yes"));
  // The type is compared as well, because the chosen value must come back as it is and not be
  // converted to the type of the other one.
  EXPECT_EQ(IfThenValue(false, Variant("yes"), Variant(int32_t{0})).Type(), VarType::Integer);
  // Null and an unset Variant both give the default. An empty string and the number 0 are values
  // and are kept.
  EXPECT_EQ(ValueOrDefault(Variant::Null(), Variant(int32_t{5})), Variant(int32_t{5}));
  EXPECT_EQ(ValueOrDefault(Variant(), Variant("d")), Variant("d"));
  EXPECT_EQ(ValueOrDefault(Variant(std::string()), Variant("d")).Type(), VarType::String);  // "" is a value
  EXPECT_EQ(ValueOrDefault(Variant(int32_t{0}), Variant(int32_t{5})), Variant(int32_t{0}));
}

TEST(IdentityTest, CreateGUIDTextIsFreshUpperHexFromEveryThread) {
  std::set<std::string> seen;
  std::mutex seenLock;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 500; ++i) {
        // The identifier is made before the lock is taken, so the four threads really call
        // CreateGUIDText at the same time. The lock protects only the set.
        std::string g = CreateGUIDText();
        std::lock_guard<std::mutex> lock(seenLock);
        seen.insert(g);
      }
    });
  for (auto& t : threads) t.join();
  // Four threads times 500 calls; a smaller set would mean that two identifiers were equal.
  EXPECT_EQ(seen.size(), 2000u);
  int bitCounts[128] = {};
  for (const std::string& g : seen) {
    ASSERT_EQ(g.size(), 32u);
    for (size_t i = 0; i < 32; ++i) {
      char c = g[i];
      ASSERT_TRUE((c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << g;
      int v = c <= '9' ? c - '0' : c - 'A' + 10;
      // Each hexadecimal digit carries four bits, so digit i fills the counters i * 4 to i * 4 +
      // 3, lowest bit first.
      for (int b = 0; b < 4; ++b) bitCounts[i * 4 + b] += (v >> b) & 1;
    }
  }
  // Every one of the 128 bits varies: none is fixed by a version or layout.
  for (int b = 0; b < 128; ++b) {
    // A random bit is set in about 1000 of the 2000 identifiers, with a standard deviation of
    // about 22. The bounds lie some nine deviations away, so chance practically never fails the
    // test, while a fixed bit counts 0 or 2000.
    EXPECT_GT(bitCounts[b], 800) << "bit " << b;
    EXPECT_LT(bitCounts[b], 1200) << "bit " << b;
  }
}

TEST(IdentityTest, LockedHelpersWaitForTheUtilityLock) {
  std::string out;
  // The calls share the string out by reference. That works because each worker is joined before
  // the next one starts.
  const std::vector<std::function<void()>> calls = {
      [] { (void)CreateGUIDText(); },
      [&] { FormatByteSize(0, true, out, 1536); },
      [] { (void)SanitizeFileName("a b.jpg"); },
      [] { (void)IsValidFileName("a.jpg"); },
      [] { (void)IsNumericText("12", false); },
      [&] { PadText("1", '0', 3, out, false); },
  };
  for (size_t i = 0; i < calls.size(); ++i) {
    std::atomic<bool> done{false};
    std::atomic<long> tid{0};
    // Declared outside the block so that it can be joined after the lock is released. Joining
    // while the lock is held would wait forever for a worker that is itself waiting for the lock.
    std::thread worker;
    {
      // The mutex is recursive and would let this thread in again, so the call has to come from
      // another thread to be blocked.
      std::lock_guard<std::recursive_mutex> hold(UtilityLock());
      worker = std::thread([&] {
        // The id is published before the call, since the main thread needs it to see whether this
        // thread is blocked.
        tid = test::CurrentThreadId();
        calls[i]();
        done = true;
      });
      // The call has gone as far as it can: it sleeps (in the lock) or has ended.
      EXPECT_TRUE(test::PollUntil([&] { return tid != 0; }));
      // Waiting for either outcome keeps a helper that takes no lock from stalling the poll; the
      // check of done below then reports it.
      EXPECT_TRUE(test::PollUntil([&] { return done || test::ThreadIsBlocked(tid); }));
      EXPECT_FALSE(done) << "call " << i << " ran while another thread held the lock";
    }
    worker.join();
    EXPECT_TRUE(done);
  }
}

// The one encoder every reader of outside text (XMP packets in UTF-16 and
// UTF-32, character references of XMP templates, Windows-1252 values) goes
// through: a lone surrogate or a value past U+10FFFF, which have no UTF-8
// form, become U+FFFD, so no text we write is invalid UTF-8.
TEST(Utf8Test, AppendUtf8EncodesEveryCodePointAndReplacesWhatHasNoForm) {
  const std::string replacement = "\xEF\xBF\xBD";
  // The values sit on both sides of each change in encoded length (0x7F and 0x80, 0x7FF and 0x800,
  // 0xFFFF and 0x10000) and around the surrogate range. The NUL entry is built with a length,
  // because a plain literal would end at the zero byte and be empty.
  const struct {
    char32_t cp;
    std::string bytes;
  } cases[] = {
      {0x0, std::string(1, '\0')},
      {0x41, "A"},
      {0x7F, "\x7F"},
      {0x80, "\xC2\x80"},
      {0xE9, "\xC3\xA9"},
      {0x7FF, "\xDF\xBF"},
      {0x800, "\xE0\xA0\x80"},
      {0x20AC, "\xE2\x82\xAC"},
      {0xD7FF, "\xED\x9F\xBF"},
      {0xD800, replacement},
      {0xDBFF, replacement},
      {0xDC00, replacement},
      {0xDFFF, replacement},
      {0xE000, "\xEE\x80\x80"},
      {0xFFFD, replacement},
      {0xFFFF, "\xEF\xBF\xBF"},
      {0x10000, "\xF0\x90\x80\x80"},
      {0x1F600, "\xF0\x9F\x98\x80"},
      {0x10FFFF, "\xF4\x8F\xBF\xBF"},
      {0x110000, replacement},
      {0x7FFFFFFF, replacement},
      {0xFFFFFFFF, replacement},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(static_cast<uint32_t>(c.cp));
    // The leading "x" shows that AppendUtf8 adds to the string and keeps what was there.
    std::string out = "x";
    AppendUtf8(c.cp, out);
    EXPECT_EQ(out, "x" + c.bytes);
    // Qt reads it back as the same one character (or the replacement).
    const std::u32string back = QString::fromUtf8(out.data() + 1, qsizetype(out.size() - 1)).toStdU32String();
    // Has to stop the test on failure, because back[0] is read next.
    ASSERT_EQ(back.size(), 1u);
    const bool encodable = c.cp <= 0x10FFFF && (c.cp < 0xD800 || c.cp > 0xDFFF);
    EXPECT_EQ(back[0], encodable ? c.cp : U'\xFFFD');
  }
}
