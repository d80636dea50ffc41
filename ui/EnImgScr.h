#pragma once
// The picture viewer: a scrolling control that shows one picture at a zoom,
// with zoom modes and snapping zoom steps, optional centring, begin/end scroll
// events, a replaceable mouse handler, a background read-ahead of the next
// file, and live zoom: only the visible part of the picture is cut out and
// scaled (by the zoom window's renderer), so zooming far into a large
// picture stays cheap.
//
// The mouse handlers see the coordinates of the control an event came from:
// the inner picture control's while the mouse is over the picture (it moves
// with the scroll), the viewer's own otherwise.

#include <QAbstractScrollArea>
#include <QImage>
#include <QTimer>
#include <QWidget>

#include <array>
#include <atomic>
#include <functional>
#include <iosfwd>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/ScreenCursor.h"
#include "imaging/EnDiGrph.h"
#include "imaging/EnTransf.h"

class QRubberBand;

namespace trovisk {

class TImageScrollBox;
class TfrmZoomWindow;

// ---- Screen cursors ----
// crDefault and crHourGlass come with platform/ScreenCursor.h.
constexpr int crHandOpened = 100;
constexpr int crHandClosed = 101;
constexpr int crSelectArea = 50;
constexpr int crStraightenArea = 51;
// The Qt cursor standing for a screen cursor number (registered or one of Qt's shapes).
QCursor CursorOf(int Cursor);
// The screen cursor (platform/ScreenCursor) is shown over every window while
// not crDefault, as an override cursor, once InitImageScrollBoxUnit has run.
// Registers the viewer's hand cursors and the two area cursors with the
// application's cursor resources; runs once, from the program's start-up.
void InitImageScrollBoxUnit();

// ---- Mouse handlers ----
class TMouseHandler {
public:
  explicit TMouseHandler(TImageScrollBox* ScrollBox) : scrollBox_(ScrollBox) {}
  virtual ~TMouseHandler() = default;
  virtual void BeforeImageMove() {}
  virtual void AfterImageMove() {}
  virtual void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) { buttonDown_ = true; }
  virtual void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) { buttonDown_ = false; }
  virtual void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y) {}
  virtual void DblClick() {}
  virtual void Click() {}

  TImageScrollBox* ScrollBox() const { return scrollBox_; }
  bool ButtonDown() const { return buttonDown_; }

protected:
  TImageScrollBox* scrollBox_;
  bool buttonDown_ = false;
};

// The default: drags the picture with the left or middle button while it does not fit.
class TDragMouseHandler : public TMouseHandler {
public:
  explicit TDragMouseHandler(TImageScrollBox* ScrollBox);
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y) override;

private:
  QPoint dragStart_;
  int savedCursor_ = crDefault;
};

// Draws a rubber rectangle and hands the selected part of the shown picture to OnQuickSelect.
class TQuickSelectMouseHandler : public TMouseHandler {
public:
  explicit TQuickSelectMouseHandler(TImageScrollBox* ScrollBox);
  ~TQuickSelectMouseHandler() override;
  void MouseDown(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void MouseUp(Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y) override;
  void MouseMove(Qt::KeyboardModifiers Shift, int X, int Y) override;

private:
  void DrawRect();
  QRubberBand* band_ = nullptr;
  int X1 = 0, Y1 = 0, X2 = 0, Y2 = 0;
};

// ---- The viewer ----
enum TZoomMode { zmOriginalSize, zmFullPage, zmFitWidth, zmFitHeight, zmPercent, zmFitToPage };

// The 41 zoom steps in percent.
const std::array<int, 41>& ZoomSteps();

using TZoomChangeEvent = std::function<void(TImageScrollBox* Sender, float Zoom)>;
using TGraphicEvent = std::function<void(TDibGraphic* Graphic)>;
using TQuickSelectEvent = std::function<void(TImageScrollBox* Sender, TDibGraphic* Graphic, const TRect& Rect)>;
using TViewerNotifyEvent = std::function<void(TImageScrollBox* Sender)>;
using TImageMouseEvent =
    std::function<void(TImageScrollBox* Sender, Qt::MouseButton Button, Qt::KeyboardModifiers Shift, int X, int Y)>;
using TImageMouseMoveEvent = std::function<void(TImageScrollBox* Sender, Qt::KeyboardModifiers Shift, int X, int Y)>;
using TReadWriteProgressEvent = std::function<void(TImageScrollBox* Sender, int PercentProgress)>;

class TImageScrollBox : public QAbstractScrollArea {
public:
  explicit TImageScrollBox(QWidget* Parent = nullptr);
  ~TImageScrollBox() override;

