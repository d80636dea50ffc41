// The geometry effects that turn the file itself: lossless turns of camera
// JPEGs and a cjpeg-made 4:2:0 file against djpeg's pixels of jpegtran's
// turn, every tag against exiftool's listing, read-only and damaged files,
// QuickRotate over online, offline, read-only and non-image items with their
// cache files, the two quick-rotate kinds through Apply (losslessly, and
// through the pixels and a save with the option QuickRotate off), and the
// pixel path loading through the item.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/GuiTestApp.h"
#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "imaging/jpegex.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"

#include <jpeglib.h>
#include <jerror.h>

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// ---- reference tools ----

std::string RunTool(const std::vector<std::string>& Argv) {
  EXPECT_TRUE(test::HaveTool(Argv[0])) << Argv[0] << " is missing";
  const test::CommandResult r = test::RunCommand(Argv);
  EXPECT_EQ(r.exitCode, 0) << Argv[0] << " " << Argv.back();
  return r.output;
}

std::string Djpeg(const fs::path& File) { return RunTool({"djpeg", "-ppm", File.string()}); }

// jpegtran's lossless turn of File clockwise by Degrees, edge blocks trimmed, every marker copied.
fs::path Jpegtran(const fs::path& File, int Degrees, const fs::path& Out) {
  RunTool({"jpegtran", "-rotate", std::to_string(Degrees), "-trim", "-copy", "all", "-outfile", Out.string(),
       File.string()});
  return Out;
}

// Width and height of a binary PPM.
std::pair<int, int> PpmSize(const std::string& Ppm) {
  std::istringstream in(Ppm);
  std::string magic;
  int w = 0, h = 0;
  in >> magic >> w >> h;
  return {w, h};
}

// The RGB of pixel (X, Y) of a binary PPM of maximum value 255.
std::array<int, 3> PpmPixel(const std::string& Ppm, int X, int Y) {
  std::istringstream in(Ppm);
  std::string magic;
  int w = 0, h = 0, maxval = 0;
  in >> magic >> w >> h >> maxval;
  const size_t start = static_cast<size_t>(in.tellg()) + 1;
  const size_t at = start + (static_cast<size_t>(Y) * static_cast<size_t>(w) + static_cast<size_t>(X)) * 3;
  return {static_cast<unsigned char>(Ppm[at]), static_cast<unsigned char>(Ppm[at + 1]),
          static_cast<unsigned char>(Ppm[at + 2])};
}

// Every tag exiftool lists, "[group] name: value", but the file system's,
// the file's own frame, the composite ones and the thumbnail's (IFD1), and
// what every metadata save writes on purpose: the program's name, the empty
// user comment every picture gets, and the IPTC digest kept current for the
// rebuilt IPTC block.
std::set<std::string> Tags(const fs::path& File) {
  std::set<std::string> tags;
  std::istringstream lines(RunTool({"exiftool", "-a", "-G1", "-s", "-n", File.string()}));
  static const std::set<std::string> kSkipped = {"[System]", "[File]", "[Composite]", "[IFD1]", "[ExifTool]"};
  auto name = [](const std::string& line) {
    const size_t start = line.find_first_not_of(' ', line.find(']') + 1);
    return line.substr(start, line.find(' ', start) - start);
  };
  for (std::string line; std::getline(lines, line);) {
    const std::string group = line.substr(0, line.find(']') + 1);
    if (kSkipped.count(group)) continue;
    if (group == "[IFD0]" && name(line) == "Software") continue;
    if (group == "[Photoshop]" && name(line) == "IPTCDigest") continue;
    if (group == "[ExifIFD]" && name(line) == "UserComment" && line.back() == ' ') continue;
    tags.insert(line);
  }
  return tags;
}

// Lists the tags one side has and the other not.
void ExpectSameTags(const std::set<std::string>& Got, const std::set<std::string>& Expected) {
  std::string missing, added;
  for (const std::string& tag : Expected)
    if (!Got.count(tag)) missing += "\n  " + tag;
  for (const std::string& tag : Got)
    if (!Expected.count(tag)) added += "\n  " + tag;
  EXPECT_TRUE(missing.empty() && added.empty()) << "lost:" << missing << "\nnew:" << added;
}

// Four flat quadrants (red, green, blue, white from the top left, clockwise)
// as a binary PPM, so any turn shows in any corner.
std::string QuadrantPpm(int W, int H) {
  std::string ppm = "P6\n" + std::to_string(W) + " " + std::to_string(H) + "\n255\n";
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      const bool right = x >= W / 2, bottom = y >= H / 2;
      const char* rgb = !bottom ? (right ? "\x00\xD0\x00" : "\xD0\x00\x00") : (right ? "\xD0\xD0\xD0" : "\x00\x00\xD0");
      ppm.append(rgb, 3);
    }
  return ppm;
}

