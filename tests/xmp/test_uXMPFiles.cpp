// The packet read from and written to picture files and sidecars, on copies
// of camera files: what we write read back by ourselves, exiftool and exiv2,
// everything else of the file kept, refusals that leave the files as they
// were, and the fix-ups of every save.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <algorithm>
#include <set>
#include <sstream>

#include "xmp/XMPTestSupport.h"
#include "xmp/XMPWriterTestSupport.h"
#include "foundation/uPublic.h"
#include "metadata/SafeRewrite.h"
#include "metadata/uztTif.h"
#include "xmp/uMapping.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::RunCommand;
using test::TestData;

// The accented letter is spelled as its two UTF-8 bytes, so the tests also notice a reader or
// writer that changes the encoding, whatever encoding the compiler assumes for this source.
const char kTitle[] = "Harbour at dawn, caf\xC3\xA9 open";

// Swaps the global MetaMappingModel for a fresh one filled with the default rows and gives each
// test a temporary folder of its own, so nothing is written to the test data itself.
class XMPFiles : public ::testing::Test {
protected:
  // The initialisers run in the order the members are declared: definitions_ is in place before
  // the body builds the definition model, and old_ takes the global pointer before the body
  // replaces it.
  XMPFiles() : mapping_(Make<TImageMetaMappingModel>()), old_(MetaMappingModel) {
    BuildXmpDefinitionModel(false);
    test::AddDefaultRows(*mapping_);
    MetaMappingModel = mapping_.get();
  }
  // The global pointer goes back here because mapping_ is destroyed after this body; left alone,
  // it would point at a freed model. Clearing the fault and the metadata cache keeps one test's
  // state from the next.
  ~XMPFiles() override {
    MetaMappingModel = old_;
    SetSafeRewriteFault({});
    ClearMetadataCache();
  }

  // An empty Name keeps the source's file name. A copy takes over the permissions of its source,
  // so owner read and write are added: read-only test data would otherwise give copies that cannot
  // be saved. An existing target is replaced, which lets loops use one name again.
  fs::path Copy(const fs::path& Source, const std::string& Name = {}) {
    const fs::path target = dir_ / (Name.empty() ? Source.filename().string() : Name);
    fs::copy_file(Source, target, fs::copy_options::overwrite_existing);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write, fs::perm_options::add);
    return target;
  }

  // A property that is absent, null or empty comes back as an empty string, so callers that must
  // tell these apart have to ask the packet itself.
  static std::string Text(const TXMP& Packet, const char* URI, const char* Name) {
    Variant v;
    Packet.GetPropertyValue(URI, Name, v);
    return v.IsEmptyOrNull() ? std::string() : v.AsString();
  }

  // exiftool's listing of every tag by group, without the groups a save of
  // the packet changes on purpose.
  static std::set<std::string> Listing(const fs::path& File) {
    // -G1 puts the group in front of each line, -a keeps repeated tags and -n prints raw values,
    // so a changed number is not hidden by its wording. Collecting the lines in a set drops their
    // order and exact repeats.
    const std::string out = RunCommand({"exiftool", "-a", "-G1", "-s", "-n", File.string()}).output;
    std::set<std::string> lines;
    std::istringstream in(out);
    for (std::string line; std::getline(in, line);) {
      // For "[IFD0]   Make : Canon" this gives "[IFD0]". A line without a bracket gives an empty
      // group, because npos + 1 wraps to 0, and is then compared like the others.
      const std::string group = line.substr(0, line.find(']') + 1);
      if (group.rfind("[XMP", 0) == 0 || group == "[System]" || group == "[File]" || group == "[ExifTool]" ||
          group == "[Composite]")
        continue;
      // Positions of data in the file move with a rewrite; the text of the
      // Software tag is the program's.
      const std::string tag = Trim(line.substr(group.size(), line.find(':') - group.size()));
      // The length test guards the subtraction from running below zero and asks for something
      // before "Start": "PreviewImageStart" is skipped, a tag named just "Start" would be kept.
      if (tag == "Software" || tag.find("Offset") != std::string::npos ||
          (tag.size() > 5 && tag.substr(tag.size() - 5) == "Start"))
        continue;
      // The whole line is stored, group and value included, so a changed value counts as one line
      // lost and another gained.
      lines.insert(line);
    }
    return lines;
  }

  // Lines of the groups in MayGain may be new; lines holding MayLose may go.
  static void ExpectSameListing(const std::set<std::string>& Before, const std::set<std::string>& After,
                                const std::vector<std::string>& MayGain = {},
                                const std::vector<std::string>& MayLose = {}) {
    // Gains are matched at the start of the line, where the group stands, and losses anywhere in
    // it, since a tag's name and value follow the group.
    auto any = [](const std::string& Line, const std::vector<std::string>& Parts, bool AtStart) {
      for (const std::string& part : Parts)
        if (AtStart ? Line.rfind(part, 0) == 0 : Line.find(part) != std::string::npos) return true;
      return false;
    };
    // Differences are gathered first so that a failure shows all of them at once. A group in
    // MayGain may get new lines, but a changed value in it still fails, because its old line turns
    // up in lost.
    std::string lost, gained;
    for (const std::string& line : Before)
      if (!After.count(line) && !any(line, MayLose, false)) lost += "\n  " + line;
    for (const std::string& line : After)
      if (!Before.count(line) && !any(line, MayGain, true)) gained += "\n  " + line;
    EXPECT_EQ(lost, "");
    EXPECT_EQ(gained, "");
  }

  // Every warning of After was there before.
  static void ExpectNoNewWarnings(const std::string& Before, const std::string& After) {
    // The "OK" line and the summary that counts warnings are passed over, since the count may
    // differ without a new warning. Other lines are looked up as plain text anywhere in Before, so
    // their order does not matter.
    std::istringstream in(After);
    for (std::string line; std::getline(in, line);)
      if (line != "OK" && line.find("Warnings") == std::string::npos) {
        EXPECT_NE(Before.find(line), std::string::npos) << "new: " << line;
      }
  }

  // A file exiftool has nothing to say about gives the single line "OK", which the sidecar test
  // relies on.
  static std::string Warnings(const fs::path& File) {
    return RunCommand({"exiftool", "-validate", "-warning", "-a", "-s3", File.string()}).output;
  }

  static std::string Exiv2Xmp(const fs::path& File) { return RunCommand({"exiv2", "-px", File.string()}).output; }

  // The search goes on one character after each hit, so overlapping matches count too: "aa" is
  // found twice in "aaa".
  static int Count(const std::string& Text, const std::string& What) {
    int n = 0;
    for (size_t at = Text.find(What); at != std::string::npos; at = Text.find(What, at + 1)) ++n;
    return n;
  }

  test::ScopedDefinitionModel definitions_;
  test::TempDir dir_;
  // Owns the model that MetaMappingModel points to while a test runs.
  TOwned<TImageMetaMappingModel> mapping_;
  // The global's value from before the test, borrowed and not owned.
  TImageMetaMappingModel* old_;
};

