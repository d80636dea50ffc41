#pragma once
// Drawing surface standing in for a GDI device context: a QPainter on a QImage.
// Over bitmap memory stored bottom-up the image views the memory in place and
// the painter's world transform turns the rows over, once, here; callers draw
// in top-down coordinates as everywhere else. Palette memory cannot be painted
// by Qt directly, so it is painted on a true-colour copy and mapped back to
// palette entries when the painting ends.

#include <QColor>
#include <QFont>
#include <QImage>
#include <QPainter>
#include <QPoint>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace trovisk {

struct TRect {
  int Left = 0, Top = 0, Right = 0, Bottom = 0;
  int Width() const { return Right - Left; }
  int Height() const { return Bottom - Top; }
};

inline TRect Rect(int left, int top, int right, int bottom) { return TRect{left, top, right, bottom}; }

struct TPoint {
  int X = 0, Y = 0;
  bool operator==(const TPoint&) const = default;
};

inline TPoint Point(int x, int y) { return TPoint{x, y}; }

// Pen styles in the order stored shapes number them. Styled pens draw their
// pattern only at width 1; wider ones draw solid.
enum TPenStyle : uint8_t { psSolid, psDash, psDot, psDashDot, psDashDotDot, psClear, psInsideFrame };
// Pens only ever copy their colour onto the surface here.
enum TPenMode : uint8_t { pmCopy };
enum TBrushStyle : uint8_t { bsSolid, bsClear };
// How text treats the cell behind its letters: left as it is, or filled with
// the brush (a clear brush fills nothing either way).
enum TBackgroundMode : uint8_t { bkTransparent, bkOpaque };

// A corner of a gradient rectangle: position and 16-bit colour components.
struct TTriVertex {
  int X = 0, Y = 0;
  uint16_t Red = 0, Green = 0, Blue = 0, Alpha = 0;
};

enum class TGradientFillMode { Horizontal, Vertical };

// The pixels [X0, X1) of row Y that the brush of Rectangle (corner size 0) or
// RoundRect between these corners fills, and that a pen of width 1 in the
// brush's colour leaves as they are; false when the row misses the shape.
bool ShapeRowSpan(int Left, int Top, int Right, int Bottom, int CornerWidth, int CornerHeight, int Y, int& X0,
                  int& X1);

// How a picture is drawn into a rectangle of another size: colour-on-colour
// picks whole pixels, halftone averages them.
enum class TStretchMode { ColorOnColor, Halftone };

// Logical resolution of the screen; the program assumes the usual 96.
int ScreenPixelsPerInch();

// A stored font as Qt's: Height in pixels as a device context takes it
// (negative: the character height without internal leading, the em size;
// positive: the whole cell, ascent plus descent; 0: the 8-point default),
// at the 96 dpi of the screen. Measuring a positive height needs a running
// QGuiApplication; without one the height is taken as the em size.
QFont FontFromHeight(const std::string& Name, int Height, bool Bold, bool Italic, bool Underline, bool StrikeOut);

// True when the screen shows colours through a palette; never so here.
bool ScreenHasPalette();

// Pixel memory in the device-independent layout: rows bottom-up, each row
// padded to a multiple of 4 bytes, 1, 4, 8 or 24 bits (blue, green, red).
struct TDibMemory {
  uint8_t* Bits = nullptr;
  int Width = 0;
  int Height = 0;
  int Stride = 0;
  int BitCount = 24;
  std::vector<QRgb> Palette;  // palette formats only
  // Index of the palette entry nearest an 0x00RRGGBB colour; palette formats only.
  std::function<uint8_t(uint32_t)> Nearest;
};

class TCanvas {
public:
  explicit TCanvas(const TDibMemory& memory);  // over bitmap memory, in place
  explicit TCanvas(QImage* target);            // over a top-down image (not owned)
  ~TCanvas();
  TCanvas(const TCanvas&) = delete;
  TCanvas& operator=(const TCanvas&) = delete;

  // The painter, begun on first use; its coordinates are top-down.
  QPainter& Painter();
  // Ends the painting so the pixel memory holds everything drawn.
  void Flush();

  int Width() const;
  int Height() const;

  TStretchMode StretchMode = TStretchMode::ColorOnColor;
  QPoint BrushOrigin;
  QColor BrushColor = Qt::white;
  QColor PenColor = Qt::black;

  // Pen and brush of Rectangle and RoundRect (the colours are PenColor and BrushColor).
  TPenStyle PenStyle = psSolid;
  int PenWidth = 1;
  TPenMode PenMode = pmCopy;
  TBrushStyle BrushStyle = bsSolid;

  QFont Font;  // text needs a running QGuiApplication (fonts come from it)
  // Text cells are left as they are unless opaque with a solid brush.
  TBackgroundMode BackgroundMode = bkTransparent;
  // Off: letters and text outlines are drawn with hard edges, as a device
  // context draws them.
  bool TextAntialiasing = true;

  // The area drawing reaches: the whole surface.
  TRect ClipRect() const { return TRect{0, 0, Width(), Height()}; }

  void FillRect(const TRect& rect);
  // Without antialiasing. The corners are normalised; the brush fills
  // [left, right) x [top, bottom); a pen of width 1 (or any inside-frame pen)
  // draws inside that area, wider pens are centred on its edge.
  void Rectangle(int Left, int Top, int Right, int Bottom);
  // The same with corners rounded by an ellipse of CornerWidth x CornerHeight.
  void RoundRect(int Left, int Top, int Right, int Bottom, int CornerWidth, int CornerHeight);
  // The ellipse inside the rectangle, with the same pen and brush rules.
  void Ellipse(int Left, int Top, int Right, int Bottom);
  // A rectangle between two corners whose colour runs linearly from UpperLeft's
  // at the start edge towards LowerRight's at the far edge, column by column
  // (horizontal) or row by row (vertical).
  void GradientFill(const TTriVertex& UpperLeft, const TTriVertex& LowerRight, TGradientFillMode Mode);
  // Text in PenColor with its top-left corner at (x, y); texts are UTF-8.
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  // The outline of the letters TextOut would write there, stroked with the
  // pen (PenColor, PenWidth, round joins); the letters are not filled.
  void StrokeText(int x, int y, const std::string& text);
  // The pixels of Source's SourceRect put into DestRect, stretched with the
  // current stretch mode when the sizes differ; what lies outside Source
  // leaves the destination as it is.
  void CopyRect(const TRect& DestRect, TCanvas& Source, const TRect& SourceRect);
  // Draws the whole of Image stretched into Rect with the current stretch mode.
  void StretchDraw(const TRect& rect, const QImage& image);

  // A top-down copy of what the surface holds now.
  QImage Snapshot();
  // The same of Area only (clipped to the surface).
  QImage Snapshot(const TRect& Area);

private:
  QImage& Surface();
  void WriteBack();
  struct Span {
    int Y, X0, X1;
  };
  void FillSpans(std::vector<Span>& spans, const QColor& colour);
  bool DirectRows(uint8_t*& first, ptrdiff_t& stride);
  bool FillDirect(const TRect& rect, const QColor& colour);
  void Shape(int Left, int Top, int Right, int Bottom, int CornerWidth, int CornerHeight);
  void PrepareText(QPainter& p);

  TDibMemory memory_;
  bool overMemory_ = false;
  bool paletteCopy_ = false;
  QImage* target_ = nullptr;
  QImage view_;
  std::unique_ptr<QPainter> painter_;
};

}  // namespace trovisk
