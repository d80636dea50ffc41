// The main window with its background reader over a folder of copies of the
// 12-megapixel photograph: a picture the reader delivered is shown without
// reading its file again; Next to a file still decoding waits and takes it,
// one decode in all, and a Next pressed during that wait comes after it; a
// run of loads posts one wake; closing the window while the reader decodes.
// Reads are counted with inotify; the reader is made to wait where a test
// needs it in the middle, so that nothing depends on how fast it decodes.
#include <gtest/gtest.h>

#include <QTimer>

#include <chrono>
#include <map>
#include <mutex>
#include <thread>

#include "UiApp.h"
#include "WindowFixture.h"
#include "common/ReadWatch.h"
#include "model/uReader.h"
#include "ui/EnImgScr.h"
#include "ui/uTrovisk.h"

namespace trovisk {
namespace {

using namespace test;
using namespace std::chrono_literals;

fs::path Photograph() { return TestData("exif-samples/large/phone_4032x3024.jpg"); }

// Runs events until Done holds, for at most two minutes; true when it held.
template <class F>
bool PollEvents(F Done) {
  const auto ceiling = std::chrono::steady_clock::now() + 120s;
  while (!Done()) {
    if (std::chrono::steady_clock::now() > ceiling) return false;
    QApplication::processEvents();
    std::this_thread::sleep_for(2ms);
  }
  return true;
}

// Counts the messages the window posts itself.
class CountingWindow : public TfrmTrovisk {
public:
  using TfrmTrovisk::TfrmTrovisk;
  void PostMessage(int Number) override {
    ++Posted[Number];
    TfrmTrovisk::PostMessage(Number);
  }
  std::map<int, int> Posted;
};

class WindowReaderTest : public ::testing::Test {
protected:
  void SetUp() override {
    const fs::path dir = files.path() / "shoot";
    fs::create_directories(dir);
    for (int i = 1; i <= 4; ++i) {
      const fs::path copy = dir / ("p" + std::to_string(i) + ".jpg");
      fs::copy_file(Photograph(), copy);
      shots.push_back(copy.string());
    }
  }
  CountingWindow* Open() {
    window.reset(TTolvaneForm::Create<CountingWindow>(nullptr));
    window->ShowMainWindow();
    QApplication::processEvents();
    QApplication::processEvents();
    return window.get();
  }

  std::string Prefetched() {
    std::lock_guard<std::recursive_mutex> lock(ReaderDeliveryLock());
    const TDibGraphic* picture = window->PrefetchItem->GetPicture();
    return picture && !picture->IsEmpty() ? window->PrefetchItem->GetFileName() : std::string();
  }
  TReaderThread* Reader() const { return window->ReaderList->Items(0); }

  WindowUnits units;
  TempDir files;
  std::vector<std::string> shots;
  std::unique_ptr<CountingWindow> window;
};

TEST_F(WindowReaderTest, APictureTheReaderDeliveredIsShownWithoutReadingItsFileAgain) {
  Open();
  EXPECT_TRUE(window->ImageScrollBox1->UseLiveZoom());
  ASSERT_EQ(window->ReaderList->Count(), 1);
  EXPECT_TRUE(window->ReaderList->LoadFullImage());
  window->LoadImageFile(shots[0]);
  ASSERT_TRUE(PollEvents([&] { return Prefetched() == shots[1] && !window->ReaderList->IsReading(shots[1]); }));
  const TDibGraphic* prefetched = window->PrefetchItem->GetPicture();
  window->timRefreshMeta->stop();
  ReadWatch watch(shots[1]);
  window->actNext->trigger();
  EXPECT_EQ(window->CurrentItem->GetFileName(), shots[1]);
  EXPECT_EQ(window->CurrentItem->GetPicture(), prefetched);
  EXPECT_EQ(watch.Reads(), 0);
  EXPECT_EQ(window->ImageScrollBox1->Graphic()->GetWidth(), 4032);
  EXPECT_TRUE(window->PrefetchItem->GetPicture()->IsEmpty());
  // And the one after it is read ahead in turn.
  ASSERT_TRUE(PollEvents([&] { return Prefetched() == shots[2]; }));
}

TEST_F(WindowReaderTest, NextToAFileStillDecodingWaitsTakesItAndAStepPressedMeanwhileComesAfter) {
  // How often one decode reads the photograph.
  const fs::path other = files.path() / "other.jpg";
  fs::copy_file(Photograph(), other);
  int oneDecode = 0;
  {
    ReadWatch watch(other);
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(other.string());
    item->LoadImage(false, true, true, 999999999);
    oneDecode = watch.Reads();
  }
  ASSERT_GT(oneDecode, 0);

  Open();
  ReadWatch watch(shots[1]);
  // The reader decodes the next file and then waits to deliver it until the
  // press below has come.
  std::unique_lock<std::recursive_mutex> hold(ReaderDeliveryLock());
  window->LoadImageFile(shots[0]);
  window->timRefreshMeta->stop();
  ASSERT_TRUE(PollEvents([&] { return Reader()->Working(); }));
  bool pressedDuringTheWait = false;
  QTimer::singleShot(0, window.get(), [&] {
    pressedDuringTheWait = true;
    window->actNext->trigger();
    hold.unlock();
  });
  window->actNext->trigger();
  if (hold.owns_lock()) hold.unlock();
  EXPECT_TRUE(pressedDuringTheWait);
  EXPECT_EQ(window->CurrentItem->GetFileName(), shots[1]) << "the second step waits for the first";
  EXPECT_EQ(window->CurrentItem->GetPicture()->GetWidth(), 4032);
  EXPECT_EQ(watch.Reads(), oneDecode) << "one decode in all";
  EXPECT_EQ(window->PreviousItem->GetFileName(), shots[0]);
  // The step pressed during the wait, from the picture it led to.
  ASSERT_TRUE(PollEvents([&] { return window->CurrentItem->GetFileName() == shots[2]; }));
  EXPECT_EQ(window->NextItem->GetFileName(), shots[3]);
}

TEST_F(WindowReaderTest, ARunOfLoadsPostsOneWake) {
  Open();
  // Neither load finds its file with the reader: nothing waits, no events run.
  window->LoadImageFile(shots[0]);
  window->LoadImageFile(shots[2]);
  EXPECT_EQ(window->Posted[0x804], 1);
  EXPECT_TRUE(window->ReaderList->IsReading(shots[1]));
  EXPECT_TRUE(window->ReaderList->IsReading(shots[3]));
  // The one wake lets the reader read both; the last delivered stays.
  ASSERT_TRUE(PollEvents([&] { return Prefetched() == shots[3] && !window->ReaderList->IsReading(shots[3]); }));
  EXPECT_FALSE(window->ReaderList->IsReading(shots[1]));
  window->LoadImageFile(shots[0]);
  EXPECT_EQ(window->Posted[0x804], 2);
  // The last file queues nothing.
  window->LoadImageFile(shots[3]);
  EXPECT_EQ(window->NextItem->GetFileName(), "");
  EXPECT_FALSE(window->ReaderList->IsReading(""));
}

TEST_F(WindowReaderTest, ClosingTheWindowWhileTheReaderDecodesIsClean) {
  Open();
  window->LoadImageFile(shots[0]);
  ASSERT_TRUE(PollEvents([&] { return Reader()->Working(); }));
  window->close();
  window.reset();
  // A new window starts as the first did.
  Open();
  window->LoadImageFile(shots[2]);
  ASSERT_TRUE(PollEvents([&] { return Prefetched() == shots[3]; }));
}

}  // namespace
}  // namespace trovisk
