/*
 * Draws text, images, gradients and pixel-exact shapes onto bitmap memory or a QImage. Work goes
 * down one of two routes: 24-bit blue-green-red surfaces are written straight into their rows
 * through DirectRows, and the rest goes through a QPainter that Painter begins on demand and keeps
 * between calls. The two routes share the pixels, so DirectRows flushes the painter before handing
 * rows out, and a QPainter reference obtained earlier must not be used after that. Shapes are
 * first reduced to row spans, brush before pen, which FillSpans merges into rectangles and paints.
 * Snapshots flush first as well, so they include what the painter has drawn.
 */
#include "platform/Canvas.h"

#include <QCoreApplication>
#include <QFontMetricsF>
#include <QFontMetrics>
#include <QGuiApplication>
#include <QPainterPath>
#include <QString>
#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

namespace trovisk {

int ScreenPixelsPerInch() { return 96; }

bool ScreenHasPalette() { return false; }

// A negative height is used directly as the em size, so -16 gives 16 pixels, and 0 gives 11. A
// positive height is converted by measuring the same font at 1000 pixels: if ascent plus descent
// come to 1200 there, a height of 24 becomes 24 * 1000 / 1200 = 20 pixels.
QFont FontFromHeight(const std::string& Name, int Height, bool Bold, bool Italic, bool Underline, bool StrikeOut) {
  QFont font(QString::fromStdString(Name));
  font.setBold(Bold);
  font.setItalic(Italic);
  font.setUnderline(Underline);
  font.setStrikeOut(StrikeOut);
  // Far beyond any picture: a size the font engine can still take.
  constexpr int kLargest = 1 << 20;
  // The comparison with -kLargest comes before the negation because the most negative int has no
  // positive counterpart.
  int pixels = Height == 0 ? 11 : Height < 0 ? (Height < -kLargest ? kLargest : -Height) : Height;
  if (Height > 0 && qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    // A cell height: the em size whose ascent and descent add up to it.
    QFont probe = font;
    probe.setPixelSize(1000);
    const QFontMetricsF metrics(probe);
    const double cell = metrics.ascent() + metrics.descent();
    if (cell > 0) pixels = static_cast<int>(std::lround(std::min<double>(Height, kLargest) * 1000.0 / cell));
  }
  // Qt wants a pixel size above zero, so a height that rounds down to nothing still becomes 1.
  font.setPixelSize(std::clamp(pixels, 1, kLargest));
  return font;
}

namespace {

// Row 0 at the top is the last one in memory: with Height 10, y = 0 addresses stored row 9. The
// caller keeps y within 0 to Height - 1, as nothing is checked here.
uint8_t* RowOf(const TDibMemory& m, int y) {  // y counted from the top
  return m.Bits + static_cast<size_t>(m.Height - 1 - y) * m.Stride;
}

// Packed pixels run from the high bits down. At 1 bit, x = 10 is in byte 1 and is shifted right by
// 5; at 4 bits, an even x is the high half of its byte and an odd x the low half.
int IndexAt(const uint8_t* row, int x, int bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

// The counterpart of IndexAt. Below 8 bits it rewrites one part of the byte and keeps the
// neighbouring pixels, and index bits that do not fit the depth are dropped.
void SetIndexAt(uint8_t* row, int x, int bits, uint8_t index) {
  switch (bits) {
    case 1: {
      uint8_t mask = static_cast<uint8_t>(0x80 >> (x & 7));
      row[x >> 3] = static_cast<uint8_t>((index & 1) ? (row[x >> 3] | mask) : (row[x >> 3] & ~mask));
      break;
    }
    case 4:
      if (x & 1) row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0xF0) | (index & 0x0F));
      else row[x >> 1] = static_cast<uint8_t>((row[x >> 1] & 0x0F) | (index << 4));
      break;
    default: row[x] = index;
  }
}

}  // namespace

// The description is copied, but Bits still points at the caller's pixels. They have to outlive
// the canvas, because the destructor may still write palette indices into them.
TCanvas::TCanvas(const TDibMemory& memory) : memory_(memory), overMemory_(true) {}

TCanvas::TCanvas(QImage* target) : target_(target) {}

TCanvas::~TCanvas() { Flush(); }

// A null target measures 0 by 0, which lets the clipping in the drawing methods come out empty for
// it.
int TCanvas::Width() const { return overMemory_ ? memory_.Width : (target_ ? target_->width() : 0); }

int TCanvas::Height() const { return overMemory_ ? memory_.Height : (target_ ? target_->height() : 0); }

