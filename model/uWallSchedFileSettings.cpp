/*
 * Gives the rename, redate and RAW settings their stored property names, their starting values and
 * their nested objects. The classes mostly hold data that other code reads; the one operation on
 * text here is ApplyCaseSetting, which changes the letter case of a file's name part. Nested
 * objects are created in AfterConstruction and released in BeforeDestruction, so they can be used
 * only between those two calls.
 */
#include "model/uWallSchedFileSettings.h"

#include <cmath>

#include <QString>

namespace trovisk {

// NumberOffset is published with its setter, so a value written through the property is limited
// just like one set in code. Mask, Unique, NumberLength and CaseSetting are plain fields and take
// what they are given.
TROVISK_PUBLISHED(TRenameSettings,
  Published("Mask", &TRenameSettings::Mask),
  Published("Unique", &TRenameSettings::Unique),
  Published("NumberOffset", &TRenameSettings::GetNumberOffset, &TRenameSettings::SetNumberOffset),
  Published("NumberLength", &TRenameSettings::NumberLength),
  Published("CaseSetting", &TRenameSettings::CaseSetting))

TROVISK_PUBLISHED(TRedateSettings,
  Published("ChangeFileDate", &TRedateSettings::ChangeFileDate),
  Published("ChangeExifDate", &TRedateSettings::ChangeExifDate),
  Published("FileDate", &TRedateSettings::FileDate).AsDate(),
  Published("FileTime", &TRedateSettings::FileTime).AsDate(),
  Published("FileTimeAlso", &TRedateSettings::FileTimeAlso),
  Published("FileDateAsExif", &TRedateSettings::FileDateAsExif),
  Published("ExifChangeStyle", &TRedateSettings::ExifChangeStyle),
  Published("ExifDateTime", &TRedateSettings::ExifDateTime).AsDate(),
  Published("ExifShiftYears", &TRedateSettings::ExifShiftYears),
  Published("ExifShiftMonths", &TRedateSettings::ExifShiftMonths),
  Published("ExifShiftWeeks", &TRedateSettings::ExifShiftWeeks),
  Published("ExifShiftDays", &TRedateSettings::ExifShiftDays),
  Published("ExifShiftHours", &TRedateSettings::ExifShiftHours),
  Published("ExifShiftMinutes", &TRedateSettings::ExifShiftMinutes),
  Published("ExifShiftSeconds", &TRedateSettings::ExifShiftSeconds),
  Published("ExifShiftCumulative", &TRedateSettings::ExifShiftCumulative),
  Published("ExifChangeTypes", &TRedateSettings::ExifChangeTypes))

TROVISK_PUBLISHED(TRawSettings,
  Published("AhdInterpolation", &TRawSettings::AhdInterpolation),
  Published("QuickInterpolation", &TRawSettings::QuickInterpolation),
  Published("HalfSize", &TRawSettings::HalfSize),
  Published("AutoWB", &TRawSettings::AutoWB),
  Published("CustomWB", &TRawSettings::CustomWB),
  Published("Gamma", &TRawSettings::Gamma),
  Published("Brightness", &TRawSettings::Brightness),
  Published("RedScale", &TRawSettings::RedScale),
  Published("GreenScale", &TRawSettings::GreenScale),
  Published("BlueScale", &TRawSettings::BlueScale),
  Published("ICMSettings", &TRawSettings::ICMSettings),
  Published("ColorBalance", &TRawSettings::ColorBalance),
  Published("AfterBrightness", &TRawSettings::AfterBrightness),
  Published("UseLevels", &TRawSettings::UseLevels),
  Published("LevelsColors", &TRawSettings::LevelsColors),
  Published("LevelsValue", &TRawSettings::LevelsValue),
  Published("ReduceColorBleeding", &TRawSettings::ReduceColorBleeding),
  Published("ColorBleedingValue", &TRawSettings::ColorBleedingValue),
  Published("ColorBleedingColor", &TRawSettings::ColorBleedingColor))

TROVISK_PUBLISHED(TRawSettingsModel,
  Published("Settings", &TRawSettingsModel::Settings))

// ---- TRenameSettings ----

void TRenameSettings::AfterConstruction() {
  // Repeats the defaults given in the class declaration, so a changed default has to be changed in
  // both places.
  TZTIObject::AfterConstruction();
  Mask = "%FileName.%FileExtension";
  Unique = true;
  NumberOffset_ = 1;
  NumberLength = 0;
  CaseSetting = csAsIs;
  UserMacroAnswers.clear();
  ScriptObjects = nullptr;
}

void TRenameSettings::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  UserMacroAnswers.clear();
}

