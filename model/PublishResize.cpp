// The engine's resize: the longest side to the recipe's pixels, then the
// sharpening, both through the caller's effect processor.
#include <algorithm>

#include "foundation/Round.h"
#include "imaging/EnTransf.h"
#include "imaging/ParallelRows.h"
#include "model/PublishSteps.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"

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

bool LoadResizedForPublishing(TImageItem& Item, const TResizeRecipe& Recipe, int& Width, int& Height) {
  if (!Recipe.Enabled || Recipe.Pixels <= 0) return false;
  TOwned<TResizeSettings> settings = ResizeSettingsOf(Recipe);
  // What the effect processor's resize would do otherwise: fit the longest
  // side with an interpolating filter, in true colour, enlarging too.
  if (!settings->Enabled || !settings->Proportional || !settings->Interpolated || !settings->EnlargeSmallImages ||
      settings->Format != ifTrueColor)
    return false;
  TResizeTransform transform;
  transform.Interpolated = true;
  transform.Filter = settings->Filter;
  // The decoder and the resize run on this thread: handing each band of rows
  // to helpers costs more in waits and wake-ups than it gains, since the
  // decoder itself runs on one thread (one picture, measured on a busy
  // machine: the load with its resize 0.70x of loading whole and resizing,
  // 1.04x with helpers). The steps after it still use every core.
  bool loaded = false;
  {
    const TParallelRowsInline inlineRows;
    loaded = Item.LoadImageResized(transform, [&](int W, int H) {
      Width = W;
      Height = H;
      int64_t tw = 0, th = 0;
      ProportionalResizeSize(*settings, W, H, tw, th);
      transform.Width = static_cast<int32_t>(tw);
      transform.Height = static_cast<int32_t>(th);
    });
  }
  if (!loaded) return false;
  // The resolution the resize gives.
  const auto dpi = static_cast<uint16_t>(std::clamp<int64_t>(Trunc(settings->Resolution), 0, 65535));
  Item.GetPicture()->SetXResolution(dpi);
  Item.GetPicture()->SetYResolution(dpi);
  return true;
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

void ResizeForPublishing(TImageItem& Item, const TResizeRecipe& Recipe, TEffectProcessor& Processor, bool Resized) {
  if (!Recipe.Enabled) return;
  if (!Resized) {
    TOwned<TResizeSettings> settings = ResizeSettingsOf(Recipe);
    Processor.Resize(&Item, settings.get());
  }
  if (Recipe.Sharpen) {
    TUndoOff undoOff(Processor);
    Processor.Sharpen(&Item, static_cast<uint8_t>(std::clamp(Recipe.SharpenLevel, 0, 255)));
  }
}

}  // namespace trovisk
