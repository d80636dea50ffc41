// An image item's saves: retries and their message, a failed write at any
// stage leaving the old file byte for byte, the file kinds (checked with
// ImageMagick, tiffinfo and exiftool), GIF colours (numpy), the questions and
// notices of SaveImageAs, the colour-space tag, output names, stripping
// metadata and SaveCopyAs.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ExiftoolReading.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"
#include "imaging/GifPicture.h"
#include "metadata/SafeRewrite.h"
#include "metadata/uztTif.h"
#include "model/ModelTestSupport.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedImageModel.h"
#include "model/uWallSchedUnit.h"
#include "model/uWallSchedZCSSettings.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// The model started with scripted dialogs, counting "OnImageSaved".
struct SaveStarted {
  test::StartedModelUnit unit;
  TScriptedDialogs dialogs;
  // Declared after dialogs, so it is built from a live object and destroyed before it. The unit
  // stands first and so outlives both.
  ScopedDialogs scoped{dialogs};
  int saved = 0;
  // The handler captures this and counts into saved, so the object has to stay where it was built
  // while the handler is installed. One counter serves a whole test: expected numbers add up over
  // its blocks until the object goes.
  SaveStarted() {
    test::GuiApp();
    SetImageEventHandler([this](const std::string& Event, TImageItem&) {
      if (Event == OnImageSaved) ++saved;
    });
  }
  // The handler is taken out before the members die. Left installed, it would count into a
  // destroyed object at the next save of another test.
  ~SaveStarted() { SetImageEventHandler(nullptr); }
};

// Every safe rewrite of the process fails at Stage (counting the opens) while installed.
struct Fault {
  // Counts the opens that fail as well as those that pass, so after a save it equals the number of
  // attempts that reached the open stage.
  int opens = 0;
  int failOpens = 0;           // the first this many opens fail
  std::string stage;           // every call of this stage fails
  Fault() {
    // The hook answers false to make a stage fail. With failOpens = 3, opens 1 to 3 return false
    // at once. The fourth falls through to the comparison with stage, so both ways of failing can
    // be combined in one save. The lambda holds this, which is why the destructor has to remove
    // it.
    SetSafeRewriteFault([this](std::string_view Stage) {
      if (Stage == "open" && ++opens <= failOpens) return false;
      return Stage != stage;
    });
  }
  // The hook is global to the process. Tests put a Fault in an inner block when a later save has
  // to succeed.
  ~Fault() { SetSafeRewriteFault(nullptr); }
};

const fs::path kCamera = test::TestData("exif-samples/gps/DSCN0010.jpg");

// Gives the camera picture with its width brought down to Longest when its longer side exceeds
// that. The camera file is 640 by 480, so the default of 640 leaves it alone, while 320 gives 320
// by 240 and 160 gives 160 by 120.
std::unique_ptr<TJpegGraphic> SavePhoto(int Longest = 640) {
  auto picture = std::make_unique<TJpegGraphic>();
  picture->LoadFromFile(kCamera.string());
  if (std::max(picture->Width(), picture->Height()) > Longest) {
    TResizeTransform resize;
    resize.Width = Longest;
    // The multiplication has to come first: 480 * 320 / 640 is 240 in whole numbers, while 480 /
    // 640 would already be 0.
    resize.Height = picture->Height() * Longest / picture->Width();
    resize.Interpolated = true;
    resize.Filter = ifLanczos3;
    resize.Apply(picture.get());
  }
  return picture;
}

// Returns the target path, so a copy can be made and named in one expression.
fs::path CopyTo(const fs::path& From, const fs::path& To) {
  fs::copy_file(From, To, fs::copy_options::overwrite_existing);
  // copy_file also copies the mode, so test data kept read-only would give a copy that cannot be
  // written. The mode is replaced by read and write for the owner alone.
  fs::permissions(To, fs::perms::owner_read | fs::perms::owner_write);
  return To;
}

// A tool that fails is recorded as a test failure, but its output is still returned and the caller
// goes on. ASSERT_EQ cannot be used here, as it returns from the function without a value.
std::string ToolOutput(const std::vector<std::string>& Argv) {
  const test::CommandResult r = test::RunCommand(Argv);
  EXPECT_EQ(r.exitCode, 0) << Argv[0];
  return r.output;
}

// Reduces exiftool's tags to the set of their groups, leaving out those that tell about the file
// itself: entries without a path, the JPEG frame header and the File group. What remains shows
// which kinds of metadata a file holds. A file exiftool gave no reading for makes at() throw.
std::set<std::string> GroupsIn(const fs::path& File) {
  std::set<std::string> groups;
  const auto readings = test::ReadWithExiftool({File});
  for (const auto& [key, tag] : readings.at(File.string()))
    if (!tag.Path.empty() && tag.Path != "JPEG-SOF0" && test::ExiftoolGroup(key) != "File")
      groups.insert(test::ExiftoolGroup(key));
  return groups;
}

// Lists files, links and folders by name without going into subfolders. The order of a
// directory_iterator is unspecified, so the names are sorted. Comparisons are by byte: "B.JPEG"
// comes before "a.jpeg", and "taken(1).jpg" before "taken.jpg".
std::vector<std::string> Entries(const fs::path& Dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Each way a save writes its file: the kind, whether it keeps the metadata,
// the target size, and ImageMagick's name of the format written.
struct TWriteKind {
  const char* name;
  const char* ext;
  // Passed for both of the save's metadata flags, so a kind keeps all of the camera's metadata or
  // none.
  bool keep;
  // In bytes, with 0 for no limit on the size.
  uint32_t target;
  const char* format;
};
// Two tests walk this table, one for failing saves and one for links. The second names its files
// by position, f0.jpg to f6.bmp, and works out from ext and keep which kinds get a sidecar, so a
// new row has to fit that rule as well.
const TWriteKind kWriteKinds[] = {
    {"a plain JPEG", ".jpg", false, 0, "JPEG"},
    {"a JPEG at a target size", ".jpg", false, 60 * 1024, "JPEG"},
    {"a JPEG with metadata", ".jpg", true, 60 * 1024, "JPEG"},
    {"a TIFF with metadata", ".tif", true, 0, "TIFF"},
    {"a PNG", ".png", true, 0, "PNG"},
    {"a GIF", ".gif", true, 0, "GIF"},
    {"a BMP", ".bmp", true, 0, "BMP3"},
};

// The configured sRGB and Adobe RGB profiles, for a test's time: copies in
// Dir of a profile of colord's that is neither.
struct TProfiles {
  const fs::path neutral = "/usr/share/color/icc/colord/BestRGB.icc";
  // Member initialisers run before the constructor's body, so these hold the paths as they were
  // before the body replaces them.
  const std::string oldSrgb = SRGBProfilePath(), oldAdobe = AdobeProfilePath();
  explicit TProfiles(const fs::path& Dir) {
    EXPECT_TRUE(fs::exists(neutral)) << "colord-data's profiles";
    // Both copies have the same bytes and names that mention no colour space. When a save tags a
    // file as Adobe RGB for second.icc, the decision must therefore come from the configured path,
    // not from the name or the contents.
    SRGBProfilePath() = CopyTo(neutral, Dir / "first.icc").string();
    AdobeProfilePath() = CopyTo(neutral, Dir / "second.icc").string();
  }
  // The paths are settings of the whole process. Without this, later tests would be left with
  // paths into a temporary folder that is gone. A TProfiles is declared after its TempDir, so it
  // is destroyed first.
  ~TProfiles() {
    SRGBProfilePath() = oldSrgb;
    AdobeProfilePath() = oldAdobe;
  }
};

// The picture's pixels as RGB bytes, rows from the top.
std::string SavedRgbBytes(const TDibGraphic& Picture) {
  std::string rgb;
  for (int y = 0; y < Picture.Height(); ++y)
    for (int x = 0; x < Picture.Width(); ++x) {
      // GetPixel has red in bits 16 to 23, green in 8 to 15 and blue in 0 to 7. Each cast keeps
      // the low eight bits, so 0x3060C0 gives the bytes 30, 60, C0. That is the layout of
      // ImageMagick's rgb: output and of a PPM's pixels, so the strings can be compared directly.
      const uint32_t c = Picture.GetPixel(x, y);
      rgb += static_cast<char>(c >> 16);
      rgb += static_cast<char>(c >> 8);
      rgb += static_cast<char>(c);
    }
  return rgb;
}

// djpeg's pixels of a JPEG file as RGB bytes, chroma not smoothed, so a
// block of one colour decodes as that colour.
std::string DjpegRgb(const fs::path& File) {
  // The PPM starts with three lines: P6, the width and height, and 255. The pixels begin after the
  // third line break. The search must stop there, because a pixel byte may itself have the value
  // of a line break.
  const std::string ppm = ToolOutput({"djpeg", "-nosmooth", "-ppm", File.string()});
  size_t at = 0;
  for (int line = 0; line < 3 && at != std::string::npos; ++line) at = ppm.find('\n', at) + 1;
  return ppm.substr(at);
}

// The largest difference of two equally long byte strings.
int LargestDifference(const std::string& A, const std::string& B) {
  // Unequal lengths are a failure of their own. The loop then covers the shorter length, so it
  // does not read past either string.
  EXPECT_EQ(A.size(), B.size());
  int largest = 0;
  // The bytes go through uint8_t because char may be signed: FF against 00 would otherwise differ
  // by 1 instead of 255.
  for (size_t i = 0; i < std::min(A.size(), B.size()); ++i)
    largest = std::max(largest, std::abs(static_cast<uint8_t>(A[i]) - static_cast<uint8_t>(B[i])));
  return largest;
}

// A picture of one colour.
std::unique_ptr<TJpegGraphic> Plain(int Width, int Height, uint32_t Color) {
  auto picture = std::make_unique<TJpegGraphic>();
  // A true-colour picture has no palette, hence the nullptr.
  picture->NewImage(Width, Height, ifTrueColor, nullptr, 72, 72);
  picture->Fill(Color);
  return picture;
}

}  // namespace

