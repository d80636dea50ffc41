// Captions drawn on a photograph crop against committed golden images, each
// the changed box of one case (ExpectMatchesGolden).
// TROVISK_MAKE_CAPTION_GOLDENS=1 writes the goldens anew into the source
// tree instead (golden/README.md says how).
#include <gtest/gtest.h>

#include <QImage>

#include <cstdlib>
#include <functional>

#include "CaptionTestSupport.h"
#include "model/uCaptions.h"

namespace trovisk {
namespace {

// Each case draws one caption on a fresh picture and compares the result with the PNG of the same
// name. Cases() pairs a name with a function that alters a ready-made caption. gtest copies the
// cases at registration and runs the fixture's single test once for each, and only there is Setup
// called. OnGrey stays false when an entry leaves it out, which selects the photograph crop.
struct GoldenCase {
  const char* Name;
  std::function<void(TImageCaption&)> Setup;
  bool OnGrey = false;
};

std::vector<GoldenCase> Cases() {
  // Both helpers capture by value, because the returned functions run long after the parameters
  // here are gone.
  auto at = [](TOffSetLocation p) { return [p](TImageCaption& c) { c.CaptionsPosition = p; }; };
  auto border = [](TBorderStyle b, bool filled) {
    return [b, filled](TImageCaption& c) {
      c.CaptionsPosition = olCentered;
      c.CaptionsBorder = b;
      c.CaptionsBorderWidth = 2;
      c.CaptionsBorderColor = clYellow;
      // Also set for bsNone in "border_none_filled", where the colour must not show: without a
      // border nothing is filled.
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
         // The space after \xA9 ends the hex escape; a hex digit directly there would be read as
         // part of it.
         c.CaptionText->SetText("\xC2\xA9 2024, Trovisk: every photograph on this page belongs to its maker");
         c.TextAlignment = taLeftJustify;
       }},
      {"picture_colour_on_grey",
       [](TImageCaption& c) {
         c.CaptionsPosition = olCentered;
         c.CaptionsFont->SetSize(24);
         // This font colour makes Render derive the letters' colour from the picture, so the case
         // uses a uniform grey with one known median.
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
  // Runs after the default text is set, so a case such as "wrapping" can replace it.
  c.Setup(*caption);
  auto picture = test::FromImage(source);
  caption->Render(picture.get());
  // The undrawn source goes along because the golden holds only the box that changed against it.
  test::ExpectMatchesGolden(test::ToQImage(*picture), source, GoldenFile(c.Name));
}

// The names must be unique and made of letters, digits and underscores, or gtest rejects them;
// "rotation_30" runs as Cases/CaptionGoldens.MatchesItsGolden/rotation_30. Renaming a case also
// changes the golden file it looks for.
INSTANTIATE_TEST_SUITE_P(Cases, CaptionGoldens, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<GoldenCase>& info) { return std::string(info.param.Name); });

}  // namespace
}  // namespace trovisk
