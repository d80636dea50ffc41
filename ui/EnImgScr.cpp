/*
 * Shows a scaled copy of a picture in a scroll area and lets the mouse pan it or cut a rectangle
 * from it. The loading methods fill source_, and Redraw turns it into display_ at the zoom that
 * ApplyZoomMode settles; the picture control then paints display_. In live zoom display_ holds
 * just the visible part and is rendered again after a scroll, otherwise it holds the whole scaled
 * picture and the control moves. Mouse events of the control and of the bare viewport meet in the
 * Dispatch methods, which call the current handler first and the callbacks after it. Read-ahead
 * threads share nothing with the viewer but readAhead_, under its lock.
 */
#include "ui/EnImgScr.h"

#include <QWheelEvent>

#include <QApplication>
#include <QCursor>
#include <QMouseEvent>
#include <QPainter>
#include <QResizeEvent>
#include <QRubberBand>
#include <QScrollBar>
#include <QThread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <map>
#include <new>

#include "foundation/Round.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrphRegistry.h"
#include "ui/EnXqvHandScroller.h"
#include "ui/formZoomWindow.h"

namespace trovisk {

namespace fs = std::filesystem;

// ---- Screen cursors ----

namespace {

// The cursor the application shows as its override cursor now.
int g_shownCursor = crDefault;

// Larger display pictures are refused (1 GiB of true-colour pixels).
constexpr int64_t kMaxDisplayPixels = int64_t{1} << 28;

std::string Upper(std::string s) {
  // The cast matters: toupper is undefined for negative values, which a plain char of a UTF-8 name
  // can have.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

// Gives the last extension with its dot, so "a.tar.gz" yields ".gz". The folder part is cut off
// first, so a dot in a folder name does not count.
std::string Extension(const std::string& FileName) {
  const std::string name = fs::path(FileName).filename().string();
  const size_t dot = name.rfind('.');
  return dot == std::string::npos ? std::string() : name.substr(dot);
}

}  // namespace

QCursor CursorOf(int Cursor) {
  switch (Cursor) {
    case crHandOpened: return QCursor(Qt::OpenHandCursor);
    case crHandClosed: return QCursor(Qt::ClosedHandCursor);
    case crSelectArea: return QCursor(Qt::CrossCursor);
    case crStraightenArea: return QCursor(Qt::SizeAllCursor);
    case crHourGlass: return QCursor(Qt::WaitCursor);
    // crDefault ends here too, as does a number without a case of its own.
    default: return QCursor(Qt::ArrowCursor);
  }
}

namespace {

// Follows the screen cursor with Qt's override cursor; only the GUI thread
// may touch it, so a change made elsewhere is handed over to it.
void ShowScreenCursor(int Cursor) {
  // Without an application object there is no cursor to set and no thread to hand the change to.
  if (!qApp) return;
  if (QThread::currentThread() != qApp->thread()) {
    // The call is queued, so a worker thread goes on before the cursor has changed. It also keeps
    // g_shownCursor to the GUI thread, which is why that variable has no lock.
    QMetaObject::invokeMethod(qApp, [Cursor] { ShowScreenCursor(Cursor); }, Qt::QueuedConnection);
    return;
  }
  if (Cursor == g_shownCursor) return;
  // Qt keeps override cursors on a stack. The one pushed here is popped before the next is pushed,
  // so at most one entry comes from this function, and crDefault leaves none, letting the widgets'
  // own cursors show.
  if (g_shownCursor != crDefault) QApplication::restoreOverrideCursor();
  g_shownCursor = Cursor;
  if (Cursor != crDefault) QApplication::setOverrideCursor(CursorOf(Cursor));
}

}  // namespace

void InitImageScrollBoxUnit() {
  std::lock_guard<std::recursive_mutex> guard(ApplicationLock());
  SetScreenCursorHandler(ShowScreenCursor);
  ScreenCursorResources()[crHandOpened] = "HANDOPENEDCURSOR";
  ScreenCursorResources()[crHandClosed] = "HANDCLOSEDCURSOR";
  ScreenCursorResources()[crSelectArea] = "SELECT_AREA";
  ScreenCursorResources()[crStraightenArea] = "STRAIGHTEN_AREA";
}

// The zoom percents the viewer steps through. They must stay in ascending order, and 1 and 10000
// must stay the ends, because SnapZoomPercent relies on both.
const std::array<int, 41>& ZoomSteps() {
  static const std::array<int, 41> steps = {1,    2,    3,    4,    5,    6,    8,    10,   12,   15,   20,
                                            25,   30,   40,   50,   60,   80,   100,  120,  150,  200,  250,
                                            300,  350,  400,  500,  600,  800,  1000, 1200, 1500, 2000, 2500,
                                            3000, 4000, 5000, 6000, 7000, 8000, 9000, 10000};
  return steps;
}

// ---- Mouse handlers ----

TDragMouseHandler::TDragMouseHandler(TImageScrollBox* ScrollBox) : TMouseHandler(ScrollBox) {
  // The handler reaches for the picture control at once, so the viewer must have made that control
  // before it makes a handler.
  ScrollBox->PictureControl()->setCursor(CursorOf(crHandOpened));
}

void TDragMouseHandler::MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers, int X, int Y) {
  // With no scroll bar showing there is nothing to pan, so the drag does not begin and the later
  // moves and the release are ignored through buttonDown_.
  if ((!scrollBox_->HorzScrollBarVisible() && !scrollBox_->VertScrollBarVisible()) || Button == Qt::RightButton)
    return;
  buttonDown_ = true;
  dragStart_ = QPoint(X, Y);
  savedCursor_ = GetScreenCursor();
  SetScreenCursor(crHandClosed);
}

void TDragMouseHandler::MouseMove(Qt::KeyboardModifiers, int X, int Y) {
  if (!buttonDown_) return;
  // dragStart_ stays as it was at the press, because a whole display picture moves along with the
  // scroll. Pressed at 100 and moved to 90, the position grows by 10, the picture shifts 10 to the
  // left, and the pointer is at 100 of the picture again.
  scrollBox_->SetHorzPosition(scrollBox_->HorzPosition() + dragStart_.x() - X);
  scrollBox_->SetVertPosition(scrollBox_->VertPosition() + dragStart_.y() - Y);
  // Paints at once instead of waiting for the event loop, so the picture keeps up with the hand.
  scrollBox_->viewport()->repaint();
}

void TDragMouseHandler::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int, int) {
  if (!buttonDown_) return;
  // The saved cursor comes back only if the closed hand is still set; a cursor that other code
  // chose during the drag is left alone.
  if (GetScreenCursor() == crHandClosed) SetScreenCursor(savedCursor_);
  buttonDown_ = false;
}

