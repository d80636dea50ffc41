// The main window's upload of saved files: the upload dialog comes up over
// the window with changes-only off and hidden and the files in its record,
// OK sends them to pyftpdlib on 127.0.0.1 (all of them, even where the
// server keeps a record that knows them), Cancel gives false, and nothing of
// the dialog is left afterwards. A batch with FTP afterwards shows one upload
// dialog after its last file with every saved file, and says whether it uploaded.
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QMimeData>
#include <QTreeWidget>
#include <QUrl>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include "FtpDialogSupport.h"
#include "WindowFixture.h"
#include "macro/uMacroParser.h"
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

// Where the save is not to be sent no upload dialog comes up: the box
// unticked, a batch running, or no file saved to the size asked for.
TEST_F(FtpDialogTest, ASaveOffersNoUploadUntickedInABatchOrWhenTheSizeIsNotMet) {
  struct Case {
    const char* Name;
    bool Ticked, Batch;
    const char* Picture;
    int KB;
    bool Fits;
  };
  const Case cases[] = {
      {"unticked", false, false, "exif-samples/orientation/landscape_1.jpg", 300, true},
      {"batch running", true, true, "exif-samples/orientation/landscape_1.jpg", 300, true},
      {"size not met", true, false, "exif-samples/large/iphone_hdr_NO.jpg", 5, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::unique_ptr<TfrmTrovisk> w(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
    w->ShowMainWindow();
    QApplication::processEvents();
    w->cbDoResize->setChecked(false);
    w->cbFTPAfter->setChecked(c.Ticked);
    w->BatchRunning = c.Batch;
    w->LoadImageFile(TestData(c.Picture).string());
    w->seSaveSize->setValue(c.KB);
    const std::string saved = (local.path() / (std::string(c.Name) + ".jpg")).string();

    // An upload dialog that does come up is counted and sent away, so the save goes on.
    int offered = 0;
    QTimer watch;
    QObject::connect(&watch, &QTimer::timeout, [&offered] {
      if (auto* d = dynamic_cast<TdlgFTPUpload*>(QApplication::activeModalWidget())) {
        ++offered;
        QTest::mouseClick(d->CancelBtn, Qt::LeftButton);
      }
    });
    watch.start(1);
    dialogs.Calls.clear();
    dialogs.FileNames = {saved};
    QTest::mouseClick(w->Button3, Qt::LeftButton);
    watch.stop();

    EXPECT_EQ(offered, 0);
    ASSERT_FALSE(Shown("message").empty());
    EXPECT_EQ(Shown("message").back(), c.Fits ? "Image is saved to " + saved + " "
                                              : std::string("Image can not be saved to the specified size."));
    EXPECT_TRUE(w->findChildren<TdlgFTPUpload*>().isEmpty());
  }
}

TEST_F(FtpDialogTest, ABatchWithFTPAfterwardsUploadsEverySavedFileOnce) {
  auto server = TFtpServer::Pyftpdlib();
  fs::create_directories(server->Root() / "web");
  std::unique_ptr<TfrmTrovisk> w(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  w->ShowMainWindow();
  QApplication::processEvents();
  ASSERT_TRUE(w->cbFTPAfter->isChecked());
  const fs::path out = local.path() / "out";
  w->dfOutputFolder->setText(QString::fromStdString(out.string()));
  w->dfPrefix->setText("up_");
  w->seSize->setValue(200);
  std::vector<fs::path> sources;
  for (const char* name : {"a.jpg", "b.jpg"}) {
    sources.push_back(local.path() / "src" / name);
    fs::create_directories(sources.back().parent_path());
    fs::copy_file(TestData("exif-samples/orientation/landscape_1.jpg"), sources.back());
  }
  auto data = std::make_unique<QMimeData>();
  data->setUrls({QUrl::fromLocalFile(QString::fromStdString(sources[0].string())),
                 QUrl::fromLocalFile(QString::fromStdString(sources[1].string()))});
  QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
  QApplication::sendEvent(w->lvBatchFiles, &enter);
  QDropEvent dropped(QPointF(5, 5), Qt::CopyAction, data.get(), Qt::LeftButton, {});
  QApplication::sendEvent(w->lvBatchFiles, &dropped);
  ASSERT_EQ(w->BatchFiles.size(), 2u);
  const std::vector<std::string> saved = {(out / "up_a.jpg").string(), (out / "up_b.jpg").string()};

  for (bool send : {false, true}) {
    SCOPED_TRACE(send);
    fs::remove_all(out);
    dialogs.Calls.clear();
    int dialogsShown = 0;
    std::vector<std::string> files;
    bool allSaved = false;
    WhenModal<TdlgFTPUpload>([&](TdlgFTPUpload& d) {
      ++dialogsShown;
      allSaved = fs::exists(saved[0]) && fs::exists(saved[1]);
      for (int i = 0; i < d.UploadRecord->FTPItems->Count(); ++i)
        files.push_back(d.UploadRecord->FTPItems->GetItem(i)->LocalFileName);
      Fill(d, *server, "/web");
      QTest::mouseClick(send ? d.OKBtn : d.CancelBtn, Qt::LeftButton);
    });
    QTest::mouseClick(w->pbApplyBatch, Qt::LeftButton);
    EXPECT_EQ(dialogsShown, 1);
    EXPECT_TRUE(allSaved);
    EXPECT_EQ(files, saved);
    ASSERT_FALSE(Shown("message").empty());
    EXPECT_EQ(Shown("message").back(),
              send ? "Finished processing and uploading the batch." : "Finished processing the batch.");
    for (const std::string& f : saved) {
      const fs::path remote = server->Root() / "web" / fs::path(f).filename();
      EXPECT_EQ(fs::exists(remote), send);
      if (send) {
        EXPECT_EQ(ReadFileBytes(remote), ReadFileBytes(f));
      }
    }
  }
  EXPECT_FALSE(w->BatchRunning);
}

}  // namespace
}  // namespace trovisk
