// The image-item and metadata macros on real image items made for copies of
// the camera, IPTC and GPS samples, checked against exiftool's reading.
#include <gtest/gtest.h>

#include <filesystem>
#include <atomic>
#include <map>
#include <thread>
#include <vector>

#include "common/TestSupport.h"
#include "ModelTestSupport.h"
#include "foundation/FormatSettings.h"
#include "foundation/omPublicText.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "metadata/uztTif.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/Dialogs.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// The model unit is a member, so it is up before the registries are filled in the constructor
// body. The destructor body runs before members go, so the registries are emptied while the unit
// still stands.
struct MacrosStarted {
  test::StartedModelUnit unit;
  MacrosStarted() { InitMacroRegistries(); }
  ~MacrosStarted() { DoneMacroRegistries(); }
};

// Each test gets a fresh fixture. Members are destroyed in reverse order, so the temporary folder
// goes first and the macro registries and model unit last; keep the two declarations in this
// order.
class ImageItemMacros : public ::testing::Test {
protected:
  MacrosStarted started;
  test::TempDir dir;

  // A copy of a sample under Name, optionally rewritten by exiftool.
  fs::path Copy(const std::string& Sample, const std::string& Name, std::vector<std::string> ExiftoolArgs = {}) {
    const fs::path target = dir / Name;
    // Overwriting lets a test use the same target name again, and the shared sample itself is
    // never handed to exiftool for rewriting.
    fs::copy_file(test::TestData(Sample), target, fs::copy_options::overwrite_existing);
    if (!ExiftoolArgs.empty()) {
      // Without -overwrite_original exiftool would leave a backup file beside the copy, in the
      // folder the test works in.
      std::vector<std::string> argv{"exiftool", "-q", "-overwrite_original"};
      argv.insert(argv.end(), ExiftoolArgs.begin(), ExiftoolArgs.end());
      argv.push_back(target.string());
      test::CommandResult r = test::RunCommand(argv);
      // A fatal assertion cannot be used in a function that returns a value, so a failed rewrite
      // is recorded and the path is returned all the same.
      EXPECT_EQ(r.exitCode, 0) << r.output;
    }
    return target;
  }

  // Gives the caller an owned item outside any list, which is why its own number is -1. The file
  // need not be readable as a picture; several tests set the size text themselves.
  TOwned<TImageItem> Item(const fs::path& File) {
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(File.string());
    return item;
  }

  // As the item's name builder gives it: trailing line breaks stripped.
  static std::string Expand(TImageItem& Item, const std::string& Text, bool FileNameMode = false,
                            const std::string& Number = {}) {
    // An empty Number leaves %ImageNumber to the item's own place, while any other text is used as
    // given. FileNameMode makes the parser keep inserted values from adding folders.
    std::string r;
    TMacroParser().ExpandImageItemMacros(&Item, nullptr, r, Number, Text, nullptr, FileNameMode);
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
    return r;
  }

  // The pass rewrites the list in place, so the text goes in as one line and whatever lines remain
  // are joined again with a newline and none at the end.
  static std::string ExifTags(const fs::path& File, const std::string& Text, const std::string& LineBreak = {},
                              bool FileNameMode = false) {
    TStringList lines{Text};
    TMacroParser::ExpandExifTagMacros(lines, File.string(), LineBreak, FileNameMode);
    std::string out;
    for (size_t i = 0; i < lines.size(); ++i) out += (i ? "\n" : "") + lines[i];
    return out;
  }
};

