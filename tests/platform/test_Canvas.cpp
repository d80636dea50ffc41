/*
 * Draws shapes, gradients, bitmap copies and text through TCanvas onto small surfaces and checks
 * the pixels that result. The shape tests start from a Surface in one background colour, set pen
 * and brush with Prepare, draw, and let the canvas go out of scope before they read the image.
 * Picture turns that image into rows of text, so an expected shape can be written down as strings
 * or compared with its own mirror image. Gradients, copies and text are checked pixel by pixel or
 * by the colours that occur.
 */
#include <gtest/gtest.h>

#include <QImage>

#include <climits>
#include <set>
#include <string>
#include <vector>

#include "common/GuiTestApp.h"
#include "platform/Canvas.h"
#include <QFontMetrics>

using namespace trovisk;

namespace {

// Opaque grey, black and red, far enough apart to tell pixels from each other. A red brush also
// shows swapped channels, since it would come out blue.
constexpr QRgb kBack = 0xFF808080, kPen = 0xFF000000, kBrush = 0xFFFF0000;

QImage Surface(int w, int h) {
  QImage image(w, h, QImage::Format_BGR888);
  image.fill(QColor::fromRgb(kBack));
  return image;
}

void Prepare(TCanvas& c, int penWidth = 1, TPenStyle style = psSolid, TBrushStyle brush = bsSolid) {
  c.PenColor = QColor::fromRgb(kPen);
  c.BrushColor = QColor::fromRgb(kBrush);
  c.PenWidth = penWidth;
  c.PenStyle = style;
  c.BrushStyle = brush;
}

// The surface as text, one character per pixel: '#' pen, 'o' brush, '.' background.
std::vector<std::string> Picture(const QImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) {
      QRgb c = image.pixel(x, y);
      // The comparison is exact, so any blended shade, as smoothing would leave, becomes '?'.
      row += c == kPen ? '#' : c == kBrush ? 'o' : c == kBack ? '.' : '?';
    }
    rows.push_back(row);
  }
  return rows;
}

TEST(Canvas, RectangleEdgesByTheDeviceContextRules) {
  struct Case {
    int left, top, right, bottom, width;
    TPenStyle style;
    TBrushStyle brush;
    std::vector<std::string> expected;
  };
  // Each string is one row of the 10 by 6 surface. In the first case the pen covers columns 2 to 7
  // and rows 1 to 4, since right and bottom are not part of the shape; a width of 2 reaches one
  // pixel further out, to column 1 and row 0.
  const Case cases[] = {
      // Width 1 inside [left, right) x [top, bottom); corners in either order.
      {2, 1, 8, 5, 1, psSolid, bsSolid, {"..........", "..######..", "..#oooo#..", "..#oooo#..", "..######..", ".........."}},
      {8, 5, 2, 1, 1, psSolid, bsSolid, {"..........", "..######..", "..#oooo#..", "..#oooo#..", "..######..", ".........."}},
      {2, 1, 8, 5, 1, psSolid, bsClear, {"..........", "..######..", "..#....#..", "..#....#..", "..######..", ".........."}},
      {2, 1, 8, 5, 1, psClear, bsSolid, {"..........", "..oooooo..", "..oooooo..", "..oooooo..", "..oooooo..", ".........."}},
      // Width 2 centred on the edge pixels: one outside, one on the edge.
      {2, 1, 8, 5, 2, psSolid, bsSolid, {".#######..", ".#######..", ".##ooo##..", ".#######..", ".#######..", ".........."}},
      // Width 3 centred, and inside the frame.
      {3, 2, 7, 6, 3, psSolid, bsSolid, {"..........", "..######..", "..######..", "..######..", "..######..", "..######.."}},
      {1, 0, 9, 6, 2, psInsideFrame, bsSolid, {".########.", ".########.", ".##oooo##.", ".##oooo##.", ".########.", ".########."}},
      // An empty rectangle draws nothing.
      {4, 1, 4, 5, 1, psSolid, bsSolid, {"..........", "..........", "..........", "..........", "..........", ".........."}},
  };
  for (const Case& c : cases) {
    QImage image = Surface(10, 6);
    {
      TCanvas canvas(&image);
      Prepare(canvas, c.width, c.style, c.brush);
      canvas.Rectangle(c.left, c.top, c.right, c.bottom);
    }
    EXPECT_EQ(Picture(image), c.expected) << c.left << "," << c.top << "," << c.right << "," << c.bottom << " w"
                                          << c.width << " style " << int(c.style);
  }
}

