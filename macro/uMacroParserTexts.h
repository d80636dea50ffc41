#pragma once
// Text conversions of the macro unit that the parameter model shares: the XMP
// forms of floating-point numbers and of date-times. XMP texts never depend on
// the locale; reading them accepts what other writers produce.

#include <string>

#include "foundation/Variant.h"

namespace trovisk {

// An explicit sign, at least one integer digit and at most two decimals, with
// "." as separator: 2.5 gives "+2.5", -0.004 gives "-0", 0 gives "+0".
std::string FloatToXMPText(double Value);
// The reverse: a leading "+" or "-" is taken off and applied; "." (or the
// locale separator) separates the decimals. EConvertError for no number.
double XMPTextToFloat(const std::string& Text);

// "+hh:mm" or "-hh:mm": the local zone's offset from UTC now.
std::string GetTimeZoneSuffix();
// "yyyy-mm-ddThh:nn:ss" and the offset the local zone's rules give for that
// moment (summer time included, with its minutes); the time is local time.
std::string DateTimeToISO8601(double Value);
// Dates "yyyy-mm-dd", "yyyy-mm", "yyyy:mm:dd", "yyyymmdd", "yyyymm" (day 1) or
// "yyyy" (1 January), a time after "T" or after a blank as eleventh character
// ("hh:nn[:ss][.fff...]" or "hhnnss", the fraction read as a fraction); a
// trailing zone ("Z", "+hh:mm", "+hhmm", "+hh") is dropped, not applied. A
// part that cannot be read counts as 0; a text under four characters gives 0;
// a date part of any other form stands for today.
double ISO8601ToDateTime(const std::string& Text);
// As ISO8601ToDateTime, but false (Value untouched) when the text holds no
// day of its own: unreadable, standing for today, or a year alone (which
// stays a year where a date-time would claim 1 January, midnight).
bool TryISO8601ToDateTime(const std::string& Text, double& Value);

}  // namespace trovisk
