// A frame design's captions: drawn as they stand without an image item, with
// their macros expanded for a camera file's item; and the frame, caption and
// watermark effect kinds, one undo step each; the designs shipped with the
// program.
#include <gtest/gtest.h>

#include <QImage>

#include "CaptionTestSupport.h"
#include "model/uCaptions.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {
namespace {

// The units are a fixture member, so they are set up before each test body runs and torn down
// after it, and no state passes from one test to the next.
class FrameDesignCaptions : public ::testing::Test {
protected:
  test::CaptionUnits units;
};

// Lets the design draw Photo into a separate bitmap, with Item as the source of macro values, or
// none when it is null. The result is converted to RGB32 because QImage's comparison also fails
// when two pictures differ only in their format.
QImage Drawn(TFrameDesign& Design, const QImage& Photo, TImageItem* Item) {
  auto source = test::FromImage(Photo);
  TBitmap bitmap;
  Design.ApplyToImage(source.get(), bitmap, Item, nullptr);
  return bitmap.Handle().convertToFormat(QImage::Format_RGB32);
}

// Builds the expected picture without a design: a copy of the caption gets Text literally and
// renders itself on a fresh photo. The text is set after Assign, which would otherwise put the
// caption's own text back, and the design's caption keeps its mask.
QImage Captioned(const TImageCaption& Caption, const std::string& Text, const QImage& Photo) {
  TOwned<TImageCaption> made = Make<TImageCaption>();
  made->Assign(Caption);
  made->CaptionText->SetText(Text);
  auto want = test::FromImage(Photo);
  made->Render(want.get());
  return test::ToQImage(*want);
}

TEST_F(FrameDesignCaptions, UnexpandedWithoutAnItemExpandedWithOne) {
  const QImage photo = test::PhotoCrop();
  const std::string mask = "\xC2\xA9 %yyyy %exif:Model";
  TOwned<TFrameDesign> design = Make<TFrameDesign>();
  TImageCaption* caption = design->Captions->Add();
  caption->CaptionText->SetText(mask);
  caption->CaptionsPosition = olLowerLeft;
  caption->CaptionsFont->SetSize(14);

  EXPECT_TRUE(Drawn(*design, photo, nullptr) == Captioned(*caption, mask, photo));

  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName(test::TestData("exif-samples/camera/Canon_40D.jpg").string());
  std::string expanded;
  item->BuildNewName(mask, nullptr, nullptr, nullptr, nullptr, expanded, false);
  // An assertion, because with an unexpanded text the two picture comparisons further down would
  // contradict each other and say nothing about the drawing.
  ASSERT_NE(expanded, mask);
  EXPECT_NE(expanded.find("Canon EOS 40D"), std::string::npos) << expanded;
  const QImage withItem = Drawn(*design, photo, item.get());
  EXPECT_TRUE(withItem == Captioned(*caption, expanded, photo));
  EXPECT_FALSE(withItem == Captioned(*caption, mask, photo));
  // The item's own picture is not touched.
  EXPECT_TRUE(item->GetPicture() == nullptr || item->GetPicture()->IsEmpty());
}

TEST_F(FrameDesignCaptions, FrameCaptionAndWatermarkStepsRecordOneUndoStepEach) {
  const QImage photo = test::PhotoCrop();
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetPicture(test::FromImage(photo));
  TEffectProcessor processor(nullptr, true);

  TOwned<TEffectObject> effect = Make<TEffectObject>();
  const char* guid = "{BA41E34B-FCE8-4F9A-A8DA-D1A8149F2266}";
  // The design, its framers and its captions must all carry the same identifier as soon as the
  // effect is made.
  EXPECT_EQ(effect->EffectFrameDesign->GUID, guid);
  EXPECT_EQ(effect->EffectFrameDesign->Framers->GUID, guid);
  EXPECT_EQ(effect->EffectFrameDesign->Captions->GUID, guid);
  TFramer* layer = effect->EffectFrameDesign->AddFramer();
  layer->FrameSize = 5;
  layer->FrameUnit = fuPixels;
  TImageCaption* caption = effect->EffectFrameDesign->Captions->Add();
  caption->CaptionText->SetText("Trovisk");
  TImageWatermark* watermark = effect->EffectFrameDesign->Watermarks->Add();
  // The watermark holds the image file's encoded bytes, and the extension set next to them names
  // their format.
  watermark->Resource->Data = test::ReadFileBytes(test::TestData("exif-samples/camera/Canon_40D.jpg"));
  watermark->Resource->Extension = ".jpg";
  watermark->RelativeSizes = true;

  struct Step {
    TEffect Kind;
    const char* Caption;
  } steps[] = {{efFrame, "Frame"}, {efCaption, "Caption Titles"}, {efWatermark, "Watermarks"}};
  QImage before = photo;
  for (const Step& s : steps) {
    SCOPED_TRACE(s.Caption);
    // One effect object carries frame, caption and watermark together; only the kind set here
    // changes between the rounds.
    effect->SetEffect(s.Kind);
    const int count = processor.UndoStepCount();
    effect->Apply(item.get(), &processor);
    ASSERT_EQ(processor.UndoStepCount(), count + 1);
    // The count taken before Apply is also the index of the step that Apply adds: with 0 steps
    // before, the new one is step 0.
    EXPECT_EQ(processor.UndoStep(count)->GetImageName(), s.Caption);
    const QImage after = test::ToQImage(*item->GetPicture());
    EXPECT_FALSE(after == before);
    // Each round is compared with the result of the round before, not with the photo, so a step
    // that draws nothing is noticed even after the frame has changed the picture.
    before = after;
  }
  // Framed back to the picture's width: 330 x 250 by the longer side.
  EXPECT_EQ(item->GetPicture()->Width(), 320);
  // 5 pixels on each side make 320 x 240 into 330 x 250, and bringing the width back to 320 gives
  // 250 x 320 / 330 = 242.4, so 242.
  EXPECT_EQ(item->GetPicture()->Height(), 242);
  processor.Undo(item.get());
  // One undo takes back the watermark alone. Had the frame gone too, the height would be 240
  // again.
  EXPECT_EQ(item->GetPicture()->Height(), 242);
}

TEST_F(FrameDesignCaptions, TheShippedDesigns) {
  const std::string file = (test::BinaryDir() / "share/trovisk/Trovisk.qebfrm").string();
  const std::string stored = test::ReadFileBytes(file);
  // Asserted first, so that reading the first byte below stays within the data.
  ASSERT_GT(stored.size(), 2u);
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), 0x78);
  TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
  model->LoadFromFile(file, true);
  // Written by our writer from the text kept with the sources. Compared as
  // text: a schedule's end moment is the end of its day, which no text of 16
  // digits holds exactly.
  EXPECT_EQ(ObjectBinaryToText(DecompressModelStream(stored)), test::ReadFileBytes(test::SourceDir("data/Trovisk.qebfrm")));
  // Loading fills the model through the same objects a user edits, yet must not leave it marked as
  // changed.
  EXPECT_FALSE(model->Modified);
  EXPECT_EQ(model->Categories->Lines, StandardFrameCategories());
  ASSERT_GE(model->FrameDesigns->Count(), 4);
  // The four flags are collected over all designs: the set as a whole must show each feature, not
  // each single design.
  bool dated = false, watermark = false, texture = false, mask = false;
  const QImage picture = test::PhotoCrop();
  for (int i = 0; i < model->FrameDesigns->Count(); ++i) {
    TFrameDesign& d = *model->FrameDesigns->GetItem(i);
    SCOPED_TRACE(d.FrameName);
    EXPECT_EQ(d.FrameName.find("Frame Model"), std::string::npos);
    EXPECT_NE(d.FrameName, "No Frame");
    EXPECT_GE(model->Categories->IndexOf(d.Category), 0);
    for (int j = 0; j < d.Captions->Count(); ++j)
      dated = dated || d.Captions->GetItem(j)->CaptionText->GetText().find("%yyyy") != std::string::npos;
    for (int j = 0; j < d.Watermarks->Count(); ++j) {
      TPicture decoded;
      // Each embedded watermark has to decode, while the flag asks only for one GIF among them.
      EXPECT_TRUE(d.Watermarks->GetItem(j)->Resource->DecodeToPicture(&decoded));
      watermark = watermark || SameText(d.Watermarks->GetItem(j)->Resource->Extension, ".gif");
    }
    for (int j = 0; j < d.Framers->Count(); ++j) {
      const TFramer& f = *d.Framers->GetItem(j);
      TPicture decoded;
      if (f.FrameFillStyle == ffsTexture) {
        LoadPictureFromStream(f.FrameTextureStream, f.FrameTextureExt, decoded);
        texture = texture || !decoded.Empty();
      }
      // Both mask styles take their picture from the same stream, so either of them can set the
      // flag.
      if (f.FrameStyle == fsCustomMask || f.FrameStyle == fsRedMask) {
        LoadPictureFromStream(f.CustomMaskStream, f.CustomMaskExt, decoded);
        mask = mask || !decoded.Empty();
      }
    }
    // A design that leaves the picture as it was would be of no use to choose, so each one must
    // change it even without an image item.
    EXPECT_FALSE(Drawn(d, picture, nullptr) == picture);
  }
  EXPECT_TRUE(dated && watermark && texture && mask);
}

}  // namespace
}  // namespace trovisk
