// The packet filled from Exif, TIFF, GPS and IPTC values and written back
// into them: camera files against exiftool's own conversion, the flash bits
// against exiftool's, GPS, texts in both character sets, and exports read
// back by exiftool.
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <map>
#include <set>

#include "xmp/XMPTestSupport.h"
#include "xmp/XMPWriterTestSupport.h"
#include "foundation/omPublicText.h"
#include "metadata/uztTif.h"
#include "xmp/uMapping.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPTif.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::RunCommand;
using test::TestData;

// The trailing slash matters: the tests append the name of an argument file, such as
// "exif2xmp.args", by plain concatenation. These files ship with exiftool's Debian package, so the
// tests that use them need it installed at this place.
const std::string kArgs = "/usr/share/libimage-exiftool-perl/";

// The definitions and, as the mapping, one row per definition that names a
// tag (the rows the default mapping derives).
class XMPTif : public ::testing::Test {
protected:
  // old_ takes the global mapping before the body replaces it, so the destructor can put it back.
  // The definitions are built before the rows, since each row comes from a definition.
  XMPTif() : mapping_(Make<TImageMetaMappingModel>()), old_(MetaMappingModel) {
    BuildXmpDefinitionModel(false);
    test::AddDefaultRows(*mapping_);
    // The global gets a bare pointer; mapping_ keeps the ownership, so the global may hold it no
    // longer than the fixture lives.
    MetaMappingModel = mapping_.get();
  }
  // The body of a destructor runs before the members are destroyed, so the global is back on the
  // old model by the time mapping_ is freed.
  ~XMPTif() override { MetaMappingModel = old_; }

  // Tests change only such copies in the temporary directory, not the samples. Without a name the
  // copy keeps the source's; an existing target is overwritten, so a loop can start each case from
  // a fresh picture under the same name.
  fs::path Copy(const fs::path& Source, const std::string& Name = {}) {
    const fs::path target = dir_ / (Name.empty() ? Source.filename().string() : Name);
    fs::copy_file(Source, target, fs::copy_options::overwrite_existing);
    // A copy takes over the permissions of its source, so one from a read-only source tree could
    // not be written by exiftool or SaveMetadata without these added bits.
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return target;
  }

  // For runs that write: "-m" lets minor errors pass and "-overwrite_original" leaves no backup
  // beside the file. ASSERT_EQ returns from this function only, so after a failed run the calling
  // test is marked as failed but goes on.
  static void Exiftool(std::vector<std::string> Args) {
    Args.insert(Args.begin(), {"exiftool", "-q", "-q", "-m", "-overwrite_original"});
    ASSERT_EQ(RunCommand(Args).exitCode, 0);
  }

  // exiftool's values of the tags, one line each ("-s3").
  static std::string Read(const fs::path& File, const std::vector<std::string>& Tags, bool Numbers = true) {
    // "-f" prints "-" for a tag the file lacks, so the output keeps one line per tag in the order
    // asked, and expected strings can state an absence as "-\n".
    std::vector<std::string> argv{"exiftool", "-s3", "-f"};
    // With "-n" values come unconverted, such as "1 2 3 0" for ComponentsConfiguration instead of
    // the names of the components.
    if (Numbers) argv.push_back("-n");
    for (const std::string& tag : Tags) argv.push_back("-" + tag);
    argv.push_back(File.string());
    return RunCommand(argv).output;
  }

  // The packet of a picture's file as an XMP file.
  fs::path SavePacket(TXMP& Packet, const std::string& Name) {
    TStringList lines;
    Packet.SaveToStrings(lines);
    const fs::path file = dir_ / Name;
    test::WriteFileBytes(file, test::JoinedLines(lines));
    return file;
  }

  // A null value gives "<null>", which keeps it apart from an empty text; the zero denominator in
  // GPSValues depends on that difference.
  static std::string Text(const TXMP& Packet, const char* URI, const char* Name) {
    Variant v;
    Packet.GetPropertyValue(URI, Name, v);
    return v.IsNull() ? std::string("<null>") : v.AsString();
  }

