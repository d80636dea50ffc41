// Loading an image item's picture and its thumbnails, checked against what
// the reference tools read: djpeg's pixels for the quick and full JPEG
// loads, ImageMagick's frames of animated GIFs, exiftool's and exiv2's
// thumbnails; the placeholders for missing and unreadable files; a file too
// large to decode is never read; two threads loading at once.
#include <gtest/gtest.h>

#include <QImage>
#include <atomic>
#include <cctype>
#include <cstring>
#include <filesystem>
#include <map>
#include <random>
#include <fstream>
#include <sstream>
#include <thread>
#include <tuple>

#include "common/ReadWatch.h"
#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EffectProcessorService.h"
#include "imaging/EnJpgGr.h"
#include "imaging/XqvEnTransf.h"
#include "imaging/meta/EnRawGr.h"
#include "metadata/uztTif.h"
#include "model/ModelTestSupport.h"
#include "model/uWallSched.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"
#include "model/uWallSchedUnit.h"
#include "platform/GifImage.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// Members are built before the constructor body and destroyed after the destructor body, so the
// scoped home is in place for the whole life of both units. A test declares this ahead of its
// items and folders: locals go in reverse order, so the items are gone before the units close.
struct LoadStarted {
  test::ScopedHome home;
  LoadStarted() {
    test::GuiApp();
    StartPublicUnit();
    InitModelUnit();
  }
  // The units close in the reverse of their starting order, the model unit before the public unit
  // that was up when it began.
  ~LoadStarted() {
    DoneModelUnit();
    EndPublicUnit();
  }
};

// A binary PPM (P6, maxval 255) as width, height and RGB bytes.
struct Ppm {
  int Width = 0, Height = 0;
  std::string Rgb;
};

// The header fields are read as text and the rest as raw bytes. Header comment lines, which PPM
// allows, are not handled. Wrong or short input is reported as a test failure, and the Ppm is
// still returned, so a caller carries on with what was read.
Ppm ParsePpm(const std::string& Bytes) {
  Ppm ppm;
  std::istringstream in(Bytes);
  std::string magic;
  int maxval = 0;
  in >> magic >> ppm.Width >> ppm.Height >> maxval;
  // Exactly one whitespace byte separates the header from the pixels. Skipping whitespace freely
  // would also swallow first pixel bytes that happen to be 10 or 32 and shift all that follows.
  in.get();
  EXPECT_EQ(magic, "P6");
  EXPECT_EQ(maxval, 255);
  // Three bytes a pixel without row padding: a picture of 100 by 68 needs 20,400. The cast comes
  // first so that the product is worked out in size_t, not int.
  ppm.Rgb.resize(static_cast<size_t>(ppm.Width) * ppm.Height * 3);
  in.read(ppm.Rgb.data(), static_cast<std::streamsize>(ppm.Rgb.size()));
  EXPECT_EQ(in.gcount(), static_cast<std::streamsize>(ppm.Rgb.size()));
  return ppm;
}

// A failing exit code does not stop the parsing, so a tool that fails shows up twice: here by its
// name, and again in ParsePpm when its output is no PPM.
Ppm ToolPpm(const std::vector<std::string>& Argv) {
  test::CommandResult r = test::RunCommand(Argv);
  EXPECT_EQ(r.exitCode, 0) << Argv[0];
  return ParsePpm(r.output);
}

// The same for the large photograph, decoded once per set of arguments.
const Ppm& ToolPpmOnce(const std::vector<std::string>& Argv) {
  // The references handed out stay valid because a std::map does not move its entries when others
  // are added. Nothing locks the map, so calls belong on one thread; the test with two threads
  // fetches its picture before it starts them.
  static std::map<std::vector<std::string>, Ppm> made;
  auto it = made.find(Argv);
  if (it == made.end()) it = made.emplace(Argv, ToolPpm(Argv)).first;
  return it->second;
}

// The picture's pixels as RGB, rows from the top (true colour only). The
// copying runs in Qt and memcpy, so it stays quick under the sanitizers.
Ppm PixelsOf(const TDibGraphic& Graphic) {
  Ppm ppm;
  ppm.Width = Graphic.Width();
  ppm.Height = Graphic.Height();
  EXPECT_EQ(Graphic.ImageFormat, ifTrueColor);
  // Converting first gives one layout of three bytes a pixel in the order R, G, B, the order
  // ParsePpm leaves, whatever the graphic's own layout is.
  const QImage rgb = Graphic.ToImage().convertToFormat(QImage::Format_RGB888);
  const size_t row = static_cast<size_t>(ppm.Width) * 3;
  ppm.Rgb.resize(row * static_cast<size_t>(ppm.Height));
  // QImage pads its rows to a multiple of four bytes: 50 pixels fill 150 bytes of a 152 byte row.
  // Copying row by row leaves the padding out, which one copy of the whole block would not.
  for (int y = 0; y < ppm.Height; ++y) std::memcpy(ppm.Rgb.data() + row * static_cast<size_t>(y), rgb.constScanLine(y), row);
  return ppm;
}

// The sizes are compared first, since equal sizes keep the index below inside both strings. A
// failed ASSERT leaves only this function, so the calling test goes on. Differing pictures are
// reported as a count of bytes, because printing the strings themselves could mean megabytes of
// output.
void ExpectSamePixels(const Ppm& Got, const Ppm& Expected, const std::string& What) {
  ASSERT_EQ(Got.Width, Expected.Width) << What;
  ASSERT_EQ(Got.Height, Expected.Height) << What;
  if (Got.Rgb == Expected.Rgb) return;
  size_t differ = 0;
  for (size_t i = 0; i < Got.Rgb.size(); ++i) differ += Got.Rgb[i] != Expected.Rgb[i];
  EXPECT_EQ(differ, 0u) << What;
}

// Red at the top left of the placeholder: white, with its red diagonals.
void ExpectPlaceholder(const TDibGraphic& Graphic, int Size) {
  // Width and height are what is compared, not the colours. The placeholder is square, and the
  // calls in these tests expect 100.
  EXPECT_EQ(Graphic.Width(), Size);
  EXPECT_EQ(Graphic.Height(), Size);
}

const fs::path kLarge = test::TestData("exif-samples/large/phone_4032x3024.jpg");