QImage& TCanvas::Surface() {
  if (!overMemory_) return *target_;
  if (view_.isNull()) {
    if (memory_.BitCount == 24) {
      view_ = QImage(memory_.Bits, memory_.Width, memory_.Height, memory_.Stride, QImage::Format_BGR888);
    } else {
      // Palette memory: paint on a copy laid out like the memory (bottom-up).
      paletteCopy_ = true;
      view_ = QImage(memory_.Width, memory_.Height, QImage::Format_RGB32);
      for (int y = 0; y < memory_.Height; ++y) {
        const uint8_t* src = memory_.Bits + static_cast<size_t>(y) * memory_.Stride;
        auto* dst = reinterpret_cast<QRgb*>(view_.scanLine(y));
        for (int x = 0; x < memory_.Width; ++x) {
          int i = IndexAt(src, x, memory_.BitCount);
          // An index beyond the end of the palette is shown as black instead of reading past the
          // vector.
          dst[x] = i < static_cast<int>(memory_.Palette.size()) ? memory_.Palette[i] : qRgb(0, 0, 0);
        }
      }
    }
  }
  return view_;
}

// The transform sends y to Height - y. With Height 10, the top row between 0 and 1 lands between
// 10 and 9, which is stored row 9. BrushOrigin is read only when a painter begins, so a later
// change takes effect after the next Flush. Other settings persist from call to call, which is why
// the drawing methods set the hints and composition mode they depend on.
QPainter& TCanvas::Painter() {
  if (!painter_) {
    QImage& surface = Surface();
    painter_ = std::make_unique<QPainter>(&surface);
    if (overMemory_) {
      // The memory holds the bottom row first: turn the rows over once, here.
      painter_->translate(0, memory_.Height);
      painter_->scale(1, -1);
    }
    painter_->setBrushOrigin(BrushOrigin);
  }
  return *painter_;
}

// Maps the true-colour copy back to indices, writing only pixels whose colour differs from their
// present entry. The comparison masks off the top byte, so alpha plays no part. The copy and the
// memory are both bottom-up here, so row y matches row y without turning over.
void TCanvas::WriteBack() {
  if (!paletteCopy_ || view_.isNull()) return;
  for (int y = 0; y < memory_.Height; ++y) {
    const auto* src = reinterpret_cast<const QRgb*>(view_.constScanLine(y));
    uint8_t* dst = memory_.Bits + static_cast<size_t>(y) * memory_.Stride;
    for (int x = 0; x < memory_.Width; ++x) {
      QRgb c = src[x];
      int old = IndexAt(dst, x, memory_.BitCount);
      // Untouched pixels keep their index even where two entries share a colour.
      if (old < static_cast<int>(memory_.Palette.size()) && (memory_.Palette[old] & 0xFFFFFF) == (c & 0xFFFFFF))
        continue;
      // Without a Nearest function, changed pixels receive index 0.
      SetIndexAt(dst, x, memory_.BitCount, memory_.Nearest ? memory_.Nearest(c & 0xFFFFFF) : 0);
    }
  }
}

// The painter must end before the view is read or released, since it is painting on that image. A
// palette copy is thrown away after the write-back so that the next painting starts from the
// memory's current contents; a 24-bit view can stay, as it aliases the memory. Calling this again
// with nothing pending does no harm.
void TCanvas::Flush() {
  if (painter_) {
    painter_->end();
    painter_.reset();
  }
  WriteBack();
  if (paletteCopy_) {
    view_ = QImage();
    paletteCopy_ = false;
  }
}

void TCanvas::FillRect(const TRect& rect) {
  if (FillDirect(rect, BrushColor)) return;
  QPainter& p = Painter();
  p.fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), BrushColor);
}

// On success, first is the top row and row y begins at first + y * stride. For bottom-up memory
// that means starting at the last stored row with a negative stride. The Flush destroys the
// current painter, so callers fetch Painter() only after this call has returned false.
bool TCanvas::DirectRows(uint8_t*& first, ptrdiff_t& stride) {
  // 24-bit surfaces are written row by row here: the painter handles
  // three-byte pixels slowly. Whatever it drew is in the memory once it ends.
  if (overMemory_ && memory_.BitCount == 24 && memory_.Height > 0) {
    Flush();
    first = memory_.Bits + static_cast<ptrdiff_t>(memory_.Height - 1) * memory_.Stride;
    stride = -static_cast<ptrdiff_t>(memory_.Stride);
    return true;
  }
  if (!overMemory_ && target_ && target_->format() == QImage::Format_BGR888 && !target_->isNull()) {
    Flush();
    first = target_->bits();
    stride = target_->bytesPerLine();
    return true;
  }
  return false;
}

