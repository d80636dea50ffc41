#include "platform/Canvas.h"

#include <QFontMetrics>
#include <QString>
#include <cstring>

namespace trovisk {

int ScreenPixelsPerInch() { return 96; }

bool ScreenHasPalette() { return false; }

namespace {

uint8_t* RowOf(const TDibMemory& m, int y) {  // y counted from the top
  return m.Bits + static_cast<size_t>(m.Height - 1 - y) * m.Stride;
}

int IndexAt(const uint8_t* row, int x, int bits) {
  switch (bits) {
    case 1: return (row[x >> 3] >> (7 - (x & 7))) & 1;
    case 4: return (x & 1) ? (row[x >> 1] & 0x0F) : (row[x >> 1] >> 4);
    default: return row[x];
  }
}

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

TCanvas::TCanvas(const TDibMemory& memory) : memory_(memory), overMemory_(true) {}

TCanvas::TCanvas(QImage* target) : target_(target) {}

TCanvas::~TCanvas() { Flush(); }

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
          dst[x] = i < static_cast<int>(memory_.Palette.size()) ? memory_.Palette[i] : qRgb(0, 0, 0);
        }
      }
    }
  }
  return view_;
}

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
      SetIndexAt(dst, x, memory_.BitCount, memory_.Nearest ? memory_.Nearest(c & 0xFFFFFF) : 0);
    }
  }
}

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
  QPainter& p = Painter();
  p.fillRect(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), BrushColor);
}

void TCanvas::TextOut(int x, int y, const std::string& text) {
  QPainter& p = Painter();
  p.setFont(Font);
  p.setPen(PenColor);
  QFontMetrics metrics(Font);
  p.drawText(x, y + metrics.ascent(), QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

int TCanvas::TextWidth(const std::string& text) {
  return QFontMetrics(Font).horizontalAdvance(QString::fromUtf8(text.data(), static_cast<qsizetype>(text.size())));
}

int TCanvas::TextHeight(const std::string&) { return QFontMetrics(Font).height(); }

void TCanvas::StretchDraw(const TRect& rect, const QImage& image) {
  QPainter& p = Painter();
  p.setRenderHint(QPainter::SmoothPixmapTransform, StretchMode == TStretchMode::Halftone);
  p.setCompositionMode(QPainter::CompositionMode_SourceOver);
  p.drawImage(QRect(rect.Left, rect.Top, rect.Width(), rect.Height()), image);
}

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
