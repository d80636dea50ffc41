/*
 * Keeps one set of locale settings for the process and writes date-time values as text by letter
 * patterns. The loader builds a fresh set from the environment's locale, translating its strftime
 * patterns into those letters, and then replaces the shared set as a whole. Formatting splits the
 * value into calendar and clock fields once, then walks the pattern; letters that stand for a
 * stored format send the walk into that format with the same fields. Texts follow the settings at
 * the time of the call, so the loader has to run before them.
 */
#include "foundation/FormatSettings.h"

#include <clocale>
#include <cmath>
#include <stdexcept>
#include <langinfo.h>
#include <locale.h>

#include "foundation/omPublicDates.h"

namespace trovisk {

TFormatSettings& FormatSettings() {
  static TFormatSettings settings;
  return settings;
}

namespace {

// Converts a strftime pattern of the locale into the pattern letters the date
// and time texts use (d/M/y for dates, h/n/s and AMPM for times) and notes the
// separator it uses; unknown conversions are dropped.
std::string FromStrftime(const std::string& pattern, char& dateSeparator, char& timeSeparator) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    // Literal characters are copied and also noted as separators. A "." may serve dates or times,
    // so it sets both, and the caller keeps only the one that fits the pattern it passed in.
    if (c != '%' || i + 1 >= pattern.size()) {
      if (c == '.' || c == '/' || c == '-') dateSeparator = c;
      if (c == ':' || c == '.') timeSeparator = c;
      out += c;
      continue;
    }
    char k = pattern[++i];
    if (k == 'E' || k == 'O' || k == '-') {
      if (i + 1 >= pattern.size()) break;
      k = pattern[++i];
    }
    switch (k) {
      case 'd': out += "dd"; break;
      case 'e': out += "d"; break;
      case 'm': out += "MM"; break;
      case 'y': out += "yy"; break;
      case 'Y': out += "yyyy"; break;
      case 'D': out += "MM/dd/yy"; dateSeparator = '/'; break;
      case 'F': out += "yyyy-MM-dd"; dateSeparator = '-'; break;
      case 'H': case 'I': out += "hh"; break;
      case 'k': case 'l': out += "h"; break;
      // Minutes become "nn", not "mm", so they can't be taken for a month wherever they stand.
      case 'M': out += "nn"; break;
      case 'S': out += "ss"; break;
      case 'p': case 'P': out += "AMPM"; break;
      case 'T': out += "hh:nn:ss"; timeSeparator = ':'; break;
      case 'R': out += "hh:nn"; timeSeparator = ':'; break;
      case 'r': out += "hh:nn:ss AMPM"; timeSeparator = ':'; break;
      default: break;
    }
  }
  // A space left before a dropped conversion is no part of the pattern.
  while (!out.empty() && out.back() == ' ') out.pop_back();
  return out;
}

// The short time pattern: the long one without its seconds.
std::string WithoutSeconds(std::string pattern, char separator) {
  // The seconds go together with the separator before them if there is one: "hh:nn:ss AMPM"
  // becomes "hh:nn AMPM". Bare "ss" is the second try.
  for (std::string seconds : {std::string(1, separator) + "ss", std::string("ss")}) {
    size_t p = pattern.find(seconds);
    if (p != std::string::npos) {
      pattern.erase(p, seconds.size());
      break;
    }
  }
  return pattern;
}

// Day and month names of the locale; texts inside are UTF-8, so a locale of
// another character set keeps the English names rather than passing its bytes on.
void LoadNames(locale_t loc, TFormatSettings& s) {
  const std::string codeset = nl_langinfo_l(CODESET, loc);
  const bool utf8 = codeset == "UTF-8" || codeset == "utf8";
  // Leaves the default name in place when the locale has none or, outside UTF-8, when it holds a
  // byte above 0x7F.
  auto take = [&](nl_item item, std::string& into) {
    std::string name = nl_langinfo_l(item, loc);
    if (name.empty()) return;
    if (!utf8)
      for (unsigned char c : name)
        if (c >= 0x80) return;
    into = name;
  };
  static const nl_item abmon[] = {ABMON_1, ABMON_2, ABMON_3, ABMON_4, ABMON_5,  ABMON_6,
                                  ABMON_7, ABMON_8, ABMON_9, ABMON_10, ABMON_11, ABMON_12};
  static const nl_item mon[] = {MON_1, MON_2, MON_3, MON_4, MON_5, MON_6, MON_7, MON_8, MON_9, MON_10, MON_11, MON_12};
  static const nl_item abday[] = {ABDAY_1, ABDAY_2, ABDAY_3, ABDAY_4, ABDAY_5, ABDAY_6, ABDAY_7};
  static const nl_item day[] = {DAY_1, DAY_2, DAY_3, DAY_4, DAY_5, DAY_6, DAY_7};
  for (int i = 0; i < 12; ++i) {
    take(abmon[i], s.ShortMonthNames[static_cast<size_t>(i)]);
    take(mon[i], s.LongMonthNames[static_cast<size_t>(i)]);
  }
  for (int i = 0; i < 7; ++i) {
    take(abday[i], s.ShortDayNames[static_cast<size_t>(i)]);
    take(day[i], s.LongDayNames[static_cast<size_t>(i)]);
  }
}

}  // namespace

