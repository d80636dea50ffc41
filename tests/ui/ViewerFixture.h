#pragma once
// A viewer in a 400 x 300 window, the pictures the viewer suites show, and
// mouse events sent to the viewer's inner picture control.

#include <gtest/gtest.h>

#include <QMouseEvent>
#include <QTest>
#include <QVBoxLayout>

#include <memory>

#include "TestPictures.h"
#include "UiApp.h"
#include "ui/EnImgScr.h"

namespace trovisk {

using namespace test;

inline fs::path Large() { return TestData("exif-samples/large/phone_4032x3024.jpg"); }

inline std::unique_ptr<TDibGraphic> Picture(int W, int H, TImageFormat Format = ifTrueColor) {
  auto g = std::make_unique<TDibGraphic>();
  g->NewImage(W, H, Format, nullptr, 0, 0);
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x)
      g->SetPixel(x, y, Format == ifBlackWhite ? ((x + y) % 2 ? 0xFFFFFF : 0) : uint32_t((x * 7) << 16 | (y * 5) << 8 | 90));
  return g;
}

class ViewerTest : public ::testing::Test {
protected:
  void SetUp() override {
    UiApp();
    host = std::make_unique<QWidget>();
    host->resize(400, 300);
    auto* layout = new QVBoxLayout(host.get());
    layout->setContentsMargins(0, 0, 0, 0);
    viewer = new TImageScrollBox(host.get());
    viewer->setFrameShape(QFrame::NoFrame);
    layout->addWidget(viewer);
    host->show();
    QApplication::processEvents();
  }
  void TearDown() override { SetScreenCursor(crDefault); }

  // Mouse events on the inner picture control (in its own coordinates, as Qt reports them).
  QWidget* control() const { return viewer->PictureControl(); }
  void Press(Qt::MouseButton b, QPoint at) { QTest::mousePress(control(), b, {}, at); }
  void Move(QPoint at) {
    QMouseEvent e(QEvent::MouseMove, at, control()->mapToGlobal(at), Qt::NoButton, QApplication::mouseButtons(), {});
    QApplication::sendEvent(control(), &e);
  }
  void Release(Qt::MouseButton b, QPoint at) { QTest::mouseRelease(control(), b, {}, at); }
  // A left-button drag from (300, 150) of the viewer, Steps moves of 10
  // pixels to the left, each in the picture control's coordinates at that
  // moment (it may move with the scroll).
  void DragLeft(int Steps) {
    QPoint screen = viewer->viewport()->mapToGlobal(QPoint(300, 150));
    auto at = [&](QPoint s) { return control()->mapFromGlobal(s); };
    Press(Qt::LeftButton, at(screen));
    for (int i = 0; i < Steps; ++i) {
      screen.rx() -= 10;
      Move(at(screen));
    }
    Release(Qt::LeftButton, at(screen));
  }

  std::unique_ptr<QWidget> host;
  TImageScrollBox* viewer = nullptr;
};

}  // namespace trovisk