// The files a packet is embedded in, and how their pictures are compared.
struct EmbedCase {
  // Shown with every failure of the case through SCOPED_TRACE.
  const char* name;
  fs::path source;
  // Chooses the pixel comparison: djpeg's decoded output when true, ImageMagick's compare on the
  // first image when false.
  bool jpeg;
  // Beginnings of listing lines that may appear after the save, in practice group names with their
  // brackets.
  std::vector<std::string> mayGain = {};
  // Text that may stand anywhere in a listing line that disappears. It must match exiftool's
  // column padding exactly, spaces included.
  std::vector<std::string> mayLose = {};
};

// Fields left out of a case stay empty, meaning that no listing line may come or go. The file
// names have to differ, as each working copy is named after its source.
std::vector<EmbedCase> EmbedCases() {
  return {{"camera JPEG", TestData("exif-samples/camera/Canon_40D.jpg"), true},
          // The metadata writer gives a JPEG without Exif an Exif block.
          {"JPEG with IPTC", TestData("exiftool/IPTC.jpg"), true, {"[IFD0]", "[ExifIFD]"}},
          {"big-endian TIFF", TestData("exiftool/ExifTool.tif"), false},
          // Its second directory describes a thumbnail of no bytes.
          {"Photoshop file", TestData("exiftool/Photoshop.psd"), false, {}, {"ThumbnailLength                 : 0"}},
          {"DNG", TestData("exiftool/DNG.dng"), false}};
}

TEST_F(XMPFiles, EmbeddedPacketSavedOpenedAndReadByOtherProgramsWithEverythingElseKept) {
  std::vector<EmbedCase> cases = EmbedCases();
  // A little-endian TIFF of ImageMagick's.
  const fs::path little = dir_ / "little.tif";
  // Made at run time to stand beside the big-endian ExifTool.tif, so both byte orders of a TIFF
  // are rewritten. The test stops here if the conversion fails, because the case would have no
  // source file.
  ASSERT_EQ(RunCommand({"convert", TestData("exif-samples/camera/Canon_40D.jpg").string(), "-resize", "64x48",
                        "-define", "tiff:endian=lsb", little.string()})
                .exitCode,
            0);
  cases.push_back({"little-endian TIFF", little, false});
  for (const EmbedCase& c : cases) {
    SCOPED_TRACE(c.name);
    // The prefix matters for little.tif, which already lies in dir_: without it source and target
    // would be the same file and copy_file would fail.
    const fs::path file = Copy(c.source, std::string("embed_") + c.source.filename().string());
    // Listing, warnings and pixels are taken before the first save; taken later they would already
    // hold its effects and prove nothing.
    const std::set<std::string> before = Listing(file);
    const std::string warningsBefore = Warnings(file);
    const fs::path pixelsBefore = dir_ / "before.ppm";
    if (c.jpeg) {
      ASSERT_EQ(RunCommand({"djpeg", "-outfile", pixelsBefore.string(), file.string()}).exitCode, 0);
    }
    // An untouched copy for compare, which needs both pictures as files after the working copy has
    // been rewritten.
    const fs::path reference = dir_ / ("ref_" + file.filename().string());
    fs::copy_file(file, reference, fs::copy_options::overwrite_existing);

    for (int round = 0; round < 2; ++round) {  // twice: no wrapper stacks
      // A new packet in each round, so the second one starts from what the first wrote to the file
      // and not from values still in memory.
      TXMP packet(true);
      packet.Open(file.string(), file.string(), true);
      ASSERT_FALSE(packet.ReadFailed()) << packet.ReadError;
      packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string(kTitle)));
      packet.SetPropertyValue(XMPNamespaceXap, "xap:Rating", Variant(4));
      ASSERT_TRUE(packet.Save(file.string(), file.string(), false));
    }

    // Reads the file back through another object, so the values checked below come from disk.
    TXMP back(true);
    EXPECT_TRUE(back.Open(file.string(), file.string(), false));
    EXPECT_EQ(Text(back, XMPNamespaceDC, "dc:title"), kTitle);
    EXPECT_EQ(Text(back, XMPNamespaceXap, "xap:Rating"), "4");

    const test::Reading reading = test::ExiftoolXmpReading(file);
    EXPECT_EQ(test::ReadValue(reading, "XMP-dc:Title"), std::string(kTitle));
    EXPECT_EQ(test::ReadValue(reading, "XMP-xmp:Rating"), "4");
    // exiv2's listing is searched as text: the title proves the value arrived with its accent, and
    // the key proves the rating landed in the xmp schema although it was set under the xap prefix.
    const std::string exiv2 = Exiv2Xmp(file);
    EXPECT_NE(exiv2.find(kTitle), std::string::npos) << exiv2;
    EXPECT_NE(exiv2.find("Xmp.xmp.Rating"), std::string::npos) << exiv2;

    // One wrapper in the packet the file holds (a DNG's rewrite leaves the
    // old structure unreferenced behind the new one).
    const std::string packetBytes = RunCommand({"exiftool", "-b", "-XMP", file.string()}).output;
    EXPECT_EQ(Count(packetBytes, "<?xpacket begin="), 1);
    EXPECT_EQ(Count(packetBytes, "<?xpacket end="), 1);

    ExpectSameListing(before, Listing(file), c.mayGain, c.mayLose);
    ExpectNoNewWarnings(warningsBefore, Warnings(file));
    if (c.jpeg) {
      const fs::path pixelsAfter = dir_ / "after.ppm";
      ASSERT_EQ(RunCommand({"djpeg", "-outfile", pixelsAfter.string(), file.string()}).exitCode, 0);
      // Equal PPM bytes mean that size and every decoded pixel are the same, so the compressed
      // picture data came through the rewrite undamaged.
      EXPECT_EQ(ReadFileBytes(pixelsAfter), ReadFileBytes(pixelsBefore));
    } else if (c.source.extension() != ".dng") {
      // compare writes its result to stderr, so a shell is needed to redirect it. AE counts the
      // pixels that differ and must begin with 0. "[0]" limits both sides to the first image,
      // because a TIFF or PSD may hold several. A DNG gets no pixel comparison here.
      const test::CommandResult ae =
          RunCommand({"sh", "-c", "compare -metric AE '" + reference.string() + "[0]' '" + file.string() +
                                      "[0]' null: 2>&1"});
      EXPECT_EQ(ae.output.substr(0, 1), "0") << ae.output;
    }
  }
}