void LoadFormatSettingsFromLocale() {
  // Starts from the defaults, so what the locale doesn't supply stays English. Overrides made
  // earlier in FormatSettings() are lost at the assignment below, so they must be applied after
  // this call.
  TFormatSettings s;
  locale_t loc = newlocale(LC_CTYPE_MASK | LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_CTYPE_MASK | LC_NUMERIC_MASK | LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (loc) {
    std::string dec = nl_langinfo_l(RADIXCHAR, loc);
    std::string thou = nl_langinfo_l(THOUSEP, loc);
    if (dec.size() == 1) s.DecimalSeparator = dec[0];
    // A missing separator, or one equal to the decimal sign, is replaced by the opposite mark:
    // decimal "," gives ".".
    if (thou.size() == 1 && thou[0] != s.DecimalSeparator) s.ThousandSeparator = thou[0];
    else if (thou.size() > 1) s.ThousandSeparator = ' ';  // a wide blank: the plain blank stands for it
    else s.ThousandSeparator = s.DecimalSeparator == ',' ? '.' : ',';
    std::string dfmt = nl_langinfo_l(D_FMT, loc);
    std::string tfmt = nl_langinfo_l(T_FMT, loc);
    // The C locale says %m/%d/%y and %H:%M:%S; keep the English defaults there.
    if (dfmt != "%m/%d/%y") {
      char dateSep = s.DateSeparator, timeSep = s.TimeSeparator;
      std::string shortFmt = FromStrftime(dfmt, dateSep, timeSep);
      if (!shortFmt.empty()) {
        s.ShortDateFormat = shortFmt;
        s.DateSeparator = dateSep;
      }
      // Both are set back because the date pattern may have changed them: "%d.%m.%Y" leaves "." in
      // timeSep too, which must not reach the time settings.
      dateSep = s.DateSeparator;
      timeSep = s.TimeSeparator;
      std::string longTime = FromStrftime(tfmt, dateSep, timeSep);
      if (!longTime.empty()) {
        s.LongTimeFormat = longTime;
        s.ShortTimeFormat = WithoutSeconds(longTime, timeSep);
        s.TimeSeparator = timeSep;
      }
      s.TimeAMString = nl_langinfo_l(AM_STR, loc);
      s.TimePMString = nl_langinfo_l(PM_STR, loc);
    }
    LoadNames(loc, s);
    freelocale(loc);
  }
  FormatSettings() = s;
}

// ---- date-time texts -----------------------------------------------------------

namespace {

struct DateTimeParts {
  int year, month, day, dayOfWeek;  // dayOfWeek 0 = Sunday
  int hour, minute, second, msec;
};

DateTimeParts Decode(double value) {
  if (!std::isfinite(value)) throw std::invalid_argument("Invalid date to decode");
  // The integer part is the day, also before 1899-12-30; the fraction runs forward.
  double day = std::trunc(value);
  // Works on the fraction's size: -1.25 is day -1 at 06:00, 1899-12-29. Rounding to whole
  // milliseconds can reach a full day, which is carried into the next date at 00:00 instead of
  // showing hour 24.
  long long ms = std::llround(std::fabs(value - day) * 86400000.0);
  if (ms >= 86400000) {
    ms -= 86400000;
    day += 1;
  }
  DateTimeParts p{};
  DecodeDate(day, p.year, p.month, p.day);
  long long d = static_cast<long long>(day);
  // C++ remainders can be negative, hence the 7: day 1 gives 14 % 7 = 0, Sunday, and day -1 gives
  // 12 % 7 = 5, Friday.
  p.dayOfWeek = static_cast<int>(((d % 7) + 7 + 6) % 7);  // day 0 was a Saturday
  p.hour = static_cast<int>(ms / 3600000);
  p.minute = static_cast<int>(ms / 60000 % 60);
  p.second = static_cast<int>(ms / 1000 % 60);
  p.msec = static_cast<int>(ms % 1000);
  return p;
}

char Upper(char c) { return (c >= 'a' && c <= 'z') ? static_cast<char>(c - 'a' + 'A') : c; }

bool StartsWithNoCase(std::string_view text, size_t at, std::string_view word) {
  if (text.size() - at < word.size()) return false;
  for (size_t i = 0; i < word.size(); ++i)
    if (Upper(text[at + i]) != Upper(word[i])) return false;
  return true;
}

// The marker can stand after the hour, so the whole pattern is searched before the hour is
// written. An inserted stored format is searched on its own.
bool HasClockMarker(std::string_view f) {
  for (size_t i = 0; i < f.size(); ++i)
    if (StartsWithNoCase(f, i, "am/pm") || StartsWithNoCase(f, i, "a/p") || StartsWithNoCase(f, i, "ampm")) return true;
  return false;
}

// Width is a minimum: 7 at width 2 gives "07", 123 at width 1 stays "123".
std::string Number(int v, int width) {
  std::string s = std::to_string(v);
  if (static_cast<int>(s.size()) < width) s.insert(0, static_cast<size_t>(width) - s.size(), '0');
  return s;
}

// Appends to out, so nested formats land in place. The fields are passed down unchanged; depth
// counts the nesting, and each level has its own clock choice and last letter.
void AppendFormatted(std::string& out, std::string_view f, const DateTimeParts& p, double value, int depth) {
  const TFormatSettings& fs = FormatSettings();
  if (depth > 2) return;  // a pattern that names itself
  const bool clock12 = HasClockMarker(f);
  // The last field letter seen. Separators, quoted text and am/pm markers don't change it, so in
  // "h:mm" the "mm" still follows an hour and means minutes, while in "d/mm" it means the month.
  char last = ' ';
  size_t i = 0;
  while (i < f.size()) {
    const char c = f[i];
    const char u = Upper(c);
    if (c == '\'' || c == '"') {
      size_t end = f.find(c, i + 1);
      if (end == std::string_view::npos) end = f.size();
      out.append(f.substr(i + 1, end - i - 1));
      i = end < f.size() ? end + 1 : end;
      continue;
    }
    // Markers are taken before letters are counted, or the "m" in "ampm" would be read as a field.
    // "am/pm" and "a/p" print the pattern's own letters and case; "ampm" prints the settings'
    // texts.
    if (u == 'A') {
      if (StartsWithNoCase(f, i, "am/pm")) {
        std::string_view word = p.hour < 12 ? f.substr(i, 2) : f.substr(i + 3, 2);
        out.append(word);
        i += 5;
      } else if (StartsWithNoCase(f, i, "a/p")) {
        out += p.hour < 12 ? f[i] : f[i + 2];
        i += 3;
      } else if (StartsWithNoCase(f, i, "ampm")) {
        out += p.hour < 12 ? fs.TimeAMString : fs.TimePMString;
        i += 4;
      } else {
        out += c;
        ++i;
      }
      continue;
    }
    size_t n = 1;
    if (u >= 'A' && u <= 'Z')
      while (i + n < f.size() && Upper(f[i + n]) == u) ++n;
    switch (u) {
      case 'Y': out += n <= 2 ? Number(p.year % 100, 2) : Number(p.year, 4); break;
      case 'M':
        if (n <= 2 && last == 'H') out += Number(p.minute, static_cast<int>(n));
        else if (n <= 2) out += Number(p.month, static_cast<int>(n));
        else out += n == 3 ? fs.ShortMonthNames[static_cast<size_t>(p.month - 1)]
                           : fs.LongMonthNames[static_cast<size_t>(p.month - 1)];
        break;
      case 'D':
        if (n <= 2) out += Number(p.day, static_cast<int>(n));
        else if (n == 3) out += fs.ShortDayNames[static_cast<size_t>(p.dayOfWeek)];
        else if (n == 4) out += fs.LongDayNames[static_cast<size_t>(p.dayOfWeek)];
        else AppendFormatted(out, n == 5 ? fs.ShortDateFormat : fs.LongDateFormat, p, value, depth + 1);
        break;
      case 'H': {
        int h = p.hour;
        if (clock12) {
          // Hours 0 and 12 both show as 12, 13 as 1.
          h %= 12;
          if (h == 0) h = 12;
        }
        out += Number(h, n >= 2 ? 2 : 1);
        break;
      }
      case 'N': out += Number(p.minute, n >= 2 ? 2 : 1); break;
      case 'S': out += Number(p.second, n >= 2 ? 2 : 1); break;
      case 'Z': out += Number(p.msec, n >= 3 ? 3 : static_cast<int>(n)); break;
      case 'T': AppendFormatted(out, n == 1 ? fs.ShortTimeFormat : fs.LongTimeFormat, p, value, depth + 1); break;
      case 'C':
        AppendFormatted(out, fs.ShortDateFormat, p, value, depth + 1);
        // Tested on the rounded fields, so a value less than half a millisecond past midnight
        // counts as midnight.
        if (p.hour || p.minute || p.second || p.msec) {
          out += ' ';
          AppendFormatted(out, fs.LongTimeFormat, p, value, depth + 1);
        }
        break;
      // Only these two marks follow the settings; a "." in a pattern is printed as it stands.
      case '/': out += fs.DateSeparator; break;
      case ':': out += fs.TimeSeparator; break;
      default: out.append(n, c); break;
    }
    if (u >= 'A' && u <= 'Z') last = u;
    i += n;
  }
}

}  // namespace

std::string FormatDateTime(std::string_view Format, double Value) {
  // Decoding comes first, so a value that isn't finite throws before any text is built.
  const DateTimeParts parts = Decode(Value);
  std::string out;
  AppendFormatted(out, Format, parts, Value, 0);
  return out;
}

std::string DateToStr(double Value) { return FormatDateTime(FormatSettings().ShortDateFormat, Value); }
std::string TimeToStr(double Value) { return FormatDateTime(FormatSettings().LongTimeFormat, Value); }
std::string DateTimeToStr(double Value) { return FormatDateTime("c", Value); }

}  // namespace trovisk
