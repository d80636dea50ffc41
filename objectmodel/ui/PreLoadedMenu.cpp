/*
 * Shows the entries of the base class as actions on one host widget, a menu or an action client
 * depending on the menu style. EntriesRebuilt matches the number of actions to the entries, and
 * EntriesUpdated copies captions and visibility onto them by position.
 */
#include "objectmodel/ui/PreLoadedMenu.h"

#include <QAction>
#include <QMenu>
#include <QWidget>

namespace trovisk {

TROVISK_PUBLISHED(TQtPreLoadedMenu)

TQtPreLoadedMenu::TQtPreLoadedMenu(TComponent* Owner) : TPreLoadedMenu(Owner) {}

TQtPreLoadedMenu::~TQtPreLoadedMenu() { RemoveActions(); }

void TQtPreLoadedMenu::SetENumMenu(QMenu* Menu) {
  RemoveActions();
  menu_ = Menu;
  if (GetMenuStyle() != msNormalMenu)
    SetMenuStyle(msNormalMenu);  // rebuilds
  else
    EntriesRebuilt();
  UpdateEntries();
}

void TQtPreLoadedMenu::SetENumActionClient(QWidget* Client) {
  RemoveActions();
  client_ = Client;
  if (GetMenuStyle() != msActionMenu)
    SetMenuStyle(msActionMenu);
  else
    EntriesRebuilt();
  UpdateEntries();
}

void TQtPreLoadedMenu::RemoveActions() {
  for (QAction* a : actions_) delete a;  // also leaves every widget it was added to
  actions_.clear();
}

void TQtPreLoadedMenu::EntriesRebuilt() {
  QWidget* host = GetMenuStyle() == msNormalMenu ? static_cast<QWidget*>(menu_.data()) : client_.data();
  if (host != host_) RemoveActions();  // the style changed: the entries move
  host_ = host;
  // With no host, or one already destroyed so that its QPointer reads null, the list shrinks to
  // nothing.
  const size_t want = host ? Entries().size() : 0;
  while (actions_.size() > want) {
    delete actions_.back();
    actions_.pop_back();
  }
  while (actions_.size() < want) {
    const int index = static_cast<int>(actions_.size());
    // Unparented: the list owns its actions, whichever of it and the host goes first.
    auto* action = new QAction();
    action->setObjectName(QString("PreLoaded%1").arg(index));
    // The captured index stays right because single actions are added and removed only at the end
    // of the list.
    QObject::connect(action, &QAction::triggered, [this, index] { Click(index); });
    host->addAction(action);
    actions_.push_back(action);
  }
}

void TQtPreLoadedMenu::EntriesUpdated() {
  const auto& entries = Entries();
  // Without a host there can be entries but no actions, so both lengths bound the loop.
  for (size_t i = 0; i < actions_.size() && i < entries.size(); ++i) {
    actions_[i]->setText(QString::fromStdString(entries[i].Caption));
    actions_[i]->setVisible(entries[i].Visible);
  }
}

}  // namespace trovisk
