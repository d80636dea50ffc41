#pragma once
// A file drop target on a widget: files dragged from a file manager onto the
// widget (or onto any child that takes no drops itself) are handed to OnDrop
// as local file names, in the order they were dragged. Drags that carry no
// local file are refused, so the pointer shows that nothing would happen.

#include <QObject>

#include <functional>
#include <string>
#include <vector>

class QMimeData;
class QWidget;

namespace trovisk {

class TDropFileTarget : public QObject {
public:
  explicit TDropFileTarget(QWidget* Target);

  QWidget* Target() const { return target_; }
  std::function<void(const std::vector<std::string>& Files)> OnDrop;

  // The local files a drag carries (empty for none).
  static std::vector<std::string> DroppedFiles(const QMimeData* Data);

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QWidget* target_;
};

}  // namespace trovisk
