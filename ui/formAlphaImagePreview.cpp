/*
 * Keeps one preview size for the whole program, counting starts so that the first reads it and the
 * last matching end clears it.
 */
#include "ui/formAlphaImagePreview.h"

#include <QGuiApplication>
#include <QScreen>

#include "foundation/Round.h"
#include "foundation/omPublic.h"
#include "ui/uTrovisk.h"

namespace trovisk {

int PreviewSize = 0;

namespace {
int started = 0;
}  // namespace

int DefaultPreviewSize(int Width, int Height) {
  // On 1920 x 1080 this is 540 - 54 = 486: the 5 % is of the whole side, not of its half.
  return Height < Width ? Height / 2 - MulDiv(Height, 5, 100) : Width / 2 - MulDiv(Width, 5, 100);
}

void InitAlphaImagePreviewUnit() {
  if (started++ > 0) return;
  const QScreen* screen = QGuiApplication::primaryScreen();
  const QSize size = screen ? screen->geometry().size() : QSize();
  const int fallback = DefaultPreviewSize(size.width(), size.height());
  // A value that is no number counts as none.
  PreviewSize = AsIntegerOr(ReadStoreValue("", "PreviewSize", fallback), fallback);
}

void DoneAlphaImagePreviewUnit() {
  // A surplus call leaves the count at 0.
  if (started > 0 && --started == 0) PreviewSize = 0;
}

}  // namespace trovisk
