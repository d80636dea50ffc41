// What an image item's save carries of its source's metadata: every camera
// JPEG of the shared test pictures (those over 1600 pixels resized to 1600,
// as the main window saves them) saved at 300, 100 and 30 KB by
// SaveGraphicToFile and by SaveImageAs. Each result is at most the target,
// decodes with djpeg, and exiftool reads every value of the source in it but
// for those the save changes on purpose, with no new warning. The keep
// switches drop what they name; damaged metadata still give the picture.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <iostream>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ExiftoolReading.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"
#include "metadata/TargetSizeSave.h"
#include "metadata/uztTif.h"
#include "model/ModelTestSupport.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::TExiftoolReading;
using test::TExiftoolValue;

struct Started {
  test::ScopedHome home;
  Started() {
    test::GuiApp();
    StartPublicUnit();
    InitModelUnit();
  }
  ~Started() {
    DoneModelUnit();
    EndPublicUnit();
  }
};

bool Begins(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }
bool Has(const std::string& Text, const char* Part) { return Text.find(Part) != std::string::npos; }

// The picture of a file, its longest side at most 1600 pixels.
std::unique_ptr<TJpegGraphic> PictureOf(const fs::path& File) {
  auto picture = std::make_unique<TJpegGraphic>();
  try {
    picture->LoadFromFile(File.string());
  } catch (const std::exception&) {
  }
  if (picture->Empty()) {
    // What a damaged file gives the loading: a picture of its own.
    picture->NewImage(100, 100, ifTrueColor, nullptr, 0, 0);
    picture->Fill(0x808080);
  }
  const int w = picture->Width(), h = picture->Height();
  if (std::max(w, h) > 1600) {
    TResizeTransform resize;
    resize.Width = w >= h ? 1600 : static_cast<int>(int64_t{w} * 1600 / h);
    resize.Height = w >= h ? static_cast<int>(int64_t{h} * 1600 / w) : 1600;
    resize.Interpolated = true;
    resize.Filter = ifLanczos3;
    resize.Apply(picture.get());
  }
  return picture;
}

// The tags the target-size save drops from a source's metadata at Target
// (those over 2048 bytes, when the block takes more than a fifth), as
// exiftool's directory name and the tag number.
std::set<std::pair<std::string, std::string>> DroppedTags(const fs::path& Source, uint32_t Target) {
  std::set<std::pair<std::string, std::string>> dropped;
  TTif tif;
  tif.FileName = Source.string();
  tif.UseCache = false;
  tif.LoadMetadata(true, false);
  if (MeasureMetadataBlock(tif) <= Target / 5) return dropped;
  auto collect = [&](const TTifIFD& Directory, const std::string& Name) {
    for (int i = 0; i < Directory.Tags.Count(); ++i)
      if (Directory.Tags[i]->ValueSize() > static_cast<int64_t>(TargetSizeLargeTagLimit))
        dropped.insert({Name, std::to_string(Directory.Tags[i]->TagNumber)});
  };
  for (int i = 0; i < tif.IFDs->Count(); ++i) collect(*tif.IFDs->GetItem(i), "IFD" + std::to_string(i));
  collect(*tif.Exif(), "ExifIFD");
  collect(*tif.ExifInterIFD, "InteropIFD");
  collect(*tif.MakerNotes(), "MakerNotes");
  collect(*tif.GPS(), "GPS");
  collect(*tif.IPTC(), "IPTC");
  return dropped;
}

// Whether a group lives in what a new JPEG carries of its source: the
// metadata document's Exif, IPTC and other Photoshop resources, the ICC
// profile and XMP. The other segments belong to the source's old encoding.
bool InDocument(const TExiftoolReading& Before, const std::string& Group) {
  static const char* const document[] = {"JPEG-APP1-", "JPEG-APP13-Photoshop", "JPEG-APP2-ICC_Profile", "XMP"};
  bool placed = false;
  for (const auto& [key, tag] : Before) {
    if (test::ExiftoolGroup(key) != Group || tag.Path.empty()) continue;
    placed = true;
    if (std::any_of(std::begin(document), std::end(document), [&](const char* p) { return Begins(tag.Path, p); }))
      return true;
  }
  return !placed;
}