TEST_F(XMPFiles, JpegPacketFollowsExifAndPhotoshopSegments) {
  const fs::path file = Copy(TestData("exiftool/IPTC.jpg"));
  TXMP packet(true);
  packet.Open(file.string(), file.string(), true);
  packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string(kTitle)));
  ASSERT_TRUE(packet.Save(file.string(), file.string(), false));
  const std::string v3 = RunCommand({"exiftool", "-v3", file.string()}).output;
  // The Exif segment is taken to be the first APP1, and the packet's the first APP1 after APP13.
  // If APP13 is missing, the last search starts at npos and finds nothing, so the assertions below
  // stop the test.
  const size_t exif = v3.find("JPEG APP1 ("), app13 = v3.find("JPEG APP13 ("), xmp = v3.find("JPEG APP1 (", app13);
  ASSERT_NE(exif, std::string::npos) << v3;
  ASSERT_NE(app13, std::string::npos) << v3;
  ASSERT_NE(xmp, std::string::npos) << v3;
  EXPECT_LT(exif, app13);
  // "XMP" has to stand in the dump of that very segment, before the next "JPEG " heading. The 5
  // steps over the heading's own "JPEG ". When no heading follows, the right side is npos and any
  // hit passes.
  EXPECT_LT(v3.find("XMP", xmp), v3.find("JPEG ", xmp + 5));
}

TEST_F(XMPFiles, SidecarSavedOverItsUpperCaseNameAndReadByOtherPrograms) {
  const fs::path raw = Copy(TestData("exiftool/CanonRaw.cr2"));
  const fs::path upper = Copy(TestData("exiftool/XMP.xmp"), "CanonRaw.XMP");
  const std::string rawBefore = ReadFileBytes(raw);
  const auto rawTime = fs::last_write_time(raw);
  // This lower-case name does not exist; only CanonRaw.XMP does. Telling the two apart needs a
  // file system that is case-sensitive.
  const std::string given = (dir_ / "CanonRaw.xmp").string();

  TXMP packet(true);
  EXPECT_TRUE(packet.Open(given, raw.string(), false));
  // Shows that the upper-case file was found and read, instead of a new packet being made from the
  // raw picture.
  EXPECT_FALSE(packet.IsNew);
  // Holds dc:rights, a property the test does not set. It is compared after the save to show that
  // values already in the sidecar are kept.
  const std::string creator = Text(packet, XMPNamespaceDC, "dc:rights");
  EXPECT_FALSE(creator.empty());
  packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string(kTitle)));
  EXPECT_TRUE(packet.Save(given, raw.string(), false));

  // The save must go to the existing file; a second sidecar differing only in case would leave two
  // packets for one picture.
  EXPECT_FALSE(fs::exists(given));
  EXPECT_EQ(ReadFileBytes(raw), rawBefore);
  EXPECT_EQ(fs::last_write_time(raw), rawTime);
  EXPECT_GE(fs::last_write_time(upper), rawTime);

  const std::string text = ReadFileBytes(upper);
  // Searching backwards from position 0 tests for a prefix. The begin attribute holds the UTF-8
  // byte order mark, EF BB BF.
  EXPECT_EQ(text.rfind("<?xpacket begin=\"\xEF\xBB\xBF\"", 0), 0u);
  // Each "\r\n" contains one "\n", so equal counts mean that no line ends in a bare "\n".
  EXPECT_EQ(Count(text, "\n"), Count(text, "\r\n"));
  EXPECT_NE(text.find("\r\n  <rdf:RDF"), std::string::npos) << "indented: " << text.substr(0, 300);

  TXMP back(true);
  EXPECT_TRUE(back.Open(given, raw.string(), false));
  EXPECT_EQ(Text(back, XMPNamespaceDC, "dc:title"), kTitle);
  EXPECT_EQ(Text(back, XMPNamespaceDC, "dc:rights"), creator);
  const test::Reading reading = test::ExiftoolXmpReading(upper);
  EXPECT_EQ(test::ReadValue(reading, "XMP-dc:Title"), std::string(kTitle));
  EXPECT_NE(Exiv2Xmp(upper).find(kTitle), std::string::npos);
  EXPECT_EQ(Warnings(upper), "OK\n");
}

