// The image meta properties of an effect object: the detail it owns with the
// default IPTC tags, kept through a recipe file saved and loaded, an older
// recipe without one loaded with the default detail, and the step applied to
// copies of camera files on a real processor, read back by exiftool: the
// item's fields and the picture's XMP as the detail says, every other tag
// as it was, a detail that cannot be read changing no byte.
#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <filesystem>
#include <sstream>

#include "ImageDetailSupport.h"
#include "common/ExiftoolReading.h"
#include "model/uEffectProcessor.h"
#include "platform/Dialogs.h"
#include "common/TestSupport.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedImageDetail.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

class TRecipeTestModel : public TXOMModel {
  TROVISK_CLASS(TRecipeTestModel, TXOMModel)
public:
  TOwned<TEffectObjects> Steps;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    Steps = Make<TEffectObjects>("Steps", 0, this);
  }
  ~TRecipeTestModel() override { Steps.reset(); }
};
TROVISK_PUBLISHED(TRecipeTestModel, Published("Steps", &TRecipeTestModel::Steps))

namespace {

namespace fs = std::filesystem;

constexpr char kDetailGUID[] = "{0537F449-D84D-40F0-B0C2-9F56B0D34687}";
constexpr char kTagsGUID[] = "{465A967E-5ADB-45DA-9843-ABE6BC3F651E}";

TEST(EffectDetails, EveryEffectObjectOwnsADetailWithTheDefaultTags) {
  auto effect = Make<TEffectObject>();
  ASSERT_NE(effect->Properties, nullptr);
  EXPECT_EQ(effect->Properties->GUID, kDetailGUID);
  EXPECT_EQ(effect->Properties->IPTCTags->GUID, kTagsGUID);
  ASSERT_EQ(effect->Properties->IPTCTags->Count(), 32);
  EXPECT_EQ(effect->Properties->IPTCTags->GetItem(1)->IPTCTagName, "ObjectName");
  EXPECT_EQ(effect->Properties->ImageItem->GetFileName(), "");
  // Its place among the stored properties: after the redate settings.
  std::vector<std::string> names;
  for (const TPropInfo* p : effect->ClassType()->Properties()) names.push_back(p->Name);
  const auto redate = std::find(names.begin(), names.end(), "RedateSettings");
  ASSERT_NE(redate, names.end());
  ASSERT_NE(redate + 1, names.end());
  EXPECT_EQ(*(redate + 1), "Properties");
  EXPECT_EQ(*(redate + 2), "ZCSSettings");

  // A copy owns a detail of its own with the same values.
  effect->Properties->DetailName = "mine";
  effect->Properties->XMPStream.Data = "bytes";
  effect->Properties->IPTCTags->FindByName("City")->IPTCTagValue = "Oslo";
  auto copy = Make<TEffectObject>();
  copy->Assign(*effect);
  ASSERT_NE(copy->Properties.get(), effect->Properties.get());
  EXPECT_EQ(copy->Properties->DetailName, "mine");
  EXPECT_EQ(copy->Properties->XMPStream.Data, "bytes");
  ASSERT_EQ(copy->Properties->IPTCTags->Count(), 32);
  EXPECT_EQ(copy->Properties->IPTCTags->FindByName("City")->IPTCTagValue, "Oslo");
}

TEST(EffectDetails, RecipeFilesKeepTheDetailAndOlderOnesGetTheDefault) {
  test::ScopedHome home;
  test::TempDir dir;
  auto model = Make<TRecipeTestModel>();
  TEffectObject* step = model->Steps->Add();
  step->SetEffect(efIPTC);
  TImageDetail& detail = *step->Properties;
  detail.DetailName = "Harbour";
  detail.OnlyFilled = false;
  detail.ImageItem->SetImageName("Harbour at dawn");
  detail.ImageItem->UDF5 = "five";
  detail.XMP->Lines = {"<x:xmpmeta/>"};
  detail.XMPStream.Data = std::string("TPF0\0binary", 11);
  detail.IPTCTags->FindByName("Keywords")->IPTCTagValue = "sea";
  model->Steps->Add()->SetEffect(efSave);

  for (const bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const std::string file = (dir / (compressed ? "z.qeb" : "p.qeb")).string();
    model->SaveToFile(file, compressed);
    auto loaded = Make<TRecipeTestModel>();
    loaded->LoadFromFile(file, compressed);
    ASSERT_EQ(loaded->Steps->Count(), 2);
    const TImageDetail& back = *loaded->Steps->GetItem(0)->Properties;
    EXPECT_EQ(back.GUID, kDetailGUID);
    EXPECT_EQ(back.DetailName, "Harbour");
    EXPECT_FALSE(back.OnlyFilled);
    EXPECT_EQ(back.ImageItem->GetImageName(), "Harbour at dawn");
    EXPECT_EQ(back.ImageItem->UDF5, "five");
    EXPECT_EQ(back.XMP->Lines, detail.XMP->Lines);
    EXPECT_TRUE(back.XMPStream.Data == detail.XMPStream.Data);
    ASSERT_EQ(back.IPTCTags->Count(), 32) << "the stored tags, not the defaults on top";
    EXPECT_EQ(back.IPTCTags->GUID, kTagsGUID);
    EXPECT_EQ(back.IPTCTags->FindByName("Keywords")->IPTCTagValue, "sea");
    EXPECT_EQ(loaded->Steps->GetItem(1)->Properties->IPTCTags->Count(), 32);
  }

  // A recipe written before the detail existed: its "Properties" records,
  // with the values nested deeper below them, left out.
  std::istringstream text(ObjectBinaryToText(WriteComponentStream(*model)));
  std::string older, line;
  size_t skipBelow = std::string::npos;  // the indentation of the records left out
  while (std::getline(text, line)) {
    const size_t indent = std::min(line.find_first_not_of(' '), line.size());
    if (line.compare(indent, 11, "Properties.") == 0) {
      skipBelow = indent;
      continue;
    }
    if (skipBelow != std::string::npos && indent > skipBelow) continue;
    skipBelow = std::string::npos;
    older += line + "\n";
  }
  ASSERT_EQ(older.find("Properties"), std::string::npos) << older;
  auto loaded = Make<TRecipeTestModel>();
  ReadComponentStream(ObjectTextToBinary(older), *loaded);
  ASSERT_EQ(loaded->Steps->Count(), 2);
  const TImageDetail& fresh = *loaded->Steps->GetItem(0)->Properties;
  EXPECT_EQ(loaded->Steps->GetItem(0)->GetEffect(), efIPTC);
  EXPECT_EQ(fresh.GUID, kDetailGUID);
  EXPECT_EQ(fresh.DetailName, "");
  EXPECT_TRUE(fresh.OnlyFilled);
  EXPECT_EQ(fresh.XMPStream.Size(), 0u);
  EXPECT_EQ(fresh.IPTCTags->Count(), 32);
  EXPECT_EQ(fresh.IPTCTags->FindByName("Keywords")->IPTCTagValue, "");
}

// ---- the step on pictures ----

fs::path Picture(const std::string& TestFile, const fs::path& To) {
  fs::copy_file(test::TestData(TestFile), To);
  fs::permissions(To, fs::perms::owner_write, fs::perm_options::add);
  return To;
}

// The tags of exiftool's reading that differ between two readings.
std::set<std::string> Changed(const test::TExiftoolReading& Before, const test::TExiftoolReading& After) {
  std::set<std::string> changed;
  for (const auto& [key, tag] : Before)
    if (auto it = After.find(key); it == After.end() || it->second.Value != tag.Value) changed.insert(key);
  for (const auto& [key, tag] : After)
    if (!Before.count(key)) changed.insert(key);
  return changed;
}

std::string ValueOf(const test::TExiftoolReading& Reading, const std::string& Key) {
  const auto it = Reading.find(Key);
  return it == Reading.end() ? std::string("(none)") : it->second.Value;
}

TEST(EffectDetails, TheStepWritesTheDetailIntoThePicture) {
  test::StartedDetailUnits started;
  test::TempDir dir;
  const fs::path file = Picture("exiftool/ExifTool.jpg", dir / "O'Brien.jpg");
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-DateTimeOriginal=2019:07:04 10:11:12",
                              file.string()})
                .exitCode,
            0);
  const auto before = test::ReadWithExiftool({file})[file.string()];

  auto effect = Make<TEffectObject>();
  effect->SetEffect(efIPTC);
  TImageDetail& detail = *effect->Properties;
  detail.ImageItem->SetImageName("Harbour");
  detail.ImageItem->UDF3 = "three";
  detail.XMPStream.Data = test::PacketStream([](TXMP& p) {
    test::SetXMPValue(p, XMPNamespaceDC, "dc:title", "%FileName");
    test::SetXMPValue(p, XMPNamespaceDC, "dc:rights", "(c) %yyyy %user:Owner");
    test::SetXMPValue(p, XMPNamespacePhotoshop, "photoshop:City", "Bergen");
    test::SetXMPValue(p, XMPNamespaceTIFF, "tiff:Make", "technical values stay out");
  });
  auto item = Make<TImageItem>();
  item->SetFileName(file.string());
  item->UDF4 = "kept";
  const std::string guid = item->GUID;
  TEffectProcessor processor(nullptr, true);
  TStrings answers;
  answers.Lines = {"Owner:Ann O'Neil"};
  effect->Apply(item.get(), &processor, &answers);
  EXPECT_EQ(processor.UndoStepCount(), 0);
  EXPECT_EQ(item->GUID, guid);

  // The item: the detail's fields, then what the written packet maps (the
  // picture's headline names it).
  EXPECT_EQ(item->GetImageName(), "No headline");
  EXPECT_EQ(item->UDF1, "(c) 2019 Ann O'Neil") << "dc:rights";
  EXPECT_EQ(item->UDF2, "Phil Harvey") << "the picture's dc:creator";
  EXPECT_EQ(item->UDF3, "three");
  EXPECT_EQ(item->UDF4, "") << "all fields: an empty one clears";
  EXPECT_EQ(item->ImageDescription->Lines, std::vector<std::string>{"UTF-16 (big-endian) encoded XMP"});

  // The picture: the detail's values, the picture's others.
  const auto after = test::ReadWithExiftool({file})[file.string()];
  EXPECT_EQ(ValueOf(after, "XMP-dc:Title#1"), "\"O'Brien\"");
  EXPECT_EQ(ValueOf(after, "XMP-dc:Rights#1"), "\"(c) 2019 Ann O'Neil\"");
  EXPECT_EQ(ValueOf(after, "XMP-photoshop:City#1"), "\"Bergen\"");
  EXPECT_EQ(ValueOf(after, "XMP-dc:Creator#1"), ValueOf(before, "XMP-dc:Creator#1"));
  EXPECT_EQ(ValueOf(after, "XMP-tiff:Make#1"), "(none)");
  // Every other tag as it was, but for what any save of a packet with the
  // picture's Exif and IPTC rewrites: the packet's own marks and completion,
  // the values it gives the Exif and IPTC tags, the file's facts and offsets.
  const std::set<std::string> rewritten = {
      "XMP-dc:Title#1", "XMP-dc:Rights#1", "XMP-photoshop:City#1", "XMP-dc:Format#1", "XMP-exif:ISO#1",
      "XMP-rdf:About#1", "XMP-x:XMPToolkit#1", "XMP-xmp:CreatorTool#1", "IFD0:Copyright#1",
      "IFD0:ImageDescription#1", "IFD0:ModifyDate#1", "IFD0:Software#1", "IFD0:XPTitle#1", "ExifIFD:UserComment#1",
      "IPTC:OriginatingProgram#1", "IPTC:ProgramVersion#1", "File:CurrentIPTCDigest#1", "File:Comment#1",
      "File:Comment#2", "MPImage2:MPImageStart#1"};
  for (const std::string& key : Changed(before, after)) {
    const std::string group = test::ExiftoolGroup(key);
    if (rewritten.count(key) || group == "System" || group == "ExifTool" || group == "IFD1")
      continue;
    ADD_FAILURE() << "changed: " << key << " " << ValueOf(before, key) << " -> " << ValueOf(after, key);
  }
}

