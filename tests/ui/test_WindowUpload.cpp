// The main window's upload of saved files: the upload dialog comes up over
// the window with changes-only off and hidden and the files in its record,
// OK sends them to pyftpdlib on 127.0.0.1, Cancel gives false, and nothing of
// the dialog is left afterwards.
#include <QCheckBox>
#include <QPushButton>
#include <QTest>

#include "FtpDialogSupport.h"
#include "model/uFTP.h"
#include "ui/uTrovisk.h"

namespace trovisk {
namespace {

using namespace test;

TEST_F(FtpDialogTest, TheWindowUploadsTheFilesItIsGiven) {
  auto server = TFtpServer::Pyftpdlib();
  const std::vector<std::string> files = LocalFiles({{"sized_a.jpg", 120000}, {"sized_b \xC3\xA4.jpg", 800}});
  std::unique_ptr<TfrmTrovisk> w(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  w->ShowMainWindow();
  QApplication::processEvents();

  bool offAndHidden = false, owned = false;
  std::vector<std::string> recorded;
  WhenModal<TdlgFTPUpload>([&](TdlgFTPUpload& d) {
    offAndHidden = !d.cbOnlyChanges->isVisible() && !d.cbOnlyChanges->isChecked();
    owned = d.parentWidget() == w.get();
    for (int i = 0; i < d.UploadRecord->FTPItems->Count(); ++i)
      recorded.push_back(d.UploadRecord->FTPItems->GetItem(i)->LocalFileName);
    Fill(d, *server, "/web");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  EXPECT_TRUE(w->UploadFiles(files));
  EXPECT_TRUE(offAndHidden);
  EXPECT_TRUE(owned);
  EXPECT_EQ(recorded, files);
  for (const std::string& f : files)
    EXPECT_EQ(ReadFileBytes(server->Root() / "web" / fs::path(f).filename()), ReadFileBytes(f));
  EXPECT_TRUE(w->findChildren<TdlgFTPUpload*>().isEmpty());

  // The profile is offered again next time; Cancel uploads nothing and gives false.
  fs::remove_all(server->Root() / "web");
  QString host;
  WhenModal<TdlgFTPUpload>([&](TdlgFTPUpload& d) {
    host = d.dfHost->text();
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(w->UploadFiles(files));
  EXPECT_EQ(host, "127.0.0.1");
  EXPECT_FALSE(fs::exists(server->Root() / "web"));
  EXPECT_TRUE(w->findChildren<TdlgFTPUpload*>().isEmpty());
}

}  // namespace
}  // namespace trovisk
