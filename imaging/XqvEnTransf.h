#pragma once
// Effect transforms: automatic contrast and levels, the per-pixel colour
// operations with their preset filter matrices, sepia and colour balance,
// the per-channel levels the effects store in model files, the gaussian
// blur, noise, masking and noise removal, and the colour-profile transform.
//
// Every transform here changes the picture in place (Apply) or gives Dest a
// copy of Source and applies to it (ApplyOnDest); it leaves an empty picture
// alone, leaves the result in true colour and keeps the exact resolution.

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "imaging/EnTransf.h"
#include "imaging/Graphic.h"
#include "objectmodel/XOM.h"

namespace trovisk {

// ---- per-channel levels -----------------------------------------------------

enum TAutoLevelColor : uint8_t { alcRed, alcGreen, alcBlue };
TROVISK_ENUM(TAutoLevelColor, "alcRed", "alcGreen", "alcBlue")

class TAutoLevelColorValue : public TXOMObject {
  TROVISK_CLASS(TAutoLevelColorValue, TXOMObject)
public:
  TAutoLevelColor Color = alcRed;
  int32_t Level = 0;  // a percentage
};

class TAutoLevelColorValues : public TXOMClassOf<TAutoLevelColorValue> {
  TROVISK_CLASS(TAutoLevelColorValues, TXOMClassOf<TAutoLevelColorValue>)
public:
  using TXOMClassOf::TXOMClassOf;
  // The first item of that channel in collection order, or none.
  TAutoLevelColorValue* FindColor(TAutoLevelColor Color) const;
  // Sets the channel's item, adding one when there is none.
  void SetLevel(TAutoLevelColor Color, int32_t Level);
};

// Value changed by Percent % of itself, then limited to 0..255.
double AdjustByPercent(int Percent, double Value);

// ---- automatic contrast and levels --------------------------------------------

// Stretches each channel from its smallest to its largest value over 0..255;
// black stays black.
class TAutoContrastTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TAutoContrastTransform"; }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;
};

// Stretches each channel between the LowPercent and HighPercent points of
// its histogram, averaged with the intensity's, the overall gain changed by
// Level % (or the channel's own level in ColorValues).
class TAutoLevelTransform : public TImageTransform {
public:
  TAutoLevelTransform();
  ~TAutoLevelTransform() override;
  const char* ClassName() const override { return "TAutoLevelTransform"; }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;

  double LowPercent = 1.0;
  double HighPercent = 99.0;
  double Strength = 1.0;  // how far the range is stretched toward 255
  int32_t Level = 0;
  TOwned<TAutoLevelColorValues> ColorValues;
  // Results of the last run for plane 0 intensity, 1 red, 2 green, 3 blue.
  int32_t Low[4] = {};
  double Gain[4] = {};
};

// ---- colour operations and matrices ---------------------------------------------

// PixelOperation 1..12 (0 none): 1 more and 2 less saturation (by the
// amount), 3 more and 4 less contrast, 5 lighten, 6 darken, 7..12 one channel
// tinted by another. MatrixKind 1..12 (0 none): preset filter matrices.
class TXqvPellaryTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TXqvPellaryTransform"; }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;

  uint8_t PixelOperation = 0;
  uint8_t MatrixKind = 0;
  // Filled from the preset when a matrix runs: row = vertical offset + 2,
  // column = horizontal offset + 2.
  int32_t Matrix[5][5] = {};
  int32_t Divisor = 0;

protected:
  // Both passes on a picture already in true colour.
  void Run(TDibGraphic& Work, int32_t Amount);
  void RunPixelOperation(TDibGraphic& Work, int32_t Amount);
  void RunMatrix(TDibGraphic& Work);
};

class TPellaryColorTransform : public TXqvPellaryTransform {
public:
  const char* ClassName() const override { return "TPellaryColorTransform"; }
  void Apply(TDibGraphic* Graphic) override;
  int32_t GetAmount() const { return amount_; }
  void SetAmount(int32_t Value);  // limited to -5..5

private:
  int32_t amount_ = 1;
};

// ---- sepia and colour balance -----------------------------------------------------

class TSephiaTransform : public TImageTransform {
public:
  TSephiaTransform();
  ~TSephiaTransform() override;
  const char* ClassName() const override { return "TSephiaTransform"; }
  // The virtual constructor.
  virtual std::unique_ptr<TSephiaTransform> NewInstance() const { return std::make_unique<TSephiaTransform>(); }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;

  // Per-channel factors in percent of the grey (red 120, green 100, blue 70).
  TOwned<TAutoLevelColorValues> Levels;
  double RedWeight = 0.299;
  double GreenWeight = 0.587;
  double BlueWeight = 0.114;
};

class TColorBalanceTransform : public TImageTransform {
public:
  TColorBalanceTransform();
  ~TColorBalanceTransform() override;
  const char* ClassName() const override { return "TColorBalanceTransform"; }
  // The virtual constructor.
  virtual std::unique_ptr<TColorBalanceTransform> NewInstance() const {
    return std::make_unique<TColorBalanceTransform>();
  }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;

  // Per-channel changes in percent (100 each after construction).
  TOwned<TAutoLevelColorValues> Levels;
};

// ---- gaussian blur, noise, mask and noise removal -------------------------------

