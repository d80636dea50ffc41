/*
 * Loads pictures and thumbnails on a fixed set of threads and hands them to a callback. AddRequest
 * queues a request with the next reader; Execute takes the front one, Process fills the reader's
 * single work item from the catalog or the file, Deliver passes it on, and RemoveRequest then
 * frees the request and counts it as done. A reader's lock_ guards its state flags and is taken
 * before the queue's lock; the callback has the process-wide delivery lock. Switches, callback and
 * OnRequestDone are set before Start.
 */
#include "model/uReader.h"

#include <pthread.h>

#include <algorithm>
#include <cctype>

#include "foundation/omPublic.h"
#include "platform/MainThreadQueue.h"

namespace trovisk {

TROVISK_PUBLISHED(TReaderItem,
  Published("FileName", &TReaderItem::FileName),
  Published("MediumType", &TReaderItem::MediumType),
  Published("MediumName", &TReaderItem::MediumName),
  Published("MediumSerial", &TReaderItem::MediumSerial),
  Published("Quick", &TReaderItem::Quick),
  Published("UseCache", &TReaderItem::UseCache),
  Published("MediumPreview", &TReaderItem::MediumPreview),
  Published("PassCatalogItem", &TReaderItem::PassCatalogItem))

TROVISK_PUBLISHED(TReaderItems)

std::atomic<bool> Sleepy{false};

namespace {

using QueueGuard = std::lock_guard<std::recursive_mutex>;

std::atomic<TReaderSleeper> g_sleeper{nullptr};

// std::equal reads as many bytes of B as A has, so the sizes are compared first.
bool SameTextIgnoringCase(const std::string& A, const std::string& B) {
  return A.size() == B.size() && std::equal(A.begin(), A.end(), B.begin(), [](char a, char b) {
           return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
         });
}

// The larger side of a picture is under Size.
bool SmallerThan(const TDibGraphic* Picture, int32_t Size) {
  // A missing or empty picture counts as not smaller, so Process does not reload it. With Size
  // 1024, 800 by 600 is smaller and 600 by 1200 is not.
  return Picture && !Picture->IsEmpty() && std::max(Picture->Width(), Picture->Height()) < Size;
}

}  // namespace

// One lock for the readers of all lists, so callbacks run one at a time in the whole process.
std::recursive_mutex& ReaderDeliveryLock() {
  static auto* lock = new std::recursive_mutex;  // threads may still deliver while the process ends
  return *lock;
}

// The default 0 leaves the sleep off; any other number, -1 included, turns it on. Text that is no
// number counts as on unless it is empty.
void InitReaderUnit() {
  Variant value = ReadStoreValue("", "Sleepy", Variant(int32_t{0}));
  bool on = false;
  try {
    on = !value.IsEmptyOrNull() && value.AsInteger() != 0;
  } catch (...) {
    // A value that is no number is something other than 0.
    on = !VarToStr(value).empty();
  }
  Sleepy = on;
}

void SetReaderSleeper(TReaderSleeper Sleeper) { g_sleeper = Sleeper; }

// ---- requests ----

TReaderItem* TReaderItems::FindRequest(const TOMObject* Item, bool CheckQuick, bool Quick) const {
  if (!Item) return nullptr;
  QueueGuard guard(CollectionLock());
  // Runs from the back so that the latest match wins. The guard ends with the return: a caller
  // that goes on using the request needs CollectionLock around call and use, or the reader may
  // free it.
  for (int i = Count() - 1; i >= 0; --i) {
    TReaderItem* request = GetItem(i);
    if (request->GUID == Item->GUID && (!CheckQuick || request->Quick == Quick)) return request;
  }
  return nullptr;
}

// ---- one reader ----

struct TReaderThread::TSyncDelivery {
  std::mutex Lock;
  std::condition_variable Changed;
  // Lock guards these flags, shared by the waiting reader and the posted call. The usual path is
  // Running, then Done. Cancelled before Running makes the posted call return at once; Cancelled
  // during Running leaves the reader waiting until the callback is over.
  bool Running = false, Done = false, Cancelled = false;
};

TReaderThread::TReaderThread(int Number, TThreadPriority Priority)
    : number_(Number), name_("Reader " + std::to_string(Number)) {
  queue_ = Make<TReaderItems>("Requests");
  work_ = Make<TImageItem>();
  work_->CreateGraphicForFile("*.jpg");
  blank_ = Make<TImageItem>();
  priority_ = Priority;
}

// A second call does nothing while the first thread is not joined. The new thread blocks until
// Wake or Terminate.
void TReaderThread::Start() {
  if (!thread_.joinable()) thread_ = std::thread([this] { Execute(priority_); });
}

TReaderThread::~TReaderThread() {
  Terminate();
  Join();
}

// May be called again, as the list's destructor and then the reader's do. The id test keeps the
// thread from joining itself.
void TReaderThread::Join() {
  if (thread_.joinable() && thread_.get_id() != std::this_thread::get_id()) thread_.join();
}

// lock_ is not recursive, so code that already holds it reads the field directly instead of
// calling this.
char TReaderThread::State() const {
  std::lock_guard l(lock_);
  return state_;
}

bool TReaderThread::SuspendedByItself() const {
  std::lock_guard l(lock_);
  return suspendedByItself_;
}

bool TReaderThread::Waiting() const {
  std::lock_guard l(lock_);
  return waiting_;
}

bool TReaderThread::Terminated() const {
  std::lock_guard l(lock_);
  return terminated_;
}

// Called from another thread, it waits for a callback in progress. A synchronised delivery already
// posted keeps its own copy of the old callback, so clearing it here does not stop that one;
// Terminate does.
void TReaderThread::SetCallback(TReaderItemLoadedEvent Callback) {
  std::lock_guard d(ReaderDeliveryLock());
  callback_ = std::move(Callback);
}

TReaderThread::TSwitches TReaderThread::Switches() const {
  std::lock_guard l(lock_);
  return switches_;
}

void TReaderThread::SetSwitches(const TSwitches& Value) {
  std::lock_guard l(lock_);
  switches_ = Value;
}

void TReaderThread::SetLoadFullImage(bool Value) {
  std::lock_guard l(lock_);
  switches_.LoadFullImage = Value;
}

// Overwriting the state byte also withdraws a pause or clear that the reader has not acted on yet.
void TReaderThread::Wake() {
  {
    std::lock_guard l(lock_);
    state_ = rsRunning;
    held_ = false;
    suspended_ = false;
  }
  wake_.notify_all();
}

// Returns at once; a request in work is finished first. An idle or already held reader gives
// false, so PauseReaders lists just the readers that it stopped itself.
bool TReaderThread::Hold() {
  std::lock_guard l(lock_);
  if (suspendedByItself_ || terminated_) return false;
  held_ = true;
  suspendedByItself_ = true;
  return true;
}

void TReaderThread::RequestPause() {
  std::lock_guard l(lock_);
  state_ = rsPause;
}

void TReaderThread::RequestClear() {
  // The idle wait in Execute nests these two locks in the same order through QueueEmpty; the
  // reverse order could deadlock.
  std::lock_guard l(lock_);
  QueueGuard queue(queue_->CollectionLock());
  if (queue_->Count() == 0) return;
  state_ = rsClear;
  clearLimit_ = queue_->Count() - 1;
}

void TReaderThread::Terminate() {
  std::shared_ptr<TSyncDelivery> sync;
  {
    std::lock_guard l(lock_);
    terminated_ = true;
    state_ = rsRunning;
    held_ = false;
    suspended_ = false;
    // DeliverSynchronised tests terminated_ under the same lock before it sets pendingSync_, so
    // either it sees the end coming or this call finds its delivery and cancels it.
    sync = pendingSync_;
  }
  if (sync) {
    {
      std::lock_guard s(sync->Lock);
      sync->Cancelled = true;
    }
    sync->Changed.notify_all();
  }
  wake_.notify_all();
}

void TReaderThread::Enqueue(const TOMObject& Identity, const std::string& FileName, TMediumType MediumType,
                            const std::string& MediumName, int32_t MediumSerial, bool Quick, bool UseCache, bool Medium,
                            bool PassCatalogItem) {
  // Held until the last field is set, so FirstRequest cannot hand the reader a half-filled
  // request.
  QueueGuard queue(queue_->CollectionLock());
  TReaderItem* request = queue_->Add();
  request->SetGUID(Identity.GUID);
  request->FileName = FileName;
  request->MediumType = MediumType;
  request->MediumName = MediumName;
  request->MediumSerial = MediumSerial;
  request->Quick = Quick;
  request->UseCache = UseCache;
  request->MediumPreview = Medium;
  request->PassCatalogItem = PassCatalogItem;
}

// The pointer outlives the lock because RemoveRequest and ClearRequested, which free requests, run
// on the reader's own thread.
TReaderItem* TReaderThread::FirstRequest() const {
  QueueGuard queue(queue_->CollectionLock());
  return queue_->Count() > 0 ? queue_->GetItem(0) : nullptr;
}

bool TReaderThread::QueueEmpty() const {
  QueueGuard queue(queue_->CollectionLock());
  return queue_->Count() == 0;
}

void TReaderThread::RemoveRequest(TReaderItem* Request) {
  {
    QueueGuard queue(queue_->CollectionLock());
    if (queue_->IndexOf(Request) >= 0) Request->Free();
  }
  if (OnRequestDone) OnRequestDone();
}

void TReaderThread::ClearRequested(TReaderItem* InWork) {
  int limit;
  {
    std::lock_guard l(lock_);
    limit = clearLimit_;
    clearLimit_ = -1;
    state_ = rsRunning;
  }
  {
    QueueGuard queue(queue_->CollectionLock());
    const int from = queue_->IndexOf(InWork);
    if (from >= 0) {
      // The queue may have shrunk since the clear was asked for. With five requests the limit is
      // 4; once the one in work is gone four remain, so the limit drops to 3 and 3, 2, 1, 0 are
      // freed. Going down keeps the indexes still to visit unchanged.
      limit = std::min(limit, queue_->Count() - 1);
      for (int i = limit; i >= from; --i) queue_->GetItem(i)->Free();
    }
  }
  if (OnRequestDone) OnRequestDone();
}

// The inner loop works through the queue until it is empty or a pause or the end is asked for; the
// outer one then idles. The waits test flags, so a notice sent before a wait began is not missed.
void TReaderThread::Execute(TThreadPriority Priority) {
  // An idle reader takes the lowest nice value, as the program's other idle
  // threads do, and not the idle scheduling class: a load that finds its
  // picture in work waits for this thread, and the idle class may leave it
  // without the processor for as long as other work keeps the cores busy.
  ApplyThreadPriority(Priority);
  // Linux refuses thread names of more than 15 characters.
  pthread_setname_np(pthread_self(), name_.substr(0, 15).c_str());
  std::string mediumStream;
  // The reader's own catalog data module: made, used and freed on this
  // thread only, since no catalog connection may cross threads.
  try {
    if (ICatalogServices* services = CatalogServices()) dataModule_ = services->NewDataModule();
  } catch (...) {
    // Without a module the reader works on files alone.
  }
  hasDataModule_ = dataModule_ != nullptr;
  try {
    {
      std::unique_lock l(lock_);
      waiting_ = true;
      wake_.wait(l, [&] { return terminated_ || !suspended_; });
      waiting_ = false;
    }
    for (;;) {
      {
        std::lock_guard l(lock_);
        if (terminated_) break;
        suspendedByItself_ = false;
      }
      for (;;) {
        TSwitches switches;
        {
          std::unique_lock l(lock_);
          // A hold takes effect here, between two requests.
          if (held_) {
            waiting_ = true;
            wake_.wait(l, [&] { return terminated_ || !held_; });
            waiting_ = false;
          }
          if (terminated_ || state_ == rsPause) break;
          // Copied once per request, so a switch changed during decoding applies from the next
          // request on.
          switches = switches_;
        }
        TReaderItem* request = FirstRequest();
        if (!request) break;
        if (State() == rsClear) {
          ClearRequested(request);
          continue;
        }
        working_ = true;
        try {
          Process(*request, switches, mediumStream);
        } catch (...) {
          // A request that fails is dropped; the reader goes on with the next.
        }
        working_ = false;
        // Runs after a failure too; otherwise FirstRequest would return the same request again and
        // the loop would never get past it.
        RemoveRequest(request);
      }
      std::unique_lock l(lock_);
      if (state_ == rsPause) state_ = rsRunning;
      if (terminated_) break;
      // Idle until woken. A request queued since the queue was found empty
      // is taken at once, so a wake given meanwhile is never lost.
      suspended_ = true;
      if (!held_) suspendedByItself_ = true;
      waiting_ = true;
      // A hold outranks queued work: with held_ set the reader stays here even though requests are
      // waiting.
      wake_.wait(l, [&] { return terminated_ || (!held_ && (!suspended_ || !QueueEmpty())); });
      waiting_ = false;
      suspended_ = false;
    }
  } catch (...) {
    // Anything outside one request ends the thread.
  }
  working_ = false;
  // The catalog work was made on the data module, so it goes first. finished_ is set last because
  // the list takes a finished reader as idle for good.
  catalogWork_.reset();
  dataModule_.reset();
  hasDataModule_ = false;
  finished_ = true;
}

void TReaderThread::ResetWorkItem(const TReaderItem& Request) {
  TImageItem& item = *work_;
  item.AssignProperties(blank_.get(), true);
  item.SetGUID(Request.GUID);
  item.SetFileName(Request.FileName);
  item.SetMediumName(Request.MediumName);
  item.SetMediumSerial(Request.MediumSerial);
  item.SetMediumType(Request.MediumType);
  const size_t slash = Request.FileName.rfind('/');
  item.SetImageName(slash == std::string::npos ? Request.FileName : Request.FileName.substr(slash + 1));
  item.Remark = Request.GUID;
  item.SetText("");
  item.SetPhotoDate(0);
  item.SetCatalogValues(-1, "", item.GetCataloged(), false);
  item.ExifSummary.clear();
  item.VersionCount = 0;
  item.IsVersion = false;
  item.CategoryCount = 0;
  item.Bookmark = false;
  item.ThumbData.clear();
}

ICatalogReaderWork* TReaderThread::CatalogWork() {
  if (!catalogWorkMade_ && dataModule_) {
    // Set before the attempt, so a failure is not repeated for each request; the reader then gets
    // null here.
    catalogWorkMade_ = true;
    try {
      if (ICatalogServices* services = CatalogServices()) catalogWork_ = services->NewReaderWork(*dataModule_);
    } catch (...) {
      // No catalog work: the reader reads files alone.
    }
  }
  return catalogWork_.get();
}

void TReaderThread::Process(const TReaderItem& Request, const TSwitches& S, std::string& MediumStream) {
  const bool quick = Request.Quick, useCache = Request.UseCache, medium = Request.MediumPreview,
             passCatalog = Request.PassCatalogItem;
  ResetWorkItem(Request);
  TImageItem& item = *work_;
  if (!S.LoadFullImage && item.IsOnline()) item.RefreshFileInfo(true);
  bool done = false, decoded = false, catalogued = false;
  ICatalogReaderWork* catalog = S.CatalogLookup ? CatalogWork() : nullptr;
  if (catalog) {
    try {
      const ICatalogReaderWork::TLookup found = catalog->Lookup(item, useCache, medium, S.AutoCatalog);
      catalogued = found.Catalogued;
      done = found.Done;
    } catch (...) {
      // A catalog that fails leaves the reader to the file, as without one.
    }
  }
  // What the catalog's cache files keep of a catalogued file.
  const auto keep = [&](const std::string* Thumbnail, const std::string* Preview) {
    // Also guards the pointer: catalogued is true only when catalog is not null.
    if (!catalogued) return;
    try {
      catalog->SaveCache(Thumbnail, Preview);
    } catch (...) {
      // The thumbnail is delivered all the same.
    }
  };
  if (!done) {
    // Thumbnails up to 160 go straight to CreateThumbnail. Above that the picture is decoded first
    // at the larger size: wanted 200 and medium 640 load at 640.
    if (S.WantedSize > 160) {
      item.LoadImage(S.PreviewOnly, true, true, std::max(S.WantedSize, S.MediumSize));
      decoded = true;
      // A raw file may load smaller than wanted, for example 800 by 600 for 1024; it is then read
      // again with other options.
      if (!S.LoadFullImage && item.IsRawFile() && SmallerThan(item.GetPicture(), S.WantedSize)) {
        item.UnloadImage();
        item.ReloadImage(false, true);
      }
    }
    if (S.LoadFullImage) {
      done = true;
    } else {
      MediumStream.clear();
      // Keeps a medium preview from being smaller than the thumbnail: wanted 160 and medium 100
      // give max(480, 640) = 640, while wanted 300 gives 900.
      const int32_t mediumSize =
          medium && S.MediumSize < S.WantedSize ? std::max(3 * S.WantedSize, 640) : S.MediumSize;
      done = item.CreateThumbnail(item.GetFileName(), true, S.WantedSize, mediumSize, quick, S.PreviewOnly, false,
                                  useCache, false, &MediumStream);
      if (done && medium && !MediumStream.empty()) {
        item.ThumbData = MediumStream;
        item.SetText("Y");
        keep(nullptr, &MediumStream);
      } else if (done && !medium) {
        keep(&item.ThumbData, MediumStream.empty() ? nullptr : &MediumStream);
      }
    }
  }
  // A pause or clear that came during decoding suppresses the delivery; a hold does not. The full
  // pass is queued with Quick false, so it queues no further one, and before Execute removes the
  // quick request, so the queue is not empty in between.
  if (done && !Terminated()) {
    TObject* catalogItem = passCatalog && catalogued ? catalog->CatalogItem() : nullptr;
    if (State() == rsRunning) Deliver(quick, catalogItem, S.SynchronisedDelivery);
    // The full pass after a quick one, with this reader.
    if (quick && !S.PreviewOnly && !Terminated())
      Enqueue(item, item.GetFileName(), item.GetMediumType(), item.GetMediumName(), item.GetMediumSerial(), false,
              S.CatalogLookup, false, passCatalog);
  }
  if (decoded) item.UnloadImage();
}

void TReaderThread::Deliver(bool Quick, TObject* CatalogItem, bool Synchronised) {
  struct TFlag {
    std::atomic<bool>& flag;
    explicit TFlag(std::atomic<bool>& f) : flag(f) { flag = true; }
    ~TFlag() { flag = false; }
  } inDelivery(inDelivery_);
  if (Synchronised) {
    DeliverSynchronised(CatalogItem, Quick);
    return;
  }
  std::lock_guard d(ReaderDeliveryLock());
  try {
    if (callback_) callback_(work_.get(), CatalogItem, Quick);
  } catch (...) {
    // The receiver's failure stays with the receiver.
  }
}

// The callback runs in the main thread while this reader waits; a list
// destroyed meanwhile cancels the wait, and the call, when it comes, does
// nothing.
void TReaderThread::DeliverSynchronised(TObject* CatalogItem, bool Quick) {
  TReaderItemLoadedEvent callback;
  {
    std::lock_guard d(ReaderDeliveryLock());
    // Copied so that the delivery lock is free during the wait: the main thread needs it for the
    // callback.
    callback = callback_;
  }
  if (!callback) return;
  auto sync = std::make_shared<TSyncDelivery>();
  {
    std::lock_guard l(lock_);
    if (terminated_) return;
    pendingSync_ = sync;
  }
  TImageItem* item = work_.get();
  // The call shares ownership of sync and may run after this reader is gone, so it uses item only
  // after finding Cancelled unset. Setting Running under the same lock makes the reader wait until
  // Done.
  PostToMainThread([sync, callback, item, CatalogItem, Quick] {
    {
      std::lock_guard s(sync->Lock);
      if (sync->Cancelled) return;
      sync->Running = true;
    }
    try {
      std::lock_guard d(ReaderDeliveryLock());
      callback(item, CatalogItem, Quick);
    } catch (...) {
      // The receiver's failure stays with the receiver.
    }
    {
      std::lock_guard s(sync->Lock);
      sync->Running = false;
      sync->Done = true;
    }
    sync->Changed.notify_all();
  });
  {
    std::unique_lock s(sync->Lock);
    // Cancelled alone is not enough: a callback already running still uses the work item.
    sync->Changed.wait(s, [&] { return sync->Done || (sync->Cancelled && !sync->Running); });
  }
  std::lock_guard l(lock_);
  pendingSync_.reset();
}

// ---- the list ----

TReaderList::TReaderList(TThreadPriority Priority, int Count, bool PreviewOnly, TReaderItemLoadedEvent Callback,
                         int32_t /*Spare1*/, int32_t /*Spare2*/, int32_t WantedSize, int32_t MediumSize,
                         bool CatalogLookup, bool AutoCatalog, bool SynchronisedDelivery)
    : wantedSize_(WantedSize),
      mediumSize_(MediumSize),
      previewOnly_(PreviewOnly),
      catalogLookup_(CatalogLookup),
      autoCatalog_(AutoCatalog),
      synchronised_(SynchronisedDelivery) {
  // At least one reader, so the modulo in AddRequest never divides by zero.
  Count = std::clamp(Count, 1, 16);
  TReaderThread::TSwitches switches;
  switches.WantedSize = WantedSize;
  switches.MediumSize = MediumSize;
  switches.PreviewOnly = PreviewOnly;
  switches.CatalogLookup = CatalogLookup;
  switches.AutoCatalog = AutoCatalog;
  switches.SynchronisedDelivery = SynchronisedDelivery;
  std::shared_ptr<TDone> done = done_;
  for (int i = 0; i < Count; ++i) {
    auto reader = std::make_unique<TReaderThread>(i, Priority);
    reader->SetSwitches(switches);
    reader->SetCallback(Callback);
    // Set before Start because the reader's thread reads it without a lock.
    reader->OnRequestDone = [done] {
      {
        std::lock_guard l(done->Lock);
        ++done->Count;
      }
      done->Changed.notify_all();
    };
    reader->Start();
    readers_.push_back(std::move(reader));
  }
}

TReaderList::~TReaderList() {
  for (size_t i = readers_.size(); i-- > 0;) {
    TReaderThread& reader = *readers_[i];
    if (reader.Finished()) continue;
    reader.RequestPause();
    // Under the delivery lock: a delivery in progress ends first, and none follows.
    reader.SetCallback(nullptr);
    reader.RequestClear();
    reader.Terminate();
  }
  // Joined only after all were told to end, so the readers wind down side by side and not one
  // after another.
  for (size_t i = readers_.size(); i-- > 0;) readers_[i]->Join();
  readers_.clear();
}

void TReaderList::AddRequest(const TImageItem& Item, bool Quick, bool UseCache, bool Medium, bool PassCatalogItem) {
  TReaderThread* reader;
  {
    std::lock_guard l(lock_);
    reader = readers_[static_cast<size_t>(position_)].get();
    // With three readers the turns go 0, 1, 2, 0, however long each queue is.
    position_ = (position_ + 1) % Count();
  }
  reader->Enqueue(Item, Item.GetFileName(), Item.GetMediumType(), Item.GetMediumName(), Item.GetMediumSerial(), Quick,
                  UseCache, Medium, PassCatalogItem);
  if (Sleepy) {
    if (TReaderSleeper sleeper = g_sleeper) sleeper(1);
    else std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TReaderList::WakeReaders(const std::vector<TReaderThread*>* List) {
  if (List) {
    for (TReaderThread* reader : *List) reader->Wake();
    return;
  }
  for (const auto& reader : readers_) reader->Wake();
}

void TReaderList::PauseReaders(std::vector<TReaderThread*>* List) {
  for (const auto& reader : readers_)
    if (reader->Hold() && List) List->push_back(reader.get());
}

void TReaderList::SetLoadFullImage(bool Value) {
  loadFullImage_ = Value;
  // The destructor wakes the readers even after an exception. It wakes them all, so a reader held
  // earlier by another caller, or not woken before, runs too.
  struct TWakeAll {
    TReaderList* list;
    ~TWakeAll() { list->WakeReaders(); }
  } wakeAll{this};
  PauseReaders();
  for (const auto& reader : readers_) reader->SetLoadFullImage(Value);
}

bool TReaderList::IsReading(const std::string& FileName) const {
  try {
    for (const auto& reader : readers_) {
      // A reader whose thread has ended reads nothing more.
      if (reader->Finished()) continue;
      TReaderItems* queue = reader->Queue();
      QueueGuard guard(queue->CollectionLock());
      for (int i = 0; i < queue->Count(); ++i)
        if (SameTextIgnoringCase(queue->GetItem(i)->FileName, FileName)) return true;
    }
  } catch (...) {
    // The answer found so far.
  }
  return false;
}

void TReaderList::WaitForRequestDone(std::chrono::milliseconds Timeout) const {
  std::unique_lock l(done_->Lock);
  // Only requests that end after this point count: with 7 seen, the wait ends at 8. Any reader's
  // request will do, so a caller tests its own condition again afterwards.
  const uint64_t seen = done_->Count;
  done_->Changed.wait_for(l, Timeout, [&] { return done_->Count != seen; });
}

}  // namespace trovisk
