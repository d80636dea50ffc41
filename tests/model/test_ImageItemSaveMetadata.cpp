// What an image item's save carries of its source's metadata: every camera
// JPEG of the shared test pictures (those over 1600 pixels resized to 1600,
// as the main window saves them) saved at 300, 100, 60 and 30 KB by
// SaveGraphicToFile and by SaveImageAs. Each result is at most the target
// (at 300 KB, 90 % of it or more unless quality 100 is smaller),
// decodes with djpeg, and exiftool reads every value of the source in it but
// for those the save changes on purpose, with no new warning. The keep
// switches drop what they name; damaged metadata still give the picture.

#include <gtest/gtest.h>

#include <QImage>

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
#include "model/SavePictureSupport.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::TExiftoolReading;
using test::TExiftoolValue;

// The model started, with the application object text drawing needs.
struct SaveMetadataStarted {
  test::StartedModelUnit unit;
  SaveMetadataStarted() { test::GuiApp(); }
};

bool Begins(const std::string& Text, const char* Prefix) { return Text.rfind(Prefix, 0) == 0; }
bool Has(const std::string& Text, const std::string& Part) { return Text.find(Part) != std::string::npos; }

// The picture of a file, its longest side at most Longest pixels; a damaged
// file gives a grey one of its own.
std::unique_ptr<TJpegGraphic> PictureOf(const fs::path& File, int Longest = 1600) {
  return test::SavePicture(File, Longest, 100, 100, 0);
}

// What the target-size search makes of a source's metadata at Target: the
// tags it drops (those over 2048 bytes, when the block takes more than a
// fifth), as exiftool's directory name and the tag number, and whether any
// quality fits the budget left (else the picture is written at its own
// quality, larger than the target).
struct TBudget {
  std::set<std::pair<std::string, std::string>> Dropped;
  bool Fits = false;
};

TBudget BudgetFor(const fs::path& Source, TDibGraphic& Picture, uint32_t Target) {
  TBudget budget;
  TTif tif;
  tif.FileName = Source.string();
  tif.UseCache = false;
  tif.LoadMetadata(true, false);
  // The save carries a thumbnail made from the picture.
  if (auto* thumbnail = const_cast<TTifMemoryStream*>(tif.GetThumbnailStream()); thumbnail && thumbnail->Size() > 0) {
    const std::string bytes = EncodeExifThumbnail(Picture);
    thumbnail->Clear();
    thumbnail->Write(bytes.data(), static_cast<int64_t>(bytes.size()));
  }
  if (MeasureMetadataBlock(tif) > Target / 5) {
    auto collect = [&](const TTifIFD& Directory, const std::string& Name) {
      for (int i = 0; i < Directory.Tags.Count(); ++i)
        if (Directory.Tags[i]->ValueSize() > static_cast<int64_t>(TargetSizeLargeTagLimit))
          budget.Dropped.insert({Name, std::to_string(Directory.Tags[i]->TagNumber)});
    };
    for (int i = 0; i < tif.IFDs->Count(); ++i) collect(*tif.IFDs->GetItem(i), "IFD" + std::to_string(i));
    collect(*tif.Exif(), "ExifIFD");
    collect(*tif.ExifInterIFD, "InteropIFD");
    collect(*tif.MakerNotes(), "MakerNotes");
    collect(*tif.GPS(), "GPS");
    collect(*tif.IPTC(), "IPTC");
  }
  std::vector<uint8_t> stream;
  budget.Fits = EncodeJpegToTargetSize(Picture, "fits.jpg", Target, &tif, stream).fits;
  return budget;
}

