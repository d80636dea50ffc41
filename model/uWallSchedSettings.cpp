/*
 * Publishes the resize and save settings by name and keeps dependent values in step. Resize
 * settings start from fixed defaults and can then take resolution, size and format from an image
 * item. Save settings derive the output format from the file name whenever the name is set,
 * falling back to JPG when the format can't be written.
 */
#include "model/uWallSchedSettings.h"

#include <algorithm>
#include <cstdlib>
#include <memory>

#include "foundation/FormatSettings.h"
#include "foundation/omPublicText.h"
#include "metadata/uztTif.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedUnit.h"

namespace trovisk {

TROVISK_PUBLISHED(TResizeSettings,
  Published("Enabled", &TResizeSettings::Enabled),
  Published("Width", &TResizeSettings::Width),
  Published("Height", &TResizeSettings::Height),
  Published("WidthDisplayUnit", &TResizeSettings::WidthDisplayUnit),
  Published("HeightDisplayUnit", &TResizeSettings::HeightDisplayUnit),
  Published("Resolution", &TResizeSettings::Resolution),
  Published("ResolutionDisplayUnit", &TResizeSettings::ResolutionDisplayUnit),
  Published("Proportional", &TResizeSettings::Proportional),
  Published("ProportionalSetting", &TResizeSettings::ProportionalSetting),
  Published("EnlargeSmallImages", &TResizeSettings::EnlargeSmallImages),
  Published("MaintainRatio", &TResizeSettings::MaintainRatio),
  Published("Interpolated", &TResizeSettings::Interpolated),
  Published("Filter", &TResizeSettings::Filter),
  Published("Format", &TResizeSettings::Format))

TROVISK_PUBLISHED(TSaveSettings,
  Published("OutputFormat", &TSaveSettings::OutputFormat),
  Published("JPGSaveQuality", &TSaveSettings::JPGSaveQuality),
  Published("JPGProgressive", &TSaveSettings::JPGProgressive),
  Published("JPGKeepExif", &TSaveSettings::JPGKeepExif),
  Published("JPGKeepIPTC", &TSaveSettings::JPGKeepIPTC),
  Published("JPGFileSized", &TSaveSettings::JPGFileSized),
  Published("JPGMaxFileSize", &TSaveSettings::JPGMaxFileSize),
  Published("UseICM", &TSaveSettings::UseICM),
  Published("ICMSettings", &TSaveSettings::ICMSettings),
  Published("FileName", &TSaveSettings::GetFileName, &TSaveSettings::SetFileName),
  Published("AllowOverwrite", &TSaveSettings::AllowOverwrite),
  Published("TifCompression", &TSaveSettings::TifCompression))

namespace {

// The extension with its dot; empty for a name without one.
size_t ExtensionStart(const std::string& FileName) {
  // Either slash ends the folder part, and a dot before the last one belongs to a folder.
  // "shots.v2/pic" has its dot at 5 and slash at 8, so it has no extension; "shots.v2/pic.tif"
  // gives 12.
  const size_t slash = FileName.find_last_of("/\\");
  const size_t dot = FileName.rfind('.');
  if (dot == std::string::npos || (slash != std::string::npos && dot < slash)) return std::string::npos;
  return dot;
}

}  // namespace

// ---- TResizeSettings ----

void TResizeSettings::AfterConstruction() {
  TZTIObject::AfterConstruction();
  SetDefaults();
}

void TResizeSettings::SetDefaults() {
  Enabled = true;
  Width = 640;
  Height = 480;
  WidthDisplayUnit = HeightDisplayUnit = suPixel;
  Resolution = 200.0;
  ResolutionDisplayUnit = suInch;
  Proportional = true;
  ProportionalSetting = rsAuto;
  EnlargeSmallImages = true;
  MaintainRatio = false;
  Interpolated = false;
  Filter = ifLanczos3;
  Format = ifTrueColor;
}

// Without an item nothing changes. With an empty or missing picture only the resolution is set, to
// 200 per inch, and width, height and format keep their values.
void TResizeSettings::ResolutionFromExif(TImageItem* Item) {
  if (!Item) return;
  const TDibGraphic* picture = Item->GetPicture();
  const bool empty = !picture || picture->IsEmpty();
  const double own = empty ? 200.0 : picture->GetXResolution();
  std::unique_ptr<TTif> tif;
  // Paired with CloseMetadata below; a return added between the two would skip the closing.
  Item->OpenMetadata(tif, 256);
  if (!empty && picture->GetXResolution() == 96) {
    // 96 is what a picture without a resolution of its own reports.
    std::string text;
    tif->GetTagTextByName("XResolution", tsAll, text);
    text = Trim(text);
    if (IsNumericText(text, false)) {
      // The text may carry the user's decimal separator, while strtod in the C locale expects a
      // point: "72,5" must become "72.5" or it would be read as 72.
      std::replace(text.begin(), text.end(), FormatSettings().DecimalSeparator, '.');
      Resolution = std::strtod(text.c_str(), nullptr);
    } else {
      // A tag that isn't a number leaves the picture's own value, which is 96 in this branch.
      Resolution = own;
    }
    tif->GetTagTextByName("ResolutionUnit", tsAll, text);
    // Any text other than "centimeter", in any letter case, counts as inches, an empty one
    // included.
    ResolutionDisplayUnit = FoldCase(Trim(text)) == "centimeter" ? suCm : suInch;
  } else {
    Resolution = own;
    ResolutionDisplayUnit = suInch;
  }
  TImageItem::CloseMetadata(tif);
  if (empty) return;
  if (Proportional) {
    // Proportional settings get a square box with the longer side: a 3000 x 2000 picture gives
    // 3000 for both.
    Width = Height = std::max(picture->Width(), picture->Height());
  } else {
    Width = picture->Width();
    Height = picture->Height();
  }
  Format = picture->ImageFormat;
}

// ---- TSaveSettings ----

void TSaveSettings::AfterConstruction() {
  TZTIObject::AfterConstruction();
  FileName_.clear();
  TargetFileName.clear();
  // The colour settings are an owned object, created here and released in BeforeDestruction, so
  // they exist only between those two calls.
  ICMSettings = Make<TZCSSettings>();
}

void TSaveSettings::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  ICMSettings.reset();
}

// FileName is published through this setter, so setting it by its published name can replace
// OutputFormat too.
void TSaveSettings::SetFileName(const std::string& Value) {
  FileName_ = Value;
  // A name with a percent sign is stored as given, and OutputFormat stays as it was.
  if (Value.find('%') != std::string::npos) return;
  const size_t dot = ExtensionStart(Value);
  // An XMP file names the template the import step reads, not a picture to
  // write: it keeps its name, and the output format stays.
  if (dot != std::string::npos && SameText(Value.substr(dot), ".xmp")) return;
  // A name without an extension keeps the earlier OutputFormat, which is still checked below.
  if (dot != std::string::npos) {
    OutputFormat = Value.substr(dot);
    for (char& c : OutputFormat)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }
  // The check takes a file name, so the star stands in for the part before the extension.
  if (!IsWritableImageFile("*" + OutputFormat)) {
    OutputFormat = ".JPG";
    // Name and format change together so that they agree: if ".xyz" can't be written, "pic.xyz"
    // becomes "pic.JPG". A name without a dot has ".JPG" appended.
    FileName_ = (dot == std::string::npos ? FileName_ : FileName_.substr(0, dot)) + ".JPG";
  }
}

}  // namespace trovisk
