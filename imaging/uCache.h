#pragma once
// A most-recently-stored cache of named byte streams, bounded by a number of
// entries and by a share of the machine's physical memory. Index 0 is the
// entry stored last.
//
// Put, Get, Trim and RemoveByPrefix do not lock: a cache shared between
// threads is used with Lock()/Unlock() held around each use.

#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "foundation/omPublicFiles.h"
#include "imaging/uResources.h"

namespace trovisk {

// Milliseconds of a monotonic clock, wrapping at 2^32 like the system tick count.
uint32_t GetTickCount32();

class TCacheItem : public THTMLResource {
  TROVISK_CLASS(TCacheItem, THTMLResource)
public:
  TCacheItem();

  virtual void Touch();
  virtual bool IsExpired() const;

  uint32_t CreatedStamp = 0;
  int32_t TTLms = 0;  // 0: never expires
};

class TCache : public TXOMClassOf<TCacheItem, THTMLResources> {
  TROVISK_CLASS(TCache, TXOMClassOf<TCacheItem, THTMLResources>)
public:
  explicit TCache(std::string Name = {}, uint8_t Flags = 0, TXOMModel* Owner = nullptr);
  TCache(const TClassInfo& ItemClass, std::string Name, uint8_t Flags = 0, TXOMModel* Owner = nullptr);
  ~TCache() override;

  // The item at Index; an item of another class raises EInvalidCast.
  TCacheItem* GetItem(int Index) const override;

  // Stores a copy of Stream (or nothing: the caller then writes the item's
  // Data) under Name, moved to the front. None while the cache is disabled.
  TCacheItem* Put(const std::string& Name, const std::string* Stream);
  TCacheItem* Put(const std::string& Name, const std::string& Stream) { return Put(Name, &Stream); }
  // Copies the data stored under Name into Stream; false when there is none.
  bool Get(const std::string& Name, std::string& Stream);
  TCacheItem* FindItem(std::string_view Name) { return FindByName(Name); }
  // The live item of that name (case-insensitive); an expired one is freed.
  TCacheItem* FindByName(std::string_view Name) override;
  virtual TCacheItem* AddItem();
  uint32_t GetTotalSize();
  // Drops expired items, then the least recently stored ones while the data
  // exceeds Percent (clamped to 10 when negative, to 80 above) of MemoryLimit.
  void Trim(int Percent);
  // Frees every item whose name starts with Prefix in any case; always false.
  bool RemoveByPrefix(std::string_view Prefix);

  uint32_t MemoryLimit;
  int32_t Capacity = 500;
  bool Enabled = true;

protected:
  void ItemInserted(TOMObject* Item) override;
  void ItemRemoved(TOMObject* Item) override;
  void ResourceRenamed(THTMLResource* Item, const std::string& OldName) override;

private:
  void IndexAdd(TCacheItem* Item, const std::string& Name);
  void IndexRemove(const TOMObject* Item);

  // Case-folded name -> items of that name; item -> its folded name. Items
  // are never dereferenced through the second map (they may be half gone).
  std::unordered_map<std::string, std::vector<TCacheItem*>> byName_;
  std::unordered_map<const TOMObject*, std::string> nameOf_;
};

}  // namespace trovisk
