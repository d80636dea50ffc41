#pragma once
// Effect transforms: automatic contrast and levels, the per-pixel colour
// operations with their preset filter matrices, sepia and colour balance,
// and the per-channel levels the effects store in model files.
//
// Every transform here changes the picture in place (Apply) or gives Dest a
// copy of Source and applies to it (ApplyOnDest); it leaves an empty picture
// alone, leaves the result in true colour and keeps the exact resolution.

#include <cstdint>
#include <memory>

#include "imaging/EnTransf.h"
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

}  // namespace trovisk
