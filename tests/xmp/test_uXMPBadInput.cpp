// Packets come from any file: malformed, hostile or past a bound, each gives
// its error or its reading, the packet is empty after a failed read, and
// nothing crashes (the suite also runs under AddressSanitizer).
#include <gtest/gtest.h>

#include <tuple>

#include "platform/Dialogs.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMP.h"

namespace trovisk {
namespace {

const std::string kHead =
    "<?xpacket begin='\xEF\xBB\xBF' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<x:xmpmeta xmlns:x='adobe:ns:meta/'>"
    "<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>";
const std::string kTail = "</rdf:RDF></x:xmpmeta>\n<?xpacket end='w'?>";

// A packet holding something, so that a failed read shows it emptied.
void Fill(TXMP& x) {
  TStringList lines = {kHead + "<rdf:Description xmlns:a='urn:a' a:x='1'/>" + kTail};
  x.LoadFromStrings(lines, "");
  ASSERT_EQ(x.Model->Params->Count(), 1);
}

void LoadText(TXMP& x, const std::string& text) {
  TStringList lines = {text};
  x.LoadFromStrings(lines, "");
}

std::string Bag(int items) {
  std::string s = kHead + "<rdf:Description xmlns:a='urn:a'><a:b><rdf:Bag>";
  s.reserve(s.size() + static_cast<size_t>(items) * 20);
  for (int i = 0; i < items; ++i) s += "<rdf:li>" + std::to_string(i) + "</rdf:li>";
  return s + "</rdf:Bag></a:b></rdf:Description>" + kTail;
}

// One Description with that many attribute properties.
std::string Attributes(int count) {
  std::string s = kHead + "<rdf:Description xmlns:a='urn:a' xmlns:b='urn:b'";
  s.reserve(s.size() + static_cast<size_t>(count) * 16);
  for (int i = 0; i < count; ++i) s += (i % 2 ? " a:p" : " b:p") + std::to_string(i) + "='" + std::to_string(i) + "'";
  return s + "/>" + kTail;
}

std::string Nested(int depth) {
  std::string s = kHead + "<rdf:Description xmlns:a='urn:a'>";
  for (int i = 0; i < depth; ++i) s += "<a:s rdf:parseType='Resource'>";
  s += "<a:v>deep</a:v>";
  for (int i = 0; i < depth; ++i) s += "</a:s>";
  return s + "</rdf:Description>" + kTail;
}

struct BadCase {
  const char* name;
  std::string text;
  const char* error;  // the start of the reason kept
};

TEST(XMPBadInput, EachGivesItsErrorAndAnEmptyPacket) {
  TScriptedDialogs dialogs;
  ScopedDialogs installed(dialogs);
  std::string entities = "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>\n<!DOCTYPE x:xmpmeta [<!ENTITY a 'aaaaaaaaaa'>";
  for (char c = 'b'; c <= 'j'; ++c)
    entities += std::string("<!ENTITY ") + c + " '&" + static_cast<char>(c - 1) + ";&" + static_cast<char>(c - 1) +
                ";&" + static_cast<char>(c - 1) + ";'>";
  entities += "]><x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>"
              "<rdf:Description xmlns:a='urn:a'><a:x>&j;</a:x></rdf:Description>" + kTail;
  std::string levels = kHead + "<rdf:Description xmlns:a='urn:a'>";
  for (int i = 0; i < 100000; ++i) levels += "<a:d>";
  for (int i = 0; i < 100000; ++i) levels += "</a:d>";
  levels += "</rdf:Description>" + kTail;

  const BadCase cases[] = {
      {"malformed XML", kHead + "<rdf:Description xmlns:a='urn:a'><a:x>1</a:y></rdf:Description>" + kTail,
       "XML parse error"},
      {"unclosed", kHead + "<rdf:Description", "XML parse error"},
      {"a document type with nested entities", entities, "XML documents with a document type declaration"},
      {"100,000 levels", levels, "XML elements nested too deeply"},
      {"past the depth bound", Nested(XMPMaxDepth), "XML elements nested too deeply"},
      {"past the parameter bound", Attributes(XMPMaxParameters), "The XMP packet holds more than"},
      {"past the size bound", kHead + std::string(XMPMaxPacketSize, ' ') + kTail, "The XMP packet is larger than"},
  };
  for (const BadCase& c : cases) {
    SCOPED_TRACE(c.name);
    TXMP x(false);
    Fill(x);
    LoadText(x, c.text);
    EXPECT_EQ(x.ReadError.rfind(c.error, 0), 0u) << x.ReadError;
    EXPECT_EQ(x.Model->Params->Count(), 0) << "a failed read leaves nothing half read";
  }
  EXPECT_TRUE(dialogs.Calls.empty());
}

TEST(XMPBadInput, LargeButRealPacketsAreRead) {
  // Bags of tens of thousands of document ancestors, and deep but bounded structures.
  TXMP bag(false);
  LoadText(bag, Bag(20000));
  EXPECT_EQ(bag.ReadError, "");
  ASSERT_EQ(bag.Model->Params->Count(), 1);
  const TMacroParam* b = bag.Model->Params->GetItem(0)->SubParams->GetItem(0);
  ASSERT_EQ(b->ArrayContent->Count(), 20000);
  EXPECT_EQ(b->ArrayContent->GetItem(19999)->ParamContent.AsString(), "19999");

  TXMP deep(false);
  LoadText(deep, Nested(XMPMaxDepth - 6));
  EXPECT_EQ(deep.ReadError, "");
  EXPECT_EQ(deep.Model->Params->Count(), 1);
}

TEST(XMPBadInput, OneDescriptionWithAHundredThousandAttributes) {
  const std::string d = Attributes(100000);
  for (bool useDefinitions : {false, true}) {
    SCOPED_TRACE(useDefinitions);
    test::ScopedDefinitionModel defs;
    BuildXmpDefinitionModel(false);
    TXMP x(useDefinitions);
    LoadText(x, d);
    EXPECT_EQ(x.ReadError, "");
    ASSERT_EQ(x.Model->Params->Count(), 2);
    EXPECT_EQ(x.Model->Params->GetItem(0)->SubParams->Count(), 50000);
    EXPECT_EQ(x.Model->Params->GetItem(1)->SubParams->Count(), 50000);
    // Last to first: the first property is the last attribute.
    EXPECT_EQ(x.Model->Params->GetItem(0)->SubParams->GetItem(0)->ParamCommand, "a:p99999");
  }
}

TEST(XMPBadInput, ThousandsOfNamespaces) {
  // Each namespace makes a group: neither finding a group nor making one
  // reads the Description's attributes or the packet's groups again.
  const int count = 15000;
  auto ns = [](int i) { return "p" + std::to_string(i); };
  std::string one = kHead + "<rdf:Description rdf:about='' xmlns:a='urn:a'";
  for (int i = 0; i < count; ++i) one += " xmlns:" + ns(i) + "='urn:" + std::to_string(i) + "'";
  one += "><a:first>1</a:first>";
  for (int i = 0; i < count; ++i) one += "<" + ns(i) + ":v>" + std::to_string(i) + "</" + ns(i) + ":v>";
  one += "</rdf:Description>" + kTail;
  std::string many = kHead;
  for (int i = 0; i < count; ++i)
    many += "<rdf:Description xmlns:" + ns(i) + "='urn:" + std::to_string(i) + "' " + ns(i) + ":a='" +
            std::to_string(i) + "'/>";
  many += kTail;
  for (const auto& [name, text, groups] : {std::tuple{"elements of one Description", one, count + 1},
                                           std::tuple{"attributes of as many Descriptions", many, count}}) {
    SCOPED_TRACE(name);
    for (bool useDefinitions : {false, true}) {
      test::ScopedDefinitionModel defs;
      BuildXmpDefinitionModel(false);
      TXMP x(useDefinitions);
      LoadText(x, text);
      EXPECT_EQ(x.ReadError, "");
      ASSERT_EQ(x.Model->Params->Count(), groups);
      const TMacroParam* last = x.Model->Params->GetItem(groups - 1);
      EXPECT_EQ(last->ParamContent.AsString(), "urn:" + std::to_string(count - 1));
      ASSERT_EQ(last->SubParams->Count(), 1);
      EXPECT_EQ(last->SubParams->GetItem(0)->ParamContent.AsString(), std::to_string(count - 1));
    }
  }
}

TEST(XMPBadInput, FilesPastTheBoundOrMissing) {
  test::TempDir dir;
  TXMP x(false);
  Fill(x);
  x.LoadFromFile((dir / "missing.xmp").string());
  EXPECT_NE(x.ReadError.find("cannot be read"), std::string::npos);
  EXPECT_EQ(x.Model->Params->Count(), 0);
  Fill(x);
  {
    std::string big = kHead + std::string(XMPMaxPacketSize, ' ') + kTail;
    test::WriteFileBytes(dir / "big.xmp", big);
  }
  x.LoadFromFile((dir / "big.xmp").string());
  EXPECT_EQ(x.ReadError.rfind("The XMP packet is larger than", 0), 0u) << x.ReadError;
  EXPECT_EQ(x.Model->Params->Count(), 0);
  // A sidecar in UTF-16 little-endian with its mark reads as its UTF-8 form.
  const std::string text = kHead + "<rdf:Description xmlns:a='urn:a' a:x='\xC3\xA9'/>" + kTail;
  std::string utf16 = "\xFF\xFE";
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp = c;
    if (c == 0xC3) cp = 0xC0 | (static_cast<unsigned char>(text[++i]) & 0x3F);
    else if (c == 0xEF) { cp = 0xFEFF; i += 2; }
    utf16 += static_cast<char>(cp & 0xFF);
    utf16 += static_cast<char>(cp >> 8);
  }
  test::WriteFileBytes(dir / "le.xmp", utf16);
  x.LoadFromFile((dir / "le.xmp").string());
  EXPECT_EQ(x.ReadError, "");
  ASSERT_EQ(x.Model->Params->Count(), 1);
  EXPECT_EQ(x.Model->Params->GetItem(0)->SubParams->GetItem(0)->ParamContent.AsString(), "\xC3\xA9");
}

}  // namespace
}  // namespace trovisk