  // Members are destroyed in reverse order of declaration, so the mapping goes before the
  // definitions its rows were derived from.
  test::ScopedDefinitionModel definitions_;
  test::TempDir dir_;
  TOwned<TImageMetaMappingModel> mapping_;
  TImageMetaMappingModel* old_;
};

// Each sample is converted twice: by exiftool inside a copy, and by ImportFromTif into a packet of
// its own. A script then compares the pairs.
TEST_F(XMPTif, CameraFilesAsExiftoolConvertsThem) {
  test::ScopedEnv tz("TZ", "Europe/Berlin");
  // The C library need not notice a changed TZ by itself; tzset() makes it read the variable
  // again. Fixing the zone keeps local times independent of the machine.
  tzset();
  const fs::path files[] = {
      TestData("exiftool/Canon.jpg"),      TestData("exiftool/Nikon.jpg"),   TestData("exiftool/GPS.jpg"),
      TestData("exiftool/IPTC.jpg"),       TestData("exiftool/Olympus.jpg"), TestData("exiftool/Pentax.jpg"),
      TestData("exiftool/FujiFilm.jpg"),   TestData("exiftool/Sony.jpg"),    TestData("exiftool/Kodak.jpg"),
      TestData("exif-samples/camera/Canon_40D.jpg"), TestData("exif-samples/camera/Nikon_D70.jpg"),
      TestData("exif-samples/camera/Pentax_K10D.jpg"), TestData("exif-samples/camera/Fujifilm_FinePix_E500.jpg"),
      TestData("exif-samples/gps/DSCN0010.jpg"), TestData("exiftool/Casio.jpg"), TestData("exiftool/Minolta.jpg"),
      TestData("exiftool/NikonD70.jpg"), TestData("exiftool/Panasonic.jpg"), TestData("exiftool/Sanyo.jpg"),
      TestData("exiftool/ExifTool.jpg"), TestData("exiftool/PhotoMechanic.jpg"),
      TestData("exif-samples/camera/Nikon_COOLPIX_P1.jpg"), TestData("exif-samples/gps/DSCN0021.jpg"),
  };
  // The pairs are compared in one run, each difference led by its reference's name.
  std::vector<std::string> pairs = {"python3", test::SourceDir("tests/xmp/xmp_from_tif_compare.py").string()};
  // All references and packets stay in the directory until the comparison after the loop. The base
  // names in the list must therefore differ: a second Canon.jpg would overwrite the first one's
  // pair.
  for (const fs::path& file : files) {
    SCOPED_TRACE(file.string());
    const fs::path reference = Copy(file, "ref_" + file.filename().string());
    // The picture's own packet goes first: the reference is what exiftool
    // makes of the other values alone.
    Exiftool({"-xmp:all=", reference.string()});
    // "@" makes the file its own source: the argument files copy its Exif, IPTC and GPS values
    // into its XMP, which then serves as the reference.
    Exiftool({"-tagsfromfile", "@", "-@", kArgs + "exif2xmp.args", "-@", kArgs + "iptc2xmp.args",
              "-@", kArgs + "gps2xmp.args", reference.string()});
    TTif tif;
    tif.FileName = file.string();
    // Tests that call SaveMetadata later load with false; those that only read, as here, load with
    // true.
    tif.LoadMetadata(true);
    TXMP packet(true);
    // The three flags select TIFF, Exif with GPS, and IPTC values, in this order. The other tests
    // set just one of them where they look at a single source.
    packet.ImportFromTif(tif, true, true, true);
    // The script takes its arguments in twos, the reference first and our packet second, so both
    // must be pushed in the same pass.
    pairs.push_back(reference.string());
    pairs.push_back(SavePacket(packet, file.stem().string() + ".xmp").string());
  }
  const auto compared = RunCommand(pairs);
  EXPECT_EQ(compared.exitCode, 0);
  EXPECT_EQ(compared.output, "");
}

// A missing property gives an empty list, so a comparison with expected items fails cleanly
// instead of reading through a null pointer.
std::vector<std::string> Items(const TMacroParam* Property) {
  std::vector<std::string> items;
  if (Property)
    for (int i = 0; i < Property->ArrayContent->Count(); ++i)
      items.push_back(Property->ArrayContent->GetItem(i)->ParamContent.AsString());
  return items;
}

