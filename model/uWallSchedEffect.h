#pragma once
// Effect kinds and effect objects: one stored processing step is a kind plus
// the values and nested settings that kind needs. Applying an object hands
// it to the effect processor (uEffectProcessor.h), one routine per kind.

#include <array>
#include <cstdint>
#include <string>

#include "foundation/TColor.h"
#include "imaging/XqvEnTransf.h"
#include "imaging/uAlphaBlender.h"
#include "model/uWallSched.h"
#include "model/uWallSchedFileSettings.h"
#include "model/uWallSchedImageDetail.h"
#include "model/uWallSchedSettings.h"
#include "model/uWallSchedZCSSettings.h"

namespace trovisk {

TROVISK_ENUM(TWindDirection, "wdCenter", "wdN", "wdE", "wdS", "wdW", "wdNE", "wdSE", "wdSW", "wdNW")

enum TEffect : uint8_t {
  efNone, efBrightness, efContrast, efGamma, efLighten, efFillFlash, efDarkenBackground, efAutoColorCorrection,
  efEnrichShadow, efHighKey, efGlamour, efEnhContrast, efRotateRight, efRotateLeft, efRotateFree,
  efQuickRotateLeft, efQuickRotateRight, efFlipHorizontal, efFlipVertical, efCrop, efResize, efSharpen,
  efDynamicSharpen, efCanvasSize, efSmooth, efGaussianBlur, efGray, efSephia, efColorCorrection, efZCSColors,
  efFrame, efCaption, efWatermark, efRedEye, efCropToRatio, efCropToRatio2_3, efCropToRatio3_4,
  efCropToRatio9_16, efCropToRatio1_1, efCropToRatio4_5, efCropToRatio5_7, efCropToExistingRatio, efSaturate,
  efAutoFix, efEmboss, efPolarize, efNegative, efAntiAlias, efAutoLevels, efRename, efRedate, efIPTC,
  efImportXMP, efExportXMP, efRemoveExif, efUpdateExifThumb, efConvertFile, efSave, efLoad, efDenoise,
  efDynamicRange, efSoftFocus, efAddNoise, efFilmGrain
};
inline constexpr int EffectCount = 64;
TROVISK_ENUM(TEffect, "efNone", "efBrightness", "efContrast", "efGamma", "efLighten", "efFillFlash",
             "efDarkenBackground", "efAutoColorCorrection", "efEnrichShadow", "efHighKey", "efGlamour",
             "efEnhContrast", "efRotateRight", "efRotateLeft", "efRotateFree", "efQuickRotateLeft",
             "efQuickRotateRight", "efFlipHorizontal", "efFlipVertical", "efCrop", "efResize", "efSharpen",
             "efDynamicSharpen", "efCanvasSize", "efSmooth", "efGaussianBlur", "efGray", "efSephia",
             "efColorCorrection", "efZCSColors", "efFrame", "efCaption", "efWatermark", "efRedEye", "efCropToRatio",
             "efCropToRatio2_3", "efCropToRatio3_4", "efCropToRatio9_16", "efCropToRatio1_1", "efCropToRatio4_5",
             "efCropToRatio5_7", "efCropToExistingRatio", "efSaturate", "efAutoFix", "efEmboss", "efPolarize",
             "efNegative", "efAntiAlias", "efAutoLevels", "efRename", "efRedate", "efIPTC", "efImportXMP",
             "efExportXMP", "efRemoveExif", "efUpdateExifThumb", "efConvertFile", "efSave", "efLoad", "efDenoise",
             "efDynamicRange", "efSoftFocus", "efAddNoise", "efFilmGrain")

// The translated display names of the kinds, filled by the model unit's
// start-up (untranslated English before it); also the undo captions.
const std::array<std::string, EffectCount>& EffectNames();
// Fills the names through the translation function.
void FillEffectNames();
void ClearEffectNames();

class TImageItem;
class TCustomScriptObjects;
class TFrameDesign;

class TEffectObject : public TZTIObject {
  TROVISK_CLASS(TEffectObject, TZTIObject)
public:
  TEffectObject();
  ~TEffectObject() override;
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TEffect GetEffect() const { return Effect_; }
  // Kinds that need no decoded picture clear NeedsImage for good.
  void SetEffect(TEffect Value);
  std::string GetEffectName() const;

  // Runs the step on Item (nothing for none) with the hourglass shown. Without
  // a processor a private one without model and undo does the work.
  void Apply(TImageItem* Item, TObject* Processor = nullptr, TStrings* Answers = nullptr,
             TCustomScriptObjects* ScriptObjects = nullptr);

  double EffectValue = 0.0;
  double EffectValue2 = 0.0;
  bool EffectBoolValue = false;
  std::string EffectStrValue;
  TOwned<TAutoLevelColorValues> AutoLevelColors;
  TOwned<TResizeSettings> ResizeSettings;
  // The design of the frame, caption and watermark steps.
  TOwned<TFrameDesign> EffectFrameDesign;
  TOwned<TSaveSettings> SaveSettings;
  TOwned<TRenameSettings> RenameSettings;
  TOwned<TRedateSettings> RedateSettings;
  // The image meta properties step: a detail with the default IPTC tags.
  TOwned<TImageDetail> Properties;
  TOwned<TZCSSettings> ZCSSettings;
  TColor Color = clNone;
  TWindDirection WindDirection = wdCenter;

  // Run-time only, never stored.
  bool NeedsImage = true;
  TRect CropRect{0, 0, 0, 0};

private:
  TEffect Effect_ = efNone;
};

class TEffectObjects : public TXOMClassOf<TEffectObject, TZTIClass> {
  TROVISK_CLASS(TEffectObjects, TXOMClassOf<TEffectObject, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;
  // The first object of that kind; none when there is none.
  TEffectObject* FindByEffect(TEffect Effect) const;
  bool NeedsImage() const;
};

// One object per kind but the five without one, sorted by display name;
// filled by the model unit's start-up.
TEffectObjects* EffectPrototypes();
void BuildEffectPrototypes();
void FreeEffectPrototypes();

}  // namespace trovisk