TEST_F(XMPFiles, MissingSidecarIsMadeFromThePicture) {
  const fs::path jpeg = Copy(TestData("exif-samples/camera/Canon_40D.jpg"));
  const std::string sidecar = (dir_ / "Canon_40D.xmp").string();
  TXMP packet(true);
  // Open returns false because there was no packet to read, yet the object is usable: it is marked
  // new, keeps the sidecar's name and is filled from the picture.
  EXPECT_FALSE(packet.Open(sidecar, jpeg.string(), false));
  EXPECT_TRUE(packet.IsNew);
  EXPECT_EQ(packet.FileName, sidecar);
  EXPECT_EQ(Text(packet, XMPNamespaceTIFF, "tiff:Model"), "Canon EOS 40D");
  EXPECT_FALSE(Text(packet, XMPNamespacePhotoshop, "photoshop:DateCreated").empty());
}

TEST_F(XMPFiles, SidecarOfAReadOnlyPictureAndOfAMissingFolder) {
  const fs::path jpeg = Copy(TestData("exif-samples/camera/Canon_40D.jpg"));
  // Takes write permission from owner, group and others, leaving the picture readable so that the
  // packet can still be made from it.
  fs::permissions(jpeg, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                  fs::perm_options::remove);
  const std::string before = ReadFileBytes(jpeg);
  const std::string sidecar = (dir_ / "Canon_40D.xmp").string();
  TXMP packet(true);
  packet.Open(sidecar, jpeg.string(), true);
  packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string(kTitle)));
  // The sidecar is what counts for the result: Save succeeds although the picture beside it cannot
  // be brought up to date.
  EXPECT_TRUE(packet.Save(sidecar, jpeg.string(), true));
  EXPECT_TRUE(fs::exists(sidecar));
  EXPECT_EQ(ReadFileBytes(jpeg), before);
  // Asked to write to the picture directly, both calls report the refusal by returning false and
  // do not throw.
  EXPECT_FALSE(packet.WriteToImageFile(jpeg.string(), true));
  EXPECT_FALSE(packet.SyncImageFile(jpeg.string()));
  EXPECT_EQ(ReadFileBytes(jpeg), before);

  const std::string nowhere = (dir_ / "no such folder" / "Canon_40D.xmp").string();
  // A missing folder makes the save return false, and the folder is not created on the way.
  EXPECT_FALSE(packet.Save(nowhere, jpeg.string(), true));
  EXPECT_FALSE(fs::exists(fs::path(nowhere).parent_path()));
}

TEST_F(XMPFiles, SidecarWithEmbeddingSynchronisesThePicture) {
  const fs::path jpeg = Copy(TestData("exif-samples/camera/Canon_40D.jpg"));
  const std::string sidecar = (dir_ / "Canon_40D.xmp").string();
  TXMP packet(true);
  packet.Open(sidecar, jpeg.string(), true);
  packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string(kTitle)));
  EXPECT_TRUE(packet.Save(sidecar, jpeg.string(), true));
  // The title was set in the packet alone, so finding it in the picture's IPTC shows that saving
  // the sidecar with the last argument true also updates the picture. -s3 prints the bare value
  // and a line end.
  EXPECT_EQ(RunCommand({"exiftool", "-s3", "-IPTC:ObjectName", jpeg.string()}).output,
            std::string(kTitle) + "\n");
}

TEST_F(XMPFiles, APacketWhoseReadFailedIsNeverWrittenBack) {
  // A JPEG whose own packet is broken, and a broken sidecar.
  const fs::path jpeg = Copy(TestData("exif-samples/camera/Canon_40D.jpg"));
  {
    // TTif writes the lines as they are given, without parsing them, which is how a packet with
    // unclosed elements gets into an otherwise intact JPEG.
    TTif tif;
    tif.FileName = jpeg.string();
    tif.UseCache = false;
    tif.LoadMetadata(true);
    tif.XMPData = {XMPPacketHeader, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><unclosed>", XMPPacketTrailer};
    ASSERT_TRUE(tif.SaveMetadata());
  }
  const fs::path sidecar = dir_ / "broken.xmp";
  test::WriteFileBytes(sidecar, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF><oops></x:xmpmeta>");
  const struct {
    const char* name;
    std::string meta;
  } cases[] = {{"embedded", jpeg.string()}, {"sidecar", sidecar.string()}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Both files are recorded in each case, so a refused save of one must not touch the other
    // either.
    const std::string jpegBefore = ReadFileBytes(jpeg), sidecarBefore = ReadFileBytes(sidecar);
    TXMP packet(true);
    EXPECT_FALSE(packet.Open(c.meta, jpeg.string(), true));
    ASSERT_TRUE(packet.ReadFailed());
    packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string(kTitle)));
    // Caught by hand because the message is checked as well: it has to carry the packet's
    // ReadError, so the user learns why saving was refused. An exception of another type leaves
    // the test and fails it.
    try {
      packet.Save(c.meta, jpeg.string(), true);
      ADD_FAILURE() << "saved";
    } catch (const EXMPError& e) {
      EXPECT_NE(std::string(e.what()).find(packet.ReadError), std::string::npos) << e.what();
    }
    EXPECT_EQ(ReadFileBytes(jpeg), jpegBefore);
    EXPECT_EQ(ReadFileBytes(sidecar), sidecarBefore);
  }
}