TEST(ImageItemSave, RetriesUpToTheirNumberThenReportTheLastError) {
  SaveStarted started;
  test::TempDir dir;
  const auto photo = SavePhoto();
  const std::string target = (dir / "out.jpg").string();
  {
    Fault fault;
    // Three failed opens with three retries leave exactly one attempt that can succeed: one first
    // try and three more make four opens.
    fault.failOpens = 3;
    TImageItem item;
    EXPECT_TRUE(item.SaveGraphicToFile(*photo, "", target, false, false, -1, 0, 3, false, tcLZW));
    EXPECT_EQ(fault.opens, 4);
    EXPECT_EQ(started.saved, 1) << "once a success";
    EXPECT_EQ(ToolOutput({"identify", "-format", "%m", target}), "JPEG");
  }
  // Removed so that the last check of the next block shows the failed save made no file, rather
  // than finding the one from here.
  fs::remove(target);
  {
    // Three attempts fail to open, the fourth to replace: its message is the one told.
    Fault fault;
    fault.failOpens = 3;
    // The fourth attempt passes the open and fails at the replacement. The earlier errors concern
    // the open, so a message about replacing can come only from the last attempt.
    fault.stage = "rename";
    TImageItem item;
    try {
      item.SaveGraphicToFile(*photo, "", target, false, false, -1, 0, 3, false, tcLZW);
      ADD_FAILURE() << "no error";
    } catch (const EImageSaveError& e) {
      // Only the start of the message is compared, so text after the quoted name may vary.
      const std::string prefix = "Error saving image to file " + target + "\n\nCannot replace \"" + target + "\"";
      EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix) << e.what();
    }
    EXPECT_EQ(fault.opens, 4) << "no fifth attempt";
    // The counter still holds the 1 from the first block.
    EXPECT_EQ(started.saved, 1) << "no event for a failure";
    EXPECT_FALSE(fs::exists(target));
  }
  TImageItem item;
  // An empty target is answered with false, not with an exception, even when the flags ask for
  // metadata.
  EXPECT_FALSE(item.SaveGraphicToFile(*photo, "", "", true, true, -1, 0, 3, false, tcLZW)) << "no target";
}

TEST(ImageItemSave, AFailureAtAnyStageLeavesTheOldFile) {
  SaveStarted started;
  test::TempDir dir;
  const auto photo = SavePhoto(320);
  const std::string original = "the user's own bytes";
  // Seven kinds by four stages give 28 failing saves. The target size and the metadata flags take
  // a save along different ways to its file, and the old bytes have to survive all of them.
  for (const TWriteKind& k : kWriteKinds)
    for (const char* stage : {"open", "write", "fsync", "rename"}) {
      SCOPED_TRACE(std::string(k.name) + ", " + stage);
      const fs::path target = dir / (std::string("old") + k.ext);
      test::WriteFileBytes(target, original);
      Fault fault;
      // The stage fails at every call, so the three retries are used up as well and the save ends
      // in the exception.
      fault.stage = stage;
      TImageItem item;
      EXPECT_THROW(item.SaveGraphicToFile(*photo, kCamera.string(), target.string(), k.keep, k.keep, -1, k.target, 3,
                                          false, tcLZW),
                   EImageSaveError);
      EXPECT_EQ(test::ReadFileBytes(target), original);
      // Checks temporary files and sidecars in one go. A PNG, GIF or BMP saved with metadata gets
      // an .xmp file beside it, and a failed save must not leave that behind either.
      EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{target.filename().string()}) << "nothing left behind";
      // The next round may use another extension, and its listing has to show its own file alone.
      fs::remove(target);
    }
  // The metadata writes of the item's file: the colour-space tag raises,
  // stripping answers false, and the file stays as it was.
  for (const char* stage : {"open", "write", "fsync", "rename"}) {
    SCOPED_TRACE(std::string("metadata, ") + stage);
    const fs::path file = CopyTo(test::TestData("exiftool/Canon.jpg"), dir / "meta.jpg");
    const std::string before = test::ReadFileBytes(file);
    Fault fault;
    fault.stage = stage;
    TImageItem item;
    item.SetFileName(file.string());
    // No profile exists at this path, but its name contains sRGB, which is enough to choose a tag.
    // The call therefore gets as far as rewriting the file, where the fault stops it.
    EXPECT_ANY_THROW(item.SetColorSpaceTag("/nowhere/sRGB.icc", true, 90));
    EXPECT_FALSE(item.StripMetadata());
    EXPECT_EQ(test::ReadFileBytes(file), before);
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"meta.jpg"}) << "nothing left behind";
    fs::remove(file);
  }
  // Neither the failed saves nor the failed metadata writes raise the saved event.
  EXPECT_EQ(started.saved, 0);
}