TQuickSelectMouseHandler::TQuickSelectMouseHandler(TImageScrollBox* ScrollBox) : TMouseHandler(ScrollBox) {
  ScrollBox->PictureControl()->setCursor(CursorOf(crDefault));
}

TQuickSelectMouseHandler::~TQuickSelectMouseHandler() { delete band_; }

// The rubber rectangle is a band over the viewer; showing it anew replaces
// the exclusive-or drawing and its erasing.
void TQuickSelectMouseHandler::DrawRect() {
  // Made on first use as a child of the viewport, so the corners X1, Y1, X2, Y2 are kept in
  // viewport coordinates.
  if (!band_) band_ = new QRubberBand(QRubberBand::Rectangle, scrollBox_->viewport());
  // The corners are sorted because the drag may run up or to the left of its start.
  band_->setGeometry(QRect(QPoint(std::min(X1, X2), std::min(Y1, Y2)), QPoint(std::max(X1, X2), std::max(Y1, Y2))));
  band_->show();
}

void TQuickSelectMouseHandler::MouseDown(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
  // A centred picture takes no selection; buttonDown_ stays false, so moves and the release do
  // nothing either.
  if (scrollBox_->Centered()) return;
  buttonDown_ = true;
  const QWidget* control = scrollBox_->PictureControl();
  // Adding the control's position turns picture coordinates into those of the viewport, where the
  // band lies. Both corners start at the same point.
  X1 = X2 = X + control->x();
  Y1 = Y2 = Y + control->y();
  DrawRect();
}

void TQuickSelectMouseHandler::MouseMove(Qt::KeyboardModifiers, int X, int Y) {
  if (!buttonDown_ || !(QApplication::mouseButtons() & Qt::LeftButton)) return;
  const QWidget* control = scrollBox_->PictureControl();
  const int left = control->x(), top = control->y();
  // Keeps the moving corner on the picture: a control at -50 that is 300 wide allows -50 to 249.
  // The inner max keeps the upper bound from falling below the lower one for a control without
  // width, which std::clamp does not permit.
  X2 = std::clamp(X + left, left, std::max(left, left + control->width() - 1));
  Y2 = std::clamp(Y + top, top, std::max(top, top + control->height() - 1));
  DrawRect();
}

void TQuickSelectMouseHandler::MouseUp(Qt::MouseButton, Qt::KeyboardModifiers, int X, int Y) {
  if (!buttonDown_) return;
  if (band_) band_->hide();
  const QWidget* control = scrollBox_->PictureControl();
  TDibGraphic* shown = scrollBox_->DisplayGraphic();
  const int pw = shown->IsEmpty() ? 0 : shown->GetWidth();
  const int ph = shown->IsEmpty() ? 0 : shown->GetHeight();
  // Back to pixels of the display picture. With the control at -50, a press at 80 was kept as X1 =
  // 30 and gives 30 + 50 = 80 again; a release at 20 then makes 80 to 20, which the swap below
  // turns into 20 to 80.
  TRect r{X1 - control->x(), Y1 - control->y(), std::clamp(X, 0, pw), std::clamp(Y, 0, ph)};
  if (r.Left > r.Right) std::swap(r.Left, r.Right);
  if (r.Top > r.Bottom) std::swap(r.Top, r.Bottom);
  r.Left = std::max(r.Left, 0);
  r.Top = std::max(r.Top, 0);
  // A click without a drag has no width or height and reports nothing.
  if (r.Width() > 0 && r.Height() > 0 && !shown->IsEmpty()) {
    TCropTransform crop;
    crop.UseRect = true;
    crop.Left = r.Left;
    crop.Top = r.Top;
    crop.Right = r.Right;
    crop.Bottom = r.Bottom;
    // The cut is taken from the display picture, so it has the size seen on screen and not that of
    // the source. It lives on the stack: a receiver that wants to keep it must take its own copy
    // or share before returning.
    TDibGraphic cropped;
    crop.ApplyOnDest(shown, &cropped);
    if (scrollBox_->OnQuickSelect) scrollBox_->OnQuickSelect(scrollBox_, &cropped, r);
  }
  buttonDown_ = false;
}

// ---- The inner picture control ----

class TImageScrollBox::TPictureControl : public QWidget {
public:
  // A child of the viewport, so scrolling is done by moving it. The opaque attribute stops Qt from
  // erasing the background, which obliges paintEvent to fill the whole area; mouse tracking
  // delivers moves with no button down.
  explicit TPictureControl(TImageScrollBox* Owner) : QWidget(Owner->viewport()), owner_(Owner) {
    setAttribute(Qt::WA_OpaquePaintEvent);
    setMouseTracking(true);
  }
  // The shown picture as Qt paints it, made again when the display changed.
  void Refresh() {
    // Painting uses image_ and never looks at the display picture, so whoever changes display_ has
    // to call this or the former picture stays on screen.
    const TDibGraphic* g = owner_->DisplayGraphic();
    image_ = g->IsEmpty() ? QImage() : g->ToImage();
    update();
  }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter p(this);
    // The background is filled first because the control can be larger than its image, as when
    // SetAnimating widens it to the largest frame.
    p.fillRect(rect(), owner_->palette().color(QPalette::Window));
    if (!image_.isNull()) p.drawImage(0, 0, image_);
  }

private:
  TImageScrollBox* owner_;
  QImage image_;
};

// ---- The viewer ----

QWidget* TImageScrollBox::PictureControl() const { return picture_; }

// Order matters here: the picture control must exist before SetMouseMode at the end, since the
// mouse handlers set its cursor in their constructors.
TImageScrollBox::TImageScrollBox(QWidget* Parent) : QAbstractScrollArea(Parent) {
  source_ = std::make_unique<TDibGraphic>();
  display_ = std::make_unique<TDibGraphic>();
  picture_ = new TPictureControl(this);
  picture_->hide();
  // Mouse events that hit the picture go to this child and not to the viewer, so the filter is
  // what brings them to the Dispatch methods.
  picture_->installEventFilter(this);
  viewport()->setMouseTracking(true);
  setMouseTracking(true);
  scrollTimer_.setInterval(30);
  scrollTimer_.setSingleShot(false);
  connect(&scrollTimer_, &QTimer::timeout, this, [this] {
    // Stopping the repeating timer in its own slot makes it fire once for each start.
    scrollTimer_.stop();
    ScrollChanged(false);
  });
  animationTimer_.setSingleShot(false);
  connect(&animationTimer_, &QTimer::timeout, this, [this] { AnimationTick(); });
  for (QScrollBar* bar : {horizontalScrollBar(), verticalScrollBar()}) {
    bar->setTracking(true);
    // Qt sends this signal for what the user does to a bar, not for setValue, so SetHorzPosition
    // and SetVertPosition raise no scroll callbacks.
    connect(bar, &QScrollBar::actionTriggered, this, [this](int Action) { ScrollBarAction(Action); });
    connect(bar, &QScrollBar::sliderReleased, this, [this] { ScrollBarReleased(); });
  }
  setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
  // The zoom window's own limits (0.01 and 50) would not reach the viewer's zooms.
  zoomWindow_.reset(TTolvaneForm::CreateWithKey<TfrmZoomWindow>(nullptr, false, "frmZoomWindow"));
  zoomWindow_->MinFactor = 0.0;
  zoomWindow_->MaxFactor = 100.0;
  resize(100, 100);
  SetMouseMode(0);
}

