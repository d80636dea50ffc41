/*
 * Keeps a list of file names, newest first, and mirrors it into numbered menu entries. Loaded
 * reads the names from the store and BeforeDestruction writes them back; in between, AddFile
 * reorders the list and Click passes an entry's name to ClickHandler. A new count or style goes
 * through Rebuild, which resizes the entries, and then UpdateEntries, which refills their
 * captions.
 */
#include "objectmodel/PreLoadedMenu.h"

#include <algorithm>

#include "foundation/omPublic.h"

namespace trovisk {

TROVISK_PUBLISHED(TPreLoadedMenu,
  Published("AantalItems", &TPreLoadedMenu::GetAantalItems, &TPreLoadedMenu::SetAantalItems),
  Published("MenuStyle", &TPreLoadedMenu::GetMenuStyle, &TPreLoadedMenu::SetMenuStyle))

TPreLoadedMenu::TPreLoadedMenu(TComponent* Owner) : TComponent(Owner) {
  fileNames_.resize(static_cast<size_t>(AantalItems_));
  entries_.resize(static_cast<size_t>(AantalItems_));
}

TPreLoadedMenu::~TPreLoadedMenu() {
  // Moved out first, so that a callback calling RemoveFreeNotification cannot disturb the loop.
  auto gone = std::move(freeNotifications_);
  for (auto& [key, notify] : gone) notify();
}

void TPreLoadedMenu::AddFreeNotification(const void* Key, std::function<void()> Gone) {
  // Keeps one callback per key: registering a key again replaces the earlier one.
  RemoveFreeNotification(Key);
  freeNotifications_.emplace_back(Key, std::move(Gone));
}

void TPreLoadedMenu::RemoveFreeNotification(const void* Key) {
  std::erase_if(freeNotifications_, [Key](const auto& n) { return n.first == Key; });
}

void TPreLoadedMenu::Loaded() {
  TComponent::Loaded();
  for (int i = 0; i < AantalItems_; ++i) {
    Variant v = ReadStoreValue("", SettingName(i), Variant(std::string()));
    fileNames_[static_cast<size_t>(i)] = v.IsString() ? v.AsString() : std::string();
  }
  loaded_ = true;
  Rebuild();
  UpdateEntries();
}

void TPreLoadedMenu::BeforeDestruction() {
  // A list that was never read holds nothing of the user's: it must not
  // overwrite the stored one.
  if (loaded_)
    for (int i = 0; i < AantalItems_; ++i)
      WriteStoreValue("", SettingName(i), Variant(fileNames_[static_cast<size_t>(i)]));
  TComponent::BeforeDestruction();
}

void TPreLoadedMenu::AddFile(const std::string& Name) {
  if (Name.empty() || fileNames_.empty() || fileNames_.front() == Name) return;
  auto older = std::find(fileNames_.begin() + 1, fileNames_.end(), Name);
  if (older == fileNames_.end()) older = fileNames_.end() - 1;  // the last one drops out
  // Brings the chosen slot to the front and shifts those before it down by one. From a, b, c,
  // adding c gives c, a, b; adding d gives d, a, b.
  std::rotate(fileNames_.begin(), older, older + 1);
  fileNames_.front() = Name;
  UpdateEntries();
}

int TPreLoadedMenu::FindItem(const std::string& Name) const {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string& c = entries_[i].Caption;
    // The name starts after the first space, so its own spaces survive: "&2 my file.txt" matches
    // "my file.txt".
    size_t space = c.find(' ');
    if (space != std::string::npos && c.compare(space + 1, std::string::npos, Name) == 0) return static_cast<int>(i);
  }
  return -1;
}

void TPreLoadedMenu::Click(int Index) {
  if (Index < 0 || Index >= static_cast<int>(entries_.size())) return;
  const std::string& c = entries_[static_cast<size_t>(Index)].Caption;
  size_t space = c.find(' ');
  LastFile = space == std::string::npos ? std::string() : c.substr(space + 1);
  if (ClickHandler) ClickHandler(LastFile);
}

void TPreLoadedMenu::UpdateEntries() {
  for (size_t i = 0; i < entries_.size(); ++i) {
    const std::string& name = i < fileNames_.size() ? fileNames_[i] : std::string();
    entries_[i].Caption = "&" + std::to_string(i + 1) + " " + name;
    // Empty slots keep their entry but hide it, so positions in both lists stay aligned.
    entries_[i].Visible = !name.empty();
  }
  EntriesUpdated();
}

void TPreLoadedMenu::SetAantalItems(int Value) {
  Value = std::max(Value, 0);
  AantalItems_ = Value;
  // Shrinking drops names from the end; growing appends empty slots.
  fileNames_.resize(static_cast<size_t>(Value));
  Rebuild();
  UpdateEntries();
}

void TPreLoadedMenu::SetMenuStyle(TMenuStyle Value) {
  if (MenuStyle_ == Value) return;
  MenuStyle_ = Value;
  Rebuild();
  UpdateEntries();
}

void TPreLoadedMenu::Rebuild() {
  entries_.resize(static_cast<size_t>(AantalItems_));
  EntriesRebuilt();
}

}  // namespace trovisk
