// The noise removal through a recording double of the model's effect
// processor: the calls it makes, in order, and how the mask mixes the
// blurred copy into the smooth areas.

#include <gtest/gtest.h>

#include <random>
#include <sstream>
#include <stdexcept>

#include "ImagingTestSupport.h"
#include "imaging/EffectProcessorService.h"
#include "imaging/XqvEnTransf.h"

namespace trovisk::test {
namespace {

constexpr uint32_t kBlurredMark = 0x2040C0;

struct Recorder {
  std::vector<std::string> calls;
  bool failSharpen = false;
  TProgressEvent progress;
};

class RecordedItem : public TEffectImageItem {
public:
  RecordedItem(Recorder& R, int Id) : id(Id), recorder_(R) {}
  TDibGraphic& Picture() override { return picture_; }
  void UnloadImage() override {
    recorder_.calls.push_back("unload " + std::to_string(id));
    picture_.Assign(nullptr);
  }
  const int id;

private:
  Recorder& recorder_;
  TDibGraphic picture_;
};

// Blurs the first item's picture into one mark colour and leaves the other
// blurs alone (the mask stays black and white); resizes by nearest pixels.
class RecordingProcessor : public TEffectProcessorService {
public:
  explicit RecordingProcessor(Recorder& R) : recorder_(R) {}
  std::unique_ptr<TEffectImageItem> NewImageItem() override {
    return std::make_unique<RecordedItem>(recorder_, ++items_);
  }
  void ApplyGaussianBlur(TEffectImageItem& Item, bool Horizontal, bool Vertical, double Radius) override {
    auto& item = static_cast<RecordedItem&>(Item);
    std::ostringstream s;
    s << "blur " << item.id << " " << Size(Item) << " " << Horizontal << Vertical << " " << Radius;
    recorder_.calls.push_back(s.str());
    if (recorder_.progress) recorder_.progress(nullptr, 50);
    if (item.id != 1) return;
    TDibGraphic& g = Item.Picture();
    for (int y = 0; y < g.Height(); ++y)
      for (int x = 0; x < g.Width(); ++x) g.SetPixel(x, y, kBlurredMark);
  }
  void Resize(TEffectImageItem& Item, int Width, int Height, bool Proportional) override {
    recorder_.calls.push_back("resize " + std::to_string(static_cast<RecordedItem&>(Item).id) + " " + Size(Item) +
                              " to " + std::to_string(Width) + "x" + std::to_string(Height) +
                              (Proportional ? " proportional" : ""));
    // By hand: Qt's own scaling runs on a thread pool the thread checker
    // cannot see into.
    TDibGraphic& g = Item.Picture();
    TDibGraphic resized;
    resized.NewImage(Width, Height, ifTrueColor, nullptr, 72, 72);
    for (int y = 0; y < Height; ++y)
      for (int x = 0; x < Width; ++x)
        resized.SetPixel(x, y, g.GetPixel(static_cast<int>(int64_t{x} * g.Width() / Width),
                                          static_cast<int>(int64_t{y} * g.Height() / Height)));
    g.Assign(&resized);
  }
  void Sharpen(TEffectImageItem& Item, uint8_t Factor) override {
    recorder_.calls.push_back("sharpen " + std::to_string(static_cast<RecordedItem&>(Item).id) + " " + Size(Item) +
                              " " + std::to_string(Factor));
    if (recorder_.failSharpen) throw std::runtime_error("sharpen failed");
  }

private:
  static std::string Size(TEffectImageItem& Item) {
    return std::to_string(Item.Picture().Width()) + "x" + std::to_string(Item.Picture().Height());
  }
  Recorder& recorder_;
  int items_ = 0;
};

class Registered {
public:
  explicit Registered(Recorder& R) {
    RegisterEffectProcessor([&R](const TProgressEvent& OnProgress) {
      R.progress = OnProgress;
      return std::make_unique<RecordingProcessor>(R);
    });
  }
  ~Registered() { RegisterEffectProcessor(nullptr); }
};

// Left half one grey (a smooth area), right half random colours (noise no
// region of which grows large).
void HalfSmooth(TDibGraphic& g, int w, int h) {
  g.NewImage(w, h, ifTrueColor, nullptr, 72, 72);
  std::mt19937 random(7);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) g.SetPixel(x, y, x < w / 2 ? 0x808080u : random() & 0xFFFFFFu);
  g.BitmapInfo.bmiHeader.biXPelsPerMeter = 11811;
  g.BitmapInfo.bmiHeader.biYPelsPerMeter = 3937;
}

TEST(DeNoiseTransform, CallsTheProcessorAndShowsTheBlurThroughTheMask) {
  Recorder recorder;
  Registered registered(recorder);
  TDibGraphic picture, original;
  HalfSmooth(picture, 800, 400);
  original.Assign(&picture);
  TDeNoiseTransform t;
  t.SetLevel(5);
  std::vector<int> seen;
  t.OnProgress = [&](TObject*, int percent) { seen.push_back(percent); };
  t.Apply(&picture);
  // F = 800 div 375 = 2; the least region is 400 div 20 pixels.
  const std::vector<std::string> expected{
      "blur 1 800x400 11 0.8",        "resize 2 800x400 to 400x200", "blur 2 400x200 11 5",
      "blur 2 400x200 11 2",          "sharpen 2 400x200 70",        "resize 2 400x200 to 800x400",
      "unload 1",                     "unload 2"};
  EXPECT_EQ(recorder.calls, expected);
  EXPECT_FALSE(seen.empty());
  ASSERT_EQ(picture.Width(), 800);
  ASSERT_EQ(picture.Height(), 400);
  EXPECT_EQ(picture.ImageFormat, ifTrueColor);
  EXPECT_EQ(picture.BitmapInfo.bmiHeader.biXPelsPerMeter, 11811);
  EXPECT_EQ(picture.BitmapInfo.bmiHeader.biYPelsPerMeter, 3937);
  for (int y = 0; y < 400; ++y)
    for (int x = 0; x < 800; ++x) {
      if (x >= 396 && x < 404) continue;  // where the resized mask steps
      const uint32_t want = x < 400 ? kBlurredMark : original.GetPixel(x, y);
      ASSERT_EQ(picture.GetPixel(x, y), want) << x << "," << y;
    }
}

TEST(DeNoiseTransform, SmallAndNarrowPictures) {
  struct Case {
    int w, h;
    const char* reduced;
  };
  // Below 750 pixels nothing is reduced; a picture 3 pixels high keeps one row.
  for (Case c : {Case{300, 200, "300x200"}, Case{749, 10, "749x10"}, Case{4000, 3, "400x1"}}) {
    SCOPED_TRACE(c.reduced);
    Recorder recorder;
    Registered registered(recorder);
    TDibGraphic picture;
    HalfSmooth(picture, c.w, c.h);
    TDeNoiseTransform t;
    t.NoiseDivisor = 0;  // must not divide by zero
    t.Apply(&picture);
    ASSERT_GE(recorder.calls.size(), 2u);
    EXPECT_EQ(recorder.calls[1], "resize 2 " + std::to_string(c.w) + "x" + std::to_string(c.h) + " to " + c.reduced);
    EXPECT_EQ(picture.Width(), c.w);
    EXPECT_EQ(picture.Height(), c.h);
  }
}

TEST(DeNoiseTransform, WithoutProcessorOrOnFailureThePictureStays) {
  TDibGraphic picture;
  HalfSmooth(picture, 200, 100);
  const std::vector<uint8_t> before = RowBytes(picture);
  TDeNoiseTransform t;
  ASSERT_FALSE(HasEffectProcessor());
  EXPECT_THROW(t.Apply(&picture), ERiduruzoError);
  EXPECT_EQ(RowBytes(picture), before);

  Recorder recorder;
  recorder.failSharpen = true;
  Registered registered(recorder);
  EXPECT_THROW(t.Apply(&picture), std::runtime_error);
  EXPECT_EQ(RowBytes(picture), before);
  EXPECT_EQ(picture.BitmapInfo.bmiHeader.biXPelsPerMeter, 11811);

  // An empty picture asks nothing of the processor.
  recorder.calls.clear();
  TDibGraphic empty;
  t.Apply(&empty);
  EXPECT_TRUE(empty.Empty());
  EXPECT_TRUE(recorder.calls.empty());
}

}  // namespace
}  // namespace trovisk::test
