// The background readers: list sizes and the round of requests, IsReading
// while a request is in work, a prefetched picture against the item's own
// full load, a quick request's two deliveries, thumbnails from the embedded
// one or the picture, synchronised deliveries through the main-thread queue,
// destruction during decoding and during a delivery, a hold between
// requests, "Sleepy", and requests, holds, switches and wakes racing.
// Decoding is made to wait where a test needs it in the middle, so that no
// test depends on how fast a machine decodes.
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/resource.h>

#include <QImage>

#include <atomic>
#include <chrono>
#include <cerrno>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <set>
#include <thread>

#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "imaging/EnDiGrphRegistry.h"
#include "model/ModelTestSupport.h"
#include "model/uReader.h"
#include "platform/MainThreadQueue.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Polls Done until it holds, for at most two minutes (sanitizer trees on a
// busy machine are slow); true when it held.
// The suites check what readers do, not how the scheduler treats them: on a
// busy machine readers at the lowest priority get little of the processor,
// so the lists here read at the normal one (the idle reader has a test of its
// own).
constexpr TThreadPriority kTestPriority = tpNormal;

template <class F>
bool PollReaderUntil(F Done, bool Pump = false) {
  const auto ceiling = std::chrono::steady_clock::now() + 120s;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > ceiling) return false;
    if (Pump) PumpMainThreadQueue();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// A gate a test opens when it is ready.
struct Gate {
  std::mutex Lock;
  std::condition_variable Changed;
  bool Open = false;
  int Entered = 0;
  void Pass() {
    std::unique_lock l(Lock);
    ++Entered;
    Changed.notify_all();
    Changed.wait(l, [&] { return Open; });
  }
  void Release() {
    {
      std::lock_guard l(Lock);
      Open = true;
    }
    Changed.notify_all();
  }
  bool WaitEntered(int N) {
    std::unique_lock l(Lock);
    return Changed.wait_for(l, 120s, [&] { return Entered >= N; });
  }
};

Gate* g_decodeGate = nullptr;

// Files of ".gate" decode only once the gate is open: a reader is then
// certainly inside its decoding.
class TGatedGraphic : public TDibGraphic {
public:
  const char* ClassName() const override { return "TGatedGraphic"; }
  TDibGraphic* NewInstance() const override { return new TGatedGraphic; }
  void LoadFromFile(const std::string&) override {
    if (g_decodeGate) g_decodeGate->Pass();
    NewImage(16, 12, ifTrueColor, nullptr, 0, 0);
  }
};

struct GatedFiles {
  Gate gate;
  GatedFiles() {
    g_decodeGate = &gate;
    RegisterGraphicFormat("gate", "Waits for its gate", GraphicClassOf<TGatedGraphic>());
  }
  ~GatedFiles() {
    gate.Release();
    UnregisterGraphicFormat("gate");
    g_decodeGate = nullptr;
  }
};

struct Delivery {
  std::string GUID, FileName, ThumbData;
  bool Quick = false;
  std::unique_ptr<TDibGraphic> Picture;
  std::thread::id Thread;
};

// What a list delivered, taken over as the main window takes it.
struct Deliveries {
  std::mutex Lock;
  std::vector<Delivery> Items;
  TReaderItemLoadedEvent Callback() {
    return [this](TImageItem* Item, TObject* CatalogItem, bool Quick) {
      EXPECT_EQ(CatalogItem, nullptr);
      Delivery d;
      d.GUID = Item->GUID;
      d.FileName = Item->GetFileName();
      d.ThumbData = Item->ThumbData;
      d.Quick = Quick;
      d.Picture = Item->TakePicture();
      d.Thread = std::this_thread::get_id();
      std::lock_guard l(Lock);
      Items.push_back(std::move(d));
    };
  }
  size_t Count() {
    std::lock_guard l(Lock);
    return Items.size();
  }
};

// The main window's list: one idle thread decoding whole pictures, delivered on its thread.
std::unique_ptr<TReaderList> FullImageList(TReaderItemLoadedEvent Callback, bool Synchronised = false, int Count = 1) {
  auto list = std::make_unique<TReaderList>(kTestPriority, Count, false, std::move(Callback), 0, 0, 999999999, -1, false,
                                            false, Synchronised);
  list->SetLoadFullImage(true);
  return list;
}

std::unique_ptr<TReaderList> ThumbnailList(TReaderItemLoadedEvent Callback, int32_t Size) {
  return std::make_unique<TReaderList>(kTestPriority, 1, false, std::move(Callback), 0, 0, Size, -1, false, false, false);
}

