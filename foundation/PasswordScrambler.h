#pragma once
// The stored form of the passwords the program keeps in its own files (FTP
// and proxy profiles), and a few small byte helpers.
//
// This is reversible obfuscation with a table built into the program, not
// protection: anyone with the program (or this source) can turn a stored
// value back into the password. It only keeps passwords from standing in
// the profile files in the clear.
//
// Scrambled form, as bytes: the marker of the row used first (1 byte), the
// clear length in bytes (32-bit little-endian), then the clear bytes padded
// to 20n - 1 (or left as they are at 20n or 20n - 1), each shifted by the
// table's offset for its row and column.

#include <cstdint>
#include <istream>
#include <ostream>
#include <string>
#include <string_view>

namespace trovisk {

// Writes the scrambled form of Text's bytes to Stream at its position. Two
// scrambles in a row never start with the same row, and the padding is
// random, so the same text scrambles differently each time.
void ScrambleString(std::string_view Text, std::ostream& Stream);
// The clear text of the scrambled form that fills Stream from its start;
// the empty text when Stream holds no scrambled form (shorter than five
// bytes, or no row marker first).
std::string UnscrambleString(std::istream& Stream);

// The scrambled form as a text whose characters are its bytes (byte b is the
// character U+00bb), so it stays valid UTF-8 and survives every place a text
// is kept: model files in either form, XML, settings.
std::string ScrambleText(std::string_view Text);
// The inverse; the empty text for a text that is not such a form.
std::string UnscrambleText(std::string_view Text);

// Every byte of Text increased by Delta, modulo 256.
std::string ShiftChars(std::string_view Text, int Delta);

// The four little-endian bytes of Value, and back from the first four bytes
// of Text (missing bytes count as 0).
std::string IntToBytes(int32_t Value);
int32_t BytesToInt(std::string_view Text);

}  // namespace trovisk
