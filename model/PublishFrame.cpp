// The engine's frame: the recipe's design with its two copyright captions,
// which go into a list of the frame's own, never into the shared design.
#include "foundation/omPublicText.h"
#include "model/PublishSteps.h"
#include "model/uCaptions.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedFrameDesign.h"

namespace trovisk {

namespace {

void AddCaption(TImageCaptions& List, const TCaptionValue& Value, bool Portrait) {
  if (!Value.Caption) return;
  auto* copy = static_cast<TImageCaption*>(const_cast<TImageCaption&>(*Value.Caption).CopyToClass(&List, true));
  copy->CaptionText->SetText(Value.Text);
  copy->RelativityWidth = Portrait ? 480 : 640;
  copy->RelativityHeight = Portrait ? 640 : 480;
  copy->RelativeSizes = true;
}

}  // namespace

void FrameForPublishing(TImageItem& Item, const TFrameRecipe& Recipe, TEffectProcessor& Processor) {
  // The design is only read: its layers draw, its captions are copied.
  auto* design = const_cast<TFrameDesign*>(Recipe.Design);
  if (!design) return;
  TOwned<TImageCaptions> captions = Make<TImageCaptions>();
  for (int i = 0; i < design->Captions->Count(); ++i) design->Captions->GetItem(i)->CopyToClass(captions.get(), true);
  if (!Trim(Recipe.Caption1.Text).empty()) {
    const TDibGraphic* picture = Item.GetPicture();
    const bool portrait = picture && picture->GetWidth() < picture->GetHeight();
    AddCaption(*captions, Recipe.Caption1, portrait);
    AddCaption(*captions, Recipe.Caption2, portrait);
  }
  Processor.ApplyFrame(&Item, design, nullptr, captions.get());
}

}  // namespace trovisk
