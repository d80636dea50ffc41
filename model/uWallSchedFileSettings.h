#pragma once
// The settings of the file operations and of the RAW development: how a
// picture's file gets a new name from a mask of file-name macros, how its
// file date and Exif dates change, and how a camera RAW file is developed
// (with the document that RAW sidecars and the settings store hold).

#include <cstdint>
#include <string>

#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"
#include "imaging/XqvEnTransf.h"
#include "model/uWallSched.h"
#include "model/uWallSchedZCSSettings.h"

namespace trovisk {

enum TCaseSetting : uint8_t { csAsIs, csUpperCase, csLowerCase, csInitCap };
TROVISK_ENUM(TCaseSetting, "csAsIs", "csUpperCase", "csLowerCase", "csInitCap")

class TRenameSettings : public TZTIObject {
  TROVISK_CLASS(TRenameSettings, TZTIObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;
  // The properties, then the prompt answers of a source of this class.
  void AssignObject(const TPersistent* Source) override;

  int32_t GetNumberOffset() const { return NumberOffset_; }
  // 0 or less is stored as 1.
  void SetNumberOffset(int32_t Value);

  std::string Mask = "%FileName.%FileExtension";
  bool Unique = true;
  int32_t NumberLength = 0;  // 0: the rename core chooses the width
  TCaseSetting CaseSetting = csAsIs;

  // Never stored: answers already given to "%user:" prompts ("name:value"
  // lines), so that a batch asks each question once; and the script objects
  // the batch hands to the macro expansion (not owned).
  TStringList UserMacroAnswers;
  TObject* ScriptObjects = nullptr;

private:
  int32_t NumberOffset_ = 1;
};

// FileName with its name part (after the last "/" or "\") in the settings'
// case; the folder part stays as it is.
std::string ApplyCaseSetting(const TRenameSettings& Settings, const std::string& FileName);

enum TDateChangeStyle : uint8_t { csSingle, csShifted };
TROVISK_ENUM(TDateChangeStyle, "csSingle", "csShifted")
enum TDateTimeEditType : uint8_t { dteBase, dteOriginal, dteDigitized };
TROVISK_ENUM(TDateTimeEditType, "dteBase", "dteOriginal", "dteDigitized")
using TDateTimeEditTypes = TSet<TDateTimeEditType>;

class TRedateSettings : public TZTIObject {
  TROVISK_CLASS(TRedateSettings, TZTIObject)
public:
  // The dates come from one reading of the clock.
  void AfterConstruction() override;

  bool ChangeFileDate = true;
  bool ChangeExifDate = true;
  TDateTime FileDate = 0;  // date part only
  TDateTime FileTime = 0;  // time part only
  bool FileTimeAlso = true;
  bool FileDateAsExif = true;
  TDateChangeStyle ExifChangeStyle = csShifted;
  TDateTime ExifDateTime = 0;
  int32_t ExifShiftYears = 0;
  int32_t ExifShiftMonths = 0;
  int32_t ExifShiftWeeks = 0;
  int32_t ExifShiftDays = 0;
  int32_t ExifShiftHours = 0;
  int32_t ExifShiftMinutes = 0;
  int32_t ExifShiftSeconds = 0;
  bool ExifShiftCumulative = false;
  TDateTimeEditTypes ExifChangeTypes{dteBase, dteOriginal};
};

class TRawSettings : public TZTIObject {
  TROVISK_CLASS(TRawSettings, TZTIObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;

  bool AhdInterpolation = true;  // the converter gets it only while QuickInterpolation is off
  bool QuickInterpolation = false;
  bool HalfSize = false;
  bool AutoWB = true;
  bool CustomWB = true;
  float Gamma = 0.7f;
  float Brightness = 1.0f;
  float RedScale = 1.0f;
  float GreenScale = 1.0f;
  float BlueScale = 1.0f;
  TOwned<TZCSSettings> ICMSettings;
  TOwned<TAutoLevelColorValues> ColorBalance;
  int32_t AfterBrightness = 0;
  bool UseLevels = false;
  TOwned<TAutoLevelColorValues> LevelsColors;
  int32_t LevelsValue = 0;
  bool ReduceColorBleeding = false;
  int32_t ColorBleedingValue = 30;
  int32_t ColorBleedingColor = -1;  // -1: none chosen
};

// The document of a RAW sidecar (".ZTRAW") and of the settings store's
// "Raw\<.EXT>"/"Settings" text.
class TRawSettingsModel : public TXOMModel {
  TROVISK_CLASS(TRawSettingsModel, TXOMModel)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;
  TOwned<TRawSettings> Settings;
};

}  // namespace trovisk