// exiftool's value of each tag (one call), "-" for a tag it does not give.
std::vector<std::string> ExiftoolMacroValues(const fs::path& File, const std::vector<std::string>& Tags, bool Numbers) {
  std::string format;
  // The tags go into one format string with the control character 0x1F between them, so values
  // holding spaces, commas or slashes still split correctly. Make and Model, for instance, give
  // "${Make}\x1f${Model}".
  for (const std::string& tag : Tags) format += (format.empty() ? "" : "\x1f") + std::string("${") + tag + "}";
  // The -f option prints "-" for a missing tag, which keeps each value in the place of its tag; -m
  // lets minor warnings pass.
  std::vector<std::string> argv{"exiftool", "-q", "-m", "-f", "-p", format};
  // With -n exiftool leaves out its readable conversions and prints the plain stored or computed
  // number.
  if (Numbers) argv.push_back("-n");
  argv.push_back(File.string());
  test::CommandResult r = test::RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0);
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  std::vector<std::string> values;
  size_t pos = 0;
  // Each separator closes one value and the rest after the last one is added below the loop, so
  // two separators give three values. Empty output gives a single empty value, not an empty list.
  for (size_t cut; (cut = out.find('\x1f', pos)) != std::string::npos; pos = cut + 1) values.push_back(out.substr(pos, cut - pos));
  values.push_back(out.substr(pos));
  return values;
}

// Which kinds of metadata exiftool finds in each file (one call for all).
struct Kinds {
  // All kinds start as absent, and a kind is set only when its group name turns up in exiftool's
  // output.
  bool exif = false, iptc = false, xmp = false, gps = false;
};
std::map<std::string, Kinds> ExiftoolKinds(const std::vector<fs::path>& Files) {
  // The -G1 option puts the specific group before each tag name, which the searches below rely on,
  // and -a keeps duplicate tags that would otherwise be hidden.
  std::vector<std::string> argv{"exiftool", "-q", "-m", "-j", "-G1", "-a"};
  for (const fs::path& f : Files) argv.push_back(f.string());
  test::CommandResult r = test::RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0);
  std::map<std::string, Kinds> kinds;
  // In exiftool's JSON each file's object has this key, so it serves as the boundary between
  // files. The search depends on its exact spacing.
  const std::string key = "\"SourceFile\": \"";
  for (size_t at = r.output.find(key); at != std::string::npos;) {
    // The name is taken raw up to the next quote, without undoing JSON escapes. A lookup by path
    // therefore works for paths that JSON writes unchanged.
    const size_t nameEnd = r.output.find('"', at + key.size());
    const std::string name = r.output.substr(at + key.size(), nameEnd - at - key.size());
    const size_t next = r.output.find(key, nameEnd);
    // The body runs from the end of this name to the next file's key, or to the end of the output
    // for the last file, so one file's groups are never counted for another.
    const std::string body = r.output.substr(nameEnd, next == std::string::npos ? std::string::npos : next - nameEnd);
    Kinds& k = kinds[name];
    // Only the ExifIFD group counts as Exif here; tags that lie in IFD0 alone do not set the flag.
    k.exif = body.find("\"ExifIFD:") != std::string::npos;
    k.iptc = body.find("\"IPTC:") != std::string::npos;
    // XMP groups carry their schema in the name, such as XMP-dc, so the search stops at the hyphen
    // where the others include the colon.
    k.xmp = body.find("\"XMP-") != std::string::npos;
    k.gps = body.find("\"GPS:") != std::string::npos;
    at = next;
  }
  return kinds;
}

