// Captions drawn on a photograph crop against committed golden images: each
// golden holds the changed box of one case (its place in the PNG text
// "Box"). Outside the box the drawing must leave the picture byte for byte;
// inside, a pixel differs when a channel is off by more than 8 levels, and at
// most 0.5 % of the box may differ. TROVISK_MAKE_CAPTION_GOLDENS=1 writes
// the goldens anew into the source tree instead (golden/README.md says how).
#include <gtest/gtest.h>

#include <QImage>
#include <QImageReader>

#include <cstdlib>
#include <functional>

#include "CaptionTestSupport.h"
#include "model/uCaptions.h"

namespace trovisk {
namespace {

struct GoldenCase {
  const char* Name;
  std::function<void(TImageCaption&)> Setup;
  bool OnGrey = false;
};

std::vector<GoldenCase> Cases() {
  auto at = [](TOffSetLocation p) { return [p](TImageCaption& c) { c.CaptionsPosition = p; }; };
  auto border = [](TBorderStyle b, bool filled) {
    return [b, filled](TImageCaption& c) {
      c.CaptionsPosition = olCentered;
      c.CaptionsBorder = b;
      c.CaptionsBorderWidth = 2;
      c.CaptionsBorderColor = clYellow;
      if (filled) c.CaptionsColor = clNavy;
    };
  };
  return {
      {"anchor_upper_left", at(olUpperLeft)},
      {"anchor_lower_left", at(olLowerLeft)},
      {"anchor_upper_right", at(olUpperRight)},
      {"anchor_lower_right", at(olLowerRight)},
      {"anchor_centered", at(olCentered)},
      {"anchor_upper_centered", at(olUpperCentered)},
      {"anchor_lower_centered", at(olLowerCentered)},
      {"border_rounded", border(bsRounded, false)},
      {"border_rounded_filled", border(bsRounded, true)},
      {"border_rectangle", border(bsRectangle, false)},
      {"border_rectangle_filled", border(bsRectangle, true)},
      {"border_ellipse", border(bsEllipse, false)},
      {"border_ellipse_filled", border(bsEllipse, true)},
      {"border_none", border(bsNone, false)},
      {"border_none_filled", border(bsNone, true)},
      {"outline_transparent_font",
       [](TImageCaption& c) {
         c.CaptionsPosition = olCentered;
         c.CaptionsFont->SetSize(28);
         c.Outlined = true;
         c.OutlineColor = clRed;
         c.OutlineWidth = 2;
         c.TransparentFont = true;
       }},
      {"watermarked",
       [](TImageCaption& c) {
         c.CaptionsPosition = olCentered;
         c.CaptionsFont->SetSize(28);
         c.CaptionsFont->Color = clSilver;
         c.Watermarked = true;
       }},
      {"rotation_30",
       [](TImageCaption& c) {
         c.CaptionsPosition = olCentered;
         c.Rotation = 30;
         c.CaptionsBorder = bsRectangle;
       }},
      {"rotation_90",
       [](TImageCaption& c) {
         c.CaptionsPosition = olUpperRight;
         c.Rotation = 90;
         c.CaptionsBorder = bsRounded;
         c.CaptionsColor = clMaroon;
       }},
      {"wrapping",
       [](TImageCaption& c) {
         c.CaptionsPosition = olLowerLeft;
         c.CaptionText->SetText("\xC2\xA9 2024, Trovisk: every photograph on this page belongs to its maker");
         c.TextAlignment = taLeftJustify;
       }},
      {"picture_colour_on_grey",
       [](TImageCaption& c) {
         c.CaptionsPosition = olCentered;
         c.CaptionsFont->SetSize(24);
         c.CaptionsFont->Color = 0xFEFDFA;
       },
       true},
  };
}

std::filesystem::path GoldenFile(const std::string& Name) { return test::SourceDir("tests/model/captions/golden/" + Name + ".png"); }

class CaptionGoldens : public ::testing::TestWithParam<GoldenCase> {
protected:
  test::CaptionUnits units;
};

TEST_P(CaptionGoldens, MatchesItsGolden) {
  const GoldenCase& c = GetParam();
  const QImage source = c.OnGrey ? test::Uniform(320, 240, qRgb(128, 128, 128)) : test::PhotoCrop();
  TOwned<TImageCaption> caption = test::Caption("\xC2\xA9 2024 Trovisk");
  c.Setup(*caption);
  auto picture = test::FromImage(source);
  caption->Render(picture.get());
  const QImage drawn = test::ToQImage(*picture);
  // The changed pixels with a margin of two.
  const QRect changed = test::Differences(drawn, source).adjusted(-2, -2, 2, 2) & source.rect();
  ASSERT_FALSE(changed.isEmpty()) << c.Name << " drew nothing";

  if (const char* make = std::getenv("TROVISK_MAKE_CAPTION_GOLDENS"); make && std::string(make) == "1") {
    QImage golden = drawn.copy(changed);
    golden.setText("Box", QString("%1,%2,%3,%4").arg(changed.x()).arg(changed.y()).arg(changed.width()).arg(changed.height()));
    ASSERT_TRUE(golden.save(QString::fromStdString(GoldenFile(c.Name).string()), "PNG", 9));
    return;
  }
  QImageReader reader(QString::fromStdString(GoldenFile(c.Name).string()));
  const QStringList box = reader.text("Box").split(',');
  QImage golden = reader.read();
  ASSERT_FALSE(golden.isNull()) << GoldenFile(c.Name);
  ASSERT_EQ(box.size(), 4);
  const QRect area(box[0].toInt(), box[1].toInt(), box[2].toInt(), box[3].toInt());
  golden = golden.convertToFormat(QImage::Format_RGB32);
  ASSERT_EQ(golden.size(), area.size());
  int differing = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QRgb got = drawn.pixel(x, y);
      if (!area.contains(x, y)) {
        ASSERT_EQ(got & 0xFFFFFF, source.pixel(x, y) & 0xFFFFFF) << c.Name << ": changed outside its box at " << x
                                                                 << "," << y;
        continue;
      }
      const QRgb want = golden.pixel(x - area.x(), y - area.y());
      if (std::abs(qRed(got) - qRed(want)) > 8 || std::abs(qGreen(got) - qGreen(want)) > 8 ||
          std::abs(qBlue(got) - qBlue(want)) > 8)
        ++differing;
    }
  EXPECT_LE(differing * 200, area.width() * area.height()) << c.Name << ": " << differing << " pixels differ";
}

INSTANTIATE_TEST_SUITE_P(Cases, CaptionGoldens, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace trovisk