TOwned<TImageItem> ItemOf(const fs::path& File) {
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName(File.string());
  return item;
}

// Pixels as RGB rows; true colour only.
std::string ReaderRgbOf(const TDibGraphic& Graphic) {
  const QImage rgb = Graphic.ToImage().convertToFormat(QImage::Format_RGB888);
  std::string bytes;
  const size_t row = static_cast<size_t>(rgb.width()) * 3;
  bytes.resize(row * static_cast<size_t>(rgb.height()));
  for (int y = 0; y < rgb.height(); ++y) std::memcpy(bytes.data() + row * static_cast<size_t>(y), rgb.constScanLine(y), row);
  return bytes;
}

const fs::path kLargePhoto = test::TestData("exif-samples/large/phone_4032x3024.jpg");
const fs::path kSmall = test::TestData("exif-samples/camera/Canon_40D.jpg");

class ReaderTest : public ::testing::Test {
protected:
  void SetUp() override { test::GuiApp(); }
  test::StartedModelUnit unit;
  test::TempDir dir;
};

// An idle reader is the lowest of the normal class (nice 19), never the idle
// scheduling class, which can keep it off the processor while a load waits.
TEST_F(ReaderTest, AnIdleReaderTakesTheLowestNiceValueOfTheNormalClass) {
  TReaderList list(tpIdle, 1, false, nullptr, 0, 0, 160, -1, false, false, false);
  // The reader names its thread after it set its priority.
  pid_t reader = 0;
  ASSERT_TRUE(PollReaderUntil([&] {
    for (const auto& task : fs::directory_iterator("/proc/self/task")) {
      std::ifstream comm(task.path() / "comm");
      std::string name;
      std::getline(comm, name);
      if (name == "Reader 0") {
        reader = static_cast<pid_t>(std::stoi(task.path().filename().string()));
        return true;
      }
    }
    return false;
  }));
  EXPECT_EQ(sched_getscheduler(reader), SCHED_OTHER);
  errno = 0;
  const int nice = getpriority(PRIO_PROCESS, static_cast<id_t>(reader));
  ASSERT_EQ(errno, 0);
  EXPECT_EQ(nice, std::min(19, getpriority(PRIO_PROCESS, 0) + 19));
}

TEST_F(ReaderTest, ListSizesNamesAndTheRoundOfRequests) {
  for (auto [asked, made] : {std::pair{0, 1}, std::pair{-3, 1}, std::pair{2, 2}, std::pair{20, 16}}) {
    TReaderList list(kTestPriority, asked, false, nullptr, 0, 0, 160, -1, false, false, false);
    ASSERT_EQ(list.Count(), made) << asked;
    EXPECT_EQ(list.Items(made - 1)->ThreadName(), "Reader " + std::to_string(made - 1));
  }
  // Readers start suspended and queuing wakes none: the queues show the round.
  Deliveries got;
  TReaderList list(kTestPriority, 2, false, got.Callback(), 0, 0, 160, -1, false, false, false);
  std::vector<TOwned<TImageItem>> items;
  for (const char* name : {"a.jpg", "b.jpg", "c.jpg"}) {
    items.push_back(ItemOf(dir / name));
    list.AddRequest(*items.back(), false, false, false);
  }
  TReaderItems* first = list.Items(0)->Queue();
  TReaderItems* second = list.Items(1)->Queue();
  ASSERT_EQ(first->Count(), 2);
  ASSERT_EQ(second->Count(), 1);
  EXPECT_EQ(first->GetItem(0)->FileName, (dir / "a.jpg").string());
  EXPECT_EQ(second->GetItem(0)->FileName, (dir / "b.jpg").string());
  EXPECT_EQ(first->GetItem(1)->FileName, (dir / "c.jpg").string());
  EXPECT_EQ(first->GetItem(1)->GUID, items[2]->GUID);
  EXPECT_FALSE(first->GetItem(1)->Quick);
  // Queued requests count as being read, in any letter case.
  EXPECT_TRUE(list.IsReading((dir / "B.JPG").string()));
  EXPECT_FALSE(list.IsReading((dir / "d.jpg").string()));
  // FindRequest: the last request for the GUID, the quick flag when asked.
  list.AddRequest(*items[0], true, false, false);  // reader 1
  EXPECT_EQ(second->FindRequest(items[0].get(), false, false), second->GetItem(1));
  EXPECT_EQ(second->FindRequest(items[0].get(), true, false), nullptr);
  EXPECT_EQ(first->FindRequest(items[0].get(), true, false), first->GetItem(0));
  EXPECT_EQ(first->FindRequest(items[1].get(), false, false), nullptr);
  for (int i = 0; i < 2; ++i) EXPECT_TRUE(PollReaderUntil([&] { return list.Items(i)->Waiting(); }));
  EXPECT_EQ(got.Count(), 0u);
}

