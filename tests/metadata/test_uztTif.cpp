// The TIFF reading of the metadata document against exiv2's reading of real
// camera files, and the document's load rules (cache, sidecar, missing files).

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

struct ExivTag {
  int number = 0;
  std::string group, type;
  int64_t count = 0;
  std::string value;
};

std::string TrimRight(std::string s) {
  while (!s.empty() && (s.back() == ' ' || s.back() == '\n' || s.back() == '\r' || s.back() == '\t')) s.pop_back();
  return s;
}

// One run of `exiv2 -pv FILE`, parsed.
std::vector<ExivTag> ReadExiv2(const fs::path& file) {
  CommandResult r = RunCommand({"exiv2", "-pv", file.string()});
  std::vector<ExivTag> tags;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    if (line.rfind("0x", 0) != 0) continue;
    std::istringstream fields(line);
    ExivTag t;
    std::string hex, name;
    fields >> hex >> t.group >> name >> t.type >> t.count;
    t.number = std::stoi(hex, nullptr, 16);
    std::string rest;
    std::getline(fields, rest);
    const size_t first = rest.find_first_not_of(' ');
    t.value = TrimRight(first == std::string::npos ? std::string() : rest.substr(first));
    tags.push_back(t);
  }
  return tags;
}

int FormatOfExivType(const std::string& type) {
  static const std::map<std::string, int> types = {
      {"Byte", 1},       {"Ascii", 2}, {"Short", 3},  {"Long", 4},   {"Rational", 5}, {"SByte", 6},  {"Undefined", 7},
      {"SShort", 8},     {"SLong", 9}, {"SRational", 10}, {"Float", 11}, {"Double", 12}, {"Ifd", 13}};
  auto it = types.find(type);
  return it == types.end() ? -1 : it->second;
}

// The directory of the document that exiv2 calls Group; none for the groups
// that belong to other readers (maker notes).
const TTifIFD* DirectoryOfGroup(const TTif& tif, const std::string& group) {
  if (group == "Photo") return tif.ExifIFD.get();
  if (group == "Iop") return tif.ExifInterIFD.get();
  if (group == "GPSInfo") return tif.GPSIFD.get();
  auto chain = [&](int i) { return i < tif.IFDs->Count() ? tif.IFDs->GetItem(i) : nullptr; };
  if (group == "Image") return chain(0);
  if (group == "Thumbnail") return chain(1);
  if (group.rfind("Image", 0) == 0 && group.size() == 6 && std::isdigit(static_cast<unsigned char>(group[5])))
    return chain(group[5] - '0');
  if (group.rfind("SubImage", 0) == 0) {
    const int n = std::stoi(group.substr(8));
    const TTifIFD* ifd0 = chain(0);
    return ifd0 && n - 1 < ifd0->SubIFDs->Count() ? ifd0->SubIFDs->GetItem(n - 1) : nullptr;
  }
  return nullptr;
}

bool OwnGroup(const std::string& group) {
  return group == "Photo" || group == "Iop" || group == "GPSInfo" || group == "Image" || group == "Thumbnail" ||
         (group.rfind("Image", 0) == 0 && group.size() == 6) || group.rfind("SubImage", 0) == 0;
}

// Our value in exiv2's form: components separated by blanks, rationals as n/d.
// Blobs keep the bytes of the file, so their numbers read in its byte order.
std::string ValueAsExiv(const TTifTag& tag, TTifByteOrder order) {
  const auto& b = tag.Data.Bytes();
  const bool fileOrder = IsTifBlobTag(tag.TagNumber) && order == tboMotorola;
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
      for (size_t i = 0; i + 2 <= size; i += 2) add(std::to_string(le(i, 2)));
      return out;
    case tdfSignedShort:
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

void ExpectSameAsExiv2(const std::string& relative) {
  SCOPED_TRACE(relative);
  const fs::path file = TestData(relative);
  ASSERT_TRUE(HaveTool("exiv2"));
  const std::vector<ExivTag> reference = ReadExiv2(file);
  ASSERT_FALSE(reference.empty());

  TTif tif;
  tif.FileName = file.string();
  tif.UseCache = false;
  ASSERT_TRUE(tif.LoadMetadata(false, false));

  std::map<const TTifIFD*, std::vector<const ExivTag*>> expected;
  std::map<const TTifIFD*, std::string> groupOf;
  for (const ExivTag& t : reference) {
    if (!OwnGroup(t.group)) continue;
    const TTifIFD* ifd = DirectoryOfGroup(tif, t.group);
    ASSERT_NE(ifd, nullptr) << "no directory for group " << t.group;
    expected[ifd].push_back(&t);
    groupOf[ifd] = t.group;
  }
  int compared = 0;
  for (auto& [ifd, list] : expected) {
    SCOPED_TRACE(groupOf[ifd]);
    std::stable_sort(list.begin(), list.end(), [](const ExivTag* a, const ExivTag* b) { return a->number < b->number; });
    // exiv2 leaves out a few private tags of some directories (the CR2 ones);
    // only tags the dictionary does not know may be ours alone.
    std::set<int> listed;
    for (const ExivTag* e : list) listed.insert(e->number);
    std::vector<const TTifTag*> ours;
    for (int i = 0; i < ifd->Tags.Count(); ++i) {
      const TTifTag* t = ifd->Tags[i];
      TTagEntry entry;
      if (!listed.count(t->TagNumber) && !FindExifTagEntry(t->TagNumber, entry)) continue;
      ours.push_back(t);
    }
    std::stable_sort(ours.begin(), ours.end(), [](const TTifTag* a, const TTifTag* b) { return a->TagNumber < b->TagNumber; });
    ASSERT_EQ(ours.size(), list.size());
    for (size_t i = 0; i < ours.size(); ++i) {
      const ExivTag& e = *list[i];
      const TTifTag& t = *ours[i];
      SCOPED_TRACE("tag " + std::to_string(e.number));
      EXPECT_EQ(t.TagNumber, e.number);
      EXPECT_EQ(t.Components, e.count);
      if (e.number == 37510 || e.number == 305) {
        // These two are always read as text, whatever type the file gives.
        EXPECT_EQ(t.DataFormat, tdfAsciiString);
        if (e.number == 37510 && e.value.rfind("charset=", 0) == 0) {
          std::string text(t.Data.Bytes().begin() + std::min<size_t>(8, t.Data.Bytes().size()), t.Data.Bytes().end());
          text.erase(std::remove(text.begin(), text.end(), '\0'), text.end());
          const size_t blank = e.value.find(' ');
          EXPECT_EQ(TrimRight(text), blank == std::string::npos ? std::string() : TrimRight(e.value.substr(blank + 1)));
          ++compared;
          continue;
        }
      } else {
        EXPECT_EQ(static_cast<int>(t.DataFormat), FormatOfExivType(e.type));
      }
      if (!t.DataFileName.empty()) continue;  // left in the file by design
      EXPECT_EQ(ValueAsExiv(t, tif.ByteOrder), e.value);
      ++compared;
    }
  }
  EXPECT_GT(compared, 10);
}

class TifFiles : public ::testing::TestWithParam<const char*> {};

TEST_P(TifFiles, EveryTagEqualsExiv2Reading) { ExpectSameAsExiv2(GetParam()); }

INSTANTIATE_TEST_SUITE_P(Camera, TifFiles,
                         ::testing::Values("exiftool/ExifTool.tif", "exiftool/DNG.dng", "exiftool/Nikon.nef",
                                           "exiftool/CanonRaw.cr2", "exiftool/Minolta.mrw"));

}  // namespace