// Whether a group lives in what a new JPEG carries of its source: the
// metadata document's Exif, IPTC and other Photoshop resources, the ICC
// profile and XMP. The other segments belong to the source's old encoding.
bool InDocument(const TExiftoolReading& Before, const std::string& Group) {
  static const char* const document[] = {"JPEG-APP1-", "JPEG-APP13-Photoshop", "JPEG-APP2-ICC_Profile", "XMP"};
  bool placed = false;
  for (const auto& entry : Before) {
    const std::string& path = entry.second.Path;
    if (test::ExiftoolGroup(entry.first) != Group || path.empty()) continue;
    placed = true;
    if (std::any_of(std::begin(document), std::end(document), [&](const char* p) { return Begins(path, p); }))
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
  TBudget Budget;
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
  // The thumbnail and the packet's sizes describe the picture saved.
  if (group == "IFD1" && (name == "ThumbnailImage" || name == "ThumbnailLength")) return true;
  if ((group == "XMP-exif" && (name == "ExifImageWidth" || name == "ExifImageHeight")) ||
      (group == "XMP-tiff" && (name == "ImageWidth" || name == "ImageHeight")))
    return true;
  // The packet is written anew: the writer names no toolkit, describes the
  // resource "" and leaves out what it drops from every packet it writes
  // (the digests of the Exif values and the Exif values XMP cannot hold).
  if (group == "XMP-x" && name == "XMPToolkit") return true;
  if (group == "XMP-rdf" && name == "About") return true;
  if ((group == "XMP-exif" || group == "XMP-tiff") && name == "NativeDigest") return true;
  if (group == "XMP-exif" &&
      (name == "ComponentsConfiguration" || name == "SpatialFrequencyResponse" || name == "CFAPattern"))
    return true;
  // Previews a maker note points at outside its own data: the new file has none.
  if ((group == "Pentax" || group == "Olympus") && name == "PreviewImage") return true;
  // Tags too large for the target's budget, with what exiftool reads inside them.
  for (const auto& [directory, number] : Save.Budget.Dropped) {
    const bool makerNote = directory == "MakerNotes" || (directory == "ExifIFD" && number == "37500");
    if (makerNote && Has(Tag.Path, "MakerNotes")) return true;
    // What exiftool works out of a maker note (a preview it points at).
    if (makerNote && Tag.Path.empty() &&
        std::any_of(Before.begin(), Before.end(), [&](const auto& kv) {
          return test::ExiftoolGroup(kv.first) == group && Has(kv.second.Path, "MakerNotes");
        }))
      return true;
    if (number == "50341" && group == "PrintIM" && Has(Tag.Path, directory + "-PrintIM")) return true;
    if (Tag.Id == number && (Tag.Path.size() >= directory.size() &&
                             Tag.Path.compare(Tag.Path.size() - directory.size(), directory.size(), directory) == 0))
      return true;
    if (directory == "IPTC" && group == "IPTC" && Tag.Id == number) return true;
    // The ICC profile (34675) is the JPEG's APP2 segment.
    if (number == "34675" && Begins(group, "ICC")) return true;
  }
  return false;
}

bool ExemptWarning(const std::string& Warning) {
  // The size tags of a new JPEG are written on purpose.
  if (Has(Warning, "IFD0 tag 0x010") && (Has(Warning, "ImageWidth") || Has(Warning, "ImageHeight"))) return true;
  // The trailer preview a maker note still points at.
  return Has(Warning, "PreviewImageStart is past end of file") || Has(Warning, "Error reading PreviewImage");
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
  SaveMetadataStarted started;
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
    for (uint32_t kb : {300u, 100u, 60u, 30u})
      for (TWay way : {TWay::GraphicToFile, TWay::ImageAs}) {
        // 60 KB by the window's way only (the other way takes the same search).
        if (kb == 60 && way == TWay::ImageAs) continue;
        TSave save{source, way, kb * 1024, dir / (std::to_string(index++) + "_" + source.stem().string() + ".jpg"),
                   {}, way == TWay::GraphicToFile ? BudgetFor(source, *picture, kb * 1024) : saves.back().Budget};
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
    // A picture no quality brings under the budget is not written at all.
    if (!save.Budget.Fits) {
      EXPECT_EQ(save.Error, "not saved");
      EXPECT_FALSE(fs::exists(save.Written));
      continue;
    }
    ASSERT_TRUE(save.Error.empty()) << save.Error;
    EXPECT_LE(fs::file_size(save.Written), save.Target);
    // At 300 KB the allowance is used: 90 % of it or more, unless the whole
    // picture at quality 100 (ImageMagick's estimate of the tables) is smaller.
    if (save.Target == 300 * 1024 && fs::file_size(save.Written) < save.Target / 10 * 9)
      EXPECT_EQ(test::RunCommand({"identify", "-format", "%Q", save.Written.string()}).output, "100")
          << fs::file_size(save.Written) << " bytes";
    EXPECT_EQ(test::RunCommand({"djpeg", "-outfile", "/dev/null", save.Written.string()}).exitCode, 0);
    const TExiftoolReading& before = sources.at(save.Source.string());
    ASSERT_TRUE(results.count(save.Written.string()));
    const TExiftoolReading& after = results.at(save.Written.string());
    int compared = 0;
    for (const auto& [key, tag] : before) {
      if (Exempt(save, before, key, tag)) continue;
      ++compared;
      auto it = after.find(key);
      if (it == after.end() || it->second.Value != tag.Value) {
        // Repeated tags are counted in file order: with one of them dropped,
        // the others move up.
        const std::string name = key.substr(0, key.rfind('#') + 1);
        for (auto other = after.lower_bound(name); other != after.end() && Begins(other->first, name.c_str()); ++other)
          if (other->second.Path == tag.Path && other->second.Value == tag.Value) it = other;
      }
      if (it == after.end())
        ADD_FAILURE() << key << " lost (was " << tag.Value.substr(0, 120) << ")";
      else if (it->second.Value != tag.Value)
        ADD_FAILURE() << key << " is " << it->second.Value.substr(0, 120) << ", was " << tag.Value.substr(0, 120);
    }
    const std::set<std::string> warnedBefore = test::ExiftoolWarnings(before);
    for (const std::string& w : test::ExiftoolWarnings(after))
      if (!warnedBefore.count(w) && !ExemptWarning(w)) ADD_FAILURE() << "new warning " << w;
    if (save.Way == TWay::GraphicToFile && save.Target == 300 * 1024)
      std::cout << "compared " << compared << " values of " << save.Source.filename().string() << "\n";
  }
}
#endif

TEST(ImageItemSaveMetadata, KeepSwitchesDropWhatTheyName) {
  SaveMetadataStarted started;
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

// A scanner's or an editor's JPEG may carry IFD0 values and a comment with
// no Exif directory and no IPTC: they are the photographer's too.
TEST(ImageItemSaveMetadata, ValuesWithoutAnExifDirectoryAreKept) {
  SaveMetadataStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  ASSERT_TRUE(test::HaveTool("convert"));
  test::TempDir dir;
  const fs::path source = dir / "scan.jpg";
  ASSERT_EQ(test::RunCommand({"convert", "-size", "640x480", "gradient:red-blue", source.string()}).exitCode, 0);
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-all=", "-IFD0:Artist=Ana Pereira",
                              "-IFD0:Copyright=(c) 2026 Ana Pereira", "-IFD0:Make=Scanner",
                              "-Comment=Harbour at dawn", source.string()})
                .exitCode,
            0);
  const std::vector<std::string> tags{"-IFD0:Artist", "-IFD0:Copyright", "-IFD0:Make", "-File:Comment"};
  auto read = [&](const fs::path& File) {
    std::vector<std::string> argv{"exiftool", "-s3", "-f"};
    argv.insert(argv.end(), tags.begin(), tags.end());
    argv.push_back(File.string());
    return test::RunCommand(argv).output;
  };
  ASSERT_EQ(read(source), "Ana Pereira\n(c) 2026 Ana Pereira\nScanner\nHarbour at dawn\n");
  struct Case {
    const char* name;
    uint32_t targetSize;
  } cases[] = {{"at its own quality", 0}, {"within a size", 30 * 1024}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto picture = PictureOf(source, 400);
    const fs::path target = dir / ("saved_" + std::to_string(c.targetSize) + ".jpg");
    TImageItem item;
    ASSERT_TRUE(item.SaveGraphicToFile(*picture, source.string(), target.string(), true, true, -1, c.targetSize, 3,
                                       false, tcLZW));
    EXPECT_EQ(read(target), read(source));
    if (c.targetSize) EXPECT_LE(fs::file_size(target), c.targetSize);
  }
  // Without the Exif switch they stay behind, as a camera's do.
  const auto picture = PictureOf(source, 400);
  const fs::path bare = dir / "bare.jpg";
  TImageItem item;
  ASSERT_TRUE(item.SaveGraphicToFile(*picture, source.string(), bare.string(), false, true, -1, 0, 3, false, tcLZW));
  EXPECT_EQ(read(bare), "-\n-\n-\n-\n");
}