TEST_F(XMPFiles, AFailedRewriteLeavesFileAndSidecarAsTheyWere) {
  const fs::path jpeg = Copy(TestData("exiftool/XMP.jpg"));
  const fs::path sidecar = Copy(TestData("exiftool/XMP.xmp"));
  // Four stages times two targets gives eight runs. Each reads both files afresh and expects them
  // byte for byte the same after the failure.
  for (const char* stage : {"open", "write", "fsync", "rename"}) {
    for (const bool toSidecar : {false, true}) {
      SCOPED_TRACE(std::string(stage) + (toSidecar ? " sidecar" : " embedded"));
      const std::string jpegBefore = ReadFileBytes(jpeg), sidecarBefore = ReadFileBytes(sidecar);
      TXMP packet(true);
      const std::string meta = toSidecar ? sidecar.string() : jpeg.string();
      packet.Open(meta, jpeg.string(), true);
      packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string(kTitle)));
      // The hook is asked at each stage and false makes that stage fail, so a run for "fsync"
      // passes "open" and "write" first. It must be cleared before the next run opens and saves.
      SetSafeRewriteFault([&](std::string_view s) { return s != stage; });
      EXPECT_ANY_THROW(packet.Save(meta, jpeg.string(), true));
      SetSafeRewriteFault({});
      EXPECT_EQ(ReadFileBytes(jpeg), jpegBefore);
      EXPECT_EQ(ReadFileBytes(sidecar), sidecarBefore);
    }
  }
  // Only the picture's rewrite fails: the sidecar written before it goes back.
  TXMP packet(true);
  packet.Open(sidecar.string(), jpeg.string(), true);
  packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string(kTitle)));
  const std::string jpegBefore = ReadFileBytes(jpeg), sidecarBefore = ReadFileBytes(sidecar);
  // This hook belongs to TTif, so the sidecar's own rewrite gets through and only the picture's
  // stops, at its last step. The comparison below then shows the sidecar's old bytes restored.
  TTif::SetSaveFault([](std::string_view s) { return s != "rename"; });
  EXPECT_ANY_THROW(packet.Save(sidecar.string(), jpeg.string(), true));
  TTif::SetSaveFault({});
  EXPECT_EQ(ReadFileBytes(jpeg), jpegBefore);
  EXPECT_EQ(ReadFileBytes(sidecar), sidecarBefore);
}

TEST_F(XMPFiles, RefusedRewritesReachTheCallerWithTheFileUnchanged) {
  const std::string camera = ReadFileBytes(TestData("exif-samples/camera/Canon_40D.jpg"));
  const struct {
    const char* name;
    std::string bytes;
    // A JPEG segment states its length in 16 bits, at most 65535 with the length field itself, so
    // 70000 characters cannot fit. The second case needs just 10, because there the cut-off file
    // is the reason for the refusal.
    size_t description;  // bytes of the description set
  } cases[] = {{"a packet larger than one JPEG segment", camera, 70000},
               {"a header that runs past the end of the file", camera.substr(0, 3000), 10}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path jpeg = dir_ / "refused.jpg";
    test::WriteFileBytes(jpeg, c.bytes);
    TXMP packet(true);
    packet.Open(jpeg.string(), jpeg.string(), true);
    packet.SetPropertyValue(XMPNamespaceDC, "dc:description", Variant(std::string(c.description, 'x')));
    // The error type matters here: ETifError from the metadata writer has to reach the caller of
    // Save, not a plain false.
    EXPECT_THROW(packet.Save(jpeg.string(), jpeg.string(), false), ETifError);
    EXPECT_EQ(ReadFileBytes(jpeg), c.bytes);
  }
}

TEST_F(XMPFiles, ExtendedXmpOfAnotherProgramSurvivesASave) {
  const fs::path jpeg = Copy(TestData("exif-samples/camera/Canon_40D.jpg"));
  // Too long for one JPEG segment, so exiftool has to move part of the packet into extension
  // segments.
  const std::string longText(70000, 'y');
  ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-XMP-dc:Description=" + longText,
                        "-XMP-dc:Title=Old title", jpeg.string()})
                .exitCode,
            0);
  // Confirms that the extension really is there; without it the test would pass without having
  // tried anything.
  ASSERT_NE(ReadFileBytes(jpeg).find("http://ns.adobe.com/xmp/extension/"), std::string::npos);
  TXMP packet(true);
  ASSERT_TRUE(packet.Open(jpeg.string(), jpeg.string(), true));
  packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string(kTitle)));
  ASSERT_TRUE(packet.Save(jpeg.string(), jpeg.string(), false));
  // The long text must come back whole although only the title was changed, so a save may not drop
  // what lies in the extension segments.
  EXPECT_EQ(RunCommand({"exiftool", "-s3", "-XMP-dc:Description", jpeg.string()}).output, longText + "\n");
  EXPECT_EQ(RunCommand({"exiftool", "-s3", "-XMP-dc:Title", jpeg.string()}).output, std::string(kTitle) + "\n");
}

