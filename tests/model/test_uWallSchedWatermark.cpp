// Watermarks: the opacity's range, the cases that leave the picture alone,
// the screen blend at its two ends, a transparent GIF made by ImageMagick
// drawn plain and turned, and sizes relative to the picture resampled as the
// resize effect does at the placement's place.
#include <gtest/gtest.h>

#include <QImage>

#include <sstream>
#include <string>
#include <vector>

#include "FramePictureSupport.h"
#include "ModelTestSupport.h"
#include "common/TestSupport.h"
#include "imaging/ImageLibraryGraphics.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedWatermark.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {
namespace {

using test::DibFrom;
using test::Pattern;
using test::TempDir;

// Brings a result to one fixed 32-bit format, because QImage's == also compares formats and the
// tests read pixels as 0xRRGGBB.
QImage WatermarkPixels(const TDibGraphic& dib) { return dib.ToImage().convertToFormat(QImage::Format_RGB32); }

// The bytes of a file made by a reference tool.
std::string Made(const std::string& name, std::vector<std::string> argv) {
  return test::ReadFileBytes(test::ToolFile(name, std::move(argv)));
}

// Decoding by extension takes the model unit's list of picture types.
class Watermark : public ::testing::Test {
protected:
  test::StartedModelUnit unit;
};

// The offsets 4 and 6 apply at whichever corner a test chooses. Tests that need the resulting spot
// ask CalcPlacement for it instead of assuming these numbers.
TOwned<TImageWatermark> Mark(const std::string& data, const std::string& ext) {
  TOwned<TImageWatermark> w = Make<TImageWatermark>();
  w->Resource->Data = data;
  w->Resource->Extension = ext;
  w->CaptionsPosition = olUpperLeft;
  w->CaptionOffsetX = 4;
  w->CaptionOffsetY = 6;
  return w;
}

TEST_F(Watermark, DefaultsAndOpacityRange) {
  TOwned<TImageWatermark> w = Make<TImageWatermark>();
  EXPECT_EQ(w->GetOpacity(), 256);
  EXPECT_TRUE(w->Watermarked);
  EXPECT_FALSE(w->RelativeSizes);
  EXPECT_EQ(w->RelativityWidth, 640);
  EXPECT_EQ(w->RelativityHeight, 480);
  ASSERT_NE(w->Resource, nullptr);
  // The range runs from 0 to 256, with both ends kept as written. 300 comes down to 256, while -5
  // and INT32_MIN come up to 0.
  const std::pair<int, int> cases[] = {{300, 256}, {-5, 0}, {128, 128}, {256, 256}, {0, 0}, {INT32_MIN, 0}};
  for (auto [written, kept] : cases) {
    w->SetOpacity(written);
    EXPECT_EQ(w->GetOpacity(), kept) << written;
    // Writing the property by name must end at the same value as the setter.
    SetPropValue(*w, "Opacity", Variant(written));
    EXPECT_EQ(GetPropValue(*w, "Opacity").AsInteger(), kept) << written;
  }
}

TEST_F(Watermark, OpacityReadFromAFileIsClamped) {
  TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
  // The setter clamps, so a value out of range can reach the text only by editing it. 200 is
  // inside the range and differs from the default 256.
  model->FrameDesigns->Add()->Watermarks->Add()->SetOpacity(200);
  std::string text = model->SaveToText();
  const size_t at = text.find("Opacity = 200");
  ASSERT_NE(at, std::string::npos);
  for (const auto& [stored, kept] : {std::pair{"Opacity = 300", 256}, std::pair{"Opacity = -5", 0}}) {
    // Each case edits a fresh copy, so the position found in the saved text stays right for both.
    std::string edited = text;
    // 13 is the length of "Opacity = 200". The replacement may be shorter, as "Opacity = -5" is
    // with 12 characters.
    edited.replace(at, 13, stored);
    TOwned<TFrameDesignModel> back = Make<TFrameDesignModel>();
    back->LoadFromText(edited);
    EXPECT_EQ(back->FrameDesigns->GetItem(0)->Watermarks->GetItem(0)->GetOpacity(), kept) << stored;
  }
}

TEST_F(Watermark, CasesThatChangeNothing) {
  const std::string png = Made("white.png", {"convert", "-size", "10x8", "xc:white", "{out}"});
  const QImage picture = Pattern(64, 48);
  // Each case spoils one thing and leaves the rest in order, so a change in the picture points at
  // that one condition.
  struct Case {
    const char* Name;
    std::string Data, Ext;
    bool Enabled;
  } cases[] = {
      {"disabled", png, ".png", false},
      {"no data", "", ".png", true},
      {"data that decode to nothing", "not a picture at all", ".png", true},
      {"an extension no format has", png, ".xyz", true},
      {"no extension", png, "", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TImageWatermark> w = Mark(c.Data, c.Ext);
    w->Enabled = c.Enabled;
    // Both ways of drawing are tried, because a screen blend at full opacity touches pixels
    // outside the mark too: a skipped watermark must skip the blend as a whole.
    for (bool screened : {true, false}) {
      w->Watermarked = screened;
      auto target = DibFrom(picture);
      w->ApplyTo(target.get());
      EXPECT_EQ(WatermarkPixels(*target), picture);
    }
  }
  // An empty target stays empty.
  TOwned<TImageWatermark> w = Mark(png, ".png");
  TDibGraphic empty;
  w->ApplyTo(&empty);
  EXPECT_TRUE(empty.IsEmpty());
  // There is no result to look at here; the check is that the call returns.
  w->ApplyTo(nullptr);
}

// The image core's screen blend of a pixel with black: each channel
// 255 - (255 - c) * 255 / 256, so black lifts the darkest values by one.
uint32_t ScreenedOverBlack(QRgb Pixel) {
  // The top byte stays zero, so callers mask the pixel they compare with 0xFFFFFF.
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    const int c = static_cast<int>(Pixel >> s & 0xFF);
    // The integer division rounds down: c = 0 gives 255 - 65025 / 256 = 255 - 254 = 1, c = 100
    // gives 255 - 154 = 101, and c = 255 stays 255.
    out |= static_cast<uint32_t>(255 - (255 - c) * 255 / 256) << s;
  }
  return out;
}

TEST_F(Watermark, ScreenedAtOpacityZeroAndFull) {
  const std::string png = Made("white10.png", {"convert", "-size", "10x8", "xc:white", "{out}"});
  const QImage picture = Pattern(64, 48);
  TOwned<TImageWatermark> w = Mark(png, ".png");
  TRect place;
  {
    // The place is worked out on a target of its own, so the targets compared below have been
    // through ApplyTo alone.
    auto target = DibFrom(picture);
    w->CalcPlacement(*target->Canvas(), 10, 8, place);
  }
  // At zero the picture must come back exactly, without the lift by one that blending with black
  // gives at full opacity.
  w->SetOpacity(0);
  auto target = DibFrom(picture);
  w->ApplyTo(target.get());
  EXPECT_EQ(WatermarkPixels(*target), picture);

  w->SetOpacity(256);
  // A new target, since the blend must start from the untouched picture.
  target = DibFrom(picture);
  w->ApplyTo(target.get());
  const QImage out = WatermarkPixels(*target);
  const QRect box(place.Left, place.Top, 10, 8);
  for (int y = 0; y < 48; ++y)
    for (int x = 0; x < 64; ++x) {
      // White screened over anything is white. Outside the box the picture is blended with black,
      // so it is expected to be lifted and not unchanged.
      if (box.contains(x, y)) EXPECT_EQ(out.pixel(x, y) & 0xFFFFFF, 0xFFFFFFu) << x << "," << y;
      else EXPECT_EQ(out.pixel(x, y) & 0xFFFFFF, ScreenedOverBlack(picture.pixel(x, y))) << x << "," << y;
    }
}

TEST_F(Watermark, TransparentGifKeepsItsKey) {
  // Red with a blue square that ImageMagick makes the transparent colour.
  const std::string gif = Made("key.gif", {"convert", "-size", "20x10", "xc:red", "-fill", "blue", "-draw",
                                           "rectangle 0,0 9,9", "-transparent", "blue", "{out}"});
  const QImage picture = Pattern(64, 48);
  struct Case {
    const char* Name;
    double Rotation;
    // The size after turning: a quarter turn makes 10x20 of 20x10. A half turn keeps the size but
    // moves the square from columns 0-9 to 10-19.
    int W, H;
    // The transparent part of the drawn watermark.
    QRect Key;
  } cases[] = {
      {"drawn from the decoded GIF", 0, 20, 10, QRect(0, 0, 10, 10)},
      {"turned by 90", 90, 10, 20, QRect()},
      {"turned by 180", 180, 20, 10, QRect(10, 0, 10, 10)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TImageWatermark> w = Mark(gif, ".gif");
    // Drawn plain at the default full opacity, so the opaque part must come out as pure red.
    w->Watermarked = false;
    w->Rotation = c.Rotation;
    auto target = DibFrom(picture);
    TRect place;
    w->CalcPlacement(*target->Canvas(), c.W, c.H, place);
    w->ApplyTo(target.get());
    const QImage out = WatermarkPixels(*target);
    QRect key = c.Key;
    if (c.Rotation == 90) {
      // Which half the square lands in follows the turn's direction: the
      // transparent half is the one that shows the picture.
      const bool top = out.pixel(place.Left + 2, place.Top + 2) == picture.pixel(place.Left + 2, place.Top + 2);
      key = top ? QRect(0, 0, 10, 10) : QRect(0, 10, 10, 10);
    }
    // Counts the pixels checked as transparent, so that an empty or misplaced key rectangle cannot
    // pass.
    int shown = 0;
    for (int y = 0; y < c.H; ++y)
      for (int x = 0; x < c.W; ++x) {
        const int px = place.Left + x, py = place.Top + y;
        if (key.contains(x, y)) {
          EXPECT_EQ(out.pixel(px, py), picture.pixel(px, py)) << x << "," << y;
          ++shown;
        } else {
          EXPECT_EQ(out.pixel(px, py) & 0xFFFFFF, 0xFF0000u) << x << "," << y;
        }
      }
    // ImageMagick's rectangle includes both corners, so 0,0 to 9,9 covers 10 x 10 = 100 pixels.
    EXPECT_EQ(shown, 100);
    // Outside the watermark the picture is as it was.
    EXPECT_EQ(out.pixel(63, 47), picture.pixel(63, 47));
  }
}

TEST_F(Watermark, RelativeSizesResampledAtThePlacement) {
  const std::string png =
      Made("mark.png", {"convert", "-size", "32x24", "gradient:white-black", "-fill", "red", "-draw", "circle 16,12 16,4", "{out}"});
  struct Case {
    const char* Name;
    int W, H;  // the target
    // The 32x24 mark scaled by the target's size over the default 640x480: 1280 / 640 = 2 gives
    // 64x48, and 320 / 640 = 0.5 gives 16x12.
    int MarkW, MarkH;
    TInterpolationFilter Filter;
  } cases[] = {
      {"enlarged by B-Spline", 1280, 960, 64, 48, ifBSpline},
      {"reduced by Lanczos3", 320, 240, 16, 12, ifLanczos3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TImageWatermark> w = Mark(png, ".png");
    w->Watermarked = false;
    w->RelativeSizes = true;
    // At the lower right the mark's corner depends on its size, so the place has to be worked out
    // from the resampled size, not from 32x24.
    w->CaptionsPosition = olLowerRight;
    const QImage picture = Pattern(c.W, c.H);
    auto target = DibFrom(picture);
    // What the resize effect makes of the watermark's picture.
    TOwned<TImageItem> expected = Make<TImageItem>();
    {
      TPngGraphic decoded;
      std::istringstream in(png);
      decoded.LoadFromStream(in);
      auto copy = std::make_unique<TDibGraphic>();
      copy->Assign(&decoded);
      // The item takes over the copy; the decoded PNG is needed only within this block.
      expected->SetPicture(std::move(copy));
    }
    TOwned<TResizeSettings> settings = Make<TResizeSettings>();
    settings->Width = c.MarkW;
    settings->Height = c.MarkH;
    settings->Proportional = false;
    settings->MaintainRatio = true;
    settings->Interpolated = true;
    settings->Filter = c.Filter;
    TEffectProcessor processor(nullptr, false);
    processor.Resize(expected.get(), settings.get());
    const QImage mark = WatermarkPixels(*expected->GetPicture());
    // The comparison below cuts a box of this size from the result, so another size would make it
    // meaningless.
    ASSERT_EQ(mark.size(), QSize(c.MarkW, c.MarkH));
    TRect place;
    w->CalcPlacement(*target->Canvas(), c.MarkW, c.MarkH, place);
    w->ApplyTo(target.get());
    const QImage out = WatermarkPixels(*target);
    EXPECT_EQ(out.copy(place.Left, place.Top, c.MarkW, c.MarkH), mark);
    // The mark's box is blanked in both images, so one comparison covers all the pixels around it.
    QImage rest = out;
    QImage want = picture;
    for (int y = 0; y < c.MarkH; ++y)
      for (int x = 0; x < c.MarkW; ++x) rest.setPixel(place.Left + x, place.Top + y, 0), want.setPixel(place.Left + x, place.Top + y, 0);
    EXPECT_EQ(rest, want);
  }
}

TEST_F(Watermark, ListInOrderAndResolutionKept) {
  const std::string white = Made("w4.png", {"convert", "-size", "4x4", "xc:white", "{out}"});
  const std::string black = Made("b4.png", {"convert", "-size", "4x4", "xc:black", "{out}"});
  TOwned<TImageWatermarks> list = Make<TImageWatermarks>();
  for (const std::string* data : {&white, &black}) {
    TImageWatermark* w = list->Add();
    w->Resource->Data = *data;
    w->Resource->Extension = ".png";
    // Drawn plain because the order would not show otherwise: black screened over white leaves
    // white.
    w->Watermarked = false;
    w->CaptionsPosition = olUpperLeft;
  }
  const QImage picture = Pattern(40, 30);
  auto target = DibFrom(picture);
  target->SetXResolution(300);
  target->SetYResolution(300);
  ApplyWatermarkList(list.get(), target.get());
  TRect place;
  // Both marks have the same size and settings, so the first one's place serves for both, and one
  // pixel in from its corner lies inside the 4x4 square.
  list->GetItem(0)->CalcPlacement(*target->Canvas(), 4, 4, place);
  // The later one is drawn over the earlier.
  EXPECT_EQ(WatermarkPixels(*target).pixel(place.Left + 1, place.Top + 1) & 0xFFFFFF, 0x000000u);
  // Drawing the list must not reset the resolution set on the target beforehand.
  EXPECT_EQ(target->GetXResolution(), 300);
}

}  // namespace
}  // namespace trovisk