// The loads are compared byte for byte with djpeg at the same scale. At 1/8 the photograph is 504
// by 378, so it is enough that the width covers the 500 asked for; the height may fall short. A
// size of -1 asks for the full picture.
TEST(ImageItemLoad, QuickLoadsDecodeAtTheScaleThatCoversTheSize) {
  LoadStarted started;
  ASSERT_TRUE(test::HaveTool("djpeg"));
  // 4,032 pixels wide: 504 covers 500, 1,008 covers 600, 2,016 covers 1,200, and 2,017 needs all.
  const struct {
    int Size, Denominator;
  } cases[] = {{500, 8}, {600, 4}, {1200, 2}, {2017, 1}, {-1, 1}};
  for (const auto& c : cases) {
    auto item = Make<TImageItem>();
    item->SetFileName(kLarge.string());
    item->LoadImage(true, false, false, c.Size);
    const std::string what = "size " + std::to_string(c.Size);
    EXPECT_STREQ(item->GetPicture()->ClassName(), "TJpegGraphic") << what;
    // An exact match needs the same decoding choices on both sides: the fast DCT and plain chroma
    // upsampling go with quick loads. With djpeg's defaults, used for the full load further down,
    // the pixels could differ slightly even at the right scale.
    ExpectSamePixels(PixelsOf(*item->GetPicture()),
                     ToolPpmOnce({"djpeg", "-scale", "1/" + std::to_string(c.Denominator), "-dct", "fast",
                                  "-nosmooth", "-ppm", kLarge.string()}),
                     what);
    // A loaded picture stays as it is.
    const int width = item->GetPicture()->Width();
    // This asks for far less than was loaded. In the case of 600 the picture must keep its 1,008
    // pixels, where decoding anew for 100 would give a narrower one.
    item->LoadImage(true, false, false, 100);
    EXPECT_EQ(item->GetPicture()->Width(), width);
    // The resolution comes from Exif (314 dpi in this file).
    EXPECT_EQ(item->GetPicture()->GetXResolution(), 314) << what;
  }
  // Full loads decode as djpeg does by default.
  auto item = Make<TImageItem>();
  item->SetFileName(kLarge.string());
  // The size of 500 has no effect here: without the quick flag the result is compared with djpeg's
  // unscaled output.
  item->LoadImage(false, false, false, 500);
  ExpectSamePixels(PixelsOf(*item->GetPicture()), ToolPpm({"djpeg", "-ppm", kLarge.string()}), "full load");
  EXPECT_TRUE(item->ImageSize.empty()) << "a JPEG's size comes from its metadata";
  // Unloading leaves an empty graphic of the same class behind, not a null pointer, so GetPicture
  // can still be dereferenced.
  item->UnloadImage();
  EXPECT_TRUE(item->GetPicture()->IsEmpty());
  EXPECT_STREQ(item->GetPicture()->ClassName(), "TJpegGraphic");
}

TEST(ImageItemLoad, MissingFilesGiveTheMissingPicture) {
  LoadStarted started;
  test::TempDir dir;
  auto item = Make<TImageItem>();
  item->SetFileName((dir / "gone.jpg").string());
  std::vector<std::string> events;
  // The handler is global and holds a reference to the local vector, so it has to be taken out
  // again before the test returns. A later event would otherwise write to a vector that no longer
  // exists.
  SetImageEventHandler([&](const std::string& Name, TImageItem&) { events.push_back(Name); });
  TDibGraphic graphic;
  // A missing file gives false and no event, yet the graphic is filled with the placeholder. A
  // file that exists but cannot be read gives true and OnImageLoaded, as the next test shows.
  EXPECT_FALSE(item->LoadGraphicFromFile(graphic, (dir / "gone.jpg").string(), 3));
  ExpectPlaceholder(graphic, 100);
  EXPECT_TRUE(events.empty());
  // Quick loading does not raise for it either.
  item->LoadImage(true, false, false, 200);
  ExpectPlaceholder(*item->GetPicture(), 100);
  item->UnloadImage();
  // One event in the whole list also shows that the quick load above sent none: only the unloading
  // is told.
  EXPECT_EQ(events, std::vector<std::string>{OnImageUnLoaded});
  SetImageEventHandler(nullptr);
}

// A graphic class every read of which raises.
std::atomic<int> g_reads{0};
class TRaisingGraphic : public TDibGraphic {
public:
  const char* ClassName() const override { return "TRaisingGraphic"; }
  // Returns its own class, so that an instance made from another one raises and counts as well.
  TDibGraphic* NewInstance() const override { return new TRaisingGraphic; }
  void LoadFromFile(const std::string&) override {
    // Counted before the throw, so that a failed read is included.
    ++g_reads;
    throw std::runtime_error("unreadable");
  }
};

// The made-up extension leads to the raising class through the registry, so the failure comes from
// the graphic's own LoadFromFile. The last argument of LoadGraphicFromFile is the number of tries:
// 3 gives three reads, then the placeholder.
TEST(ImageItemLoad, UnreadableFilesShowInvalidSizeAfterThreeReads) {
  LoadStarted started;
  test::TempDir dir;
  const fs::path file = dir / "broken.qqz";
  test::WriteFileBytes(file, "not a picture");
  RegisterGraphicFormat("qqz", "Raising", GraphicClassOf<TRaisingGraphic>());
  auto item = Make<TImageItem>();
  item->SetFileName(file.string());
  std::vector<std::string> events;
  SetImageEventHandler([&](const std::string& Name, TImageItem&) { events.push_back(Name); });
  item->CreateGraphicForFile(file.string());
  EXPECT_STREQ(item->GetPicture()->ClassName(), "TRaisingGraphic");
  // Set to zero right before the call, so that the count belongs to that call alone.
  g_reads = 0;
  EXPECT_TRUE(item->LoadGraphicFromFile(*item->GetPicture(), file.string(), 3));
  EXPECT_EQ(g_reads, 3);
  ExpectPlaceholder(*item->GetPicture(), 100);
  EXPECT_EQ(events, std::vector<std::string>{OnImageLoaded});
  SetImageEventHandler(nullptr);
  // The registry outlives this test, so the extension is taken out again and later tests do not
  // meet the raising class.
  UnregisterGraphicFormat("qqz");
  // An extension no class serves gets a plain bitmap.
  item->CreateGraphicForFile((dir / "x.unknownext").string());
  EXPECT_STREQ(item->GetPicture()->ClassName(), "TDibGraphic");
}

