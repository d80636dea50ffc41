// Automatic contrast and levels, the colour operations with their matrices,
// sepia and colour balance: the documented cases, formats and resolution,
// progress, the per-channel levels in a model file, and every transform on a
// camera photograph against numpy on one thread and many.
#include <gtest/gtest.h>

#include <map>
#include <sstream>

#include "ColourReference.h"
#include "imaging/ParallelRows.h"
#include "imaging/XqvEnTransf.h"
#include "objectmodel/ModelEngine.h"

namespace trovisk {

// Tiny pictures with hand-worked results pin down the arithmetic of each transform, and the last
// test then compares whole pictures with an outside reference. In that test one effect text such
// as "op:2:-3" drives both sides: it goes to the reference run and also to TransformFor, which
// builds the matching transform. Many tests reuse one transform for several pictures, so a setting
// stays in force until it is changed or cleared. Apply works in place, so a picture must be
// refilled or assigned again before it can serve as fresh input. The model class gives the level
// collection an owner that can be saved and loaded.
class TLevelsTestModel : public TXOMModel {
  TROVISK_CLASS(TLevelsTestModel, TXOMModel)
public:
  TOwned<TAutoLevelColorValues> Levels;
  // The collection is made only when none is present after the base call, so one that already
  // exists is kept.
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    if (!Levels) Levels = Make<TAutoLevelColorValues>("levels", 0, this);
  }
  // The collection is released in the destructor body, which runs before the base class is torn
  // down, so it goes while its owner is still a whole model.
  ~TLevelsTestModel() override { Levels.reset(); }
};
TROVISK_PUBLISHED(TLevelsTestModel, Published("Levels", &TLevelsTestModel::Levels))

}  // namespace trovisk

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Replaces whatever g held and returns the same object, so the call can stand inside
// Apply(&Uniform(...)) while the caller's variable still reaches the result afterwards.
TDibGraphic& Uniform(TDibGraphic& g, int w, int h, uint32_t color) {
  g.NewImage(w, h, ifTrueColor, nullptr, 72, 72);
  g.Fill(color);
  return g;
}

TEST(AutoContrast, StretchesEachChannelOverItsRange) {
  // Red runs 50..150 rising from the first pixel; green and blue stay 0 (black stays black).
  TDibGraphic g;
  g.NewImage(3, 2, ifTrueColor, nullptr, 72, 72);
  const int reds[6] = {50, 60, 100, 110, 140, 150};
  // The list fills the picture row by row: index 2 (100) lands at column 2 of row 0, and index 5
  // (150) at column 2 of row 1.
  for (int i = 0; i < 6; ++i) g.SetPixel(i % 3, i / 3, PackRgb(static_cast<uint8_t>(reds[i]), 0, 0));
  TAutoContrastTransform t;
  t.Apply(&g);
  EXPECT_EQ(g.GetPixel(0, 0), PackRgb(0, 0, 0));
  EXPECT_EQ(g.GetPixel(2, 0), PackRgb(127, 0, 0));   // (100 - 50) x 255 div 100
  EXPECT_EQ(g.GetPixel(2, 1), PackRgb(255, 0, 0));

  TDibGraphic flat;
  // Both pictures have a range of zero, where stretching would divide by zero. A flat value above
  // 0 must come out as 255, a flat 0 must stay 0. The transform is reused, so the range of 50 to
  // 150 found before must not carry over.
  t.Apply(&Uniform(flat, 4, 4, 0x282828));
  for (uint32_t c : Colors(flat)) EXPECT_EQ(c, 0xFFFFFFu);
  TDibGraphic black;
  t.Apply(&Uniform(black, 4, 4, 0x000000));
  for (uint32_t c : Colors(black)) EXPECT_EQ(c, 0x000000u);
}

