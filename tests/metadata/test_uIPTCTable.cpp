// Photoshop resource blocks and IIM datasets: a real file against exiv2,
// and the build/parse rules of the datasets.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "metadata/uIPTCTable.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

using Bytes = std::vector<uint8_t>;

std::string TagText(const TTifTag* tag) {
  const Variant v = tag->GetValue();
  return v.IsNull() ? std::string() : v.AsString();
}

Bytes Dataset(int number, const std::string& text) {
  Bytes b{0x1C, 0x02, static_cast<uint8_t>(number), static_cast<uint8_t>(text.size() >> 8),
          static_cast<uint8_t>(text.size())};
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

TIPTCResource ResourceOf(const Bytes& data) {
  TIPTCResource r;
  r.Code = 1028;
  r.Data.Bytes() = data;
  return r;
}

// The bytes of the first APP13 segment after its "Photoshop 3.0" header, by a
// plain marker walk (the JPEG reader is not part of this layer).
Bytes PhotoshopBlocks(const fs::path& file) {
  const std::string b = ReadFileBytes(file);
  size_t pos = 2;
  while (pos + 4 <= b.size() && static_cast<uint8_t>(b[pos]) == 0xFF) {
    const uint8_t marker = static_cast<uint8_t>(b[pos + 1]);
    const size_t length = static_cast<uint8_t>(b[pos + 2]) << 8 | static_cast<uint8_t>(b[pos + 3]);
    if (marker == 0xED) {
      const std::string header("Photoshop 3.0\0", 14);
      const std::string segment = b.substr(pos + 4, length - 2);
      if (segment.compare(0, header.size(), header) == 0)
        return Bytes(segment.begin() + static_cast<std::ptrdiff_t>(header.size()), segment.end());
    }
    if (marker == 0xDA) break;
    pos += 2 + length;
  }
  return {};
}

TEST(IPTCResources, RealFileMatchesExiv2Reading) {
  const fs::path file = TestData("exiftool/IPTC.jpg");
  ASSERT_TRUE(HaveTool("exiv2"));
  const Bytes blocks = PhotoshopBlocks(file);
  ASSERT_FALSE(blocks.empty());
  TTifMemoryStream stream(blocks);
  TIPTCResources resources;
  resources.ReadFromStream(stream, tboMotorola);
  TIPTCResource* iptc = resources.FindResource(1028);
  ASSERT_NE(iptc, nullptr);
  // The data is what the size field announces, no pad byte.
  const Bytes head{'8', 'B', 'I', 'M', 4, 4, 0, 0};
  const auto at = std::search(blocks.begin(), blocks.end(), head.begin(), head.end());
  ASSERT_LE(at + 12, blocks.end());
  EXPECT_EQ(iptc->Data.Size(), at[8] << 24 | at[9] << 16 | at[10] << 8 | at[11]);
  TTifIFD ifd("IPTC");
  iptc->ParseIntoIFD(&ifd, tboMotorola);

  // exiv2: one line per dataset; repeatable datasets gather into one tag.
  CommandResult r = RunCommand({"exiv2", "-PIxgcv", file.string()});
  std::map<int, std::vector<std::string>> expected;
  std::istringstream in(r.output);
  std::string line;
  int lines = 0;
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string hex, group;
    int count = 0;
    fields >> hex >> group >> count;
    if (group != "Application2") continue;
    std::string value;
    std::getline(fields, value);
    value = value.substr(std::min(value.size(), value.find_first_not_of(' ')));
    const int number = std::stoi(hex, nullptr, 16);
    ++lines;
    if (number == 0) continue;  // the record version is no tag
    if (number == 55 || number == 60)  // exiv2 shows dates and times with separators
      value.erase(std::remove_if(value.begin(), value.end(), [](char c) { return c == '-' || c == ':'; }), value.end());
    expected[number].push_back(value);
  }
  ASSERT_GT(lines, 10);

  std::map<int, std::vector<std::string>> ours;
  for (int i = 0; i < ifd.Tags.Count(); ++i) {
    const TTifTag* tag = ifd.Tags[i];
    EXPECT_EQ(tag->DataFormat, tdfAsciiString);
    if (tag->IsRepeatable()) {
      EXPECT_EQ(ours.count(tag->TagNumber), 0u) << "repeatable dataset held twice: " << tag->TagNumber;
      ours[tag->TagNumber] = SplitIPTCCommaText(TagText(tag));
    } else {
      ours[tag->TagNumber].push_back(TagText(tag));
    }
  }
  EXPECT_EQ(ours, expected);
  EXPECT_EQ(TagText(ifd.FindTag(25)), "ExifTool,Test,IPTC");
}

TEST(IPTCResources, RepeatableDatasetsGatherAndBuildBack) {
  Bytes data;
  for (const char* word : {"red", "New York", "blue"}) {
    const Bytes d = Dataset(25, word);
    data.insert(data.end(), d.begin(), d.end());
  }
  for (const char* caption : {"one", "two"}) {
    const Bytes d = Dataset(120, caption);
    data.insert(data.end(), d.begin(), d.end());
  }
  const Bytes version = Dataset(0, "\x00\x02");
  data.insert(data.begin(), version.begin(), version.end());
  TIPTCResource r = ResourceOf(data);
  TTifIFD ifd("IPTC");
  r.ParseIntoIFD(&ifd, tboMotorola);
  ASSERT_EQ(ifd.Tags.Count(), 3);
  EXPECT_EQ(TagText(ifd.FindTag(25)), "red,\"New York\",blue");
  EXPECT_EQ(ifd.FindTag(0), nullptr);
  EXPECT_EQ(TagText(ifd.Tags[1]), "one");
  EXPECT_EQ(TagText(ifd.Tags[2]), "two");

  TIPTCResource built;
  built.BuildFromIFD(&ifd, tboMotorola);
  Bytes want;
  for (const auto& d : {Dataset(25, "red"), Dataset(25, "New York"), Dataset(25, "blue"), Dataset(120, "one"),
                        Dataset(120, "two")})
    want.insert(want.end(), d.begin(), d.end());
  want.push_back(0);
  want.push_back(0);
  if (want.size() % 2) want.push_back(0);
  EXPECT_EQ(built.Data.Bytes(), want);

  // Every later save builds from the same directory: an item holding a blank
  // must stay one dataset, and the directory keeps its comma text.
  TIPTCResource again;
  again.BuildFromIFD(&ifd, tboMotorola);
  EXPECT_EQ(again.Data.Bytes(), want);
  ASSERT_EQ(ifd.Tags.Count(), 3);
  EXPECT_EQ(TagText(ifd.FindTag(25)), "red,\"New York\",blue");
}

