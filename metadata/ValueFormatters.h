#pragma once
// Formatting routines of the tag dictionary: each turns a value text (the
// tag's value as text) into the display text. Numbers are always written
// with "." as decimal separator, whatever the user's locale, because these
// texts also feed captions and file names that must not change with it.
//
// Also here: the parsing of rational texts the routines share, the expansion
// of array values into lists of named items, the code-list look-up and the
// format patterns of dictionary rows, and a few small text routines.

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "foundation/Variant.h"
#include "foundation/omPublicText.h"
#include "metadata/TagDictionary.h"

namespace trovisk {

// "Yes" when ValueText is not empty, else "No".
std::string FormatYesNo(const std::string& ValueText);
// ValueText without its 8-character code prefix.
std::string FormatUserComment(const std::string& ValueText);
// The letters of the four component bytes ("YCbCr" for 1, 2, 3, 0).
std::string FormatComponentsConfiguration(const std::string& ValueText);
// The exposure time of an APEX shutter value, with 1/n for short times.
std::string FormatShutterSpeed(const std::string& ValueText);
// An exposure time given as a fraction, with " sec": a short time as 1/n
// seconds ("10/2187" is "1/219 sec"), a longer one in seconds ("4 sec"); a
// text that is no fraction as it is, with " sec".
std::string FormatExposureTime(const std::string& ValueText);
// An exposure compensation given as a fraction, after "EV ", in steps a
// photographer reads: "0", whole steps "+1", halves "-1/2", thirds "+2/3",
// any other value to three digits "+0.7"; a text that is no fraction as it is.
std::string FormatExposureBias(const std::string& ValueText);
// Text from a comma list of UCS-2 little-endian bytes.
std::string FormatXPText(const std::string& ValueText);
// Focal and aperture range of four rationals.
std::string FormatLensRange(const std::string& ValueText);
// "Yes" with the leading name of the private data, or "No".
std::string FormatDNGPrivateData(const std::string& ValueText);
// "2,2,0,0" as "2.2.0.0".
std::string FormatGPSVersion(const std::string& ValueText);
// Degrees, minutes, seconds and the decimal degrees.
std::string FormatGPSCoordinate(const std::string& ValueText);
// "hh:mm:ss" of three rationals.
std::string FormatGPSTime(const std::string& ValueText);
std::string FormatNikonColorMode(const std::string& ValueText);
// Always the empty text (values that are not worth showing).
std::string FormatNothing(const std::string& ValueText);
std::string FormatCanonSettings(const std::string& ValueText);
std::string FormatCanonFocal(const std::string& ValueText);
std::string FormatCanonShotInfo(const std::string& ValueText);
std::string FormatCanonPanorama(const std::string& ValueText);
std::string FormatCanonColorInfo(const std::string& ValueText);
std::string FormatCanonLensInfo1D(const std::string& ValueText);
std::string FormatCanonFileInfo(const std::string& ValueText);
// The 4-byte little-endian numbers from byte 4 on, expanded with the Minolta settings table.
std::string FormatMinoltaSettings(const std::string& ValueText);

// "W N/D", "N/D" or "N" as a number; 0 when a part is no whole number.
double ParseRationalText(const std::string& Text);
// "INLINE;" followed by one quoted "label = value" entry per row of Table
// whose index names an item of the comma list ValueText.
std::string FormatInlineArray(const std::string& ValueText, TTagTable Table);
// Characters from a comma list of byte values.
std::string BytesToText(const std::string& ValueText);
// A date-time (days since 1899-12-30) as "yyyy:mm:dd hh:nn:ss"; empty for a
// value outside the years 1 to 9999.
std::string DateTimeToExifText(double DateTime);

std::string TextAfter(const std::string& Text, const std::string& Delimiter);
std::string TextBefore(const std::string& Text, const std::string& Delimiter);
int CountOccurrences(const std::string& Text, const std::string& Delimiter);
// The N-th field (from 1); the last field when there are fewer.
std::string NthField(const std::string& Text, const std::string& Delimiter, int N);

// The text of Value in a list of "code:text" items; Value itself when no code matches.
std::string LookupCodeText(const std::string& Value, std::string_view CodeList);
// A row's format pattern applied to a value: "%s" takes the value as text,
// "%d" as an integer, any other pattern as a floating-point number. Raises
// EVariantError when the value does not convert.
std::string ApplyFormatPattern(std::string_view Pattern, const Variant& Value);
// A value formatted through a row: the row's routine first, then its code
// list, or its pattern when it has a pattern and no code list. Takes the
// dictionary lock. Raises EVariantError when the pattern cannot take the value.
std::string FormatValueThroughEntry(const TTagEntry& Entry, const Variant& Value);

}  // namespace trovisk
