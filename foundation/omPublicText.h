#pragma once
// Text, variant and number helpers of the utility unit: identities, value
// choice, splitting, padding, shortening, keyword replacement, number tests
// and parsing, byte-count and duration texts, safe file names and fractions.
//
// Texts are UTF-8. Lengths and counts are in characters (code points; a byte
// that is not valid UTF-8 counts as one character), so a text is never cut
// inside a character. "Letters" are the ASCII letters A-Z and a-z.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Variant.h"

namespace trovisk {

using TStringList = std::vector<std::string>;

// 32 upper-case hexadecimal digits of 128 fresh random bits: the identity
// text of every new persistent object.
std::string CreateGUIDText();

// TrueValue when Cond, else FalseValue.
Variant IfThenValue(bool Cond, const Variant& TrueValue, const Variant& FalseValue);
// Value, unless it is Null or Empty; then Default.
Variant ValueOrDefault(const Variant& Value, const Variant& Default);

// Adds the parts of Text between Separators to Strings (not cleared first) and
// returns how many were added. Line breaks (LF CR, CR LF, and single CR or LF
// when Separator holds neither) count as separators. A trailing separator adds
// a last empty part; the empty text adds none.
int SplitText(const std::string& Text, const std::string& Separator, TStringList& Strings);

// Joins a file name and a message: two line breaks.
inline constexpr char DoubleLineBreak[] = "\n\n";

// Appends the UTF-8 bytes of a code point (U+0000 as one zero byte); a
// surrogate (U+D800 to U+DFFF) or a value past U+10FFFF, which have none,
// appends U+FFFD. The one encoder of the program.
void AppendUtf8(char32_t CodePoint, std::string& Out);

// Text without the blanks and control characters (bytes up to " ") at both ends.
std::string Trim(const std::string& Text);

// A comma text split into its items: items separated by commas or blanks,
// double-quoted items may hold both ("" inside stands for one quote). The
// text ends at its first NUL.
std::vector<std::string> SplitCommaText(const std::string& Text);

// Every occurrence of Old replaced by New, case-sensitive, left to right,
// replaced text not re-scanned. An empty Old leaves Text unchanged.
std::string ReplaceAllText(const std::string& Text, const std::string& Old, const std::string& New);

// Text safe inside rich text and double-quoted attributes: "&", "<", ">" and
// '"' become their character references.
std::string HtmlEscaped(const std::string& Text);

// Result := Text filled with PadChar at the end (AtRight) or front up to Length
// characters; a text that is long enough is returned unchanged.
void PadText(const std::string& Text, char PadChar, int Length, std::string& Result, bool AtRight);

// Lower-cases the letters, then upper-cases the first letter of every word.
// Words end at a blank, "-", ".", ":" or "_"; digits and non-ASCII characters
// never start a word ("1st place" gives "1St Place").
std::string TitleCase(const std::string& Text);

// Result := Text when it has at most Count characters (Count below 1 counts as
// 1); else its first Count characters and Ellipsis (KeepStart), or Ellipsis
// and its last Count characters.
void ShortenText(const std::string& Text, int Count, bool KeepStart, std::string& Result,
                 const std::string& Ellipsis);

// Result := Text with every key that occurs in Text (ignoring case) replaced,
// ignoring case, by the value at the same index (the empty text when Values is
// shorter). Keys are tested against the original text. A missing list (null)
// leaves Text as it is.
void ReplaceKeywords(const std::string& Text, const TStringList* Keys, const TStringList* Values,
                     std::string& Result);

// True when Text (trimmed) is a decimal number of digits with at most one
// leading "-" and at most one locale decimal separator, no thousands
// separators; with Hex, digits and A-F/a-f only and no sign.
bool IsNumericText(const std::string& Text, bool Hex);

// The value of a text of hexadecimal digits, most significant first, computed
// in 32 bits (a ninth digit overflows). The empty text and a text holding any
// other character give 0.
int32_t HexStrToInt(const std::string& Text);

// Result := Bytes in the unit given (0 chooses: bytes, KB, MB, GB or TB; 1 to 5
// fix it) with the locale's thousands and decimal separators and at most one
// decimal, followed by " " and "KB", "MB", "GB" or "TB" when WithUnit (nothing
// for bytes). A unit outside 0..5 gives the empty text.
void FormatByteSize(int Unit, bool WithUnit, std::string& Result, int64_t Bytes);

// The parts of a duration FormatElapsedTime shows.
enum TTimePart : uint8_t { tpHours = 1, tpMinutes = 2, tpSeconds = 4, tpMilliseconds = 8 };
using TTimeParts = uint8_t;  // an or'ed set of TTimePart

// Result := the chosen parts of Milliseconds joined by Separator, hours,
// minutes and seconds in two digits, milliseconds in three. A part left out
// is carried into the next smaller one (hours into minutes, minutes into
// seconds); seconds are never carried into milliseconds.
void FormatElapsedTime(uint32_t Milliseconds, TTimeParts Parts, const std::string& Separator,
                       std::string& Result);

// Name with its extension's dot and text kept and the base name made safe:
// blanks and shell and wildcard characters become "_", common accented Latin
// letters become plain ASCII, the base is cut to 64 characters. The result is
// never "." or "..".
std::string SanitizeFileName(const std::string& Name);

// A set of 8-bit characters (bytes of UTF-8 text).
struct TCharSet {
  uint64_t Bits[4] = {};
  constexpr bool Contains(unsigned char C) const { return (Bits[C >> 6] >> (C & 63)) & 1; }
};

// The characters a file name may hold: all 256 but the control characters
// 0-31, " * / : < > ? \ | and DEL. Every byte of a UTF-8 sequence passes.
extern const TCharSet ValidFileNameChars;
// True when Name is not empty, is not "." or "..", and every character of it,
// extension included, is valid.
bool IsValidFileName(const std::string& Name);

// Text as names compare ignoring case: letters case-folded (simple Unicode
// folding of valid UTF-8), every other byte kept, so two names are the same
// ignoring case exactly when their folded forms are equal.
std::string FoldCase(std::string_view Text);

// The digits of the fractional part of Value as an integer: 0.25 gives 25,
// 3.5 gives 5, 2.0 gives 0; a negative fraction gives 0.
int64_t GetFractionDigits(double Value);

// Reduces Numerator/Denominator by their common factors up to 19 and by whole
// divisors (10/2 gives 5/1, 40/100 gives 2/5); 0 or 1 on either side leaves both.
void ReduceFraction(int32_t& Numerator, int32_t& Denominator);

}  // namespace trovisk