// exiftool's five flash fields of a file or packet, tab-separated.
std::string FlashFields(const fs::path& File) {
  // The group in each tag name matters: the reference file also holds the Exif flash value, and
  // only the XMP fields may be compared. "-T" prints "-" for a missing field, which keeps the
  // columns aligned.
  return RunCommand({"exiftool", "-T", "-n", "-XMP-exif:FlashFired", "-XMP-exif:FlashReturn", "-XMP-exif:FlashMode",
                     "-XMP-exif:FlashFunction", "-XMP-exif:FlashRedEyeMode", File.string()})
      .output;
}

// One Exif number packs five fields. For example 89 is 64 + 16 + 8 + 1: fired (bit 0), no return
// information (bits 1 and 2), mode 3 (bits 3 and 4), function present (bit 5 clear) and red-eye
// reduction (bit 6).
TEST_F(XMPTif, EveryExifFlashValueAsExiftoolReadsIt) {
  for (int value : {0, 1, 5, 7, 8, 9, 13, 15, 16, 20, 24, 25, 29, 31, 32, 48, 65, 69, 71, 73, 77, 79, 80, 88, 89, 93,
                    95}) {
    SCOPED_TRACE(value);
    const fs::path file = Copy(TestData("exiftool/Canon.jpg"), "flash" + std::to_string(value) + ".jpg");
    // "-n" makes exiftool take the value as the raw number and not as one of its descriptions.
    Exiftool({"-n", "-EXIF:Flash=" + std::to_string(value), file.string()});
    TTif tif;
    tif.FileName = file.string();
    tif.LoadMetadata(true);
    TXMP packet(true);
    packet.ImportFromTif(tif, false, true, false);
    const fs::path ours = SavePacket(packet, "flash" + std::to_string(value) + ".xmp");
    // The file is first the source of our import and only afterwards receives exiftool's own
    // conversion, so one copy serves as input and reference.
    Exiftool({"-tagsfromfile", "@", "-@", kArgs + "exif2xmp.args", file.string()});
    EXPECT_EQ(FlashFields(ours), FlashFields(file));
  }
}

// A picture of Exif values made by exiftool from its arguments.
fs::path MadeBy(XMPTif& T, const fs::path& Target, const std::vector<std::string>& Assignments) {
  // The target goes last, after all assignments and options. With no assignments, as for
  // "zero.jpg", exiftool merely reads the file and the copy stays as it was.
  std::vector<std::string> args = Assignments;
  args.push_back(Target.string());
  std::vector<std::string> argv{"exiftool", "-q", "-q", "-m", "-overwrite_original"};
  argv.insert(argv.end(), args.begin(), args.end());
  // EXPECT_EQ because ASSERT_EQ cannot be used in a function that returns a value.
  EXPECT_EQ(RunCommand(argv).exitCode, 0);
  (void)T;
  return Target;
}

