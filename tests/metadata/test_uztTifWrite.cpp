// Writing a document back: the TIFF layout writer and the metadata block
// against exiftool's reading, Photoshop resources, and whole saves of real
// TIFF, DNG, NEF and PSD files checked with exiftool, libtiff (through
// ImageMagick) and the bytes the old offsets point at.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <map>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "metadata/uztTif.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

fs::path CopyIn(const TempDir& dir, const std::string& relative, const std::string& as = {}) {
  const fs::path target = dir / (as.empty() ? fs::path(relative).filename().string() : as);
  fs::copy_file(TestData(relative), target, fs::copy_options::overwrite_existing);
  fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read |
                              fs::perms::others_read);
  return target;
}

void LoadTif(TTif& tif, const fs::path& file, bool useCache = false) {
  tif.FileName = file.string();
  tif.UseCache = useCache;
  ASSERT_TRUE(tif.LoadMetadata(false, false)) << file;
}

// The save fails with a message that holds Part.
void ExpectSaveRefused(TTif& tif, const std::string& Part) {
  try {
    tif.SaveMetadata();
    ADD_FAILURE() << "saved";
  } catch (const ETifError& e) {
    EXPECT_NE(std::string(e.what()).find(Part), std::string::npos) << e.what();
  }
}

std::vector<std::string> LinesOf(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line)) lines.push_back(line);
  return lines;
}

// `exiftool -a -G1 -n -s` without the file-system and file-type facts, as
// "[Group] Name = value".
std::multiset<std::string> ExiftoolReading(const fs::path& file) {
  EXPECT_TRUE(HaveTool("exiftool"));
  const CommandResult r = RunCommand({"exiftool", "-a", "-G1", "-n", "-s", "-x", "System:all", "-x", "File:all",
                                      "-x", "ExifTool:all", file.string()});
  std::multiset<std::string> out;
  for (const std::string& line : LinesOf(r.output)) out.insert(line);
  return out;
}

std::set<std::string> ValidateWarnings(const fs::path& file) {
  const CommandResult r = RunCommand({"exiftool", "-validate", "-warning", "-a", "-s", file.string()});
  std::set<std::string> out;
  for (const std::string& line : LinesOf(r.output))
    if (line.find("Validate") == std::string::npos) out.insert(line);
  return out;
}

std::string NameOfLine(const std::string& line) {
  const size_t close = line.find(']');
  const size_t colon = line.find(" : ");
  if (close == std::string::npos || colon == std::string::npos) return line;
  std::string name = line.substr(close + 1, colon - close - 1);
  name.erase(std::remove(name.begin(), name.end(), ' '), name.end());
  return line.substr(0, close + 1) + name;
}

// The lines behind a difference, shown when the comparison fails.
thread_local std::string LastDifference;

std::string ValueOf(const std::multiset<std::string>& reading, const std::string& name) {
  for (const auto& l : reading)
    if (NameOfLine(l) == name) return l.substr(l.find(" : ") + 3);
  return {};
}

// LinesOf only one side has, by tag: "[IFD0]Software" etc.
std::set<std::string> ChangedTags(const std::multiset<std::string>& before, const std::multiset<std::string>& after) {
  std::vector<std::string> gone, added;
  std::set_difference(before.begin(), before.end(), after.begin(), after.end(), std::back_inserter(gone));
  std::set_difference(after.begin(), after.end(), before.begin(), before.end(), std::back_inserter(added));
  std::set<std::string> names;
  for (const auto& l : gone) names.insert(NameOfLine(l));
  for (const auto& l : added) names.insert(NameOfLine(l));
  LastDifference.clear();
  for (const auto& l : gone) LastDifference += "  - " + l + "\n";
  for (const auto& l : added) LastDifference += "  + " + l + "\n";
  return names;
}

// Pixels of the first image as libtiff decodes them, through ImageMagick.
std::string TiffPixels(const fs::path& file) {
  EXPECT_TRUE(HaveTool("convert"));
  const CommandResult r = RunCommand({"convert", "tiff:" + file.string() + "[0]", "rgba:-"});
  EXPECT_EQ(r.exitCode, 0) << file;
  return r.output;
}

uint32_t Long(const std::string& bytes, size_t at, bool motorola) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) {
    const auto b = static_cast<uint8_t>(bytes[at + static_cast<size_t>(motorola ? i : 3 - i)]);
    v = v << 8 | b;
  }
  return v;
}

}  // namespace

class MetadataWrite : public ::testing::Test {
protected:
  ScopedHome home;
  TempDir dir;
  void TearDown() override { TTif::SetSaveFault({}); }
};

// ---- the layout writer -----------------------------------------------------