  // ---- published ----
  const std::string& FileName() const { return fileName_; }
  void SetFileName(const std::string& Value);
  std::string ReadAheadFileName() const;
  void SetReadAheadFileName(const std::string& Value);
  bool AntiAliased() const { return antiAliased_; }
  void SetAntiAliased(bool Value);
  TZoomMode ZoomMode() const { return zoomMode_; }
  void SetZoomMode(TZoomMode Value);
  float ZoomPercent() const { return zoom_; }
  void SetZoomPercent(float Value);
  bool UseLiveZoom() const { return useLiveZoom_; }
  void SetUseLiveZoom(bool Value) { useLiveZoom_ = Value; }
  bool DelayDraw() const { return delayDraw_; }
  void SetDelayDraw(bool Value);
  bool Centered() const { return centered_; }
  void SetCentered(bool Value);
  bool MouseHandlerOwnership() const { return ownsHandler_; }
  void SetMouseHandlerOwnership(bool Value) { ownsHandler_ = Value; }

  TZoomChangeEvent OnZoomChange;
  std::function<void(TImageScrollBox* Sender, TDibGraphic* Graphic)> OnBeforeSave;  // declared only
  TGraphicEvent OnRedraw;
  TGraphicEvent OnNewGraphic;
  TQuickSelectEvent OnQuickSelect;
  TImageMouseMoveEvent OnImageMouseMove;
  TImageMouseEvent OnImageMouseDown, OnImageMouseUp;
  TViewerNotifyEvent OnImageDblClick, OnImageClick;
  std::function<void(const TRect& Rect)> OnRubberbandChange;
  TReadWriteProgressEvent OnReadWriteProgress;
  TViewerNotifyEvent OnBeginScroll, OnEndScroll;

  // ---- operations ----
  // Shows Graphic, sharing its pixels (the viewer never writes them).
  void AssignGraphic(const TDibGraphic* Graphic);
  void Clear();
  void LoadFile(const std::string& FileName, int Page);
  void LoadFromStream(std::istream& Stream, const std::string& FileName, int Page);
  void SetMouseHandler(TMouseHandler* Handler);
  TMouseHandler* MouseHandler() const { return handler_; }
  // 0 drag, 1 quick select, 2 and 3 (rubber band, annotation) without a handler here, 4 none.
  void SetMouseMode(int Mode);
  int MouseMode() const { return mouseMode_; }

  static int SnapZoomPercent(int Percent);
  int GetZoomOutStep() const;
  int GetZoomInStep() const;
  int GetZoomOutPercent() const;
  int GetZoomInPercent() const;

  TDibGraphic* Graphic() const { return source_.get(); }
  // The zoom window whose renderer draws the live zoom; made hidden with the
  // viewer, never shown by it.
  TfrmZoomWindow* ZoomWindow() const { return zoomWindow_.get(); }
  TDibGraphic* DisplayGraphic() const { return display_.get(); }
  QWidget* PictureControl() const;

  // Scroll positions and ranges as the scroll bars hold them; positions clamp.
  int HorzPosition() const;
  int VertPosition() const;
  void SetHorzPosition(int Value);
  void SetVertPosition(int Value);
  int HorzRange() const { return horzRange_; }
  int VertRange() const { return vertRange_; }
  bool HorzScrollBarVisible() const;
  bool VertScrollBarVisible() const;
  int HorzVisibleExtent() const;
  int VertVisibleExtent() const;
  int ClientWidth() const;
  int ClientHeight() const;

  // The last mouse position the viewer saw, in its client coordinates.
  QPoint MouseClientPos() const { return mouseClient_; }
  // (X, Y) of the event being dispatched, in the viewer's client coordinates.
  QPoint ToClient(int X, int Y) const;

