#pragma once
// Things stamped onto a picture at a chosen place: the positioned object
// (anchor, offsets, sizes relative to a reference picture, rotation, blending)
// with the arithmetic every placed object shares, and the image caption, a
// block of text lines drawn three times enlarged over a copy of the picture
// under it and reduced again, so that letters and shapes come out smooth.
// Also the caption list and the caption document the main window keeps its
// captions in. A caption draws its text as it stands: macros are expanded
// by the caller.

#include <cstdint>
#include <functional>
#include <string>

#include "foundation/TColor.h"
#include "foundation/omPublicText.h"
#include "imaging/EnDiGrph.h"
#include "imaging/Graphic.h"
#include "objectmodel/DBXOM.h"
#include "objectmodel/Graphics.h"
#include "objectmodel/XOM.h"
#include "platform/Canvas.h"

namespace trovisk {

enum TBorderStyle : uint8_t { bsRounded, bsRectangle, bsEllipse, bsNone };
TROVISK_ENUM(TBorderStyle, "bsRounded", "bsRectangle", "bsEllipse", "bsNone")
enum TOffSetLocation : uint8_t {
  olUpperLeft, olLowerLeft, olUpperRight, olLowerRight, olCentered, olUpperCentered, olLowerCentered
};
TROVISK_ENUM(TOffSetLocation, "olUpperLeft", "olLowerLeft", "olUpperRight", "olLowerRight", "olCentered",
             "olUpperCentered", "olLowerCentered")
enum TAlignment : uint8_t { taLeftJustify, taRightJustify, taCenter };
TROVISK_ENUM(TAlignment, "taLeftJustify", "taRightJustify", "taCenter")

// The screen's height in pixels; 1080 while no QGuiApplication runs.
int ScreenHeightForCaptions();

// A stored font as the canvas draws it.
QFont CanvasFont(const TFont& Font);

// Anything placed on a picture. The conversions and the placement read the
// canvas's clip rectangle: W x H, landscape when W > H (a square counts as
// portrait). A reference of 0 where one is needed leaves a size unconverted.
class TPositionedObject : public TDBXOMObject {
  TROVISK_CLASS(TPositionedObject, TDBXOMObject)
public:
  void AfterConstruction() override;

  // With UseFontScale the value times FontScaleY (or X), else converted
  // against the reference picture when RelativeSizes is on; both add 0.5
  // before rounding half to even.
  int ScaleVertical(const TCanvas& Canvas, int Value, bool UseFontScale) const;
  int ScaleHorizontal(const TCanvas& Canvas, int Value, bool UseFontScale) const;
  // A line width or gap against the picture's width (multiply-divide rounding).
  int RelativeWidth(const TCanvas& Canvas, int Value) const;
  // FontScaleX and FontScaleY from the size of "X" in Font at its size and at NewSize.
  void SetFontScale(const TFont& Font, int NewSize);
  // A Width x Height rectangle at the anchor, offsets scaled by the font factors.
  void CalcPlacement(const TCanvas& Canvas, int Width, int Height, TRect& Rect) const;

  int32_t CaptionOffsetX = 10;
  int32_t CaptionOffsetY = 10;
  TOffSetLocation CaptionsPosition = olUpperRight;
  bool RelativeSizes = false;
  int32_t RelativityHeight = 1080;
  int32_t RelativityWidth = 0;  // 0: the height serves for both sides
  double Rotation = 0.0;        // degrees
  bool Watermarked = false;
  bool Enabled = true;

  // Never stored: how much a font grew when its size was last converted.
  double FontScaleX = 1.0;
  double FontScaleY = 1.0;
};

class TImageCaption : public TPositionedObject {
  TROVISK_CLASS(TImageCaption, TPositionedObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Draws the caption onto Graphic (nothing for none, a disabled caption or
  // a blank text). A caption whose work bitmap would pass the bitmap limit
  // raises EOutOfResources before the picture is touched.
  void Render(TGraphic* Graphic);

  TOwned<TStrings> CaptionText;
  TOwned<TFont> CaptionsFont;  // colour 0xFEFDFA: chosen from the picture
  TColor CaptionsColor = clNone;
  TBorderStyle CaptionsBorder = bsNone;
  int32_t CaptionsBorderWidth = 1;
  TColor CaptionsBorderColor = clWhite;
  int32_t CaptionSpacing = 10;
  bool Outlined = false;
  TColor OutlineColor = clBlack;
  int32_t OutlineWidth = 2;
  bool TransparentFont = false;
  bool WordWrap = true;
  TAlignment TextAlignment = taCenter;

  // The steps of Render, open for the tests; Canvas is the target's.
  // Rewraps Lines to the picture's width (H for a turn of 90 or 270),
  // breaking at spaces only.
  void WrapLines(TCanvas& Canvas, TStringList& Lines) const;
  // The caption's box on the picture for Lines in Canvas's font.
  TRect CalcCaptionRect(TCanvas& Canvas, const TStringList& Lines) const;
};

class TImageCaptions : public TXOMClassOf<TImageCaption, TDBXOMClass> {
  TROVISK_CLASS(TImageCaptions, TXOMClassOf<TImageCaption, TDBXOMClass>)
public:
  explicit TImageCaptions(std::string Name = {}, uint8_t Flags = 0, TXOMModel* Owner = nullptr)
      : TXOMClassOf(std::move(Name), Flags, Owner) {}
  // An item of another class raises EInvalidCast.
  TImageCaption* GetItem(int Index) const override;
  using TXOMClassOf::SetItem;
};

// Every caption of the list in list order; OnProgress (when given) hears 0
// before the first, one value before each and 100 after the last.
void RenderCaptions(TImageCaptions* Captions, TGraphic* Graphic, const TProgressEvent& OnProgress = {});

// The document the main window stores its captions in (setting "Caption").
class TImageCaptionModel : public TXOMModel {
  TROVISK_CLASS(TImageCaptionModel, TXOMModel)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;

  TOwned<TImageCaptions> Captions;
  TOwned<TFont> Font1, Font2, Font3;
};

}  // namespace trovisk
