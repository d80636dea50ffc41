/*
 * Checks the tag tables as data and the functions that read them. A list of all the tables under
 * test drives the whole-table checks, while case lists pick single rows and compare what a lookup
 * by number or by name copies into a caller's entry. Table order matters throughout: where numbers
 * or names repeat, the earlier row is the one found, and the name lists follow the same order. The
 * last test runs the lookups and one formatter from several threads at once and expects the same
 * answers.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "metadata/TagTables.h"
#include "metadata/ValueFormatters.h"

using namespace trovisk;

namespace {

// Pairs a table with the row count it must have. The name serves only failure messages; the table
// is pointed to, not owned.
struct NamedTable {
  const char* name;
  const TTagTable* table;
  size_t rows;
};

// Row counts are written out by hand, so adding or removing a row means changing the number here.
// The Exif, GPS and IPTC counts are repeated in the name list test, and the formatter total
// further down also walks this array.
const NamedTable kTables[] = {
    {"ExifTagTable", &ExifTagTable, 304},
    {"GPSTagTable", &GPSTagTable, 31},
    {"IPTCTagTable", &IPTCTagTable, 32},
    {"NikonType1TagTable", &NikonType1TagTable, 11},
    {"NikonTagTable", &NikonTagTable, 56},
    {"OlympusTagTable", &OlympusTagTable, 39},
    {"MinoltaTagTable", &MinoltaTagTable, 45},
    {"CasioTagTable", &CasioTagTable, 26},
    {"FujiTagTable", &FujiTagTable, 18},
    {"CanonTagTable", &CanonTagTable, 18},
    {"SeikoTagTable", &SeikoTagTable, 12},
    {"SanyoTagTable", &SanyoTagTable, 6},
    {"CanonFocalTable", &CanonFocalTable, 4},
    {"CanonSettingsTable", &CanonSettingsTable, 27},
    {"CanonShotInfoTable", &CanonShotInfoTable, 15},
    {"CanonPanoramaTable", &CanonPanoramaTable, 2},
    {"CanonLensInfo1DTable", &CanonLensInfo1DTable, 6},
    {"CanonColorInfoTable", &CanonColorInfoTable, 1},
    {"CanonFileInfoTable", &CanonFileInfoTable, 2},
    {"MinoltaSettingsTable", &MinoltaSettingsTable, 49},
};

}  // namespace

// Fields that no table row fills in must stay zero or empty in every row. RecordNumber and MaxSize
// belong to IPTC rows alone, so a value in another table fails.
TEST(TagDictionaryTest, EveryTableHasItsRowsAndOnlyTheFieldsItUses) {
  for (const NamedTable& t : kTables) {
    const TTagTable& table = *t.table;
    EXPECT_EQ(table.size(), t.rows) << t.name;
    // The table is recognised by its address, so the name text can change without altering which
    // rules apply.
    const bool iptc = t.table == &IPTCTagTable;
    for (const TTagEntry& row : table) {
      SCOPED_TRACE(std::string(t.name) + " " + std::to_string(row.TagNumber) + " " + std::string(row.Name));
      EXPECT_FALSE(row.Name.empty());
      EXPECT_EQ(row.Kind, 0);
      EXPECT_EQ(row.ValueType, 0);
      EXPECT_EQ(row.RawPos, 0);
      EXPECT_TRUE(row.DataText.empty());
      EXPECT_TRUE(row.RawText.empty());
      if (iptc) {
        // The record number tells apart IPTC rows that share a tag number: 10 is Urgency and also
        // Subfile, which sits in record 8.
        EXPECT_TRUE(row.RecordNumber == 2 || row.RecordNumber == 8);
        EXPECT_GT(row.MaxSize, 0);
      } else {
        EXPECT_EQ(row.RecordNumber, 0);
        EXPECT_EQ(row.MaxSize, 0);
      }
    }
  }
}

// A number can occur in more than one row. IPTC 10 must give Urgency although Subfile has the same
// number, because Subfile is the last row. Expected texts are compared exactly as stored,
// separators and spelling included.
TEST(TagDictionaryTest, LooksUpByNumberFirstMatchWins) {
  struct Case {
    const TTagTable* table;
    int number;
    const char* name;
    const char* description;
    const char* codeList;
  } cases[] = {
      {&ExifTagTable, 41488, "FocalPlaneResolutionUnit", "", "1:None Specified,2:Inch,3:Centimeter"},
      {&ExifTagTable, 33723, "Skip", "IPTC/NAA", ""},
      {&ExifTagTable, 290, "GrayReponseUnit", "", ""},
      {&ExifTagTable, 32995, "Matteing", "", ""},
      {&ExifTagTable, 37439, "StoNits", "", ""},
      {&ExifTagTable, 61166, "JPGComment", "JPG Comment", ""},
      {&ExifTagTable, 0, "Unknown", "", ""},
      {&ExifTagTable, 271, "Make", "Camera Maker", ""},
      {&ExifTagTable, 274, "Orientation", "",
       "1:Normal,2:Normal Flipped,3:Rotated 180°,4:Rotated 180° Flipped,5:Counter Clockwise 90° Flipped,"
       "6:Counter Clockwise 90°,7:Clockwise 90° Flipped,8:Clockwise 90°"},
      {&ExifTagTable, 50725, "ReductionMatrix1", "DNG Reduction Matrix1 1", ""},
      {&IPTCTagTable, 10, "Urgency", "Rating/Urgency", ""},
      {&IPTCTagTable, 0, "SKIP", "Record Version", ""},
      {&GPSTagTable, 25, "GPSDestDistanceRef", "", "K:Kilometers,M:Miles,N:Nautic Miles"},
      {&NikonTagTable, 129, "Tone Composition", "", ""},
      {&NikonTagTable, 29, "SerialNumber", "Serial Number", ""},
      {&OlympusTagTable, 514, "Macro", "", "0=Normal,1:Macro;"},
      {&MinoltaTagTable, 136, "PreviewImageStart", "Preview Image Offset", ""},
      {&SeikoTagTable, 768, "??", "", ""},
      {&SeikoTagTable, 3840, "skip", "", ""},
      {&SanyoTagTable, 3840, "DataDump", "", ""},
      {&CanonTagTable, 10, "Color Info", "", ""},
      {&CanonSettingsTable, 16, "CanonISO", "ISO Setting", "0:Not used,15:auto,16:50,17:100,18:200,19:400,20:800;21:1600"},
      {&CanonLensInfo1DTable, 13, "LensType", "Exposure Time", ""},
      {&FujiTagTable, 4098, "WhiteBalance", "",
       "0:Auto,256:Daylight,512:Cloudy,768:DaylightColor-fluorescence,769:DaywhiteColor-fluorescence,"
       "770:White-fluorescence,1024:Incandenscense,3840:Custom white balance."},
      {&MinoltaSettingsTable, 42, "BWFilter", "B/W Filter", ""},
  };
  for (const Case& c : cases) {
    TTagEntry e;
    // Stops the test on a missing number, since the checks after it would read an entry the lookup
    // had not filled.
    ASSERT_TRUE(FindTagEntry(*c.table, c.number, e)) << c.number;
    EXPECT_EQ(e.Name, c.name) << c.number;
    EXPECT_EQ(e.Description, c.description) << c.number;
    // An empty code list in a case means it is not compared, whereas an empty description above
    // demands an empty one in the row.
    if (*c.codeList) {
      EXPECT_EQ(e.CodeList, c.codeList) << c.number;
    }
  }
  TTagEntry e;
  EXPECT_FALSE(FindTagEntry(ExifTagTable, 12345, e));
  EXPECT_FALSE(FindTagEntry(GPSTagTable, 31, e));
  // Numbers compare as 16-bit unsigned values.
  ASSERT_TRUE(FindTagEntry(ExifTagTable, 61166 - 65536, e));
  // 61166 - 65536 is -4370, whose low 16 bits are 61166 again. XMPExists has that number too, so
  // this also relies on JPGComment standing before it.
  EXPECT_EQ(e.Name, "JPGComment");
  ASSERT_TRUE(FindExifTagEntry(37385, e));
  EXPECT_EQ(e.Name, "Flash");
  ASSERT_TRUE(FindIPTCTagEntry(120, e));
  EXPECT_EQ(e.Name, "ImageCaption");
  EXPECT_EQ(e.MaxSize, 2000);
}

TEST(TagDictionaryTest, LooksUpByNameWithoutRegardToCase) {
  TTagEntry e;
  ASSERT_TRUE(FindTagEntryByName(ExifTagTable, "flash", e));
  EXPECT_EQ(e.TagNumber, 37385);
  // Duplicate names: the first row wins.
  ASSERT_TRUE(FindTagEntryByName(ExifTagTable, "FOCALPLANERESOLUTIONUNIT", e));
  // The later row of this name has number 41488 and can be reached by number only.
  EXPECT_EQ(e.TagNumber, 37392);
  ASSERT_TRUE(FindTagEntryByName(ExifTagTable, "tiff/epstandardid", e));
  EXPECT_EQ(e.TagNumber, 37398);
  ASSERT_TRUE(FindTagEntryByName(ExifTagTable, "XMPExists", e));
  // The reverse case: a lookup of 61166 by number stops at JPGComment, so this row is found only
  // by its name.
  EXPECT_EQ(e.TagNumber, 61166);
  EXPECT_EQ(e.Description, "Extensible Metadata (XMP) Exists?");
  ASSERT_TRUE(FindTagEntryByName(IPTCTagTable, "subfile", e));
  EXPECT_EQ(e.TagNumber, 10);
  EXPECT_EQ(e.RecordNumber, 8);
  EXPECT_EQ(e.MaxSize, 2);
  ASSERT_TRUE(FindTagEntryByName(OlympusTagTable, "camerasettings", e));
  EXPECT_EQ(e.TagNumber, 1);
  ASSERT_TRUE(FindTagEntryByName(MinoltaSettingsTable, "MinoltaModel", e));
  EXPECT_EQ(e.TagNumber, 37);
  ASSERT_TRUE(FindTagEntryByName(NikonTagTable, "saturation", e));
  EXPECT_EQ(e.TagNumber, 148);
  // Names are matched as stored: the corrected spelling is not there.
  EXPECT_FALSE(FindTagEntryByName(ExifTagTable, "GrayResponseUnit", e));
  // The whole name has to match; a leading part of "Flash" is not enough.
  EXPECT_FALSE(FindTagEntryByName(ExifTagTable, "flas", e));
}

TEST(TagDictionaryTest, NameListsKeepTableOrderAndDuplicates) {
  std::vector<std::string> names{"already there"};
  GetExifTagNames(&names);
  // Names are appended and the list is not cleared first: 1 entry already there plus 304 rows
  // makes 305. The indexed checks below depend on this size.
  ASSERT_EQ(names.size(), 305u);
  EXPECT_EQ(names[1], "InteroperabilityIndex");
  EXPECT_EQ(names.back(), "Unknown");
  // Both rows of a repeated name are listed, so an entry's position still corresponds to its row
  // in the table.
  for (const char* duplicate : {"FlashEnergy", "FocalPlaneResolutionUnit", "SensingMethod", "CFAPattern"})
    EXPECT_EQ(std::count(names.begin(), names.end(), duplicate), 2) << duplicate;
  EXPECT_EQ(std::count(names.begin(), names.end(), "Keywords"), 1);

  std::vector<std::string> gps, iptc;
  GetGPSTagNames(&gps);
  GetIPTCTagNames(&iptc);
  ASSERT_EQ(gps.size(), 31u);
  EXPECT_EQ(gps.front(), "GPSVersionID");
  EXPECT_EQ(gps.back(), "GPSDifferential");
  ASSERT_EQ(iptc.size(), 32u);
  // Rows named as skip entries are listed like the others; leaving them out is up to the caller,
  // who can test names with IsSkipName.
  EXPECT_EQ(iptc.front(), "SKIP");
  EXPECT_EQ(iptc.back(), "Subfile");
  GetExifTagNames(nullptr);  // no list, nothing to do
  EXPECT_TRUE(IsSkipName("SKIP") && IsSkipName("skip") && IsSkipName("Skip") && !IsSkipName("Skipped"));
}

// Each case expects either a formatter or a pattern, with the other one null or empty. Formatters
// are compared as pointers and none is called here.
TEST(TagDictionaryTest, RowsNameTheirFormattersAndPatterns) {
  struct Case {
    const TTagTable* table;
    int number;
    TTagFormatter formatter;
    const char* pattern;
  } cases[] = {
      {&ExifTagTable, 330, FormatYesNo, ""},
      {&ExifTagTable, 37121, FormatComponentsConfiguration, ""},
      {&ExifTagTable, 37377, FormatShutterSpeed, ""},
      {&ExifTagTable, 37510, FormatUserComment, ""},
      {&ExifTagTable, 40095, FormatXPText, ""},
      {&ExifTagTable, 50736, FormatLensRange, ""},
      {&ExifTagTable, 50740, FormatDNGPrivateData, ""},
      {&ExifTagTable, 33434, FormatExposureTime, ""},
      {&ExifTagTable, 33437, nullptr, "F%0.1f"},
      {&ExifTagTable, 37380, FormatExposureBias, ""},
      {&ExifTagTable, 41989, nullptr, "%5.2f mm"},
      {&GPSTagTable, 0, FormatGPSVersion, ""},
      {&GPSTagTable, 22, FormatGPSCoordinate, ""},
      {&GPSTagTable, 7, FormatGPSTime, ""},
      {&NikonTagTable, 132, FormatLensRange, ""},
      {&NikonTagTable, 141, FormatNikonColorMode, ""},
      {&NikonTagTable, 152, FormatNothing, ""},
      {&OlympusTagTable, 3, FormatMinoltaSettings, ""},
      {&MinoltaTagTable, 1, FormatMinoltaSettings, ""},
      {&CanonTagTable, 1, FormatCanonSettings, ""},
      {&CanonTagTable, 2, FormatCanonFocal, ""},
      {&CanonTagTable, 4, FormatCanonShotInfo, ""},
      {&CanonTagTable, 5, FormatCanonPanorama, ""},
      {&CanonTagTable, 10, FormatCanonColorInfo, ""},
      {&CanonTagTable, 13, FormatCanonLensInfo1D, ""},
      {&CanonTagTable, 147, FormatCanonFileInfo, ""},
      {&CanonSettingsTable, 23, nullptr, "%0.0f"},
      {&CanonColorInfoTable, 9, nullptr, "%dK"},
  };
  for (const Case& c : cases) {
    TTagEntry e;
    ASSERT_TRUE(FindTagEntry(*c.table, c.number, e)) << c.number;
    EXPECT_EQ(e.Formatter, c.formatter) << c.number;
    EXPECT_EQ(e.FormatPattern, c.pattern) << c.number;
  }
  int formatters = 0;
  for (const NamedTable& t : kTables)
    for (const TTagEntry& row : *t.table) formatters += row.Formatter != nullptr;
  // The sum is 39 over all the tables. Giving a formatter to a row, or taking one away, changes
  // the total even when that row is not among the cases above.
  EXPECT_EQ(formatters, 19 + 6 + 3 + 2 + 2 + 7);
}

TEST(TagDictionaryTest, ConcurrentLookupsAgree) {
  // Threads only count mismatches here, and the single assertion runs after they have ended. With
  // 4 threads, 500 rounds and 4 checks a round, the count can reach 8000.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t) {
    // The thread number is captured by value because the loop goes on changing it while the thread
    // runs.
    threads.emplace_back([&wrong, t] {
      for (int i = 0; i < 500; ++i) {
        TTagEntry e;
        if (!FindTagEntry(ExifTagTable, 37385, e) || e.Name != "Flash") ++wrong;
        if (!FindTagEntryByName(CanonSettingsTable, "lenstype", e) || e.TagNumber != 22) ++wrong;
        std::vector<std::string> names;
        GetGPSTagNames(&names);
        if (names.size() != 31) ++wrong;
        // Every thread formats its own input, so text mixed up between threads would show as a
        // mismatch. Thread 2 passes "2,50" and expects Zoom with length 50; thread 3 passes a type
        // without a name and expects the bare number 3.
        if (FormatCanonFocal(std::to_string(t) + ",50") != "INLINE;\"Focal Type = " +
                                                          std::string(t == 0 ? "Normal" : t == 1 ? "Fixed" : t == 2 ? "Zoom" : "3") +
                                                          "\",\"Focal Length = 50\"")
          ++wrong;
      }
    });
  }
  // Joining must come before the count is read, and before the vector goes away, as destroying a
  // thread that is still joinable ends the program.
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}