TEST_F(XMPFiles, PacketsInOtherEncodingsAreReadRight) {
  // XMP.jpg holds its packet in UTF-16 (big-endian).
  const fs::path jpeg = Copy(TestData("exiftool/XMP.jpg"));
  TXMP utf16(true);
  ASSERT_TRUE(utf16.Open(jpeg.string(), jpeg.string(), false)) << utf16.ReadError;
  // exiftool's reading serves as the expected value. Trim removes the line end it prints.
  EXPECT_EQ(Text(utf16, XMPNamespaceDC, "dc:creator"),
            Trim(RunCommand({"exiftool", "-s3", "-XMP-dc:Creator", jpeg.string()}).output));
  // An old program's sidecar in the Windows code page.
  const fs::path ansi = dir_ / "old.xmp";
  // E9 is the accented e in the Windows code page, but followed by "t" it is not valid UTF-8. Read
  // correctly it becomes C3 A9, and the save below writes those two bytes back to the file.
  test::WriteFileBytes(ansi,
                       "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                       "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\"><rdf:Description rdf:about=\"\" "
                       "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" photoshop:City=\"Cr\xE9teil\"/>"
                       "</rdf:RDF></x:xmpmeta>\r\n");
  TXMP old(true);
  ASSERT_TRUE(old.Open(ansi.string(), jpeg.string(), false)) << old.ReadError;
  EXPECT_EQ(Text(old, XMPNamespacePhotoshop, "photoshop:City"), "Cr\xC3\xA9teil");
  ASSERT_TRUE(old.SaveSidecar(ansi.string()));
  EXPECT_NE(ReadFileBytes(ansi).find("Cr\xC3\xA9teil"), std::string::npos);
}

TEST_F(XMPFiles, ASidecarLargerThanThePacketLimitIsRefusedAndKept) {
  const fs::path jpeg = Copy(TestData("exif-samples/camera/Canon_40D.jpg"));
  const fs::path sidecar = dir_ / "Canon_40D.xmp";
  test::WriteFileBytes(sidecar, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\">");
  // One byte over the limit, the smallest size that must be refused.
  fs::resize_file(sidecar, XMPMaxPacketSize + 1);  // sparse: nothing of it is read
  TXMP packet(true);
  EXPECT_FALSE(packet.Open(sidecar.string(), jpeg.string(), true));
  EXPECT_TRUE(packet.ReadFailed());
  // The refused read counts as a failed one, so Save throws instead of replacing the sidecar with
  // a packet that lacks its contents.
  EXPECT_ANY_THROW(packet.Save(sidecar.string(), jpeg.string(), true));
  EXPECT_EQ(fs::file_size(sidecar), XMPMaxPacketSize + 1);
}

TEST_F(XMPFiles, OrientationIsWrittenOnlyForARealValue) {
  const struct {
    const char* name;
    Variant value;
    bool textual;
    // The orientation the file should hold afterwards: 6, which the test puts there first, when
    // the value is to be ignored, otherwise the value itself. Valid orientations run from 1 to 8,
    // so 9 is ignored like empty text or a word.
    int expected;
  } cases[] = {{"empty", Variant::Null(), false, 6},
               {"empty text", Variant(std::string()), true, 6},
               {"nine", Variant(9), false, 6},
               {"a word", Variant(std::string("up")), true, 6},
               {"three", Variant(3), false, 3},
               {"one", Variant(1), false, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const fs::path jpeg = Copy(TestData("exif-samples/camera/Canon_40D.jpg"), "orientation.jpg");
    // Starting from 6 makes the outcomes distinguishable: a stray default of 1 or a written 3
    // would both show.
    ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-n", "-IFD0:Orientation=6", jpeg.string()})
                  .exitCode,
              0);
    TXMP packet(true);
    packet.Open(jpeg.string(), jpeg.string(), true);
    // Set with a valid 1 first to get hold of the parameter. Its content is then replaced directly
    // and its value set to null, so that only ParamContent carries the case's value.
    TMacroParam* orientation = packet.SetPropertyValue(XMPNamespaceTIFF, "tiff:Orientation", Variant(1));
    ASSERT_TRUE(orientation);
    orientation->ParamContent = c.value;
    orientation->ParamValue = Variant::Null();
    ASSERT_TRUE(packet.WriteToImageFile(jpeg.string(), false));
    EXPECT_EQ(RunCommand({"exiftool", "-s3", "-n", "-IFD0:Orientation", jpeg.string()}).output,
              std::to_string(c.expected) + "\n");
  }
}

