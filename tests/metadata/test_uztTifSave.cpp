/*
 * Runs real saves and metadata copies through `TTif` and checks the outcome, partly on documents
 * built in memory and partly on files written to a temporary directory. The copy tests fill a
 * source and a target tag by tag, call `CopyMetadataTo` and look at what the target then holds.
 * The save tests load a sample picture and its metadata together, call `SaveGraphic` and compare
 * what exiftool reads from the file before and after. Reading back with exiftool, tiffinfo and
 * djpeg keeps the verdict independent of the library's own reader. The order matters throughout: a
 * save or copy changes the document, so expectations come from the source file or from a separate
 * document.
 */
#include <gtest/gtest.h>

#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "TagBuilding.h"
#include "common/TestSupport.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnTransf.h"
#include "imaging/ImageLibraryGraphics.h"
#include "metadata/TargetSizeSave.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using trovisk::test::AddTag;
using trovisk::test::RunCommand;
using trovisk::test::TempDir;
using trovisk::test::TestData;
namespace fs = std::filesystem;

namespace {

// exiftool's reading (`-a -G1 -n -s`): "Group:Tag" -> value, repeated tags
// numbered; the file system's and the decoder's own groups left out.
std::map<std::string, std::string> ExiftoolTagValues(const fs::path& file) {
  std::map<std::string, std::string> tags;
  std::istringstream in(RunCommand({"exiftool", "-a", "-G1", "-n", "-s", file.string()}).output);
  std::string line;
  while (std::getline(in, line)) {
    // A usable line looks like "[IFD0] Make : value". Lines without a leading group, such as
    // messages, are passed over.
    if (line.size() < 3 || line[0] != '[') continue;
    // The first " : " separates name from value, so a value that itself contains " : " is kept
    // whole.
    const size_t close = line.find(']'), colon = line.find(" : ");
    if (close == std::string::npos || colon == std::string::npos) continue;
    const std::string group = line.substr(1, close - 1);
    if (group == "ExifTool" || group == "System" || group == "File" || group == "Composite" || group == "JFIF")
      continue;
    std::string name = line.substr(close + 1, colon - close - 1);
    name.erase(0, name.find_first_not_of(' '));
    name.erase(name.find_last_not_of(' ') + 1);
    std::string key = group + ":" + name;
    // The first occurrence keeps the plain key and later ones count from 2: a second Make in IFD0
    // becomes "IFD0:Make#2". The numbers follow exiftool's output order, so two files compare
    // equal only if repeated tags come in the same order.
    for (int n = 2; tags.count(key); ++n) key = group + ":" + name + "#" + std::to_string(n);
    tags[key] = line.substr(colon + 3);
  }
  return tags;
}

// A missing tag gives "(none)" instead of a crash, so a failed comparison shows that the tag was
// absent.
std::string TextOfTag(const TTifTag* tag) { return tag ? tag->GetValue().AsString() : "(none)"; }

// Replaces the whole content and rewinds, so that a later read starts at the first byte.
void SetBytes(TTifMemoryStream& stream, const std::string& bytes) {
  stream.Bytes().assign(bytes.begin(), bytes.end());
  stream.Seek(0);
}

std::string StreamBytes(const TTifMemoryStream& stream) { return {stream.Bytes().begin(), stream.Bytes().end()}; }

// Where a document keeps the thumbnail: "Exif", "IFD<n>" or "none".
std::string ThumbnailPlace(const TTif& tif) {
  // The Exif directory is asked first and the chain afterwards from index 0, so an answer of
  // "IFD1" also proves that Exif and IFD0 hold no thumbnail.
  if (tif.Exif()->Thumbnail.Size() > 0) return "Exif";
  for (int i = 0; i < tif.IFDs->Count(); ++i)
    if (tif.IFDs->GetItem(i)->Thumbnail.Size() > 0) return "IFD" + std::to_string(i);
  return "none";
}

}  // namespace