std::string Md5(const fs::path& File) {
  const test::CommandResult r = test::RunCommand({"md5sum", File.string()});
  EXPECT_EQ(r.exitCode, 0);
  return r.output.substr(0, 32);
}

// All fields: an empty detail clears the name, the description and the user
// fields, where the picture's packet names none of them.
TEST(EffectDetails, AnEmptyDetailClearsTheFields) {
  test::StartedDetailUnits started;
  test::TempDir dir;
  const fs::path file = Picture("exiftool/Canon.jpg", dir / "plain.jpg");
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-all=", "-Make=Canon", file.string()}).exitCode, 0);
  auto item = Make<TImageItem>();
  item->SetFileName(file.string());
  item->SetImageName("old name");
  item->ImageDescription->SetText("old\ndescription");
  for (std::string* udf : {&item->UDF1, &item->UDF2, &item->UDF3, &item->UDF4, &item->UDF5}) *udf = "old";
  auto effect = Make<TEffectObject>();
  effect->SetEffect(efIPTC);
  effect->Apply(item.get());
  EXPECT_EQ(item->GetImageName(), "plain.jpg") << "no name of its own";
  EXPECT_TRUE(item->ImageDescription->Lines.empty());
  for (const std::string* udf : {&item->UDF1, &item->UDF2, &item->UDF3, &item->UDF4, &item->UDF5}) EXPECT_EQ(*udf, "");
  // The picture's own tags stay.
  const auto reading = test::ReadWithExiftool({file})[file.string()];
  EXPECT_EQ(ValueOf(reading, "IFD0:Make#1"), "\"Canon\"");

  // Only filled fields (as the batch applies them): the empty ones leave the item's.
  item->UDF2 = "kept";
  effect->Properties->ImageItem->UDF1 = "new";
  effect->Properties->ImageItem->UDF3 = "  ";
  TEffectProcessor processor;
  processor.ApplyImageDetails(item.get(), effect->Properties.get(), true, nullptr, true, nullptr, nullptr);
  EXPECT_EQ(item->UDF1, "new");
  EXPECT_EQ(item->UDF2, "kept");
  EXPECT_EQ(item->UDF3, "");
}