// A 4:2:0 JPEG of the quadrants made by cjpeg.
std::string CjpegQuadrants(const test::TempDir& Dir, int W, int H) {
  const fs::path ppm = Dir / ("q" + std::to_string(W) + "x" + std::to_string(H) + ".ppm");
  test::WriteFileBytes(ppm, QuadrantPpm(W, H));
  return RunTool({"cjpeg", "-sample", "2x2", "-quality", "90", ppm.string()});
}

// The quadrant colour nearest to a pixel: 0 red, 1 green, 2 blue, 3 white.
int Quadrant(const std::array<int, 3>& Rgb) {
  if (Rgb[0] > 150 && Rgb[1] > 150) return 3;
  if (Rgb[0] > 150) return 0;
  if (Rgb[1] > 150) return 1;
  return 2;
}

int TopLeftQuadrant(const std::string& Ppm) {
  const auto [w, h] = PpmSize(Ppm);
  return Quadrant(PpmPixel(Ppm, w / 8, h / 8));
}

std::vector<std::string> MessagesOf(const TScriptedDialogs& Dialogs) {
  std::vector<std::string> texts;
  for (const auto& call : Dialogs.Calls)
    if (call.Kind == "message") texts.push_back(call.Text);
  return texts;
}

bool HasTemporaryFiles(const fs::path& Folder) {
  for (const auto& entry : fs::directory_iterator(Folder)) {
    const std::string name = entry.path().filename().string();
    if (name.find(".tmp") != std::string::npos || name.find(".part") != std::string::npos || name[0] == '.') return true;
  }
  return false;
}

class EffectGeometryFiles : public ::testing::Test {
protected:
  void SetUp() override {
    test::GuiApp();
    StartPublicUnit();
    InitModelUnit();
    oldCatalogPath = CatalogPath;
    oldLevel = CatalogThumbStorageLevel;
    CatalogPath = (dir / "catalog").string();
    CatalogThumbStorageLevel = 2;
    SetDialogs(&dialogs);
  }
  void TearDown() override {
    SetDialogs(nullptr);
    SetImageEventHandler(nullptr);
    OfflineMode = false;
    MaxLoadFileSize = 314572800;
    CatalogPath = oldCatalogPath;
    CatalogThumbStorageLevel = oldLevel;
    DoneModelUnit();
    EndPublicUnit();
  }

  // A copy of a shared file in the test's folder.
  fs::path CopyOf(const fs::path& Source, const std::string& Name) {
    const fs::path copy = dir / Name;
    fs::copy_file(Source, copy, fs::copy_options::overwrite_existing);
    fs::permissions(copy, fs::perms::owner_read | fs::perms::owner_write);
    return copy;
  }

  TOwned<TImageItem> ItemFor(const fs::path& File) {
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(File.string());
    item->RefreshFileInfo(false);
    return item;
  }

  test::ScopedHome home;
  test::TempDir dir;
  TScriptedDialogs dialogs;
  std::string oldCatalogPath;
  int oldLevel = 0;
};

// ---- the lossless path of Rotate ----

TEST_F(EffectGeometryFiles, LosslessTurnsEqualJpegtranAndKeepEveryTag) {
  const std::string made = CjpegQuadrants(dir, 101, 67);
  test::WriteFileBytes(dir / "made.jpg", made);
  const std::vector<fs::path> sources = {
      test::TestData("exif-samples/xmp/BlueSquare.jpg"),  // Exif, ICC, IPTC, XMP; 360 x 216 4:2:0
      test::TestData("exif-samples/gps/DSCN0021.jpg"),    // maker notes, GPS, XMP; 4:2:2
      test::TestData("exif-samples/camera/Canon_40D.jpg"),  // ICC; 100 x 68 4:4:4
      dir / "made.jpg"};
  for (const fs::path& source : sources) {
    for (int angle : {90, 180, 270, -90}) {
      const int clockwise = angle < 0 ? angle + 360 : angle;
      SCOPED_TRACE(source.filename().string() + " by " + std::to_string(angle));
      const fs::path file = CopyOf(source, "turned.jpg");
      TOwned<TImageItem> item = ItemFor(file);
      item->ReloadImage(false, false);
      ASSERT_FALSE(item->GetPicture()->IsEmpty());
      TEffectProcessor processor(nullptr, true);
      int changed = 0, applied = 0, unloaded = 0;
      bool loadedWhenChanged = true;
      processor.OnFileChanged = [&](TImageItem* changedItem) {
        EXPECT_EQ(changedItem, item.get());
        if (++changed == 1) loadedWhenChanged = !item->GetPicture()->IsEmpty();
      };
      processor.OnEffectApplied = [&](TImageItem*) { ++applied; };
      SetImageEventHandler([&](const std::string& Name, TImageItem&) { unloaded += Name == OnImageUnLoaded; });
      processor.Rotate(item.get(), true, angle, clWhite);
      EXPECT_EQ(processor.UndoStepCount(), 0);
      EXPECT_EQ(changed, 2);
      EXPECT_TRUE(loadedWhenChanged);  // the first event sees the turned picture
      EXPECT_EQ(applied, 1);
      EXPECT_TRUE(item->GetPicture()->IsEmpty());
      EXPECT_GE(unloaded, 1);
      const fs::path reference = Jpegtran(source, clockwise, dir / "reference.jpg");
      EXPECT_TRUE(Djpeg(file) == Djpeg(reference)) << "pixels differ from jpegtran's";
      // Every tag as the source has it (the Exif sizes as the lossless turn gives them).
      ExpectSameTags(Tags(file), Tags(reference));
      EXPECT_FALSE(HasTemporaryFiles(dir.path()));
      EXPECT_TRUE(MessagesOf(dialogs).empty());
      // The thumbnail data come from the turned picture.
      ASSERT_FALSE(item->ThumbData.empty());
      test::WriteFileBytes(dir / "thumbdata.jpg", item->ThumbData);
      const std::string thumb = Djpeg(dir / "thumbdata.jpg"), turned = Djpeg(file);
      EXPECT_EQ(PpmSize(thumb).first < PpmSize(thumb).second, PpmSize(turned).first < PpmSize(turned).second);
      if (source == dir / "made.jpg") {
        EXPECT_EQ(TopLeftQuadrant(thumb), TopLeftQuadrant(turned));
      }
      SetImageEventHandler(nullptr);
    }
  }
}