// Covers the signs of the hemispheres, the split into degrees, minutes and seconds, and the time
// stamp, which needs both a date and a time.
TEST_F(XMPTif, GPSValues) {
  test::ScopedEnv tz("TZ", "Asia/Kolkata");
  tzset();
  struct Case {
    const char* Name;
    std::vector<std::string> Assignments;
    const char* Latitude;
    const char* Longitude;
    const char* TimeStamp;  // as written, or "<null>" for none
  };
  // 51.503333 degrees leave 0.503333 * 60 = 30.2 minutes, and 0.2 * 60 = 12 seconds: "51,30,12N".
  // The time is universal in Exif, so 14:27:07 becomes 19:57:07 at +05:30. The half hour in the
  // offset shows that its minutes count too.
  const Case cases[] = {
      {"north east", {"-GPSLatitude=51.503333", "-GPSLatitudeRef=N", "-GPSLongitude=0.5", "-GPSLongitudeRef=E",
                      "-GPSDateStamp=2008:10:23", "-GPSTimeStamp=14:27:07"},
       "51,30,12N", "00,30,00E", "2008-10-23T19:57:07+05:30"},
      {"south west, no date", {"-GPSLatitude=33.85", "-GPSLatitudeRef=S", "-GPSLongitude=151.2", "-GPSLongitudeRef=W",
                               "-GPSTimeStamp=14:27:07"},
       "33,51,00S", "151,12,00W", "<null>"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    // A fresh copy for each case, so that the date stamp written for the first is not found by the
    // second, which expects no time stamp.
    const fs::path file = MadeBy(*this, Copy(TestData("exiftool/Canon.jpg"), "gps.jpg"), c.Assignments);
    TTif tif;
    tif.FileName = file.string();
    tif.LoadMetadata(true);
    TXMP packet(true);
    packet.ImportFromTif(tif, false, true, false);
    EXPECT_EQ(Text(packet, XMPNamespaceExif, "exif:GPSLatitude"), c.Latitude);
    EXPECT_EQ(Text(packet, XMPNamespaceExif, "exif:GPSLongitude"), c.Longitude);
    TMacroParam* stamp = packet.FindProperty(XMPNamespaceExif, "exif:GPSTimeStamp");
    EXPECT_EQ(stamp ? packet.ValueToXMPText(stamp) : std::string("<null>"), c.TimeStamp);
  }
  // A zero denominator leaves a coordinate without value.
  TTif tif;
  tif.FileName = MadeBy(*this, Copy(TestData("exiftool/GPS.jpg"), "zero.jpg"), {}).string();
  tif.LoadMetadata(true);
  TTifTag* latitude = tif.GPS()->FindTag(2);
  ASSERT_NE(latitude, nullptr);
  // The latitude is three fractions of eight bytes, numerator then denominator. Bytes 12 to 15 are
  // the denominator of the minutes, and zero reads the same in either byte order. Only the loaded
  // tag changes, not the file.
  latitude->Data.Bytes()[12] = latitude->Data.Bytes()[13] = latitude->Data.Bytes()[14] = latitude->Data.Bytes()[15] = 0;
  TXMP packet(true);
  packet.ImportFromTif(tif, false, true, false);
  // The expected result is an empty text, not "<null>". The longitude, left alone, must still have
  // its value.
  EXPECT_EQ(Text(packet, XMPNamespaceExif, "exif:GPSLatitude"), "");
  EXPECT_NE(Text(packet, XMPNamespaceExif, "exif:GPSLongitude"), "");
}

TEST_F(XMPTif, ThePicturesDirectoryWinsOverTheThumbnails) {
  // "#" writes the raw number for that tag alone. The two directories get different values, so the
  // result tells which one was read.
  const fs::path file = MadeBy(*this, Copy(TestData("exiftool/GPS.jpg"), "o.jpg"),
                               {"-IFD0:Orientation#=6", "-IFD1:Orientation#=1"});
  TTif tif;
  tif.FileName = file.string();
  tif.LoadMetadata(true);
  TXMP packet(true);
  packet.ImportFromTif(tif, true, false, false);
  EXPECT_EQ(Text(packet, XMPNamespaceTIFF, "tiff:Orientation"), "6");
  EXPECT_EQ(Text(packet, XMPNamespaceTIFF, "tiff:XResolution"), "300/1");
  // The document keeps both.
  EXPECT_NE(tif.IFDs->GetItem(1)->FindTag(274), nullptr);
}

// In Latin the "é" is one byte, in UTF-8 two; both records must give the same text. The first
// names no character set, the second declares UTF-8.
TEST_F(XMPTif, IPTCTextsInTheirCharacterSet) {
  struct Case {
    const char* Name;
    std::vector<std::string> Assignments;
  };
  const Case cases[] = {
      {"Latin", {"-charset", "iptc=Latin", "-IPTC:City=Orléans"}},
      {"UTF-8", {"-IPTC:CodedCharacterSet=UTF8", "-IPTC:City=Orléans"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = MadeBy(*this, Copy(TestData("exiftool/IPTC.jpg"), "city.jpg"), c.Assignments);
    TTif tif;
    tif.FileName = file.string();
    tif.LoadMetadata(true);
    TXMP packet(true);
    packet.ImportFromTif(tif, false, false, true);
    EXPECT_EQ(Text(packet, XMPNamespacePhotoshop, "photoshop:City"), "Orléans");
  }
  // The sample without Exif names UTF-8 in 1:90.
  TTif tif;
  tif.FileName = TestData("exif-samples/xmp/no_exif.jpg").string();
  tif.LoadMetadata(true);
  EXPECT_EQ(tif.IPTC()->CharacterSet, IPTCCharacterSetUTF8);
  TXMP packet(true);
  packet.ImportFromTif(tif, false, false, true);
  EXPECT_EQ(Items(packet.FindProperty(XMPNamespaceDC, "dc:subject")), std::vector<std::string>{"tag"});
}

TEST_F(XMPTif, ARecordOfLatinTextsBecomesUTF8ForTextsLatinCannotHold) {
  // An assignment without a value deletes the tag, here the object name.
  const fs::path file = MadeBy(*this, Copy(TestData("exiftool/IPTC.jpg"), "latin.jpg"),
                               {"-charset", "iptc=Latin", "-IPTC:City=Orléans", "-IPTC:ObjectName=", "-XPTitle=日本の橋"});
  // The premise of the test: "-" means that the record names no character set before the export.
  ASSERT_EQ(Read(file, {"IPTC:CodedCharacterSet"}), "-\n");
  TTif tif;
  tif.FileName = file.string();
  ASSERT_TRUE(tif.LoadMetadata(false));
  TXMP packet(true);
  packet.ImportFromTif(tif, true, true, true);
  // The Windows title (no object name takes its place) is read as the
  // UTF-16 it is.
  EXPECT_EQ(Text(packet, XMPNamespaceDC, "dc:title"), "日本の橋");
  // Latin has no bytes for this headline, so the whole record has to change its character set. The
  // city, stored in Latin until now, must be re-encoded with it, which the check of "Orléans"
  // below proves.
  packet.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:Headline", Variant(std::string("日本")));
  ASSERT_TRUE(packet.ExportToTif(tif));
  ASSERT_TRUE(tif.SaveMetadata());
  // The lines follow the order of the tags asked for. The headline's text is expected in
  // UserComment as well.
  EXPECT_EQ(Read(file, {"IPTC:CodedCharacterSet", "IPTC:City", "IPTC:Headline", "XPTitle", "UserComment"}, false),
            "UTF8\nOrléans\n日本\n日本の橋\n日本\n");
}

TEST_F(XMPTif, ExportReadByExiftool) {
  struct Case {
    const char* Name;
    const char* Zone;
    const char* DateCreated;  // as the packet holds it
    const char* IPTCDate;
    const char* IPTCTime;
  };
  // A zone in the text is kept whatever TZ says; without one the local zone is added; "Z" becomes
  // +00:00 and the fraction of a second is dropped.
  const Case cases[] = {
      {"zone of its own", "Europe/Berlin", "2006-05-04T13:45:10+02:00", "2006:05:04", "13:45:10+02:00"},
      {"local zone", "Asia/Kolkata", "2006-05-04T13:45:10", "2006:05:04", "13:45:10+05:30"},
      {"universal", "Europe/Berlin", "2006-05-04T13:45:10.25Z", "2006:05:04", "13:45:10+00:00"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    test::ScopedEnv zone("TZ", c.Zone);
    tzset();
    const fs::path file = Copy(TestData("exiftool/Canon.jpg"), "export.jpg");
    TTif tif;
    tif.FileName = file.string();
    ASSERT_TRUE(tif.LoadMetadata(false));
    TXMP packet(true);
    packet.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:DateCreated", Variant(std::string(c.DateCreated)));
    packet.SetPropertyValue(XMPNamespaceDC, "dc:description", Variant(std::string("A lake")));
    packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string("日本")));
    packet.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:City", Variant(std::string("日本")));
    packet.SetPropertyValue(XMPNamespaceXap, "xap:Rating", Variant(std::string("3")));
    // The creators form an array, and their order counts: the export joins them as "Ann,Bob" in
    // EXIF:Artist.
    TMacroParam* creator = packet.AddDefinedProperty("dc:creator");
    creator->AddArrayElement(Variant(std::string("Ann")));
    creator->AddArrayElement(Variant(std::string("Bob")));
    ASSERT_TRUE(packet.ExportToTif(tif));
    ASSERT_TRUE(tif.SaveMetadata());
    EXPECT_EQ(Read(file, {"IPTC:DateCreated", "IPTC:TimeCreated", "IPTC:City", "IPTC:Urgency",
                          "IPTC:OriginatingProgram", "IPTC:CodedCharacterSet", "EXIF:ImageDescription",
                          "EXIF:XPTitle", "EXIF:Artist", "EXIF:ModifyDate"}, false),
              std::string(c.IPTCDate) + "\n" + c.IPTCTime +
                  "\n日本\n3\nZelto V3 - Personal Image Manage\nUTF8\nA lake\n日本\nAnn,Bob\n" + c.IPTCDate +
                  " 13:45:10\n");
    // Besides the values, the structure of the saved file is checked: "-validate" prints just "OK"
    // when it has nothing to report.
    const std::string warnings = RunCommand({"exiftool", "-validate", "-warning", "-a", "-s3", file.string()}).output;
    EXPECT_EQ(warnings, "OK\n") << warnings;
  }
}

// The way back: our export into one copy against exiftool's conversion of the same packet into
// another.
TEST_F(XMPTif, ExportAsExiftoolConvertsThePacket) {
  test::ScopedEnv tz("TZ", "Europe/Berlin");
  tzset();
  for (const char* name : {"exiftool/GPS.jpg", "exiftool/IPTC.jpg", "exiftool/Canon.jpg"}) {
    SCOPED_TRACE(name);
    const fs::path source = TestData(name);
    const fs::path ours = Copy(source, "ours.jpg"), reference = Copy(source, "reference.jpg");
    TTif tif;
    tif.FileName = ours.string();
    ASSERT_TRUE(tif.LoadMetadata(false));
    TXMP packet(true);
    packet.ImportFromTif(tif, true, true, true);
    packet.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:City", Variant(std::string("Orléans")));
    packet.SetPropertyValue(XMPNamespaceDC, "dc:description", Variant(std::string("Die Brücke")));
    ASSERT_TRUE(packet.ExportToTif(tif));
    ASSERT_TRUE(tif.SaveMetadata());
    // Saved after the two properties were set, so exiftool converts the same values as our export,
    // including the new city and description.
    const fs::path sidecar = SavePacket(packet, "packet.xmp");
    Exiftool({"-tagsfromfile", sidecar.string(), "-@", kArgs + "xmp2iptc.args", "-@", kArgs + "xmp2exif.args",
              reference.string()});
    const auto compared = RunCommand({"python3", test::SourceDir("tests/xmp/xmp_to_tif_compare.py").string(),
                                      ours.string(), reference.string()});
    EXPECT_EQ(compared.exitCode, 0);
    EXPECT_EQ(compared.output, "");
    // exiftool finds nothing wrong that the picture did not have before.
    auto warnings = [](const fs::path& File) {
      TStringList lines;
      SplitText(RunCommand({"exiftool", "-validate", "-warning", "-a", "-s3", File.string()}).output, "\n", lines);
      return std::set<std::string>(lines.begin(), lines.end());
    };
    const std::set<std::string> before = warnings(source);
    // Warnings of the source picture are accepted, new ones fail. "OK" is let through by name,
    // since the export may leave no warning where the source had some.
    for (const std::string& line : warnings(ours)) EXPECT_TRUE(line == "OK" || before.count(line)) << line;
  }
}

TEST_F(XMPTif, RepeatedDatasetsBecomeItems) {
  // Each repeated assignment makes a dataset of its own, and the comma in "New York, NY" must not
  // split it. Among the contacts "ann" falls away after "Ann", while "RED" stays, as the keyword
  // "red" is spelt differently.
  const fs::path file = MadeBy(*this, Copy(TestData("exiftool/IPTC.jpg"), "k.jpg"),
                               {"-IPTC:Keywords=red", "-IPTC:Keywords=green", "-IPTC:Keywords=New York, NY",
                                "-IPTC:Contact=Ann", "-IPTC:Contact=ann", "-IPTC:Contact=RED"});
  TTif tif;
  tif.FileName = file.string();
  tif.LoadMetadata(true);
  TXMP packet(true);
  packet.ImportFromTif(tif, false, false, true);
  // The contacts join the keywords: a name once whatever its case, unless
  // a keyword is spelt exactly so.
  EXPECT_EQ(Items(packet.FindProperty(XMPNamespaceDC, "dc:subject")),
            (std::vector<std::string>{"red", "green", "New York, NY", "Ann", "RED"}));
}

// exiftool stores a comment beyond ASCII as UTF-16, so the import has to read its units in the
// right byte order to get the text back.
TEST_F(XMPTif, UserCommentInEitherByteOrder) {
  for (const char* name : {"exiftool/Canon.jpg", "exiftool/Casio.jpg"}) {
    SCOPED_TRACE(name);
    const fs::path file = MadeBy(*this, Copy(TestData(name), "c.jpg"), {"-EXIF:UserComment=Grüße 日本"});
    TTif tif;
    tif.FileName = file.string();
    tif.LoadMetadata(true);
    TXMP packet(true);
    packet.ImportFromTif(tif, false, true, false);
    TMacroParam* comment = packet.FindProperty(XMPNamespaceExif, "exif:UserComment");
    ASSERT_NE(comment, nullptr);
    EXPECT_EQ(Items(comment), std::vector<std::string>{"Grüße 日本"});
    // Confirms what the sample holds before the packet is checked: the four component bytes must
    // come out as four separate items.
    EXPECT_EQ(Read(file, {"EXIF:ComponentsConfiguration"}), "1 2 3 0\n");
    EXPECT_EQ(Items(packet.FindProperty(XMPNamespaceExif, "exif:ComponentsConfiguration")),
              (std::vector<std::string>{"1", "2", "3", "0"}));
  }
}

TEST_F(XMPTif, ExportLeavesWhatItCannotWrite) {
  test::ScopedEnv tz("TZ", "Europe/Berlin");
  tzset();
  struct Case {
    const char* Name;
    const char* Rating;
    const char* DateCreated;
  };
  // The ratings are above the range, below it, and not whole; the dates lack a month, are null, or
  // lack a day. None can become an urgency or an IPTC date, so the values written into the file
  // beforehand must survive.
  const Case cases[] = {
      {"rating above 8", "9", "2006"},
      {"rating below 0", "-1", ""},
      {"no day", "2.5", "2006-05"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    const fs::path file = MadeBy(*this, Copy(TestData("exiftool/GPS.jpg"), "e.jpg"),
                                 {"-IPTC:Urgency=2", "-IPTC:DateCreated=2001:02:03", "-IPTC:TimeCreated=04:05:06+01:00",
                                  "-IPTC:CodedCharacterSet=UTF8"});
    TTif tif;
    tif.FileName = file.string();
    ASSERT_TRUE(tif.LoadMetadata(false));
    TXMP packet(true);
    packet.SetPropertyValue(XMPNamespaceXap, "xap:Rating", Variant(std::string(c.Rating)));
    // An empty string in the table stands for a null value, not for an empty text.
    packet.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:DateCreated",
                            *c.DateCreated ? Variant(std::string(c.DateCreated)) : Variant::Null());
    // An empty description ends as no ImageDescription at all, seen as the "-" in the last
    // expected line.
    packet.SetPropertyValue(XMPNamespaceDC, "dc:description", Variant(std::string()));
    // 20 letters of one byte and eight of two make 36 bytes in UTF-8. The limit of 32 leaves 12
    // bytes after the "x" run, which is six "é".
    packet.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:City", Variant(std::string(20, 'x') + "éééééééé"));
    ASSERT_TRUE(packet.ExportToTif(tif));
    ASSERT_TRUE(tif.SaveMetadata());
    // The city is cut at 32 bytes, between two characters.
    EXPECT_EQ(Read(file, {"IPTC:Urgency", "IPTC:DateCreated", "IPTC:TimeCreated", "IPTC:City", "EXIF:ImageDescription"},
                   false),
              "2\n2001:02:03\n04:05:06+01:00\n" + std::string(20, 'x') + "éééééé\n-\n");
  }
}

}  // namespace
}  // namespace trovisk