TEST(ImageItemSave, SaveImageOverItsOwnFile) {
  SaveStarted started;
  test::TempDir dir;
  // A TIFF that keeps the camera's metadata, then saved over itself: the
  // values still read from the old file reach the new one.
  const fs::path tiff = dir / "own.tif";
  {
    TImageItem maker;
    // The maker item is destroyed at the end of this block, so the file is next opened by an item
    // that knows nothing of how it was made.
    ASSERT_TRUE(maker.SaveGraphicToFile(*SavePhoto(320), kCamera.string(), tiff.string(), true, true, -1, 0, 3, false,
                                        tcLZW));
  }
  const fs::path jpeg = CopyTo(kCamera, dir / "own.jpg");
  for (const fs::path& file : {tiff, jpeg}) {
    SCOPED_TRACE(file.filename().string());
    const std::string before = test::ReadFileBytes(file);
    // Read before any save, as the values to compare with once the file has been replaced.
    const auto readingBefore = test::ReadWithExiftool({file}).at(file.string());
    TImageItem item;
    item.SetFileName(file.string());
    {
      Fault fault;
      // The rename puts the new file in the old one's place. Failing there means the whole new
      // file had been written and the old one must still be untouched.
      fault.stage = "rename";
      // The item has no picture yet, so SaveImage loads it from the file it is about to replace.
      // That is why the picture has to be empty again afterwards, on failure as on success.
      EXPECT_THROW(item.SaveImage(-1, 100 * 1024, "", true, true, false, tcLZW), EImageSaveError);
    }
    EXPECT_EQ(test::ReadFileBytes(file), before) << "byte for byte";
    EXPECT_TRUE(item.GetPicture()->IsEmpty()) << "unloaded after the failure";
    // A re-save within the same second can be byte for byte the old file
    // (the packet's change time counts seconds): an old modification time
    // tells that the file was written again.
    const auto stamp = fs::file_time_type::clock::now() - std::chrono::hours(24 * 365);
    fs::last_write_time(file, stamp);
    ASSERT_TRUE(item.SaveImage(-1, 100 * 1024, "", true, true, false, tcLZW));
    EXPECT_TRUE(item.GetPicture()->IsEmpty()) << "unloaded after the save";
    EXPECT_NE(fs::last_write_time(file), stamp) << "written again";
    // Not const, because operator[] is used on it below. A tag that was lost becomes an empty
    // entry and shows up as a difference in value, where at() would throw.
    auto readingAfter = test::ReadWithExiftool({file}).at(file.string());
    for (const char* key : {"IFD0:Make#1", "IFD0:Model#1", "GPS:GPSLatitude#1", "GPS:GPSLongitude#1",
                            "ExifIFD:DateTimeOriginal#1", "ExifIFD:ExposureTime#1"}) {
      // Makes sure the source really had the tag, so two missing values cannot pass as equal.
      ASSERT_TRUE(readingBefore.count(key)) << key;
      EXPECT_EQ(readingAfter[key].Value, readingBefore.at(key).Value) << key;
    }
  }
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"own.jpg", "own.tif"}));
}

TEST(ImageItemSave, TheFileWrittenIsTheOneNamed) {
  SaveStarted started;
  test::TempDir dir;
  const fs::path jpeg = CopyTo(kCamera, dir / "a.jpeg");
  const std::string before = test::ReadFileBytes(jpeg);
  TImageItem item;
  item.SetFileName(jpeg.string());
  // The extension .jpeg has to be treated as a JPEG, with metadata and target size, and must stay
  // as it is. A save that changed it to .jpg would show up as another entry in the listing below.
  ASSERT_TRUE(item.SaveImage(-1, 100 * 1024, "", true, true, false, tcLZW));
  EXPECT_NE(test::ReadFileBytes(jpeg), before);
  EXPECT_LE(fs::file_size(jpeg), 100u * 1024u);
  TImageItem other;
  ASSERT_TRUE(other.SaveGraphicToFile(*SavePhoto(), kCamera.string(), (dir / "B.JPEG").string(), true, true, -1,
                                      100 * 1024, 3, false, tcLZW));
  EXPECT_LE(fs::file_size(dir / "B.JPEG"), 100u * 1024u);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"B.JPEG", "a.jpeg"}));
}

// A size no quality reaches writes nothing: a file of the target's name
// stays as it was, and no temporary file is left beside it.
TEST(ImageItemSave, ATargetNoQualityReachesLeavesTheOldFile) {
  SaveStarted started;
  test::TempDir dir;
  auto photo = std::make_unique<TJpegGraphic>();
  photo->LoadFromFile(test::TestData("exif-samples/large/phone_4032x3024.jpg").string());
  TResizeTransform resize;
  // 1600 by 1200 keeps the 4 to 3 shape of the 4032 by 3024 source.
  resize.Width = 1600;
  resize.Height = 1200;
  resize.Interpolated = true;
  resize.Filter = ifLanczos3;
  resize.Apply(photo.get());
  const fs::path target = dir / "tiny.jpg";
  for (bool existed : {false, true}) {
    SCOPED_TRACE(existed);
    if (existed) test::WriteFileBytes(target, "an earlier picture");
    TImageItem item;
    // 5 * 1024 bytes for 1,920,000 pixels is about 0.02 bits a pixel, out of reach at any quality.
    // This is answered with false and not with EImageSaveError, so a caller has to look at the
    // result as well as catch the exception.
    EXPECT_FALSE(item.SaveGraphicToFile(*photo, test::TestData("exif-samples/large/phone_4032x3024.jpg").string(),
                                        target.string(), true, true, -1, 5 * 1024, 3, false, tcLZW));
    if (existed) {
      EXPECT_EQ(test::ReadFileBytes(target), "an earlier picture");
    }
    // The round without an old file comes first, while the folder is still empty. The second round
    // puts the file there itself.
    EXPECT_EQ(Entries(dir.path()), existed ? std::vector<std::string>{"tiny.jpg"} : std::vector<std::string>{});
  }
}

