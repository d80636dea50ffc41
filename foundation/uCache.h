#pragma once
// A most-recently-stored cache of named byte streams, bounded by a number of
// entries and by a share of the machine's physical memory. Index 0 is the
// entry stored last.
//
// The cache lies below the object model (the metadata layer keeps its parsed
// documents in one), so its item and list are classes of their own: an item
// is a name, a data stream, a creation date-time and the two stamps; the list
// owns its items in recency order and has one re-entrant lock. A cache item
// holds no picture.
//
// Put, Get, Trim and RemoveByPrefix take the lock for their own steps only: a
// cache shared between threads is used with Lock()/Unlock() (or
// CollectionLock()) held around each use, so that a look-up and what follows
// it see the same items.

#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/TObject.h"

namespace trovisk {

// Milliseconds of a monotonic clock, wrapping at 2^32 like the system tick count.
uint32_t GetTickCount32();

class TCache;

class TCacheItem : public TObject {
public:
  TCacheItem();
  ~TCacheItem() override;
  TCacheItem(const TCacheItem&) = delete;
  TCacheItem& operator=(const TCacheItem&) = delete;

  virtual void Touch();
  virtual bool IsExpired() const;

  // The key; names differing only in case are the same (FoldCase).
  const std::string& GetResourceName() const { return ResourceName_; }
  void SetResourceName(const std::string& Value);
  int32_t GetStreamSize() const;

  // The cache holding the item (none for a free item), its place there, and
  // moving it to another place.
  TCache* GetCache() const { return cache_; }
  int Index() const;
  void SetIndex(int NewIndex);
  // Leaves the cache and deletes the item.
  void Free();

  // The cached bytes.
  std::string Data;
  double CreatedAt = 0;
  uint32_t CreatedStamp = 0;
  int32_t TTLms = 0;  // 0: never expires

private:
  friend class TCache;
  TCache* cache_ = nullptr;
  std::string ResourceName_;
};

class TCache : public TObject {
public:
  // Makes the items of the cache (a descendant of TCacheItem); none: TCacheItem.
  using TItemFactory = std::function<TCacheItem*()>;

  explicit TCache(std::string Name = {}, TItemFactory ItemFactory = {});
  ~TCache() override;  // frees the items
  TCache(const TCache&) = delete;
  TCache& operator=(const TCache&) = delete;

  int Count() const;
  // The item at Index; out of range raises std::out_of_range.
  virtual TCacheItem* GetItem(int Index) const;
  // The item at Index takes Item's name, data and stamps.
  virtual void SetItem(int Index, const TCacheItem* Item);
  // A new item at the end, created now, with no data.
  virtual TCacheItem* AddItem();
  // The first live item, in list order, of that name (case-insensitive); an
  // expired one is freed and none returned.
  virtual TCacheItem* FindByName(std::string_view Name);

  // Stores a copy of Stream (or nothing: the caller then writes the item's
  // Data) under Name, moved to the front. None while the cache is disabled.
  TCacheItem* Put(const std::string& Name, const std::string* Stream);
  TCacheItem* Put(const std::string& Name, const std::string& Stream) { return Put(Name, &Stream); }
  // Copies the data stored under Name into Stream; false when there is none.
  bool Get(const std::string& Name, std::string& Stream);
  TCacheItem* FindItem(std::string_view Name) { return FindByName(Name); }
  uint32_t GetTotalSize();
  // Drops expired items, then the least recently stored ones while the data
  // exceeds Percent (10 when negative, at most 80) of MemoryLimit.
  void Trim(int Percent);
  // Frees every item whose name starts with Prefix in any case; always false.
  bool RemoveByPrefix(std::string_view Prefix);
  // Frees every item.
  void Clear();

  void Lock() { lock_.lock(); }
  void Unlock() { lock_.unlock(); }
  std::recursive_mutex& CollectionLock() const { return lock_; }

  std::string Name;
  uint64_t MemoryLimit;
  int32_t Capacity = 500;
  bool Enabled = true;

private:
  friend class TCacheItem;
  void Insert(TCacheItem* Item, int Index);
  void Remove(TCacheItem* Item);  // takes it out of the list and the index
  void IndexAdd(TCacheItem* Item);
  void IndexRemove(TCacheItem* Item);

  mutable std::recursive_mutex lock_;
  TItemFactory factory_;
  std::vector<TCacheItem*> items_;
  // Case-folded name -> items of that name, so look-ups need no walk.
  std::unordered_map<std::string, std::vector<TCacheItem*>> byName_;
};

}  // namespace trovisk
