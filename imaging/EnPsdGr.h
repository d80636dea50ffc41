#pragma once
// Photoshop pictures (".psd", ".pdd"): the merged composite image that
// follows the layers, in bitmap, grey, duotone, indexed, RGB and CMYK modes,
// 8 or 16 bits per sample, stored raw or run-length coded.

#include <span>
#include <string>

#include "imaging/ImageLibraryGraphics.h"
#include "imaging/RasterImage.h"

namespace trovisk {

RasterImage DecodePsd(std::span<const uint8_t> Data);

class TEnPsdGraphic : public TRasterFileGraphic {
public:
  const char* ClassName() const override { return "TEnPsdGraphic"; }
  TDibGraphic* NewInstance() const override { return new TEnPsdGraphic; }
  bool IsValidSignature(std::istream& Stream) override;
  // A file that does not exist leaves the picture as it was.
  void LoadFromFile(const std::string& FileName) override;

protected:
  RasterImage Decode(std::span<const uint8_t> Data, int Index) override;
};

// Shared by the adapters: true when FileName names an existing regular file.
bool AdapterFileExists(const std::string& FileName);

}  // namespace trovisk
