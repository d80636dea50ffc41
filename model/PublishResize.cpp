// The engine's resize: the longest side to the recipe's pixels, then the
// sharpening, both through the caller's effect processor.
#include <algorithm>

#include "model/PublishSteps.h"
#include "model/uEffectProcessor.h"

namespace trovisk {

TOwned<TResizeSettings> ResizeSettingsOf(const TResizeRecipe& Recipe) {
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->Width = settings->Height = Recipe.Pixels;
  settings->Proportional = true;
  switch (Recipe.Method) {
    case TResizeMethod::Lanczos3:
      settings->Interpolated = true;
      settings->Filter = ifLanczos3;
      break;
    case TResizeMethod::BSpline:
      settings->Interpolated = true;
      settings->Filter = ifBSpline;
      break;
    case TResizeMethod::Smart:
      break;
  }
  return settings;
}

namespace {

// The processor's undo switched off for one step, back as it was also after a failure.
class TUndoOff {
public:
  explicit TUndoOff(TEffectProcessor& Processor) : processor_(Processor), saved_(Processor.UndoEnabled) {
    processor_.UndoEnabled = false;
  }
  ~TUndoOff() { processor_.UndoEnabled = saved_; }
  TUndoOff(const TUndoOff&) = delete;
  TUndoOff& operator=(const TUndoOff&) = delete;

private:
  TEffectProcessor& processor_;
  bool saved_;
};

}  // namespace

void ResizeForPublishing(TImageItem& Item, const TResizeRecipe& Recipe, TEffectProcessor& Processor) {
  if (!Recipe.Enabled) return;
  TOwned<TResizeSettings> settings = ResizeSettingsOf(Recipe);
  Processor.Resize(&Item, settings.get());
  if (Recipe.Sharpen) {
    TUndoOff undoOff(Processor);
    Processor.Sharpen(&Item, static_cast<uint8_t>(std::clamp(Recipe.SharpenLevel, 0, 255)));
  }
}

}  // namespace trovisk
