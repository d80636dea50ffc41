#pragma once
// A list editor for the elements of an array parameter (sequence, bag or
// alternatives): add, edit, delete, refresh, select all, and reordering by
// dragging a row onto another (not for sequences). Rows refer to the
// elements of the array's ArrayContent and show its order.

#include <QWidget>

#include <functional>

class QAction;
class QToolBar;
class QTreeWidget;
class QTreeWidgetItem;

namespace trovisk {

class TMacroParam;
class TdlgMacroParamEdit;

class TfraMacroParamArrayEditor : public QWidget {
public:
  explicit TfraMacroParamArrayEditor(QWidget* Parent = nullptr);

  QTreeWidget* lvParam;
  QToolBar* ToolBar;
  QAction* actAdd;
  QAction* actEdit;
  QAction* actDelete;
  QAction* actRefresh;
  QAction* actSelectAll;

  TMacroParam* Param = nullptr;         // the array, not owned
  TMacroParam* ExcludeParam = nullptr;  // an element not listed (by identity), not owned
  std::function<void(TfraMacroParamArrayEditor* Sender, TMacroParam* Param)> OnChanged;
  std::function<void(TfraMacroParamArrayEditor* Sender, TMacroParam* Param)> OnBeforeChange;

  void RefreshList(TMacroParam* Select);
  TMacroParam* GetCurrentElement() const;
  // Edits a copy of Element in the value editor; true, with the copy taken
  // over, on OK.
  bool EditElement(TMacroParam* Element);
  TMacroParam* ElementOf(const QTreeWidgetItem* Row) const;

  void actAddExecute();
  void actEditExecute();
  void actDeleteExecute();
  void actRefreshExecute();
  void actSelectAllExecute();
  void lvParamDblClick();
  // The first selected row dropped onto Target.
  bool lvParamDragOver(const QTreeWidgetItem* Target) const;
  void lvParamDragDrop(QTreeWidgetItem* Target);
  bool Dragging() const { return dragging_; }
  // Ends a drag of the list without dropping.
  void EndDrag();

  // Places the value editor of EditElement before it is shown.
  void PlaceDialog(QWidget* Dialog) const;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  QTreeWidgetItem* NewRow(TMacroParam* Element) const;
  QTreeWidgetItem* FirstSelectedRow() const;
  bool IsListed(const TMacroParam* Element) const;
  QPoint pressPos_;
  bool armed_ = false;
  bool dragging_ = false;
};

}  // namespace trovisk
