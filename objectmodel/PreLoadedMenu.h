#pragma once
// The recent-files list of a document window: a fixed number of entries,
// "&1 <file>", "&2 <file>" ..., kept in the settings store between runs
// ("Loaded0" ... in the store's own key). The entries themselves are shown by
// objectmodel/ui (a menu or an action bar); this part holds the names, the
// captions and what a click does, so it works without any window.

#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "objectmodel/OM.h"

namespace trovisk {

enum TMenuStyle { msNormalMenu, msActionMenu };
TROVISK_ENUM(TMenuStyle, "msNormalMenu", "msActionMenu")

// Called with the file name of the clicked entry.
using TPreLoadedClickHandler = std::function<void(const std::string& FileName)>;

class TPreLoadedMenu : public TComponent {
  TROVISK_CLASS(TPreLoadedMenu, TComponent)
public:
  struct TEntry {
    std::string Caption;
    bool Visible = false;
  };

  explicit TPreLoadedMenu(TComponent* Owner = nullptr);
  ~TPreLoadedMenu() override;

  // The form has been set up: read the names from the settings store, build
  // the entries and show them.
  void Loaded() override;
  // Writes the names back to the settings store.
  void BeforeDestruction() override;

  // Puts Name at the top, the others one place down; an older entry of the
  // same name is taken out, so no file is listed twice.
  virtual void AddFile(const std::string& Name);
  // The entry whose caption after its first space is Name; -1 when none.
  virtual int FindItem(const std::string& Name) const;
  // What clicking entry Index does: LastFile becomes its file name, which
  // then goes to ClickHandler.
  virtual void Click(int Index);
  // Captions and visibility from the file names, then shown.
  virtual void UpdateEntries();

  int GetAantalItems() const { return AantalItems_; }
  // Resizes the lists (the first names stay) and rebuilds.
  void SetAantalItems(int Value);
  TMenuStyle GetMenuStyle() const { return MenuStyle_; }
  void SetMenuStyle(TMenuStyle Value);

  const std::vector<TEntry>& Entries() const { return entries_; }
  const std::vector<std::string>& FileNames() const { return fileNames_; }
  // The settings value of entry Index.
  static std::string SettingName(int Index) { return "Loaded" + std::to_string(Index); }

  // Who refers to the list hears when it goes (Key names the registration).
  void AddFreeNotification(const void* Key, std::function<void()> Gone);
  void RemoveFreeNotification(const void* Key);

  TPreLoadedClickHandler ClickHandler;
  std::string LastFile;

protected:
  // Adds missing entries at the end and removes surplus ones from it.
  virtual void Rebuild();
  // Hooks of the window side: the entry list changed its length, or the
  // captions and visibility changed.
  virtual void EntriesRebuilt() {}
  virtual void EntriesUpdated() {}

private:
  int AantalItems_ = 5;
  TMenuStyle MenuStyle_ = msNormalMenu;
  bool loaded_ = false;
  std::vector<TEntry> entries_;
  std::vector<std::string> fileNames_;
  std::vector<std::pair<const void*, std::function<void()>>> freeNotifications_;
};

}  // namespace trovisk