TEST_F(EffectGeometryFiles, ExifThumbnailFollowsTheTurn) {
  const fs::path file = CopyOf(test::TestData("exif-samples/gps/DSCN0021.jpg"), "thumb.jpg");
  TOwned<TImageItem> item = ItemFor(file);
  TEffectProcessor processor(nullptr, false);
  processor.Options->UseMediumSizeCache = true;
  processor.Rotate(item.get(), true, 90, clWhite);
  // The medium preview is only rewritten where the catalog keeps one.
  EXPECT_FALSE(fs::exists(item->GetCachedMediumFileName()));
  test::WriteFileBytes(dir / "thumb-of.jpg", RunTool({"exiftool", "-b", "-ThumbnailImage", file.string()}));
  const auto [w, h] = PpmSize(Djpeg(dir / "thumb-of.jpg"));
  EXPECT_LT(w, h);  // the landscape photograph's thumbnail is upright now
}

TEST_F(EffectGeometryFiles, ReadOnlyFileBeepsRaisesAndKeepsItsBytes) {
  const fs::path file = CopyOf(test::TestData("exif-samples/camera/Canon_40D.jpg"), "readonly.jpg");
  const std::string bytes = test::ReadFileBytes(file);
  ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
  TOwned<TImageItem> item = ItemFor(file);
  TEffectProcessor processor(nullptr, true);
  int changed = 0;
  processor.OnFileChanged = [&](TImageItem*) { ++changed; };
  try {
    processor.Rotate(item.get(), true, 90, clWhite);
    ADD_FAILURE() << "no error";
  } catch (const std::exception& e) {
    EXPECT_NE(std::string(e.what()).find("read-only"), std::string::npos) << e.what();
  }
  EXPECT_EQ(dialogs.Beeps, 1);
  EXPECT_EQ(test::ReadFileBytes(file), bytes);
  EXPECT_EQ(changed, 0);
  EXPECT_EQ(processor.UndoStepCount(), 0);
  EXPECT_FALSE(HasTemporaryFiles(dir.path()));
  // The shared rewrite refuses it as well.
  EXPECT_THROW(TransformJpegFile(file.string(), jftRotate90), ERiduruzoError);
  EXPECT_EQ(test::ReadFileBytes(file), bytes);
  ::chmod(file.c_str(), 0644);
}

// A progressive JPEG whose first scan asks for AC coefficients in a DC scan:
// its header reads, its scans do not.
std::string DamagedProgressive(const test::TempDir& Dir) {
  const fs::path ppm = Dir / "damaged.ppm";
  test::WriteFileBytes(ppm, QuadrantPpm(64, 48));
  std::string jpeg = RunTool({"cjpeg", "-progressive", ppm.string()});
  const size_t sos = jpeg.find("\xFF\xDA");
  EXPECT_NE(sos, std::string::npos);
  const auto components = static_cast<unsigned char>(jpeg[sos + 4]);
  jpeg[sos + 5 + 2 * components + 1] = 5;  // Se of a scan whose Ss is 0
  return jpeg;
}

