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

// To's picture becomes a copy of From's.
void CopyPicture(const TImageItem& From, TImageItem& To) {
  if (!To.GetPicture()) To.SetPicture(std::make_unique<TDibGraphic>());
  if (From.GetPicture()) To.GetPicture()->Assign(From.GetPicture());
  else To.GetPicture()->Assign(nullptr);
}

// The processor's undo switched off for one step, back as it was also after a failure.
class TUndoOff {
public:
  explicit TUndoOff(TEffectProcessor& Processor) : processor_(Processor), saved_(Processor.UndoEnabled) {
    processor_.UndoEnabled = false;
  }
  ~TUndoOff() { processor_.UndoEnabled = saved_; }
  TUndoOff(const TUndoOff&) = delete;
  TUndoOff& operator=(const TUndoOff&) = delete;

private:
  TEffectProcessor& processor_;
  bool saved_;
};

// The caption copies a framing puts into a design leave it again however the framing ends.
class TCaptionCopies {
public:
  explicit TCaptionCopies(TImageCaptions& Captions) : captions_(Captions) {}
  ~TCaptionCopies() {
    for (TImageCaption* copy : copies_)
      for (int i = 0; i < captions_.Count(); ++i)
        if (captions_.GetItem(i) == copy) {
          copy->Free();
          break;
        }
  }
  TCaptionCopies(const TCaptionCopies&) = delete;
  TCaptionCopies& operator=(const TCaptionCopies&) = delete;

  void Add(TImageCaption& Caption, const std::string& Text, bool Portrait) {
    auto* copy = static_cast<TImageCaption*>(Caption.CopyToClass(&captions_, true));
    copies_.push_back(copy);
    copy->CaptionText->SetText(Text);
    copy->RelativityWidth = Portrait ? 480 : 640;
    copy->RelativityHeight = Portrait ? 640 : 480;
    copy->RelativeSizes = true;
  }

private:
  TImageCaptions& captions_;
  std::vector<TImageCaption*> copies_;
};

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

void TfrmTrovisk::actResizeExecute() {
  if (!cbDoResize->isChecked()) return;
  if (EffectProcessor->CanUndo()) EffectProcessor->Undo(CurrentItem.get(), -1);
  if (PictureMissing()) return;
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->Width = settings->Height = seSize->value();
  settings->Proportional = true;
  switch (ResizeMethodIndex()) {
    case 1:
      settings->Interpolated = true;
      settings->Filter = ifLanczos3;
      break;
    case 2:
      settings->Interpolated = true;
      settings->Filter = ifBSpline;
      break;
    default:
      break;
  }
  // Every resize starts from the picture as loaded.
  if (Resized) CopyPicture(*BackupItem, *CurrentItem);
  else CopyPicture(*CurrentItem, *BackupItem);
  TCursorScope busy(crHourGlass);
  EffectProcessor->Resize(CurrentItem.get(), settings.get());
  if (cbSharpen->isChecked()) {
    TUndoOff undoOff(*EffectProcessor);
    EffectProcessor->Sharpen(CurrentItem.get(), static_cast<uint8_t>(seSharpenLevel->value()));
  }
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
    CopyPicture(*BackupItem, *CurrentItem);
  }
  if (!Resized && !Framed) CopyPicture(*CurrentItem, *BackupItem);
  if (!IsResizeDone()) {
    Inform("Please resize the picture first.");
    return;
  }
  if (cmbFrameModel->currentIndex() < 0) cmbFrameModel->setCurrentIndex(1);
  const int index = cmbFrameModel->currentIndex();
  if (!FrameDesigns || index < 0 || index >= FrameDesigns->Count()) return;
  TFrameDesign* design = FrameDesigns->GetItem(index);
  TCursorScope busy(crHourGlass);
  {
    TCaptionCopies copies(*design->Captions);
    const std::string sign = Trim(dfSign->text().toStdString());
    if (!sign.empty()) {
      const TDibGraphic* picture = CurrentItem->GetPicture();
      const bool portrait = picture->GetWidth() < picture->GetHeight();
      copies.Add(*Caption1, dfSign->text().toStdString(), portrait);
      copies.Add(*Caption2, dfSign2->text().toStdString(), portrait);
    }
    EffectProcessor->ApplyFrame(CurrentItem.get(), design, nullptr);
  }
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
  const std::string target = WrittenName(FileName);
  const uint32_t limit = static_cast<uint32_t>(seSaveSize->value()) * 1024u;
  const bool keep = cbKeepMeta->isChecked();
  TCursorScope busy(crHourGlass);
  const TDibGraphic& picture = *CurrentItem->GetPicture();
  // A picture that cannot reach the size is not written: a file of that name stays as it was.
  if (!CurrentItem->SaveGraphicToFile(*CurrentItem->GetPicture(), CurrentItem->GetFileName(), target, keep, keep, -1,
                                      limit, 3, true, tcLZW))
    return;
  // The metadata kept say how the source stands; the picture turned upright at loading stands upright.
  if (keep && turnedUpright_) {
    TImageItem saved;
    saved.SetFileName(target);
    saved.WriteUprightCode(picture.GetWidth(), picture.GetHeight());
  }
  std::error_code ec;
  const auto size = std::filesystem::file_size(target, ec);
  if (!ec && size <= limit) SavedName = target;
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
