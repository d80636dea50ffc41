// Menu columns of the caption values popup. A menu breaks into columns only
// where the screen ends; the popup's menus break at every 40th item instead.
// A menu with such breaks hands its items to one widget that stands in their
// place, that draws them as the style draws menu items, column by column,
// with a vertical bar between the columns, and acts on them as the menu
// would: hover selects, a click or Return runs the item (after closing the
// menus), an item with a submenu opens it, the arrow keys move.

#include <QApplication>
#include <QKeyEvent>
#include <QMouseEvent>
#include <QPainter>
#include <QStyle>
#include <QStyleOptionMenuItem>
#include <QWidgetAction>

#include "ui/uCaptionPopup.h"

namespace trovisk {

namespace {

// ColumnView finds the column view by this object name and casts the match to QWidgetAction
// without a check, so an ordinary menu item must not carry the name.
constexpr const char* kColumnsName = "MenuColumns";
constexpr int kBarWidth = 7;

// columns_ and rects_ run in parallel: rects_[c][r] is the place of columns_[c][r] in widget
// coordinates. column_ and row_ name the chosen item, with -1 for both when nothing is chosen.
class TMenuColumns : public QWidget {
public:
  TMenuColumns(QMenu* Menu, std::vector<std::vector<QAction*>> Columns)
      : QWidget(nullptr), menu_(Menu), columns_(std::move(Columns)) {
    setObjectName(kColumnsName);
    setMouseTracking(true);
    setFocusPolicy(Qt::StrongFocus);
    setFont(Menu->font());
    // Measuring uses font(), so the menu's font has to be set before this call.
    Arrange();
  }

  const std::vector<std::vector<QAction*>>& Columns() const { return columns_; }
  QSize sizeHint() const override { return size_; }
  QSize minimumSizeHint() const override { return size_; }

protected:
  void paintEvent(QPaintEvent*) override {
    QPainter painter(this);
    for (size_t c = 0; c < columns_.size(); ++c) {
      for (size_t r = 0; r < columns_[c].size(); ++r) {
        const bool selected = static_cast<int>(c) == column_ && static_cast<int>(r) == row_;
        QStyleOptionMenuItem option = Option(columns_[c][r], rects_[c][r], selected);
        style()->drawControl(QStyle::CE_MenuItem, &option, &painter, menu_);
      }
      if (c + 1 < columns_.size()) {
        // The bar lies in the gap before the next column. With a gap of 7 and the next column at
        // 127, x is 127 - 3 - 1 = 123, the middle of the pixels 120 to 126; the light line follows
        // at 124.
        const int x = rects_[c + 1].empty() ? 0 : rects_[c + 1].front().left() - kBarWidth / 2 - 1;
        painter.setPen(palette().color(QPalette::Mid));
        painter.drawLine(x, 0, x, height() - 1);
        painter.setPen(palette().color(QPalette::Light));
        painter.drawLine(x + 1, 0, x + 1, height() - 1);
      }
    }
  }

  // Each showing starts without a chosen item.
  void showEvent(QShowEvent*) override { column_ = row_ = -1; }
  void mouseMoveEvent(QMouseEvent* Event) override { Select(At(Event->position().toPoint())); }
  void leaveEvent(QEvent*) override { Select({-1, -1}); }
  void mouseReleaseEvent(QMouseEvent* Event) override {
    if (Event->button() != Qt::LeftButton) return;
    const auto [c, r] = At(Event->position().toPoint());
    if (c >= 0) Run(c, r);
  }

