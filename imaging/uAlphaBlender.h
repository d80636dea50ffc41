#pragma once
// Blending two pictures channel by channel with 28 numbered modes under an
// opacity, a channel mask and a colour key; linear two-colour gradients; and
// the soft-edged masks, colour masks and drop shadows of frames and effects.
// Pixel loops run on 24-bit rows (blue, green, red) in integer arithmetic.

#include <cstdint>
#include <functional>
#include <memory>

#include "foundation/TColor.h"
#include "imaging/EnTransf.h"
#include "imaging/Graphic.h"
#include "imaging/VectorGraphicsListLibrary.h"

namespace trovisk {

// How a frame is sized: inside the picture, or added around it.
enum TFramingStyle : uint8_t { frFit, frAdditive };
// A shadow behind the picture, or inside its edge.
enum TShadowPosition : uint8_t { spOuter, spInner };
// Where a shadow falls; the last four are the corner directions.
enum TWindDirection : uint8_t { wdCenter, wdN, wdE, wdS, wdW, wdNE, wdSE, wdSW, wdNW };

// One channel of a blend: base value A and top value B (0..255) give the result (0..255).
using TBlendFunction = std::function<int(int A, int B)>;

constexpr int BlendModeCount = 28;

class TBlender : public TImageTransform {
public:
  const char* ClassName() const override { return "TBlender"; }

  // Result (which must exist) becomes the blend of Base and Top, 24 bits per
  // pixel, as large as the larger of the two in each direction; the smaller
  // picture is padded with black at the right and the bottom. Progress goes
  // through OnProgress, one report per row.
  void BlendImages(TGraphic* Base, TGraphic* Top, const TBlendFunction& BlendFunc, TBitmap& Result, TColor ColorKey,
                   TColor Replacement, uint8_t ChannelMask, int Opacity);
  // BlendImages with the function of Mode; a mode without one leaves Result untouched.
  void Blend(uint8_t Mode, TGraphic* Base, TGraphic* Top, TBitmap& Result, TColor ColorKey, TColor Replacement,
             uint8_t ChannelMask, int Opacity);
  // The function of Mode and 0x7F; empty above 27.
  void GetBlendFunction(uint8_t Mode, TBlendFunction& Function);
  // Screen (mode 3) over all channels, no replacement colour.
  void BlendScreen(TGraphic* Base, TGraphic* Top, TBitmap& Result, TColor ColorKey, int Opacity);
  // Screens Picture, brought to Bitmap's size, over Bitmap; where the picture
  // is pure white the replacement colour (or, for -1, the bitmap) shows.
  void BlendPicture(TBitmap& Bitmap, TGraphic* Picture, TBitmap& Result, TColor Replacement);
  // Color1 at the start edge through the mean colour to Color2 at twice Percent
  // of the rectangle, Color2 beyond. Direction 0 horizontal, 1 vertical, 2 the
  // canvas's longer side (vertical when it is at least as tall as wide).
  void DrawGradient(TCanvas& Canvas, TColor Color1, TColor Color2, const TRect& Rect, uint8_t Direction, int Percent);
  // Multiplies a gradient of Graphic's size into Graphic and gives the result
  // to Target (which may be Graphic), keeping a TDibGraphic target's resolution.
  void ApplyGradient(TGraphic* Graphic, TGraphic* Target, TColor Color1, TColor Color2, uint8_t Direction,
                     int Percent);
  // Blend, then the result assigned to Target, keeping a TDibGraphic target's resolution.
  void BlendInto(uint8_t Mode, TGraphic* Base, TGraphic* Top, TGraphic* Target, TColor ColorKey, TColor Replacement,
                 uint8_t ChannelMask, int Opacity);
};

// Where AddDropShadow puts things for a picture of a given size.
struct TDropShadowLayout {
  bool Copy = false;             // the result is a copy of the picture (no room for a fitted shadow)
  int Width = 0, Height = 0;     // the result
  int PictureWidth = 0, PictureHeight = 0;
  TPoint PictureAt;              // the picture's top-left corner on the result
  TPoint P1, P2;                 // the shadow shape's corners
  bool Rounded = false;          // a rounded rectangle (corner directions) or a rectangle
  int CornerSize = 0;
};

class TFeathering : public TObject {
public:
  // Layer becomes a bitmap of Template's format and size filled with Color
  // (FillKind 0), Picture tiled from the top-left corner (1) or stretched over
  // it (2), with the shapes' outlines drawn in their own pens.
  void BuildFillLayer(TVectorGraphicsList& Shapes, TBitmap& Template, std::unique_ptr<TBitmap>& Layer,
                      uint8_t FillKind, TColor Color, TGraphic* Picture);
  // Mask becomes a black bitmap of Template's format and size with the shapes
  // painted as Rings concentric rings from dark (grown by Rings - 1 pen widths)
  // to white (the shapes themselves); then optionally a 3 x 3 smoothing in
  // place and an inversion.
  void BuildFeatherMask(TVectorGraphicsList& Shapes, TBitmap& Template, std::unique_ptr<TBitmap>& Mask, int Rings,
                        bool Smooth, bool Invert);
  // Result (Image's format and size) mixes Image and Fill by the mask's red
  // byte: 255 keeps Image, 0 takes Fill. Where Fill or Mask does not reach,
  // Image is kept.
  void CombineByMask(TBitmap& Image, TBitmap& Fill, TBitmap& Mask, TBitmap& Result);
  // Image inside the shapes fading over Rings pixels to FillColor outside;
  // nothing when Result is null (it may be Image).
  void FeatherShapes(TVectorGraphicsList& Shapes, TBitmap& Image, TBitmap* Result, TColor FillColor, int Rings,
                     bool Smooth, bool Invert);
  // Result (Image's format and size) shows Image where the mask picture is
  // dominated by Channel (0 red, 1 green, 2 blue) and the mask picture in grey
  // elsewhere (pixels with red 0 keep their colour). Where the mask picture
  // does not reach, Image is kept.
  void ApplyColorMask(TBitmap& Image, TBitmap& MaskPicture, uint8_t Channel, TBitmap& Result);
  // Image with a soft shadow of Size pixels towards Direction, behind it on
  // BackColor (spOuter) or inside its edge (spInner); frAdditive grows the
  // result, frFit shrinks the picture. Nothing when Result is null.
  void AddDropShadow(TBitmap& Image, TBitmap* Result, TFramingStyle FramingStyle, TShadowPosition Position,
                     TWindDirection Direction, TColor ShadowColor, TColor BackColor, int Size);
  static TDropShadowLayout DropShadowLayout(int ImageWidth, int ImageHeight, TFramingStyle FramingStyle,
                                            TShadowPosition Position, TWindDirection Direction, int Size);
};

// Whether the ring mask paints only what stays visible of each ring (the
// default) instead of every ring whole, one after the other; both give the
// same bytes.
void SetFeatherRingBands(bool Use);

}  // namespace trovisk