enum class TWay { GraphicToFile, ImageAs };
const char* const kWayNames[] = {"SaveGraphicToFile", "SaveImageAs"};

struct TSave {
  fs::path Source;
  TWay Way;
  uint32_t Target;
  fs::path Written;
  std::string Error;
  std::set<std::pair<std::string, std::string>> Dropped;
};

// What a save changes on purpose, and what exiftool reports of the file
// itself rather than of its metadata.
bool Exempt(const TSave& Save, const TExiftoolReading& Before, const std::string& Key, const TExiftoolValue& Tag) {
  const std::string group = test::ExiftoolGroup(Key), name = test::ExiftoolName(Key);
  if (group == "ExifTool" || group == "System" || group == "File" || group == "Composite") return true;
  if (!InDocument(Before, group)) return true;
  // Every save names the program; the new picture has its own size and the
  // resolution of the picture saved.
  if (group == "IFD0" && (name == "Software" || name == "ImageWidth" || name == "ImageHeight" ||
                          name == "XResolution" || name == "YResolution" || name == "ResolutionUnit"))
    return true;
  if (group == "ExifIFD" && (name == "ExifImageWidth" || name == "ExifImageHeight")) return true;
  static const std::set<std::string> positions = {"ThumbnailOffset", "PreviewImageStart", "JpgFromRawStart",
                                                  "OtherImageStart", "MPImageStart"};
  if (positions.count(name)) return true;
  // An IFD1 whose thumbnail cannot be read (exiftool finds none either) goes.
  if (group == "IFD1" && !Before.count("IFD1:ThumbnailImage#1")) return true;
  // The saved item's thumbnail is made anew from the picture.
  if (Save.Way == TWay::ImageAs && group == "IFD1" && (name == "ThumbnailImage" || name == "ThumbnailLength"))
    return true;
  // Previews a maker note points at outside its own data: the new file has none.
  if ((group == "Pentax" || group == "Olympus") && name == "PreviewImage") return true;
  // Tags too large for the target's budget.
  for (const auto& [directory, number] : Save.Dropped) {
    if (directory == "MakerNotes" && Has(Tag.Path, "MakerNotes")) return true;
    if (directory == "ExifIFD" && number == "37500" && Has(Tag.Path, "MakerNotes")) return true;
    if (Tag.Id == number && (Tag.Path.size() >= directory.size() &&
                             Tag.Path.compare(Tag.Path.size() - directory.size(), directory.size(), directory) == 0))
      return true;
    if (directory == "IPTC" && group == "IPTC" && Tag.Id == number) return true;
  }
  return false;
}

bool ExemptWarning(const std::string& Warning) {
  // The size tags of a new JPEG are written on purpose.
  if (Has(Warning, "IFD0 tag 0x010") && (Has(Warning, "ImageWidth") || Has(Warning, "ImageHeight"))) return true;
  // The trailer preview a maker note still points at.
  return Has(Warning, "PreviewImageStart is past end of file") || Has(Warning, "Error reading PreviewImage");
}

std::set<std::string> Warnings(const TExiftoolReading& Reading) {
  std::set<std::string> w;
  for (const auto& [key, tag] : Reading)
    if (test::ExiftoolGroup(key) == "ExifTool" && test::ExiftoolName(key) == "Warning") {
      std::string text = tag.Value;
      if (const size_t minor = text.find("[minor] "); minor != std::string::npos) text.erase(minor, 8);
      w.insert(text);
    }
  return w;
}

std::set<std::string> Groups(const TExiftoolReading& Reading) {
  std::set<std::string> groups;
  for (const auto& [key, tag] : Reading)
    if (!tag.Path.empty()) groups.insert(test::ExiftoolGroup(key));
  return groups;
}

std::vector<fs::path> CameraJpegs(const std::map<std::string, TExiftoolReading>& Readings,
                                  const std::vector<fs::path>& Candidates) {
  std::vector<fs::path> files;
  for (const fs::path& f : Candidates)
    if (Readings.count(f.string()) && Readings.at(f.string()).count("IFD0:Make#1")) files.push_back(f);
  return files;
}

}  // namespace

