/*
 * Checks how JPEG header segments are read into a TJpgMarkers list, looked up by kind, judged for
 * copying and written back. Tests on the shared pictures take their expected values from exiv2 or
 * exiftool, while tests of damaged or rare headers build the bytes with Segment and Join. Most
 * follow one path: a byte source goes to ReadJpgMarkers, which fills the list, and the list is
 * then asked for segments, profile, size or end position. WriteToStream sends the segments into a
 * VectorStream whose bytes are compared, and it also reorders the list it writes. Tests that run a
 * tool first assert that it is installed.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "metadata/ByteSource.h"
#include "metadata/ContainerScan.h"
#include "metadata/JpegMarkers.h"
#include "tests/common/TestSupport.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

using Bytes = std::vector<uint8_t>;

Bytes ToBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }
std::string ToString(const Bytes& b) { return std::string(b.begin(), b.end()); }

// Collects what WriteToStream sends, in memory. Write reports the full count back, so to the
// writer no write ever falls short.
struct VectorStream {
  Bytes bytes;
  int64_t Write(const void* p, int64_t n) {
    bytes.insert(bytes.end(), static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n);
    return n;
  }
};

// A segment as written in a file: marker, length, payload.
Bytes Segment(int code, const std::string& payload) {
  Bytes b;
  b.reserve(payload.size() + 4);
  b.push_back(static_cast<uint8_t>(code >> 8));
  b.push_back(static_cast<uint8_t>(code));
  // The length field is stored high byte first and counts its own two bytes but not the marker:
  // "com" gives 00 05 and seven bytes in all. The casts keep 16 bits only, so the payload must not
  // exceed 65533 bytes.
  b.push_back(static_cast<uint8_t>((payload.size() + 2) >> 8));
  b.push_back(static_cast<uint8_t>(payload.size() + 2));
  for (char c : payload) b.push_back(static_cast<uint8_t>(c));
  return b;
}

Bytes Join(std::initializer_list<Bytes> parts) {
  Bytes all;
  for (const auto& p : parts) all.insert(all.end(), p.begin(), p.end());
  return all;
}

const Bytes kSOI = {0xFF, 0xD8};
const Bytes kEOI = {0xFF, 0xD9};

// Extensions are compared in lower case so that .JPG counts too. Directory iteration has no fixed
// order, hence the sort: failures then come in the same order on every run.
std::vector<fs::path> AllJpegFiles() {
  std::vector<fs::path> files;
  for (const auto& e : fs::recursive_directory_iterator(TestData())) {
    std::string ext = e.path().extension().string();
    std::transform(ext.begin(), ext.end(), ext.begin(), ::tolower);
    if (e.is_regular_file() && (ext == ".jpg" || ext == ".jpeg")) files.push_back(e.path());
  }
  std::sort(files.begin(), files.end());
  return files;
}

// One row of the tool's table. The address is the file position of the marker, and the length
// includes the two bytes of the length field.
struct ExpectedSegment {
  int64_t address;
  int code;
  int length;  // -1 when the tool shows none (SOS)
};

// The segment list of `exiv2 -pS`, without SOI.
std::vector<ExpectedSegment> Exiv2Segments(const fs::path& file) {
  auto r = RunCommand({"exiv2", "-pS", file.string()});
  EXPECT_EQ(r.exitCode, 0) << file;
  std::vector<ExpectedSegment> list;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    auto bar1 = line.find('|');
    // Headings and other text have no bar or no hexadecimal code and are skipped.
    if (bar1 == std::string::npos || line.find("0x") == std::string::npos) continue;
    ExpectedSegment s{};
    s.address = std::stoll(line.substr(0, bar1));
    // Takes the four digits after "0x", so "0xffe1" gives 0xFFE1. The search starts at the first
    // bar to stay clear of the address column.
    s.code = std::stoi(line.substr(line.find("0x", bar1) + 2, 4), nullptr, 16);
    auto bar2 = line.find('|', bar1 + 1);
    s.length = -1;
    if (bar2 != std::string::npos) {
      auto bar3 = line.find('|', bar2 + 1);
      // The length is the text between the second and third bar, or up to the end of the line when
      // there is no third. If it holds no digit the length stays -1, because std::stoi would throw
      // on it.
      std::string len = line.substr(bar2 + 1, bar3 == std::string::npos ? std::string::npos : bar3 - bar2 - 1);
      if (len.find_first_of("0123456789") != std::string::npos) s.length = std::stoi(len);
    }
    // ReadJpgMarkers keeps no entry for SOI, so leaving it in would shift every index in the
    // comparison.
    if (s.code == 0xFFD8) continue;
    list.push_back(s);
  }
  return list;
}

Bytes ToolBytes(const std::vector<std::string>& argv) {
  auto r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0);
  return ToBytes(r.output);
}

// One exiftool run for many files: the binary value of Tag per file (empty
// when the file has none). File names must be unique.
std::map<fs::path, Bytes> ExiftoolBinary(const std::string& tag, const std::vector<fs::path>& files) {
  TempDir out;
  // With -w exiftool writes one output file per picture; %f and %e are the picture's name and
  // extension, so a.jpg gives a.jpg.bin. Binary values of many files thus stay apart, which they
  // would not on one output stream.
  std::vector<std::string> argv = {"exiftool", "-q", "-q", "-b", "-" + tag, "-w", (out.path() / "%f.%e.bin").string()};
  std::set<std::string> names;
  for (const auto& f : files) {
    // The folder is not part of the output name, so two pictures of the same name would share one
    // .bin file.
    EXPECT_TRUE(names.insert(f.filename().string()).second) << f;
    argv.push_back(f.string());
  }
  RunCommand(argv);
  std::map<fs::path, Bytes> values;
  for (const auto& f : files) {
    const fs::path bin = out / (f.filename().string() + ".bin");
    // No output file is taken to mean that the picture lacks the tag. Each picture gets an entry,
    // so callers can index the map by any file they passed in.
    values[f] = fs::exists(bin) ? ToBytes(ReadFileBytes(bin)) : Bytes();
  }
  return values;
}

}  // namespace

TEST(JpegMarkers, SegmentListOfEveryTestJpegEqualsExiv2) {
  ASSERT_TRUE(HaveTool("exiv2"));
  auto files = AllJpegFiles();
  // Guards against a missing or moved data folder, with which the loop would pass without checking
  // anything.
  ASSERT_GT(files.size(), 40u);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    TFileByteSource source(file.string());
    ASSERT_TRUE(source.IsOpen());
    TJpgMarkers markers;
    ASSERT_TRUE(ReadJpgMarkers(source, 0, markers));
    auto expected = Exiv2Segments(file);
    ASSERT_EQ(markers.Count(), static_cast<int>(expected.size()));
    for (int i = 0; i < markers.Count(); ++i) {
      const TJpgMarker* m = markers.GetItem(i);
      EXPECT_EQ(m->FileOffset, expected[i].address) << i;
      EXPECT_EQ(m->AppCode, expected[i].code) << i;
      if (expected[i].length >= 0) {
        // Data holds the payload alone, so the two bytes of the length field are added before
        // comparing.
        EXPECT_EQ(static_cast<int>(m->Data.size()) + 2, expected[i].length) << i;
      }
    }
    // Reading ends with the start of scan, which is itself kept as the last entry.
    EXPECT_EQ(markers.GetItem(markers.Count() - 1)->AppCode, kJpgSOS);
    EXPECT_FALSE(markers.Malformed());
  }
}

TEST(JpegMarkers, IccProfileEqualsExiftool) {
  ASSERT_TRUE(HaveTool("exiftool"));
  int withProfile = 0;
  const auto files = AllJpegFiles();
  auto profiles = ExiftoolBinary("ICC_Profile", files);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    TFileByteSource source(file.string());
    TJpgMarkers markers;
    ASSERT_TRUE(ReadJpgMarkers(source, 0, markers));
    const Bytes& expected = profiles[file];
    EXPECT_EQ(markers.GetICCProfile(), expected);
    // Counts the pictures that have a profile; without the check after the loop, empty results on
    // both sides would pass as agreement.
    withProfile += expected.empty() ? 0 : 1;
  }
  EXPECT_GT(withProfile, 20);
}

TEST(JpegMarkers, IccChunksAreJoinedBySequenceNumber) {
  ASSERT_TRUE(HaveTool("exiftool"));
  const std::string icc = ReadFileBytes(TestData("exiftool/ICC_Profile.icc"));
  ASSERT_EQ(icc.size(), 492u);
  auto chunk = [&](int seq, size_t from, size_t n) {
    // An ICC chunk starts with the 12-byte identifier including its NUL, then its number counted
    // from 1 and the total of 3. The explicit length 12 keeps the NUL in the string. The 492 bytes
    // are split into 200, 200 and 92.
    return Segment(0xFFE2, std::string("ICC_PROFILE\0", 12) + char(seq) + char(3) + icc.substr(from, n));
  };
  // Stored out of order, with a repeated chunk that must not be taken twice.
  Bytes file = Join({kSOI, chunk(2, 200, 200), chunk(1, 0, 200), chunk(3, 400, 92), chunk(2, 200, 200),
                     Segment(0xFFDA, std::string("\x01\x01\x00\x00\x3f\x00", 6)), {0x12, 0x34}, kEOI});
  TMemoryByteSource source(file);
  TJpgMarkers markers;
  ASSERT_TRUE(ReadJpgMarkers(source, 0, markers));
  EXPECT_EQ(ToString(markers.GetICCProfile()), icc);

  // Exiftool must join the same shuffled chunks to the same profile, which shows that the expected
  // result is not just our own reading.
  TempDir dir;
  WriteFileBytes(dir / "split.jpg", ToString(file));
  EXPECT_EQ(ToString(ToolBytes({"exiftool", "-b", "-ICC_Profile", (dir / "split.jpg").string()})), icc);
}

TEST(JpegMarkers, XmpPacketEqualsExiftool) {
  ASSERT_TRUE(HaveTool("exiftool"));
  int withXmp = 0;
  const auto files = AllJpegFiles();
  auto packets = ExiftoolBinary("XMP", files);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    TFileByteSource source(file.string());
    TJpgMarkers markers;
    ASSERT_TRUE(ReadJpgMarkers(source, 0, markers));
    const Bytes& expected = packets[file];
    Bytes packet;
    // An XMP resource of the APP13 segment goes before the APP1 packet.
    if (const TJpgMarker* ps = markers.FindMarker(jmkPhotoshop)) {
      TMemoryByteSource data(ps->Data);
      // The resource blocks begin after the 14 bytes of "Photoshop 3.0" and its NUL.
      auto scan = ReadImageResourceBlocks(data, 14);
      if (const auto* xmp = scan.Find(1060)) packet = data.ReadClipped(xmp->DataOffset, xmp->DataSize);
    }
    const TJpgMarker* m = markers.FindMarker(jmkXMP);
    // The APP1 packet follows the 29-byte identifier, whose last byte is a NUL. The size is
    // checked first because begin() + 29 must not pass the end, and the packet is used only if the
    // APP13 segment gave none.
    if (packet.empty() && m && m->Data.size() >= 29) packet.assign(m->Data.begin() + 29, m->Data.end());
    EXPECT_EQ(ToString(packet), ToString(expected));
    withXmp += expected.empty() ? 0 : 1;
  }
  EXPECT_GT(withXmp, 15);
}

TEST(JpegMarkers, ImageSizeComesFromTheBaselineFrameOnly) {
  ASSERT_TRUE(HaveTool("exiftool"));
  const auto files = AllJpegFiles();
  // -T prints one row per file with a "-" for a missing value, so two blank-separated words can be
  // read for each picture. The "#" asks for the number of the encoding process instead of its
  // text.
  std::vector<std::string> argv = {"exiftool", "-q", "-q", "-T", "-ImageSize", "-EncodingProcess#"};
  for (const auto& f : files) argv.push_back(f.string());
  std::istringstream in(RunCommand(argv).output);
  for (const auto& file : files) {
    SCOPED_TRACE(file.string());
    TFileByteSource source(file.string());
    TJpgMarkers markers;
    ASSERT_TRUE(ReadJpgMarkers(source, 0, markers));
    std::string size;
    markers.GetImageSize(size);
    std::string toolSize, process;
    in >> toolSize >> process;
    // Process 0 is baseline. For any other value, or none, GetImageSize must give an empty string
    // even though exiftool knows the size.
    EXPECT_EQ(size, process == "0" ? toolSize : std::string()) << process;
  }
  // A progressive frame (FFC2) with 8 bits per sample, height 0x0010 = 16, width 0x0020 = 32 and
  // one component. Its size is well formed, so only the frame type can be the reason for an empty
  // answer.
  const Bytes progressive =
      Join({kSOI, Segment(0xFFC2, std::string("\x08\x00\x10\x00\x20\x01\x01\x11\x00", 9)), kEOI});
  TMemoryByteSource source(progressive);
  TJpgMarkers markers;
  ASSERT_TRUE(ReadJpgMarkers(source, 0, markers));
  // Starts non-empty to show that GetImageSize clears the string when it finds no size.
  std::string size = "x";
  markers.GetImageSize(size);
  EXPECT_EQ(size, "");
}

TEST(JpegMarkers, MalformedHeadersAreReadAsFarAsPossible) {
  const Bytes app0 = Segment(0xFFE0, std::string("JFIF\0\1\1", 7));
  // The count leaves out SOI and EOI. A length below 2, a cut length field, a payload past the end
  // or a restart marker before the scan sets Malformed; EOI, a byte other than FF where a marker
  // is due, or the plain end of the data stops reading without setting it.
  struct Case {
    const char* name;
    Bytes file;
    int count;
    bool malformed;
  } cases[] = {
      {"length below 2", Join({kSOI, app0, {0xFF, 0xE1, 0x00, 0x01, 'E', 'x'}}), 1, true},
      {"length zero", Join({kSOI, app0, {0xFF, 0xE1, 0x00, 0x00}}), 1, true},
      {"segment past the end", Join({kSOI, app0, {0xFF, 0xE1, 0x10, 0x00, 'E', 'x', 'i', 'f'}}), 2, true},
      {"length field cut off", Join({kSOI, app0, {0xFF, 0xE1, 0x10}}), 1, true},
      {"restart marker in front of the scan", Join({kSOI, app0, {0xFF, 0xD0}, app0}), 1, true},
      {"no start of scan, EOI", Join({kSOI, app0, kEOI, app0}), 1, false},
      {"junk where a marker should be", Join({kSOI, app0, {0x00, 0xFF, 0xE0}}), 1, false},
      {"fill bytes in front of a marker", Join({kSOI, {0xFF, 0xFF, 0xFF}, app0, kEOI}), 1, false},
      {"SOI alone", kSOI, 0, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TMemoryByteSource source(c.file);
    TJpgMarkers markers;
    ASSERT_TRUE(ReadJpgMarkers(source, 0, markers));
    EXPECT_EQ(markers.Count(), c.count);
    EXPECT_EQ(markers.Malformed(), c.malformed);
    if (c.count > 0) {
      // Whatever follows it, the intact JFIF segment in front must survive.
      EXPECT_EQ(ToString(markers.GetItem(0)->Data), std::string("JFIF\0\1\1", 7));
    }
  }
  // The segment running past the end keeps the bytes that are there.
  TMemoryByteSource source(cases[2].file);
  TJpgMarkers markers;
  ReadJpgMarkers(source, 0, markers);
  // The length field says 0x1000 = 4096 while only four bytes follow. The case is picked by its
  // position in the table, so a row added above it would change what is tested here.
  EXPECT_EQ(ToString(markers.GetItem(1)->Data), "Exif");

  const Bytes notJpeg = {0x89, 'P', 'N', 'G'};
  TMemoryByteSource png(notJpeg);
  // The list still holds the two segments of the previous read; a failed read must leave it empty
  // rather than stale.
  EXPECT_FALSE(ReadJpgMarkers(png, 0, markers));
  EXPECT_EQ(markers.Count(), 0);
}

TEST(JpegMarkers, ReadingStopsAtTheStartOfScan) {
  // Entropy-coded data may hold bytes that look like a segment.
  const Bytes sos = Segment(0xFFDA, std::string("\x01\x01\x00\x00\x3f\x00", 6));
  const Bytes file = Join({kSOI, Segment(0xFFDB, std::string(65, '\1')), sos, Segment(0xFFE1, "Exif\0\0junk"), kEOI});
  TMemoryByteSource source(file);
  TJpgMarkers markers;
  ASSERT_TRUE(ReadJpgMarkers(source, 0, markers));
  ASSERT_EQ(markers.Count(), 2);
  EXPECT_EQ(markers.GetItem(1)->AppCode, kJpgSOS);
  // SOI takes 2 bytes and the FFDB segment 69 (marker 2, length 2, payload 65). With the 10 bytes
  // of the scan header the end position is 81, where the entropy-coded data would begin.
  EXPECT_EQ(markers.EndPosition(), static_cast<int64_t>(2 + 69 + sos.size()));
  EXPECT_EQ(markers.FindMarker(jmkExif), nullptr);
}

TEST(JpegMarkers, KindsAreFoundByTheirIdentifiers) {
  TJpgMarkers markers;
  // The returned pointers are compared after further segments are added, so Add must not move the
  // existing entries.
  auto add = [&](int code, const std::string& payload) {
    TJpgMarker* m = markers.Add();
    m->AppCode = code;
    m->Data = ToBytes(payload);
    return m;
  };
  // The XMP segment stands before the Exif one under the same code FFE1, so a lookup by code alone
  // would return the wrong one.
  TJpgMarker* xmp = add(0xFFE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33));
  TJpgMarker* exif = add(0xFFE1, std::string("Exif\0\0II", 8));
  add(0xFFEE, "Adobe");
  TJpgMarker* app12 = add(0xFFEC, "Ducky");  // no NUL: still a prefix of the identifier
  TJpgMarker* ps = add(0xFFED, std::string("Photoshop 3.0\0", 14));
  add(0xFFED, std::string("Photoshop 3.1\0", 14));
  TJpgMarker* com = add(0xFFFE, "note");
  EXPECT_EQ(markers.FindMarker(jmkExif), exif);
  EXPECT_EQ(markers.FindMarker(jmkXMP), xmp);
  // The right code is not enough: a bare "Adobe" is no match for jmkApp14, nor "Ducky" for
  // jmkApp12.
  EXPECT_EQ(markers.FindMarker(jmkApp14), nullptr);
  EXPECT_EQ(markers.FindMarker(jmkApp12), nullptr);
  EXPECT_EQ(markers.FindMarker(jmkDucky), app12);
  EXPECT_EQ(markers.FindMarker(jmkPhotoshop), ps);
  EXPECT_EQ(markers.FindMarker(jmkComment), com);
  // A kind outside the known range gives null, not an access past the table.
  EXPECT_EQ(markers.FindMarker(11), nullptr);
  EXPECT_EQ(markers.FindMarker(-1), nullptr);
  std::string id;
  GetMarkerIdentifier(jmkXMP, id);
  EXPECT_EQ(id.size(), 29u);
  GetMarkerIdentifier(jmkComment, id);
  // Comments have no identifier, so the code FFFE alone decides.
  EXPECT_EQ(id, "");
  markers.DeleteMarkers(jmkPhotoshop);
  // Seven segments were added and one removed: "Photoshop 3.1" shares the code FFED but not the
  // identifier, so it stays.
  EXPECT_EQ(markers.Count(), 6);
  EXPECT_EQ(markers.FindMarker(jmkPhotoshop), nullptr);
}

// What a new picture takes along of its source's segments: what describes
// the picture, not what the document writes itself nor what describes the old
// encoding or pixels.
TEST(JpegMarkers, SegmentsThatTravelWithThePicture) {
  struct Case {
    int code;
    std::string payload;
    bool travels;
  };
  // Several codes appear with both answers, FFE0, FFE1, FFEC's neighbour FFED and FFE6 among them,
  // so the decision needs the start of the payload as well as the code.
  const Case cases[] = {
      {0xFFE0, std::string("JFIF\0\x01\x02", 7), false},
      {0xFFE0, std::string("JFXX\0\x10", 6), false},
      {0xFFE0, "AVI1", false},
      {0xFFE0, std::string("II\x1A\0\0\0HEAPJPGM", 14), true},  // a camera's CIFF record
      {0xFFE1, std::string("Exif\0\0II", 8), false},
      {0xFFE1, std::string("http://ns.adobe.com/xap/1.0/\0<x/>", 33), false},
      {0xFFE1, std::string("http://ns.adobe.com/xmp/extension/\0", 35), true},
      {0xFFE1, std::string("QVCI\0", 5), true},
      {0xFFE2, std::string("ICC_PROFILE\0\x01\x01", 14), false},
      {0xFFE2, std::string("FPXR\0\0", 6), false},
      {0xFFE2, std::string("MPF\0II", 6), false},
      {0xFFE3, std::string("Meta\0\0II", 8), true},
      {0xFFE6, std::string("EPPIM\0", 6), true},
      {0xFFE6, std::string("NITF\0", 5), false},
      {0xFFE8, std::string("SPIFF\0", 6), false},
      {0xFFEB, "JP", false},
      {0xFFEB, "HDR_RI ver=11", false},
      {0xFFEC, "[picture info]", true},
      {0xFFEC, std::string("Ducky\0", 6), true},
      {0xFFED, std::string("Photoshop 3.0\0", 14), false},
      {0xFFED, std::string("Adobe_CM\0", 9), true},
      {0xFFEE, "Adobe", false},
      {0xFFEF, "Q 70", false},
      {0xFFFE, "a comment", false},
      {0xFFDB, std::string(65, '\0'), false},
  };
  for (const Case& c : cases) {
    TJpgMarker m;
    m.AppCode = c.code;
    m.Data = ToBytes(c.payload);
    EXPECT_EQ(TravelsWithPicture(m), c.travels) << std::hex << c.code << " " << c.payload.substr(0, 12);
  }
}

TEST(JpegMarkers, WritingOrderFollowsTheRanks) {
  TJpgMarkers markers;
  auto add = [&](int code, const std::string& payload) {
    TJpgMarker* m = markers.Add();
    m->AppCode = code;
    m->Data = ToBytes(payload);
  };
  add(0xFFDB, "q1");
  add(0xFFE1, std::string("http://ns.adobe.com/xap/1.0/\0", 29));
  add(0xFFE0, "AVI1");
  add(0xFFE1, std::string("Exif\0\0", 6));
  add(0xFFE0, std::string("JFIF\0", 5));
  add(0xFFC4, "h1");
  add(0xFFED, "ps");
  add(0xFFEE, "Adobe");
  add(0xFFE2, "icc");
  add(0xFFEC, "a12");
  add(0xFFE3, "meta");
  add(0xFFDB, "q2");
  add(0xFFFE, "com");
  // Ranks are checked before writing, because WriteToStream changes the indexes. Exif (10) goes
  // before XMP (15). The table "q2" at index 11 ranks 10011, behind the application segments, and
  // q1, h1 and q2 keep their order among themselves, which matters as later tables can replace
  // earlier ones.
  EXPECT_EQ(markers.GetItem(3)->MarkerAppOrder(), 10);
  EXPECT_EQ(markers.GetItem(1)->MarkerAppOrder(), 15);
  EXPECT_EQ(markers.GetItem(11)->MarkerAppOrder(), 10011);
  VectorStream out;
  markers.WriteToStream(out);
  std::vector<std::string> order;
  // Reads the order from the list itself, which WriteToStream has left sorted. Four characters are
  // enough to tell the payloads apart.
  for (int i = 0; i < markers.Count(); ++i) order.push_back(ToString(markers.GetItem(i)->Data).substr(0, 4));
  const std::vector<std::string> expected = {"com", std::string("JFIF"), "AVI1", std::string("Exif"), "ps",
                                             "http", "icc", "meta", "a12", "Adob", "q1", "h1", "q2"};
  EXPECT_EQ(order, expected);
  // Thirteen segments with 4 bytes of marker and length each, 52, plus 70 bytes of payload make
  // 122. No SOI is written.
  EXPECT_EQ(out.bytes.size(), 13 * 4u + 3 + 29 + 4 + 6 + 5 + 2 + 2 + 5 + 3 + 3 + 4 + 2 + 2);
  EXPECT_EQ(Bytes(out.bytes.begin(), out.bytes.begin() + 7), Join({{0xFF, 0xFE, 0x00, 0x05}, ToBytes("com")}));
}

TEST(JpegMarkers, WritingAFileInRankOrderGivesItsBytesBack) {
  for (const char* name : {"exiftool/Canon.jpg", "exif-samples/camera/Canon_40D.jpg", "exiftool/Kodak.jpg"}) {
    SCOPED_TRACE(name);
    const std::string file = ReadFileBytes(TestData(name));
    TMemoryByteSource source(std::span(reinterpret_cast<const uint8_t*>(file.data()), file.size()));
    TJpgMarkers markers;
    ASSERT_TRUE(ReadJpgMarkers(source, 0, markers));
    VectorStream out;
    markers.WriteToStream(out);
    // The output has no SOI, so the comparison starts at byte 2 of the file and ends where the
    // reader stopped, after the scan header.
    EXPECT_EQ(ToString(out.bytes), file.substr(2, static_cast<size_t>(markers.EndPosition() - 2)));
  }
  // A payload too long for the length field is left out.
  TJpgMarkers markers;
  TJpgMarker* big = markers.Add();
  big->AppCode = 0xFFE1;
  // 65534 + 2 = 65536 does not fit into the 16-bit length field, while 65533 + 2 = 65535 just
  // does. Only the second segment is written, with its 4 bytes of marker and length.
  big->Data.assign(65534, 0);
  TJpgMarker* ok = markers.Add();
  ok->AppCode = 0xFFE2;
  ok->Data.assign(65533, 0);
  VectorStream out;
  markers.WriteToStream(out);
  EXPECT_EQ(out.bytes.size(), 65533u + 4);
}
