// The main window's work on one picture: resize (with sharpening), frame
// with the chosen design and the two copyright captions, save as a JPEG of at
// most the save size (and upload it when asked), undo, the shadow colour of
// the designs and the export of a design to a file.
#include <QApplication>
#include <QButtonGroup>
#include <QCheckBox>
#include <QComboBox>
#include <QLineEdit>

#include <filesystem>
#include <system_error>

#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicFiles.h"
#include "foundation/omPublicText.h"
#include "foundation/ui/StdControls.h"
#include "foundation/uMyGnuGetText.h"
#include "metadata/TargetSizeSave.h"
#include "model/PublishSteps.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedSettings.h"
#include "platform/Dialogs.h"
#include "platform/ScreenCursor.h"
#include "ui/EnImgScr.h"
#include "ui/uTrovisk.h"

namespace trovisk {

namespace {

void Inform(const std::string& Text) { ShowMessageBox(Variant(TranslateText(Text)), {mbOK}, mtInformation); }

// What stands in for a file that could not be read (its placeholder) is no picture to work on.
bool HasPicture(const TImageItem& Item) {
  return Item.GetPicture() && !Item.GetPicture()->IsEmpty() && !Item.PictureIsStandIn();
}

// To's picture becomes From's, sharing its pixels: the window keeps one
// copy of the picture as loaded (every step that writes into a picture
// takes pixels of its own first).
void CopyPicture(const TImageItem& From, TImageItem& To) {
  if (!To.GetPicture()) To.SetPicture(std::make_unique<TDibGraphic>());
  if (From.GetPicture()) To.GetPicture()->ShareImage(*From.GetPicture());
  else To.GetPicture()->Assign(nullptr);
}

}  // namespace

std::string TfrmTrovisk::WrittenName(const std::string& FileName) { return TargetSizeFileName(FileName); }

bool TfrmTrovisk::IsResizeDone() const { return !cbDoResize->isChecked() || Resized; }

bool TfrmTrovisk::PictureMissing() {
  if (HasPicture(*CurrentItem)) return false;
  Inform("Please load a picture first.");
  // A batch run goes on with its next file; a pick here would be saved under this one's name.
  if (!BatchRunning) actLoad->trigger();
  return true;
}

TPublishRecipe TfrmTrovisk::ReadRecipe() const {
  TPublishRecipe recipe;
  recipe.Resize.Enabled = cbDoResize->isChecked();
  recipe.Resize.Pixels = seSize->value();
  switch (ResizeMethodIndex()) {
    case 1: recipe.Resize.Method = TResizeMethod::Lanczos3; break;
    case 2: recipe.Resize.Method = TResizeMethod::BSpline; break;
    default: recipe.Resize.Method = TResizeMethod::Smart; break;
  }
  recipe.Resize.Sharpen = cbSharpen->isChecked();
  recipe.Resize.SharpenLevel = seSharpenLevel->value();
  const int index = cmbFrameModel->currentIndex();
  if (FrameDesigns && index >= 0 && index < FrameDesigns->Count()) recipe.Frame.Design = FrameDesigns->GetItem(index);
  // The window's captions as they are: nothing changes them while a recipe is in use.
  recipe.Frame.Caption1 = {std::shared_ptr<const TImageCaption>(std::shared_ptr<void>(), Caption1.get()),
                           dfSign->text().toStdString()};
  recipe.Frame.Caption2 = {std::shared_ptr<const TImageCaption>(std::shared_ptr<void>(), Caption2.get()),
                           dfSign2->text().toStdString()};
  recipe.Save.TargetKB = static_cast<uint32_t>(seSaveSize->value());
  recipe.Save.KeepMetadata = cbKeepMeta->isChecked();
  recipe.Upload.Upload = cbFTPAfter->isChecked();
  return recipe;
}

void TfrmTrovisk::EnsureBackupPicture() {
  if (!backupPending_) return;
  backupPending_ = false;
  // The picture as loaded of the picture a batch left in the view.
  BackupItem->SetFileName(CurrentItem->GetFileName());
  LoadForPublishing(*BackupItem);
}

void TfrmTrovisk::actResizeExecute() {
  if (!cbDoResize->isChecked()) return;
  if (EffectProcessor->CanUndo()) EffectProcessor->Undo(CurrentItem.get(), -1);
  if (PictureMissing()) return;
  const TPublishRecipe recipe = ReadRecipe();
  // Every resize starts from the picture as loaded.
  if (Resized) {
    EnsureBackupPicture();
    CopyPicture(*BackupItem, *CurrentItem);
  } else {
    CopyPicture(*CurrentItem, *BackupItem);
  }
  TCursorScope busy(crHourGlass);
  ResizeForPublishing(*CurrentItem, recipe.Resize, *EffectProcessor);
  Resized = true;
  Framed = false;
  ShowImage();
}

void TfrmTrovisk::actFrameExecute() {
  if (PictureMissing()) return;
  if (Framed) {
    if (cbDoResize->isChecked()) {
      Inform("The picture is already framed. You can click the resize button again to remove the existing frame.");
      return;
    }
    EnsureBackupPicture();
    CopyPicture(*BackupItem, *CurrentItem);
  }
  if (!Resized && !Framed) CopyPicture(*CurrentItem, *BackupItem);
  if (!IsResizeDone()) {
    Inform("Please resize the picture first.");
    return;
  }
  if (cmbFrameModel->currentIndex() < 0) cmbFrameModel->setCurrentIndex(1);
  const TPublishRecipe recipe = ReadRecipe();
  if (!recipe.Frame.Design) return;
  TCursorScope busy(crHourGlass);
  FrameForPublishing(*CurrentItem, recipe.Frame, *EffectProcessor);
  Framed = true;
  ShowImage();
}

void TfrmTrovisk::actSaveExecute() {
  if (PictureMissing()) return;
  if (!IsResizeDone() &&
      AskMessageBox(Variant(TranslateText("This picture is not resized yet. Are you sure you want to continue saving?")),
                    {mbYes, mbNo}, mtConfirmation) != mrYes)
    return;
  TFileDialogRequest request;
  request.Filter = "JPG Files (*.jpg)|*.jpg;*.JPG|All Files (*.*)|*";
  request.DefaultExt = ".jpg";
  request.OverwritePrompt = true;
  const std::filesystem::path source(CurrentItem->GetFileName());
  request.InitialDir = source.parent_path().string();
  request.FileName = (source.parent_path() /
                      (Trim(dfPrefix->text().toStdString()) + source.stem().string() + ".jpg"))
                         .string();
  {
    TCursorScope choosing(crDefault);
    if (!Dialogs().SaveFileDialog(request) || request.FileName.empty()) return;
  }
  // The name written differs from the chosen one for other kinds: a file of
  // that name is not replaced unasked.
  const std::string written = WrittenName(request.FileName);
  std::error_code ec;
  if (written != request.FileName && std::filesystem::exists(written, ec) &&
      AskMessageBox(Variant(written + " " + TranslateText("already exists. Do you want to replace it?")), {mbYes, mbNo},
                    mtConfirmation) != mrYes)
    return;
  ImageScrollBox1->ScrollChanged(false);
  QApplication::processEvents();
  std::string saved;
  SaveToTargetSize(request.FileName, saved);
  if (saved.empty()) {
    Inform("Image can not be saved to the specified size.");
    return;
  }
  std::string uploaded;
  if (cbFTPAfter->isChecked() && !BatchRunning && UploadFiles({saved})) uploaded = TranslateText("and uploaded");
  EffectProcessor->ClearUndo();
  ShowMessageBox(Variant(TranslateText("Image is saved to ") + saved + " " + uploaded), {mbOK}, mtInformation);
}

void TfrmTrovisk::SaveToTargetSize(const std::string& FileName, std::string& SavedName) {
  SavedName.clear();
  TSaveRecipe recipe = ReadRecipe().Save;
  recipe.OutputName = FileName;
  TCursorScope busy(crHourGlass);
  const TSaveOutcome saved = SaveForPublishing(*CurrentItem, recipe, FileName, turnedUpright_);
  if (saved.Fits) SavedName = saved.FileWritten;
}

void TfrmTrovisk::actUndoExecute() {
  if (!EffectProcessor->CanUndo()) return;
  TCursorScope busy(crHourGlass);
  EffectProcessor->Undo(CurrentItem.get(), -1);
  ShowImage();
}

void TfrmTrovisk::Button4Click() { actResize->trigger(); }

void TfrmTrovisk::pbFrameClick() { actFrame->trigger(); }

void TfrmTrovisk::Button3Click() { actSave->trigger(); }

void TfrmTrovisk::cbDoResizeClick() { pnlResize->setVisible(cbDoResize->isChecked()); }

void TfrmTrovisk::cbSharpenClick() { seSharpenLevel->setEnabled(cbSharpen->isChecked()); }

void TfrmTrovisk::pbShadowBackColorClick() {
  if (!FrameDesigns || FrameDesigns->Count() < 2) return;
  int32_t color = FrameShadowBackColor();
  if (!Dialogs().ColorDialog(color)) return;
  // Every design but "No Frame".
  for (int i = 1; i < FrameDesigns->Count(); ++i) {
    TFramers* layers = FrameDesigns->GetItem(i)->Framers.get();
    if (layers->Count() > 0) layers->GetItem(layers->Count() - 1)->ShadowBackColor = static_cast<TColor>(color);
  }
}

void TfrmTrovisk::pbExportThisFrameClick() {
  if (cmbFrameModel->currentIndex() < 0) cmbFrameModel->setCurrentIndex(1);
  const int index = cmbFrameModel->currentIndex();
  if (!FrameDesigns || index < 0 || index >= FrameDesigns->Count()) return;
  TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
  TFrameDesign* design = FrameDesigns->GetItem(index);
  design->CopyToClass(model->FrameDesigns.get(), true);
  TFileDialogRequest request;
  request.Filter = "Frame Design Files (*.qebfrm)|*.qebfrm";
  request.DefaultExt = ".qebfrm";
  request.OverwritePrompt = true;
  // The program's folder may be read-only; the start reads designs from the data folder as well.
  request.InitialDir = GetAppDataFolder();
  request.FileName = SanitizeFileName(design->FrameName) + ".qebfrm";
  if (!Dialogs().SaveFileDialog(request) || request.FileName.empty()) return;
  model->SaveToFile(request.FileName, true);
}

}  // namespace trovisk
