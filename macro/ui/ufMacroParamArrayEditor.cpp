/*
 * Shows the elements of an array parameter as rows and changes the array through them. Each row
 * stores the address of its element, which ElementOf reads back for editing, deleting and
 * dropping, so a row must not be used once its element is freed. Changes are reported through
 * OnBeforeChange and OnChanged, for the element touched and for the array, or for the array alone
 * when only the order changes. Adding and editing rebuild the list with RefreshList, while
 * deleting and dropping adjust single rows. Dragging is done in eventFilter: a press arms it, a
 * long enough move starts it and the release drops.
 */
#include "macro/ui/ufMacroParamArrayEditor.h"

#include <QAction>
#include <QApplication>
#include <QGuiApplication>
#include <QHeaderView>
#include <QMouseEvent>
#include <QScreen>
#include <QToolBar>
#include <QTreeWidget>
#include <QVBoxLayout>

#include <memory>

#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/TranslateForm.h"
#include "macro/uMacroParserParams.h"
#include "macro/ui/dialogMacroParamEdit.h"
#include "macro/ui/uMacroParamEditorHandler.h"

namespace trovisk {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }

QAction* NewAction(QWidget* Owner, const char* Name, const char* Caption, const char* Hint,
                   const QList<QKeySequence>& Keys) {
  auto* a = new QAction(QString::fromUtf8(Caption), Owner);
  a->setObjectName(Name);
  if (Hint) {
    a->setToolTip(QString::fromUtf8(Hint));
    a->setStatusTip(QString::fromUtf8(Hint));
  }
  a->setShortcuts(Keys);
  // The keys work while the frame or its list has the focus and reach other controls otherwise.
  a->setShortcutContext(Qt::WidgetWithChildrenShortcut);
  // Adding the action to the frame is what makes its keys work for actions without a toolbar
  // button, such as actSelectAll.
  Owner->addAction(a);
  return a;
}

std::string ValueText(const TMacroParam* P) {
  std::string t;
  P->GetValueText(t);
  return t;
}

}  // namespace

TfraMacroParamArrayEditor::TfraMacroParamArrayEditor(QWidget* Parent) : QWidget(Parent) {
  setObjectName("fraMacroParamArrayEditor");
  resize(467, 181);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);

  lvParam = new QTreeWidget(this);
  lvParam->setObjectName("lvParam");
  lvParam->setRootIsDecorated(false);
  lvParam->setItemsExpandable(false);
  lvParam->setSelectionMode(QAbstractItemView::ExtendedSelection);
  lvParam->setSelectionBehavior(QAbstractItemView::SelectRows);
  lvParam->setEditTriggers(QAbstractItemView::NoEditTriggers);
  lvParam->setAllColumnsShowFocus(true);
  lvParam->setUniformRowHeights(true);
  // A scroll area's mouse events go to its viewport, so a filter on the list itself would miss
  // them.
  lvParam->viewport()->installEventFilter(this);

  ToolBar = new QToolBar(this);
  ToolBar->setObjectName("ToolBar");
  ToolBar->setToolButtonStyle(Qt::ToolButtonTextOnly);
  ToolBar->setIconSize(QSize(16, 16));

  actAdd = NewAction(this, "actAdd", "&Add", "add a new item...", {QKeySequence(Qt::Key_Insert)});
  actEdit = NewAction(this, "actEdit", "&Edit", "edit this item...",
                      {QKeySequence(Qt::Key_Return), QKeySequence(Qt::Key_Enter)});
  actDelete = NewAction(this, "actDelete", "&Delete", "delete the selected item...", {QKeySequence(Qt::Key_Delete)});
  actRefresh = NewAction(this, "actRefresh", "&Refresh", "refresh the list...", {QKeySequence(Qt::Key_F5)});
  actSelectAll = NewAction(this, "actSelectAll", "&Select All", nullptr, {QKeySequence(Qt::CTRL | Qt::Key_A)});
  ToolBar->addAction(actAdd);
  ToolBar->addAction(actEdit);
  ToolBar->addAction(actDelete);
  ToolBar->addSeparator();
  ToolBar->addAction(actRefresh);

  layout->addWidget(ToolBar);
  layout->addWidget(lvParam, 1);

  QObject::connect(actAdd, &QAction::triggered, this, [this] { actAddExecute(); });
  QObject::connect(actEdit, &QAction::triggered, this, [this] { actEditExecute(); });
  QObject::connect(actDelete, &QAction::triggered, this, [this] { actDeleteExecute(); });
  QObject::connect(actRefresh, &QAction::triggered, this, [this] { actRefreshExecute(); });
  QObject::connect(actSelectAll, &QAction::triggered, this, [this] { actSelectAllExecute(); });
  TranslateForm(this);
}

