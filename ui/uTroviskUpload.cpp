// The main window's upload of saved pictures by FTP.
#include <QCheckBox>

#include <memory>

#include "model/uFTP.h"
#include "ui/dialogFTPUpload.h"
#include "ui/uTrovisk.h"

namespace trovisk {

bool TfrmTrovisk::UploadFiles(const std::vector<std::string>& Files) {
  // The record outlives the dialog that points to it.
  TOwned<TFTPFileModel> record = Make<TFTPFileModel>();
  auto dialog = std::make_unique<TdlgFTPUpload>(this);
  dialog->UploadRecord = record.get();
  dialog->cbOnlyChanges->setChecked(false);
  dialog->cbOnlyChanges->setVisible(false);
  for (const std::string& file : Files) record->AddFile(file);
  const bool uploaded = dialog->exec() == QDialog::Accepted;
  repaint();
  dialog.reset();
  return uploaded;
}

}  // namespace trovisk
