// trovisk_batch OUTDIR KB FILE...
// The main window's batch run, offscreen: FILEs dropped on the batch list,
// resized to 1600 pixels with Lanczos3, sharpened 30, framed with "Frame
// Model 1" and both copyright captions and saved into OUTDIR as JPEG files of
// at most KB kilobytes keeping their Exif, by the window's "Apply in batch"
// button. Standard error gets the run's time and the number of files saved;
// any box but the closing one is printed there as well.

#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>
#include <QPushButton>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "foundation/ui/StdControls.h"
#include "BenchWindow.h"
#include "ui/uTrovisk.h"

using namespace trovisk;

int main(int argc, char** argv) {
  if (argc < 4) {
    std::fprintf(stderr, "usage: %s OUTDIR KB FILE...\n", argv[0]);
    return 2;
  }
  const std::string folder = argv[1];
  const int kb = std::atoi(argv[2]);
  std::vector<std::string> files;
  for (int i = 3; i < argc; ++i) files.push_back(std::filesystem::absolute(argv[i]).string());
  return bench::RunMainWindow(argc, argv, [&](TfrmTrovisk& w, TScriptedDialogs& dialogs) {
    int result = 0;
    if (!w.cbDoResize->isChecked()) w.cbDoResize->click();
    w.seSize->setValue(1600);
    w.SetResizeMethodIndex(1);
    w.cbSharpen->setChecked(true);
    w.seSharpenLevel->setValue(30);
    w.dfSign->setText("\xC2\xA9 %yyyy Trovisk");
    w.dfSign2->setText("trovisk.example");
    w.cmbFrameModel->setCurrentIndex(1);
    w.seSaveSize->setValue(kb);
    w.cbKeepMeta->setChecked(true);
    w.cbFTPAfter->setChecked(false);
    w.dfPrefix->setText("");
    w.dfOutputFolder->setText(QString::fromStdString(folder));
    w.DropFileTarget2Drop(files);

    const auto t0 = std::chrono::steady_clock::now();
    w.pbApplyBatch->click();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    for (const auto& call : dialogs.Calls)
      if (call.Text != "Finished processing the batch.") std::fprintf(stderr, "the window said: %s\n", call.Text.c_str());
    int saved = 0;
    for (const auto& e : std::filesystem::directory_iterator(folder))
      if (e.is_regular_file() && std::filesystem::file_size(e.path()) <= static_cast<uintmax_t>(kb) * 1024u) ++saved;
    std::fprintf(stderr, "batch %.1f ms; %zu listed, %d saved within the size\n", ms, w.BatchFiles.size(), saved);
    if (saved == 0) result = 1;
    return result;
  });
}
