#pragma once
// Routines of the image model that the image core's readers need (the
// embedded-JPEG search, centred text). The image core never calls the model
// itself: the model registers them here when it starts; tests install doubles.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "imaging/Graphic.h"

namespace trovisk {

struct TImageModelServices {
  // The model's FindEmbeddedJpeg, with its arguments.
  std::function<bool(std::istream& Stream, int64_t& StartPos, int64_t& EndPos, TGraphic* Graphic, int64_t MinPixels,
                     int64_t MaxPixels, bool Backwards, int64_t MinSize, int64_t MaxSize, int64_t SearchLimit,
                     const std::string& Marker)>
      FindEmbeddedJpeg;
  // The model's DrawCenteredText: returns the left margin.
  std::function<int(TCanvas& Canvas, const std::string& Text, int TopOffset, const TRect& Rect)> DrawCenteredText;
};

// Installs the routines (empty members remove them).
void RegisterImageModelServices(TImageModelServices Services);
bool HasImageModelServices();

// Call the registered routines; ERiduruzoError "The image model is not
// started" when the routine is not registered.
bool ModelFindEmbeddedJpeg(std::istream& Stream, int64_t& StartPos, int64_t& EndPos, TGraphic* Graphic,
                           int64_t MinPixels, int64_t MaxPixels, bool Backwards, int64_t MinSize, int64_t MaxSize,
                           int64_t SearchLimit, const std::string& Marker);
int ModelDrawCenteredText(TCanvas& Canvas, const std::string& Text, int TopOffset, const TRect& Rect);

}  // namespace trovisk
