// trovisk_effect_resize resize IN OUT.ppm LONGEST lanczos3|smart undo|noundo
//   TEffectProcessor.Resize with the settings the main window makes (Width =
//   Height = LONGEST, Proportional; "Lanczos3" interpolated, "Smart" the
//   defaults), on a processor with undo on (its step file written) or off.
// trovisk_effect_resize step IN OUT.tif
//   the undo step file of the picture alone, copied to OUT afterwards.
// trovisk_effect_resize startup
//   nothing but the units' start.
// Each prints "ms=" and the milliseconds of the operation itself, so the
// side-by-side script can set it beside the bare transform.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <filesystem>
#include <memory>
#include <string>

#include "BenchPicture.h"
#include "foundation/uPublic.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"

using namespace trovisk;

namespace {

double Since(std::chrono::steady_clock::time_point Start) {
  return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
}

int Usage(const char* Program) {
  std::fprintf(stderr,
               "usage: %s resize IN OUT.ppm LONGEST lanczos3|smart undo|noundo\n"
               "       %s step IN OUT.tif\n"
               "       %s startup\n",
               Program, Program, Program);
  return 2;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) return Usage(argv[0]);
  const std::string mode = argv[1];
  try {
    StartPublicUnit();
    InitModelUnit();
    if (mode == "startup") return 0;
    if (mode == "resize" && argc == 7) {
      auto picture = std::make_unique<TDibGraphic>();
      bench::LoadPicture(argv[2], *picture);
      TOwned<TImageItem> item = Make<TImageItem>();
      item->SetPicture(std::move(picture));
      const std::string method = argv[5];
      TOwned<TResizeSettings> settings = Make<TResizeSettings>();
      settings->Width = settings->Height = std::atoi(argv[4]);
      settings->Proportional = true;
      if (method == "lanczos3") {
        settings->Interpolated = true;
        settings->Filter = ifLanczos3;
      } else if (method != "smart") {
        return Usage(argv[0]);
      }
      TEffectProcessor processor(nullptr, std::string(argv[6]) == "undo");
      const auto start = std::chrono::steady_clock::now();
      processor.Resize(item.get(), settings.get());
      std::printf("ms=%.3f\n", Since(start));
      if (processor.UndoEnabled && processor.UndoStepCount() != 1) throw std::runtime_error("no step file written");
      bench::SavePpm(*item->GetPicture(), argv[3]);
      return 0;
    }
    if (mode == "step" && argc == 4) {
      TDibGraphic picture;
      bench::LoadPicture(argv[2], picture);
      TEffectProcessor processor(nullptr, true);
      const auto start = std::chrono::steady_clock::now();
      processor.SaveUndoStep(&picture, "Resize");
      std::printf("ms=%.3f\n", Since(start));
      std::filesystem::copy_file(processor.StepFileName(0), argv[3],
                                 std::filesystem::copy_options::overwrite_existing);
      return 0;
    }
    return Usage(argv[0]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
