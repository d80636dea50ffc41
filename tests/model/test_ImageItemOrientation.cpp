// Turning pictures and thumbnails upright by their orientation, checked
// against ImageMagick's -auto-orient over camera files of all eight codes.
#include <gtest/gtest.h>

#include <QImage>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <map>
#include <QTransform>
#include <sstream>

#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "model/ModelTestSupport.h"
#include "model/uWallSched.h"
#include "imaging/EnJpgGr.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"
#include "model/uWallSchedUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// The GUI application before the model's units, which it outlives.
struct GuiFirst {
  GuiFirst() { test::GuiApp(); }
};
// A base class is constructed before the members of the derived one, so GuiApp() has run by the
// time unit starts, and unit is destroyed first. Calling GuiApp() in a constructor body of this
// struct would come too late, because members are built before the body runs.
struct OrientationStarted : GuiFirst {
  test::StartedModelUnit unit;
};

// RGB pixels, rows from the top.
struct Rgb {
  // Both stay 0 when the image could not be decoded, since a null QImage reports no size.
  int Width = 0, Height = 0;
  // Packed without padding: Width * Height * 3 bytes, so equal sizes mean equal lengths and a
  // plain index walks both buffers alike.
  std::string Bytes;
};

Rgb RgbOf(const QImage& Image) {
  const QImage rgb = Image.convertToFormat(QImage::Format_RGB888);
  Rgb out;
  out.Width = rgb.width();
  out.Height = rgb.height();
  const size_t row = static_cast<size_t>(out.Width) * 3;
  out.Bytes.resize(row * static_cast<size_t>(out.Height));
  // QImage aligns its scan lines to 4 bytes, so rows are copied one by one: at width 3 a row holds
  // 9 bytes of pixels but takes 12. One copy of the whole buffer would carry padding into the
  // comparisons.
  for (int y = 0; y < out.Height; ++y) std::memcpy(out.Bytes.data() + row * static_cast<size_t>(y), rgb.constScanLine(y), row);
  return out;
}

// What ImageMagick makes of the file with Args before the output.
Rgb Convert(const fs::path& File, const std::vector<std::string>& Args) {
  std::vector<std::string> argv{"convert", File.string()};
  argv.insert(argv.end(), Args.begin(), Args.end());
  // Sends the result to standard output as PPM, which is uncompressed, so the pixels come back
  // through r.output exactly as ImageMagick computed them.
  argv.push_back("ppm:-");
  const test::CommandResult r = test::RunCommand(argv);
  // EXPECT, because ASSERT needs a function returning void. After a failure the code goes on, and
  // output that does not decode ends as an empty Rgb.
  EXPECT_EQ(r.exitCode, 0);
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(r.output.data()), static_cast<int>(r.output.size()), "PPM");
  return RgbOf(image);
}

Rgb DecodedJpeg(const std::string& Bytes) {
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(Bytes.data()), static_cast<int>(Bytes.size()), "JPEG");
  return RgbOf(image);
}

// Root mean square difference as a fraction of full scale; Got is scaled to
// Expected's size when the fitting rounded a side differently.
double Rmse(Rgb Got, const Rgb& Expected) {
  // A picture turned the wrong way is stretched to Expected's shape here, so it shows as a large
  // pixel difference and not as a size error. A test that cares about the sides must compare them
  // itself first.
  if (Got.Width != Expected.Width || Got.Height != Expected.Height) {
    // This QImage borrows Got.Bytes without copying, so the buffer must outlive it; Got is
    // replaced only once the scaled copy exists. The explicit stride of Width * 3 is needed
    // because the rows are packed, not aligned to 4 bytes.
    QImage image(reinterpret_cast<const uchar*>(Got.Bytes.data()), Got.Width, Got.Height, Got.Width * 3,
                 QImage::Format_RGB888);
    Got = RgbOf(image.scaled(Expected.Width, Expected.Height, Qt::IgnoreAspectRatio, Qt::SmoothTransformation));
  }
  double sum = 0;
  for (size_t i = 0; i < Got.Bytes.size(); ++i) {
    // The casts matter where char is signed: byte 255 would read as -1 and differ from 0 by 1
    // instead of 255.
    const double d = static_cast<unsigned char>(Got.Bytes[i]) - static_cast<double>(static_cast<unsigned char>(Expected.Bytes[i]));
    sum += d * d;
  }
  // Bytes that are all off by 51 give 51 / 255 = 0.2; the limit of 0.05 used by the tests is about
  // 13 levels of 255. An empty Got divides 0 by 0, and the resulting NaN fails EXPECT_LT, so a
  // thumbnail that did not decode cannot pass.
  return std::sqrt(sum / static_cast<double>(Got.Bytes.size())) / 255.0;
}

// Exact comparison for turns that only move pixels; 0 means the same size and the same bytes.
size_t DifferingBytes(const Rgb& Got, const Rgb& Expected) {
  // A size mismatch returns the largest count, which fails a test for 0 and keeps the loop from
  // indexing past the end of Expected.
  if (Got.Width != Expected.Width || Got.Height != Expected.Height) return SIZE_MAX;
  size_t differ = 0;
  for (size_t i = 0; i < Got.Bytes.size(); ++i) differ += Got.Bytes[i] != Expected.Bytes[i];
  return differ;
}

