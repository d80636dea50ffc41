// The main window's upload of saved files: the upload dialog comes up over
// the window with changes-only off and hidden and the files in its record,
// OK sends them to pyftpdlib on 127.0.0.1 (all of them, even where the
// server keeps a record that knows them), Cancel gives false, and nothing of
// the dialog is left afterwards.
#include <QCheckBox>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "FtpDialogSupport.h"
#include "model/uFTP.h"
#include "model/uWallSchedUnit.h"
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

  // A record on the server that knows every file: changes-only would send none.
  {
    fs::create_directories(server->Root() / "web");
    auto known = Make<TFTPFileModel>();
    for (const std::string& f : files) known->AddFile(f);
    known->SaveToFile((server->Root() / "web" / kFTPModelFileName).string(), true);
  }
  bool offAndHidden = false, owned = false, profileKeepsChangesOnly = false;
  std::vector<std::string> recorded;
  WhenModal<TdlgFTPUpload>([&](TdlgFTPUpload& d) {
    offAndHidden = !d.cbOnlyChanges->isVisible() && !d.cbOnlyChanges->isChecked();
    owned = d.parentWidget() == w.get();
    for (int i = 0; i < d.UploadRecord->FTPItems->Count(); ++i)
      recorded.push_back(d.UploadRecord->FTPItems->GetItem(i)->LocalFileName);
    Fill(d, *server, "/web");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
    profileKeepsChangesOnly = d.GetSelectedProfile() && d.GetSelectedProfile()->FTPChanges;
  });
  EXPECT_TRUE(w->UploadFiles(files));
  EXPECT_TRUE(offAndHidden);
  EXPECT_TRUE(owned);
  EXPECT_TRUE(profileKeepsChangesOnly);
  EXPECT_EQ(recorded, files);
  for (const std::string& f : files)
    EXPECT_EQ(ReadFileBytes(server->Root() / "web" / fs::path(f).filename()), ReadFileBytes(f));
  EXPECT_TRUE(w->findChildren<TdlgFTPUpload*>().isEmpty());

  // The profile is offered again next time; Cancel uploads nothing and gives false.
  for (const std::string& f : files) fs::remove(server->Root() / "web" / fs::path(f).filename());
  QString host;
  WhenModal<TdlgFTPUpload>([&](TdlgFTPUpload& d) {
    host = d.dfHost->text();
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
  });
  EXPECT_FALSE(w->UploadFiles(files));
  EXPECT_EQ(host, "127.0.0.1");
  for (const std::string& f : files) EXPECT_FALSE(fs::exists(server->Root() / "web" / fs::path(f).filename()));
  EXPECT_TRUE(w->findChildren<TdlgFTPUpload*>().isEmpty());
}

TEST_F(FtpDialogTest, ASaveWithFTPAfterwardsUploadsTheSavedFile) {
  struct ModelUnit {
    ModelUnit() { InitModelUnit(); }
    ~ModelUnit() { DoneModelUnit(); }
  } model;
  auto server = TFtpServer::Pyftpdlib();
  fs::create_directories(server->Root() / "web");
  std::unique_ptr<TfrmTrovisk> w(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  w->ShowMainWindow();
  QApplication::processEvents();
  ASSERT_TRUE(w->cbFTPAfter->isChecked());
  w->LoadImageFile(TestData("exif-samples/orientation/landscape_1.jpg").string());
  w->seSize->setValue(300);
  QTest::mouseClick(w->Button4, Qt::LeftButton);
  const std::string saved = (local.path() / "web.jpg").string();

  // Cancelled: saved without the upload, the message ending in a blank.
  std::vector<std::string> files;
  WhenModal<TdlgFTPUpload>([&](TdlgFTPUpload& d) {
    for (int i = 0; i < d.UploadRecord->FTPItems->Count(); ++i)
      files.push_back(d.UploadRecord->FTPItems->GetItem(i)->LocalFileName);
    QTest::mouseClick(d.CancelBtn, Qt::LeftButton);
  });
  dialogs.FileNames = {saved};
  QTest::mouseClick(w->Button3, Qt::LeftButton);
  EXPECT_EQ(files, std::vector<std::string>{saved});
  ASSERT_FALSE(Shown("message").empty());
  EXPECT_EQ(Shown("message").back(), "Image is saved to " + saved + " ");
  EXPECT_FALSE(fs::exists(server->Root() / "web" / "web.jpg"));

  // OK: the file on the server, and the message says so.
  WhenModal<TdlgFTPUpload>([&](TdlgFTPUpload& d) {
    Fill(d, *server, "/web");
    QTest::mouseClick(d.OKBtn, Qt::LeftButton);
  });
  dialogs.FileNames = {saved};
  QTest::mouseClick(w->Button3, Qt::LeftButton);
  EXPECT_EQ(Shown("message").back(), "Image is saved to " + saved + " and uploaded");
  EXPECT_EQ(ReadFileBytes(server->Root() / "web" / "web.jpg"), ReadFileBytes(saved));
}

}  // namespace
}  // namespace trovisk