TEST_F(MetadataWrite, HeaderInBothByteOrders) {
  TTif tif;
  for (auto [order, expected] : {std::pair{tboIntel, std::string("II\x2a\0\0\0\0\0", 8)},
                                 std::pair{tboMotorola, std::string("MM\0\x2a\0\0\0\0", 8)}}) {
    TTifMemoryStream s;
    tif.WriteTiffHeader(s, order);
    EXPECT_EQ(std::string(s.Bytes().begin(), s.Bytes().end()), expected);
  }
}

// The block of a camera JPEG, written as a TIFF file of its own, reads in
// exiftool with the same Exif, GPS, interoperability and maker-note values.
TEST_F(MetadataWrite, MetadataBlockReadsLikeTheSource) {
  struct Case {
    const char* file;
    TTifByteOrder order;
  } cases[] = {{"exiftool/Canon.jpg", tboIntel},    {"exiftool/Canon.jpg", tboMotorola},
               {"exiftool/GPS.jpg", tboIntel},      {"exiftool/NikonD70.jpg", tboMotorola},
               {"exiftool/Pentax.jpg", tboIntel}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.file) + (c.order == tboIntel ? " II" : " MM"));
    TTif tif;
    LoadTif(tif, TestData(c.file));
    TTifMemoryStream block;
    block.Write("junk", 4);  // the block is appended where the stream stands
    tif.WriteMetadataBlock(block, c.order, false);
    ASSERT_GT(block.Size(), 12);
    EXPECT_EQ(std::memcmp(block.Data(), "junk", 4), 0);
    const fs::path out = dir / "block.tif";
    WriteFileBytes(out, std::string(block.Bytes().begin() + 4, block.Bytes().end()));

    auto groups = [](const std::multiset<std::string>& lines) {
      std::multiset<std::string> kept;
      for (const auto& l : lines)
        if ((l.rfind("[ExifIFD]", 0) == 0 || l.rfind("[GPS]", 0) == 0 || l.rfind("[InteropIFD]", 0) == 0) &&
            l.find("Offset") == std::string::npos)
          kept.insert(l);
      return kept;
    };
    const auto before = groups(ExiftoolReading(TestData(c.file)));
    const auto after = groups(ExiftoolReading(out));
    ASSERT_FALSE(before.empty());
    std::set<std::string> changed = ChangedTags(before, after);
    // The JPEG reader gives every picture a user comment.
    if (ValueOf(before, "[ExifIFD]UserComment").empty()) changed.erase("[ExifIFD]UserComment");
    EXPECT_EQ(changed, std::set<std::string>{}) << LastDifference;
  }
}

TEST_F(MetadataWrite, StructurePointersAndOptionalParts) {
  TTif tif;
  LoadTif(tif, TestData("exiftool/GPS.jpg"));
  ASSERT_GT(tif.GPSIFD->Tags.Count(), 0);

  // GPS directory without a pointer gets one; no Exif pointer: no Exif directory.
  while (TTifTag* t = tif.IFDs->FindTag(34853)) t->Owner()->Remove(t);
  while (TTifTag* t = tif.IFDs->FindTag(34665)) t->Owner()->Remove(t);
  ASSERT_GT(tif.ExifIFD->Tags.Count(), 0);
  TTifMemoryStream block;
  tif.WriteMetadataBlock(block, tboIntel, false);
  const fs::path out = dir / "gps.tif";
  WriteFileBytes(out, std::string(block.Bytes().begin(), block.Bytes().end()));
  const auto reading = ExiftoolReading(out);
  bool exif = false;
  for (const auto& l : reading) exif |= l.rfind("[ExifIFD]", 0) == 0;
  EXPECT_EQ(ValueOf(reading, "[GPS]GPSLatitude"), ValueOf(ExiftoolReading(TestData("exiftool/GPS.jpg")), "[GPS]GPSLatitude"));
  EXPECT_NE(ValueOf(reading, "[GPS]GPSLatitude"), "");
  EXPECT_FALSE(exif) << "no Exif directory without tag 34665";
  ASSERT_NE(tif.IFDs->FindTag(34853), nullptr);
}

TEST_F(MetadataWrite, XmpAndIptcGoIntoTheirTags) {
  const fs::path file = CopyIn(dir, "exiftool/ExifTool.tif");
  TTif tif;
  LoadTif(tif, file);
  tif.XMPData = {"<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>",
                 "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>",
                 "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
                 "<dc:format>image/tiff</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>",
                 "<?xpacket end='w'?>"};
  TTifTag* city = tif.IPTCIFD->Tags.Add();
  city->TagNumber = 90;
  city->DataFormat = tdfAsciiString;
  city->SetValue(Variant(std::string("Kingston")));
  TTifMemoryStream block;
  tif.WriteMetadataBlock(block, tboMotorola, true);
  const fs::path out = dir / "xmp.tif";
  WriteFileBytes(out, std::string(block.Bytes().begin(), block.Bytes().end()));
  const auto reading = ExiftoolReading(out);
  EXPECT_EQ(ValueOf(reading, "[XMP-dc]Format"), "image/tiff");
  EXPECT_EQ(ValueOf(reading, "[IPTC]City"), "Kingston");

  // Cleared XMP removes the tag.
  tif.XMPData.clear();
  TTifMemoryStream again;
  tif.WriteMetadataBlock(again, tboIntel, true);
  EXPECT_EQ(tif.IFDs->FindTag(700), nullptr);
}

