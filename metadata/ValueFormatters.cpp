/*
 * Turns the stored text of metadata tags into display text. A dictionary row enters at
 * FormatValueThroughEntry, which runs the row's routine and then a code list or a pattern; array
 * values go through FormatInlineArray, which splits a comma list and sends its items back through
 * FormatValueThroughEntry, one per table row. Most numeric routines read their fields with
 * NthField and ParseRationalText and write them with FormatFixed, so unreadable numbers become 0
 * instead of raising an error. The dictionary lock is taken at both levels of that path, so it
 * must allow its holder to take it again.
 */
#include "metadata/ValueFormatters.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "foundation/Round.h"
#include "foundation/omPublicText.h"
#include "metadata/TagTables.h"

namespace trovisk {

namespace {

// Control characters, NUL included, count as blanks. The cast matters where char is signed: UTF-8
// bytes from 0x80 up would otherwise be negative and get trimmed.
bool IsBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }

std::string TrimText(std::string_view s) {
  size_t b = 0, e = s.size();
  while (b < e && IsBlank(s[b])) ++b;
  while (e > b && IsBlank(s[e - 1])) --e;
  return std::string(s.substr(b, e - b));
}

// Only a to z are folded, independent of the locale; bytes of non-ASCII characters must match
// exactly.
bool SameTextAscii(std::string_view a, std::string_view b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i) {
    char x = a[i], y = b[i];
    if (x >= 'a' && x <= 'z') x = static_cast<char>(x - 32);
    if (y >= 'a' && y <= 'z') y = static_cast<char>(y - 32);
    if (x != y) return false;
  }
  return true;
}

// A whole number in decimal: blanks in front, an optional sign, digits and
// nothing else. Out of the 64-bit range counts as no number.
bool ParseWholeNumber(std::string_view s, int64_t& out) {
  size_t i = 0;
  while (i < s.size() && IsBlank(s[i])) ++i;
  // std::from_chars accepts a minus sign but no plus sign, so the plus is stepped over here.
  if (i < s.size() && s[i] == '+') ++i;
  if (i >= s.size()) return false;
  auto [ptr, ec] = std::from_chars(s.data() + i, s.data() + s.size(), out);
  // The end check refuses trailing characters, blanks included, so "12 " fails; callers trim first
  // where that matters.
  return ec == std::errc() && ptr == s.data() + s.size();
}

// Appends the UTF-8 form of one Windows-1252 byte: the byte values of these
// texts come from files written on systems using that code page.
void AppendCp1252(std::string& out, uint8_t b) {
  // Covers 0x80 to 0x9F, the only bytes whose code point differs from their value: 0x80 becomes
  // U+20AC, while 0xE9 passes through as U+00E9. The five bytes without a character in the code
  // page map to themselves.
  static const char16_t high[32] = {
      0x20AC, 0x0081, 0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
      0x2039, 0x0152, 0x008D, 0x017D, 0x008F, 0x0090, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
      0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0x009D, 0x017E, 0x0178};
  AppendUtf8((b >= 0x80 && b < 0xA0) ? high[b - 0x80] : b, out);
}