// False means that the surface has no direct rows and the caller must paint by other means. A
// rectangle entirely off the surface still returns true, because there is nothing left to do. The
// colour's alpha is ignored: the pixels are simply replaced.
bool TCanvas::FillDirect(const TRect& rect, const QColor& colour) {
  uint8_t* first = nullptr;
  ptrdiff_t stride = 0;
  if (!DirectRows(first, stride)) return false;
  const int x0 = std::max(rect.Left, 0), x1 = std::min(rect.Right, Width());
  const int y0 = std::max(rect.Top, 0), y1 = std::min(rect.Bottom, Height());
  if (x0 >= x1 || y0 >= y1) return true;
  const uint8_t b = static_cast<uint8_t>(colour.blue()), g = static_cast<uint8_t>(colour.green()),
                r = static_cast<uint8_t>(colour.red());
  const size_t bytes = static_cast<size_t>(x1 - x0) * 3;
  uint8_t* row0 = first + y0 * stride + 3 * x0;
  // With three equal components each byte of the row is the same, so memset can fill it.
  if (b == g && g == r) {
    for (int y = y0; y < y1; ++y) std::memset(first + y * stride + 3 * x0, b, bytes);
    return true;
  }
  // One row by doubling copies, then the others from it.
  row0[0] = b, row0[1] = g, row0[2] = r;
  // Each pass copies at most what is already filled, so source and destination do not overlap. For
  // 10 pixels, 30 bytes, the filled length goes 3, 6, 12, 24, 30.
  for (size_t done = 3; done < bytes;) {
    const size_t n = std::min(done, bytes - done);
    std::memcpy(row0 + done, row0, n);
    done += n;
  }
  for (int y = y0 + 1; y < y1; ++y) std::memcpy(first + y * stride + 3 * x0, row0, bytes);
  return true;
}

// The painter is shared with shapes and copies, which may have left it in Source mode or with
// antialiasing off, so the text settings are made afresh for each text.
void TCanvas::PrepareText(QPainter& p) {
  QFont font = Font;
  if (!TextAntialiasing) font.setStyleStrategy(QFont::StyleStrategy(font.styleStrategy() | QFont::NoAntialias));
  p.setFont(font);
  p.setRenderHint(QPainter::TextAntialiasing, TextAntialiasing);
  p.setRenderHint(QPainter::Antialiasing, TextAntialiasing);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
}

// Qt places text by its baseline, so the ascent is added to y to make y the top of the cell. The
// path used for hard-edged letters takes the same baseline.
void TCanvas::TextOut(int x, int y, const std::string& text) {
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QFontMetrics metrics(Font);
  if (BackgroundMode == bkOpaque && BrushStyle != bsClear) {
    const int w = metrics.horizontalAdvance(line), h = metrics.height();
    // The cell has to be filled before Painter() is fetched, because a direct fill ends the
    // current painter.
    FillRect(TRect{x, y, x + w, y + h});
  }
  QPainter& p = Painter();
  PrepareText(p);
  if (!TextAntialiasing) {
    // Hard-edged letters from the same outline StrokeText strokes: the
    // glyphs keep their drawn widths, and fill and outline stay together.
    QPainterPath path;
    path.addText(QPointF(x, y + metrics.ascent()), Font, line);
    p.fillPath(path, PenColor);
    return;
  }
  p.setPen(PenColor);
  p.drawText(x, y + metrics.ascent(), line);
}

void TCanvas::StrokeText(int x, int y, const std::string& text) {
  const QString line = QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size()));
  QPainter& p = Painter();
  PrepareText(p);
  QPainterPath path;
  path.addText(QPointF(x, y + QFontMetrics(Font).ascent()), Font, line);
  QPen pen(PenColor);
  // Width 0 is a valid Qt pen, one pixel wide under any transform; negative widths are raised to
  // it.
  pen.setWidth(std::max(PenWidth, 0));
  pen.setJoinStyle(Qt::RoundJoin);
  pen.setCapStyle(Qt::RoundCap);
  p.strokePath(path, pen);
}

int TCanvas::TextWidth(const std::string& text) {
  return QFontMetrics(Font).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

int TCanvas::TextHeight(const std::string&) { return QFontMetrics(Font).height(); }

// The SourceOver mode lets translucent pixels of the image blend with what is already on the
// surface.
void TCanvas::StretchDraw(const TRect& rect, const QImage& image) {
  QPainter& p = Painter();
  p.setRenderHint(QPainter::SmoothPixmapTransform, StretchMode == TStretchMode::Halftone);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), image);
}

// 24-bit memory is converted for the requested rows and columns alone; other surfaces take a full
// snapshot and cut the area out of it. An area that misses the surface gives a null image.
QImage TCanvas::Snapshot(const TRect& Area) {
  const int x0 = std::max(Area.Left, 0), y0 = std::max(Area.Top, 0);
  const int x1 = std::min(Area.Right, Width()), y1 = std::min(Area.Bottom, Height());
  if (x0 >= x1 || y0 >= y1) return QImage();
  if (!overMemory_ || memory_.BitCount != 24) return Snapshot().copy(QRect(x0, y0, x1 - x0, y1 - y0));
  Flush();
  QImage out(x1 - x0, y1 - y0, QImage::Format_RGB32);
  for (int y = y0; y < y1; ++y) {
    const uint8_t* src = RowOf(memory_, y) + 3 * x0;
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y - y0));
    for (int x = 0; x < x1 - x0; ++x) dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
  }
  return out;
}

