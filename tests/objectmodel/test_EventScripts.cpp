// Event scripts: finding events by name, the setting that enables them, and
// the thread, its notifications and the main-thread hand-over, reached with
// an event class whose script source yields a line.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <mutex>
#include <thread>

#include "common/Poll.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "platform/MainThreadQueue.h"
#include "objectmodel/uEventScripts.h"

namespace trovisk {

namespace {

// What the test events saw when they ran.
struct TRunLog {
  std::mutex lock;
  std::vector<std::string> objects;  // "name=ref" of the copy's script objects
  std::thread::id thread;
  int runs = 0;
};
TRunLog& Log() {
  static TRunLog log;
  return log;
}

}  // namespace

// An event with a one-line script; its Execute records what it sees and
// fails for events named "...Fail...".
class TTestScriptEvent : public TEventScriptObject {
  TROVISK_CLASS(TTestScriptEvent, TEventScriptObject)
public:
  std::vector<std::string> GetScript() const override { return {"Say ('hello');"}; }
  void Execute() override {
    TEventScriptObject::Execute();
    {
      std::lock_guard g(Log().lock);
      Log().objects.clear();
      for (int i = 0; ScriptObjects && i < ScriptObjects->Count(); ++i)
        Log().objects.push_back(ScriptObjects->GetItem(i)->ObjectName);
      Log().thread = std::this_thread::get_id();
      ++Log().runs;
    }
    if (EventName.find("Fail") != std::string::npos) throw std::runtime_error("script failed");
  }
};
TROVISK_PUBLISHED(TTestScriptEvent)

// The system's events, made of the test class.
class TTestScriptEvents : public TZTIScriptEvents {
  TROVISK_CLASS(TTestScriptEvents, TZTIScriptEvents)
public:
  const TClassInfo& EventClass() const override { return TTestScriptEvent::ClassInfo(); }
};
TROVISK_PUBLISHED(TTestScriptEvents)

namespace {

// Records the notifications in order, with the thread they came in.
class EventScriptsTest : public ::testing::Test {
protected:
  void SetUp() override {
    model = Make<TTestScriptEvents>();
    model->AddEvent("OnImageFail", true, true);
    auto note = [this](const char* kind) {
      return [this, kind](TEventScriptObject* e) {
        std::lock_guard g(lock);
        seen.push_back(std::string(kind) + ":" + (e ? e->EventName : "none"));
        threads.push_back(std::this_thread::get_id());
      };
    };
    model->OnEventStart = note("start");
    model->OnEventError = note("error");
    model->OnEventEnd = note("end");
    std::lock_guard g(Log().lock);
    Log().runs = 0;
    Log().objects.clear();
  }
  std::vector<std::string> Seen() {
    std::lock_guard g(lock);
    return seen;
  }
  // Pumps the main-thread queue until N notifications came (or the poll ceiling passed).
  void PumpUntil(size_t n) {
    test::PollUntil([&] { return Seen().size() >= n; },
                    [] {
                      PumpMainThreadQueue();
                      std::this_thread::sleep_for(std::chrono::milliseconds(1));
                    });
  }
  TEventScriptObject* Event(const std::string& name) { return model->GetEvents()->FindEvent(name); }