TEST_F(EffectGeometryFiles, DamagedJpegRaisesWithTheFileUntouched) {
  const std::string damaged = DamagedProgressive(dir);
  test::WriteFileBytes(dir / "damaged.jpg", damaged);
  TOwned<TImageItem> item = ItemFor(dir / "damaged.jpg");
  TEffectProcessor processor(nullptr, true);
  int changed = 0, applied = 0;
  processor.OnFileChanged = [&](TImageItem*) { ++changed; };
  processor.OnEffectApplied = [&](TImageItem*) { ++applied; };
  try {
    processor.Rotate(item.get(), true, 180, clWhite);
    ADD_FAILURE() << "no error";
  } catch (const EJPEG& e) {
    // The decoder's error, the one jpegtran stops with on the same file.
    EXPECT_EQ(e.ErrorCode, JERR_BAD_PROGRESSION) << e.what();
  }
  const test::CommandResult reference = test::RunCommand(
      {"sh", "-c", "jpegtran -rotate 180 \"$1\" 2>&1 >/dev/null", "sh", (dir / "damaged.jpg").string()});
  EXPECT_NE(reference.exitCode, 0);
  EXPECT_NE(reference.output.find("Invalid progressive parameters"), std::string::npos) << reference.output;
  EXPECT_EQ(test::ReadFileBytes(dir / "damaged.jpg"), damaged);
  EXPECT_FALSE(HasTemporaryFiles(dir.path()));
  // The finishing steps run also after the failure: the file event, and the picture unloaded.
  EXPECT_EQ(changed, 1);
  EXPECT_EQ(applied, 0);
  EXPECT_TRUE(item->GetPicture()->IsEmpty());
  // Through QuickRotate the error is shown.
  processor.QuickRotate(item.get(), true, 90);
  EXPECT_EQ(MessagesOf(dialogs).size(), 1u);
  EXPECT_EQ(test::ReadFileBytes(dir / "damaged.jpg"), damaged);
  // No JPEG at all.
  test::WriteFileBytes(dir / "empty.jpg", "");
  EXPECT_THROW(TransformJpegFile((dir / "empty.jpg").string(), jftRotate90), std::exception);
  EXPECT_EQ(test::ReadFileBytes(dir / "empty.jpg"), "");
}

TEST_F(EffectGeometryFiles, SharedRewriteFlipsAndTransposesAsJpegtran) {
  const std::string made = CjpegQuadrants(dir, 101, 67);
  const std::map<int, std::vector<std::string>> kinds = {
      {jftFlipHorizontal, {"-flip", "horizontal"}}, {jftFlipVertical, {"-flip", "vertical"}},
      {jftTranspose, {"-transpose"}},               {jftTransverse, {"-transverse"}},
      {jftRotate90, {"-rotate", "90"}},             {jftRotate180, {"-rotate", "180"}},
      {jftRotate270, {"-rotate", "270"}}};
  test::WriteFileBytes(dir / "source.jpg", made);
  for (const auto& [kind, options] : kinds) {
    SCOPED_TRACE(kind);
    test::WriteFileBytes(dir / "file.jpg", made);
    fs::create_symlink(dir / "file.jpg", dir / "link.jpg");
    TJPEGImage result;
    TransformJpegFile((dir / "link.jpg").string(), kind, &result);
    // The link stays a link; its target gets the bytes.
    EXPECT_TRUE(fs::is_symlink(dir / "link.jpg"));
    EXPECT_EQ(test::ReadFileBytes(dir / "file.jpg"), result.Data().Data);
    std::vector<std::string> argv = {"jpegtran"};
    argv.insert(argv.end(), options.begin(), options.end());
    argv.insert(argv.end(), {"-trim", "-copy", "all", "-outfile", (dir / "ref.jpg").string(), (dir / "source.jpg").string()});
    RunTool(argv);
    EXPECT_TRUE(Djpeg(dir / "file.jpg") == Djpeg(dir / "ref.jpg"));
    fs::remove(dir / "link.jpg");
  }
  EXPECT_THROW(TransformJpegFile((dir / "file.jpg").string(), 7), ERiduruzoError);
}

// ---- QuickRotate ----

enum TKind { kOnline, kOffline, kReadOnly, kNonImage };

struct QuickCase {
  const char* Name;
  TKind Kind;
  bool OptionQuickRotate;
  bool MediumCache;  // UseMediumSizeCache: the turn rebuilds the medium file
};

