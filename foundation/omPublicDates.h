#pragma once
// Date and colour helpers of the utility unit: calendar boundaries, file
// times, system colours, inversion, grey levels, HSV conversion and the
// derivation of matching colours for frames and captions.

#include <array>
#include <cstdint>
#include <functional>

#include "foundation/TColor.h"
#include "foundation/Variant.h"

namespace trovisk {

// Days since 1899-12-30, the time of day as the fraction. Before that day the
// integer part counts back and the fraction still runs forward (-1.25 is
// 1899-12-29 06:00).
using TDateTime = double;

// Calendar primitives the helpers below build on (Gregorian, years 1 to 9999).
bool IsLeapYear(int Year);
int DaysInAMonth(int Year, int Month);  // 0 for a month outside 1..12
bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date);
TDateTime EncodeDate(int Year, int Month, int Day);  // std::invalid_argument for no such day
void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day);
TDateTime EncodeTime(int Hour, int Minute, int Second, int MilliSecond);  // std::invalid_argument when out of range
// The local date and time now, to the millisecond.
TDateTime NowLocalDateTime();
// Seconds east of UTC by the local zone's rules (TZ) at an instant given in
// seconds since 1970-01-01 UTC: +7200 in a German summer, +19800 in India.
int LocalZoneOffsetAt(int64_t UnixSeconds);
// The same for a local date-time as the clock read it. A time the clock
// skipped or showed twice takes the offset the C library chooses for it.
// Outside the years 1 to 9999 the offset of now.
int LocalZoneOffsetOf(TDateTime LocalValue);
// Date and Time joined; a date before 1899-12-30 takes the time forward too.
TDateTime ComposeDateTime(TDateTime Date, TDateTime Time);

// A 64-bit file time: 100-nanosecond intervals since 1601-01-01 UTC.
uint64_t UnixTimeToFileTime(int64_t Seconds, uint32_t Nanoseconds = 0);

// The local date-time of a UTC file time, in whole even seconds (odd seconds
// are lost, as in the DOS form files carry). std::out_of_range for a time
// whose local year is outside 1980 to 2107.
TDateTime FileTimeToLocalDateTime(uint64_t FileTime);

TDateTime FirstDayOfMonth(TDateTime Date);   // day 1 of its month, time 0
TDateTime FirstDayOfYear(TDateTime Date);    // 1 January of its year
TDateTime LastDayOfYear(TDateTime Date);     // 31 December of its year
int DaysOfMonth(TDateTime Date);             // 28..31
TDateTime EndOfMonthMoment(TDateTime Date);  // last day of its month at 23:59:59.999

// Value rounded to 10 decimal places, halves to even.
double RoundToTenDecimals(double Value);

// The RGB values the system colours stand for. The default table holds the
// standard light desktop scheme; a window layer may install the live one.
using TSystemColorResolver = std::function<TColor(int Index)>;
void SetSystemColorResolver(TSystemColorResolver Resolver);  // empty: the default table

// A colour of 0 or more unchanged; a system colour resolved to RGB.
TColor ColorToRGBValue(TColor Color);
// Each component c of the resolved colour becomes 255 - c.
TColor InvertColor(TColor Color);
// The resolved colours added component by component, each sum at most 255.
TColor AddColors(TColor Color1, TColor Color2);
// A grey derived from the components' max, min and avg by Mode: 0 255 - max,
// 1 max - avg, 2 max - min, 3 avg, any other 128.
TColor ColorToGrey(TColor Color, int Mode);

// Hue 0..360 degrees, saturation and value 0..100.
struct THSV {
  double Hue = 0;
  double Saturation = 0;
  double Value = 0;
};

// Hue, saturation and value of the colour's components, each rounded to an
// integer (halves to even). A hue that rounds to 360 is given as 0.
THSV RGBToHSV(TColor Color);
// The red, green and blue bytes of an HSV triple.
void HSVToRGB(const THSV& HSV, uint8_t& Red, uint8_t& Green, uint8_t& Blue);
TColor HSVToColor(const THSV& HSV);  // HSVToRGB packed as a colour

// Maximum when Value is above it, 0 when Value is below 0, else Value.
Variant ClampValue(const Variant& Value, const Variant& Maximum);

// The base colour, the value-shifted colour, companion 1, companion 2, the
// inverse grey and the equal grey.
using TContrastColors = std::array<TColor, 6>;
void GetContrastColors(TColor Color, TContrastColors& Colors);

}  // namespace trovisk
