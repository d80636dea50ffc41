// Clip regions of the canvas: regions made by the rule the shapes follow,
// drawing kept inside them (or outside, inverted) on every kind of surface,
// tiling and stretching over the clip box, and squaring a rectangle.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "platform/Canvas.h"

using namespace trovisk;

namespace {

// The first two entries of the 8-bit palette below hold these same colours. Both are fully opaque,
// because At forces the alpha of what it reads to 0xFF before comparing.
constexpr QRgb kRegionBack = 0xFF808080, kRegionBrush = 0xFFFF0000;

// The surfaces a canvas draws on: top-down images the canvas writes row by
// row (24-bit) or paints (32-bit), and bottom-up memory of 24 and 8 bits.
struct RegionSurface {
  const char* Name;
  // Makes a surface of w by h pixels filled with kRegionBack, lets draw work on it and returns the
  // result as an image, so one test body serves all four surfaces.
  std::function<QImage(int w, int h, const std::function<void(TCanvas&)>& draw)> Run;
};

QImage OnImage(QImage::Format format, int w, int h, const std::function<void(TCanvas&)>& draw) {
  QImage image(w, h, format);
  image.fill(QColor::fromRgb(kRegionBack));
  {
    // The inner block ends the canvas before the image is read, so no painter is still at work on
    // it during the conversion.
    TCanvas canvas(&image);
    draw(canvas);
  }
  return image.convertToFormat(QImage::Format_RGB32);
}

// Memory laid out bottom-up; the palette of 8-bit memory holds the colours the tests use.
QImage OnMemory(int bits, int w, int h, const std::function<void(TCanvas&)>& draw) {
  TDibMemory m;
  m.Width = w;
  m.Height = h;
  m.BitCount = bits;
  // Rows are padded up to a multiple of four bytes: 25 pixels of 24 bits take 75 bytes, and (75 +
  // 3) / 4 * 4 gives 76.
  m.Stride = (w * bits / 8 + 3) / 4 * 4;
  // The vector starts zeroed. With 8 bits that is palette index 0, the background, so only the
  // 24-bit branch has to fill the pixels.
  std::vector<uint8_t> bytes(static_cast<size_t>(m.Stride) * h);
  if (bits == 24) {
    // The background grey has three equal bytes, so memset writes it whatever the channel order.
    // The padding at the row ends stays zero.
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x) std::memset(&bytes[static_cast<size_t>(y) * m.Stride + 3 * x], 0x80, 3);
  } else {
    m.Palette = {0xFF808080, 0xFFFF0000, 0xFF0000FF, 0xFF00FF00, 0xFFFFFFFF, 0xFF000000};
    // Finds exact matches only, and c must come without alpha bits because the palette entry is
    // masked to 24 bits. A colour that is not in the palette becomes index 5, black, which
    // RegionPicture shows as '?' instead of hiding it as a near match.
    m.Nearest = [palette = m.Palette](uint32_t c) {
      for (size_t i = 0; i < palette.size(); ++i)
        if ((palette[i] & 0xFFFFFF) == c) return static_cast<uint8_t>(i);
      return uint8_t{5};
    };
  }
  // The canvas draws straight into this vector, which is declared before it and therefore outlives
  // it.
  m.Bits = bytes.data();
  TCanvas canvas(m);
  draw(canvas);
  // Taken while the memory is still alive. The tests read the snapshot with the same coordinates
  // as an image, row 0 at the top, although the memory runs bottom-up.
  return canvas.Snapshot();
}

// The tile and stretch tests skip the last entry by comparing its name, so a renamed entry has to
// be renamed there too.
const RegionSurface kSurfaces[] = {
    {"24-bit image", [](int w, int h, const auto& d) { return OnImage(QImage::Format_BGR888, w, h, d); }},
    {"32-bit image", [](int w, int h, const auto& d) { return OnImage(QImage::Format_RGB32, w, h, d); }},
    {"24-bit memory", [](int w, int h, const auto& d) { return OnMemory(24, w, h, d); }},
    {"8-bit memory", [](int w, int h, const auto& d) { return OnMemory(8, w, h, d); }},
};

