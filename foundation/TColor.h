/*
 * Colours are plain integers fixed at compile time. RGBColor packs three channels into one and the
 * Get functions take them out again by shift and mask, without looking at whether the value is a
 * real colour, a system colour or a sentinel.
 */
#pragma once
// TColor: a 32-bit colour with red in the lowest byte, then green and blue
// (0x00BBGGRR). Negative values name system colours; a few sentinels mark
// "no colour" and "default". Conversion to Qt happens only at the canvas.

#include <cstdint>

namespace trovisk {

using TColor = int32_t;

constexpr TColor clBlack = 0x000000;
// The hex digits read blue, green, red: 0x000080 is red 128, while 0x800000 is blue 128.
constexpr TColor clMaroon = 0x000080;
constexpr TColor clGreen = 0x008000;
constexpr TColor clOlive = 0x008080;
constexpr TColor clNavy = 0x800000;
constexpr TColor clPurple = 0x800080;
constexpr TColor clTeal = 0x808000;
constexpr TColor clGray = 0x808080;
constexpr TColor clSilver = 0xC0C0C0;
constexpr TColor clRed = 0x0000FF;
constexpr TColor clLime = 0x00FF00;
constexpr TColor clYellow = 0x00FFFF;
constexpr TColor clBlue = 0xFF0000;
constexpr TColor clFuchsia = 0xFF00FF;
constexpr TColor clAqua = 0xFFFF00;
constexpr TColor clWhite = 0xFFFFFF;
// The same value as clSilver, as clDkGray is the same as clGray, so the two names of a pair cannot
// both be case labels in one switch.
constexpr TColor clLtGray = 0xC0C0C0;
constexpr TColor clDkGray = 0x808080;
constexpr TColor clMoneyGreen = 0xC0DCC0;
constexpr TColor clSkyBlue = 0xF0CAA6;
constexpr TColor clCream = 0xF0FBFF;
constexpr TColor clMedGray = 0xA4A0A0;
// Both sentinels are positive but lie above 0xFFFFFF, so no RGBColor result equals them. Test for
// them before splitting channels: clNone would read as white and clDefault as black.
constexpr TColor clNone = 0x1FFFFFFF;
constexpr TColor clDefault = 0x20000000;

// System colours: 0x80000000 or'ed with the system colour index (low byte).
constexpr TColor clSystemColor = static_cast<TColor>(0x80000000u);
// Index 0, hence equal to clSystemColor itself. The cast is what turns the unsigned literal into
// the negative value that marks a system colour.
constexpr TColor clScrollBar = static_cast<TColor>(0x80000000u);
constexpr TColor clBackground = static_cast<TColor>(0x80000001u);
constexpr TColor clActiveCaption = static_cast<TColor>(0x80000002u);
constexpr TColor clInactiveCaption = static_cast<TColor>(0x80000003u);
constexpr TColor clMenu = static_cast<TColor>(0x80000004u);
constexpr TColor clWindow = static_cast<TColor>(0x80000005u);
constexpr TColor clWindowFrame = static_cast<TColor>(0x80000006u);
constexpr TColor clMenuText = static_cast<TColor>(0x80000007u);
constexpr TColor clWindowText = static_cast<TColor>(0x80000008u);
constexpr TColor clCaptionText = static_cast<TColor>(0x80000009u);
constexpr TColor clActiveBorder = static_cast<TColor>(0x8000000Au);
constexpr TColor clInactiveBorder = static_cast<TColor>(0x8000000Bu);
constexpr TColor clAppWorkSpace = static_cast<TColor>(0x8000000Cu);
constexpr TColor clHighlight = static_cast<TColor>(0x8000000Du);
constexpr TColor clHighlightText = static_cast<TColor>(0x8000000Eu);
constexpr TColor clBtnFace = static_cast<TColor>(0x8000000Fu);
constexpr TColor clBtnShadow = static_cast<TColor>(0x80000010u);
constexpr TColor clGrayText = static_cast<TColor>(0x80000011u);
constexpr TColor clBtnText = static_cast<TColor>(0x80000012u);
constexpr TColor clInactiveCaptionText = static_cast<TColor>(0x80000013u);
constexpr TColor clBtnHighlight = static_cast<TColor>(0x80000014u);
constexpr TColor cl3DDkShadow = static_cast<TColor>(0x80000015u);
constexpr TColor cl3DLight = static_cast<TColor>(0x80000016u);
constexpr TColor clInfoText = static_cast<TColor>(0x80000017u);
constexpr TColor clInfoBk = static_cast<TColor>(0x80000018u);
// The index steps from 0x18 to 0x1A here; 0x19 has no name in this list.
constexpr TColor clHotLight = static_cast<TColor>(0x8000001Au);
constexpr TColor clGradientActiveCaption = static_cast<TColor>(0x8000001Bu);
constexpr TColor clGradientInactiveCaption = static_cast<TColor>(0x8000001Cu);
constexpr TColor clMenuHighlight = static_cast<TColor>(0x8000001Du);
constexpr TColor clMenuBar = static_cast<TColor>(0x8000001Eu);

// The result lies in 0 .. 0xFFFFFF, so it is never negative and never a sentinel. RGBColor(255,
// 128, 0) gives 0x0080FF.
constexpr TColor RGBColor(uint8_t r, uint8_t g, uint8_t b) {
  return static_cast<TColor>(r | (g << 8) | (b << 16));
}
// For a system colour these give bytes of the index, not a colour: clBtnFace yields red 15, green
// 0, blue 0.
constexpr uint8_t GetRValue(TColor c) { return static_cast<uint8_t>(c & 0xFF); }
constexpr uint8_t GetGValue(TColor c) { return static_cast<uint8_t>((c >> 8) & 0xFF); }
constexpr uint8_t GetBValue(TColor c) { return static_cast<uint8_t>((c >> 16) & 0xFF); }

}  // namespace trovisk
