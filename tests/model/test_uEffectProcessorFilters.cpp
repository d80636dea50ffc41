// The filter routines of the effect processor: the convolutions against
// numpy's integer kernels and ImageMagick, noise and film grain, dynamic
// sharpening and its failure, soft focus, anti-alias, noise removal through
// the effect objects, and every new kind of effect object on every pixel
// format, on empty pictures and with stored amounts of any size.
#include <gtest/gtest.h>

#include <QImage>
#include <algorithm>
#include <atomic>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>
#include <stdexcept>
#include <thread>

#include "EffectRoutineSupport.h"
#include "common/GuiTestApp.h"
#include "common/TestSupport.h"
#include "foundation/Random.h"
#include "imaging/EnConvolution.h"
#include "imaging/EnTransf.h"
#include "imaging/XqvEnTransf.h"
#include "imaging/uAlphaBlender.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"

namespace trovisk {
namespace {

using test::CopyOf;
using test::ItemWith;
using test::RgbBytes;
using test::SeededPicture;
namespace fs = std::filesystem;

using FilterEffectsTest = test::EffectRoutineTest;

// A 3 x 3 kernel over the interior: "int" sums below 0 give 0, else the sum
// div the divisor, at most 255; "float" adds the bias to sum / divisor and
// truncates. "grey" first makes every pixel its grey in thousandths.
const char* const kKernels = R"PY(
import sys
import numpy as np
kind, w, h, src, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
k = np.array([int(v) for v in sys.argv[6:15]]).reshape(3, 3)
divisor, bias, grey = int(sys.argv[15]), int(sys.argv[16]), sys.argv[17] == "grey"
a = np.fromfile(src, dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
if grey:
    g = np.minimum((299 * a[..., 0] + 587 * a[..., 1] + 114 * a[..., 2]) // 1000, 255)
    a = np.repeat(g[..., None], 3, axis=2)
s = np.zeros((h - 2, w - 2, 3), dtype=np.int64)
for dy in range(3):
    for dx in range(3):
        s += k[dy, dx] * a[dy:dy + h - 2, dx:dx + w - 2]
if kind == "int":
    v = np.where(s < 0, 0, np.minimum(s // divisor, 255))
else:
    v = np.trunc(np.clip(s / divisor + bias, 0, 255))
r = a.copy()
r[1:-1, 1:-1] = v
r.astype(np.uint8).tofile(out)
)PY";

// Runs the processor's 3 x 3 filters and the Python script above on the same picture and compares
// them byte for byte. Each case carries its kernel as plain numbers, so the expected values don't
// come from the C++ code under test. Each case also checks the recorded undo step and takes it
// back.
TEST_F(FilterEffectsTest, ConvolutionsAgreeWithNumpysIntegerKernels) {
  test::TempDir dir;
  // Large enough for the rows to be shared out over threads.
  const int w = 523, h = 261;
  auto source = SeededPicture(w, h, 3);
  // Flat patches, where the sharpened and embossed sums stay in range.
  for (int y = 5; y < 15; ++y)
    for (int x = 5; x < 20; ++x) source->SetPixel(x, y, PackRgb(120, 110, static_cast<uint8_t>(100 + (x + y) % 3)));
  // The script reads this file without a header and reshapes it to h x w x 3, so it must hold
  // exactly 523 * 261 * 3 = 409509 bytes with no row padding.
  test::WriteFileBytes(dir / "in.rgb", RgbBytes(*source));
  // Kernel holds the nine weights row by row, top left first, as the script's reshape(3, 3)
  // expects. Kind picks the script's rounding rule. Bias has an effect with "float" only, because
  // the "int" branch never reads it.
  struct TCase {
    std::string Name, Kind;
    std::vector<int> Kernel;
    int Divisor, Bias;
    bool Grey;
    std::function<void(TEffectProcessor&, TImageItem*)> Run;
  };
  // The weights around the centre add up to -12 and the centre is a + 15, so the whole kernel sums
  // to the divisor a + 3 and a flat area keeps its level. Factor 10 gives 22.5, which nearbyint
  // takes to the even 22 in the default rounding mode: centre 37, divisor 25. Factor 30 gives
  // 17.5, hence 18: centre 33, divisor 21. Factor 80 gives a = 5: centre 20, divisor 8.
  auto sharpen = [](int Factor) {
    const int a = static_cast<int>(std::nearbyint((100 - Factor) / 4.0));
    return TCase{"Sharpen " + std::to_string(Factor), "int", {-1, -2, -1, -2, a + 15, -2, -1, -2, -1}, a + 3, 0, false,
                 [Factor](TEffectProcessor& p, TImageItem* i) { p.Sharpen(i, static_cast<uint8_t>(Factor)); }};
  };
  // The smoothing weights add up to their divisor 16, so a flat area moves by just the bias. The
  // emboss weights add up to 0, so a flat area turns black and only differences between neighbours
  // show. In the patch the greys are 111 and 112; a pixel of 112 gets 20 * 112 - 4 * (111 + 111 +
  // 112 + 111 + 112) = 12.
  const std::vector<TCase> cases = {
      {"Smooth 0", "float", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 0, false,
       [](TEffectProcessor& p, TImageItem* i) { p.Smooth(i, 0); }},
      {"Smooth 10", "float", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, 10, false,
       [](TEffectProcessor& p, TImageItem* i) { p.Smooth(i, 10); }},
      {"Smooth -30", "float", {1, 2, 1, 2, 4, 2, 1, 2, 1}, 16, -30, false,
       [](TEffectProcessor& p, TImageItem* i) { p.Smooth(i, -30); }},
      {"Emboss", "int", {-4, -4, -4, -4, 20, 0, -4, 0, 0}, 1, 0, true,
       [](TEffectProcessor& p, TImageItem* i) { p.Emboss(i); }},
      sharpen(10),
      sharpen(30),
      sharpen(80),
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    // The order must match the script's sys.argv: kind, width, height, source and output as 1 to
    // 5, the nine weights as 6 to 14, then divisor, bias and the grey flag as 15 to 17.
    std::vector<std::string> args = {c.Kind, std::to_string(w), std::to_string(h), (dir / "in.rgb").string(),
                                     (dir / "want.rgb").string()};
    for (int v : c.Kernel) args.push_back(std::to_string(v));
    args.push_back(std::to_string(c.Divisor));
    args.push_back(std::to_string(c.Bias));
    args.push_back(c.Grey ? "grey" : "colour");
    test::RunNumpy(dir, kKernels, args);
    // A new processor and a new copy of the source for each case, so the step count below is that
    // of one filter and no case works on the result of the one before.
    TEffectProcessor processor(nullptr, true);
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    c.Run(processor, item.get());
    // The interior is numpy's; the border keeps the (grey) source.
    EXPECT_TRUE(test::RgbAgree(RgbBytes(*item->GetPicture()), test::ReadFileBytes(dir / "want.rgb"), w));
    EXPECT_EQ(item->GetPicture()->GetXResolution(), 300);
    ASSERT_EQ(processor.UndoStepCount(), 1);
    // The step's name is the case name up to its first space: "Smooth -30" gives "Smooth".
    // "Emboss" has no space, so find returns npos and substr keeps the whole name.
    EXPECT_EQ(processor.UndoStep(0)->GetImageName(), c.Name.substr(0, c.Name.find(' ')));
    // Index -1 stands for the state before step 0, so this goes back to the untouched source
    // however many steps were recorded.
    processor.Undo(item.get(), -1);
    EXPECT_TRUE(test::Identical(*source, *item->GetPicture()));
  }
}

TEST_F(FilterEffectsTest, SmoothIsWithinOneLevelOfImageMagick) {
  // A missing tool fails the test instead of skipping it, so a machine without ImageMagick can't
  // pass unnoticed.
  ASSERT_TRUE(test::HaveTool("convert")) << "ImageMagick is missing";
  test::TempDir dir;
  const int w = 53, h = 31;
  auto source = SeededPicture(w, h, 8);
  test::WriteFileBytes(dir / "in.rgb", RgbBytes(*source));
  // A raw rgb: file has no header, so ImageMagick has to be told the size and depth before it can
  // read the input.
  const test::CommandResult r = test::RunCommand(
      {"convert", "-size", std::to_string(w) + "x" + std::to_string(h), "-depth", "8", "rgb:" + (dir / "in.rgb").string(),
       "-convolve", "1,2,1,2,4,2,1,2,1", "rgb:" + (dir / "im.rgb").string()});
  ASSERT_EQ(r.exitCode, 0);
  const std::string magick = test::ReadFileBytes(dir / "im.rgb");
  // ImageMagick ran once, without a bias. The bias is a whole number, so it can be added to its
  // result afterwards and one run serves both cases.
  for (const int bias : {0, 10}) {
    SCOPED_TRACE(bias);
    TEffectProcessor processor;
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    processor.Smooth(item.get(), bias);
    std::string lifted = magick;
    // The cast to uint8_t comes first because char may be signed, and a level of 200 would then
    // count as -56. The limit mirrors the one in the filter: 250 + 10 gives 255, not a wrapped 4.
    for (char& c : lifted) c = static_cast<char>(std::min(255, static_cast<uint8_t>(c) + bias));
    EXPECT_TRUE(test::RgbAgree(RgbBytes(*item->GetPicture()), lifted, w, 1, 1));
  }
}

// Compares the routine with the bare transform by giving both the same random sequence.
TEST_F(FilterEffectsTest, AddNoiseIsTheNoiseTransformOfTheSameSeed) {
  auto source = SeededPicture(45, 33, 9);
  TEffectProcessor processor(nullptr, true);
  TOwned<TImageItem> item = ItemWith(CopyOf(*source));
  SetRandomSeed(1234);
  processor.AddNoise(item.get(), 70);
  auto expected = CopyOf(*source);
  // The generator has moved on during AddNoise, so it is seeded again right before the second run.
  // A random draw added between either seeding and its noise run would shift the sequence and make
  // the pictures differ.
  SetRandomSeed(1234);
  TNoiseTransform noise;
  noise.NoiseAmount = 70;
  noise.Apply(expected.get());
  EXPECT_TRUE(test::Identical(*expected, *item->GetPicture()));
  // Without this check the test would also pass if neither run added noise at all.
  EXPECT_FALSE(test::RgbAgree(RgbBytes(*source), RgbBytes(*item->GetPicture()), 45));
  EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Add Noise");
}

// Grain is random, so it is judged by its statistics over all channel bytes instead of by an
// expected picture.
TEST_F(FilterEffectsTest, FilmGrainOnEveryKindOfPicture) {
  for (const TImageFormat format : {ifTrueColor, ifGray256, ifColor256, ifColor16}) {
    SCOPED_TRACE(int(format));
    const int w = 120, h = 90;
    auto source = SeededPicture(w, h, 13, format);
    const std::string before = RgbBytes(*source);
    TEffectProcessor processor(nullptr, true);
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    // Amount 0 must leave the colours as they are, yet it still records a step. That is why two
    // steps are counted below and the real grain is step 1.
    processor.FilmGrain(item.get(), 0);
    EXPECT_TRUE(test::RgbAgree(RgbBytes(*item->GetPicture()), before, w));
    TOwned<TEffectObject> effect = Make<TEffectObject>();
    effect->SetEffect(efFilmGrain);
    effect->EffectValue = 100;
    effect->Apply(item.get(), &processor);
    const std::string after = RgbBytes(*item->GetPicture());
    // The mean difference shows whether the grain shifts the brightness, and the root mean square
    // shows how strong it is. A mean near 0 alone would also fit a picture that never changed, so
    // both are needed.
    double sum = 0, squares = 0;
    for (size_t i = 0; i < after.size(); ++i) {
      // Both bytes are widened from uint8_t, so the difference keeps its sign and ranges from -255
      // to 255.
      const double d = static_cast<uint8_t>(after[i]) - static_cast<uint8_t>(before[i]);
      sum += d;
      squares += d * d;
    }
    const double n = static_cast<double>(after.size());
    EXPECT_LT(std::abs(sum / n), 3.0);
    EXPECT_GT(std::sqrt(squares / n), 4.0);
    EXPECT_EQ(item->GetPicture()->GetXResolution(), 300);
    ASSERT_EQ(processor.UndoStepCount(), 2);
    EXPECT_EQ(processor.UndoStep(1)->GetImageName(), "Film Grain");
  }
  // The grain is grey: a grey picture stays grey.
  auto grey = std::make_unique<TDibGraphic>();
  grey->NewImage(64, 64, ifTrueColor, nullptr, 0, 0);
  grey->Fill(PackRgb(140, 140, 140));
  TOwned<TImageItem> item = ItemWith(std::move(grey));
  TEffectProcessor processor;
  processor.FilmGrain(item.get(), 80);
  std::set<uint8_t> levels;
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      const uint32_t c = item->GetPicture()->GetPixel(x, y);
      // Compares the lowest byte with the other two, so the order of the colour channels in the
      // pixel value doesn't matter.
      ASSERT_EQ(c & 0xFF, (c >> 8) & 0xFF);
      ASSERT_EQ(c & 0xFF, (c >> 16) & 0xFF);
      // The three channels were just found equal, so the low byte stands for the grey level. More
      // than 10 different levels rule out an even brightening or darkening of the flat picture.
      levels.insert(static_cast<uint8_t>(c));
    }
  EXPECT_GT(levels.size(), 10u);
}

TEST_F(FilterEffectsTest, DynamicSharpenMixesThePictureAndItsSharpenedCopy) {
  // The two zeros leave the source without a resolution. The routine is expected to set 96 in both
  // directions, which the checks below look for.
  auto source = SeededPicture(80, 60, 17, ifTrueColor, 0, 0);
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 40; ++x) source->SetPixel(x, y, PackRgb(200, 190, 180));
  TEffectProcessor processor(nullptr, true);
  TOwned<TImageItem> item = ItemWith(CopyOf(*source));
  processor.DynamicSharpen(item.get(), 40);
  // This refers to the item's own picture, not to a copy, so everything read through it has to be
  // read before the Undo at the end.
  const TDibGraphic& result = *item->GetPicture();
  EXPECT_EQ(result.GetXResolution(), 96);
  EXPECT_EQ(result.GetYResolution(), 96);
  auto sharpened = CopyOf(*source);
  TSharpenTransform sharpen;
  sharpen.Factor = 40;
  sharpen.Apply(sharpened.get());
  // Every channel lies between the picture's and the sharpened copy's.
  const std::string o = RgbBytes(*source), s = RgbBytes(*sharpened), r = RgbBytes(result);
  int changed = 0;
  for (size_t i = 0; i < r.size(); ++i) {
    // The explicit <uint8_t> converts both bytes before they are compared. With a signed char,
    // level 200 would be -56 and would count as less than 100, which would swap the two bounds.
    const uint8_t lo = std::min<uint8_t>(o[i], s[i]), hi = std::max<uint8_t>(o[i], s[i]);
    ASSERT_GE(static_cast<uint8_t>(r[i]), lo) << i;
    ASSERT_LE(static_cast<uint8_t>(r[i]), hi) << i;
    // The source itself lies within the bounds too, so the bytes that really changed are counted;
    // an unchanged picture would otherwise pass.
    changed += r[i] != o[i];
  }
  EXPECT_GT(changed, 100);
  ASSERT_EQ(processor.UndoStepCount(), 1);
  EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Dynamic Sharpen");
  processor.Undo(item.get(), -1);
  EXPECT_TRUE(test::Identical(*source, *item->GetPicture()));
}

// Stops the routine halfway by throwing from the progress callback and checks that the item gets
// its picture back.
TEST_F(FilterEffectsTest, DynamicSharpenThatFailsLeavesThePicture) {
  for (const uint16_t dpi : {0, 240}) {
    SCOPED_TRACE(dpi);
    auto source = SeededPicture(50, 40, 19, ifColor256, dpi, dpi);
    TEffectProcessor processor;
    // The blur of the mask fails, after the item's own picture was unloaded.
    bool unloaded = false;
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    processor.OnProgress = [&](TObject* Sender, int) {
      // The sender tells which transform is reporting. Other transforms pass untouched, so the
      // exception is raised once the blur begins to report progress.
      if (dynamic_cast<TGaussianBlurTransform*>(Sender)) {
        // Noted before the throw, to prove that the failure falls in the stretch where the item
        // holds no picture. If the routine kept the picture loaded, the final comparison would say
        // nothing about restoring it.
        unloaded = item->GetPicture()->IsEmpty();
        throw std::runtime_error("cancelled");
      }
    };
    EXPECT_THROW(processor.DynamicSharpen(item.get(), 30), std::runtime_error);
    EXPECT_TRUE(unloaded);
    auto expected = CopyOf(*source);
    // The resolution set for a picture without one stays in place after the failure, so 0 becomes
    // 96 while 240 is kept. The pixels must match the source in both cases.
    if (dpi == 0) {
      expected->SetXResolution(96);
      expected->SetYResolution(96);
    }
    EXPECT_TRUE(test::Identical(*expected, *item->GetPicture()));
  }
}

TEST_F(FilterEffectsTest, SoftFocusBetweenThePictureAndItsBlurredCopy) {
  auto source = SeededPicture(64, 48, 23);
  auto blurred = CopyOf(*source);
  {
    // Makes the fully blurred reference through the processor's own Gaussian blur. The settings
    // have to match those SoftFocus uses inside, or the comparison at amounts of 100 and more
    // fails.
    TOwned<TImageItem> copy = ItemWith(CopyOf(*source));
    TEffectProcessor plain;
    plain.ApplyGaussianBlur(copy.get(), true, 20, true);
    blurred = CopyOf(*copy->GetPicture());
  }
  // 0 must give the source and 100 the blurred copy. 255, the largest byte, must give the same as
  // 100 and not overshoot. For 50 the test asks only that the picture changed.
  for (const int amount : {0, 50, 100, 255}) {
    SCOPED_TRACE(amount);
    TEffectProcessor processor(nullptr, true);
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    processor.SoftFocus(item.get(), static_cast<uint8_t>(amount));
    // A step is recorded even at amount 0, where the colours stay the same.
    ASSERT_EQ(processor.UndoStepCount(), 1);
    EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Soft Focus");
    const std::string r = RgbBytes(*item->GetPicture());
    if (amount == 0) EXPECT_TRUE(test::RgbAgree(r, RgbBytes(*source), 64));
    else if (amount >= 100) EXPECT_TRUE(test::RgbAgree(r, RgbBytes(*blurred), 64));
    else EXPECT_FALSE(test::RgbAgree(r, RgbBytes(*source), 64));
    EXPECT_EQ(item->GetPicture()->GetXResolution(), 300);
  }
}

TEST_F(FilterEffectsTest, AntiAliasRecordsItsStepAndTheGreyOne) {
  auto source = SeededPicture(30, 20, 29);
  TEffectProcessor processor(nullptr, true);
  int events = 0;
  processor.OnEffectApplied = [&](TImageItem*) { ++events; };
  TOwned<TImageItem> item = ItemWith(CopyOf(*source));
  processor.AntiAlias(item.get());
  // The routine's own step comes first and the grey conversion it runs adds a second one. Each of
  // the two also fires OnEffectApplied, which makes two events.
  ASSERT_EQ(processor.UndoStepCount(), 2);
  EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Anti Alias");
  EXPECT_EQ(processor.UndoStep(1)->GetImageName(), "Gray Scale");
  EXPECT_EQ(events, 2);
  // The grey picture passes the anti-alias transform unchanged.
  TOwned<TImageItem> grey = ItemWith(CopyOf(*source));
  TEffectProcessor plain;
  plain.ConvertToGray(grey.get(), 0);
  EXPECT_TRUE(test::Identical(*grey->GetPicture(), *item->GetPicture()));
  // One call takes back both steps, since -1 means the state before the first of them.
  processor.Undo(item.get(), -1);
  EXPECT_TRUE(test::Identical(*source, *item->GetPicture()));
}

TEST_F(FilterEffectsTest, MaskEdgesAndBlendLayerRecordNothing) {
  auto source = SeededPicture(30, 20, 31);
  TEffectProcessor processor(nullptr, true);
  int events = 0;
  processor.OnEffectApplied = [&](TImageItem*) { ++events; };
  TOwned<TImageItem> item = ItemWith(CopyOf(*source));
  processor.MaskEdges(item.get(), 100);
  EXPECT_EQ(events, 0);
  ASSERT_EQ(processor.UndoStepCount(), 1);
  // The one step that exists carries the name "none" instead of a filter's name, and no event was
  // fired for it.
  EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "none");
  TOwned<TImageItem> grey = ItemWith(CopyOf(*source));
  TEffectProcessor plain;
  plain.ConvertToGray(grey.get(), 0);
  for (int y = 0; y < 20; ++y)
    for (int x = 0; x < 30; ++x) {
      const uint32_t g = grey->GetPicture()->GetPixel(x, y);
      // Greys above 100 become white and the rest keep their grey: 100 stays 0x646464, 101 turns
      // into 0xFFFFFF. One byte is enough for the test because the three channels of a grey pixel
      // are equal.
      EXPECT_EQ(item->GetPicture()->GetPixel(x, y), (g & 0xFF) > 100 ? 0xFFFFFFu : g);
    }
  auto layer = SeededPicture(30, 20, 32);
  // With these arguments the layer must replace the picture entirely. The step count stays at the
  // 1 left by MaskEdges.
  processor.BlendLayer(item.get(), layer.get(), 0, -1, 256);
  EXPECT_TRUE(test::RgbAgree(RgbBytes(*item->GetPicture()), RgbBytes(*layer), 30));
  EXPECT_EQ(processor.UndoStepCount(), 1);
  EXPECT_EQ(events, 0);
  EXPECT_EQ(item->GetPicture()->GetXResolution(), 300);
}

TEST_F(FilterEffectsTest, NoiseRemovalThroughTheEffectObjectIsTheTransform) {
  const int w = 200, h = 150;
  auto source = std::make_unique<TDibGraphic>();
  source->NewImage(w, h, ifTrueColor, nullptr, 72, 72);
  std::mt19937 gen(41);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Two flat areas of 90 and 170 with up to 6 levels of noise, so there is something to smooth
      // and an edge at x = 100. The lowest v is 90, so taking 20 off for the third channel can't
      // wrap. The modulo of mt19937 gives the same numbers on every platform, which the standard
      // distributions don't promise.
      const uint8_t v = static_cast<uint8_t>((x < 100 ? 90 : 170) + gen() % 7);
      source->SetPixel(x, y, PackRgb(v, v, static_cast<uint8_t>(v - 20)));
    }
  for (const int level : {1, 6, 40}) {
    SCOPED_TRACE(level);
    TEffectProcessor processor(nullptr, true);
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    TOwned<TEffectObject> effect = Make<TEffectObject>();
    effect->SetEffect(efDenoise);
    // The fraction must be cut off, not rounded: 1.7 has to act as level 1. Level 40 is above 20,
    // which the test of stored amounts gives as the meaning of a huge value, so the effect object
    // and SetLevel must agree up there too.
    effect->EffectValue = level + 0.7;
    effect->Apply(item.get(), &processor);
    auto expected = CopyOf(*source);
    TDeNoiseTransform denoise;
    denoise.SetLevel(level);
    denoise.Apply(expected.get());
    EXPECT_TRUE(test::Identical(*expected, *item->GetPicture()));
    EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Noise Removal");
  }
}

// Thumbnails are made on reader threads while an effect run removes noise:
// each run resizes with settings of its own, so neither sees the other's sizes
// (the thread tree reports any state the two share unguarded).
TEST_F(FilterEffectsTest, NoiseRemovalAndThumbnailsOnTwoThreadsShareNoSettings) {
  test::GuiApp();
  test::TempDir dir;
  const fs::path camera = dir / "canon.jpg";
  fs::copy_file(test::TestData("exif-samples/camera/Canon_40D.jpg"), camera);
  auto source = SeededPicture(160, 120, 43);
  // The reference is finished before either thread starts. From then on source and expected are
  // only read, so the threads can share them without a lock.
  auto expected = CopyOf(*source);
  TDeNoiseTransform denoise;
  denoise.SetLevel(6);
  denoise.Apply(expected.get());
  // The threads count their good rounds instead of checking them on the spot, and the test
  // compares the totals after both have ended. The thumbnail counter is raised by one thread and
  // the other counter by the other.
  std::atomic<int> denoised{0}, thumbnails{0};
  std::thread remover([&] {
    for (int round = 0; round < 4; ++round) {
      TEffectProcessor processor(nullptr, true);
      TOwned<TImageItem> item = ItemWith(CopyOf(*source));
      TOwned<TEffectObject> effect = Make<TEffectObject>();
      effect->SetEffect(efDenoise);
      effect->EffectValue = 6;
      effect->Apply(item.get(), &processor);
      if (test::Identical(*expected, *item->GetPicture())) ++denoised;
    }
  });
  std::thread thumbnailer([&] {
    for (int round = 0; round < 4; ++round) {
      TOwned<TImageItem> item = Make<TImageItem>();
      item->SetFileName(camera.string());
      // A reader thread sizes its thumbnails from the shared settings.
      const TResizeSettings* shared = ThumbnailResizeSettings();
      // A different size each round, so a thumbnail made with sizes from another round or from the
      // other thread shows up. The check for 40 + round below also ties the shared width to 640 up
      // to 655, as the division drops the remainder.
      const int side = shared->Width / 16 + round;
      // The sizes are written to settings owned by this round; the shared ones are only read.
      // Writing to the shared object here would bring back the very clash this test looks for.
      TOwned<TResizeSettings> settings = ThumbnailResizeSettingsForRun();
      settings->Width = settings->Height = side;
      std::string stream;
      item->LoadThumbnail(stream, *settings, 90, false, false, false);
      QImage thumb;
      if (thumb.loadFromData(reinterpret_cast<const uchar*>(stream.data()), static_cast<int>(stream.size()), "JPEG") &&
          std::max(thumb.width(), thumb.height()) == side && side == 40 + round)
        ++thumbnails;
    }
  });
  // Both threads use locals of this test by reference, so they must have ended before the counters
  // are read and before the locals go away. A std::thread destroyed while still joinable would end
  // the program.
  remover.join();
  thumbnailer.join();
  EXPECT_EQ(denoised, 4);
  EXPECT_EQ(thumbnails, 4);
  // The shared thumbnail settings are as they were made.
  ASSERT_NE(ThumbnailResizeSettings(), nullptr);
  EXPECT_EQ(ThumbnailResizeSettings()->Width, ThumbnailResizeSettingsForRun()->Width);
  EXPECT_EQ(ThumbnailResizeSettings()->Height, ThumbnailResizeSettingsForRun()->Height);
}

TEST_F(FilterEffectsTest, SharpenFactorsStayWithinTheKernelsRange) {
  auto source = SeededPicture(25, 19, 37);
  // Applies the effect without a processor, so this also covers the path where no undo step can be
  // kept.
  auto sharpened = [&](double Value) {
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    TOwned<TEffectObject> effect = Make<TEffectObject>();
    effect->SetEffect(efSharpen);
    effect->EffectValue = Value;
    effect->Apply(item.get(), nullptr);
    return RgbBytes(*item->GetPicture());
  };
  const std::string strongest = sharpened(100), weakest = sharpened(0);
  // If both ends gave the same picture, the comparisons below would hold for whatever factor was
  // used.
  EXPECT_NE(strongest, weakest);
  // By the kernel rule of the first test, 100 gives a = 0 and divisor 3, while 112 would give a =
  // -3 and a divisor of 0. Cut down to a byte, 256 would become 0, the weakest setting.
  for (const double value : {101.0, 112.0, 200.0, 256.0, 356.0, 1e12}) EXPECT_EQ(sharpened(value), strongest) << value;
  // Cut down to a byte, -144 would become 112 and end up as the strongest setting instead of the
  // weakest.
  for (const double value : {-1.0, -144.0, -1e12}) EXPECT_EQ(sharpened(value), weakest) << value;
  // The routine itself keeps a byte above 100 at 100.
  TEffectProcessor processor;
  TOwned<TImageItem> item = ItemWith(CopyOf(*source));
  processor.Sharpen(item.get(), 200);
  EXPECT_EQ(RgbBytes(*item->GetPicture()), strongest);
}

// ---- every new kind ----

const std::vector<TEffect> kNewKinds = {
    efContrast, efGamma,        efLighten,  efFillFlash, efDarkenBackground, efEnrichShadow, efHighKey,
    efGlamour,  efEnhContrast,  efDynamicSharpen, efSmooth, efGray,        efSephia,       efSaturate,
    efAutoFix,  efEmboss,       efPolarize, efNegative,  efAntiAlias,       efDenoise,      efSoftFocus,
    efAddNoise, efFilmGrain};

// Kinds that blur a copy of the picture as it is, so only a true-colour
// picture gets through.
const std::set<TEffect> kBlurTheCopy = {efGlamour, efSoftFocus, efDenoise};

// Runs each kind on each pixel format and checks that undo restores the source, also after an
// effect that failed.
TEST_F(FilterEffectsTest, EveryNewKindOnEveryFormatIsUndoneExactly) {
  for (const TImageFormat format : {ifTrueColor, ifColor256, ifColor16, ifGray256, ifBlackWhite}) {
    for (const TEffect kind : kNewKinds) {
      SCOPED_TRACE(EffectNames()[kind] + " format " + std::to_string(int(format)));
      auto source = SeededPicture(48, 36, 43, format);
      TEffectProcessor processor(nullptr, true);
      TOwned<TImageItem> item = ItemWith(CopyOf(*source));
      TOwned<TEffectObject> effect = Make<TEffectObject>();
      effect->SetEffect(kind);
      effect->EffectValue = 30;
      if (format != ifTrueColor && kBlurTheCopy.count(kind)) {
        // Written out instead of EXPECT_THROW because the text of the error is checked as well.
        // Changing that text in the blur breaks this test.
        try {
          effect->Apply(item.get(), &processor);
          ADD_FAILURE() << "no error";
        } catch (const std::exception& e) {
          EXPECT_STREQ(e.what(), "GBlur only works for 24-bit bitmaps");
        }
        EXPECT_TRUE(test::Identical(*source, *item->GetPicture()));
      } else {
        effect->Apply(item.get(), &processor);
        // Noise removal finds nothing to smooth in random pixels, whose
        // channels already span 0..255; black and white have all the
        // contrast there is.
        const bool same = kind == efDenoise || kind == efEnhContrast || (format == ifBlackWhite && kind == efContrast);
        // For the kinds in "same" nothing is asserted about the result; the test doesn't demand
        // that the picture stays identical.
        if (!same) {
          EXPECT_FALSE(test::Identical(*source, *item->GetPicture()));
        }
      }
      // At least one, not exactly one, because anti-alias also records its grey conversion. A
      // failed effect has its step too, so the step must be stored before the work starts.
      ASSERT_GE(processor.UndoStepCount(), 1);
      EXPECT_EQ(processor.UndoStep(0)->GetImageName(), EffectNames()[kind]);
      processor.Undo(item.get(), -1);
      EXPECT_TRUE(test::Identical(*source, *item->GetPicture()));
    }
  }
}

// The blurring kinds, which raise an error on formats other than true colour, must not do so here.
// No step may be recorded either, as there is nothing to take back.
TEST_F(FilterEffectsTest, EveryNewKindLeavesAnEmptyPictureAlone) {
  for (const TEffect kind : kNewKinds) {
    SCOPED_TRACE(EffectNames()[kind]);
    TEffectProcessor processor(nullptr, true);
    TOwned<TImageItem> item = ItemWith(std::make_unique<TDibGraphic>());
    TOwned<TEffectObject> effect = Make<TEffectObject>();
    effect->SetEffect(kind);
    effect->EffectValue = 30;
    EXPECT_NO_THROW(effect->Apply(item.get(), &processor));
    EXPECT_TRUE(item->GetPicture()->IsEmpty());
    EXPECT_EQ(processor.UndoStepCount(), 0);
    // Nor is there anything to do without an item.
    EXPECT_NO_THROW(effect->Apply(nullptr, &processor));
  }
}

TEST_F(FilterEffectsTest, StoredAmountsOfAnySizeNeverWrap) {
  auto source = SeededPicture(40, 30, 47);
  auto applied = [&](TEffect Kind, double Value) {
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    TOwned<TEffectObject> effect = Make<TEffectObject>();
    effect->SetEffect(Kind);
    effect->EffectValue = Value;
    // Film grain and noise draw random numbers, so each run starts from the same seed. Otherwise
    // two runs with equal amounts would differ.
    SetRandomSeed(5);
    effect->Apply(item.get(), nullptr);
    return RgbBytes(*item->GetPicture());
  };
  // Each huge amount acts as the largest (or smallest) one that means something.
  const std::vector<std::tuple<TEffect, double, double>> cases = {
      {efSoftFocus, 1e12, 100},     {efSoftFocus, 300, 255},   {efSoftFocus, -1e12, 0},
      {efFilmGrain, 1e12, 255},     {efFilmGrain, -7, 0},      {efAddNoise, 1e15, 255},
      {efAddNoise, 257, 255},       {efAddNoise, -3, 0},       {efGray, 1e12, 7},
      {efGray, -1e12, -7},          {efContrast, -1e12, -100}, {efContrast, 4294967306.0, 100},
      {efFillFlash, 1e12, 256},     {efDarkenBackground, -1e12, 0}, {efGlamour, 1e12, 1e9},
      {efEnrichShadow, -1e12, -1e9}, {efHighKey, 1e12, 1e9},    {efSaturate, 1e12, 5},
      {efLighten, -1e12, -5},       {efDenoise, 1e12, 20},     {efDynamicSharpen, 1e12, 100},
      {efSmooth, 1e12, 300},        {efPolarize, 1e12, 100},   {efGamma, 1e300, 7}};
  // Cut down to a byte, 257 would act as 1 and 300 as 44. 4294967306 is 2^32 + 10, so cut down to
  // 32 bits it would act as 10 instead of 100. The pairs with 1e9 compare a value beyond the
  // 32-bit range with a large one inside it, where a wrapped amount would show as a different
  // picture.
  for (const auto& [kind, huge, meaning] : cases) {
    SCOPED_TRACE(EffectNames()[kind] + " " + std::to_string(huge));
    EXPECT_EQ(applied(kind, huge), applied(kind, meaning));
  }
}

}  // namespace
}  // namespace trovisk
