// What a save carries of its source's XMP packet: the packet of every
// picture of the shared test pictures that has one, and a RAW file's ".xmp"
// sidecar, reaches the saved JPEG and TIFF files as exiftool reads it, but
// for what embedding a packet changes on purpose; it is written once, another
// program's extended XMP stays with it, a target size leaves room for it, a
// failed write of it leaves no half file, and the source stays byte for byte
// as it was.

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <set>
#include <string>
#include <vector>

#include "common/ExiftoolReading.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"
#include "macro/uMacroParser.h"
#include "metadata/uztTif.h"
#include "model/ModelTestSupport.h"
#include "model/SavePictureSupport.h"
#include "model/uWallSchedImageItem.h"
#include "platform/AppPaths.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::TExiftoolReading;

// The units the program starts, in its order, under a home and a program
// folder of their own.
struct XMPSaveUnits {
  test::ScopedHome home;
  test::TempDir program;
  XMPSaveUnits() {
    test::GuiApp();
    SetProgramFolder(program.path().string());
    StartPublicUnit();
    InitMacroRegistries();
    InitXMPUnit();
    InitModelUnit();
  }
  ~XMPSaveUnits() {
    DoneModelUnit();
    DoneXMPUnit();
    DoneMacroRegistries();
    EndPublicUnit();
    SetProgramFolder("");
  }
};

bool Begins(const std::string& Text, const std::string& Prefix) { return Text.rfind(Prefix, 0) == 0; }

// A file's picture, its longest side at most Longest pixels; a file whose
// picture this suite does not decode (a RAW file) lends a grey one.
std::unique_ptr<TJpegGraphic> PictureOf(const fs::path& File, int Longest = 1600) {
  return test::SavePicture(File, Longest, 640, 480, 72);
}

bool IsXMPKey(const std::string& Key) { return Begins(Key, "XMP-"); }

// Picture gets (by exiftool) an XMP description of Size bytes of words that
// differ, so that it does not pack small; true when written.
bool GiveDescription(const fs::path& Picture, const std::string& Word, size_t Size) {
  std::string description;
  for (int i = 0; description.size() < Size; ++i) description += Word + std::to_string(i * 7919 % 100003) + " ";
  const fs::path text = Picture.parent_path() / "description.txt";
  test::WriteFileBytes(text, description);
  const std::string from = "-XMP-dc:Description<=" + text.string();
  const bool written =
      test::RunCommand({"exiftool", "-q", "-overwrite_original", from, Picture.string()}).exitCode == 0;
  fs::remove(text);
  return written;
}

// The name of a key without its count ("XMP-dc:Subject").
std::string Plain(const std::string& Key) { return Key.substr(0, Key.rfind('#')); }

// Every difference of the target's XMP from the source's, but for what
// writing a packet changes on purpose: the writer names itself instead of
// the source's toolkit and describes the picture as rdf:about "" (where old
// writers put an identifier of their own), drops the digests of the source's
// Exif and its binary Exif values, and names itself as the creator tool
// where the packet named none; an embedded packet's dc:format names the
// target's kind (Mime), a sidecar's (no Mime) stays.
// The packet's sizes are those of the picture written (Width x Height), the rest the source's.
std::vector<std::string> XMPDifferences(const TExiftoolReading& Source, const TExiftoolReading& Target,
                                        const std::string& Mime, int Width = 0, int Height = 0) {
  static const std::set<std::string> dropped = {"XMP-x:XMPToolkit",
                                                "XMP-rdf:About",
                                                "XMP-exif:NativeDigest",
                                                "XMP-tiff:NativeDigest",
                                                "XMP-exif:ComponentsConfiguration",
                                                "XMP-exif:SpatialFrequencyResponse",
                                                "XMP-exif:CFAPattern"};
  std::vector<std::string> differences;
  for (const auto& [key, tag] : Source) {
    if (!IsXMPKey(key) || dropped.count(Plain(key))) continue;
    const auto it = Target.find(key);
    const std::string plain = Plain(key);
    const bool width = plain == "XMP-exif:ExifImageWidth" || plain == "XMP-tiff:ImageWidth";
    const bool height = plain == "XMP-exif:ExifImageHeight" || plain == "XMP-tiff:ImageHeight";
    if (Width > 0 && (width || height)) {
      const std::string size = std::to_string(width ? Width : Height);
      if (it == Target.end() || it->second.Value != size)
        differences.push_back(key + " is " + (it == Target.end() ? "lost" : it->second.Value) + ", not " + size);
    } else if (Plain(key) == "XMP-dc:Format" && !Mime.empty()) {
      if (it == Target.end() || it->second.Value != "\"" + Mime + "\"") differences.push_back(key + " is no " + Mime);
    } else if (it == Target.end()) {
      differences.push_back(key + " lost (was " + tag.Value.substr(0, 100) + ")");
    } else if (it->second.Value != tag.Value) {
      differences.push_back(key + " is " + it->second.Value.substr(0, 100) + ", was " + tag.Value.substr(0, 100));
    }
  }
  for (const auto& [key, tag] : Target) {
    if (!IsXMPKey(key) || Source.count(key)) continue;
    if (Plain(key) == "XMP-dc:Format" && tag.Value == "\"" + Mime + "\"") continue;
    if (Plain(key) == "XMP-xmp:CreatorTool" && Begins(tag.Value, "\"Zelto V3 - Personal Image Manager (")) continue;
    // A repeated tag counts as written twice.
    differences.push_back(key + " added (" + tag.Value.substr(0, 100) + ")");
  }
  return differences;
}