TEST(CopyMetadataTo, ThumbnailGoesToTheFirstFreePlaceInTheTargetsOrder) {
  // Each row takes away the condition that decided the row before it, so together the rows fix the
  // order of precedence. The first row has Exif tags as well as tag 513 and still expects IFD1,
  // which shows that tag 513 outranks the Exif directory.
  struct Case {
    const char* name;
    int targetDirectories;
    int targetWith513;  // index of a target directory holding tag 513, or -1
    bool sourceExifHasTags;
    const char* expected;
  } cases[] = {
      {"a directory with tag 513 comes first", 2, 1, true, "IFD1"},
      {"then the Exif directory, when the source's has tags", 2, -1, true, "Exif"},
      {"then the second of more than two directories", 3, -1, false, "IFD1"},
      {"exactly two directories get a third", 2, -1, false, "IFD2"},
      {"one directory gets a second", 1, -1, false, "IFD1"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TTif source, target;
    TTifIFD* s0 = source.IFDs->Add();
    AddTag(*s0, 271, tdfAsciiString, Variant("Maker"));
    source.IFDs->Add();
    // The source's second directory has a thumbnail but no tags. The bytes begin with the JPEG
    // start marker and contain no frame header, so no picture size can be read from them.
    SetBytes(source.IFDs->GetItem(1)->Thumbnail, "\xFF\xD8 the source's thumbnail");
    if (c.sourceExifHasTags) AddTag(*source.Exif(), 33434, tdfUnsignedRational, Variant("1/60"));
    for (int i = 0; i < c.targetDirectories; ++i) target.IFDs->Add();
    if (c.targetWith513 >= 0) AddTag(*target.IFDs->GetItem(c.targetWith513), 513, tdfUnsignedLong, Variant(int32_t{0}));

    source.CopyMetadataTo(target);
    EXPECT_EQ(ThumbnailPlace(target), c.expected);
    // Stops the test on null, because the next line dereferences the stream.
    ASSERT_NE(target.GetThumbnailStream(), nullptr);
    EXPECT_EQ(StreamBytes(*target.GetThumbnailStream()), "\xFF\xD8 the source's thumbnail");
  }

  // A JPEG thumbnail with a directory of its own in the source's chain
  // arrives with that directory, behind the target's pictures, marked as a
  // reduced picture of the size its frame header gives.
  for (int pages : {1, 2, 3}) {
    SCOPED_TRACE(std::to_string(pages) + " target directories");
    TTif source, target;
    source.IFDs->Add();
    TTifIFD* s1 = source.IFDs->Add();
    AddTag(*s1, 259, tdfUnsignedShort, Variant(int32_t{6}));
    AddTag(*s1, 296, tdfUnsignedShort, Variant(int32_t{2}));
    // The zero bytes make an explicit length necessary; 19 covers the 18 bytes written out and the
    // literal's closing zero. After the start marker comes an APP0 segment of length 4, which
    // counts its two length bytes and "xx". The frame header FF C0 then gives precision 8, height
    // 0x0078 = 120 and width 0x00A0 = 160, height first.
    const std::string jpeg("\xFF\xD8\xFF\xE0\x00\x04xx\xFF\xC0\x00\x11\x08\x00\x78\x00\xA0\x03", 19);
    SetBytes(s1->Thumbnail, jpeg);
    AddTag(*source.Exif(), 33434, tdfUnsignedRational, Variant("1/60"));
    for (int i = 0; i < pages; ++i) target.IFDs->Add();
    source.CopyMetadataTo(target);
    ASSERT_EQ(target.IFDs->Count(), pages + 1);
    EXPECT_EQ(ThumbnailPlace(target), "IFD" + std::to_string(pages));
    const TTifIFD* reduced = target.IFDs->GetItem(pages);
    EXPECT_EQ(StreamBytes(reduced->Thumbnail), jpeg);
    // Tags 259 and 296 come from the source's directory. Tags 254, 256 and 257 were never set
    // there, so the copy has to create them, the last two from the frame header.
    EXPECT_EQ(TextOfTag(reduced->FindTag(259)), "6");
    EXPECT_EQ(TextOfTag(reduced->FindTag(296)), "2");
    EXPECT_EQ(TextOfTag(reduced->FindTag(254)), "1");
    EXPECT_EQ(TextOfTag(reduced->FindTag(256)), "160");
    EXPECT_EQ(TextOfTag(reduced->FindTag(257)), "120");
  }

  // No thumbnail in the source: the target's own is emptied.
  TTif source, target;
  source.IFDs->Add();
  target.IFDs->Add();
  target.IFDs->Add();
  SetBytes(target.IFDs->GetItem(1)->Thumbnail, "old thumbnail");
  source.CopyMetadataTo(target);
  // A thumbnail left behind would show a picture other than the one the copied metadata belongs
  // to.
  EXPECT_EQ(ThumbnailPlace(target), "none");
}

// Source and target are given tags that overlap in part, so that each check can tell replaced,
// kept and dropped apart. A tag present on one side only shows whether a directory was merged or
// exchanged.
TEST(CopyMetadataTo, DirectoriesAndChosenTagsReplaceTheTargets) {
  TTif source, target;
  TTifIFD* s0 = source.IFDs->Add();
  AddTag(*s0, 271, tdfAsciiString, Variant("NewMake"));
  AddTag(*s0, 274, tdfUnsignedShort, Variant(int32_t{6}));
  AddTag(*s0, 33432, tdfAsciiString, Variant("(c) Someone"));
  // The number 123 is not compared later; the checks ask only whether the target has the pointer
  // tag.
  AddTag(*s0, 34665, tdfUnsignedLong, Variant(int32_t{123}));
  // The two profiles differ in length and content, 40 bytes of P against 20 of T, so the byte
  // comparison below shows which one the target ended up with.
  AddTag(*s0, 34675, tdfUndefined, Variant(std::string(40, 'P')));
  AddTag(*s0, 305, tdfAsciiString, Variant("SourceSoftware"));
  AddTag(*s0, 315, tdfAsciiString, Variant("The Artist"));
  // The literal is split because "\0" directly followed by "0300" would be read as the octal
  // escape \003 and the text "00". The length 12 is 7 letters, the zero byte and 4 digits; without
  // it the string would end at the zero.
  AddTag(*s0, 50341, tdfUndefined, Variant(std::string("PrintIM\0" "0300", 12)));
  // The target has neither 257 nor 258, so finding either one there after the copy would mean that
  // it came from the source.
  AddTag(*s0, 257, tdfUnsignedLong, Variant(int32_t{99}));
  AddTag(*s0, 258, tdfUnsignedShort, Variant(int32_t{16}));
  AddTag(*s0, 50706, tdfUndefined, Variant(std::string("\1\4\0\0", 4)));
  AddTag(*s0, 50708, tdfAsciiString, Variant("Camera X"));
  AddTag(*source.Exif(), 33434, tdfUnsignedRational, Variant("1/60"));
  AddTag(*source.GPS(), 1, tdfAsciiString, Variant("N"));
  AddTag(*source.IPTC(), 0x0219, tdfAsciiString, Variant("keyword"));
  AddTag(*source.MakerNotes(), 1, tdfUndefined, Variant("0210"));
  source.MakerNotes()->IFDType = "3";
  source.XMPData = {"<x:xmpmeta>", "</x:xmpmeta>"};

  TTifIFD* t0 = target.IFDs->Add();
  AddTag(*t0, 256, tdfUnsignedLong, Variant(int32_t{640}));
  AddTag(*t0, 271, tdfAsciiString, Variant("OldMake"));
  AddTag(*t0, 272, tdfAsciiString, Variant("OldModel"));
  AddTag(*t0, 34675, tdfUndefined, Variant(std::string(20, 'T')));
  // The source's Exif directory has no 36867 and its GPS directory no tag 2. Both must therefore
  // vanish from the target if the directories are replaced and not merged.
  AddTag(*target.Exif(), 36867, tdfAsciiString, Variant("2001:01:01 00:00:00"));
  AddTag(*target.GPS(), 2, tdfUnsignedRational, Variant("1/1"));

  source.CopyMetadataTo(target);
  EXPECT_EQ(TextOfTag(target.IFDs->FindTag(256)), "640") << "the target's own tags stay";
  EXPECT_EQ(TextOfTag(target.IFDs->FindTag(272)), "OldModel") << "kept where the source has none";
  EXPECT_EQ(TextOfTag(target.IFDs->FindTag(271)), "NewMake");
  EXPECT_EQ(TextOfTag(target.IFDs->FindTag(274)), "6");
  EXPECT_EQ(TextOfTag(target.IFDs->FindTag(33432)), "(c) Someone");
  EXPECT_EQ(target.IFDs->FindTag(305), nullptr) << "the software is the one that saves";
  // Every other tag of the source's IFD0 arrives, but none that describes
  // the old image data, nor the DNG tags that describe the raw data.
  EXPECT_EQ(TextOfTag(target.IFDs->FindTag(315)), "The Artist");
  // Ends the test if the tag is missing, since the next line reads through the pointer.
  ASSERT_NE(target.IFDs->FindTag(50341), nullptr);
  EXPECT_EQ(target.IFDs->FindTag(50341)->Data.Bytes(), source.IFDs->FindTag(50341)->Data.Bytes());
  EXPECT_EQ(TextOfTag(target.IFDs->FindTag(50708)), "Camera X");
  for (int32_t structural : {257, 258, 50706}) EXPECT_EQ(target.IFDs->FindTag(structural), nullptr) << structural;
  ASSERT_NE(target.IFDs->FindTag(34665), nullptr) << "the Exif pointer is added to IFD0";
  ASSERT_NE(target.IFDs->FindTag(34675), nullptr) << "the ICC profile stays where TIFF readers look for it";
  EXPECT_EQ(target.IFDs->FindTag(34675)->Data.Bytes(), source.IFDs->FindTag(34675)->Data.Bytes());
  EXPECT_EQ(target.Exif()->FindTag(34675), nullptr);
  EXPECT_EQ(target.Exif()->FindTag(36867), nullptr) << "the Exif directory is the source's";
  EXPECT_NE(target.Exif()->FindTag(33434), nullptr);
  EXPECT_EQ(target.GPS()->Tags.Count(), 1);
  EXPECT_EQ(TextOfTag(target.GPS()->FindTag(1)), "N");
  EXPECT_EQ(TextOfTag(target.IPTC()->FindTag(0x0219)), "keyword");
  EXPECT_EQ(target.MakerNotes()->IFDType, "3");
  EXPECT_EQ(target.XMPData, source.XMPData);
  // A lookup by number returns a single tag and would not reveal a duplicate. Counting the entries
  // shows that 271 was replaced and not added a second time.
  int copies = 0;
  for (int i = 0; i < target.IFDs->GetItem(0)->Tags.Count(); ++i)
    copies += target.IFDs->GetItem(0)->Tags[i]->TagNumber == 271;
  EXPECT_EQ(copies, 1);

  // A target that already has an Exif pointer takes the source's contents in it.
  TTif second;
  // The pointer starts out as a 16-bit value, which cannot hold an offset above 65535. The copy
  // must turn it into a 32-bit one.
  AddTag(*second.IFDs->Add(), 34665, tdfUnsignedShort, Variant(int32_t{9}));
  source.CopyMetadataTo(second);
  EXPECT_EQ(second.IFDs->GetItem(0)->FindTag(34665)->DataFormat, tdfUnsignedLong);

  // A target without any directory gets an IFD0 for the pointer and the tags.
  TTif empty;
  source.CopyMetadataTo(empty);
  ASSERT_EQ(empty.IFDs->Count(), 1);
  EXPECT_EQ(TextOfTag(empty.IFDs->FindTag(271)), "NewMake");
  EXPECT_NE(empty.IFDs->FindTag(34665), nullptr);
}


namespace {

// Matches by prefix, so an entry can be a whole group ("GPS:"), a family of groups ("XMP-") or one
// tag. "IFD0:Make" also covers a repeated "IFD0:Make#2" and any longer name that begins the same
// way.
bool InGroups(const std::string& key, const std::vector<std::string>& groups) {
  for (const std::string& g : groups)
    if (key.rfind(g, 0) == 0) return true;
  return false;
}

// Every value of the compared groups survives, except the keys allowed to change.
void ExpectKept(const std::map<std::string, std::string>& before, const std::map<std::string, std::string>& after,
                const std::vector<std::string>& groups, const std::vector<std::string>& changing) {
  // Counts the comparisons so that a misspelt group, or a source without such tags, fails instead
  // of passing with nothing checked.
  int compared = 0;
  for (const auto& [key, value] : before) {
    if (!InGroups(key, groups) || InGroups(key, changing)) continue;
    ++compared;
    auto it = after.find(key);
    // A lost key is recorded and the loop goes on, so one run lists all losses. Keys found only in
    // `after` are not looked at.
    if (it == after.end()) {
      ADD_FAILURE() << key << " lost (was " << value << ")";
      continue;
    }
    EXPECT_EQ(it->second, value) << key;
  }
  EXPECT_GT(compared, 0);
}

// Its value reaches 4 bytes past the end of this camera's maker note:
// exiftool reads it anyway, our reader leaves such values out.
const char* const kValueBeyondTheNote = "Nikon:NEFBitDepth";

// Holds the decoded picture and the metadata document of the same file side by side, as
// `SaveGraphic` needs both.
struct Picture {
  TJpegGraphic graphic;
  TTif tif;
};

// Decodes the picture, optionally scales it so that its longer side equals `longest`, then reads
// the metadata from the same file. After scaling, the metadata still gives the old size, which
// lets a test see whether the save corrects it.
void LoadSavedPicture(Picture& p, const std::string& file, int longest = 0) {
  p.graphic.LoadFromFile(file);
  if (longest > 0) {
    TResizeTransform resize;
    const int w = p.graphic.Width(), h = p.graphic.Height();
    // The shorter side follows in proportion and is rounded down: 4000 x 3000 with `longest` 1600
    // gives 1600 x (3000 * 1600 / 4000) = 1200. The product is formed in 64 bits so that it cannot
    // overflow an int.
    resize.Width = w >= h ? longest : static_cast<int>(int64_t{w} * longest / h);
    resize.Height = w >= h ? static_cast<int>(int64_t{h} * longest / w) : longest;
    resize.Interpolated = true;
    resize.Filter = ifLanczos3;
    resize.Apply(&p.graphic);
  }
  p.tif.FileName = file;
  // Reads from the file itself, so that results do not depend on what earlier tests left in the
  // cache.
  p.tif.UseCache = false;
  p.tif.LoadMetadata(true, false);
}

}  // namespace

TEST(SaveGraphic, NewTiffFileWithItsOwnIFD0ReceivesTheSourceMetadata) {
  TempDir dir;
  const std::string source = TestData("exif-samples/gps/DSCN0010.jpg").string();
  Picture p;
  LoadSavedPicture(p, source);
  TTiffGraphic tiff;
  tiff.Assign(&p.graphic);
  const std::string written = p.tif.SaveGraphic(tiff, (dir / "out.tif").string(), 150 * 1024, 300, true);
  EXPECT_EQ(written, (dir / "out.tif").string()) << "a target size applies to JPEG pictures only";
  // The lookups with `at` below throw when a tag is missing, which googletest reports as a failure
  // of this test.
  const auto before = ExiftoolTagValues(source), after = ExiftoolTagValues(written);
  EXPECT_EQ(after.at("IFD0:Compression"), "5") << "the encoder's own IFD0 stays";
  EXPECT_EQ(after.at("IFD0:XResolution"), "300") << "the resolution asked for, in the encoder's header";
  EXPECT_EQ(after.at("IFD0:YResolution"), "300");
  EXPECT_EQ(after.at("IFD0:ResolutionUnit"), "2");
  EXPECT_EQ(tiff.GetXResolution(), p.graphic.GetXResolution()) << "the picture keeps its own";
  EXPECT_EQ(after.at("IFD0:Software"), TTif::SoftwareText());
  ExpectKept(before, after, {"ExifIFD:", "GPS:", "InteropIFD:", "Nikon:", "XMP-", "IFD0:Make", "IFD0:Model",
                             "IFD0:Orientation", "IFD0:ModifyDate", "IFD0:ImageDescription"},
             {kValueBeyondTheNote});
  // The thumbnail arrives in IFD1 with the source's tags there, marked as a
  // reduced picture with its size so that TIFF readers take it for no page.
  ExpectKept(before, after, {"IFD1:"}, {"IFD1:ThumbnailOffset"});
  EXPECT_EQ(after.at("IFD1:SubfileType"), "1");
  EXPECT_EQ(after.at("IFD1:ImageWidth"), "160");
  EXPECT_EQ(after.at("IFD1:ImageHeight"), "120");
  // A second, independent reader must accept the file and see the thumbnail's directory as a
  // reduced picture.
  const trovisk::test::CommandResult info = RunCommand({"tiffinfo", written});
  EXPECT_EQ(info.exitCode, 0) << info.output;
  EXPECT_NE(info.output.find("reduced-resolution image"), std::string::npos);
}

TEST(SaveGraphic, CameraJpegsAtTargetSizesKeepTheirMetadata) {
  struct Target {
    uint32_t kb;
    bool fits;  // false: no quality fits with the metadata, the picture is saved plainly
  };
  struct Case {
    const char* picture;
    int longest;  // resized first when above 0
    std::vector<Target> targets;
    int dpi;
    std::vector<std::string> groups;  // compared before and after
    const char* makerNotes;           // the maker-note group, kept unless large tags are dropped
  } cases[] = {
      {"exif-samples/gps/DSCN0010.jpg", 0, {{20, false}, {50, true}, {70, true}, {150, true}, {300, true}}, 300,
       {"ExifIFD:", "GPS:", "InteropIFD:", "XMP-", "IFD0:Make", "IFD0:Model", "IFD0:Orientation", "IFD0:ModifyDate"},
       "Nikon:"},
      {"exif-samples/large/iphone_hdr_NO.jpg", 1600, {{300, true}}, 0,
       {"ExifIFD:", "GPS:", "IFD0:", "XMP-"}, nullptr},
      {"exif-samples/xmp/BlueSquare.jpg", 0, {{40, true}, {80, true}}, 72, {"IPTC:", "XMP-", "IFD0:Orientation"},
       nullptr},
      {"exif-samples/camera/Canon_40D.jpg", 0, {{20, true}, {60, true}}, 0,
       {"ExifIFD:", "InteropIFD:", "IFD0:Make", "IFD0:Model"}, "Canon:"},
      {"exiftool/IPTC.jpg", 0, {{12, true}}, 0, {"IPTC:"}, nullptr},
  };
  for (const auto& c : cases) {
    const std::string source = TestData(c.picture).string();
    const auto before = ExiftoolTagValues(source);
    // Decoding and resizing happen once per sample; each target size below works on a copy of this
    // picture.
    Picture base;
    LoadSavedPicture(base, source, c.longest);
    for (const Target& t : c.targets) {
      const uint32_t kb = t.kb;
      SCOPED_TRACE(std::string(c.picture) + " at " + std::to_string(kb) + " KB");
      TempDir dir;
      Picture p;  // the document afresh: a save changes it
      p.graphic.Assign(&base.graphic);
      p.tif.FileName = source;
      p.tif.UseCache = false;
      p.tif.LoadMetadata(true, false);
      const uint32_t target = kb * 1024;
      bool dropsLargeTags = false;
      {
        // Measures on a document of its own, so that the one about to be saved stays as loaded.
        TTif probe;
        probe.FileName = source;
        probe.UseCache = false;
        probe.LoadMetadata(true, false);
        // Large tags are expected to go once the metadata takes more than a fifth of the target.
        // At 50 KB that is 51200 / 5 = 10240 bytes, at 300 KB it is 61440. The maker notes are
        // compared only below this limit.
        dropsLargeTags = MeasureMetadataBlock(probe) > target / 5;
      }
      std::vector<std::string> groups = c.groups;
      if (c.makerNotes && !dropsLargeTags) groups.push_back(c.makerNotes);
      const std::string written = p.tif.SaveGraphic(p.graphic, (dir / "out.jpeg").string(), target, c.dpi, true);
      EXPECT_EQ(written, (dir / "out.jpeg").string());
      // The second branch checks that the fallback really happened: a plain save ignores the
      // limit, so its file is larger than the target.
      if (t.fits) { EXPECT_LE(fs::file_size(written), target); }
      else { EXPECT_GT(fs::file_size(written), target); }
      // The metadata could be intact while the image data is damaged, so a full decode has to
      // succeed as well.
      EXPECT_EQ(RunCommand({"djpeg", "-outfile", (dir / "out.ppm").string(), written}).exitCode, 0);
      const auto after = ExiftoolTagValues(written);
      // These two tags must describe the picture as saved, not the source, for instance after the
      // resize to 1600. They are therefore checked here and left out of the comparison below.
      if (before.count("ExifIFD:ExifImageWidth")) {
        EXPECT_EQ(after.at("ExifIFD:ExifImageWidth"), std::to_string(p.graphic.Width()));
        EXPECT_EQ(after.at("ExifIFD:ExifImageHeight"), std::to_string(p.graphic.Height()));
      }
      // A resolution of 0 asks for no change, so there is nothing to check. Unit 2 means inches.
      if (c.dpi > 0) {
        EXPECT_EQ(after.at("IFD0:ResolutionUnit"), "2");
        EXPECT_EQ(after.at("IFD0:XResolution"), std::to_string(c.dpi));
        EXPECT_EQ(after.at("IFD0:YResolution"), std::to_string(c.dpi));
      }
      ExpectKept(before, after, groups,
                 {kValueBeyondTheNote, "ExifIFD:ExifImageWidth", "ExifIFD:ExifImageHeight", "IFD0:Software", "IFD0:XResolution",
                  "IFD0:YResolution", "IFD0:ResolutionUnit", "IFD0:ImageWidth", "IFD0:ImageHeight"});
    }
  }
}

TEST(SaveGraphic, PlainSavesAndFallbacks) {
  // A document with XMP only writes no metadata on this path: the file holds
  // exactly the encoder's bytes at the graphic's own quality.
  struct Case {
    const char* name;
    uint32_t target;
    const char* given;
    const char* written;
  } cases[] = {
      {"target 0 is a plain save under the name given", 0, "a.jpeg", "a.jpeg"},
      {"target 1 likewise", 1, "b.Jpeg", "b.Jpeg"},
      {"nothing fits: a plain save under the name given", 2048, "c.jpeg", "c.jpeg"},
      {"nothing fits: a plain save under the target-size name", 2048, "d.jpe", "d.JPG"},
  };
  // Each row compares the written file byte for byte with a direct encoding of the same graphic.
  // The last two rows ask for 2048 bytes, which no quality reaches; ".jpeg" keeps its name there
  // while ".jpe" becomes ".JPG".
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    Picture p;
    LoadSavedPicture(p, TestData("exif-samples/xmp/no_exif.jpg").string());
    p.tif.Clear();
    p.tif.XMPData = {"<x:xmpmeta xmlns:x='adobe:ns:meta/'/>"};
    // Set before both encodings, so that the expected bytes and the fallback save use the same
    // quality.
    p.graphic.Quality = 90;
    std::ostringstream expected;
    p.graphic.SaveToStream(expected);
    const std::string written = p.tif.SaveGraphic(p.graphic, (dir / c.given).string(), c.target, 0, false);
    EXPECT_EQ(written, (dir / c.written).string());
    EXPECT_EQ(trovisk::test::ReadFileBytes(written), expected.str());
    // Catches temporary files left by the attempts, and in the last row a "d.jpe" next to "d.JPG".
    EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1) << "one file only";
  }
}

