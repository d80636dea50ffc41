// The tone and colour routines of the effect processor that combine the
// image core's colour transforms, private copies of the picture and the
// blender's per-channel modes.

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <exception>

#include "foundation/Round.h"
#include "foundation/omPublic.h"
#include "imaging/EnTransf.h"
#include "imaging/Graphic.h"
#include "imaging/XqvEnTransf.h"
#include "imaging/uAlphaBlender.h"
#include "model/uEffectProcessor.h"
#include "model/uEffectProcessorShared.h"

namespace trovisk {

namespace effectprocessor {

// The picture is copied into a fresh graphic and moved into the item, so callers can tone, blur or
// mask the copy while the original stays intact for the final blend.
TOwned<TImageItem> CopyItem(const TDibGraphic& Picture) {
  TOwned<TImageItem> copy = Make<TImageItem>();
  auto graphic = std::make_unique<TDibGraphic>();
  graphic->Assign(&Picture);
  copy->SetPicture(std::move(graphic));
  return copy;
}

// The bound is applied in 64 bits, before the cast: 2147483648, the magnitude of the smallest int,
// becomes 2147483647 instead of turning negative.
int32_t ClampToInt(int64_t Value) { return static_cast<int32_t>(std::clamp<int64_t>(Value, INT32_MIN, INT32_MAX)); }

// Base, Top and Target may be the same picture; several effects here blend a picture with itself
// this way. Opacity is clamped while still 64 bits wide, so a large computed value cannot wrap
// when narrowed to int.
void BlendInto(uint8_t Mode, TGraphic* Base, TGraphic* Top, TDibGraphic& Target, TColor Replacement, int64_t Opacity,
               const TProgressEvent& OnProgress) {
  TBlender blender;
  blender.OnProgress = OnProgress;
  blender.BlendInto(Mode, Base, Top, &Target, -1, Replacement, 7, static_cast<int>(std::clamp<int64_t>(Opacity, 0, 256)));
}

void AssignKeepingResolution(TDibGraphic& Target, const TGraphic& Source) {
  KeepingResolution(Target, [&] { Target.Assign(&Source); });
}

// An Amount of 50 gives 128 and 100 gives 256. An Amount of 1000 gives 2560, which BlendInto then
// cuts to 256.
int64_t PercentOf256(int64_t Amount) {
  // Beyond 0..100 the blender clamps the opacity anyway; the bound keeps MulDiv in range.
  return MulDiv(256, static_cast<int32_t>(std::clamp<int64_t>(Amount, -1000, 1000)), 100);
}

}  // namespace effectprocessor

using namespace effectprocessor;

namespace {

// The colour of Name in the section "Effects"; Default when it is missing or
// not a number.
TColor EffectsColor(const char* Name, TColor Default) {
  try {
    const Variant value = ReadStoreValue("Effects", Name, Variant(static_cast<int32_t>(Default)));
    // A stored value of another type counts as missing, just as a failing read does below.
    return value.IsNumeric() ? static_cast<TColor>(value.AsInteger()) : Default;
  } catch (const std::exception&) {
    return Default;
  }
}

// Red sits in the lowest byte, the reverse of the image core's packed order: 97, 148, 231 gives
// 0xE79461. Parts must lie in 0..255, since a larger one would spill into its neighbour.
constexpr TColor RgbColor(int R, int G, int B) { return static_cast<TColor>(R | (G << 8) | (B << 16)); }

}  // namespace

// The common frame of the single-transform effects. The undo step is saved before the pixels
// change, so it holds the earlier picture. An empty picture skips the transform but still passes
// through both the undo step and EffectApplied. If the transform raises, EffectApplied is not
// reached.
void TEffectProcessor::TransformPicture(TImageItem* Item, TEffect Effect, TImageTransform& Transform) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(Effect));
  if (!picture->IsEmpty()) ApplyKeepingResolution(Transform, *picture, OnProgress);
  EffectApplied(Item);
}

// The sign picks the direction and the magnitude the factor: -30 becomes a decrease by 30.
// Widening before abs matters because the smallest int has no positive counterpart in 32 bits. An
// Amount of 0 still runs and saves an undo step, unlike in Lighten and Saturate.
void TEffectProcessor::AdjustContrast(TImageItem* Item, int Amount) {
  TContrastTransform transform;
  transform.Increase = Amount >= 0;
  transform.SetFactor(ClampToInt(std::abs(static_cast<int64_t>(Amount))));
  TransformPicture(Item, efContrast, transform);
}