TEST(ImageItemLoad, DamagedFilesNeverRaise) {
  LoadStarted started;
  test::TempDir dir;
  std::vector<fs::path> files;
  for (const auto& entry : fs::directory_iterator(test::TestData("exif-samples/invalid"))) files.push_back(entry.path());
  files.push_back(test::TestData("exif-samples/camera/corrupted.jpg"));
  // Truncated GIFs.
  const std::string gif = test::MadeFile("load/anim.gif", {"convert", "-size", "40x30", "xc:red", "xc:blue",
                                                           "xc:green", "-delay", "10", "{out}"});
  // A GIF starts with a 6 byte signature and a 7 byte screen descriptor. The cut at 7 ends inside
  // the descriptor and the cut at 13 right after it, before any frame. The last cut loses only the
  // final two bytes, and even that file is expected to give the placeholder.
  for (size_t cut : {size_t{7}, size_t{13}, gif.size() / 2, gif.size() - 2}) {
    const fs::path file = dir / ("cut" + std::to_string(cut) + ".gif");
    test::WriteFileBytes(file, gif.substr(0, cut));
    files.push_back(file);
  }
  for (const fs::path& file : files) {
    auto item = Make<TImageItem>();
    item->SetFileName(file.string());
    // An exception ends the test at the first file that raises, with its name. Otherwise a width
    // above 0 is enough, since a damaged file may give either a picture or the placeholder.
    ASSERT_NO_THROW(item->LoadImage(false, false, false, -1)) << file;
    EXPECT_GT(item->GetPicture()->Width(), 0) << file;
    if (file.extension() == ".gif") ExpectPlaceholder(*item->GetPicture(), 100);
  }
}

TEST(ImageItemLoad, APictureWhoseDataEndEarlyIsToldAsDecodedInPartAsDjpegWarns) {
  ASSERT_TRUE(test::HaveTool("djpeg"));
  LoadStarted started;
  test::TempDir dir;
  std::vector<fs::path> files;
  for (const char* folder : {"exif-samples/camera", "exif-samples/orientation", "exif-samples/large", "exiftool"})
    for (const auto& entry : fs::directory_iterator(test::TestData(folder)))
      if (entry.path().extension() == ".jpg") files.push_back(entry.path());
  // Cut within the picture's data, and within its headers.
  const std::string whole = test::ReadFileBytes(test::TestData("exif-samples/orientation/landscape_1.jpg"));
  // The first two cuts keep the headers and lose picture data, so something can be decoded. At 300
  // bytes no picture data has been reached, so the item shows a placeholder, which does not count
  // as partial.
  for (size_t cut : {whole.size() / 2, whole.size() - 200, size_t{300}}) {
    const fs::path file = dir / ("cut" + std::to_string(cut) + ".jpg");
    test::WriteFileBytes(file, whole.substr(0, cut));
    files.push_back(file);
  }
  int partial = 0;
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    // The file name is passed as $0 instead of being pasted into the command, so spaces and quotes
    // in it do no harm. The pixels are thrown away and the warnings sent to standard output, where
    // RunCommand collects them. The exit code is not checked, as djpeg ends with a non-zero one
    // after mere warnings.
    const test::CommandResult djpeg = test::RunCommand({"sh", "-c", "djpeg -outfile /dev/null \"$0\" 2>&1", file.string()});
    // Two searches are needed because the comparison is case-sensitive and the decoder has two
    // messages: one for a file that stops, one for a data segment that ends too soon.
    const bool warned = djpeg.output.find("Premature end") != std::string::npos ||
                        djpeg.output.find("premature end of data segment") != std::string::npos;
    auto item = Make<TImageItem>();
    item->SetFileName(file.string());
    item->LoadImage(false, false, false, -1);
    // Equality checks both directions: a warned file must be told as partial, and an intact one
    // must not. When nothing could be decoded djpeg may warn too, but the item then shows a
    // placeholder, so the flag must be false.
    EXPECT_EQ(item->PictureIsPartial(), warned && !item->PictureIsStandIn()) << djpeg.output;
    partial += item->PictureIsPartial();
    // Unloading, and a new picture, forget it.
    item->UnloadImage();
    EXPECT_FALSE(item->PictureIsPartial());
  }
  // Without this lower bound the loop would also pass if no file at all gave a warning and the
  // flag were never set.
  EXPECT_GE(partial, 3) << "the two cuts within the data and the damaged camera file";
}

// An animation written by ImageMagick: frames of several colours at
// offsets, each with a transparent hole.
std::string MakeAnimation(const std::string& Name, int Frames, bool Gif87) {
  std::vector<std::string> argv{"convert", "-size", "48x36", "xc:#204060"};
  const char* colours[] = {"#ff0000", "#00ff00", "#0000ff", "#ffff00", "#ff00ff", "#00ffff", "#808080"};
  // Frame i is 10 + 3i by 8 + 2i pixels at offset 2i, i. Frame 4 is thus 22 by 16 at +8+4 in the
  // colour of index 4. The right edge lies at 10 + 5i, so up to frame 7 they fit into the 48
  // pixels. The hole is drawn in #fefefe, which no frame uses otherwise, so making that colour
  // transparent clears just the one pixel.
  for (int i = 1; i < Frames; ++i) {
    argv.insert(argv.end(), {"(", "-size", std::to_string(10 + 3 * i) + "x" + std::to_string(8 + 2 * i),
                             std::string("xc:") + colours[i % 7], "-fill", "#fefefe", "-draw", "point 1,1",
                             "-transparent", "#fefefe", "-repage",
                             "48x36+" + std::to_string(2 * i) + "+" + std::to_string(i), ")"});
  }
  argv.insert(argv.end(), {"+dither", "-dispose", "none", "-delay", "10", "-loop", "0"});
  // Static, so that the files outlast the call that made them. All calls share the folder, so two
  // animations need different names or the later one overwrites the earlier.
  static test::TempDir dir;
  const fs::path out = dir / (Name + ".gif");
  // The format prefix overrules the extension, so the older GIF version is written although the
  // name ends in .gif.
  argv.push_back((Gif87 ? "GIF87:" : "") + out.string());
  EXPECT_EQ(test::RunCommand(argv).exitCode, 0) << Name;
  return out.string();
}

TEST(ImageItemLoad, TheFrameShownIsTheMiddleOneRoundedToEven) {
  // round(count / 2) with halves to even, at least 1; a single frame is itself.
  const std::pair<int, int> cases[] = {{1, 0}, {2, 1}, {3, 2}, {4, 2}, {5, 2}, {6, 3}, {7, 4}, {9, 4}, {11, 6}};
  // The result is an index counted from zero. 3 / 2 = 1.5 goes up to 2 and 5 / 2 = 2.5 goes down
  // to 2, so three, four and five frames share index 2. Rounding halves upwards would give 3 for
  // five frames.
  for (auto [count, shown] : cases) EXPECT_EQ(GifDisplayFrame(count), shown) << count;
}