TEST_F(ReaderTest, AFileCountsAsReadWhileItsRequestIsInWorkAndNotOnceDelivered) {
  Gate inCallback;
  Deliveries got;
  auto taking = got.Callback();
  auto list = FullImageList([&](TImageItem* Item, TObject* C, bool Q) {
    inCallback.Pass();
    taking(Item, C, Q);
  });
  auto item = ItemOf(kSmall);
  list->AddRequest(*item, false, false, false);
  list->WakeReaders();
  ASSERT_TRUE(inCallback.WaitEntered(1));
  EXPECT_TRUE(list->Items(0)->InDelivery());
  EXPECT_TRUE(list->IsReading(kSmall.string()));
  inCallback.Release();
  ASSERT_TRUE(PollReaderUntil([&] { return !list->IsReading(kSmall.string()); }));
  ASSERT_EQ(got.Count(), 1u);
  EXPECT_EQ(got.Items[0].FileName, kSmall.string());
  EXPECT_EQ(got.Items[0].GUID, item->GUID);
  EXPECT_NE(got.Items[0].Thread, std::this_thread::get_id());
}

TEST_F(ReaderTest, APrefetchedPictureEqualsTheItemsOwnFullLoad) {
  Deliveries got;
  auto list = FullImageList(got.Callback());
  auto item = ItemOf(kLargePhoto);
  list->AddRequest(*item, false, false, false);
  list->WakeReaders();
  ASSERT_TRUE(PollReaderUntil([&] { return got.Count() == 1 && !list->IsReading(kLargePhoto.string()); }));
  const Delivery& d = got.Items[0];
  EXPECT_FALSE(d.Quick);
  EXPECT_EQ(d.GUID, item->GUID);
  ASSERT_TRUE(d.Picture && !d.Picture->IsEmpty());
  EXPECT_TRUE(d.ThumbData.empty()) << "whole pictures build no thumbnail";

  auto own = ItemOf(kLargePhoto);
  own->ReloadImage(false, true);
  const TDibGraphic& expected = *own->GetPicture();
  ASSERT_EQ(d.Picture->Width(), expected.Width());
  ASSERT_EQ(d.Picture->Height(), expected.Height());
  EXPECT_EQ(d.Picture->ImageFormat, expected.ImageFormat);
  EXPECT_EQ(d.Picture->GetXResolution(), expected.GetXResolution());
  EXPECT_TRUE(ReaderRgbOf(*d.Picture) == ReaderRgbOf(expected)) << "pixel for pixel";
}

TEST_F(ReaderTest, AQuickRequestDeliversAFastResultThenTheFullOne) {
  // No embedded thumbnail: the fast pass decodes at a quarter, the full one whole.
  const fs::path file = dir / "plain.jpg";
  test::WriteFileBytes(file, test::MadeFile("reader/plain.jpg", {"convert", "-size", "1200x900", "plasma:fractal",
                                                                  "-strip", "-quality", "90", "{out}"}));
  Deliveries got;
  auto list = ThumbnailList(got.Callback(), 160);
  auto item = ItemOf(file);
  list->AddRequest(*item, true, false, false);
  list->WakeReaders();
  ASSERT_TRUE(PollReaderUntil([&] { return got.Count() == 2 && !list->IsReading(file.string()); }));
  EXPECT_TRUE(got.Items[0].Quick);
  EXPECT_FALSE(got.Items[1].Quick);
  EXPECT_EQ(got.Items[0].GUID, item->GUID);
  EXPECT_EQ(got.Items[1].GUID, item->GUID);
  for (bool quick : {true, false}) {
    auto own = ItemOf(file);
    std::string medium;
    ASSERT_TRUE(own->CreateThumbnail("", true, 160, -1, quick, false, false, false, false, &medium));
    EXPECT_EQ(got.Items[quick ? 0 : 1].ThumbData, own->ThumbData) << (quick ? "fast pass" : "full pass");
  }
  EXPECT_NE(got.Items[0].ThumbData, got.Items[1].ThumbData);
}