void TEffectProcessor::AdjustGamma(TImageItem* Item, double Gamma) {
  TGammaTransform transform;
  // NaN would spoil every computed tone, so it is replaced by the neutral gamma 1.0.
  transform.SetGamma(std::isnan(Gamma) ? 1.0 : Gamma);
  TransformPicture(Item, efGamma, transform);
}

// An Amount of 0 leaves before the undo step, so nothing enters the history. Any other value,
// however small, also brings the full contrast stretch.
void TEffectProcessor::Lighten(TImageItem* Item, int Amount) {
  if (!Item || Amount == 0) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efLighten));
  if (!picture->IsEmpty()) {
    // The stretch goes first so that the lightening works on the widened tonal range; both passes
    // share the one undo step.
    TAutoContrastTransform stretch;
    ApplyKeepingResolution(stretch, *picture, OnProgress);
    TPellaryColorTransform lighten;
    lighten.PixelOperation = Amount > 0 ? 5 : 6;
    lighten.SetAmount(Amount);
    ApplyKeepingResolution(lighten, *picture, OnProgress);
  }
  EffectApplied(Item);
}

void TEffectProcessor::Saturate(TImageItem* Item, int Amount) {
  if (Amount == 0) return;
  TPellaryColorTransform transform;
  // The sign selects the operation, yet SetAmount still receives the signed value, as in Lighten.
  transform.PixelOperation = Amount > 0 ? 1 : 2;
  transform.SetAmount(Amount);
  TransformPicture(Item, efSaturate, transform);
}

// Opacity is on the blender's 0..256 scale, not a percentage: 128 is half strength, and values
// outside the range are clamped by BlendInto.
void TEffectProcessor::FillFlash(TImageItem* Item, int Opacity) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efFillFlash));
  if (!picture->IsEmpty()) BlendInto(3, picture, picture, *picture, -1, Opacity, OnProgress);
  EffectApplied(Item);
}

void TEffectProcessor::DarkenBackground(TImageItem* Item, int Opacity) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efDarkenBackground));
  if (!picture->IsEmpty()) BlendInto(2, picture, picture, *picture, -1, Opacity, OnProgress);
  EffectApplied(Item);
}

void TEffectProcessor::EnhanceContrast(TImageItem* Item) {
  TAutoContrastTransform transform;
  TransformPicture(Item, efEnhContrast, transform);
}

// Amount does not set how grey the picture gets: the conversion is always complete. It only steers
// the blend of the grey picture with itself: 0 gives opacity 128, 5 gives 228, and from 7 on the
// result is clamped to 256. The product is formed in 64 bits so that a large Amount cannot
// overflow.
void TEffectProcessor::ConvertToGray(TImageItem* Item, int Amount) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efGray));
  if (!picture->IsEmpty()) {
    TConvertToGrayTransform gray;
    ApplyKeepingResolution(gray, *picture, OnProgress);
    BlendInto(11, picture, picture, *picture, -1, 20 * static_cast<int64_t>(Amount) + 128, OnProgress);
  }
  EffectApplied(Item);
}

void TEffectProcessor::Sepia(TImageItem* Item, const TAutoLevelColorValues* LevelColors) {
  TSephiaTransform transform;
  // The levels must be in the transform before TransformPicture, which runs it at once.
  CopyLevels(LevelColors, *transform.Levels);
  TransformPicture(Item, efSephia, transform);
}

namespace {

// The picture blended in Mode with a copy of itself toned sepia at Level
// percent in every channel, on a private processor.
void BlendToned(TDibGraphic& Picture, int32_t Level, uint8_t Mode, const TProgressEvent* SubProgress,
                const TProgressEvent& OnProgress) {
  TOwned<TImageItem> copy = CopyItem(Picture);
  TOwned<TAutoLevelColorValues> levels = Make<TAutoLevelColorValues>();
  levels->SetLevel(alcRed, Level);
  levels->SetLevel(alcGreen, Level);
  levels->SetLevel(alcBlue, Level);
  // A separate processor does the toning, so its undo step and EffectApplied call do not land on
  // the processor whose effect is running.
  TEffectProcessor processor(nullptr, false);
  // Without SubProgress the toning stays silent and only the final blend reports, as EnrichShadow
  // wants it; HighKey lets both report.
  if (SubProgress) processor.OnProgress = *SubProgress;
  processor.Sepia(copy.get(), levels.get());
  BlendInto(Mode, &Picture, copy->GetPicture(), Picture, -1, 256, OnProgress);
}

}  // namespace

