#pragma once
// The caption values popup: a menu that inserts macro texts into an edit
// control (Component): image values, date and time parts, Exif, IPTC, GPS and
// XMP values and conditions, personal data, file-name combinations, text
// functions, user variables, script blocks and the program's name and
// version. The texts are expanded later, when a caption is drawn; "%code"
// blocks stay text (no script runs here: captions travel in shared
// frame-design files).
//
// A value item is a menu item whose status tip (its hint) holds the macro
// text it inserts. Items added by AddItem start a new menu column at the
// 40th, 80th ... item of their parent (property "ColumnBreak"); a menu has
// no column breaks of its own, so a menu holding such items shows them in
// columns of its own drawing, set off by vertical bars (ArrangeColumns).

#include <QMenu>
#include <QPointer>

#include <functional>
#include <span>
#include <string>
#include <vector>

namespace trovisk {

class TCaptionValuesPopup;
using TCaptionPopupEvent = std::function<void(TCaptionValuesPopup* Sender)>;

class TCaptionValuesPopup : public QMenu {
public:
  explicit TCaptionValuesPopup(QWidget* Owner = nullptr);

  // The target's text is cleared before a value is inserted.
  bool ClearOnSelect = false;
  // The control that receives the inserted text.
  QPointer<QWidget> Component;
  TCaptionPopupEvent OnSelecting;
  // After a value was inserted; the value is LastSelectedValue.
  TCaptionPopupEvent OnSelected;
  std::string LastSelectedValue;

  virtual void BuildMenu();
  virtual void InsertText(const std::string& Value);
  virtual void ItemClick(QAction* Sender);
  virtual void UserVariableClick();
  virtual void CustomExifTagClick();
  virtual void ScriptCodeClick();
  virtual void BuildImageMenu(QMenu* Parent);
  virtual void BuildDateTimeMenu(QMenu* Parent);
  virtual void BuildExifMenu(QMenu* Parent);
  virtual void BuildIptcMenu(QMenu* Parent);
  virtual void BuildGpsMenu(QMenu* Parent);
  virtual void BuildXmpMenu(QMenu* Parent);
  virtual void BuildPersonalMenu(QMenu* Parent);
  virtual void BuildCombinationsMenu(QMenu* Parent);
  virtual void BuildFunctionsMenu(QMenu* Parent);

  // A new item of Parent with a unique object name; a non-empty Hint makes it
  // a value item. The 40th, 80th ... item of a parent starts a new column.
  QAction* AddItem(QMenu* Parent, const std::string& Caption, const std::string& Hint);
  QAction* AddSeparator(QMenu* Parent);
  // The submenu of Item (made on first use).
  static QMenu* SubMenuOf(QAction* Item);

  // The macro text a value item inserts (empty for other items).
  static std::string HintOf(const QAction* Item);
  static bool StartsColumn(const QAction* Item);
  // The items of Menu as built (those of a menu shown in columns included).
  static QList<QAction*> Items(const QMenu* Menu);
  // The items of Menu in their columns.
  static std::vector<std::vector<QAction*>> MenuColumns(const QMenu* Menu);
  // Shows the items of Menu (and its submenus) in their columns when any
  // item starts one; the items keep their handlers.
  static void ArrangeColumns(QMenu* Menu);
  // The number of items in each column as drawn; empty when Menu is shown
  // as a plain menu.
  static std::vector<int> ShownColumns(const QMenu* Menu);

private:
  // One row of a fixed submenu: a caption ("-" for a separator) and the text it inserts.
  struct TMenuRow {
    const char* Caption;
    const char* Hint;
  };
  void AddRows(QMenu* Parent, std::span<const TMenuRow> Rows, const std::string& Prefix = {});
  // "If ... Exists", its end, "If Not ... Exists", its end, and a separator.
  void AddConditions(QMenu* Parent, const std::string& Caption, const std::string& Macro);
  QAction* AddHandlerItem(QMenu* Parent, const std::string& Caption, void (TCaptionValuesPopup::*Handler)());
  void AddDateTimeItems(QMenu* Parent, const std::string& Prefix);
  void AddNameList(QMenu* Parent, const std::string& Caption, const std::string& Prefix,
                   std::vector<std::string> Names);
};

// The text of the "Sequence Number Per Date" function: a script block that
// numbers pictures per photo day.
const std::string& SequenceNumberPerDateScript();

}  // namespace trovisk