// The source pixels are copied out before anything is drawn, so Source may be this same canvas and
// the rectangles may overlap. The order matters for the painter too: Snapshot flushes Source,
// which would end a painter fetched earlier from the same canvas.
void TCanvas::CopyRect(const TRect& DestRect, TCanvas& Source, const TRect& SourceRect) {
  if (SourceRect.Width() <= 0 || SourceRect.Height() <= 0 || DestRect.Width() <= 0 || DestRect.Height() <= 0) return;
  const int sx0 = std::max(SourceRect.Left, 0), sy0 = std::max(SourceRect.Top, 0);
  const int sx1 = std::min(SourceRect.Right, Source.Width()), sy1 = std::min(SourceRect.Bottom, Source.Height());
  if (sx0 >= sx1 || sy0 >= sy1) return;
  const QImage part = Source.Snapshot(TRect{sx0, sy0, sx1, sy1});
  const bool same = DestRect.Width() == SourceRect.Width() && DestRect.Height() == SourceRect.Height();
  if (!same) {
    // The part of the destination the visible source covers, in proportion.
    const double fx = static_cast<double>(DestRect.Width()) / SourceRect.Width();
    // For example, a source 20 pixels wide, read from -10 to 30 into a destination from 100 to
    // 180, has a factor of 2. The visible pixels 0 to 20 then go to 120 with a width of 40, and
    // the rest of the destination is left alone.
    const double fy = static_cast<double>(DestRect.Height()) / SourceRect.Height();
    const QRectF target(DestRect.Left + (sx0 - SourceRect.Left) * fx, DestRect.Top + (sy0 - SourceRect.Top) * fy,
                        (sx1 - sx0) * fx, (sy1 - sy0) * fy);
    QPainter& p = Painter();
    p.setRenderHint(QPainter::SmoothPixmapTransform, StretchMode == TStretchMode::Halftone);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.drawImage(target, part);
    return;
  }
  // With equal sizes, whatever was clipped off the left or top of the source moves the destination
  // start by the same number of pixels.
  const int dx0 = DestRect.Left + (sx0 - SourceRect.Left), dy0 = DestRect.Top + (sy0 - SourceRect.Top);
  uint8_t* first = nullptr;
  ptrdiff_t stride = 0;
  if (DirectRows(first, stride)) {
    const int w = Width(), h = Height();
    for (int y = std::max(dy0, 0); y < std::min(dy0 + part.height(), h); ++y) {
      const auto* src = reinterpret_cast<const QRgb*>(part.constScanLine(y - dy0));
      uint8_t* dst = first + y * stride;
      for (int x = std::max(dx0, 0); x < std::min(dx0 + part.width(), w); ++x) {
        const QRgb c = src[x - dx0];
        dst[3 * x] = static_cast<uint8_t>(qBlue(c));
        dst[3 * x + 1] = static_cast<uint8_t>(qGreen(c));
        dst[3 * x + 2] = static_cast<uint8_t>(qRed(c));
      }
    }
    return;
  }
  QPainter& p = Painter();
  p.setCompositionMode(QPainter::CompositionMode_Source);
  p.drawImage(QPoint(dx0, dy0), part);
}

// The Flush brings pending painting into the pixels first. The result is a deep copy, so later
// drawing on the canvas does not alter it.
QImage TCanvas::Snapshot() {
  Flush();
  if (!overMemory_) return target_ ? target_->copy() : QImage();
  QImage out(memory_.Width, memory_.Height, QImage::Format_RGB32);
  for (int y = 0; y < memory_.Height; ++y) {
    const uint8_t* src = RowOf(memory_, y);
    auto* dst = reinterpret_cast<QRgb*>(out.scanLine(y));
    for (int x = 0; x < memory_.Width; ++x) {
      if (memory_.BitCount == 24) {
        dst[x] = qRgb(src[3 * x + 2], src[3 * x + 1], src[3 * x]);
      } else {
        int i = IndexAt(src, x, memory_.BitCount);
        dst[x] = i < static_cast<int>(memory_.Palette.size()) ? memory_.Palette[i] : qRgb(0, 0, 0);
      }
    }
  }
  return out;
}

}  // namespace trovisk

// Shapes by the rules of the platform's device contexts: exact spans of
// pixels, painted without antialiasing.

