// The main window's two copyright captions edited in the caption dialog.
#include <QCheckBox>
#include <QLineEdit>

#include <memory>

#include "foundation/omPublicText.h"
#include "foundation/ui/QtDialogs.h"
#include "ui/dialogImageCaption.h"
#include "ui/uTrovisk.h"
#include "ui/ufCaption.h"

namespace trovisk {

void TfrmTrovisk::pbCaptionClick() { EditCaption(*Caption1, dfSign); }

void TfrmTrovisk::pbCaption2Click() { EditCaption(*Caption2, dfSign2); }

void TfrmTrovisk::EditCaption(TImageCaption& Caption, QLineEdit* Sign) {
  std::unique_ptr<TdlgImageCaption> dialog(new TdlgImageCaption(this));
  // Until the picture was resized or framed the backup holds an earlier one
  // or none; none gives the built-in sample.
  EnsureBackupPicture();
  dialog->SetSampleImage(BackupItem->GetPicture());
  // The window's caption changes only on OK: the text goes into the dialog's copy.
  dialog->GetCaption()->Assign(Caption);
  dialog->GetCaption()->CaptionText->SetText(Sign->text().toStdString());
  dialog->fraCaption1->cbRelative->hide();
  if (RunCommonDialog(dialog.get()) != QDialog::Accepted) return;
  Caption.Assign(*dialog->GetCaption());
  Sign->setText(QString::fromStdString(Trim(Caption.CaptionText->GetText())));
}

}  // namespace trovisk
