#pragma once
// The image model's side of RAW development: the settings a RAW file is
// developed with (its ".ZTRAW" sidecar, else the settings store's text for
// its extension), what the converter receives of them, and the effect steps
// that run on the converter's picture. The RAW graphic of the image core
// reaches all of it through the factory the model registers at start-up.

#include <functional>
#include <memory>
#include <string>

#include "imaging/meta/EnRawGr.h"
#include "model/uWallSchedFileSettings.h"

namespace trovisk {

class TImageItem;

// The effect processor's operations the development runs (its effects on
// a stand-alone item, without undo).
class TRawDevelopmentEffects {
public:
  virtual ~TRawDevelopmentEffects() = default;
  // The colour-profile conversion, not reversed.
  virtual void ConvertColorProfile(TImageItem& Item, TZCSSettings& Settings) = 0;
  virtual void CorrectColors(TImageItem& Item, const TAutoLevelColorValues& Levels) = 0;
  virtual void AdjustBrightness(TImageItem& Item, int Amount) = 0;
  virtual void ApplyAutoLevels(TImageItem& Item, int Level, const TAutoLevelColorValues* LevelColors) = 0;
  // Color -1: the picture's typical colour.
  virtual void AutoCorrectColors(TImageItem& Item, int Opacity, int Mode, int Color) = 0;
};
using TRawDevelopmentEffectsFactory = std::function<std::unique_ptr<TRawDevelopmentEffects>()>;
// The effect processor installs its operations here (an empty factory
// removes them). While none is installed, a developed picture stays as the
// converter gave it.
void RegisterRawDevelopmentEffects(TRawDevelopmentEffectsFactory Factory);

// Loads the settings for RawFileName into Model: the sidecar when it exists
// and loads, else the settings store's "Settings" of "Raw\" + the
// upper-case extension (defaulting to the model's own text form).
void LoadRawSettings(const std::string& RawFileName, TRawSettingsModel& Model);
// What the converter receives of Settings.
TRawConverterSettings ConverterSettingsOf(const TRawSettings& Settings);
// The development steps on Item's picture, in their order: colour profile
// (target Adobe RGB when the item's "ColorSpace" is "AdobeRGB", else sRGB;
// the automatic input profile off) when a source profile is set, colour
// balance, brightness when not 0, auto levels, colour-bleeding reduction.
void ApplyRawDevelopment(TImageItem& Item, TRawSettings& Settings, TRawDevelopmentEffects& Effects);

// Registers the model's development factory with the RAW graphic, and removes it.
void RegisterModelRawDevelopment();
void UnregisterModelRawDevelopment();

}  // namespace trovisk
