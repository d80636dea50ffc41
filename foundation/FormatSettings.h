#pragma once
// The process-wide locale format settings: separators and date/time patterns
// that texts shown to the user follow. Start-up fills them from the user's
// locale; the settings store may override the date separator and the short
// date format. Routines whose format is fixed (stored files, metadata texts)
// never read these.

#include <string>

namespace trovisk {

struct TFormatSettings {
  char DecimalSeparator = '.';
  char ThousandSeparator = ',';
  char DateSeparator = '/';
  char TimeSeparator = ':';
  std::string ShortDateFormat = "M/d/yyyy";
  std::string LongDateFormat = "dddd, MMMM d, yyyy";
  std::string ShortTimeFormat = "h:mm AMPM";
  std::string LongTimeFormat = "h:mm:ss AMPM";
  std::string TimeAMString = "AM";
  std::string TimePMString = "PM";
};

// The settings in force. Reading and changing them is not locked: they are set
// at start-up before other threads run.
TFormatSettings& FormatSettings();

// Refills FormatSettings() from the locale the environment names (LC_ALL,
// LC_NUMERIC, LC_TIME, LANG); the C locale gives the defaults above.
void LoadFormatSettingsFromLocale();

}  // namespace trovisk
