// Every camera file and every JPEG picture of the shared test pictures, and
// small files of the kinds they lack (made by make_save_fixtures.py), go
// through each way the program writes metadata: saved as a new JPEG at its
// own size and resized to 1600 pixels, each plainly and to a target size,
// rewritten in place, and (camera files) saved as a new TIFF. exiftool reads
// the source and each result (one call for all files); every value of every
// group must reach the result, except the few a save changes on purpose, and
// exiftool's validation must find nothing new to warn about.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <iostream>
#include <map>
#include <mutex>
#include <set>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/ExiftoolReading.h"
#include "common/TestSupport.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"
#include "imaging/ImageLibraryGraphics.h"
#include "metadata/TargetSizeSave.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using trovisk::test::RunCommand;
using trovisk::test::SourceDir;
using trovisk::test::TempDir;
using trovisk::test::TestData;
namespace fs = std::filesystem;

// The files are saved side by side only to save time; under the thread
// sanitizer the table would take minutes, and the threads of a save have
// suites of their own there.
#if !defined(TROVISK_SANITIZE_THREAD)

namespace {

using TValue = trovisk::test::TExiftoolValue;
using Reading = trovisk::test::TExiftoolReading;
using trovisk::test::ReadWithExiftool;

std::string GroupOfKey(const std::string& key) { return trovisk::test::ExiftoolGroup(key); }
std::string NameOfKey(const std::string& key) { return trovisk::test::ExiftoolName(key); }
bool Begins(const std::string& text, const char* prefix) { return text.rfind(prefix, 0) == 0; }
bool Has(const std::string& text, const char* part) { return text.find(part) != std::string::npos; }

enum class TSave { NewJpeg, NewJpegResized, NewJpegAtTarget, NewJpegResizedAtTarget, InPlace, NewTiff };
const char* const kSaveNames[] = {"new JPEG",           "new JPEG of 1600 pixels", "new JPEG at its size to 600 KB or more",
                                  "new JPEG of 1600 pixels at 300 KB", "rewritten in place",
                                  "new TIFF of 1600 pixels"};

bool IsJpeg(const fs::path& file) {
  const std::string ext = LowerFileExtension(file.string());
  return ext == ".jpg" || ext == ".jpeg";
}

// Segments of a JPEG source that describe its old encoding or its old
// pixels, which a new picture does not have: the JFIF, JFXX, AVI1, SPIFF and
// Adobe headers, FlashPix streams (a screen nail and its companions),
// multi-picture indexes of the previews behind the old image data, the
// NITF encoding description, APP11 (high-dynamic-range ratio images and
// JUMBF boxes bound to the old bytes) and APP15 (an editor's quality).
// Every other segment travels into a new JPEG.
bool InOldEncoding(const std::string& Path) {
  static const char* const dropped[] = {"JPEG-APP0-JFIF", "JPEG-APP0-AVI1", "JPEG-APP8-SPIFF", "JPEG-APP2-FlashPix",
                                        "JPEG-APP2-MPF",  "JPEG-APP6-NITF", "JPEG-APP11",      "JPEG-APP14-Adobe",
                                        "JPEG-APP15"};
  if (Path == "JPEG-APP0") return true;  // JFXX, the extension thumbnail
  return std::any_of(std::begin(dropped), std::end(dropped), [&](const char* p) { return Begins(Path, p); });
}

// Whether a tag of a new JPEG's source is one of those segments; a tag of no
// place goes with the other tags of its group.
bool DroppedWithEncoding(const Reading& Before, const std::string& Key, const TValue& Tag) {
  if (!Tag.Path.empty()) return InOldEncoding(Tag.Path);
  const std::string group = GroupOfKey(Key);
  for (const auto& entry : Before)
    if (GroupOfKey(entry.first) == group && !entry.second.Path.empty()) return InOldEncoding(entry.second.Path);
  return false;
}

// What a save changes on purpose, and what exiftool reports of the file
// itself rather than of its metadata.
bool Exempt(TSave Save, const fs::path& Source, const Reading& Before, const std::string& Key, const TValue& Tag) {
  const std::string group = GroupOfKey(Key), name = NameOfKey(Key);
  // The file system's, the decoder's and exiftool's own findings (the
  // comments are compared apart).
  if (group == "ExifTool" || group == "System" || group == "File" || group == "Composite") return true;
  // Every save names this program.
  if (group == "IFD0" && name == "Software") return true;
  // Positions in the file (exiftool gives them from its start); the bytes
  // they lead to are compared as the thumbnail, preview or image data.
  static const std::set<std::string> positions = {"ThumbnailOffset", "StripOffsets",  "TileOffsets",
                                                  "PreviewImageStart", "JpgFromRawStart", "OtherImageStart",
                                                  "MPImageStart"};
  if (positions.count(name)) return true;
  const bool jpegResult = Save != TSave::InPlace || IsJpeg(Source);
  // A JPEG's IFD1 is written with its thumbnail or not at all: one whose
  // thumbnail cannot be read (exiftool finds none either) and that has no
  // strips either goes.
  if (jpegResult && IsJpeg(Source) && group == "IFD1" && !Before.count("IFD1:ThumbnailImage#1") &&
      !Before.count("IFD1:StripByteCounts#1"))
    return true;
  // A preview that a Pentax maker note points at outside its own data: no
  // directory describes it, so only the note's bytes are carried.
  if (group == "Pentax" && name == "PreviewImage") return true;
  if (Save == TSave::InPlace) return false;
  if (DroppedWithEncoding(Before, Key, Tag)) return true;
  // A TIFF file has no place for a JPEG's other segments.
  static const char* const document[] = {"JPEG-APP1-IFD", "JPEG-APP1-XMP", "JPEG-APP13-Photoshop",
                                         "JPEG-APP2-ICC_Profile"};
  if (Save == TSave::NewTiff && Begins(Tag.Path, "JPEG-") &&
      std::none_of(std::begin(document), std::end(document), [&](const char* p) { return Begins(Tag.Path, p); }))
    return true;
  // A camera's preview of the old picture stored behind its image data: the
  // new picture has no such trailer.
  if (group == "Olympus" && name == "PreviewImage") return true;
  // The new picture's size.
  if (group == "IFD0" && (name == "ImageWidth" || name == "ImageHeight")) return true;
  if (group == "ExifIFD" && (name == "ExifImageWidth" || name == "ExifImageHeight")) return true;
  // A TIFF file can give a thumbnail a directory of its own only with its
  // size, from its frame header: the dummy ones of exiftool's samples travel
  // in the Exif directory instead.
  if (Save == TSave::NewTiff && group == "IFD1" && Before.count("IFD1:ThumbnailImage#1") &&
      !Begins(Before.at("IFD1:ThumbnailImage#1").Value, "\"base64:/9j/"))
    return true;
  if (Save == TSave::NewTiff && group == "IFD0") {
    // The encoder describes the new picture in its IFD0 itself (its size,
    // samples, strips, resolution); a DNG's tags that describe its raw data
    // stay behind too, or the file would pass for a DNG.
    static const std::set<int> picture = {254, 255, 256, 257, 258, 259, 262, 263, 264, 265, 266, 273, 277, 278,
                                          279, 280, 281, 282, 283, 284, 290, 291, 292, 293, 296, 317, 320, 322,
                                          323, 324, 325, 330, 332, 338, 339, 340, 341, 347, 513, 514, 529, 530,
                                          531, 532};
    static const std::set<int> photograph = {50708, 50709, 50735, 50736, 50740, 50827};
    const int id = std::atoi(Tag.Id.c_str());
    if (picture.count(id) || (id >= 50706 && id <= 52600 && !photograph.count(id))) return true;
  }
  if (!IsJpeg(Source)) {
    // The image data of a TIFF or RAW file stays behind: the strips of its
    // IFD0 and the sub-directories that describe the raw data and previews.
    if (Begins(group, "SubIFD")) return true;
    if (group == "IFD0" && (name == "StripByteCounts" || name == "ThumbnailTIFF" || name == "PreviewTIFF"))
      return true;
  }
  return false;
}

// Warnings a save may bring.
bool ExemptWarning(TSave Save, const fs::path& Source, const Reading& Before, const std::string& Warning) {
  const bool newJpeg = Save != TSave::InPlace;
  // The size tags of a new JPEG are written on purpose.
  if (Save != TSave::InPlace && Has(Warning, "IFD0 tag 0x010") &&
      (Has(Warning, "ImageWidth") || Has(Warning, "ImageHeight")))
    return true;
  // What a TIFF or RAW file holds is carried as it is: tags where it keeps
  // them are no JPEG's, and it need not have all a JPEG should.
  if (newJpeg && !IsJpeg(Source) &&
      (Has(Warning, "Non-standard") || Has(Warning, "not allowed in JPEG") || Has(Warning, "Missing required JPEG")))
    return true;
  // The rules of a TIFF file for what a JPEG camera wrote, and for the
  // Exif directory of a RAW file, which is carried as it is; the sizes of
  // the Exif directory are written on purpose.
  if (Save == TSave::NewTiff &&
      ((IsJpeg(Source) && (Has(Warning, "not allowed in TIFF") || Has(Warning, "Missing required TIFF"))) ||
       Has(Warning, "Missing required TIFF ExifIFD") ||
       (Has(Warning, "not allowed in TIFF") && (Has(Warning, "ExifImageWidth") || Has(Warning, "ExifImageHeight")))))
    return true;
  // The trailer preview (above) the maker note still points at.
  return newJpeg && (Has(Warning, "PreviewImageStart is past end of file") || Has(Warning, "Error reading PreviewImage"));
}

std::set<std::string> Warnings(const Reading& r) { return trovisk::test::ExiftoolWarnings(r); }

// The comments of the COM segments (or of another segment's path), in file order.
std::vector<std::string> Comments(const Reading& r, const char* Path = "JPEG-COM") {
  std::vector<std::string> c;
  for (const auto& [key, tag] : r)
    if (key.rfind("File:Comment#", 0) == 0 && tag.Path == Path) c.push_back(tag.Value);
  return c;
}

struct TResult {
  fs::path Source;
  TSave Save;
  fs::path Written;
  std::string Error;  // a save that failed
};

void LoadPicture(TJpegGraphic& Graphic, const fs::path& File) {
  try {
    Graphic.LoadFromFile(File.string());
    if (!Graphic.Empty()) return;
  } catch (const std::exception&) {
  }
  try {
    std::unique_ptr<TDibGraphic> other = NewGraphicForFile(File.string());
    other->LoadFromFile(File.string());
    if (!other->Empty()) {
      Graphic.Assign(other.get());
      return;
    }
  } catch (const std::exception&) {
  }
  // A RAW file's picture is developed elsewhere: any picture carries its metadata.
  Graphic.NewImage(640, 480, ifTrueColor, nullptr, 0, 0);
  Graphic.Fill(0x808080);
}

void Resize(TJpegGraphic& Graphic, int Longest) {
  TResizeTransform resize;
  const int w = Graphic.Width(), h = Graphic.Height();
  resize.Width = w >= h ? Longest : static_cast<int>(int64_t{w} * Longest / h);
  resize.Height = w >= h ? static_cast<int>(int64_t{h} * Longest / w) : Longest;
  resize.Interpolated = true;
  resize.Filter = ifLanczos3;
  resize.Apply(&Graphic);
}

void LoadDocument(TTif& Tif, const fs::path& File) {
  Tif.FileName = File.string();
  Tif.UseCache = false;
  Tif.LoadMetadata(true, false);
}

constexpr uint32_t kTarget = 300 * 1024;
// A picture at its own size may be large: its target is larger too.
uint32_t TargetAtOwnSize(const TDibGraphic& Picture) {
  return static_cast<uint32_t>(std::max<int64_t>(600 * 1024, int64_t{Picture.Width()} * Picture.Height() / 4));
}

// The saves of one source file into Dir; camera files also become TIFFs.
std::vector<TResult> SaveEveryWay(const fs::path& Source, const fs::path& Dir, int Index, bool Camera) {
  std::vector<TResult> results;
  const std::string stem = std::to_string(Index) + "_" + Source.stem().string();
  TJpegGraphic picture;
  LoadPicture(picture, Source);
  auto attempt = [&](TSave save, const fs::path& target, auto&& body) {
    TResult r{Source, save, target, {}};
    try {
      r.Written = body();
    } catch (const std::exception& e) {
      r.Error = e.what();
    }
    results.push_back(r);
  };
  auto newJpeg = [&](TSave save, const char* suffix, bool resized, uint32_t target) {
    const fs::path name = Dir / (stem + suffix);
    attempt(save, name, [&] {
      TJpegGraphic graphic;
      graphic.Assign(&picture);
      if (resized) Resize(graphic, 1600);
      TTif tif;
      LoadDocument(tif, Source);
      // Below a fifth of the target no large tag is dropped (that rule has
      // tests of its own), so every value must arrive.
      if (target > 0 && MeasureMetadataBlock(tif) > target / 5)
        throw std::runtime_error("the metadata takes a fifth of the target");
      const fs::path written = tif.SaveGraphic(graphic, name.string(), target, 0, true);
      if (target > 0 && fs::file_size(written) > target) throw std::runtime_error("larger than the target");
      return written;
    });
  };
  newJpeg(TSave::NewJpeg, "_new.jpg", false, 0);
  newJpeg(TSave::NewJpegResized, "_1600.jpg", true, 0);
  newJpeg(TSave::NewJpegAtTarget, "_600k.jpg", false, TargetAtOwnSize(picture));
  newJpeg(TSave::NewJpegResizedAtTarget, "_300k.jpg", true, kTarget);
  if (Camera)
  attempt(TSave::NewTiff, Dir / (stem + "_new.tif"), [&] {
    TTiffGraphic tiff;
    {
      TJpegGraphic resized;
      resized.Assign(&picture);
      Resize(resized, 1600);
      tiff.Assign(&resized);
    }
    TTif tif;
    LoadDocument(tif, Source);
    return fs::path(tif.SaveGraphic(tiff, (Dir / (stem + "_new.tif")).string(), 0, 0, true));
  });
  const fs::path copy = Dir / (stem + "_inplace" + Source.extension().string());
  attempt(TSave::InPlace, copy, [&] {
    fs::copy_file(Source, copy);
    fs::permissions(copy, fs::perms::owner_write, fs::perm_options::add);
    TTif tif;
    LoadDocument(tif, copy);
    tif.SaveMetadata();
    return copy;
  });
  return results;
}

// The bytes of the strips IFD1 of a JPEG's Exif block describes, at the
// places exiftool gives (from the start of the file).
std::string ThumbnailStrips(const fs::path& File, const Reading& Reading) {
  if (!Reading.count("IFD1:StripOffsets#1") || !Reading.count("IFD1:StripByteCounts#1")) return {};
  auto numbers = [&](const char* key) {
    std::string text = Reading.at(key).Value;
    text.erase(std::remove(text.begin(), text.end(), '"'), text.end());
    std::istringstream in(text);
    std::vector<size_t> values;
    for (size_t v = 0; in >> v;) values.push_back(v);
    return values;
  };
  const std::vector<size_t> offsets = numbers("IFD1:StripOffsets#1"), counts = numbers("IFD1:StripByteCounts#1");
  const std::string bytes = trovisk::test::ReadFileBytes(File);
  std::string strips;
  for (size_t i = 0; i < offsets.size() && i < counts.size(); ++i) {
    if (offsets[i] + counts[i] > bytes.size()) return "strip " + std::to_string(i) + " outside the file";
    strips.append(bytes, offsets[i], counts[i]);
  }
  return strips;
}

bool IsCameraFile(const Reading& Reading) { return Reading.count("IFD0:Make#1") > 0; }

// The JPEG pictures of the shared folders whose every value a save must keep.
bool IsTablePicture(const fs::path& File) {
  const std::string folder = File.parent_path().lexically_relative(TestData()).string();
  return IsJpeg(File) && (folder == "exiftool" || folder == "exif-samples/camera" || folder == "exif-samples/gps" ||
                          folder == "exif-samples/xmp");
}

}  // namespace

