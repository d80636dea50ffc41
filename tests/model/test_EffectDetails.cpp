// The image meta properties of an effect object: the detail it owns with the
// default IPTC tags, kept through a recipe file saved and loaded, and an older
// recipe without one loaded with the default detail.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <sstream>

#include "ModelTestSupport.h"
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

}  // namespace
}  // namespace trovisk
