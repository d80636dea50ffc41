#pragma once
// TJpegGraphic: the bitmap container that reads and writes JPEG/JFIF pictures
// through libjpeg; the format class behind ".jpg" and ".jpeg" and the encoder
// the target-size save drives with a falling quality.

#include <cstdint>
#include <iosfwd>
#include <stdexcept>

#include "imaging/EnDiGrph.h"

namespace trovisk {

class JpegByteWriter;

// This class's own errors (colour space, sample count, savable formats).
class EJpegError : public std::runtime_error {
public:
  using std::runtime_error::runtime_error;
};

class TJpegGraphic : public TDibGraphic {
public:
  TJpegGraphic();
  const char* ClassName() const override { return "TJpegGraphic"; }
  TDibGraphic* NewInstance() const override { return new TJpegGraphic; }

  // True only for a JFIF stream: FF D8 FF E0, "JFIF" and a 0 at bytes 6 to 10.
  bool IsValidSignature(std::istream& Stream) override;
  // Decodes the JPEG at the stream's position (a JPEG holds one image; Index is not used).
  void LoadImage(std::istream& Stream, int Index) override;
  // Encodes the picture: grey as greyscale, true colour as RGB; other formats are refused.
  void SaveToStream(std::ostream& Stream) override;
  // The same encoding at the given quality into Writer, without progress and
  // without touching the graphic, so that several threads may encode one
  // picture at different qualities at once.
  void EncodeTo(JpegByteWriter& Writer, int AtQuality) const;

  uint8_t Quality = 80;
  bool Progressive = false;
  bool OptimizeCoding = false;

  // How many warnings (corrupt data, premature end) the last load passed over.
  int LoadWarnings = 0;
  // The last load decoded only part of the picture: its data ended early
  // (the rest of the rows is filler).
  bool LoadedInPart = false;
};

// Dots per inch from a JFIF density: as given in dots per inch, converted
// from dots per centimetre, 0 (the screen's) for a mere aspect ratio.
uint16_t JpegDensityDpi(int Unit, int Density);

// The encoding TJpegGraphic::EncodeTo makes of a graphic holding Picture's
// pixels and resolution with the given settings, without copying the picture.
void EncodeJpegPixels(const TDibGraphic& Picture, JpegByteWriter& Writer, int Quality, bool Progressive,
                      bool OptimizeCoding);

}  // namespace trovisk
