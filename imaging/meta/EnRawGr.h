#pragma once
// The picture class of camera RAW files. A load takes a JPEG preview the
// file carries (through TQuickLoader, or by scanning the file for a JPEG of
// a suitable size) or, when none is acceptable, develops the sensor data
// with the RAW converter library into a temporary PPM, reads that back and
// hands it to the image model's development steps (colour profile, colour
// balance, brightness, levels, colour bleeding).
//
// The converter library (Tools/raw/dcraw.so in the program's library
// folder, else dcraw.so beside the program) is loaded by its absolute path
// around each call, under one lock, so RAW files are developed one at a
// time whatever thread loads them.

#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>

#include "imaging/EnJpgGr.h"

namespace trovisk {

// What the converter receives of the model's RAW settings.
struct TRawConverterSettings {
  bool AhdInterpolation = true;  // passed only while QuickInterpolation is off
  bool QuickInterpolation = false;
  bool HalfSize = false;
  bool AutoWB = true;
  bool CustomWB = true;
  float Gamma = 0.7f;
  float Brightness = 1.0f;
  float RedScale = 1.0f;
  float GreenScale = 1.0f;
  float BlueScale = 1.0f;
};

// One development of one RAW file, made by the image model from the file's
// sidecar or the settings store.
class TRawDevelopment {
public:
  virtual ~TRawDevelopment() = default;
  virtual TRawConverterSettings& Converter() = 0;
  // The steps after the converter on its picture.
  virtual void Develop(TDibGraphic& Picture, const std::string& RawFileName) = 0;
};
using TRawDevelopmentFactory = std::function<std::unique_ptr<TRawDevelopment>(const std::string& RawFileName)>;
// The model installs its factory at start-up (an empty one removes it).
// Without one, development uses the default converter settings and no steps.
void RegisterRawDevelopment(TRawDevelopmentFactory Factory);

// True when the converter library was found (looked up once, on first use).
bool IsRawConverterAvailable();
std::string RawConverterPath();
// Replaces the looked-up path (an empty one: no converter); for tests and
// for start-up code that knows better.
void SetRawConverterPath(const std::string& Path);
// The lock every converter call holds.
std::recursive_mutex& RawConverterLock();

class TRawGraphic : public TJpegGraphic {
public:
  const char* ClassName() const override { return "TRawGraphic"; }
  TDibGraphic* NewInstance() const override { return new TRawGraphic; }

  // Raises ERiduruzoError "Can not locate the DCRAW converter. Please
  // re-install this software." without a converter; a missing file leaves
  // the picture unchanged.
  void LoadFromFile(const std::string& FileName) override;
  // One converter call: "An error occurred" when the library lacks
  // read_raw, "Error while converting RAW file. (N)" for its result N.
  // A library that cannot be loaded does nothing.
  void RunConverter(const std::string& InputFile, const std::string& OutputFile, TRawConverterSettings& Settings);

  // True when the last load developed the sensor data (not a preview).
  bool Developed() const { return developed_; }

  bool ThumbnailMode = false;       // the caller wants a thumbnail-size picture
  bool ForceHalfSize = false;       // the converter always develops at half size
  bool UseEmbeddedPreview = false;  // embedded previews may be used
  int32_t MinPreviewSize = -1;      // smallest acceptable longer side of a preview; -1 none

private:
  bool TiffFallback(const std::string& FileName);
  bool Scan(const std::string& FileName, char Kind);
  void DevelopFile(const std::string& FileName, const std::string& Extension);
  bool developed_ = false;
};

}  // namespace trovisk