// Fixed-point text of a number with Decimals digits after ".", halves rounded
// away from zero as the stored texts of the system expect.
std::string FormatFixed(double value, int decimals) {
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value > 0 ? "INF" : "-INF";
  if (decimals < 0) decimals = 0;
  if (decimals > 30) decimals = 30;
  const bool negative = std::signbit(value);
  const double magnitude = std::fabs(value);
  // Enough extra digits that only an exact tie ends in 5 followed by zeros.
  const int extra = decimals + 30;
  // The largest double has 309 digits before the point, so 400 plus the fraction digits is enough
  // and to_chars cannot run out of room.
  std::string digits(400 + decimals + extra, '\0');
  auto res = std::to_chars(digits.data(), digits.data() + digits.size(), magnitude, std::chars_format::fixed,
                           decimals + extra);
  digits.resize(res.ptr - digits.data());
  size_t point = digits.find('.');
  std::string whole = digits.substr(0, point);
  std::string frac = point == std::string::npos ? std::string() : digits.substr(point + 1);
  frac.resize(decimals + extra, '0');
  // Rounding looks only at the first dropped digit, on the magnitude, which sends halves away from
  // zero: 0.125 with two decimals has 5 as its third digit and gives "0.13".
  bool up = frac[decimals] >= '5';
  std::string kept = whole + frac.substr(0, decimals);
  // Adds one to the last kept digit and carries through nines. 9.96 with one decimal keeps "99"
  // and drops a 6; both nines turn to 0, i reaches -1 and a 1 goes in front, so "100" is later
  // split into "10.0".
  if (up) {
    int i = static_cast<int>(kept.size()) - 1;
    for (; i >= 0; --i) {
      if (kept[i] == '9') {
        kept[i] = '0';
      } else {
        ++kept[i];
        break;
      }
    }
    if (i < 0) kept.insert(kept.begin(), '1');
  }
  std::string result = kept.substr(0, kept.size() - decimals);
  if (decimals > 0) result += "." + kept.substr(kept.size() - decimals);
  // A negative value that rounds to zero loses its sign: -0.001 with two decimals is "0.00", not
  // "-0.00".
  bool allZero = result.find_first_not_of("0.") == std::string::npos;
  if (negative && !allZero) result.insert(result.begin(), '-');
  return result;
}

// Renders a pattern with one conversion (%s, %d or %f, each with an optional
// "-", width and precision); "%%" is a percent sign. The argument is
// converted as the conversion asks and raises EVariantError when it cannot be.
std::string RenderPattern(std::string_view pattern, const Variant& arg) {
  std::string out;
  bool used = false;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%') {
      out += c;
      continue;
    }
    if (i + 1 < pattern.size() && pattern[i + 1] == '%') {
      out += '%';
      ++i;
      continue;
    }
    size_t j = i + 1;
    bool left = false;
    if (j < pattern.size() && pattern[j] == '-') {
      left = true;
      ++j;
    }
    // Precision -1 means none was given, which differs from ".0". Both digit loops stop once the
    // number reaches 1000, so a pattern can ask for 9999 at most and the padding stays small.
    int width = 0, precision = -1;
    while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && width < 1000) width = width * 10 + (pattern[j++] - '0');
    if (j < pattern.size() && pattern[j] == '.') {
      ++j;
      precision = 0;
      while (j < pattern.size() && pattern[j] >= '0' && pattern[j] <= '9' && precision < 1000)
        precision = precision * 10 + (pattern[j++] - '0');
    }
    // A conversion cut off by the pattern's end, or a second one after the argument is used, is
    // copied as plain text. Setting i to j - 1 lets the outer loop go on at the type letter.
    if (j >= pattern.size() || used) {
      out.append(pattern.substr(i, j - i));
      i = j - 1;
      continue;
    }
    // Setting this bit lowers ASCII letters, so "%D" works like "%d".
    char type = static_cast<char>(pattern[j] | 0x20);
    std::string text;
    if (type == 's') {
      text = arg.AsString();
      // For text the precision is a limit counted in bytes, not characters.
      if (precision >= 0 && text.size() > static_cast<size_t>(precision)) text.resize(precision);
    } else if (type == 'd') {
      int64_t v = arg.AsInt64();
      // The negation is done unsigned because the smallest 64-bit integer has no positive
      // counterpart. The sign goes on after the zero padding, so "%.3d" turns -7 into "-007".
      std::string digits = std::to_string(v < 0 ? -static_cast<uint64_t>(v) : static_cast<uint64_t>(v));
      if (precision > 0 && digits.size() < static_cast<size_t>(precision)) digits.insert(0, precision - digits.size(), '0');
      text = (v < 0 ? "-" : "") + digits;
    } else if (type == 'f') {
      text = FormatFixed(arg.AsDouble(), precision < 0 ? 2 : precision);
    } else {
      // An unknown conversion is copied as it stands and does not use up the argument, so a later
      // valid one can still take it.
      out.append(pattern.substr(i, j - i + 1));
      i = j;
      continue;
    }
    used = true;
    if (text.size() < static_cast<size_t>(width)) {
      if (left)
        text.append(width - text.size(), ' ');
      else
        text.insert(0, width - text.size(), ' ');
    }
    out += text;
    i = j;
  }
  return out;
}