TEST(AutoLevels, AdjustByPercent) {
  // The value grows or shrinks by the given percent and is then held within 0 to 255: 50 percent
  // on 2 gives 3, 100 percent on 200 gives 400 and is cut to 255, and -300 percent on 10 gives -20
  // and is raised to 0.
  EXPECT_EQ(AdjustByPercent(50, 2.0), 3.0);
  EXPECT_EQ(AdjustByPercent(-100, 2.0), 0.0);
  EXPECT_EQ(AdjustByPercent(0, 7.25), 7.25);
  EXPECT_EQ(AdjustByPercent(100, 200.0), 255.0);
  EXPECT_EQ(AdjustByPercent(-300, 10.0), 0.0);
  EXPECT_EQ(AdjustByPercent(-50, 100.0), 50.0);
}

// Half the pixels grey 50, half grey 150: every plane runs from 50 to 150, so
// with Strength 100 / 155 each gain is (100 + 100) / 100 = 2.
void TwoGreys(TDibGraphic& g) {
  // Two columns of 50 rows make 100 pixels, so one percent is one pixel. The default limits of 1
  // and 99 percent therefore fall on 50 and 150.
  g.NewImage(2, 50, ifTrueColor, nullptr, 72, 72);
  for (int y = 0; y < 50; ++y) {
    g.SetPixel(0, y, 0x323232);
    g.SetPixel(1, y, 0x969696);
  }
}

TEST(AutoLevels, GainsLevelsAndChannelOverrides) {
  TAutoLevelTransform t;
  EXPECT_EQ(t.LowPercent, 1.0);
  EXPECT_EQ(t.HighPercent, 99.0);
  EXPECT_EQ(t.Strength, 1.0);
  EXPECT_EQ(t.Level, 0);
  EXPECT_EQ(t.ColorValues->Count(), 0);
  // A range of 100 leaves 155 of the 255 levels unused. This strength takes up exactly 100 of
  // them, which keeps the expected gain a round 2.
  t.Strength = 100.0 / 155;
  // A greenLevel of -1 marks a case without a green item. It is not passed on as a level, although
  // negative levels are valid elsewhere.
  struct Case { int level; int greenLevel; uint8_t red150, green150; };
  const Case cases[] = {
      {0, -1, 200, 200},     // (2 + 2) / 2 x (150 - 50)
      {50, -1, 250, 250},    // overall 3: (3 + 2) / 2 x 100
      {-100, -1, 100, 100},  // overall 0: (0 + 2) / 2 x 100
      {0, 20, 200, 220},     // only green: (2.4 + 2) / 2 x 100
  };
  for (const Case& c : cases) {
    t.Level = c.level;
    // Items outlive an Apply, so without this a green level from an earlier case would still count
    // in the next one.
    t.ColorValues->Clear();
    if (c.greenLevel >= 0) t.ColorValues->SetLevel(alcGreen, c.greenLevel);
    TDibGraphic g;
    TwoGreys(g);
    t.Apply(&g);
    // Low and Gain come from the picture and Strength alone. They stay at 50 and 2 in every case,
    // so the levels must be applied on top without being written back into Gain.
    for (int p = 0; p < 4; ++p) {
      EXPECT_EQ(t.Low[p], 50) << p;
      EXPECT_EQ(t.Gain[p], 2.0) << p;
    }
    // The darker grey equals Low, so 50 - 50 = 0 and no gain or level can lift it.
    EXPECT_EQ(g.GetPixel(0, 0), 0x000000u) << c.level;
    EXPECT_EQ(g.GetPixel(1, 7), PackRgb(c.red150, c.green150, c.red150)) << c.level;
  }
  // A single value in every plane gives gain 1; a percentile never reached stops at 254.
  TDibGraphic flat;
  t.Strength = 1.0;
  t.Level = 0;
  t.Apply(&Uniform(flat, 5, 5, 0x646464));
  for (int p = 0; p < 4; ++p) {
    EXPECT_EQ(t.Low[p], 100);
    EXPECT_EQ(t.Gain[p], 1.0);
  }
  t.LowPercent = 150;
  t.Apply(&Uniform(flat, 5, 5, 0x646464));
  for (int p = 0; p < 4; ++p) EXPECT_EQ(t.Low[p], 254);
}