TEST_F(XMPFiles, FixUpsBeforeEverySave) {
  std::string version;
  GetVersionText(version);
  const std::string ours = "Zelto V3 - Personal Image Manager (" + version + ")";
  const struct {
    const char* name;
    // A null pointer leaves the attribute out, while "" writes it empty. Both must end with this
    // program's name.
    const char* creatorTool;  // none: left out
    const char* rating;
    const char* urgency;
    std::string expectedTool;
    // Empty when no urgency is expected in the saved sidecar.
    std::string expectedUrgency;
  } cases[] = {{"no creator tool", nullptr, nullptr, nullptr, ours, ""},
               {"empty creator tool", "", nullptr, nullptr, ours, ""},
               {"another program's", "Other Editor 2.1", nullptr, nullptr, "Other Editor 2.1", ""},
               {"rating and urgency", nullptr, "3", "1", ours, "3"},
               {"urgency alone", nullptr, nullptr, "1", ours, "1"},
               {"rating alone", nullptr, "3", nullptr, ours, ""}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Every case starts with an exif:NativeDigest, which the save has to remove.
    std::string description = "<rdf:Description rdf:about=\"\" xmlns:xap=\"http://ns.adobe.com/xap/1.0/\" "
                              "xmlns:photoshop=\"http://ns.adobe.com/photoshop/1.0/\" "
                              "xmlns:exif=\"http://ns.adobe.com/exif/1.0/\" exif:NativeDigest=\"1,2\"";
    if (c.creatorTool) description += std::string(" xap:CreatorTool=\"") + c.creatorTool + "\"";
    if (c.rating) description += std::string(" xap:Rating=\"") + c.rating + "\"";
    if (c.urgency) description += std::string(" photoshop:Urgency=\"") + c.urgency + "\"";
    const fs::path sidecar = dir_ / "fix.xmp";
    test::WriteFileBytes(sidecar, "<x:xmpmeta xmlns:x=\"adobe:ns:meta/\"><rdf:RDF "
                                  "xmlns:rdf=\"http://www.w3.org/1999/02/22-rdf-syntax-ns#\">" +
                                      description + "/></rdf:RDF></x:xmpmeta>");
    TXMP packet(true);
    // Loads and saves the sidecar without any picture, so the changes checked below come from the
    // save itself.
    ASSERT_TRUE(packet.LoadSidecar(sidecar.string())) << packet.ReadError;
    ASSERT_TRUE(packet.SaveSidecar(sidecar.string()));
    const test::Reading reading = test::ExiftoolXmpReading(sidecar);
    EXPECT_EQ(test::ReadValue(reading, "XMP-xmp:CreatorTool"), c.expectedTool);
    EXPECT_EQ(reading.count("XMP-exif:NativeDigest"), 0u);
    if (c.expectedUrgency.empty()) {
      EXPECT_EQ(reading.count("XMP-photoshop:Urgency"), c.urgency ? 1u : 0u);
    } else {
      // With both given, the rating wins: rating 3 and urgency 1 are saved as urgency 3. An
      // urgency alone stays 1, and a rating alone adds no urgency.
      EXPECT_EQ(test::ReadValue(reading, "XMP-photoshop:Urgency"), c.expectedUrgency);
    }
    if (c.rating) {
      EXPECT_EQ(test::ReadValue(reading, "XMP-xmp:Rating"), c.rating);
    }
  }
}

TEST_F(XMPFiles, TechnicalGroupsAndTheDateCreated) {
  const fs::path jpeg = Copy(TestData("exif-samples/camera/Canon_40D.jpg"));
  TXMP packet(true);
  // There is no sidecar in the folder, so the packet is filled from the picture and has its
  // technical groups from the start.
  packet.Open((dir_ / "Canon_40D.xmp").string(), jpeg.string(), false);
  ASSERT_TRUE(packet.HasTechnicalGroups());
  packet.RemoveTechnicalGroups();
  EXPECT_FALSE(packet.HasTechnicalGroups());
  // Removing the groups also takes the creation date, although it is a photoshop property;
  // completing from the picture brings it back.
  EXPECT_EQ(Text(packet, XMPNamespacePhotoshop, "photoshop:DateCreated"), "");
  packet.CompleteFromImageFile(jpeg.string());
  EXPECT_TRUE(packet.HasTechnicalGroups());
  Variant date;
  packet.GetPropertyValue(XMPNamespacePhotoshop, "photoshop:DateCreated", date);
  TTif tif;
  tif.FileName = jpeg.string();
  tif.LoadMetadata(true);
  // The date is compared with what TTif reads from the same picture, so the expected value is not
  // fixed in the test.
  EXPECT_DOUBLE_EQ(date.AsDouble(), tif.GetDateTaken());

  // A packet's date stays when the picture names no date taken.
  const fs::path undatedFile = Copy(TestData("exiftool/IPTC.jpg"));
  // Strips the three Exif dates so that the picture offers no date taken to replace the packet's.
  ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=", "-CreateDate=",
                        "-ModifyDate=", undatedFile.string()})
                .exitCode,
            0);
  TXMP undated(true);
  undated.SetPropertyValue(XMPNamespacePhotoshop, "photoshop:DateCreated", Variant::FromDate(38043.5));
  undated.CompleteFromImageFile(undatedFile.string());
  Variant kept;
  undated.GetPropertyValue(XMPNamespacePhotoshop, "photoshop:DateCreated", kept);
  EXPECT_DOUBLE_EQ(kept.AsDouble(), 38043.5);
}

// The time of writing masked: two writes of one packet differ only there.
std::string WithoutTheWriteTime(std::string Text) {
  const std::string attribute = "x:DateChanged=\"";
  for (size_t at = Text.find(attribute); at != std::string::npos; at = Text.find(attribute, at + 1)) {
    // Covers just the characters between the quotes, one dash for each, so the text keeps its
    // length: x:DateChanged="abc" becomes x:DateChanged="---".
    const size_t from = at + attribute.size(), to = Text.find('"', from);
    // A value without a closing quote has no known end, so the rest of the text is left as it is.
    if (to == std::string::npos) break;
    std::fill(Text.begin() + from, Text.begin() + to, '-');
  }
  return Text;
}