// The threads are joined first, so closing the viewer may wait for a picture still being decoded.
// The handler is deleted while the viewport still exists, because a handler may own a child widget
// of it.
TImageScrollBox::~TImageScrollBox() {
  WaitForReadAhead();
  scrollTimer_.stop();
  animationTimer_.stop();
  if (ownsHandler_) delete handler_;
  handler_ = nullptr;
  zoomWindow_.reset();
}

void TImageScrollBox::WaitForReadAhead() {
  // A std::thread that is destroyed while joinable ends the program, hence the join before the
  // list is cleared.
  for (TReader& r : readers_)
    if (r.Thread.joinable()) r.Thread.join();
  readers_.clear();
}

// ---- scroll bars ----

int TImageScrollBox::HorzPosition() const { return horizontalScrollBar()->value(); }
int TImageScrollBox::VertPosition() const { return verticalScrollBar()->value(); }
void TImageScrollBox::SetHorzPosition(int Value) { horizontalScrollBar()->setValue(Value); }
void TImageScrollBox::SetVertPosition(int Value) { verticalScrollBar()->setValue(Value); }
bool TImageScrollBox::HorzScrollBarVisible() const {
  // Visibility is read from the policy SetScrollBars chose, not from the bar widget, so the answer
  // holds while the viewer itself is hidden.
  return horizontalScrollBarPolicy() == Qt::ScrollBarAlwaysOn;
}
bool TImageScrollBox::VertScrollBarVisible() const { return verticalScrollBarPolicy() == Qt::ScrollBarAlwaysOn; }
int TImageScrollBox::ClientWidth() const { return viewport()->width(); }
int TImageScrollBox::ClientHeight() const { return viewport()->height(); }

namespace {

// The part of a scroll range the centring takes as visible.
int VisibleExtent(bool Visible, int Range, int Client) {
  // For a range of 1000 and a client of 400, p is 60, a is 360 * 60 / 100 = 216, q is (400 - 216)
  // * 100 / 400 = 46, and the result is 460. A hidden bar or an empty range gives 0, and the test
  // for a zero client avoids a division by zero.
  if (!Visible || Range <= 0) return 0;
  const int p = MulDiv(Range - Client, 100, Range);
  const int a = MulDiv(Client - 40, p, 100);
  const int q = Client == 0 ? 0 : MulDiv(Client - a, 100, Client);
  return MulDiv(Range, q, 100);
}

}  // namespace

int TImageScrollBox::HorzVisibleExtent() const {
  return VisibleExtent(HorzScrollBarVisible(), horzRange_, ClientWidth());
}
int TImageScrollBox::VertVisibleExtent() const {
  return VisibleExtent(VertScrollBarVisible(), vertRange_, ClientHeight());
}

