#pragma once
// The zoom window: a small stay-on-top tool window showing an enlarged (or
// reduced) detail of a picture, the part a viewer shows multiplied by a
// factor. Its renderer, RenderZoomedArea, cuts that part out of the source
// picture and scales only it; the viewer draws its live zoom through it and
// keeps the window itself hidden. Shown, the window takes its factor from the
// mouse wheel (steps of 0.1) and back to 1.0 by a double click, and names the
// factor in its caption.

#include <QPoint>

#include <functional>
#include <memory>

#include "foundation/ui/uTolvaneForm.h"
#include "imaging/EnDiGrph.h"
#include "platform/Canvas.h"

class QLabel;
class QTimer;

namespace trovisk {

class TEffectProcessor;
class TfrmZoomWindow;

using TZoomWindowEvent = std::function<void(TfrmZoomWindow* Sender)>;

class TfrmZoomWindow : public TTolvaneForm {
public:
  // Messages of the window.
  static constexpr int WM_ZOOMRESET = 1224;  // factor 1.0, OnZoomChanged, hidden
  static constexpr int WM_ZOOMSHOW = 1225;   // shown when hidden

  explicit TfrmZoomWindow(QWidget* Owner = nullptr);
  ~TfrmZoomWindow() override;

  // Taken into MinFactor .. MaxFactor.
  void SetZoomFactor(double Factor);
  double ZoomFactor() const { return zoomFactor_; }
  // Scroll positions divided by it give source pixels; 0 is taken as 1.0.
  void SetDisplayScale(double Scale);
  double DisplayScale() const { return displayScale_; }
  double MinFactor = 0.01;
  double MaxFactor = 50.0;

  // The picture the detail is cut from: the window's own, or one lent to it
  // (not owned) until SetSource(nullptr) gives the window its own back.
  TDibGraphic* Source() const { return lent_ ? lent_ : own_.get(); }
  void SetSource(TDibGraphic* Lent) { lent_ = Lent; }
  // The viewer's scroll positions and the size of the area to fill.
  QPoint ScrollPos;
  int VisibleWidth = 0, VisibleHeight = 0;
  // After a refresh the client area takes the rendered size.
  bool AutoSize = true;
  // Set while a refresh runs (and until the first one has ended).
  bool Busy() const { return busy_; }
  // The user changed the factor.
  TZoomWindowEvent OnZoomChanged;

  // The part of the source RenderZoomedArea cuts (a factor of 0 or less
  // counts as 0.01).
  TRect ZoomedArea(bool Centred) const;
  // Target becomes that part, scaled by the factor to one pixel more than
  // the rounded size in each direction (unscaled at exactly 1.0).
  void RenderZoomedArea(TDibGraphic* Target, bool Centred);
  // Renders the detail, centred, and shows it; nothing for an empty source.
  void RefreshView();
  // The caption follows the factor; the view is refreshed at once at 1.0,
  // else 50 ms after the last change.
  void ZoomChanged();

  // ---- handlers ----
  void FormMouseWheelDown();
  void FormMouseWheelUp();
  void FormResize();
  void imgZoomDblClick();
  void imgZoomMouseMove();
  void timZoomTimer();
  void WMZoomReset();
  void WMZoomShow();
  // Posts message Number (WM_ZOOMRESET, WM_ZOOMSHOW) to the window.
  void PostMessage(int Number);
  // Docks the window into Parent (none: a window of its own again): no
  // border icons, the tool-window border inside a parent, no auto size.
  void SetParentControl(QWidget* Parent);

  QLabel* imgZoom = nullptr;
  QTimer* timZoom = nullptr;

protected:
  void wheelEvent(QWheelEvent* Event) override;
  void resizeEvent(QResizeEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void UpdateCaption();

  std::unique_ptr<TDibGraphic> own_;
  TDibGraphic* lent_ = nullptr;
  double zoomFactor_ = 1.0;
  double displayScale_ = 1.0;
  bool busy_ = true;
  std::unique_ptr<TEffectProcessor> processor_;
};

}  // namespace trovisk
