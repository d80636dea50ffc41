#include "foundation/omPublicDates.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <mutex>
#include <stdexcept>

#include "foundation/Round.h"
#include "foundation/UtilityLock.h"

namespace trovisk {

namespace {

// Days from 1970-01-01 to a Gregorian date (proleptic, any year).
int64_t DaysFromCivil(int64_t y, int m, int d) {
  y -= m <= 2;
  const int64_t era = (y >= 0 ? y : y - 399) / 400;
  const int64_t yoe = y - era * 400;
  const int64_t doy = (153 * (m + (m > 2 ? -3 : 9)) + 2) / 5 + d - 1;
  const int64_t doe = yoe * 365 + yoe / 4 - yoe / 100 + doy;
  return era * 146097 + doe - 719468;
}

void CivilFromDays(int64_t z, int& year, int& month, int& day) {
  z += 719468;
  const int64_t era = (z >= 0 ? z : z - 146096) / 146097;
  const int64_t doe = z - era * 146097;
  const int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
  const int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
  const int64_t mp = (5 * doy + 2) / 153;
  day = static_cast<int>(doy - (153 * mp + 2) / 5 + 1);
  month = static_cast<int>(mp < 10 ? mp + 3 : mp - 9);
  year = static_cast<int>(yoe + era * 400 + (month <= 2));
}

// 1899-12-30 counted from 1970-01-01.
constexpr int64_t kDateDelta = -25569;

// Seconds from 1601-01-01 to 1970-01-01.
constexpr int64_t kFileTimeEpochSeconds = 11644473600;

std::mutex& ResolverLock() {
  static auto* lock = new std::mutex;
  return *lock;
}

TSystemColorResolver& Resolver() {
  static auto* resolver = new TSystemColorResolver;
  return *resolver;
}

// The standard light desktop scheme, by system colour index.
TColor DefaultSystemColor(int index) {
  static const TColor table[] = {
      RGBColor(200, 200, 200), RGBColor(0, 0, 0),       RGBColor(153, 180, 209), RGBColor(191, 205, 219),
      RGBColor(240, 240, 240), RGBColor(255, 255, 255), RGBColor(100, 100, 100), RGBColor(0, 0, 0),
      RGBColor(0, 0, 0),       RGBColor(0, 0, 0),       RGBColor(180, 180, 180), RGBColor(244, 247, 252),
      RGBColor(171, 171, 171), RGBColor(0, 120, 215),   RGBColor(255, 255, 255), RGBColor(240, 240, 240),
      RGBColor(160, 160, 160), RGBColor(109, 109, 109), RGBColor(0, 0, 0),       RGBColor(0, 0, 0),
      RGBColor(255, 255, 255), RGBColor(105, 105, 105), RGBColor(227, 227, 227), RGBColor(0, 0, 0),
      RGBColor(255, 255, 225), RGBColor(0, 0, 0),       RGBColor(0, 102, 204),   RGBColor(185, 209, 234),
      RGBColor(215, 228, 242), RGBColor(51, 153, 255),  RGBColor(240, 240, 240),
  };
  if (index < 0 || index >= static_cast<int>(sizeof table / sizeof table[0])) return clBlack;
  return table[index];
}

uint8_t ClampByte(double v) {
  int64_t r = Round(v);
  return static_cast<uint8_t>(r < 0 ? 0 : r > 255 ? 255 : r);
}

TColor Grey(int g) { return RGBColor(static_cast<uint8_t>(g), static_cast<uint8_t>(g), static_cast<uint8_t>(g)); }

}  // namespace

bool IsLeapYear(int Year) { return Year % 4 == 0 && (Year % 100 != 0 || Year % 400 == 0); }

int DaysInAMonth(int Year, int Month) {
  static const int days[] = {31, 28, 31, 30, 31, 30, 31, 31, 30, 31, 30, 31};
  if (Month < 1 || Month > 12) return 0;
  return Month == 2 && IsLeapYear(Year) ? 29 : days[Month - 1];
}

bool TryEncodeDate(int Year, int Month, int Day, TDateTime& Date) {
  if (Year < 1 || Year > 9999 || Month < 1 || Month > 12 || Day < 1 || Day > DaysInAMonth(Year, Month))
    return false;
  Date = static_cast<TDateTime>(DaysFromCivil(Year, Month, Day) - kDateDelta);
  return true;
}

TDateTime EncodeDate(int Year, int Month, int Day) {
  TDateTime d;
  if (!TryEncodeDate(Year, Month, Day, d)) throw std::invalid_argument("Invalid argument to date encode");
  return d;
}

void DecodeDate(TDateTime Date, int& Year, int& Month, int& Day) {
  // 0001-01-01 to 9999-12-31; NaN fails the test too.
  if (!(Date > -693594.0 && Date < 2958466.0)) throw std::invalid_argument("Invalid date to decode");
  CivilFromDays(Trunc(Date) + kDateDelta, Year, Month, Day);
}

TDateTime EncodeTime(int Hour, int Minute, int Second, int MilliSecond) {
  if (Hour < 0 || Hour > 23 || Minute < 0 || Minute > 59 || Second < 0 || Second > 59 || MilliSecond < 0 ||
      MilliSecond > 999)
    throw std::invalid_argument("Invalid argument to time encode");
  return (Hour * 3600000.0 + Minute * 60000.0 + Second * 1000.0 + MilliSecond) / 86400000.0;
}

TDateTime ComposeDateTime(TDateTime Date, TDateTime Time) {
  return Date >= 0 ? Date + Time : Date - Time;
}

uint64_t UnixTimeToFileTime(int64_t Seconds, uint32_t Nanoseconds) {
  return static_cast<uint64_t>((Seconds + kFileTimeEpochSeconds) * 10000000 + Nanoseconds / 100);
}

TDateTime FileTimeToLocalDateTime(uint64_t FileTime) {
  std::lock_guard<std::recursive_mutex> lock(UtilityLock());
  const time_t seconds = static_cast<time_t>(static_cast<int64_t>(FileTime / 10000000) - kFileTimeEpochSeconds);
  struct tm local {};
  if (!localtime_r(&seconds, &local)) throw std::out_of_range("File time cannot be converted");
  const int year = local.tm_year + 1900;
  if (year < 1980 || year > 2107) throw std::out_of_range("File time outside 1980 to 2107");
  // The DOS form keeps seconds in steps of two.
  const int second = (local.tm_sec > 59 ? 59 : local.tm_sec) / 2 * 2;
  return EncodeDate(year, local.tm_mon + 1, local.tm_mday) + EncodeTime(local.tm_hour, local.tm_min, second, 0);
}

TDateTime NowLocalDateTime() {
  std::timespec ts{};
  std::timespec_get(&ts, TIME_UTC);
  std::tm local{};
  localtime_r(&ts.tv_sec, &local);
  return EncodeDate(local.tm_year + 1900, local.tm_mon + 1, local.tm_mday) +
         EncodeTime(local.tm_hour, local.tm_min, std::min(local.tm_sec, 59), int(ts.tv_nsec / 1000000));
}

int LocalZoneOffsetAt(int64_t UnixSeconds) {
  const time_t t = static_cast<time_t>(UnixSeconds);
  std::tm local{};
  if (!localtime_r(&t, &local)) return 0;
  return static_cast<int>(local.tm_gmtoff);
}

int LocalZoneOffsetOf(TDateTime LocalValue) {
  if (!(LocalValue > -693594.0 && LocalValue < 2958466.0)) return LocalZoneOffsetAt(std::time(nullptr));
  int y, m, d;
  DecodeDate(LocalValue, y, m, d);
  // The time of day runs forward also before 1899-12-30.
  const double fraction = std::fabs(LocalValue - std::trunc(LocalValue));
  const long long seconds = std::min<long long>(std::llround(fraction * 86400.0), 86399);
  std::tm wall{};
  wall.tm_year = y - 1900;
  wall.tm_mon = m - 1;
  wall.tm_mday = d;
  wall.tm_hour = static_cast<int>(seconds / 3600);
  wall.tm_min = static_cast<int>(seconds / 60 % 60);
  wall.tm_sec = static_cast<int>(seconds % 60);
  wall.tm_isdst = -1;  // the zone's rules decide whether summer time applies
  const time_t instant = mktime(&wall);
  // -1 is also one second before 1970 UTC; the years above never fail.
  if (instant == static_cast<time_t>(-1)) return LocalZoneOffsetAt(-1);
  return static_cast<int>(wall.tm_gmtoff);
}

TDateTime FirstDayOfMonth(TDateTime Date) {
  int y, m, d;
  DecodeDate(Date, y, m, d);
  return EncodeDate(y, m, 1);
}

TDateTime FirstDayOfYear(TDateTime Date) {
  int y, m, d;
  DecodeDate(Date, y, m, d);
  return EncodeDate(y, 1, 1);
}

TDateTime LastDayOfYear(TDateTime Date) {
  int y, m, d;
  DecodeDate(Date, y, m, d);
  return EncodeDate(y, 12, 31);
}

int DaysOfMonth(TDateTime Date) {
  int y, m, d;
  DecodeDate(Date, y, m, d);
  return DaysInAMonth(y, m);
}

TDateTime EndOfMonthMoment(TDateTime Date) {
  int y, m, d;
  DecodeDate(Date, y, m, d);
  return ComposeDateTime(EncodeDate(y, m, DaysInAMonth(y, m)), EncodeTime(23, 59, 59, 999));
}

double RoundToTenDecimals(double Value) {
  // Extended precision keeps the scaled value exact enough to see true halves.
  const long double scaled = static_cast<long double>(Value) * 1e10L;
  if (!std::isfinite(scaled)) return Value;
  return static_cast<double>(std::nearbyint(scaled) / 1e10L);
}

void SetSystemColorResolver(TSystemColorResolver Resolver_) {
  std::lock_guard<std::mutex> lock(ResolverLock());
  Resolver() = std::move(Resolver_);
}

TColor ColorToRGBValue(TColor Color) {
  if (Color >= 0) return Color;
  const int index = Color & 0xFF;
  TSystemColorResolver resolver;
  {
    std::lock_guard<std::mutex> lock(ResolverLock());
    resolver = Resolver();
  }
  return (resolver ? resolver(index) : DefaultSystemColor(index)) & 0xFFFFFF;
}

TColor InvertColor(TColor Color) {
  const TColor c = ColorToRGBValue(Color);
  return RGBColor(255 - GetRValue(c), 255 - GetGValue(c), 255 - GetBValue(c));
}

TColor AddColors(TColor Color1, TColor Color2) {
  const TColor a = ColorToRGBValue(Color1), b = ColorToRGBValue(Color2);
  auto add = [](int x, int y) { return static_cast<uint8_t>(x + y > 255 ? 255 : x + y); };
  return RGBColor(add(GetRValue(a), GetRValue(b)), add(GetGValue(a), GetGValue(b)), add(GetBValue(a), GetBValue(b)));
}

TColor ColorToGrey(TColor Color, int Mode) {
  const TColor c = ColorToRGBValue(Color);
  const int r = GetRValue(c), g = GetGValue(c), b = GetBValue(c);
  const int mx = std::max({r, g, b}), mn = std::min({r, g, b}), avg = (r + g + b) / 3;
  switch (Mode) {
    case 0: return Grey(255 - mx);
    case 1: return Grey(mx - avg);
    case 2: return Grey(mx - mn);
    case 3: return Grey(avg);
    default: return Grey(128);
  }
}

THSV RGBToHSV(TColor Color) {
  const double r = GetRValue(Color), g = GetGValue(Color), b = GetBValue(Color);
  const double mx = std::max({r, g, b}), mn = std::min({r, g, b});
  THSV hsv;
  hsv.Saturation = mx == 0 ? 0 : (mx - mn) * 100 / mx;
  if (hsv.Saturation != 0) {
    const double delta = mx - mn;
    if (r == mx) hsv.Hue = (g - b) * 60 / delta;
    else if (g == mx) hsv.Hue = (b - r) * 60 / delta + 120;
    else hsv.Hue = (r - g) * 60 / delta + 240;
    if (hsv.Hue < 0) hsv.Hue += 360;
  }
  hsv.Value = mx * 100 / 255;
  hsv.Hue = static_cast<double>(Round(hsv.Hue));
  if (hsv.Hue == 360) hsv.Hue = 0;  // the same red, kept inside one turn
  hsv.Saturation = static_cast<double>(Round(hsv.Saturation));
  hsv.Value = static_cast<double>(Round(hsv.Value));
  return hsv;
}

void HSVToRGB(const THSV& HSV, uint8_t& Red, uint8_t& Green, uint8_t& Blue) {
  if (HSV.Saturation == 0) {
    Red = Green = Blue = ClampByte(HSV.Value * 2.55);
    return;
  }
  const double h = HSV.Hue / 60;
  const double sector = std::floor(h);
  const double f = h - sector;
  const double v = HSV.Value / 100, s = HSV.Saturation / 100;
  const double p = v * (1 - s), q = v * (1 - s * f), t = v * (1 - s * (1 - f));
  double r, g, b;
  switch (static_cast<int>(sector)) {
    case 0: r = v; g = t; b = p; break;
    case 1: r = q; g = v; b = p; break;
    case 2: r = p; g = v; b = t; break;
    case 3: r = p; g = q; b = v; break;
    case 4: r = t; g = p; b = v; break;
    default: r = v; g = p; b = q; break;
  }
  Red = ClampByte(r * 255);
  Green = ClampByte(g * 255);
  Blue = ClampByte(b * 255);
}

TColor HSVToColor(const THSV& HSV) {
  uint8_t r, g, b;
  HSVToRGB(HSV, r, g, b);
  return RGBColor(r, g, b);
}

Variant ClampValue(const Variant& Value, const Variant& Maximum) {
  if (Value > Maximum) return Maximum;
  if (Value < Variant(int32_t{0})) return Variant(int32_t{0});
  return Value;
}

void GetContrastColors(TColor Color, TContrastColors& Colors) {
  const TColor c = ColorToRGBValue(Color);
  Colors[0] = c;
  const THSV hsv = RGBToHSV(c);
  const double H = hsv.Hue, S = hsv.Saturation, V = hsv.Value;
  const double V2 = V > 70 ? V - 30 : V + 30;
  Colors[1] = HSVToColor({H, S, V2});
  auto clamp = [](double x) { return ClampValue(Variant(x), Variant(100.0)).AsDouble(); };
  THSV c1, c2;
  if (H < 30) {
    c1 = {H + 20, S, V};
    c2 = {H + 20, S, V2};
  } else if (H < 60) {
    c1 = {H + 150, clamp(S - 30), clamp(V - 20)};
    c2 = {H + 150, clamp(S - 70), clamp(V + 20)};
  } else if (H < 180) {
    c1 = {H - 40, S, V};
    c2 = {H - 40, S, V2};
  } else if (H < 220) {
    c1 = {H - 160, S, V};
    c2 = {H - 170, S, V2};
  } else if (H < 300) {
    c1 = {H, clamp(S - 60), V};
    c2 = {H, clamp(S - 60), V2};
  } else {
    const double S2 = S > 50 ? S - 40 : S + 40;
    c1 = {std::fmod(H + 20, 360), S2, V};
    c2 = {std::fmod(H + 20, 360), S2, V2};
  }
  Colors[2] = HSVToColor(c1);
  Colors[3] = HSVToColor(c2);
  Colors[4] = HSVToColor({0, 0, 100 - V});
  Colors[5] = HSVToColor({0, 0, V});
}

}  // namespace trovisk