TEST(ImageItemSave, EachKindInItsOwnFormat) {
  SaveStarted started;
  ASSERT_TRUE(test::HaveTool("tiffinfo"));
  test::TempDir dir;
  const auto photo = SavePhoto(320);
  struct Case {
    const char* ext;
    const char* format;
    // Looks at the written file itself. A PNG, GIF or BMP does not get the camera's Exif even
    // though the save is asked to keep the metadata.
    bool metadata;  // the camera's Exif arrives
  } cases[] = {
      {".tif", "TIFF", true}, {".png", "PNG", false}, {".bmp", "BMP3", false},
      {".gif", "GIF", false}, {".xyz", "BMP3", false}, {".jpg", "JPEG", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.ext);
    const fs::path target = dir / (std::string("kind") + c.ext);
    TImageItem item;
    // The extension chooses the format. One that is not known, .xyz, gives a BMP under the name
    // asked for.
    ASSERT_TRUE(item.SaveGraphicToFile(*photo, kCamera.string(), target.string(), true, true, -1, 0, 3, false, tcLZW));
    // [0] asks for the first image, so the answer is one line even for a file that holds several.
    EXPECT_EQ(ToolOutput({"identify", "-format", "%m %wx%h", target.string() + "[0]"}),
              std::string(c.format) + " 320x240");
    const std::set<std::string> groups = GroupsIn(target);
    // A set counts a group as 0 or 1, so the sum is 2 only when both Exif and GPS arrived.
    EXPECT_EQ(groups.count("ExifIFD") + groups.count("GPS"), c.metadata ? 2u : 0u);
    if (std::string(c.ext) == ".tif") {
      const std::string info = ToolOutput({"tiffinfo", target.string()});
      EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
      // The metadata written into the file name the writer of every metadata save.
      EXPECT_NE(info.find("Software: " + TTif::SoftwareText() + "\n"), std::string::npos) << info;
    }
    if (std::string(c.ext) == ".gif") {
      // %k is the number of different colours. A GIF image has at most 256.
      EXPECT_LE(std::stoi(ToolOutput({"identify", "-format", "%k", target.string()})), 256);
    }
    if (std::string(c.ext) == ".jpg") {
      EXPECT_EQ(ToolOutput({"identify", "-format", "%Q", target.string()}), "90") << "quality -1";
    }
  }
  // A TIFF without metadata names the program that wrote it.
  {
    const fs::path tiff = dir / "bare.tif";
    TImageItem item;
    ASSERT_TRUE(item.SaveGraphicToFile(*photo, kCamera.string(), tiff.string(), false, false, -1, 0, 3, false, tcLZW));
    const std::string info = ToolOutput({"tiffinfo", tiff.string()});
    // The same tag as in the metadata case above with a different text: which writer fills it
    // depends on whether metadata are kept.
    EXPECT_NE(info.find("Software: Zelto V3 - Personal Image Manager\n"), std::string::npos) << info;
    EXPECT_FALSE(GroupsIn(tiff).count("ExifIFD"));
  }
  // Kinds this system only reads are refused with the file's name.
  for (const char* ext : {".psd", ".NEF"}) {
    TImageItem item;
    const std::string target = (dir / (std::string("never") + ext)).string();
    try {
      item.SaveGraphicToFile(*photo, "", target, false, false, -1, 0, 3, false, tcLZW);
      ADD_FAILURE() << ext << " saved";
    } catch (const EImageSaveError& e) {
      // The message starts with the file's name and has no "Error saving image" prefix, unlike the
      // error after failed attempts.
      EXPECT_EQ(std::string(e.what()),
                target + "\n\nZelto can not save this file type. Try saving it to a different file type.");
    }
    EXPECT_FALSE(fs::exists(target));
  }
  // Six kinds and the bare TIFF make 7. The refused kinds raise no event.
  EXPECT_EQ(started.saved, static_cast<int>(std::size(cases)) + 1);
}

TEST(ImageItemSave, GifPixelsTakeTheNearestPaletteColour) {
  SaveStarted started;
  test::TempDir dir;
  // The static colours in blocks come back exactly.
  {
    TDibGraphic blocks;
    blocks.NewImage(200, 20, ifTrueColor, nullptr, 0, 0);
    // Twenty columns of 10 pixels: x / 10 runs from 0 to 19 and picks one static colour each, so x
    // = 57 shows colour 5.
    for (int y = 0; y < 20; ++y)
      for (int x = 0; x < 200; ++x) blocks.SetPixel(x, y, StaticSystemColors()[static_cast<size_t>(x / 10)]);
    const fs::path gif = dir / "static.gif";
    TImageItem item;
    ASSERT_TRUE(item.SaveGraphicToFile(blocks, "", gif.string(), false, false, -1, 0, 3, false, tcLZW));
    // No tolerance here: these colours are in the palette, so nothing may be rounded.
    EXPECT_EQ(ToolOutput({"convert", gif.string(), "-depth", "8", "rgb:-"}), SavedRgbBytes(blocks));
  }
  // A photograph: at most 256 colours, each pixel the nearest of them.
  const auto photo = SavePhoto(320);
  const fs::path gif = dir / "photo.gif";
  TImageItem item;
  ASSERT_TRUE(item.SaveGraphicToFile(*photo, "", gif.string(), false, false, -1, 0, 3, false, tcLZW));
  test::WriteFileBytes(dir / "source.rgb", SavedRgbBytes(*photo));
  test::WriteFileBytes(dir / "gif.rgb", ToolOutput({"convert", gif.string(), "-depth", "8", "rgb:-"}));
  // For each source pixel the script compares the distance to the colour written with the smallest
  // distance to any colour of the GIF. Comparing distances and not colours lets a tie go either
  // way. The bytes become 64-bit integers first, as differences of unsigned bytes would wrap, and
  // blocks of 4096 pixels keep the table of pixels by colours small.
  const std::string check = R"(
import sys
import numpy as np
src = np.fromfile(sys.argv[1], np.uint8).reshape(-1, 3).astype(np.int64)
out = np.fromfile(sys.argv[2], np.uint8).reshape(-1, 3).astype(np.int64)
palette = np.unique(out, axis=0)
wrong = 0
for at in range(0, len(src), 4096):
    s, o = src[at:at + 4096], out[at:at + 4096]
    nearest = ((s[:, None, :] - palette[None, :, :]) ** 2).sum(2).min(1)
    wrong += int(np.count_nonzero(((s - o) ** 2).sum(1) != nearest))
print(len(palette), wrong, len(src))
)";
  const std::string counts =
      ToolOutput({"/usr/bin/python3", "-c", check, (dir / "source.rgb").string(), (dir / "gif.rgb").string()});
  // The text from the first space on leaves out the palette's size, which may vary. 0 is the
  // number of pixels not given their nearest colour, and 76800 is 320 * 240, which shows that the
  // whole picture was compared.
  EXPECT_EQ(counts.substr(counts.find(' ')), " 0 76800\n") << "palette, wrong pixels, pixels: " << counts;
  const int colours = std::stoi(ToolOutput({"identify", "-format", "%k", gif.string()}));
  EXPECT_LE(colours, 256);
  // The twenty static colours alone would not pass this.
  EXPECT_GT(colours, 100) << "the photograph's own colours";
}