TEST(Canvas, BottomUpMemoryGetsTheSamePixels) {
  // A 24-bit bottom-up memory and a top-down image end with the same picture.
  const int w = 23, h = 17, stride = (w * 3 + 3) / 4 * 4;
  // 23 pixels take 69 bytes, padded to a stride of 72. The fill of 0x80 matches each channel of
  // kBack, so both surfaces start alike.
  std::vector<uint8_t> bits(static_cast<size_t>(stride) * h, 0x80);
  TDibMemory memory;
  memory.Bits = bits.data();
  memory.Width = w;
  memory.Height = h;
  memory.Stride = stride;
  QImage image = Surface(w, h);
  auto draw = [](TCanvas& c) {
    Prepare(c, 1);
    c.RoundRect(2, 3, 20, 15, 9, 7);
    Prepare(c, 3, psSolid, bsClear);
    // Sticks out on the left and at the bottom, so clipping is compared too.
    c.Rectangle(-2, 9, 12, 30);
    TTriVertex a{15, 0, 0x1200, 0x3400, 0x5600, 0}, b{23, 5, 0xFF00, 0x0000, 0x8000, 0};
    c.GradientFill(a, b, TGradientFillMode::Horizontal);
  };
  {
    TCanvas overMemory(memory);
    draw(overMemory);
    TCanvas overImage(&image);
    draw(overImage);
  }
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // Row 0 of the picture is last in memory: it starts at (17 - 1) * 72 = 1152. The bytes lie
      // blue, green, red, hence p[2] first.
      const uint8_t* p = bits.data() + static_cast<size_t>(h - 1 - y) * stride + 3 * x;
      ASSERT_EQ(qRgb(p[2], p[1], p[0]), image.pixel(x, y)) << x << "," << y;
    }
}

TEST(Canvas, RoundRectIsSymmetricClampedAndNeverGrey) {
  // Width, height and corner size. Corners of 100 by 100 on 12 by 30, and a corner height of 40 on
  // a height of 9, are larger than the shape and must be clamped; a corner of 1 by 1 gives a plain
  // rectangle.
  for (auto [w, h, cw, ch] : {std::tuple{21, 15, 8, 6}, std::tuple{20, 14, 9, 9}, std::tuple{12, 30, 100, 100},
                              std::tuple{40, 9, 3, 40}, std::tuple{9, 9, 1, 1}}) {
    for (int pen : {1, 3, 4}) {
      QImage image = Surface(w + 8, h + 8);
      {
        TCanvas canvas(&image);
        Prepare(canvas, pen);
        canvas.RoundRect(4, 4, 4 + w, 4 + h, cw, ch);
      }
      std::vector<std::string> rows = Picture(image);
      std::string all;
      for (const std::string& r : rows) all += r;
      ASSERT_EQ(all.find('?'), std::string::npos) << "a colour that was never drawn";
      // Mirror images left-right and top-bottom (even pens lean to the left and top).
      if (pen % 2 == 1) {
        for (size_t y = 0; y < rows.size(); ++y) {
          ASSERT_EQ(rows[y], std::string(rows[y].rbegin(), rows[y].rend()))
              << w << "x" << h << " corner " << cw << "x" << ch << " pen " << pen << " row " << y;
          ASSERT_EQ(rows[y], rows[rows.size() - 1 - y]) << "row " << y;
        }
      }
      if (pen == 1) {
        // Inside the area, straight edges where the corners end, corners cut.
        EXPECT_EQ(rows[3], std::string(w + 8, '.'));
        EXPECT_EQ(rows[4 + h], std::string(w + 8, '.'));
        // Only corners shorter than the shape leave a straight stretch of the left edge, and then
        // its middle row must start with the pen; the top edge follows the same rule with widths.
        if (std::min(ch, h) < h) {
          EXPECT_EQ(rows[4 + h / 2][4], '#');
        }
        if (std::min(cw, w) < w) {
          EXPECT_EQ(rows[4][4 + w / 2], '#');
        }
        EXPECT_EQ(rows[4][4], cw > 1 && ch > 1 ? '.' : '#');
        // The outline is closed: every brush pixel is enclosed.
        for (int y = 0; y < h + 8; ++y)
          for (int x = 0; x < w + 8; ++x) {
            if (rows[y][x] != 'o') continue;
            ASSERT_NE(rows[y][x - 1], '.');
            ASSERT_NE(rows[y][x + 1], '.');
            ASSERT_NE(rows[y - 1][x], '.');
            ASSERT_NE(rows[y + 1][x], '.');
          }
      }
    }
  }
}

