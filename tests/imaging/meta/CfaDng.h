#pragma once
// A camera-like DNG written with libtiff: one 12-bit RGGB Bayer mosaic of
// a smooth synthetic scene in IFD0, uncompressed, with the colour matrix
// and neutral a converter needs, and no preview of any kind.

#include <tiffio.h>

#include <cstdint>
#include <string>
#include <vector>

namespace trovisk::test {

inline bool WriteCfaDng(const std::string& FileName, uint32_t Width, uint32_t Height) {
  TIFF* tif = TIFFOpen(FileName.c_str(), "w");
  if (!tif) return false;
  static const uint8_t version[4] = {1, 4, 0, 0};
  static const uint16_t repeat[2] = {2, 2};
  static const uint8_t pattern[4] = {0, 1, 1, 2};  // R G / G B
  static const float matrix[9] = {0.8f, -0.2f, -0.1f, -0.3f, 1.2f, 0.1f, -0.05f, 0.2f, 0.6f};
  static const float neutral[3] = {0.5f, 1.0f, 0.7f};
  static const uint32_t white[1] = {4095};
  TIFFSetField(tif, TIFFTAG_SUBFILETYPE, 0);
  TIFFSetField(tif, TIFFTAG_IMAGEWIDTH, Width);
  TIFFSetField(tif, TIFFTAG_IMAGELENGTH, Height);
  TIFFSetField(tif, TIFFTAG_BITSPERSAMPLE, 16);
  TIFFSetField(tif, TIFFTAG_SAMPLESPERPIXEL, 1);
  TIFFSetField(tif, TIFFTAG_COMPRESSION, COMPRESSION_NONE);
  TIFFSetField(tif, TIFFTAG_PHOTOMETRIC, PHOTOMETRIC_CFA);
  TIFFSetField(tif, TIFFTAG_PLANARCONFIG, PLANARCONFIG_CONTIG);
  TIFFSetField(tif, TIFFTAG_ROWSPERSTRIP, 64);
  TIFFSetField(tif, TIFFTAG_MAKE, "Trovisk");
  TIFFSetField(tif, TIFFTAG_MODEL, "Synthetic Bayer");
  TIFFSetField(tif, TIFFTAG_CFAREPEATPATTERNDIM, repeat);
  TIFFSetField(tif, TIFFTAG_CFAPATTERN, 4, pattern);
  TIFFSetField(tif, TIFFTAG_DNGVERSION, version);
  TIFFSetField(tif, TIFFTAG_UNIQUECAMERAMODEL, "Trovisk Synthetic Bayer");
  TIFFSetField(tif, TIFFTAG_COLORMATRIX1, 9, matrix);
  TIFFSetField(tif, TIFFTAG_ASSHOTNEUTRAL, 3, neutral);
  TIFFSetField(tif, TIFFTAG_WHITELEVEL, 1, white);
  std::vector<uint16_t> row(Width);
  bool ok = true;
  for (uint32_t y = 0; y < Height && ok; ++y) {
    for (uint32_t x = 0; x < Width; ++x) {
      // A smooth scene: red rises to the right, green downwards, blue
      // towards the top left, with a soft diagonal ripple.
      const double fx = double(x) / Width, fy = double(y) / Height;
      const double ripple = 0.1 * ((x + y) % 256) / 256.0;
      const int colour = pattern[(y % 2) * 2 + (x % 2)];
      const double v = colour == 0 ? fx : colour == 1 ? fy : 1.0 - 0.5 * (fx + fy);
      row[x] = static_cast<uint16_t>(64 + (4095 - 64) * (0.85 * v + ripple));
    }
    ok = TIFFWriteScanline(tif, row.data(), y, 0) >= 0;
  }
  TIFFClose(tif);
  return ok;
}

}  // namespace trovisk::test