#if !defined(TROVISK_SANITIZE_THREAD)
// Under the thread sanitizer the table would take many minutes; the saves
// hold no threads of their own beyond the target-size search's.
TEST(ImageItemSaveMetadata, CameraJpegsAtEachTargetKeepTheirValues) {
  Started started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  ASSERT_TRUE(test::HaveTool("djpeg"));
  std::vector<fs::path> candidates;
  for (const auto& entry : fs::recursive_directory_iterator(test::TestData()))
    if (entry.is_regular_file() && entry.path().parent_path().filename() != "invalid" &&
        entry.path().filename() != "corrupted.jpg") {
      const std::string ext = LowerFileExtension(entry.path().string());
      if (ext == ".jpg" || ext == ".jpeg") candidates.push_back(entry.path());
    }
  std::sort(candidates.begin(), candidates.end());
  const std::map<std::string, TExiftoolReading> sources = test::ReadWithExiftool(candidates);
  const std::vector<fs::path> files = CameraJpegs(sources, candidates);
  ASSERT_GE(files.size(), 20u) << "the camera JPEGs of the shared test pictures";
  ASSERT_TRUE(std::count(files.begin(), files.end(), test::TestData("exif-samples/large/phone_4032x3024.jpg")));

  test::TempDir dir;
  std::vector<TSave> saves;
  int index = 0;
  for (const fs::path& source : files) {
    const std::unique_ptr<TJpegGraphic> picture = PictureOf(source);
    for (uint32_t kb : {300u, 100u, 30u})
      for (TWay way : {TWay::GraphicToFile, TWay::ImageAs}) {
        TSave save{source, way, kb * 1024, dir / (std::to_string(index++) + "_" + source.stem().string() + ".jpg"),
                   {}, DroppedTags(source, kb * 1024)};
        try {
          TImageItem item;
          bool saved = false;
          if (way == TWay::GraphicToFile) {
            saved = item.SaveGraphicToFile(*picture, source.string(), save.Written.string(), true, true, -1,
                                           save.Target, 3, false, tcLZW);
          } else {
            item.SetFileName(save.Written.string());
            auto copy = std::make_unique<TJpegGraphic>();
            copy->Assign(picture.get());
            item.SetPicture(std::move(copy));
            saved = item.SaveImageAs(source.string(), "", -1, save.Target, true, true, false, tcLZW);
          }
          if (!saved) save.Error = "not saved";
        } catch (const std::exception& e) {
          save.Error = e.what();
        }
        saves.push_back(save);
      }
  }
  std::vector<fs::path> written;
  for (const TSave& s : saves)
    if (s.Error.empty()) written.push_back(s.Written);
  const std::map<std::string, TExiftoolReading> results = test::ReadWithExiftool(written);

  for (const TSave& save : saves) {
    SCOPED_TRACE(save.Source.lexically_relative(test::TestData()).string() + " by " +
                 kWayNames[static_cast<int>(save.Way)] + " at " + std::to_string(save.Target / 1024) + " KB");
    ASSERT_TRUE(save.Error.empty()) << save.Error;
    EXPECT_LE(fs::file_size(save.Written), save.Target);
    EXPECT_EQ(test::RunCommand({"djpeg", "-outfile", "/dev/null", save.Written.string()}).exitCode, 0);
    const TExiftoolReading& before = sources.at(save.Source.string());
    ASSERT_TRUE(results.count(save.Written.string()));
    const TExiftoolReading& after = results.at(save.Written.string());
    int compared = 0;
    for (const auto& [key, tag] : before) {
      if (Exempt(save, before, key, tag)) continue;
      ++compared;
      const auto it = after.find(key);
      if (it == after.end())
        ADD_FAILURE() << key << " lost (was " << tag.Value.substr(0, 120) << ")";
      else if (it->second.Value != tag.Value)
        ADD_FAILURE() << key << " is " << it->second.Value.substr(0, 120) << ", was " << tag.Value.substr(0, 120);
    }
    const std::set<std::string> warnedBefore = Warnings(before);
    for (const std::string& w : Warnings(after))
      if (!warnedBefore.count(w) && !ExemptWarning(w)) ADD_FAILURE() << "new warning " << w;
    if (save.Way == TWay::GraphicToFile && save.Target == 300 * 1024)
      std::cout << "compared " << compared << " values of " << save.Source.filename().string() << "\n";
  }
}
#endif