// The APP1 segments of a JPEG file whose payload begins with Identifier.
std::vector<std::string> Segments(const fs::path& File, const std::string& Identifier) {
  const std::string bytes = test::ReadFileBytes(File);
  std::vector<std::string> found;
  size_t at = 2;
  while (at + 4 <= bytes.size() && static_cast<uint8_t>(bytes[at]) == 0xFF) {
    const auto marker = static_cast<uint8_t>(bytes[at + 1]);
    if (marker == 0xDA || marker == 0xD9) break;
    const size_t length = static_cast<uint8_t>(bytes[at + 2]) << 8 | static_cast<uint8_t>(bytes[at + 3]);
    const std::string payload = bytes.substr(at + 4, length - 2);
    if (marker == 0xE1 && Begins(payload, Identifier)) found.push_back(payload);
    at += 2 + length;
  }
  return found;
}
const std::string kXMPIdentifier("http://ns.adobe.com/xap/1.0/\0", 29);
const std::string kExtensionIdentifier("http://ns.adobe.com/xmp/extension/\0", 35);

std::vector<std::string> Entries(const fs::path& Dir) {
  std::vector<std::string> names;
  for (const auto& e : fs::directory_iterator(Dir)) names.push_back(e.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

fs::path Writable(const fs::path& From, const fs::path& To) {
  fs::copy_file(From, To, fs::copy_options::overwrite_existing);
  fs::permissions(To, fs::perms::owner_read | fs::perms::owner_write);
  return To;
}

class ImageItemSaveXMP : public ::testing::Test {
protected:
  XMPSaveUnits units;
  test::TempDir dir;
};

}  // namespace

TEST_F(ImageItemSaveXMP, EveryPacketReachesTheSavedFile) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  std::vector<fs::path> candidates;
  for (const auto& entry : fs::recursive_directory_iterator(test::TestData()))
    if (entry.is_regular_file()) {
      const std::string ext = LowerFileExtension(entry.path().string());
      if (ext == ".jpg" || ext == ".jpeg" || ext == ".tif" || ext == ".tiff" || ext == ".dng" || ext == ".psd")
        candidates.push_back(entry.path());
    }
  std::sort(candidates.begin(), candidates.end());
  const auto readings = test::ReadWithExiftool(candidates);
  std::vector<fs::path> sources;
  for (const fs::path& f : candidates)
    if (readings.count(f.string()) &&
        std::any_of(readings.at(f.string()).begin(), readings.at(f.string()).end(),
                    [](const auto& kv) { return IsXMPKey(kv.first) && Plain(kv.first) != "XMP-x:XMPToolkit"; }))
      sources.push_back(f);
  // The files the sweep of the main road found losing their packet are among them.
  for (const char* name : {"exif-samples/invalid/image00971.jpg", "exif-samples/invalid/image02206.jpg",
                           "exif-samples/orientation/landscape_1.jpg", "exif-samples/orientation/portrait_1.jpg",
                           "exiftool/DNG.dng", "exiftool/Photoshop.psd"})
    ASSERT_TRUE(std::count(sources.begin(), sources.end(), test::TestData(name))) << name;
  ASSERT_GE(sources.size(), 20u);

  // Each saved as the window saves (a JPEG of at most 300 KB), as the batch
  // saves (an item saved from its source), and as a TIFF.
  struct TSaved {
    fs::path Source, Written;
    const char* Mime;
    uint32_t Target;
    std::string Error;
    int Width = 0, Height = 0;
  };
  std::vector<TSaved> saves;
  std::vector<fs::path> written;
  for (const fs::path& source : sources) {
    const std::string before = test::ReadFileBytes(source);
    const auto picture = PictureOf(source);
    const std::string stem = std::to_string(saves.size()) + "_" + source.stem().string();
    for (int way = 0; way < 3; ++way) {
      TSaved save{source, dir / (stem + (way == 2 ? ".tif" : way == 1 ? "_item.jpg" : ".jpg")),
                  way == 2 ? "image/tiff" : "image/jpeg", way == 2 ? 0u : 300u * 1024u, {}, picture->Width(),
                  picture->Height()};
      try {
        TImageItem item;
        bool saved;
        if (way == 1) {
          item.SetFileName(save.Written.string());
          auto copy = std::make_unique<TJpegGraphic>();
          copy->Assign(picture.get());
          item.SetPicture(std::move(copy));
          saved = item.SaveImageAs(source.string(), "", -1, save.Target, true, true, false, tcLZW);
        } else {
          saved = item.SaveGraphicToFile(*picture, source.string(), save.Written.string(), true, true, -1,
                                         save.Target, 3, false, tcLZW);
        }
        if (!saved) save.Error = "not saved";
      } catch (const std::exception& e) {
        save.Error = e.what();
      }
      if (save.Error.empty()) written.push_back(save.Written);
      saves.push_back(save);
    }
    EXPECT_EQ(test::ReadFileBytes(source), before) << source << " was touched";
  }
  const auto results = test::ReadWithExiftool(written);
  for (const TSaved& save : saves) {
    SCOPED_TRACE(save.Source.lexically_relative(test::TestData()).string() + " as " + save.Written.filename().string());
    ASSERT_TRUE(save.Error.empty()) << save.Error;
    ASSERT_TRUE(results.count(save.Written.string()));
    for (const std::string& d : XMPDifferences(readings.at(save.Source.string()), results.at(save.Written.string()),
                                               save.Mime, save.Width, save.Height))
      ADD_FAILURE() << d;
    if (save.Target > 0) {
      EXPECT_LE(fs::file_size(save.Written), save.Target);
      EXPECT_EQ(Segments(save.Written, kXMPIdentifier).size(), 1u) << "one XMP segment";
    }
  }
  // Nothing beside the files saved: no sidecar, no temporary file.
  EXPECT_EQ(Entries(dir.path()).size(), saves.size());
}

