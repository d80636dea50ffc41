// The viewer's read-ahead: the newest name wins the slot, results are
// handed over while threads still run, and a viewer may go mid-decode.
#include "ViewerFixture.h"

namespace trovisk {
namespace {

TEST_F(ViewerTest, ReadAheadOfANewerNameWins) {
  viewer->SetReadAheadFileName(Landscape().string());
  viewer->SetReadAheadFileName(Portrait().string());
  viewer->WaitForReadAhead();
  EXPECT_EQ(viewer->ReadAheadFileName(), Portrait().string());
  // The older name is decoded from its file; the newer one comes from the slot.
  viewer->LoadFile(Landscape().string(), 1);
  EXPECT_EQ(viewer->Graphic()->GetWidth(), 600);
  EXPECT_EQ(viewer->ReadAheadFileName(), Portrait().string());
  viewer->LoadFile(Portrait().string(), 1);
  EXPECT_EQ(viewer->Graphic()->GetWidth(), 450);
  EXPECT_EQ(viewer->ReadAheadFileName(), "");
  EXPECT_EQ(viewer->FileName(), Portrait().string());
}

TEST_F(ViewerTest, ReadAheadResultsAreHandedOverWhileThreadsRun) {
  for (int i = 0; i < 6; ++i) {
    viewer->SetReadAheadFileName((i % 2 ? Landscape() : Portrait()).string());
    viewer->LoadFile(Landscape().string(), 1);
    EXPECT_EQ(viewer->Graphic()->GetWidth(), 600);
  }
  viewer->WaitForReadAhead();
}

TEST(ViewerLifetime, DestroyedWhileReadingAhead) {
  UiApp();
  for (int i = 0; i < 2; ++i) {
    auto viewer = std::make_unique<TImageScrollBox>();
    viewer->SetReadAheadFileName(Large().string());
    viewer->SetReadAheadFileName(Landscape().string());
  }
}

}  // namespace
}  // namespace trovisk
