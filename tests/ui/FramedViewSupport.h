#pragma once
// What the suites of the viewer's and the screen's pictures share: finding a
// picture in a grab, ImageMagick's count of the pixels apart, and the
// picture "Frame Model 1" shows inside its frame.
//
// That design's one layer has sides of 0.2 percent of the shorter side and
// a drop shadow of 2 percent, and it fits the framed picture back into the
// picture's size. On the 400 x 300 picture of the suites the sides are 0.6
// pixels: each rounds to 1 but both together round to 1 as well, so the
// canvas is 401 x 301 while the opening is 399 x 299, and the layer stretches
// the picture into it with the resize transform; the shadow makes 407 x 307,
// and fitting scales that back to 400 x 302. The picture inside is thus the
// resized picture resampled twice, never its own pixels.
#include <QImage>
#include <QPainter>

#include <cstdint>
#include <cstdlib>
#include <string>

#include "common/TestSupport.h"
#include "imaging/EnTransf.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"

namespace trovisk::test {

// Where Part lies in Whole, in Whole's pixels: the offset with the fewest
// pixels apart, found over a grid of samples.
inline QPoint Locate(const QImage& Whole, const QImage& Part) {
  const QImage w = Whole.convertToFormat(QImage::Format_RGB32), p = Part.convertToFormat(QImage::Format_RGB32);
  QPoint best(-1, -1);
  int64_t bestScore = INT64_MAX;
  for (int y = 0; y + p.height() <= w.height(); ++y)
    for (int x = 0; x + p.width() <= w.width(); ++x) {
      int64_t score = 0;
      for (int sy = 0; sy < p.height() && score < bestScore; sy += 23)
        for (int sx = 0; sx < p.width(); sx += 29) {
          const QRgb a = w.pixel(x + sx, y + sy), b = p.pixel(sx, sy);
          score += std::abs(qRed(a) - qRed(b)) + std::abs(qGreen(a) - qGreen(b)) + std::abs(qBlue(a) - qBlue(b));
        }
      if (score < bestScore) {
        bestScore = score;
        best = QPoint(x, y);
      }
    }
  return best;
}

// ImageMagick's count of the pixels of Rect that differ between A and B beyond a small fuzz.
inline long DifferentPixels(const QImage& A, const QImage& B, const QRect& Rect, const fs::path& Folder) {
  const fs::path a = Folder / "a.png", b = Folder / "b.png";
  A.copy(Rect).save(QString::fromStdString(a.string()));
  B.copy(Rect).save(QString::fromStdString(b.string()));
  // compare writes the count to standard error, which RunCommand does not keep.
  const CommandResult r = RunCommand({"sh", "-c", "compare -metric AE -fuzz 3% \"$0\" \"$1\" null: 2>&1; true",
                                      a.string(), b.string()});
  return std::stol(r.output);
}

// Picture as it stands at Place on a new canvas of Size.
inline QImage Placed(const QImage& Picture, QSize Size, QPoint Place) {
  QImage canvas(Size, QImage::Format_RGB32);
  canvas.fill(Qt::black);
  QPainter painter(&canvas);
  painter.drawImage(Place, Picture);
  return canvas;
}

// "Frame Model 1" around the 400 x 300 picture Resized, but for its border,
// shadow and captions: the picture stretched to the opening by the resize
// transform, placed at the opening on the layer's 407 x 307 result, and that
// fitted back to 400 wide as the design does.
inline QImage FrameModel1Resample(const QImage& Resized) {
  auto dib = std::make_unique<TDibGraphic>();
  LoadDibFromBitmapHandle(dib.get(), Resized.convertToFormat(QImage::Format_BGR888));
  TResizeTransform stretch;
  stretch.Width = 399;
  stretch.Height = 299;
  stretch.Apply(dib.get());
  const QImage layer = Placed(dib->ToImage(), QSize(407, 307), QPoint(1, 1));
  TOwned<TImageItem> item = Make<TImageItem>();
  auto canvas = std::make_unique<TDibGraphic>();
  LoadDibFromBitmapHandle(canvas.get(), layer.convertToFormat(QImage::Format_BGR888));
  item->SetPicture(std::move(canvas));
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->Width = 400;
  settings->Height = 300;
  settings->Proportional = true;
  TEffectProcessor(nullptr, false).Resize(item.get(), settings.get());
  return item->GetPicture()->ToImage().convertToFormat(QImage::Format_RGB32);
}

// The part of the 400 x 302 framed picture that shows only the picture: the
// opening (1..399 of 407 wide, scaled by 400 / 407) less the two pixels at
// each edge the fitting mixes with the border, above the captions' quarter.
inline QRect FrameModel1Inside() { return QRect(3, 3, 386, 220); }

// Where the shadow lies on the 400 x 302 framed picture: its right and lower 4 pixels.
inline QRect FrameModel1RightShadow() { return QRect(396, 0, 4, 302); }
inline QRect FrameModel1LowerShadow() { return QRect(0, 298, 400, 4); }

}  // namespace trovisk::test
