// The "%xmp:" macros on real image items, with the units started as the
// program starts them: values of the UTF-16 packet of XMP.jpg, of the XMP
// samples and of a RAW file's sidecar against exiftool's reading, the name
// and description taken from the packet, the empty cases, and the packet
// cache that reads a file once and again after it changed.
#include <gtest/gtest.h>

#include <cmath>
#include <ctime>
#include <filesystem>
#include <optional>

#include "common/ReadWatch.h"
#include "common/TestSupport.h"
#include "foundation/FormatSettings.h"
#include "foundation/omPublicText.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "metadata/uztTif.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"
#include "xmp/uMapping.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// The public unit, the macro registries, the XMP unit and the model, under
// a home and a program folder of their own.
struct XMPMacroUnits {
  test::ScopedHome home;
  test::TempDir program;
  XMPMacroUnits() {
    SetProgramFolder(program.path().string());
    StartPublicUnit();
    InitMacroRegistries();
    InitXMPUnit();
    InitModelUnit();
  }
  ~XMPMacroUnits() {
    DoneModelUnit();
    DoneXMPUnit();
    DoneMacroRegistries();
    EndPublicUnit();
    SetProgramFolder("");
  }
};

class ImageItemXMPMacros : public ::testing::Test {
protected:
  XMPMacroUnits units;
  test::TempDir dir;