bool TfraMacroParamArrayEditor::IsListed(const TMacroParam* Element) const {
  // By identity: the short identities of parameters may repeat.
  return Element && Element != ExcludeParam;
}

// Builds a row that belongs to no list yet; the caller inserts it. Column 0 shows the element's
// own value and column q + 1 its qualifier q. The headers come from the array's qualifiers, so
// cells and headers match by position, not by name.
QTreeWidgetItem* TfraMacroParamArrayEditor::NewRow(TMacroParam* Element) const {
  auto* row = new QTreeWidgetItem;
  row->setText(0, Q(ValueText(Element)));
  for (int q = 0; q < Element->Qualifiers->Count(); ++q)
    row->setText(q + 1, Q(ValueText(Element->Qualifiers->GetItem(q))));
  // The address travels as an integer in the row's user data. The row does not own the element.
  row->setData(0, Qt::UserRole, QVariant::fromValue(reinterpret_cast<quintptr>(Element)));
  return row;
}

TMacroParam* TfraMacroParamArrayEditor::ElementOf(const QTreeWidgetItem* Row) const {
  if (!Row) return nullptr;
  return reinterpret_cast<TMacroParam*>(Row->data(0, Qt::UserRole).value<quintptr>());
}

// Rebuilds columns and rows from Param. Select is only compared by address: if it is null,
// excluded or not in the array, the list ends up with no row selected by this call.
void TfraMacroParamArrayEditor::RefreshList(TMacroParam* Select) {
  lvParam->setUpdatesEnabled(false);
  lvParam->clear();
  if (!Param) {
    lvParam->setColumnCount(1);
    lvParam->setHeaderLabels({Q(TranslateText("Value"))});
    // Updates were switched off above, so this early way out must switch them on again or the list
    // would stay unpainted.
    lvParam->setUpdatesEnabled(true);
    return;
  }
  // Binds the frame to the array it now shows, so BoundParam on this editor follows a change of
  // Param.
  SetBoundParam(this, Param);
  QStringList headers{Q(TranslateText("Value"))};
  for (int q = 0; q < Param->Qualifiers->Count(); ++q) headers << Q(Param->Qualifiers->GetItem(q)->ParamName);
  lvParam->setColumnCount(static_cast<int>(headers.size()));
  lvParam->setHeaderLabels(headers);
  lvParam->setColumnWidth(0, 200);
  for (int c = 1; c < headers.size(); ++c) lvParam->setColumnWidth(c, 100);
  QTreeWidgetItem* selected = nullptr;
  for (int i = 0; i < Param->ArrayContent->Count(); ++i) {
    TMacroParam* element = Param->ArrayContent->GetItem(i);
    if (!IsListed(element)) continue;
    QTreeWidgetItem* row = NewRow(element);
    lvParam->addTopLevelItem(row);
    if (element == Select) selected = row;
  }
  lvParam->setUpdatesEnabled(true);
  if (selected) {
    lvParam->setCurrentItem(selected);
    selected->setSelected(true);
    lvParam->scrollToItem(selected);
  }
}

TMacroParam* TfraMacroParamArrayEditor::GetCurrentElement() const { return ElementOf(lvParam->currentItem()); }

void TfraMacroParamArrayEditor::PlaceDialog(QWidget* Dialog) const {
  QPoint at = mapToGlobal(pos()) + QPoint(10, 10);
  QScreen* screen = QGuiApplication::screenAt(at);
  // screenAt gives null for a point that lies on no screen.
  if (!screen) screen = QGuiApplication::primaryScreen();
  int x = at.x(), y = at.y();
  const int w = Dialog->width(), h = Dialog->height();
  if (screen) {
    const QRect m = screen->geometry();
    // Left plus width is used because QRect::right() is one less than the true edge. On a screen
    // from 0 to 1920, a dialog 600 wide at x = 1500 would end at 2100, so x becomes 1320.
    if (m.left() + m.width() < x + w) x = m.left() + m.width() - w;
    else if (x < m.left()) x = m.left();
    if (m.top() + m.height() < y + h) y = m.top() + m.height() - h;
    else if (y < m.top()) y = m.top();
  }
  SetFormPosition(Dialog, poDesigned);
  Dialog->setGeometry(x, y, w, h);
}

