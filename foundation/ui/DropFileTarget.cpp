/*
 * Lets a widget accept local files dragged onto it by filtering its events, without subclassing
 * it. Drag and drop events use the same file test, so the drop is offered only for data that
 * yields at least one path. The object is a child of the widget and is deleted with it.
 */
#include "foundation/ui/DropFileTarget.h"

#include <QDragEnterEvent>
#include <QDragMoveEvent>
#include <QDropEvent>
#include <QMimeData>
#include <QUrl>
#include <QWidget>

namespace trovisk {

TDropFileTarget::TDropFileTarget(QWidget* Target) : QObject(Target), target_(Target) {
  setObjectName("DropFileTarget");
  target_->setAcceptDrops(true);
  target_->installEventFilter(this);
}

std::vector<std::string> TDropFileTarget::DroppedFiles(const QMimeData* Data) {
  std::vector<std::string> files;
  if (!Data || !Data->hasUrls()) return files;
  // Web addresses and other non-local URLs are left out; a mixed drop keeps its local files.
  for (const QUrl& url : Data->urls())
    if (url.isLocalFile() && !url.toLocalFile().isEmpty()) files.push_back(url.toLocalFile().toStdString());
  return files;
}

bool TDropFileTarget::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != target_) return QObject::eventFilter(Watched, Event);
  switch (Event->type()) {
    case QEvent::DragEnter:
    case QEvent::DragMove: {
      auto* drag = static_cast<QDragMoveEvent*>(Event);
      if (DroppedFiles(drag->mimeData()).empty()) {
        drag->ignore();
      } else {
        drag->setDropAction(Qt::CopyAction);
        drag->accept();
      }
      // True stops the event here, so the widget's own drag handlers do not see it.
      return true;
    }
    case QEvent::Drop: {
      auto* drop = static_cast<QDropEvent*>(Event);
      const std::vector<std::string> files = DroppedFiles(drop->mimeData());
      if (files.empty()) {
        drop->ignore();
        return true;
      }
      drop->setDropAction(Qt::CopyAction);
      drop->accept();
      if (OnDrop) OnDrop(files);
      return true;
    }
    default:
      return QObject::eventFilter(Watched, Event);
  }
}

}  // namespace trovisk