  fs::path Copy(const std::string& Sample, const std::string& Name) {
    const fs::path target = dir / Name;
    fs::copy_file(test::TestData(Sample), target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return target;
  }
  static TOwned<TImageItem> Item(const fs::path& File) {
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(File.string());
    return item;
  }
  static std::string Expand(TImageItem& Item, const std::string& Text) {
    std::string r;
    TMacroParser().ExpandImageItemMacros(&Item, nullptr, r, {}, Text);
    while (!r.empty() && (r.back() == '\n' || r.back() == '\r')) r.pop_back();
    return r;
  }
};

// exiftool's group of a namespace prefix.
std::string ExiftoolGroup(const std::string& Prefix) {
  if (Prefix.rfind("xap", 0) == 0) return "xmp" + Prefix.substr(3);
  return Prefix;
}

// The parts of Text between the separators.
std::vector<std::string> Pieces(const std::string& Text, char Separator) {
  std::vector<std::string> pieces;
  size_t from = 0;
  for (size_t cut; (cut = Text.find(Separator, from)) != std::string::npos; from = cut + 1)
    pieces.push_back(Text.substr(from, cut - from));
  pieces.push_back(Text.substr(from));
  return pieces;
}

struct Property {
  Property(const char* Name, bool Numbers = false, bool Date = false) : name(Name), numbers(Numbers), date(Date) {}
  std::string name;      // ours, "dc:title"
  bool numbers = false;  // exiftool's plain value (-n)
  bool date = false;     // compared as the instant it names
};

// exiftool's values of the properties of File's XMP ("-s3 -sep ,"), "-" for
// those it does not give.
std::vector<std::string> ExiftoolValues(const fs::path& File, const std::vector<Property>& Properties) {
  std::string format;
  for (const Property& p : Properties) {
    const size_t colon = p.name.find(':');
    const std::string tag = p.name.substr(colon + 1);
    format += (format.empty() ? "" : "\x1f") + std::string("${XMP-") + ExiftoolGroup(p.name.substr(0, colon)) +
              ":" + tag + (p.numbers ? "#" : "") + "}";
  }
  const test::CommandResult r =
      test::RunCommand({"exiftool", "-q", "-m", "-f", "-sep", ",", "-p", format, File.string()});
  EXPECT_EQ(r.exitCode, 0);
  std::string out = r.output;
  while (!out.empty() && (out.back() == '\n' || out.back() == '\r')) out.pop_back();
  return Pieces(out, '\x1f');
}

// A date-time of exiftool ("2005:09:07 15:07:40-07:00", "2004:02:26") or of
// XMP ("2005-09-07T15:07:40-07:00") as the instant it names: seconds since
// 1970 in UTC when it names a zone, else of its own digits, and whether it
// named a zone. Empty for a text that is no date.
std::optional<std::pair<int64_t, bool>> InstantOf(std::string Text) {
  for (size_t i : {4u, 7u})
    if (Text.size() > i && (Text[i] == '-' || Text[i] == ':')) Text[i] = ':';
  if (Text.size() > 10 && Text[10] == 'T') Text[10] = ' ';
  std::tm parts{};
  int zoneHours = 0, zoneMinutes = 0;
  const int fields = std::sscanf(Text.c_str(), "%d:%d:%d %d:%d:%d", &parts.tm_year, &parts.tm_mon, &parts.tm_mday,
                                 &parts.tm_hour, &parts.tm_min, &parts.tm_sec);
  if (fields != 3 && fields != 6) return std::nullopt;
  parts.tm_year -= 1900;
  parts.tm_mon -= 1;
  int64_t seconds = timegm(&parts);
  const size_t zone = fields == 6 ? Text.find_first_of("+-Z", 19) : std::string::npos;
  if (zone == std::string::npos) return std::make_pair(seconds, false);
  if (Text[zone] != 'Z') {
    std::sscanf(Text.c_str() + zone + 1, "%d:%d", &zoneHours, &zoneMinutes);
    seconds -= (Text[zone] == '+' ? 1 : -1) * (zoneHours * 3600 + zoneMinutes * 60);
  }
  return std::make_pair(seconds, true);
}

// A number or a rational ("720000/10000"); NaN for other texts.
double NumberOf(const std::string& Text) {
  char* end = nullptr;
  const double value = std::strtod(Text.c_str(), &end);
  if (end == Text.c_str()) return std::nan("");
  if (*end == '/') {
    const char* divisor = end + 1;
    const double below = std::strtod(divisor, &end);
    return end == divisor || below == 0 ? std::nan("") : value / below;
  }
  return *end ? std::nan("") : value;
}

// Ours equals exiftool's: the same text, the same numbers item by item, or
// the same instant.
::testing::AssertionResult SameValue(const std::string& Ours, const std::string& Theirs, bool Numbers, bool Date) {
  if (Ours == Theirs) return ::testing::AssertionSuccess();
  if (Date && InstantOf(Ours) && InstantOf(Ours) == InstantOf(Theirs)) return ::testing::AssertionSuccess();
  if (Numbers) {
    const std::vector<std::string> mine = Pieces(Ours, ','), theirs = Pieces(Theirs, ',');
    bool same = mine.size() == theirs.size();
    for (size_t i = 0; same && i < mine.size(); ++i) {
      const double a = NumberOf(Trim(mine[i])), b = NumberOf(Trim(theirs[i]));
      same = !std::isnan(a) && std::abs(a - b) <= 1e-9 * std::max(1.0, std::abs(b));
    }
    if (same) return ::testing::AssertionSuccess();
  }
  return ::testing::AssertionFailure() << "ours \"" << Ours << "\", exiftool's \"" << Theirs << "\"";
}

TEST_F(ImageItemXMPMacros, ValuesAreExiftoolsReadingOfThePacket) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  const fs::path raw = Copy("exiftool/CanonRaw.cr2", "raw.cr2");
  const fs::path sidecar = Copy("exiftool/XMP.xmp", "raw.XMP");
  struct Case {
    fs::path picture, reference;  // exiftool reads the packet from the reference
    std::vector<Property> properties;
  };
  const fs::path utf16 = Copy("exiftool/XMP.jpg", "utf16.jpg");
  const fs::path blue = Copy("exif-samples/xmp/BlueSquare.jpg", "blue.jpg");
  const fs::path noExif = Copy("exif-samples/xmp/no_exif.jpg", "no_exif.jpg");
  const std::vector<Case> cases = {
      {utf16, utf16,
       {{"dc:title"}, {"dc:creator"}, {"dc:description"}, {"dc:rights"}, {"dc:subject"},
        {"photoshop:AuthorsPosition"}, {"photoshop:CaptionWriter"}, {"photoshop:Category"}, {"photoshop:City"},
        {"photoshop:Country"}, {"photoshop:Credit"}, {"photoshop:DateCreated", false, true}, {"photoshop:Headline"},
        {"photoshop:Instructions"}, {"photoshop:Source"}, {"photoshop:State"}, {"photoshop:SupplementalCategories"},
        {"photoshop:TransmissionReference"}, {"photoshop:Urgency", true}, {"xapMM:DocumentID"},
        {"xapRights:WebStatement"}, {"xapRights:Marked"}}},
      {blue, blue,
       {{"dc:format"}, {"dc:title"}, {"dc:description"}, {"dc:subject"}, {"xap:CreatorTool"},
        {"xap:CreateDate", false, true}, {"xap:ModifyDate", false, true}, {"xap:MetadataDate", false, true},
        {"xapMM:DocumentID"}, {"xapMM:InstanceID"}, {"tiff:Orientation", true}, {"tiff:XResolution", true},
        {"tiff:ImageWidth", true}, {"tiff:BitsPerSample", true}, {"exif:ColorSpace", true}}},
      // Its packet names the xap namespace "xmp:".
      {noExif, noExif,
       {{"dc:title"}, {"dc:description"}, {"dc:creator"}, {"dc:subject"}, {"xap:CreatorTool"},
        {"xap:CreateDate", false, true}, {"xapMM:DocumentID"}, {"xapMM:InstanceID"}}},
      {raw, sidecar,
       {{"tiff:Make"}, {"tiff:Model"}, {"tiff:XResolution", true}, {"tiff:ImageWidth", true},
        {"exif:FNumber", true}, {"exif:MeteringMode", true}, {"exif:DateTimeOriginal", false, true},
        {"xap:CreatorTool"}, {"xap:Rating", true}, {"xap:CreateDate", false, true}, {"dc:format"}, {"dc:rights"},
        {"xapMM:InstanceID"}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.picture.filename().string());
    auto item = Item(c.picture);
    const std::vector<std::string> expected = ExiftoolValues(c.reference, c.properties);
    ASSERT_EQ(expected.size(), c.properties.size());
    for (size_t i = 0; i < c.properties.size(); ++i) {
      const Property& p = c.properties[i];
      ASSERT_NE(expected[i], "-") << p.name << ": exiftool reads no such property";
      EXPECT_TRUE(SameValue(Expand(*item, "%xmp:" + p.name), expected[i], p.numbers, p.date)) << p.name;
    }
  }
}


// A picture's texts go into a caption as they are: a value that holds a
// macro is only those characters, whichever pass put it in (the Exif, IPTC
// and XMP families, the "%exiftag:" pass, the answer to a prompt), while the
// caption's own macros around them are expanded; so no picture brings the
// user's folder into a caption that is then published.
TEST_F(ImageItemXMPMacros, ValuesHoldingMacrosGoIntoTheCaptionAsTheyAre) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  const fs::path sample = test::TestData("exif-samples/camera/Canon_40D.jpg");
  const std::string model = test::RunCommand({"exiftool", "-s3", "-Model", sample.string()}).output;
  const std::string year = test::RunCommand({"exiftool", "-s3", "-d", "%Y", "-DateTimeOriginal", sample.string()}).output;
  ASSERT_EQ(model, "Canon EOS 40D\n");
  ASSERT_GE(year.size(), 4u);
  TScriptedDialogs script;
  ScopedDialogs installed(script);
  const std::string caption = "A=%exif:Artist I=%iptc:ByLine X=%xmp:photoshop:City T=%exiftag:13b U=%user:who "
                              "M=%exif:Model Y=%yyyy";
  int row = 0;
  for (const std::string value : {"%filepath", "%exif:Model", "%yyyy", "100%", "<_delete>%ImageName"}) {
    SCOPED_TRACE(value);
    const fs::path file = Copy("exif-samples/camera/Canon_40D.jpg", "values" + std::to_string(++row) + ".jpg");
    ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-Artist=" + value, "-IPTC:By-line=" + value,
                                "-XMP-photoshop:City=" + value, file.string()})
                  .exitCode,
              0);
    for (bool fileNameMode : {false, true}) {
      auto item = Item(file);
      script.Inputs = {value};
      std::string result;
      item->BuildNewName(caption, nullptr, nullptr, nullptr, nullptr, result, fileNameMode);
      EXPECT_EQ(result, "A=" + value + " I=" + value + " X=" + value + " T=" + value + " U=" + value +
                            " M=Canon EOS 40D Y=" + year.substr(0, 4))
          << (fileNameMode ? "as a file name" : "as a caption");
      EXPECT_EQ(result.find(dir.path().string()), std::string::npos);
    }
  }
}

