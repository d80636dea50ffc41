// Exports of an image item: the thumbnail's canvas, resource and overlay
// (numpy over ImageMagick's reading), its sizes and the model's thumbnail
// size; the full picture's sizes, quality, upright turn (as ImageMagick's
// -auto-orient shows it) and metadata (as exiftool reads them); the targets
// an export must not touch (the picture's own file, a link planted in the
// folder, an existing file while the export fails), and the item left as it
// was. (The drawn overlays and the full export are golden images of the
// caption suite.)
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <set>
#include <filesystem>
#include <memory>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "common/TestSupport.h"
#include "imaging/EnDiGrph.h"
#include "imaging/EnJpgGr.h"
#include "metadata/SafeRewrite.h"
#include "model/ImageDetailSupport.h"
#include "model/ModelTestSupport.h"
#include "model/uEffectProcessor.h"
#include "model/uResources.h"
#include "model/uWallSchedCollection.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedImageModel.h"
#include "model/uWallSchedOptions.h"
#include "model/uWallSchedSettings.h"
#include "platform/Dialogs.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

struct Started {
  test::StartedModelUnit unit;
  Started() { test::GuiApp(); }
};

std::string Tool(const std::vector<std::string>& Argv) {
  const test::CommandResult r = test::RunCommand(Argv);
  EXPECT_EQ(r.exitCode, 0) << Argv[0];
  return r.output;
}

// A picture of one colour made by ImageMagick.
fs::path Made(const fs::path& File, const std::string& Size, const std::string& Colour) {
  fs::create_directories(File.parent_path());
  Tool({"convert", "-size", Size, "xc:" + Colour, "-quality", "95", File.string()});
  return File;
}

std::string Sha256(const fs::path& File) { return Tool({"sha256sum", File.string()}).substr(0, 64); }

std::vector<std::string> Entries(const fs::path& Dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TOwned<TResizeSettings> Width(int Value) {
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->Width = Value;
  settings->Height = Value;
  return settings;
}

TOwned<TImageItem> ItemOn(const fs::path& File) {
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName(File.string());
  return item;
}

// The mean difference of two pictures' pixels as ImageMagick decodes them,
// or their sizes when they differ.
std::string Compared(const fs::path& A, const fs::path& B) {
  const std::string script = R"(
import subprocess, sys
import numpy as np
def pixels(f):
    w, h = subprocess.run(['identify', '-format', '%w %h', f], capture_output=True, text=True).stdout.split()
    raw = subprocess.run(['convert', f, '-depth', '8', 'rgb:-'], capture_output=True).stdout
    return np.frombuffer(raw, np.uint8).reshape(int(h), int(w), 3).astype(np.int64)
a, b = pixels(sys.argv[1]), pixels(sys.argv[2])
print('%dx%d' % (a.shape[1], a.shape[0]) if a.shape != b.shape else '%.2f' % np.abs(a - b).mean(), end='')
)";
  return Tool({"/usr/bin/python3", "-c", script, A.string(), B.string()});
}

// The groups exiftool shows of a file, once each.
std::set<std::string> Groups(const fs::path& File) {
  std::set<std::string> groups;
  std::istringstream lines(Tool({"exiftool", "-a", "-G1", "-s", File.string()}));
  for (std::string line; std::getline(lines, line);)
    if (line.size() > 2 && line[0] == '[') groups.insert(line.substr(1, line.find(']') - 1));
  return groups;
}

