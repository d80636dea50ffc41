// Packets read without definitions hold what exiv2 lists of them (kinds,
// languages, structure fields and raw texts) and the values exiftool reads,
// with the reading's known differences as a table.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <set>

#include "metadata/uztTif.h"
#include "xmp/XMPPacketListing.h"
#include "xmp/XMPTestSupport.h"

namespace trovisk {
namespace {

using test::Listing;

// Arguments that make exiftool write one packet with every shape the reader
// meets: a language alternative in two languages, a bag, a simple value, a
// structure, an array of structures with a date, a boolean field, a sequence,
// a structure in another namespace than its property and one inside another.
const std::vector<std::string> kOracleProperties = {
    "-XMP-dc:Title=Hello",       "-XMP-dc:Title-de=Hallo",           "-XMP-dc:Subject=one",
    "-XMP-dc:Subject=two&three", "-XMP-xmp:Rating=4",                "-XMP-iptcCore:CreatorCity=Paris",
    "-XMP-xmpMM:HistoryAction=saved", "-XMP-xmpMM:HistoryWhen=2020:05:06 07:08:09+02:00",
    "-XMP-exif:FlashFired=True", "-XMP-tiff:BitsPerSample=8 16",
    // a structure of another namespace than its property's, and structures in structures
    "-XMP-xmpMM:DerivedFromInstanceID=uuid:1", "-XMP-xmpMM:DerivedFromDocumentID=uuid:2",
    "-XMP-xmpMM:VersionsEventAction=edited", "-XMP-xmpMM:VersionsModifier=me"};

struct OracleSample {
  std::string name;
  std::string file;
  bool imageFile;  // the packet comes through the metadata document
};

std::vector<OracleSample> OracleSamples(const test::TempDir& dir) {
  EXPECT_TRUE(test::HaveTool("exiftool"));
  std::vector<OracleSample> samples;
  for (const bool shorthand : {false, true}) {
    const std::string file = (dir / (shorthand ? "shorthand.xmp" : "elements.xmp")).string();
    std::vector<std::string> argv = {"exiftool", "-q", "-o", file};
    if (shorthand) argv.insert(argv.end(), {"-api", "Compact=Shorthand,OneDesc"});
    argv.insert(argv.end(), kOracleProperties.begin(), kOracleProperties.end());
    EXPECT_EQ(test::RunCommand(argv).exitCode, 0);
    samples.push_back({shorthand ? "shorthand" : "elements", file, false});
  }
  samples.push_back({"XMP.xmp", test::TestData("exiftool/XMP.xmp").string(), false});
  samples.push_back({"XMP.jpg", test::TestData("exiftool/XMP.jpg").string(), true});
  samples.push_back({"BlueSquare.jpg", test::TestData("exif-samples/xmp/BlueSquare.jpg").string(), true});
  samples.push_back({"no_exif.jpg", test::TestData("exif-samples/xmp/no_exif.jpg").string(), true});
  return samples;
}

void ReadSample(const OracleSample& s, TXMP& packet) {
  test::CheckedLookups checked;
  if (s.imageFile) {
    auto tif = Make<TTif>();
    tif->FileName = s.file;
    tif->LoadMetadata(true, false);
    TStringList lines = tif->XMPLines()->Lines;
    ASSERT_FALSE(lines.empty()) << s.name;
    packet.LoadFromStrings(lines, "");
  } else {
    packet.LoadFromFile(s.file);
  }
  EXPECT_EQ(packet.ReadError, "") << s.name;
}

// The reading's known differences from exiv2's, and where each shows.
enum Quirk {
  // An array item or a field given only as attributes of another namespace
  // (<rdf:li stEvt:action="..."/>, <stVer:event stEvt:action="..."/>) is
  // not recognised as a structure: it is a simple value whose attributes are
  // its qualifiers (and is written back as it was).
  qAttributeNodes,
  // The old unprefixed "about" attribute of a Description is kept as its
  // group's Description; exiv2 reads it as xmpMM:InstanceID.
  qLegacyAbout,
};
const std::map<std::string, std::set<Quirk>> kQuirksShown = {
    {"elements", {}},
    {"shorthand", {qAttributeNodes}},
    {"XMP.xmp", {}},
    {"XMP.jpg", {qLegacyAbout}},
    {"BlueSquare.jpg", {}},
    {"no_exif.jpg", {qAttributeNodes}},
};

const char kInstanceID[] = "http://ns.adobe.com/xap/1.0/mm/|InstanceID";

TEST(XMPReadingOracle, TreesHoldWhatExiv2Lists) {
  ASSERT_TRUE(test::HaveTool("exiv2"));
  test::TempDir dir;
  for (const OracleSample& s : OracleSamples(dir)) {
    SCOPED_TRACE(s.name);
    TXMP packet(false);
    ReadSample(s, packet);
    test::PacketLister lister(packet);
    const Listing ours = lister.List(packet);
    const Listing theirs = test::Exiv2Listing(s.file, lister.uris());
    ASSERT_GT(theirs.size(), 3u);
    std::set<Quirk> shown;
    std::set<std::string> explained;       // our keys a quirk accounts for
    std::set<std::string> attributeNodes;  // exiv2's structures we read as values with qualifiers
    for (const auto& [key, value] : theirs) {
      auto it = ours.find(key);
      const size_t field = key.rfind("::");
      if (key == kInstanceID && it == ours.end()) {
        // The legacy about: every group of the Description keeps it.
        shown.insert(qLegacyAbout);
        for (int g = 0; g < packet.Model->Params->Count(); ++g)
          EXPECT_EQ(packet.Model->Params->GetItem(g)->Description, value.value);
        continue;
      }
      if (value.kind == "Struct" && (it == ours.end() || it->second.kind == "Text")) {
        shown.insert(qAttributeNodes);
        if (it != ours.end()) {
          EXPECT_EQ(it->second.value, "") << key;
        }
        attributeNodes.insert(key);
        continue;
      }
      if (it == ours.end() && field != std::string::npos && attributeNodes.count(key.substr(0, field))) {
        // A field of such a node is the node's qualifier.
        const std::string qualifier = key.substr(0, field) + "@" + key.substr(field + 2);
        ASSERT_TRUE(ours.count(qualifier)) << key;
        EXPECT_EQ(ours.at(qualifier), value) << key;
        explained.insert(qualifier);
        continue;
      }
      ASSERT_NE(it, ours.end()) << key << " " << value.kind << " " << value.value;
      if (value.value.empty() && (value.kind == "Seq" || value.kind == "Bag") && theirs.count(key + "[1]")) {
        EXPECT_EQ(it->second.kind, value.kind) << key;  // an array of structures
        continue;
      }
      EXPECT_EQ(it->second.kind, value.kind) << key;
      EXPECT_EQ(it->second.value, value.value) << key;
    }
    for (const auto& [key, value] : ours)
      EXPECT_TRUE(theirs.count(key) || explained.count(key)) << "only ours: " << key << " " << value.value;
    EXPECT_EQ(shown, kQuirksShown.at(s.name));
  }
}

// ---- exiftool's values -----------------------------------------------------------------

// Every text of a group: values, fields, items, qualifiers and the group's
// own description.
void Leaves(const TMacroParam& p, std::vector<std::string>& out) {
  out.push_back(test::TextOf(p));
  for (const TMacroParams* list : {p.SubParams.get(), p.CustomParams.get(), p.ArrayContent.get(), p.Qualifiers.get()})
    for (int i = 0; i < list->Count(); ++i) Leaves(*list->GetItem(i), out);
}

bool Number(const std::string& text, double& value) {
  if (text.empty()) return false;
  char* end = nullptr;
  value = std::strtod(text.c_str(), &end);
  if (*end == '/') {
    const double denominator = std::strtod(end + 1, &end);
    if (denominator == 0) return false;
    value /= denominator;
  }
  return *end == '\0';
}

// APEX values exiftool gives converted even with -n: the shutter speed as
// an exposure time, apertures as f-numbers.
double ApexValue(const std::string& tag, double v) {
  if (tag == "ShutterSpeedValue") return std::pow(2.0, -v);
  if (tag == "ApertureValue" || tag == "MaxApertureValue") return std::pow(2.0, v / 2);
  return v;
}

// exiftool's value against one of ours: the same text; exiftool's date form
// of an XMP date; a number evaluated (-n evaluates rationals and converts
// APEX values); a Boolean in any letter case.
bool SameValue(const std::string& tag, const std::string& theirs, const std::string& ours) {
  if (theirs == ours) return true;
  if (theirs.size() >= 10 && theirs[4] == ':' && theirs[7] == ':') {
    std::string iso = theirs;
    iso[4] = iso[7] = '-';
    if (iso.size() > 10 && iso[10] == ' ') iso[10] = 'T';
    if (iso == ours) return true;
  }
  double a, b;
  if (Number(theirs, a) && Number(ours, b)) {
    b = ApexValue(tag, b);
    return std::fabs(a - b) <= 1e-9 * std::max(1.0, std::fabs(a));
  }
  return SameText(theirs, ours) && (SameText(theirs, "true") || SameText(theirs, "false"));
}

const std::map<std::string, std::string> kOracleGroups = {
    {"dc", "http://purl.org/dc/elements/1.1/"},         {"xmp", "http://ns.adobe.com/xap/1.0/"},
    {"xmpMM", "http://ns.adobe.com/xap/1.0/mm/"},       {"xmpRights", "http://ns.adobe.com/xap/1.0/rights/"},
    {"photoshop", "http://ns.adobe.com/photoshop/1.0/"}, {"tiff", "http://ns.adobe.com/tiff/1.0/"},
    {"exif", "http://ns.adobe.com/exif/1.0/"},          {"aux", "http://ns.adobe.com/exif/1.0/aux/"},
    {"iptcCore", "http://iptc.org/std/Iptc4xmpCore/1.0/xmlns/"}, {"xmpBJ", "http://ns.adobe.com/xap/1.0/bj/"},
    {"xmpTPg", "http://ns.adobe.com/xap/1.0/t/pg/"},    {"pdf", "http://ns.adobe.com/pdf/1.3/"},
};

TEST(XMPReadingOracle, TreesHoldTheValuesExiftoolReads) {
  test::TempDir dir;
  for (const OracleSample& s : OracleSamples(dir)) {
    SCOPED_TRACE(s.name);
    TXMP packet(false);
    ReadSample(s, packet);
    test::PacketLister lister(packet);
    test::CommandResult r =
        test::RunCommand({"exiftool", "-args", "-sep", "||", "-xmp:all", "-a", "-G1", "-n", s.file});
    ASSERT_EQ(r.exitCode, 0);
    int checked = 0;
    size_t start = 0;
    for (size_t end; (end = r.output.find('\n', start)) != std::string::npos; start = end + 1) {
      const std::string line = r.output.substr(start, end - start);
      const size_t colon = line.find(':'), equals = line.find('=');
      ASSERT_EQ(line.rfind("-XMP-", 0), 0u) << line;
      const std::string group = line.substr(5, colon - 5);
      const std::string tag = line.substr(colon + 1, equals - colon - 1);
      // The wrapper's toolkit attribute is no property of the packet.
      if (group == "x") continue;
      if (group == "rdf" && tag == "About") {
        // The legacy about: kept as the Description of the groups it made.
        ASSERT_TRUE(kQuirksShown.at(s.name).count(qLegacyAbout));
        ASSERT_GT(packet.Model->Params->Count(), 0);
        EXPECT_EQ(packet.Model->Params->GetItem(0)->Description, line.substr(equals + 1));
        continue;
      }
      std::string uri;
      if (auto it = kOracleGroups.find(group); it != kOracleGroups.end()) uri = it->second;
      // exiftool names this group after the vendor, not the packet's prefix.
      else if (auto own = lister.uris().find(group == "microsoft" ? "MicrosoftPhoto" : group); own != lister.uris().end())
        uri = own->second;
      ASSERT_FALSE(uri.empty()) << line;
      TMacroParam* g = packet.Model->Params->FindByContent(Variant(uri), false);
      ASSERT_NE(g, nullptr) << line;
      std::vector<std::string> leaves{g->Description};
      Leaves(*g, leaves);
      std::string values = line.substr(equals + 1);
      for (size_t from = 0;;) {
        const size_t sep = values.find("||", from);
        const std::string value = values.substr(from, sep == std::string::npos ? std::string::npos : sep - from);
        bool found = false;
        for (const std::string& leaf : leaves) found = found || SameValue(tag, value, leaf);
        EXPECT_TRUE(found) << line << " [" << value << "]";
        ++checked;
        if (sep == std::string::npos) break;
        from = sep + 2;
      }
    }
    EXPECT_GT(checked, 5);
  }
}

}  // namespace
}  // namespace trovisk
