#pragma once
// The process-wide locale format settings: separators and date/time patterns
// that texts shown to the user follow. Start-up fills them from the user's
// locale; the settings store may override the date separator and the short
// date format. Routines whose format is fixed (stored files, metadata texts)
// never read these. The date-time texts below follow them.

#include <array>
#include <string>
#include <string_view>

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
  // Month names January first, day names Sunday first.
  std::array<std::string, 12> ShortMonthNames{"Jan", "Feb", "Mar", "Apr", "May", "Jun",
                                              "Jul", "Aug", "Sep", "Oct", "Nov", "Dec"};
  std::array<std::string, 12> LongMonthNames{"January", "February", "March",     "April",   "May",      "June",
                                             "July",    "August",   "September", "October", "November", "December"};
  std::array<std::string, 7> ShortDayNames{"Sun", "Mon", "Tue", "Wed", "Thu", "Fri", "Sat"};
  std::array<std::string, 7> LongDayNames{"Sunday", "Monday", "Tuesday", "Wednesday", "Thursday", "Friday", "Saturday"};
};

// The settings in force. Reading and changing them is not locked: they are set
// at start-up before other threads run.
TFormatSettings& FormatSettings();

// Refills FormatSettings() from the locale the environment names (LC_ALL,
// LC_NUMERIC, LC_TIME, LANG), day and month names included; the C locale
// gives the defaults above.
void LoadFormatSettingsFromLocale();

// A date-time (days since 1899-12-30, the time of day as the fraction) as a
// text by a pattern of these letters, any letter case: y/yy (two-digit year),
// yyyy; m/mm (month; minutes right after an hour), mmm, mmmm (the month
// names of the settings); d/dd, ddd, dddd (their day names), ddddd (short date format), dddddd (long date
// format); h/hh, n/nn, s/ss, z/zzz; t/tt (short, long time format); c (short
// date, then the long time unless it is midnight); am/pm, a/p, ampm (12-hour
// clock); "/" and ":" give the separators of the settings; text in single or
// double quotes is kept. std::invalid_argument for a date outside the years
// 1 to 9999.
std::string FormatDateTime(std::string_view Format, double Value);
std::string DateToStr(double Value);      // the short date format
std::string TimeToStr(double Value);      // the long time format
std::string DateTimeToStr(double Value);  // the date, then the time unless it is midnight

}  // namespace trovisk