TEST_F(ReaderTest, SmallThumbnailsComeFromTheEmbeddedOneAndLargerOnesFromThePicture) {
  // A blue picture whose embedded thumbnail is red.
  const fs::path file = dir / "blue.jpg";
  test::WriteFileBytes(file, test::MadeFile("reader/blue.jpg", {"convert", "-size", "1200x900", "xc:blue", "-quality",
                                                                 "90", "{out}"}));
  test::WriteFileBytes(dir / "red.jpg",
                       test::MadeFile("reader/red.jpg", {"convert", "-size", "160x120", "xc:red", "{out}"}));
  ASSERT_EQ(test::RunCommand({"exiftool", "-q", "-overwrite_original", "-ThumbnailImage<=" + (dir / "red.jpg").string(),
                              file.string()})
                .exitCode,
            0);
  struct Case {
    int32_t Size;
    int Width;
    uint32_t Colour;  // 0xRRGGBB
  };
  for (const Case& c : {Case{160, 160, 0xFF0000}, Case{400, 400, 0x0000FF}}) {
    SCOPED_TRACE(c.Size);
    Deliveries got;
    auto list = ThumbnailList(got.Callback(), c.Size);
    auto item = ItemOf(file);
    list->AddRequest(*item, false, false, false);
    list->WakeReaders();
    ASSERT_TRUE(PollReaderUntil([&] { return got.Count() == 1 && !list->IsReading(file.string()); }));
    const fs::path thumb = dir / "thumb.jpg";
    test::WriteFileBytes(thumb, got.Items[0].ThumbData);
    const QImage decoded(QString::fromStdString(thumb.string()));
    ASSERT_EQ(decoded.width(), c.Width);
    const uint32_t centre = decoded.pixel(decoded.width() / 2, decoded.height() / 2) & 0xFFFFFF;
    for (int shift : {0, 8, 16})
      EXPECT_NEAR(int(centre >> shift & 0xFF), int(c.Colour >> shift & 0xFF), 12) << std::hex << centre;
    // Above 160 pixels the picture is decoded first; the thumbnail is made
    // from it in place, and it comes with the delivery.
    EXPECT_EQ(got.Items[0].Picture->IsEmpty(), c.Size <= 160);
  }
}

TEST_F(ReaderTest, SynchronisedDeliveriesRunInTheMainThreadAndAreDroppedWithTheList) {
  ASSERT_FALSE(HasMainThreadPoster());
  PumpMainThreadQueue();
  Deliveries got;
  auto item = ItemOf(kSmall);
  {
    auto list = FullImageList(got.Callback(), true);
    list->AddRequest(*item, false, false, false);
    list->WakeReaders();
    ASSERT_TRUE(PollReaderUntil([&] { return got.Count() == 1; }, true));
    EXPECT_EQ(got.Items[0].Thread, std::this_thread::get_id());
    ASSERT_TRUE(PollReaderUntil([&] { return !list->IsReading(kSmall.string()); }));
  }
  // A delivery waiting for the main thread when the list goes: the join
  // does not wait for it, and the call does nothing when it finally runs.
  {
    auto list = FullImageList(got.Callback(), true);
    list->AddRequest(*item, false, false, false);
    list->WakeReaders();
    ASSERT_TRUE(PollReaderUntil([&] { return list->Items(0)->InDelivery(); }));
  }
  EXPECT_EQ(PumpMainThreadQueue(), 1);
  EXPECT_EQ(got.Count(), 1u);
}

TEST_F(ReaderTest, DestructionWhileDecodingEndsThatRequestWithoutDelivering) {
  GatedFiles gated;
  test::WriteFileBytes(dir / "one.gate", "bytes");
  std::atomic<int> calls{0};
  auto list = FullImageList([&](TImageItem*, TObject*, bool) { ++calls; });
  auto item = ItemOf(dir / "one.gate");
  list->AddRequest(*item, false, false, false);
  list->AddRequest(*item, false, false, false);
  list->WakeReaders();
  ASSERT_TRUE(gated.gate.WaitEntered(1));
  // The destruction waits for the decoding, which goes on once the reader
  // was told to end.
  TReaderThread* reader = list->Items(0);
  std::atomic<bool> destroyed{false};
  std::thread destroying([&, raw = list.release()] {
    delete raw;
    destroyed = true;
  });
  ASSERT_TRUE(PollReaderUntil([&] { return reader->Terminated(); }));
  EXPECT_FALSE(destroyed);
  gated.gate.Release();
  destroying.join();
  EXPECT_TRUE(destroyed);
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(gated.gate.Entered, 1) << "the second request is dropped";
}