namespace trovisk {

namespace {

// Coordinates far outside any surface are pulled in so the arithmetic below
// cannot overflow; what is visible does not change.
constexpr int kFar = 1 << 20;

// After this, a difference of two coordinates is at most 2^21, far inside the range of int.
int Near(int v) { return std::clamp(v, -kFar, kFar); }

// The on/off pattern of a styled pen of width 1, one entry per pixel.
std::vector<bool> PenPattern(TPenStyle style) {
  std::vector<int> runs;
  switch (style) {
    case psDash: runs = {18, 6}; break;
    case psDot: runs = {3, 3}; break;
    case psDashDot: runs = {9, 6, 3, 6}; break;
    case psDashDotDot: runs = {9, 3, 3, 3, 3, 3}; break;
    default: return {};
  }
  std::vector<bool> pattern;
  // Runs at even positions are drawn and those at odd positions are gaps, so psDot gives three
  // pixels on and three off. Styles without runs return an empty pattern, which Shape takes as
  // solid.
  for (size_t i = 0; i < runs.size(); ++i) pattern.insert(pattern.end(), static_cast<size_t>(runs[i]), i % 2 == 0);
  return pattern;
}

// Pixel centres inside the shape belong to it: a rectangle with normalised
// corners whose corner ellipse (already clamped to it) is CornerWidth x CornerHeight.
struct RoundArea {
  TRect Area;
  int CornerWidth = 0, CornerHeight = 0;
  bool Row(int y, int& x0, int& x1) const;
};

// The shape as Rectangle and RoundRect take it.
RoundArea Normalised(int Left, int Top, int Right, int Bottom, int CornerWidth, int CornerHeight) {
  RoundArea area;
  area.Area = TRect{Near(std::min(Left, Right)), Near(std::min(Top, Bottom)), Near(std::max(Left, Right)),
                    Near(std::max(Top, Bottom))};
  area.CornerWidth = std::clamp(CornerWidth, 0, area.Area.Width());
  area.CornerHeight = std::clamp(CornerHeight, 0, area.Area.Height());
  // One missing radius makes the corners square, so both are set to 0 and later tests may look at
  // either.
  if (area.CornerWidth == 0 || area.CornerHeight == 0) area.CornerWidth = area.CornerHeight = 0;
  return area;
}

// The area grown by Left/Top and Right/Bottom (shrunk for negative values),
// its corner ellipse growing alike; empty when nothing is left.
RoundArea Grown(const RoundArea& a, int leftTop, int rightBottom) {
  // With 2 and 1, an area from 10 to 20 becomes 8 to 21, and a corner of 6 becomes 9. Square
  // corners stay square however far the area grows.
  RoundArea g;
  g.Area = TRect{a.Area.Left - leftTop, a.Area.Top - leftTop, a.Area.Right + rightBottom, a.Area.Bottom + rightBottom};
  if (g.Area.Right <= g.Area.Left || g.Area.Bottom <= g.Area.Top) return RoundArea{};
  if (a.CornerWidth > 0 && a.CornerHeight > 0) {
    g.CornerWidth = std::max(0, a.CornerWidth + leftTop + rightBottom);
    g.CornerHeight = std::max(0, a.CornerHeight + leftTop + rightBottom);
  }
  return g;
}

}  // namespace

// Gives the pixels [x0, x1) whose centres lie inside the shape on row y; the outputs mean nothing
// when it returns false. In a 10 by 10 ellipse at the origin, row 0 has its centre 4.5 above the
// middle, so q is 0.9 and dx about 2.18, which gives [3, 7): three pixels free on either side.
bool RoundArea::Row(int y, int& x0, int& x1) const {
  const int l = Area.Left, r = Area.Right, t = Area.Top, b = Area.Bottom;
  if (y < t || y >= b || l >= r) return false;
  x0 = l;
  x1 = r;
  if (CornerWidth == 0 || CornerHeight == 0) return true;
  const double a = CornerWidth / 2.0, e = CornerHeight / 2.0, yc = y + 0.5;
  double dy = 0;
  if (yc < t + e) dy = t + e - yc;
  else if (yc > b - e) dy = yc - (b - e);
  if (dy <= 0) return true;
  const double q = dy / e;
  const double dx = q >= 1 ? 0 : a * std::sqrt(1 - q * q);
  // The same rounding on both sides keeps the shape symmetric.
  x0 = static_cast<int>(std::ceil(l + a - dx - 0.5));
  x1 = static_cast<int>(std::floor(r - a + dx - 0.5)) + 1;
  return x0 < x1;
}

// Goes through the same normalising and row test as the brush in Shape, so the two agree. The span
// is not clipped to any surface.
bool ShapeRowSpan(int Left, int Top, int Right, int Bottom, int CornerWidth, int CornerHeight, int Y, int& X0,
                  int& X1) {
  return Normalised(Left, Top, Right, Bottom, CornerWidth, CornerHeight).Row(Y, X0, X1);
}

// Expects spans ordered by row, since it handles each group of equal Y together and extends runs
// from the row just before. Spans [5, 9) on rows 2, 3 and 4 become one rectangle from row 2 up to
// 5. The vector comes back empty, which lets Shape reuse it for the pen.
void TCanvas::FillSpans(std::vector<Span>& spans, const QColor& colour) {
  // Runs of equal spans on consecutive rows become one rectangle.
  struct Run {
    int X0, X1, Top, Bottom;
  };
  std::vector<Run> open, next;
  auto paint = [&](const Run& run) {
    const TRect r{run.X0, run.Top, run.X1, run.Bottom};
    if (FillDirect(r, colour)) return;
    QPainter& p = Painter();
    p.setRenderHint(QPainter::Antialiasing, false);
    p.setCompositionMode(QPainter::CompositionMode_Source);
    p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), colour);
  };
  const int w = Width();
  size_t i = 0;
  while (i < spans.size()) {
    const int y = spans[i].Y;
    next.clear();
    for (; i < spans.size() && spans[i].Y == y; ++i) {
      int x0 = std::max(spans[i].X0, 0), x1 = std::min(spans[i].X1, w);
      if (x0 >= x1) continue;
      auto same = std::find_if(open.begin(), open.end(),
                               [&](const Run& run) { return run.X0 == x0 && run.X1 == x1 && run.Bottom == y; });
      if (same != open.end()) {
        next.push_back(Run{x0, x1, same->Top, y + 1});
        open.erase(same);
      } else {
        next.push_back(Run{x0, x1, y, y + 1});
      }
    }
    // Runs still in open were not continued on this row, so they are complete and can be painted;
    // those in next carry on.
    for (const Run& run : open) paint(run);
    open.swap(next);
  }
  for (const Run& run : open) paint(run);
  spans.clear();
}