TEST(SavesKeepEveryValue, EveryCameraFileThroughEverySave) {
  ASSERT_TRUE(trovisk::test::HaveTool("exiftool"));
  std::vector<fs::path> candidates;
  for (const auto& entry : fs::recursive_directory_iterator(TestData()))
    if (entry.is_regular_file() && entry.path().parent_path().filename() != "invalid") {
      const std::string ext = LowerFileExtension(entry.path().string());
      if (ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff" || ext == ".dng" || ext == ".nef")
        candidates.push_back(entry.path());
    }
  std::sort(candidates.begin(), candidates.end());
  // The kinds no shared picture has, made on the image data of one of them.
  TempDir fixtures;
  const trovisk::test::CommandResult made =
      RunCommand({"/usr/bin/python3", SourceDir("tests/metadata/make_save_fixtures.py").string(),
                  TestData("exif-samples/camera/Canon_40D.jpg").string(), fixtures.path().string()});
  ASSERT_EQ(made.exitCode, 0) << "the fixtures could not be made";
  for (const char* name : {"strip_thumbnail.jpg", "kodak_subdirectory.jpg", "casio_qvci.jpg"})
    candidates.push_back(fixtures.path() / name);
  const std::map<std::string, Reading> sources = ReadWithExiftool(candidates);
  std::vector<fs::path> files;
  std::vector<bool> camera;
  for (const fs::path& f : candidates) {
    if (!sources.count(f.string())) continue;
    const bool isCamera = IsCameraFile(sources.at(f.string()));
    if (!isCamera && !IsTablePicture(f) && f.parent_path() != fixtures.path()) continue;
    files.push_back(f);
    camera.push_back(isCamera);
  }
  ASSERT_GE(std::count(camera.begin(), camera.end(), true), 25) << "the camera files of the shared test pictures";
  ASSERT_GE(files.size(), 35u) << "the camera files and JPEG pictures of the shared test pictures";

  // The files are saved side by side; each save holds the metadata lock only
  // while it writes.
  TempDir dir;
  std::vector<std::vector<TResult>> perFile(files.size());
  std::atomic<size_t> next{0};
  std::vector<std::thread> workers;
  const unsigned threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
  for (unsigned t = 0; t < threads; ++t)
    workers.emplace_back([&] {
      for (size_t i = next++; i < files.size(); i = next++)
        perFile[i] = SaveEveryWay(files[i], dir.path(), static_cast<int>(i), camera[i]);
    });
  for (std::thread& w : workers) w.join();

  std::vector<TResult> results;
  std::vector<fs::path> written;
  for (const auto& list : perFile)
    for (const TResult& r : list) {
      results.push_back(r);
      if (r.Error.empty()) written.push_back(r.Written);
    }
  const std::map<std::string, Reading> readings = ReadWithExiftool(written);

  for (const TResult& r : results) {
    SCOPED_TRACE(r.Source.string() + ", " + kSaveNames[static_cast<int>(r.Save)]);
    if (!r.Error.empty()) {
      ADD_FAILURE() << "not saved: " << r.Error;
      continue;
    }
    const Reading& before = sources.at(r.Source.string());
    ASSERT_TRUE(readings.count(r.Written.string())) << "exiftool read no " << r.Written;
    const Reading& after = readings.at(r.Written.string());
    std::set<std::string> groupsBefore, groupsAfter;
    for (const auto& kv : after) groupsAfter.insert(GroupOfKey(kv.first));
    int compared = 0;
    for (const auto& [key, tag] : before) {
      if (Exempt(r.Save, r.Source, before, key, tag)) continue;
      groupsBefore.insert(GroupOfKey(key));
      ++compared;
      const auto it = after.find(key);
      if (it == after.end())
        ADD_FAILURE() << key << " lost (was " << tag.Value.substr(0, 200) << ")";
      else if (it->second.Value != tag.Value)
        ADD_FAILURE() << key << " is " << it->second.Value.substr(0, 200) << ", was " << tag.Value.substr(0, 200);
    }
    for (const std::string& g : groupsBefore)
      if (!groupsAfter.count(g)) ADD_FAILURE() << "group " << g << " missing";
    // An uncompressed thumbnail's strips arrive with their pixels.
    if (IsJpeg(r.Source) && r.Save != TSave::NewTiff) {
      EXPECT_EQ(ThumbnailStrips(r.Written, after), ThumbnailStrips(r.Source, before));
    }
    // A rewrite keeps every COM segment; a new JPEG gets the first one, the
    // document's comment.
    std::vector<std::string> commentsBefore = Comments(before);
    if (r.Save != TSave::InPlace && commentsBefore.size() > 1) commentsBefore.resize(1);
    if (r.Save == TSave::NewTiff) commentsBefore.clear();
    EXPECT_EQ(Comments(after), commentsBefore);
    // The Unicode comment of an APP10 segment travels with its segment.
    if (r.Save != TSave::NewTiff) {
      EXPECT_EQ(Comments(after, "JPEG-APP10"), Comments(before, "JPEG-APP10"));
    }
    const std::set<std::string> warnedBefore = Warnings(before);
    for (const std::string& w : Warnings(after))
      if (!warnedBefore.count(w) && !ExemptWarning(r.Save, r.Source, before, w)) ADD_FAILURE() << "new warning " << w;
    std::cout << "compared " << compared << " values of " << r.Source.filename().string()
              << ", " << kSaveNames[static_cast<int>(r.Save)] << "\n";
  }
}
#endif