TEST_F(ReaderTest, DestructionDuringADeliveryWaitsForIt) {
  Gate inCallback;
  std::atomic<bool> ended{false};
  auto list = FullImageList([&](TImageItem*, TObject*, bool) {
    inCallback.Pass();
    ended = true;
  });
  auto item = ItemOf(kSmall);
  list->AddRequest(*item, false, false, false);
  list->WakeReaders();
  ASSERT_TRUE(inCallback.WaitEntered(1));
  bool endedWhenDestroyed = false;
  std::thread destroying([&] {
    list.reset();
    endedWhenDestroyed = ended;
  });
  inCallback.Release();
  destroying.join();
  EXPECT_TRUE(endedWhenDestroyed);
}

TEST_F(ReaderTest, AHeldReaderStopsBetweenRequestsAndGoesOnWhenWoken) {
  GatedFiles gated;
  test::WriteFileBytes(dir / "one.gate", "bytes");
  Deliveries got;
  auto list = FullImageList(got.Callback());
  auto first = ItemOf(dir / "one.gate");
  auto second = ItemOf(kSmall);
  list->AddRequest(*first, false, false, false);
  list->AddRequest(*second, false, false, false);
  list->WakeReaders();
  ASSERT_TRUE(gated.gate.WaitEntered(1));
  std::vector<TReaderThread*> held;
  list->PauseReaders(&held);
  ASSERT_EQ(held, std::vector<TReaderThread*>{list->Items(0)});
  // A reader already held is not held twice.
  std::vector<TReaderThread*> again;
  list->PauseReaders(&again);
  EXPECT_TRUE(again.empty());
  gated.gate.Release();  // the request in work goes on to its end
  ASSERT_TRUE(PollReaderUntil([&] { return got.Count() == 1 && list->Items(0)->Waiting(); }));
  EXPECT_EQ(list->Items(0)->Queue()->Count(), 1);
  EXPECT_TRUE(list->IsReading(kSmall.string()));
  list->WakeReaders(&held);
  ASSERT_TRUE(PollReaderUntil([&] { return got.Count() == 2 && !list->IsReading(kSmall.string()); }));
  EXPECT_EQ(got.Items[1].FileName, kSmall.string());
}

// Catalog services that record on which thread each module is made and freed.
struct ThreadModules : ICatalogServices {
  struct Module : ICatalogDataModule {
    ThreadModules& owner;
    explicit Module(ThreadModules& Owner) : owner(Owner) {}
    ~Module() override {
      std::lock_guard l(owner.lock);
      owner.freedOn.push_back(std::this_thread::get_id());
    }
  };
  std::unique_ptr<ICatalogDataModule> NewDataModule() override {
    std::lock_guard l(lock);
    madeOn.push_back(std::this_thread::get_id());
    return std::make_unique<Module>(*this);
  }
  std::mutex lock;
  std::vector<std::thread::id> madeOn, freedOn;
};

// Each reader thread makes a data module of its own, on its thread, and frees
// it there when it ends; without catalog services a reader has none.
TEST_F(ReaderTest, EachReaderThreadHasADataModuleOfItsOwn) {
  {
    TReaderList list(kTestPriority, 2, false, nullptr, 0, 0, 160, -1, false, false, false);
    EXPECT_TRUE(PollReaderUntil([&] { return list.Items(0)->Waiting() && list.Items(1)->Waiting(); }));
    EXPECT_FALSE(list.Items(0)->HasDataModule());
  }
  ThreadModules services;
  SetCatalogServices(&services);
  {
    TReaderList list(kTestPriority, 3, false, nullptr, 0, 0, 160, -1, false, false, false);
    ASSERT_TRUE(PollReaderUntil([&] {
      for (int i = 0; i < list.Count(); ++i)
        if (!list.Items(i)->HasDataModule()) return false;
      return true;
    }));
  }
  SetCatalogServices(nullptr);
  std::lock_guard l(services.lock);
  ASSERT_EQ(services.madeOn.size(), 3u);
  const std::set<std::thread::id> threads(services.madeOn.begin(), services.madeOn.end());
  EXPECT_EQ(threads.size(), 3u);
  EXPECT_EQ(threads.count(std::this_thread::get_id()), 0u);
  EXPECT_EQ(std::set<std::thread::id>(services.freedOn.begin(), services.freedOn.end()), threads);
}

