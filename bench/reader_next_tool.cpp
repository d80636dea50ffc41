// trovisk_reader_next PICTURE FOLDER [ROUNDS [WAY]]
// Copies PICTURE ten times into FOLDER and steps through the copies with the
// main window's Next in an offscreen window, timing each step from Next to
// the picture painted in the viewer, in three ways:
//   prefetched  the background reader has delivered the next picture;
//   no-reader   the window has no reader, so every step decodes its file;
//   early       Next right after the last step, while the reader decodes.
// Prints one line per way: name, best and median milliseconds, steps timed.
// For reader_side_by_side.sh, which times djpeg and vips beside it.

#include <QApplication>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "model/uReader.h"
#include "ui/EnImgScr.h"
#include "ui/ProgramUnits.h"
#include "ui/uTrovisk.h"

using namespace trovisk;
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

double Ms(Clock::time_point From) { return std::chrono::duration<double, std::milli>(Clock::now() - From).count(); }

bool Delivered(TfrmTrovisk& Window, const std::string& File) {
  std::lock_guard<std::recursive_mutex> lock(ReaderDeliveryLock());
  const TDibGraphic* picture = Window.PrefetchItem->GetPicture();
  return Window.PrefetchItem->GetFileName() == File && picture && !picture->IsEmpty() &&
         !Window.ReaderList->IsReading(File);
}

// Next, until the viewer has painted the new picture.
double TimedNext(TfrmTrovisk& Window) {
  const auto start = Clock::now();
  Window.actNext->trigger();
  Window.ImageScrollBox1->PictureControl()->repaint();
  return Ms(start);
}

std::vector<double> Steps(const std::string& Way, const std::vector<std::string>& Files) {
  std::unique_ptr<TfrmTrovisk> window(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  window->ShowMainWindow();
  QApplication::processEvents();
  if (Way == "no-reader") window->ReaderList.reset();
  window->LoadImageFile(Files.front());
  std::vector<double> times;
  for (size_t i = 1; i < Files.size(); ++i) {
    if (Way == "prefetched") {
      while (!Delivered(*window, Files[i])) {
        QApplication::processEvents();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    } else {
      // What the event loop does between two presses: the wake of the reader.
      QApplication::processEvents();
    }
    times.push_back(TimedNext(*window));
    if (window->CurrentItem->GetFileName() != Files[i]) throw std::runtime_error("Next did not reach " + Files[i]);
  }
  return times;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: trovisk_reader_next PICTURE FOLDER [ROUNDS [prefetched|no-reader|early]]\n");
    return 2;
  }
  try {
    const fs::path folder = argv[2];
    fs::create_directories(folder);
    // A screen of a common size, so the viewer shows what it would show there.
    const std::string screens = (folder / "screens.json").string();
    std::ofstream(screens) << R"({"synchronousWindowSystemEvents": true, "screens": [
      {"name": "main", "x": 0, "y": 0, "width": 1920, "height": 1080, "logicalDpi": 96, "dpr": 1}]})";
    setenv("QT_QPA_PLATFORM", ("offscreen:configfile=" + screens).c_str(), 1);
    const int rounds = argc > 3 ? std::max(1, std::atoi(argv[3])) : 1;
    StartProgramUnits();
    TTroviskApplication app(argc, argv);
    StartWindowUnits();
    std::vector<std::string> files;
    for (int i = 0; i < 10; ++i) {
      const fs::path copy = folder / ("shot" + std::to_string(i) + ".jpg");
      fs::copy_file(argv[1], copy, fs::copy_options::overwrite_existing);
      files.push_back(copy.string());
    }
    const std::string only = argc > 4 ? argv[4] : "";
    for (const char* way : {"prefetched", "no-reader", "early"}) {
      if (!only.empty() && only != way) continue;
      std::vector<double> times;
      for (int r = 0; r < rounds; ++r) {
        std::vector<double> round = Steps(way, files);
        times.insert(times.end(), round.begin(), round.end());
      }
      std::sort(times.begin(), times.end());
      std::printf("%s\t%.2f\t%.2f\t%zu\n", way, times.front(), times[times.size() / 2], times.size());
      std::fflush(stdout);
    }
    StopWindowUnits();
    StopProgramUnits();
    return 0;
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
