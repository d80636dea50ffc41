/*
 * Turns a flat list of actions into tool-panel sections in stages: the actions are grouped into
 * category objects, these are sorted, and sections with items are made from them in that same
 * order. Later updates and clicks find their way back by position alone: section
 * firstSectionIndex_ + i stands for category i, and its item j for entry j. The category tree and
 * the panel's earlier sections must therefore keep their order and number once the sections are
 * built.
 */
#include "ui/ztAdvToolPanelActionHandler.h"

#include <QAction>
#include <QKeySequence>

#include "foundation/ui/AdvToolPanel.h"

namespace trovisk {

TROVISK_PUBLISHED(TPanelItem)
TROVISK_PUBLISHED(TPanelItems)
TROVISK_PUBLISHED(TCatPanel,
  Published("PanelItems", &TCatPanel::PanelItems))
TROVISK_PUBLISHED(TCatPanels)

void TCatPanel::AfterConstruction() {
  TXOMObject::AfterConstruction();
  PanelItems = Make<TPanelItems>();
}

void TCatPanel::BeforeDestruction() {
  PanelItems.reset();
  TXOMObject::BeforeDestruction();
}

// ---- the handler ----

TAdvToolPanelActionHandler::TAdvToolPanelActionHandler() : categories_(Make<TCatPanels>()) {}

// The click callback holds a bare this, so it has to come off the panel before the handler goes.
TAdvToolPanelActionHandler::~TAdvToolPanelActionHandler() { SetToolPanel(nullptr); }

void TAdvToolPanelActionHandler::SetToolPanel(TAdvToolPanel* Value) {
  if (toolPanel_ && toolPanel_ != Value) toolPanel_->OnItemClick = nullptr;
  toolPanel_ = Value;
  if (Value)
    Value->OnItemClick = [this](TAdvToolPanel* Sender, int SectionIndex, int ItemIndex) {
      ItemClick(Sender, SectionIndex, ItemIndex);
    };
}

QString TAdvToolPanelActionHandler::ActionCategory(const QAction* Action) {
  return Action->property(kActionCategoryProperty).toString();
}

QString TAdvToolPanelActionHandler::ActionHint(const QAction* Action) {
  // Without a tool tip of its own an action answers what it would show
  // instead; an action holding only the same texts tells that apart.
  QAction plain;
  // Both texts are copied because QAction may derive its default tip from either. For "&Open..."
  // the default is "Open".
  plain.setText(Action->text());
  plain.setIconText(Action->iconText());
  const QString tip = Action->toolTip();
  return tip == plain.toolTip() ? QString() : tip;
}

QString TAdvToolPanelActionHandler::GetActionHint(const QAction* Action) {
  QString hint = ActionHint(Action);
  const QString shortcut = Action->shortcut().toString(QKeySequence::NativeText);
  // "Open file" with Ctrl+O becomes "Open file (Ctrl+O)", while a hint that already ends in a
  // bracket stays as it is. Without a tip of its own the action gets just the bracketed shortcut.
  if (!shortcut.isEmpty() && !hint.endsWith(u')')) hint += " (" + shortcut + ")";
  return hint;
}

TCatPanel* TAdvToolPanelActionHandler::FindCategory(const QString& Name) const {
  for (int i = 0; i < categories_->Count(); ++i) {
    TCatPanel* category = categories_->GetItem(i);
    // Case is ignored, so "File" and "file" share one category, spelled as it was first met.
    if (QString::fromStdString(category->Name).compare(Name, Qt::CaseInsensitive) == 0) return category;
  }
  return nullptr;
}

void TAdvToolPanelActionHandler::CollectActionCategories() {
  categories_->Clear();
  if (!ActionList) return;
  for (QAction* action : *ActionList) {
    if (!action) continue;
    const QString name = ActionCategory(action);
    if (!ShowEmptyCategory && name.trimmed().isEmpty()) continue;
    // An action hidden now gets no entry, so showing it later adds no item. One hidden after the
    // build keeps its item, which only loses its caption.
    if (!action->isVisible()) continue;
    TCatPanel* category = FindCategory(name);
    if (!category) {
      category = categories_->Add();
      category->SetName(name.toStdString());
    }
    TPanelItem* item = category->PanelItems->Add();
    item->SetName(ShownCaption(action->text()).toStdString());
    item->Action = action;
  }
  // Sorting must come before the sections are made, since they take over this order as their
  // index.
  categories_->Sort({"Name"}, stAscending);
}

void TAdvToolPanelActionHandler::BuildSections() {
  if (built_ || !toolPanel_ || !ActionList) return;
  CollectActionCategories();
  {
    // Ends the update in its destructor, so the panel does not stay locked when something in the
    // block throws.
    struct TUpdate {
      TAdvToolPanel* panel;
      explicit TUpdate(TAdvToolPanel* p) : panel(p) { panel->BeginUpdate(); }
      ~TUpdate() { panel->EndUpdate(); }
    } update(toolPanel_);
    // Taken before the first section is added: with 2 sections already there, 3 categories get the
    // indexes 2 to 4.
    firstSectionIndex_ = toolPanel_->SectionCount();
    for (int i = 0; i < categories_->Count(); ++i) {
      const TCatPanel* category = categories_->GetItem(i);
      TAdvToolPanelSection* section = toolPanel_->AddSection(QString::fromStdString(category->Name));
      section->SetNode(NodeTyped);
      for (int j = 0; j < category->PanelItems->Count(); ++j) {
        const TPanelItem* entry = category->PanelItems->GetItem(j);
        TAdvToolPanelSectionItem* item = section->AddItem();
        item->SetCaption(QString::fromStdString(entry->Name));
        if (entry->Action) {
          item->SetHint(GetActionHint(entry->Action));
          item->setIcon(entry->Action->icon());
        }
      }
      section->SetAutoSize(true);
      section->SetExpanded(SectionsExpanded);
      toolPanel_->SetShowHint(true);
    }
  }
  toolPanel_->Realign();
  // Must be set before UpdateItems, which calls back here as long as it is false.
  built_ = true;
  UpdateItems();
}

void TAdvToolPanelActionHandler::UpdateItems() {
  if (!toolPanel_ || !ActionList) return;
  if (!built_) {
    BuildSections();  // which brings the items up to date
    return;
  }
  for (int i = 0; i < categories_->Count(); ++i) {
    const TAdvToolPanelSection* section = toolPanel_->Section(firstSectionIndex_ + i);
    if (!section) continue;
    const TPanelItems* entries = categories_->GetItem(i)->PanelItems.get();
    for (int j = 0; j < entries->Count(); ++j) {
      const QAction* action = entries->GetItem(j)->Action;
      TAdvToolPanelSectionItem* item = section->Item(j);
      if (!action || !item) continue;
      item->SetHint(GetActionHint(action));
      item->setEnabled(action->isEnabled());
      // Shown again, the item reads as it did when built.
      if (!action->isVisible()) item->SetCaption(QString());
      else if (item->Caption().isEmpty()) item->SetCaption(ShownCaption(action->text()));
    }
  }
}

void TAdvToolPanelActionHandler::ItemClick(TAdvToolPanel* /*Sender*/, int SectionIndex, int ItemIndex) {
  // A click that comes before the build is on an older section. Building moves firstSectionIndex_
  // past it, so the range check below drops it.
  if (!built_) BuildSections();
  const int categoryIndex = SectionIndex - firstSectionIndex_;
  if (SectionIndex < firstSectionIndex_ || categoryIndex >= categories_->Count()) return;
  const TPanelItems* entries = categories_->GetItem(categoryIndex)->PanelItems.get();
  if (ItemIndex < 0 || ItemIndex >= entries->Count()) return;
  if (QAction* action = entries->GetItem(ItemIndex)->Action) action->trigger();
}

}  // namespace trovisk