TEST_F(ImageItemXMPMacros, AnyLetterCaseNamesTheSameProperty) {
  auto item = Item(Copy("exiftool/XMP.jpg", "utf16.jpg"));
  for (const char* macro : {"%xmp:dc:title", "%XMP:DC:TITLE", "%Xmp:Dc:Title", "%xmp:dc:TITLE"})
    EXPECT_EQ(Expand(*item, macro), "Test IPTC picture") << macro;
}

TEST_F(ImageItemXMPMacros, TheNameAndDescriptionAreThePacketsTitleAndDescription) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  // IPTC.jpg has no packet: its title and description come from its IPTC
  // datasets through the default mapping.
  const fs::path iptc = Copy("exiftool/IPTC.jpg", "iptc.jpg");
  const test::CommandResult r = test::RunCommand({"exiftool", "-s3", "-IPTC:ObjectName", "-IPTC:Caption-Abstract",
                                                  iptc.string()});
  ASSERT_EQ(r.exitCode, 0);
  auto item = Item(iptc);
  item->SetImageName("stored name");
  EXPECT_EQ(Expand(*item, "%ImageName|%ImageDescription"), "Test IPTC picture|A witty caption");
  EXPECT_EQ(Expand(*item, "%ImageName") + "\n" + Expand(*item, "%ImageDescription") + "\n", r.output);
  EXPECT_EQ(MetaMappingModel->Mappings->Count(), 100);
  auto blue = Item(Copy("exif-samples/xmp/BlueSquare.jpg", "blue.jpg"));
  EXPECT_EQ(Expand(*blue, "%IMAGENAME"), "Blue Square Test File - .jpg");
}