TEST(ImageItemExport, ThumbnailCentredOnItsResourceWithTheOverlay) {
  Started started;
  test::TempDir dir;
  const fs::path source = Made(dir / "src" / "lake.jpg", "400x300", "#C03020");
  TOwned<TImageItem> item = ItemOn(source);
  TOwned<THTMLResource> back = Make<THTMLResource>();
  back->Extension = ".png";
  back->Data = Tool({"convert", "-size", "160x160", "xc:#2040C0", "png:-"});
  // Green, the colour of its bottom-left pixel, is transparent; yellow inside.
  TDibGraphic overlay;
  overlay.NewImage(12, 10, ifTrueColor, nullptr, 0, 0);
  overlay.Fill(0x00FF00);
  for (int y = 2; y < 8; ++y)
    for (int x = 2; x < 10; ++x) overlay.SetPixel(x, y, 0xFFFF00);
  std::string dimensions = "?", output = "?";
  fs::create_directories(dir / "out");
  item->ExportThumbnail((dir / "out").string(), 80, nullptr, dimensions, Width(120).get(), back.get(), false, false,
                        false, clWhite, &overlay, output);
  EXPECT_EQ(output, (dir / "out" / "lake.jpg").string());
  EXPECT_EQ(dimensions, "160x160");
  EXPECT_EQ(Tool({"identify", "-format", "%wx%h %Q", output}), "160x160 100") << "quality 100 for a JPEG source";
  test::WriteFileBytes(dir / "out.rgb", Tool({"convert", output, "-depth", "8", "rgb:-"}));
  // The thumbnail (120 x 90) at (20, 35): where the red channel passes
  // half-way between the resource's and the thumbnail's. The overlay (12 x
  // 10 at (143, 145)) shows its yellow inside only: where green is high, the
  // transparent green frame would be too.
  const std::string check = R"(
import sys
import numpy as np
p = np.fromfile(sys.argv[1], np.uint8).reshape(160, 160, 3).astype(np.int64)
def near(region, colour, tolerance):
    return int(np.abs(region.reshape(-1, 3) - np.array(colour)).max()) <= tolerance
def span(line):
    where = np.nonzero(line)[0]
    return (int(where[0]), int(where[-1])) if len(where) else None
checks = {
    'thumbnail': near(p[37:123, 22:138], (192, 48, 32), 10),
    'above': near(p[0:33, :], (32, 64, 192), 10),
    'below': near(p[127:143, 0:140], (32, 64, 192), 10),
    'left': near(p[:, 0:18], (32, 64, 192), 10),
    'right': near(p[0:140, 142:], (32, 64, 192), 10),
    'rows': span(p[:, 60, 0] > 112) == (35, 124),
    'columns': span(p[80, :, 0] > 112) == (20, 139),
    'overlay': near(p[149:151, 148:150], (255, 255, 0), 24),
    'overlay rows': span(p[:, 149, 1] > 160) == (147, 152),
    'overlay columns': span(p[150, :, 1] > 160) == (145, 152),
}
print(' '.join(k for k, v in checks.items() if not v) or 'ok')
)";
  EXPECT_EQ(Tool({"/usr/bin/python3", "-c", check, (dir / "out.rgb").string()}), "ok\n");
}

TEST(ImageItemExport, ThumbnailSizesSquareFrameAndTheModelsThumbnailSize) {
  Started started;
  test::TempDir dir;
  const fs::path source = Made(dir / "src" / "wide.png", "400x300", "#406080");
  TOwned<TImageModel> model = Make<TImageModel>();
  model->Options->ThumbSize = 64;
  TImageItem* item = model->Galleries->GetItem(0)->Collections->Add()->Items->Add();
  item->SetFileName(source.string());
  TOwned<TFrameDesign> frame = Make<TFrameDesign>();
  frame->FramingStyle = frAdditive;
  TFramer* layer = frame->AddFramer();
  layer->FrameSize = 10;
  layer->FrameUnit = fuPixels;
  TOwned<TFrameDesign> empty = Make<TFrameDesign>();
  empty->FramingStyle = frAdditive;
  struct Case {
    int width;
    bool square;
    TFrameDesign* design;
    const char* dimensions;
  };
  const Case cases[] = {
      {120, false, nullptr, "120x90"}, {0, false, nullptr, "64x48"},  // the model's thumbnail size
      {-1, true, nullptr, "64x64"},    {120, false, frame.get(), "140x110"},
      {120, false, empty.get(), "120x90"},  // a design without layers frames nothing
  };
  fs::create_directories(dir / "out");
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + (c.square ? " square" : "") + (c.design ? " framed" : ""));
    std::string dimensions, output;
    item->ExportThumbnail((dir / "out").string(), 90, c.design, dimensions, Width(c.width).get(), nullptr, c.square,
                          true, false, clWhite, nullptr, output);
    EXPECT_EQ(dimensions, c.dimensions);
    EXPECT_EQ(Tool({"identify", "-format", "%wx%h %Q", output}), std::string(c.dimensions) + " 90")
        << "the quality given for a file that is no JPEG";
  }
  // Unique names: one file per export, none replaced.
  EXPECT_EQ(Entries(dir / "out").size(), std::size(cases));

  // Without a folder nothing is done.
  std::string dimensions = "?", output = "?";
  item->ExportThumbnail("", 90, nullptr, dimensions, Width(120).get(), nullptr, false, false, false, clWhite, nullptr,
                        output);
  EXPECT_EQ(dimensions, "0x0");
  EXPECT_EQ(output, "");
}