TEST(Canvas, StyledPensDrawTheirPatternAtWidthOne) {
  QImage image = Surface(60, 8);
  {
    TCanvas canvas(&image);
    Prepare(canvas, 1, psDash, bsClear);
    canvas.Rectangle(0, 0, 60, 8);
  }
  std::vector<std::string> rows = Picture(image);
  // A dash is 18 pixels and its gap 6, so the first 30 hold one period and the start of the next
  // dash. With a clear brush the gap shows the background.
  EXPECT_EQ(rows[0].substr(0, 30), std::string(18, '#') + std::string(6, '.') + std::string(6, '#'));
  QImage dotted = Surface(20, 3);
  {
    TCanvas canvas(&dotted);
    Prepare(canvas, 1, psDot, bsSolid);
    canvas.Rectangle(0, 0, 20, 3);
  }
  // Dots are 3 on and 3 off. The solid brush fills the gaps, and 20 columns are three periods of 6
  // and 2 pixels more.
  EXPECT_EQ(Picture(dotted)[0], "###ooo###ooo###ooo##");
  // Wider styled pens draw solid.
  QImage wide = Surface(12, 6);
  {
    TCanvas canvas(&wide);
    Prepare(canvas, 2, psDash, bsClear);
    canvas.Rectangle(1, 1, 11, 5);
  }
  EXPECT_EQ(Picture(wide)[0], "###########.");
}

// A styled outline reaching past the surface keeps its pattern in place: the
// pixels off the surface count as they would on a larger one.
TEST(Canvas, StyledOutlinesPastTheEdgeKeepTheirPattern) {
  for (bool round : {false, true})
    for (TPenStyle style : {psDash, psDot, psDashDot, psDashDotDot}) {
      QImage large = Surface(200, 160), small = Surface(100, 70);
      {
        TCanvas a(&large), b(&small);
        Prepare(a, 1, style, bsClear);
        Prepare(b, 1, style, bsClear);
        if (round) {
          a.RoundRect(3, 2, 197, 158, 90, 60);
          b.RoundRect(3 - 50, 2 - 40, 197 - 50, 158 - 40, 90, 60);
        } else {
          a.Rectangle(3, 2, 197, 158);
          b.Rectangle(3 - 50, 2 - 40, 197 - 50, 158 - 40);
        }
      }
      EXPECT_EQ(Picture(small), Picture(large.copy(50, 40, 100, 70))) << "style " << int(style) << " round " << round;
    }
}

// Coordinates and sizes far outside the surface draw what lies inside and
// never overflow.
TEST(Canvas, ExtremeCoordinates) {
  QImage image = Surface(6, 4);
  {
    TCanvas canvas(&image);
    // With a pen of INT_MAX, moving an edge at the end of the int range outwards by even half of
    // it would overflow 32-bit arithmetic.
    for (int pen : {1, 3, INT_MAX}) {
      Prepare(canvas, pen);
      canvas.Rectangle(INT_MIN, INT_MIN, INT_MAX, INT_MAX);
      canvas.RoundRect(INT_MAX, INT_MIN, INT_MIN, INT_MAX, INT_MAX, INT_MIN);
      Prepare(canvas, pen, psDashDot, bsClear);
      canvas.RoundRect(-100000000, 2, 100000000, 3, 40, 40);
    }
    TTriVertex a{INT_MIN, INT_MIN, 0, 0, 0, 0}, b{INT_MAX, INT_MAX, 0xFF00, 0xFF00, 0xFF00, 0};
    // The ramp runs over the entire int range, and the surface near 0 lies in its middle: 255 / 2
    // gives 127. It paints over all earlier drawing, so those calls need only finish.
    canvas.GradientFill(a, b, TGradientFillMode::Vertical);
  }
  // The last gradient covers everything: greys half-way along the ramp.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) {
      QRgb c = image.pixel(x, y);
      ASSERT_EQ(qRed(c), qBlue(c));
      ASSERT_NEAR(qRed(c), 127, 1);
    }
}