  void keyPressEvent(QKeyEvent* Event) override {
    // With nothing chosen both indices count as 0 here, and the Up and Down cases then choose row
    // 0 instead of moving away from it.
    int c = std::max(column_, 0), r = std::max(row_, 0);
    switch (Event->key()) {
      case Qt::Key_Up: r = row_ < 0 ? 0 : r - 1; break;
      case Qt::Key_Down: r = row_ < 0 ? 0 : r + 1; break;
      case Qt::Key_Left: --c; break;
      case Qt::Key_Right: ++c; break;
      case Qt::Key_Return:
      case Qt::Key_Enter:
        if (column_ >= 0) Run(column_, row_);
        return;
      default: QWidget::keyPressEvent(Event); return;
    }
    if (columns_.empty()) return;
    c = std::clamp(c, 0, static_cast<int>(columns_.size()) - 1);
    // Columns differ in length: moving right from row 39 into a column of 5 items lands on row 4.
    // MenuColumns makes a column together with its first item, so the upper bound stays at 0 or
    // more.
    r = std::clamp(r, 0, static_cast<int>(columns_[c].size()) - 1);
    Select({c, r});
  }

private:
  QStyleOptionMenuItem Option(QAction* Item, const QRect& Rect, bool Selected) const {
    QStyleOptionMenuItem option;
    option.initFrom(menu_);
    option.font = font();
    option.fontMetrics = QFontMetrics(font());
    option.text = Item->text();
    option.menuItemType = Item->isSeparator() ? QStyleOptionMenuItem::Separator
                          : Item->menu()      ? QStyleOptionMenuItem::SubMenu
                                              : QStyleOptionMenuItem::Normal;
    option.checkType = QStyleOptionMenuItem::NotCheckable;
    option.maxIconWidth = 0;
    option.reservedShortcutWidth = 0;
    option.rect = Rect;
    option.menuRect = rect();
    // initFrom has filled in the menu's own state; it is dropped so that a row shows its own
    // enabled and selected state. A separator can be reached with the arrow keys but is not drawn
    // as selected.
    option.state = QStyle::State_None;
    if (Item->isEnabled()) option.state |= QStyle::State_Enabled;
    if (Selected && !Item->isSeparator()) option.state |= QStyle::State_Selected;
    return option;
  }

  // Two passes per column: the first measures the items and finds the widest, the second stacks
  // them at that common width, so a click beside a short text still hits its row. Columns 120 and
  // 80 wide start at 0 and 127 and give a total width of 207.
  void Arrange() {
    const QFontMetrics metrics(font());
    int x = 0, height = 0;
    rects_.assign(columns_.size(), {});
    for (size_t c = 0; c < columns_.size(); ++c) {
      std::vector<QSize> sizes;
      int width = 0;
      for (QAction* item : columns_[c]) {
        QStyleOptionMenuItem option = Option(item, QRect(), false);
        QString text = item->text();
        // The mnemonic mark is not drawn as a character, so it must not add to the width.
        text.remove('&');
        const QSize content(metrics.horizontalAdvance(text), item->isSeparator() ? 0 : metrics.height());
        const QSize size = style()->sizeFromContents(QStyle::CT_MenuItem, &option, content, menu_);
        sizes.push_back(size);
        width = std::max(width, size.width());
      }
      int y = 0;
      for (const QSize& size : sizes) {
        rects_[c].emplace_back(x, y, width, size.height());
        y += size.height();
      }
      height = std::max(height, y);
      x += width + kBarWidth;
    }
    // The loop adds a bar after the last column too; it is taken off again here. Without columns x
    // is 0, and the maximum keeps the width from becoming -7.
    size_ = QSize(std::max(0, x - kBarWidth), height);
    setFixedSize(size_);
  }

  std::pair<int, int> At(const QPoint& Point) const {
    for (size_t c = 0; c < rects_.size(); ++c)
      for (size_t r = 0; r < rects_[c].size(); ++r)
        if (rects_[c][r].contains(Point)) return {static_cast<int>(c), static_cast<int>(r)};
    return {-1, -1};
  }

  void Select(std::pair<int, int> At) {
    if (At.first == column_ && At.second == row_) return;
    column_ = At.first;
    row_ = At.second;
    update();
  }