// Blurs a true-colour picture with a separable kernel of weights Q - |i|
// (Q = Radius + 1, i = -N..N) over their sum, horizontally and vertically;
// pixels beyond an edge are the edge's own. Any other format raises
// "GBlur only works for 24-bit bitmaps" with the picture unchanged.
class TGaussianBlurTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TGaussianBlurTransform"; }
  // The virtual constructor.
  virtual std::unique_ptr<TGaussianBlurTransform> NewInstance() const {
    return std::make_unique<TGaussianBlurTransform>();
  }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;

  double Radius = 2.0;  // not above 0 acts as 1, above 99 as 99
  bool Horizontal = true;
  bool Vertical = true;
};

// The blur's single-precision weights for Radius, for i = -N..N.
std::vector<float> GaussianBlurWeights(double Radius);

// Whether the blur may use the processor's vector units (when it has them);
// both ways give the same bytes.
void SetGaussianBlurVectorUnits(bool Use);

// Adds random(NoiseAmount) - NoiseAmount div 2 to every channel, limited to
// 0..255, from the process-wide generator.
class TNoiseTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TNoiseTransform"; }
  virtual std::unique_ptr<TNoiseTransform> NewInstance() const { return std::make_unique<TNoiseTransform>(); }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;

  uint8_t NoiseAmount = 100;
};

// Turns every pixel whose red is above Threshold white. Any format but true
// colour raises "Masking only works for 24-bit bitmaps".
class TMaskTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TMaskTransform"; }
  virtual std::unique_ptr<TMaskTransform> NewInstance() const { return std::make_unique<TMaskTransform>(); }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;

  uint8_t Threshold = 25;
};

// Removes noise from smooth areas: large areas of nearly one colour on a
// reduced, blurred copy become a soft mask through which a blurred copy of
// the picture shows. Blurring, resizing and sharpening go through the image
// model's effect processor (EffectProcessorService.h); without one registered
// Apply raises ERiduruzoError and the picture stays as it was.
class TDeNoiseTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TDeNoiseTransform"; }
  // Mask becomes a white 24-bit bitmap of Bitmap's size, black over every
  // region of nearly one colour (tolerance 0.05) of more than max(MinSize, 5)
  // pixels.
  virtual void BuildNoiseMask(TBitmap& Bitmap, TBitmap& Mask, int MinSize);
  // The virtual constructor.
  virtual std::unique_ptr<TDeNoiseTransform> NewInstance() const { return std::make_unique<TDeNoiseTransform>(); }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;

  uint8_t GetLevel() const { return level_; }
  // Level limited to 2..20; NoiseDivisor becomes 4 x Level.
  void SetLevel(int Value);

  int32_t NoiseDivisor = 24;

private:
  uint8_t level_ = 3;
};

// ---- colour-profile transform -----------------------------------------------------

enum TZCSIntent : uint8_t { iiPerceptual, iiRelative, iiSaturation, iiAbsolute };
TROVISK_ENUM(TZCSIntent, "iiPerceptual", "iiRelative", "iiSaturation", "iiAbsolute")
enum TZCSPrecalculation : uint8_t { pcNone, pcNormal, pcHighRes, pcLowRes };
TROVISK_ENUM(TZCSPrecalculation, "pcNone", "pcNormal", "pcHighRes", "pcLowRes")
// Pixel layouts handed to the colour engine.
enum TZCSFormat : uint8_t { ifBGR8, ifRGB8, ifGRAY8, ifCMY8, ifCMYK8, ifKYMC8 };
TROVISK_ENUM(TZCSFormat, "ifBGR8", "ifRGB8", "ifGRAY8", "ifCMY8", "ifCMYK8", "ifKYMC8")
enum TZCSSoftProofing : uint8_t { spSoftProofing, spGamutWarning };
TROVISK_ENUM(TZCSSoftProofing, "spSoftProofing", "spGamutWarning")
using TZCSSoftProofings = TSet<TZCSSoftProofing>;

// Converts a picture from one ICC profile to another, optionally through a
// proof profile, on Little CMS. Missing, identical or unusable profiles and
// layouts that are not three bytes a pixel leave the picture untouched.
// Extracting a file's embedded profile reads the metadata document, so it
// lives above it: ExtractEmbeddedProfile in imaging/meta/EmbeddedProfile.h.
class TZCSTransform : public TImageTransform {
public:
  const char* ClassName() const override { return "TZCSTransform"; }
  // The virtual constructor.
  virtual std::unique_ptr<TZCSTransform> NewInstance() const { return std::make_unique<TZCSTransform>(); }
  void Apply(TDibGraphic* Graphic) override;
  void ApplyOnDest(TDibGraphic* Source, TDibGraphic* Dest) override;

  // The engine's flag word: 0x2000 black-point compensation, 0x0200 null
  // transform, 0x0100 / 0x0400 / 0x0800 no, high- and low-resolution
  // precalculation, 0x4000 soft proofing, 0x1000 gamut check.
  uint16_t GetTransformFlags() const;

  std::string SourceProfile, TargetProfile, ProofProfile;  // ICC profile files
  TZCSIntent Intent = iiPerceptual;
  TZCSIntent ProofIntent = iiAbsolute;
  bool WBCompensation = false;  // black-point compensation
  bool NoTransForm = false;     // the null transform
  TZCSPrecalculation Precalculation = pcNormal;
  TZCSFormat InputFormat = ifBGR8;
  TZCSFormat OutputFormat = ifBGR8;
  TZCSSoftProofings SoftProofing;
};

}  // namespace trovisk
