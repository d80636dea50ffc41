#pragma once
// Watermarks: a stored picture placed on a picture at a place of the
// placement grid, optionally turned and scaled with the picture, and either
// painted over it or screened into it with an opacity. Watermarks belong to
// frame designs, which draw them after their layers and captions.

#include <cstdint>

#include "imaging/EnDiGrph.h"
#include "model/uCaptions.h"
#include "model/uResources.h"
#include "model/uWallSched.h"

namespace trovisk {

class TImageWatermark : public TPositionedObject {
  TROVISK_CLASS(TImageWatermark, TPositionedObject)
public:
  // Screened in, sizes not relative, a 640 x 480 reference picture.
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Draws the watermark onto Target: nothing when it is disabled, Target is
  // empty, or the resource's data decode to no picture.
  void ApplyTo(TDibGraphic* Target);

  // 0..256; every write is brought into that range.
  int32_t GetOpacity() const { return Opacity_; }
  void SetOpacity(int32_t Value);

  TOwned<THTMLResource> Resource;

private:
  int32_t Opacity_ = 256;
};

class TImageWatermarks : public TXOMClassOf<TImageWatermark, TZTIClass> {
  TROVISK_CLASS(TImageWatermarks, TXOMClassOf<TImageWatermark, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;
};

// ApplyTo of every watermark of the list, in list order, on the list's own objects.
void ApplyWatermarkList(TImageWatermarks* Watermarks, TDibGraphic* Target);

}  // namespace trovisk