TEST_F(ImageItemXMPMacros, MissingPropertiesNoPacketAndOfflineItemsGiveNothing) {
  const fs::path withXMP = Copy("exiftool/XMP.jpg", "utf16.jpg");
  const fs::path without = Copy("exiftool/Canon.jpg", "canon.jpg");
  auto item = Item(withXMP);
  auto bare = Item(without);
  EXPECT_EQ(Expand(*item, "[%xmp:dc:contributor][%xmp:xap:Rating]"), "[][]");
  // A picture without a packet gets one from its Exif and IPTC, titled by
  // its file name.
  EXPECT_EQ(Expand(*bare, "[%xmp:dc:title][%xmp:dc:subject][%xmp:dc:rights][%xmp:photoshop:City]"),
            "[canon][][][]");
  // The pairs drop the text around an empty value.
  EXPECT_EQ(Expand(*item, "%XMPExists<%xmp:dc:title>%/XMPExists%NotXMPExists-%/NotXMPExists"),
            "<Test IPTC picture>");
  EXPECT_EQ(Expand(*bare, "%XMPExists<%xmp:dc:title>%/XMPExists%NotXMPExists-%/NotXMPExists"), "-");
  // An item that is not online reads no file.
  OfflineMode = true;
  struct Online {
    ~Online() { OfflineMode = false; }
  } online;
  auto offline = Item(withXMP);
  EXPECT_EQ(Expand(*offline, "[%xmp:dc:title]"), "[]");
  OfflineMode = false;
  EXPECT_EQ(Expand(*offline, "[%xmp:dc:title]"), "[Test IPTC picture]");
}

