/*
 * Describes a font to the property system and converts between its two measures of size. The pixel
 * height is the stored state; the point size is computed from it and from PixelsPerInch on each
 * call, so a change of PixelsPerInch alone changes the reported size and leaves the height as it
 * is. The two name tables serve the published Charset and Color properties, which model files can
 * then hold as identifiers instead of numbers.
 */
#include "objectmodel/Graphics.h"

#include "foundation/Round.h"

namespace trovisk {

// The table is built on the first call and shared afterwards, so the returned reference stays
// valid for later callers.
const TIdentTable& ColorIdents() {
  // Each value's first name is the one written.
  static const TIdentTable table = {
      {clBlack, "clBlack"},
      {clMaroon, "clMaroon"},
      {clGreen, "clGreen"},
      {clOlive, "clOlive"},
      {clNavy, "clNavy"},
      {clPurple, "clPurple"},
      {clTeal, "clTeal"},
      {clGray, "clGray"},
      {clSilver, "clSilver"},
      {clRed, "clRed"},
      {clLime, "clLime"},
      {clYellow, "clYellow"},
      {clBlue, "clBlue"},
      {clFuchsia, "clFuchsia"},
      {clAqua, "clAqua"},
      {clWhite, "clWhite"},
      {clMoneyGreen, "clMoneyGreen"},
      {clSkyBlue, "clSkyBlue"},
      {clCream, "clCream"},
      {clMedGray, "clMedGray"},
      {clActiveBorder, "clActiveBorder"},
      {clActiveCaption, "clActiveCaption"},
      {clAppWorkSpace, "clAppWorkSpace"},
      {clBackground, "clBackground"},
      {clBtnFace, "clBtnFace"},
      {clBtnHighlight, "clBtnHighlight"},
      {clBtnShadow, "clBtnShadow"},
      {clBtnText, "clBtnText"},
      {clCaptionText, "clCaptionText"},
      {clDefault, "clDefault"},
      {clGradientActiveCaption, "clGradientActiveCaption"},
      {clGradientInactiveCaption, "clGradientInactiveCaption"},
      {clGrayText, "clGrayText"},
      {clHighlight, "clHighlight"},
      {clHighlightText, "clHighlightText"},
      {clHotLight, "clHotLight"},
      {clInactiveBorder, "clInactiveBorder"},
      {clInactiveCaption, "clInactiveCaption"},
      {clInactiveCaptionText, "clInactiveCaptionText"},
      {clInfoBk, "clInfoBk"},
      {clInfoText, "clInfoText"},
      {clMenu, "clMenu"},
      {clMenuBar, "clMenuBar"},
      {clMenuHighlight, "clMenuHighlight"},
      {clMenuText, "clMenuText"},
      {clNone, "clNone"},
      {clScrollBar, "clScrollBar"},
      {cl3DDkShadow, "cl3DDkShadow"},
      {cl3DLight, "cl3DLight"},
      {clWindow, "clWindow"},
      {clWindowFrame, "clWindowFrame"},
      {clWindowText, "clWindowText"},
  };
  return table;
}

// A character set without an entry here has no identifier, and the model writer then stores its
// plain number.
const TIdentTable& CharsetIdents() {
  static const TIdentTable table = {
      {0, "ANSI_CHARSET"},          {1, "DEFAULT_CHARSET"},    {2, "SYMBOL_CHARSET"},
      {77, "MAC_CHARSET"},          {128, "SHIFTJIS_CHARSET"}, {129, "HANGEUL_CHARSET"},
      {130, "JOHAB_CHARSET"},       {134, "GB2312_CHARSET"},   {136, "CHINESEBIG5_CHARSET"},
      {161, "GREEK_CHARSET"},       {162, "TURKISH_CHARSET"},  {163, "VIETNAMESE_CHARSET"},
      {177, "HEBREW_CHARSET"},      {178, "ARABIC_CHARSET"},   {186, "BALTIC_CHARSET"},
      {204, "RUSSIAN_CHARSET"},     {222, "THAI_CHARSET"},     {238, "EASTEUROPE_CHARSET"},
      {255, "OEM_CHARSET"},
  };
  return table;
}

// The size is stored through the height, so it is not written itself.
TROVISK_PUBLISHED(TFont,
  Published("Charset", &TFont::Charset).WithIdents(CharsetIdents()),
  Published("Color", &TFont::Color).WithIdents(ColorIdents()),
  Published("Height", &TFont::GetHeight, &TFont::SetHeight),
  Published("Name", &TFont::Name),
  Published("Pitch", &TFont::Pitch).WithDefault(fpDefault),
  Published("Size", &TFont::GetSize, &TFont::SetSize).NotStored(),
  Published("Style", &TFont::Style))

int32_t TFont::GetSize() const { return -MulDiv(Height_, 72, PixelsPerInch); }

// The sign is flipped because a positive point size is held as a negative height. At 96 pixels per
// inch, 8 points give 8 * 96 / 72 = 10.67, rounded to 11 and stored as -11; GetSize turns that
// back into 8.25, rounded to 8.
void TFont::SetSize(int32_t Value) { Height_ = -MulDiv(Value, PixelsPerInch, 72); }

// PixelsPerInch is not copied: the target keeps its own resolution. A source at 96 with height -11
// reports 8 points, so a target at 120 gets SetSize(8) and the height -13.
void TFont::Assign(const TPersistent& Source) {
  if (const auto* f = dynamic_cast<const TFont*>(&Source)) {
    Charset = f->Charset;
    Color = f->Color;
    Name = f->Name;
    Pitch = f->Pitch;
    Style = f->Style;
    // The size is what a copy keeps when the two resolutions differ.
    if (f->PixelsPerInch == PixelsPerInch) Height_ = f->Height_;
    else SetSize(f->GetSize());
    return;
  }
  // A source that is no TFont is left to the base class, before any field here has changed.
  TPersistent::Assign(Source);
}

}  // namespace trovisk