TEST(ImageItemExport, ImageSizesAndQuality) {
  Started started;
  test::TempDir dir;
  const fs::path source = Made(dir / "src" / "wide.png", "800x600", "#406080");
  TOwned<TImageItem> item = ItemOn(source);
  TOwned<TOptions> options = Make<TOptions>();
  options->JPGQuality = 70;
  struct Case {
    int width;
    TOptions* options;
    const char* result;
  };
  const Case cases[] = {
      {-2, nullptr, "800x600 90"},         // its own size; quality -1 saves at 90
      {-1, options.get(), "480x360 70"},   // 480 by 480, proportional
      {200, options.get(), "200x150 70"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.width);
    std::string dimensions = "?", output = "?";
    item->ExportImage((dir / "out").string(), nullptr, dimensions, Width(c.width).get(), nullptr, 0, 0, 0, false,
                      false, nullptr, nullptr, nullptr, nullptr, c.options, false, output);
    EXPECT_EQ(output, (dir / "out" / "wide.png.jpg").string()) << "the folder is made";
    EXPECT_EQ(dimensions + " " + Tool({"identify", "-format", "%Q", output}), std::string(c.result));
    EXPECT_EQ(Tool({"identify", "-format", "%wx%h %Q", output}), std::string(c.result)) << "as saved";
  }
  // A picture that is not resized is the picture itself.
  const fs::path photo = dir / "src" / "photo.jpg";
  fs::copy_file(test::TestData("exif-samples/orientation/landscape_1.jpg"), photo);
  std::string dimensions, output;
  ItemOn(photo)->ExportImage((dir / "out").string(), nullptr, dimensions, Width(-2).get(), nullptr, 0, 0, 0, false,
                             false, nullptr, nullptr, nullptr, nullptr, nullptr, false, output);
  EXPECT_EQ(dimensions, "600x450");
  // Saved again at quality 90: the photograph's fine detail moves by a few
  // levels on average; any resampling or turn moves it by tens.
  EXPECT_LT(std::stod(Compared(output, photo)), 5.0);

  // Without a folder nothing is done: no file lands in the working folder
  // or at the root.
  dimensions = output = "?";
  item->ExportImage("", nullptr, dimensions, Width(200).get(), nullptr, 0, 0, 0, false, false, nullptr, nullptr,
                    nullptr, nullptr, nullptr, false, output);
  EXPECT_EQ(dimensions, "0x0");
  EXPECT_EQ(output, "");
}