void TEffectProcessor::EnrichShadow(TImageItem* Item, int Amount) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efEnrichShadow));
  // A larger Amount means a lower sepia level: 50 gives 205. The subtraction is done in 64 bits
  // because 255 minus a very negative int would overflow.
  if (!picture->IsEmpty()) BlendToned(*picture, ClampToInt(255 - static_cast<int64_t>(Amount)), 2, nullptr, OnProgress);
  EffectApplied(Item);
}

void TEffectProcessor::HighKey(TImageItem* Item, int Amount) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efHighKey));
  if (!picture->IsEmpty()) BlendToned(*picture, Amount, 3, &OnProgress, OnProgress);
  EffectApplied(Item);
}

void TEffectProcessor::Glamour(TImageItem* Item, int Amount) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efGlamour));
  if (!picture->IsEmpty()) {
    TOwned<TImageItem> copy = CopyItem(*picture);
    TEffectProcessor processor(nullptr, false);
    processor.OnProgress = OnProgress;
    // Amount steers three things at once through integer division: 50 gives a blur argument of 10,
    // a contrast change of -5 and a blend opacity of 128. The softening happens on the copy only,
    // so the sharp original remains as the base of the blend.
    processor.ApplyGaussianBlur(copy.get(), true, Amount / 5, true);
    processor.AdjustGamma(copy.get(), 2.0);
    processor.AdjustContrast(copy.get(), -(Amount / 10));
    BlendInto(9, picture, copy->GetPicture(), *picture, -1, PercentOf256(Amount), OnProgress);
  }
  EffectApplied(Item);
}

void TEffectProcessor::AutoFix(TImageItem* Item) {
  if (!Item) return;
  // This must come before UndoEnabled is cleared, or the combined step would be missing from the
  // history.
  SaveUndoStep(PictureOf(Item, false), NameOf(efAutoFix));
  // The three steps are one for the history.
  struct TRestoreUndo {
    bool& Enabled;
    bool Was;
    // Running in a destructor, this puts the caller's setting back even when one of the steps
    // raises. On the normal path EffectApplied below still runs with UndoEnabled false.
    ~TRestoreUndo() { Enabled = Was; }
  } restore{UndoEnabled, UndoEnabled};
  UndoEnabled = false;
  Lighten(Item, 1);
  TOwned<TAutoLevelColorValues> none = Make<TAutoLevelColorValues>();
  ApplyAutoLevels(Item, -10, none.get());
  AutoCorrectColors(Item, 60, -1, 0);
  EffectApplied(Item);
}

void TEffectProcessor::Negative(TImageItem* Item) {
  TNegativeTransform transform;
  TransformPicture(Item, efNegative, transform);
}

void TEffectProcessor::PolarizeGradient(TImageItem* Item, int Amount) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efPolarize));
  if (!picture->IsEmpty()) {
    // Both colours are read at each call, so a changed setting takes effect with the next run.
    const TColor from = EffectsColor("PolarizerFrom", RgbColor(97, 148, 231));
    const TColor to = EffectsColor("PolarizerTo", 0xFFFFFF);
    TBlender blender;
    blender.OnProgress = OnProgress;
    blender.ApplyGradient(picture, picture, from, to, 1, Amount);
  }
  EffectApplied(Item);
}

void TEffectProcessor::Polarize(TImageItem* Item, int Amount) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  SaveUndoStep(picture, NameOf(efPolarize));
  if (!picture->IsEmpty()) {
    TEffectProcessor processor(nullptr, false);
    processor.OnProgress = OnProgress;
    // The mask is derived from the unpolarized picture: shadows deepened, edges masked, then
    // blurred and inverted. That order matters, since the blur softens the edges before they
    // become weights.
    TOwned<TImageItem> mask = CopyItem(*picture);
    processor.EnrichShadow(mask.get(), 50);
    TOwned<TImageItem> polarized = CopyItem(*picture);
    processor.PolarizeGradient(polarized.get(), Amount);
    processor.MaskEdges(mask.get(), 100);
    processor.ApplyGaussianBlur(mask.get(), true, 4, true);
    processor.Negative(mask.get());
    TBitmap image, layer, weights, result;
    picture->AssignTo(&image);
    polarized->GetPicture()->AssignTo(&layer);
    // The pixels are released as soon as the bitmap holds them, which limits how many full-size
    // images exist at once.
    polarized->GetPicture()->FreeImage();
    mask->GetPicture()->AssignTo(&weights);
    mask->GetPicture()->FreeImage();
    TFeathering feathering;
    feathering.CombineByMask(image, layer, weights, result);
    // The result is a plain bitmap, so the picture's own resolution has to be kept across the
    // assignment.
    AssignKeepingResolution(*picture, result);
  }
  EffectApplied(Item);
}

}  // namespace trovisk
