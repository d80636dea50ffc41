// Redating copies of camera JPEGs: exiftool reads the new date in the Exif
// dates chosen, in XMP-photoshop and in the IPTC date and time created, finds
// every other value as it was and no new warning; a failed write leaves the
// file byte for byte.
#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "ModelTestSupport.h"
#include "common/ExiftoolReading.h"
#include "common/TestSupport.h"
#include "foundation/omPublicDates.h"
#include "macro/uMacroParserTexts.h"
#include "metadata/ValueFormatters.h"
#include "metadata/uztTif.h"
#include "model/uWallSchedImageItem.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

struct RedateStarted {
  test::StartedModelUnit unit;
  test::ScopedDefinitionModel definitions;
  RedateStarted() {
    test::GuiApp();
    BuildXmpDefinitionModel(false);
  }
};

std::string Quoted(const std::string& Text) { return "\"" + Text + "\""; }

// exiftool's text of a date with -n: "yyyy:mm:dd hh:nn:ss".
std::string ExifDate(double Date) { return DateTimeToExifText(Date); }

fs::path RedateCopyOf(const test::TempDir& Dir, const std::string& Source, const std::string& Name,
                const std::vector<std::string>& Edits = {}) {
  const fs::path file = Dir / Name;
  fs::copy_file(test::TestData(Source), file);
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  if (!Edits.empty()) {
    std::vector<std::string> argv{"exiftool", "-q", "-overwrite_original"};
    argv.insert(argv.end(), Edits.begin(), Edits.end());
    argv.push_back(file.string());
    EXPECT_EQ(test::RunCommand(argv).exitCode, 0);
  }
  return file;
}