TEST(ImageItemSaveMetadata, DamagedMetadataStillGiveThePicture) {
  SaveMetadataStarted started;
  ASSERT_TRUE(test::HaveTool("djpeg"));
  std::vector<fs::path> damaged;
  for (const auto& entry : fs::directory_iterator(test::TestData("exif-samples/invalid"))) damaged.push_back(entry.path());
  damaged.push_back(test::TestData("exif-samples/camera/corrupted.jpg"));
  std::sort(damaged.begin(), damaged.end());
  ASSERT_GE(damaged.size(), 5u);
  test::TempDir dir;
  // Camera files cut short inside their Exif segment: their metadata are
  // read as far as they go, and such a document is never written.
  for (const char* name : {"exif-samples/gps/DSCN0010.jpg", "exif-samples/gps/DSCN0021.jpg"}) {
    const std::string bytes = test::ReadFileBytes(test::TestData(name));
    damaged.push_back(dir / ("cut_" + fs::path(name).filename().string()));
    test::WriteFileBytes(damaged.back(), bytes.substr(0, 5000));
  }
  // Room for the damaged files' own packets (up to 35 KB) beside a picture
  // of 400 pixels: the allowance is the packet's exact size.
  constexpr uint32_t kTarget = 60 * 1024;
  // The cut files' picture is a photograph of the same camera, which fits.
  const auto photograph = PictureOf(test::TestData("exif-samples/gps/DSCN0010.jpg"), 400);
  std::vector<fs::path> cut;
  for (const fs::path& source : damaged) {
    SCOPED_TRACE(source.filename().string());
    const bool isCut = source.filename().string().rfind("cut_", 0) == 0;
    const auto picture = isCut ? nullptr : PictureOf(source, 400);
    const fs::path target = dir / ("saved_" + source.filename().string());
    TImageItem item;
    ASSERT_TRUE(item.SaveGraphicToFile(isCut ? *photograph : *picture, source.string(), target.string(), true, true,
                                       -1, kTarget, 3, false, tcLZW));
    EXPECT_EQ(test::RunCommand({"djpeg", "-outfile", "/dev/null", target.string()}).exitCode, 0);
    if (isCut) cut.push_back(target);
  }
  // Where the metadata cannot go along, the picture goes without them and
  // still keeps to the size asked for.
  ASSERT_EQ(cut.size(), 2u);
  const auto readings = test::ReadWithExiftool(cut);
  for (const fs::path& target : cut) {
    SCOPED_TRACE(target.filename().string());
    EXPECT_LE(fs::file_size(target), kTarget);
    EXPECT_FALSE(Groups(readings.at(target.string())).count("ExifIFD"));
  }
}