  test::ScopedHome home;
  TOwned<TTestScriptEvents> model;
  std::mutex lock;
  std::vector<std::string> seen;
  std::vector<std::thread::id> threads;
};

TEST_F(EventScriptsTest, RegisteredEventsAndNamesInAnyCase) {
  ASSERT_EQ(SystemEventNames().size(), 34u);
  ASSERT_EQ(model->GetEvents()->Count(), 35);
  for (int i = 0; i < 34; ++i) {
    TEventScriptObject* e = model->GetEvents()->GetItem(i);
    EXPECT_EQ(e->EventName, SystemEventNames()[static_cast<size_t>(i)]);
    EXPECT_TRUE(e->WaitForFinish && e->Synchronized && e->Enabled);
    EXPECT_EQ(e->ClassType(), &TTestScriptEvent::ClassInfo());
  }
  EXPECT_EQ(Event("onimageloaded"), Event("OnImageLoaded"));
  EXPECT_EQ(Event("OnImageUnLoaded")->EventName, "OnImageUnloaded");
  EXPECT_EQ(Event("OnItemPreviewDeleted"), nullptr);  // fired, never registered

  model->FireEvent("ONIMAGELOADED", nullptr, model.get(), "Image");
  model->FireEvent("OnImageUnLoaded", nullptr, model.get(), "Image");
  model->FireEvent("OnItemPreviewDeleted", nullptr, model.get(), "Item");
  EXPECT_EQ(Seen(), (std::vector<std::string>{"start:OnImageLoaded", "end:OnImageLoaded", "start:OnImageUnloaded",
                                              "end:OnImageUnloaded"}));
}

TEST_F(EventScriptsTest, NothingHappensWhenDisabled) {
  // The setting is absent: the unit's model is disabled.
  EXPECT_FALSE(EventScriptsEnabledSetting());
  model->Enabled = EventScriptsEnabledSetting();
  model->FireEvent("OnImageLoaded", nullptr, model.get(), "Image");
  Event("OnImageSaved")->Enabled = false;
  model->Enabled = true;
  model->FireEvent("OnImageSaved", nullptr, model.get(), "Image");
  EXPECT_TRUE(Seen().empty());
  EXPECT_EQ(Log().runs, 0);
  WriteStoreValue("Events", "Enabled", Variant(true));
  EXPECT_TRUE(EventScriptsEnabledSetting());
}

TEST_F(EventScriptsTest, NotificationsComeStartErrorEnd) {
  model->FireEvent("OnImageFail", nullptr, model.get(), "Image");
  EXPECT_EQ(Seen(), (std::vector<std::string>{"start:OnImageFail", "error:OnImageFail", "end:OnImageFail"}));
  EXPECT_EQ(Log().runs, 1);
}

// A waiting, synchronised fire runs the script in the main thread and returns
// once start and end were delivered there.
TEST_F(EventScriptsTest, SynchronisedRunsInTheMainThread) {
  model->FireEvent("OnImageLoaded", nullptr, model.get(), "Image", model->GetEvents(), "");
  EXPECT_EQ(Seen().size(), 2u);
  EXPECT_EQ(Log().thread, std::this_thread::get_id());
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  // the copy sees the named objects, unnamed ones as "AObject2", and itself
  EXPECT_EQ(Log().objects, (std::vector<std::string>{"Image", "AObject2"}));
}

// Not synchronised: the script runs on its own thread, the notifications
// still reach the model in the main thread, which keeps handling them while
// it waits.
TEST_F(EventScriptsTest, ThreadedRunNotifiesTheMainThread) {
  TEventScriptObject* e = Event("OnImageFail");
  e->Synchronized = false;
  model->FireEvent("OnImageFail", nullptr, model.get(), "");
  EXPECT_EQ(Seen(), (std::vector<std::string>{"start:OnImageFail", "error:OnImageFail", "end:OnImageFail"}));
  EXPECT_NE(Log().thread, std::this_thread::get_id());
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(Log().objects, (std::vector<std::string>{"AObject"}));
}

// Fired from another thread (a reader, say): the work reaches the main thread
// through its queue, and the firing thread waits until it is done.
TEST_F(EventScriptsTest, FiredFromAnotherThread) {
  TOwned<TCustomScriptObjects> extra = Make<TCustomScriptObjects>();
  extra->AddObject("Prop", model.get());
  std::atomic<bool> returned{false};
  std::thread reader([&] {
    model->FireEvent("OnPropAssignedToItem", extra.get(), model.get(), "Item");
    returned = true;
  });
  PumpUntil(2);
  reader.join();
  EXPECT_TRUE(returned);
  EXPECT_EQ(Seen(), (std::vector<std::string>{"start:OnPropAssignedToItem", "end:OnPropAssignedToItem"}));
  EXPECT_EQ(Log().thread, std::this_thread::get_id());  // synchronised: run in the main thread
  for (auto id : threads) EXPECT_EQ(id, std::this_thread::get_id());
  EXPECT_EQ(Log().objects, (std::vector<std::string>{"Prop", "Item"}));
}

// An event that is not waited for returns at once; its thread frees itself.
TEST_F(EventScriptsTest, FireWithoutWaiting) {
  TEventScriptObject* e = Event("OnItemCreated");
  e->WaitForFinish = false;
  e->Synchronized = false;
  model->FireEvent("OnItemCreated", nullptr, model.get(), "Item");
  PumpUntil(2);
  EXPECT_EQ(Seen(), (std::vector<std::string>{"start:OnItemCreated", "end:OnItemCreated"}));
  // Many at once, from several threads.
  std::vector<std::thread> threads_;
  for (int t = 0; t < 4; ++t)
    threads_.emplace_back([&] {
      for (int i = 0; i < 5; ++i) model->FireEvent("OnItemCreated", nullptr, model.get(), "Item");
    });
  for (auto& t : threads_) t.join();
  PumpUntil(2 + 40);
  EXPECT_EQ(Seen().size(), 42u);
}

TEST(EventScripts, GlobalModelAndTheBaseEvent) {
  test::ScopedHome home;
  DoneEventScriptsUnit();
  TZTIScriptEvents* global = GlobalScriptEvents();
  ASSERT_NE(global, nullptr);
  EXPECT_FALSE(global->Enabled);
  EXPECT_EQ(global->GetEvents()->Count(), 34);
  DoneEventScriptsUnit();
  WriteStoreValue("Events", "Enabled", Variant(true));
  InitEventScriptsUnit();
  global = GlobalScriptEvents();
  EXPECT_TRUE(global->Enabled);
  // No script text exists: a fire, even enabled, starts nothing.
  int notes = 0;
  global->OnEventStart = [&](TEventScriptObject*) { ++notes; };
  global->FireEvent("OnImageLoaded", nullptr, global, "Image");
  EXPECT_EQ(notes, 0);
  EXPECT_TRUE(global->GetEvents()->GetItem(0)->GetScript().empty());
  DoneEventScriptsUnit();
  // A new document has the registered events again.
  TOwned<TZTIScriptEvents> m = Make<TZTIScriptEvents>();
  m->NewModel();
  EXPECT_EQ(m->GetEvents()->Count(), 34);
  // A thread without an event never starts.
  TEventScriptThread none(nullptr, nullptr, nullptr, nullptr);
  EXPECT_TRUE(none.Terminated());
  none.WaitFor();
}

}  // namespace
}  // namespace trovisk
