#pragma once
// PaintShop Pro pictures (".psp", ".pspimage"): the first raster layer on
// the canvas, 1-, 4-, 8-bit palette or grey and 24-bit colour, stored raw,
// run-length or zlib coded; or, in thumbnail mode, the JPEG stored inside.

#include <span>
#include <string>

#include "imaging/ImageLibraryGraphics.h"
#include "imaging/RasterImage.h"

namespace trovisk {

RasterImage DecodePsp(std::span<const uint8_t> Data);

class TEnPspGraphic : public TRasterFileGraphic {
public:
  const char* ClassName() const override { return "TEnPspGraphic"; }
  TDibGraphic* NewInstance() const override { return new TEnPspGraphic; }
  bool IsValidSignature(std::istream& Stream) override;
  // With ThumbnailMode an embedded JPEG of at least 9600 pixels is taken
  // when there is one; otherwise the layer is decoded. A file that does not
  // exist leaves the picture as it was.
  void LoadFromFile(const std::string& FileName) override;

  bool ThumbnailMode = false;

protected:
  RasterImage Decode(std::span<const uint8_t> Data, int Index) override;
};

}  // namespace trovisk