std::string PadLeft(std::string text, char pad, size_t length) {
  if (text.size() < length) text.insert(0, length - text.size(), pad);
  return text;
}

}  // namespace

std::string FormatYesNo(const std::string& ValueText) { return ValueText.empty() ? "No" : "Yes"; }

// A text of 8 characters or fewer has nothing after the prefix and gives the empty text.
std::string FormatUserComment(const std::string& ValueText) {
  return ValueText.size() > 8 ? ValueText.substr(8) : std::string();
}

// Takes the raw bytes of the text, not a comma list as the GPS and lens routines do. Bytes of 0 or
// above 6 add nothing, which also keeps the index inside names.
std::string FormatComponentsConfiguration(const std::string& ValueText) {
  static const char* const names[] = {"", "Y", "Cb", "Cr", "R", "G", "B"};
  std::string out;
  for (size_t i = 0; i < 4 && i < ValueText.size(); ++i) {
    uint8_t b = static_cast<uint8_t>(ValueText[i]);
    if (b >= 1 && b <= 6) out += names[b];
  }
  return out;
}

std::string FormatShutterSpeed(const std::string& ValueText) {
  const double x = ParseRationalText(ValueText);
  // The stored value is the negative base-2 logarithm of the time: "8/1" gives 1/256 s and "0.0039
  // sec (1/256)". An unreadable text counts as 0 and so shows one second.
  const double t = std::pow(2.0, -x);
  std::string out = FormatFixed(t, 4) + " sec";
  if (t <= 0.5) {
    // A tiny exposure time would overflow 1/t; such a time gets no fraction.
    const double inverse = 1.0 / t;
    if (std::isfinite(inverse) && inverse <= std::numeric_limits<int32_t>::max())
      out += " (1/" + std::to_string(Round(inverse)) + ")";
  }
  return out;
}

std::string FormatXPText(const std::string& ValueText) {
  const int commas = CountOccurrences(ValueText, ",");
  std::string out;
  // Odd fields are the low bytes of the pairs: "72,0,105,0" reads fields 1 and 3 and gives "Hi".
  // Stopping at the number of commas drops a last low byte that has no partner. Zero bytes are
  // left out, so a terminator does not reach the display text.
  for (int field = 1; field <= commas; field += 2) {
    int64_t number;
    if (!ParseWholeNumber(NthField(ValueText, ",", field), number)) continue;
    uint8_t low = static_cast<uint8_t>(number & 0xFF);
    if (low != 0) AppendCp1252(out, low);
  }
  return out;
}

std::string FormatLensRange(const std::string& ValueText) {
  double v[4];
  // "24/1,70/1,28/10,28/10" becomes "24-70 mm  F2.8-F2.8". The cut to 64 characters bounds the
  // work on a damaged, very long field.
  for (int i = 0; i < 4; ++i) v[i] = ParseRationalText(NthField(ValueText, ",", i + 1).substr(0, 64));
  return FormatFixed(v[0], 0) + "-" + FormatFixed(v[1], 0) + " mm  F" + FormatFixed(v[2], 1) + "-F" + FormatFixed(v[3], 1);
}

std::string FormatDNGPrivateData(const std::string& ValueText) {
  if (ValueText.empty()) return "No";
  const std::string text = BytesToText(ValueText);
  // A name counts only when a zero byte ends it: "65,66,0,7" gives "Yes (AB)", while data without
  // a zero byte, or starting with one, gives plain "Yes".
  const size_t nul = text.find('\0');
  const std::string name = nul == std::string::npos ? std::string() : text.substr(0, nul);
  return name.empty() ? "Yes" : "Yes (" + name + ")";
}

std::string FormatGPSVersion(const std::string& ValueText) {
  std::string out = ValueText;
  for (char& c : out)
    if (c == ',') c = '.';
  return out;
}

