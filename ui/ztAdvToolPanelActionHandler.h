#pragma once
// Tool-panel sections built from a list of actions: one section per action
// category (the action's "Category" property), in name order, after the
// sections the panel already has; one item per visible action with the
// action's caption, hint (its shortcut appended), icon and enabled state.
// The items follow the actions' hints, enabled states and visibility from
// then on, and a click on an item triggers its action. The sections are
// built once.

#include <QPointer>
#include <QString>

#include <vector>

#include "objectmodel/XOM.h"

class QAction;

namespace trovisk {

class TAdvToolPanel;

// The dynamic property of a QAction that names its category.
inline constexpr const char* kActionCategoryProperty = "Category";

// One action's entry; its Name is the item's caption.
class TPanelItem : public TXOMObject {
  TROVISK_CLASS(TPanelItem, TXOMObject)
public:
  // Not stored; none after construction, and none again once the action is gone.
  QPointer<QAction> Action;
};

class TPanelItems : public TXOMClassOf<TPanelItem> {
  TROVISK_CLASS(TPanelItems, TXOMClassOf<TPanelItem>)
public:
  using TXOMClassOf::TXOMClassOf;
};

// One category; its Name is the category text.
class TCatPanel : public TXOMObject {
  TROVISK_CLASS(TCatPanel, TXOMObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TOwned<TPanelItems> PanelItems;
};

class TCatPanels : public TXOMClassOf<TCatPanel> {
  TROVISK_CLASS(TCatPanels, TXOMClassOf<TCatPanel>)
public:
  using TXOMClassOf::TXOMClassOf;
};

class TAdvToolPanelActionHandler {
public:
  TAdvToolPanelActionHandler();
  ~TAdvToolPanelActionHandler();
  TAdvToolPanelActionHandler(const TAdvToolPanelActionHandler&) = delete;
  TAdvToolPanelActionHandler& operator=(const TAdvToolPanelActionHandler&) = delete;

  // The panel whose sections are built; its item clicks come here from now
  // on (a panel given up before loses them).
  TAdvToolPanel* ToolPanel() const { return toolPanel_; }
  void SetToolPanel(TAdvToolPanel* Value);
  // The actions shown (the list itself, not a copy).
  const std::vector<QAction*>* ActionList = nullptr;
  // Actions without a category are shown, under a section with an empty
  // caption; read when the sections are built.
  bool ShowEmptyCategory = true;
  // The expanded state and node style of each new section.
  bool SectionsExpanded = false;
  bool NodeTyped = true;

  // Builds the sections once (nothing without a panel or an action list).
  void BuildSections();
  // Brings the items' hints, enabled states and captions up to date; builds first when needed.
  void UpdateItems();
  // The panel's item click: triggers the item's action; a click in a section
  // before the built ones does nothing.
  void ItemClick(TAdvToolPanel* Sender, int SectionIndex, int ItemIndex);
  // The hint the action was given, followed by " (" shortcut ")" when it has
  // a shortcut and the hint does not already end with ")".
  static QString GetActionHint(const QAction* Action);
  // Fills Categories from ActionList, sorted by name.
  void CollectActionCategories();

  // The tool tip set on Action: empty when none was (QAction::toolTip then
  // gives the caption without its marks instead, so a tool tip set to just
  // that text counts as none).
  static QString ActionHint(const QAction* Action);
  static QString ActionCategory(const QAction* Action);

  TCatPanels* Categories() const { return categories_.get(); }
  bool Built() const { return built_; }
  // The number of sections the panel had before the build.
  int FirstSectionIndex() const { return firstSectionIndex_; }

private:
  TCatPanel* FindCategory(const QString& Name) const;
  QPointer<TAdvToolPanel> toolPanel_;
  TOwned<TCatPanels> categories_;
  bool built_ = false;
  int firstSectionIndex_ = 0;
};

}  // namespace trovisk