TEST_F(EffectGeometryFiles, QuickRotateTurnsTheFileAndEachCacheFileOnce) {
  const std::string made = CjpegQuadrants(dir, 101, 67);
  const std::string thumbBytes = CjpegQuadrants(dir, 48, 32);
  const std::string mediumBytes = CjpegQuadrants(dir, 96, 64);
  test::WriteFileBytes(dir / "thumb-source.jpg", thumbBytes);
  test::WriteFileBytes(dir / "medium-source.jpg", mediumBytes);
  test::WriteFileBytes(dir / "made-source.jpg", made);
  const QuickCase cases[] = {
      {"online, option on", kOnline, true, false},    {"online, option off", kOnline, false, false},
      {"online, medium cache", kOnline, true, true},  {"offline", kOffline, true, false},
      {"read-only, option on", kReadOnly, true, false}, {"read-only, option off", kReadOnly, false, false},
      {"non-image, option on", kNonImage, true, false}, {"non-image, option off", kNonImage, false, false}};
  for (const QuickCase& c : cases) {
    for (double angle : {90.0, 180.0, 270.0, -90.0, 45.0}) {
      SCOPED_TRACE(std::string(c.Name) + " by " + std::to_string(angle));
      dialogs.Calls.clear();
      dialogs.Beeps = 0;
      const fs::path file = dir / "photo.jpg";
      if (fs::exists(file)) fs::permissions(file, fs::perms::owner_all);
      test::WriteFileBytes(file, made);
      TOwned<TImageItem> item = ItemFor(file);
      const std::string thumb = item->GetCachedThumbFileName(), medium = item->GetCachedMediumFileName();
      fs::create_directories(fs::path(thumb).parent_path());
      fs::create_directories(fs::path(medium).parent_path());
      test::WriteFileBytes(thumb, thumbBytes);
      test::WriteFileBytes(medium, mediumBytes);
      if (c.Kind == kReadOnly) {
        ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
      }
      if (c.Kind == kNonImage) MaxLoadFileSize = 100;
      OfflineMode = c.Kind == kOffline;
      TEffectProcessor processor(nullptr, true);
      processor.Options->QuickRotate = c.OptionQuickRotate;
      processor.Options->UseMediumSizeCache = c.MediumCache;
      processor.QuickRotate(item.get(), true, angle);
      OfflineMode = false;
      MaxLoadFileSize = 314572800;

      const bool square = angle == 90.0 || angle == 180.0 || angle == 270.0 || angle == -90.0;
      const bool turns = c.Kind == kOnline && square;
      const int clockwise = angle < 0 ? static_cast<int>(angle) + 360 : static_cast<int>(angle);
      EXPECT_EQ(processor.UndoStepCount(), 0);
      if (turns) {
        EXPECT_TRUE(Djpeg(file) == Djpeg(Jpegtran(dir / "made-source.jpg", clockwise, dir / "ref.jpg")));
        EXPECT_TRUE(Djpeg(thumb) == Djpeg(Jpegtran(dir / "thumb-source.jpg", clockwise, dir / "ref.jpg")));
        if (c.MediumCache) {
          // Rebuilt from the turned file, and not turned again.
          const std::string rebuilt = Djpeg(medium), turned = Djpeg(file);
          EXPECT_EQ(PpmSize(rebuilt), PpmSize(turned));
          EXPECT_EQ(TopLeftQuadrant(rebuilt), TopLeftQuadrant(turned));
          EXPECT_NE(test::ReadFileBytes(medium), mediumBytes);
        } else {
          EXPECT_TRUE(Djpeg(medium) == Djpeg(Jpegtran(dir / "medium-source.jpg", clockwise, dir / "ref.jpg")));
        }
        EXPECT_TRUE(MessagesOf(dialogs).empty());
      } else if (c.Kind == kOnline) {
        // A free angle turns the pixels, saved over the file; the cache files stay.
        const auto [w, h] = PpmSize(Djpeg(file));
        EXPECT_GT(w, 101);
        EXPECT_GT(h, 67);
        EXPECT_EQ(test::ReadFileBytes(thumb), thumbBytes);
        EXPECT_EQ(test::ReadFileBytes(medium), mediumBytes);
        EXPECT_TRUE(MessagesOf(dialogs).empty());
      } else {
        EXPECT_EQ(test::ReadFileBytes(file), made);
        EXPECT_EQ(test::ReadFileBytes(thumb), thumbBytes);
        EXPECT_EQ(test::ReadFileBytes(medium), mediumBytes);
        // A non-image item is left alone in silence; every other failure is shown.
        EXPECT_EQ(MessagesOf(dialogs).size(), c.Kind == kNonImage ? 0u : 1u);
      }
      EXPECT_EQ(dialogs.Beeps, c.Kind == kReadOnly ? 1 : 0);
      EXPECT_FALSE(HasTemporaryFiles(dir.path()));
      EXPECT_FALSE(HasTemporaryFiles(fs::path(thumb).parent_path()));
      EXPECT_FALSE(HasTemporaryFiles(fs::path(medium).parent_path()));
      if (c.Kind == kReadOnly) ::chmod(file.c_str(), 0644);
    }
  }
}

