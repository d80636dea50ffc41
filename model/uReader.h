#pragma once
// Background readers: threads that decode pictures or build thumbnails of
// image items so that the interface never waits for decoding. A caller
// queues an item with the list (`TReaderList.AddRequest`), the next reader in
// turn copies the item's identity into its queue, decodes on a work item of
// its own and hands that item to the callback, either on its own thread
// under the delivery lock or synchronised with the main thread.
//
// A request stays in its reader's queue until its delivery and clean-up are
// done, so `IsReading` tells a caller when a delivered picture is its alone.
// Readers are held (paused) only between requests, never inside decoding or
// a lock; destroying the list stops and joins every reader, and no callback
// runs once the destruction has returned.

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "foundation/ThreadTimer.h"
#include "model/CatalogServices.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/XOM.h"

namespace trovisk {

// One queued request: the identity of an image item and what to read of it.
class TReaderItem : public TXOMObject {
  TROVISK_CLASS(TReaderItem, TXOMObject)
public:
  std::string FileName;
  TMediumType MediumType = mtFixed;
  std::string MediumName;
  int32_t MediumSerial = 0;
  // A fast first pass, followed by a full pass.
  bool Quick = true;
  // Thumbnails from the catalog or its cache files.
  bool UseCache = true;
  // A larger preview in place of the thumbnail.
  bool MediumPreview = false;
  // The callback gets the catalog item too.
  bool PassCatalogItem = false;
};

class TReaderItems : public TXOMClassOf<TReaderItem> {
  TROVISK_CLASS(TReaderItems, TXOMClassOf<TReaderItem>)
public:
  using TXOMClassOf::TXOMClassOf;
  using TXOMClassOf::GetItem;
  using TXOMClassOf::SetItem;
  // The last request for Item's GUID (with the same quick flag when
  // CheckQuick); null when none.
  TReaderItem* FindRequest(const TOMObject* Item, bool CheckQuick, bool Quick) const;
};

// The delivery: the work item, the catalog item (a TCatalogItem) when the
// request asks for it and the reader's catalog look-up found or made one
// (else none), and the request's quick flag. The item and
// its picture are the receiver's only inside the call: it takes the picture
// (TImageItem::TakePicture) to keep it.
using TReaderItemLoadedEvent = std::function<void(TImageItem* Item, TObject* CatalogItem, bool Quick)>;

// Serialises the deliveries made on the readers' threads with the receivers
// that take them over. Taken by the reader around a delivery that is not
// synchronised, and by the main thread around a synchronised one.
std::recursive_mutex& ReaderDeliveryLock();

// "Sleepy" of the settings store's root section, read by InitReaderUnit:
// each AddRequest then sleeps 1 millisecond.
extern std::atomic<bool> Sleepy;
void InitReaderUnit();
// What AddRequest sleeps with (tests count the calls); null: the real sleep.
using TReaderSleeper = void (*)(int Milliseconds);
void SetReaderSleeper(TReaderSleeper Sleeper);

// One reader thread (TReader is taken: it reads the model files' component
// streams). It works through its queue, then waits until it is woken.
class TReaderThread {
public:
  // State bytes.
  static constexpr char rsRunning = 0;
  static constexpr char rsPause = 'P';
  static constexpr char rsClear = 'C';

  // Made suspended: Start makes its thread, which runs once woken.
  TReaderThread(int Number, TThreadPriority Priority);
  void Start();
  // Stops the thread (a request in work ends without delivery) and joins it.
  ~TReaderThread();
  TReaderThread(const TReaderThread&) = delete;
  TReaderThread& operator=(const TReaderThread&) = delete;

  int Number() const { return number_; }
  // "Reader " and its number.
  const std::string& ThreadName() const { return name_; }
  // The requests, the one in work first; lock its CollectionLock() to walk it.
  TReaderItems* Queue() const { return queue_.get(); }
  char State() const;
  bool SuspendedByItself() const;
  bool InDelivery() const { return inDelivery_; }
  // Processing a request (decoding, building a thumbnail or delivering).
  bool Working() const { return working_; }
  // Blocked in a wait: created suspended, idle, or held between requests.
  bool Waiting() const;
  bool Terminated() const;
  bool Finished() const { return finished_; }
  // The thread made its own catalog data module (while catalog services are
  // registered); it keeps it until it ends.
  bool HasDataModule() const { return hasDataModule_; }

  // ---- set by the list ----
  void SetCallback(TReaderItemLoadedEvent Callback);
  struct TSwitches {
    int32_t WantedSize = -1;
    int32_t MediumSize = -1;
    bool LoadFullImage = false;
    bool PreviewOnly = false;
    bool CatalogLookup = false;
    bool AutoCatalog = false;
    bool SynchronisedDelivery = true;
  };
  TSwitches Switches() const;
  void SetSwitches(const TSwitches& Value);
  void SetLoadFullImage(bool Value);

  // ---- holding and waking (between requests only) ----
  // Clears a pause, lifts a hold and resumes a reader that waits.
  void Wake();
  // Holds a reader that is not suspended by itself; true when it was held.
  bool Hold();
  // The reader leaves its queue loop before the next request.
  void RequestPause();
  // Drops the requests queued now (from the one in work) before the next.
  void RequestClear();
  // Ends the thread after its request; a synchronised delivery still waiting
  // for the main thread is dropped. Does not wait.
  void Terminate();
  void Join();