// ---- Photoshop resources ---------------------------------------------------

TEST_F(MetadataWrite, BuildResources) {
  struct Case {
    const char* name;
    bool withXMP, clearIPTC;
    bool has1058, has1060, has1028;
  } cases[] = {
      {"a.psd", true, false, true, true, true},
      {"a.PSD", false, false, true, false, true},
      {"a.jpg", true, true, false, true, false},
      {"a.jpg", false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.name) + (c.withXMP ? " xmp" : "") + (c.clearIPTC ? " no iptc" : ""));
    TTif tif;
    LoadTif(tif, TestData("exiftool/Photoshop.psd"));
    ASSERT_NE(tif.FindTag(34665, tsAll), nullptr);
    ASSERT_FALSE(tif.XMPData.empty());
    ASSERT_GT(tif.IPTCIFD->Tags.Count(), 0);
    tif.FileName = (dir / c.name).string();
    if (c.clearIPTC) tif.RemoveIPTC();
    tif.BuildResources(c.withXMP);
    EXPECT_EQ(tif.IPTCResources->FindResource(1058) != nullptr, c.has1058);
    EXPECT_EQ(tif.IPTCResources->FindResource(1060) != nullptr, c.has1060);
    EXPECT_EQ(tif.IPTCResources->FindResource(1028) != nullptr, c.has1028);
    if (const TIPTCResource* exif = tif.IPTCResources->FindResource(1058)) {
      // The Exif resource is a TIFF structure that reads back to the same Exif tags.
      TTif back;
      TTifMemoryStream data(exif->Data.Bytes());
      back.ReadTif(data, 0, false, true);
      ASSERT_EQ(back.ExifIFD->Tags.Count(), tif.ExifIFD->Tags.Count());
      for (int i = 0; i < tif.ExifIFD->Tags.Count(); ++i) {
        const TTifTag* t = tif.ExifIFD->Tags[i];
        const TTifTag* b = back.ExifIFD->FindTag(t->TagNumber);
        ASSERT_NE(b, nullptr) << t->TagNumber;
        EXPECT_EQ(b->Data.Bytes(), t->Data.Bytes()) << t->TagNumber;
      }
    }
    if (const TIPTCResource* iptc = tif.IPTCResources->FindResource(1028)) {
      TTifIFD parsed("IPTC");
      TIPTCResource copy;
      copy.Assign(*iptc);
      copy.ParseIntoIFD(&parsed, tboMotorola);
      EXPECT_EQ(parsed.Tags.Count(), tif.IPTCIFD->Tags.Count());
    }
  }
}

// ---- saving files ----------------------------------------------------------

