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

// "+hh:00" or "-hh:00" of the local zone's whole hours (the start-up value).
std::string GetTimeZoneSuffix();
// "yyyy-mm-ddThh:nn:ss" and the zone suffix; the time is local time.
std::string DateTimeToISO8601(double Value);
// Dates "yyyy-mm-dd", "yyyy:mm:dd", "yyyymmdd" or "yyyymm" (day 1), a time
// after "T" or after a blank as eleventh character ("hh:nn[:ss][.fff]" or
// "hhnnss"); a trailing "Z" or zone offset is dropped, not applied. A part
// that cannot be read counts as 0; a text under four characters gives 0; a
// date part of any other form stands for today.
double ISO8601ToDateTime(const std::string& Text);
// As ISO8601ToDateTime, but false (Value untouched) when the text holds no
// date of its own: unreadable, or standing for today.
bool TryISO8601ToDateTime(const std::string& Text, double& Value);

}  // namespace trovisk