QRgb At(const QImage& image, int x, int y) { return image.pixel(x, y) | 0xFF000000; }

// One string per row, 'o' for brush, '.' for background and '?' for anything else. A blended edge
// pixel thus fails the comparison, and gtest prints both pictures legibly.
std::vector<std::string> RegionPicture(const QImage& image) {
  std::vector<std::string> rows;
  for (int y = 0; y < image.height(); ++y) {
    std::string row;
    for (int x = 0; x < image.width(); ++x) row += At(image, x, y) == kRegionBrush ? 'o' : At(image, x, y) == kRegionBack ? '.' : '?';
    rows.push_back(row);
  }
  return rows;
}

// Edges and corner size of one case. The edges may come swapped, and a corner of 0 by 0 stands for
// the plain rectangle.
struct Shape {
  int L, T, R, B, CW, CH;
};

// The brush of RoundRect without a pen, and the region of the same corners filled.
TEST(CanvasRegions, RegionsHoldWhatTheShapesFill) {
  // The cases include swapped edges, a corner as large as the shape, corners larger than it, a
  // shape one pixel wide, one of no width, one partly off the surface and a corner with only one
  // side zero.
  const Shape shapes[] = {{2, 1, 17, 12, 0, 0},   {17, 12, 2, 1, 0, 0},   {2, 1, 17, 12, 6, 4},  {0, 0, 19, 13, 19, 13},
                          {3, 2, 13, 12, 10, 10}, {1, 1, 18, 12, 40, 40}, {5, 3, 6, 11, 1, 8},  {4, 4, 4, 9, 3, 3},
                          {-6, -4, 9, 8, 15, 12}, {0, 0, 20, 14, 7, 0}};
  for (const Shape& s : shapes) {
    SCOPED_TRACE(std::to_string(s.L) + "," + std::to_string(s.T) + "," + std::to_string(s.R) + "," +
                 std::to_string(s.B) + " corner " + std::to_string(s.CW) + "x" + std::to_string(s.CH));
    const QImage filled = OnImage(QImage::Format_BGR888, 20, 14, [&](TCanvas& c) {
      // An outline would add pixels of its own, so the pen is off and only the brush's area is
      // compared.
      c.PenStyle = psClear;
      c.BrushColor = QColor::fromRgb(kRegionBrush);
      c.RoundRect(s.L, s.T, s.R, s.B, s.CW, s.CH);
    });
    // Only a corner with both sides zero takes the plain rectangle; the 7 by 0 case still goes
    // through CreateRoundRectRgn.
    const QRegion region = s.CW == 0 && s.CH == 0 ? CreateRectRgn(s.L, s.T, s.R, s.B)
                                                  : CreateRoundRectRgn(s.L, s.T, s.R, s.B, s.CW, s.CH);
    const QImage regioned = OnImage(QImage::Format_BGR888, 20, 14, [&](TCanvas& c) {
      c.BrushColor = QColor::fromRgb(kRegionBrush);
      c.FillRgn(region);
    });
    // This compares only the 20 by 14 surface. The loops below also look at the region beyond its
    // edges, where the case starting at -6,-4 has pixels.
    EXPECT_EQ(RegionPicture(regioned), RegionPicture(filled));
    // Row by row the spans of the shape rule, nothing beyond.
    for (int y = -8; y < 20; ++y) {
      int x0 = 0, x1 = 0;
      // The span is half-open, from x0 up to but not including x1. When the row misses the shape
      // the result is false and the span is not looked at.
      const bool row = ShapeRowSpan(s.L, s.T, s.R, s.B, s.CW, s.CH, y, x0, x1);
      for (int x = -8; x < 24; ++x) ASSERT_EQ(region.contains(QPoint(x, y)), row && x >= x0 && x < x1) << x << "," << y;
    }
  }
  // The ellipse is the rounded rectangle whose corner is all of it.
  EXPECT_EQ(CreateEllipticRgn(1, 2, 16, 11), CreateRoundRectRgn(1, 2, 16, 11, 15, 9));
  // The corner is the full width and height, 16 - 1 = 15 and 11 - 2 = 9, and swapped edges must
  // give the same region.
  EXPECT_EQ(CreateEllipticRgn(16, 11, 1, 2), CreateRoundRectRgn(1, 2, 16, 11, 15, 9));
  EXPECT_TRUE(CreateEllipticRgn(3, 3, 3, 9).isEmpty());
  EXPECT_TRUE(CreateRectRgn(3, 3, 8, 3).isEmpty());
  // Corners far outside any surface give regions, not overflows.
  EXPECT_FALSE(CreateRectRgn(INT32_MIN, INT32_MIN, INT32_MAX, INT32_MAX).isEmpty());
}