// A copy the test may write (the test data are read-only).
// exiftool's edit of File in place; true when it succeeded.
bool Exiftool(const fs::path& File, std::vector<std::string> Args) {
  // The program and its switches go before the edits and the file name last. Without
  // -overwrite_original exiftool would leave a backup of the old file beside the edited one.
  Args.insert(Args.begin(), {"exiftool", "-q", "-overwrite_original"});
  Args.push_back(File.string());
  return test::RunCommand(Args).exitCode == 0;
}

// copy_file takes over the source's permissions, so a copy of a read-only file is read-only too.
// The second call replaces the whole mode, leaving read and write for the owner.
void CopyWritable(const fs::path& From, const fs::path& To) {
  fs::copy_file(From, To, fs::copy_options::overwrite_existing);
  fs::permissions(To, fs::perms::owner_read | fs::perms::owner_write);
}

// Sixteen paths, landscape_1 to landscape_8 and then the portraits. The digit ending each stem is
// the file's code, and the test of lossless turns reads it back from there.
std::vector<fs::path> OrientationFiles() {
  std::vector<fs::path> files;
  for (const char* kind : {"landscape", "portrait"})
    for (int code = 1; code <= 8; ++code)
      files.push_back(test::TestData(std::string("exif-samples/orientation/") + kind + "_" + std::to_string(code) + ".jpg"));
  return files;
}

TEST(ImageItemOrientation, CodesHaveTheirNames) {
  // A name says how the stored picture lies, not which turn sets it right: code 6 is "Counter
  // Clockwise 90°", and JpegtranTurn rights it with a clockwise turn of 90. The entry for a code
  // is at index code - 1.
  const char* names[] = {"Normal", "Normal Flipped", "Rotated 180\u00b0", "Rotated 180\u00b0 Flipped",
                         "Counter Clockwise 90\u00b0 Flipped", "Counter Clockwise 90\u00b0", "Clockwise 90\u00b0 Flipped",
                         "Clockwise 90\u00b0"};
  for (int code = 1; code <= 8; ++code) {
    EXPECT_EQ(OrientationName(code), names[code - 1]);
    EXPECT_EQ(OrientationCodeOfName(names[code - 1]), code);
    EXPECT_EQ(OrientationIsFlipped(code), code == 2 || code == 4 || code == 5 || code == 7);
  }
  // Codes just outside 1 to 8 have an empty name, and a name that is not found gives code 0. The
  // lookup minds case, so "normal" is not "Normal".
  EXPECT_EQ(OrientationName(0), "");
  EXPECT_EQ(OrientationName(9), "");
  EXPECT_EQ(OrientationCodeOfName("normal"), 0);
}

TEST(ImageItemOrientation, PicturesTurnUprightAsAutoOrientShowsThem) {
  OrientationStarted started;
  ASSERT_TRUE(test::HaveTool("convert"));
  for (const fs::path& file : OrientationFiles()) {
    TImageItem item;
    item.SetFileName(file.string());
    item.LoadImage(false, false, false, -1);
    ASSERT_FALSE(item.GetPicture()->IsEmpty()) << file;
    // With the first argument false the loaded picture is turned; the tests of written turns pass
    // true, which turns the file itself.
    item.RotateByOrientation(false, -1, true, true);
    // No tolerance is needed: mirroring and right-angle turns move pixels without computing new
    // ones, so a single differing byte means a wrong turn or a different decoding.
    EXPECT_EQ(DifferingBytes(RgbOf(item.GetPicture()->ToImage()), Convert(file, {"-auto-orient"})), 0u) << file;
  }
}

TEST(ImageItemOrientation, TheXMPCodeDecidesOverExif) {
  OrientationStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  const fs::path copy = dir / "xmp6.jpg";
  CopyWritable(test::TestData("exif-samples/orientation/landscape_1.jpg"), copy);
  // With -n exiftool takes 6 as the raw code instead of looking for a description. The Exif code
  // stays as it was in landscape_1, so the two now disagree.
  ASSERT_TRUE(Exiftool(copy, {"-n", "-XMP-tiff:Orientation=6"}));
  TImageItem item;
  item.SetFileName(copy.string());
  item.LoadImage(false, false, false, -1);
  item.RotateByOrientation(false, -1, true, true);
  // The turn for code 6 is spelled out, so the expectation does not depend on which of the two
  // codes -auto-orient would follow.
  EXPECT_EQ(DifferingBytes(RgbOf(item.GetPicture()->ToImage()), Convert(copy, {"-rotate", "90"})), 0u);
}