TEST_F(ImageItemMacros, ConditionalPairsKeepOrDropAsExiftoolReads) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  const std::vector<fs::path> files{
      Copy("exiftool/Canon.jpg", "canon.jpg"),
      Copy("exiftool/IPTC.jpg", "iptc.jpg"),
      Copy("exiftool/GPS.jpg", "gps.jpg"),
      Copy("exiftool/GPS.jpg", "gps-stripped.jpg", {"-gps:all="}),
      Copy("exiftool/IPTC.jpg", "iptc-stripped.jpg", {"-iptc:all="}),
      Copy("exiftool/Canon.jpg", "canon-stripped.jpg", {"-exif:all="}),
      Copy("exif-samples/gps/DSCN0010.jpg", "dscn.jpg"),
      Copy("exif-samples/gps/DSCN0010.jpg", "dscn-stripped.jpg", {"-xmp:all="}),
      Copy("exiftool/XMP.jpg", "xmp.jpg"),
  };
  const std::map<std::string, Kinds> kinds = ExiftoolKinds(files);
  // Each pair writes a capital letter for present and a small one for absent. Just one of the two
  // may survive, so a pair that keeps or drops both blocks shows up as a difference.
  const std::string text =
      "%ExifExists[E]%/ExifExists%NotExifExists[e]%/NotExifExists"
      "%IPTCExists[I]%/IPTCExists%NotIPTCExists[i]%/NotIPTCExists"
      "%XMPExists[X]%/XMPExists%NotXMPExists[x]%/NotXMPExists"
      "%GPSExists[G]%/GPSExists%NotGPSExists[g]%/NotGPSExists"
      "%AudioExists[A]%/AudioExists%NotAudioExists[a]%/NotAudioExists";
  int seen = 0;
  for (const fs::path& file : files) {
    // Stops the test with the file's name before the lookup below would throw for a missing key.
    ASSERT_TRUE(kinds.count(file.string())) << file;
    const Kinds& k = kinds.at(file.string());
    // A file with Exif and GPS but no IPTC or XMP is expected to give "[E][i][x][G][a]". The audio
    // letter is fixed because no sound file lies in the folder yet.
    const std::string expected = std::string(k.exif ? "[E]" : "[e]") + (k.iptc ? "[I]" : "[i]") +
                                 (k.xmp ? "[X]" : "[x]") + (k.gps ? "[G]" : "[g]") + "[a]";
    auto item = Item(file);
    EXPECT_EQ(Expand(*item, text), expected) << file.filename();
    seen += k.exif + k.iptc * 2 + k.gps * 4;
  }
  // If exiftool had found none of Exif, IPTC and GPS in any sample, the loop would only have
  // tested the absent branches. This check rules that out.
  EXPECT_GT(seen, 0);

  // A voice note in another letter case counts and is named as it lies.
  const fs::path picture = Copy("exiftool/Canon.jpg", "IMG_7.JPG");
  // Four bytes are enough, since the macros are asked only whether the file exists and what it is
  // called.
  test::WriteFileBytes(dir / "IMG_7.wav", "RIFF");
  auto item = Item(picture);
  EXPECT_EQ(Expand(*item, "%AudioExists[A]%/AudioExists%NotAudioExists[a]%/NotAudioExists"), "[A]");
  EXPECT_EQ(Expand(*item, "%AudioFileName"), (dir / "IMG_7.wav").string());
  // The first copy lies in the same folder but has another base name, so the sound file just
  // written must not be taken for its own.
  auto silent = Item(files[0]);
  EXPECT_EQ(Expand(*silent, "[%AudioFileName]"), "[]");
}

struct FamilyCase {
  const char* sample;
  const char* macro;
  const char* tag;  // exiftool's name
  bool numbers;     // compare with exiftool -n
};