// A range is the whole content's extent; the bar's position runs from 0 to
// range minus the client extent. A hidden bar keeps its range so positions
// outlive a redraw that hides it.
void TImageScrollBox::SetScrollBars(int W, int H) {
  // Both decisions are taken before either policy changes, against the client area as it is now.
  // Changing a policy can resize the viewport and so call resizeEvent, which returns because
  // drawing_ is set.
  const bool horz = autoScrollBars_ && W > ClientWidth();
  const bool vert = autoScrollBars_ && H > ClientHeight();
  setHorizontalScrollBarPolicy(horz ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  setVerticalScrollBarPolicy(vert ? Qt::ScrollBarAlwaysOn : Qt::ScrollBarAlwaysOff);
  horzRange_ = W;
  vertRange_ = H;
  // The client size is read again here, since a bar that has just appeared makes the viewport
  // smaller. Content 1000 wide in a client of 400 gives positions 0 to 600.
  horizontalScrollBar()->setRange(0, std::max(0, W - ClientWidth()));
  horizontalScrollBar()->setPageStep(std::max(1, ClientWidth()));
  verticalScrollBar()->setRange(0, std::max(0, H - ClientHeight()));
  verticalScrollBar()->setPageStep(std::max(1, ClientHeight()));
}

QPoint TImageScrollBox::ToClient(int X, int Y) const {
  // Events of the picture control count from its corner, those of the viewport need no shift;
  // eventFromPicture_, set by the Dispatch methods, tells which kind came last.
  return eventFromPicture_ ? QPoint(X, Y) + picture_->pos() : QPoint(X, Y);
}

// The picture control lies at Left, Top of the scrolled content, so it moves
// with the scroll; a live-zoomed display holds only the visible part and
// stays put.
void TImageScrollBox::PlacePicture(int Left, int Top) {
  pictureLogical_ = QPoint(Left, Top);
  UpdatePictureGeometry();
}

void TImageScrollBox::UpdatePictureGeometry() {
  QPoint at = pictureLogical_;
  // With a horizontal position of 120 and a vertical one of 40, a picture placed at 0, 0 lies at
  // -120, -40.
  if (!liveShown_) at -= QPoint(HorzPosition(), VertPosition());
  picture_->move(at);
}

// Qt calls this when the value of a bar changes, also through setValue. Moving the control takes
// the place of shifting the viewport's contents.
void TImageScrollBox::scrollContentsBy(int, int) { UpdatePictureGeometry(); }

void TImageScrollBox::ScrollBarAction(int Action) {
  // scrolling_ lets OnBeginScroll run once for a whole drag; ScrollBarReleased clears it after the
  // matching OnEndScroll.
  if (!scrolling_ && OnBeginScroll) OnBeginScroll(this);
  scrolling_ = true;
  // A click on the bar ends its sequence at once; a drag ends with the release.
  const auto* bar = qobject_cast<QScrollBar*>(sender());
  if (Action != QAbstractSlider::SliderMove && !(bar && bar->isSliderDown())) {
    Scrolled();
    ScrollBarReleased();
    return;
  }
  Scrolled();
}

void TImageScrollBox::ScrollBarReleased() {
  if (scrolling_ && OnEndScroll) OnEndScroll(this);
  scrolling_ = false;
  Scrolled();
  viewport()->repaint();
}

void TImageScrollBox::Scrolled() {
  scrollTimer_.stop();
  // In live zoom the picture must be rendered again, so the work is put off: a further scroll
  // action restarts the wait, and a quick drag renders when it pauses.
  if (useLiveZoom_ && liveShown_) scrollTimer_.start();
  else ScrollChanged(false);
}

void TImageScrollBox::ScrollChanged(bool ResetScroll) {
  const QPoint now(HorzPosition(), VertPosition());
  // Comparing with lastScroll_ makes repeated calls at one position cheap, as when a click on a
  // bar runs Scrolled twice.
  if (now != lastScroll_) {
    struct Restore {
      TImageScrollBox* box;
      QPoint pos;
      ~Restore() {
        box->SetHorzPosition(pos.x());
        box->SetVertPosition(pos.y());
      }
    };
    // Only a live-zoomed display depends on the position; a whole one just moved.
    if (liveShown_) {
      // Redraw sets the ranges of the bars anew, which may shift their positions. The destructor
      // puts them back, also when Redraw throws.
      Restore restore{this, now};
      Redraw(ResetScroll, QPoint(0, 0));
    }
    lastScroll_ = now;
  }
  if (auto* hand = dynamic_cast<THandScrollMouseHandler*>(handler_)) hand->ResetOrigin();
}

// An ignored wheel event goes on to the parent widget, so the wheel does not scroll here by
// itself.
void TImageScrollBox::wheelEvent(QWheelEvent* Event) { Event->ignore(); }

void TImageScrollBox::resizeEvent(QResizeEvent* Event) {
  QAbstractScrollArea::resizeEvent(Event);
  // Redraw itself can resize the viewport by showing or hiding bars; that call must not start
  // again or touch the positions.
  if (drawing_) return;
  const QPoint pos(HorzPosition(), VertPosition());
  Redraw(false, QPoint(0, 0));
  // Redraw may have moved the bars, and for a bilevel picture it sets them to 0, so the former
  // position is put back as far as the new range allows.
  SetHorzPosition(pos.x());
  SetVertPosition(pos.y());
  UpdatePictureGeometry();
}

// ---- zoom ----

void TImageScrollBox::ApplyZoomMode() {
  // Must not run for an empty source, since the scales divide by its size; Redraw returns before
  // it in that case.
  const int pw = source_->GetWidth(), ph = source_->GetHeight();
  const int cw = ClientWidth();
  switch (zoomMode_) {
    case zmOriginalSize: zoom_ = 100.0f; break;
    case zmFullPage:
    case zmFitToPage: {
      // The bars are switched off before the client size is read, so the page is fitted to the
      // whole area and not to what the bars had left.
      setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      const float sx = static_cast<float>(ClientWidth()) / static_cast<float>(pw);
      const float sy = static_cast<float>(ClientHeight()) / static_cast<float>(ph);
      // The smaller scale makes both sides fit: 2000 by 1000 in a client of 500 by 400 has scales
      // 0.25 and 0.4 and gets 25 percent. A picture of 200 by 100 gets 250 with zmFullPage, while
      // zmFitToPage stops at 100.
      zoom_ = 100.0f * (sx < sy ? sx : sy);
      if (zoomMode_ == zmFitToPage && zoom_ > 100.0f) zoom_ = 100.0f;
      break;
    }
    case zmFitWidth: zoom_ = 100.0f * static_cast<float>(cw) / static_cast<float>(pw); break;
    case zmFitHeight:
      setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
      zoom_ = 100.0f * static_cast<float>(ClientHeight()) / static_cast<float>(ph);
      break;
    // The zoom was set by SetZoomPercent and stays.
    case zmPercent: break;
  }
}

// Rounds to the nearest entry of ZoomSteps and limits the result to 1 to 10000.
int TImageScrollBox::SnapZoomPercent(int Percent) {
  const auto& steps = ZoomSteps();
  if (Percent < 1) Percent = 1;
  if (Percent > 10000) return 10000;
  int lo = 1, hi = 10000;
  for (size_t i = 1; i + 1 < steps.size(); ++i) {
    if (steps[i] == Percent) return Percent;
    if (steps[i] < Percent) lo = steps[i];
    if (steps[i] > Percent) {
      hi = steps[i];
      break;
    }
  }
  // The middle itself goes down: between 100 and 120, a value of 110 becomes 100 and 111 becomes
  // 120.
  return Percent > (lo + hi) / 2 ? hi : lo;
}

// The distance to the next lower entry of ZoomSteps. The comparisons are strict here and in
// GetZoomInStep, so a zoom that stands on an entry lands on its neighbour: 120 goes out by 20 to
// 100 and in by 30 to 150. Changing one of the three tables means changing the others.
int TImageScrollBox::GetZoomOutStep() const {
  const float z = zoom_;
  if (z > 3000) return 1000;
  if (z > 1500) return 500;
  if (z > 1200) return 300;
  if (z > 600) return 200;
  if (z > 400) return 100;
  if (z > 150) return 50;
  if (z > 120) return 30;
  if (z > 60) return 20;
  if (z > 30) return 10;
  if (z > 15) return 5;
  if (z > 12) return 3;
  if (z > 6) return 2;
  return 1;
}

int TImageScrollBox::GetZoomInStep() const {
  const float z = zoom_;
  if (z < 6) return 1;
  if (z < 12) return 2;
  if (z < 15) return 3;
  if (z < 30) return 5;
  if (z < 60) return 10;
  if (z < 120) return 20;
  if (z < 150) return 30;
  if (z < 400) return 50;
  if (z < 600) return 100;
  if (z < 1200) return 200;
  if (z < 1500) return 300;
  if (z < 3000) return 500;
  return 1000;
}

int TImageScrollBox::GetZoomOutPercent() const {
  // A zoom between the entries is brought back to one: 33.3 less 10 is cut to 23, which snaps to
  // 25. Below 1 the snap gives 1.
  return SnapZoomPercent(static_cast<int>(Trunc(zoom_ - GetZoomOutStep())));
}
int TImageScrollBox::GetZoomInPercent() const {
  // From 33.3 the step is 10, and the 43 that remains after cutting snaps to 40.
  return SnapZoomPercent(static_cast<int>(Trunc(zoom_ + GetZoomInStep())));
}

void TImageScrollBox::SetZoomPercent(float Value) {
  // Setting the present value still goes on if a fitting mode chose it, because the mode then has
  // to become zmPercent.
  if ((zoomMode_ == zmPercent && Value == zoom_) || source_->IsEmpty() || Value <= 0.1f) return;
  anchor_ = picture_->mapFromGlobal(QCursor::pos());
  if (picture_->rect().contains(anchor_)) {
    const int dx = static_cast<int>(Round(anchor_.x() / zoom_ * 100.0));
    const int dy = static_cast<int>(Round(anchor_.y() / zoom_ * 100.0));
    const int sign = Value > zoom_ ? 1 : -1;
    SetHorzPosition(HorzPosition() + sign * dx);
    SetVertPosition(VertPosition() + sign * dy);
  }
  const float kept = zoom_;
  const TZoomMode keptMode = zoomMode_;
  previousZoom_ = zoom_;
  zoom_ = std::min(Value, maxZoom_);
  zoomMode_ = zmPercent;
  // Tells Redraw to pass a bad_alloc on to this method instead of fitting the picture into the
  // window.
  zooming_ = true;
  try {
    Redraw(false, QPoint(0, 0));
  } catch (const std::bad_alloc&) {
    // A display picture too large for memory: the zoom stays where it was.
    zooming_ = false;
    // zooming_ is already down, so if memory fails again in the Redraw below, that one falls back
    // to zmFitToPage.
    zoom_ = kept;
    zoomMode_ = keptMode;
    previousZoom_ = kept;
    Redraw(false, QPoint(0, 0));
    return;
  } catch (...) {
    zooming_ = false;
    throw;
  }
  zooming_ = false;
  // This call comes even if Redraw returned early, as with delayDraw_ set or a hidden viewer.
  // After a drawn change it follows the call Redraw made.
  if (OnZoomChange) OnZoomChange(this, zoom_);
}

void TImageScrollBox::SetZoomMode(TZoomMode Value) {
  if (Value == zoomMode_) return;
  zoomMode_ = Value;
  // The point -1, -1 asks DrawScaled for the middle of the picture; 0, 0 leaves the bars where
  // they are.
  Redraw(false, Value == zmOriginalSize ? QPoint(-1, -1) : QPoint(0, 0));
}

void TImageScrollBox::SetCentered(bool Value) {
  if (Value == centered_) return;
  centered_ = Value;
  // CentreImage, reached through Redraw, sends the same pair of calls again, so a handler has to
  // cope with nested pairs.
  if (handler_) handler_->BeforeImageMove();
  Redraw(false, QPoint(0, 0));
  if (handler_) handler_->AfterImageMove();
}

void TImageScrollBox::SetAntiAliased(bool Value) {
  if (Value == antiAliased_) return;
  antiAliased_ = Value;
  // Smoothing is used by DrawBilevel alone, so other formats need no new drawing.
  if (!source_->IsEmpty() && source_->ImageFormat == ifBlackWhite) Redraw(false, QPoint(0, 0));
}

void TImageScrollBox::SetDelayDraw(bool Value) {
  const bool was = delayDraw_;
  delayDraw_ = Value;
  // Redraw calls made during the delay were dropped and not counted; one drawing at the end stands
  // for them all.
  if (was && !Value) Redraw(false, QPoint(0, 0));
}

// ---- drawing ----

void TImageScrollBox::Redraw(bool ResetScroll, QPoint ScrollPos) {
  if (delayDraw_) return;
  // A scroll redraw still waiting is dropped, as this call is to draw at the current position.
  scrollTimer_.stop();
  // drawing_ also stops a callback or a resize from entering again. A hidden viewer, or one
  // without a parent, leaves even the zoom of a fitting mode as it was.
  if (!parentWidget() || !isVisible() || drawing_) return;
  drawing_ = true;
  // Clears the flag on every way out, exceptions included; a flag left set would stop all later
  // drawing.
  struct Clear {
    bool& flag;
    ~Clear() { flag = false; }
  } clear{drawing_};
  if (source_->IsEmpty()) {
    display_->FreeImage();
    setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOff);
    picture_->Refresh();
    picture_->hide();
    return;
  }
  ApplyZoomMode();
  // previousZoom_ holds the zoom last drawn, so a resize in a fitting mode reports its new zoom
  // here too.
  const bool changed = previousZoom_ != zoom_;
  if (changed && OnZoomChange) OnZoomChange(this, zoom_);
  previousZoom_ = zoom_;
  // ResetScroll decides just whether the handler is told of the move; it does not itself set the
  // bars to 0.
  if (handler_ && (ResetScroll || changed)) handler_->BeforeImageMove();
  try {
    if (source_->ImageFormat == ifBlackWhite) DrawBilevel();
    else DrawScaled(ScrollPos);
  } catch (const std::bad_alloc&) {
    // A zoom change gives the previous zoom back itself; a new picture too
    // large at the current zoom is fitted into the window.
    if (zooming_) throw;
    // The mode stays on fitting after this, so later redraws do not ask for the large picture
    // again. A second failure goes to the caller.
    zoomMode_ = zmFitToPage;
    ApplyZoomMode();
    if (OnZoomChange && previousZoom_ != zoom_) OnZoomChange(this, zoom_);
    previousZoom_ = zoom_;
    if (source_->ImageFormat == ifBlackWhite) DrawBilevel();
    else DrawScaled(ScrollPos);
  }
  if (OnRedraw) OnRedraw(source_.get());
  picture_->show();
  if (handler_ && (ResetScroll || changed)) handler_->AfterImageMove();
}