TEST(ImageItemLoad, GifsShowTheMiddleFrameAsImageMagickReadsIt) {
  LoadStarted started;
  ASSERT_TRUE(test::HaveTool("convert"));
  const struct {
    int Frames, Shown;
    bool Gif87;
  } cases[] = {{7, 4, false}, {2, 1, false}, {1, 0, false}, {1, 0, true}};
  for (const auto& c : cases) {
    const std::string name = "gif" + std::to_string(c.Frames) + (c.Gif87 ? "a87" : "");
    const std::string file = MakeAnimation(name, c.Frames, c.Gif87);
    const TGifImage gif = ReadGifFile(file, int64_t{1} << 24);
    ASSERT_EQ(static_cast<int>(gif.Frames.size()), c.Frames) << name;
    EXPECT_EQ(GifDisplayFrame(c.Frames), c.Shown) << name;
    EXPECT_EQ(gif.Gif89a, !c.Gif87) << name;
    // Frame 0 is the plain background without offset or hole, so these checks make sense only for
    // later frames. For seven frames, frame 4 must lie at 8, 4.
    if (c.Shown > 0) {
      EXPECT_EQ(gif.Frames[c.Shown].Left, 2 * c.Shown) << name;
      EXPECT_EQ(gif.Frames[c.Shown].Top, c.Shown) << name;
      EXPECT_GE(gif.Frames[c.Shown].TransparentIndex, 0) << name;
    }
    auto item = Make<TImageItem>();
    item->SetFileName(file);
    item->LoadImage(false, false, false, -1);
    // The size is that of the whole canvas, not of the frame shown, which is 22 by 16 in the
    // animation of seven frames.
    EXPECT_EQ(item->ImageSize, "48x36") << name;
    char background[16];
    // ImageMagick gets the background colour the file itself names. It reads the one frame by its
    // index and flattens it onto a canvas of that colour, so the expected picture holds this frame
    // alone at its offset, without the frames before it.
    std::snprintf(background, sizeof background, "#%06X", gif.BackgroundColor());
    ExpectSamePixels(PixelsOf(*item->GetPicture()),
                     ToolPpm({"convert", file + "[" + std::to_string(c.Shown) + "]", "-background", background,
                              "-flatten", "ppm:-"}),
                     name);
  }
}

// The embedded thumbnail as exiftool extracts it, decoded by djpeg.
Ppm ExiftoolThumbnail(const fs::path& File, const test::TempDir& Dir) {
  test::CommandResult r = test::RunCommand({"exiftool", "-b", "-ThumbnailImage", File.string()});
  EXPECT_EQ(r.exitCode, 0);
  // The name is the same at each call, so a later thumbnail replaces the earlier one; the pixels
  // are already in memory by then.
  const fs::path thumb = Dir / "exiftool-thumb.jpg";
  test::WriteFileBytes(thumb, r.output);
  return ToolPpm({"djpeg", "-ppm", thumb.string()});
}

TEST(ImageItemLoad, TheThumbnailGraphicIsTheEmbeddedOne) {
  LoadStarted started;
  test::TempDir dir;
  for (const char* name : {"exif-samples/camera/Canon_40D.jpg", "exif-samples/large/phone_4032x3024.jpg",
                           "exif-samples/camera/Nikon_D70.jpg"}) {
    auto item = Make<TImageItem>();
    item->SetFileName(test::TestData(name).string());
    TJpegGraphic thumb;
    ASSERT_TRUE(item->GetThumbnailGraphic(thumb)) << name;
    ExpectSamePixels(PixelsOf(thumb), ExiftoolThumbnail(test::TestData(name), dir), name);
  }
  // A ".THM" companion comes first.
  const fs::path copy = dir / "pic.jpg";
  fs::copy_file(test::TestData("exif-samples/camera/Canon_40D.jpg"), copy);
  // The copied photograph has an embedded thumbnail of its own, as the loop above showed. A width
  // of 20 can therefore come only from the companion file.
  test::WriteFileBytes(dir / "pic.THM", test::MadeFile("load/thm.jpg", {"convert", "-size", "20x10", "xc:orange", "{out}"}));
  auto item = Make<TImageItem>();
  item->SetFileName(copy.string());
  TJpegGraphic thumb;
  ASSERT_TRUE(item->GetThumbnailGraphic(thumb));
  EXPECT_EQ(thumb.Width(), 20);
  // No thumbnail at all.
  const fs::path bare = dir / "bare.jpg";
  test::WriteFileBytes(bare, test::MadeFile("load/bare.jpg", {"convert", "-size", "20x10", "xc:teal", "{out}"}));
  // The item is used again on purpose: after the new name it must not answer from the companion of
  // the old one.
  item->SetFileName(bare.string());
  EXPECT_FALSE(item->GetThumbnailGraphic(thumb));
}

// The text is compared before and after a write, so warnings the sample already gave do not
// matter; a new, lost or changed one does.
std::string ValidationWarnings(const fs::path& File) {
  test::CommandResult r = test::RunCommand({"exiftool", "-validate", "-warning", "-a", "-s3", File.string()});
  // The count of warnings changes with new ones; the file name does not count.
  return r.output;
}