TEST_F(ImageItemXMPMacros, ASidecarIsFoundInAnyLetterCase) {
  const fs::path raw = Copy("exiftool/CanonRaw.cr2", "raw.cr2");
  auto item = Item(raw);
  EXPECT_EQ(item->GetXMPFileName(), (dir / "raw.xmp").string());
  Copy("exiftool/XMP.xmp", "raw.XMP");
  EXPECT_EQ(item->GetXMPFileName(), (dir / "raw.XMP").string());
  EXPECT_EQ(item->GetWritableXMPFileName(), (dir / "raw.XMP").string());
  EXPECT_EQ(Expand(*item, "%xmp:tiff:Model"), "Canon DIGITAL IXUS 40");
  // An exact match wins.
  Copy("exiftool/XMP.xmp", "raw.xmp");
  EXPECT_EQ(item->GetXMPFileName(), (dir / "raw.xmp").string());
}

TEST_F(ImageItemXMPMacros, TwoExpansionsReadThePacketOnceAndAnewAfterASave) {
  struct Counting : TImageItemMacroHandler {
    int loads = 0;
    void LoadXMP(TObject* Item) override {
      ++loads;
      TImageItemMacroHandler::LoadXMP(Item);
    }
  };
  auto* counting = new Counting;
  delete ImageItemMacroHandler;
  ImageItemMacroHandler = counting;
  counting->RegisterMacros(*::trovisk::ImageItemMacros);

  const fs::path file = Copy("exiftool/XMP.jpg", "utf16.jpg");
  auto item = Item(file);
  test::ReadWatch watch(file);
  EXPECT_EQ(Expand(*item, "%xmp:dc:title"), "Test IPTC picture");
  EXPECT_GT(watch.Reads(), 0);
  EXPECT_EQ(Expand(*item, "%xmp:dc:title|%xmp:photoshop:City"), "Test IPTC picture|Kingston");
  EXPECT_EQ(watch.Reads(), 0);
  EXPECT_EQ(counting->loads, 1);

  // A title saved as the XMP panel saves it.
  {
    TXMP packet(true);
    packet.Open(file.string(), file.string(), true);
    ASSERT_NE(packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant("A new title")), nullptr);
    ASSERT_TRUE(packet.Save(file.string(), file.string(), true));
  }
  EXPECT_EQ(Expand(*item, "%xmp:dc:title"), "A new title");
  EXPECT_EQ(Expand(*item, "%xmp:dc:title"), "A new title");
  EXPECT_EQ(counting->loads, 2);

  // Another item's packet replaces the cached one.
  auto other = Item(Copy("exif-samples/xmp/no_exif.jpg", "no_exif.jpg"));
  EXPECT_EQ(Expand(*other, "%xmp:dc:title"), "Der Goalie bin ig");
  EXPECT_EQ(Expand(*item, "%xmp:dc:title"), "A new title");
  EXPECT_EQ(counting->loads, 4);
}

TEST_F(ImageItemXMPMacros, TheStopDropsTheCachedPacketBeforeTheDefinitions) {
  auto item = Item(Copy("exiftool/XMP.jpg", "utf16.jpg"));
  EXPECT_EQ(Expand(*item, "%xmp:dc:title"), "Test IPTC picture");
  ASSERT_NE(ImageItemMacroHandler->CachedXMP, nullptr);
  DoneModelUnit();
  DoneXMPUnit();
  EXPECT_EQ(ImageItemMacroHandler->CachedXMP, nullptr);
  EXPECT_EQ(XMPDefinitionModel, nullptr);
  // Without the unit the registered macros give nothing; started again, values again.
  EXPECT_EQ(Expand(*item, "[%xmp:dc:title]"), "[]");
  InitXMPUnit();
  InitModelUnit();
  EXPECT_EQ(Expand(*item, "[%xmp:dc:title]"), "[Test IPTC picture]");
}

}  // namespace
}  // namespace trovisk
