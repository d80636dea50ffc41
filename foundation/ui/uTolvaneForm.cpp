/*
 * Restores a dialog's stored placement, writes it back when the dialog is destroyed, and decides
 * which typed keys a focused text control gets ahead of shortcuts. AfterConstruction and SetKey
 * lead to LoadFormPosition, which turns monitor-relative numbers into screen coordinates and sets
 * placed_; the next showEvent consumes that flag to correct for the real frame. One event filter
 * on the application serves all these forms and asks the form around the event's widget through
 * IsShortCut.
 */
#include "foundation/ui/uTolvaneForm.h"

#include <QApplication>
#include <QGuiApplication>
#include <QKeyEvent>
#include <QScreen>
#include <QWindow>

#include <optional>

#include "foundation/omPublic.h"
#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/StdControls.h"

namespace trovisk {

namespace {

// Hands typed keys to the focused text-editing control of a form before any
// shortcut sees them: a ShortcutOverride that is accepted reaches the
// control as a key press and triggers no shortcut.
class TShortcutFilter : public QObject {
public:
  using QObject::QObject;
  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::ShortcutOverride) return false;
    auto* widget = qobject_cast<QWidget*>(Watched);
    auto* form = widget ? dynamic_cast<TTolvaneForm*>(widget->window()) : nullptr;
    // Returning false lets the event travel on, so widgets outside such a form and real shortcut
    // keys behave as usual.
    if (!form || form->IsShortCut(static_cast<QKeyEvent*>(Event))) return false;
    Event->accept();
    return true;
  }
};

void InstallShortcutFilter() {
  static bool installed = false;
  // The flag is set only after an installation, so a call made before the application exists does
  // not use up the one chance.
  if (installed || !qApp) return;
  qApp->installEventFilter(new TShortcutFilter(qApp));
  installed = true;
}

// The form's position kind as the stored ordinal of the class library's
// position enumeration (designed 0, default 1, screen centre 4).
int PositionOrdinal(TPosition Position) {
  switch (Position) {
    case poDefault: return 1;
    case poScreenCenter: return 4;
    default: return 0;
  }
}

QMargins FrameMarginsOf(const QWidget* Form) {
  const QWindow* window = Form->windowHandle();
  return window ? window->frameMargins() : QMargins();
}

std::optional<int> ReadInteger(const std::string& Section, const char* Name) {
  Variant v = ReadStoreValue(Section, Name, Variant::Null());
  // An absent value stays distinct from a stored 0, which is a valid offset. A conversion that
  // throws is left to the caller's try.
  if (v.IsEmptyOrNull()) return std::nullopt;
  return v.AsInteger();
}

}  // namespace

int PrimaryMonitorIndex() {
  const QList<QScreen*> screens = QGuiApplication::screens();
  const int i = static_cast<int>(screens.indexOf(QGuiApplication::primaryScreen()));
  // indexOf gives -1 when there is no primary screen. The 0 returned then is no proof that a
  // screen exists, so callers check for an empty list first.
  return i < 0 ? 0 : i;
}

int MonitorOfRect(const QRect& Rect) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  int best = -1;
  qint64 bestArea = 0;
  for (int i = 0; i < screens.size(); ++i) {
    const QRect common = screens[i]->geometry().intersected(Rect);
    const qint64 area = common.isEmpty() ? 0 : qint64(common.width()) * common.height();
    // Strictly greater, so equal shares go to the lower index. A rectangle spanning x 1500 to 2299
    // over two 1920-wide screens side by side has 420 columns on the first and 380 on the second:
    // the first wins.
    if (area > bestArea) best = i, bestArea = area;
  }
  if (best >= 0) return best;
  qint64 bestDistance = -1;
  const QPoint c = Rect.center();
  for (int i = 0; i < screens.size(); ++i) {
    const QRect s = screens[i]->geometry();
    // Distance per axis is 0 while the centre lies within the screen's span. For a screen ending
    // at x 1919, a centre at x 2000 gives dx 81; with dy 0 the squared distance is 6561.
    const qint64 dx = c.x() < s.left() ? s.left() - c.x() : c.x() > s.right() ? c.x() - s.right() : 0;
    const qint64 dy = c.y() < s.top() ? s.top() - c.y() : c.y() > s.bottom() ? c.y() - s.bottom() : 0;
    const qint64 d = dx * dx + dy * dy;
    if (bestDistance < 0 || d < bestDistance) best = i, bestDistance = d;
  }
  return best >= 0 ? best : PrimaryMonitorIndex();
}

TTolvaneForm::TTolvaneForm(QWidget* AOwner) : QDialog(AOwner) {
  QFont f = font();
  f.setFamily("Arial");
  setFont(f);
  InstallShortcutFilter();
}

TTolvaneForm::~TTolvaneForm() {
  // During destruction the virtual call runs this class's version, even if a derived form
  // overrides it.
  if (isWindow()) SaveFormPosition();
}

void TTolvaneForm::AfterConstruction() {
  // A second call would read the placement again and move a form already in use.
  if (constructed_) return;
  constructed_ = true;
  if (key_.empty()) key_ = objectName().toStdString();
  LoadFormPosition();
}

void TTolvaneForm::SetKey(const std::string& Value) {
  key_ = Value;
  if (!key_.empty()) LoadFormPosition();
}

std::string TTolvaneForm::PlacementSection() const {
  std::string section = "Forms\\";
  for (char c : key_) {
    // Escaping "%" as well keeps keys distinct: "a\b" becomes "a%5Cb", while a key spelled "a%5Cb"
    // becomes "a%255Cb".
    if (c == '\\') section += "%5C";
    else if (c == '%') section += "%25";
    else section += c;
  }
  return section;
}

