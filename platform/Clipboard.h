#pragma once
// The system clipboard's picture. With a running Qt application it is the
// desktop's clipboard; without one (tools, tests) a clipboard private to the
// process, so code that copies and pastes works headless as well.

#include <QImage>

namespace trovisk {

bool ClipboardHasImage();
QImage ClipboardImage();
void ClipboardSetImage(const QImage& image);

}  // namespace trovisk
