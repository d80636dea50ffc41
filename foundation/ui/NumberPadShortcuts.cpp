#include "foundation/ui/NumberPadShortcuts.h"

#include <QAction>
#include <QApplication>
#include <QKeyEvent>
#include <QKeySequence>
#include <QPointer>
#include <QWidget>

namespace trovisk {
namespace {

class TNumberPadShortcuts : public QObject {
public:
  explicit TNumberPadShortcuts(QWidget* Window) : QObject(Window), window_(Window) {
    qApp->installEventFilter(this);
  }

  bool eventFilter(QObject* Watched, QEvent* Event) override {
    if (Event->type() != QEvent::KeyPress || !window_) return false;
    auto* key = static_cast<QKeyEvent*>(Event);
    if (!(key->modifiers() & Qt::KeypadModifier)) return false;
    // The press as it reaches the focused widget first (or the window, when
    // none has the focus), not again as it travels up to the parents.
    QWidget* focused = QApplication::focusWidget();
    QWidget* receiver = focused ? focused : window_.data();
    if (Watched != receiver || receiver->window() != window_) return false;
    // A widget that takes the key for itself (an edit typing a "+") keeps it,
    // as it would keep it from a shortcut.
    QKeyEvent claim(QEvent::ShortcutOverride, key->key(), key->modifiers(), key->text(), key->isAutoRepeat(),
                    static_cast<quint16>(key->count()));
    claim.ignore();
    QCoreApplication::sendEvent(receiver, &claim);
    if (claim.isAccepted()) return false;
    const QKeySequence pressed(key->keyCombination());
    for (QAction* action : window_->actions()) {
      if (!action->isEnabled() || action->shortcutContext() == Qt::WidgetShortcut) continue;
      for (const QKeySequence& shortcut : action->shortcuts())
        if (shortcut == pressed) {
          action->trigger();
          return true;
        }
    }
    return false;
  }

private:
  QPointer<QWidget> window_;
};

}  // namespace

void WatchNumberPadShortcuts(QWidget* Window) { new TNumberPadShortcuts(Window); }

}  // namespace trovisk