std::string FormatGPSCoordinate(const std::string& ValueText) {
  const double d = ParseRationalText(NthField(ValueText, ",", 1));
  double m = ParseRationalText(NthField(ValueText, ",", 2));
  double s = ParseRationalText(NthField(ValueText, ",", 3));
  // Some values carry the seconds as a fraction of the minutes. "52/1,305/10,0/1" has 30.5
  // minutes, which become 30 minutes and 30 seconds; the decimal degrees stay 52.5083 either way.
  if (s == 0) {
    const double whole = std::trunc(m);
    s = (m - whole) * 60;
    m = whole;
  }
  return FormatFixed(d, 0) + " degrees " + FormatFixed(m, 0) + " mins " + FormatFixed(s, 0) + " secs (" +
         FormatFixed(d + (m + s / 60) / 60, 4) + ")";
}

std::string FormatGPSTime(const std::string& ValueText) {
  std::string parts[3];
  for (int i = 0; i < 3; ++i) {
    // The whole part written without a conversion to an integer type, so a
    // huge value cannot overflow.
    parts[i] = PadLeft(FormatFixed(std::trunc(ParseRationalText(NthField(ValueText, ",", i + 1))), 0), '0', 2);
  }
  return parts[0] + ":" + parts[1] + ":" + parts[2];
}

std::string FormatNikonColorMode(const std::string& ValueText) {
  const std::string text = TrimText(ValueText);
  if (text == "MODE1") return "Mode1 (sRGB)";
  if (text == "MODE2") return "Mode 2 (Adobe RGB)";
  if (text == "MODE3") return "Mode 3 (sRGB): higher saturation";
  return text;
}

std::string FormatNothing(const std::string& ValueText) { return std::string(); }

// The table alone sets these routines apart. Each row's TagNumber serves as an index, counted from
// 0, into the comma list.
std::string FormatCanonSettings(const std::string& ValueText) { return FormatInlineArray(ValueText, CanonSettingsTable); }
std::string FormatCanonFocal(const std::string& ValueText) { return FormatInlineArray(ValueText, CanonFocalTable); }
std::string FormatCanonShotInfo(const std::string& ValueText) { return FormatInlineArray(ValueText, CanonShotInfoTable); }
std::string FormatCanonPanorama(const std::string& ValueText) { return FormatInlineArray(ValueText, CanonPanoramaTable); }
std::string FormatCanonColorInfo(const std::string& ValueText) { return FormatInlineArray(ValueText, CanonColorInfoTable); }
std::string FormatCanonLensInfo1D(const std::string& ValueText) { return FormatInlineArray(ValueText, CanonLensInfo1DTable); }
std::string FormatCanonFileInfo(const std::string& ValueText) { return FormatInlineArray(ValueText, CanonFileInfoTable); }

std::string FormatMinoltaSettings(const std::string& ValueText) {
  std::string list;
  // The first four bytes are skipped, so row number 0 of the table means the number at bytes 4 to
  // 7. The input is raw bytes; 1, 2, 0, 0 reads as 513.
  for (size_t pos = 4; pos < ValueText.size(); pos += 4) {
    // A shorter last piece reads as if the missing bytes were zero.
    uint32_t v = 0;
    for (size_t k = 0; k < 4 && pos + k < ValueText.size(); ++k)
      v |= static_cast<uint32_t>(static_cast<uint8_t>(ValueText[pos + k])) << (8 * k);
    list += std::to_string(v) + ",";
  }
  return FormatInlineArray(list, MinoltaSettingsTable);
}

double ParseRationalText(const std::string& Text) {
  const std::string text = TrimText(Text);
  int64_t whole = 0;
  std::string_view rest = text;
  const size_t blank = text.find(' ');
  // A blank splits off the whole part: "1 1/2" gives 1 + 1/2 = 1.5. Either part failing to parse
  // makes the entire result 0.
  if (blank != std::string::npos) {
    if (!ParseWholeNumber(std::string_view(text).substr(0, blank), whole)) return 0;
    rest = std::string_view(text).substr(blank + 1);
  }
  int64_t numerator = 0, denominator = 1;
  const size_t slash = rest.find('/');
  const std::string_view num = slash == std::string_view::npos ? rest : rest.substr(0, slash);
  // An empty numerator keeps its default of 0 and an empty denominator its default of 1, so "5/"
  // reads as 5 and an empty text as 0.
  if (!num.empty() && !ParseWholeNumber(num, numerator)) return 0;
  if (slash != std::string_view::npos) {
    const std::string_view den = rest.substr(slash + 1);
    if (!den.empty() && !ParseWholeNumber(den, denominator)) return 0;
    // "0" means no denominator; so does any other spelling of zero.
    if (denominator == 0) denominator = 1;
  }
  return static_cast<double>(whole) + static_cast<double>(numerator) / static_cast<double>(denominator);
}