TEST_F(ImageItemSaveXMP, ARawFilesSidecarReachesTheJpeg) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  const fs::path raw = Writable(test::TestData("exiftool/Nikon.nef"), dir / "raw.nef");
  const fs::path sidecar = Writable(test::TestData("exiftool/XMP.xmp"), dir / "raw.xmp");
  const std::string rawBefore = test::ReadFileBytes(raw), sidecarBefore = test::ReadFileBytes(sidecar);
  const auto picture = PictureOf(raw);
  const fs::path target = dir / "out.jpg";
  TImageItem item;
  ASSERT_TRUE(item.SaveGraphicToFile(*picture, raw.string(), target.string(), true, true, -1, 300 * 1024, 3, false,
                                     tcLZW));
  const auto readings = test::ReadWithExiftool({sidecar, target, raw});
  for (const std::string& d : XMPDifferences(readings.at(sidecar.string()), readings.at(target.string()), "image/jpeg",
                                               picture->Width(), picture->Height()))
    ADD_FAILURE() << d;
  // The camera's Exif travels beside it.
  EXPECT_EQ(readings.at(target.string()).at("IFD0:Model#1").Value, readings.at(raw.string()).at("IFD0:Model#1").Value);
  EXPECT_EQ(Segments(target, kXMPIdentifier).size(), 1u);
  EXPECT_EQ(test::ReadFileBytes(raw), rawBefore);
  EXPECT_EQ(test::ReadFileBytes(sidecar), sidecarBefore);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"out.jpg", "raw.nef", "raw.xmp"}));
}

