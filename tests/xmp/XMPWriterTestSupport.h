#pragma once
// What the writer's suites share: a packet written as an image file embeds
// it, and exiftool's and exiv2's readings of a packet file as flat tables of
// texts, so that two files compare value by value.

#include <gtest/gtest.h>

#include <cstdio>
#include <map>
#include <sstream>
#include <string>

#include "common/TestSupport.h"
#include "objectmodel/Persistent.h"
#include "platform/XmlDocument.h"
#include "xmp/uXMP.h"

namespace trovisk::test {

inline std::string JoinedLines(const TStringList& Lines) {
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i > 0) text += '\n';
    text += Lines[i];
  }
  return text;
}

// Lines as the program's string lists split a text (at CR LF, LF or CR).
inline TStringList SplitLines(const std::string& Text) {
  TStrings lines;
  lines.SetText(Text);
  return lines.Lines;
}

// The packet's text between its wrapper lines, as an image file holds it.
inline std::string WrappedPacket(TXMP& Packet) {
  TStringList lines;
  Packet.SaveToStrings(lines);
  TXMP::AddPacketWrapper(lines);
  return JoinedLines(lines);
}

inline void WritePacketFile(TXMP& Packet, const fs::path& File) { WriteFileBytes(File, WrappedPacket(Packet)); }

inline void ReadPacketText(TXMP& Packet, const std::string& Text) {
  TStringList lines = SplitLines(Text);
  Packet.LoadFromStrings(lines, "");
}

inline bool XmllintAccepts(const fs::path& File) {
  EXPECT_TRUE(HaveTool("xmllint"));
  return RunCommand({"xmllint", "--noout", "--nonet", File.string()}).exitCode == 0;
}

// A table of readings: "Group:Name" (a repeated one with "#2" ...) to its
// value.
using Reading = std::map<std::string, std::string>;

// The value of Key; a failure listing what was read when there is none.
inline std::string ReadValue(const Reading& R, const std::string& Key) {
  auto it = R.find(Key);
  if (it != R.end()) return it->second;
  std::string keys;
  for (const auto& [key, value] : R) keys += "\n  " + key + " = " + value;
  ADD_FAILURE() << "nothing read for " << Key << "; read:" << keys;
  return {};
}

inline void AddReading(Reading& Out, const std::string& Key, const std::string& Value) {
  std::string key = Key;
  for (int n = 2; Out.count(key); ++n) key = Key + "#" + std::to_string(n);
  Out[key] = Value;
}

// exiftool's reading of a file's XMP (-X: every value as XML text, arrays as
// their items, "[lang] " before an item of a language alternative).
inline Reading ExiftoolXmpReading(const fs::path& File) {
  EXPECT_TRUE(HaveTool("exiftool"));
  const CommandResult r = RunCommand({"exiftool", "-X", "-a", "-n", "-xmp:all", File.string()});
  EXPECT_EQ(r.exitCode, 0) << File;
  Reading out;
  TXmlDocument doc;
  doc.LoadFromString(r.output);
  const TXmlNode description = doc.DocumentElement().ChildNamed("rdf:Description");
  for (const TXmlNode& tag : description.Children()) {
    const TXmlNode list = tag.FirstChild();
    if (!list) {
      AddReading(out, tag.Name(), tag.Text());
      continue;
    }
    std::string items;
    for (const TXmlNode& li : list.Children()) {
      if (!items.empty()) items += "||";
      if (li.HasAttribute("xml:lang")) items += "[" + li.Attribute("xml:lang") + "] ";
      items += li.Text();
    }
    AddReading(out, tag.Name(), list.Name() + " " + items);
  }
  return out;
}

// A text as exiftool's JSON gives it (ensure_ascii: every character past
// ASCII as \uXXXX, those past the first plane as two of them).
inline std::string JsonText(const std::string& Text) {
  std::string out = "\"";
  auto unit = [&out](unsigned u) {
    char buf[16];
    std::snprintf(buf, sizeof buf, "\\u%04x", u);
    out += buf;
  };
  for (size_t i = 0; i < Text.size();) {
    const unsigned char c = static_cast<unsigned char>(Text[i]);
    unsigned cp = c;
    size_t len = 1;
    if (c >= 0xF0) { cp = c & 0x07; len = 4; }
    else if (c >= 0xE0) { cp = c & 0x0F; len = 3; }
    else if (c >= 0xC0) { cp = c & 0x1F; len = 2; }
    for (size_t k = 1; k < len && i + k < Text.size(); ++k) cp = (cp << 6) | (Text[i + k] & 0x3F);
    i += len;
    switch (cp) {
      case '"': out += "\\\""; break;
      case '\\': out += "\\\\"; break;
      case '\n': out += "\\n"; break;
      case '\r': out += "\\r"; break;
      case '\t': out += "\\t"; break;
      default:
        if (cp < 0x20 || (cp > 0x7F && cp < 0x10000)) unit(cp);
        else if (cp >= 0x10000) {
          unit(0xD800 + ((cp - 0x10000) >> 10));
          unit(0xDC00 + ((cp - 0x10000) & 0x3FF));
        } else out += static_cast<char>(cp);
    }
  }
  return out + "\"";
}

// exiv2's reading of a file's XMP: each key with its type, count and raw
// value; a value holding line breaks goes on over the lines that follow.
inline Reading Exiv2XmpReading(const fs::path& File) {
  EXPECT_TRUE(HaveTool("exiv2"));
  const CommandResult r = RunCommand({"exiv2", "-PXkycv", File.string()});
  Reading out;
  std::string key, value;
  auto flush = [&] {
    if (!key.empty()) AddReading(out, key, value);
    key.clear();
  };
  // Lines end at LF only: a value's CR stays in it.
  std::istringstream output(r.output);
  for (std::string line; std::getline(output, line);) {
    if (line.rfind("Xmp.", 0) == 0) {
      flush();
      const size_t end = line.find(' ');
      key = line.substr(0, end);
      // type and count, then the value after two blanks
      size_t at = line.find_first_not_of(' ', end);
      const size_t typeEnd = line.find(' ', at);
      const std::string type = line.substr(at, typeEnd - at);
      at = line.find_first_not_of(' ', typeEnd);
      const size_t countEnd = line.find(' ', at);
      value = type + " " + line.substr(at, countEnd - at) + " ";
      if (countEnd != std::string::npos && countEnd + 2 < line.size()) value += line.substr(countEnd + 2);
    } else if (!key.empty()) {
      value += "\n" + line;
    }
  }
  flush();
  return out;
}

}  // namespace trovisk::test