TEST(ImageItemOrientation, BadCodesAndDamagedFilesTurnNothing) {
  OrientationStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  const fs::path copy = dir / "bad.jpg";
  CopyWritable(test::TestData("exif-samples/orientation/landscape_1.jpg"), copy);
  // 9 is outside the valid codes 1 to 8; -n lets exiftool write it as a raw number.
  ASSERT_TRUE(Exiftool(copy, {"-n", "-XMP-tiff:Orientation=9"}));
  {
    TImageItem item;
    item.SetFileName(copy.string());
    item.LoadImage(false, false, false, -1);
    // Taken from the same item after loading, so the comparison shows the effect of the turn
    // alone.
    const Rgb before = RgbOf(item.GetPicture()->ToImage());
    item.RotateByOrientation(false, -1, true, true);
    EXPECT_EQ(DifferingBytes(RgbOf(item.GetPicture()->ToImage()), before), 0u);
  }
  // A caller's empty picture, a missing file and damaged files: nothing
  // turns, nothing raises.
  for (const fs::path& file : {fs::path(dir / "none.jpg"), test::TestData("exif-samples/orientation/landscape_6.jpg")}) {
    TImageItem item;
    item.SetFileName(file.string());
    // LoadImage is left out on purpose. landscape_6.jpg exists and asks for a turn, yet with the
    // third argument true the picture counts as the caller's and stays empty; with false it would
    // be loaded for the turn, as the tests further down do.
    EXPECT_NO_THROW(item.RotateByOrientation(false, -1, true, true));
    EXPECT_TRUE(item.GetPicture()->IsEmpty());
  }
  for (const auto& entry : fs::directory_iterator(test::TestData("exif-samples/invalid"))) {
    // These files are read in place from the test data, so their bytes are kept to show that
    // loading and turning in memory write nothing back.
    const std::string before = test::ReadFileBytes(entry.path());
    TImageItem item;
    item.SetFileName(entry.path().string());
    EXPECT_NO_THROW({
      item.LoadImage(false, false, false, -1);
      item.RotateByOrientation(false, -1, true, true);
    }) << entry.path();
    EXPECT_EQ(test::ReadFileBytes(entry.path()), before);
  }
}

TEST(ImageItemOrientation, ThumbnailsComeUpright) {
  OrientationStarted started;
  ASSERT_TRUE(test::HaveTool("convert"));
  test::TempDir dir;
  for (const fs::path& file : OrientationFiles()) {
    // The options run in order: first upright, then fitted into 160 by 160 with the proportions
    // kept.
    const Rgb expected = Convert(file, {"-auto-orient", "-thumbnail", "160x160"});
    {
      TImageItem item;
      ASSERT_TRUE(item.CreateThumbnail(file.string(), true, 160, 0, false, false, true, false, false, nullptr)) << file;
      // Scaling and JPEG coding differ between the two programs, so the thumbnails are compared
      // with a tolerance and not byte by byte.
      EXPECT_LT(Rmse(DecodedJpeg(item.ThumbData), expected), 0.05) << "CreateThumbnail " << file;
    }
    {
      // The quick load takes the embedded thumbnail, stored as the picture is.
      const fs::path copy = dir / file.filename();
      const fs::path small = dir / ("small_" + file.filename().string());
      CopyWritable(file, copy);
      // Without -auto-orient the small picture lies as the stored one does, so the copy's
      // orientation code applies to both. A thumbnail already upright would be turned a second
      // time by the quick load.
      ASSERT_EQ(test::RunCommand({"convert", file.string(), "-thumbnail", "160x160", small.string()}).exitCode, 0);
      // The <= form makes exiftool take the tag's value from the contents of the named file.
      ASSERT_TRUE(Exiftool(copy, {"-ThumbnailImage<=" + small.string()}));
      TImageItem item;
      item.LoadFile(copy.string(), true, 160, 90, true, true, 0, 0, nullptr);
      ASSERT_FALSE(item.ThumbData.empty()) << file;
      EXPECT_LT(Rmse(DecodedJpeg(item.ThumbData), expected), 0.05) << "LoadFile " << file;
    }
  }
  // Without AutoRotate the thumbnail shows the picture as stored.
  const fs::path six = test::TestData("exif-samples/orientation/portrait_6.jpg");
  TImageItem item;
  // The seventh argument is false here and true in the loop above; the expected picture is
  // therefore made without -auto-orient.
  ASSERT_TRUE(item.CreateThumbnail(six.string(), true, 160, 0, false, false, false, false, false, nullptr));
  EXPECT_LT(Rmse(DecodedJpeg(item.ThumbData), Convert(six, {"-thumbnail", "160x160"})), 0.05);
}

TEST(ImageItemOrientation, NefThumbnailsAreNotTurned) {
  OrientationStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  const fs::path nef = dir / "Nikon.nef";
  CopyWritable(test::TestData("exiftool/Nikon.nef"), nef);
  // Gives the NEF a code that would call for a quarter turn; -m lets exiftool pass over minor
  // problems in the file.
  ASSERT_TRUE(Exiftool(nef, {"-m", "-n", "-Orientation=6"}));
  const fs::path wide = dir / "wide.jpg";
  // The sides differ, so a turn would show as 32 by 64 in the checks at the end. The gradient
  // lends the pixels, while the item's file name points to the NEF with code 6.
  ASSERT_EQ(test::RunCommand({"convert", "-size", "64x32", "gradient:navy-gold", wide.string()}).exitCode, 0);
  TJpegGraphic graphic;
  graphic.LoadFromFile(wide.string());
  TImageItem item;
  item.SetFileName(nef.string());
  TResizeSettings settings;
  // The limits exceed the 64 by 32 picture, and the checks expect it back at its own size, neither
  // turned nor enlarged.
  settings.Width = 160;
  settings.Height = 160;
  std::string stream;
  item.EncodeThumbnail(graphic, settings, stream, 90, false, true);
  const Rgb got = DecodedJpeg(stream);
  EXPECT_EQ(got.Width, 64);
  EXPECT_EQ(got.Height, 32);
}