TEST(Canvas, GradientFillRunsFromTheFirstCornersColour) {
  QImage image = Surface(10, 4);
  {
    TCanvas canvas(&image);
    // Colour channels have 16 bits with the visible value in the high byte: 0xFF00 is 255 and
    // 0x1000 is 0x10.
    TTriVertex a{0, 0, 0x0000, 0x1000, 0xFF00, 0}, b{10, 4, 0xFF00, 0x1000, 0x0000, 0};
    canvas.GradientFill(b, a, TGradientFillMode::Horizontal);  // corners the other way round
  }
  for (int x = 0; x < 10; ++x) {
    QRgb c = image.pixel(x, 2);
    EXPECT_EQ(qRed(c), 255 * x / 10) << x;
    EXPECT_EQ(qGreen(c), 0x10);
    // The falling channel rounds down as well, hence the + 9: at x = 3 the exact 178.5 becomes 255
    // - 774 / 10 = 178, just as red's 76.5 becomes 76.
    EXPECT_EQ(qBlue(c), 255 - (255 * x + 9) / 10) << x;
    EXPECT_EQ(image.pixel(x, 0), c);
  }
  // Clipped at the surface: the part inside keeps its place in the ramp.
  QImage clipped = Surface(4, 1);
  {
    TCanvas canvas(&clipped);
    TTriVertex a{-4, 0, 0, 0, 0, 0}, b{4, 1, 0x8000, 0x8000, 0x8000, 0};
    canvas.GradientFill(a, b, TGradientFillMode::Horizontal);
  }
  // The ramp is 8 pixels long from x = -4, so pixel 0 stands at 4/8 of 0x80, which is 0x40, and
  // pixel 3 at 7/8, which is 0x70.
  EXPECT_EQ(qRed(clipped.pixel(0, 0)), 0x40);
  EXPECT_EQ(qRed(clipped.pixel(3, 0)), 0x70);
}

TEST(Canvas, EllipseFillsTheInscribedShapeWithHardEdges) {
  QImage image = Surface(21, 13);
  {
    TCanvas canvas(&image);
    Prepare(canvas);
    canvas.Ellipse(1, 1, 20, 12);
  }
  const std::vector<std::string> rows = Picture(image);
  for (int y = 0; y < 13; ++y) {
    // Left and right mirror each other across [1, 20), top and bottom across
    // [1, 12); only pen, brush and background.
    for (int x = 1; x < 20; ++x) EXPECT_EQ(rows[y][x], rows[y][20 - x]) << x << "," << y;
    EXPECT_EQ(rows[y].find('?'), std::string::npos) << y;
    if (y >= 1 && y < 12) EXPECT_EQ(rows[y], rows[12 - y]) << y;
    int x0 = 0, x1 = 0;
    // An ellipse is a rounded shape whose corners are as large as its box, here 19 by 11. x1 lies
    // one past the last pixel of the row; false means the row is empty.
    if (ShapeRowSpan(1, 1, 20, 12, 19, 11, y, x0, x1)) {
      EXPECT_EQ(rows[y].find_first_not_of('.'), static_cast<size_t>(x0)) << y;
      EXPECT_EQ(rows[y].find_last_not_of('.'), static_cast<size_t>(x1 - 1)) << y;
    } else {
      EXPECT_EQ(rows[y], std::string(21, '.')) << y;
    }
  }
  EXPECT_EQ(rows[6][1], '#');
  EXPECT_EQ(rows[6][10], 'o');
  EXPECT_EQ(rows[1].substr(0, 5), ".....");
}

TEST(Canvas, CopyRectTakesTheVisiblePartOfTheSource) {
  QImage from(6, 4, QImage::Format_RGB32);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) from.setPixel(x, y, qRgb(10 * x, 10 * y, 7));
  // The bottom-up memory of a bitmap as destination.
  std::vector<uint8_t> bits(static_cast<size_t>(12) * 5, 0x33);
  TDibMemory memory{bits.data(), 4, 5, 12, 24, {}, {}};
  {
    TCanvas source(&from);
    TCanvas target(memory);
    // Starts left of and above the source; runs past the target's right edge.
    target.CopyRect(TRect{1, 1, 5, 4}, source, TRect{-1, -1, 3, 2});
    const QImage got = target.Snapshot();
    for (int y = 0; y < 5; ++y)
      for (int x = 0; x < 4; ++x) {
        // Target (1, 1) belongs to source (-1, -1), so the shift is 2. Target row 1 and column 1
        // ask for pixels the source does not have and keep their 0x33.
        const int sx = x - 2, sy = y - 2;  // the source pixel shown there
        const bool copied = x >= 2 && y >= 2 && y < 4 && sx < 3;
        EXPECT_EQ(got.pixel(x, y) & 0xFFFFFF, copied ? (from.pixel(sx, sy) & 0xFFFFFF) : 0x333333u) << x << "," << y;
      }
  }
  // A different size stretches.
  QImage wide = Surface(12, 8);
  {
    TCanvas source(&from);
    TCanvas target(&wide);
    target.CopyRect(TRect{0, 0, 12, 8}, source, TRect{0, 0, 6, 4});
  }
  EXPECT_EQ(wide.pixel(11, 7) & 0xFFFFFF, from.pixel(5, 3) & 0xFFFFFF);
  // At double size each source pixel covers a 2 by 2 block: (2, 2) comes from (1, 1).
  EXPECT_EQ(wide.pixel(2, 2) & 0xFFFFFF, from.pixel(1, 1) & 0xFFFFFF);
}

