#pragma once
// The recent-files list on screen: its entries as items of a menu (after the
// items the menu already has) or as actions of an action bar. Each entry is a
// QAction named "PreLoaded<N>" (N from 0); triggering it opens its file.

#include <QPointer>
#include <vector>

#include "objectmodel/PreLoadedMenu.h"

class QAction;
class QMenu;
class QWidget;

namespace trovisk {

class TQtPreLoadedMenu : public TPreLoadedMenu {
  TROVISK_CLASS(TQtPreLoadedMenu, TPreLoadedMenu)
public:
  explicit TQtPreLoadedMenu(TComponent* Owner = nullptr);
  ~TQtPreLoadedMenu() override;

  QMenu* GetENumMenu() const { return menu_; }
  // Entries become items of Menu; the style becomes msNormalMenu.
  void SetENumMenu(QMenu* Menu);
  QWidget* GetENumActionClient() const { return client_; }
  // Entries become actions of Client (a tool bar, a menu of an action bar);
  // the style becomes msActionMenu.
  void SetENumActionClient(QWidget* Client);
  // The entries' actions in display order.
  const std::vector<QAction*>& Actions() const { return actions_; }

protected:
  void EntriesRebuilt() override;
  void EntriesUpdated() override;

private:
  void RemoveActions();
  QPointer<QMenu> menu_;
  QPointer<QWidget> client_;
  QPointer<QWidget> host_;  // where the actions are
  std::vector<QAction*> actions_;
};

}  // namespace trovisk