TEST(PellaryColor, PixelOperationsAndAmount) {
  TPellaryColorTransform t;
  EXPECT_EQ(t.GetAmount(), 1);
  // The setter holds the amount within -5 to 5 instead of rejecting it.
  t.SetAmount(9);
  EXPECT_EQ(t.GetAmount(), 5);
  t.SetAmount(-9);
  EXPECT_EQ(t.GetAmount(), -5);
  struct Case { uint8_t op; int amount; uint32_t in, out; };
  // In the first row L is the midpoint of 200 and 100. Red lies 50 above it, and 50 x 80 = 4000,
  // div 128 = 31, is added; the others lie 50 below and lose 31. Operation 2 moves the same 31
  // towards L, giving 169 and 131. Operation 12 mixes blue into green: (7 x 16 + 3) div 8 = 14.
  const Case cases[] = {
      {1, 5, PackRgb(200, 100, 100), PackRgb(231, 69, 69)},   // L 150: 200 + 4000 div 128, 100 - 31
      {1, -5, PackRgb(200, 100, 100), PackRgb(231, 69, 69)},  // the amount counts by its size
      {2, 5, PackRgb(200, 100, 100), PackRgb(169, 131, 131)},
      {5, 1, PackRgb(0, 255, 0), PackRgb(62, 253, 62)},
      {6, 1, PackRgb(255, 0, 16), PackRgb(239, 0, 15)},
      {3, 1, PackRgb(0, 128, 255), PackRgb(0, 128, 255)},     // 0 - 10, 255 + 9 clipped
      {4, 1, PackRgb(0, 128, 255), PackRgb(10, 128, 246)},    // -128 x 20 div 256 = -10
      {7, 1, PackRgb(80, 16, 3), PackRgb(80, 24, 3)},          // (7 x 16 + 80) div 8
      {12, 1, PackRgb(80, 16, 3), PackRgb(80, 14, 3)},
      {0, 1, PackRgb(80, 16, 3), PackRgb(80, 16, 3)},
  };
  for (const Case& c : cases) {
    t.SetAmount(c.amount);
    t.PixelOperation = c.op;
    TDibGraphic g;
    t.Apply(&Uniform(g, 3, 3, c.in));
    EXPECT_EQ(g.GetPixel(1, 1), c.out) << "operation " << int(c.op);
  }
}

TEST(PellaryColor, MatricesFormatsAndResolution) {
  TDibGraphic src;
  RandomPicture(src, 17, 11, ifTrueColor, 3);
  TXqvPellaryTransform t;
  t.MatrixKind = 9;
  TDibGraphic out;
  t.ApplyOnDest(&src, &out);
  EXPECT_EQ(Colors(out), Colors(src));
  EXPECT_EQ(t.Matrix[2][2], 1);
  EXPECT_EQ(t.Divisor, 1);
  t.MatrixKind = 3;
  t.ApplyOnDest(&src, &out);
  EXPECT_EQ(t.Matrix[0][0], 1);
  EXPECT_EQ(t.Matrix[2][2], 8);
  EXPECT_EQ(t.Divisor, 84);
  t.MatrixKind = 10;
  TDibGraphic flat;
  t.Apply(&Uniform(flat, 6, 5, 0x7B3AF0));
  // Every pixel is checked, so the edges of a flat picture must come out as 0 too, not just the
  // inside.
  for (uint32_t c : Colors(flat)) EXPECT_EQ(c, 0u);

  // Palette pictures leave in true colour only when a pass runs; the resolution stays exactly.
  TDibGraphic pal;
  RandomPicture(pal, 9, 7, ifColor256, 5);
  // The two directions differ and one is 0, so swapping them, or putting a default in place of 0,
  // would show up.
  pal.BitmapInfo.bmiHeader.biXPelsPerMeter = 3937;
  pal.BitmapInfo.bmiHeader.biYPelsPerMeter = 0;
  TXqvPellaryTransform none;
  none.Apply(&pal);
  EXPECT_EQ(pal.ImageFormat, ifColor256);
  // The colours are taken before the identity pass, because that pass replaces the palette picture
  // in place.
  std::vector<uint32_t> colours = Colors(pal);
  TXqvPellaryTransform identity;
  identity.MatrixKind = 9;
  identity.Apply(&pal);
  EXPECT_EQ(pal.ImageFormat, ifTrueColor);
  EXPECT_EQ(Colors(pal), colours);
  EXPECT_EQ(pal.BitmapInfo.bmiHeader.biXPelsPerMeter, 3937);
  EXPECT_EQ(pal.BitmapInfo.bmiHeader.biYPelsPerMeter, 0);

  TDibGraphic empty;
  t.Apply(&empty);
  EXPECT_TRUE(empty.Empty());
}