// The base class copies first; the answers need a step of their own because they are not a
// published property. A source of another class leaves the present answers alone, and
// ScriptObjects is not set by this override.
void TRenameSettings::AssignObject(const TPersistent* Source) {
  TZTIObject::AssignObject(Source);
  if (const auto* source = dynamic_cast<const TRenameSettings*>(Source)) UserMacroAnswers = source->UserMacroAnswers;
}

// Numbering therefore starts at 1 at the lowest: both 0 and -5 are stored as 1, while 7 stays 7.
void TRenameSettings::SetNumberOffset(int32_t Value) { NumberOffset_ = Value <= 0 ? 1 : Value; }

// With csLowerCase "Trips/My Pic.JPG" becomes "Trips/my pic.jpg": the extension changes along with
// the name, the folder does not.
std::string ApplyCaseSetting(const TRenameSettings& Settings, const std::string& FileName) {
  const size_t slash = FileName.find_last_of("/\\");
  // Points just behind the last separator, or to 0 when there is none, and the whole text then
  // counts as the name. A text ending in a separator has an empty name and comes back unchanged.
  const size_t start = slash == std::string::npos ? 0 : slash + 1;
  const std::string folder = FileName.substr(0, start);
  std::string name = FileName.substr(start);
  switch (Settings.CaseSetting) {
    case csAsIs:
      return FileName;
    case csUpperCase:
      // The conversion goes through QString because the text is UTF-8; changing it byte by byte
      // would miss letters outside ASCII.
      name = QString::fromStdString(name).toUpper().toStdString();
      break;
    case csLowerCase:
      name = QString::fromStdString(name).toLower().toStdString();
      break;
    case csInitCap:
      name = TitleCase(name);
      break;
  }
  return folder + name;
}

// ---- TRedateSettings ----

void TRedateSettings::AfterConstruction() {
  TZTIObject::AfterConstruction();
  // Read once so that FileDate, FileTime and ExifDateTime belong to the same moment; two readings
  // around midnight could pair the old date with the new time.
  const TDateTime now = NowLocalDateTime();
  ChangeFileDate = ChangeExifDate = true;
  // The whole part is the day and the fraction the time: 45000.75 gives a FileDate of 45000 and a
  // FileTime of 0.75, which is 18:00.
  FileDate = std::floor(now);
  FileTime = now - std::floor(now);
  FileTimeAlso = FileDateAsExif = true;
  ExifChangeStyle = csShifted;
  ExifDateTime = now;
  ExifShiftYears = ExifShiftMonths = ExifShiftWeeks = ExifShiftDays = 0;
  ExifShiftHours = ExifShiftMinutes = ExifShiftSeconds = 0;
  ExifShiftCumulative = false;
  ExifChangeTypes = TDateTimeEditTypes{dteBase, dteOriginal};
}

// ---- TRawSettings ----

void TRawSettings::AfterConstruction() {
  TZTIObject::AfterConstruction();
  ICMSettings = Make<TZCSSettings>();
  ColorBalance = Make<TAutoLevelColorValues>();
  // Only the ColorBalance levels are set to 0 here; LevelsColors, of the same class, keeps the
  // values its own construction gives it.
  ColorBalance->SetLevel(alcRed, 0);
  ColorBalance->SetLevel(alcGreen, 0);
  ColorBalance->SetLevel(alcBlue, 0);
  LevelsColors = Make<TAutoLevelColorValues>();
}

void TRawSettings::BeforeDestruction() {
  // The base class runs while the three nested objects still exist; they are then released in the
  // reverse order of their creation.
  TZTIObject::BeforeDestruction();
  LevelsColors.reset();
  ColorBalance.reset();
  ICMSettings.reset();
}

// ---- TRawSettingsModel ----

void TRawSettingsModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  // Made together with the model, so Settings holds usable defaults even when no document has been
  // loaded.
  Settings = Make<TRawSettings>();
}

void TRawSettingsModel::BeforeDestruction() {
  TXOMModel::BeforeDestruction();
  Settings.reset();
}

}  // namespace trovisk