// The jpegtran operation that sets a picture of each code upright.
std::vector<std::string> JpegtranTurn(int Code) {
  // Angles are clockwise. Transpose mirrors over the diagonal from the top left, transverse over
  // the other one; code 1 and unknown codes need no operation and give an empty list.
  switch (Code) {
    case 2: return {"-flip", "horizontal"};
    case 3: return {"-rotate", "180"};
    case 4: return {"-flip", "vertical"};
    case 5: return {"-transpose"};
    case 6: return {"-rotate", "90"};
    case 7: return {"-transverse"};
    case 8: return {"-rotate", "270"};
    default: return {};
  }
}

// Files to be compared exactly both pass through this one decoder, so a difference comes from the
// files and not from the decoding. djpeg gives the pixels as stored, whatever the orientation code
// says.
Rgb DjpegOf(const fs::path& File) {
  const test::CommandResult r = test::RunCommand({"djpeg", "-ppm", File.string()});
  EXPECT_EQ(r.exitCode, 0);
  QImage image;
  image.loadFromData(reinterpret_cast<const uchar*>(r.output.data()), static_cast<int>(r.output.size()), "PPM");
  return RgbOf(image);
}

// Every value exiftool reads from the file (file-system facts and composite
// values aside) as "group tag" with its values in order.
std::map<std::string, std::vector<std::string>> ExifValues(const fs::path& File) {
  // -a keeps duplicate tags, -G1 names the exact group such as IFD0 or ExifIFD, -s prints tag
  // names and -n raw values; the options with two dashes leave whole groups out.
  const test::CommandResult r =
      test::RunCommand({"exiftool", "-a", "-G1", "-s", "-n", "--System:all", "--File:all", "--Composite:all", File.string()});
  std::map<std::string, std::vector<std::string>> values;
  std::istringstream in(r.output);
  std::string line;
  while (std::getline(in, line)) {
    // The first ": " ends the key, so a value containing one stays whole. "[IFD0]   Orientation
    // : 6" becomes the key "[IFD0] Orientation" with the value "6"; reading the key as words drops
    // the padding.
    const size_t colon = line.find(": ");
    if (colon == std::string::npos) continue;
    std::istringstream key(line.substr(0, colon));
    std::string group, tag;
    key >> group >> tag;
    values[group + " " + tag].push_back(line.substr(colon + 2));
  }
  return values;
}

std::map<std::string, std::vector<std::string>> Without(std::map<std::string, std::vector<std::string>> Values,
                                                        const std::vector<std::string>& Keys) {
  // Values is the function's own copy, so the caller's map keeps its entries. Erasing a key that
  // is not there does nothing.
  for (const std::string& key : Keys) Values.erase(key);
  return Values;
}

// Drops the line ends at the back so that one value compares with a plain string; those between
// several values stay. The exit code is not checked, so a tool that prints nothing gives an empty
// text.
std::string ToolText(const std::vector<std::string>& Argv) {
  const test::CommandResult r = test::RunCommand(Argv);
  std::string text = r.output;
  while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
  return text;
}

