// Convolution with variable kernels: presets, small pictures, the border,
// clipping and bias, errors, progress, and kernels of every size on a camera
// photograph against numpy, on one thread and many, with and without the
// vector units.
#include <gtest/gtest.h>

#include <random>
#include <thread>

#include "ColourReference.h"
#include "imaging/EnConvolution.h"
#include "imaging/ParallelRows.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

struct KernelCase {
  uint8_t filterSize;
  int32_t divisor, bias;
  std::vector<int16_t> coef;  // (2r + 1)² from the top left
};

void SetKernel(TConvolutionTransformEx& t, const KernelCase& k) {
  const int r = k.filterSize + 1, size = 2 * r + 1;
  for (auto& row : t.Kernel)
    for (auto& c : row) c = 0;
  for (int y = 0; y < size; ++y)
    for (int x = 0; x < size; ++x) t.Kernel[3 - r + y][3 - r + x] = k.coef[static_cast<size_t>(y * size + x)];
  t.FilterSize = k.filterSize;
  t.Divisor = k.divisor;
  t.Bias = k.bias;
}

std::string Spec(const KernelCase& k) {
  std::string s = std::to_string(k.filterSize + 1) + ":" + std::to_string(k.divisor) + ":" + std::to_string(k.bias) + ":";
  for (size_t i = 0; i < k.coef.size(); ++i) s += (i ? "," : "") + std::to_string(k.coef[i]);
  return s;
}

std::vector<int16_t> Coefficients(int count, int lo, int hi, uint32_t seed) {
  std::mt19937 rng(seed);
  std::uniform_int_distribution<int> d(lo, hi);
  std::vector<int16_t> out;
  for (int i = 0; i < count; ++i) out.push_back(static_cast<int16_t>(d(rng)));
  return out;
}

// The 7 x 7 binomial kernel, 4096 in all.
std::vector<int16_t> Binomial7() {
  const int16_t b[7] = {1, 6, 15, 20, 15, 6, 1};
  std::vector<int16_t> out;
  for (int16_t y : b)
    for (int16_t x : b) out.push_back(static_cast<int16_t>(y * x));
  return out;
}

TEST(Convolution, ConstructionAndPreset) {
  TConvolutionTransformEx base;
  EXPECT_EQ(base.Divisor, 1);
  EXPECT_EQ(base.Bias, 0);
  EXPECT_EQ(base.FilterSize, 0);
  EXPECT_EQ(base.FilterName, "Base filter");
  for (auto& row : base.Kernel)
    for (int16_t c : row) EXPECT_EQ(c, 0);

  TBlurTransform blur;
  std::unique_ptr<TConvolutionTransformEx> made = static_cast<TConvolutionTransformEx&>(blur).NewInstance();
  for (const TConvolutionTransformEx* t : {static_cast<const TConvolutionTransformEx*>(&blur),
                                          static_cast<const TConvolutionTransformEx*>(made.get())}) {
    EXPECT_STREQ(t->ClassName(), "TBlurTransform");
    EXPECT_EQ(t->Divisor, 16);
    EXPECT_EQ(t->Bias, 0);
    EXPECT_EQ(t->FilterSize, 0);
    EXPECT_EQ(t->FilterName, "Blur Standard");
    const int16_t expect[3][3] = {{1, 2, 1}, {2, 4, 2}, {1, 2, 1}};
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 7; ++x) {
        const bool centre = y >= 2 && y <= 4 && x >= 2 && x <= 4;
        EXPECT_EQ(t->Kernel[y][x], centre ? expect[y - 2][x - 2] : 0) << y << "," << x;
      }
  }
  EXPECT_STREQ(base.NewInstance()->ClassName(), "TConvolutionTransformEx");
}

// Pictures smaller than the filter are copied as they are, in their own format.
TEST(Convolution, PicturesSmallerThanTheFilterAreCopied) {
  struct Case { int w, h; TImageFormat format; uint8_t filterSize; };
  const Case cases[] = {{2, 2, ifTrueColor, 0}, {2, 2, ifColor256, 0}, {6, 40, ifTrueColor, 2},
                        {40, 4, ifGray256, 1},  {7, 6, ifColor16, 2}};
  for (const Case& c : cases) {
    TDibGraphic src;
    RandomPicture(src, c.w, c.h, c.format, 9);
    std::vector<uint8_t> before = RowBytes(src);
    TConvolutionTransformEx t;
    SetKernel(t, {c.filterSize, 3, 7, Coefficients((2 * c.filterSize + 3) * (2 * c.filterSize + 3), -5, 9, 1)});
    t.Apply(&src);
    EXPECT_EQ(src.ImageFormat, c.format) << c.w << "x" << c.h;
    EXPECT_EQ(RowBytes(src), before) << c.w << "x" << c.h;
  }
}