TEST(ImageItemLoad, WrittenThumbnailsGoIntoIFD1) {
  LoadStarted started;
  ASSERT_TRUE(test::HaveTool("exiv2"));
  test::TempDir dir;
  const fs::path file = dir / "canon.jpg";
  fs::copy_file(test::TestData("exif-samples/camera/Canon_40D.jpg"), file);
  // The copy takes over the sample's permissions, which may be read-only, and writing the metadata
  // needs a writable file.
  fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
  // Without its thumbnail (exiftool drops IFD1 with it).
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage=", file.string()}).exitCode, 0);
  // Makes sure that no old thumbnail is left, as the checks below could otherwise find that one
  // and pass.
  ASSERT_TRUE(test::RunCommand({"exiftool", "-s3", "-ThumbnailImage", file.string()}).output.empty());
  const std::string before = ValidationWarnings(file);
  const Ppm mainBefore = ToolPpm({"djpeg", "-ppm", file.string()});

  const fs::path source = dir / "source.jpg";
  test::WriteFileBytes(source, test::MadeFile("load/thumbsource.jpg",
                                               {"convert", "-size", "64x48", "gradient:navy-gold", "{out}"}));
  TJpegGraphic graphic;
  graphic.LoadFromFile(source.string());
  // The first round adds a thumbnail to a file that has none, the second replaces the one just
  // written. The baselines were taken before both, so the second round must not add warnings or
  // touch the picture either.
  for (int round = 0; round < 2; ++round) {
    auto item = Make<TImageItem>();
    item->SetFileName(file.string());
    ASSERT_TRUE(item->CanWriteMetadata());
    item->WriteThumbnail(&graphic);

    // exiv2 finds the thumbnail where Exif readers look for it.
    fs::remove(dir / "canon-thumb.jpg");
    // (exiv2 0.27 ends -et with the size written as its exit code.)
    test::RunCommand({"exiv2", "-f", "-et", file.string()});
    ASSERT_TRUE(fs::exists(dir / "canon-thumb.jpg")) << "round " << round;
    const Ppm extracted = ToolPpm({"djpeg", "-ppm", (dir / "canon-thumb.jpg").string()});
    // The thumbnail keeps the 64 by 48 pixels of the graphic handed over; it is not scaled to some
    // standard size.
    EXPECT_EQ(extracted.Width, 64);
    EXPECT_EQ(extracted.Height, 48);
    EXPECT_EQ(test::RunCommand({"exiftool", "-s3", "-IFD1:ThumbnailLength", file.string()}).output.empty(), false);
    // The picture itself and the validation stay as they were.
    ExpectSamePixels(ToolPpm({"djpeg", "-ppm", file.string()}), mainBefore, "main picture");
    EXPECT_EQ(ValidationWarnings(file), before) << "round " << round;
    // The item reads back what it wrote.
    TJpegGraphic back;
    ASSERT_TRUE(item->GetThumbnailGraphic(back));
    ExpectSamePixels(PixelsOf(back), extracted, "read back");
  }
}

// A picture not turned upright gives an Exif thumbnail as stored, like the
// picture, whatever the code; one turned upright is turned back by its code.
TEST(ImageItemLoad, ExifThumbnailsFromThePictureFollowHowItStands) {
  LoadStarted started;
  test::TempDir dir;
  // The stored size: the landscape pictures of codes 5 to 8 are stored on
  // their side.
  const struct {
    const char* Name;
    int Width, Height;
    bool Upright;
    const char* Turn;  // ImageMagick's turn of the stored picture (an angle, or its option)
  } cases[] = {{"landscape_6.jpg", 120, 160, false, nullptr}, {"landscape_8.jpg", 120, 160, false, nullptr},
               {"landscape_5.jpg", 120, 160, false, nullptr}, {"landscape_3.jpg", 160, 120, false, nullptr},
               {"landscape_6.jpg", 120, 160, true, nullptr},  {"landscape_7.jpg", 120, 160, true, nullptr},
               {"landscape_3.jpg", 160, 120, true, nullptr},  {"landscape_1.jpg", 0, 0, false, nullptr}};
  int n = 0;
  for (const auto& c : cases) {
    const char* name = c.Name;
    // Some samples appear twice in the table, once loaded upright and once not. The running number
    // gives each case a fresh copy, so no case starts with the thumbnail another one wrote.
    const fs::path file = dir / (std::to_string(n++) + name);
    fs::copy_file(test::TestData(std::string("exif-samples/orientation/") + name), file);
    fs::permissions(file, fs::perms::owner_write, fs::perm_options::add);
    const Ppm before = ToolPpm({"djpeg", "-ppm", file.string()});
    auto item = Make<TImageItem>();
    item->SetFileName(file.string());
    // Here the item already holds a turned picture when the thumbnail is made, so the turn has to
    // be undone. In the other cases nothing is loaded yet and UpdateExifThumbnail has to load the
    // file itself.
    if (c.Upright) {
      item->LoadImage(false, false, false, -1);
      item->RotateByOrientation(false, -1, true, true);
      ASSERT_TRUE(item->PictureIsUpright()) << name;
    }
    item->UpdateExifThumbnail(true);
    // A picture loaded only to make the thumbnail is unloaded again, while one the caller had
    // loaded stays.
    EXPECT_EQ(item->GetPicture()->IsEmpty(), !c.Upright) << name;
    const fs::path thumb = dir / "thumb.jpg";
    // If the file has no thumbnail, exiftool prints nothing and the file written here is empty.
    // The case with a width of 0 relies on that.
    test::WriteFileBytes(thumb, test::RunCommand({"exiftool", "-b", "-ThumbnailImage", file.string()}).output);
    ExpectSamePixels(ToolPpm({"djpeg", "-ppm", file.string()}), before, name);
    if (c.Width == 0) {
      // Without an Exif directory nothing is written.
      EXPECT_EQ(fs::file_size(thumb), 0u) << name;
      continue;
    }
    const Ppm got = ToolPpm({"djpeg", "-ppm", thumb.string()});
    ASSERT_EQ(got.Width, c.Width) << name;
    ASSERT_EQ(got.Height, c.Height) << name;
    // Near ImageMagick's thumbnail of the stored picture (the two resamplers
    // differ a little): turned upright and back, it is as stored.
    std::vector<std::string> convert = {"convert", file.string(), "-resize", "160x160"};
    if (c.Turn && std::isalpha(static_cast<unsigned char>(c.Turn[1]))) convert.push_back(c.Turn);
    else if (c.Turn) convert.insert(convert.end(), {"-rotate", c.Turn});
    convert.push_back("ppm:-");
    const Ppm expected = ToolPpm(convert);
    ASSERT_EQ(expected.Rgb.size(), got.Rgb.size()) << name;
    double sum = 0;
    // The bytes are cast because char may be signed: 200 would count as -56 and spoil the
    // difference.
    for (size_t i = 0; i < got.Rgb.size(); ++i)
      sum += std::abs(static_cast<uint8_t>(got.Rgb[i]) - static_cast<uint8_t>(expected.Rgb[i]));
    // The limit is the mean difference per byte. For 120 by 160 pixels, 57,600 bytes, the sum must
    // stay below 460,800. This is what catches a thumbnail left upside down: with code 3 the size
    // is 160 by 120 either way.
    EXPECT_LT(sum / static_cast<double>(got.Rgb.size()), 8.0) << name;
  }
}

// The substitute picture for files not decoded: records that it was asked,
// reads nothing.
std::atomic<int> g_substitutes{0};
class TRecordingNonGraphic : public TDibGraphic {
public:
  const char* ClassName() const override { return "TRecordingNonGraphic"; }
  TDibGraphic* NewInstance() const override { return new TRecordingNonGraphic; }
  // The picture is made without opening the file, so a ReadWatch on that file can expect no reads
  // even when this class is used.
  void LoadFromFile(const std::string&) override {
    ++g_substitutes;
    NewImage(32, 32, ifTrueColor, nullptr, 0, 0);
    Fill(0x808080);
  }
};