TEST(CanvasRegions, DrawingKeepsInsideTheClipOnEverySurface) {
  const QRegion ellipse = CreateEllipticRgn(2, 1, 18, 12);
  // The expected picture is made once, by filling the ellipse without any clip. Each drawing below
  // would cover the whole surface in the brush colour, so under the clip it must leave exactly
  // this picture.
  const std::vector<std::string> inside = RegionPicture(OnImage(QImage::Format_BGR888, 20, 14, [&](TCanvas& c) {
    c.BrushColor = QColor::fromRgb(kRegionBrush);
    c.FillRgn(ellipse);
  }));
  const QImage tile = [] {
    QImage t(2, 2, QImage::Format_RGB32);
    t.fill(QColor::fromRgb(kRegionBrush));
    return t;
  }();
  const std::vector<std::pair<const char*, std::function<void(TCanvas&)>>> draws = {
      {"FillRect", [](TCanvas& c) { c.FillRect(TRect{0, 0, 20, 14}); }},
      {"Rectangle", [](TCanvas& c) {
         c.PenColor = QColor::fromRgb(kRegionBrush);
         c.Rectangle(-1, -1, 21, 15);
       }},
      {"GradientFill", [](TCanvas& c) {
         // The vertex channels have 16 bits, so 0xFF00 is a full red of 0xFF. Both ends are equal,
         // which makes the gradient one flat colour that RegionPicture can recognise.
         c.GradientFill(TTriVertex{0, 0, 0xFF00, 0, 0, 0}, TTriVertex{20, 14, 0xFF00, 0, 0, 0}, TGradientFillMode::Vertical);
       }},
      {"DrawImage", [&](TCanvas& c) { c.DrawImage(0, 0, tile.scaled(20, 14)); }},
      {"TileCanvas", [&](TCanvas& c) { c.TileCanvas(tile); }},
      {"StretchOverClip", [&](TCanvas& c) { c.StretchOverClip(tile); }},
      {"FillRgn", [](TCanvas& c) { c.FillRgn(CreateRectRgn(0, 0, 20, 14)); }},
  };
  for (const RegionSurface& surface : kSurfaces)
    for (const auto& entry : draws) {
      const auto& draw = entry.second;
      SCOPED_TRACE(std::string(surface.Name) + ", " + entry.first);
      const QImage image = surface.Run(20, 14, [&](TCanvas& c) {
        c.BrushColor = QColor::fromRgb(kRegionBrush);
        c.Painter();  // a painter that exists already takes the clip too
        c.SelectClipRgn(ellipse);
        EXPECT_TRUE(c.HasClipRegion());
        // The box is half-open like the edges given to CreateEllipticRgn: Right and Bottom lie one
        // past the last pixel.
        const TRect box = c.ClipRect();
        EXPECT_EQ(box.Left, 2);
        EXPECT_EQ(box.Top, 1);
        EXPECT_EQ(box.Right, 18);
        EXPECT_EQ(box.Bottom, 12);
        draw(c);
      });
      EXPECT_EQ(RegionPicture(image), inside);
    }
}

