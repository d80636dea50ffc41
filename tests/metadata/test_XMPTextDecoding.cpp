// XMP packets in UTF-16 and UTF-32: recognised by their mark or by the zero
// bytes beside the first "<", and decoded as iconv decodes them.
#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "metadata/XMPTextDecoding.h"
#include "metadata/uztTif.h"

namespace trovisk {
namespace {

using test::RunCommand;

// A packet with letters of every UTF-8 length, one outside the BMP (a
// surrogate pair in UTF-16) and a byte-order-mark character inside.
const std::string kPacket =
    "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n"
    "<x:xmpmeta xmlns:x='adobe:ns:meta/'><a>caf\xC3\xA9 \xE2\x82\xAC \xF0\x9F\x93\xB7</a></x:xmpmeta>\n";

// Names that state the byte order make iconv write no mark, so the caller can test with and
// without one. The checks are EXPECTs because an ASSERT cannot be used in a function that returns
// a value.
std::string Encoded(const std::string& encoding, const test::TempDir& dir) {
  EXPECT_TRUE(test::HaveTool("iconv"));
  test::WriteFileBytes(dir / "utf8.txt", kPacket);
  test::CommandResult r = RunCommand({"iconv", "-f", "UTF-8", "-t", encoding, (dir / "utf8.txt").string()});
  EXPECT_EQ(r.exitCode, 0) << encoding;
  return r.output;
}

TEST(XMPTextDecoding, EveryEncodingWithAndWithoutMarkAsIconvGivesIt) {
  test::TempDir dir;
  const std::pair<const char*, TXMPTextEncoding> cases[] = {
      {"UTF-16BE", TXMPTextEncoding::Utf16BE}, {"UTF-16LE", TXMPTextEncoding::Utf16LE},
      {"UTF-32BE", TXMPTextEncoding::Utf32BE}, {"UTF-32LE", TXMPTextEncoding::Utf32LE},
  };
  // In the same order as the cases, since both are indexed by i. The lengths are given because the
  // marks of UTF-32 contain zero bytes. FF FE also begins the UTF-32LE mark, so a detector that
  // tries the short mark first would take UTF-32LE for UTF-16LE.
  const std::string marks[] = {std::string("\xFE\xFF", 2), std::string("\xFF\xFE", 2),
                               std::string("\0\0\xFE\xFF", 4), std::string("\xFF\xFE\0\0", 4)};
  for (size_t i = 0; i < std::size(cases); ++i) {
    const auto& [name, encoding] = cases[i];
    SCOPED_TRACE(name);
    const std::string bytes = Encoded(name, dir);
    EXPECT_EQ(DetectXMPTextEncoding(bytes), encoding);
    EXPECT_EQ(XMPTextToUtf8(bytes), kPacket);
    // With its byte-order mark before it.
    const std::string marked = marks[i] + bytes;
    EXPECT_EQ(DetectXMPTextEncoding(marked), encoding);
    EXPECT_EQ(XMPTextToUtf8(marked), kPacket) << "the mark is dropped";
  }
  // UTF-8 stays as it is, with or without its mark.
  EXPECT_EQ(XMPTextToUtf8(kPacket), kPacket);
  EXPECT_EQ(XMPTextToUtf8("\xEF\xBB\xBF" + kPacket), "\xEF\xBB\xBF" + kPacket);
}

// Broken input never fails: bytes that are not UTF-8 are read as Windows-1252, so E9 becomes é. A
// lone D801 and the value 0x110000 each become U+FFFD, and the text after the surrogate is kept.
// Of five bytes of UTF-16LE the last is half a unit and is dropped.
TEST(XMPTextDecoding, EdgeCases) {
  const struct {
    const char* name;
    std::string bytes;
    TXMPTextEncoding encoding;
    std::string text;
  } cases[] = {
      {"empty", "", TXMPTextEncoding::Utf8, ""},
      {"no markup", "plain", TXMPTextEncoding::Utf8, "plain"},
      {"Windows-1252 text", "<a>Cr\xE9teil \x80</a>", TXMPTextEncoding::Utf8, "<a>Cr\xC3\xA9teil \xE2\x82\xAC</a>"},
      {"UTF-8 after zero padding", std::string("\0<?x", 4), TXMPTextEncoding::Utf8, std::string("\0<?x", 4)},
      {"a lone surrogate", std::string("\0<\0?\xD8\x01\0>", 8), TXMPTextEncoding::Utf16BE, "<?\xEF\xBF\xBD>"},
      {"a partial last unit", std::string("<\0?\0x", 5), TXMPTextEncoding::Utf16LE, "<?"},
      {"a code point past U+10FFFF", std::string("<\0\0\0?\0\0\0\0\0\x11\0", 12), TXMPTextEncoding::Utf32LE,
       "<?\xEF\xBF\xBD"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(DetectXMPTextEncoding(c.bytes), c.encoding);
    EXPECT_EQ(XMPTextToUtf8(c.bytes), c.text);
  }
}

TEST(XMPTextDecoding, ThePacketOfASampleInUtf16WithoutMark) {
  auto tif = Make<TTif>();
  tif->FileName = test::TestData("exiftool/XMP.jpg").string();
  ASSERT_TRUE(tif->LoadMetadata(true, false));
  std::string joined;
  // The line break put back here is a single byte, 0A. In UTF-16BE it is the second half of a
  // unit, so leaving it out would shift the units behind it by one byte.
  for (const std::string& line : tif->XMPLines()->Lines) joined += line + "\n";
  EXPECT_EQ(DetectXMPTextEncoding(joined), TXMPTextEncoding::Utf16BE);
  const std::string text = XMPTextToUtf8(joined);
  // The decoded packet holds the byte-order-mark character inside its begin attribute, now as
  // three UTF-8 bytes.
  EXPECT_EQ(text.rfind("<?xpacket begin='\xEF\xBB\xBF'", 0), 0u);
  EXPECT_NE(text.find("<rdf:li>Phil Harvey</rdf:li>"), std::string::npos);
}

}  // namespace
}  // namespace trovisk
