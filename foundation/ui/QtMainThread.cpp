#include "foundation/ui/QtMainThread.h"

#include <QCoreApplication>
#include <QMetaObject>

#include "platform/MainThreadQueue.h"

namespace trovisk {

void InstallQtMainThreadPoster() {
  SetMainThreadPoster([](TMainThreadCall call) {
    QCoreApplication* app = QCoreApplication::instance();
    if (!app) return;  // the program is ending: nobody runs main-thread work any more
    QMetaObject::invokeMethod(app, std::move(call), Qt::QueuedConnection);
  });
  // Posted before the poster came: run them from the event loop too.
  QMetaObject::invokeMethod(QCoreApplication::instance(), [] { PumpMainThreadQueue(); }, Qt::QueuedConnection);
}

void RemoveQtMainThreadPoster() { SetMainThreadPoster(nullptr); }

}  // namespace trovisk
