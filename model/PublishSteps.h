#pragma once
// The steps of the publishing engine, each a unit of its own: load, resize
// (with sharpening), frame with captions, save to a size. Each works on an
// image item (its picture, and its file as the source of macros and
// metadata) and changes nothing else, so several pictures may go through
// them at once on different threads.

#include <string>

#include "model/PublishRecipe.h"
#include "model/uWallSchedSettings.h"

namespace trovisk {

class TImageItem;
class TEffectProcessor;

// The picture stood upright as its file's orientation says (not a RAW
// preview, which comes as the converter gives it, nor a placeholder).
void TurnPictureUpright(TImageItem& Item);

// Loads Item's file as the main window shows it: decoded, turned upright.
// False when what was loaded only stands in for a picture that could not be read.
bool LoadForPublishing(TImageItem& Item);

// Item's file loaded as LoadForPublishing loads it and resized as
// ResizeForPublishing resizes it (without the sharpening), in one: the
// picture resized while it is decoded (TImageItem::LoadImageResized), never
// held at full size. False, with nothing loaded, where that would not give
// the same picture (a "Smart" resize, a picture to be turned upright, a
// file that is no plain JPEG); the caller then loads and resizes. Width and
// Height: the size the file's picture has.
bool LoadResizedForPublishing(TImageItem& Item, const TResizeRecipe& Recipe, int& Width, int& Height);

// The resize settings of the recipe: Pixels on the longest side,
// proportional, "Lanczos3" and "B-Spline" interpolated with their filters,
// "Smart" with the settings' defaults.
TOwned<TResizeSettings> ResizeSettingsOf(const TResizeRecipe& Recipe);

// Resizes Item's picture through Processor (its undo step "Resize"), then
// sharpens it when asked, with the processor's undo off for that step.
// Nothing when the recipe's resize is off; only the sharpening for a
// picture Resized at loading (LoadResizedForPublishing).
void ResizeForPublishing(TImageItem& Item, const TResizeRecipe& Recipe, TEffectProcessor& Processor,
                         bool Resized = false);

// Frames Item's picture with the recipe's design through Processor (its
// undo step "Frame"): the design's layers, its own captions and the
// recipe's two, its watermarks. The design is not changed.
void FrameForPublishing(TImageItem& Item, const TFrameRecipe& Recipe, TEffectProcessor& Processor);

// Saves Item's picture as a JPEG of at most the recipe's size under
// Target (TargetSizeFileName is applied), with the metadata of Item's file
// when asked; a picture Upright (turned so at loading) is written standing
// upright. Errors of the save raise.
TSaveOutcome SaveForPublishing(TImageItem& Item, const TSaveRecipe& Recipe, const std::string& Target, bool Upright);

}  // namespace trovisk
