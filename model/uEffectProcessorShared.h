#pragma once
// What the sources of the effect processor share among themselves: colours
// for the image core, resolutions kept across a transform, true-colour and
// item copies, level lists and the display names of the steps. Not part of
// the unit's face (uEffectProcessor.h is).

#include <cstdint>
#include <memory>
#include <string>

#include "foundation/TColor.h"
#include "imaging/EnDiGrph.h"
#include "imaging/EnTransf.h"
#include "imaging/Graphic.h"
#include "imaging/XqvEnTransf.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedImageItem.h"

namespace trovisk::effectprocessor {

// The image core's packed 0x00RRGGBB of a colour (system colours resolved).
uint32_t PackColor(TColor Color);

// A picture's resolution exactly as stored (pels per metre).
struct TResolution {
  int32_t X = 0, Y = 0;
};
TResolution ResolutionOf(const TDibGraphic& Graphic);
void RestoreResolution(TDibGraphic& Graphic, const TResolution& Resolution);

// Runs Change on Picture and puts the picture's resolution back, also when
// Change raises.
template <class TChange>
void KeepingResolution(TDibGraphic& Picture, TChange&& Change) {
  const TResolution resolution = ResolutionOf(Picture);
  try {
    Change();
  } catch (...) {
    RestoreResolution(Picture, resolution);
    throw;
  }
  RestoreResolution(Picture, resolution);
}

// A true-colour copy of Source.
std::unique_ptr<TDibGraphic> TrueColorCopy(const TDibGraphic& Source);

void CopyLevels(const TAutoLevelColorValues* Source, TAutoLevelColorValues& Dest);

// Applies Transform to Picture in place with the processor's progress, the
// picture's resolution kept.
void ApplyKeepingResolution(TImageTransform& Transform, TDibGraphic& Picture, const TProgressEvent& OnProgress);

const std::string& NameOf(TEffect Effect);

// A stand-alone image item whose picture is a copy of Picture.
TOwned<TImageItem> CopyItem(const TDibGraphic& Picture);

// A stored amount as a 32-bit integer, saturating instead of wrapping.
int32_t ClampToInt(int64_t Value);

// MulDiv(256, Amount, 100): a percentage as a blend opacity, for any amount.
int64_t PercentOf256(int64_t Amount);

// Base and Top blended in Mode over all channels without colour key at
// Opacity (clamped to 0..256), the result assigned to Target with its
// resolution kept.
void BlendInto(uint8_t Mode, TGraphic* Base, TGraphic* Top, TDibGraphic& Target, TColor Replacement, int64_t Opacity,
               const TProgressEvent& OnProgress);

// Target takes Source with its own resolution kept, also when that fails.
void AssignKeepingResolution(TDibGraphic& Target, const TGraphic& Source);

}  // namespace trovisk::effectprocessor