TEST(Canvas, FontsFromStoredHeights) {
  // Qt's fonts and their metrics need an application object.
  test::GuiApp();
  EXPECT_EQ(FontFromHeight("Arial", -11, false, false, false, false).pixelSize(), 11);
  EXPECT_EQ(FontFromHeight("Arial", 0, false, false, false, false).pixelSize(), 11);
  const QFont bold = FontFromHeight("Arial", -20, true, true, true, false);
  EXPECT_TRUE(bold.bold() && bold.italic() && bold.underline() && !bold.strikeOut());
  // A positive height is the whole cell.
  const QFontMetrics cell(FontFromHeight("Arial", 40, false, false, false, false));
  EXPECT_NEAR(cell.ascent() + cell.descent(), 40, 1);
}

TEST(Canvas, HardTextOutlinesAndOpaqueCells) {
  test::GuiApp();
  auto colours = [](const QImage& image) {
    std::set<QRgb> seen;
    for (int y = 0; y < image.height(); ++y)
      for (int x = 0; x < image.width(); ++x) seen.insert(image.pixel(x, y));
    return seen;
  };
  QImage hard = Surface(120, 50), outline = Surface(120, 50), opaque = Surface(120, 50);
  {
    TCanvas canvas(&hard);
    Prepare(canvas);
    canvas.TextAntialiasing = false;
    canvas.Font = FontFromHeight("Arial", -36, true, false, false, false);
    canvas.TextOut(5, 2, "OHO");
  }
  EXPECT_EQ(colours(hard), (std::set<QRgb>{kBack, kPen}));
  {
    TCanvas canvas(&outline);
    Prepare(canvas, 1);
    canvas.TextAntialiasing = false;
    canvas.Font = FontFromHeight("Arial", -36, true, false, false, false);
    canvas.StrokeText(5, 2, "OHO");
  }
  EXPECT_EQ(colours(outline), (std::set<QRgb>{kBack, kPen}));
  // The outline lies along the letters' edges: the middle of a stem is inked
  // when written, left as it was when only stroked.
  int written = 0, stroked = 0, both = 0;
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 120; ++x) {
      const bool w = hard.pixel(x, y) == kPen, s = outline.pixel(x, y) == kPen;
      written += w, stroked += s, both += w && s;
    }
  EXPECT_GT(stroked, 0);
  EXPECT_LT(both, written);
  // More than about a quarter of the outline must fall on written pixels, so it follows the
  // letters and is not drawn elsewhere. Full overlap is not asked for, because a pen along an edge
  // also inks pixels outside the letter.
  EXPECT_GT(both * 2, stroked / 2);
  {
    TCanvas canvas(&opaque);
    Prepare(canvas);
    canvas.Font = FontFromHeight("Arial", -20, false, false, false, false);
    canvas.BackgroundMode = bkOpaque;
    canvas.TextOut(10, 10, "Hi");
    // The opaque cell is as large as the measured text: it starts at (10, 10) and ends before
    // column 10 + w.
    const int w = canvas.TextWidth("Hi"), h = canvas.TextHeight("Hi");
    EXPECT_EQ(opaque.pixel(10, 10), kBrush);
    EXPECT_EQ(opaque.pixel(10 + w - 1, 10 + h - 1), kBrush);
    EXPECT_EQ(opaque.pixel(10 + w, 10), kBack);
    // The background mode is still bkOpaque; the clear brush alone keeps the cell from being
    // filled.
    canvas.BrushStyle = bsClear;
    canvas.TextOut(10, 32, "Hi");
    EXPECT_EQ(opaque.pixel(10, 32), kBack);
  }
}

}  // namespace
