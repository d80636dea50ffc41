#include "imaging/TrueColorRows.h"

#include <cstring>

namespace trovisk {

void NewTrueColorLike(const TDibGraphic& Source, TDibGraphic& Dest) {
  Dest.NewImage(Source.Width(), Source.Height(), ifTrueColor, nullptr,
                static_cast<uint16_t>(Source.GetXResolution()), static_cast<uint16_t>(Source.GetYResolution()));
  Dest.BitmapInfo.bmiHeader.biXPelsPerMeter = Source.BitmapInfo.bmiHeader.biXPelsPerMeter;
  Dest.BitmapInfo.bmiHeader.biYPelsPerMeter = Source.BitmapInfo.bmiHeader.biYPelsPerMeter;
}

void CopyAsTrueColor(const TDibGraphic& Source, TDibGraphic& Dest) {
  NewTrueColorLike(Source, Dest);
  const int w = Source.Width(), h = Source.Height();
  for (int y = 0; y < h; ++y) {
    uint8_t* q = Dest.GetScanline(y);
    if (Source.ImageFormat == ifTrueColor) {
      std::memcpy(q, Source.GetScanline(y), static_cast<size_t>(w) * 3);
      continue;
    }
    for (int x = 0; x < w; ++x, q += 3) {
      const uint32_t c = Source.GetPixel(x, y);
      q[0] = static_cast<uint8_t>(c);
      q[1] = static_cast<uint8_t>(c >> 8);
      q[2] = static_cast<uint8_t>(c >> 16);
    }
  }
}

void MakeTrueColor(TDibGraphic& Graphic) {
  if (Graphic.Empty() || Graphic.ImageFormat == ifTrueColor) return;
  TDibGraphic copy;
  CopyAsTrueColor(Graphic, copy);
  copy.FrameDelay = Graphic.FrameDelay;
  Graphic.AssignImage(&copy);
}

}  // namespace trovisk
