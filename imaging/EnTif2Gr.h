#pragma once
// TEnTif2Graphic: a second way to read a TIFF file into the bitmap
// container. libtiff decodes whatever it can render into 8-bit RGBA and the
// result becomes a true-colour picture; the image model falls back on it
// when the registered TIFF class cannot read a file. It reads files only.

#include <string>

#include "imaging/EnDiGrph.h"

namespace trovisk {

class TEnTif2Graphic : public TDibGraphic {
public:
  const char* ClassName() const override { return "TEnTif2Graphic"; }
  TDibGraphic* NewInstance() const override { return new TEnTif2Graphic; }

  // The first image of the file replaces the picture as ifTrueColor. A file
  // libtiff cannot open or cannot render raises an error naming the file;
  // image data damaged part-way loads as far as libtiff reads it.
  void LoadFromFile(const std::string& FileName) override;
};

}  // namespace trovisk
