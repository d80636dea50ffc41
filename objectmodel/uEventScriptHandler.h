#pragma once
// Event scripts: named hooks ("OnImageLoaded" ...) that the system fires with
// the objects concerned. Firing an enabled event whose script source yields
// text runs its Execute on a thread of its own (or in the main thread when
// Synchronized), with copies of the event and of the object and method lists;
// the model hears of the start, of an error and of the end in the main thread.
//
// No script engine exists: the script source of an event is empty, so every
// fire ends before a thread is started. A class whose GetScript yields text
// and whose Execute runs it is all an engine would add.
//
// The main thread is the thread that made the model. Work for it goes
// through the main-thread queue; a fire that waits in the main thread runs
// that work itself meanwhile, so it never blocks on it.

#include <atomic>
#include <condition_variable>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "objectmodel/uCustomScripting.h"

namespace trovisk {

class TEventScriptModel;

class TEventScriptObject : public TXOMObject {
  TROVISK_CLASS(TEventScriptObject, TXOMObject)
public:
  ~TEventScriptObject() override;
  // Runs the script with the objects and methods it sees (itself as
  // "EventObject"). Here it prepares those lists and runs nothing.
  virtual void Execute();
  // The script's lines; none in this system.
  virtual std::vector<std::string> GetScript() const { return {}; }

  std::string EventName;
  bool Synchronized = false;
  bool WaitForFinish = false;
  bool Enabled = true;
  // Set only on a thread's private copy of the event, which owns them.
  TCustomScriptObjects* ScriptObjects = nullptr;
  TCustomScriptMethods* ScriptMethods = nullptr;
};

class TEventScriptClass : public TXOMClassOf<TEventScriptObject> {
  TROVISK_CLASS(TEventScriptClass, TXOMClassOf<TEventScriptObject>)
public:
  using TXOMClassOf::TXOMClassOf;
  // The first event of that name (letter case ignored), under the collection's lock; none.
  TEventScriptObject* FindEvent(const std::string& EventName);
};

using TEventNotifyEvent = std::function<void(TEventScriptObject* AEvent)>;

// Notification kinds.
constexpr int kEventStartMessage = 0x4DD4;
constexpr int kEventEndMessage = 0x4DD5;
constexpr int kEventErrorMessage = 0x4E37;

// Where the threads hand their work to the main thread: notifications, which
// reach the model while it lives, and synchronised runs. The caller waits
// until the main thread has handled what it handed over.
class TEventNotifyHandler : public std::enable_shared_from_this<TEventNotifyHandler> {
public:
  explicit TEventNotifyHandler(TEventScriptModel* Model);
  TEventNotifyHandler(const TEventNotifyHandler&) = delete;
  TEventNotifyHandler& operator=(const TEventNotifyHandler&) = delete;

  // Delivers a notification about a thread's copy of an event to the model.
  void Send(int Message, TEventScriptObject* Copy);
  // Runs Work in the main thread and waits for it.
  void RunInMainThread(const std::function<void()>& Work);
  bool InMainThread() const { return std::this_thread::get_id() == mainThread_; }
  // Runs what is waiting for the main thread; returns how many ran.
  int RunPending();
  // In the main thread: handles waiting work until Done answers true.
  void WaitInMainThread(const std::function<bool()>& Done);
  // Wakes a main thread waiting in WaitInMainThread.
  void Wake();
  // The model is going: notifications from now on reach nobody.
  void Detach() { model_.store(nullptr); }

private:
  struct TPending {
    std::function<void()> Work;
    bool Done = false;
  };
  void Hand(const std::function<void()>& Work);
  std::atomic<TEventScriptModel*> model_;
  const std::thread::id mainThread_;
  std::mutex lock_;
  std::condition_variable changed_;
  std::deque<std::shared_ptr<TPending>> pending_;
};

class TEventScriptModel : public TXOMModel {
  TROVISK_CLASS(TEventScriptModel, TXOMModel)
public:
  explicit TEventScriptModel(TComponent* Owner = nullptr);
  ~TEventScriptModel() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Called once the model is made; empty here.
  virtual void RegisterEvents() {}
  // Adds an event (also under a name already registered), Enabled.
  virtual TEventScriptObject* AddEvent(const std::string& EventName, bool WaitForFinish, bool Synchronized);
  // Fires EventName with Objects (may be none) and up to two named objects
  // (unnamed ones become "AObject" and "AObject2"). Callable from any thread.
  virtual void FireEvent(const std::string& EventName, const TCustomScriptObjects* Objects, TPersistent* AObject,
                         const std::string& AObjectName, TPersistent* AObject2 = nullptr,
                         const std::string& AObject2Name = {});
  // In the main thread: the model's own event for a thread's copy, then the
  // notification of Message with it.
  void DispatchNotification(int Message, TEventScriptObject* Copy);
  // The class of the events AddEvent makes.
  virtual const TClassInfo& EventClass() const { return TEventScriptObject::ClassInfo(); }

  TEventScriptClass* GetEvents() const { return Events.get(); }
  const std::shared_ptr<TEventNotifyHandler>& NotifyHandler() const { return handler_; }

  TOwned<TEventScriptClass> Events;
  bool Enabled = true;
  TEventNotifyEvent OnEventStart, OnEventEnd, OnEventError;

private:
  TOwned<TCustomScriptObjects> objects_;
  TOwned<TCustomScriptMethods> methods_;
  std::shared_ptr<TEventNotifyHandler> handler_;
};

// One fired event's run, with its own copy of the event and of the lists.
class TEventScriptThread {
public:
  // Starts at once; without an Event it is terminated and never starts. A
  // thread of an event that is not waited for frees itself when done.
  TEventScriptThread(const TEventScriptObject* Event, std::shared_ptr<TEventNotifyHandler> Window,
                     const TCustomScriptMethods* Methods, const TCustomScriptObjects* Objects);
  virtual ~TEventScriptThread();
  TEventScriptThread(const TEventScriptThread&) = delete;
  TEventScriptThread& operator=(const TEventScriptThread&) = delete;

  // Start notification, Execute (an error becomes the error notification), end notification.
  virtual void Run();
  // Run, handed to the main thread.
  virtual void RunSynchronized();
  // Waits until the run is over (in the main thread handling its work meanwhile).
  void WaitFor();
  bool Terminated() const { return terminated_; }
  bool FreeOnTerminate() const { return freeOnTerminate_; }
  TEventScriptObject* EventCopy() const { return copy_; }

private:
  void Execute();
  std::shared_ptr<TEventNotifyHandler> window_;
  TEventScriptObject* copy_ = nullptr;  // owned, with its lists
  bool terminated_ = false;
  bool freeOnTerminate_ = false;
  std::atomic<bool> finished_{false};
  std::thread thread_;
};

}  // namespace trovisk
