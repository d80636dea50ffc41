/*
 * Keeps named byte streams in a list ordered by recency, with an index from case-folded name to
 * items beside it. Put looks the name up, adds an item when there is none, moves it to index 0 and
 * frees items from the back; Get copies the bytes out. List and index must change together, so an
 * item enters through Insert and leaves through Remove, which its destructor calls. Methods call
 * one another while holding the lock, so it has to be re-entrant. A look-up frees an expired item,
 * so a pointer kept from an earlier call may dangle.
 */
#include "foundation/uCache.h"

#include <algorithm>
#include <ctime>
#include <limits>
#include <stdexcept>

#include "foundation/Round.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"

namespace trovisk {

using Guard = std::lock_guard<std::recursive_mutex>;

// The 64-bit sum is cut to its low 32 bits, so 4294967296 ms reads as 0; compare readings by their
// difference.
uint32_t GetTickCount32() {
  std::timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// ---- TCacheItem ----

TCacheItem::TCacheItem() {
  Touch();
  TTLms = 0;
}

// Deleting an item takes it out of its cache, so the list keeps no pointer to it. ResourceName_
// still exists here, and Remove needs it to find the index bucket.
TCacheItem::~TCacheItem() {
  if (cache_) cache_->Remove(this);
}

void TCacheItem::Touch() { CreatedStamp = GetTickCount32(); }

bool TCacheItem::IsExpired() const {
  if (TTLms <= 0) return false;
  // Elapsed time modulo 2^32, so the wrap of the tick count after 49 days
  // neither expires everything nor keeps items for ever.
  const uint32_t elapsed = GetTickCount32() - CreatedStamp;
  // With a stamp of 4294967290 and a count of 10 now, elapsed is 16. An item with a TTLms of 1000
  // still lives at 1000 ms and has expired at 1001.
  return elapsed > static_cast<uint32_t>(TTLms);
}

void TCacheItem::SetResourceName(const std::string& Value) {
  if (!cache_) {
    ResourceName_ = Value;
    return;
  }
  Guard guard(cache_->lock_);
  // The bucket is found by the current name, so the item must leave the index before ResourceName_
  // changes; otherwise its pointer would stay behind under the old name.
  cache_->IndexRemove(this);
  ResourceName_ = Value;
  cache_->IndexAdd(this);
}

int32_t TCacheItem::GetStreamSize() const {
  return static_cast<int32_t>(std::min<size_t>(Data.size(), std::numeric_limits<int32_t>::max()));
}

int TCacheItem::Index() const {
  if (!cache_) return -1;
  Guard guard(cache_->lock_);
  auto& items = cache_->items_;
  auto it = std::find(items.begin(), items.end(), this);
  return it == items.end() ? -1 : static_cast<int>(it - items.begin());
}

void TCacheItem::SetIndex(int NewIndex) {
  if (!cache_) return;
  Guard guard(cache_->lock_);
  auto& items = cache_->items_;
  const int cur = Index();
  if (cur < 0 || items.empty()) return;
  NewIndex = std::clamp(NewIndex, 0, static_cast<int>(items.size()) - 1);
  if (NewIndex == cur) return;
  auto from = items.begin() + cur;
  auto to = items.begin() + NewIndex;
  // Only the stretch between the two places shifts, by one: in A B C D, moving index 2 to 0 gives
  // C A B D, and moving 0 to 2 gives B C A D.
  if (NewIndex < cur)
    std::rotate(to, from, from + 1);
  else
    std::rotate(from, from + 1, to + 1);
}

void TCacheItem::Free() { delete this; }

// ---- TCache ----

TCache::TCache(std::string Name_, TItemFactory ItemFactory)
    : Name(std::move(Name_)), MemoryLimit(GetTotalPhysicalMemory()), factory_(std::move(ItemFactory)) {}

TCache::~TCache() { Clear(); }

int TCache::Count() const {
  Guard guard(lock_);
  return static_cast<int>(items_.size());
}

TCacheItem* TCache::GetItem(int Index) const {
  Guard guard(lock_);
  if (Index < 0 || Index >= static_cast<int>(items_.size()))
    throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  return items_[static_cast<size_t>(Index)];
}

// The cache keeps its own object and copies the values into it; the name goes through
// SetResourceName so that the index follows. A null Item returns before Index is checked.
void TCache::SetItem(int Index, const TCacheItem* Item) {
  if (!Item) return;
  Guard guard(lock_);
  TCacheItem* own = GetItem(Index);
  if (own == Item) return;
  own->SetResourceName(Item->GetResourceName());
  own->Data = Item->Data;
  own->CreatedAt = Item->CreatedAt;
  own->CreatedStamp = Item->CreatedStamp;
  own->TTLms = Item->TTLms;
}

void TCache::Insert(TCacheItem* Item, int Index) {
  Guard guard(lock_);
  Index = std::clamp(Index, 0, static_cast<int>(items_.size()));
  items_.insert(items_.begin() + Index, Item);
  Item->cache_ = this;
  IndexAdd(Item);
}

// Does not delete the item. Clearing cache_ makes it a free item, whose destructor no longer calls
// back here.
void TCache::Remove(TCacheItem* Item) {
  Guard guard(lock_);
  IndexRemove(Item);
  auto it = std::find(items_.begin(), items_.end(), Item);
  if (it != items_.end()) items_.erase(it);
  Item->cache_ = nullptr;
}

void TCache::IndexAdd(TCacheItem* Item) {
  auto& list = byName_[FoldCase(Item->GetResourceName())];
  if (std::find(list.begin(), list.end(), Item) == list.end()) list.push_back(Item);
}

void TCache::IndexRemove(TCacheItem* Item) {
  auto bucket = byName_.find(FoldCase(Item->GetResourceName()));
  if (bucket == byName_.end()) return;
  auto& list = bucket->second;
  list.erase(std::remove(list.begin(), list.end(), Item), list.end());
  // Dropping an emptied bucket keeps names no longer in use from piling up in the map.
  if (list.empty()) byName_.erase(bucket);
}

TCacheItem* TCache::AddItem() {
  TCacheItem* item = factory_ ? factory_() : new TCacheItem;
  item->CreatedAt = NowLocalDateTime();
  Guard guard(lock_);
  // The item is indexed under the name it has now; Put renames it afterwards, which moves it to
  // its proper bucket.
  Insert(item, static_cast<int>(items_.size()));
  return item;
}

TCacheItem* TCache::FindByName(std::string_view Name_) {
  Guard guard(lock_);
  auto bucket = byName_.find(FoldCase(Name_));
  if (bucket == byName_.end() || bucket->second.empty()) return nullptr;
  // Several items may carry the name; the first in list order counts.
  TCacheItem* found = bucket->second.front();
  if (bucket->second.size() > 1) {
    // A bucket is in the order of indexing, not of the list, so the smallest Index() decides.
    int best = found->Index();
    for (TCacheItem* item : bucket->second)
      if (int i = item->Index(); i >= 0 && (best < 0 || i < best)) {
        best = i;
        found = item;
      }
  }
  if (found->IsExpired()) {
    found->Free();
    return nullptr;
  }
  return found;
}

TCacheItem* TCache::Put(const std::string& Name_, const std::string* Stream) {
  if (!Enabled) return nullptr;
  Guard guard(lock_);
  TCacheItem* item = FindItem(Name_);
  if (!item) {
    item = AddItem();
    item->SetResourceName(Name_);
  }
  item->Data.clear();
  if (Stream) item->Data = *Stream;
  item->SetIndex(0);
  // The stored item is at the front by now, so the back is freed first. A Capacity of 0 or less
  // still keeps the item just stored, because the loop stops on reaching it.
  while (static_cast<int>(items_.size()) > std::max(Capacity, 0)) {
    TCacheItem* last = items_.back();
    if (last == item) break;
    last->Free();
  }
  return item;
}

bool TCache::Get(const std::string& Name_, std::string& Stream) {
  Guard guard(lock_);
  TCacheItem* item = FindItem(Name_);
  if (!item) return false;
  Stream = item->Data;
  return true;
}

uint32_t TCache::GetTotalSize() {
  Guard guard(lock_);
  uint64_t total = 0;
  for (const TCacheItem* item : items_) total += item->Data.size();
  return static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

void TCache::Trim(int Percent) {
  Guard guard(lock_);
  // Runs backwards because freeing an item shifts only those behind it, which have already been
  // checked.
  for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i)
    if (i < static_cast<int>(items_.size()) && items_[static_cast<size_t>(i)]->IsExpired())
      items_[static_cast<size_t>(i)]->Free();
  if (Percent < 0) Percent = 10;
  if (Percent > 80) Percent = 80;
  // For a MemoryLimit of 1000 bytes, 10 percent lets 100 bytes stay, and a request for 200 percent
  // is held to 80, which gives 800.
  const uint64_t limit = static_cast<uint64_t>(Round(double(MemoryLimit) * Percent / 100.0));
  uint64_t total = 0;
  for (const TCacheItem* item : items_) total += item->Data.size();
  try {
    while (total > limit && !items_.empty()) {
      TCacheItem* last = items_.back();
      // Read before Free, which destroys the item.
      const uint64_t size = last->Data.size();
      last->Free();
      total -= std::min(total, size);
    }
  } catch (...) {
    // a failed free ends the trimming
  }
}

bool TCache::RemoveByPrefix(std::string_view Prefix) {
  Guard guard(lock_);
  const std::string prefix = FoldCase(Prefix);
  for (int i = static_cast<int>(items_.size()) - 1; i >= 0; --i) {
    if (i >= static_cast<int>(items_.size())) continue;
    TCacheItem* item = items_[static_cast<size_t>(i)];
    if (FoldCase(item->GetResourceName()).starts_with(prefix)) {
      try {
        item->Free();
      } catch (...) {
      }
    }
  }
  return false;
}

// Each Free shrinks items_ through the destructor and Remove, which is what ends the loop.
void TCache::Clear() {
  Guard guard(lock_);
  while (!items_.empty()) items_.back()->Free();
}

}  // namespace trovisk
