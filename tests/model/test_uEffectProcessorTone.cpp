// The tone and colour routines of the effect processor: the blend recipes and
// the colour operations against numpy, the negative against ImageMagick,
// sepia levels, the settings of the polarizer, the undo steps of the
// composite routines and two colour-profile conversions at once against
// tificc.
#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "EffectRoutineSupport.h"
#include "foundation/Round.h"
#include "foundation/omPublic.h"
#include "imaging/EnTransf.h"
#include "imaging/ImageLibraryGraphics.h"
#include "imaging/XqvEnTransf.h"
#include "imaging/uAlphaBlender.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedEffect.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::CopyOf;
using test::ItemWith;
using test::RgbBytes;
using test::SeededPicture;

using ToneEffectsTest = test::EffectRoutineTest;

// The recipes written out from their definitions: blend modes 2, 3, 9 and 11
// with the opacity mix truncating toward zero, the grey weights in
// thousandths, sepia rounding halves to even, the automatic contrast and the
// per-pixel operations 1, 2, 5 and 6.
const char* const kRecipes = R"PY(
import sys
import numpy as np
recipe, w, h, src, out = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), sys.argv[4], sys.argv[5]
args = [int(v) for v in sys.argv[6:] if v.lstrip('-').isdigit()]
a = np.fromfile(src, dtype=np.uint8).reshape(h, w, 3).astype(np.int64)