TEST(Convolution, UniformPicturesClippingAndBias) {
  TDibGraphic grey;
  grey.NewImage(9, 8, ifTrueColor, nullptr, 72, 72);
  grey.Fill(0x808080);
  TBlurTransform blur;
  blur.Apply(&grey);
  for (uint32_t c : Colors(grey)) ASSERT_EQ(c, 0x808080u);

  // A step from 40 to 200 under an edge filter: the dark side goes below 0 and
  // is clipped, the bright side above 255; a bias of 128 lifts the flat parts.
  TDibGraphic step;
  step.NewImage(8, 5, ifTrueColor, nullptr, 72, 72);
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 8; ++x) step.SetPixel(x, y, x < 4 ? 0x282828 : 0xC8C8C8);
  TConvolutionTransformEx edge;
  SetKernel(edge, {0, 1, 0, {0, 0, 0, -1, 2, -1, 0, 0, 0}});
  TDibGraphic out;
  edge.ApplyOnDest(&step, &out);
  EXPECT_EQ(out.GetPixel(2, 2), 0x000000u);   // flat: 0
  EXPECT_EQ(out.GetPixel(3, 2), 0x000000u);   // 80 - 200 - 40... = -160 clipped
  EXPECT_EQ(out.GetPixel(4, 2), 0xA0A0A0u);   // 400 - 40 - 200 = 160
  edge.Bias = 128;
  edge.ApplyOnDest(&step, &out);
  EXPECT_EQ(out.GetPixel(2, 2), 0x808080u);
  EXPECT_EQ(out.GetPixel(3, 2), 0x000000u);   // -160 + 128 still clipped
  EXPECT_EQ(out.GetPixel(4, 2), 0xFFFFFFu);   // 160 + 128 clipped at 255
  EXPECT_EQ(out.GetPixel(0, 2), 0x282828u);   // the border is the source's
}

TEST(Convolution, ZeroDivisorActsAsOneAndReadsBackAsOne) {
  TDibGraphic src;
  RandomPicture(src, 12, 9, ifTrueColor, 4);
  TConvolutionTransformEx zero, one;
  SetKernel(zero, {0, 0, 0, {0, 0, 0, 0, 1, 1, 0, 0, 0}});
  SetKernel(one, {0, 1, 0, {0, 0, 0, 0, 1, 1, 0, 0, 0}});
  TDibGraphic a, b;
  zero.ApplyOnDest(&src, &a);
  one.ApplyOnDest(&src, &b);
  EXPECT_EQ(zero.Divisor, 1);
  EXPECT_EQ(RowBytes(a), RowBytes(b));
}

// The border of width r keeps the source's colours, read through the pixel
// getter, so palette pictures come back in true colour.
TEST(Convolution, BorderKeepsTheSourceColours) {
  for (TImageFormat format : {ifTrueColor, ifColor256, ifGray16}) {
    for (uint8_t size = 0; size < 3; ++size) {
      TDibGraphic src;
      RandomPicture(src, 23, 17, format, 50 + size);
      src.BitmapInfo.bmiHeader.biXPelsPerMeter = 2835;
      src.BitmapInfo.bmiHeader.biYPelsPerMeter = 0;
      TConvolutionTransformEx t;
      SetKernel(t, {size, 5, -3, Coefficients((2 * size + 3) * (2 * size + 3), -4, 12, size)});
      TDibGraphic out;
      t.ApplyOnDest(&src, &out);
      ASSERT_EQ(out.ImageFormat, ifTrueColor);
      EXPECT_EQ(out.BitmapInfo.bmiHeader.biXPelsPerMeter, 2835);
      EXPECT_EQ(out.BitmapInfo.bmiHeader.biYPelsPerMeter, 0);
      const int r = size + 1;
      int interiorDiffers = 0;
      for (int y = 0; y < 17; ++y)
        for (int x = 0; x < 23; ++x) {
          const bool border = x < r || y < r || x >= 23 - r || y >= 17 - r;
          if (border) EXPECT_EQ(out.GetPixel(x, y), src.GetPixel(x, y)) << x << "," << y << " r " << r;
          else interiorDiffers += out.GetPixel(x, y) != src.GetPixel(x, y);
        }
      EXPECT_GT(interiorDiffers, 0);
    }
  }
}

TEST(Convolution, IncorrectFilterSizeLeavesDestAlone) {
  TDibGraphic src, dest;
  RandomPicture(src, 10, 10, ifTrueColor, 1);
  RandomPicture(dest, 4, 3, ifTrueColor, 2);
  std::vector<uint8_t> before = RowBytes(dest);
  TConvolutionTransformEx t;
  t.FilterSize = 3;
  ExpectErrorText<ERiduruzoError>([&] { t.ApplyOnDest(&src, &dest); }, "Incorrect filter size");
  EXPECT_EQ(RowBytes(dest), before);
  std::vector<uint8_t> source = RowBytes(src);
  ExpectErrorText<ERiduruzoError>([&] { t.Apply(&src); }, "Incorrect filter size");
  EXPECT_EQ(RowBytes(src), source);
  // An empty picture is left alone, whatever the settings.
  TDibGraphic empty;
  t.Apply(&empty);
  EXPECT_TRUE(empty.Empty());
}