TEST(ImageItemOrientation, WrittenTurnsSetTheFileUprightLosslessly) {
  OrientationStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  ASSERT_TRUE(test::HaveTool("jpegtran"));
  test::TempDir dir;
  for (const fs::path& source : OrientationFiles()) {
    // The last character of the stem is the code: "landscape_6" gives '6' - '0' = 6.
    const int code = source.stem().string().back() - '0';
    const fs::path copy = dir / source.filename();
    CopyWritable(source, copy);
    // Must be read before the turn, which rewrites this same file.
    const auto before = ExifValues(copy);
    TImageItem item;
    item.SetFileName(copy.string());
    item.RotateByOrientation(true, -1, false, true);
    EXPECT_EQ(ToolText({"exiftool", "-s3", "-n", "-EXIF:Orientation", copy.string()}), "1") << copy;
    if (code == 1) {
      // An upright file has to stay byte for byte, which also rules out a rewrite with the same
      // content.
      EXPECT_EQ(test::ReadFileBytes(copy), test::ReadFileBytes(source));
      continue;
    }
    const fs::path expected = dir / ("expected_" + source.filename().string());
    // -copy all carries the metadata over. -trim drops the incomplete blocks at an edge that a
    // lossless turn cannot move, so the item's turn must trim alike to match in size and pixels.
    std::vector<std::string> argv{"jpegtran", "-copy", "all", "-trim"};
    for (const std::string& a : JpegtranTurn(code)) argv.push_back(a);
    argv.insert(argv.end(), {"-outfile", expected.string(), source.string()});
    ASSERT_EQ(test::RunCommand(argv).exitCode, 0);
    EXPECT_EQ(DifferingBytes(DjpegOf(copy), DjpegOf(expected)), 0u) << copy;
    // The turn may change just these: the code becomes 1 and the recorded sides follow the new
    // picture.
    const std::vector<std::string> changed{"[IFD0] Orientation", "[ExifIFD] ExifImageWidth", "[ExifIFD] ExifImageHeight"};
    auto after = ExifValues(copy);
    // Writing metadata back gives every JPEG an Exif user comment (empty
    // when the file had none) and names the writing program.
    if (!before.count("[ExifIFD] UserComment") && after["[ExifIFD] UserComment"] == std::vector<std::string>{""})
      after.erase("[ExifIFD] UserComment");
    if (!before.count("[IFD0] Software")) after.erase("[IFD0] Software");
    const auto kept = Without(after, changed), was = Without(before, changed);
    // The comparison runs both ways: this loop finds tags lost or altered, the one after it tags
    // that were not there before.
    for (const auto& [key, values] : was) {
      auto it = kept.find(key);
      EXPECT_TRUE(it != kept.end() && it->second == values) << copy << ": " << key << " lost or changed";
    }
    for (const auto& [key, values] : kept) EXPECT_TRUE(was.count(key)) << copy << ": " << key << " added";
    const std::string size = ToolText({"exiftool", "-s3", "-n", "-ExifImageWidth", "-ExifImageHeight", copy.string()});
    const Rgb pixels = DjpegOf(copy);
    // Files without the two size tags print nothing and are passed over. Otherwise they must match
    // the decoded pixels: 640 by 480 after a quarter turn has to read 480 and then 640.
    if (!size.empty()) {
      EXPECT_EQ(size, std::to_string(pixels.Width) + "\n" + std::to_string(pixels.Height)) << copy;
    }
  }
}

TEST(ImageItemOrientation, WrittenTurnsFollowXMPAndTurnTheExifThumbnail) {
  OrientationStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  // XMP code 6 over Exif code 1: the XMP code turns the file; both read 1.
  const fs::path xmp = dir / "xmp.jpg";
  CopyWritable(test::TestData("exif-samples/orientation/landscape_1.jpg"), xmp);
  ASSERT_TRUE(Exiftool(xmp, {"-n", "-XMP-tiff:Orientation=6"}));
  const fs::path expected = dir / "xmp_expected.jpg";
  // Made from the file before the item turns it in place; run later, it would turn the picture
  // twice.
  ASSERT_EQ(test::RunCommand({"jpegtran", "-copy", "all", "-trim", "-rotate", "90", "-outfile", expected.string(), xmp.string()}).exitCode, 0);
  {
    TImageItem item;
    item.SetFileName(xmp.string());
    item.RotateByOrientation(true, -1, false, true);
  }
  EXPECT_EQ(DifferingBytes(DjpegOf(xmp), DjpegOf(expected)), 0u);
  EXPECT_EQ(ToolText({"exiftool", "-s3", "-n", "-EXIF:Orientation", xmp.string()}), "1");
  // Both codes must be reset. An XMP code left at 6 would win over the Exif code and turn the
  // upright pixels again at the next reading.
  EXPECT_EQ(ToolText({"exiftool", "-s3", "-n", "-XMP-tiff:Orientation", xmp.string()}), "1");

  // A file with an Exif thumbnail stored as the picture is: afterwards the
  // thumbnail shows upright too.
  for (int code : {5, 6, 7, 8, 3}) {
    const fs::path source = test::TestData("exif-samples/orientation/portrait_" + std::to_string(code) + ".jpg");
    const fs::path copy = dir / ("thumb_" + std::to_string(code) + ".jpg");
    const fs::path thumb = dir / ("small_" + std::to_string(code) + ".jpg");
    CopyWritable(source, copy);
    ASSERT_EQ(test::RunCommand({"convert", source.string(), "-thumbnail", "160x160", thumb.string()}).exitCode, 0);
    ASSERT_TRUE(Exiftool(copy, {"-ThumbnailImage<=" + thumb.string()}));
    TImageItem item;
    item.SetFileName(copy.string());
    item.RotateByOrientation(true, -1, false, true);
    const fs::path extracted = dir / ("extracted_" + std::to_string(code) + ".jpg");
    // -b writes the embedded thumbnail as raw bytes, so the output is a JPEG file of its own.
    test::WriteFileBytes(extracted, test::RunCommand({"exiftool", "-b", "-ThumbnailImage", copy.string()}).output);
    EXPECT_LT(Rmse(DjpegOf(extracted), Convert(source, {"-auto-orient", "-thumbnail", "160x160"})), 0.05) << code;
    // The item's thumbnail in memory has to follow the turn as well as the one stored in the file.
    EXPECT_LT(Rmse(DecodedJpeg(item.ThumbData), Convert(source, {"-auto-orient", "-thumbnail", "160x160"})), 0.05) << code;
  }
}

