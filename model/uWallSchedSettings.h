#pragma once
// The parameters of the two steps on the main road that change a picture's
// size and write it out: how a picture is resized, and how and where it is
// saved. They hold data and defaults only; the effects, the image item and
// the templates read them.

#include <cstdint>
#include <string>

#include "imaging/EnDiGrph.h"
#include "imaging/EnTransf.h"
#include "imaging/ImageLibraryGraphics.h"
#include "model/uWallSched.h"
#include "model/uWallSchedZCSSettings.h"

namespace trovisk {

TROVISK_ENUM(TImageFormat, "ifBlackWhite", "ifGray16", "ifGray256", "ifColor16", "ifColor256", "ifTrueColor")
TROVISK_ENUM(TInterpolationFilter, "ifTriangle", "ifHermite", "ifBell", "ifBSpline", "ifLanczos3", "ifMitchell")

enum TSizeUnit : uint8_t { suInch, suCm, suPixel };
TROVISK_ENUM(TSizeUnit, "suInch", "suCm", "suPixel")
enum TResizeSide : uint8_t { rsAuto, rsWidth, rsHeight };
TROVISK_ENUM(TResizeSide, "rsAuto", "rsWidth", "rsHeight")

class TImageItem;

class TResizeSettings : public TZTIObject {
  TROVISK_CLASS(TResizeSettings, TZTIObject)
public:
  void AfterConstruction() override;
  // Every property back to its default; shared settings objects are reset
  // this way before each use.
  void SetDefaults();
  // Resolution, its unit, the size and the pixel format from an item whose
  // picture is loaded. A picture without a resolution of its own (it reports
  // 96 dpi) takes the one its Exif gives. Nothing for no item.
  void ResolutionFromExif(TImageItem* Item);

  bool Enabled = true;
  int32_t Width = 640;  // pixels; the resize effect gives negative values their meaning
  int32_t Height = 480;
  TSizeUnit WidthDisplayUnit = suPixel;  // how the width is shown; Width stays in pixels
  TSizeUnit HeightDisplayUnit = suPixel;
  double Resolution = 200.0;  // dots per inch
  TSizeUnit ResolutionDisplayUnit = suInch;
  bool Proportional = true;  // Width and Height then bound the picture
  TResizeSide ProportionalSetting = rsAuto;
  bool EnlargeSmallImages = true;
  bool MaintainRatio = false;
  bool Interpolated = false;  // resample with Filter instead of a plain stretch
  TInterpolationFilter Filter = ifLanczos3;
  TImageFormat Format = ifTrueColor;
};

class TSaveSettings : public TZTIObject {
  TROVISK_CLASS(TSaveSettings, TZTIObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;

  const std::string& GetFileName() const { return FileName_; }
  // Stores the name; a name without macros that has an extension sets
  // OutputFormat from it. A type the system cannot write falls back to
  // ".JPG", and so does the name's extension. A name with "%" keeps its
  // text and OutputFormat: its type is settled when the macros are expanded.
  void SetFileName(const std::string& Value);

  std::string OutputFormat = ".JPG";  // upper-case extension with its dot
  int32_t JPGSaveQuality = 98;
  bool JPGProgressive = false;
  bool JPGKeepExif = true;
  bool JPGKeepIPTC = true;
  bool JPGFileSized = false;
  uint32_t JPGMaxFileSize = 204800;  // bytes, when JPGFileSized
  bool UseICM = false;  // convert colours with ICMSettings before writing
  TOwned<TZCSSettings> ICMSettings;
  bool AllowOverwrite = false;
  TTiffCompression TifCompression = tcLZW;

  // Never stored: the name of the file the batch is working on, the
  // metadata source of what is written.
  std::string TargetFileName;

private:
  std::string FileName_;
};

}  // namespace trovisk
