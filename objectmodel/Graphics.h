#pragma once
// The class library's graphics objects that persistent classes publish: the
// font (name, size, colour, style) and the names model files give colours and
// character sets. They carry data only; the canvas turns a font into Qt's.

#include <cstdint>
#include <string>

#include "foundation/TColor.h"
#include "objectmodel/Persistent.h"

namespace trovisk {

enum TFontStyle : uint8_t { fsBold, fsItalic, fsUnderline, fsStrikeOut };
TROVISK_ENUM(TFontStyle, "fsBold", "fsItalic", "fsUnderline", "fsStrikeOut")
using TFontStyles = TSet<TFontStyle>;

enum TFontPitch : uint8_t { fpDefault, fpVariable, fpFixed };
TROVISK_ENUM(TFontPitch, "fpDefault", "fpVariable", "fpFixed")

using TFontCharset = uint8_t;
constexpr TFontCharset ANSI_CHARSET = 0;
constexpr TFontCharset DEFAULT_CHARSET = 1;

// "clBlack" ... "clWindowText", "clNone", "clDefault": the identifiers colour
// properties are written with; other values are written as numbers.
const TIdentTable& ColorIdents();
// "ANSI_CHARSET", "DEFAULT_CHARSET" ...
const TIdentTable& CharsetIdents();

// A font as stored: Height in pixels (negative: the character height without
// the internal leading), Size in points derived from it at PixelsPerInch.
class TFont : public TPersistent {
  TROVISK_CLASS(TFont, TPersistent)
public:
  TFont() = default;
  void Assign(const TPersistent& Source) override;

  int32_t GetHeight() const { return Height_; }
  void SetHeight(int32_t Value) { Height_ = Value; }
  int32_t GetSize() const;
  void SetSize(int32_t Value);

  TFontCharset Charset = DEFAULT_CHARSET;
  TColor Color = clWindowText;
  std::string Name = "Arial";
  TFontPitch Pitch = fpDefault;
  TFontStyles Style;
  int32_t PixelsPerInch = 96;

private:
  int32_t Height_ = -11;  // 8 points
};

}  // namespace trovisk