  // Both indices must be valid: the callers pass what At found or the chosen item. Separators and
  // disabled items do nothing.
  void Run(int Column, int Row) {
    QAction* item = columns_[static_cast<size_t>(Column)][static_cast<size_t>(Row)];
    if (item->isSeparator() || !item->isEnabled()) return;
    if (QMenu* sub = item->menu()) {
      // A submenu opens at the item's top right corner while the open menus stay as they are.
      sub->popup(mapToGlobal(rects_[static_cast<size_t>(Column)][static_cast<size_t>(Row)].topRight()));
      return;
    }
    // As a menu does: every open menu closes before the item acts.
    for (int guard = 0; guard < 32 && QApplication::activePopupWidget(); ++guard)
      QApplication::activePopupWidget()->close();
    menu_->hide();
    // The action runs last, when the popups are gone, so that a dialog opened by its handler does
    // not compete with an open menu.
    item->trigger();
  }

  QMenu* menu_;
  std::vector<std::vector<QAction*>> columns_;
  std::vector<std::vector<QRect>> rects_;
  QSize size_;
  int column_ = -1, row_ = -1;
};

// The column view of a menu arranged in columns, else null.
const TMenuColumns* ColumnView(const QMenu* Menu) {
  if (!Menu) return nullptr;
  for (QAction* item : Menu->actions())
    if (item->objectName() == kColumnsName)
      return dynamic_cast<const TMenuColumns*>(static_cast<QWidgetAction*>(item)->defaultWidget());
  return nullptr;
}

}  // namespace

// Gives the same items in the same order before and after ArrangeColumns, so callers need not know
// which form the menu has.
QList<QAction*> TCaptionValuesPopup::Items(const QMenu* Menu) {
  if (!Menu) return {};
  const TMenuColumns* view = ColumnView(Menu);
  if (!view) return Menu->actions();
  QList<QAction*> items;
  for (const auto& column : view->Columns())
    for (QAction* item : column) items << item;
  return items;
}

std::vector<std::vector<QAction*>> TCaptionValuesPopup::MenuColumns(const QMenu* Menu) {
  std::vector<std::vector<QAction*>> columns;
  for (QAction* item : Items(Menu)) {
    // The first item opens a column even without a break. A menu of 95 items with breaks at the
    // 40th and 80th gives columns of 39, 40 and 16.
    if (columns.empty() || StartsColumn(item)) columns.emplace_back();
    columns.back().push_back(item);
  }
  return columns;
}

void TCaptionValuesPopup::ArrangeColumns(QMenu* Menu) {
  // A menu that already has its view is left alone, so a second call does no harm.
  if (!Menu || ColumnView(Menu)) return;
  // Submenus come first, while the items are still in the menu's own list; afterwards that list
  // may hold just the view.
  for (QAction* item : Menu->actions())
    if (QMenu* sub = item->menu()) ArrangeColumns(sub);
  std::vector<std::vector<QAction*>> columns = MenuColumns(Menu);
  if (columns.size() < 2) return;
  // The items leave the menu's own list (they stay its children) and the
  // view shows and runs them.
  for (const auto& column : columns)
    for (QAction* item : column) Menu->removeAction(item);
  auto* view = new QWidgetAction(Menu);
  view->setObjectName(kColumnsName);
  // The QWidgetAction takes ownership of the view, and the menu owns the action as its parent. The
  // columns are moved away here, so the removal loop above has to be finished.
  view->setDefaultWidget(new TMenuColumns(Menu, std::move(columns)));
  Menu->addAction(view);
}

std::vector<int> TCaptionValuesPopup::ShownColumns(const QMenu* Menu) {
  std::vector<int> sizes;
  if (const TMenuColumns* view = ColumnView(Menu))
    for (const auto& column : view->Columns()) sizes.push_back(static_cast<int>(column.size()));
  return sizes;
}

}  // namespace trovisk