void TTolvaneForm::SetPaintLockCount(int Value) {
  paintLockCount_ = Value;
  setUpdatesEnabled(Value <= 0);
}

void TTolvaneForm::SaveFormPosition() {
  if (!storeToRegistry_ || key_.empty()) return;
  try {
    const QList<QScreen*> screens = QGuiApplication::screens();
    if (screens.isEmpty()) return;
    const int monitor = MonitorOfRect(frameGeometry());
    const QRect m = screens[monitor]->geometry();
    const bool normal = !isMaximized() && !isMinimized() && !isFullScreen();
    // A maximized, minimized or full-screen form stores the rectangle it would return to, not the
    // one it fills now.
    const QRect g = normal ? geometry() : normalGeometry();
    const std::string section = PlacementSection();
    WriteStoreValue(section, "WindowState", int32_t{isMinimized() ? 1 : isMaximized() ? 2 : 0});
    WriteStoreValue(section, "Top", int32_t{g.top() - m.top()});
    // With the monitor's left edge at 1920, a form at 2020 stores 100, so the offset still fits if
    // that monitor later sits elsewhere.
    WriteStoreValue(section, "Left", int32_t{g.left() - m.left()});
    WriteStoreValue(section, "Width", int32_t{g.width()});
    WriteStoreValue(section, "Height", int32_t{g.height()});
    WriteStoreValue(section, "Position", int32_t{PositionOrdinal(FormPosition(const_cast<TTolvaneForm*>(this)))});
    WriteStoreValue(section, "Monitor", int32_t{monitor});
  } catch (...) {
    // The placement is a convenience: a failed write leaves the old one.
  }
}

void TTolvaneForm::LoadFormPosition() {
  if (!storeToRegistry_ || key_.empty()) return;
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty()) return;
  const std::string section = PlacementSection();
  const QRect current = geometry();
  int monitor = MonitorOfRect(frameGeometry());
  std::optional<int> top, left, width, height, state;
  try {
    monitor = ReadInteger(section, "Monitor").value_or(monitor);
    // A monitor that is gone, such as index 2 with two screens left, becomes the primary; the
    // stored offsets then count from its corner.
    if (monitor < 0 || monitor > screens.size() - 1) monitor = PrimaryMonitorIndex();
    top = ReadInteger(section, "Top");
    left = ReadInteger(section, "Left");
    width = ReadInteger(section, "Width");
    height = ReadInteger(section, "Height");
    state = ReadInteger(section, "WindowState");
  } catch (...) {
    // A damaged value ends the reading; what was read so far applies.
  }
  if (monitor < 0 || monitor > screens.size() - 1) monitor = PrimaryMonitorIndex();
  // Without a stored rectangle the form keeps the place Qt gives it.
  if (top || left || width || height) {
    const QRect m = screens[monitor]->geometry();
    const QMargins frame = FrameMarginsOf(this);
    const int w = width.value_or(current.width()), h = height.value_or(current.height());
    // Without a stored value the monitor's edge cancels out and the current coordinate remains,
    // subject to the limits below.
    int y = m.top() + top.value_or(current.top() - m.top());
    int x = m.left() + left.value_or(current.left() - m.left());
    // Beyond the monitor's bottom or right edge: pulled back to end at it.
    if (m.top() + m.height() < y) y = m.top() + m.height() - h - frame.bottom();
    // Only a left edge past the monitor counts: on a 1920-wide monitor at 0, with no frame margin,
    // an 800-wide form at 2000 moves to 1120, while one at 1800 may overhang.
    if (m.left() + m.width() < x) x = m.left() + m.width() - w - frame.right();
    // The top-left corner (with the title bar) always stays on the monitor.
    y = std::max(y, m.top() + frame.top());
    // Must follow the pull-back, which can overshoot: a 2500-wide form would land at -580 on that
    // monitor and is brought back to its left edge.
    x = std::max(x, m.left() + frame.left());
    setGeometry(x, y, w, h);
    placed_ = true;
  }
  // Applied after the rectangle, so a maximized form has the stored size to return to.
  if (state) {
    switch (*state) {
      case 1: setWindowState(Qt::WindowMinimized); break;
      case 2: setWindowState(Qt::WindowMaximized); break;
      default: setWindowState(Qt::WindowNoState); break;
    }
  }
  SetFormPosition(this, poDesigned);
}

void TTolvaneForm::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!placed_) return;
  // Cleared before the returns below, so later shows never move a form the user has placed.
  placed_ = false;
  // Only now the window system knows the frame: keep the frame's top-left
  // corner on the monitor too.
  const QRect f = frameGeometry();
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (screens.isEmpty() || isMaximized() || isMinimized()) return;
  const QRect m = screens[MonitorOfRect(f)]->geometry();
  // Shifts go only right or down and keep the size. If a 30-pixel title bar puts the frame's top
  // at -30 on a monitor starting at 0, dy is 30.
  const int dx = std::max(0, m.left() - f.left()), dy = std::max(0, m.top() - f.top());
  if (dx || dy) setGeometry(geometry().translated(dx, dy));
}

bool TTolvaneForm::IsShortCut(const QKeyEvent* Key) {
  if (!Key) return true;
  const int k = Key->key();
  if (k == Qt::Key_Tab || k == Qt::Key_Backtab || k == Qt::Key_F1) return true;
  // With no text control focused every key counts as a shortcut, and the filter stays out of the
  // way.
  return !IsTextEditingControl(QApplication::focusWidget());
}

}  // namespace trovisk