void TImageScrollBox::DrawScaled(QPoint ScrollPos) {
  // Cut, not rounded: 150 pixels at 33 percent are 49.5 and become 49. The lower limit of 1 keeps
  // a tiny picture from vanishing.
  const int w = std::max<int>(1, static_cast<int>(Trunc(source_->GetWidth() * zoom_ / 100.0)));
  const int h = std::max<int>(1, static_cast<int>(Trunc(source_->GetHeight() * zoom_ / 100.0)));
  SetScrollBars(w, h);
  // Needs the ranges and policies that SetScrollBars has just set. A range of 1000 in a client of
  // 400 gives 500 - 460 / 2 = 270.
  if (ScrollPos == QPoint(-1, -1))
    ScrollPos = QPoint(horzRange_ / 2 - HorzVisibleExtent() / 2, vertRange_ / 2 - VertVisibleExtent() / 2);
  if (ScrollPos != QPoint(0, 0)) {
    SetHorzPosition(ScrollPos.x());
    SetVertPosition(ScrollPos.y());
  }
  // The bars must be in place before this, because the live rendering reads their positions.
  liveShown_ = zoom_ > 0 && UpdateLiveZoom(w, h);
  if (!liveShown_) {
    // The whole display picture: too large for memory throws bad_alloc, and
    // the zoom that asked for it is taken back.
    if (static_cast<int64_t>(w) * h > kMaxDisplayPixels) throw std::bad_alloc();
    resize_.Width = w;
    resize_.Height = h;
    resize_.ForceFormat = true;
    resize_.ForcedFormat = source_->ImageFormat;
    // Scaled into a new object, so the old display picture survives if the resize throws.
    auto scaled = std::make_unique<TDibGraphic>();
    resize_.ApplyOnDest(source_.get(), scaled.get());
    // An empty result is treated like a lack of memory, so it takes the same way back to a zoom
    // that can be shown.
    if (scaled->IsEmpty()) throw std::bad_alloc();
    display_ = std::move(scaled);
    picture_->resize(w, h);
  } else {
    picture_->resize(std::min(display_->GetWidth(), ClientWidth()), std::min(display_->GetHeight(), ClientHeight()));
  }
  // display_ was replaced or rendered anew above, so the control has to fetch its image before it
  // is placed.
  picture_->Refresh();
  if (centered_) CentreImage(display_->GetWidth(), display_->GetHeight());
  else PlacePicture(0, 0);
}

