#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>

#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/uCache.h"

namespace trovisk {
namespace {

using Names = std::vector<std::string>;

Names Order(TCache& c) {
  Names out;
  for (int i = 0; i < c.Count(); ++i) out.push_back(c.GetItem(i)->GetResourceName());
  return out;
}

class CacheTest : public ::testing::Test {
protected:
  std::unique_ptr<TCache> cache = std::make_unique<TCache>("cache");
};

TEST_F(CacheTest, ConstructionDefaults) {
  EXPECT_EQ(cache->Capacity, 500);
  EXPECT_TRUE(cache->Enabled);
  EXPECT_EQ(cache->MemoryLimit, GetTotalPhysicalMemory());
  EXPECT_GT(cache->MemoryLimit, 0u);
  const uint32_t before = GetTickCount32();
  TCacheItem* item = cache->AddItem();
  const uint32_t after = GetTickCount32();
  EXPECT_EQ(item->TTLms, 0);
  // Stamped with the tick count of its creation (modulo the wrap).
  EXPECT_LE(item->CreatedStamp - before, after - before);
  EXPECT_GT(item->CreatedAt, 40000.0);
  EXPECT_EQ(item->GetCache(), cache.get());
  EXPECT_EQ(item->Index(), 0);
}

TEST_F(CacheTest, MostRecentlyStoredFirstWithinCapacity) {
  cache->Capacity = 2;
  for (const char* n : {"A", "B", "C"}) cache->Put(n, std::string(n));
  EXPECT_EQ(Order(*cache), (Names{"C", "B"}));
  EXPECT_EQ(cache->FindItem("A"), nullptr);
  cache->Put("B", nullptr);
  EXPECT_EQ(Order(*cache), (Names{"B", "C"}));
  EXPECT_EQ(cache->FindItem("B")->Data, "");  // a put without stream empties the data

  // A capacity of 0 still returns a live item.
  cache->Capacity = 0;
  TCacheItem* d = cache->Put("D", std::string("d"));
  EXPECT_EQ(Order(*cache), (Names{"D"}));
  EXPECT_EQ(d->Data, "d");
}

TEST_F(CacheTest, GetCopiesAndKeepsOrder) {
  cache->Put("A", std::string("alpha"));
  cache->Put("B", std::string("beta"));
  std::string out = "old contents";
  EXPECT_TRUE(cache->Get("a", out));
  EXPECT_EQ(out, "alpha");
  EXPECT_EQ(Order(*cache), (Names{"B", "A"}));
  EXPECT_FALSE(cache->Get("C", out));
  EXPECT_EQ(out, "alpha");

  // Names differing in case address one item.
  cache->Put("a", std::string("again"));
  EXPECT_EQ(Order(*cache), (Names{"A", "B"}));
  EXPECT_TRUE(cache->Get("A", out));
  EXPECT_EQ(out, "again");
}

TEST_F(CacheTest, DisabledStoresNothing) {
  cache->Enabled = false;
  EXPECT_EQ(cache->Put("A", std::string("x")), nullptr);
  EXPECT_EQ(cache->Count(), 0);
}

TEST_F(CacheTest, TrimToMemoryShare) {
  struct Case { int percent; Names left; };
  const Case cases[] = {
      {0, {"empty"}},               // freed from the back until no data is left
      {-5, {"empty", "C"}},         // counts as 10 %: 100 of 1000 bytes
      {15, {"empty", "C", "B"}},
      {95, {"empty", "C", "B", "A"}},  // at most 80 %: all 180 bytes fit
  };
  for (const Case& c : cases) {
    cache->Clear();
    cache->MemoryLimit = 1000;
    cache->Put("A", std::string(60, 'a'));
    cache->Put("B", std::string(60, 'b'));
    cache->Put("C", std::string(60, 'c'));
    cache->Put("empty", nullptr);
    cache->Trim(c.percent);
    EXPECT_EQ(Order(*cache), c.left) << c.percent;
    EXPECT_LE(cache->GetTotalSize(), 800u);
  }
}

// An item's age is the tick count since its stamp: items are aged by moving
// their stamps back.
void Age(TCacheItem* Item, uint32_t Ms) { Item->CreatedStamp -= Ms; }

TEST_F(CacheTest, TimeToLive) {
  TCacheItem* shortLived = cache->Put("short", std::string("s"));
  shortLived->TTLms = 20;
  TCacheItem* lasting = cache->Put("lasting", std::string("f"));
  TCacheItem* later = cache->Put("later", std::string("l"));
  later->TTLms = 60000;
  Age(shortLived, 60);
  Age(lasting, 60);
  Age(later, 60);
  EXPECT_EQ(cache->FindItem("SHORT"), nullptr);  // expired: freed and not found
  EXPECT_EQ(cache->Count(), 2);
  EXPECT_EQ(cache->FindItem("lasting"), lasting);
  EXPECT_EQ(cache->FindItem("later"), later);

  // Storing again does not renew an item's life; Trim drops expired items first.
  TCacheItem* again = cache->Put("again", std::string("1"));
  again->TTLms = 400000;
  Age(again, 50000);
  const uint32_t stamp = again->CreatedStamp;
  EXPECT_EQ(cache->Put("again", std::string("2")), again);
  EXPECT_EQ(again->CreatedStamp, stamp);
  Age(again, 360000);
  later->TTLms = 1;
  Age(later, 410);
  cache->Trim(80);
  EXPECT_EQ(Order(*cache), (Names{"lasting"}));

  // Elapsed time is taken modulo the tick wrap. The margins are minutes, so a
  // test stalled on a busy machine cannot age an item past its life.
  lasting->TTLms = 600000;
  lasting->CreatedStamp = GetTickCount32() - 10u;
  EXPECT_FALSE(lasting->IsExpired());
  lasting->CreatedStamp = GetTickCount32() - 1200000u;
  EXPECT_TRUE(lasting->IsExpired());
}

TEST_F(CacheTest, RemoveByPrefix) {
  for (const char* n : {"/photos/a.jpg|1", "/PHOTOS/A.JPG|2", "/photos/b.jpg", "x/photos/a.jpg"})
    cache->Put(n, std::string("d"));
  EXPECT_FALSE(cache->RemoveByPrefix("/Photos/a.jpg"));
  EXPECT_EQ(Order(*cache), (Names{"x/photos/a.jpg", "/photos/b.jpg"}));
  EXPECT_FALSE(cache->RemoveByPrefix(""));
  EXPECT_EQ(cache->Count(), 0);
}

TEST_F(CacheTest, NameIndexFollowsRenamesAndFrees) {
  TCacheItem* a = cache->Put("A", nullptr);
  a->SetResourceName("Renamed");
  EXPECT_EQ(cache->FindItem("a"), nullptr);
  EXPECT_EQ(cache->FindItem("RENAMED"), a);
  a->Free();
  EXPECT_EQ(cache->FindItem("renamed"), nullptr);
  // Two items given the same name by hand: the first in list order wins.
  TCacheItem* x = cache->AddItem();
  TCacheItem* y = cache->AddItem();
  x->SetResourceName("same");
  y->SetResourceName("SAME");
  EXPECT_EQ(cache->FindItem("same"), x);
  y->SetIndex(0);
  EXPECT_EQ(cache->FindItem("same"), y);
  cache->Clear();
  EXPECT_EQ(cache->FindItem("same"), nullptr);

  // At the metadata layer's size every entry is still found.
  cache->Capacity = 5000;
  for (int i = 0; i < 5100; ++i) cache->Put("/pics/IMG_" + std::to_string(i) + ".JPG", std::to_string(i));
  EXPECT_EQ(cache->Count(), 5000);
  std::string out;
  EXPECT_FALSE(cache->Get("/pics/img_99.jpg", out));
  for (int i = 100; i < 5100; i += 499) {
    ASSERT_TRUE(cache->Get("/PICS/img_" + std::to_string(i) + ".jpg", out)) << i;
    EXPECT_EQ(out, std::to_string(i));
  }
}

TEST_F(CacheTest, TwoThreadsThroughTheLock) {
  cache->Capacity = 50;
  auto worker = [this](int seed) {
    std::string out;
    for (int i = 0; i < 2000; ++i) {
      std::string name = "k" + std::to_string((i * 7 + seed) % 80);
      cache->Lock();
      if (i % 3 == 0 || !cache->Get(name, out)) cache->Put(name, name + "-data");
      if (i % 100 == 0) cache->Trim(80);
      cache->Unlock();
      (void)cache->GetTotalSize();   // locks by itself
      (void)cache->FindByName(name);  // locks by itself
    }
  };
  std::thread a(worker, 1), b(worker, 2);
  a.join();
  b.join();
  EXPECT_LE(cache->Count(), 50);
  std::string out;
  for (int i = 0; i < cache->Count(); ++i) {
    TCacheItem* item = cache->GetItem(i);
    EXPECT_EQ(item->Data, item->GetResourceName() + "-data");
  }
}

TEST_F(CacheTest, ItemsOfTheOwnersClassAndCopies) {
  struct TStampedItem : TCacheItem {
    int64_t Size = 7;
  };
  auto own = std::make_unique<TCache>("own", [] { return new TStampedItem; });
  auto* a = dynamic_cast<TStampedItem*>(own->Put("A", std::string("alpha")));
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a->Size, 7);
  TCacheItem* b = own->Put("B", std::string("beta"));
  b->TTLms = 5000;
  // SetItem copies name, data and stamps into the item at the index; the
  // item object stays.
  own->SetItem(1, b);
  EXPECT_EQ(own->GetItem(1), a);
  EXPECT_EQ(a->GetResourceName(), "B");
  EXPECT_EQ(a->Data, "beta");
  EXPECT_EQ(a->TTLms, 5000);
  EXPECT_EQ(own->FindItem("b"), b);  // the first in list order
  EXPECT_THROW(own->GetItem(2), std::out_of_range);
  // A freed item leaves its cache.
  b->Free();
  EXPECT_EQ(own->Count(), 1);
  EXPECT_EQ(own->FindItem("B"), a);
}

TEST(CacheNames, IgnoreCaseBeyondAscii) {
  struct Case {
    const char* stored;
    const char* asked;
    bool same;
  } cases[] = {
      {"Logo.PNG", "logo.png", true},
      {"\xC3\x84rger", "\xC3\xA4RGER", true},                          // Ärger / äRGER
      {"\xCE\xA3\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", "\xCF\x83\xCE\xBF\xCF\x86\xCE\xAF\xCE\xB1", true},  // Σοφία / σοφία
      {"\xD0\x9C\xD0\x98\xD0\xA0", "\xD0\xBC\xD0\xB8\xD1\x80", true},  // МИР / мир
      {"\xC3\xA4rger", "arger", false},
      {"stra\xC3\x9F" "e", "STRASSE", false},                          // simple folding only
      {"\xC4", "\xE4", false},                                         // bytes that are no UTF-8 stay apart
      {"x\xC4", "X\xC4", true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.stored) + " / " + c.asked);
    EXPECT_EQ(FoldCase(c.stored) == FoldCase(c.asked), c.same);
    TCache cache("cache");
    cache.Put(c.stored, std::string("v"));
    std::string got;
    EXPECT_EQ(cache.Get(c.asked, got), c.same);
  }
  TCache cache("cache");
  for (const char* n : {"\xC3\x89" "clair", "eclair", "\xC3\xA9tude"}) cache.Put(n, std::string("v"));
  cache.RemoveByPrefix("\xC3\xA9");  // é removes É... and é...
  ASSERT_EQ(cache.Count(), 1);
  EXPECT_EQ(cache.GetItem(0)->GetResourceName(), "eclair");
}

}  // namespace
}  // namespace trovisk
