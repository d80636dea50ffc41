// The arithmetic every placed object shares: sizes converted against a
// reference picture, offsets scaled by a font's growth, and the placement of
// a rectangle at each anchor.
#include <gtest/gtest.h>

#include <QImage>

#include "CaptionTestSupport.h"
#include "model/uCaptions.h"

namespace trovisk {
namespace {

// Selects which of the three conversion methods a table row exercises.
enum class Conversion { Vertical, Horizontal, Width };

// One row of the table: the picture's size decides between landscape and portrait, the reference
// size gives the divisor, and FontScale asks for the font factor instead.
struct ConversionCase {
  const char* what;
  int W, H;                  // the picture
  int RelW, RelH;            // the reference
  bool Relative;
  bool FontScale;
  Conversion Kind;
  int Value, Expected;
};

// Runs one row on a new object, whose font factors are still 1.0. The picture's pixels are never
// filled, because only its size enters the result. The image is declared before the canvas that
// points to it and so outlives it.
int Convert(const ConversionCase& c) {
  TOwned<TPositionedObject> o = Make<TPositionedObject>();
  o->RelativeSizes = c.Relative;
  o->RelativityWidth = c.RelW;
  o->RelativityHeight = c.RelH;
  QImage image(c.W, c.H, QImage::Format_RGB32);
  TCanvas canvas(&image);
  switch (c.Kind) {
    case Conversion::Vertical: return o->ScaleVertical(canvas, c.Value, c.FontScale);
    case Conversion::Horizontal: return o->ScaleHorizontal(canvas, c.Value, c.FontScale);
    case Conversion::Width: return o->RelativeWidth(canvas, c.Value);
  }
  // Reached by no row, since each Conversion value returns above; it gives the function a value on
  // the path behind the switch.
  return 0;
}

TEST(PositionedObject, ConversionsAgainstTheReferencePicture) {
  using enum Conversion;
  // A relative size is Value x picture side / reference side: 10 x 960 / 480 = 20. Vertical and
  // horizontal sizes then get 0.5 added and halves go to the even number, so 21 with factor 1.0 is
  // 21.5 and becomes 22, while 20.5 becomes 20. The square shows the same: 10 x 960 / 640 = 15,
  // then 15.5, so 16. Without a reference width the height stands in: 10 x 1280 / 480 = 26.7, so
  // 27. A line width of 1 x 1000 / 400 = 2.5 becomes 3.
  const ConversionCase cases[] = {
      {"sizes as given when not relative", 1280, 960, 640, 480, false, false, Vertical, 20, 20},
      {"font factor 1.0 keeps an even size", 1280, 960, 640, 480, false, true, Vertical, 20, 20},
      {"font factor 1.0 grows an odd size by one", 1280, 960, 640, 480, false, true, Vertical, 21, 22},
      {"font factor whatever the sizes", 1280, 960, 640, 480, true, true, Horizontal, 21, 22},
      {"landscape vertical: the reference height", 1280, 960, 640, 480, true, false, Vertical, 10, 20},
      {"landscape horizontal: the reference width", 1280, 960, 640, 480, true, false, Horizontal, 10, 20},
      {"landscape line width", 1280, 960, 640, 480, true, false, Width, 10, 20},
      {"portrait vertical: the reference width", 960, 1280, 640, 480, true, false, Vertical, 10, 20},
      {"portrait horizontal: the reference height", 960, 1280, 640, 480, true, false, Horizontal, 10, 20},
      {"portrait line width: the reference height", 960, 1280, 640, 480, true, false, Width, 10, 20},
      {"no reference width: landscape vertical", 1280, 960, 0, 480, true, false, Vertical, 10, 20},
      {"no reference width: horizontal falls back", 1280, 960, 0, 480, true, false, Horizontal, 10, 27},
      {"no reference width: portrait vertical", 960, 1280, 0, 480, true, false, Vertical, 10, 27},
      {"a square is portrait: vertical", 960, 960, 640, 480, true, false, Vertical, 10, 16},
      {"a square is portrait: horizontal", 960, 960, 640, 480, true, false, Horizontal, 10, 20},
      {"a square is portrait: line width", 960, 960, 640, 480, true, false, Width, 10, 20},
      {"zero stays zero", 1280, 960, 640, 480, true, false, Vertical, 0, 0},
      {"line width rounds half away from zero", 1000, 500, 400, 300, true, false, Width, 1, 3},
      // A reference of 0 can come from a file: the size stays as given.
      {"reference height 0: vertical", 1280, 960, 640, 0, true, false, Vertical, 10, 10},
      {"both references 0: horizontal", 1280, 960, 0, 0, true, false, Horizontal, 10, 10},
      {"reference height 0: portrait line width", 960, 1280, 640, 0, true, false, Width, 10, 10},
  };
  // An expectation, not an assertion, so one wrong row does not hide the others; the row's text
  // names it in the output.
  for (const ConversionCase& c : cases) EXPECT_EQ(Convert(c), c.Expected) << c.what;
}

TEST(PositionedObject, PlacementAtEachAnchor) {
  // An anchor, the two offsets and the rectangle that must come out for them.
  struct Case {
    TOffSetLocation Position;
    int OffsetX, OffsetY;
    TRect Expected;
  };
  // 800 x 600, a 100 x 50 object, factors 1.0: offsets 10 -> 10 and 20 -> 20, 11 -> 12.
  const Case cases[] = {
      {olLowerRight, 10, 20, {690, 530, 790, 580}},
      {olUpperLeft, 10, 20, {10, 20, 110, 70}},
      {olLowerLeft, 11, 11, {12, 538, 112, 588}},
      {olUpperRight, 10, 10, {690, 10, 790, 60}},
      {olCentered, 10, 20, {360, 295, 460, 345}},
      {olUpperCentered, -10, 20, {340, 20, 440, 70}},
      {olLowerCentered, 0, 0, {350, 550, 450, 600}},
  };
  QImage image(800, 600, QImage::Format_RGB32);
  TCanvas canvas(&image);
  for (const Case& c : cases) {
    // A new object for each row, so that no anchor or offset is left over from the row before.
    TOwned<TPositionedObject> o = Make<TPositionedObject>();
    o->CaptionsPosition = c.Position;
    o->CaptionOffsetX = c.OffsetX;
    o->CaptionOffsetY = c.OffsetY;
    TRect r;
    // At the right and lower edges the offset counts inwards: 800 - 100 - 10 = 690 and 600 - 50 -
    // 20 = 530. A centred side adds it to the middle: (800 - 100) / 2 + 10 = 360, and -10 gives
    // 340.
    o->CalcPlacement(canvas, 100, 50, r);
    EXPECT_EQ(std::tie(r.Left, r.Top, r.Right, r.Bottom),
              std::tie(c.Expected.Left, c.Expected.Top, c.Expected.Right, c.Expected.Bottom))
        << static_cast<int>(c.Position);
  }
  // The font factors scale the offsets: 10 x 1.5 + 0.5 = 15.5 -> 16.
  TOwned<TPositionedObject> o = Make<TPositionedObject>();
  o->CaptionsPosition = olUpperLeft;
  // The offsets are not set here, so the default of 10 from a new object is what gets scaled.
  o->FontScaleX = o->FontScaleY = 1.5;
  TRect r;
  o->CalcPlacement(canvas, 100, 50, r);
  EXPECT_EQ(r.Left, 16);
  EXPECT_EQ(r.Top, 16);
}

TEST(PositionedObject, DefaultsAndFontScale) {
  // Comes first because Qt's font metrics need a running GUI application, and a fixed font keeps
  // the measured factors the same from one machine to another.
  test::PinnedFontApp();
  TOwned<TPositionedObject> o = Make<TPositionedObject>();
  EXPECT_EQ(o->CaptionOffsetX, 10);
  EXPECT_EQ(o->CaptionOffsetY, 10);
  EXPECT_EQ(o->CaptionsPosition, olUpperRight);
  EXPECT_FALSE(o->RelativeSizes);
  // With a reference width of 0, landscape horizontal sizes are converted by the reference height,
  // as the table of conversions shows.
  EXPECT_EQ(o->RelativityWidth, 0);
  EXPECT_TRUE(o->Enabled);
  // The reference height is the screen's.
  EXPECT_EQ(o->RelativityHeight, ScreenHeightForCaptions());
  EXPECT_GT(o->RelativityHeight, 0);
  // The factors are the growth of "X" in the pinned font, 8 to 16 points.
  TFont font;
  font.Name = "Arial";
  font.SetSize(8);
  o->SetFontScale(font, 16);
  // The small font must be taken before the size is set to 16, since both are built from the same
  // TFont.
  QFont small = CanvasFont(font);
  font.SetSize(16);
  QFont large = CanvasFont(font);
  // The cast keeps the quotient a fraction; two whole advances would be divided as integers.
  EXPECT_DOUBLE_EQ(o->FontScaleX, static_cast<double>(QFontMetrics(large).horizontalAdvance("X")) /
                                      QFontMetrics(small).horizontalAdvance("X"));
  EXPECT_DOUBLE_EQ(o->FontScaleY, static_cast<double>(QFontMetrics(large).height()) / QFontMetrics(small).height());
  // Guards the two comparisons above: a font that ignored its size would give 1.0 on both sides
  // and still be equal. Doubling the points should come close to 2.
  EXPECT_GT(o->FontScaleY, 1.8);
}

}  // namespace
}  // namespace trovisk