// Rewritten TIFF-based files: exiftool sees only the changed Software, no new
// validation warning, the same pixels, and a RAW file keeps every old byte.
TEST_F(MetadataWrite, SavesTiffBasedFiles) {
  struct Case {
    const char* file;
    bool raw;
    std::set<std::string> dropped;  // what the writer leaves out on purpose
  } cases[] = {{"exiftool/ExifTool.tif", false, {}},
               {"exiftool/DNG.dng", true, {}},
               {"exiftool/Nikon.nef", true, {}},
               {"exiftool/CanonRaw.cr2", true, {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = CopyIn(dir, c.file);
    const std::string old = ReadFileBytes(file);
    const auto before = ExiftoolReading(file);
    const auto warningsBefore = ValidateWarnings(file);
    TTif tif;
    LoadTif(tif, file);
    ASSERT_TRUE(tif.SaveMetadata());
    const std::string now = ReadFileBytes(file);

    std::set<std::string> changed = ChangedTags(before, ExiftoolReading(file));
    changed.erase("[IFD0]Software");
    // Offsets of data that was copied to a new place.
    for (auto it = changed.begin(); it != changed.end();)
      it = it->find("Offset") != std::string::npos || it->find("Start") != std::string::npos ? changed.erase(it)
                                                                                             : std::next(it);
    EXPECT_EQ(changed, c.dropped) << LastDifference;
    const auto warningsAfter = ValidateWarnings(file);
    for (const auto& w : warningsAfter) EXPECT_TRUE(warningsBefore.count(w)) << "new warning: " << w;

    TTif back;
    LoadTif(back, file);
    std::string software;
    back.GetTagText(305, tsBase, software);
    EXPECT_EQ(software, TTif::SoftwareText());
    if (c.raw) {
      ASSERT_GE(now.size(), old.size());
      EXPECT_EQ(now.substr(0, 4), old.substr(0, 4));
      EXPECT_EQ(now.substr(8, old.size() - 8), old.substr(8)) << "an old byte was overwritten";
      EXPECT_GE(Long(now, 4, now[0] == 'M'), old.size());
    } else {
      EXPECT_EQ(TiffPixels(file), TiffPixels(TestData(c.file)));
    }
  }
}

// A Motorola-order TIFF keeps its ExifVersion and its arrays exactly.
TEST_F(MetadataWrite, MotorolaFilesKeepVersionAndArrays) {
  struct Case {
    const char* file;
    std::vector<const char*> names;
  } cases[] = {
      {"exiftool/ExifTool.tif", {"[IFD0]BitsPerSample", "[IFD0]XResolution", "[IPTC]Keywords", "[IPTC]City"}},
      {"exiftool/DNG.dng",
       {"[ExifIFD]ExifVersion", "[IFD0]BitsPerSample", "[IFD0]DNGVersion", "[IFD0]ColorMatrix1", "[IFD0]AsShotNeutral",
        "[SubIFD]CFAPattern2", "[SubIFD]DefaultCropSize", "[SubIFD2]BitsPerSample"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.file);
    const fs::path file = CopyIn(dir, c.file);
    ASSERT_EQ(ReadFileBytes(file).substr(0, 2), "MM");
    const auto before = ExiftoolReading(file);
    TTif tif;
    LoadTif(tif, file);
    ASSERT_TRUE(tif.SaveMetadata());
    EXPECT_EQ(ReadFileBytes(file).substr(0, 2), "MM");
    const auto after = ExiftoolReading(file);
    for (const char* name : c.names) {
      SCOPED_TRACE(name);
      EXPECT_NE(ValueOf(before, name), "");
      EXPECT_EQ(ValueOf(after, name), ValueOf(before, name));
    }
  }
}

// Saving a NEF twice appends twice: everything written by the first save
// stays, and the second reads the same as the first.
// A RAW file's first save appends the new structures after every byte the
// camera wrote and points the header there; a save after it writes over what
// the last one appended, so the same values saved again keep the file's size
// (before, each save appended once more: 13,662 bytes of DNG grew to 39,794
// in two saves). The camera's bytes, its strips, tiles and maker note among
// them, stay where they were, and exiftool reads what it read after the first.
TEST_F(MetadataWrite, RawFilesSavedAgainWriteOverWhatTheLastSaveAppended) {
  for (const char* sample : {"exiftool/Nikon.nef", "exiftool/DNG.dng"}) {
    SCOPED_TRACE(sample);
    const fs::path file = CopyIn(dir, sample);
    const std::string original = ReadFileBytes(file);
    const bool motorola = original.substr(0, 2) == "MM";
    TTif tif;
    LoadTif(tif, file);
    // The NEF has a maker note; the DNG has none.
    const bool hasNote = tif.ExifIFD != nullptr && tif.ExifIFD->FindTag(37500) != nullptr;
    EXPECT_EQ(hasNote, sample == std::string("exiftool/Nikon.nef"));
    const std::vector<uint8_t> note = hasNote ? tif.ExifIFD->FindTag(37500)->Data.Bytes() : std::vector<uint8_t>{};
    const int32_t noteAt = hasNote ? tif.ExifIFD->FindTag(37500)->ValueOffset : 0;
    const std::vector<std::string> inPlace = {"-StripOffsets", "-StripByteCounts", "-TileOffsets",
                                              "-TileByteCounts"};
    auto placed = [&](const fs::path& File) {
      std::vector<std::string> argv{"exiftool", "-a", "-G1", "-n", "-s"};
      argv.insert(argv.end(), inPlace.begin(), inPlace.end());
      argv.push_back(File.string());
      return RunCommand(argv).output;
    };
    const std::string placedBefore = placed(file);
    ASSERT_NE(placedBefore, "");
    ASSERT_TRUE(tif.SaveMetadata());
    const std::string first = ReadFileBytes(file);
    const auto readingFirst = ExiftoolReading(file);
    ASSERT_GT(first.size(), original.size());
    EXPECT_GE(Long(first, 4, motorola), original.size()) << "IFD0 lies in the appended part";

    // Once with the same document, once with a document loaded anew.
    ASSERT_TRUE(tif.SaveMetadata());
    const std::string second = ReadFileBytes(file);
    TTif again;
    LoadTif(again, file);
    ASSERT_TRUE(again.SaveMetadata());
    const std::string third = ReadFileBytes(file);
    for (const std::string* saved : {&second, &third}) {
      EXPECT_EQ(saved->size(), first.size());
      EXPECT_EQ(saved->substr(8, original.size() - 8), original.substr(8)) << "the camera's bytes";
      EXPECT_GE(Long(*saved, 4, motorola), original.size());
    }
    EXPECT_EQ(placed(file), placedBefore);
    std::set<std::string> changed = ChangedTags(readingFirst, ExiftoolReading(file));
    for (auto it = changed.begin(); it != changed.end();)
      it = it->find("Offset") != std::string::npos || it->find("Start") != std::string::npos ? changed.erase(it)
                                                                                             : std::next(it);
    EXPECT_EQ(changed, std::set<std::string>{}) << LastDifference;
    EXPECT_EQ(ValidateWarnings(file), ValidateWarnings(TestData(sample)));
    // The maker note is the old one, at its old place.
    if (hasNote) {
      TTif back;
      LoadTif(back, file);
      ASSERT_NE(back.ExifIFD->FindTag(37500), nullptr);
      EXPECT_EQ(back.ExifIFD->FindTag(37500)->ValueOffset, noteAt);
      EXPECT_EQ(back.ExifIFD->FindTag(37500)->Data.Bytes(), note);
    }

    // A file whose Software is not ours (another program saved it last) is
    // appended to as on its first save: its end is not ours to write over. (The
    // samples hold fewer strip bytes than their sizes say: -m writes anyway.)
    ASSERT_EQ(RunCommand({"exiftool", "-q", "-q", "-m", "-overwrite_original", "-IFD0:Software=Other", file.string()}).exitCode, 0);
    const std::string other = ReadFileBytes(file);
    TTif theirs;
    LoadTif(theirs, file);
    ASSERT_TRUE(theirs.SaveMetadata());
    const std::string after = ReadFileBytes(file);
    ASSERT_GT(after.size(), other.size());
    EXPECT_EQ(after.substr(8, other.size() - 8), other.substr(8));
  }
}

// Header, colour-mode data (also a 768-byte colour table), layers and image
// data stay byte for byte; only the resources change.
TEST_F(MetadataWrite, PsdKeepsEverythingButItsResources) {
  const std::string psd = ReadFileBytes(TestData("exiftool/Photoshop.psd"));
  auto big = [](uint32_t v) {
    return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                       static_cast<char>(v)};
  };
  std::string table;
  for (int i = 0; i < 768; ++i) table += static_cast<char>(i * 7);
  const std::string indexed = psd.substr(0, 26) + big(768) + table + psd.substr(30);
  for (const auto& [name, bytes] : {std::pair{std::string("plain.psd"), psd}, std::pair{std::string("indexed.psd"), indexed}}) {
    SCOPED_TRACE(name);
    const fs::path file = dir / name;
    WriteFileBytes(file, bytes);
    const auto before = ExiftoolReading(file);
    const uint32_t colour = Long(bytes, 26, true);
    const size_t resourcesAt = 30 + colour;
    const std::string tail = bytes.substr(resourcesAt + 4 + Long(bytes, resourcesAt, true));

    TTif tif;
    LoadTif(tif, file);
    tif.XMPData.clear();  // the XMP resource goes, the others are written anew
    ASSERT_TRUE(tif.SaveMetadata());
    const std::string now = ReadFileBytes(file);
    EXPECT_EQ(now.substr(0, resourcesAt), bytes.substr(0, resourcesAt));
    const uint32_t resources = Long(now, resourcesAt, true);
    ASSERT_LE(resourcesAt + 4 + resources, now.size());
    EXPECT_EQ(now.substr(resourcesAt + 4 + resources), tail);

    TTif back;
    LoadTif(back, file);
    EXPECT_EQ(back.IPTCResources->FindResource(1060), nullptr);
    EXPECT_NE(back.IPTCResources->FindResource(1028), nullptr);
    EXPECT_NE(back.IPTCResources->FindResource(1058), nullptr);
    std::set<std::string> changed = ChangedTags(before, ExiftoolReading(file));
    changed.erase("[IFD0]Software");
    // An odd-sized resource is written with its pad byte; a thumbnail of no
    // bytes is not written.
    for (const char* name : {"[Photoshop]CopyrightFlag", "[IFD1]ThumbnailOffset", "[IFD1]ThumbnailLength"})
      changed.erase(name);
    for (auto it = changed.begin(); it != changed.end();)
      it = it->rfind("[XMP", 0) == 0 ? changed.erase(it) : std::next(it);
    EXPECT_EQ(changed, std::set<std::string>{}) << LastDifference;
  }
}

// Files the writer does not understand are refused and stay untouched.
TEST_F(MetadataWrite, RefusesFormatsItDoesNotKnow) {
  const std::string fakeTiff = std::string("II\x2b\0", 4) + std::string(60, '\0');
  struct Case {
    std::string source, as, bytes;
  } cases[] = {
      {"exiftool/FujiFilm.raf", "", ""},
      {"exiftool/Minolta.mrw", "", ""},
      {"exiftool/CanonRaw.crw", "", ""},
      {"exiftool/Sigma.x3f", "", ""},
      {"exiftool/Panasonic.rw2", "panasonic.tif", ""},  // TIFF-like, another magic number
      {"exiftool/CanonRaw.crw", "crw-content.tif", ""},  // starts "II" only
      {"", "notatiff.tif", fakeTiff},
      {"exiftool/ExifTool.tif", "tiff-named.jpg", ""},  // a TIFF under a JPEG name
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.source + " " + c.as);
    fs::path file;
    if (c.source.empty()) {
      file = dir / c.as;
      WriteFileBytes(file, c.bytes);
    } else {
      file = CopyIn(dir, c.source, c.as);
    }
    const std::string old = ReadFileBytes(file);
    TTif tif;
    tif.FileName = file.string();
    tif.UseCache = false;
    tif.LoadMetadata(true, false);
    tif.LoadedPartly = false;  // refused for its kind, not for how it was read
    tif.EnsureExifPointer();
    EXPECT_THROW(tif.SaveMetadata(), ETifError);
    EXPECT_EQ(ReadFileBytes(file), old);
  }
}

// A document that holds less than its file is never written back.
// An 8 x 8 grey TIFF made by hand whose Strips strips each claim Count bytes
// from the same place (64 are there).
std::string GreyTiff(uint32_t Count, uint32_t Strips = 1) {
  std::string b = "II*";
  b += '\0';
  auto put = [&](uint32_t v, int n) {
    for (int k = 0; k < n; ++k) b += char(v >> (8 * k));
  };
  put(8, 4);
  const uint32_t arrays = 8 + 2 + 9 * 12 + 4, pixels = arrays + (Strips > 1 ? 8 * Strips : 0);
  const std::vector<std::pair<uint16_t, uint32_t>> entries = {
      {256, 8}, {257, 8},   {258, 8},   {259, 1},
      {262, 1}, {273, Strips > 1 ? arrays : pixels}, {277, 1}, {278, 8 / Strips},
      {279, Strips > 1 ? arrays + 4 * Strips : Count}};
  put(uint32_t(entries.size()), 2);
  for (auto [tag, value] : entries) {
    put(tag, 2);
    put(tag == 273 || tag == 279 ? 4 : 3, 2);
    put(tag == 273 || tag == 279 ? Strips : 1, 4);
    put(value, 4);
  }
  put(0, 4);
  if (Strips > 1) {
    for (uint32_t i = 0; i < Strips; ++i) put(pixels, 4);
    for (uint32_t i = 0; i < Strips; ++i) put(Count, 4);
  }
  for (int i = 0; i < 64; ++i) b += char(i * 4);
  return b;
}

// A strip is carried only as far as its file holds it: one that claims more
// (here 0xFFFFFFFD bytes, which the writer once padded with zeros, taking
// gigabytes of memory and disk), or strips that together claim more bytes
// than the file has (each in the file, all from the same place), make the
// file damaged, and the save says so and leaves the file as it was.
TEST_F(MetadataWrite, AStripPastTheEndOfTheFileIsRefusedAndTheFileStays) {
  const std::vector<std::string> packet = {
      "<?xpacket begin='' id='W5M0MpCehiHzreSzNTczkc9d'?>",
      "<x:xmpmeta xmlns:x='adobe:ns:meta/'><rdf:RDF xmlns:rdf='http://www.w3.org/1999/02/22-rdf-syntax-ns#'>",
      "<rdf:Description rdf:about='' xmlns:dc='http://purl.org/dc/elements/1.1/'>"
      "<dc:format>image/tiff</dc:format></rdf:Description></rdf:RDF></x:xmpmeta>",
      "<?xpacket end='w'?>"};
  const fs::path reference = dir / "reference.tif";
  WriteFileBytes(reference, GreyTiff(64));
  for (auto [count, strips] : {std::pair{64u, 1u}, {65u, 1u}, {0xFFFFFFFDu, 1u}, {64u, 4u}}) {
    SCOPED_TRACE(std::to_string(strips) + " x " + std::to_string(count));
    const fs::path file = dir / "grey.tif";
    WriteFileBytes(file, GreyTiff(count, strips));
    const std::string before = ReadFileBytes(file);
    TTif tif;
    LoadTif(tif, file);
    tif.XMPData = packet;
    if (count == 64 && strips == 1) {
      ASSERT_TRUE(tif.SaveMetadata());
      EXPECT_EQ(TiffPixels(file), TiffPixels(reference));
      EXPECT_EQ(RunCommand({"exiftool", "-s3", "-XMP-dc:Format", "-StripByteCounts", file.string()}).output,
                "image/tiff\n64\n");
      continue;
    }
    ExpectSaveRefused(tif, "is damaged: its image data claims more bytes than the file holds");
    EXPECT_EQ(ReadFileBytes(file), before);
    int files = 0;
    for (const auto& e : fs::directory_iterator(dir.path())) files += e.is_regular_file();
    EXPECT_EQ(files, 2) << "no temporary file is left";
  }
}

TEST_F(MetadataWrite, RefusesPartlyLoadedDocuments) {
  const fs::path file = CopyIn(dir, "exiftool/ExifTool.tif");
  const std::string old = ReadFileBytes(file);
  TTifTags filter;
  filter.Add()->TagNumber = 305;
  struct Case {
    const char* name;
    bool quick;
    const TTifTags* filter;
    int32_t maxSize;
  } cases[] = {{"quick", true, nullptr, -1}, {"filtered", false, &filter, -1}, {"limited", false, nullptr, 512}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TTif tif;
    tif.FileName = file.string();
    tif.UseCache = false;
    tif.TagFilter = c.filter;
    tif.MaxTagDataSize = c.maxSize;
    ASSERT_TRUE(tif.LoadMetadata(false, c.quick));
    EXPECT_TRUE(tif.LoadedPartly);
    ExpectSaveRefused(tif, "was read only partly; load it completely before saving");
    EXPECT_EQ(ReadFileBytes(file), old);
  }
  // An ignored error also leaves the document partial.
  const fs::path broken = dir / "broken.tif";
  WriteFileBytes(broken, old.substr(0, 6));
  TTif tif;
  tif.FileName = broken.string();
  tif.UseCache = false;
  EXPECT_FALSE(tif.LoadMetadata(true, false));
  EXPECT_TRUE(tif.LoadedPartly);
  EXPECT_THROW(tif.SaveMetadata(), ETifError);
  // Nor is a document that was never loaded.
  TTif fresh;
  fresh.FileName = file.string();
  EXPECT_THROW(fresh.SaveMetadata(), ETifError);
  EXPECT_EQ(ReadFileBytes(file), old);
  // A complete load clears the mark.
  TTif full;
  LoadTif(full, file);
  EXPECT_FALSE(full.LoadedPartly);
}

TEST_F(MetadataWrite, RefusesDamagedJpeg) {
  // A camera JPEG cut off inside its Exif segment.
  const fs::path file = dir / "cut.jpg";
  WriteFileBytes(file, ReadFileBytes(TestData("exiftool/Canon.jpg")).substr(0, 1000));
  const std::string old = ReadFileBytes(file);
  TTif tif;
  tif.FileName = file.string();
  tif.UseCache = false;
  tif.LoadMetadata(true, false);
  ASSERT_TRUE(tif.JpegMalformed);
  tif.LoadedPartly = false;
  EXPECT_THROW(tif.SaveMetadata(), ETifError);
  EXPECT_EQ(ReadFileBytes(file), old);
}

TEST_F(MetadataWrite, ReadOnlyFileReportsFailure) {
  const fs::path file = CopyIn(dir, "exiftool/ExifTool.tif");
  const std::string old = ReadFileBytes(file);
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  TTif tif;
  LoadTif(tif, file);
  ExpectSaveRefused(tif, "read-only");
  EXPECT_EQ(ReadFileBytes(file), old);
}

// A failure at any stage of the replace leaves the file as it was.
TEST_F(MetadataWrite, InjectedWriteFailureLeavesOriginal) {
  for (const char* source : {"exiftool/ExifTool.tif", "exiftool/Nikon.nef", "exiftool/Photoshop.psd"}) {
    for (std::string stage : {"open", "write", "fsync", "rename"}) {
      SCOPED_TRACE(std::string(source) + " " + stage);
      TempDir dir;
      const fs::path file = CopyIn(dir, source);
      const std::string old = ReadFileBytes(file);
      TTif tif;
      LoadTif(tif, file);
      TTif::SetSaveFault([stage](std::string_view s) { return s != stage; });
      EXPECT_THROW(tif.SaveMetadata(), ETifError);
      TTif::SetSaveFault({});
      EXPECT_EQ(ReadFileBytes(file), old);
      EXPECT_EQ(std::distance(fs::directory_iterator(dir.path()), fs::directory_iterator()), 1);
    }
  }
}

// A symbolic link stays a link; its target gets the new bytes.
TEST_F(MetadataWrite, SymbolicLinkStaysALink) {
  const fs::path target = CopyIn(dir, "exiftool/ExifTool.tif");
  const fs::path link = dir / "link.tif";
  fs::create_symlink(target.filename(), link);
  TTif tif;
  LoadTif(tif, link);
  ASSERT_TRUE(tif.SaveMetadata());
  EXPECT_TRUE(fs::is_symlink(link));
  EXPECT_NE(ReadFileBytes(target), ReadFileBytes(TestData("exiftool/ExifTool.tif")));
  EXPECT_EQ(fs::status(target).permissions() & fs::perms::all,
            fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read | fs::perms::others_read);
}

// After a save the cache holds nothing of the file, so the next load parses.
TEST_F(MetadataWrite, SaveDropsTheCacheEntries) {
  ClearMetadataCache();
  const fs::path file = CopyIn(dir, "exiftool/ExifTool.tif");
  TTif tif;
  LoadTif(tif, file, true);
  TTif limited;
  limited.FileName = file.string();
  limited.MaxTagDataSize = 512;
  limited.LoadMetadata(true, false);
  ASSERT_EQ(MetadataCacheCount(), 2);
  TTifTag* software = tif.IFDs->GetItem(0)->FindTag(305);
  ASSERT_NE(software, nullptr);
  ASSERT_TRUE(tif.SaveMetadata());
  EXPECT_EQ(MetadataCacheCount(), 0);
  TTif back;
  LoadTif(back, file, true);
  std::string text;
  back.GetTagText(305, tsBase, text);
  EXPECT_EQ(text, TTif::SoftwareText());
  EXPECT_EQ(MetadataCacheCount(), 1);
}

// The text written into tag 305 is a setting.
TEST_F(MetadataWrite, SoftwareTextIsASetting) {
  EXPECT_EQ(TTif::SoftwareText(), "https://www.trovisk.com");
  WriteStoreValue("Metadata", "SoftwareText", Variant(std::string("Studio X")));
  EXPECT_EQ(TTif::SoftwareText(), "Studio X");
  const fs::path file = CopyIn(dir, "exiftool/DNG.dng");
  TTif tif;
  LoadTif(tif, file);
  ASSERT_TRUE(tif.SaveMetadata());
  EXPECT_EQ(ValueOf(ExiftoolReading(file), "[IFD0]Software"), "Studio X");
  WriteStoreValue("Metadata", "SoftwareText", Variant(std::string("https://www.trovisk.com")));
}

// The original raw data of a DNG is not held by a normal load; a save reads
// it in full so it is written whole. Other files lose the tag.
TEST_F(MetadataWrite, OriginalRawDataOfDng) {
  std::vector<uint8_t> raw(3000);
  for (size_t i = 0; i < raw.size(); ++i) raw[i] = static_cast<uint8_t>(i * 13 + 1);
  auto addRaw = [&](TTif& tif) {
    TTifTag* tag = tif.IFDs->GetItem(0)->Tags.Add();
    tag->TagNumber = 50828;
    tag->DataFormat = tdfUndefined;
    tag->Data.Bytes() = raw;
    tag->Components = static_cast<int32_t>(raw.size());
  };
  const fs::path dng = CopyIn(dir, "exiftool/DNG.dng");
  {
    TTif full;
    full.FullDng = true;
    LoadTif(full, dng);
    addRaw(full);
    ASSERT_TRUE(full.SaveMetadata());
  }
  TTif tif;
  LoadTif(tif, dng);
  const TTifTag* placeholder = tif.FindTag(50828, tsAll);
  ASSERT_NE(placeholder, nullptr);
  ASSERT_EQ(placeholder->Data.Size(), 2);
  ASSERT_TRUE(tif.SaveMetadata());
  TTif check;
  check.FullDng = true;
  LoadTif(check, dng);
  const TTifTag* written = check.FindTag(50828, tsAll);
  ASSERT_NE(written, nullptr);
  EXPECT_EQ(written->Data.Bytes(), raw);
  const CommandResult r = RunCommand({"exiftool", "-b", "-OriginalRawFileData", dng.string()});
  EXPECT_EQ(r.output, std::string(raw.begin(), raw.end()));

  const fs::path nef = CopyIn(dir, "exiftool/Nikon.nef");
  TTif other;
  LoadTif(other, nef);
  addRaw(other);
  ASSERT_TRUE(other.SaveMetadata());
  EXPECT_EQ(other.FindTag(50828, tsAll), nullptr);
  TTif back;
  LoadTif(back, nef);
  EXPECT_EQ(back.FindTag(50828, tsAll), nullptr);
}