// The brush fills the whole area first and the pen is painted over its edge. Rows are clipped to
// the surface here and columns in FillSpans, so the cost follows the visible height and not the
// size of the shape.
void TCanvas::Shape(int Left, int Top, int Right, int Bottom, int CornerWidth, int CornerHeight) {
  const RoundArea area = Normalised(Left, Top, Right, Bottom, CornerWidth, CornerHeight);
  if (area.Area.Width() == 0 || area.Area.Height() == 0) return;

  const int h = Height();
  std::vector<Span> spans;
  int x0 = 0, x1 = 0;

  if (BrushStyle != bsClear) {
    for (int y = std::max(area.Area.Top, 0); y < std::min(area.Area.Bottom, h); ++y)
      if (area.Row(y, x0, x1)) spans.push_back(Span{y, x0, x1});
    FillSpans(spans, BrushColor);
  }
  if (PenStyle == psClear) return;

  const int width = std::clamp(PenWidth, 1, kFar);
  if (width > 1) {
    // A band between an outer and an inner shape: centred on the edge, or
    // inside it for an inside-frame pen.
    RoundArea outer = PenStyle == psInsideFrame ? area : Grown(area, width / 2, (width - 1) / 2);
    // For a centred pen of width 4 on a left edge L and right edge R, the outer shape runs from L
    // - 2 to R + 1 and the inner one from L + 2 to R - 3, leaving four pixels on each side.
    RoundArea inner = Grown(outer, -width, -width);
    for (int y = std::max(outer.Area.Top, 0); y < std::min(outer.Area.Bottom, h); ++y) {
      if (!outer.Row(y, x0, x1)) continue;
      int c = 0, d = 0;
      // A pen thick enough to use up the shape leaves an empty inner area, and the row is then
      // painted whole.
      if (inner.Area.Width() > 0 && inner.Row(y, c, d) && c < d) {
        if (x0 < c) spans.push_back(Span{y, x0, std::min(c, x1)});
        if (d < x1) spans.push_back(Span{y, std::max(d, x0), x1});
      } else {
        spans.push_back(Span{y, x0, x1});
      }
    }
    FillSpans(spans, PenColor);
    return;
  }

  // Width 1: the pixels of the area that touch its outside, left, right, above or below.
  auto boundary = [&](int y, int& a, int& b, int& c, int& d) {
    if (!area.Row(y, a, b)) return false;
    int pa = 0, pb = 0, na = 0, nb = 0;
    c = d = b;  // [a, c) and [d, b) are pen pixels; c == d == b: the whole row
    if (area.Row(y - 1, pa, pb) && area.Row(y + 1, na, nb)) {
      // A pixel is interior when its left and right neighbours are in this row and the rows above
      // and below cover it too. In the 10 by 10 ellipse, row 1 is [1, 9) and row 0 is [3, 7), so
      // [3, 7) is interior and the pen gets [1, 3) and [7, 9). The first and last rows lack a
      // neighbour and stay whole.
      int lo = std::max({pa, na, a + 1}), hi = std::min({pb, nb, b - 1});
      if (lo < hi) c = lo, d = hi;
    }
    return true;
  };
  std::vector<bool> pattern = PenPattern(PenStyle);
  if (pattern.empty()) {
    for (int y = std::max(area.Area.Top, 0); y < std::min(area.Area.Bottom, h); ++y) {
      int a, b, c, d;
      if (!boundary(y, a, b, c, d)) continue;
      spans.push_back(Span{y, a, c});
      if (d < b) spans.push_back(Span{y, d, b});
    }
    FillSpans(spans, PenColor);
    return;
  }

  // A styled pen walks the outline clockwise from the top-left corner; the
  // pattern runs on over pixels off the surface, which are only counted.
  const int l = area.Area.Left, r = area.Area.Right, t = area.Area.Top, bottom = area.Area.Bottom - 1;
  const int w = Width();
  // These split the outline for the walk: top row to the right, right half downwards, bottom row
  // to the left, left half upwards. Rows above midY are walked rightwards and the others
  // leftwards, which keeps the steps clockwise around the corners.
  const int midX = l + area.Area.Width() / 2, midY = t + area.Area.Height() / 2;
  size_t step = 0;
  // The walk reaches each side of a row at a different time, so spans are gathered in one bucket
  // per visible row until it is over.
  std::vector<std::vector<Span>> rows(static_cast<size_t>(std::max(0, std::min(area.Area.Bottom, h) - std::max(t, 0))));
  auto put = [&](int x, int y) {
    // The step advances on gaps as well as on drawn pixels, which holds the pattern in phase. A
    // drawn pixel next to the last span extends it, in whichever direction the walk is going.
    if (pattern[step++ % pattern.size()]) {
      auto& row = rows[static_cast<size_t>(y - std::max(t, 0))];
      if (!row.empty() && row.back().X1 == x) row.back().X1 = x + 1;
      else if (!row.empty() && row.back().X0 == x + 1) row.back().X0 = x;
      else row.push_back(Span{y, x, x + 1});
    }
  };
  // The pixels [x0, x1) of row y, left to right or the other way.
  auto run = [&](int y, int x0, int x1, bool ascending) {
    if (x0 >= x1) return;
    if (y < 0 || y >= h || x1 <= 0 || x0 >= w) {
      step += static_cast<size_t>(x1 - x0);
      return;
    }
    const int v0 = std::max(x0, 0), v1 = std::min(x1, w);
    // Hidden pixels are counted on the side where the walk meets them. Going right from -5 to 8,
    // five steps are added before the eight visible pixels; going left, the part beyond the right
    // edge is counted first.
    step += static_cast<size_t>(ascending ? v0 - x0 : x1 - v1);
    if (ascending)
      for (int x = v0; x < v1; ++x) put(x, y);
    else
      for (int x = v1 - 1; x >= v0; --x) put(x, y);
    step += static_cast<size_t>(ascending ? x1 - v1 : v0 - x0);
  };
  // Row y's outline on one side of midX, in the order given.
  auto side = [&](int y, bool right, bool ascending) {
    int a, b, c, d;
    if (!boundary(y, a, b, c, d)) return;
    // A part lying wholly on the other side of midX becomes empty or reversed here, and run skips
    // such ranges.
    auto clip = [&](int& u, int& v) { right ? (u = std::max(u, midX)) : (v = std::min(v, midX)); };
    int p0 = a, p1 = c, q0 = d, q1 = b;
    clip(p0, p1);
    clip(q0, q1);
    if (ascending) {
      run(y, p0, p1, true);
      run(y, q0, q1, true);
    } else {
      run(y, q0, q1, false);
      run(y, p0, p1, false);
    }
  };
  // Rows whose neighbours are whole too have one outline pixel a side (two
  // or one across narrow shapes): off the surface they are counted at once.
  auto whole = [&](int y) {
    int a = 0, b = 0;
    return area.Row(y, a, b) && a == l && b == r;
  };
  int f0 = t;  // the first whole row; midY + 1 when there is none
  if (area.CornerWidth > 0) {
    // The bisection works because rows only widen from the top towards the middle, so once one row
    // has full width, those after it down to midY have it too.
    int hi = midY + 1;
    while (f0 < hi) {
      const int m = f0 + (hi - f0) / 2;
      if (whole(m)) hi = m;
      else f0 = m + 1;
    }
  }
  // The lower end mirrors the first whole row. The outermost whole rows are left out because they
  // may touch narrower ones and then have more than one outline pixel a side. For a square shape
  // over rows 0 to 10 this gives rows 1 to 8.
  const int straight0 = f0 + 1, straight1 = t + area.Area.Bottom - f0 - 1;  // [straight0, straight1)
  auto perRow = [&](bool right) {
    // From three pixels of width on there is an interior, so each side has one pixel. At width 2
    // each side gets one, and at width 1 the right side takes the single pixel and the left none.
    if (r - l >= 3) return 1;
    return right ? r - std::max(l, midX) : std::max(l, midX) - l;
  };
  auto offSurface = [&](int y) { return y < 0 || y >= h; };
  int a = 0, b = 0;
  if (area.Row(t, a, b)) run(t, a, b, true);
  for (int y = t + 1; y < bottom; ++y) {
    if (offSurface(y) && y >= straight0 && y < straight1) {
      // Jumps to the surface's top edge, or past the straight part when already below the surface.
      // From y = -999 the end is 0, so 999 rows are counted at once, and y becomes -1 for the loop
      // to raise to 0.
      const int end = std::min(straight1, y < 0 ? 0 : straight1);
      step += static_cast<size_t>(end - y) * static_cast<size_t>(perRow(true));
      y = end - 1;
      continue;
    }
    side(y, true, y < midY);
  }
  // A shape one row high has already been drawn as its top row, and walking it again would paint
  // over the gaps.
  if (bottom > t && area.Row(bottom, a, b)) run(bottom, a, b, false);
  for (int y = bottom - 1; y > t; --y) {
    if (offSurface(y) && y >= straight0 && y < straight1) {
      const int end = std::max(straight0, y >= h ? h : straight0);  // rows end .. y
      step += static_cast<size_t>(y - end + 1) * static_cast<size_t>(perRow(false));
      y = end;
      continue;
    }
    side(y, false, y < midY);
  }
  for (auto& row : rows) {
    std::sort(row.begin(), row.end(), [](const Span& u, const Span& v) { return u.X0 < v.X0; });
    // Joining the buckets from top to bottom restores the row order that FillSpans depends on.
    spans.insert(spans.end(), row.begin(), row.end());
  }
  FillSpans(spans, PenColor);
}

