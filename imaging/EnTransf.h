#pragma once
// Image transforms: every operation that changes the pixels of a TDibGraphic
// is an object that is set up, then applied in place or from a source into a
// destination. Progress goes through OnProgress: 0 first, 100 last, a percent
// passed on only when it changes.

#include <cstdint>
#include <functional>
#include <string>

#include "imaging/EnDiGrph.h"

namespace trovisk {

class TImageTransform : public TObject {
public:
  ~TImageTransform() override = default;
  virtual const char* ClassName() const { return "TImageTransform"; }

  // Changes Graphic in place (through ApplyOnDest into a temporary graphic).
  virtual void Apply(TDibGraphic* Graphic);
  // Leaves Source unchanged and gives Dest the result.
  virtual void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest);

  TProgressEvent OnProgress;
  uint8_t LastPercent = 255;

  // Reports Current between Minimum and Maximum by the progress rule.
  void Progress(int64_t Current, int64_t Minimum, int64_t Maximum);
  void StartProgress();   // last percent 255, then 0 of 100
  void FinishProgress();  // 100 of 100
};

// Colour model conversions; colours packed 0x00RRGGBB, H, L, S in 0..1 (H -1 for greys).
void RGBToHLS(uint32_t Color, double& H, double& L, double& S);
uint32_t HLSToRGB(uint32_t Color, double H, double L, double S);

class TAntiAliasTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TAntiAliasTransform"; }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
  int32_t Width = 0;   // 0: the source's
  int32_t Height = 0;  // 0: the source's
};

class TConvolutionTransform : public TImageTransform {
public:
  TConvolutionTransform();
  const char* ClassName() const override { return "TConvolutionTransform"; }
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
  int8_t Kernel[3][3];
  int8_t Divisor = 1;
};

class TSharpenTransform : public TConvolutionTransform {
public:
  TSharpenTransform();
  const char* ClassName() const override { return "TSharpenTransform"; }
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
  uint8_t Factor = 10;
};

class TEmbossTransform : public TConvolutionTransform {
public:
  TEmbossTransform();
  const char* ClassName() const override { return "TEmbossTransform"; }
};

class TFlipHorizontalTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TFlipHorizontalTransform"; }
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
};

class TFlipVerticalTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TFlipVerticalTransform"; }
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
};

class TRotateTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TRotateTransform"; }
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
  double Angle = 90.0;
  uint32_t BackgroundColor = 0xFFFFFF;

protected:
  virtual void Rotate90(TDibGraphic* Source, TDibGraphic* Dest);
  virtual void Rotate180(TDibGraphic* Source, TDibGraphic* Dest);
  virtual void Rotate270(TDibGraphic* Source, TDibGraphic* Dest);
  virtual void RotateFree(TDibGraphic* Source, TDibGraphic* Dest);
};

class TNegativeTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TNegativeTransform"; }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
};

class TContrastTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TContrastTransform"; }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
  bool Increase = true;
  int32_t GetFactor() const { return factor_; }
  void SetFactor(int32_t Value);

private:
  int32_t factor_ = 5;
};

class TBrightnessTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TBrightnessTransform"; }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
  double GetPercent() const { return percent_; }
  void SetPercent(double Value);

private:
  double percent_ = 5.0;
};

class TGammaTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TGammaTransform"; }
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
  double GetGamma() const { return gamma_; }
  void SetGamma(double Value);

private:
  double gamma_ = 1.0;
};

class TConvertToGrayTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TConvertToGrayTransform"; }
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
  double RedWeight = 0.299;
  double GreenWeight = 0.587;
  double BlueWeight = 0.114;
  TImageFormat TargetFormat = ifGray256;
};

class TCropTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TCropTransform"; }
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
  int32_t Top = 0, Left = 0, Bottom = 0, Right = 0;
  bool UseRect = false;  // false: the four values are margins; true: a rectangle
};

// Resampling

enum TInterpolationFilter : uint8_t { ifTriangle, ifHermite, ifBell, ifBSpline, ifLanczos3, ifMitchell };

using TFilterFunction = float (*)(float);

float SinC(float Value);
float TriangleFilter(float Value);
float HermiteFilter(float Value);
float BellFilter(float Value);
float BSplineFilter(float Value);
float Lanczos3Filter(float Value);
float MitchellFilter(float Value);

struct TFilterEntry {
  TFilterFunction Function;
  float Support;
};

// The filters in the order of their numbers (the numbers stored settings carry).
extern const TFilterEntry FilterTable[6];
bool IsValidFilter(int Number);

// Floor and ceiling of a computed position; "EnMisc unit: Error in SafeTrunc." when
// the value has no integer form.
int32_t SafeFloor(double Value);
int32_t SafeCeil(double Value);

class TResizeTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TResizeTransform"; }
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
  int32_t Width = 300;
  int32_t Height = 200;
  bool Interpolated = false;
  bool ForceFormat = false;
  TImageFormat ForcedFormat = ifTrueColor;
  TInterpolationFilter Filter = ifTriangle;
};

// Resamples Source into the already created Dest with the separable filter.
void ResampleImage(TDibGraphic* Source, TDibGraphic* Dest, TFilterFunction Filter, float Support,
                   TImageTransform* Transform);

// Loads a JPEG file resized by Transform without ever holding it at full
// size: the decoded rows are resized in bands on the other cores while the
// decoder goes on. Dest becomes exactly what loading the file into a JPEG
// graphic and Transform.ApplyOnDest give (errors too). Sized, when given,
// is told the picture's size before anything is decoded and may set the
// transform's Width and Height. False, with nothing read into Dest, for what
// this road does not take -- a grey or CMYK picture, a file that cannot be
// opened, a transform that stretches, forces another format or reports
// progress: the caller then loads and resizes the usual way. DataEndedEarly,
// when given, is told whether the picture's data ended before the picture
// did (TJpegGraphic::LoadedInPart of the usual road).
bool LoadJpegResized(const std::string& FileName, TResizeTransform& Transform, TDibGraphic& Dest,
                     const std::function<void(int Width, int Height)>& Sized, bool* DataEndedEarly = nullptr);

// The stretch of the non-interpolated resize: halftone averages the source area
// under each destination pixel; colour-on-colour does the same where it reduces
// and repeats whole pixels where it enlarges.
void StretchImage(const TDibGraphic* Source, TDibGraphic* Dest, TStretchMode Mode);

// Threads the resampling, stretching, blending and masking split their rows over; 0 (the default)
// takes one per core. Results never depend on it.
void SetResampleThreadCount(int Count);
int ResampleThreadCount();
// Whether the resampler may use the processor's vector units (when it has
// them); both ways give the same bytes.
void SetResampleVectorUnits(bool Use);

}  // namespace trovisk
