// trovisk_sharpen IN OUT.ppm [FACTOR]        the sharpen effect (default 30) as the main window runs it
// trovisk_sharpen --resize IN OUT.ppm LONGEST the main window's resize (Lanczos3, LONGEST on the longest side)
// The sharpen step of the main road through the effect processor (undo off),
// as a whole command, so filters_side_by_side.sh can time it beside
// ImageMagick and libvips; --resize makes the picture that step receives.
// The program's units are not started: a processor without model or undo
// needs none of them, and their start-up is no part of the step.

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>

#include "BenchPicture.h"
#include "model/uEffectProcessor.h"

using namespace trovisk;

int main(int argc, char** argv) {
  const bool resize = argc == 5 && std::string(argv[1]) == "--resize";
  if (!resize && argc != 3 && argc != 4) {
    std::fprintf(stderr, "usage: %s IN OUT.ppm [FACTOR]\n       %s --resize IN OUT.ppm LONGEST\n", argv[0], argv[0]);
    return 2;
  }
  try {
    const int first = resize ? 2 : 1;
    auto picture = std::make_unique<TDibGraphic>();
    bench::LoadPicture(argv[first], *picture);
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetPicture(std::move(picture));
    TEffectProcessor processor(nullptr, false);
    if (resize) {
      TOwned<TResizeSettings> settings = Make<TResizeSettings>();
      settings->SetDefaults();
      settings->Width = settings->Height = std::atoi(argv[4]);
      settings->Proportional = true;
      settings->ProportionalSetting = rsAuto;
      settings->Interpolated = true;
      settings->Filter = ifLanczos3;
      processor.Resize(item.get(), settings.get());
    } else {
      processor.Sharpen(item.get(), static_cast<uint8_t>(argc == 4 ? std::atoi(argv[3]) : 30));
    }
    bench::SavePpm(*item->GetPicture(), argv[first + 1]);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
  return 0;
}
