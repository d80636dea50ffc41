/*
 * Makes tags printed by the exiv2 tool and tags held by TTifTag comparable as plain strings. One
 * side runs the tool and splits its output into records; the other renders a tag's raw bytes in
 * the tool's notation. Type names are mapped to TIFF format numbers so that formats can be
 * compared too. Nothing but a constant lookup table is kept between calls.
 */
#pragma once
// exiv2's reading of a file (`exiv2 -pv`) and our tag values in its form,
// shared by the metadata suites that compare against it.

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "metadata/uztTif.h"

namespace trovisk::test {

struct ExivTag {
  int number = 0;
  std::string group, type;
  int64_t count = 0;
  std::string value;
};

inline std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  return s;
}

// One run of `exiv2 -pv FILE`, parsed.
inline std::vector<ExivTag> ReadExiv2(const fs::path& file) {
  CommandResult r = RunCommand({"exiv2", "-pv", file.string()});
  std::vector<ExivTag> tags;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    // Only lines that begin with a hexadecimal tag number start a record. Other output is skipped,
    // including the further lines of a value that contains line breaks.
    if (line.rfind("0x", 0) != 0) continue;
    std::istringstream fields(line);
    ExivTag t;
    std::string hex, name;
    // The name is read only to get past it. A line "0x010f Image Make Ascii 6 Canon" gives number
    // 271, count 6 and value "Canon".
    fields >> hex >> t.group >> name >> t.type >> t.count;
    t.number = std::stoi(hex, nullptr, 16);
    std::string rest;
    std::getline(fields, rest);
    const size_t first = rest.find_first_not_of(' ');
    // A line without a value leaves first at npos, where substr would throw, so that case gives an
    // empty string.
    t.value = TrimRight(first == std::string::npos ? std::string() : rest.substr(first));
    tags.push_back(t);
  }
  return tags;
}

inline int FormatOfExivType(const std::string& type) {
  static const std::map<std::string, int> types = {
      {"Byte", 1},       {"Ascii", 2}, {"Short", 3},  {"Long", 4},   {"Rational", 5}, {"SByte", 6},  {"Undefined", 7},
      {"SShort", 8},     {"SLong", 9}, {"SRational", 10}, {"Float", 11}, {"Double", 12}, {"Ifd", 13}};
  auto it = types.find(type);
  // -1 cannot equal a TIFF format number, so an unknown type never matches by accident.
  return it == types.end() ? -1 : it->second;
}

// Our value in exiv2's form: components separated by blanks, rationals as n/d.
// Blobs keep the bytes of the file, so their numbers read in its byte order.
inline std::string ValueAsExiv(const TTifTag& tag, TTifByteOrder order) {
  const auto& b = tag.Data.Bytes();
  const bool fileOrder = IsTifBlobTag(tag.TagNumber) && order == tboMotorola;
  // Joins n bytes into a number, lowest byte first unless fileOrder is set. The bytes 01 02 give
  // 513, or 258 in a Motorola blob.
  auto le = [&](size_t at, int n) {
    uint64_t v = 0;
    if (fileOrder)
      for (int i = 0; i < n; ++i) v = v << 8 | b[at + static_cast<size_t>(i)];
    else
      for (int i = n - 1; i >= 0; --i) v = v << 8 | b[at + static_cast<size_t>(i)];
    return v;
  };
  std::string out;
  auto add = [&](const std::string& s) {
    if (!out.empty()) out += ' ';
    out += s;
  };
  const size_t size = b.size();
  switch (tag.DataFormat) {
    case tdfAsciiString: {
      std::string s(b.begin(), b.end());
      // The text ends at the first NUL; without one, find returns npos and the whole string is
      // kept.
      return TrimRight(s.substr(0, s.find('\0')));
    }
    case tdfUnsignedByte:
    case tdfUndefined:
      for (size_t i = 0; i < size; ++i) add(std::to_string(b[i]));
      return out;
    case tdfSignedByte:
      for (size_t i = 0; i < size; ++i) add(std::to_string(static_cast<int8_t>(b[i])));
      return out;
    case tdfUnsignedShort:
      // The bound leaves an incomplete last component unread.
      for (size_t i = 0; i + 2 <= size; i += 2) add(std::to_string(le(i, 2)));
      return out;
    case tdfSignedShort:
      // The narrowing cast restores the sign: 65534 becomes -2.
      for (size_t i = 0; i + 2 <= size; i += 2) add(std::to_string(static_cast<int16_t>(le(i, 2))));
      return out;
    case tdfUnsignedLong:
    case tdfIFD:
      for (size_t i = 0; i + 4 <= size; i += 4) add(std::to_string(le(i, 4)));
      return out;
    case tdfSignedLong:
      for (size_t i = 0; i + 4 <= size; i += 4) add(std::to_string(static_cast<int32_t>(le(i, 4))));
      return out;
    case tdfUnsignedRational:
      for (size_t i = 0; i + 8 <= size; i += 8) add(std::to_string(le(i, 4)) + "/" + std::to_string(le(i + 4, 4)));
      return out;
    case tdfSignedRational:
      for (size_t i = 0; i + 8 <= size; i += 8)
        add(std::to_string(static_cast<int32_t>(le(i, 4))) + "/" + std::to_string(static_cast<int32_t>(le(i + 4, 4))));
      return out;
    default:
      return "?";
  }
}

}  // namespace trovisk::test