TEST(SaveGraphic, FailuresAreReportedAndTheCacheForgetsTheWrittenFile) {
  TempDir dir;
  Picture p;
  LoadSavedPicture(p, TestData("exif-samples/xmp/no_exif.jpg").string());
  p.tif.Clear();  // nothing to merge: the picture alone is written
  // A directory in the file's place makes the write fail even for a user whom file permissions do
  // not stop. The check after the throw shows that the failed save did not remove it.
  fs::create_directory(dir / "taken.jpeg");
  EXPECT_THROW(p.tif.SaveGraphic(p.graphic, (dir / "taken.jpeg").string(), 100 * 1024, 0, false), ETifError);
  EXPECT_TRUE(fs::is_directory(dir / "taken.jpeg"));

  // A file whose metadata the cache holds is overwritten by a picture without any.
  const fs::path out = dir / "out.jpg";
  fs::copy_file(TestData("exif-samples/gps/DSCN0010.jpg"), out);
  // The copy can inherit read-only permissions from the sample, which would prevent the overwrite
  // this test depends on.
  fs::permissions(out, fs::perms::owner_write, fs::perm_options::add);
  // `UseCache` keeps its default here, unlike in the other loads, so that this load can fill the
  // cache. The assertions confirm that Exif data was there to begin with; otherwise the last check
  // would prove nothing.
  TTif cached;
  cached.FileName = out.string();
  ASSERT_TRUE(cached.LoadMetadata(true, false));
  ASSERT_TRUE(cached.HasExif());
  p.tif.SaveGraphic(p.graphic, out.string(), 100 * 1024, 0, false);
  // A new document on the same path: if the save had left the old cache entry valid, this load
  // would still report the Exif data of the overwritten file.
  TTif again;
  again.FileName = out.string();
  again.LoadMetadata(true, false);
  EXPECT_FALSE(again.HasExif()) << "read anew, not answered from the cache";
}

// The metadata block of a target-size save counts the segments and the
// trailer a new picture takes along.
TEST(SaveGraphic, MeasuredBlockCountsTheSegmentsTakenAlong) {
  for (const char* name : {"exiftool/ExifTool.jpg", "exiftool/PhotoMechanic.jpg"}) {
    SCOPED_TRACE(name);
    TTif tif;
    tif.FileName = TestData(name).string();
    tif.UseCache = false;
    tif.LoadMetadata(true, false);
    const int64_t carried = tif.JpgSegments.Size() + tif.JpgTrailer.Size();
    // Without this, a sample that lost its segments and trailer would pass with a difference of 0.
    ASSERT_GT(carried, 0);
    const uint32_t with = MeasureMetadataBlock(tif);
    // Measuring the same document with and without these two parts cancels out the rest of the
    // block, so the difference must equal their size exactly.
    tif.JpgSegments.Clear();
    tif.JpgTrailer.Clear();
    EXPECT_EQ(with - MeasureMetadataBlock(tif), carried);
  }
}
