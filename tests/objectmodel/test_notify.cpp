// Change notifications and the notify thread.
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "common/Poll.h"
#include "objectmodel/XOM.h"
#include "platform/MainThreadQueue.h"

namespace trovisk {
namespace {

// Checks how changes to a collection reach its notifiers. Observed builds a reporting collection,
// Change writes to a TNTItem through its published property, and Observer records the calls it
// gets. Queued notifications are delivered only while the main thread pumps its queue, so a test
// makes its changes, calls PumpUntilIdle and then looks at Observer::seen. Validate and
// NotifyClasses with true reach the observers without a pump.
class TNTItem : public TXOMObject {
  TROVISK_CLASS(TNTItem, TXOMObject)
public:
  int32_t Value = 0;
};
TROVISK_PUBLISHED(TNTItem, Published("Value", &TNTItem::Value))

struct Seen {
  TPersistent* obj;
  TXOMClass* cls;
  std::string prop;
  int action;
};

// Event binds the this pointer, and a collection can still notify while it is destroyed. Declare
// an observer before the collection it watches, so that reverse destruction order removes the
// collection first.
class Observer {
public:
  std::vector<Seen> seen;
  bool fail = false;
  void Changed(TObject*, TPersistent* obj, TXOMClass* cls, const std::string& prop, uint8_t action) {
    // Recorded before the throw, so a failing call still counts in seen.
    seen.push_back({obj, cls, prop, action});
    if (fail) throw std::runtime_error("observer failed");
  }
  TXOMNotifyEvent Event() { return TXOMNotifyEvent::Of(this, &Observer::Changed); }
  std::vector<int> Actions() const {
    std::vector<int> r;
    for (auto& s : seen) r.push_back(s.action);
    return r;
  }
};

// Runs the main thread's queue until the notify queue is empty.
void PumpUntilIdle() {
  const bool idle = test::PollUntil([] {
    PumpMainThreadQueue();
    return NotifyThread().QueuedCount() == 0;
  });
  // The count is read after the pump, so a delivery that arrived in between could still be
  // waiting; this last pump runs it.
  PumpMainThreadQueue();
  if (!idle) ADD_FAILURE() << "notifications were not delivered";
}

TOwned<TXOMClass> Observed(const char* name = "items") {
  auto c = Make<TXOMClass>(TNTItem::ClassInfo(), name, 4);
  // Both this flag and the 4 above are needed; SilentCollections leaves out one at a time and gets
  // no notifications.
  c->NotifyEnabled = true;
  return c;
}

void Change(TNTItem* o, int v) {
  // Value is a plain field, and assigning it directly would notify nobody; the property setter is
  // what reports the change.
  o->FindProp("Value")->SetValue(nullptr, o, Variant(int32_t{v}));
}

TEST(Notify, QueuedChangesAreDeliveredOnce) {
  Observer a, b;
  auto c = Observed();
  c->AddNotifier(a.Event());
  c->AddNotifier(a.Event());  // the same callback registers once
  c->AddNotifier(b.Event());
  EXPECT_EQ(c->GetNotifiers()->Count(), 2);
  auto* o = static_cast<TNTItem*>(c->Add());
  Change(o, 1);
  // The entry for the first change is still waiting, and this one has the same object and
  // property, so they merge: three operations, two reports per observer.
  Change(o, 2);
  PumpUntilIdle();
  EXPECT_EQ(a.Actions(), (std::vector<int>{naInserted, naPropChanged}));
  EXPECT_EQ(b.Actions(), (std::vector<int>{naInserted, naPropChanged}));
  EXPECT_EQ(a.seen[1].obj, o);
  EXPECT_EQ(a.seen[1].cls, c.get());
  EXPECT_EQ(a.seen[1].prop, "Value");
}

TEST(Notify, SilentCollections) {
  Observer a;
  auto noFlag = Make<TXOMClass>(TNTItem::ClassInfo(), "plain");
  noFlag->NotifyEnabled = true;
  noFlag->AddNotifier(a.Event());
  auto disabled = Make<TXOMClass>(TNTItem::ClassInfo(), "off", 4);
  disabled->AddNotifier(a.Event());
  for (TXOMClass* c : {noFlag.get(), disabled.get()}) {
    auto* o = static_cast<TNTItem*>(c->Add());
    Change(o, 3);
    o->Free();
  }
  PumpUntilIdle();
  EXPECT_TRUE(a.seen.empty());
}

TEST(Notify, DestroyGivesOnlyTheDestroyNotification) {
  Observer a;
  auto c = Observed();
  c->AddNotifier(a.Event());
  // Insert, change and free all come before the first pump; pumping in between would let
  // naInserted through and break the expected list.
  auto* o = static_cast<TNTItem*>(c->Add());
  Change(o, 5);
  o->Free();  // queued 0 and 3 are dropped
  PumpUntilIdle();
  EXPECT_EQ(a.Actions(), (std::vector<int>{naDeleted}));
}

TEST(Notify, FailingObservers) {
  Observer queued, sync;
  auto c = Observed();
  c->AddNotifier(queued.Event());
  auto* o = static_cast<TNTItem*>(c->Add());
  queued.fail = true;
  // The insert is still queued when fail is set, so this first delivery is the one that throws.
  PumpUntilIdle();
  EXPECT_EQ(queued.Actions(), (std::vector<int>{naInserted}));
  Change(o, 1);
  PumpUntilIdle();
  EXPECT_EQ(queued.seen.size(), 1u);  // dropped after failing in queued delivery
  // a failure in synchronous delivery is swallowed and the observer stays
  c->AddNotifier(sync.Event());
  sync.fail = true;
  std::string msg;
  EXPECT_TRUE(o->Validate(nullptr, msg, nullptr));
  EXPECT_TRUE(o->Validate(nullptr, msg, nullptr));
  EXPECT_EQ(sync.Actions(), (std::vector<int>{naObjectValidated, naObjectValidated}));
  EXPECT_EQ(c->GetNotifiers()->Count(), 1);  // the failed one is gone
}

TEST(Notify, CollectionDestructionAndRemoval) {
  Observer a;
  // Kept only to compare addresses; the collection is gone when the checks run, so it must not be
  // dereferenced.
  TXOMClass* raw;
  {
    auto c = Observed("doomed");
    raw = c.get();
    c->AddNotifier(a.Event());
    c->Add();
    c->Add();
    PumpUntilIdle();
    a.seen.clear();
    auto* o = static_cast<TNTItem*>(c->GetItem(0));
    Change(o, 9);  // queued, then purged with the collection
  }
  PumpUntilIdle();
  ASSERT_EQ(a.Actions(), (std::vector<int>{naDestroying}));
  EXPECT_EQ(a.seen[0].obj, raw);
  EXPECT_EQ(a.seen[0].cls, raw);

  // RemoveNotifier purges queued entries, also of a callback that is not registered
  Observer b, other;
  auto c = Observed();
  c->AddNotifier(b.Event());
  c->Add();
  c->GetNotifiers()->RemoveNotifier(other.Event());
  c->RemoveNotifier(b.Event());
  PumpUntilIdle();
  EXPECT_TRUE(b.seen.empty());
}

TEST(Notify, ModifyClearThenDeliver) {
  Observer a;
  auto c = Observed();
  c->AddNotifier(a.Event());
  for (int i = 0; i < 20; ++i) Change(static_cast<TNTItem*>(c->Add()), i);
  // Without waiting entries Clear would have nothing to purge and the final check would prove
  // nothing.
  EXPECT_GT(NotifyThread().QueuedCount(), 0);
  c->Clear();  // no queued entry may point at a freed item
  PumpUntilIdle();
  EXPECT_TRUE(a.seen.empty());
}

TEST(Notify, ObserverChangingTheCollectionDoesNotDeadlock) {
  auto c = Observed();
  int calls = 0;
  TXOMClass* cp = c.get();
  auto cb = TXOMNotifyEvent::Bind(&calls, "grow", [&](TObject*, TPersistent*, TXOMClass*, const std::string&, uint8_t a) {
    ++calls;
    // Call 1 sees one item and adds the second, call 2 adds the third, and call 3 finds Count() at
    // 3 and stops.
    if (a == naInserted && cp->Count() < 3) cp->Add();  // queues more while being delivered
  });
  c->AddNotifier(cb);
  c->Add();
  PumpUntilIdle();
  EXPECT_EQ(c->Count(), 3);
  EXPECT_EQ(calls, 3);
  // Freed while the callback's captures still live: freeing notifies too.
  c.reset();
}

TEST(Notify, ModelDestructionNotifiesEveryCollection) {
  Observer a;
  {
    auto m = Make<TXOMModel>();
    auto x = Make<TXOMClass>(TNTItem::ClassInfo(), "x", 4, m.get());
    auto y = Make<TXOMClass>(TNTItem::ClassInfo(), "y", 4, m.get());
    x->NotifyEnabled = y->NotifyEnabled = true;
    m->AddNotifierToAll(a.Event());
    m->NotifyEnabled = false;  // the model silences all of them
    x->Add();
    PumpUntilIdle();
    EXPECT_TRUE(a.seen.empty());
    m->NotifyEnabled = true;
    // Two collections with one notifier each give two calls at once, with no pump.
    m->NotifyClasses(naDestroying, true);
    EXPECT_EQ(a.seen.size(), 2u);
    m->RemoveNotifierFromAll(a.Event());
    m->NotifyClasses(naDestroying, true);
    EXPECT_EQ(a.seen.size(), 2u);
    y.reset();
    x.reset();
  }
}

TEST(Notify, WorkerThreadChangesMainThreadDelivers) {
  Observer a;
  auto c = Observed();
  c->AddNotifier(a.Event());
  std::vector<TNTItem*> items;
  for (int i = 0; i < 8; ++i) items.push_back(static_cast<TNTItem*>(c->Add()));
  PumpUntilIdle();
  a.seen.clear();
  std::thread worker([&] {
    for (int round = 0; round < 50; ++round)
      for (TNTItem* o : items) {
        c->Lock();
        Change(o, round);
        c->Unlock();
      }
  });
  // Delivered while the worker still changes them.
  test::PollUntil(
      [&] { return a.seen.size() >= 8 && NotifyThread().QueuedCount() == 0; },
      [] {
        PumpMainThreadQueue();
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      });
  worker.join();
  PumpUntilIdle();
  // every item was reported changed at least once, duplicates that waited were merged
  std::set<TPersistent*> changed;
  for (auto& s : a.seen) {
    EXPECT_EQ(s.action, naPropChanged);
    changed.insert(s.obj);
  }
  EXPECT_EQ(changed.size(), 8u);
  // 8 items times 50 rounds is 400 changes; how many merge depends on timing, so only the bounds
  // are fixed.
  EXPECT_LE(a.seen.size(), 8u * 50u);
}

}  // namespace
}  // namespace trovisk