// A JPEG as djpeg decodes it (by way of a file in Folder).
static QImage Decoded(const std::string& Jpeg, const fs::path& Folder) {
  const fs::path file = Folder / "decoded.jpg";
  test::WriteFileBytes(file, Jpeg);
  const test::CommandResult r = test::RunCommand({"djpeg", "-ppm", file.string()});
  fs::remove(file);
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(r.output.data()), static_cast<int>(r.output.size()), "PPM");
  return image.convertToFormat(QImage::Format_RGB32);
}

TEST(ImageItemSaveMetadata, TheThumbnailShowsThePictureWritten) {
  SaveMetadataStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool") && test::HaveTool("djpeg"));
  test::TempDir dir;
  // A camera's landscape file saved as an upright portrait picture: the
  // thumbnail follows the picture, not the camera's.
  const fs::path source = test::TestData("exif-samples/large/phone_4032x3024.jpg");
  auto picture = PictureOf(source, 800);
  TRotateTransform rotate;
  rotate.Apply(picture.get());
  ASSERT_EQ(picture->Width(), 600);
  const fs::path target = dir / "portrait.jpg";
  TImageItem item;
  ASSERT_TRUE(
      item.SaveGraphicToFile(*picture, source.string(), target.string(), true, true, -1, 300 * 1024, 3, false, tcLZW));
  const QImage thumbnail =
      Decoded(test::RunCommand({"exiftool", "-b", "-ThumbnailImage", target.string()}).output, dir.path());
  ASSERT_FALSE(thumbnail.isNull());
  EXPECT_EQ(thumbnail.size(), QSize(120, 160));
  const QImage saved = Decoded(test::ReadFileBytes(target), dir.path())
                           .scaled(thumbnail.size(), Qt::IgnoreAspectRatio, Qt::SmoothTransformation);
  int64_t difference = 0;
  for (int y = 0; y < thumbnail.height(); ++y)
    for (int x = 0; x < thumbnail.width(); ++x) {
      const QRgb a = thumbnail.pixel(x, y), b = saved.pixel(x, y);
      difference += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
    }
  EXPECT_LT(difference / (3 * thumbnail.width() * thumbnail.height()), 12) << "mean difference per channel";
}

}  // namespace trovisk