TEST(Sepia, WhiteLevelsAndMissingChannels) {
  TSephiaTransform t;
  EXPECT_EQ(t.Levels->FindColor(alcRed)->Level, 120);
  EXPECT_EQ(t.Levels->FindColor(alcGreen)->Level, 100);
  EXPECT_EQ(t.Levels->FindColor(alcBlue)->Level, 70);
  EXPECT_EQ(t.RedWeight, 0.299);
  TDibGraphic g;
  t.Apply(&Uniform(g, 3, 2, 0xFFFFFF));
  EXPECT_EQ(g.GetPixel(0, 0), PackRgb(255, 255, 178));  // 306 capped; 255 x 0.7 just below 178.5
  // A channel without an item keeps the grey; a level below 0 gives 0.
  TSephiaTransform u;
  // Clearing drops the constructor's 120, 100 and 70; otherwise red and green would be scaled
  // instead of keeping the grey.
  u.Levels->Clear();
  u.Levels->SetLevel(alcBlue, -40);
  TDibGraphic h;
  u.Apply(&Uniform(h, 2, 2, PackRgb(200, 100, 50)));  // (59800 + 58700 + 5700) div 1000 = 124
  EXPECT_EQ(h.GetPixel(1, 1), PackRgb(124, 124, 0));
  std::unique_ptr<TSephiaTransform> made = t.NewInstance();
  EXPECT_EQ(made->Levels->Count(), 3);
}

TEST(ColorBalance, ChangesEachChannelByItsPercent) {
  TColorBalanceTransform t;
  TDibGraphic g;
  // 200 doubled is 400 and is capped at 255, while 1 becomes 2.
  t.Apply(&Uniform(g, 2, 2, PackRgb(100, 200, 1)));
  EXPECT_EQ(g.GetPixel(0, 0), PackRgb(200, 255, 2));  // the constructor's 100 doubles every channel
  t.Levels->SetLevel(alcRed, 50);
  t.Levels->SetLevel(alcGreen, 0);
  t.Levels->SetLevel(alcBlue, -50);
  t.Apply(&Uniform(g, 2, 2, 0x646464));
  EXPECT_EQ(g.GetPixel(1, 0), PackRgb(150, 100, 50));
  // All levels 0: nothing happens, not even the change to true colour.
  TColorBalanceTransform zero;
  zero.Levels->Clear();
  TDibGraphic pal;
  RandomPicture(pal, 4, 4, ifColor16, 2);
  // Raw row bytes are compared, not just colours, so a conversion that kept the colours would
  // still be noticed.
  std::vector<uint8_t> before = RowBytes(pal);
  zero.Apply(&pal);
  EXPECT_EQ(pal.ImageFormat, ifColor16);
  EXPECT_EQ(RowBytes(pal), before);
}