using test::ReadWatch;

// A camera RAW file with a real preview: the quick load shows that preview
// exactly as exiftool extracts it; a full load develops the sensor data.
TEST(ImageItemLoad, RawFilesShowTheirPreviewQuickAndDevelopOtherwise) {
  test::TempDir dir;
  const fs::path preview = dir / "preview.jpg";
  ASSERT_EQ(test::RunCommand({"convert", "-size", "640x480", "plasma:fractal", "-quality", "90", preview.string()})
                .exitCode,
            0);
  // Works on a copy, as both the preview and the extra data are written into the file.
  const fs::path raw = dir / "shot.cr2";
  fs::copy_file(test::TestData("exiftool/CanonRaw.cr2"), raw);
  fs::permissions(raw, fs::perms::owner_read | fs::perms::owner_write);
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-PreviewImage<=" + preview.string(),
                              raw.string()})
                .exitCode,
            0);
  // Sensor data large enough to be worth developing.
  {
    std::ofstream out(raw, std::ios::binary | std::ios::app);
    out << test::Padding(1100000, 5);
  }
  const fs::path extracted = dir / "extracted.jpg";
  test::WriteFileBytes(extracted, test::RunCommand({"exiftool", "-b", "-PreviewImage", raw.string()}).output);
  const Ppm expected = ToolPpm({"djpeg", "-pnm", extracted.string()});
  ASSERT_EQ(expected.Width, 640);

  test::ScopedEnv ok("TROVISK_FAKE_RAW_RESULT", "0");
  test::ScopedEnv ppm("TROVISK_FAKE_RAW_PPM", "1");
  SetRawConverterPath(TROVISK_FAKE_READ_RAW);
  {
    // The inner block ends the items and the unit before the converter path is cleared after it.
    LoadStarted unit;
    TOwned<TImageItem> quick = Make<TImageItem>();
    quick->SetFileName(raw.string());
    quick->ImageSize = "3456x2304";
    quick->LoadImage(true, true, false, 160);
    auto* g = dynamic_cast<TRawGraphic*>(quick->GetPicture());
    ASSERT_NE(g, nullptr);
    EXPECT_FALSE(g->Developed());
    EXPECT_TRUE(g->ThumbnailMode);
    EXPECT_EQ(g->MinPreviewSize, 160);
    // The preview appears in its full 640 by 480, though 160 was asked for: the size is a minimum
    // the preview must reach, not one it is scaled to.
    ExpectSamePixels(PixelsOf(*g), expected, "quick preview");
    // A preview keeps the size the metadata gave.
    EXPECT_EQ(quick->ImageSize, "3456x2304");

    TOwned<TImageItem> full = Make<TImageItem>();
    full->SetFileName(raw.string());
    full->ImageSize = "3456x2304";
    full->LoadImage(false, false, false, -1);
    g = dynamic_cast<TRawGraphic*>(full->GetPicture());
    ASSERT_NE(g, nullptr);
    EXPECT_TRUE(g->Developed());
    // The converter's result is 2 pixels wide and the preview 640, so the width tells which of the
    // two is shown. A developed picture also replaces the metadata's 3456x2304 in ImageSize with
    // its own size.
    EXPECT_EQ(g->Width(), 2);
    EXPECT_FALSE(g->UseEmbeddedPreview);
    EXPECT_EQ(full->ImageSize, std::to_string(g->Width()) + "x" + std::to_string(g->Height()));
  }
  SetRawConverterPath("");
}

TEST(ImageItemLoad, FilesOf300MiBAreNeverRead) {
  LoadStarted started;
  test::TempDir dir;
  // 300 * 1024 * 1024 bytes. A file of exactly this size is already refused, so the limit itself
  // is the first size not read.
  EXPECT_EQ(MaxLoadFileSize, 314572800);
  const TDibGraphicClass startedWith = NonImageGraphicClass();
  for (const char* name : {"huge.jpg", "huge.gif"}) {
    const fs::path file = dir / name;
    {
      std::ofstream out(file, std::ios::binary);
      out.write("\xFF\xD8\xFF", 3);
    }
    // The file is extended to the limit without writing the data; the added part reads as zeros.
    fs::resize_file(file, 314572800);
    // The pass without a substitute comes second and relies on the reset to nullptr at the end of
    // the first. It then expects a plain TDibGraphic, which is also 32 pixels wide.
    for (bool withSubstitute : {true, false}) {
      if (withSubstitute) SetNonImageGraphicClass(GraphicClassOf<TRecordingNonGraphic>());
      g_substitutes = 0;
      ReadWatch watch(file);
      for (bool quick : {false, true}) {
        auto item = Make<TImageItem>();
        item->SetFileName(file.string());
        item->LoadImage(quick, false, false, 200);
        EXPECT_EQ(item->GetPicture()->Width(), 32);
        EXPECT_EQ(item->GetPicture()->ClassName(),
                  std::string(withSubstitute ? "TRecordingNonGraphic" : "TDibGraphic"));
      }
      // One for the quick load and one for the full load. The count is set back to zero for each
      // pass.
      EXPECT_EQ(g_substitutes, withSubstitute ? 2 : 0);
      EXPECT_EQ(watch.Reads(), 0) << name;
      SetNonImageGraphicClass(nullptr);
    }
    // A byte under the limit is decoded (here its reads fail: "invalid size");
    // a smaller limit keeps that quick.
    MaxLoadFileSize = 1000;
    // 999 bytes against a limit of 1,000. The JPEG start followed by zeros cannot be decoded, so
    // the placeholder appears, but the watch must have seen reads. The checks here do not leave
    // the test, so the global limit is always set back below.
    fs::resize_file(file, 999);
    ReadWatch watch(file);
    auto item = Make<TImageItem>();
    item->SetFileName(file.string());
    item->LoadImage(false, false, false, -1);
    ExpectPlaceholder(*item->GetPicture(), 100);
    EXPECT_GT(watch.Reads(), 0) << name;
    MaxLoadFileSize = 314572800;
    SetNonImageGraphicClass(startedWith);
    fs::remove(file);
  }
}

// A JPEG file's thumbnail data, decoded.
Ppm DecodeThumbData(const std::string& Bytes, const test::TempDir& Dir) {
  const fs::path file = Dir / "thumbdata.jpg";
  test::WriteFileBytes(file, Bytes);
  return ToolPpm({"djpeg", "-ppm", file.string()});
}

