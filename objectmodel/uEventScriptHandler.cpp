/*
 * Runs the script of a named event on its own thread and reports progress to the model in the main
 * thread. FireEvent picks the event, gathers the objects and methods, and starts a
 * TEventScriptThread, which works on private copies. That thread reaches the main thread through
 * TEventNotifyHandler, whose queue is guarded by one lock and emptied either by posted calls or by
 * a main thread waiting in WaitFor. The handler is shared, so it can outlive the model; Detach
 * cuts the link, and later notifications are dropped.
 */
#include "objectmodel/uEventScriptHandler.h"

#include <pthread.h>
#include <sched.h>

#include <future>

#include "platform/MainThreadQueue.h"

namespace trovisk {

// ---- event objects ------------------------------------------------------------

TROVISK_PUBLISHED(TEventScriptObject,
  Published("EventName", &TEventScriptObject::EventName),
  Published("Synchronized", &TEventScriptObject::Synchronized),
  Published("WaitForFinish", &TEventScriptObject::WaitForFinish),
  Published("Enabled", &TEventScriptObject::Enabled).WithDefault(1))

TEventScriptObject::~TEventScriptObject() = default;

void TEventScriptObject::Execute() {
  TOwned<TCustomScriptObjects> objects = Make<TCustomScriptObjects>();
  TOwned<TCustomScriptMethods> methods = Make<TCustomScriptMethods>();
  objects->AddCopiesOf(ScriptObjects);
  // Goes into the local copy, so the event's own list never holds a reference to the event itself.
  objects->AddObject("EventObject", this);
  methods->AddCopiesOf(ScriptMethods);
  // A script engine would run GetScript() here with these objects and methods.
}

TROVISK_PUBLISHED(TEventScriptClass)

TEventScriptObject* TEventScriptClass::FindEvent(const std::string& EventName) {
  Lock();
  struct Unlocker {
    TEventScriptClass* c;
    ~Unlocker() { c->Unlock(); }
  } unlock{this};
  for (int i = 0; i < Count(); ++i)
    if (SameText(GetItem(i)->EventName, EventName)) return GetItem(i);
  return nullptr;
}

// ---- the notification handler -------------------------------------------------

TEventNotifyHandler::TEventNotifyHandler(TEventScriptModel* Model)
    : model_(Model), mainThread_(std::this_thread::get_id()) {}

// Blocks until the main thread has run Work, so Work may refer to the caller's locals. Callers
// test InMainThread first: here the main thread would wait for work that only it can run. The
// posted call holds a shared pointer, which keeps the handler alive until that call has run.
void TEventNotifyHandler::Hand(const std::function<void()>& Work) {
  auto call = std::make_shared<TPending>();
  call->Work = Work;
  {
    std::lock_guard g(lock_);
    pending_.push_back(call);
  }
  changed_.notify_all();
  // Whichever comes first runs it: the main-thread queue or a fire waiting in the main thread.
  PostToMainThread([self = shared_from_this()] { self->RunPending(); });
  std::unique_lock l(lock_);
  // Done is tested under lock_, so work finished before this wait begins is noticed too.
  changed_.wait(l, [&] { return call->Done; });
}

void TEventNotifyHandler::Send(int Message, TEventScriptObject* Copy) {
  // The model is read at delivery, not when Send is called, so a Detach in between turns the
  // notification into nothing.
  auto deliver = [this, Message, Copy] {
    if (TEventScriptModel* m = model_.load()) m->DispatchNotification(Message, Copy);
  };
  if (InMainThread())
    deliver();
  else
    Hand(deliver);
}

void TEventNotifyHandler::RunInMainThread(const std::function<void()>& Work) {
  if (InMainThread())
    Work();
  else
    Hand(Work);
}

// Takes one item at a time and runs it with lock_ released, so Work may itself queue more or fire
// another event. A posted call whose item was already run by a waiting fire may find the queue
// empty and return 0.
int TEventNotifyHandler::RunPending() {
  int n = 0;
  for (;;) {
    std::shared_ptr<TPending> call;
    {
      std::lock_guard g(lock_);
      if (pending_.empty()) return n;
      call = pending_.front();
      pending_.pop_front();
    }
    try {
      call->Work();
    } catch (...) {
      // a failing notification handler must not leave its thread waiting
    }
    {
      // Reached after a throw as well; without it the thread in Hand would wait forever.
      std::lock_guard g(lock_);
      call->Done = true;
    }
    changed_.notify_all();
    ++n;
  }
}

// Sleeps until there is work or Done holds, and returns only when the queue is empty as well. Done
// is called with lock_ held, so it must not use this handler's locking methods.
void TEventNotifyHandler::WaitInMainThread(const std::function<bool()>& Done) {
  for (;;) {
    RunPending();
    std::unique_lock l(lock_);
    changed_.wait(l, [&] { return !pending_.empty() || Done(); });
    if (pending_.empty() && Done()) return;
  }
}

// The flag that Done reads is set outside lock_. Taking the lock for a moment means the waiter is
// either asleep or has yet to test; otherwise the signal could fall between its test and its sleep
// and be lost.
void TEventNotifyHandler::Wake() {
  { std::lock_guard g(lock_); }
  changed_.notify_all();
}

// ---- the model ------------------------------------------------------------------

TROVISK_PUBLISHED(TEventScriptModel,
  Published("Events", &TEventScriptModel::Events),
  Published("Enabled", &TEventScriptModel::Enabled).WithDefault(1))

TEventScriptModel::TEventScriptModel(TComponent* Owner) : TXOMModel(Owner) {}

TEventScriptModel::~TEventScriptModel() {
  if (handler_) handler_->Detach();
  Events.reset();
  objects_.reset();
  methods_.reset();
}

// May run again on a living model: the lists, handler and callbacks are set up only the first
// time. The handler takes the current thread as the main thread, so the first call must come from
// there.
void TEventScriptModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  if (!Events) {
    Events = Make<TEventScriptClass>(EventClass(), "Events", 0, this);
    objects_ = Make<TCustomScriptObjects>();
    methods_ = Make<TCustomScriptMethods>();
    handler_ = std::make_shared<TEventNotifyHandler>(this);
    Enabled = true;
    OnEventStart = OnEventEnd = OnEventError = nullptr;
  }
  // Also after NewModel emptied the collection: a new document has the registered events.
  if (Events->Count() == 0) RegisterEvents();
}