// A detail whose packet reads as none changes no byte of the picture; asked
// for lines, the step writes nothing either.
TEST(EffectDetails, BadPacketsAndLinesOnlyLeaveThePictureAsItWas) {
  test::StartedDetailUnits started;
  test::TempDir dir;
  const fs::path file = Picture("exiftool/ExifTool.jpg", dir / "a.jpg");
  const std::string md5 = Md5(file);
  auto effect = Make<TEffectObject>();
  effect->SetEffect(efIPTC);
  effect->Properties->DetailName = "Harbour";
  effect->Properties->XMPStream.Data = "TPF0 not a packet";
  auto item = Make<TImageItem>();
  item->SetFileName(file.string());
  try {
    effect->Apply(item.get());
    ADD_FAILURE() << "accepted";
  } catch (const EImageDetailError& e) {
    EXPECT_NE(std::string(e.what()).find("\"Harbour\""), std::string::npos) << e.what();
  }
  EXPECT_EQ(Md5(file), md5);
  EXPECT_FALSE(fs::exists(dir / "a.xmp"));

  effect->Properties->XMPStream.Data = test::PacketStream(
      [](TXMP& p) { test::SetXMPValue(p, XMPNamespaceDC, "dc:title", "%FileName"); });
  TStrings lines;
  lines.Lines = {"stale"};
  TEffectProcessor processor;
  processor.ApplyImageDetails(item.get(), effect->Properties.get(), false, &lines, true, nullptr, nullptr);
  EXPECT_EQ(Md5(file), md5);
  TXMP merged(false);
  ASSERT_FALSE(lines.Lines.empty());
  EXPECT_NE(lines.Lines.front(), "stale");
  merged.LoadFromStrings(lines.Lines, "");
  Variant title, creator;
  merged.GetPropertyValue(XMPNamespaceDC, "dc:title", title);
  merged.GetPropertyValue(XMPNamespaceDC, "dc:creator", creator);
  EXPECT_EQ(title.AsString(), "a");
  EXPECT_EQ(creator.AsString(), "Phil Harvey") << "the picture's packet, merged";
}

// A packet that cannot be written is an error, not a step done: here the
// picture's folder went away (a card taken out) after its item was made.
TEST(EffectDetails, AnUnwritablePacketIsAnError) {
  test::StartedDetailUnits started;
  test::TempDir dir;
  fs::create_directories(dir / "card");
  const fs::path file = Picture("exiftool/ExifTool.jpg", dir / "card" / "gone.jpg");
  auto item = Make<TImageItem>();
  item->SetFileName(file.string());
  fs::remove_all(dir / "card");
  auto effect = Make<TEffectObject>();
  effect->SetEffect(efIPTC);
  effect->Properties->XMPStream.Data = test::PacketStream(
      [](TXMP& p) { test::SetXMPValue(p, XMPNamespaceDC, "dc:title", "%FileName"); });
  try {
    effect->Apply(item.get());
    ADD_FAILURE() << "reported as done";
  } catch (const EXMPError& e) {
    EXPECT_EQ(std::string(e.what()), "The XMP of " + file.string() + " could not be written.");
  }
  EXPECT_TRUE(fs::is_empty(dir.path()));
}

}  // namespace
}  // namespace trovisk
