/*
 * Keeps named byte streams in a list with the latest store at the front, and finds them through a
 * hash index of case-folded names instead of a scan. Put finds or adds the item, fills it, moves
 * it to index 0 and frees items from the back; Get copies out what the same lookup finds. The
 * hooks for inserted, removed and renamed items keep the index in step with the list, so both maps
 * must still exist when an item is freed. Expiry has no timer: it is checked on lookup and in
 * Trim.
 */
#include "imaging/uCache.h"

#include <algorithm>
#include <cmath>
#include <ctime>

#include "foundation/Round.h"
#include "foundation/omPublicDates.h"

namespace trovisk {

TROVISK_PUBLISHED(TCacheItem,
  Published("CreatedStamp", &TCacheItem::CreatedStamp),
  Published("TTLms", &TCacheItem::TTLms))

TROVISK_PUBLISHED(TCache)

uint32_t GetTickCount32() {
  std::timespec ts{};
  clock_gettime(CLOCK_MONOTONIC, &ts);
  // The cast keeps the low 32 bits: 4294968 seconds make 4294968000 ms, which is returned as 704.
  return static_cast<uint32_t>(uint64_t(ts.tv_sec) * 1000u + uint64_t(ts.tv_nsec) / 1000000u);
}

// ---- TCacheItem ----

TCacheItem::TCacheItem() {
  Touch();
  TTLms = 0;
}

void TCacheItem::Touch() { CreatedStamp = GetTickCount32(); }

bool TCacheItem::IsExpired() const {
  if (TTLms <= 0) return false;
  // Elapsed time modulo 2^32, so the wrap of the tick count after 49 days
  // neither expires everything nor keeps items for ever.
  const uint32_t elapsed = GetTickCount32() - CreatedStamp;
  // Unsigned subtraction carries across the wrap: a stamp of 4294967000 read at tick 704 gives
  // 1000, so a TTLms of 1000 still holds while 999 has expired.
  return elapsed > static_cast<uint32_t>(TTLms);
}

// ---- TCache ----

TCache::TCache(std::string Name, uint8_t Flags, TXOMModel* Owner)
    : TCache(TCacheItem::ClassInfo(), std::move(Name), Flags, Owner) {}

// ItemClass must derive from TCacheItem, because GetItem throws EInvalidCast for anything else.
TCache::TCache(const TClassInfo& ItemClass, std::string Name, uint8_t Flags, TXOMModel* Owner)
    : TXOMClassOf(ItemClass, std::move(Name), Flags, Owner), MemoryLimit(GetTotalPhysicalMemory()) {}

TCache::~TCache() {
  // Free the items while the name index still exists.
  Clearing = true;
  NotifyEnabled = false;
  ClearItems();
}

TCacheItem* TCache::GetItem(int Index) const {
  auto* item = dynamic_cast<TCacheItem*>(TXOMClass::GetItem(Index));
  if (!item) throw EInvalidCast();
  return item;
}

// Adding an item twice under one name changes nothing. An item has a single key in nameOf_, so
// IndexRemove must come before a change of name, or the old bucket would keep the item too.
void TCache::IndexAdd(TCacheItem* Item, const std::string& Name) {
  std::string key = FoldResourceName(Name);
  auto& list = byName_[key];
  if (std::find(list.begin(), list.end(), Item) == list.end()) list.push_back(Item);
  nameOf_[Item] = std::move(key);
}

// Works from the key saved in nameOf_, not from the item's present name, which a rename has
// already replaced. An unknown item is ignored.
void TCache::IndexRemove(const TOMObject* Item) {
  auto it = nameOf_.find(Item);
  if (it == nameOf_.end()) return;
  auto bucket = byName_.find(it->second);
  if (bucket != byName_.end()) {
    auto& list = bucket->second;
    list.erase(std::remove(list.begin(), list.end(), Item), list.end());
    if (list.empty()) byName_.erase(bucket);
  }
  nameOf_.erase(it);
}

void TCache::ItemInserted(TOMObject* Item) {
  std::lock_guard guard(CollectionLock());
  if (auto* item = dynamic_cast<TCacheItem*>(Item)) IndexAdd(item, item->GetResourceName());
}

void TCache::ItemRemoved(TOMObject* Item) {
  std::lock_guard guard(CollectionLock());
  IndexRemove(Item);
}

// OldName is not needed, as nameOf_ still holds the old key. The item already carries its new name
// when SetResourceName calls this.
void TCache::ResourceRenamed(THTMLResource* Item, const std::string& OldName) {
  std::lock_guard guard(CollectionLock());
  if (auto* item = dynamic_cast<TCacheItem*>(Item)) {
    IndexRemove(item);
    IndexAdd(item, item->GetResourceName());
  }
}

TCacheItem* TCache::FindByName(std::string_view Name) {
  std::lock_guard guard(CollectionLock());
  auto bucket = byName_.find(FoldResourceName(Name));
  if (bucket == byName_.end() || bucket->second.empty()) return nullptr;
  // Several items may carry the name; the first in list order counts.
  TCacheItem* found = bucket->second.front();
  // The bucket is in order of indexing, which SetIndex does not follow, so Index() decides: items
  // at 5 and 2 give the one at 2.
  if (bucket->second.size() > 1) {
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

TCacheItem* TCache::AddItem() {
  TCacheItem* item = Add();
  item->CreatedAt = NowLocalDateTime();
  // Cached streams need no picture; thousands of entries would each keep one.
  item->Picture.reset();
  return item;
}

TCacheItem* TCache::Put(const std::string& Name, const std::string* Stream) {
  if (!Enabled) return nullptr;
  TCacheItem* item = FindItem(Name);
  if (!item) {
    item = AddItem();
    item->SetResourceName(Name);
  }
  item->Data.clear();
  if (Stream) item->Data = *Stream;
  item->SetIndex(0);
  // The item just stored is spared, so a Capacity of 0 or less still leaves that one entry.
  while (Count() > std::max(Capacity, 0)) {
    TCacheItem* last = GetItem(Count() - 1);
    if (last == item) break;
    last->Free();
  }
  return item;
}

bool TCache::Get(const std::string& Name, std::string& Stream) {
  TCacheItem* item = FindItem(Name);
  if (!item) return false;
  Stream = item->Data;
  return true;
}

uint32_t TCache::GetTotalSize() {
  std::lock_guard guard(CollectionLock());
  uint64_t total = 0;
  for (int i = 0; i < Count(); ++i) total += GetItem(i)->Data.size();
  // Summed in 64 bits and capped: 5000000000 bytes report as 4294967295, not as the wrapped
  // 705032704.
  return static_cast<uint32_t>(std::min<uint64_t>(total, 0xFFFFFFFFu));
}

void TCache::Trim(int Percent) {
  // Backwards, as a free moves the items behind it down. The index is checked again in case one
  // free takes other items along.
  for (int i = Count() - 1; i >= 0; --i)
    if (i < Count() && GetItem(i)->IsExpired()) GetItem(i)->Free();
  if (Percent < 0) Percent = 10;
  if (Percent > 80) Percent = 80;
  const uint64_t limit = static_cast<uint64_t>(Round(double(MemoryLimit) * Percent / 100.0));
  uint64_t total = 0;
  for (int i = 0; i < Count(); ++i) total += GetItem(i)->Data.size();
  try {
    // With a limit of 250 and sizes 100, 200, 300 from front to back, the total falls from 600 to
    // 300 to 100, and the first item stays.
    while (total > limit && Count() > 0) {
      TCacheItem* last = GetItem(Count() - 1);
      // Read before Free, after which the pointer is dead.
      const uint64_t size = last->Data.size();
      last->Free();
      total -= std::min(total, size);
    }
  } catch (...) {
    // a failed free ends the trimming
  }
}

// Both sides are folded, so "IMG" frees "img1". An empty Prefix matches every name. An item whose
// free throws is passed over and the rest are still tried.
bool TCache::RemoveByPrefix(std::string_view Prefix) {
  const std::string prefix = FoldResourceName(Prefix);
  for (int i = Count() - 1; i >= 0; --i) {
    if (i >= Count()) continue;
    TCacheItem* item = GetItem(i);
    if (FoldResourceName(item->GetResourceName()).starts_with(prefix)) {
      try {
        item->Free();
      } catch (...) {
      }
    }
  }
  return false;
}

}  // namespace trovisk
