// Packets of other programs read and written again: exiftool and exiv2 read
// the written packet as they read the original, but for a table of what the
// writer means to change; xmllint accepts every packet written.
#include <gtest/gtest.h>

#include <set>

#include "metadata/uztTif.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/XMPWriterTestSupport.h"

namespace trovisk {
namespace {

using test::Reading;

// Every shape exiftool writes: a language alternative in two languages, a
// bag, a sequence of stEvt structures, the contact-info structure, dates with
// a zone and a year alone, a float.
const std::vector<std::string> kExiftoolProperties = {
    "-XMP-dc:Title=Hello",
    "-XMP-dc:Title-de=Hallo",
    "-XMP-dc:Subject=one",
    "-XMP-dc:Subject=two & three",
    "-XMP-xmpMM:HistoryAction=saved",
    "-XMP-xmpMM:HistoryWhen=2020:05:06 07:08:09+09:00",
    "-XMP-xmpMM:HistoryAction=edited",
    "-XMP-xmpMM:HistoryWhen=2021:01:02 03:04:05+09:00",
    "-XMP-iptcCore:CreatorCity=Paris",
    "-XMP-iptcCore:CreatorWorkEmail=a@example.org",
    "-XMP-xmp:Identifier=978-3-16-148410-0",
    "-XMP-xmp:CreateDate=2006:05:04 13:45:10+09:00",
    "-XMP-photoshop:DateCreated=2006",
    "-XMP-xmp:Rating=3",
    "-XMP-crs:Exposure2012=+0.333",
};

constexpr char kCameraRaw[] = "http://ns.adobe.com/camera-raw-settings/1.0/";
constexpr char kIdentifierQualifiers[] = "http://ns.adobe.com/xmp/Identifier/qual/1.0/";

// Two things exiftool does not write, added to its text: a qualifier of an
// item (in RDF's general form, its prefix declared only on rdf:RDF), and an
// empty language alternative.
std::string WithQualifierAndEmptyAlternative(std::string text) {
  auto replace = [&text](const std::string& from, const std::string& to) {
    const size_t at = text.find(from);
    EXPECT_NE(at, std::string::npos) << from;
    if (at != std::string::npos) text.replace(at, from.size(), to);
  };
  replace("<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'",
          std::string("<rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#' xmlns:xmpidq='") +
              kIdentifierQualifiers + "'");
  replace("<rdf:li>978-3-16-148410-0</rdf:li>",
          "<rdf:li rdf:parseType='Resource'><rdf:value>978-3-16-148410-0</rdf:value>"
          "<xmpidq:Scheme>ISBN</xmpidq:Scheme></rdf:li>");
  replace("<dc:subject>", "<dc:rights><rdf:Alt/></dc:rights><dc:subject>");
  return text;
}

struct Sample {
  std::string name;
  test::fs::path file;  // what the tools read of the original
  bool imageFile;       // the packet comes through the metadata document
};

std::vector<Sample> Samples(const test::TempDir& dir) {
  EXPECT_TRUE(test::HaveTool("exiftool"));
  std::vector<Sample> samples;
  for (const bool shorthand : {false, true}) {
    const test::fs::path made = dir / (shorthand ? "made-shorthand.xmp" : "made.xmp");
    std::vector<std::string> argv = {"exiftool", "-q", "-o", made.string()};
    if (shorthand) argv.insert(argv.end(), {"-api", "Compact=Shorthand,OneDesc"});
    argv.insert(argv.end(), kExiftoolProperties.begin(), kExiftoolProperties.end());
    EXPECT_EQ(test::RunCommand(argv).exitCode, 0);
    if (!shorthand) test::WriteFileBytes(made, WithQualifierAndEmptyAlternative(test::ReadFileBytes(made)));
    samples.push_back({made.filename().string(), made, false});
  }
  samples.push_back({"XMP.xmp", test::TestData("exiftool/XMP.xmp"), false});
  const test::fs::path mechanic = dir / "PhotoMechanic.xmp";
  const test::CommandResult extracted =
      test::RunCommand({"exiftool", "-b", "-xmp", test::TestData("exiftool/PhotoMechanic.jpg").string()});
  EXPECT_EQ(extracted.exitCode, 0);
  test::WriteFileBytes(mechanic, extracted.output);
  samples.push_back({"PhotoMechanic.xmp", mechanic, false});
  for (const char* jpeg : {"exiftool/XMP.jpg", "exif-samples/xmp/BlueSquare.jpg", "exif-samples/xmp/no_exif.jpg",
                           "exif-samples/gps/DSCN0010.jpg", "exif-samples/gps/DSCN0021.jpg"})
    samples.push_back({test::fs::path(jpeg).filename().string(), test::TestData(jpeg), true});
  return samples;
}

void Read(const Sample& s, TXMP& packet) {
  if (s.imageFile) {
    auto tif = Make<TTif>();
    tif->FileName = s.file.string();
    tif->LoadMetadata(true, false);
    TStringList lines = tif->XMPLines()->Lines;
    ASSERT_FALSE(lines.empty()) << s.name;
    packet.LoadFromStrings(lines, "");
  } else {
    packet.LoadFromFile(s.file.string());
  }
  ASSERT_EQ(packet.ReadError, "") << s.name;
}

// What the writer means to change, as each tool reads it. Absent: the tool
// reads no such value on that side.
const char kAbsent[] = "(absent)";
const char kAny[] = "(any)";
struct Intended {
  const char* why;
  const char* key;
  const char* original;
  const char* written;
};
const Intended kIntended[] = {
    // The document element carries the writer's own x: attributes, not the
    // toolkit's; exiftool reads no value of those.
    {"the x: attributes", "XMP-x:XMPToolkit", kAny, kAbsent},
    // The Descriptions are written with an empty rdf:about; an old packet
    // named its resource there (exiv2 reads that as the instance ID).
    {"rdf:about", "XMP-rdf:About", kAny, kAbsent},
    {"rdf:about", "Xmp.xmpMM.InstanceID", kAny, kAbsent},
    // A language alternative always has its default item (exiftool reads
    // an empty one as no value, as it reads no item).
    {"empty default items", "Xmp.dc.rights", "LangAlt 0 ", "LangAlt 1 lang=\"x-default\" "},
    // A float of the definitions is written with two decimals at most.
    {"two decimals", "XMP-crs:Exposure2012", "+0.333", "+0.33"},
    {"two decimals", "Xmp.crs.Exposure2012", "XmpText 6 +0.333", "XmpText 5 +0.33"},
};

bool Matches(const char* pattern, const std::string* value) {
  if (pattern == kAny) return value != nullptr;
  if (pattern == kAbsent) return value == nullptr;
  return value && *value == pattern;
}

// Every value on which the two readings differ is one the table explains;
// the rows that explained one are added to Shown.
void ExpectSameBut(const Reading& original, const Reading& written, std::set<std::string>& shown) {
  std::set<std::string> keys;
  for (const auto& [key, value] : original) keys.insert(key);
  for (const auto& [key, value] : written) keys.insert(key);
  for (const std::string& key : keys) {
    auto o = original.find(key);
    auto w = written.find(key);
    const std::string* ov = o == original.end() ? nullptr : &o->second;
    const std::string* wv = w == written.end() ? nullptr : &w->second;
    if (ov && wv && *ov == *wv) continue;
    bool explained = false;
    for (const Intended& row : kIntended)
      if (key == row.key && Matches(row.original, ov) && Matches(row.written, wv)) {
        shown.insert(std::string(row.why) + " " + row.key);
        explained = true;
      }
    EXPECT_TRUE(explained) << key << ": original [" << (ov ? *ov : "(none)") << "] written ["
                           << (wv ? *wv : "(none)") << "]";
  }
}

TEST(XMPWriterOracle, PacketsOfOtherProgramsReadAsTheyWereButForWhatTheWriterMeans) {
  test::TempDir dir;
  test::ScopedDefinitionModel defs;
  BuildXmpDefinitionModel(false);
  // A float in the definitions, for the two decimals.
  TMacroParam* crs =
      defs.model().Params->AddParam("Camera Raw", "crs", etDefault, dtString, "crs", ptGroup, Variant(kCameraRaw));
  crs->SubParams->AddParam("Exposure", "crs:Exposure2012", etDefault, dtFloat, "crs", ptVariable, Variant::Null());

  std::set<std::string> shown;
  int checked = 0;
  for (const Sample& s : Samples(dir)) {
    const Reading exiftool = test::ExiftoolXmpReading(s.file);
    const Reading exiv2 = test::Exiv2XmpReading(s.file);
    ASSERT_GT(exiv2.size(), 0u) << s.name;
    for (const bool useDefinitions : {false, true}) {
      SCOPED_TRACE(s.name + (useDefinitions ? " with definitions" : " without definitions"));
      TXMP packet(useDefinitions);
      Read(s, packet);
      const test::fs::path written = dir / ("written-" + std::to_string(checked++) + ".xmp");
      test::WritePacketFile(packet, written);
      EXPECT_TRUE(test::XmllintAccepts(written));
      ExpectSameBut(exiftool, test::ExiftoolXmpReading(written), shown);
      ExpectSameBut(exiv2, test::Exiv2XmpReading(written), shown);
    }
  }
  // Each row of the table is met, so none stands for nothing.
  for (const Intended& row : kIntended) EXPECT_TRUE(shown.count(std::string(row.why) + " " + row.key)) << row.key;
}

}  // namespace
}  // namespace trovisk