std::string FormatInlineArray(const std::string& ValueText, TTagTable Table) {
  const std::vector<std::string> items = SplitCommaText(ValueText);
  // Held over the whole loop so the rows stay put while they are read; FormatValueThroughEntry
  // takes the same lock again inside it.
  std::lock_guard guard(TagDictionaryLock());
  std::string entries;
  bool first = true;
  for (const TTagEntry& row : Table) {
    // Entries come out in table order. Short lists are normal, since rows past the last item are
    // passed over.
    if (row.TagNumber >= items.size()) continue;
    std::string value;
    try {
      value = FormatValueThroughEntry(row, Variant(items[row.TagNumber]));
    } catch (const std::exception&) {
      continue;  // a value the row cannot take leaves the row out
    }
    std::string entry = std::string(row.Description.empty() ? row.Name : row.Description) + " = " + value;
    // Quotes inside are doubled so the list reads back as comma text.
    std::string quoted = "\"";
    for (char c : entry) {
      if (c == '"') quoted += '"';
      quoted += c;
    }
    quoted += '"';
    if (!first) entries += ',';
    entries += quoted;
    first = false;
  }
  return "INLINE;" + entries;
}

std::string BytesToText(const std::string& ValueText) {
  std::string out;
  for (const std::string& field : SplitCommaText(ValueText)) {
    int64_t number;
    if (!ParseWholeNumber(field, number)) continue;
    // Zero bytes are kept, unlike in FormatXPText, because FormatDNGPrivateData looks for one.
    // Numbers above 255 count by their low 8 bits: 321 gives "A".
    AppendCp1252(out, static_cast<uint8_t>(number & 0xFF));
  }
  return out;
}

std::string DateTimeToExifText(double DateTime) {
  constexpr int64_t msPerDay = 86400000;
  // Days since 1899-12-30; the fraction is the time of day, also for days before it.
  if (!std::isfinite(DateTime) || std::fabs(DateTime) > 3.0e6) return std::string();
  // Rounding the whole value to milliseconds before splitting it lets a time just short of
  // midnight carry into the next day. The limit of 3.0e6 days keeps the product well within 64
  // bits, and the last day of year 9999 lies below it. The magnitude is split so that -1.25 means
  // day -1 at 06:00.
  const int64_t totalMs = Round(std::fabs(DateTime) * static_cast<double>(msPerDay));
  int64_t days = totalMs / msPerDay;
  const int64_t ms = totalMs % msPerDay;
  if (DateTime < 0) days = -days;
  // Civil date from days since 1970-01-01.
  int64_t z = days - 25569 + 719468;
  // An era is 400 years, or 146097 days. Subtracting 146096 first makes the division round down
  // for negative z, so doe stays within 0 to 146096.
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  // Years here start on 1 March, which puts the leap day last. Day 45292 gives z = 739191, era 5,
  // doe 8706, yoe 23 and doy 306; then mp is 10 and day 1, so month 1 of year 2024 after the step
  // below.
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  int64_t year = yoe + era * 400;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  const int64_t day = doy - (153 * mp + 2) / 5 + 1;
  const int64_t month = mp < 10 ? mp + 3 : mp - 9;
  // January and February belong to the March-based year before, so the calendar year is one
  // higher. The range test must follow this step.
  if (month <= 2) ++year;
  if (year < 1 || year > 9999) return std::string();
  // Leftover milliseconds are dropped, not rounded, so the seconds cannot reach 60.
  const int64_t seconds = ms / 1000;
  auto two = [](int64_t v) { return PadLeft(std::to_string(v), '0', 2); };
  return PadLeft(std::to_string(year), '0', 4) + ":" + two(month) + ":" + two(day) + " " + two(seconds / 3600) + ":" +
         two(seconds / 60 % 60) + ":" + two(seconds % 60);
}

