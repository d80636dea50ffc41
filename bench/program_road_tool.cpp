// trovisk_programroad IN.jpg OUT.jpg [LONGEST KB SHARPEN]
// The program's main road through the main window itself, offscreen: the
// photograph loaded by the window, resized by its resize button (Lanczos3,
// LONGEST pixels, default 1600, sharpened by SHARPEN, default 30), framed
// with "Frame Model 1" and both copyright captions by its frame button and
// saved by its save button as a JPEG file of at most KB kilobytes (default
// 300) that keeps the Exif, the save dialog answered with OUT.jpg. The time
// of each stage goes to standard error; any message box the window shows
// other than the one after saving fails the run.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "foundation/ui/StdControls.h"
#include "BenchWindow.h"
#include "ui/uTrovisk.h"

using namespace trovisk;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.jpg OUT.jpg [LONGEST KB SHARPEN]\n", argv[0]);
    return 2;
  }
  const int longest = argc > 3 ? std::atoi(argv[3]) : 1600;
  const int kb = argc > 4 ? std::atoi(argv[4]) : 300;
  const int sharpen = argc > 5 ? std::atoi(argv[5]) : 30;
  return bench::RunMainWindow(argc, argv, [&](TfrmTrovisk& w, TScriptedDialogs& dialogs) {
    int result = 0;
    w.cbDoResize->setChecked(true);
    w.seSize->setValue(longest);
    w.SetResizeMethodIndex(1);
    w.cbSharpen->setChecked(sharpen > 0);
    if (sharpen > 0) w.seSharpenLevel->setValue(sharpen);
    w.dfSign->setText("\xC2\xA9 %yyyy Trovisk");
    w.dfSign2->setText("trovisk.example");
    w.cmbFrameModel->setCurrentIndex(1);
    w.seSaveSize->setValue(kb);
    w.cbKeepMeta->setChecked(true);
    w.cbFTPAfter->setChecked(false);

    using Clock = std::chrono::steady_clock;
    auto ms = [](Clock::time_point a, Clock::time_point b) {
      return std::chrono::duration<double, std::milli>(b - a).count();
    };
    const auto t0 = Clock::now();
    w.LoadImageFile(argv[1]);
    const auto t1 = Clock::now();
    w.Button4->click();
    const auto t2 = Clock::now();
    w.pbFrame->click();
    const auto t3 = Clock::now();
    dialogs.FileNames.push_back(argv[2]);
    w.Button3->click();
    const auto t4 = Clock::now();

    std::string saved;
    for (const auto& call : dialogs.Calls) {
      if (call.Kind != "message") continue;
      if (call.Text.rfind("Image is saved to ", 0) == 0) saved = call.Text;
      else {
        std::fprintf(stderr, "the window said: %s\n", call.Text.c_str());
        result = 1;
      }
    }
    if (saved.empty()) {
      std::fprintf(stderr, "nothing saved\n");
      result = 1;
    }
    const TDibGraphic* picture = w.CurrentItem->GetPicture();
    std::fprintf(stderr, "load %.1f ms, resize and sharpen %.1f ms, frame %.1f ms, save %.1f ms; %dx%d; %s\n",
                 ms(t0, t1), ms(t1, t2), ms(t2, t3), ms(t3, t4), picture->GetWidth(), picture->GetHeight(),
                 saved.c_str());
    return result;
  });
}