TEST(CanvasRegions, InvertedClipAndTheWholeCanvas) {
  const QRegion opening = CreateRoundRectRgn(4, 3, 16, 11, 6, 6);
  for (const RegionSurface& surface : kSurfaces) {
    SCOPED_TRACE(surface.Name);
    const QImage image = surface.Run(20, 14, [&](TCanvas& c) {
      c.BrushColor = QColor::fromRgb(kRegionBrush);
      c.SelectClipRgn(opening);
      c.InvertClip();
      // The clip box is now the whole surface, whose border the region left out.
      const TRect box = c.ClipRect();
      EXPECT_EQ(box.Width(), 20);
      EXPECT_EQ(box.Height(), 14);
      c.FillRect(TRect{0, 0, 20, 14});
    });
    for (int y = 0; y < 14; ++y)
      for (int x = 0; x < 20; ++x)
        ASSERT_EQ(At(image, x, y), opening.contains(QPoint(x, y)) ? kRegionBack : kRegionBrush) << x << "," << y;
  }
  // Inverting the whole surface leaves nothing to draw on; selecting it again everything.
  const QImage image = OnImage(QImage::Format_BGR888, 6, 4, [](TCanvas& c) {
    c.BrushColor = QColor::fromRgb(kRegionBrush);
    // No region was selected here, so the whole canvas counts as the clip and its inverse is
    // empty.
    c.InvertClip();
    EXPECT_EQ(c.ClipRect().Width(), 0);
    c.FillRect(TRect{0, 0, 6, 4});
    c.TileCanvas(QImage(1, 1, QImage::Format_RGB32));
    c.SelectWholeCanvas();
    EXPECT_FALSE(c.HasClipRegion());
    // Fills only the left half. If the fill or the tiling under the empty clip had drawn anything,
    // the right half would not still be background.
    c.FillRect(TRect{0, 0, 3, 4});
  });
  EXPECT_EQ(RegionPicture(image), (std::vector<std::string>{"ooo...", "ooo...", "ooo...", "ooo..."}));
}

// A tile of distinct colours.
QImage Tile(int w, int h, bool alpha = false) {
  // Red tells the column and green the row, so a wrong offset shows in the colour. Both stay below
  // 256 for tiles up to 7 by 5. With alpha, column 0 is fully transparent.
  QImage tile(w, h, alpha ? QImage::Format_ARGB32 : QImage::Format_RGB32);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) tile.setPixel(x, y, qRgba(40 * x + 10, 60 * y + 5, 200, alpha && x == 0 ? 0 : 255));
  return tile;
}

TEST(CanvasRegions, TilesFromTheClipBoxCorner) {
  const QImage tile = Tile(4, 3), transparent = Tile(4, 3, true);
  for (const RegionSurface& surface : kSurfaces) {
    if (std::string(surface.Name) == "8-bit memory") continue;  // its palette lacks the tile's colours
    SCOPED_TRACE(surface.Name);
    // The box is 19 by 13, no multiple of the 4 by 3 tile, so the tiles at the right and bottom
    // are cut. Pixel (9, 6) must show tile pixel (6 % 4, 4 % 3), which is (2, 1).
    const QRegion clip = CreateRectRgn(3, 2, 22, 15);
    const QImage image = surface.Run(25, 17, [&](TCanvas& c) {
      c.SelectClipRgn(clip);
      c.TileCanvas(tile);
    });
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 25; ++x)
        ASSERT_EQ(At(image, x, y), clip.contains(QPoint(x, y)) ? tile.pixel((x - 3) % 4, (y - 2) % 3) | 0xFF000000 : kRegionBack)
            << x << "," << y;
    // Unclipped from the surface's corner; where the tile is transparent the surface stays.
    const QImage open = surface.Run(25, 17, [&](TCanvas& c) { c.TileCanvas(transparent); });
    for (int y = 0; y < 17; ++y)
      for (int x = 0; x < 25; ++x)
        ASSERT_EQ(At(open, x, y), x % 4 == 0 ? kRegionBack : transparent.pixel(x % 4, y % 3) | 0xFF000000) << x << "," << y;
  }
}