TEST(ImageItemExport, ImagesTurnedUprightAndTheirMetadataOnlyWhenKept) {
  Started started;
  test::TempDir dir;
  // Stored on its side (code 6), with Exif and an XMP title.
  const fs::path source = dir / "src" / "side.jpg";
  fs::create_directories(source.parent_path());
  fs::copy_file(test::TestData("exif-samples/orientation/landscape_6.jpg"), source);
  Tool({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Title=Lake", source.string()});
  const fs::path upright = dir / "upright.png";
  Tool({"convert", source.string(), "-auto-orient", upright.string()});
  TOwned<TImageItem> item = ItemOn(source);
  struct Case {
    bool keep, rotate;
    const char* dimensions;
  };
  for (const Case& c : {Case{false, true, "600x450"}, Case{true, true, "600x450"}, Case{true, false, "450x600"}}) {
    SCOPED_TRACE(std::string(c.keep ? "kept" : "dropped") + (c.rotate ? ", upright" : ", as stored"));
    std::string dimensions, output;
    item->ExportImage((dir / "out").string(), nullptr, dimensions, Width(-2).get(), nullptr, 0, 0, 0, c.keep, c.rotate,
                      nullptr, nullptr, nullptr, nullptr, nullptr, false, output);
    EXPECT_EQ(dimensions, c.dimensions);
    if (c.rotate) {
      EXPECT_LT(std::stod(Compared(output, upright)), 5.0) << "as convert -auto-orient shows it";
    }
    const std::set<std::string> groups = Groups(output);
    for (const char* group : {"IFD0", "ExifIFD", "XMP-dc"})
      EXPECT_EQ(groups.count(group), c.keep ? 1u : 0u) << group;
    if (c.keep) {
      // The export shows as it stands: upright when it was turned, else by
      // the source's code.
      EXPECT_EQ(Tool({"exiftool", "-s3", "-n", "-IFD0:Orientation", output}), c.rotate ? "1\n" : "6\n");
      EXPECT_EQ(Tool({"exiftool", "-s3", "-XMP-dc:Title", output}), "Lake\n");
    }
  }
}

TEST(ImageItemExport, TheItemStaysAsItWas) {
  Started started;
  test::TempDir dir;
  const fs::path source = dir / "src" / "photo.jpg";
  fs::create_directories(source.parent_path());
  fs::copy_file(test::TestData("exif-samples/orientation/landscape_6.jpg"), source);
  const std::string hash = Sha256(source);
  TOwned<TImageItem> item = ItemOn(source);
  item->ThumbData = "the item's thumbnail";
  std::string dimensions, output;
  fs::create_directories(dir / "out");
  // Unloaded before: unloaded after. Stored on its side, shown upright.
  item->ExportThumbnail((dir / "out").string(), 90, nullptr, dimensions, Width(100).get(), nullptr, false, true, false,
                        clWhite, nullptr, output);
  EXPECT_EQ(dimensions, "75x100");
  item->ExportThumbnail((dir / "out").string(), 90, nullptr, dimensions, Width(100).get(), nullptr, false, true, true,
                        clWhite, nullptr, output);
  EXPECT_EQ(dimensions, "100x75");
  item->ExportImage((dir / "out").string(), nullptr, dimensions, Width(200).get(), nullptr, 0, 0, 0, true, true,
                    nullptr, nullptr, nullptr, nullptr, nullptr, true, output);
  EXPECT_EQ(dimensions, "200x150");
  EXPECT_TRUE(item->GetPicture()->IsEmpty());
  // Loaded before: the same picture after.
  item->LoadImage(false, false, false, -1);
  const int width = item->GetPicture()->Width();
  const uint32_t corner = item->GetPicture()->GetPixel(0, 0);
  item->ExportThumbnail((dir / "out").string(), 90, nullptr, dimensions, Width(100).get(), nullptr, true, true, true,
                        clWhite, nullptr, output);
  EXPECT_EQ(item->GetPicture()->Width(), width);
  EXPECT_EQ(item->GetPicture()->GetPixel(0, 0), corner);
  // The loaded picture is as stored: the export turns a copy of it upright.
  item->ExportImage((dir / "out").string(), nullptr, dimensions, Width(-2).get(), nullptr, 0, 0, 0, false, true,
                    nullptr, nullptr, nullptr, nullptr, nullptr, true, output);
  EXPECT_EQ(dimensions, "600x450");
  EXPECT_EQ(item->GetPicture()->Width(), width);
  EXPECT_EQ(item->GetPicture()->GetPixel(0, 0), corner);
  EXPECT_EQ(item->ThumbData, "the item's thumbnail");
  EXPECT_EQ(Sha256(source), hash);
}

TEST(ImageItemExport, TargetsThatMustNotBeTouched) {
  Started started;
  test::TempDir dir;
  const fs::path folder = dir / "pictures";
  const fs::path source = Made(folder / "a.jpg", "64x48", "#808000");
  const std::string hash = Sha256(source);
  TOwned<TImageItem> item = ItemOn(source);
  std::string dimensions, output;
  // Into the picture's own folder without a unique name the target is the
  // picture itself: refused before anything is touched.
  EXPECT_THROW(item->ExportThumbnail(folder.string(), 90, nullptr, dimensions, Width(32).get(), nullptr, false, false,
                                     false, clWhite, nullptr, output),
               EImageSaveError);
  EXPECT_EQ(output, "");
  EXPECT_EQ(dimensions, "0x0");
  EXPECT_EQ(Sha256(source), hash);
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"a.jpg"});
  EXPECT_THROW(item->ExportImage(folder.string(), nullptr, dimensions, Width(32).get(), nullptr, 0, 0, 0, true, false,
                                 nullptr, nullptr, nullptr, nullptr, nullptr, false, output),
               EImageSaveError);
  EXPECT_EQ(output, "");
  EXPECT_EQ(dimensions, "0x0");
  EXPECT_EQ(Sha256(source), hash);
  EXPECT_EQ(Entries(folder), std::vector<std::string>{"a.jpg"});
  // Also under another name of the same file (a hard link).
  const fs::path png = Made(folder / "b.png", "64x48", "#008080");
  fs::create_hard_link(png, folder / "b.png.jpg");
  TOwned<TImageItem> other = ItemOn(png);
  const std::string pngHash = Sha256(png);
  EXPECT_THROW(other->ExportThumbnail(folder.string(), 90, nullptr, dimensions, Width(32).get(), nullptr, false, false,
                                      false, clWhite, nullptr, output),
               EImageSaveError);
  EXPECT_EQ(Sha256(png), pngHash);
  // A unique name beside it is fine.
  item->ExportThumbnail(folder.string(), 90, nullptr, dimensions, Width(32).get(), nullptr, false, true, false, clWhite,
                        nullptr, output);
  EXPECT_EQ(fs::path(output).parent_path(), folder);
  EXPECT_NE(output, source.string());
  EXPECT_EQ(Sha256(source), hash);

  // A link planted at the target is replaced, not followed.
  const fs::path out = dir / "out";
  fs::create_directories(out);
  const fs::path elsewhere = Made(dir / "elsewhere.jpg", "8x8", "#FFFFFF");
  const std::string elsewhereHash = Sha256(elsewhere);
  fs::create_symlink(elsewhere, out / "a.jpg");
  item->ExportThumbnail(out.string(), 90, nullptr, dimensions, Width(32).get(), nullptr, false, false, false, clWhite,
                        nullptr, output);
  EXPECT_FALSE(fs::is_symlink(out / "a.jpg"));
  EXPECT_EQ(Tool({"identify", "-format", "%wx%h", (out / "a.jpg").string()}), "32x24");
  EXPECT_EQ(Sha256(elsewhere), elsewhereHash);
  fs::remove(out / "a.jpg");
  fs::create_symlink(elsewhere, out / "a.jpg");
  item->ExportImage(out.string(), nullptr, dimensions, Width(20).get(), nullptr, 0, 0, 0, false, false, nullptr,
                    nullptr, nullptr, nullptr, nullptr, false, output);
  EXPECT_FALSE(fs::is_symlink(out / "a.jpg"));
  EXPECT_EQ(Tool({"identify", "-format", "%wx%h", (out / "a.jpg").string()}), "20x15");
  EXPECT_EQ(Sha256(elsewhere), elsewhereHash);

  // An existing target stays as it was while an export fails, and nothing
  // is left behind.
  const std::string before = test::ReadFileBytes(out / "a.jpg");
  SetSafeRewriteFault([](std::string_view Stage) { return Stage != "write"; });
  EXPECT_ANY_THROW(item->ExportThumbnail(out.string(), 90, nullptr, dimensions, Width(40).get(), nullptr, false, false,
                                         false, clWhite, nullptr, output));
  SetSafeRewriteFault(nullptr);
  EXPECT_EQ(test::ReadFileBytes(out / "a.jpg"), before);
  EXPECT_EQ(Entries(out), std::vector<std::string>{"a.jpg"});
  EXPECT_EQ(output, "");
  item->ExportThumbnail(out.string(), 90, nullptr, dimensions, Width(40).get(), nullptr, false, false, false, clWhite,
                        nullptr, output);
  EXPECT_EQ(Tool({"identify", "-format", "%wx%h", (out / "a.jpg").string()}), "40x30");
  struct stat st {};
  ASSERT_EQ(::stat((out / "a.jpg").c_str(), &st), 0);
  const mode_t mask = ::umask(0);
  ::umask(mask);
  EXPECT_EQ(st.st_mode & 0777, 0666 & ~mask) << "an export is a file like any the user makes";
}

