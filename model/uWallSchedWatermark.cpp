/*
 * Puts a watermark's picture onto a target picture. ApplyTo decodes the resource, turns and scales
 * a private copy of it, and asks for its place on a working copy of the target. It then either
 * blends the mark in through a black layer or draws it on the working copy and hands that back.
 */
#include "model/uWallSchedWatermark.h"

#include <QImage>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>

#include "foundation/TColor.h"
#include "imaging/GifPicture.h"
#include "imaging/RasterImage.h"
#include "imaging/Picture.h"
#include "model/uEffectProcessor.h"
#include "model/uEffectProcessorShared.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"
#include "platform/Canvas.h"

namespace trovisk {

TROVISK_PUBLISHED(TImageWatermark,
  Published("Resource", &TImageWatermark::Resource),
  Published("Opacity", &TImageWatermark::Opacity_, &TImageWatermark::SetOpacity))

TROVISK_PUBLISHED(TImageWatermarks)

void TImageWatermark::AfterConstruction() {
  TPositionedObject::AfterConstruction();
  Resource = Make<THTMLResource>();
  Opacity_ = 256;
  Watermarked = true;
  RelativeSizes = false;
  RelativityWidth = 640;
  RelativityHeight = 480;
}

void TImageWatermark::BeforeDestruction() {
  TPositionedObject::BeforeDestruction();
  Resource.reset();
}

// 256 is full strength; values outside 0 to 256 are cut to the nearer end.
void TImageWatermark::SetOpacity(int32_t Value) { Opacity_ = std::clamp(Value, 0, 256); }

void TImageWatermark::ApplyTo(TDibGraphic* Target) {
  if (!Enabled || !Target || Target->IsEmpty()) return;
  // Scaling, placement and direct drawing use this copy, so leaving early keeps Target unchanged.
  TOwned<TImageItem> a = effectprocessor::CopyItem(*Target);
  TEffectProcessor processor(nullptr, false);
  // Data that decode to no picture leave the target as it was (the
  // resource's placeholder is for lists, not for pictures).
  TPicture picture;
  if (!Resource || !Resource->DecodeToPicture(&picture) || !picture.GetGraphic()) return;
  TOwned<TImageItem> g = Make<TImageItem>();
  {
    auto copy = std::make_unique<TDibGraphic>();
    copy->Assign(picture.GetGraphic());
    if (copy->IsEmpty()) return;
    g->SetPicture(std::move(copy));
  }
  // Turned before it is measured, so scaling and placement work with the size of the turned
  // picture.
  if (Rotation != 0.0) processor.Rotate(g.get(), false, Rotation, clWhite);
  TCanvas* canvas = a->GetPicture()->Canvas();
  if (!canvas) return;
  if (RelativeSizes) {
    // Against the reference picture: the font factors of a watermark are
    // never set, so they would leave the size as it is.
    const int gw = g->GetPicture()->Width(), gh = g->GetPicture()->Height();
    // The area is multiplied in 64 bits, as 50000 x 50000 is 2500000000 and would overflow a
    // 32-bit int.
    const int w = ScaleHorizontal(*canvas, gw, false), h = ScaleVertical(*canvas, gh, false);
    // References come with design files made elsewhere.
    if (w <= 0 || h <= 0 || static_cast<int64_t>(w) * h > RasterImage::kMaxPixels)
      throw ERiduruzoError("The watermark would be scaled to " + std::to_string(w) + " x " + std::to_string(h) +
                           " pixels, more than a picture can hold");
    TOwned<TResizeSettings> settings = Make<TResizeSettings>();
    settings->Width = w;
    settings->Height = h;
    settings->Proportional = false;
    settings->MaintainRatio = true;
    settings->Interpolated = true;
    // Growth on either side selects the B-spline: 100 x 100 to 150 x 80 does, while 100 x 100 to
    // 80 x 80 takes Lanczos.
    settings->Filter = gw < w || gh < h ? ifBSpline : ifLanczos3;
    processor.Resize(g.get(), settings.get());
  }
  TDibGraphic* mark = g->GetPicture();
  TRect place;
  CalcPlacement(*canvas, mark->Width(), mark->Height(), place);
  const int x = place.Left, y = place.Top;
  if (Watermarked) {
    QImage black(Target->Width(), Target->Height(), QImage::Format_BGR888);
    if (black.isNull()) return;
    black.fill(Qt::black);
    {
      // The canvas is flushed and gone before the layer takes the image, so the mark is complete
      // in it.
      TCanvas layerCanvas(&black);
      layerCanvas.DrawImage(x, y, mark->ToImage());
      layerCanvas.Flush();
    }
    TBitmap layer;
    layer.Image = black;
    // Opacity takes effect on this path alone; the direct drawing below does not use it.
    effectprocessor::BlendInto(3, Target, &layer, *Target, static_cast<TColor>(-1), Opacity_, {});
    return;
  }
  TGraphic* own = picture.GetGraphic();
  // A turned or scaled mark exists just in the copy, so the GIF's transparency has to be carried
  // over by hand. Otherwise the decoded picture draws itself.
  if (RelativeSizes || Rotation != 0.0) {
    try {
      const auto* gif = dynamic_cast<const TGIFImage*>(own);
      if (SameText(Resource->Extension, ".gif") && gif && gif->TransparentIndex() >= 0) {
        mark->Transparent = true;
        mark->TransparentPixel = 4;
        mark->CustomTransparentColor = gif->CustomTransparentColor;
      }
    } catch (...) {
      // drawn without its transparency
    }
    mark->Draw(*canvas, TRect{x, y, x + mark->Width(), y + mark->Height()});
  } else {
    own->Draw(*canvas, TRect{x, y, x + own->Width(), y + own->Height()});
  }
  // Drawing must be finished before the working copy is read back into Target.
  canvas->Flush();
  effectprocessor::AssignKeepingResolution(*Target, *a->GetPicture());
}

void ApplyWatermarkList(TImageWatermarks* Watermarks, TDibGraphic* Target) {
  if (!Watermarks) return;
  // Marks go on in list order, each over the result of the one before. An exception ends the loop,
  // with earlier marks already in Target.
  for (int i = 0; i < Watermarks->Count(); ++i) Watermarks->GetItem(i)->ApplyTo(Target);
}

}  // namespace trovisk