TEST_F(ImageItemMacros, FamiliesGiveExiftoolsTexts) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  const FamilyCase cases[] = {
      {"exiftool/Canon.jpg", "%exif:Make", "Make", false},
      {"exiftool/Canon.jpg", "%EXIF:MODEL", "Model", false},
      {"exiftool/Canon.jpg", "%exif:model", "Model", false},
      {"exiftool/Canon.jpg", "%exif:DateTimeOriginal", "DateTimeOriginal", false},
      {"exiftool/Canon.jpg", "%exif:ISOSpeedRatings", "ISO", true},
      {"exiftool/Canon.jpg", "%exif:ExifImageWidth", "ExifImageWidth", true},
      {"exiftool/Canon.jpg", "%exifmakernote:OwnerName", "OwnerName", false},
      {"exiftool/Canon.jpg", "%exifmakernote:FirmwareVersion", "CanonFirmwareVersion", false},
      {"exiftool/Canon.jpg", "%exifmakernote:ContinuousDrive", "ContinuousDrive", false},
      {"exiftool/Nikon.jpg", "%exif:Make", "Make", false},
      {"exiftool/IPTC.jpg", "%iptc:ObjectName", "ObjectName", false},
      {"exiftool/IPTC.jpg", "%IPTC:city", "City", false},
      {"exiftool/IPTC.jpg", "%iptc:ImageCaption", "Caption-Abstract", false},
      {"exiftool/GPS.jpg", "%gps:GPSLatitudeRef", "GPSLatitudeRef", false},
      {"exiftool/GPS.jpg", "%GPS:gpslongituderef", "GPSLongitudeRef", false},
      {"exif-samples/gps/DSCN0010.jpg", "%gps:GPSSatellites", "GPSSatellites", false},
      {"exif-samples/gps/DSCN0010.jpg", "%gps:GPSDateStamp", "GPSDateStamp", false},
      {"exif-samples/gps/DSCN0010.jpg", "%exif:ExifImageLength", "ExifImageHeight", true},
      {"exif-samples/gps/DSCN0010.jpg", "%exif:ISOSpeedRatings", "ISO", true},
      {"exif-samples/gps/DSCN0010.jpg", "%gps:GPSLatitudeRef", "GPSLatitudeRef", false},
      {"exif-samples/gps/DSCN0010.jpg", "%gps:GPSMapDatum", "GPSMapDatum", false},
      // A PaintShop Pro file's block holds IFD0 alone, and no Exif pointer.
      {"exiftool/PSP.psp", "%exif:Copyright", "IFD0:Copyright", false},
  };
  // exiftool once per file and kind of reading.
  std::map<std::pair<std::string, bool>, std::vector<std::string>> tags;
  // The tags are grouped by sample and kind of reading, in the order of the cases. The reading
  // loop further down depends on that order.
  for (const FamilyCase& c : cases) tags[{c.sample, c.numbers}].push_back(c.tag);
  std::map<std::pair<std::string, bool>, std::vector<std::string>> values;
  for (const auto& [key, list] : tags) values[key] = ExiftoolMacroValues(test::TestData(key.first), list, key.second);
  std::map<std::pair<std::string, bool>, size_t> next;
  for (const FamilyCase& c : cases) {
    auto item = Item(test::TestData(c.sample));
    // The counter for each group walks its values in the order they were requested. For the first
    // sample without numbers, Make is value 0, the two Model cases are 1 and 2, and
    // DateTimeOriginal is 3; ISO starts again at 0 in the group with numbers.
    const std::string expected = values[{c.sample, c.numbers}][next[{c.sample, c.numbers}]++];
    // A "-" means the sample lacks the tag, so there would be nothing real to compare the macro
    // with.
    ASSERT_NE(expected, "-") << c.sample << " " << c.tag;
    EXPECT_EQ(Expand(*item, c.macro), expected) << c.sample << " " << c.macro;
  }
  // A family whose kind of metadata the file lacks gives nothing.
  auto canon = Item(test::TestData("exiftool/Canon.jpg"));
  // The brackets show that each macro leaves nothing at all, neither a placeholder nor its own
  // name. The last one covers a tag without a value in a file that does have Exif.
  EXPECT_EQ(Expand(*canon, "[%gps:GPSLatitudeRef][%iptc:City][%exif:Copyright]"), "[][][]");
}

TEST_F(ImageItemMacros, AnOfflineItemGetsNoGpsEvenFromItsCachedThumbnail) {
  auto item = Item(test::TestData("exiftool/GPS.jpg"));
  item->GUID = "ABCDEF0123456789ABCDEF0123456789";
  // This flag is global and has to be reset before the test ends. The checks in between are
  // non-fatal, so a mismatch still reaches the reset.
  OfflineMode = true;
  const fs::path thumb = item->GetCachedThumbFileName();
  fs::create_directories(thumb.parent_path());
  // The cached thumbnail is a full copy of the sample with its GPS data, so the empty results
  // below cannot come from a thumbnail that has none.
  fs::copy_file(test::TestData("exiftool/GPS.jpg"), thumb);
  EXPECT_EQ(Expand(*item, "[%gps:GPSLatitudeRef][%iptc:ObjectName]%GPSExists[G]%/GPSExists"), "[][]");
  EXPECT_EQ(Expand(*item, "%NotExifExists[e]%/NotExifExists"), "[e]");
  OfflineMode = false;
  // The same item gives its data once online again, so the empty offline reading must not be kept
  // for it.
  EXPECT_EQ(Expand(*item, "[%gps:GPSLatitudeRef]%GPSExists[G]%/GPSExists"), "[North][G]");
}

