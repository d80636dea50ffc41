#pragma once
// What the XMP import and export of Exif, TIFF, GPS and IPTC values share
// beside the TXMP operations themselves (declared with TXMP).

#include <string>

#include "macro/uMacroParser.h"

namespace trovisk {

// The UTF-8 text of an Exif text's bytes up to the first NUL: the bytes as
// they are when they are UTF-8, else read as Windows-1252.
std::string ExifTextOfBytes(const std::string& Bytes);
// The same for an IPTC text: UTF-8 when its record says so (Utf8), else
// Windows-1252.
std::string IPTCTextOfBytes(const std::string& Bytes, bool Utf8);

// The five fields of an exif:Flash structure (Fired, Return, Mode, Function,
// RedEyeMode, in the structure's order) from the Exif flash value's bits.
void ImportFlash(TMacroParam* Flash, int Value);

// The IIM forms of a date-time text (ISO 8601): the date as CCYYMMDD and
// the time as HHMMSS with its zone (+HHMM; "Z" is +0000; a text without a
// zone takes the local zone of that moment). False, both untouched, when
// the text names no day.
bool XMPDateToIIM(const std::string& Text, std::string& Date, std::string& Time);

// Text cut to at most Limit bytes at a character boundary of its encoding
// (UTF-8 when Utf8 is set, else one byte per character).
std::string CutIIMText(const std::string& Text, size_t Limit, bool Utf8);

// The Windows-1252 bytes of a UTF-8 text; false when a character has none.
bool Utf8ToWindows1252(const std::string& Text, std::string& Bytes);

}  // namespace trovisk
