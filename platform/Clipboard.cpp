/*
 * Routes reads and writes to Qt's clipboard when a GUI application object exists, and otherwise to
 * one image shared by the whole process, reached under a mutex.
 */
#include "platform/Clipboard.h"

#include <QClipboard>
#include <QGuiApplication>
#include <mutex>

namespace trovisk {

namespace {
std::mutex& LocalLock() {
  static std::mutex lock;
  return lock;
}
QImage& LocalImage() {
  static QImage image;
  return image;
}
bool HaveDesktop() { return qobject_cast<QGuiApplication*>(QCoreApplication::instance()) != nullptr; }
}  // namespace

// Fetches the image itself to decide, so an empty clipboard shows as a null image.
bool ClipboardHasImage() { return !ClipboardImage().isNull(); }

QImage ClipboardImage() {
  if (HaveDesktop()) return QGuiApplication::clipboard()->image();
  std::lock_guard<std::mutex> guard(LocalLock());
  return LocalImage();
}

void ClipboardSetImage(const QImage& image) {
  if (HaveDesktop()) {
    QGuiApplication::clipboard()->setImage(image);
    return;
  }
  std::lock_guard<std::mutex> guard(LocalLock());
  LocalImage() = image;
}

}  // namespace trovisk
