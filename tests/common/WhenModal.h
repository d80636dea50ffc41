#pragma once
// Acting on a modal dialog of the window suites once it is up: the check is
// polled, so a busy machine only makes it wait longer.

#include <QApplication>
#include <QTimer>

#include <functional>

namespace trovisk::test {

// Runs Act on the modal dialog of class T as soon as it is shown.
template <class T>
void WhenModal(std::function<void(T*)> Act, int Tries = 3000) {
  QTimer::singleShot(10, [Act, Tries] {
    if (auto* d = dynamic_cast<T*>(QApplication::activeModalWidget()); d && d->isVisible()) {
      Act(d);
    } else if (Tries > 0) {
      WhenModal<T>(Act, Tries - 1);
    }
  });
}

}  // namespace trovisk::test
