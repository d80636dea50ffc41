#pragma once
// The image model's effect processor as the image core sees it. The noise
// removal blurs, resizes and sharpens stand-alone image items through it;
// the image core never calls the model itself: the model registers a factory
// here when it starts.

#include <cstdint>
#include <functional>
#include <memory>

#include "imaging/EnDiGrph.h"

namespace trovisk {

// A stand-alone image item of the model (no owning collection), freed by
// whoever made it.
class TEffectImageItem {
public:
  virtual ~TEffectImageItem() = default;
  // The item's loaded picture, read and replaced by assignment.
  virtual TDibGraphic& Picture() = 0;
  // Releases the pixels of the item's picture.
  virtual void UnloadImage() = 0;
};

// One effect processor without model and without undo.
class TEffectProcessorService {
public:
  virtual ~TEffectProcessorService() = default;
  virtual std::unique_ptr<TEffectImageItem> NewImageItem() = 0;
  // The gaussian blur effect: Radius is scaled by max(width, height) / 640
  // of the item's picture (0.01 when that gives 0).
  virtual void ApplyGaussianBlur(TEffectImageItem& Item, bool Horizontal, bool Vertical, double Radius) = 0;
  // The resize effect with the processor unit's shared resize settings reset
  // to their defaults, then given Width, Height (pixels) and Proportional.
  virtual void Resize(TEffectImageItem& Item, int Width, int Height, bool Proportional) = 0;
  // The sharpen effect with Factor (0..255).
  virtual void Sharpen(TEffectImageItem& Item, uint8_t Factor) = 0;
};

// Makes a processor whose progress callback is OnProgress (may be empty).
using TEffectProcessorFactory = std::function<std::unique_ptr<TEffectProcessorService>(const TProgressEvent& OnProgress)>;

// Installs the factory (an empty one removes it). The model does this at
// start-up; tests install doubles.
void RegisterEffectProcessor(TEffectProcessorFactory Factory);
bool HasEffectProcessor();

// A new processor from the registered factory; ERiduruzoError "No effect
// processor is registered" when there is none.
std::unique_ptr<TEffectProcessorService> NewEffectProcessor(const TProgressEvent& OnProgress);

}  // namespace trovisk