TEST_F(ImageItemSaveXMP, AnotherProgramsExtendedXMPStaysWithThePacket) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  // exiftool moves what one segment cannot hold into extended XMP.
  const fs::path source = Writable(test::TestData("exif-samples/gps/DSCN0010.jpg"), dir / "extended.jpg");
  ASSERT_TRUE(GiveDescription(source, "harbour", 80000));
  const std::vector<std::string> extension = Segments(source, kExtensionIdentifier);
  ASSERT_GE(extension.size(), 2u) << "exiftool wrote extended XMP";
  const std::string before = test::ReadFileBytes(source);

  const fs::path target = dir / "saved.jpg";
  TImageItem item;
  const auto picture = PictureOf(source);
  ASSERT_TRUE(item.SaveGraphicToFile(*picture, source.string(), target.string(), true, true, -1, 300 * 1024, 3, false,
                                     tcLZW));
  const auto readings = test::ReadWithExiftool({source, target});
  ASSERT_TRUE(readings.at(target.string()).count("XMP-dc:Description#1"));
  for (const std::string& d : XMPDifferences(readings.at(source.string()), readings.at(target.string()), "image/jpeg",
                                             picture->Width(), picture->Height()))
    ADD_FAILURE() << d;
  EXPECT_EQ(Segments(target, kXMPIdentifier).size(), 1u);
  EXPECT_EQ(Segments(target, kExtensionIdentifier), extension) << "the extension as it was";
  EXPECT_LE(fs::file_size(target), 300u * 1024u);
  EXPECT_EQ(test::ReadFileBytes(source), before);
}

TEST_F(ImageItemSaveXMP, TheTargetSizeLeavesRoomForThePacket) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  // A photograph with a packet near the most one segment holds.
  const fs::path source = Writable(test::TestData("exif-samples/large/phone_4032x3024.jpg"), dir / "phone.jpg");
  ASSERT_TRUE(GiveDescription(source, "quay", 60000));
  ASSERT_GT(Segments(source, kXMPIdentifier).front().size(), 60000u);
  ASSERT_TRUE(Segments(source, kExtensionIdentifier).empty());
  const auto picture = PictureOf(source);
  constexpr uint32_t kTarget = 300 * 1024;
  for (const char* name : {"window.jpg", "item.jpg"}) {
    SCOPED_TRACE(name);
    const fs::path target = dir / name;
    TImageItem item;
    if (std::string(name) == "window.jpg") {
      ASSERT_TRUE(item.SaveGraphicToFile(*picture, source.string(), target.string(), true, true, -1, kTarget, 3, false,
                                         tcLZW));
    } else {
      item.SetFileName(target.string());
      auto copy = std::make_unique<TJpegGraphic>();
      copy->Assign(picture.get());
      item.SetPicture(std::move(copy));
      ASSERT_TRUE(item.SaveImageAs(source.string(), "", -1, kTarget, true, true, false, tcLZW));
    }
    EXPECT_LE(fs::file_size(target), kTarget);
    const auto readings = test::ReadWithExiftool({source, target});
    EXPECT_EQ(readings.at(target.string()).at("XMP-dc:Description#1").Value,
              readings.at(source.string()).at("XMP-dc:Description#1").Value);
    EXPECT_EQ(readings.at(target.string()).at("IFD0:Model#1").Value,
              readings.at(source.string()).at("IFD0:Model#1").Value);
    EXPECT_EQ(Segments(target, kXMPIdentifier).size(), 1u);
  }
}

