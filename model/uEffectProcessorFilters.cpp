// The filter routines of the effect processor: dynamic sharpening, the
// convolution presets, soft focus, noise and film grain, noise removal, edge
// masks and layer blends.

#include <algorithm>
#include <cstdint>
#include <memory>

#include "imaging/EnConvolution.h"
#include "imaging/EnTransf.h"
#include "imaging/Graphic.h"
#include "imaging/XqvEnTransf.h"
#include "imaging/uAlphaBlender.h"
#include "model/uEffectProcessor.h"
#include "model/uEffectProcessorShared.h"

namespace trovisk {

using namespace effectprocessor;

// Filters an item's picture in place. Smooth, AddNoise and Denoise only set up one transform and
// leave the rest to TransformPicture, while the longer routines save an undo step first, do their
// work and end with EffectApplied, which they also call for an empty picture. MaskEdges and
// BlendLayer never call EffectApplied, so they can serve as building blocks: DynamicSharpen builds
// its weights with the first, SoftFocus lays its blurred copy down with the second. Intermediate
// work runs on copies through a separate processor, and the item's picture is fetched again after
// a step that may have replaced it.
void TEffectProcessor::DynamicSharpen(TImageItem* Item, int Amount) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efDynamicSharpen));
  if (picture->IsEmpty()) {
    EffectApplied(Item);
    return;
  }
  // A picture without resolution leaves with 96 dpi, also on failure.
  const TResolution resolution = ResolutionOf(*picture);
  // Each axis is judged on its own and before anything changes the picture: 0 by 300 leaves as 96
  // by 300.
  const bool noX = picture->GetXResolution() == 0, noY = picture->GetYResolution() == 0;
  auto writeResolution = [&](TDibGraphic& Graphic) {
    RestoreResolution(Graphic, resolution);
    if (noX) Graphic.SetXResolution(96);
    if (noY) Graphic.SetYResolution(96);
  };
  // The picture as it was: what the item gets back when a step fails after
  // its own picture was unloaded.
  std::unique_ptr<TDibGraphic> original;
  try {
    TEffectProcessor processor(nullptr, false);
    processor.OnProgress = OnProgress;
    TBitmap layer, image, weights, result;
    {
      TOwned<TImageItem> sharpened = CopyItem(*picture);
      // The clamp has to come before the narrowing cast: 300 becomes 100 here, while the cast
      // alone would wrap it to 44.
      processor.Sharpen(sharpened.get(), static_cast<uint8_t>(std::clamp(Amount, 0, 100)));
      sharpened->GetPicture()->AssignTo(&layer);
      sharpened->UnloadImage();
    }
    // Taken before UnloadImage, since the blend, the mask and the recovery below all draw on this
    // copy. Up to here only the sharpened copy has been altered, so a failure with original still
    // null has nothing to put back.
    original.reset(picture->NewInstance());
    original->Assign(picture);
    original->AssignTo(&image);
    TOwned<TImageItem> mask = CopyItem(*original);
    Item->UnloadImage();
    processor.MaskEdges(mask.get(), 128);
    processor.ApplyGaussianBlur(mask.get(), true, 2, true);
    // The blur softens the borders of the mask, so the two pictures merge gradually. Negative then
    // reverses it; without this step the areas favouring image and layer would change places.
    processor.Negative(mask.get());
    mask->GetPicture()->AssignTo(&weights);
    mask->UnloadImage();
    TFeathering feathering;
    feathering.CombineByMask(image, layer, weights, result);
    picture = PictureOf(Item, false);
    picture->Assign(&result);
  } catch (...) {
    // The pointer from before UnloadImage is not relied on. The exception travels on after the
    // resolution is written, so EffectApplied is not reached.
    picture = PictureOf(Item, false);
    if (original) picture->Assign(original.get());
    writeResolution(*picture);
    throw;
  }
  writeResolution(*picture);
  EffectApplied(Item);
}

void TEffectProcessor::Smooth(TImageItem* Item, int Bias) {
  TBlurTransform transform;
  transform.Bias = Bias;
  TransformPicture(Item, efSmooth, transform);
}

void TEffectProcessor::Emboss(TImageItem* Item) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efEmboss));
  if (!picture->IsEmpty()) {
    TConvertToGrayTransform gray;
    ApplyKeepingResolution(gray, *picture, OnProgress);
    TEmbossTransform emboss;
    // The weights add up to 0 (five times -4 plus 20), so an even area cancels out. With a centre
    // of 100 and those five neighbours at 90 the sum is 2000 - 1800 = 200, which Divisor 1 leaves
    // unscaled.
    static const int8_t kernel[3][3] = {{-4, -4, -4}, {-4, 20, 0}, {-4, 0, 0}};
    std::copy(&kernel[0][0], &kernel[0][0] + 9, &emboss.Kernel[0][0]);
    emboss.Divisor = 1;
    ApplyKeepingResolution(emboss, *picture, OnProgress);
  }
  EffectApplied(Item);
}