bool TImageScrollBox::UpdateLiveZoom(int W, int H) {
  if (!useLiveZoom_) return false;
  if (!zoomWindow_) return true;
  // The viewer's picture is only lent: the window never frees it.
  struct TReturn {
    TfrmZoomWindow* window;
    // Takes the source away on every way out, also when the rendering throws.
    ~TReturn() { window->SetSource(nullptr); }
  } giveBack{zoomWindow_.get()};
  TfrmZoomWindow& zoom = *zoomWindow_;
  zoom.SetSource(source_.get());
  zoom.VisibleWidth = std::min(W, ClientWidth());
  zoom.VisibleHeight = std::min(H, ClientHeight());
  zoom.ScrollPos = QPoint(HorzPosition(), VertPosition());
  // Uses the size after cutting and not the zoom: for 150 pixels at 33 percent it is 49 / 150, a
  // little under 0.33, in keeping with the scroll range.
  zoom.SetDisplayScale(static_cast<double>(W) / source_->GetWidth());
  zoom.SetZoomFactor(zoom_ / 100.0);
  zoom.RenderZoomedArea(display_.get(), false);
  return true;
}

void TImageScrollBox::DrawBilevel() {
  // Bilevel pictures are drawn whole even with live zoom on. The flag must be down before
  // PlacePicture, or the control would not follow the scroll.
  liveShown_ = false;
  const int w = std::max<int>(1, static_cast<int>(Trunc(source_->GetWidth() * zoom_ / 100.0)));
  const int h = std::max<int>(1, static_cast<int>(Trunc(source_->GetHeight() * zoom_ / 100.0)));
  // Multiplied in 64 bits, as the product of two int sizes can overflow an int.
  if (static_cast<int64_t>(w) * h > kMaxDisplayPixels) throw std::bad_alloc();
  SetScrollBars(w, h);
  auto scaled = std::make_unique<TDibGraphic>();
  if (antiAliased_) {
    antiAlias_.Width = w;
    antiAlias_.Height = h;
    antiAlias_.ApplyOnDest(source_.get(), scaled.get());
  } else {
    resize_.Width = w;
    resize_.Height = h;
    resize_.ForceFormat = true;
    resize_.ForcedFormat = source_->ImageFormat;
    resize_.ApplyOnDest(source_.get(), scaled.get());
  }
  display_ = std::move(scaled);
  picture_->resize(w, h);
  picture_->Refresh();
  // A bilevel drawing starts at the top left; callers that want to keep the position, such as
  // resizeEvent, set it again afterwards.
  SetHorzPosition(0);
  SetVertPosition(0);
  if (centered_) CentreImage(display_->GetWidth(), display_->GetHeight());
  else PlacePicture(0, 0);
}

void TImageScrollBox::CentreImage(int Dw, int Dh) {
  if (handler_) handler_->BeforeImageMove();
  const int ch = ClientHeight(), cw = ClientWidth();
  // A margin arises just along a side shorter than the client: 301 in 500 gives 99.5, cut to 99. A
  // longer side starts at 0 and is scrolled.
  const int top = Dh < ch ? static_cast<int>(Trunc((ch - Dh) / 2.0)) : 0;
  const int left = Dw < cw ? static_cast<int>(Trunc((cw - Dw) / 2.0)) : 0;
  PlacePicture(left, top);
  if (handler_) handler_->AfterImageMove();
}

// ---- pictures ----

void TImageScrollBox::DoNewGraphic(TDibGraphic* Graphic) {
  // The callers have put the new picture in source_ but not drawn it yet, so a callback sees it
  // before OnRedraw does.
  if (OnNewGraphic) OnNewGraphic(source_.get());
}

void TImageScrollBox::AssignGraphic(const TDibGraphic* Graphic) {
  // The viewer only reads its picture: it shares the pixels it is given.
  auto copy = std::make_unique<TDibGraphic>();
  // A null Graphic leaves the viewer empty. The share is made before source_ is replaced, so the
  // viewer's own picture may be passed.
  if (Graphic) copy->ShareImage(*Graphic);
  source_ = std::move(copy);
  fileName_.clear();
  DoNewGraphic(source_.get());
  Redraw(true, QPoint(0, 0));
}

void TImageScrollBox::Clear() {
  source_ = std::make_unique<TDibGraphic>();
  fileName_.clear();
  DoNewGraphic(source_.get());
  Redraw(true, QPoint(0, 0));
}

void TImageScrollBox::SetFileName(const std::string& Value) {
  if (!Value.empty()) LoadFile(Value, 1);
  else Clear();
}

void TImageScrollBox::SetCurrentFrame(int N) {
  source_->SetCurrentFrame(N);
  Redraw(true, QPoint(0, 0));
}

void TImageScrollBox::SetAnimating(bool Value) {
  if (Value == animating_) return;
  // A picture with a single frame does not animate; the request then ends in the branch that stops
  // the timer.
  if (Value && FrameCount() > 1) {
    int w = 0, h = 0;
    for (int i = 1; i <= FrameCount(); ++i)
      if (const TDibGraphic* frame = source_->GetFrame(i)) {
        w = std::max(w, frame->GetWidth());
        h = std::max(h, frame->GetHeight());
      }
    picture_->resize(std::max(picture_->width(), w), std::max(picture_->height(), h));
    // At least 1 ms, because a Qt timer of 0 fires on every pass of the event loop.
    animationTimer_.start(std::max(1, source_->FrameDelay));
    animating_ = true;
  } else {
    animationTimer_.stop();
    animating_ = false;
  }
}