TEST_F(EffectGeometryFiles, QuickRotateKindsThroughApply) {
  const std::string made = CjpegQuadrants(dir, 101, 67);
  test::WriteFileBytes(dir / "source.jpg", made);
  for (TEffect kind : {efQuickRotateLeft, efQuickRotateRight}) {
    SCOPED_TRACE(EffectNames()[kind]);
    const fs::path file = dir / "photo.jpg";
    test::WriteFileBytes(file, made);
    TOwned<TImageItem> item = ItemFor(file);
    TOwned<TEffectObject> effect = Make<TEffectObject>();
    effect->SetEffect(kind);
    EXPECT_FALSE(effect->NeedsImage);
    // A private processor: the option QuickRotate is on, so the file turns losslessly.
    effect->Apply(item.get(), nullptr);
    const int clockwise = kind == efQuickRotateLeft ? 270 : 90;
    EXPECT_TRUE(Djpeg(file) == Djpeg(Jpegtran(dir / "source.jpg", clockwise, dir / "ref.jpg")));
    EXPECT_TRUE(item->GetPicture()->IsEmpty());
    EXPECT_TRUE(MessagesOf(dialogs).empty());

    // The option off: the kinds turn the file through its pixels, saved over
    // it with every default of a save (its kind and metadata kept).
    const fs::path tagged = CopyOf(test::TestData("exif-samples/gps/DSCN0021.jpg"), "tagged.jpg");
    for (const fs::path& target : {file, tagged}) {
      SCOPED_TRACE(target.filename().string());
      if (target == file) test::WriteFileBytes(file, made);
      const std::string before = Djpeg(target);
      // The encoder writes its own JFIF segment.
      auto tagsOf = [](const fs::path& File) {
        std::set<std::string> tags;
        for (const std::string& tag : Tags(File))
          if (tag.rfind("[JFIF]", 0) != 0) tags.insert(tag);
        return tags;
      };
      const std::set<std::string> tagsBefore = tagsOf(target);
      TOwned<TImageItem> turned = ItemFor(target);
      TEffectProcessor processor(nullptr, true);
      processor.Options->QuickRotate = false;
      int applied = 0, changed = 0;
      processor.OnEffectApplied = [&](TImageItem*) { ++applied; };
      processor.OnFileChanged = [&](TImageItem*) { ++changed; };
      effect->Apply(turned.get(), &processor);
      EXPECT_TRUE(MessagesOf(dialogs).empty());
      const std::string after = Djpeg(target);
      EXPECT_EQ(PpmSize(after), std::make_pair(PpmSize(before).second, PpmSize(before).first));
      if (target == file) {
        // The top left corner shows what stood at the bottom left (a right turn) or top right.
        EXPECT_EQ(TopLeftQuadrant(after), kind == efQuickRotateRight ? 2 : 1);
      }
      // Every tag but the sizes the turned picture has now. The packet is
      // written anew, by a writer that names itself in attributes of its own
      // rather than as the toolkit.
      const std::set<std::string> tagsAfter = tagsOf(target);
      std::set<std::string> lost, added;
      for (const std::string& tag : tagsBefore)
        if (!tagsAfter.count(tag) && tag.rfind("[XMP-x]", 0) != 0) lost.insert(tag);
      for (const std::string& tag : tagsAfter)
        if (!tagsBefore.count(tag)) added.insert(tag);
      for (const std::set<std::string>* side : {&lost, &added})
        for (const std::string& tag : *side)
          EXPECT_TRUE(tag.find("ImageWidth") != std::string::npos || tag.find("ImageHeight") != std::string::npos ||
                      tag.find("ImageSize") != std::string::npos)
              << tag;
      EXPECT_EQ(processor.UndoStepCount(), 0);  // the save clears the history
      EXPECT_EQ(applied, 1);
      EXPECT_EQ(changed, 1);
      EXPECT_TRUE(turned->GetPicture()->IsEmpty());  // loaded for the turn only
      EXPECT_FALSE(turned->ThumbData.empty());
      EXPECT_FALSE(HasTemporaryFiles(dir.path()));
    }
    dialogs.Calls.clear();
  }
}

TEST_F(EffectGeometryFiles, RotateFileNowNormalisesAndQuickRotateByOrientationTurnsLosslessly) {
  const std::string made = CjpegQuadrants(dir, 101, 67);
  test::WriteFileBytes(dir / "source.jpg", made);
  const fs::path file = dir / "photo.jpg";
  for (double angle : {-90.0, -180.0, -270.0}) {
    SCOPED_TRACE(angle);
    test::WriteFileBytes(file, made);
    TOwned<TImageItem> item = ItemFor(file);
    TEffectProcessor processor(nullptr, true);
    processor.RotateFileNow(item.get(), true, angle);
    EXPECT_TRUE(Djpeg(file) == Djpeg(Jpegtran(dir / "source.jpg", static_cast<int>(angle) + 360, dir / "ref.jpg")));
    test::WriteFileBytes(file, made);
    processor.QuickRotateByOrientation(item.get(), angle);
    EXPECT_TRUE(Djpeg(file) == Djpeg(Jpegtran(dir / "source.jpg", static_cast<int>(angle) + 360, dir / "ref.jpg")));
  }
  EXPECT_TRUE(MessagesOf(dialogs).empty());
  // Not losslessly: the picture turned and saved over the file.
  test::WriteFileBytes(file, made);
  TOwned<TImageItem> item = ItemFor(file);
  item->ReloadImage(false, false);
  TEffectProcessor processor(nullptr, true);
  processor.RotateFileNow(item.get(), false, 90);
  EXPECT_EQ(PpmSize(Djpeg(file)), std::make_pair(67, 101));
  EXPECT_EQ(TopLeftQuadrant(Djpeg(file)), 2);
  EXPECT_FALSE(item->GetPicture()->IsEmpty());  // it was loaded before: it stays, turned
  EXPECT_EQ(item->GetPicture()->Width(), 67);
  EXPECT_TRUE(MessagesOf(dialogs).empty());
  // A file whose kind is never written is left as it is, and the user told.
  const fs::path raw = CopyOf(test::TestData("exif-samples/camera/Canon_40D.jpg"), "photo.jfif");
  const std::string rawBytes = test::ReadFileBytes(raw);
  TOwned<TImageItem> unwritable = ItemFor(raw);
  processor.RotateFileNow(unwritable.get(), false, 90);
  EXPECT_EQ(test::ReadFileBytes(raw), rawBytes);
  EXPECT_EQ(MessagesOf(dialogs).size(), 1u);
  dialogs.Calls.clear();
  processor.RotateFileNow(nullptr, true, 90);
  processor.QuickRotate(nullptr, true, 90);
  // With a catalog the turn by orientation is the catalog's (its suites
  // test it): a context the catalog did not make turns nothing.
  TObject catalog;
  processor.CatalogContext = &catalog;
  const std::string turned = test::ReadFileBytes(file);
  processor.QuickRotateByOrientation(item.get(), 90);
  EXPECT_EQ(test::ReadFileBytes(file), turned);
  EXPECT_TRUE(MessagesOf(dialogs).empty());
}