TEST_F(ImageItemMacros, ExifTagPassGivesPlainValues) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  const fs::path canon = Copy("exiftool/Canon.jpg", "canon.jpg");
  // Read with plain numbers, because this pass does not give readable conversions. The indexes
  // used below are 0 for the date, 1 for the model and 2 for the ISO value.
  const std::vector<std::string> plain = ExiftoolMacroValues(canon, {"DateTimeOriginal", "Model", "ISO"}, true);
  EXPECT_EQ(ExifTags(canon, "%exiftag:9003"), plain[0]);
  EXPECT_EQ(ExifTags(canon, "%EXIFTAG:9003 / %exiftag:8827"), plain[0] + " / " + plain[2]);
  // A number runs over every hexadecimal digit: "110" leaves "110F".
  EXPECT_EQ(ExifTags(canon, "%exiftag:110 %exiftag:110F"), plain[1] + " " + EmptyDataValue);
  // The same pair in the other order: whichever comes first, replacing 110 must not touch the
  // start of 110F, which would leave the model followed by a stray "F".
  EXPECT_EQ(ExifTags(canon, "%exiftag:110F %exiftag:110"), EmptyDataValue + " " + plain[1]);
  // A missing tag, a missing file.
  EXPECT_EQ(ExifTags(canon, "[%exiftag:BEEF]"), "[" + EmptyDataValue + "]");
  // A file that cannot be found gives the same placeholder as a missing tag and does not throw.
  EXPECT_EQ(ExifTags(dir / "gone.jpg", "[%exiftag:110]"), "[" + EmptyDataValue + "]");
  // A "%exiftag:" without a number ends the pass; later ones stay.
  EXPECT_EQ(ExifTags(canon, "%exiftag:110,%exiftag:zz %exiftag:9003"), plain[1] + ",%exiftag:zz %exiftag:9003");
  // Nothing to do without a file name.
  EXPECT_EQ(ExifTags("", "%exiftag:110"), "%exiftag:110");

  // Multi-line values arrive on one line; a value holding its own macro ends.
  const fs::path described = Copy("exiftool/Canon.jpg", "described.jpg", {"-ImageDescription=line one\nline two"});
  // The line break inside the value is replaced by the given text, here "<br>". The small "e" also
  // shows that the hexadecimal number is read in either letter case.
  EXPECT_EQ(ExifTags(described, "<%exiftag:10e>", "<br>"), "<line one<br>line two>");
  // The value contains the macro that fetches it. Inserted text must not be scanned again, or the
  // replacement would never finish; the "!" after it shows that the rest of the line is kept.
  const fs::path looping = Copy("exiftool/Canon.jpg", "looping.jpg", {"-ImageDescription=%exiftag:10E again"});
  EXPECT_EQ(ExifTags(looping, "%exiftag:10e!"), "%exiftag:10E again!");
}

