#include "macro/uMacroParserTexts.h"

#include <cmath>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <stdexcept>
#include <vector>

#include "foundation/FormatSettings.h"
#include "foundation/TObject.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"

namespace trovisk {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(const std::string& s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// Adds one to a text of decimal digits.
void Increment(std::string& digits) {
  for (size_t i = digits.size(); i-- > 0;) {
    if (digits[i] != '9') {
      ++digits[i];
      return;
    }
    digits[i] = '0';
  }
  digits.insert(digits.begin(), '1');
}

std::string Trimmed(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

std::vector<std::string> Split(const std::string& s, char sep) {
  std::vector<std::string> parts;
  size_t start = 0;
  for (size_t p; (p = s.find(sep, start)) != std::string::npos; start = p + 1) parts.push_back(s.substr(start, p - start));
  parts.push_back(s.substr(start));
  return parts;
}

bool ReadInt(const std::string& s, int& v) {
  std::string t = Trimmed(s);
  size_t i = (!t.empty() && (t[0] == '+' || t[0] == '-')) ? 1 : 0;
  if (i >= t.size() || t.size() - i > 9) return false;
  for (size_t k = i; k < t.size(); ++k)
    if (!IsDigit(t[k])) return false;
  v = std::atoi(t.c_str());
  return true;
}

// "h:n" or "h:n:s", blanks around allowed; false for anything else.
bool ReadClockTime(const std::string& text, double& time) {
  std::vector<std::string> parts = Split(Trimmed(text), ':');
  if (parts.size() < 2 || parts.size() > 3) return false;
  int v[3] = {0, 0, 0};
  for (size_t i = 0; i < parts.size(); ++i)
    if (!AllDigits(parts[i]) || parts[i].size() > 2 || !ReadInt(parts[i], v[i])) return false;
  if (v[0] > 23 || v[1] > 59 || v[2] > 59) return false;
  time = EncodeTime(v[0], v[1], v[2], 0);
  return true;
}

// A zone at the end of a date-time: "Z", "+hh:mm", "+hhmm" or "+hh" (or "-").
// Anything else stays, so the digits of a fraction of a second are never cut.
size_t ZoneLength(const std::string& t) {
  if (!t.empty() && (t.back() == 'Z' || t.back() == 'z')) return 1;
  auto sign = [](char c) { return c == '+' || c == '-'; };
  auto digits = [&t](size_t from, size_t count) {
    for (size_t i = from; i < from + count; ++i)
      if (!IsDigit(t[i])) return false;
    return true;
  };
  const size_t n = t.size();
  if (n >= 6 && sign(t[n - 6]) && digits(n - 5, 2) && t[n - 3] == ':' && digits(n - 2, 2)) return 6;
  if (n >= 5 && sign(t[n - 5]) && digits(n - 4, 4)) return 5;
  if (n >= 3 && sign(t[n - 3]) && digits(n - 2, 2)) return 3;
  return 0;
}

// "+hh:mm" or "-hh:mm" of an offset in seconds east of UTC; seconds of an
// offset (old local mean times) are dropped, as XMP has no place for them.
std::string ZoneOffsetText(int Seconds) {
  const int minutes = std::abs(Seconds) / 60;
  std::string hh, mm;
  PadText(std::to_string(minutes / 60), '0', 2, hh, false);
  PadText(std::to_string(minutes % 60), '0', 2, mm, false);
  return (Seconds >= 0 ? "+" : "-") + hh + ":" + mm;
}

// The reading behind both entry points; Today tells that the date part had
// no form of its own and stands for the current day, YearOnly that it was a
// year alone.
double ReadISO8601(const std::string& Text, bool& Today, bool& YearOnly) {
  Today = false;
  YearOnly = false;
  std::string t = Trimmed(Text);
  if (t.size() < 4) return 0;
  if (size_t p = t.find("--"); p != std::string::npos) t.replace(p, 2, "-");

  size_t split = t.find('T');
  if (split == std::string::npos && t.size() > 10 && t[10] == ' ') split = 10;
  std::string datePart = t, timePart;
  if (split != std::string::npos) {
    // The zone is read off and not applied: the time is taken as written.
    // Only a time carries one, so a date's own digits are never taken for it.
    const size_t zone = ZoneLength(t);
    if (t.size() - zone > split) t.erase(t.size() - zone);
    datePart = t.substr(0, split);
    timePart = split < t.size() ? t.substr(split + 1) : std::string();
  }

  double time = 0;
  try {
    int msec = 0;
    if (size_t dot = timePart.find('.'); dot != std::string::npos) {
      // A fraction of a second, however many digits it has.
      std::string digits = timePart.substr(dot + 1);
      if (AllDigits(digits)) {
        digits.resize(3, '0');
        msec = std::atoi(digits.c_str());
      }
      timePart.erase(dot);
    }
    double clock = 0;
    bool ok = false;
    if (timePart.find(':') != std::string::npos) {
      ok = ReadClockTime(timePart, clock);
    } else if (timePart.size() == 6 && AllDigits(timePart)) {
      int h = (timePart[0] - '0') * 10 + (timePart[1] - '0');
      int n = (timePart[2] - '0') * 10 + (timePart[3] - '0');
      int s = (timePart[4] - '0') * 10 + (timePart[5] - '0');
      if (h <= 23 && n <= 59 && s <= 59) {
        clock = EncodeTime(h, n, s, 0);
        ok = true;
      }
    }
    time = ok ? clock + msec / 86400000.0 : 0;
  } catch (const std::exception&) {
    time = 0;
  }

  double date = 0;
  std::vector<std::string> parts = Split(datePart, '-');
  if (parts.size() == 1) parts = Split(datePart, ':');
  if (parts.size() == 1) {
    const std::string& d = parts[0];
    if (d.size() == 8) {
      parts = {d.substr(0, 4), d.substr(4, 2), d.substr(6, 2)};
    } else if (d.size() == 6) {
      parts = {d.substr(0, 4), d.substr(4, 2)};
    } else if (d.size() == 4 && AllDigits(d)) {
      parts = {d, "1"};  // a year alone, as XMP writes one: its first day
      YearOnly = true;
    } else {
      int y, m, dd;
      DecodeDate(NowLocalDateTime(), y, m, dd);
      parts = {std::to_string(y), std::to_string(m), std::to_string(dd)};
      Today = true;
    }
  }
  int year = 0, month = 0, day = 1;
  bool ok = ReadInt(parts[0], year) && ReadInt(parts[1], month) && (parts.size() < 3 || ReadInt(parts[2], day));
  if (!ok || year == 0 || month == 0 || day == 0 || !TryEncodeDate(year, month, day, date)) date = 0;
  // Before 1899-12-30 the day counts back while the time still runs forward.
  return ComposeDateTime(date, time);
}

}  // namespace

std::string FloatToXMPText(double Value) {
  if (std::isnan(Value)) return "NAN";
  if (std::isinf(Value)) return Value > 0 ? "INF" : "-INF";
  // The number as fifteen significant digits, then rounded half up to two
  // decimals: 1.005 is written "+1.01" as it reads, not as its binary form.
  char buf[40];
  std::snprintf(buf, sizeof buf, "%.14e", std::fabs(Value));
  std::string digits(1, buf[0]);
  digits.append(buf + 2, 14);
  const int exponent = std::atoi(std::strchr(buf, 'e') + 1);
  // Value x 100 = digits x 10^(exponent - 12).
  std::string hundredths;
  if (exponent >= 12) {
    hundredths = digits + std::string(static_cast<size_t>(exponent - 12), '0');
  } else {
    const size_t shift = static_cast<size_t>(12 - exponent);
    if (shift >= digits.size()) {
      hundredths = (shift == digits.size() && digits[0] >= '5') ? "1" : "0";
    } else {
      hundredths = digits.substr(0, digits.size() - shift);
      if (digits[digits.size() - shift] >= '5') Increment(hundredths);
    }
  }
  if (hundredths.size() < 3) hundredths.insert(0, 3 - hundredths.size(), '0');
  std::string whole = hundredths.substr(0, hundredths.size() - 2);
  std::string fraction = hundredths.substr(hundredths.size() - 2);
  size_t lead = whole.find_first_not_of('0');
  whole = lead == std::string::npos ? "0" : whole.substr(lead);
  while (!fraction.empty() && fraction.back() == '0') fraction.pop_back();
  std::string text = (Value < 0 ? "-" : "+") + whole;
  if (!fraction.empty()) text += "." + fraction;
  return text;
}

double XMPTextToFloat(const std::string& Text) {
  std::string t = Text;
  bool negative = false;
  if (!t.empty() && (t[0] == '+' || t[0] == '-')) {
    negative = t[0] == '-';
    t.erase(0, 1);
  }
  const char dec = FormatSettings().DecimalSeparator;
  for (char& c : t)
    if (c == '.') c = dec;
  double value;
  try {
    value = Variant(t).AsDouble();
  } catch (const EVariantError&) {
    throw EConvertError("'" + Text + "' is not a valid floating point value");
  }
  return negative ? -value : value;
}

std::string GetTimeZoneSuffix() { return ZoneOffsetText(LocalZoneOffsetAt(static_cast<int64_t>(std::time(nullptr)))); }

std::string DateTimeToISO8601(double Value) {
  std::string time = FormatDateTime("hh:nn:ss", Value);
  time[2] = ':';
  time[5] = ':';
  return FormatDateTime("yyyy-mm-dd", Value) + "T" + time + ZoneOffsetText(LocalZoneOffsetOf(Value));
}

double ISO8601ToDateTime(const std::string& Text) {
  bool today, yearOnly;
  return ReadISO8601(Text, today, yearOnly);
}

bool TryISO8601ToDateTime(const std::string& Text, double& Value) {
  bool today, yearOnly;
  double v = ReadISO8601(Text, today, yearOnly);
  if (today || yearOnly || v == 0) return false;
  Value = v;
  return true;
}

}  // namespace trovisk