// A TIFF is turned by saving its upright picture over it: its pixels are
// then those -auto-orient showed before, its code 1, its Exif and XMP kept.
TEST(ImageItemOrientation, WrittenTurnsSaveOtherKindsOverThemselves) {
  OrientationStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  const fs::path plain = dir / "plain.tif";
  // LZW compression is lossless, so the pixels can be compared exactly after the TIFF has been
  // saved again.
  ASSERT_EQ(test::RunCommand({"convert", test::TestData("exif-samples/orientation/portrait_1.jpg").string(), "-compress",
                              "lzw", plain.string()})
                .exitCode,
            0);
  ASSERT_TRUE(Exiftool(plain, {"-Artist=Ann Tester", "-ExifIFD:DateTimeOriginal=2024:05:06 07:08:09",
                               "-XMP-dc:Title=Kept title"}));
  for (int code = 1; code <= 8; ++code) {
    const fs::path copy = dir / ("turn_" + std::to_string(code) + ".tif");
    CopyWritable(plain, copy);
    ASSERT_TRUE(Exiftool(copy, {"-n", "-IFD0:Orientation=" + std::to_string(code)}));
    // The expected pixels are taken first, because the turn saves over this file.
    const Rgb upright = Convert(copy, {"-auto-orient"});
    const std::string before = test::ReadFileBytes(copy);
    TImageItem item;
    item.SetFileName(copy.string());
    item.RotateByOrientation(true, -1, false, true);
    EXPECT_TRUE(item.GetPicture()->IsEmpty()) << "the picture loaded for the turn stays loaded";
    if (code == 1) {
      EXPECT_EQ(test::ReadFileBytes(copy), before);
      continue;
    }
    // Converted without options, so no orientation code is applied: the stored pixels themselves
    // must be upright.
    EXPECT_EQ(DifferingBytes(Convert(copy, {}), upright), 0u) << code;
    EXPECT_EQ(ToolText({"exiftool", "-s3", "-n", "-IFD0:Orientation", copy.string()}), "1") << code;
    // exiftool prints the values in the order asked for, one on a line, so one text checks that
    // all three survived.
    EXPECT_EQ(ToolText({"exiftool", "-s3", "-Artist", "-DateTimeOriginal", "-XMP-dc:Title", copy.string()}),
              "Ann Tester\n2024:05:06 07:08:09\nKept title")
        << code;
  }
  // A read-only TIFF is not written.
  const fs::path locked = dir / "locked.tif";
  CopyWritable(plain, locked);
  // The code must be set before the permissions are taken away in the next step.
  ASSERT_TRUE(Exiftool(locked, {"-n", "-IFD0:Orientation=6"}));
  fs::permissions(locked, fs::perms::owner_read);
  const std::string before = test::ReadFileBytes(locked);
  TImageItem item;
  item.SetFileName(locked.string());
  item.RotateByOrientation(true, -1, false, true);
  EXPECT_EQ(test::ReadFileBytes(locked), before);
}

TEST(ImageItemOrientation, WrittenTurnsLeaveBadFilesAlone) {
  OrientationStarted started;
  test::TempDir dir;
  std::vector<fs::path> files;
  const fs::path locked = dir / "locked.jpg";
  CopyWritable(test::TestData("exif-samples/orientation/portrait_6.jpg"), locked);
  fs::permissions(locked, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  files.push_back(locked);
  const fs::path text = dir / "text.jpg";
  CopyWritable(test::TestData("exif-samples/orientation/portrait_1.jpg"), text);
  // The Exif code stays as it was; the XMP code 0 is not a valid one and must not lead to a write.
  ASSERT_TRUE(Exiftool(text, {"-n", "-XMP-tiff:Orientation=0"}));
  files.push_back(text);
  for (const auto& entry : fs::directory_iterator(test::TestData("exif-samples/invalid"))) {
    files.push_back(dir / entry.path().filename());
    CopyWritable(entry.path(), files.back());
    // exiftool may refuse a damaged file; the turn must cope either way.
    Exiftool(files.back(), {"-n", "-Orientation=6"});
  }
  for (const fs::path& file : files) {
    const std::string before = test::ReadFileBytes(file);
    TImageItem item;
    item.SetFileName(file.string());
    EXPECT_NO_THROW(item.RotateByOrientation(true, -1, false, true)) << file;
    // The damaged files are only required not to raise, whatever the turn makes of their bytes.
    // The locked file and the one with the bad code must also stay unchanged.
    if (file == locked || file == text) {
      EXPECT_EQ(test::ReadFileBytes(file), before) << file;
    }
  }
}

TEST(ImageItemOrientation, TheChangeTableKeepsWhatAThumbnailShows) {
  // A 3 by 2 picture of distinct pixels, shown under a code (set upright by
  // ImageMagick's rule), looks the same after the change under the new code.
  auto shown = [](QImage Image, int Code) {
    QTransform t;
    // The flip comes before the turn. For code 5, mirroring and then turning by 270 sends the
    // pixel at (x, y) to (y, x), the transpose JpegtranTurn names; the other order would give the
    // transverse.
    if (Code == 2 || Code == 4 || Code == 5 || Code == 7) Image = Image.mirrored(true, false);
    const int turn = Code == 3 || Code == 4 ? 180 : Code == 6 || Code == 7 ? 90 : Code == 5 || Code == 8 ? 270 : 0;
    t.rotate(turn);
    return Image.transformed(t);
  };
  // Unequal sides reveal a missed quarter turn. Red tells the column (10, 50, 90) and green the
  // row (20, 120), so no two pixels match and no symmetry can hide a wrong flip.
  QImage picture(3, 2, QImage::Format_RGB888);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) picture.setPixel(x, y, qRgb(40 * x + 10, 100 * y + 20, 7 * x * y));
  for (int from = 1; from <= 8; ++from)
    for (int to = 1; to <= 8; ++to) {
      if (from == to) continue;
      bool flip = false;
      int angle = 0;
      ASSERT_TRUE(OrientationChange(from, to, flip, angle)) << from << to;
      QTransform t;
      t.rotate(angle);
      // OrientationChange's answer is applied with the turn first and the flip after it, the
      // reverse of the order in shown; swapping the two steps would mirror the quarter turns the
      // wrong way.
      QImage changed = picture.transformed(t);
      if (flip) changed = changed.mirrored(true, false);
      EXPECT_EQ(shown(changed, to), shown(picture, from)) << from << " to " << to;
    }
  bool flip = true;
  int angle = 1;
  // There is no change to report for equal codes or for a code outside 1 to 8 on either side.
  EXPECT_FALSE(OrientationChange(3, 3, flip, angle));
  EXPECT_FALSE(OrientationChange(0, 3, flip, angle));
  EXPECT_FALSE(OrientationChange(3, 9, flip, angle));
}

