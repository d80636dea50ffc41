/*
 * Makes true-colour pictures out of others. NewTrueColorLike sets up the target, CopyAsTrueColor
 * then fills it row by row, and MakeTrueColor does this into a temporary that replaces the
 * picture.
 */
#include "imaging/TrueColorRows.h"

#include <cstring>

#include "imaging/ParallelRows.h"

namespace trovisk {

void NewTrueColorLike(const TDibGraphic& Source, TDibGraphic& Dest) {
  Dest.NewImage(Source.Width(), Source.Height(), ifTrueColor, nullptr,
                static_cast<uint16_t>(Source.GetXResolution()), static_cast<uint16_t>(Source.GetYResolution()));
  // Copied directly, since the 16-bit resolutions passed above cannot carry every value exactly.
  Dest.BitmapInfo.bmiHeader.biXPelsPerMeter = Source.BitmapInfo.bmiHeader.biXPelsPerMeter;
  Dest.BitmapInfo.bmiHeader.biYPelsPerMeter = Source.BitmapInfo.bmiHeader.biYPelsPerMeter;
}

void CopyAsTrueColor(const TDibGraphic& Source, TDibGraphic& Dest) {
  NewTrueColorLike(Source, Dest);
  const int w = Source.Width(), h = Source.Height();
  // Row by row on the cores: the rows of a new picture are first touched
  // (and so mapped) by the threads that fill them.
  ParallelFor(
      h, TransformWorkers(static_cast<int64_t>(w) * h, h),
      [&](int64_t row) {
        const int y = static_cast<int>(row);
        uint8_t* q = Dest.GetScanline(y);
        if (Source.ImageFormat == ifTrueColor) {
          // Copies the pixels only, not the padding at the row's end.
          std::memcpy(q, Source.GetScanline(y), static_cast<size_t>(w) * 3);
          return;
        }
        for (int x = 0; x < w; ++x, q += 3) {
          // The low byte goes first: 0x112233 is stored as 33 22 11.
          const uint32_t c = Source.GetPixel(x, y);
          q[0] = static_cast<uint8_t>(c);
          q[1] = static_cast<uint8_t>(c >> 8);
          q[2] = static_cast<uint8_t>(c >> 16);
        }
      },
      nullptr);
}

void MakeTrueColor(TDibGraphic& Graphic) {
  if (Graphic.Empty() || Graphic.ImageFormat == ifTrueColor) return;
  TDibGraphic copy;
  CopyAsTrueColor(Graphic, copy);
  // CopyAsTrueColor does not carry the delay over, so it is set before the copy replaces the
  // picture.
  copy.FrameDelay = Graphic.FrameDelay;
  Graphic.AssignImage(&copy);
}

}  // namespace trovisk