TEST(CanvasRegions, StretchesOverTheClipBox) {
  const QImage picture = Tile(5, 3);
  for (const RegionSurface& surface : kSurfaces) {
    if (std::string(surface.Name) == "8-bit memory") continue;
    SCOPED_TRACE(surface.Name);
    // The clip box is 10 by 6, exactly twice the 5 by 3 picture, so each picture pixel covers a 2
    // by 2 block without blending. Surface pixel (7, 5) shows picture pixel (5 / 2, 3 / 2), which
    // is (2, 1).
    const QRegion clip = CreateEllipticRgn(2, 2, 12, 8);
    const QImage image = surface.Run(14, 10, [&](TCanvas& c) {
      c.SelectClipRgn(clip);
      c.StretchOverClip(picture);
    });
    for (int y = 0; y < 10; ++y)
      for (int x = 0; x < 14; ++x)
        ASSERT_EQ(At(image, x, y),
                  clip.contains(QPoint(x, y)) ? picture.pixel((x - 2) / 2, (y - 2) / 2) | 0xFF000000 : kRegionBack)
            << x << "," << y;
  }
  // Unscaled pictures partly off the surface, at either side.
  const QImage image = OnImage(QImage::Format_BGR888, 6, 4, [&](TCanvas& c) {
    // At -3,-1 only columns 3 and 4 and rows 1 and 2 land on the surface, in its top left 2 by 2
    // pixels. At 5,3 only picture pixel (0, 0) does.
    c.DrawImage(-3, -1, picture);
    c.DrawImage(5, 3, picture);
    // Adding the picture's width to this x would pass the range of int; the call must simply draw
    // nothing.
    c.DrawImage(INT32_MAX, INT32_MIN, picture);
  });
  EXPECT_EQ(At(image, 0, 0), picture.pixel(3, 1) | 0xFF000000);
  EXPECT_EQ(At(image, 1, 1), picture.pixel(4, 2) | 0xFF000000);
  EXPECT_EQ(At(image, 2, 2), kRegionBack);
  EXPECT_EQ(At(image, 5, 3), picture.pixel(0, 0) | 0xFF000000);
}

TEST(CanvasRegions, SquareRect) {
  struct Case {
    TRect In, Out;
  };
  // The longer side loses the difference of the two halves at both ends: 400 by 300 gives 200 -
  // 150 = 50, so 50 to 350. With odd lengths the result may stay one unit off square, as 401 by
  // 300 ends up 301 wide.
  const Case cases[] = {
      {{0, 0, 400, 300}, {50, 0, 350, 300}},
      {{20, 20, 420, 320}, {70, 20, 370, 320}},
      {{0, 0, 300, 400}, {0, 50, 300, 350}},
      {{0, 0, 401, 300}, {50, 0, 351, 300}},  // halves to even: 200 and 150
      {{0, 0, 5, 2}, {1, 0, 4, 2}},
      {{3, 3, 13, 13}, {3, 3, 13, 13}},
      {{10, 10, 91, 71}, {20, 10, 81, 71}},
  };
  for (const Case& c : cases) {
    TRect r = c.In;
    SquareRect(r);
    EXPECT_EQ(r.Left, c.Out.Left);
    EXPECT_EQ(r.Top, c.Out.Top);
    EXPECT_EQ(r.Right, c.Out.Right);
    EXPECT_EQ(r.Bottom, c.Out.Bottom);
  }
}

}  // namespace