def tdiv(n, d):
    return np.sign(n) * (np.abs(n) // d)

def mix(base, f, opacity):
    opacity = min(max(opacity, 0), 256)
    return f if opacity == 256 else base + tdiv((f - base) * opacity, 256)

def multiply(A, B): return A * B // 256
def screen(A, B): return 255 - (255 - A) * (255 - B) // 256
def overlay(A, B): return np.where(A < 128, A * B // 128, 255 - (255 - A) * (255 - B) // 128)
def soft_dark(A, B): return np.where(B >= 128, A, A - (16384 - (128 - A) ** 2) * (128 - B) // 32768)

def grey(p):
    g = np.minimum((299 * p[..., 0] + 587 * p[..., 1] + 114 * p[..., 2]) // 1000, 255)
    return np.repeat(g[..., None], 3, axis=2)

def sepia(p, level):
    return np.minimum(np.rint(grey(p) * (level / 100.0)), 255).astype(np.int64)

def muldiv256(amount):
    n = 256 * amount
    return int(np.sign(n)) * ((abs(n) + 50) // 100)

if recipe == "fillflash":
    r = mix(a, screen(a, a), args[0])
elif recipe == "darken":
    r = mix(a, multiply(a, a), args[0])
elif recipe == "gray":
    g = grey(a)
    r = mix(g, soft_dark(g, g), 20 * args[0] + 128)
elif recipe == "enrich":
    r = mix(a, multiply(a, sepia(a, 255 - args[0])), 256)
elif recipe == "highkey":
    r = mix(a, screen(a, sepia(a, args[0])), 256)
elif recipe == "glamour":
    top = np.fromfile(sys.argv[7], dtype=np.uint8).reshape(h, w, 3).astype(np.int64)
    r = mix(a, overlay(a, top), muldiv256(args[0]))
elif recipe == "lighten":
    lo, hi = a.reshape(-1, 3).min(axis=0), a.reshape(-1, 3).max(axis=0)
    span = np.where(hi == lo, 1, hi - lo)
    s = np.where(a == 0, 0, np.where(hi == lo, 255, (a - lo) * 255 // span))
    r = (3 * s + 250) // 4 if args[0] > 0 else 15 * s // 16
elif recipe == "saturate":
    amount = min(max(args[0], -5), 5)
    L = (a.max(axis=2, keepdims=True) + a.min(axis=2, keepdims=True)) // 2
    d = tdiv(abs(amount) * 16 * (a - L), 128)
    r = a + d if amount > 0 else a - d
else:
    raise SystemExit("unknown recipe " + recipe)
np.clip(r, 0, 255).astype(np.uint8).tofile(out)
)PY";

// One row of the comparison with numpy. Name picks the branch of the script, Args[0] is the amount
// handed to it, and Run calls the routine with the same amount written out again, so the two have
// to be changed together.
struct TRecipe {
  const char* Name;
  std::vector<int> Args;
  std::function<void(TEffectProcessor&, TImageItem*)> Run;
  bool Narrow = false;  // on channels of 60..190, so the stretch has work to do
};

TEST_F(ToneEffectsTest, BlendRecipesAndColourOperationsAgreeWithNumpy) {
  test::TempDir dir;
  // The script reshapes the raw bytes to h x w x 3, so every file handed to it must have this
  // size. A row is 111 bytes, no multiple of four, so a routine that confuses row length with row
  // padding would shift the picture.
  const int w = 37, h = 23;
  auto source = SeededPicture(w, h, 11);
  // Dark and bright corners, so both halves of every mode are met.
  source->SetPixel(0, 0, 0x000000);
  // With 0 and 255 in each channel the stretch in "lighten" maps this picture onto itself: (a - 0)
  // * 255 / 255 = a. Only the narrow picture shows whether the stretch itself is right.
  source->SetPixel(1, 0, 0xFFFFFF);
  // Overlay splits at 128: red 127 takes its dark branch, green 128 and blue 129 the bright one.
  source->SetPixel(2, 0, PackRgb(127, 128, 129));
  test::WriteFileBytes(dir / "in.rgb", RgbBytes(*source));
  auto narrow = SeededPicture(w, h, 12);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const uint32_t c = narrow->GetPixel(x, y);
      // Each channel gets a range of its own: red 60..190, green 70..170, blue 65..190. A red of
      // 200 becomes 60 + 200 % 131 = 129. A stretch that used one lowest and highest value for all
      // three channels would not match numpy's, which takes them per channel.
      narrow->SetPixel(x, y, PackRgb(static_cast<uint8_t>(60 + (c >> 16) % 131), static_cast<uint8_t>(70 + (c >> 8 & 0xFF) % 101),
                                     static_cast<uint8_t>(65 + (c & 0xFF) % 126)));
    }
  test::WriteFileBytes(dir / "narrow.rgb", RgbBytes(*narrow));
  // Glamour's top layer is the copy as the processor's blur, gamma and
  // contrast leave it; numpy mixes it.
  const int glamour = 55;
  {
    // The order matters: the gamma curve is not linear, so blurring after it would leave other
    // bytes than blurring before it.
    auto top = CopyOf(*source);
    TGaussianBlurTransform blur;
    // The division in brackets is one of integers: 55 / 5 = 11, and 37 / 640.0 * 11 gives a radius
    // of about 0.64.
    blur.Radius = std::max(w, h) / 640.0 * (glamour / 5);
    blur.Apply(top.get());
    TGammaTransform gamma;
    gamma.SetGamma(2.0);
    gamma.Apply(top.get());
    TContrastTransform contrast;
    contrast.Increase = false;
    // Integer division again: 55 / 10 gives 5. The opacity of the mix is worked out in the script
    // instead: 256 * 55 / 100 = 140.8, rounded to 141.
    contrast.SetFactor(glamour / 10);
    contrast.Apply(top.get());
    test::WriteFileBytes(dir / "top.rgb", RgbBytes(*top));
  }
  // Several amounts lie outside the range of the mix. 300 is limited to 256 and gives the screened
  // layer itself, -5 is limited to 0 and leaves the picture as it was. For grey the opacity is 20
  // * amount + 128, so -7 gives -12, limited to 0, and 7 gives 268, limited to 256. Saturation by
  // -9 counts as -5.
  const std::vector<TRecipe> recipes = {
      {"fillflash", {180}, [](TEffectProcessor& p, TImageItem* i) { p.FillFlash(i, 180); }},
      {"fillflash", {300}, [](TEffectProcessor& p, TImageItem* i) { p.FillFlash(i, 300); }},
      {"darken", {200}, [](TEffectProcessor& p, TImageItem* i) { p.DarkenBackground(i, 200); }},
      {"darken", {-5}, [](TEffectProcessor& p, TImageItem* i) { p.DarkenBackground(i, -5); }},
      {"gray", {-7}, [](TEffectProcessor& p, TImageItem* i) { p.ConvertToGray(i, -7); }},
      {"gray", {0}, [](TEffectProcessor& p, TImageItem* i) { p.ConvertToGray(i, 0); }},
      {"gray", {3}, [](TEffectProcessor& p, TImageItem* i) { p.ConvertToGray(i, 3); }},
      {"gray", {7}, [](TEffectProcessor& p, TImageItem* i) { p.ConvertToGray(i, 7); }},
      {"enrich", {60}, [](TEffectProcessor& p, TImageItem* i) { p.EnrichShadow(i, 60); }},
      {"highkey", {80}, [](TEffectProcessor& p, TImageItem* i) { p.HighKey(i, 80); }},
      {"glamour", {glamour}, [](TEffectProcessor& p, TImageItem* i) { p.Glamour(i, glamour); }},
      {"lighten", {2}, [](TEffectProcessor& p, TImageItem* i) { p.Lighten(i, 2); }},
      {"lighten", {2}, [](TEffectProcessor& p, TImageItem* i) { p.Lighten(i, 2); }, true},
      {"lighten", {-3}, [](TEffectProcessor& p, TImageItem* i) { p.Lighten(i, -3); }, true},
      {"saturate", {5}, [](TEffectProcessor& p, TImageItem* i) { p.Saturate(i, 5); }},
      {"saturate", {-9}, [](TEffectProcessor& p, TImageItem* i) { p.Saturate(i, -9); }},
  };
  for (const TRecipe& recipe : recipes) {
    SCOPED_TRACE(std::string(recipe.Name) + " " + std::to_string(recipe.Args[0]));
    // The routine must start from the same picture whose bytes the script reads, so the choice
    // here and the file name below hang on the same flag.
    const TDibGraphic& input = recipe.Narrow ? *narrow : *source;
    // The script reads its arguments by position: recipe, width, height, source file, target file,
    // then the amount.
    std::vector<std::string> args = {recipe.Name, std::to_string(w), std::to_string(h),
                                     (dir / (recipe.Narrow ? "narrow.rgb" : "in.rgb")).string(),
                                     (dir / "want.rgb").string(), std::to_string(recipe.Args[0])};
    // The script looks for the top layer at argv[7], right behind the amount, so this must be the
    // last one added. Being no number, the path drops out of the script's list of amounts.
    if (std::string(recipe.Name) == "glamour") args.push_back((dir / "top.rgb").string());
    test::RunNumpy(dir, kRecipes, args);
    // A new processor for each recipe, so that the one step and the one event counted below can
    // only come from this call. The tests here that look at undo steps all build their processor
    // with these two arguments.
    TEffectProcessor processor(nullptr, true);
    int events = 0;
    processor.OnEffectApplied = [&](TImageItem*) { ++events; };
    TOwned<TImageItem> item = ItemWith(CopyOf(input));
    recipe.Run(processor, item.get());
    EXPECT_TRUE(test::RgbAgree(RgbBytes(*item->GetPicture()), test::ReadFileBytes(dir / "want.rgb"), w));
    // The two resolutions differ, so a routine that swaps them, or that puts a new picture in
    // place without carrying them over, is caught.
    EXPECT_EQ(item->GetPicture()->GetXResolution(), 300);
    EXPECT_EQ(item->GetPicture()->GetYResolution(), 150);
    EXPECT_EQ(events, 1);
    // Ends the test when no step was recorded, since the Undo that follows would then have nothing
    // to put back.
    ASSERT_EQ(processor.UndoStepCount(), 1);
    processor.Undo(item.get(), -1);
    EXPECT_TRUE(test::Identical(input, *item->GetPicture()));
  }
}

// Saturation traced for (200, 100, 100) by 5: the lightness is (200 + 100) / 2 = 150, the change 5
// * 16 * 50 / 128 = 31 after truncation, so 200 goes to 231 and 100 to 69. With -5 the same 31
// moves the channels towards 150, to 169 and 131. For a white pixel operation 5 gives (3 * 255 +
// 250) / 4 = 253 and operation 6 gives 15 * 255 / 16 = 239.
TEST_F(ToneEffectsTest, PellaryCasesAndTheirAmounts) {
  // Saturation by 5 and by 40 (limited to 5) and -5; lightening stretches a
  // lone pixel to white first, then operation 5 takes 255 to 253 and
  // operation 6 to 239.
  const struct {
    // Chooses the routine: true calls Lighten, false calls Saturate.
    bool Lighten;
    int Amount;
    uint32_t From, To;
  } cases[] = {{false, 5, PackRgb(200, 100, 100), PackRgb(231, 69, 69)},
               {false, 40, PackRgb(200, 100, 100), PackRgb(231, 69, 69)},
               {false, -5, PackRgb(200, 100, 100), PackRgb(169, 131, 131)},
               {true, 1, PackRgb(40, 40, 40), PackRgb(253, 253, 253)},
               {true, -1, PackRgb(40, 40, 40), PackRgb(239, 239, 239)}};
  TEffectProcessor processor;
  for (const auto& c : cases) {
    SCOPED_TRACE(c.Amount);
    auto g = std::make_unique<TDibGraphic>();
    // In a picture of one pixel the lowest and highest value of each channel are the same, so the
    // stretch has no span to divide by. It then gives 255 for 40, as it would for anything but 0.
    g->NewImage(1, 1, ifTrueColor, nullptr, 72, 72);
    g->SetPixel(0, 0, c.From);
    TOwned<TImageItem> item = ItemWith(std::move(g));
    if (c.Lighten) processor.Lighten(item.get(), c.Amount);
    else processor.Saturate(item.get(), c.Amount);
    EXPECT_EQ(item->GetPicture()->GetPixel(0, 0), c.To);
  }
}

TEST_F(ToneEffectsTest, NegativeEqualsImageMagick) {
  // A machine without the tool fails the test here instead of skipping it.
  ASSERT_TRUE(test::HaveTool("convert")) << "ImageMagick is missing";
  test::TempDir dir;
  const int w = 29, h = 17;
  // The two palette formats are here because their colours stand in a table, not in the pixels,
  // and the negative has to come out right for both kinds.
  for (const TImageFormat format : {ifTrueColor, ifColor256, ifGray256}) {
    SCOPED_TRACE(int(format));
    auto source = SeededPicture(w, h, 5, format);
    // Raw RGB has no header and no palette, so a palette picture goes to convert as its resolved
    // colours, and the size and depth must be given on the command line.
    test::WriteFileBytes(dir / "in.rgb", RgbBytes(*source));
    const test::CommandResult r =
        test::RunCommand({"convert", "-size", std::to_string(w) + "x" + std::to_string(h), "-depth", "8",
                          "rgb:" + (dir / "in.rgb").string(), "-negate", "rgb:" + (dir / "out.rgb").string()});
    ASSERT_EQ(r.exitCode, 0);
    TEffectProcessor processor(nullptr, true);
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    // This goes through the effect object, so its choice of routine for efNegative is tested along
    // with the routine.
    TOwned<TEffectObject> effect = Make<TEffectObject>();
    effect->SetEffect(efNegative);
    effect->Apply(item.get(), &processor);
    // The comparison of RGB bytes below cannot tell a palette picture from a true colour one.
    // Without this check a routine that turned the palette into true colour would pass.
    EXPECT_EQ(item->GetPicture()->ImageFormat, format);
    EXPECT_TRUE(test::RgbAgree(RgbBytes(*item->GetPicture()), test::ReadFileBytes(dir / "out.rgb"), w));
    processor.Undo(item.get(), -1);
    EXPECT_TRUE(test::Identical(*source, *item->GetPicture()));
  }
}

TEST_F(ToneEffectsTest, SepiaLevelsAndAnEmptyList) {
  TEffectProcessor processor;
  auto picture = std::make_unique<TDibGraphic>();
  picture->NewImage(3, 1, ifTrueColor, nullptr, 0, 0);
  picture->SetPixel(0, 0, 0xFFFFFF);
  picture->SetPixel(1, 0, PackRgb(200, 100, 50));
  picture->SetPixel(2, 0, PackRgb(10, 20, 30));
  TOwned<TImageItem> item = ItemWith(CopyOf(*picture));
  TOwned<TEffectObject> effect = Make<TEffectObject>();
  effect->SetEffect(efSephia);
  effect->AutoLevelColors->SetLevel(alcRed, 120);
  // Levels are percentages of the grey value, one for each channel.
  effect->AutoLevelColors->SetLevel(alcGreen, 100);
  effect->AutoLevelColors->SetLevel(alcBlue, 70);
  effect->Apply(item.get(), &processor);
  // Grey 255 at 120 percent is 306, cut to 255. At 70 percent it is 178.5, and halves round to the
  // even neighbour, so blue is 178 and not 179.
  EXPECT_EQ(item->GetPicture()->GetPixel(0, 0), PackRgb(255, 255, 178));
  // Grey 200 x .299 + 100 x .587 + 50 x .114 = 124.2 -> 124: 149 (148.8), 124, 87 (86.8).
  EXPECT_EQ(item->GetPicture()->GetPixel(1, 0), PackRgb(149, 124, 87));
  // Without levels every channel is the plain grey.
  effect->AutoLevelColors->Clear();
  // A fresh copy is needed, as the first Apply changed the item and a second one would take the
  // grey of sepia colours.
  item = ItemWith(CopyOf(*picture));
  effect->Apply(item.get(), &processor);
  EXPECT_EQ(item->GetPicture()->GetPixel(0, 0), 0xFFFFFFu);
  EXPECT_EQ(item->GetPicture()->GetPixel(1, 0), PackRgb(124, 124, 124));
  // 10 x .299 + 20 x .587 + 30 x .114 = 18.15, cut to 18.
  EXPECT_EQ(item->GetPicture()->GetPixel(2, 0), PackRgb(18, 18, 18));
}

TEST_F(ToneEffectsTest, PolarizerColoursComeFromTheEffectsSection) {
  auto source = SeededPicture(40, 60, 21);
  // The reference comes from the same blender the imaging code offers, so the comparison shows
  // which colours and which percentage the processor uses, not whether the gradient's own
  // arithmetic is right.
  auto gradient = [&](TColor From, TColor To, int Percent) {
    auto expected = CopyOf(*source);
    TBlender blender;
    blender.ApplyGradient(expected.get(), expected.get(), From, To, 1, Percent);
    return expected;
  };
  // Runs one routine on a fresh copy with a fresh processor, so step 0 belongs to this call. Both
  // routines must name their step "Polarize". The picture is copied out because the item ends with
  // the lambda.
  auto run = [&](auto Routine) {
    TEffectProcessor processor(nullptr, true);
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    Routine(processor, item.get());
    EXPECT_EQ(processor.UndoStep(0)->GetImageName(), "Polarize");
    return CopyOf(*item->GetPicture());
  };
  auto gradientOf = [&](int Amount) { return run([&](TEffectProcessor& p, TImageItem* i) { p.PolarizeGradient(i, Amount); }); };
  auto polarized = [&](int Amount) { return run([&](TEffectProcessor& p, TImageItem* i) { p.Polarize(i, Amount); }); };

  // No section: from RGB(97, 148, 231) to white.
  const TColor blue = 97 | 148 << 8 | 231 << 16;
  EXPECT_TRUE(test::RgbAgree(RgbBytes(*gradientOf(30)), RgbBytes(*gradient(blue, 0xFFFFFF, 30)), 40));
  const auto plain = polarized(30);
  // Polarize has no reference picture of its own here. The test only asks that it changes the
  // picture, and then uses this result to see whether later runs react to the stored colours.
  EXPECT_FALSE(test::RgbAgree(RgbBytes(*plain), RgbBytes(*source), 40));

  // A TColor has red in its low byte, so 0x2040A0 is red 160, green 64, blue 32. The values are
  // written after earlier runs, so colours remembered for the life of the process would fail the
  // next checks.
  WriteStoreValue("Effects", "PolarizerFrom", Variant(static_cast<int32_t>(0x2040A0)));
  WriteStoreValue("Effects", "PolarizerTo", Variant(static_cast<int32_t>(0xC0C0C0)));
  EXPECT_TRUE(test::RgbAgree(RgbBytes(*gradientOf(30)), RgbBytes(*gradient(0x2040A0, 0xC0C0C0, 30)), 40));
  EXPECT_FALSE(test::RgbAgree(RgbBytes(*polarized(30)), RgbBytes(*plain), 40));
  // The stored defaults give what no section gives.
  WriteStoreValue("Effects", "PolarizerFrom", Variant(static_cast<int32_t>(blue)));
  WriteStoreValue("Effects", "PolarizerTo", Variant(static_cast<int32_t>(0xFFFFFF)));
  EXPECT_TRUE(test::RgbAgree(RgbBytes(*polarized(30)), RgbBytes(*plain), 40));
  // A value that is no number counts as missing.
  WriteStoreValue("Effects", "PolarizerFrom", Variant("blue"));
  // PolarizerTo still holds white, which is also its default. So this shows that the starting
  // colour falls back, but not whether the other one is kept.
  EXPECT_TRUE(test::RgbAgree(RgbBytes(*polarized(30)), RgbBytes(*plain), 40));
}

TEST_F(ToneEffectsTest, CompositeRoutinesRecordOneStepAndTheirEvents) {
  // Steps holds the names of the undo steps expected, in order, and Events the number of calls to
  // OnEffectApplied.
  struct TCase {
    const char* Name;
    std::function<void(TEffectProcessor&, TImageItem*)> Run;
    std::vector<std::string> Steps;
    int Events;
  };
  // An amount of 0 is not treated alike: AdjustContrast still records a step and raises its event,
  // while AdjustBrightness, Lighten and Saturate do neither. AutoFix raises four events but leaves
  // a single step.
  const std::vector<TCase> cases = {
      {"AutoFix", [](TEffectProcessor& p, TImageItem* i) { p.AutoFix(i); }, {"Auto Fix-Up"}, 4},
      {"AdjustContrast 0", [](TEffectProcessor& p, TImageItem* i) { p.AdjustContrast(i, 0); }, {"Contrast"}, 1},
      {"AdjustBrightness 0", [](TEffectProcessor& p, TImageItem* i) { p.AdjustBrightness(i, 0); }, {}, 0},
      {"Lighten 0", [](TEffectProcessor& p, TImageItem* i) { p.Lighten(i, 0); }, {}, 0},
      {"Saturate 0", [](TEffectProcessor& p, TImageItem* i) { p.Saturate(i, 0); }, {}, 0},
      {"Glamour", [](TEffectProcessor& p, TImageItem* i) { p.Glamour(i, 40); }, {"Glamour Filter"}, 1},
      {"Polarize", [](TEffectProcessor& p, TImageItem* i) { p.Polarize(i, 50); }, {"Polarize"}, 1},
      {"EnrichShadow", [](TEffectProcessor& p, TImageItem* i) { p.EnrichShadow(i, 50); }, {"Shadow Enriching"}, 1},
  };
  for (const TCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TEffectProcessor processor(nullptr, true);
    int events = 0;
    processor.OnEffectApplied = [&](TImageItem*) { ++events; };
    auto source = SeededPicture(30, 20, 4);
    TOwned<TImageItem> item = ItemWith(CopyOf(*source));
    c.Run(processor, item.get());
    std::vector<std::string> steps;
    for (int i = 0; i < processor.UndoStepCount(); ++i) steps.push_back(processor.UndoStep(i)->GetImageName());
    EXPECT_EQ(steps, c.Steps);
    EXPECT_EQ(events, c.Events);
    // A routine that turns recording off around its inner steps must turn it on again, or the next
    // effect on this processor could not be undone.
    EXPECT_TRUE(processor.UndoEnabled);
    if (!steps.empty()) {
      processor.Undo(item.get(), -1);
      // The single step has to lead back to the picture before the whole routine, not to a state
      // between two of its parts.
      EXPECT_TRUE(test::Identical(*source, *item->GetPicture()));
    }
  }
  // The steps of AutoFix are the three routines in turn, on the picture.
  auto source = SeededPicture(30, 20, 4);
  TEffectProcessor processor(nullptr, true), plain;
  TOwned<TImageItem> fixed = ItemWith(CopyOf(*source)), byHand = ItemWith(CopyOf(*source));
  processor.AutoFix(fixed.get());
  // Order and amounts repeat those of AutoFix, so a change there must be made here too. Each
  // routine works on what the one before it left.
  plain.Lighten(byHand.get(), 1);
  plain.ApplyAutoLevels(byHand.get(), -10, nullptr);
  plain.AutoCorrectColors(byHand.get(), 60, -1, 0);
  EXPECT_TRUE(test::Identical(*fixed->GetPicture(), *byHand->GetPicture()));
}

TEST_F(ToneEffectsTest, TwoThreadsConvertProfilesAtOnceAsTificcDoes) {
  ASSERT_TRUE(test::HaveTool("tificc")) << "tificc (liblcms2-utils) is missing";
  const std::string srgb = "/usr/share/color/icc/sRGB.icc";
  const std::string adobe = "/usr/share/color/icc/compatibleWithAdobeRGB1998.icc";
  ASSERT_TRUE(fs::exists(srgb) && fs::exists(adobe)) << "icc-profiles-free is missing";
  test::TempDir dir;
  // Everything one thread works with. Each thread touches only its own job, so the fields need no
  // lock. Reference is tificc's result and Item the processor's.
  struct TJob {
    std::string From, To;
    std::unique_ptr<TDibGraphic> Source;
    std::unique_ptr<TDibGraphic> Reference;
    TOwned<TImageItem> Item;
  };
  TJob jobs[2];
  // The two jobs convert in opposite directions, so a transform or profile mixed up between the
  // threads would give wrong colours.
  jobs[0].From = srgb, jobs[0].To = adobe;
  jobs[1].From = adobe, jobs[1].To = srgb;
  for (int j = 0; j < 2; ++j) {
    TJob& job = jobs[j];
    job.Source = SeededPicture(96, 64, 30 + j);
    const std::string in = (dir / ("in" + std::to_string(j) + ".tif")).string();
    const std::string out = (dir / ("out" + std::to_string(j) + ".tif")).string();
    TTiffGraphic tiff;
    tiff.Assign(job.Source.get());
    tiff.Compression = tcNone;
    tiff.SaveToFile(in);
    // Intent 0 is the perceptual one and must stay the same as iiPerceptual in the conversion
    // below, or the two results would differ for no fault of the threads.
    const test::CommandResult r = test::RunCommand({"tificc", "-i", job.From, "-o", job.To, "-t", "0", "-c", "1", in, out});
    ASSERT_EQ(r.exitCode, 0) << r.output;
    auto reference = std::make_unique<TTiffGraphic>();
    reference->LoadFromFile(out);
    job.Reference = std::move(reference);
    job.Item = ItemWith(CopyOf(*job.Source));
  }
  auto convert = [](TJob& Job) {
    // Three rounds give the threads more time to overlap. Each starts from the untouched source,
    // since converting a converted picture would drift away from the reference, and only the last
    // result is kept.
    for (int round = 0; round < 3; ++round) {
      // Processor, item, settings and strings are made anew in each round, so the threads share no
      // object created here.
      TEffectProcessor processor(nullptr, true);
      TOwned<TImageItem> item = ItemWith(CopyOf(*Job.Source));
      TOwned<TZCSSettings> settings = Make<TZCSSettings>();
      settings->SourceZCSFile = Job.From;
      settings->TargetZCSFile = Job.To;
      settings->AutoInputProfile = false;
      settings->Intent = iiPerceptual;
      std::string source, target, proof;
      processor.ConvertColorProfile(item.get(), settings.get(), source, target, proof, false);
      Job.Item = std::move(item);
    }
  };
  // std::thread copies its arguments, and a TJob cannot be copied because it holds unique
  // pointers. The reference also makes the result land in the array read after the joins.
  std::thread first(convert, std::ref(jobs[0]));
  std::thread second(convert, std::ref(jobs[1]));
  first.join();
  second.join();
  for (const TJob& job : jobs) {
    ASSERT_EQ(job.Reference->Width(), 96);
    EXPECT_TRUE(test::RgbAgree(RgbBytes(*job.Item->GetPicture()), RgbBytes(*job.Reference), 96));
    // Item starts as a plain copy of the source, so this catches a conversion that did nothing.
    EXPECT_FALSE(test::RgbAgree(RgbBytes(*job.Item->GetPicture()), RgbBytes(*job.Source), 96));
  }
}

}  // namespace
}  // namespace trovisk