TEST_F(ImageItemSaveXMP, AFailedPacketWriteLeavesNoHalfFile) {
  // A packet whose write breaks off half done.
  class TBrokenPacket : public TSaveXMPPacket {
  public:
    bool HasProperties() const override { return true; }
    uint32_t EmbeddedSize(const std::string&) override { return 1000; }
    void Save(const std::string& XMPFileName, const std::string&) override {
      std::ofstream(XMPFileName, std::ios::binary | std::ios::trunc) << "half a packet";
      throw std::runtime_error("the disk is full");
    }
  };
  SetSaveXMPSource([](const TImageItem&, const TTif&, bool) { return std::make_unique<TBrokenPacket>(); });
  struct Restore {
    ~Restore() { SetSaveXMPSource(FileSaveXMPSource()); }
  } restore;
  const fs::path source = test::TestData("exif-samples/gps/DSCN0010.jpg");
  const auto picture = PictureOf(source, 640);
  for (const char* name : {"old.jpg", "old.tif"}) {
    SCOPED_TRACE(name);
    const fs::path target = dir / name;
    test::WriteFileBytes(target, "the user's old picture");
    TImageItem item;
    // The picture is saved with its Exif but without the packet, the old
    // file replaced whole.
    ASSERT_TRUE(item.SaveGraphicToFile(*picture, source.string(), target.string(), true, true, -1, 100 * 1024, 3,
                                       false, tcLZW));
    EXPECT_EQ(test::RunCommand({"identify", "-format", "%wx%h", target.string() + "[0]"}).output, "640x480");
    const auto reading = test::ReadWithExiftool({target}).at(target.string());
    EXPECT_TRUE(reading.count("IFD0:Model#1"));
    EXPECT_FALSE(std::any_of(reading.begin(), reading.end(), [](const auto& kv) { return IsXMPKey(kv.first); }));
    if (std::string(name) == "old.jpg") {
      EXPECT_LE(fs::file_size(target), 100u * 1024u);
    }
    EXPECT_EQ(Entries(dir.path()), std::vector<std::string>{name}) << "nothing left behind";
    fs::remove(target);
  }
}

TEST_F(ImageItemSaveXMP, APacketTooLargeForAJpegCostsThePacketOnly) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  // A TIFF's packet may be larger than one JPEG segment holds.
  const fs::path source = Writable(test::TestData("exiftool/ExifTool.tif"), dir / "big.tif");
  ASSERT_TRUE(GiveDescription(source, "fjord", 90000));
  const auto picture = PictureOf(source, 640);
  const fs::path target = dir / "big.jpg";
  TImageItem item;
  ASSERT_TRUE(
      item.SaveGraphicToFile(*picture, source.string(), target.string(), true, true, -1, 300 * 1024, 3, false, tcLZW));
  const auto readings = test::ReadWithExiftool({source, target});
  const auto& read = readings.at(target.string());
  ASSERT_TRUE(read.count("IFD0:Model#1"));
  EXPECT_EQ(read.at("IFD0:Model#1").Value, readings.at(source.string()).at("IFD0:Model#1").Value);
  EXPECT_LE(fs::file_size(target), 300u * 1024u);
  EXPECT_EQ(Entries(dir.path()), (std::vector<std::string>{"big.jpg", "big.tif"})) << "nothing left behind";
}

TEST_F(ImageItemSaveXMP, APacketMadeFromTheExifGoesWhereTheExifGoes) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  // A camera file without XMP: its packet is made from its Exif.
  const fs::path source = test::TestData("exiftool/Canon.jpg");
  const auto picture = PictureOf(source, 640);
  const fs::path kept = dir / "kept.jpg", withoutExif = dir / "no_exif.jpg";
  TImageItem item;
  ASSERT_TRUE(item.SaveGraphicToFile(*picture, source.string(), kept.string(), true, true, -1, 0, 3, false, tcLZW));
  ASSERT_TRUE(
      item.SaveGraphicToFile(*picture, source.string(), withoutExif.string(), false, true, -1, 0, 3, false, tcLZW));
  const auto readings = test::ReadWithExiftool({source, kept, withoutExif});
  const TExiftoolReading& camera = readings.at(source.string());
  ASSERT_FALSE(std::any_of(camera.begin(), camera.end(), [](const auto& kv) { return IsXMPKey(kv.first); }));
  EXPECT_EQ(readings.at(kept.string()).at("XMP-tiff:Model#1").Value, camera.at("IFD0:Model#1").Value);
  EXPECT_EQ(Segments(kept, kXMPIdentifier).size(), 1u);
  for (const auto& [key, tag] : readings.at(withoutExif.string()))
    EXPECT_FALSE(Begins(key, "XMP-tiff") || Begins(key, "XMP-exif") || Begins(key, "XMP-aux") ||
                 Begins(key, "ExifIFD") || Begins(key, "MakerNotes") || Begins(key, "Canon"))
        << key << " = " << tag.Value;
}