bool TfraMacroParamArrayEditor::EditElement(TMacroParam* Element) {
  if (!Element) return false;
  // The dialog has no parent, so this pointer alone destroys it on every way out.
  std::unique_ptr<TdlgMacroParamEdit> dialog(
      TTolvaneForm::CreateWithKey<TdlgMacroParamEdit>(nullptr, true, ParamDialogKey(Element)));
  dialog->Param->AssignObject(Element);
  PlaceDialog(dialog.get());
  if (dialog->exec() != QDialog::Accepted) return false;
  // The array is announced before the element, and the reports below come in reverse order, so the
  // element's change lies inside the array's. A cancelled dialog reports nothing.
  if (OnBeforeChange) {
    OnBeforeChange(this, Param);
    OnBeforeChange(this, Element);
  }
  // Copies the values into the existing object, so its address, which rows and callers hold, stays
  // valid. The row still shows the old text until the caller refreshes the list.
  Element->AssignObject(dialog->Param.get());
  if (OnChanged) {
    OnChanged(this, Element);
    OnChanged(this, Param);
  }
  return true;
}

// The new element is in the array before its dialog opens. On OK the list is rebuilt with the
// element selected; on cancel the element is freed, and as it had no row yet, the list needs no
// refresh.
void TfraMacroParamArrayEditor::actAddExecute() {
  if (!Param) return;
  TMacroParam* element = Param->AddArrayElement(Param->ParamContent);
  if (!element) return;
  if (EditElement(element)) {
    RefreshList(element);
    lvParam->setFocus();
  } else {
    element->Free();
  }
}

void TfraMacroParamArrayEditor::actEditExecute() {
  TMacroParam* element = GetCurrentElement();
  if (element && EditElement(element)) RefreshList(element);
}

// The current element is read before RefreshList clears the rows, so the selection survives the
// rebuild.
void TfraMacroParamArrayEditor::actRefreshExecute() { RefreshList(GetCurrentElement()); }

void TfraMacroParamArrayEditor::actSelectAllExecute() { lvParam->selectAll(); }

// The dialog runs its own event loop inside trigger, so the drag state is cleared before and after
// it. Going through the action means that a disabled actEdit also blocks the double click.
void TfraMacroParamArrayEditor::lvParamDblClick() {
  EndDrag();
  actEdit->trigger();
  EndDrag();
}

void TfraMacroParamArrayEditor::actDeleteExecute() {
  // Used only for the check and the count in the question; the loop below deletes these rows, so
  // the pointers must not be followed afterwards.
  const QList<QTreeWidgetItem*> selected = lvParam->selectedItems();
  if (selected.isEmpty() || !Param) return;
  const std::string question = ReplaceAllText(
      TranslateText("Are you sure you want to permanently remove the selected %d items from the list?"), "%d",
      std::to_string(selected.size()));
  if (AskMessageBox(Variant(question), {mbYes, mbNo}, mtConfirmation) != mrYes) return;
  if (OnBeforeChange) OnBeforeChange(this, Param);
  lvParam->setUpdatesEnabled(false);
  // Runs from the last row to the first, because taking a row moves the later ones up. With rows 1
  // and 2 of four selected, removing 2 leaves row 1 where it was.
  for (int i = lvParam->topLevelItemCount() - 1; i >= 0; --i) {
    QTreeWidgetItem* row = lvParam->topLevelItem(i);
    TMacroParam* element = ElementOf(row);
    if (!row->isSelected() || !element) continue;
    if (OnBeforeChange) OnBeforeChange(this, element);
    // Reported while the element still exists, since the handler receives its pointer. Then the
    // row goes, and the element last.
    if (OnChanged) OnChanged(this, element);
    delete lvParam->takeTopLevelItem(i);
    element->Free();
  }
  lvParam->setUpdatesEnabled(true);
  if (OnChanged) OnChanged(this, Param);
}

// The topmost selected row, whichever row was clicked. With several rows selected, a drag moves
// just this one.
QTreeWidgetItem* TfraMacroParamArrayEditor::FirstSelectedRow() const {
  for (int i = 0; i < lvParam->topLevelItemCount(); ++i)
    if (lvParam->topLevelItem(i)->isSelected()) return lvParam->topLevelItem(i);
  return nullptr;
}

