/*
 * Shows a magnified part of a source picture in a small window. The wheel, a double click and
 * resizing change the zoom factor or the visible size and meet in ZoomChanged, which redraws at
 * once at 100 % and otherwise through a short timer. RefreshView then has RenderZoomedArea cut out
 * the part that ZoomedArea works out around ScrollPos and scale it. The busy_ flag keeps the
 * window's own resizing during a redraw from counting as a new visible size.
 */
#include "ui/formZoomWindow.h"

#include <QEvent>
#include <QLabel>
#include <QMouseEvent>
#include <QPixmap>
#include <QResizeEvent>
#include <QTimer>
#include <QVBoxLayout>
#include <QWheelEvent>

#include <algorithm>
#include <cstring>

#include "foundation/Round.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/ui/TranslateForm.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"

namespace trovisk {

namespace {

// The translated "%d%% View" with Percent in place of "%d".
std::string ViewCaption(int64_t Percent) {
  const std::string format = TranslateText("%d%% View");
  std::string text;
  // Expanded by hand: 150 gives "150% View", and any other use of "%" in a translation is kept as
  // it stands.
  for (size_t i = 0; i < format.size(); ++i) {
    if (format[i] == '%' && i + 1 < format.size() && (format[i + 1] == 'd' || format[i + 1] == '%')) {
      text += format[i + 1] == 'd' ? std::to_string(Percent) : std::string("%");
      ++i;
    } else {
      text += format[i];
    }
  }
  return text;
}

// Source's pixels inside Rect onto the whole of Target (true colour, Rect's size).
void CopyArea(const TDibGraphic& Source, const TRect& Rect, TDibGraphic& Target) {
  const int w = Rect.Width();
  // True-colour rows hold three bytes a pixel, so a Left of 10 starts at byte 30 and each row is
  // copied in one piece. Rect must lie inside Source.
  if (Source.ImageFormat == ifTrueColor) {
    for (int y = 0; y < Rect.Height(); ++y)
      std::memcpy(Target.GetScanline(y), Source.GetScanline(Rect.Top + y) + 3 * static_cast<size_t>(Rect.Left),
                  3 * static_cast<size_t>(w));
    return;
  }
  // Other formats store their pixels differently and go through the pixel accessors.
  for (int y = 0; y < Rect.Height(); ++y)
    for (int x = 0; x < w; ++x) Target.SetPixel(x, y, Source.GetPixel(Rect.Left + x, Rect.Top + y));
}

}  // namespace

TfrmZoomWindow::TfrmZoomWindow(QWidget* Owner) : TTolvaneForm(Owner), own_(std::make_unique<TDibGraphic>()) {
  setObjectName("frmZoomWindow");
  setWindowFlags(Qt::Tool | Qt::WindowStaysOnTopHint);
  QFont f("MS Sans Serif");
  f.setPixelSize(11);
  setFont(f);
  resize(333, 307);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  imgZoom = new QLabel(this);
  imgZoom->setObjectName("imgZoom");
  imgZoom->setAlignment(Qt::AlignLeft | Qt::AlignTop);
  // The picture fills the client area and never holds the window's size.
  imgZoom->setSizePolicy(QSizePolicy::Ignored, QSizePolicy::Ignored);
  imgZoom->setToolTip("double click to reset to 100% zoom; use the scroll-mouse button to zoom in or out...");
  // Without tracking, moves arrive only while a button is held, and pointing at the picture would
  // not give this window the focus.
  imgZoom->setMouseTracking(true);
  imgZoom->installEventFilter(this);
  layout->addWidget(imgZoom);
  timZoom = new QTimer(this);
  timZoom->setObjectName("timZoom");
  timZoom->setInterval(50);
  connect(timZoom, &QTimer::timeout, this, [this] { timZoomTimer(); });
  TranslateForm(this);
  VisibleWidth = width();
  VisibleHeight = height();
  processor_ = std::make_unique<TEffectProcessor>(nullptr, false);
  UpdateCaption();
}

TfrmZoomWindow::~TfrmZoomWindow() {
  timZoom->stop();
  lent_ = nullptr;
}

void TfrmZoomWindow::SetZoomFactor(double Factor) {
  zoomFactor_ = Factor < MinFactor ? MinFactor : Factor > MaxFactor ? MaxFactor : Factor;
}

// ZoomedArea divides by the scale, so 0 becomes 1.
void TfrmZoomWindow::SetDisplayScale(double Scale) { displayScale_ = Scale == 0 ? 1.0 : Scale; }

void TfrmZoomWindow::UpdateCaption() {
  setWindowTitle(QString::fromStdString(ViewCaption(Round(zoomFactor_ * 100.0))));
}

// Gives the part of the source to show, in source pixels. A 300 x 200 view at factor 2 needs 150 x
// 100; centred on (400, 300) at display scale 1 that is 325..475 by 250..350.
TRect TfrmZoomWindow::ZoomedArea(bool Centred) const {
  // The limits the viewer sets allow a factor of 0: it is taken as the
  // window's own smallest, so the size never divides by zero.
  const double f = zoomFactor_ > 0 ? zoomFactor_ : 0.01;
  const TDibGraphic* source = Source();
  const int64_t width = source->IsEmpty() ? 0 : source->Width(), height = source->IsEmpty() ? 0 : source->Height();
  const int64_t sw = Round(VisibleWidth / f), sh = Round(VisibleHeight / f);
  int64_t left = Round(ScrollPos.x() / displayScale_), top = Round(ScrollPos.y() / displayScale_);
  if (Centred) {
    left -= sw / 2;
    top -= sh / 2;
  }
  left = std::max<int64_t>(left, 0);
  top = std::max<int64_t>(top, 0);
  int64_t right = left + sw, bottom = top + sh;
  // Past the far edge the area is moved back, not cut: in a source 450 wide, 325..475 becomes
  // 300..450.
  if (right > width) {
    right = width;
    left = right - sw;
  }
  if (bottom > height) {
    bottom = height;
    top = bottom - sh;
  }
  // Moving back went below 0, so the source is smaller than the view and is taken whole: 150
  // wanted of 100 gives -50..100, then 0..100. An empty source ends as an empty area.
  if (left < 0) {
    left = 0;
    right = width;
  }
  if (top < 0) {
    top = 0;
    bottom = height;
  }
  return TRect{static_cast<int>(left), static_cast<int>(top), static_cast<int>(right), static_cast<int>(bottom)};
}

void TfrmZoomWindow::RenderZoomedArea(TDibGraphic* Target, bool Centred) {
  if (!Target) return;
  const TDibGraphic* source = Source();
  const TRect area = ZoomedArea(Centred);
  if (source->IsEmpty() || area.Width() <= 0 || area.Height() <= 0) {
    Target->FreeImage();
    return;
  }
  // Resolution and palette are read before NewImage replaces the picture, so that they carry over
  // to the new one.
  const auto xdpi = static_cast<uint16_t>(std::clamp(Target->GetXResolution(), 0, 65535));
  const auto ydpi = static_cast<uint16_t>(std::clamp(Target->GetYResolution(), 0, 65535));
  const TLogPalette palette = *Target->GetLogPalette();
  Target->NewImage(area.Width(), area.Height(), ifTrueColor, &palette, xdpi, ydpi);
  CopyArea(*source, area, *Target);
  const double f = zoomFactor_ > 0 ? zoomFactor_ : 0.01;
  // At 100 % the cut-out already has its final size.
  if (f == 1.0) return;
  // The effect processor's resize, on an item Target is only lent to.
  const double sw = VisibleWidth / f, sh = VisibleHeight / f;
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->SetDefaults();
  // The added pixel makes up for rounding: a view of 100 at factor 3 takes 33 source pixels, which
  // scale to 99, and 99 + 1 fills the view.
  settings->Width = static_cast<int32_t>(Round(Round(sw) * f) + 1);
  settings->Height = static_cast<int32_t>(Round(Round(sh) * f) + 1);
  settings->Proportional = true;
  TOwned<TImageItem> lender = Make<TImageItem>();
  lender->SetPicture(std::unique_ptr<TDibGraphic>(Target));
  // The item owns what it holds and would delete Target with itself. Declared after the item, this
  // is destroyed first and takes Target out again, even when Resize throws.
  struct TGiveBack {
    TImageItem& item;
    ~TGiveBack() { (void)item.TakePicture().release(); }
  } giveBack{*lender};
  processor_->Resize(lender.get(), settings.get());
}

void TfrmZoomWindow::RefreshView() {
  if (Source()->IsEmpty()) return;
  // Makes FormResize ignore the resize below, which would otherwise overwrite the visible size and
  // start another redraw.
  busy_ = true;
  try {
    TDibGraphic picture;
    RenderZoomedArea(&picture, true);
    const QImage image = picture.IsEmpty() ? QImage() : picture.ToImage();
    if (AutoSize && !image.isNull()) resize(image.width(), image.height());
    else resize(VisibleWidth, VisibleHeight);
    imgZoom->setPixmap(QPixmap::fromImage(image));
    imgZoom->repaint();
  } catch (...) {
    // A failed redraw leaves a blank view and goes no further, so busy_ is still cleared below.
    imgZoom->clear();
    imgZoom->repaint();
  }
  busy_ = false;
}

void TfrmZoomWindow::ZoomChanged() {
  UpdateCaption();
  if (zoomFactor_ != 1.0) {
    // Restarting puts the redraw off until 50 ms after the latest change, so a quick run of wheel
    // steps is scaled once.
    timZoom->stop();
    timZoom->start();
  } else {
    RefreshView();
  }
}

void TfrmZoomWindow::timZoomTimer() {
  // The timer repeats by itself; stopping it makes one redraw per start.
  timZoom->stop();
  RefreshView();
}

void TfrmZoomWindow::FormMouseWheelDown() {
  SetZoomFactor(zoomFactor_ - 0.1);
  // The listener is told before the redraw, so a ScrollPos it changes already counts for the new
  // picture.
  if (OnZoomChanged) OnZoomChanged(this);
  ZoomChanged();
}

void TfrmZoomWindow::FormMouseWheelUp() {
  SetZoomFactor(zoomFactor_ + 0.1);
  if (OnZoomChanged) OnZoomChanged(this);
  ZoomChanged();
}

void TfrmZoomWindow::imgZoomDblClick() {
  // Set directly, past the limits, so a double click gives 100 % even where MinFactor and
  // MaxFactor exclude it.
  zoomFactor_ = 1.0;
  if (OnZoomChanged) OnZoomChanged(this);
  ZoomChanged();
}

void TfrmZoomWindow::imgZoomMouseMove() {
  // The wheel then reaches this window.
  activateWindow();
  setFocus();
}

void TfrmZoomWindow::FormResize() {
  if (busy_ || !isVisible()) return;
  VisibleWidth = width();
  VisibleHeight = height();
  ZoomChanged();
}

void TfrmZoomWindow::WMZoomReset() {
  SetZoomFactor(1.0);
  if (OnZoomChanged) OnZoomChanged(this);
  hide();
}

void TfrmZoomWindow::WMZoomShow() {
  if (isHidden()) show();
}

void TfrmZoomWindow::PostMessage(int Number) {
  // Queued, so the handler runs from the event loop after this call has returned; with the window
  // as context it is dropped if the window is destroyed first. Other numbers do nothing.
  QMetaObject::invokeMethod(
      this,
      [this, Number] {
        if (Number == WM_ZOOMRESET) WMZoomReset();
        else if (Number == WM_ZOOMSHOW) WMZoomShow();
      },
      Qt::QueuedConnection);
}

void TfrmZoomWindow::SetParentControl(QWidget* Parent) {
  // Changing the parent hides a widget, so a visible window has to be shown again at the end.
  const bool shown = isVisible();
  if (Parent) setParent(Parent, Qt::Widget);
  else setParent(nullptr, Qt::Tool | Qt::WindowStaysOnTopHint | Qt::CustomizeWindowHint | Qt::WindowTitleHint);
  AutoSize = false;
  if (shown) show();
}

void TfrmZoomWindow::wheelEvent(QWheelEvent* Event) {
  // One event is one step of 0.1 whatever its size, and a purely sideways turn changes nothing.
  const int delta = Event->angleDelta().y();
  if (delta < 0) FormMouseWheelDown();
  else if (delta > 0) FormMouseWheelUp();
  Event->accept();
}

void TfrmZoomWindow::resizeEvent(QResizeEvent* Event) {
  TTolvaneForm::resizeEvent(Event);
  FormResize();
}

bool TfrmZoomWindow::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == imgZoom) {
    if (Event->type() == QEvent::MouseButtonDblClick) {
      imgZoomDblClick();
      // The double click is used up here, while moves go on to the label.
      return true;
    }
    if (Event->type() == QEvent::MouseMove) imgZoomMouseMove();
  }
  return TTolvaneForm::eventFilter(Watched, Event);
}

}  // namespace trovisk
