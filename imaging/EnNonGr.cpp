#include "imaging/EnNonGr.h"

#include <QImage>
#include <QPainter>

#include "foundation/uMyGnuGetText.h"
#include "imaging/ImageModelServices.h"
#include "platform/FileTypes.h"

namespace trovisk {

namespace {

std::string ExtensionWithoutDot(const std::string& FileName) {
  const size_t slash = FileName.find_last_of("/\\");
  const size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return {};
  return FileName.substr(dot + 1);
}

}  // namespace

void TEnNonGraphic::LoadFromFile(const std::string& FileName) {
  TDibGraphic bitmap;
  const QImage icon = FileTypeIcon(FileName, false, false);
  if (!icon.isNull() && icon.width() > 0) {
    // Made 24 bits per pixel: the transparent parts become white.
    QImage flat(icon.size(), QImage::Format_RGB32);
    flat.fill(Qt::white);
    // The painter is a temporary, so painting ends with this statement, before flat is read below.
    QPainter(&flat).drawImage(0, 0, icon);
    LoadDibFromBitmapHandle(&bitmap, flat);
  } else {
    bitmap.NewImage(32, 32, ifTrueColor, nullptr, 0, 0);
    bitmap.Fill(0xFFFFFF);
    std::string text = TranslateText("%s file");
    // A translation without "%s" is drawn as it is; otherwise "a.xyz" gives "xyz file".
    if (const size_t at = text.find("%s"); at != std::string::npos) text.replace(at, 2, ExtensionWithoutDot(FileName));
    ModelDrawCenteredText(*bitmap.Canvas(), text, 8, TRect{0, 0, 32, 32});
  }
  Assign(&bitmap);
}

}  // namespace trovisk
