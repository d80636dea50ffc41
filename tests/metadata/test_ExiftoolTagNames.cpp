// Our Exif and GPS tag names against exiftool's for every such tag of the
// shared camera files. Where the dictionary deliberately keeps another name
// (or does not know the tag), the difference is listed below.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <tuple>
#include <vector>

#include "common/TestSupport.h"
#include "metadata/TagTables.h"

using namespace trovisk;
namespace fs = std::filesystem;

namespace {

struct NameDifference {
  bool gps;
  int number;
  const char* exiftool;
  const char* ours;  // empty: the dictionary has no row of that number
};

const NameDifference kDifferences[] = {
    {false, 1, "InteropIndex", "InteroperabilityIndex"},
    {false, 2, "InteropVersion", "InteroperabilityVersion"},
    {false, 254, "SubfileType", "NewSubfileType"},
    {false, 257, "ImageHeight", "ImageLength"},
    {false, 273, "JpgFromRawStart", "StripOffsets"},
    {false, 273, "PreviewImageStart", "StripOffsets"},
    {false, 279, "JpgFromRawLength", "StripByteCounts"},
    {false, 279, "PreviewImageLength", "StripByteCounts"},
    {false, 306, "ModifyDate", "DateTime"},
    {false, 513, "JpgFromRawStart", "JPEGInterchangeFormat"},
    {false, 513, "ThumbnailOffset", "JPEGInterchangeFormat"},
    {false, 514, "JpgFromRawLength", "JPEGInterchangeFormatLength"},
    {false, 514, "ThumbnailLength", "JPEGInterchangeFormatLength"},
    {false, 33422, "CFAPattern2", "CFAPattern"},
    {false, 34855, "ISO", "ISOSpeedRatings"},
    {false, 36868, "CreateDate", "DateTimeDigitized"},
    {false, 37380, "ExposureCompensation", "ExposureBiasValue"},
    {false, 37396, "SubjectArea", "SubjectLocation"},
    {false, 37398, "TIFF-EPStandardID", "TIFF/EPStandardID"},
    {false, 40093, "XPAuthor", "Author"},
    {false, 40960, "FlashpixVersion", "FlashPixVersion"},
    {false, 40963, "ExifImageHeight", "ExifImageLength"},
    {false, 41989, "FocalLengthIn35mmFormat", "FocalFilmLength"},
    {false, 42240, "Gamma", ""},
    {false, 50656, "CR2CFAPattern", ""},
    {false, 50752, "RawImageSegmentation", ""},
};

std::string OurName(bool gps, int number) {
  TTagEntry e;
  return FindTagEntry(gps ? GPSTagTable : ExifTagTable, number, e) ? std::string(e.Name) : std::string();
}

}  // namespace

TEST(ExiftoolTagNamesTest, ExifAndGpsNamesMatchExiftool) {
  ASSERT_TRUE(test::HaveTool("exiftool")) << "exiftool is missing (scripts/setup installs it)";
  std::vector<std::string> files;
  for (const char* folder : {"exiftool", "exif-samples/camera"})
    for (const auto& entry : fs::directory_iterator(test::TestData(folder)))
      if (entry.is_regular_file()) files.push_back(entry.path().string());
  std::sort(files.begin(), files.end());
  ASSERT_GT(files.size(), 30u);

  // One run for all files: exiftool is slow to start.
  std::vector<std::string> argv{"exiftool", "-a", "-G1", "-s", "-n", "-D"};
  argv.insert(argv.end(), files.begin(), files.end());
  const test::CommandResult run = test::RunCommand(argv);
  ASSERT_EQ(run.exitCode, 0);

  // "[Group]   number Name   : value"; "======== file" starts each file.
  const std::regex line(R"(^\[(IFD\d+|ExifIFD|GPS|InteropIFD|SubIFD\d*)\]\s+(\d+)\s+(\S+)\s*:.*)");
  std::istringstream in(run.output);
  std::string text, file;
  std::set<std::tuple<bool, int, std::string>> seenDifferences;
  int compared = 0, gpsCompared = 0;
  std::set<std::string> filesWithTags;
  while (std::getline(in, text)) {
    if (text.rfind("======== ", 0) == 0) {
      file = text.substr(9);
      continue;
    }
    std::smatch m;
    if (!std::regex_match(text, m, line)) continue;
    const std::string group = m[1];
    // The first directory of an RW2 file is the maker's raw directory with a
    // numbering of its own, not a TIFF/Exif directory.
    if (group == "IFD0" && fs::path(file).extension() == ".rw2") continue;
    const bool gps = group == "GPS";
    const int number = std::stoi(m[2]);
    const std::string exiftoolName = m[3];
    ++compared;
    gpsCompared += gps;
    filesWithTags.insert(fs::path(file).filename().string());
    const std::string ours = OurName(gps, number);
    if (ours == exiftoolName) continue;
    const auto listed = std::find_if(std::begin(kDifferences), std::end(kDifferences), [&](const NameDifference& d) {
      return d.gps == gps && d.number == number && exiftoolName == d.exiftool;
    });
    if (listed == std::end(kDifferences)) {
      ADD_FAILURE() << file << " [" << group << "] " << number << ": exiftool " << exiftoolName << ", ours "
                    << (ours.empty() ? "(none)" : ours);
      continue;
    }
    EXPECT_EQ(ours, listed->ours) << number;
    seenDifferences.insert({gps, number, exiftoolName});
  }
  EXPECT_GT(compared, 1000);
  EXPECT_GT(gpsCompared, 5);
  EXPECT_GT(filesWithTags.size(), 25u);
  // Every listed difference must still occur, so the list stays true.
  for (const NameDifference& d : kDifferences)
    EXPECT_TRUE(seenDifferences.count({d.gps, d.number, d.exiftool})) << "not seen: " << d.number << " " << d.exiftool;
}