// ---- which path Rotate takes ----

enum TPath { kFile, kPixels, kNothing };

struct PathCase {
  const char* Name;
  const char* File;  // the copy's name
  bool Png;          // else the cjpeg-made JPEG
  bool TooLarge;     // at least MaxLoadFileSize: a non-image item
  bool Lossless;
  double Angle;
  TPath Path;
  int Clockwise;  // the file's turn on the lossless path
};

TEST_F(EffectGeometryFiles, RotateTakesThePathTheItemAllows) {
  const std::string made = CjpegQuadrants(dir, 101, 67);
  test::WriteFileBytes(dir / "source.jpg", made);
  const std::string png = test::ReadFileBytes(test::TestData("exiftool/PNG.png"));
  const PathCase cases[] = {
      {"JPEG by 90", "a.jpg", false, false, true, 90, kFile, 90},
      {"JPEG by -270", "a.jpeg", false, false, true, -270, kFile, 90},
      {"thumbnail file by 180", "a.THM", false, false, true, 180, kFile, 180},
      {"JPEG by 45", "a.jpg", false, false, true, 45, kPixels, 0},
      {"JPEG by 360", "a.jpg", false, false, true, 360, kPixels, 0},
      {"JPEG, lossless off", "a.jpg", false, false, false, 90, kPixels, 0},
      {"PNG by 90", "a.png", true, false, true, 90, kPixels, 0},
      {"JFIF file (read, never written)", "a.jfif", false, false, true, 90, kNothing, 0},
      {"too large, lossless", "a.jpg", false, true, true, 90, kNothing, 0},
      {"too large, lossless off", "a.jpg", false, true, false, 90, kNothing, 0}};
  for (const PathCase& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = dir / c.File;
    const std::string bytes = c.Png ? png : made;
    test::WriteFileBytes(file, bytes);
    TOwned<TImageItem> item = ItemFor(file);
    item->ReloadImage(false, false);
    const int w = item->GetPicture()->Width(), h = item->GetPicture()->Height();
    ASSERT_GT(w * h, 0);
    if (c.TooLarge) MaxLoadFileSize = 100;
    TEffectProcessor processor(nullptr, true);
    int applied = 0, changed = 0;
    processor.OnEffectApplied = [&](TImageItem*) { ++applied; };
    processor.OnFileChanged = [&](TImageItem*) { ++changed; };
    processor.Rotate(item.get(), c.Lossless, c.Angle, clWhite);
    MaxLoadFileSize = 314572800;
    const TDibGraphic& picture = *item->GetPicture();
    switch (c.Path) {
      case kFile:
        EXPECT_TRUE(Djpeg(file) == Djpeg(Jpegtran(dir / "source.jpg", c.Clockwise, dir / "ref.jpg")));
        EXPECT_EQ(processor.UndoStepCount(), 0);
        EXPECT_EQ(changed, 2);
        EXPECT_EQ(applied, 1);
        EXPECT_TRUE(picture.IsEmpty());
        break;
      case kPixels: {
        // The picture turns in memory only; the file stays.
        EXPECT_EQ(test::ReadFileBytes(file), bytes);
        ASSERT_EQ(processor.UndoStepCount(), 1);
        EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Free Rotate");
        EXPECT_EQ(changed, 0);
        EXPECT_EQ(applied, 1);
        if (c.Angle == 90) {
          EXPECT_EQ(std::make_pair(picture.Width(), picture.Height()), std::make_pair(h, w));
        } else if (c.Angle == 45) {
          EXPECT_GT(picture.Width(), w);
          EXPECT_GT(picture.Height(), h);
        } else {
          EXPECT_EQ(std::make_pair(picture.Width(), picture.Height()), std::make_pair(w, h));
        }
        break;
      }
      case kNothing:
        EXPECT_EQ(test::ReadFileBytes(file), bytes);
        EXPECT_EQ(processor.UndoStepCount(), 0);
        EXPECT_EQ(changed + applied, 0);
        EXPECT_EQ(picture.Width(), w);
        EXPECT_EQ(picture.Height(), h);
        break;
    }
    EXPECT_TRUE(MessagesOf(dialogs).empty());
    fs::remove(file);
  }
}

