// The composition steps of the effect processor: a frame design drawn
// around the picture, the captions of a list drawn with their macros
// expanded for the picture's item, and watermarks.

#include <memory>
#include <string>

#include "imaging/Graphic.h"
#include "model/uCaptions.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedWatermark.h"
#include "model/uEffectProcessor.h"
#include "model/uEffectProcessorShared.h"

namespace trovisk {

using effectprocessor::NameOf;

// Draws the frame into a separate bitmap and assigns it to the picture only once drawing has
// finished, so a design that throws leaves the picture as it was. A null Design or an empty
// picture draws nothing, yet the undo step stays and EffectApplied still runs.
void TEffectProcessor::ApplyFrame(TImageItem* Item, TFrameDesign* Design, TOptions* Options,
                                  TImageCaptions* Captions) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  const int step = UndoIndex + 1;
  SaveUndoStepBeforeReplacing(picture, NameOf(efFrame));
  // The index having moved up by one is the proof that a step was stored. With UndoIndex at 2,
  // step is 3; if saving leaves the index at 2, recorded is false and the catch block drops
  // nothing, so earlier steps survive.
  const bool recorded = UndoIndex == step;
  if (Design && !picture->IsEmpty()) {
    try {
      TBitmap framed;
      Design->ApplyToImage(picture, framed, Item, Options ? Options : GetOptions(), OnProgress, Captions);
      TDibGraphic result;
      result.Assign(&framed);
      effectprocessor::AssignKeepingResolution(*picture, result);
    } catch (...) {
      if (recorded) DropUndoSteps(step);
      throw;
    }
  }
  EffectApplied(Item);
}

void TEffectProcessor::ApplyWatermarks(TImageItem* Item, TImageWatermarks* Watermarks) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  const int step = UndoIndex + 1;
  SaveUndoStep(picture, NameOf(efWatermark));
  const bool recorded = UndoIndex == step;
  if (Watermarks && Watermarks->Count() > 0 && !picture->IsEmpty()) {
    // Drawn on a copy that replaces the picture once every watermark is on it.
    auto drawn = std::make_unique<TDibGraphic>();
    drawn->Assign(picture);
    try {
      TOwned<TImageWatermark> working = Make<TImageWatermark>();
      for (int i = 0; i < Watermarks->Count(); ++i) {
        // One scratch watermark is refilled for each entry, so ApplyTo works on a copy and the
        // caller's list can be used again for the next picture.
        working->Assign(*Watermarks->GetItem(i));
        working->ApplyTo(drawn.get());
      }
    } catch (...) {
      if (recorded) DropUndoSteps(step);
      throw;
    }
    picture->Assign(drawn.get());
  }
  EffectApplied(Item);
}

void TEffectProcessor::ApplyCaptions(TImageItem* Item, TImageCaptions* Captions, TOptions* Options) {
  if (!Item) return;
  TDibGraphic* picture = PictureOf(Item, false);
  const int step = UndoIndex + 1;
  SaveUndoStep(picture, NameOf(efCaption));
  const bool recorded = UndoIndex == step;
  // Shared by every caption of this call, so an answer put in while expanding one caption is there
  // for the next. It is local and ends with the call.
  TStringList answers;
  if (Captions && Captions->Count() > 0 && !picture->IsEmpty()) {
    TOptions* options = Options ? Options : GetOptions();
    // Drawn on a copy that replaces the picture once every caption is on it.
    auto drawn = std::make_unique<TDibGraphic>();
    drawn->Assign(picture);
    try {
      TOwned<TImageCaption> working = Make<TImageCaption>();
      for (int i = 0; i < Captions->Count(); ++i) {
        TImageCaption* caption = Captions->GetItem(i);
        if (!caption->Enabled) continue;
        working->Assign(*caption);
        std::string text;
        // The expanded text goes into the scratch caption only. The list's caption keeps its
        // macros, which the next picture needs to get its own values.
        Item->BuildNewName(caption->CaptionText->GetText(), dynamic_cast<TCatalogContext*>(CatalogContext), options,
                           nullptr, &answers, text, false);
        working->CaptionText->SetText(ExpandOptionMacros(Options, text));
        working->Render(drawn.get());
      }
    } catch (...) {
      if (recorded) DropUndoSteps(step);
      throw;
    }
    picture->Assign(drawn.get());
  }
  EffectApplied(Item);
}

}  // namespace trovisk