void TImageScrollBox::AnimationTick() {
  const int count = FrameCount();
  if (count < 2) return;
  // The timer stands still while the frame is drawn, so slow drawing does not pile up ticks.
  // Restart reads FrameDelay after the change and starts it again even if drawing throws.
  animationTimer_.stop();
  struct Restart {
    TImageScrollBox* box;
    ~Restart() { box->animationTimer_.start(std::max(1, box->source_->FrameDelay)); }
  } restart{this};
  // Wraps around: three frames run 1, 2, 3, 1.
  const int next = CurrentFrame() >= count ? 1 : CurrentFrame() + 1;
  SetCurrentFrame(next);
}

void TImageScrollBox::LoadFile(const std::string& FileName, int Page) {
  // A running animation pauses while another picture loads.
  const bool wasAnimating = animating_;
  SetAnimating(false);
  struct Resume {
    TImageScrollBox* box;
    bool on;
    // Runs on failure as well. SetAnimating checks the frame count, so a still picture loaded
    // meanwhile does not animate.
    ~Resume() {
      if (on) box->SetAnimating(true);
    }
  } resume{this, wasAnimating};
  std::unique_ptr<TDibGraphic> ahead;
  {
    std::lock_guard<std::mutex> guard(readAhead_->Lock);
    if (readAhead_->Slot && Upper(readAhead_->Name) == Upper(FileName)) {
      // The lock covers the hand-over alone, not the drawing. A read-ahead still running is not
      // waited for: the slot is empty then, and the file is read below.
      ahead = std::move(readAhead_->Slot);
      readAhead_->Name.clear();
      ++readAhead_->Generation;  // a thread still running for it writes nowhere
    }
  }
  if (ahead) {
    source_ = std::move(ahead);
    DoNewGraphic(source_.get());
    Redraw(true, QPoint(0, 0));
  } else {
    std::ifstream stream(FileName, std::ios::binary);
    // Tested before LoadFromStream lets go of the old picture, so a file that cannot be opened
    // leaves the viewer as it was.
    if (!stream) throw ERiduruzoError("Cannot open file \"" + FileName + "\"");
    LoadFromStream(stream, FileName, Page);
  }
  // Set last, so OnNewGraphic and OnRedraw run while fileName_ still holds the former name.
  fileName_ = FileName;
}

// Picks the reader by the file name. Result is set on success alone and then belongs to the
// caller; on failure an exception leaves it untouched.
void TImageScrollBox::Decode(std::istream& Stream, const std::string& FileName, int Page, TDibGraphic*& Result) {
  auto progress = [this](int Percent) {
    if (OnReadWriteProgress) OnReadWriteProgress(this, Percent);
  };
  if (GetGraphicClassForFile(FileName)) {
    std::unique_ptr<TDibGraphic> g = NewGraphicForFile(FileName);
    g->OnProgress = [progress](TObject*, int Percent) { progress(Percent); };
    // A positive Page asks for that one page, 0 or less for all of them.
    if (Page > 0) g->ImageToLoad = Page;
    else g->SetMultiLoad(true);
    g->LoadFromStream(Stream);
    Result = g.release();
    return;
  }
  // Qt's own readers, which take files: a stream that is no existing file
  // goes through a file made exclusively in the private temporary folder.
  progress(0);
  std::string path = FileName;
  std::string temp;
  // An existing file is read from disk by its name, and the stream is left unread.
  if (!fs::is_regular_file(FileName)) {
    // The extension is kept on the temporary file, as Qt takes it as a hint to the format.
    const std::string ext = Extension(FileName);
    for (int n = 0; temp.empty(); ++n) {
      const std::string candidate = GetTempDir() + "En" + std::to_string(n) + ext;
      // O_EXCL makes open fail if the name is taken, so no existing file is overwritten and the
      // loop tries the next number.
      const int fd = ::open(candidate.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_CLOEXEC, 0600);
      if (fd < 0) {
        if (errno == EEXIST && n < 100000) continue;
        throw ERiduruzoError("Cannot create a temporary file for \"" + FileName + "\"");
      }
      std::vector<char> buffer(1 << 16);
      bool ok = true;
      while (ok && Stream.read(buffer.data(), static_cast<std::streamsize>(buffer.size())), Stream.gcount() > 0) {
        const char* p = buffer.data();
        for (std::streamsize left = Stream.gcount(); left > 0;) {
          const ssize_t written = ::write(fd, p, static_cast<size_t>(left));
          if (written <= 0) {
            ok = false;
            break;
          }
          // write may take fewer bytes than it was given, so the rest is offered again.
          p += written, left -= written;
        }
      }
      ::close(fd);
      temp = candidate;
      if (!ok) {
        fs::remove(temp);
        throw ERiduruzoError("Cannot write a temporary file for \"" + FileName + "\"");
      }
    }
    path = temp;
  }
  progress(25);
  QImage image(QString::fromStdString(path));
  // Removed before the test for a null image, so an unsupported format leaves no file behind.
  if (!temp.empty()) fs::remove(temp);
  progress(90);
  if (image.isNull()) throw ERiduruzoError("Graphic files of " + Extension(FileName) + " format are not supported");
  auto g = std::make_unique<TDibGraphic>();
  g->LoadFromClipboardFormat(CF_BITMAP, &image, nullptr);
  Result = g.release();
  progress(100);
}

void TImageScrollBox::LoadFromStream(std::istream& Stream, const std::string& FileName, int Page) {
  // The old picture is freed first, so that two large ones need not fit in memory together.
  // source_ is null until Decode ends, so a progress callback must not cause a redraw.
  source_.reset();
  TDibGraphic* result = nullptr;
  try {
    Decode(Stream, FileName, Page, result);
  } catch (...) {
    // The other methods use source_ without testing for null, so a failed load must leave an empty
    // picture there.
    source_ = std::make_unique<TDibGraphic>();
    throw;
  }
  source_.reset(result);
  DoNewGraphic(source_.get());
  Redraw(true, QPoint(0, 0));
}

std::string TImageScrollBox::ReadAheadFileName() const {
  std::lock_guard<std::mutex> guard(readAhead_->Lock);
  return readAhead_->Name;
}