  virtual void DoNewGraphic(TDibGraphic* Graphic);
  virtual void ScrollChanged(bool ResetScroll);
  virtual void Scrolled();
  virtual void Redraw(bool ResetScroll, QPoint ScrollPos);

  // Frames of a multi-frame picture (from 1) and their animation.
  int FrameCount() const { return source_->GetFrameCount(); }
  int CurrentFrame() const { return source_->GetCurrentFrame(); }
  void SetCurrentFrame(int N);
  bool Animating() const { return animating_; }
  void SetAnimating(bool Value);

  // Joins every read-ahead thread (also done by the destructor).
  void WaitForReadAhead();

protected:
  void resizeEvent(QResizeEvent* Event) override;
  // The wheel belongs to the window holding the viewer (it zooms there);
  // the viewer does not scroll by it.
  void wheelEvent(QWheelEvent* Event) override;
  void scrollContentsBy(int Dx, int Dy) override;
  void mousePressEvent(QMouseEvent* Event) override;
  void mouseMoveEvent(QMouseEvent* Event) override;
  void mouseReleaseEvent(QMouseEvent* Event) override;
  void mouseDoubleClickEvent(QMouseEvent* Event) override;
  bool eventFilter(QObject* Watched, QEvent* Event) override;
  bool viewportEvent(QEvent* Event) override;

private:
  class TPictureControl;
  void AnimationTick();
  void ApplyZoomMode();
  void DrawScaled(QPoint ScrollPos);
  void DrawBilevel();
  void CentreImage(int Dw, int Dh);
  bool UpdateLiveZoom(int W, int H);
  void SetScrollBars(int W, int H);
  void PlacePicture(int Left, int Top);
  void UpdatePictureGeometry();
  void ScrollBarAction(int Action);
  void ScrollBarReleased();
  void Decode(std::istream& Stream, const std::string& FileName, int Page, TDibGraphic*& Result);
  // Dispatchers: the handler first, then the viewer's event.
  void DispatchDown(QMouseEvent* Event, bool FromPicture);
  void DispatchMove(QMouseEvent* Event, bool FromPicture);
  void DispatchUp(QMouseEvent* Event, bool FromPicture);
  void DispatchDblClick(QMouseEvent* Event, bool FromPicture);

  std::string fileName_;
  bool antiAliased_ = false;
  TZoomMode zoomMode_ = zmOriginalSize;
  float zoom_ = 100.0f;
  float previousZoom_ = 100.0f;
  float maxZoom_ = 1000.0f;
  bool useLiveZoom_ = true;
  bool delayDraw_ = false;
  bool centered_ = false;
  bool ownsHandler_ = true;
  bool drawing_ = false;
  bool scrolling_ = false;
  bool zooming_ = false;
  bool autoScrollBars_ = true;
  bool liveShown_ = false;  // the display holds only the visible part
  int mouseMode_ = 4;
  int horzRange_ = 0, vertRange_ = 0;
  QPoint lastScroll_;
  QPoint anchor_;
  QPoint pictureLogical_;  // the picture control's place in the scrolled content
  QPoint mouseClient_;
  bool eventFromPicture_ = false;

  std::unique_ptr<TDibGraphic> source_;
  std::unique_ptr<TDibGraphic> display_;
  TResizeTransform resize_;
  TAntiAliasTransform antiAlias_;
  TMouseHandler* handler_ = nullptr;
  QTimer scrollTimer_;
  QTimer animationTimer_;
  bool animating_ = false;
  TPictureControl* picture_ = nullptr;
  std::unique_ptr<TfrmZoomWindow> zoomWindow_;

  // The read-ahead slot: written by the newest thread only, read under the lock.
  struct TReadAhead {
    std::mutex Lock;
    std::string Name;
    uint64_t Generation = 0;
    std::unique_ptr<TDibGraphic> Slot;
  };
  std::shared_ptr<TReadAhead> readAhead_ = std::make_shared<TReadAhead>();
  struct TReader {
    std::thread Thread;
    std::shared_ptr<std::atomic<bool>> Done;
  };
  std::vector<TReader> readers_;

  friend class TDragMouseHandler;
  friend class TQuickSelectMouseHandler;
};

}  // namespace trovisk