void CountingSleeper(int Milliseconds);
std::atomic<int> g_sleeps{0};
void CountingSleeper(int Milliseconds) {
  EXPECT_EQ(Milliseconds, 1);
  ++g_sleeps;
}

TEST_F(ReaderTest, SleepyMakesEveryRequestSleepAMillisecond) {
  SetReaderSleeper(CountingSleeper);
  struct Case {
    const char* Stored;  // null: absent
    bool On;
  };
  for (const Case& c : {Case{nullptr, false}, Case{"0", false}, Case{"1", true}, Case{"2", true}, Case{"on", true}}) {
    SCOPED_TRACE(c.Stored ? c.Stored : "absent");
    if (c.Stored) WriteStoreValue("", "Sleepy", Variant(std::string(c.Stored)));
    InitReaderUnit();
    EXPECT_EQ(Sleepy.load(), c.On);
    g_sleeps = 0;
    TReaderList list(kTestPriority, 2, false, nullptr, 0, 0, 160, -1, false, false, false);
    auto item = ItemOf(kSmall);
    for (int i = 0; i < 3; ++i) list.AddRequest(*item, false, false, false);
    EXPECT_EQ(g_sleeps, c.On ? 3 : 0);
  }
  SetReaderSleeper(nullptr);
  Sleepy = false;
}

TEST_F(ReaderTest, RequestsHoldsSwitchesAndWakesRacingDeliverEachRequestOnce) {
  const fs::path files[] = {kSmall, test::TestData("exif-samples/camera/Nikon_D70.jpg"),
                            test::TestData("exif-samples/camera/Pentax_K10D.jpg")};
  std::mutex lock;
  std::map<std::string, int> delivered;
  std::atomic<bool> listGone{false};
  std::atomic<int> late{0};
  auto counting = [&](TImageItem* Item, TObject*, bool) {
    if (listGone) ++late;
    std::lock_guard l(lock);
    ++delivered[Item->GUID];
  };
  auto deliveredOnce = [&](const std::vector<TOwned<TImageItem>>& Items) {
    std::lock_guard l(lock);
    for (const auto& item : Items)
      if (delivered[item->GUID] != 1) return false;
    return true;
  };
  auto list = FullImageList(counting, false, 2);
  std::vector<TOwned<TImageItem>> items;
  // A request queued and woken at once is read without another wake, every time.
  for (int i = 0; i < 60; ++i) {
    items.push_back(ItemOf(files[i % 3]));
    list->AddRequest(*items.back(), false, false, false);
    list->WakeReaders();
    ASSERT_TRUE(PollReaderUntil([&] { return !list->IsReading(files[i % 3].string()); })) << i;
  }
  ASSERT_TRUE(deliveredOnce(items));

  std::vector<TOwned<TImageItem>> racing;
  for (int i = 0; i < 90; ++i) racing.push_back(ItemOf(files[i % 3]));
  std::atomic<bool> adding{true};
  std::thread adder([&] {
    for (size_t i = 0; i < racing.size(); ++i) {
      list->AddRequest(*racing[i], false, false, false);
      if (i % 4 == 0) list->WakeReaders();
    }
    adding = false;
  });
  std::thread pauser([&] {
    for (int i = 0; adding; ++i) {
      std::vector<TReaderThread*> held;
      list->PauseReaders(i % 2 ? &held : nullptr);
      list->IsReading(files[i % 3].string());
      list->WakeReaders(i % 2 ? &held : nullptr);
    }
  });
  std::thread switcher([&] {
    for (int i = 0; adding; ++i) list->SetLoadFullImage(i % 2 == 0);
    list->SetLoadFullImage(true);
  });
  adder.join();
  pauser.join();
  switcher.join();
  list->WakeReaders();
  ASSERT_TRUE(PollReaderUntil([&] { return deliveredOnce(racing); }));
  {
    std::lock_guard l(lock);
    EXPECT_EQ(delivered.size(), items.size() + racing.size());
  }

  // Destroyed while it still reads: each request at most once, none after.
  std::vector<TOwned<TImageItem>> last;
  for (int i = 0; i < 30; ++i) {
    last.push_back(ItemOf(files[i % 3]));
    list->AddRequest(*last.back(), false, false, false);
  }
  list->WakeReaders();
  list.reset();
  listGone = true;
  std::lock_guard l(lock);
  for (const auto& item : last) EXPECT_LE(delivered[item->GUID], 1);
  EXPECT_EQ(late, 0);
}

}  // namespace
}  // namespace trovisk
