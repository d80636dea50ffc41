#pragma once
// Two picture routines of the image model that image-core readers call: the
// search for a JPEG stored inside another file (RAW scans, previews of
// other containers) and centred text (placeholders). The image core never
// calls the model itself: the model registers them here when it starts.

#include <cstdint>
#include <functional>
#include <iosfwd>
#include <string>

#include "imaging/Graphic.h"
#include "platform/Canvas.h"

namespace trovisk {

struct TModelPictureRoutines {
  // See the model's FindEmbeddedJpeg: Stream, StartPos, EndPos, Graphic,
  // MinPixels, MaxPixels, Backwards, MinSize, MaxSize, SearchLimit, Marker.
  std::function<bool(std::istream&, int64_t&, int64_t&, TGraphic*, int64_t, int64_t, bool, int64_t, int64_t,
                     int64_t, const std::string&)>
      FindEmbeddedJpeg;
  // See the model's DrawCenteredText: Canvas, Text, TopOffset, Rect; the left margin.
  std::function<int(TCanvas&, const std::string&, int, const TRect&)> DrawCenteredText;
};

// Installs the routines (empty ones remove them).
void RegisterModelPictureRoutines(TModelPictureRoutines Routines);
// A copy of what is registered; a routine may be empty.
TModelPictureRoutines ModelPictureRoutines();

}  // namespace trovisk
