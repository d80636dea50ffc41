/*
 * Registers a development object that the RAW graphic creates for each RAW file. Creating one
 * loads the file's settings and copies out the converter's part; its Develop step later runs the
 * installed effects over the converted picture. The effects factory is shared by the whole process
 * and guarded by one mutex, while settings and converter values belong to each object.
 */
#include "model/uWallSchedRawDevelopment.h"

#include <mutex>

#include "foundation/omPublic.h"
#include "metadata/uztTif.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"
#include "platform/SiblingFile.h"

namespace trovisk {

namespace {

// A function-local static is built on first use, so registration works even from another file's
// static initialisation.
std::mutex& EffectsLock() {
  static std::mutex lock;
  return lock;
}

TRawDevelopmentEffectsFactory& EffectsFactory() {
  static TRawDevelopmentEffectsFactory factory;
  return factory;
}

class TModelRawDevelopment : public TRawDevelopment {
public:
  explicit TModelRawDevelopment(const std::string& RawFileName) : model_(Make<TRawSettingsModel>()) {
    LoadRawSettings(RawFileName, *model_);
    // The converter's values are a copy: what a caller changes through Converter() doesn't reach
    // the settings that Develop applies.
    converter_ = ConverterSettingsOf(*model_->Settings);
  }
  TRawConverterSettings& Converter() override { return converter_; }
  void Develop(TDibGraphic& Picture, const std::string& RawFileName) override {
    // The factory is copied under the lock and called after its release, so a slow factory holds
    // up no registration, and one that registers another doesn't deadlock.
    TRawDevelopmentEffectsFactory factory;
    {
      std::lock_guard guard(EffectsLock());
      factory = EffectsFactory();
    }
    std::unique_ptr<TRawDevelopmentEffects> effects = factory ? factory() : nullptr;
    if (!effects || Picture.IsEmpty()) return;
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetFileName(RawFileName);
    // The effects work on an image item, so the picture is copied into a temporary one and the
    // result is copied back afterwards.
    auto picture = std::make_unique<TDibGraphic>();
    picture->Assign(&Picture);
    item->SetPicture(std::move(picture));
    ApplyRawDevelopment(*item, *model_->Settings, *effects);
    Picture.Assign(item->GetPicture());
    // The item frees a fresh empty picture, not the developed one.
    item->SetPicture(std::make_unique<TDibGraphic>());
  }

private:
  TOwned<TRawSettingsModel> model_;
  TRawConverterSettings converter_;
};

}  // namespace

void RegisterRawDevelopmentEffects(TRawDevelopmentEffectsFactory Factory) {
  std::lock_guard guard(EffectsLock());
  EffectsFactory() = std::move(Factory);
}

void LoadRawSettings(const std::string& RawFileName, TRawSettingsModel& Model) {
  const std::string sidecar = FindSiblingIgnoringCase(RawFileName, ".ZTRAW");
  if (!sidecar.empty()) {
    // A sidecar that throws while loading isn't fatal; control goes on to the settings store.
    try {
      Model.LoadFromFile(sidecar);
      return;
    } catch (const std::exception&) {
    }
  }
  const std::string defaults = Model.SaveToText();
  const std::string text = ReadStoreValue("Raw\\" + UpperFileExtension(RawFileName), "Settings", defaults).AsString();
  try {
    Model.LoadFromText(text);
  } catch (const std::exception&) {
    // A damaged stored text: the defaults stay.
  }
}

TRawConverterSettings ConverterSettingsOf(const TRawSettings& Settings) {
  TRawConverterSettings c;
  c.AhdInterpolation = Settings.AhdInterpolation;
  c.QuickInterpolation = Settings.QuickInterpolation;
  c.HalfSize = Settings.HalfSize;
  c.AutoWB = Settings.AutoWB;
  c.CustomWB = Settings.CustomWB;
  c.Gamma = Settings.Gamma;
  c.Brightness = Settings.Brightness;
  c.RedScale = Settings.RedScale;
  c.GreenScale = Settings.GreenScale;
  c.BlueScale = Settings.BlueScale;
  return c;
}

void ApplyRawDevelopment(TImageItem& Item, TRawSettings& Settings, TRawDevelopmentEffects& Effects) {
  TZCSSettings& icm = *Settings.ICMSettings;
  if (!icm.SourceZCSFile.empty()) {
    // The comparison is exact, so a missing or differently spelt value selects sRGB. The target is
    // written into the caller's Settings, which is why they aren't const.
    icm.TargetZCSFile = Item.GetExifValue("ColorSpace") == "AdobeRGB" ? AdobeProfilePath() : SRGBProfilePath();
    icm.AutoInputProfile = false;
    Effects.ConvertColorProfile(Item, icm);
  }
  Effects.CorrectColors(Item, *Settings.ColorBalance);
  // Each step works on the result of the one before, so changing the order changes the picture.
  if (Settings.AfterBrightness != 0) Effects.AdjustBrightness(Item, Settings.AfterBrightness);
  if (Settings.UseLevels) Effects.ApplyAutoLevels(Item, Settings.LevelsValue, Settings.LevelsColors.get());
  if (Settings.ReduceColorBleeding)
    Effects.AutoCorrectColors(Item, Settings.ColorBleedingValue, 0, Settings.ColorBleedingColor);
}

void RegisterModelRawDevelopment() {
  RegisterRawDevelopment([](const std::string& RawFileName) -> std::unique_ptr<TRawDevelopment> {
    return std::make_unique<TModelRawDevelopment>(RawFileName);
  });
}

void UnregisterModelRawDevelopment() { RegisterRawDevelopment({}); }

}  // namespace trovisk
