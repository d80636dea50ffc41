#pragma once
// The image library's format classes registered beside the JPEG graphic:
// TIFF, PCX, DCX, PNG, PNM, EPS (its TIFF preview) and Targa. Each decodes
// with its reader into a neutral picture that is then copied into the
// container's own formats; TIFF, PNG and PNM also save.

#include <iosfwd>
#include <span>
#include <string>

#include "imaging/EnDiGrph.h"
#include "imaging/RasterImage.h"
#include "objectmodel/Persistent.h"

namespace trovisk {

// The container's pixels as a neutral picture, and back: palettes of up to 2,
// 16 and 256 entries become ifBlackWhite, ifColor16 and ifColor256; grey
// becomes ifGray256.
RasterImage DibToRaster(const TDibGraphic& Graphic);
void RasterToDib(const RasterImage& Image, TDibGraphic& Graphic);

// Shared by the classes below: reads the rest of the stream and hands it to
// Decode, turning reader errors into ERiduruzoError.
class TRasterFileGraphic : public TDibGraphic {
public:
  void LoadImage(std::istream& Stream, int Index) override;
  void SaveToStream(std::ostream& Stream) override;

protected:
  virtual RasterImage Decode(std::span<const uint8_t> Data, int Index) = 0;
  // Encoded bytes of the picture; the base refuses to save.
  virtual std::string Encode(const RasterImage& Image);
  // True when the first bytes of the stream have Signature.
  static bool StartsWith(std::istream& Stream, const std::string& Signature);
};

// How the TIFF graphic compresses what it writes.
enum TTiffCompression { tcNone, tcPackbits, tcGroup3_1d, tcGroup3_2d, tcGroup4, tcZLib, tcJPEG, tcLZW };
TROVISK_ENUM(TTiffCompression, "tcNone", "tcPackbits", "tcGroup3_1d", "tcGroup3_2d", "tcGroup4", "tcZLib", "tcJPEG",
             "tcLZW")

class TTiffGraphic : public TRasterFileGraphic {
public:
  const char* ClassName() const override { return "TTiffGraphic"; }
  TDibGraphic* NewInstance() const override { return new TTiffGraphic; }
  bool IsValidSignature(std::istream& Stream) override;
  int GetImageCount(std::istream& Stream) override;
  // A 16- or 256-entry palette of greys reads back as the grey format.
  void LoadImage(std::istream& Stream, int Index) override;

  // Saving writes with this compression (the Group 3 and 4 codings take
  // black-and-white pictures only; others are written with LZW) and this
  // Software tag (none when empty). Loading sets both from the page read
  // (a compression outside the eight leaves it as it was).
  TTiffCompression Compression = tcLZW;
  std::string Software;
  // LZW and deflate on all cores, grey and colour rows differenced first
  // (smaller for photographs); for files that must be written quickly.
  bool Fast = false;

protected:
  RasterImage Decode(std::span<const uint8_t> Data, int Index) override;
  std::string Encode(const RasterImage& Image) override;
};

class TPcxGraphic : public TRasterFileGraphic {
public:
  const char* ClassName() const override { return "TPcxGraphic"; }
  TDibGraphic* NewInstance() const override { return new TPcxGraphic; }
  bool IsValidSignature(std::istream& Stream) override;

protected:
  RasterImage Decode(std::span<const uint8_t> Data, int Index) override;
};

class TDcxGraphic : public TRasterFileGraphic {
public:
  const char* ClassName() const override { return "TDcxGraphic"; }
  TDibGraphic* NewInstance() const override { return new TDcxGraphic; }
  bool IsValidSignature(std::istream& Stream) override;
  int GetImageCount(std::istream& Stream) override;

protected:
  RasterImage Decode(std::span<const uint8_t> Data, int Index) override;
};

class TPngGraphic : public TRasterFileGraphic {
public:
  const char* ClassName() const override { return "TPngGraphic"; }
  TDibGraphic* NewInstance() const override { return new TPngGraphic; }
  bool IsValidSignature(std::istream& Stream) override;

  // The encoding settings: loading sets them from the file, saving writes
  // with them. Assign copies pixels only; AssignSettings copies these.
  bool Interlaced = false;
  void AssignSettings(const TPngGraphic& Source) { Interlaced = Source.Interlaced; }

protected:
  RasterImage Decode(std::span<const uint8_t> Data, int Index) override;
  std::string Encode(const RasterImage& Image) override;
};

class TPpmGraphic : public TRasterFileGraphic {
public:
  const char* ClassName() const override { return "TPpmGraphic"; }
  TDibGraphic* NewInstance() const override { return new TPpmGraphic; }
  bool IsValidSignature(std::istream& Stream) override;

protected:
  RasterImage Decode(std::span<const uint8_t> Data, int Index) override;
  std::string Encode(const RasterImage& Image) override;
};

class TEPSGraphic : public TRasterFileGraphic {
public:
  const char* ClassName() const override { return "TEPSGraphic"; }
  TDibGraphic* NewInstance() const override { return new TEPSGraphic; }
  bool IsValidSignature(std::istream& Stream) override;

protected:
  RasterImage Decode(std::span<const uint8_t> Data, int Index) override;
};

class TTgaGraphic : public TRasterFileGraphic {
public:
  const char* ClassName() const override { return "TTgaGraphic"; }
  TDibGraphic* NewInstance() const override { return new TTgaGraphic; }

protected:
  RasterImage Decode(std::span<const uint8_t> Data, int Index) override;
};

}  // namespace trovisk