TEST(ImageItemSave, SaveImageAsAsksAndReports) {
  SaveStarted started;
  test::TempDir dir;
  // A read-only file is replaced only when the user says so.
  const fs::path readOnly = CopyTo(kCamera, dir / "ro.jpg");
  // No write permission for anyone, which is what makes SaveImageAs ask.
  fs::permissions(readOnly, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string before = test::ReadFileBytes(readOnly);
  const std::string question =
      "The specified output file name is read only. Would you still like to save the file?";
  {
    TImageItem item;
    item.SetFileName(readOnly.string());
    // The answer has to be queued before the call that asks, since the scripted dialogs reply from
    // this list.
    started.dialogs.AskOnceAnswers.push_back({mrNo, false});
    EXPECT_FALSE(item.SaveImageAs(readOnly.string(), "", -1, 0, true, true, false, tcLZW));
    EXPECT_EQ(test::ReadFileBytes(readOnly), before);
    ASSERT_EQ(started.dialogs.Calls.size(), 1u);
    EXPECT_EQ(started.dialogs.Calls[0].Kind, "askonce");
    EXPECT_NE(started.dialogs.Calls[0].Text.find(question), std::string::npos) << started.dialogs.Calls[0].Text;
    EXPECT_TRUE(started.dialogs.Calls[0].Buttons == (TMsgDlgButtons{mbYes, mbNo}));
    started.dialogs.AskOnceAnswers.push_back({mrYes, false});
    EXPECT_TRUE(item.SaveImageAs(readOnly.string(), "", -1, 0, true, true, false, tcLZW));
    EXPECT_NE(test::ReadFileBytes(readOnly), before);
    // After a yes the file stays writable: the read-only state is removed and not put back after
    // the save.
    EXPECT_NE(fs::status(readOnly).permissions() & fs::perms::owner_write, fs::perms::none);
    EXPECT_TRUE(item.GetPicture()->IsEmpty()) << "the picture loaded for the save is unloaded";
  }
  // The checks address the calls by position, so each block starts with an empty list.
  started.dialogs.Calls.clear();
  // A read-only flag that cannot be removed: the process's own status file
  // in /proc, whose mode nobody may change.
  {
    const fs::path status = dir / "status.jpg";
    fs::create_symlink("/proc/self/status", status);
    TImageItem item;
    item.SetFileName(status.string());
    // The picture is given to the item, so the save does not have to read one from the status
    // file.
    item.SetPicture(SavePhoto(160));
    started.dialogs.AskOnceAnswers.push_back({mrYes, false});
    EXPECT_FALSE(item.SaveImageAs("", "", -1, 0, false, false, false, tcLZW));
    // First the question, answered with yes, then the notice that the flag could not be removed.
    ASSERT_EQ(started.dialogs.Calls.size(), 2u);
    EXPECT_EQ(started.dialogs.Calls[1].Kind, "message");
    EXPECT_EQ(started.dialogs.Calls[1].Text, "Failed to remove the read only flag. The image can not be saved to the "
                                             "specified file name.");
    EXPECT_EQ(started.dialogs.Calls[1].DlgType, mtInformation);
    EXPECT_TRUE(started.dialogs.Calls[1].Buttons == TMsgDlgButtons{mbOK});
    // The link itself was not replaced by a picture.
    EXPECT_TRUE(fs::is_symlink(status));
    fs::remove(status);
  }
  started.dialogs.Calls.clear();
  // A folder that cannot be made: a file stands in its place.
  test::WriteFileBytes(dir / "blocker", "a file");
  {
    TImageItem item;
    // The path runs through a regular file, so no folder can be created below it.
    item.SetFileName((dir / "blocker" / "sub" / "a.jpg").string());
    item.SetPicture(SavePhoto(160));
    EXPECT_FALSE(item.SaveImageAs(kCamera.string(), "", -1, 0, true, true, false, tcLZW));
    // The notice is the only dialog: with no folder there is no read-only file to ask about.
    ASSERT_EQ(started.dialogs.Calls.size(), 1u);
    EXPECT_EQ(started.dialogs.Calls[0].Kind, "message");
    EXPECT_EQ(started.dialogs.Calls[0].Text, "Failed to access or create the specified folder. The image can not be "
                                             "saved to the specified file name.");
    EXPECT_EQ(started.dialogs.Calls[0].DlgType, mtInformation);
    EXPECT_TRUE(fs::is_regular_file(dir / "blocker"));
  }
  // A missing folder is made; a quality under 1 is 90 without an image model;
  // a picture loaded before stays loaded.
  {
    TImageItem item;
    // Neither new nor deeper exists, so two levels have to be made.
    item.SetFileName((dir / "new" / "deeper" / "q.jpg").string());
    item.SetPicture(SavePhoto(320));
    const TDibGraphic* picture = item.GetPicture();
    EXPECT_TRUE(item.SaveImageAs("", "", 0, 0, false, false, false, tcLZW));
    EXPECT_EQ(ToolOutput({"identify", "-format", "%Q", (dir / "new" / "deeper" / "q.jpg").string()}), "90");
    // The same pointer as before: the item has kept its picture object and not reloaded it.
    EXPECT_EQ(item.GetPicture(), picture);
    EXPECT_FALSE(picture->IsEmpty());
  }
  // The confirmed save over the read-only file and the save into the new folder. The three
  // refusals count nothing.
  EXPECT_EQ(started.saved, 2);
}

TEST(ImageItemSave, ColorSpaceTagFromTheProfile) {
  SaveStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  // Has to come before the table of cases, which copies the configured paths while it is being
  // built.
  const TProfiles profiles(dir.path());
  const fs::path& neutral = profiles.neutral;
  struct Case {
    const char* name;
    std::string profile;
    // 90 lets the tag be written. With -1 the existing value stays, although the profile is still
    // embedded.
    int32_t quality;
    // Chosen to differ from the expected value, so a tag left alone cannot pass. In the quality -1
    // case the two are equal on purpose: the Adobe profile would have given 65535. In Exif 1 means
    // sRGB and 65535 uncalibrated.
    const char* start;  // ColorSpace before, or empty for a file without Exif
    const char* expected;
    // False for the paths under /nowhere: the name alone decides the tag, and there is no profile
    // to embed.
    bool embedded;
  } cases[] = {
      {"the configured sRGB profile", SRGBProfilePath(), 90, "65535", "1", true},
      {"the configured Adobe RGB profile", AdobeProfilePath(), 90, "1", "65535", true},
      {"a name with sRGB", "/nowhere/MySRGB.icm", 90, "65535", "1", false},
      {"a name with ADOBERGB", "/nowhere/my_ADOBERGB.icc", 90, "1", "65535", false},
      {"a name with Adobe RGB", "/nowhere/Adobe RGB (1998).icc", 90, "1", "65535", false},
      {"another profile", "/nowhere/other.icc", 90, "65535", "1", false},
      {"quality -1 keeps the value", AdobeProfilePath(), -1, "1", "1", true},
      {"a file without Exif gets it", AdobeProfilePath(), 90, "", "65535", true},
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path file = dir / ("cs" + std::to_string(n++) + ".jpg");
    // Tests the first character, so an empty start takes the branch for a file without Exif.
    if (*c.start) {
      CopyTo(test::TestData("exiftool/Canon.jpg"), file);
      ToolOutput({"exiftool", "-q", "-overwrite_original", "-n", std::string("-ExifIFD:ColorSpace=") + c.start,
            file.string()});
    } else {
      CopyTo(test::TestData("exif-samples/xmp/no_exif.jpg"), file);
    }
    TImageItem item;
    item.SetFileName(file.string());
    item.SetColorSpaceTag(c.profile, true, c.quality);
    EXPECT_EQ(ToolOutput({"exiftool", "-s3", "-n", "-ExifIFD:ColorSpace", file.string()}), std::string(c.expected) + "\n");
    const std::string icc = ToolOutput({"exiftool", "-b", "-ICC_Profile", file.string()});
    EXPECT_EQ(icc, c.embedded ? test::ReadFileBytes(neutral) : std::string());
    // Decodes the whole JPEG and throws the pixels away. No output and exit code 0 show that
    // rewriting the metadata left the image data readable.
    EXPECT_EQ(ToolOutput({"djpeg", "-outfile", "/dev/null", file.string()}), "");
  }
  // A blank profile leaves the file alone.
  const fs::path untouched = CopyTo(test::TestData("exiftool/Canon.jpg"), dir / "blank.jpg");
  TImageItem item;
  item.SetFileName(untouched.string());
  // Two spaces count as no profile, even with embedding asked for and a quality that would allow
  // the tag.
  item.SetColorSpaceTag("  ", true, 90);
  EXPECT_EQ(test::ReadFileBytes(untouched), test::ReadFileBytes(test::TestData("exiftool/Canon.jpg")));
}

TEST(ImageItemSave, OutputNames) {
  SaveStarted started;
  test::TempDir dir;
  const std::string folder = dir.path().string() + "/";
  struct Case {
    // The folder /p need not exist. The output takes the file's name from this path and its place
    // from the folder passed in.
    const char* file;
    bool unique;
    const char* expected;
  } cases[] = {
      {"/p/a.JPG", false, "a.JPG"},           {"/p/a.png", false, "a.png.jpg"},
      {"/p/a.tif", false, "a.tif.jpg"},       {"/p/my photo.jpg", false, "my_photo.jpg"},
      {"/p/taken.jpg", true, "taken(1).jpg"}, {"/p/twice.jpg", true, "twice(2).jpg"},
      {"/p/my new photo.jpg", true, "my_new_photo.jpg"},
  };
  // Empty files are enough, since a name is taken as soon as a file has it. For twice.jpg the
  // plain name and (1) are both taken, so the first free name is (2).
  test::WriteFileBytes(dir / "taken.jpg", "");
  test::WriteFileBytes(dir / "twice.jpg", "");
  test::WriteFileBytes(dir / "twice(1).jpg", "");
  for (const Case& c : cases) {
    TImageItem item;
    item.SetFileName(c.file);
    std::string name;
    // A .JPG name keeps its extension and case, another extension gets .jpg added after it, and
    // spaces become underscores. The number goes before the extension and is used only when the
    // unique name asked for already exists.
    item.BuildOutputName(folder, c.unique, name);
    EXPECT_EQ(name, folder + c.expected) << c.file;
    // A unique name is reserved by creating the file, so a second call would not get the same one.
    // Without unique no file appears, as the final listing shows.
    if (c.unique) {
      EXPECT_TRUE(fs::exists(name)) << "the name is taken for the caller";
    }
  }
  // The folder may come without its slash; a unique name takes no other file.
  TImageItem item;
  item.SetFileName("/p/a.JPG");
  std::string name;
  // With and without the slash at its end the folder gives the same name.
  item.BuildOutputName(dir.path().string(), false, name);
  EXPECT_EQ(name, folder + "a.JPG");
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"my_new_photo.jpg", "taken(1).jpg", "taken.jpg",
                                                           "twice(1).jpg", "twice(2).jpg", "twice.jpg"}));
}