// Saves learn the mode of a new file from the process's creation mask; a
// save that set the mask to read it would hand a file another thread makes
// meanwhile the mode 0666. Threads make files all through new exports and
// metadata rewrites of new files; none gets a bit the mask forbids, and the
// saved files get exactly what the mask leaves. The files lie in memory
// (/dev/shm) where there is one, so the saves' flushes cost nothing.
TEST(ImageItemExport, FilesMadeOnOtherThreadsWhileSavesRunKeepTheMask) {
  Started started;
  test::TempDir dir;
  std::string inMemory = "/dev/shm/trovisk-test-XXXXXX";
  const fs::path base = fs::is_directory("/dev/shm") && ::mkdtemp(inMemory.data()) ? fs::path(inMemory) : dir.path();
  struct Remove {
    fs::path folder;
    ~Remove() {
      std::error_code ec;
      fs::remove_all(folder, ec);
    }
  } remove{base};
  const fs::path out = base / "out", made = base / "made", rewritten = base / "rewritten";
  for (const fs::path& f : {out, made, rewritten}) fs::create_directories(f);
  TOwned<TImageItem> item = ItemOn(Made(base / "a.jpg", "8x6", "#336699"));
  const mode_t before = ::umask(027);
  struct Restore {
    mode_t mask;
    ~Restore() { ::umask(mask); }
  } restore{before};

  std::atomic<bool> saving{true};
  std::atomic<int> files{0}, wrong{0};
  std::vector<std::thread> makers;
  for (int t = 0; t < 3; ++t)
    makers.emplace_back([&, t] {
      for (int i = 0; saving; ++i) {
        const fs::path f = made / (std::to_string(t) + "-" + std::to_string(i));
        const int fd = ::open(f.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0666);
        if (fd < 0) continue;
        struct stat st {};
        if (::fstat(fd, &st) != 0 || (st.st_mode & 027) != 0) ++wrong;
        ::close(fd);
        ::unlink(f.c_str());
        ++files;
      }
    });
  std::string dimensions, output;
  const std::vector<uint8_t> bytes{1, 2, 3};
  for (int i = 0; i < 400; ++i) {
    const fs::path f = rewritten / std::to_string(i);
    ASSERT_TRUE(SafeRewriteFile(f.string(), bytes).ok);
    struct stat st {};
    ASSERT_EQ(::stat(f.c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0640u);
    if (i % 20 == 0)
      item->ExportThumbnail(out.string(), 90, nullptr, dimensions, Width(4).get(), nullptr, false, false, false,
                            clWhite, nullptr, output);
  }
  saving = false;
  for (std::thread& t : makers) t.join();
  EXPECT_GT(files.load(), 0);
  EXPECT_EQ(wrong.load(), 0) << "of " << files.load() << " files made meanwhile";
  struct stat st {};
  ASSERT_EQ(::stat((out / "a.jpg").c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0640u);
}

TEST(ImageItemExport, ResourceOverlaysThatDecodeToNothingDrawNothing) {
  Started started;
  TOwned<TImageItem> item = Make<TImageItem>();
  auto picture = std::make_unique<TDibGraphic>();
  picture->NewImage(40, 30, ifTrueColor, nullptr, 0, 0);
  picture->Fill(0x336699);
  item->SetPicture(std::move(picture));
  TOwned<THTMLResource> text = Make<THTMLResource>();
  text->Extension = ".txt";
  text->Data = "no picture";
  TOwned<THTMLResource> broken = Make<THTMLResource>();
  broken->Extension = ".png";
  broken->Data = "\x89PNG\r\n\x1a\n but cut";
  for (THTMLResource* resource : {text.get(), broken.get(), static_cast<THTMLResource*>(nullptr)}) {
    DrawResourceOverlay(item.get(), resource, 4, 0, 0);
    for (int y = 0; y < 30; ++y)
      for (int x = 0; x < 40; ++x) ASSERT_EQ(item->GetPicture()->GetPixel(x, y), 0x336699u) << x << "," << y;
  }
  DrawResourceOverlay(nullptr, text.get(), 4, 0, 0);
  // A resource that is a picture is drawn.
  TOwned<THTMLResource> mark = Make<THTMLResource>();
  mark->Extension = ".png";
  mark->Data = Tool({"convert", "-size", "10x6", "xc:#FF0000", "png:-"});
  DrawResourceOverlay(item.get(), mark.get(), 3, 2, 1);
  EXPECT_EQ(item->GetPicture()->GetPixel(40 - 2 - 10, 30 - 1 - 6), 0xFF0000u);
  EXPECT_EQ(item->GetPicture()->GetPixel(40 - 2 - 11, 30 - 1 - 6), 0x336699u);
}

// ---- the export's recipe, run as a batch of one picture ----

class ImageItemExportRecipe : public ::testing::Test {
protected:
  ImageItemExportRecipe() {
    fs::create_directories(source.parent_path());
    fs::copy_file(test::TestData("exif-samples/camera/Canon_40D.jpg"), source);
    hash = Sha256(source);
    item = ItemOn(source);
  }
  TEffectObject* Step(TEffect Kind) {
    TEffectObject* step = recipe->Add();
    step->SetEffect(Kind);
    return step;
  }
  void Resize(int Size) {
    TEffectObject* resize = Step(efResize);
    resize->ResizeSettings->Width = resize->ResizeSettings->Height = Size;
  }
  void Export() {
    item->ExportImage((dir / "out").string(), nullptr, dimensions, Width(-2).get(), nullptr, 0, 0, 0, true, false,
                      nullptr, nullptr, recipe.get(), &results, nullptr, false, output);
  }
  // The item, its file and its folder as they were.
  void ExpectTheItemAsItWas() {
    EXPECT_EQ(Sha256(source), hash);
    EXPECT_EQ(Entries(dir / "src"), std::vector<std::string>{"photo.jpg"});
    EXPECT_EQ(item->GetFileName(), source.string());
    EXPECT_EQ(item->GetImageName(), "photo.jpg");
    EXPECT_TRUE(item->GetPicture()->IsEmpty());
  }

  test::StartedDetailUnits units;
  test::TempDir dir;
  TScriptedDialogs dialogs;
  ScopedDialogs scoped{dialogs};
  const fs::path source = dir / "src" / "photo.jpg";
  std::string hash;
  TOwned<TImageItem> item;
  TOwned<TEffectObjects> recipe = Make<TEffectObjects>(std::string("Recipe"));
  TStringList results;
  std::string dimensions, output;
};

TEST_F(ImageItemExportRecipe, AResizeRunsOnTheExportedCopy) {
  Resize(60);
  Step(efFlipHorizontal);
  Export();
  EXPECT_EQ(output, (dir / "out" / "photo.jpg").string());
  EXPECT_EQ(dimensions, "60x41");
  EXPECT_EQ(Tool({"identify", "-format", "%wx%h", output}), "60x41");
  // The picture resized and flipped, as ImageMagick does it.
  const fs::path expected = dir / "expected.png";
  Tool({"convert", source.string(), "-resize", "60x41!", "-flop", expected.string()});
  EXPECT_LT(std::stod(Compared(output, expected)), 8.0);
  EXPECT_EQ(Tool({"exiftool", "-s3", "-Make", output}), "Canon\n") << "the metadata kept";
  EXPECT_TRUE(results.empty()) << "the recipe saved nothing itself";
  EXPECT_EQ(Entries(dir / "out"), std::vector<std::string>{"photo.jpg"});
  // The caller's recipe is not the one that ran.
  EXPECT_EQ(recipe->GetItem(0)->SaveSettings->TargetFileName, "");
  ExpectTheItemAsItWas();
}

TEST_F(ImageItemExportRecipe, ARenameAndASaveOfTheRecipeWriteBesideTheExport) {
  Step(efRename)->RenameSettings->Mask = "web_%FileName.%FileExtension";
  Resize(200);
  Step(efSave);
  Export();
  EXPECT_EQ(output, (dir / "out" / "photo.jpg").string());
  EXPECT_EQ(dimensions, "200x136");
  EXPECT_EQ(results, TStringList{(dir / "out" / "web_photo.jpg").string()});
  EXPECT_EQ(Entries(dir / "out"), (std::vector<std::string>{"photo.jpg", "web_photo.jpg"}));
  EXPECT_EQ(Tool({"identify", "-format", "%wx%h", (dir / "out" / "web_photo.jpg").string()}), "200x136");
  ExpectTheItemAsItWas();
}

TEST_F(ImageItemExportRecipe, AnErrorOfTheRecipeIsRaisedAsItself) {
  // A rename mask that would leave the folder is refused: the error of the
  // run's line is the export's, and nothing is written anywhere.
  for (const char* mask : {"../escape_%FileName.%FileExtension", "/tmp/%FileName.%FileExtension"}) {
    SCOPED_TRACE(mask);
    recipe->Clear();
    Step(efRename)->RenameSettings->Mask = mask;
    dimensions = output = "?";
    EXPECT_THROW(Export(), ERenameError);
    EXPECT_EQ(output, "");
    EXPECT_EQ(dimensions, "0x0");
    EXPECT_TRUE(Entries(dir / "out").empty());
    EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"out", "src"}));
    ExpectTheItemAsItWas();
  }
}

}  // namespace
}  // namespace trovisk