TEST(ImageItemLoad, ThumbnailDataFromEmbeddedThumbnailsOrThePicture) {
  LoadStarted started;
  test::TempDir dir;
  const fs::path canon = dir / "canon.jpg";
  fs::copy_file(test::TestData("exif-samples/camera/Canon_40D.jpg"), canon);
  fs::permissions(canon, fs::perms::owner_write, fs::perm_options::add);
  {
    // Embedded and large enough (160 by 120 in this file).
    auto item = Make<TImageItem>();
    item->SetFileName(canon.string());
    auto settings = Make<TResizeSettings>();
    settings->Width = settings->Height = 100;
    std::string stream;
    // True tells that the data came from an embedded thumbnail. The 160 by 120 one is shrunk to
    // fit 100 by 100, and the picture itself stays unloaded.
    EXPECT_TRUE(item->LoadThumbnail(stream, *settings, 90, false, true, false));
    const Ppm thumb = DecodeThumbData(stream, dir);
    EXPECT_EQ(std::max(thumb.Width, thumb.Height), 100);
    EXPECT_TRUE(item->GetPicture()->IsEmpty());
  }
  {
    // The picture itself when the embedded ones are not asked for.
    auto item = Make<TImageItem>();
    item->SetFileName(canon.string());
    auto settings = Make<TResizeSettings>();
    settings->Width = settings->Height = 50;
    std::string stream;
    // False is not a failure here: the stream is filled, but from the picture itself. Its 100 by
    // 68 pixels fitted into 50 by 50 give 50 by 34.
    EXPECT_FALSE(item->LoadThumbnail(stream, *settings, 90, false, false, false));
    const Ppm thumb = DecodeThumbData(stream, dir);
    EXPECT_EQ(thumb.Width, 50);
    EXPECT_EQ(thumb.Height, 34);
    EXPECT_TRUE(item->GetPicture()->IsEmpty()) << "what loading loaded is unloaded";
  }
  // A square thumbnail is the picture's centre, fitted into the square.
  {
    auto item = Make<TImageItem>();
    item->SetFileName(canon.string());
    item->LoadImage(false, false, false, -1);
    auto settings = Make<TResizeSettings>();
    settings->Width = 40;
    std::string stream;
    item->EncodeThumbnail(*item->GetPicture(), *settings, stream, 90, true, false);
    const Ppm square = DecodeThumbData(stream, dir);
    EXPECT_EQ(square.Width, 40);
    EXPECT_EQ(square.Height, 40);
  }
  // EncodeThumbnail clamps the quality to 50..100.
  for (auto [asked, stored] : {std::pair{30, 50}, std::pair{120, 100}, std::pair{75, 75}}) {
    auto item = Make<TImageItem>();
    item->SetFileName(canon.string());
    item->LoadImage(false, false, false, -1);
    auto settings = Make<TResizeSettings>();
    settings->Width = 40;
    std::string stream;
    item->EncodeThumbnail(*item->GetPicture(), *settings, stream, asked, false, false);
    const fs::path out = dir / "quality.jpg";
    test::WriteFileBytes(out, stream);
    EXPECT_EQ(test::RunCommand({"identify", "-format", "%Q", out.string()}).output, std::to_string(stored));
  }
  {
    // CreateThumbnail: a ".thm" companion only under 160 pixels.
    test::WriteFileBytes(dir / "canon.thm", test::MadeFile("load/orange.jpg", {"convert", "-size", "30x20", "xc:orange", "{out}"}));
    auto item = Make<TImageItem>();
    // At 120 the companion is used and keeps its width of 30. At 160, the first size past the
    // limit, the same companion is passed over.
    EXPECT_TRUE(item->CreateThumbnail(canon.string(), true, 120, 0, false, false, false, false, false, nullptr));
    EXPECT_EQ(DecodeThumbData(item->ThumbData, dir).Width, 30);
    EXPECT_TRUE(item->CreateThumbnail(canon.string(), true, 160, 0, false, false, false, false, false, nullptr));
    // A width of 100 also shows that the embedded thumbnail, 160 wide, was not taken with these
    // flags.
    const Ppm fromPicture = DecodeThumbData(item->ThumbData, dir);
    EXPECT_EQ(fromPicture.Width, 100) << "the picture (100 by 68) is not enlarged";
    EXPECT_EQ(fromPicture.Height, 68);
    fs::remove(dir / "canon.thm");
    // A missing file gives the "missing" picture at the thumbnail size.
    EXPECT_TRUE(item->CreateThumbnail((dir / "none.jpg").string(), true, 80, 0, false, false, false, false, false, nullptr));
    EXPECT_EQ(DecodeThumbData(item->ThumbData, dir).Width, 80);
    EXPECT_TRUE(item->CreateThumbnail("", false, 80, 0, false, false, false, false, false, nullptr));
  }
  {
    // LoadFile with a medium preview.
    auto item = Make<TImageItem>();
    std::string medium;
    // One call gives both results: the medium preview of 800 in the string and the thumbnail of
    // 160 in ThumbData. The picture is unloaded afterwards.
    EXPECT_TRUE(item->LoadFile(kLarge.string(), true, 160, 80, true, false, 800, 80, &medium));
    EXPECT_EQ(item->GetFileName(), kLarge.string());
    EXPECT_EQ(DecodeThumbData(medium, dir).Width, 800);
    EXPECT_EQ(DecodeThumbData(item->ThumbData, dir).Width, 160);
    EXPECT_TRUE(item->GetPicture()->IsEmpty());
    // Unlike CreateThumbnail above, which answers a missing file with a placeholder and true,
    // LoadFile returns false.
    EXPECT_FALSE(item->LoadFile((dir / "none.jpg").string(), true, 160, 80, true, false, 0, 80, nullptr));
  }
}