TEST(ImageItemSave, StripMetadataRemovesOneKindACall) {
  SaveStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  const fs::path file = CopyTo(test::TestData("exiftool/GPS.jpg"), dir / "strip.jpg");
  // The sample is given IPTC and XMP values in addition to its own, so that one file holds all
  // four kinds.
  ToolOutput({"exiftool", "-q", "-overwrite_original", "-IPTC:Keywords=harbour", "-XMP-dc:Subject=harbour", file.string()});
  auto has = [&](const std::set<std::string>& groups, const char* group) { return groups.count(group) > 0; };
  std::set<std::string> groups = GroupsIn(file);
  // All four have to be there at the start, or a step could pass for a kind the file never had.
  ASSERT_TRUE(has(groups, "ExifIFD") && has(groups, "IPTC") && has(groups, "XMP-dc") && has(groups, "GPS"));
  TImageItem item;
  item.SetFileName(file.string());
  // The order matters: each call takes the first kind still present, in the order Exif, IPTC, XMP,
  // GPS. The steps run on the same file and item, so each one starts from what the last has left.
  // GPS has to survive the removal of the Exif group.
  struct Step {
    const char* gone;
    std::vector<const char*> left;
  } steps[] = {
      {"ExifIFD", {"IPTC", "XMP-dc", "GPS"}},
      {"IPTC", {"XMP-dc", "GPS"}},
      {"XMP-dc", {"GPS"}},
      {"GPS", {}},
  };
  for (const Step& s : steps) {
    SCOPED_TRACE(s.gone);
    EXPECT_TRUE(item.StripMetadata());
    groups = GroupsIn(file);
    EXPECT_FALSE(has(groups, s.gone));
    for (const char* g : s.left) EXPECT_TRUE(has(groups, g)) << g;
    EXPECT_EQ(ToolOutput({"djpeg", "-outfile", "/dev/null", file.string()}), "");
  }
  // The fifth call finds no kind to remove. False is therefore also the normal end of repeated
  // calls, not only the sign of a failed write.
  EXPECT_FALSE(item.StripMetadata()) << "nothing left";

  // A kind whose metadata are not written, and a file cut short in its Exif
  // (whose metadata are never written back): false, the file as it was.
  const fs::path png = CopyTo(test::TestData("exiftool/PNG.png"), dir / "strip.png");
  const fs::path cut = dir / "cut.jpg";
  test::WriteFileBytes(cut, test::ReadFileBytes(kCamera).substr(0, 5000));
  for (const fs::path& file : {png, cut}) {
    SCOPED_TRACE(file.filename().string());
    const std::string before = test::ReadFileBytes(file);
    TImageItem other;
    other.SetFileName(file.string());
    EXPECT_FALSE(other.StripMetadata());
    EXPECT_EQ(test::ReadFileBytes(file), before);
  }
}

TEST(ImageItemSave, SaveCopyAsLendsThePictureAndGetsItBack) {
  SaveStarted started;
  test::TempDir dir;
  const fs::path source = CopyTo(kCamera, dir / "source.jpg");
  TImageItem item;
  item.SetFileName(source.string());
  // Loaded beforehand, so the checks below can tell that the item gets back the same object.
  item.LoadImage(false, false, false, -1);
  const TDibGraphic* picture = item.GetPicture();
  ASSERT_FALSE(picture->IsEmpty());
  // An empty name and an extension that is no picture's. SaveCopyAs refuses the second, while
  // SaveGraphicToFile writes a BMP for an extension it does not know.
  for (const std::string& refused : {std::string(), (dir / "notes.txt").string()}) {
    EXPECT_FALSE(item.SaveCopyAs(refused, false, "", -1, 0, true, true, tcLZW)) << refused;
    EXPECT_EQ(item.GetPicture(), picture);
    EXPECT_FALSE(picture->IsEmpty());
  }
  EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{"source.jpg"});

  const fs::path copy = dir / "copy.jpg";
  EXPECT_TRUE(item.SaveCopyAs(copy.string(), false, "", -1, 100 * 1024, true, true, tcLZW));
  EXPECT_EQ(item.GetPicture(), picture) << "handed back";
  EXPECT_FALSE(picture->IsEmpty());
  // The item still belongs to its source file: saving a copy does not move it to the new name.
  EXPECT_EQ(item.GetFileName(), source.string());
  EXPECT_LE(fs::file_size(copy), 100u * 1024u);
  EXPECT_TRUE(GroupsIn(copy).count("GPS")) << "the item's own metadata";
  {
    Fault fault;
    fault.stage = "rename";
    // The error reaches the caller, so the picture has to be returned on the way out of an
    // exception as well.
    EXPECT_THROW(item.SaveCopyAs((dir / "failed.jpg").string(), false, "", -1, 0, true, true, tcLZW), EImageSaveError);
  }
  EXPECT_EQ(item.GetPicture(), picture) << "handed back after a failure";
  EXPECT_FALSE(picture->IsEmpty());

  // An item without its picture loads it for the copy and unloads it again.
  TImageItem unloaded;
  unloaded.SetFileName(source.string());
  EXPECT_TRUE(unloaded.SaveCopyAs((dir / "copy2.png").string(), false, "", -1, 0, false, false, tcLZW));
  EXPECT_TRUE(unloaded.GetPicture()->IsEmpty());
  EXPECT_EQ(ToolOutput({"identify", "-format", "%m %wx%h", (dir / "copy2.png").string()}), "PNG 640x480");
  // copy.jpg and copy2.png. The two refused names and the failed copy raise no event.
  EXPECT_EQ(started.saved, 2);
}