TEST(ColourTransforms, ProgressAndUntouchedSources) {
  TDibGraphic src;
  RandomPicture(src, 31, 57, ifColor256, 12);
  std::vector<uint8_t> before = RowBytes(src);
  TAutoContrastTransform contrast;
  TAutoLevelTransform levels;
  TPellaryColorTransform pellary;
  pellary.PixelOperation = 1;
  pellary.MatrixKind = 4;
  TSephiaTransform sepia;
  TColorBalanceTransform balance;
  TImageTransform* all[] = {&contrast, &levels, &pellary, &sepia, &balance};
  for (TImageTransform* t : all) {
    std::vector<int> seen;
    // The handler refers to this round's seen but stays attached to the transform, which outlives
    // it. A transform must not be applied after its round unless a new handler is set.
    t->OnProgress = [&](TObject*, int percent) { seen.push_back(percent); };
    TDibGraphic out;
    t->ApplyOnDest(&src, &out);
    EXPECT_EQ(RowBytes(src), before) << t->ClassName();
    EXPECT_EQ(out.ImageFormat, ifTrueColor) << t->ClassName();
    ASSERT_FALSE(seen.empty()) << t->ClassName();
    EXPECT_EQ(seen.front(), 0) << t->ClassName();
    EXPECT_EQ(seen.back(), 100) << t->ClassName();
    TDibGraphic empty;
    t->Apply(&empty);
    EXPECT_TRUE(empty.Empty());
  }
}

TEST(AutoLevelColorValues, FindSetAndModelFileRoundTrip) {
  ScopedHome home;
  TempDir dir;
  auto m = Make<TLevelsTestModel>();
  m->Levels->SetLevel(alcGreen, 20);
  m->Levels->SetLevel(alcBlue, -35);
  m->Levels->SetLevel(alcGreen, 25);  // the existing item changes
  ASSERT_EQ(m->Levels->Count(), 2);
  EXPECT_EQ(m->Levels->FindColor(alcGreen)->Level, 25);
  EXPECT_EQ(m->Levels->FindColor(alcRed), nullptr);
  const std::string text = m->SaveToText();
  EXPECT_NE(text.find("Color = alcGreen\r\n"), std::string::npos) << text;
  EXPECT_NE(text.find("Level = -35\r\n"), std::string::npos) << text;
  const std::string file = (dir / "levels.ztf").string();
  m->SaveToFile(file, true);
  auto back = Make<TLevelsTestModel>();
  back->LoadFromFile(file, true);
  ASSERT_EQ(back->Levels->Count(), 2);
  // Items keep the order in which their colours were first set. Changing green to 25 altered the
  // first item in place, so green still precedes blue after loading.
  EXPECT_EQ(back->Levels->GetItem(0)->Color, alcGreen);
  EXPECT_EQ(back->Levels->GetItem(0)->Level, 25);
  EXPECT_EQ(back->Levels->GetItem(1)->Color, alcBlue);
  EXPECT_EQ(back->Levels->GetItem(1)->Level, -35);
  EXPECT_NE(FindClassInfo("TAutoLevelColorValue"), nullptr);
  EXPECT_NE(FindClassInfo("TAutoLevelColorValues"), nullptr);
}

// The transform a reference effect text names, set up the same way.
std::unique_ptr<TImageTransform> TransformFor(const std::string& effect) {
  std::vector<std::string> p;
  std::istringstream in(effect);
  for (std::string s; std::getline(in, s, ':');) p.push_back(s);
  if (p[0] == "contrast") return std::make_unique<TAutoContrastTransform>();
  if (p[0] == "levels") {
    auto t = std::make_unique<TAutoLevelTransform>();
    t->Level = std::stoi(p[1]);
    if (p[2] != "none") t->ColorValues->SetLevel(alcGreen, std::stoi(p[2]));
    t->LowPercent = std::stod(p[3]);
    t->HighPercent = std::stod(p[4]);
    t->Strength = std::stod(p[5]);
    return t;
  }
  if (p[0] == "op" || p[0] == "matrix" || p[0] == "opmatrix") {
    auto t = std::make_unique<TPellaryColorTransform>();
    if (p[0] != "matrix") {
      t->PixelOperation = static_cast<uint8_t>(std::stoi(p[1]));
      t->SetAmount(std::stoi(p[2]));
    }
    // The matrix number is the second field of "matrix:4" but the fourth of "opmatrix:1:2:3",
    // where the operation and its amount come first.
    if (p[0] != "op") t->MatrixKind = static_cast<uint8_t>(std::stoi(p[0] == "matrix" ? p[1] : p[3]));
    return t;
  }
  TAutoLevelColorValues* levels = nullptr;
  std::unique_ptr<TImageTransform> t;
  if (p[0] == "sepia") {
    auto s = std::make_unique<TSephiaTransform>();
    // The plain pointer is taken before the move. Moving the unique_ptr leaves the transform at
    // its address, so levels stays valid.
    levels = s->Levels.get();
    t = std::move(s);
  } else {
    auto b = std::make_unique<TColorBalanceTransform>();
    levels = b->Levels.get();
    t = std::move(b);
  }
  // The loop counter is cast to the colour, so the three numbers in the text must follow the order
  // of the enumeration's values 0, 1 and 2.
  for (int c = 0; c < 3; ++c) levels->SetLevel(static_cast<TAutoLevelColor>(c), std::stoi(p[c + 1]));
  return t;
}

