// The CRW reader against exiftool's reading of a real Canon CRW file, and on
// damaged heaps whose offsets point anywhere.

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <map>
#include <regex>
#include <sstream>

#include "common/TestSupport.h"
#include "metadata/uCRWExif.h"

using namespace trovisk;

namespace {

// "Group:Name": value lines of exiftool's JSON output for one file.
std::map<std::string, std::string> ExiftoolValues(const std::string& file) {
  const test::CommandResult run = test::RunCommand({"exiftool", "-j", "-n", "-G1", "-a", file});
  EXPECT_EQ(run.exitCode, 0);
  std::map<std::string, std::string> values;
  const std::regex line(R"re(^\s*"([^"]+)": "?(.*?)"?,?$)re");
  std::istringstream in(run.output);
  std::string text;
  while (std::getline(in, text)) {
    std::smatch m;
    if (std::regex_match(text, m, line)) values.emplace(m[1], m[2]);
  }
  return values;
}

double FractionValue(const std::string& text) {
  const size_t slash = text.find('/');
  if (slash == std::string::npos) return std::stod(text);
  return std::stod(text.substr(0, slash)) / std::stod(text.substr(slash + 1));
}

// Canon's aperture and shutter codes: 32 per stop, with thirds coded as 12 and 20.
double CanonEv(int code) {
  const double sign = code < 0 ? -1 : 1;
  code = std::abs(code);
  int frac = code & 0x1f;
  code -= frac;
  const double thirds = frac == 0x0c ? 32.0 / 3 : frac == 0x14 ? 64.0 / 3 : frac;
  return sign * (code + thirds) / 32;
}

void PutLE(std::vector<uint8_t>& b, size_t at, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) b[at + i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

TEST(CRWExifTest, FactsOfARealFileEqualExiftools) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  const std::string file = test::TestData("exiftool/CanonRaw.crw").string();
  std::map<std::string, std::string> et = ExiftoolValues(file);
  TCRWExif crw;
  ASSERT_TRUE(crw.LoadFromFile(file));
  const auto& f = crw.Fields();
  EXPECT_EQ(f[TCRWExif::fiMake].Text, et["CanonRaw:Make"]);
  EXPECT_EQ(f[TCRWExif::fiModel].Text, et["CanonRaw:Model"]);
  EXPECT_EQ(f[2].Text, et["CanonRaw:OwnerName"]);
  EXPECT_EQ(f[5].Text, et["CanonRaw:CanonFirmwareVersion"]);
  EXPECT_EQ(f[6].Text, et["CanonRaw:SerialNumber"]);
  EXPECT_EQ(f[TCRWExif::fiFocalLength].IntValue, std::stoi(et["Canon:FocalLength"]));
  EXPECT_EQ(f[TCRWExif::fiISO].Text, et["Canon:BaseISO"]);
  // The shutter text is the nominal speed; exiftool gives the exact power of two.
  const double exposure = std::stod(et["Canon:ExposureTime"]);
  EXPECT_NEAR(std::log2(FractionValue(f[TCRWExif::fiShutter].Text)), std::log2(exposure), 1.0 / 6);
  EXPECT_NEAR(std::pow(2.0, CanonEv(f[TCRWExif::fiAperture].IntValue) / 2), std::stod(et["Canon:FNumber"]), 0.01);
}

TEST(CRWExifTest, ShutterAndISOCodes) {
  struct Case {
    uint32_t code;
    const char* shutter;
  } shutters[] = {{0, "1.0"}, {256, "1/250"}, {48, "0.3"}, {52, "0.3"}, {384, "1/4000"}, {65328, "bulb"},
                  {65376, "30.0"}, {65532, "1.0"}, {1, "unknown"}, {65535, "unknown"}};
  for (const Case& c : shutters) EXPECT_EQ(TCRWExif::ShutterText(c.code), c.shutter) << c.code;
  EXPECT_EQ(TCRWExif::ISOText(192), "200");
  EXPECT_EQ(TCRWExif::ISOText(268), "1000");
  EXPECT_EQ(TCRWExif::ISOText(200), "200");
  EXPECT_EQ(TCRWExif::ISOText(7), "7");
}

TEST(CRWExifTest, HeapWithoutDirectoryIsReadAtItsFixedPlaces) {
  // A heap of 6000 bytes from 26 on, B below the file's end, no directory the
  // records can be looked up in: the fields are taken at their fixed offsets.
  std::vector<uint8_t> b(26 + 6000 + 8, 0);
  std::memcpy(&b[26 + 498], "Canon", 5);
  std::memcpy(&b[26 + 504], "Canon EOS 10D", 13);
  PutLE(b, 26 + 688, 256, 2);
  PutLE(b, 26 + 648, 192, 2);
  PutLE(b, 26 + 5422, 35, 2);
  PutLE(b, b.size() - 8, 0, 4);
  PutLE(b, b.size() - 4, 6000, 4);
  TCRWExif crw;
  ASSERT_TRUE(crw.LoadFromBytes(b));
  EXPECT_EQ(crw.Block().size(), 6000u);
  EXPECT_EQ(crw.Fields()[TCRWExif::fiMake].Text, "Canon");
  EXPECT_EQ(crw.Fields()[TCRWExif::fiModel].Text, "Canon EOS 10D");
  EXPECT_EQ(crw.Fields()[TCRWExif::fiShutter].Text, "1/250");
  EXPECT_EQ(crw.Fields()[TCRWExif::fiISO].Text, "200");
  EXPECT_EQ(crw.Fields()[TCRWExif::fiFocalLength].IntValue, 35);
}

TEST(CRWExifTest, OffsetsOutsideTheFileReadNothing) {
  struct Case {
    int32_t a, b;
    size_t block;
    bool decoded;  // false: nothing read at all, the texts stay empty
  } cases[] = {
      {10, 5, 0, false},                  // B below A
      {-100, 50, 0, false},               // start before the file
      {0, 0x7fffff00, 48, true},          // end far beyond the file: cut at its end
      {0x7fffff00, 0x7fffff10, 0, true},  // both beyond the end
      {0, 30, 30, true},                  // a short heap: fields past it read as zero
  };
  for (const Case& c : cases) {
    std::vector<uint8_t> b(74, 'x');
    PutLE(b, b.size() - 8, static_cast<uint32_t>(c.a), 4);
    PutLE(b, b.size() - 4, static_cast<uint32_t>(c.b), 4);
    TCRWExif crw;
    ASSERT_TRUE(crw.LoadFromBytes(b)) << c.a << "," << c.b;
    EXPECT_EQ(crw.Block().size(), c.block) << c.a << "," << c.b;
    EXPECT_EQ(crw.Fields()[TCRWExif::fiMake].Text, "");
    EXPECT_EQ(crw.Fields()[TCRWExif::fiShutter].Text, c.decoded ? "1.0" : "");  // code 0
    EXPECT_EQ(crw.Fields()[TCRWExif::fiISO].Text, c.decoded ? "0" : "");
  }
  // A root directory whose record points past the heap is not followed.
  std::vector<uint8_t> b(200, 0);
  const size_t dir = 26 + 100;
  PutLE(b, dir, 1, 2);
  PutLE(b, dir + 2, 0x300a, 2);
  PutLE(b, dir + 4, 0x7fffffff, 4);
  PutLE(b, dir + 8, 10, 4);
  PutLE(b, b.size() - 8, 0, 4);
  PutLE(b, b.size() - 4, 100, 4);
  TCRWExif crw;
  EXPECT_TRUE(crw.LoadFromBytes(b));
  EXPECT_EQ(crw.Block().size(), 100u);
  EXPECT_FALSE(crw.LoadFromBytes(std::vector<uint8_t>(5, 0)));
  EXPECT_FALSE(crw.LoadFromFile("/nonexistent/file.crw"));
}
