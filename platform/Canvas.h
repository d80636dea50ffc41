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

// How a picture is drawn into a rectangle of another size: colour-on-colour
// picks whole pixels, halftone averages them.
enum class TStretchMode { ColorOnColor, Halftone };

// Logical resolution of the screen; the program assumes the usual 96.
int ScreenPixelsPerInch();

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

  QFont Font;  // text needs a running QGuiApplication (fonts come from it)

  void FillRect(const TRect& rect);
  // Text in PenColor with its top-left corner at (x, y); texts are UTF-8.
  void TextOut(int x, int y, const std::string& text);
  int TextWidth(const std::string& text);
  int TextHeight(const std::string& text);
  // Draws the whole of Image stretched into Rect with the current stretch mode.
  void StretchDraw(const TRect& rect, const QImage& image);

  // A top-down copy of what the surface holds now.
  QImage Snapshot();

private:
  QImage& Surface();
  void WriteBack();

  TDibMemory memory_;
  bool overMemory_ = false;
  bool paletteCopy_ = false;
  QImage* target_ = nullptr;
  QImage view_;
  std::unique_ptr<QPainter> painter_;
};

}  // namespace trovisk