TEST(ImageItemSave, OutputsKeepTheSourcesEncodingSettings) {
  SaveStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  ASSERT_TRUE(test::HaveTool("djpeg"));
  test::TempDir dir;
  // A JPEG source's progressive and optimised coding.
  struct Case {
    const char* name;
    bool progressive, optimize;
    const char* process;
  } cases[] = {
      {"baseline", false, false, "Baseline DCT, Huffman coding"},
      {"optimised", false, true, "Baseline DCT, Huffman coding"},
      {"progressive", true, false, "Progressive DCT, Huffman coding"},
  };
  // Kept after the loop, since the sizes and pixels of two outputs are compared and the baseline
  // JPEG is the source of a PNG copy further down.
  std::map<std::string, fs::path> written;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto photo = SavePhoto(320);
    // The settings are put on the picture in memory. The save has to take them from there, as the
    // call has no argument for them.
    photo->Progressive = c.progressive;
    photo->OptimizeCoding = c.optimize;
    written[c.name] = dir / (std::string(c.name) + ".jpg");
    TImageItem item;
    ASSERT_TRUE(item.SaveGraphicToFile(*photo, kCamera.string(), written[c.name].string(), true, true, -1, 0, 3, false,
                                       tcLZW));
    // Baseline and optimised files report the same process, so this tells only the progressive one
    // apart. The optimised one shows in its size below.
    EXPECT_EQ(ToolOutput({"exiftool", "-s3", "-EncodingProcess", written[c.name].string()}), std::string(c.process) + "\n");
  }
  // Optimised tables code the same pixels in fewer bytes.
  EXPECT_EQ(DjpegRgb(written["optimised"]), DjpegRgb(written["baseline"]));
  EXPECT_LT(fs::file_size(written["optimised"]), fs::file_size(written["baseline"]));

  // A PNG item's interlacing reaches its PNG copy; a JPEG gives a plain PNG.
  ASSERT_EQ(test::RunCommand({"convert", kCamera.string(), "-resize", "160x120", "-interlace", "PNG",
                              (dir / "interlaced.png").string()})
                .exitCode,
            0);
  ASSERT_EQ(test::RunCommand({"convert", kCamera.string(), "-resize", "160x120", (dir / "plain.png").string()}).exitCode,
            0);
  // The three sources are two PNGs made by ImageMagick and the baseline JPEG written by the loop
  // above.
  for (const auto& [name, interlace] : {std::pair{"interlaced.png", "Adam7 Interlace"},
                                        std::pair{"plain.png", "Noninterlaced"},
                                        std::pair{"baseline.jpg", "Noninterlaced"}}) {
    SCOPED_TRACE(name);
    const fs::path copy = dir / ("copy_" + fs::path(name).stem().string() + ".png");
    TImageItem item;
    item.SetFileName((dir / name).string());
    ASSERT_TRUE(item.SaveCopyAs(copy.string(), false, "", -1, 0, false, false, tcLZW));
    EXPECT_EQ(ToolOutput({"exiftool", "-s3", "-PNG:Interlace", copy.string()}), std::string(interlace) + "\n");
    // Pixels are compared for the PNG sources alone, where nothing is lost. Two JPEG decoders need
    // not agree to the last bit.
    if (fs::path(name).extension() == ".png") {
      EXPECT_EQ(ToolOutput({"convert", copy.string(), "-depth", "8", "rgb:-"}),
                ToolOutput({"convert", (dir / name).string(), "-depth", "8", "rgb:-"}));
    }
  }
}

TEST(ImageItemSave, PalettesAndGreysBecomeTrueColourJpegs) {
  SaveStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  ASSERT_TRUE(test::HaveTool("djpeg"));
  test::TempDir dir;
  for (TImageFormat format : {ifBlackWhite, ifGray16, ifGray256, ifColor16, ifColor256}) {
    SCOPED_TRACE(ImageFormatToText(format));
    const TLogPalette& palette = DefaultPalette(format);
    TDibGraphic picture;
    // The blocks below are numbered 0 to 31, eight to a row, and take palette entry number * 37 %
    // entries. The block at x = 32, y = 16 is 2 + 1 * 8 = 10, and 10 * 37 = 370 gives entry 114 of
    // 256 or entry 2 of 16. As 37 is odd, the 32 blocks take 32 different entries of a palette of
    // 256.
    picture.NewImage(128, 64, format, &palette, 300, 300);
    // Blocks of 16 pixels, whole blocks of the encoder's, each of one palette colour.
    for (int y = 0; y < 64; ++y)
      for (int x = 0; x < 128; ++x)
        picture.SetPixelIndex(x, y, static_cast<uint8_t>((x / 16 + y / 16 * 8) * 37 % palette.palNumEntries));
    const fs::path target = dir / ("p" + std::to_string(format) + ".jpg");
    TImageItem item;
    ASSERT_TRUE(item.SaveGraphicToFile(picture, "", target.string(), false, false, -1, 0, 3, false, tcLZW));
    // Three components are expected for the grey and black-and-white pictures too. The 300 by 300
    // of NewImage has to arrive as the JFIF resolution, where unit 1 means dots per inch.
    EXPECT_EQ(ToolOutput({"exiftool", "-s3", "-n", "-File:ImageWidth", "-File:ImageHeight", "-File:ColorComponents",
                    "-JFIF:XResolution", "-JFIF:YResolution", "-JFIF:ResolutionUnit", target.string()}),
              "128\n64\n3\n300\n300\n1\n");
    // The reference is the palette's colours, read through GetPixel. Flat blocks leave little but
    // rounding to the JPEG, so 4 levels are enough.
    EXPECT_LE(LargestDifference(DjpegRgb(target), SavedRgbBytes(picture)), 4);
  }
}

TEST(ImageItemSave, KindsWithoutAWriterAreRefused) {
  SaveStarted started;
  test::TempDir dir;
  const auto photo = SavePhoto(160);
  // An extension whose registered class makes no graphic.
  static const TDibGraphicClassInfo none{[]() -> TDibGraphic* { return nullptr; }};
  // Registered by pointer in a table of the whole process, which is why the class info is static
  // and the entry is taken out again below. The file uses the extension in lower case, so the
  // lookup must not depend on case.
  RegisterGraphicFormat("ZZZ", "Nothing", &none);
  {
    TImageItem item;
    try {
      item.SaveGraphicToFile(*photo, kCamera.string(), (dir / "a.zzz").string(), true, true, -1, 0, 3, false, tcLZW);
      ADD_FAILURE() << "saved";
    } catch (const ERiduruzoError& e) {
      // Another exception type than for failed attempts, and without the file's name in front:
      // callers that catch only EImageSaveError do not see this one.
      EXPECT_EQ(std::string(e.what()), "File type not supported: .zzz");
    }
  }
  UnregisterGraphicFormat("ZZZ");
  // A kind this system reads but has no writer for: every attempt is refused.
  const std::string pcx = (dir / "a.pcx").string();
  TImageItem item;
  try {
    item.SaveGraphicToFile(*photo, kCamera.string(), pcx, true, true, -1, 0, 3, false, tcLZW);
    ADD_FAILURE() << "saved";
  } catch (const EImageSaveError& e) {
    const std::string prefix = "Error saving image to file " + pcx + "\n\n";
    EXPECT_EQ(std::string(e.what()).substr(0, prefix.size()), prefix);
    // The writer's own reason has to appear after the common prefix.
    EXPECT_NE(std::string(e.what()).find("Saving is not supported"), std::string::npos) << e.what();
  }
  EXPECT_TRUE(Entries(dir.path()).empty());
  EXPECT_EQ(started.saved, 0);
}