// ---- the pixel path ----

TEST_F(EffectGeometryFiles, PixelPathLoadsThroughTheItemAndUnloadsAfter) {
  const fs::path file = CopyOf(test::TestData("exif-samples/camera/Canon_40D.jpg"), "pixels.jpg");
  const std::string bytes = test::ReadFileBytes(file);
  TOwned<TImageItem> item = ItemFor(file);
  std::vector<std::string> events;
  SetImageEventHandler([&](const std::string& Name, TImageItem&) { events.push_back(Name); });
  TEffectProcessor processor(nullptr, true);
  int applied = 0;
  processor.OnEffectApplied = [&](TImageItem*) { ++applied; };
  processor.Rotate(item.get(), false, 90, clWhite);
  EXPECT_EQ(events, (std::vector<std::string>{OnImageLoaded, OnImageUnLoaded}));
  EXPECT_TRUE(item->GetPicture()->IsEmpty());
  EXPECT_EQ(applied, 1);
  ASSERT_EQ(processor.UndoStepCount(), 1);
  EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Free Rotate");
  // The step holds the picture as the item loaded it: djpeg's pixels of the file.
  processor.Undo(item.get(), -1);
  const TDibGraphic& restored = *item->GetPicture();
  const std::string expected = Djpeg(file);
  ASSERT_EQ(PpmSize(expected), std::make_pair(restored.Width(), restored.Height()));
  const uint32_t corner = restored.GetPixel(3, 3);
  const auto rgb = PpmPixel(expected, 3, 3);
  EXPECT_EQ(corner, PackRgb(static_cast<uint8_t>(rgb[0]), static_cast<uint8_t>(rgb[1]), static_cast<uint8_t>(rgb[2])));
  EXPECT_EQ(test::ReadFileBytes(file), bytes);

  // A step that raises still unloads: a turn stopped by its progress handler.
  events.clear();
  TOwned<TImageItem> other = ItemFor(file);
  TEffectProcessor failing(nullptr, true);
  failing.OnProgress = [](TObject*, int) { throw std::runtime_error("stopped"); };
  EXPECT_THROW(failing.Rotate(other.get(), false, 90, clWhite), std::runtime_error);
  EXPECT_EQ(events, (std::vector<std::string>{OnImageLoaded, OnImageUnLoaded}));
  EXPECT_TRUE(other->GetPicture()->IsEmpty());

  // Too large to load: the item's placeholder, not the file's pixels.
  events.clear();
  TOwned<TImageItem> large = Make<TImageItem>();
  large->SetFileName(file.string());  // its size not read, so it does not count as non-image yet
  MaxLoadFileSize = 100;
  TEffectProcessor plain(nullptr, true);
  plain.Rotate(large.get(), false, 90, clWhite);
  MaxLoadFileSize = 314572800;
  ASSERT_EQ(plain.UndoStepCount(), 1);
  plain.Undo(large.get(), -1);
  EXPECT_FALSE(large->GetPicture()->Width() == 100 && large->GetPicture()->Height() == 68);
  EXPECT_EQ(events.back(), OnImageUnLoaded);
}

TEST_F(EffectGeometryFiles, BadCropRectanglesRaiseAfterTheirStep) {
  const TRect rects[] = {{0, 0, 0, 0}, {10, 10, 10, 20}, {20, 5, 10, 15}, {5, 15, 20, 10}};
  TEffectProcessor processor(nullptr, true);
  int step = 0;
  for (const TRect& rect : rects) {
    SCOPED_TRACE(step);
    TOwned<TImageItem> item = Make<TImageItem>();
    auto picture = std::make_unique<TDibGraphic>();
    picture->NewImage(40, 30, ifTrueColor, nullptr, 72, 72);
    item->SetPicture(std::move(picture));
    try {
      processor.Crop(item.get(), rect);
      ADD_FAILURE() << "no error";
    } catch (const ERiduruzoError& e) {
      EXPECT_STREQ(e.what(), "Invalid crop parameters");
    }
    EXPECT_EQ(processor.UndoStepCount(), ++step);
    EXPECT_EQ(processor.UndoStep(step - 1)->GetImageName(), "Crop");
    EXPECT_EQ(item->GetPicture()->Width(), 40);
  }
}

}  // namespace
}  // namespace trovisk