TEST(Convolution, ProgressRunsFromZeroToHundredOnTheCallingThread) {
  TDibGraphic src;
  RandomPicture(src, 40, 203, ifTrueColor, 8);
  for (int threads : {1, 4}) {
    SetTransformThreadCount(threads);
    TBlurTransform t;
    std::vector<int> seen;
    const auto caller = std::this_thread::get_id();
    t.OnProgress = [&](TObject* sender, int percent) {
      EXPECT_EQ(sender, &t);
      EXPECT_EQ(std::this_thread::get_id(), caller);
      seen.push_back(percent);
    };
    t.Apply(&src);
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen.front(), 0);
    EXPECT_EQ(seen.back(), 100);
    for (size_t i = 1; i < seen.size(); ++i) EXPECT_LT(seen[i - 1], seen[i]);
  }
  SetTransformThreadCount(0);
}

// Kernels of every size, small and large coefficients, divisors and biases
// that take each way of finishing a sum (integer shifts, single and double
// division), negative divisors, against numpy.
TEST(Convolution, KernelsOnAPhotographAgreeWithNumpy) {
  TDibGraphic photo;
  LoadPhotoMiddle(photo, 301, 200);  // an odd width leaves a tail past the vector steps
  const std::vector<KernelCase> kernels = {
      {0, 16, 0, {1, 2, 1, 2, 4, 2, 1, 2, 1}},
      {0, 1, 128, {0, -1, 0, -1, 4, -1, 0, -1, 0}},
      {0, 9, -20, {1, 1, 1, 1, 1, 1, 1, 1, 1}},
      {1, 7, -10, Coefficients(25, -3, 9, 11)},
      {1, -3, 255, Coefficients(25, -6, 6, 12)},
      {2, 100, 0, Coefficients(49, 1, 5, 13)},
      {2, 1, 0, Coefficients(49, 0, 1, 14)},
      {2, 1000003, 17, Coefficients(49, -32768, 32767, 15)},
      {2, 4, 1 << 29, Coefficients(49, -40, 40, 16)},
      {1, 0, 3, Coefficients(25, -2, 3, 17)},
      {0, 256, 3, {1, 2, 1, 2, 4, 2, 1, 2, 1}},
      {0, 20000000, 1, {0, -1, 0, -1, 4, -1, 0, -1, 0}},  // exactly 1 where the sum is 0, else 0 or 1
      {2, -7, 200, Coefficients(49, -2, 2, 18)},
      {2, 4096, -1, Binomial7()},
  };
  TempDir dir;
  const std::string prefix = (dir / "conv").string();
  std::vector<std::string> args{prefix};
  for (const KernelCase& k : kernels) args.push_back(Spec(k));
  RunColourReference(photo, dir, "convolve", args);
  for (size_t i = 0; i < kernels.size(); ++i) {
    ReferencePixels expected = ReferencePicture(prefix, i);
    std::vector<uint8_t> first;
    for (auto [threads, vector] : {std::pair{0, true}, std::pair{1, true}, std::pair{3, false}}) {
      SetTransformThreadCount(threads);
      SetConvolutionVectorUnits(vector);
      TConvolutionTransformEx t;
      SetKernel(t, kernels[i]);
      TDibGraphic out;
      t.ApplyOnDest(&photo, &out);
      EXPECT_TRUE(SameAsReference(expected, out)) << "kernel " << i << " threads " << threads << " vector " << vector;
      if (first.empty()) first = RowBytes(out);
      else EXPECT_EQ(RowBytes(out), first) << "kernel " << i;
    }
    // In place, the same bytes.
    TConvolutionTransformEx t;
    SetKernel(t, kernels[i]);
    TDibGraphic inPlace;
    inPlace.Assign(&photo);
    t.Apply(&inPlace);
    EXPECT_EQ(RowBytes(inPlace), first) << "kernel " << i;
  }
  SetTransformThreadCount(0);
  SetConvolutionVectorUnits(true);
}

// A palette picture filters as the true-colour picture of its colours.
TEST(Convolution, PalettePicturesFilterAsTheirColours) {
  TDibGraphic pal;
  RandomPicture(pal, 37, 29, ifColor256, 21);
  TDibGraphic tc;
  TrueColorOf(pal, tc);
  TConvolutionTransformEx t;
  SetKernel(t, {1, 13, 5, Coefficients(25, -3, 7, 22)});
  t.Apply(&pal);
  t.Apply(&tc);
  EXPECT_EQ(pal.ImageFormat, ifTrueColor);
  EXPECT_EQ(Colors(pal), Colors(tc));
}

}  // namespace
