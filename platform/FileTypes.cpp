/*
 * Answers questions about file types from Qt's MIME database and turns them into names, icons and
 * masks. The lookups treat both an invalid type and the database's catch-all default type as
 * unknown and give an empty string. The icon function draws into a transparent image, taking the
 * theme's icon first and a hand-drawn sheet second.
 */
#include "platform/FileTypes.h"

#include <QGuiApplication>
#include <QIcon>
#include <QImage>
#include <QImageReader>
#include <QMimeDatabase>
#include <QPainter>
#include <QPixmap>

namespace trovisk {

std::string MimeTypeByExtension(const std::string& fileName) {
  QMimeDatabase db;
  QMimeType t = db.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
  if (!t.isValid() || t.isDefault()) return {};
  return t.name().toStdString();
}

std::string MimeTypeByContent(const std::string& fileName) {
  QMimeDatabase db;
  // MatchDefault lets Qt open the file and look at its bytes, unlike the extension match above.
  QMimeType t = db.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchDefault);
  if (!t.isValid() || t.isDefault()) return {};
  return t.name().toStdString();
}

bool MimeTypeInherits(const std::string& mimeType, const std::string& parent) {
  QMimeDatabase db;
  QMimeType t = db.mimeTypeForName(QString::fromStdString(mimeType));
  return t.isValid() && t.inherits(QString::fromStdString(parent));
}

std::string GetClassesRootName(const std::string& Key) {
  if (Key.empty()) return {};
  QMimeDatabase db;
  const QString key = QString::fromStdString(Key);
  // An extension key is made into a file name, ".avi" into "x.avi", because the database matches
  // names and not bare extensions. Key[0] relies on the empty check above.
  const QMimeType t = Key[0] == '.' ? db.mimeTypeForFile("x" + key, QMimeDatabase::MatchExtension)
                                    : db.mimeTypeForName(key);
  if (!t.isValid() || t.isDefault()) return {};
  return t.comment().toStdString();
}

QImage FileTypeIcon(const std::string& fileName, bool small, bool drawnSheet) {
  const int size = small ? 16 : 32;
  QImage image(size, size, QImage::Format_ARGB32_Premultiplied);
  image.fill(Qt::transparent);
  QPainter painter(&image);
  bool drawn = false;
  if (qobject_cast<QGuiApplication*>(QCoreApplication::instance())) {
    QMimeDatabase db;
    QMimeType t = db.mimeTypeForFile(QString::fromStdString(fileName), QMimeDatabase::MatchExtension);
    // The type's own icon is preferred and the generic one is the fallback; with neither in the
    // theme the icon is null and the sheet is considered.
    QIcon icon = QIcon::fromTheme(t.iconName(), QIcon::fromTheme(t.genericIconName()));
    if (!icon.isNull()) {
      painter.drawPixmap(0, 0, icon.pixmap(size, size));
      drawn = true;
    }
  }
  if (!drawn && !drawnSheet) return QImage();
  if (!drawn) {
    // A sheet with a folded corner.
    const int m = size / 8, fold = size / 4;
    // For size 32, m is 4 and fold is 8, which gives the corners (5,4), (20,4), (27,12), (27,27)
    // and (5,27).
    QPolygon sheet;
    sheet << QPoint(m + 1, m) << QPoint(size - m - fold, m) << QPoint(size - m - 1, m + fold)
          << QPoint(size - m - 1, size - m - 1) << QPoint(m + 1, size - m - 1);
    painter.setPen(QColor(90, 90, 90));
    painter.setBrush(Qt::white);
    painter.drawPolygon(sheet);
    painter.drawLine(size - m - fold, m, size - m - fold, m + fold);
    painter.drawLine(size - m - fold, m + fold, size - m - 1, m + fold);
  }
  return image;
}

std::string QtGraphicFileMask() {
  std::string mask;
  for (const QByteArray& format : QImageReader::supportedImageFormats()) {
    if (!mask.empty()) mask += ';';
    mask += "*." + format.toLower().toStdString();
  }
  return mask;
}

}  // namespace trovisk