// Splits at the first delimiter. Without one the result is empty, whereas TextBefore then returns
// the whole text.
std::string TextAfter(const std::string& Text, const std::string& Delimiter) {
  if (Delimiter.empty()) return Text;
  const size_t p = Text.find(Delimiter);
  return p == std::string::npos ? std::string() : Text.substr(p + Delimiter.size());
}

std::string TextBefore(const std::string& Text, const std::string& Delimiter) {
  if (Delimiter.empty()) return Text;
  const size_t p = Text.find(Delimiter);
  return p == std::string::npos ? Text : Text.substr(0, p);
}

int CountOccurrences(const std::string& Text, const std::string& Delimiter) {
  if (Delimiter.empty()) return 0;
  int count = 0;
  // The search goes on behind each match, so matches do not overlap: "aa" occurs once in "aaa".
  // The empty delimiter is refused above because it would never advance.
  for (size_t p = Text.find(Delimiter); p != std::string::npos; p = Text.find(Delimiter, p + Delimiter.size())) ++count;
  return count;
}

std::string NthField(const std::string& Text, const std::string& Delimiter, int N) {
  if (Delimiter.empty()) return Text;
  size_t start = 0;
  // Fields between adjacent delimiters count and may be empty: field 2 of "1,,3" is "". An N below
  // 1 gives the first field.
  for (int field = 1; field < N; ++field) {
    const size_t p = Text.find(Delimiter, start);
    if (p == std::string::npos) break;  // fewer fields: the last one
    start = p + Delimiter.size();
  }
  const size_t end = Text.find(Delimiter, start);
  return Text.substr(start, end == std::string::npos ? std::string::npos : end - start);
}

std::string LookupCodeText(const std::string& Value, std::string_view CodeList) {
  if (CodeList.empty()) return Value;
  size_t start = 0;
  while (start <= CodeList.size()) {
    size_t comma = CodeList.find(',', start);
    const std::string_view raw = CodeList.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
    const std::string item = TrimText(raw);
    const size_t colon = item.find(':');
    const std::string code = colon == std::string::npos ? std::string() : TrimText(std::string_view(item).substr(0, colon));
    // The first match wins: "1" in "0:Off,1:On" gives "On". An item without a colon has an empty
    // code, so it serves as the text for an empty Value. Only the first colon separates, so the
    // text may contain more.
    if (SameTextAscii(code, Value)) return colon == std::string::npos ? item : TrimText(std::string_view(item).substr(colon + 1));
    if (comma == std::string_view::npos) break;
    start = comma + 1;
  }
  return Value;
}

std::string ApplyFormatPattern(std::string_view Pattern, const Variant& Value) {
  // The search is for the bare "%s" and "%d"; a form with a width, such as "%5d", takes the last
  // path, and RenderPattern converts the floating-point value to an integer.
  if (Pattern.find("%s") != std::string_view::npos) return RenderPattern(Pattern, Variant(Value.AsString()));
  if (Pattern.find("%d") != std::string_view::npos) return RenderPattern(Pattern, Variant(Value.AsInt64()));
  return RenderPattern(Pattern, Variant(Value.AsDouble()));
}

std::string FormatValueThroughEntry(const TTagEntry& Entry, const Variant& Value) {
  std::lock_guard guard(TagDictionaryLock());
  std::string text = Value.AsString();
  if (Entry.Formatter) text = Entry.Formatter(text);
  // A row with neither code list nor pattern also ends here, and LookupCodeText returns the text
  // unchanged for an empty list.
  if (!Entry.CodeList.empty() || Entry.FormatPattern.empty()) return LookupCodeText(text, Entry.CodeList);
  return ApplyFormatPattern(Entry.FormatPattern, Value);
}

}  // namespace trovisk
