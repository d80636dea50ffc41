#pragma once
// Frame layers: one layer draws one frame around a picture, a border of a
// given thickness on each side around an opening of one of six shapes,
// filled with a colour, a gradient, a texture picture or an effect-treated
// copy of the picture, optionally with a drop shadow; or instead of a border
// a mask that cuts the picture. Frame designs stack layers, each framing the
// result of the one before.
//
// Texture and mask pictures are kept as the bytes of their files (with the
// file's extension) and decoded when drawn; the two pictures of the same
// name are the form older design files kept them in.

#include <cstdint>
#include <string>

#include "foundation/TColor.h"
#include "imaging/Graphic.h"
#include "imaging/Picture.h"
#include "imaging/uAlphaBlender.h"
#include "model/uWallSched.h"
#include "model/uWallSchedEffect.h"

namespace trovisk {

// The shape of the opening; the last two cut the picture by a mask instead.
enum TFrameStyle : uint8_t {
  fsRectangle, fsRoundedRectangle, fsSquare, fsRoundedSquare, fsCircle, fsEllipse, fsRedMask, fsCustomMask
};
TROVISK_ENUM(TFrameStyle, "fsRectangle", "fsRoundedRectangle", "fsSquare", "fsRoundedSquare", "fsCircle", "fsEllipse",
             "fsRedMask", "fsCustomMask")
// How the border is filled.
enum TFillStyle : uint8_t { ffsSolid, ffsTexture, ffsEffect, ffsGradient };
TROVISK_ENUM(TFillStyle, "ffsSolid", "ffsTexture", "ffsEffect", "ffsGradient")
enum TFrameTextureStyle : uint8_t { ftsTile, ftsStretch };
TROVISK_ENUM(TFrameTextureStyle, "ftsTile", "ftsStretch")
// gdAuto follows the longer side; the gradient knows no circles, so
// gdCircular draws as gdVertical does.
enum TGradientDirection : uint8_t { gdHorizontal, gdVertical, gdAuto, gdCircular };
TROVISK_ENUM(TGradientDirection, "gdHorizontal", "gdVertical", "gdAuto", "gdCircular")
TROVISK_ENUM(TShadowPosition, "spOuter", "spInner")
// Sizes in pixels, or in percent of the picture's shorter side.
enum TFrameUnit : uint8_t { fuPixels, fuPercent };
TROVISK_ENUM(TFrameUnit, "fuPixels", "fuPercent")
// fmRatio scales the sides so that the frame keeps the picture's aspect.
enum TFramingMethod : uint8_t { fmNormal, fmRatio };
TROVISK_ENUM(TFramingMethod, "fmNormal", "fmRatio")

// In a layer's colours: the colour is derived from the picture's median colour.
inline constexpr TColor ImageColorMarker = 0xFEFDFA;

// Picture becomes the picture file image Bytes decodes to: ".gif" (any
// letter case) through the GIF picture, any other extension through the
// picture class registered for it. Empty bytes, an unregistered extension
// or bytes that do not decode leave Picture empty; nothing is raised.
void LoadPictureFromStream(const std::string& Bytes, const std::string& Extension, TPicture& Picture);

class TBaseFramer : public TZTIObject {
  TROVISK_CLASS(TBaseFramer, TZTIObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;
  // "CustomMaskStream" and "FrameTextureStream", written when they hold bytes.
  void DefineProperties(TFiler& Filer) override;
  // The properties, then the two streams of a frame layer source.
  void AssignObject(const TPersistent* Source) override;

  // The style word, the four side sizes (two decimals, the locale's
  // separator) and the unit word; then the shadow, when there is one.
  virtual std::string GetDescription() const;
  // Whether drawing needs the picture's median colour.
  virtual bool UsesImageColor() const;
  // Draws the layer around Source into Result, which grows by the sides and
  // the shadow (Result comes in holding the picture being framed; layers
  // that only work inside the picture keep it). ImageColor is the median
  // colour of that picture. Accent, when given, frames the opening again,
  // centred on it. A layer whose canvas or shadow would pass the bitmap
  // limit raises ERiduruzoError with Result as it was.
  virtual void FrameImage(TGraphic* Source, TBitmap& Result, TFramingMethod Method, TColor ImageColor,
                          TBaseFramer* Accent);

  TColor FrameColor = 0x808080;
  TFrameStyle FrameStyle = fsRectangle;
  TFillStyle FrameFillStyle = ffsSolid;
  TOwned<TPicture> FrameTexture;
  TFrameTextureStyle TextureStyle = ftsTile;
  double FrameSize = 0.0;
  // -1.0: FrameSize applies to that side.
  double FrameSizeLeft = -1.0;
  double FrameSizeTop = -1.0;
  double FrameSizeRight = -1.0;
  double FrameSizeBottom = -1.0;
  TFrameUnit FrameUnit = fuPercent;
  // No border: the layer only works inside the picture.
  bool TransparantFrame = false;
  bool DropShadow = false;
  TColor ShadowColor = 0x808080;
  TColor ShadowBackColor = 0xFFFFFF;
  int32_t ShadowSize = 3;
  TFrameUnit ShadowUnit = fuPercent;
  TWindDirection ShadowDirection = wdSE;
  TShadowPosition ShadowPosition = spOuter;
  TOwned<TPicture> CustomMask;
  bool MaskInvert = false;
  // The effect of the ffsEffect fill.
  TOwned<TEffectObject> Effect;
  std::string CustomMaskExt;  // with its dot: ".gif", ".jpg" ...
  std::string FrameTextureExt;
  TColor GradientColor = 0xFFFFFF;
  TGradientDirection GradientDirection = gdAuto;
  int32_t GradientPosition = 50;  // percent
  bool ClipFrameColor = false;

  // The bytes of the mask and texture picture files.
  std::string CustomMaskStream;
  std::string FrameTextureStream;
};

}  // namespace trovisk