void TEventScriptModel::BeforeDestruction() {
  // Cuts notifications off before the base begins its teardown. The destructor stores null once
  // more, which changes nothing.
  if (handler_) handler_->Detach();
  TXOMModel::BeforeDestruction();
}

TEventScriptObject* TEventScriptModel::AddEvent(const std::string& EventName, bool WaitForFinish, bool Synchronized) {
  TEventScriptObject* e = Events->Add();
  e->EventName = EventName;
  e->WaitForFinish = WaitForFinish;
  e->Synchronized = Synchronized;
  e->Enabled = true;
  return e;
}

namespace {

// Characters up to the space count as blank. The cast matters for UTF-8: where char is signed, a
// byte such as 0xC3 would be negative and a script of such letters would pass as empty.
bool IsBlank(const std::vector<std::string>& Lines) {
  for (const std::string& line : Lines)
    for (char c : line)
      if (static_cast<unsigned char>(c) > ' ') return false;
  return true;
}

}  // namespace

void TEventScriptModel::FireEvent(const std::string& EventName, const TCustomScriptObjects* Objects,
                                  TPersistent* AObject, const std::string& AObjectName, TPersistent* AObject2,
                                  const std::string& AObject2Name) {
  if (!Enabled || !Events) return;
  TEventScriptObject* event = Events->FindEvent(EventName);
  if (!event || !event->Enabled) return;
  if (IsBlank(event->GetScript())) return;  // in this system every fire ends here

  TOwned<TCustomScriptObjects> objects = Make<TCustomScriptObjects>();
  TOwned<TCustomScriptMethods> methods = Make<TCustomScriptMethods>();
  objects->AddCopiesOf(objects_.get());
  objects->AddCopiesOf(Objects);
  methods->AddCopiesOf(methods_.get());
  if (AObject) objects->AddObject(AObjectName.empty() ? "AObject" : AObjectName, AObject);
  if (AObject2) objects->AddObject(AObject2Name.empty() ? "AObject2" : AObject2Name, AObject2);

  // Read before the run, so a notification handler that changes the event's flag cannot alter who
  // frees the thread object.
  const bool wait = event->WaitForFinish;
  // The constructor copies both lists before it returns, so the local ones may go when this method
  // ends, even if the thread runs on.
  auto* thread = new TEventScriptThread(event, handler_, methods.get(), objects.get());
  // A thread that is not waited for frees itself and may be gone already.
  if (wait) {
    std::unique_ptr<TEventScriptThread> owned(thread);
    owned->WaitFor();
  }
}

