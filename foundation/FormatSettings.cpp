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

// Converts a strftime pattern of the locale into the d/M/y pattern letters the
// date helpers use; unknown conversions are dropped.
std::string FromStrftime(const std::string& pattern, char& separator) {
  std::string out;
  for (size_t i = 0; i < pattern.size(); ++i) {
    char c = pattern[i];
    if (c != '%' || i + 1 >= pattern.size()) {
      if (c == '.' || c == '/' || c == '-') separator = c;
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
      case 'D': out += "MM/dd/yy"; separator = '/'; break;
      case 'F': out += "yyyy-MM-dd"; separator = '-'; break;
      default: break;
    }
  }
  return out;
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
    if (thou.size() == 1) s.ThousandSeparator = thou[0];
    else if (thou.empty()) s.ThousandSeparator = s.DecimalSeparator == ',' ? '.' : ',';
    std::string dfmt = nl_langinfo_l(D_FMT, loc);
    char sep = s.DateSeparator;
    std::string shortFmt = FromStrftime(dfmt, sep);
    // The C locale says %m/%d/%y; keep the English default with a four-digit year there.
    if (!shortFmt.empty() && dfmt != "%m/%d/%y") {
      s.ShortDateFormat = shortFmt;
      s.DateSeparator = sep;
    }
    freelocale(loc);
  }
  FormatSettings() = s;
}

}  // namespace trovisk