bool TfraMacroParamArrayEditor::lvParamDragOver(const QTreeWidgetItem* Target) const {
  const QTreeWidgetItem* source = FirstSelectedRow();
  // Target is null when the mouse is over the empty area below the rows.
  return source && Target && source != Target;
}

void TfraMacroParamArrayEditor::lvParamDragDrop(QTreeWidgetItem* Target) {
  QTreeWidgetItem* source = FirstSelectedRow();
  if (!Param || !source || !Target || source == Target) return;
  TMacroParam* moved = ElementOf(source);
  TMacroParam* onto = ElementOf(Target);
  // An element from another collection is left alone, as its index would say nothing about this
  // array.
  if (!moved || !onto || moved->Collection() != Param->ArrayContent.get()) return;
  // A new order is an edit of the array like any other.
  if (OnBeforeChange) OnBeforeChange(this, Param);
  // Uses the position in ArrayContent, not the row number: an excluded element has a position but
  // no row, so the two can differ.
  moved->SetIndex(onto->Index());
  delete lvParam->takeTopLevelItem(lvParam->indexOfTopLevelItem(source));
  int row = 0;
  // Counts the listed elements before the moved one to find its row. If the order is now B, C, A,
  // D and A was moved, the row is 2; with B excluded it is 1.
  for (int i = 0; i < Param->ArrayContent->Count() && Param->ArrayContent->GetItem(i) != moved; ++i)
    if (IsListed(Param->ArrayContent->GetItem(i))) ++row;
  QTreeWidgetItem* placed = NewRow(moved);
  lvParam->insertTopLevelItem(row, placed);
  lvParam->clearSelection();
  placed->setSelected(true);
  lvParam->setCurrentItem(placed);
  if (OnChanged) OnChanged(this, Param);
}

void TfraMacroParamArrayEditor::EndDrag() {
  armed_ = false;
  // The cursor is changed only while dragging, so it is reset only then.
  if (dragging_) {
    dragging_ = false;
    lvParam->viewport()->unsetCursor();
  }
}

bool TfraMacroParamArrayEditor::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched != lvParam->viewport()) return QWidget::eventFilter(Watched, Event);
  switch (Event->type()) {
    case QEvent::MouseButtonPress: {
      auto* m = static_cast<QMouseEvent*>(Event);
      EndDrag();
      // A sequence does not arm a drag, so its order cannot be changed with the mouse.
      if (m->button() == Qt::LeftButton && Param && Param->ParamType != ptSequence) {
        armed_ = true;
        pressPos_ = m->position().toPoint();
      }
      // The press goes on to the list, which selects the row under the mouse; the drag later takes
      // its source from that selection.
      break;
    }
    case QEvent::MouseMove: {
      auto* m = static_cast<QMouseEvent*>(Event);
      // The distance is the sum of both directions. With a start distance of 10, a move from (20,
      // 20) to (26, 25) gives 6 + 5 = 11 and starts the drag, so a slightly shaky click does not.
      if (armed_ && !dragging_ && (m->buttons() & Qt::LeftButton) &&
          (m->position().toPoint() - pressPos_).manhattanLength() >= QApplication::startDragDistance()) {
        dragging_ = true;
        lvParam->viewport()->setCursor(Qt::DragMoveCursor);
      }
      if (dragging_) {
        // Decides only the cursor's shape; the release checks its target again.
        const bool accept = lvParamDragOver(lvParam->itemAt(m->position().toPoint()));
        lvParam->viewport()->setCursor(accept ? Qt::DragMoveCursor : Qt::ForbiddenCursor);
        return true;  // no rubber-band selection while dragging
      }
      break;
    }
    case QEvent::MouseButtonRelease: {
      auto* m = static_cast<QMouseEvent*>(Event);
      if (dragging_ && m->button() == Qt::LeftButton) {
        QTreeWidgetItem* target = lvParam->itemAt(m->position().toPoint());
        // The drag is over before the drop runs, so the change handlers called from there find no
        // drag in progress.
        EndDrag();
        if (lvParamDragOver(target)) lvParamDragDrop(target);
        return true;
      }
      // A release without a drag was a plain click; disarming keeps a later move from starting
      // one.
      armed_ = false;
      break;
    }
    case QEvent::MouseButtonDblClick:
      if (static_cast<QMouseEvent*>(Event)->button() == Qt::LeftButton) {
        lvParamDblClick();
        // Consumed, so the list does not handle the double click as well after the dialog has
        // closed and its rows may have been rebuilt.
        return true;
      }
      break;
    default: break;
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace trovisk