TEST(ColourTransforms, PhotographAgreesWithNumpy) {
  TDibGraphic photo;
  LoadPhotoMiddle(photo);
  std::vector<std::string> effects = {"contrast",
                                    "levels:0:none:1:99:1",
                                    "levels:30:none:1:99:1",
                                    "levels:-40:20:5:95:0.5",
                                    "levels:0:none:0:100:1.5",
                                    "opmatrix:1:2:3",
                                    "sepia:120:100:70",
                                    "sepia:150:90:-20",
                                    "balance:50:0:-50",
                                    "balance:100:100:100",
                                    "balance:-30:20:7"};
  // Entry k - 1 belongs to operation k, so operation 2 runs with -3 and covers a negative amount
  // on the photograph.
  const int amounts[12] = {5, -3, 1, 1, 1, 1, 1, 1, 1, 1, 1, 1};
  for (int k = 1; k <= 12; ++k) {
    effects.push_back("op:" + std::to_string(k) + ":" + std::to_string(amounts[k - 1]));
    effects.push_back("matrix:" + std::to_string(k));
  }
  TempDir dir;
  const std::string prefix = (dir / "fx").string();
  // The prefix comes first, so effect i is argument i + 1, while the reference pictures are
  // numbered from 0 like effects.
  std::vector<std::string> args{prefix};
  args.insert(args.end(), effects.begin(), effects.end());
  std::istringstream printed(RunColourReference(photo, dir, "effects", args));
  std::map<size_t, std::pair<std::vector<int>, std::vector<double>>> levelResults;
  for (size_t index; printed >> index;) {
    auto& [low, gain] = levelResults[index];
    // Both vectors need their four elements before the loops below. Over empty vectors those would
    // read nothing, and the values would then be taken for indexes.
    low.resize(4);
    gain.resize(4);
    for (int& v : low) printed >> v;
    for (double& v : gain) printed >> v;
  }
  for (size_t i = 0; i < effects.size(); ++i) {
    SCOPED_TRACE(effects[i]);
    ReferencePixels expected = ReferencePicture(prefix, i);
    std::vector<uint8_t> first;
    for (int threads : {1, 4}) {
      SetTransformThreadCount(threads);
      // A new transform for each thread count ensures that Low and Gain come from this run and are
      // not left over from the last.
      std::unique_ptr<TImageTransform> t = TransformFor(effects[i]);
      TDibGraphic out;
      out.Assign(&photo);
      t->Apply(&out);
      EXPECT_TRUE(SameAsReference(expected, out)) << "threads " << threads;
      if (first.empty()) first = RowBytes(out);
      else EXPECT_EQ(RowBytes(out), first);
      if (auto* levels = dynamic_cast<TAutoLevelTransform*>(t.get())) {
        // This must precede the lookups: operator[] would add an empty entry for a missing index,
        // and reading its elements would run out of bounds.
        ASSERT_EQ(levelResults.count(i), 1u);
        for (int p = 0; p < 4; ++p) {
          EXPECT_EQ(levels->Low[p], levelResults[i].first[p]) << p;
          // Gains are compared exactly, so the reference has to print enough digits for each
          // double to read back unchanged.
          EXPECT_EQ(levels->Gain[p], levelResults[i].second[p]) << p;
        }
      }
    }
  }
  SetTransformThreadCount(0);
}

}  // namespace