TEST_F(ImageItemMacros, FileNamePartsAndOrientation) {
  // The number gathers the digits of the base name, skips what lies between them and keeps leading
  // zeros: "IMG_0042b7" gives 00427. Digits in the extension do not count, so "a.b.c9" adds no 9.
  struct Case {
    const char* file;
    const char* size;
    const char* expected;
  } cases[] = {
      {"IMG_0042b7.JPG", "3000x3000", "IMG_0042b7|JPG|00427|3000|3000|P"},
      {"2024-05-06 a.b.c9", "640x480", "2024-05-06 a.b|c9|20240506|640|480|L"},
      {"plain", "480x640", "plain|||480|640|P"},
      {"x1.tif", "640x", "x1|tif|1|640||PL"},  // damaged: both blocks stay
      {"x2.tif", "axb", "x2|tif|2|a|b|PL"},
  };
  for (const Case& c : cases) {
    test::WriteFileBytes(dir / c.file, "not read");
    auto item = Item(dir / c.file);
    // Width and height are the texts on either side of the "x", not parsed numbers, so "axb" gives
    // "a" and "b". A size that cannot be compared leaves both orientation blocks in place.
    item->ImageSize = c.size;
    // The adjacent literals join to "%IsPortraitP", so the macro has to be recognised although a
    // letter follows its name directly.
    EXPECT_EQ(Expand(*item, "%FileName|%FileExtension|%FileNumber|%ImageWidth|%ImageHeight|"
                            "%IsPortrait" "P%/IsPortrait%IsLandscape" "L%/IsLandscape"),
              c.expected)
        << c.file;
    EXPECT_EQ(Expand(*item, "%FilePath"), dir.path().string()) << c.file;
  }

  // A loaded picture gives its own size; the stored text stays original.
  test::WriteFileBytes(dir / "loaded.jpg", "");
  auto item = Item(dir / "loaded.jpg");
  item->ImageSize = "3000x2000";
  auto picture = std::make_unique<TDibGraphic>();
  // The picture is 20 wide and 30 high, upright, while the stored size is a wide one. The
  // landscape block is therefore dropped only if the orientation follows the loaded picture.
  picture->NewImage(20, 30, ifTrueColor, nullptr, 0, 0);
  item->SetPicture(std::move(picture));
  EXPECT_EQ(Expand(*item, "%ImageWidth %ImageHeight %ImageDimensions %OriginalImageDimension"
                          "%IsLandscape L%/IsLandscape"),
            "20 30 20x30 3000x2000");
}

TEST_F(ImageItemMacros, NumbersSizesDatesAndFields) {
  const fs::path file = Copy("exiftool/Canon.jpg", "canon.jpg");
  auto item = Item(file);
  item->RefreshFileInfo(false);
  item->UDF1 = "(c) Ann";
  item->UDF2 = "Ann";
  item->UDF5 = "five";
  EXPECT_EQ(Expand(*item, "%ImageNumber|%FirstOnPage"), "-1|-1");  // outside any collection
  // A number handed in by the caller takes precedence over the item's -1 and keeps its leading
  // zeros.
  EXPECT_EQ(Expand(*item, "%ImageNumber", false, "0007"), "0007");
  EXPECT_EQ(Expand(*item, "%ImageFileSize"), std::to_string(fs::file_size(file)));
  EXPECT_EQ(Expand(*item, "%ImageFileSizeShort|%OriginalFileSize"),
            item->GetFileSizeText() + "|" + item->GetFileSizeText());
  EXPECT_EQ(Expand(*item, "%ImagePhotoDate"), DateTimeToStr(item->GetPhotoDate()));
  EXPECT_EQ(Expand(*item, "%ImageFileStamp"), DateTimeToStr(item->FileStamp));
  EXPECT_EQ(Expand(*item, "%ImageCopyright|%ImageArtist|%ImageUDF1|%ImageUDF5|%ImageUDF3."), "(c) Ann|Ann|(c) Ann|five|.");
  // The name and description become the XMP title and description, whose
  // macros exist only once the XMP unit has started (not here).
  item->SetImageName("stored");
  EXPECT_EQ(Expand(*item, "[%ImageName][%IMAGEDESCRIPTION]"), "[%xmp:dc:title][%xmp:dc:description]");
  const std::string model = ExiftoolMacroValues(file, {"Model"}, false)[0];
  // The Exif text holds more than the model, so only its presence is checked.
  EXPECT_NE(Expand(*item, "%ImageExif").find(model), std::string::npos) << Expand(*item, "%ImageExif");
  EXPECT_EQ(Expand(*Item(Copy("exiftool/Canon.jpg", "bare.jpg", {"-exif:all="})), "[%ImageExif]"), "[]");

  // In a list: its place there.
  TOwned<TImageItems> list = Make<TImageItems>("Images");
  TImageItem* first = list->Add();
  TImageItem* second = list->Add();
  first->SetFileName(file.string());
  second->SetFileName(file.string());
  // Places count from 0, so the second item gives 1. Without pages its first place on the page is
  // the same number.
  EXPECT_EQ(Expand(*second, "%ImageNumber %FirstOnPage"), "1 1");
}