TEST(ImageItemRedate, DatesGoWhereChosenAndNothingElseChanges) {
  RedateStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  const double date = EncodeDate(2021, 7, 8) + EncodeTime(9, 10, 11, 0);
  const double original = EncodeDate(2001, 5, 19) + EncodeTime(18, 36, 41, 0);
  const std::vector<std::string> timed{"-IPTC:TimeCreated=10:20:30+01:00"};
  struct Case {
    const char* Source;
    std::vector<std::string> Edits;
    TDateTimeEditTypes Kinds;
    double Taken;  // the date taken after the redate
  };
  const Case cases[] = {
      {"exiftool/ExifTool.jpg", {}, {dteBase, dteOriginal, dteDigitized}, date},
      {"exiftool/ExifTool.jpg", {}, {dteOriginal}, date},
      {"exiftool/ExifTool.jpg", {}, {dteBase}, original},  // the original date still counts
      {"exiftool/IPTC.jpg", timed, {dteBase, dteOriginal}, date},
      {"exiftool/IPTC.jpg", timed, {dteDigitized}, date},
  };
  int index = 0;
  for (const Case& c : cases) {
    const fs::path file = RedateCopyOf(dir, c.Source, "redate" + std::to_string(index++) + ".jpg", c.Edits);
    const test::TExiftoolReading before = test::ReadWithExiftool({file})[file.string()];
    auto item = Make<TImageItem>();
    item->SetFileName(file.string());
    int redated = 0;
    SetImageEventHandler([&](const std::string& Event, TImageItem&) { redated += Event == OnImageRedated; });
    ASSERT_TRUE(item->Redate(c.Kinds, date)) << file;
    SetImageEventHandler(nullptr);
    EXPECT_EQ(redated, 1);
    EXPECT_EQ(item->GetCleanExifPhotoDate(), date);
    const test::TExiftoolReading after = test::ReadWithExiftool({file})[file.string()];

    const std::string iso = DateTimeToISO8601(c.Taken);
    const std::string zone = iso.substr(iso.size() - 6);
    std::map<std::string, std::string> expected;  // key -> value exiftool gives
    if (c.Kinds.Has(dteBase)) expected["IFD0:ModifyDate#1"] = Quoted(ExifDate(date));
    if (c.Kinds.Has(dteOriginal)) expected["ExifIFD:DateTimeOriginal#1"] = Quoted(ExifDate(date));
    if (c.Kinds.Has(dteDigitized)) expected["ExifIFD:CreateDate#1"] = Quoted(ExifDate(date));
    expected["XMP-photoshop:DateCreated#1"] = Quoted(ExifDate(c.Taken) + zone);
    expected["IPTC:DateCreated#1"] = Quoted(ExifDate(c.Taken).substr(0, 10));
    if (before.count("IPTC:TimeCreated#1"))
      expected["IPTC:TimeCreated#1"] = Quoted(ExifDate(c.Taken).substr(11) + zone);
    for (const auto& [key, value] : expected) {
      ASSERT_TRUE(after.count(key)) << file << " " << key;
      EXPECT_EQ(after.at(key).Value, value) << file << " " << key;
    }
    EXPECT_FALSE(after.count("IPTC:TimeCreated#1") && !before.count("IPTC:TimeCreated#1")) << "no IPTC added";

    // Every other value is as it was. Aside: what any rewrite marks (the
    // file's facts, the software, the XMP toolkit), places in the file
    // (offsets), the packet's about text (the packet writer writes it empty),
    // and a thumbnail directory without a thumbnail (the metadata writer
    // drops it).
    const std::set<std::string> changing{"System", "File", "Composite", "ExifTool"};
    const bool emptyThumbnail = before.count("IFD1:ThumbnailLength#1") && before.at("IFD1:ThumbnailLength#1").Value == "0";
    auto place = [](const std::string& Name) {
      for (const char* tail : {"Offset", "Start"})
        if (Name.size() > strlen(tail) && Name.compare(Name.size() - strlen(tail), strlen(tail), tail) == 0) return true;
      return false;
    };
    for (const auto& [key, tag] : before) {
      const std::string group = test::ExiftoolGroup(key);
      if (changing.count(group) || expected.count(key) || key == "IFD0:Software#1" || key == "XMP-x:XMPToolkit#1" ||
          key == "XMP-rdf:About#1" || (emptyThumbnail && group == "IFD1") || place(test::ExiftoolName(key)))
        continue;
      if (!after.count(key)) {
        ADD_FAILURE() << file << " lost " << key;
        continue;
      }
      EXPECT_EQ(after.at(key).Value, tag.Value) << file << " " << key;
    }
    for (const std::string& warning : test::ExiftoolWarnings(after))
      EXPECT_TRUE(test::ExiftoolWarnings(before).count(warning)) << file << ": " << warning;
  }
}

TEST(ImageItemRedate, FailuresLeaveTheFileAlone) {
  RedateStarted started;
  test::TempDir dir;
  const double date = EncodeDate(2021, 7, 8) + EncodeTime(9, 10, 11, 0);
  const fs::path file = RedateCopyOf(dir, "exiftool/ExifTool.jpg", "kept.jpg");
  const std::string bytes = test::ReadFileBytes(file);
  auto item = Make<TImageItem>();
  item->SetFileName(file.string());
  for (const char* stage : {"open", "write", "fsync", "rename"}) {
    TTif::SetSaveFault([stage](std::string_view s) { return s != stage; });
    EXPECT_FALSE(item->Redate({dteBase, dteOriginal}, date)) << stage;
    TTif::SetSaveFault({});
    EXPECT_EQ(test::ReadFileBytes(file), bytes) << stage;
  }
  // Nothing chosen, or a kind whose metadata are not written: false.
  EXPECT_FALSE(item->Redate({}, date));
  const fs::path png = RedateCopyOf(dir, "exiftool/PNG.png", "plain.png");
  auto other = Make<TImageItem>();
  other->SetFileName(png.string());
  EXPECT_FALSE(other->Redate({dteBase}, date));
  EXPECT_EQ(test::ReadFileBytes(file), bytes);
}

}  // namespace
}  // namespace trovisk