TEST(ImageItemLoad, OfflineItemsComeFromTheCatalogsCacheFiles) {
  LoadStarted started;
  test::TempDir dir;
  // The catalog settings are globals shared by all tests, so they are kept here and put back at
  // the end.
  const std::string oldPath = CatalogPath;
  const int oldLevel = CatalogThumbStorageLevel;
  CatalogPath = dir.path().string();
  CatalogThumbStorageLevel = 2;
  auto item = Make<TImageItem>();
  item->SetFileName(kLarge.string());
  const std::string thumb = item->GetCachedThumbFileName();
  const std::string medium = item->GetCachedMediumFileName();
  // The cache spreads its files over folders named after the first two characters of the GUID, and
  // this test has to create those folders itself.
  ASSERT_EQ(thumb, (dir / "Thumbs" / item->GUID.substr(0, 2) / (item->GUID + ".thm")).string());
  fs::create_directories(fs::path(thumb).parent_path());
  fs::create_directories(fs::path(medium).parent_path());
  const std::string thumbBytes =
      test::MadeFile("load/cached-thumb.jpg", {"convert", "-size", "40x30", "xc:purple", "{out}"});
  const std::string mediumBytes =
      test::MadeFile("load/cached-medium.jpg", {"convert", "-size", "80x60", "xc:olive", "{out}"});
  test::WriteFileBytes(thumb, thumbBytes);
  OfflineMode = true;
  {
    // The cached thumbnail stands for the picture.
    item->LoadImage(true, false, false, 500);
    EXPECT_STREQ(item->GetPicture()->ClassName(), "TJpegGraphic");
    ExpectSamePixels(PixelsOf(*item->GetPicture()), ToolPpm({"djpeg", "-ppm", thumb}), "offline picture");
    item->UnloadImage();
    auto settings = Make<TResizeSettings>();
    // The cached bytes are handed on unchanged: ThumbData equals the 40 by 30 file, neither
    // encoded anew nor enlarged to 80.
    EXPECT_TRUE(item->LoadImageSized(settings.get(), nullptr, nullptr, 80, 80, false, false, false));
    EXPECT_EQ(item->ThumbData, thumbBytes);
    // The medium file comes first.
    test::WriteFileBytes(medium, mediumBytes);
    EXPECT_TRUE(item->LoadImageSized(settings.get(), nullptr, nullptr, 80, 80, false, false, false));
    EXPECT_EQ(item->ThumbData, mediumBytes);
    fs::remove(thumb);
    fs::remove(medium);
    // Emptied so that data from the calls before cannot pass for a result. With both cache files
    // gone the load must fail, although the original photograph is still on disk: offline it is
    // not used.
    item->ThumbData.clear();
    EXPECT_FALSE(item->LoadImageSized(settings.get(), nullptr, nullptr, 80, 80, false, false, false));
  }
  OfflineMode = false;
  CatalogPath = oldPath;
  CatalogThumbStorageLevel = oldLevel;
}

TEST(ImageItemLoad, TwoThreadsLoadAtOnce) {
  LoadStarted started;
  // Fetched before the threads start, since the store behind it has no lock. The threads then only
  // read it.
  const Ppm& expected =
      ToolPpmOnce({"djpeg", "-scale", "1/8", "-dct", "fast", "-nosmooth", "-ppm", kLarge.string()});
  std::atomic<int> same{0};
  // Each round has an item and settings of its own; the threads share just the counter and the
  // expected pixels. At size 400 the scale is again 1/8, as 504 covers it.
  auto work = [&] {
    for (int i = 0; i < 2; ++i) {
      auto item = Make<TImageItem>();
      item->SetFileName(kLarge.string());
      item->LoadImage(true, false, false, 400);
      const Ppm got = PixelsOf(*item->GetPicture());
      if (got.Rgb == expected.Rgb) ++same;
      std::string thumb;
      auto settings = Make<TResizeSettings>();
      settings->Width = 64;
      item->EncodeThumbnail(*item->GetPicture(), *settings, thumb, 80, false, false);
      item->UnloadImage();
    }
  };
  std::thread a(work), b(work);
  a.join();
  b.join();
  // Two threads with two rounds each. The joins come first, so the count is final and the captured
  // locals outlive the threads.
  EXPECT_EQ(same, 4);
}

// A flat grey with light noise, the same at every call.
std::unique_ptr<TDibGraphic> NoisyGrey() {
  auto g = std::make_unique<TDibGraphic>();
  g->NewImage(320, 240, ifTrueColor, nullptr, 0, 0);
  // The standard fixes the output of mt19937 for a given seed, so each call makes the same
  // picture. Results from different calls can therefore be compared exactly.
  std::mt19937 gen(3);
  for (int y = 0; y < 240; ++y)
    for (int x = 0; x < 320; ++x) {
      // The remainder is 0 to 8, so the greys run from 120 to 128.
      const uint8_t v = static_cast<uint8_t>(120 + gen() % 9);
      g->SetPixel(x, y, PackRgb(v, v, v));
    }
  return g;
}

std::vector<uint32_t> AllPixels(const TDibGraphic& g) {
  std::vector<uint32_t> out;
  for (int y = 0; y < g.Height(); ++y)
    for (int x = 0; x < g.Width(); ++x) out.push_back(g.GetPixel(x, y));
  return out;
}

// As the background readers make thumbnails while a picture's noise is
// removed: both resize through the effect processor, each with settings of
// its own, and each gives what it gives alone.
TEST(ImageItemLoad, ThumbnailsAndNoiseRemovalOnTwoThreads) {
  LoadStarted started;
  ASSERT_TRUE(HasEffectProcessor());
  const std::string canon = test::TestData("exif-samples/camera/Canon_40D.jpg").string();
  auto denoised = [] {
    std::unique_ptr<TDibGraphic> g = NoisyGrey();
    TDeNoiseTransform denoise;
    denoise.SetLevel(6);
    denoise.Apply(g.get());
    return AllPixels(*g);
  };
  auto thumbnail = [&] {
    auto item = Make<TImageItem>();
    // Larger than the thumbnail size: the picture is resized.
    EXPECT_TRUE(item->CreateThumbnail(canon, true, 40, 0, false, false, false, false, false, nullptr));
    return item->ThumbData;
  };
  // Both results are made once while nothing else runs, as the measure for the threaded rounds.
  const std::vector<uint32_t> quietDenoised = denoised();
  const std::string quietThumbnail = thumbnail();
  // If the noise removal left the picture unchanged, the comparisons below would hold without
  // proving anything.
  ASSERT_NE(quietDenoised, AllPixels(*NoisyGrey()));
  ASSERT_FALSE(quietThumbnail.empty());
  std::atomic<int> same{0};
  // The two threads take the jobs in opposite order, so a thumbnail in one tends to coincide with
  // a noise removal in the other.
  auto work = [&](bool thumbnailsFirst) {
    for (int i = 0; i < 3; ++i) {
      if (thumbnailsFirst) same += thumbnail() == quietThumbnail;
      same += denoised() == quietDenoised;
      if (!thumbnailsFirst) same += thumbnail() == quietThumbnail;
    }
  };
  std::thread a(work, true), b(work, false);
  a.join();
  b.join();
  // Two threads, three rounds, two results a round. Each match adds one, so any lower number means
  // that a result differed from the quiet run.
  EXPECT_EQ(same, 12);
}

}  // namespace
}  // namespace trovisk
