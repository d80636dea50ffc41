#include "foundation/FormatSettings.h"

#include <clocale>
#include <langinfo.h>
#include <locale.h>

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
  for (std::string seconds : {std::string(1, separator) + "ss", std::string("ss")}) {
    size_t p = pattern.find(seconds);
    if (p != std::string::npos) {
      pattern.erase(p, seconds.size());
      break;
    }
  }
  return pattern;
}

}  // namespace

void LoadFormatSettingsFromLocale() {
  TFormatSettings s;
  locale_t loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "", static_cast<locale_t>(0));
  if (!loc) loc = newlocale(LC_NUMERIC_MASK | LC_TIME_MASK, "C", static_cast<locale_t>(0));
  if (loc) {
    std::string dec = nl_langinfo_l(RADIXCHAR, loc);
    std::string thou = nl_langinfo_l(THOUSEP, loc);
    if (dec.size() == 1) s.DecimalSeparator = dec[0];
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
    freelocale(loc);
  }
  FormatSettings() = s;
}

}  // namespace trovisk