void TCanvas::Rectangle(int Left, int Top, int Right, int Bottom) { Shape(Left, Top, Right, Bottom, 0, 0); }

void TCanvas::RoundRect(int Left, int Top, int Right, int Bottom, int CornerWidth, int CornerHeight) {
  Shape(Left, Top, Right, Bottom, CornerWidth, CornerHeight);
}

void TCanvas::Ellipse(int Left, int Top, int Right, int Bottom) {
  // A rounded rectangle whose corner ellipse is the whole rectangle.
  auto span = [](int a, int b) {
    // The difference is taken in 64 bits because corners far apart could overflow int. Shape later
    // clamps the corner size to the actual area, so too large a value still means a full ellipse.
    return static_cast<int>(std::min<int64_t>(std::abs(static_cast<int64_t>(b) - a), INT32_MAX));
  };
  Shape(Left, Top, Right, Bottom, span(Left, Right), span(Top, Bottom));
}

void TCanvas::GradientFill(const TTriVertex& UpperLeft, const TTriVertex& LowerRight, TGradientFillMode Mode) {
  const bool vertical = Mode == TGradientFillMode::Vertical;
  TTriVertex from = UpperLeft, to = LowerRight;
  // The colour stays with its corner when the corners come the other way round.
  if (vertical ? from.Y > to.Y : from.X > to.X) std::swap(from, to);
  const int x0 = Near(std::min(from.X, to.X)), x1 = Near(std::max(from.X, to.X));
  const int y0 = Near(std::min(from.Y, to.Y)), y1 = Near(std::max(from.Y, to.Y));
  // The start and length are taken before clipping to the surface, so a gradient partly outside it
  // keeps the colours its visible pixels would have anyway.
  const int start = vertical ? y0 : x0, length = vertical ? y1 - y0 : x1 - x0;
  const int lo = std::max(vertical ? y0 : x0, 0), hi = std::min(vertical ? y1 : x1, vertical ? Height() : Width());
  const int across0 = std::max(vertical ? x0 : y0, 0), across1 = std::min(vertical ? x1 : y1, vertical ? Width() : Height());
  if (lo >= hi || across0 >= across1) return;
  auto channel = [&](uint16_t c0, uint16_t c1, int i) {
    // Works on 16-bit components and keeps the top 8 bits. From 0 to 0xFF00 over four pixels the
    // results are 0, 63, 127 and 191, so the end colour belongs to the edge just past the last
    // pixel. The product can exceed 32 bits, and length is above zero because empty ranges have
    // already returned.
    int64_t v = c0 + (static_cast<int64_t>(c1) - c0) * (i - start) / length;
    return static_cast<int>(v >> 8);
  };
  auto colourAt = [&](int i) {
    return qRgb(channel(from.Red, to.Red, i), channel(from.Green, to.Green, i), channel(from.Blue, to.Blue, i));
  };
  if (vertical) {
    for (int y = lo; y < hi; ++y) {
      const TRect r{across0, y, across1, y + 1};
      const QColor c(colourAt(y));
      if (FillDirect(r, c)) continue;
      QPainter& p = Painter();
      p.setCompositionMode(QPainter::CompositionMode_Source);
      p.fillRect(QRect(r.Left, r.Top, r.Width(), r.Height()), c);
    }
    return;
  }
  // In a horizontal gradient all rows are alike, so one is computed and then repeated down the
  // area.
  QImage row(hi - lo, 1, QImage::Format_RGB32);
  auto* px = reinterpret_cast<QRgb*>(row.scanLine(0));
  for (int x = lo; x < hi; ++x) px[x - lo] = colourAt(x);
  uint8_t* first = nullptr;
  ptrdiff_t stride = 0;
  if (DirectRows(first, stride)) {
    std::vector<uint8_t> bytes(static_cast<size_t>(hi - lo) * 3);
    for (int x = lo; x < hi; ++x) {
      const QRgb c = px[x - lo];
      bytes[3 * (x - lo)] = static_cast<uint8_t>(qBlue(c));
      bytes[3 * (x - lo) + 1] = static_cast<uint8_t>(qGreen(c));
      bytes[3 * (x - lo) + 2] = static_cast<uint8_t>(qRed(c));
    }
    for (int y = across0; y < across1; ++y) std::memcpy(first + y * stride + 3 * lo, bytes.data(), bytes.size());
    return;
  }
  QPainter& p = Painter();
  p.setCompositionMode(QPainter::CompositionMode_Source);
  for (int y = across0; y < across1; ++y) p.drawImage(QPoint(lo, y), row);
}

}  // namespace trovisk