void TEventScriptModel::DispatchNotification(int Message, TEventScriptObject* Copy) {
  TEventScriptObject* own = nullptr;
  // Handlers get the model's own event, not the thread's copy, matched by GUID. They must accept
  // null, which they get when the event is no longer in the collection.
  if (Copy && Events) own = dynamic_cast<TEventScriptObject*>(Events->FindByGUID(Copy->GUID));
  switch (Message) {
    case kEventStartMessage:
      if (OnEventStart) OnEventStart(own);
      break;
    case kEventEndMessage:
      if (OnEventEnd) OnEventEnd(own);
      break;
    case kEventErrorMessage:
      if (OnEventError) OnEventError(own);
      break;
    default:
      break;
  }
}

// ---- the thread -----------------------------------------------------------------

TEventScriptThread::TEventScriptThread(const TEventScriptObject* Event, std::shared_ptr<TEventNotifyHandler> Window,
                                       const TCustomScriptMethods* Methods, const TCustomScriptObjects* Objects)
    : window_(std::move(Window)) {
  if (!Event) {
    terminated_ = true;
    finished_ = true;
    return;
  }
  // The copy is of the event's own class, so its Execute and script are the event's.
  TPersistent* made = Event->ClassType()->CreateInstance();
  copy_ = dynamic_cast<TEventScriptObject*>(made);
  if (!copy_) {
    if (made) made->Free();
    copy_ = Create<TEventScriptObject>();
  }
  copy_->ScriptObjects = Create<TCustomScriptObjects>();
  copy_->ScriptMethods = Create<TCustomScriptMethods>();
  freeOnTerminate_ = !Event->WaitForFinish;
  copy_->AssignObject(Event);
  copy_->ScriptObjects->AddCopiesOf(Objects);
  copy_->ScriptMethods->AddCopiesOf(Methods);
  // The thread waits for the go until this object is complete: one that
  // frees itself must not be freed while it is still being made.
  std::promise<void> go;
  std::shared_future<void> started = go.get_future().share();
  thread_ = std::thread([this, started] {
    started.wait();
    Execute();
  });
  const bool detach = freeOnTerminate_;
  // Must come before the go: afterwards the object may already be deleted, so no member may be
  // touched. A self-freeing thread cannot join itself, and destroying a std::thread that is still
  // joinable ends the program.
  if (detach) thread_.detach();
  go.set_value();
}

TEventScriptThread::~TEventScriptThread() {
  // The running thread uses copy_, so it must be over before anything is freed.
  if (thread_.joinable()) thread_.join();
  if (copy_) {
    if (copy_->ScriptObjects) copy_->ScriptObjects->Free();
    if (copy_->ScriptMethods) copy_->ScriptMethods->Free();
    copy_->ScriptObjects = nullptr;
    copy_->ScriptMethods = nullptr;
    copy_->Free();
  }
}

void TEventScriptThread::Execute() {
  // Scripts run at idle priority, behind the interface and the reader.
  sched_param idle{};
  // The result is ignored: if the system refuses, the run goes on at its usual priority. A
  // synchronized script runs in the main thread and keeps that thread's priority.
  pthread_setschedparam(pthread_self(), SCHED_IDLE, &idle);
  try {
    if (copy_->Synchronized)
      RunSynchronized();
    else
      Run();
  } catch (...) {
    // nothing leaves the thread
  }
  const bool freeSelf = freeOnTerminate_;
  std::shared_ptr<TEventNotifyHandler> window = window_;
  // Set before Wake, since a waiter woken earlier would still read false and sleep again. The
  // locals above let the deletion come last with no member read after it.
  finished_ = true;
  if (window) window->Wake();
  if (freeSelf) delete this;
}

// A failing script gives start, error, end, so the end notification follows in both cases. Each
// Send returns only once the main thread has handled it, which keeps them in order.
void TEventScriptThread::Run() {
  TEventNotifyHandler* w = window_.get();
  if (w) w->Send(kEventStartMessage, copy_);
  try {
    copy_->Execute();
  } catch (...) {
    if (w) w->Send(kEventErrorMessage, copy_);
  }
  if (w) w->Send(kEventEndMessage, copy_);
}

void TEventScriptThread::RunSynchronized() {
  if (window_)
    window_->RunInMainThread([this] { Run(); });
  else
    Run();
}

void TEventScriptThread::WaitFor() {
  if (terminated_) return;
  // The thread may itself be waiting in Hand for the main thread, so a bare join here would lock
  // both. Other callers can simply join.
  if (window_ && window_->InMainThread())
    window_->WaitInMainThread([this] { return finished_.load(); });
  if (thread_.joinable()) thread_.join();
}

}  // namespace trovisk