void TEffectProcessor::AntiAlias(TImageItem* Item) {
  if (!Item) return;
  // Saved ahead of the grey conversion, while the picture still has its colours.
  SaveUndoStep(PictureOf(Item, false), NameOf(efAntiAlias));
  ConvertToGray(Item, 0);
  TDibGraphic* picture = PictureOf(Item, false);
  if (!picture->IsEmpty()) {
    // Only black-and-white pictures are resampled; the grey one is copied.
    TAntiAliasTransform transform;
    transform.Width = 9;
    transform.Height = 9;
    transform.OnProgress = OnProgress;
    TDibGraphic result;
    transform.ApplyOnDest(picture, &result);
    AssignKeepingResolution(*picture, result);
  }
  EffectApplied(Item);
}

void TEffectProcessor::SoftFocus(TImageItem* Item, uint8_t Amount) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efSoftFocus));
  if (!picture->IsEmpty()) {
    // Amount is a byte and can exceed 100, so the opacity is capped at 256.
    const int opacity = static_cast<int>(std::clamp<int64_t>(PercentOf256(Amount), 0, 256));
    TOwned<TImageItem> blurred = CopyItem(*picture);
    TEffectProcessor processor(nullptr, false);
    processor.OnProgress = OnProgress;
    processor.ApplyGaussianBlur(blurred.get(), true, 20, true);
    BlendLayer(Item, blurred->GetPicture(), 0, -1, opacity);
  }
  EffectApplied(Item);
}

void TEffectProcessor::AddNoise(TImageItem* Item, uint8_t Amount) {
  TNoiseTransform transform;
  transform.NoiseAmount = Amount;
  TransformPicture(Item, efAddNoise, transform);
}

void TEffectProcessor::FilmGrain(TImageItem* Item, uint8_t Amount) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efFilmGrain));
  if (!picture->IsEmpty()) {
    // The grain layer is true colour from the start and stays so through the
    // grey step: the blur takes nothing else, and a palette could not hold
    // the mid grey exactly.
    TDibGraphic layer;
    layer.NewImage(picture->Width(), picture->Height(), ifTrueColor, nullptr,
                   static_cast<uint16_t>(picture->GetXResolution()), static_cast<uint16_t>(picture->GetYResolution()));
    // Mid grey leaves the noise about equal room to go lighter or darker.
    layer.Fill(PackRgb(127, 127, 127));
    TNoiseTransform noise;
    // The noise strength is fixed; Amount takes effect only as the opacity of the final blend.
    noise.NoiseAmount = 210;
    noise.OnProgress = OnProgress;
    noise.Apply(&layer);
    TConvertToGrayTransform gray;
    gray.TargetFormat = ifTrueColor;
    gray.OnProgress = OnProgress;
    gray.Apply(&layer);
    TGaussianBlurTransform blur;
    blur.Radius = 0.7;
    blur.OnProgress = OnProgress;
    blur.Apply(&layer);
    BlendInto(9, picture, &layer, *picture, -1, PercentOf256(Amount), OnProgress);
  }
  EffectApplied(Item);
}

void TEffectProcessor::Denoise(TImageItem* Item, int Level) {
  TDeNoiseTransform transform;
  transform.SetLevel(Level);
  TransformPicture(Item, efDenoise, transform);
}

void TEffectProcessor::MaskEdges(TImageItem* Item, uint8_t Value) {
  if (!Item) return;
  SaveUndoStep(PictureOf(Item, false), NameOf(efNone));
  // The grey conversion runs on a processor of its own, which is not given OnProgress; only the
  // mask transform reports progress here.
  TEffectProcessor gray(nullptr, false);
  gray.ConvertToGray(Item, 0);
  TDibGraphic* picture = PictureOf(Item, false);
  TMaskTransform transform;
  transform.Threshold = Value;
  if (!picture->IsEmpty()) ApplyKeepingResolution(transform, *picture, OnProgress);
}

// A missing item or an empty layer is passed over silently. No undo step is saved either, so a
// caller that wants one saves it first, as SoftFocus does.
void TEffectProcessor::BlendLayer(TImageItem* Item, TGraphic* Layer, uint8_t Mode, TColor Replacement, int Opacity) {
  if (!Item || !Layer || Layer->Empty()) return;
  TDibGraphic* picture = PictureOf(Item, false);
  // Blended in place: pixels shared with another picture become its own first.
  picture->Unshare();
  if (!picture->IsEmpty()) BlendInto(Mode, picture, Layer, *picture, Replacement, Opacity, OnProgress);
}

}  // namespace trovisk