TEST(ImageItemOrientation, StoredCodesFollowTurns) {
  OrientationStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  test::TempDir dir;
  struct Case {
    const char* Source;
    // True adds Angle to the turn the stored code stands for, false puts Angle in its place. The
    // flip is kept in both cases.
    bool Relative;
    double Angle;
    int Expected;
  };
  // Codes 1, 8, 3 and 6 stand for 0, 90, 180 and 270 degrees, and 2, 7, 4 and 5 for the same
  // angles flipped. So 450 on code 1 wraps to 90 and gives 8, -90 on code 6 gives 180 and thus 3,
  // and 270 set on code 2 keeps the flip and gives 5.
  const Case cases[] = {
      {"landscape_6.jpg", false, 0, 1},   {"landscape_7.jpg", false, 0, 2},  {"landscape_1.jpg", true, 450, 8},
      {"landscape_1.jpg", true, 180, 3},  {"landscape_6.jpg", true, -90, 3}, {"landscape_5.jpg", true, 90, 2},
      {"landscape_2.jpg", false, 270, 5}, {"landscape_1.jpg", false, 90, 8},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path copy = dir / (std::to_string(n++) + ".jpg");
    CopyWritable(test::TestData(std::string("exif-samples/orientation/") + c.Source), copy);
    const std::string pixels = ToolText({"djpeg", "-ppm", copy.string()});
    TImageItem item;
    item.SetFileName(copy.string());
    EXPECT_EQ(item.AutoRotateByOrientation(&item, c.Relative, false, c.Angle, nullptr), c.Expected) << c.Source;
    EXPECT_EQ(ToolText({"exiftool", "-s3", "-n", "-EXIF:Orientation", copy.string()}), std::to_string(c.Expected))
        << c.Source << " " << c.Angle;
    // AutoRotateByOrientation changes the tag alone, unlike RotateByOrientation with its first
    // argument true; djpeg ignores the tag, so its output has to stay the same.
    EXPECT_EQ(ToolText({"djpeg", "-ppm", copy.string()}), pixels) << "the pixels stay";
  }
  // A fractional angle, and an unchanged code, write nothing.
  for (double angle : {45.5, 0.0}) {
    const fs::path copy = dir / ("same" + std::to_string(n++) + ".jpg");
    CopyWritable(test::TestData("exif-samples/orientation/landscape_1.jpg"), copy);
    const std::string before = test::ReadFileBytes(copy);
    TImageItem item;
    item.SetFileName(copy.string());
    EXPECT_EQ(item.AutoRotateByOrientation(&item, true, true, angle, nullptr), 1);
    EXPECT_EQ(test::ReadFileBytes(copy), before) << angle;
  }
  // No Orientation tag: the tag is added (value 1), written only with a change.
  const fs::path bare = dir / "bare.jpg";
  CopyWritable(test::TestData("exif-samples/orientation/landscape_1.jpg"), bare);
  // An empty value deletes the tag, and the artist makes sure that there is still Exif data in the
  // file. The check after it confirms that no orientation is left in any group.
  ASSERT_TRUE(Exiftool(bare, {"-Orientation=", "-Artist=Tester"}));
  ASSERT_EQ(ToolText({"exiftool", "-s3", "-n", "-Orientation", bare.string()}), "");
  const std::string before = test::ReadFileBytes(bare);
  TImageItem item;
  item.SetFileName(bare.string());
  // A missing code counts as 1, which is returned although nothing is written.
  EXPECT_EQ(item.AutoRotateByOrientation(&item, true, false, 0, nullptr), 1);
  EXPECT_EQ(test::ReadFileBytes(bare), before);
  // The same item goes on from code 1, so 90 more gives 8, and this time the file is written.
  EXPECT_EQ(item.AutoRotateByOrientation(&item, true, false, 90, nullptr), 8);
  EXPECT_EQ(ToolText({"exiftool", "-s3", "-n", "-EXIF:Orientation", bare.string()}), "8")
      << ToolText({"exiftool", "-a", "-G1", "-s", "-n", "-Orientation", "-Software", bare.string()});
}