TEST(ImageItemSaveMetadata, KeepSwitchesDropWhatTheyName) {
  Started started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  // GPS.jpg gets IPTC and XMP of its own, so every kind is there to drop.
  const fs::path gps = dir / "gps_source.jpg";
  fs::copy_file(test::TestData("exiftool/GPS.jpg"), gps);
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=harbour",
                              "-XMP-dc:Subject=harbour", gps.string()})
                .exitCode,
            0);
  struct Case {
    const char* name;
    fs::path source;
    bool keepExif, keepIPTC;
    std::vector<std::string> kept, dropped;  // exiftool groups
  } cases[] = {
      {"everything kept", gps, true, true, {"IFD0", "ExifIFD", "GPS", "IPTC", "XMP-dc"}, {}},
      {"no Exif: no GPS either", gps, false, true, {"IPTC", "XMP-dc"}, {"ExifIFD", "GPS"}},
      {"no IPTC: no XMP either", gps, true, false, {"ExifIFD", "GPS"}, {"IPTC", "XMP-dc"}},
      {"nothing kept", gps, false, false, {}, {"IFD0", "ExifIFD", "GPS", "IPTC", "XMP-dc"}},
      {"a camera's maker note goes with the Exif", test::TestData("exiftool/Canon.jpg"), false, true, {},
       {"ExifIFD", "Canon", "IFD1"}},
      {"IPTC of its own", test::TestData("exiftool/IPTC.jpg"), true, false, {}, {"IPTC"}},
  };
  std::vector<fs::path> written;
  for (const Case& c : cases) {
    const auto picture = PictureOf(c.source);
    written.push_back(dir / (std::to_string(written.size()) + ".jpg"));
    TImageItem item;
    ASSERT_TRUE(item.SaveGraphicToFile(*picture, c.source.string(), written.back().string(), c.keepExif, c.keepIPTC,
                                       -1, 100 * 1024, 3, false, tcLZW))
        << c.name;
  }
  const auto readings = test::ReadWithExiftool(written);
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    const std::set<std::string> groups = Groups(readings.at(written[i].string()));
    for (const std::string& g : cases[i].kept) EXPECT_TRUE(groups.count(g)) << g << " lost";
    for (const std::string& g : cases[i].dropped) EXPECT_FALSE(groups.count(g)) << g << " kept";
  }
}

TEST(ImageItemSaveMetadata, DamagedMetadataStillGiveThePicture) {
  Started started;
  ASSERT_TRUE(test::HaveTool("djpeg"));
  std::vector<fs::path> damaged;
  for (const auto& entry : fs::directory_iterator(test::TestData("exif-samples/invalid"))) damaged.push_back(entry.path());
  damaged.push_back(test::TestData("exif-samples/camera/corrupted.jpg"));
  std::sort(damaged.begin(), damaged.end());
  ASSERT_GE(damaged.size(), 5u);
  test::TempDir dir;
  constexpr uint32_t kTarget = 30 * 1024;
  for (const fs::path& source : damaged) {
    SCOPED_TRACE(source.filename().string());
    const auto picture = PictureOf(source);
    const fs::path target = dir / source.filename();
    TImageItem item;
    ASSERT_TRUE(item.SaveGraphicToFile(*picture, source.string(), target.string(), true, true, -1, kTarget, 3, false,
                                       tcLZW));
    // Where the metadata cannot go along, the picture still keeps to the size asked for.
    EXPECT_LE(fs::file_size(target), kTarget);
    EXPECT_EQ(test::RunCommand({"djpeg", "-outfile", "/dev/null", target.string()}).exitCode, 0);
  }
}

}  // namespace trovisk
