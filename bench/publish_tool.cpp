// trovisk_publish IN.jpg OUT.jpg [LONGEST KB SHARPEN [framed|plain]]
// The publishing engine on one picture with no window: the recipe the main
// window's benchmark uses (Lanczos3 to LONGEST pixels, default 1600,
// sharpened by SHARPEN, default 30; "Frame Model 1" with both copyright
// captions; at most KB kilobytes, default 300, keeping the metadata), or
// with "plain" the main road alone (no sharpening, no frame). The engine's
// time of each step goes to standard error, with the quality and the bytes
// it wrote; a picture resized while it was decoded has the resize in its
// load. REPEAT=n runs the picture n times and prints every run.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "model/PublishingEngine.h"
#include "model/uCaptions.h"
#include "model/uWallSchedFrameDesign.h"
#include "ui/ProgramUnits.h"
#include "ui/uTrovisk.h"

using namespace trovisk;

int main(int argc, char** argv) {
  if (argc < 3) {
    std::fprintf(stderr, "usage: %s IN.jpg OUT.jpg [LONGEST KB SHARPEN [framed|plain]]\n", argv[0]);
    return 2;
  }
  const int longest = argc > 3 ? std::atoi(argv[3]) : 1600;
  const int kb = argc > 4 ? std::atoi(argv[4]) : 300;
  const int sharpen = argc > 5 ? std::atoi(argv[5]) : 30;
  const bool plain = argc > 6 && std::string(argv[6]) == "plain";
  const int repeat = std::getenv("REPEAT") ? std::max(1, std::atoi(std::getenv("REPEAT"))) : 1;
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  StartProgramUnits();
  int result = 0;
  {
    // Captions draw text, which wants the application object.
    TTroviskApplication app(argc, argv);
    StartWindowUnits();
    {
      TOwned<TFrameDesigns> designs = Make<TFrameDesigns>(std::string("FrameDesigns"));
      AddBuiltInFrameDesigns(*designs, 0xE8E8E8);
      TOwned<TImageCaption> caption1 = Make<TImageCaption>(), caption2 = Make<TImageCaption>();
      TfrmTrovisk::SetDefaultCaption(*caption1, olLowerLeft);
      TfrmTrovisk::SetDefaultCaption(*caption2, olLowerRight);
      TPublishRecipe recipe;
      recipe.Resize = {true, longest, TResizeMethod::Lanczos3, !plain && sharpen > 0, sharpen};
      if (!plain) {
        recipe.Frame.Design = designs->GetItem(1);
        recipe.Frame.Caption1 = {std::shared_ptr<const TImageCaption>(std::shared_ptr<void>(), caption1.get()),
                                 "\xC2\xA9 %yyyy Trovisk"};
        recipe.Frame.Caption2 = {std::shared_ptr<const TImageCaption>(std::shared_ptr<void>(), caption2.get()),
                                 "trovisk.example"};
      }
      recipe.Save.TargetKB = static_cast<uint32_t>(kb);
      recipe.Save.KeepMetadata = true;
      // Named absolutely, as the window names files: a relative name would count as offline.
      const std::string source = std::filesystem::absolute(argv[1]).string();
      for (int run = 0; run < repeat && result == 0; ++run) {
        const auto t0 = std::chrono::steady_clock::now();
        const TPublishResult r = PublishPicture(recipe, {source, argv[2]}, {});
        const double ms =
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (r.Outcome != TPublishResult::TOutcome::Saved || !r.Save.Fits) {
          std::fprintf(stderr, "not saved within the size: %s\n", r.Error.c_str());
          result = 1;
        }
        std::fprintf(stderr,
                     "load %.1f ms, resize and sharpen %.1f ms, frame %.1f ms, save %.1f ms; all %.1f ms; "
                     "quality %d, %llu bytes%s\n",
                     r.Times.Load, r.Times.Resize, r.Times.Frame, r.Times.Save, ms, r.Save.Quality,
                     static_cast<unsigned long long>(r.Save.Bytes),
                     r.ResizedAtLoading ? "; resized while decoding (the load holds the resize)" : "");
      }
    }
    StopWindowUnits();
  }
  StopProgramUnits();
  return result;
}
