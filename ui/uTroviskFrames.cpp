// The main window's frame designs: the five built into the program, then
// the designs of every frame-design file beside the program and in the data
// folder, and the frame list that offers them.

#include <QComboBox>

#include <exception>
#include <filesystem>

#include "foundation/omPublic.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "model/uWallSchedEffect.h"
#include "model/uWallSchedFrameDesign.h"
#include "ui/uTrovisk.h"

namespace trovisk {

namespace {

// A layer of a built-in design: colour and size in percent.
TFramer* Layer(TFrameDesign& Design, TColor Color, double Size) {
  // The new layer is already part of Design when it is returned. Callers use the pointer just to
  // change what differs, such as its shadow, effect or bottom size.
  TFramer* layer = Design.AddFramer();
  layer->FrameColor = Color;
  layer->FrameSize = Size;
  layer->FrameUnit = fuPercent;
  return layer;
}

// The back colour set here on a design's last layer is the one FrameShadowBackColor reads back.
void Shadow(TFramer& Layer, TColor Color, TColor Back) {
  Layer.DropShadow = true;
  Layer.ShadowColor = Color;
  Layer.ShadowBackColor = Back;
  Layer.ShadowSize = 2;
  Layer.ShadowUnit = fuPercent;
}

// The order of these calls fixes the indexes. "No Frame" has to stay at 0, since the shadow colour
// code starts at design 1 and the frame command picks index 1 when nothing is chosen.
TFrameDesign* Design(TFrameDesigns& Designs, const char* Name) {
  TFrameDesign* design = Designs.Add();
  design->FrameName = Name;
  design->FramingStyle = frFit;
  return design;
}

// Every "*.qebfrm" file of Folder, in name order.
void AddFolderFiles(const std::string& Folder, TStringList& Files) {
  // With the error code a missing or unreadable folder counts as no directory instead of throwing,
  // so it simply adds no files.
  std::error_code ec;
  if (Folder.empty() || !std::filesystem::is_directory(Folder, ec)) return;
  FindFiles(Folder, "*.qebfrm", Files, {}, nullptr, {}, -1, false, 0);
}

}  // namespace

void AddBuiltInFrameDesigns(TFrameDesigns& Designs, TColor ShadowBackColor) {
  constexpr TColor marker = ImageColorMarker;
  Design(Designs, "No Frame");
  {
    TFrameDesign* d = Design(Designs, "Frame Model 1");
    Shadow(*Layer(*d, marker, 0.2), 0x808080, ShadowBackColor);
  }
  {
    TFrameDesign* d = Design(Designs, "Frame Model 2");
    Layer(*d, marker, 1.0);
    Layer(*d, 0xFFFFFF, 0.2);
    // A layer of size 0 adds no width of its own and is there to carry a shadow. This design needs
    // two of them, because each layer holds one shadow.
    TFramer* glow = Layer(*d, 0x808080, 0.0);
    Shadow(*glow, marker, marker);
    glow->ShadowDirection = wdCenter;
    Shadow(*Layer(*d, 0x808080, 0.0), 0x808080, ShadowBackColor);
  }
  {
    TFrameDesign* d = Design(Designs, "Frame Model 3");
    TFramer* layer = Layer(*d, 0x808080, 2.0);
    layer->FrameFillStyle = ffsEffect;
    // The prototype's settings are copied first, if there is one. The kind and the value are set
    // after it, so the copy can't overwrite them, and they also hold when no prototype is found.
    if (TEffectObjects* prototypes = EffectPrototypes())
      if (TEffectObject* saturate = prototypes->FindByEffect(efSaturate)) layer->Effect->Assign(*saturate);
    layer->Effect->SetEffect(efSaturate);
    layer->Effect->EffectValue = 0.0;
    layer->TransparantFrame = true;
    layer->UseAccentFramer = true;
    layer->AccentFramer->FrameColor = marker;
    layer->AccentFramer->FrameSize = 0.2;
    layer->AccentFramer->FrameUnit = fuPercent;
  }
  {
    TFrameDesign* d = Design(Designs, "Frame Model 4");
    Layer(*d, 0xC0C0C0, 0.2);
    TFramer* layer = Layer(*d, marker, 1.5);
    layer->FrameSizeBottom = 10.0;
    Shadow(*layer, 0x808080, ShadowBackColor);
  }
}

// Has to run before FillFrameModels, which offers nothing while FrameDesigns is unset.
void TfrmTrovisk::CreateFrameDesigns() {
  FrameDesigns = Make<TFrameDesigns>(std::string("FrameDesigns"));
  const TColor shadowBack =
      static_cast<TColor>(AsIntegerOr(ReadStoreValue(kTroviskSection, "ShadowBackColor", Variant(int32_t{0xE8E8E8})),
                                      0xE8E8E8));
  AddBuiltInFrameDesigns(*FrameDesigns, shadowBack);
  // The program folder may be read-only: designs saved by the user live in
  // the data folder and come after the shipped ones.
  TStringList files;
  AddFolderFiles(GetProgramFolder(), files);
  const std::string data = GetAppDataFolder();
  std::error_code ec;
  // When both folders are the same one, a second pass would list every design twice. If the
  // comparison itself fails it gives false, and the data folder is read after all.
  if (!data.empty() && !std::filesystem::equivalent(data, GetProgramFolder(), ec)) AddFolderFiles(data, files);
  if (static_cast<int>(files.size()) == 0) return;
  std::unique_ptr<TProgress> progress = Dialogs().CreateProgress();
  progress->SetCaption(TranslateText("Loading frame designs..."));
  progress->SetCancelVisible(false);
  progress->ShowProgressBar();
  progress->SetMax(static_cast<int>(files.size()));
  progress->Show();
  for (int i = 0; i < static_cast<int>(files.size()); ++i) {
    const std::string& file = files[static_cast<size_t>(i)];
    progress->SetProgressText(std::filesystem::path(file).filename().string());
    try {
      TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
      model->LoadFromFile(file, true);
      // Moving a design takes it out of the model's list, so item 0 is the next one each time and
      // the loop ends when the list is empty.
      while (model->FrameDesigns->Count() > 0) {
        TFrameDesign* design = model->FrameDesigns->GetItem(0);
        design->MoveToClass(FrameDesigns.get(), true);
      }
    } catch (const std::exception&) {
      // a file that cannot be read is left out
    }
    // Counted for unreadable files too, so the bar reaches its end.
    progress->SetPos(i + 1);
  }
}

// The entries must keep the order of FrameDesigns, because the chosen index is used directly as
// the design's index. The item data are plain pointers, so the list has to be filled again
// whenever designs are replaced.
void TfrmTrovisk::FillFrameModels() {
  cmbFrameModel->clear();
  if (!FrameDesigns) return;
  for (int i = 0; i < FrameDesigns->Count(); ++i)
    cmbFrameModel->addItem(QString::fromStdString(FrameDesigns->GetItem(i)->FrameName),
                           QVariant::fromValue(static_cast<void*>(FrameDesigns->GetItem(i))));
}

// Design 1 speaks for all, as a newly picked colour is written to the last layer of every design
// from 1 on. Without such a layer the stored colour is used.
TColor TfrmTrovisk::FrameShadowBackColor() const {
  if (FrameDesigns && FrameDesigns->Count() > 1) {
    TFrameDesign* design = FrameDesigns->GetItem(1);
    if (design->Framers->Count() > 0) return design->Framers->GetItem(design->Framers->Count() - 1)->ShadowBackColor;
  }
  return static_cast<TColor>(AsIntegerOr(StoredShadowBackColor, 0xE8E8E8));
}

}  // namespace trovisk