  // Queues a request as AddRequest does (also from the reader itself).
  void Enqueue(const TOMObject& Identity, const std::string& FileName, TMediumType MediumType,
               const std::string& MediumName, int32_t MediumSerial, bool Quick, bool UseCache, bool Medium,
               bool PassCatalogItem = false);

  // Told whenever a request leaves the queue; set before Start.
  std::function<void()> OnRequestDone;

private:
  struct TSyncDelivery;
  void Execute(TThreadPriority Priority);
  TReaderItem* FirstRequest() const;
  bool QueueEmpty() const;
  void RemoveRequest(TReaderItem* Request);
  void ClearRequested(TReaderItem* InWork);
  void ResetWorkItem(const TReaderItem& Request);
  // One request: the catalog's values, decoding or the thumbnail, the
  // delivery, the full pass after a quick one.
  void Process(const TReaderItem& Request, const TSwitches& S, std::string& MediumStream);
  // The catalog work on the thread's data module, made on first use; none
  // without a module.
  ICatalogReaderWork* CatalogWork();
  void Deliver(bool Quick, TObject* CatalogItem, bool Synchronised);
  void DeliverSynchronised(TObject* CatalogItem, bool Quick);

  const int number_;
  TThreadPriority priority_ = tpIdle;
  const std::string name_;
  TOwned<TReaderItems> queue_;
  TOwned<TImageItem> work_, blank_;

  mutable std::mutex lock_;  // the state below; taken before the queue's lock
  std::condition_variable wake_;
  char state_ = rsRunning;
  int clearLimit_ = -1;
  bool suspended_ = true;  // created suspended: runs once woken
  bool suspendedByItself_ = false;
  bool held_ = false;
  bool waiting_ = false;
  bool terminated_ = false;
  TSwitches switches_;
  std::shared_ptr<TSyncDelivery> pendingSync_;

  TReaderItemLoadedEvent callback_;  // under ReaderDeliveryLock()
  std::atomic<bool> inDelivery_{false};
  std::atomic<bool> working_{false};
  std::atomic<bool> finished_{false};
  std::atomic<bool> hasDataModule_{false};
  // The thread's own catalog data module and the catalog work on it (made
  // when a look-up first needs it); used on the reader's thread only.
  std::unique_ptr<ICatalogDataModule> dataModule_;
  std::unique_ptr<ICatalogReaderWork> catalogWork_;
  bool catalogWorkMade_ = false;
  std::thread thread_;
};

class TReaderList {
public:
  // Count is taken into 1 .. 16; the spare integers are not used. Every
  // reader starts suspended: the first WakeReaders lets it run.
  TReaderList(TThreadPriority Priority, int Count, bool PreviewOnly, TReaderItemLoadedEvent Callback, int32_t Spare1,
              int32_t Spare2, int32_t WantedSize, int32_t MediumSize, bool CatalogLookup, bool AutoCatalog,
              bool SynchronisedDelivery);
  // Stops every reader, last to first: its callback is removed under the
  // delivery lock, then it is told to end and joined.
  ~TReaderList();
  TReaderList(const TReaderList&) = delete;
  TReaderList& operator=(const TReaderList&) = delete;

  int Count() const { return static_cast<int>(readers_.size()); }
  TReaderThread* Items(int Index) const { return readers_.at(static_cast<size_t>(Index)).get(); }

  // Queues a request for Item with the next reader in turn; it does not wake
  // the reader. With PassCatalogItem the delivery carries the catalog item.
  void AddRequest(const TImageItem& Item, bool Quick, bool UseCache, bool Medium, bool PassCatalogItem = false);
  // Clears a pause and resumes the readers of List (all when null).
  void WakeReaders(const std::vector<TReaderThread*>* List = nullptr);
  // Holds every running reader before its next request; those held are
  // added to List when given.
  void PauseReaders(std::vector<TReaderThread*>* List = nullptr);
  void SetLoadFullImage(bool Value);
  // A running reader has FileName (ignoring case) queued or in work.
  bool IsReading(const std::string& FileName) const;
  // Waits until a reader finishes a request, at most Timeout.
  void WaitForRequestDone(std::chrono::milliseconds Timeout) const;

  int32_t WantedSize() const { return wantedSize_; }
  int32_t MediumSize() const { return mediumSize_; }
  bool LoadFullImage() const { return loadFullImage_; }
  bool PreviewOnly() const { return previewOnly_; }
  bool CatalogLookup() const { return catalogLookup_; }
  bool AutoCatalog() const { return autoCatalog_; }
  bool SynchronisedDelivery() const { return synchronised_; }

private:
  std::vector<std::unique_ptr<TReaderThread>> readers_;
  mutable std::mutex lock_;  // the position and the switch below
  int position_ = 0;
  std::atomic<bool> loadFullImage_{false};
  const int32_t wantedSize_, mediumSize_;
  const bool previewOnly_, catalogLookup_, autoCatalog_, synchronised_;

  struct TDone {
    std::mutex Lock;
    std::condition_variable Changed;
    uint64_t Count = 0;
  };
  std::shared_ptr<TDone> done_ = std::make_shared<TDone>();
};

}  // namespace trovisk
