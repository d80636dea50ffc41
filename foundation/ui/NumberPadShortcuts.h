#pragma once
// Shortcuts of the number pad. On an X display the shortcut look-up loses the
// number pad's modifier, so a shortcut such as Keypad "+" never matches there
// and the key press goes on to the focused widget. A window that watches its
// number pad triggers, for a key press of the number pad that no widget takes
// for itself, the enabled action of the window whose shortcut names it, as
// the shortcut would have.

class QWidget;

namespace trovisk {

// Watches the number pad's key presses within Window (for as long as it lives).
void WatchNumberPadShortcuts(QWidget* Window);

}  // namespace trovisk