TEST_F(ImageItemSaveXMP, ThePacketDescribesThePictureWrittenAndHoldsNoEmptyValues) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  // A packet with the camera's sizes; Exif with an empty copyright, or an
  // empty artist and copyright and user comment of its own (the packet is
  // made from the Exif); a camera without a user comment.
  const std::vector<fs::path> sources = {test::TestData("exif-samples/camera/Nikon_D70.jpg"),
                                         test::TestData("exif-samples/camera/Fujifilm_FinePix_E500.jpg"),
                                         test::TestData("exif-samples/large/phone_4032x3024.jpg"),
                                         test::TestData("exif-samples/large/iphone_hdr_NO.jpg")};
  std::vector<fs::path> files = sources;
  std::vector<std::pair<int, int>> sizes;
  for (const fs::path& source : sources) {
    const auto picture = PictureOf(source, 800);
    sizes.emplace_back(picture->Width(), picture->Height());
    files.push_back(dir / ("saved_" + source.filename().string()));
    TImageItem item;
    ASSERT_TRUE(item.SaveGraphicToFile(*picture, source.string(), files.back().string(), true, true, -1, 200 * 1024,
                                       3, false, tcLZW));
  }
  const auto readings = test::ReadWithExiftool(files);
  for (size_t i = 0; i < sources.size(); ++i) {
    SCOPED_TRACE(sources[i].filename().string());
    const TExiftoolReading& before = readings.at(sources[i].string());
    const TExiftoolReading& after = readings.at(files[sources.size() + i].string());
    for (const auto& [key, tag] : after) {
      // An empty value only where the source held it.
      if (IsXMPKey(key) && tag.Value == "\"\"")
        EXPECT_TRUE(before.count(key) && before.at(key).Value == tag.Value) << key << " is empty";
      const std::string plain = Plain(key);
      if (plain == "XMP-exif:ExifImageWidth" || plain == "XMP-tiff:ImageWidth")
        EXPECT_EQ(tag.Value, std::to_string(sizes[i].first)) << key;
      if (plain == "XMP-exif:ExifImageHeight" || plain == "XMP-tiff:ImageHeight")
        EXPECT_EQ(tag.Value, std::to_string(sizes[i].second)) << key;
      if (plain == "XMP-tiff:Orientation") EXPECT_EQ(tag.Value, after.at("IFD0:Orientation#1").Value);
    }
    EXPECT_EQ(after.count("ExifIFD:UserComment#1"), before.count("ExifIFD:UserComment#1"));
  }
  const TExiftoolReading& nikon = readings.at(files[4].string());
  ASSERT_TRUE(nikon.count("XMP-tiff:ImageWidth#1"));
  EXPECT_EQ(nikon.at("XMP-tiff:ImageWidth#1").Value, std::to_string(sizes[0].first));
  for (const fs::path& saved : {files[5], files[6]}) {
    const TExiftoolReading& made = readings.at(saved.string());
    ASSERT_TRUE(made.count("XMP-tiff:Model#1")) << saved << ": a packet made from the Exif";
    for (const char* key : {"XMP-dc:Rights#1", "XMP-dc:Creator#1", "XMP-tiff:Artist#1", "XMP-tiff:Copyright#1"})
      EXPECT_FALSE(made.count(key)) << saved << ": " << key << " from an empty value";
  }
}

TEST_F(ImageItemSaveXMP, AKindThatEmbedsNoPacketGetsASidecar) {
  ASSERT_TRUE(test::HaveTool("exiftool"));
  const fs::path source = test::TestData("exif-samples/xmp/BlueSquare.jpg");
  const fs::path target = dir / "square.png";
  TImageItem item;
  ASSERT_TRUE(
      item.SaveGraphicToFile(*PictureOf(source), source.string(), target.string(), true, true, -1, 0, 3, false, tcLZW));
  ASSERT_EQ(Entries(dir.path()), (std::vector<std::string>{"square.png", "square.xmp"}));
  const auto readings = test::ReadWithExiftool({source, dir / "square.xmp"});
  for (const std::string& d :
       XMPDifferences(readings.at(source.string()), readings.at((dir / "square.xmp").string()), ""))
    ADD_FAILURE() << d;
}

}  // namespace trovisk