// A save keeping Exif shows as the source shows: a picture turned upright
// is saved with code 1, one left as stored keeps the source's code.
TEST(ImageItemOrientation, SavesKeepingExifShowAsTheSource) {
  OrientationStarted started;
  ASSERT_TRUE(test::HaveTool("exiftool"));
  ASSERT_TRUE(test::HaveTool("convert"));
  test::TempDir dir;
  struct Case {
    const char* File;
    // Whether the loaded picture is turned upright before it is saved.
    bool Upright;
    const char* Code;
  };
  const Case cases[] = {
      {"portrait_6.jpg", false, "6"}, {"portrait_6.jpg", true, "1"},  {"landscape_6.jpg", true, "1"},
      {"landscape_5.jpg", false, "5"}, {"landscape_5.jpg", true, "1"}, {"portrait_3.jpg", true, "1"},
  };
  int n = 0;
  for (const Case& c : cases) {
    const fs::path source = test::TestData(std::string("exif-samples/orientation/") + c.File);
    const fs::path target = dir / ("saved" + std::to_string(n++) + ".jpg");
    TImageItem item;
    item.SetFileName(source.string());
    item.LoadImage(false, false, false, -1);
    ASSERT_FALSE(item.GetPicture()->IsEmpty()) << source;
    // Loading alone leaves the picture as stored, so the mark is set by the turn and not by the
    // load.
    EXPECT_FALSE(item.PictureIsUpright());
    if (c.Upright) item.RotateByOrientation(false, -1, true, true);
    EXPECT_EQ(item.PictureIsUpright(), c.Upright);
    item.SetFileName(target.string());
    ASSERT_TRUE(item.SaveImageAs(source.string(), "", 95, 0, true, true, false, tcLZW)) << target;
    EXPECT_EQ(ToolText({"exiftool", "-s3", "-n", "-EXIF:Orientation", target.string()}), c.Code) << target;
    // Both are shown through their own codes, so unturned pixels with code 6 and turned pixels
    // with code 1 must look the same.
    const Rgb shown = Convert(target, {"-auto-orient"}), expected = Convert(source, {"-auto-orient"});
    // Asserted before Rmse, which would scale swapped sides to fit and blur the mistake.
    ASSERT_EQ(shown.Width, expected.Width) << target;
    ASSERT_EQ(shown.Height, expected.Height) << target;
    EXPECT_LT(Rmse(shown, expected), 0.05) << target;
    // A copy of the same picture is saved the same way.
    const fs::path copy = dir / ("copy" + std::to_string(n) + ".jpg");
    // The item had taken the target's name for the first save; it goes back to the source, and
    // SaveCopyAs is given just the path of the copy.
    item.SetFileName(source.string());
    ASSERT_TRUE(item.SaveCopyAs(copy.string(), false, "", 95, 0, true, true, tcLZW)) << copy;
    EXPECT_EQ(ToolText({"exiftool", "-s3", "-n", "-EXIF:Orientation", copy.string()}), c.Code) << copy;
    EXPECT_LT(Rmse(Convert(copy, {"-auto-orient"}), expected), 0.05) << copy;
  }
}

TEST(ImageItemOrientation, LoadingOrReplacingForgetsTheUprightTurn) {
  OrientationStarted started;
  const fs::path source = test::TestData("exif-samples/orientation/portrait_6.jpg");
  TImageItem item;
  item.SetFileName(source.string());
  item.LoadImage(false, false, false, -1);
  item.RotateByOrientation(false, -1, true, true);
  EXPECT_TRUE(item.PictureIsUpright());
  item.UnloadImage();
  EXPECT_FALSE(item.PictureIsUpright());
  // Turned upright a second time, so that SetPicture has a mark to clear; after UnloadImage it was
  // already gone.
  item.LoadImage(false, false, false, -1);
  item.RotateByOrientation(false, -1, true, true);
  ASSERT_TRUE(item.PictureIsUpright());
  item.SetPicture(std::make_unique<TJpegGraphic>());
  EXPECT_FALSE(item.PictureIsUpright());
  // A picture loaded only for the turn is unloaded again, and with it the mark.
  TImageItem other;
  other.SetFileName(source.string());
  // With the third argument false and nothing loaded, the turn loads the picture itself and drops
  // it afterwards.
  other.RotateByOrientation(false, -1, false, true);
  EXPECT_FALSE(other.PictureIsUpright());
}

}  // namespace
}  // namespace trovisk