TEST_F(XMPFiles, TheEmbeddedLinesAreTheSegmentWritten) {
  const fs::path jpeg = Copy(TestData("exif-samples/camera/Canon_40D.jpg"));
  TXMP packet(true);
  packet.Open(jpeg.string(), jpeg.string(), true);
  packet.SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(std::string(kTitle)));
  // Asked for before the write, since the test compares this forecast with the bytes that then go
  // into the file.
  const TStringList lines = packet.EmbeddedLines(jpeg.string());
  ASSERT_FALSE(lines.empty());
  std::string expected;
  // Every line, the last included, ends in a single "\n" within the segment.
  for (const std::string& line : lines) expected += line + "\n";
  // The completions stay in the packet: dc:format is the picture's kind.
  EXPECT_EQ(Text(packet, XMPNamespaceDC, "dc:format"), "image/jpeg");
  ASSERT_TRUE(packet.WriteToImageFile(jpeg.string(), false));

  const std::string bytes = ReadFileBytes(jpeg);
  // The zero byte is added separately because a string built from a literal stops at the first
  // zero. It also sets the identifier apart from the namespace of the same spelling inside the
  // packet, where a quote follows instead.
  const std::string identifier = std::string("http://ns.adobe.com/xap/1.0/") + '\0';
  const size_t at = bytes.find(identifier);
  ASSERT_NE(at, std::string::npos);
  ASSERT_EQ(Count(bytes, identifier), 1);
  // The four bytes before the identifier are the marker FF E1 and the two length bytes; this keeps
  // the indexes below from running under zero.
  ASSERT_GE(at, 4u);
  EXPECT_EQ(static_cast<uint8_t>(bytes[at - 3]), 0xE1);
  // The length is stored high byte first: 12 34 in hex gives 18 * 256 + 52 = 4660. The casts keep
  // bytes above 7F from turning negative where char is signed.
  const size_t length = static_cast<uint8_t>(bytes[at - 2]) * 256 + static_cast<uint8_t>(bytes[at - 1]);
  // The segment's length counts itself, the identifier and the lines.
  EXPECT_EQ(length, 2 + identifier.size() + expected.size());
  // The write time is masked on both sides, since the lines were made before the file was written.
  EXPECT_EQ(WithoutTheWriteTime(bytes.substr(at + identifier.size(), length - 2 - identifier.size())),
            WithoutTheWriteTime(expected));
}

TEST_F(XMPFiles, APictureWhoseExifWasLeftBehindGetsNoneFromThePacket) {
  for (bool noNewExif : {false, true}) {
    SCOPED_TRACE(noNewExif ? "no new Exif" : "Exif made");
    const fs::path jpeg = Copy(TestData("exiftool/GPS.jpg"), "bare.jpg");
    // Removes the whole Exif block but leaves a packet with a subject, so there is something to
    // save and something to find afterwards.
    ASSERT_EQ(RunCommand({"exiftool", "-q", "-overwrite_original", "-EXIF:all=", "-XMP-dc:Subject=harbour",
                          jpeg.string()})
                  .exitCode,
              0);
    // Makes sure the Exif is gone; otherwise a later finding could be a leftover and not the work
    // of the save.
    ASSERT_EQ(RunCommand({"exiftool", "-s", "-ExifIFD:all", jpeg.string()}).output, "");
    TXMP packet(true);
    packet.Open(jpeg.string(), jpeg.string(), true);
    // Has to be set before the write, the step that would make the Exif block.
    packet.NoNewExif = noNewExif;
    ASSERT_TRUE(packet.WriteToImageFile(jpeg.string(), false));
    const std::string exif = RunCommand({"exiftool", "-s", "-ExifIFD:all", jpeg.string()}).output;
    if (noNewExif) EXPECT_EQ(exif, "");
    else EXPECT_NE(exif, "") << "an Exif block of the picture's is made";
    // The packet itself is written in both cases; the switch holds back the new Exif and nothing
    // of the XMP.
    EXPECT_EQ(RunCommand({"exiftool", "-s3", "-XMP-dc:Subject", jpeg.string()}).output, "harbour\n");
  }
}

TEST_F(XMPFiles, CompareIPTCTakesTheFileIPTCOverADifferingPacket) {
  const fs::path jpeg = Copy(TestData("exiftool/IPTC.jpg"));
  {
    TXMP packet(true);
    packet.Open(jpeg.string(), jpeg.string(), true);
    packet.SetPropertyValue(XMPNamespaceDC, "dc:description", Variant(std::string("Not the caption")));
    // The last argument is false, so the picture's IPTC is not synchronised and keeps its old
    // caption. That leaves the file with two differing descriptions, which the rest of the test
    // needs.
    ASSERT_TRUE(packet.Save(jpeg.string(), jpeg.string(), false));
  }
  TXMP plain(true);
  ASSERT_TRUE(plain.Open(jpeg.string(), jpeg.string(), false));
  // By default the packet's own description is taken and the differing IPTC caption is passed
  // over.
  EXPECT_EQ(Text(plain, XMPNamespaceDC, "dc:description"), "Not the caption");
  TXMP comparing(true);
  // Set before Open, because the choice between packet and IPTC is made while reading.
  comparing.CompareIPTC = true;
  ASSERT_TRUE(comparing.Open(jpeg.string(), jpeg.string(), false));
  EXPECT_EQ(Text(comparing, XMPNamespaceDC, "dc:description"), "A witty caption");
}

}  // namespace
}  // namespace trovisk