TEST(ImageItemSave, ALinkStaysALinkAndItsFileKeepsItsMode) {
  SaveStarted started;
  test::TempDir dir;
  fs::create_directory(dir / "real");
  const auto photo = SavePhoto(320);
  // Mode 0640. The new file has to be given it explicitly, as a temporary file that takes the old
  // one's place has a mode of its own.
  constexpr fs::perms kMode = fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read;
  int n = 0;
  for (const TWriteKind& k : kWriteKinds) {
    SCOPED_TRACE(k.name);
    const std::string name = "f" + std::to_string(n++) + k.ext;
    const fs::path real = dir / "real" / name, link = dir / name;
    test::WriteFileBytes(real, "the user's own bytes");
    fs::permissions(real, kMode, fs::perm_options::replace);
    // The target is relative and is resolved from the link's folder, so it leads to dir/real/name.
    fs::create_symlink(fs::path("real") / name, link);
    TImageItem item;
    ASSERT_TRUE(item.SaveGraphicToFile(*photo, kCamera.string(), link.string(), k.keep, k.keep, -1, k.target, 3, false,
                                       tcLZW));
    // A rename onto the link's own path would put a regular file there and leave the real file
    // with its old bytes.
    EXPECT_TRUE(fs::is_symlink(link));
    EXPECT_EQ(ToolOutput({"identify", "-format", "%m", real.string() + "[0]"}), k.format);
    EXPECT_EQ(fs::status(real).permissions(), kMode);
  }
  // One file for each of the seven kinds, so temporary files made beside the real file are gone
  // too.
  EXPECT_EQ(Entries(dir / "real").size(), std::size(kWriteKinds)) << "nothing left behind";
  // Beside the links: the folder, and the XMP sidecar of each kind that
  // embeds no packet (the camera's values, made into a packet, kept).
  std::vector<std::string> expected = {"real"};
  for (int i = 0; i < static_cast<int>(std::size(kWriteKinds)); ++i) {
    const TWriteKind& k = kWriteKinds[i];
    expected.push_back("f" + std::to_string(i) + k.ext);
    // Holds for the PNG, GIF and BMP, so f4.xmp, f5.xmp and f6.xmp are expected beside the links
    // and not in the real folder. The std::string makes this a comparison of text, where two const
    // char* would compare addresses.
    if (k.keep && k.ext != std::string(".jpg") && k.ext != std::string(".tif"))
      expected.push_back("f" + std::to_string(i) + ".xmp");
  }
  std::sort(expected.begin(), expected.end());
  EXPECT_EQ(Entries(dir.path()), expected);
}

TEST(ImageItemSave, SaveImageAsBringsTheFileUpToDate) {
  SaveStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  const TProfiles profiles(dir.path());
  // An item of an image model: a quality under 1 is the model's. With the
  // Exif kept, the camera's thumbnail gives way to one of the picture saved.
  auto model = Make<TImageModel>();
  // Different from 90, the value used without a model, so the check on the written quality tells
  // which of the two was applied.
  model->Options->JPGSaveQuality = 75;
  TImageItem* item = model->Galleries->GetItem(0)->Collections->Add()->Items->Add();
  const fs::path kept = dir / "kept.jpg";
  item->SetFileName(kept.string());
  item->SetPicture(Plain(640, 480, 0x3060C0));
  // Read back through GetPixel, as the checks below split it into red, green and blue in that
  // layout.
  const uint32_t colour = item->GetPicture()->GetPixel(0, 0);
  // The metadata come from the camera file, since kept.jpg does not exist yet. The 0 for quality
  // leads to the model's 75, and the Adobe profile leads to ColorSpace 65535 with the profile
  // embedded.
  ASSERT_TRUE(item->SaveImageAs(kCamera.string(), AdobeProfilePath(), 0, 0, true, true, false, tcLZW));
  EXPECT_EQ(ToolOutput({"identify", "-format", "%Q", kept.string()}), "75");
  EXPECT_EQ(ToolOutput({"exiftool", "-s3", "-n", "-IFD0:Make", "-ExifIFD:ColorSpace", kept.string()}), "NIKON\n65535\n");
  EXPECT_EQ(ToolOutput({"exiftool", "-b", "-ICC_Profile", kept.string()}), test::ReadFileBytes(profiles.neutral));
  test::WriteFileBytes(dir / "thumb.jpg", ToolOutput({"exiftool", "-b", "-ThumbnailImage", kept.string()}));
  EXPECT_EQ(ToolOutput({"identify", "-format", "%wx%h", (dir / "thumb.jpg").string()}), "160x120");
  // Shrinks the thumbnail to one pixel, its average colour. For a picture of one colour that has
  // to be nearly the same colour, while the camera's own thumbnail would give another.
  const std::string mean = ToolOutput({"convert", (dir / "thumb.jpg").string(), "-resize", "1x1!", "-depth", "8", "rgb:-"});
  const std::string expected{static_cast<char>(colour >> 16), static_cast<char>(colour >> 8), static_cast<char>(colour)};
  EXPECT_LE(LargestDifference(mean, expected), 3) << "the thumbnail shows the picture saved";
  // The tag and the profile are written after the picture, so a size noted straight after the save
  // would be too small.
  EXPECT_EQ(item->FileSize, fs::file_size(kept)) << "the size after the colour-space tag";

  // Without Exif no thumbnail; a free item's quality under 1 is 90.
  TImageItem bare;
  const fs::path plain = dir / "bare.jpg";
  bare.SetFileName(plain.string());
  bare.SetPicture(Plain(640, 480, 0x3060C0));
  ASSERT_TRUE(bare.SaveImageAs(kCamera.string(), "", -1, 0, false, false, false, tcLZW));
  EXPECT_EQ(ToolOutput({"identify", "-format", "%Q", plain.string()}), "90");
  // Neither tag is there, so exiftool prints nothing.
  EXPECT_EQ(ToolOutput({"exiftool", "-s3", "-IFD0:Make", "-ThumbnailImage", plain.string()}), "");
  EXPECT_EQ(bare.FileSize, fs::file_size(plain));
  EXPECT_EQ(started.saved, 2);
}

TEST(ImageItemSave, APictureThatCouldNotBeReadIsNeverSaved) {
  SaveStarted started;
  test::TempDir dir;
  test::WriteFileBytes(dir / "notes.jpg", "not a picture at all");
  test::WriteFileBytes(dir / "empty.png", "");
  // Bytes that are no picture, an empty file and a file that is not there. Saving any of them over
  // itself would replace the user's file with an empty picture.
  for (const char* name : {"notes.jpg", "empty.png", "gone.jpg"}) {
    SCOPED_TRACE(name);
    const fs::path file = dir / name;
    const bool existed = fs::exists(file);
    const std::string before = existed ? test::ReadFileBytes(file) : std::string();
    TImageItem item;
    item.SetFileName(file.string());
    try {
      item.SaveImage(-1, 0, "", true, true, false, tcLZW);
      ADD_FAILURE() << "saved";
    } catch (const EImageSaveError& e) {
      // A single fixed reason after the usual prefix, the same for all three files.
      EXPECT_EQ(std::string(e.what()), "Error saving image to file " + file.string() +
                                           "\n\nThe picture could not be read, so it was not saved.");
    }
    // The missing file must not come into being through the failed save, and the other two must
    // not disappear.
    EXPECT_EQ(fs::exists(file), existed);
    if (existed) {
      EXPECT_EQ(test::ReadFileBytes(file), before);
    }
    EXPECT_TRUE(item.GetPicture()->IsEmpty()) << "unloaded";
    // Nor is it copied anywhere.
    EXPECT_THROW(item.SaveCopyAs((dir / "copy.jpg").string(), false, "", -1, 0, true, true, tcLZW), EImageSaveError);
    EXPECT_TRUE(item.GetPicture()->IsEmpty());
  }
  // Neither copy.jpg nor gone.jpg nor a temporary file was made by any of the six failed calls.
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"empty.png", "notes.jpg"}));
  EXPECT_EQ(started.saved, 0);
}

}  // namespace trovisk