void TImageScrollBox::SetReadAheadFileName(const std::string& Value) {
  uint64_t generation;
  {
    std::lock_guard<std::mutex> guard(readAhead_->Lock);
    readAhead_->Name = Value;
    readAhead_->Slot.reset();
    // The new number makes every earlier request stale: its thread may finish but can no longer
    // fill the slot. An empty name thus cancels a read-ahead.
    generation = ++readAhead_->Generation;
  }
  // Finished threads are joined as new ones start; the rest when the viewer goes.
  std::erase_if(readers_, [](TReader& r) {
    // Done is set as the thread's last step, so the join below hardly waits.
    if (!r.Done->load()) return false;
    r.Thread.join();
    return true;
  });
  // The thread holds its own reference to the shared state and captures nothing of the viewer.
  std::shared_ptr<TReadAhead> state = readAhead_;
  auto done = std::make_shared<std::atomic<bool>>(false);
  std::thread thread([state, generation, Value, done] {
    // Linux keeps a nice value for each thread, so passing the thread's id slows this one alone;
    // 19 is the lowest priority.
    setpriority(PRIO_PROCESS, static_cast<id_t>(syscall(SYS_gettid)), 19);
    std::unique_ptr<TDibGraphic> graphic;
    try {
      // Files left to Qt's readers are not read ahead; LoadFile decodes them when asked.
      if (!Value.empty() && fs::is_regular_file(Value) && GetGraphicClassForFile(Value)) {
        graphic = NewGraphicForFile(Value);
        std::ifstream in(Value, std::ios::binary);
        graphic->LoadFromStream(in);
      }
    } catch (...) {
      // An exception leaving a thread would end the program. The slot stays empty, and LoadFile
      // meets the error itself when it reads the file.
      graphic.reset();
    }
    {
      std::lock_guard<std::mutex> guard(state->Lock);
      // Only the newest request fills the slot.
      if (generation == state->Generation && graphic && !graphic->IsEmpty()) state->Slot = std::move(graphic);
    }
    graphic.reset();
    done->store(true);
  });
  readers_.push_back(TReader{std::move(thread), done});
}

// ---- mouse ----

void TImageScrollBox::SetMouseHandler(TMouseHandler* Handler) {
  if (Handler == handler_) return;
  // While ownsHandler_ is set, the viewer deletes the handler here or in its destructor, so one
  // passed in must come from new and not be deleted by its maker.
  if (ownsHandler_) delete handler_;
  handler_ = Handler;
}

void TImageScrollBox::SetMouseMode(int Mode) {
  // mouseMode_ has to start at something other than 0 for the constructor's call to make a
  // handler.
  if (Mode == mouseMode_) return;
  mouseMode_ = Mode;
  ownsHandler_ = true;
  switch (Mode) {
    case 0: SetMouseHandler(new TDragMouseHandler(this)); break;
    case 1: SetMouseHandler(new TQuickSelectMouseHandler(this)); break;
    default:
      // Rubber band and annotation belong to no tool of this program.
      SetMouseHandler(nullptr);
      // With no handler there is no constructor to set the cursor, so it is done here.
      picture_->setCursor(CursorOf(crDefault));
      break;
  }
}

void TImageScrollBox::DispatchDown(QMouseEvent* Event, bool FromPicture) {
  eventFromPicture_ = FromPicture;
  const QPoint p = Event->position().toPoint();
  // mouseClient_ is in viewport coordinates, while the handler and the callback get the position
  // within the widget that was hit.
  mouseClient_ = ToClient(p.x(), p.y());
  if (handler_) handler_->MouseDown(Event->button(), Event->modifiers(), p.x(), p.y());
  if (OnImageMouseDown) OnImageMouseDown(this, Event->button(), Event->modifiers(), p.x(), p.y());
}

void TImageScrollBox::DispatchMove(QMouseEvent* Event, bool FromPicture) {
  eventFromPicture_ = FromPicture;
  const QPoint p = Event->position().toPoint();
  mouseClient_ = ToClient(p.x(), p.y());
  if (handler_) handler_->MouseMove(Event->modifiers(), p.x(), p.y());
  if (OnImageMouseMove) OnImageMouseMove(this, Event->modifiers(), p.x(), p.y());
}

void TImageScrollBox::DispatchUp(QMouseEvent* Event, bool FromPicture) {
  eventFromPicture_ = FromPicture;
  const QPoint p = Event->position().toPoint();
  mouseClient_ = ToClient(p.x(), p.y());
  if (handler_) handler_->MouseUp(Event->button(), Event->modifiers(), p.x(), p.y());
  if (OnImageMouseUp) OnImageMouseUp(this, Event->button(), Event->modifiers(), p.x(), p.y());
  // handler_ is tested again because the callback before it may have changed the mouse mode.
  if (handler_) handler_->Click();
  if (OnImageClick) OnImageClick(this);
}

void TImageScrollBox::DispatchDblClick(QMouseEvent*, bool) {
  if (handler_) handler_->DblClick();
  if (OnImageDblClick) OnImageDblClick(this);
}

bool TImageScrollBox::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == picture_) {
    switch (Event->type()) {
      // Returning true ends the event here; otherwise it could pass on to the viewport and be
      // dispatched a second time.
      case QEvent::MouseButtonPress: DispatchDown(static_cast<QMouseEvent*>(Event), true); return true;
      case QEvent::MouseMove: DispatchMove(static_cast<QMouseEvent*>(Event), true); return true;
      case QEvent::MouseButtonRelease: DispatchUp(static_cast<QMouseEvent*>(Event), true); return true;
      case QEvent::MouseButtonDblClick: DispatchDblClick(static_cast<QMouseEvent*>(Event), true); return true;
      default: break;
    }
  }
  return QAbstractScrollArea::eventFilter(Watched, Event);
}

bool TImageScrollBox::viewportEvent(QEvent* Event) {
  if (Event->type() == QEvent::Paint) {
    QPainter p(viewport());
    // Just the background: the picture control is a child and paints itself on top.
    p.fillRect(viewport()->rect(), palette().color(QPalette::Window));
    return true;
  }
  return QAbstractScrollArea::viewportEvent(Event);
}

// These four get the events that fall beside the picture, passed on by the scroll area from its
// viewport.
void TImageScrollBox::mousePressEvent(QMouseEvent* Event) { DispatchDown(Event, false); }
void TImageScrollBox::mouseMoveEvent(QMouseEvent* Event) { DispatchMove(Event, false); }
void TImageScrollBox::mouseReleaseEvent(QMouseEvent* Event) { DispatchUp(Event, false); }
void TImageScrollBox::mouseDoubleClickEvent(QMouseEvent* Event) { DispatchDblClick(Event, false); }

}  // namespace trovisk
