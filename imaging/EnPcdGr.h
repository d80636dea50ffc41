#pragma once
// Photo CD pictures (".pcd"): the Base image, 768 x 512 in the disc's YCC
// colours with chroma at half resolution, turned as the file's orientation says.

#include <span>
#include <string>

#include "imaging/ImageLibraryGraphics.h"
#include "imaging/RasterImage.h"

namespace trovisk {

RasterImage DecodePcd(std::span<const uint8_t> Data);

class TEnPcdGraphic : public TRasterFileGraphic {
public:
  const char* ClassName() const override { return "TEnPcdGraphic"; }
  TDibGraphic* NewInstance() const override { return new TEnPcdGraphic; }
  bool IsValidSignature(std::istream& Stream) override;
  // A file that does not exist leaves the picture as it was.
  void LoadFromFile(const std::string& FileName) override;

protected:
  RasterImage Decode(std::span<const uint8_t> Data, int Index) override;
};

}  // namespace trovisk