TEST_F(ImageItemMacros, TwoExpansionsOfOneFileReadItOnce) {
  // Counts each load and then lets the real handler do it, so the expansions still work on true
  // metadata.
  struct Counting : TImageItemMacroHandler {
    int loads = 0;
    void LoadTif(TObject* Item) override {
      ++loads;
      TImageItemMacroHandler::LoadTif(Item);
    }
  };
  auto* counting = new Counting;
  delete ImageItemMacroHandler;
  ImageItemMacroHandler = counting;
  // The macros are registered again so that they reach the new handler; nothing may be expanded
  // between the deletion and this call. The full qualification is needed because the plain name
  // means the test fixture here.
  counting->RegisterMacros(*::trovisk::ImageItemMacros);

  auto canon = Item(test::TestData("exiftool/Canon.jpg"));
  auto nikon = Item(test::TestData("exiftool/Nikon.jpg"));
  EXPECT_EQ(Expand(*canon, "%exif:Make %ExifExists+%/ExifExists%exif:Model"), "Canon +Canon EOS DIGITAL REBEL");
  EXPECT_EQ(Expand(*canon, "%exif:Make"), "Canon");
  // Three macros in one text and a second expansion of the same file share a single load.
  EXPECT_EQ(counting->loads, 1);
  EXPECT_EQ(Expand(*nikon, "%exif:Make"), "NIKON");
  EXPECT_EQ(Expand(*canon, "%exif:Make"), "Canon");
  // Only the last file's metadata is kept: the second file makes load 2, and going back to the
  // first makes load 3.
  EXPECT_EQ(counting->loads, 3);
}

// The publishing batch draws captions on several threads at once: each
// expansion sees its own item's metadata, number and dates.
TEST_F(ImageItemMacros, ExpansionsOnSeveralThreadsEachSeeTheirOwnItem) {
  auto canon = Item(test::TestData("exiftool/Canon.jpg"));
  auto nikon = Item(test::TestData("exiftool/Nikon.jpg"));
  const std::string text = "%exif:Make %ImageNumber %yyyy";
  // The expected texts are made on one thread before the others start. They differ in make and
  // number, so a value leaking from one expansion into another is visible.
  const std::string canonWant = Expand(*canon, text, false, "1"), nikonWant = Expand(*nikon, text, false, "2");
  // A wrong reference text would make the threads agree on a wrong result, so its start is checked
  // first. The year after it is left open.
  ASSERT_EQ(canonWant.rfind("Canon 1 ", 0), 0u) << canonWant;
  ASSERT_EQ(nikonWant.rfind("NIKON 2 ", 0), 0u) << nikonWant;
  std::vector<TOwned<TImageItem>> items;
  // All items are made before the threads start, so the vector does not grow while they hold
  // references into it. Even places use the first camera's sample with number 1, odd ones the
  // other with number 2.
  for (int t = 0; t < 4; ++t) items.push_back(Item(test::TestData(t % 2 ? "exiftool/Nikon.jpg" : "exiftool/Canon.jpg")));
  // Several threads may add to this count at once, so it has to be atomic.
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      TImageItem& item = *items[t];
      const std::string& want = t % 2 ? nikonWant : canonWant;
      for (int i = 0; i < 25; ++i)
        if (Expand(item, text, false, t % 2 ? "2" : "1") != want) ++wrong;
    });
  // Every thread is joined before the count is read and before the items and texts they refer to
  // are destroyed.
  for (std::thread& thread : threads) thread.join();
  EXPECT_EQ(wrong.load(), 0);
}