TEST(IPTCResources, OversizedDatasetsAreCutOrWrittenExtended) {
  // A size of 70000 cannot be stated in the 2-byte field; 0x1170 announced in
  // a block of a few bytes is cut to what remains.
  Bytes data{0x1C, 0x02, 120, 0x11, 0x70, 'a', 'b', 'c'};
  TIPTCResource r = ResourceOf(data);
  TTifIFD ifd("IPTC");
  r.ParseIntoIFD(&ifd, tboMotorola);
  ASSERT_EQ(ifd.Tags.Count(), 1);
  EXPECT_EQ(TagText(ifd.Tags[0]), "abc");

  // A caption over 32767 bytes is written in the extended form and the
  // dataset behind it survives.
  TTifIFD big("IPTC");
  TTifTag* caption = big.Tags.Add();
  caption->TagNumber = 120;
  caption->DataFormat = tdfAsciiString;
  caption->SetValue(Variant(std::string(70000, 'x')));
  TTifTag* city = big.Tags.Add();
  city->TagNumber = 90;
  city->DataFormat = tdfAsciiString;
  city->SetValue(Variant("Kingston"));
  TIPTCResource out;
  out.BuildFromIFD(&big, tboMotorola);
  const Bytes& b = out.Data.Bytes();
  // City (90) sorts first; then the caption with 0x8004 and a 4-byte length.
  ASSERT_GT(b.size(), 20u);
  const size_t at = 5 + 8;
  EXPECT_EQ(b[at + 2], 120);
  EXPECT_EQ(b[at + 3], 0x80);
  EXPECT_EQ(b[at + 4], 0x04);
  EXPECT_EQ((b[at + 5] << 24 | b[at + 6] << 16 | b[at + 7] << 8 | b[at + 8]), 70000);
  TTifIFD back("IPTC");
  out.ParseIntoIFD(&back, tboMotorola);
  ASSERT_EQ(back.Tags.Count(), 2);
  EXPECT_EQ(TagText(back.FindTag(90)), "Kingston");
  EXPECT_EQ(TagText(back.FindTag(120)).size(), 70000u);
}

TEST(IPTCResources, BlocksReadAndWriteWithPadding) {
  struct Case {
    std::string name;
    Bytes nameBytes;  // as written: length, characters, padding
  };
  for (const Case& c : {Case{"", {0, 0}}, Case{"ab", {2, 'a', 'b', 0}}, Case{"abc", {3, 'a', 'b', 'c'}}}) {
    SCOPED_TRACE(c.name);
    TIPTCResource r;
    r.Code = 1028;
    r.ResourceName = c.name;
    r.Data.Bytes() = {1, 2, 3, 4, 5};
    TTifMemoryStream s;
    r.WriteToStream(&s, tboMotorola);
    Bytes want{'8', 'B', 'I', 'M', 0x04, 0x04};
    want.insert(want.end(), c.nameBytes.begin(), c.nameBytes.end());
    // An odd size stays the size of the data; the pad byte follows it.
    for (uint8_t b : {0, 0, 0, 5, 1, 2, 3, 4, 5, 0}) want.push_back(b);
    EXPECT_EQ(s.Bytes(), want);
    EXPECT_EQ(r.Data.Bytes(), (Bytes{1, 2, 3, 4, 5}));

    // Read back: the pad byte is skipped, not taken into the data.
    Bytes more = want;
    more.push_back('x');  // not a block: the stream stops in front of it
    TTifMemoryStream in(more);
    TIPTCResources list;
    list.ReadFromStream(in, tboMotorola);
    ASSERT_EQ(list.Count(), 1);
    EXPECT_EQ(list[0]->ResourceName, c.name);
    EXPECT_EQ(list[0]->Data.Bytes(), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(in.Position(), static_cast<int64_t>(want.size()));
  }
  // A block announcing more data than there is ends the list.
  TTifMemoryStream truncated(Bytes{'8', 'B', 'I', 'M', 4, 4, 0, 0, 0x7F, 0xFF, 0xFF, 0xFF, 1, 2});
  TIPTCResources none;
  none.ReadFromStream(truncated, tboMotorola);
  EXPECT_EQ(none.Count(), 0);
  EXPECT_EQ(truncated.Position(), 0);
}

TEST(IPTCResources, CommaTextRoundTrip) {
  const std::vector<std::string> items{"plain", "with blank", "with,comma", "with \"quote\""};
  const std::string text = IPTCCommaText(items);
  EXPECT_EQ(text, "plain,\"with blank\",\"with,comma\",\"with \"\"quote\"\"\"");
  EXPECT_EQ(SplitIPTCCommaText(text), items);
  EXPECT_EQ(SplitIPTCCommaText("a b,c"), (std::vector<std::string>{"a", "b", "c"}));
}

}  // namespace