TEST_F(ImageItemMacros, HostileValuesStayInTheFolderInFileNameMode) {
  const fs::path file = Copy("exiftool/Canon.jpg", "canon.jpg");
  auto item = Item(file);
  item->UDF1 = "../x";
  item->UDF2 = "a\\b";
  item->UDF3 = "..";
  item->UDF4 = ".";
  // Only inserted values are changed: both kinds of slash become "_", so "../x" gives ".._x" and
  // "a\b" gives "a_b". The slash written in the template and those in %FilePath remain.
  const std::string name = Expand(*item, "%FilePath/%ImageUDF1 %ImageUDF2.jpg", true);
  EXPECT_EQ(name, dir.path().string() + "/.._x a_b.jpg");
  EXPECT_EQ(fs::path(name).parent_path(), dir.path());
  // Outside file-name mode the values are as they are.
  EXPECT_EQ(Expand(*item, "%ImageUDF1"), "../x");
  // A value that is only dots has no slash to replace, yet it would name the current or parent
  // folder, so the expansion throws, whether the value is one part of a path or the whole name.
  for (const char* text : {"%FilePath/%ImageUDF3/x.jpg", "%ImageUDF4"}) {
    try {
      Expand(*item, text, true);
      ADD_FAILURE() << text;
    } catch (const EMacroError& e) {
      // The message has to name the macro, so that a user can tell which field to change.
      EXPECT_NE(std::string(e.what()).find("%ImageUDF"), std::string::npos) << e.what();
    }
  }
  // A locale date with "/" gives no folder either; the blocks still work.
  FormatSettings().ShortDateFormat = "d/m/yyyy";
  FormatSettings().DateSeparator = '/';
  // The closing mark of a block contains a slash itself. The search for "/" therefore also fails
  // if file-name mode damages that mark and it is left in the text.
  const std::string dated = Expand(*item, "%ImagePhotoDate%NotExifExists.x%/NotExifExists", true);
  EXPECT_EQ(dated.find('/'), std::string::npos) << dated;
  // Shows that the date really contains slashes under this format, so the check before it is not
  // met by accident.
  EXPECT_NE(Expand(*item, "%ImagePhotoDate").find('/'), std::string::npos);

  // The tag pass and the user pass honour it too.
  const fs::path described = Copy("exiftool/Canon.jpg", "described.jpg", {"-ImageDescription=../../etc"});
  EXPECT_EQ(ExifTags(described, "%exiftag:10e.jpg", {}, true), ".._.._etc.jpg");
  const fs::path dotted = Copy("exiftool/Canon.jpg", "dotted.jpg", {"-ImageDescription=.."});
  EXPECT_THROW(ExifTags(dotted, "%exiftag:10e", {}, true), EMacroError);
  TScriptedDialogs script;
  // The scripted answers take the place of real dialogs until the end of the test. The script is
  // declared first and so outlives this object.
  ScopedDialogs installed(script);
  script.Inputs = {"up/../down"};
  TStringList lines{"%user:place.jpg"};
  TStringList answers;
  TMacroParser::ExpandUserMacros(lines, &answers, {}, true);
  EXPECT_EQ(lines, TStringList{"up_.._down.jpg"});
  // The answer is recorded as it was typed, while only the text put into the file name has its
  // slashes replaced.
  EXPECT_EQ(answers, TStringList{"place:up/../down"});
}

TEST_F(ImageItemMacros, HintTextIsTheInfoTextAndEnds) {
  auto item = Item(test::TestData("exiftool/Canon.jpg"));
  const std::string info = item->GetInfoText();
  ASSERT_FALSE(info.empty());
  EXPECT_EQ(Expand(*item, "%ImageHintText"), info);
  // Info text is inserted as it stands, so macros inside it, even the hint macro itself, are not
  // expanded.
  item->InfoText = "<b>%ImageHintText %ImageNumber</b>";
  EXPECT_EQ(Expand(*item, "%ImageHintText"), "<b>%ImageHintText %ImageNumber</b>");

  // A catalog's template expands the item's macros again, itself included.
  int calls = 0;
  // The callback refers to the local counter, so it has to be removed again before this test
  // returns.
  SetCatalogInfoTextSource([&](TImageItem& Item, std::string& Text) {
    ++calls;
    Text = Expand(Item, "<i>%ImageHintText</i> %FileName");
    return true;
  });
  item->InfoText.clear();
  // The repeated inner text gives nothing, so the outer one ends.
  EXPECT_EQ(Expand(*item, "[%ImageHintText]"), "[<i></i> Canon]");
  SetCatalogInfoTextSource(nullptr);
  // The source is asked twice in all, so the nested expansion stops and does not go on calling
  // itself.
  EXPECT_EQ(calls, 2);
}

}  // namespace
}  // namespace trovisk
