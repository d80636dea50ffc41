// The FTP upload dialog against real servers on 127.0.0.1: folders made on the
// way in both transfer modes on pyftpdlib and vsftpd, the upload folders the
// targets name, an older file in other letter case replaced, changes-only
// uploads by the server's record, faults that end in a shown error and no
// OK, aborts, bad ports, hosts and logins, the profiles kept (the password
// never in the log nor in the data folder; an unreadable profiles file kept
// aside), and the folder suggestion before an upload.
#include <QComboBox>
#include <QLabel>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QStackedWidget>
#include <QTest>
#include <QTreeWidget>

#include <filesystem>

#include "FtpDialogSupport.h"
#include "model/uFTP.h"
#include "objectmodel/ModelFile.h"
#include "platform/SecretStore.h"
#include "ui/dialogFTPSelectFolder.h"

namespace trovisk {
namespace {

using namespace test;

// All files below Folder, as paths relative to it.
std::vector<std::string> FilesBelow(const fs::path& Folder) {
  // A directory iterator gives entries in no fixed order, so the paths are sorted, and an expected
  // list has to be written in byte order: "A/x.jpg" comes before "a/y.jpg". Folders are skipped,
  // so an empty folder leaves no trace in the result.
  std::vector<std::string> files;
  for (const auto& e : fs::recursive_directory_iterator(Folder))
    if (e.is_regular_file()) files.push_back(fs::relative(e.path(), Folder).generic_string());
  std::sort(files.begin(), files.end());
  return files;
}

// One combination of server and transfer mode. False in the first field means pyftpdlib, false in
// the second means active mode.
struct ModeCase {
  bool Vsftpd;
  bool Passive;
};

// The dialog fixture with a ModeCase added. It is a class of its own because TEST_P needs the
// parameter, while the other tests use FtpDialogTest directly through TEST_F.
class FtpUploadModes : public FtpDialogTest, public ::testing::WithParamInterface<ModeCase> {};

// The record is given no LocalRoot, so the local folder of sub/three.jpg is dropped and the file
// lands in the target folder itself, beside the other two.
TEST_P(FtpUploadModes, ThreeFilesIntoFoldersMadeOnTheWay) {
  auto server = GetParam().Vsftpd ? TFtpServer::Vsftpd() : TFtpServer::Pyftpdlib();
  // The second name holds a blank and a two-byte UTF-8 letter. The dot ends the escape \xA4; a hex
  // digit directly after it would be read as part of the escape.
  const std::vector<std::string> files =
      LocalFiles({{"one.jpg", 300000}, {"x y \xC3\xA4.jpg", 1234}, {"sub/three.jpg", 70000}});
  auto record = Make<TFTPFileModel>();
  for (const std::string& f : files) record->AddFile(f);
  auto d = Dialog();
  d->UploadRecord = record.get();
  Fill(*d, *server, "a/b c/d");
  d->cbPassive->setChecked(GetParam().Passive);
  // With this off, the files go whatever the server may already know about them.
  d->cbOnlyChanges->setChecked(false);
  d->OKBtnClick();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(Shown("message"), std::vector<std::string>{});
  const fs::path landed = server->Root() / "a" / "b c" / "d";
  // Checked before the files are read below, so that a missing folder is reported as such.
  ASSERT_TRUE(fs::is_directory(landed));
  // Listed from the server's root and not from the target folder, so a file dropped in a wrong
  // place on the way would show up too.
  EXPECT_EQ(FilesBelow(server->Root()),
            (std::vector<std::string>{"a/b c/d/one.jpg", "a/b c/d/three.jpg", "a/b c/d/x y \xC3\xA4.jpg"}));
  for (const std::string& f : files) EXPECT_EQ(ReadFileBytes(landed / fs::path(f).filename()), ReadFileBytes(f));
  EXPECT_TRUE(ShownText("askonce", "Finished uploading data."));
  // The closing OK disconnected and said so.
  EXPECT_TRUE(ShownText("askonce", "Disconnected from server 127.0.0.1."));
  EXPECT_FALSE(d->IdFTP1->Connected());
  // The profile was stored with what the connection used, without the password.
  TFTPProfile* p = d->GetSelectedProfile();
  ASSERT_NE(p, nullptr);
  EXPECT_EQ(p->FTPHost, "127.0.0.1");
  EXPECT_EQ(p->FTPPort, server->Port());
  EXPECT_EQ(p->FTPTarget, "a/b c/d");
  EXPECT_EQ(p->FTPPassive, GetParam().Passive);
  EXPECT_EQ(p->GetFTPPassword(), "");
}

// The last argument turns a case into the end of the test's name, {true, false} into vsftpdActive.
// GoogleTest wants these names unique and without blanks or punctuation. The std::string around
// the first choice is needed because two character pointers can't be added.
INSTANTIATE_TEST_SUITE_P(Servers, FtpUploadModes,
                         ::testing::Values(ModeCase{false, true}, ModeCase{false, false}, ModeCase{true, true},
                                           ModeCase{true, false}),
                         [](const auto& info) {
                           return std::string(info.param.Vsftpd ? "vsftpd" : "pyftpdlib") +
                                  (info.param.Passive ? "Passive" : "Active");
                         });

// Each case gets its own record and dialog, but the two servers live through the whole test, so
// folders made by one case are still there for the later ones.
TEST_F(FtpDialogTest, TargetsLandWhereTheyName) {
  auto py = TFtpServer::Pyftpdlib();
  auto vs = TFtpServer::Vsftpd();
  const std::string file = LocalFiles({{"p.jpg", 100}})[0];
  struct Case {
    TFtpServer* Server;
    std::string Target;
    // The same leading slash means different places: "/y" is y below the served folder on
    // pyftpdlib, while on vsftpd an absolute target has to spell out the whole path of the served
    // folder. Backslashes count as separators, so \w\v ends in w/v, and a "." in the middle
    // vanishes, so x/./y ends in x/y.
    fs::path Expected;  // below the served folder
  };
  // pyftpdlib logs in at its root; vsftpd at its anonymous folder, below the whole file system.
  const std::vector<Case> cases{
      {py.get(), "", "p.jpg"},
      {py.get(), "./", "p.jpg"},
      {py.get(), "x", "x/p.jpg"},
      {py.get(), "/y", "y/p.jpg"},
      {py.get(), "\\w\\v", "w/v/p.jpg"},
      {vs.get(), "x", "x/p.jpg"},
      {vs.get(), "./", "p.jpg"},
      {vs.get(), vs->Root().string() + "/abs", "abs/p.jpg"},
      {vs.get(), "x/./y", "x/y/p.jpg"},
  };
  for (const Case& c : cases) {
    auto record = Make<TFTPFileModel>();
    record->AddFile(file);
    auto d = Dialog();
    d->UploadRecord = record.get();
    Fill(*d, *c.Server, c.Target);
    d->cbOnlyChanges->setChecked(false);
    d->OKBtnClick();
    EXPECT_EQ(d->result(), QDialog::Accepted) << c.Target;
    EXPECT_TRUE(fs::exists(c.Server->Root() / c.Expected)) << c.Target;
    // The targets "" and "./" expect the same p.jpg on pyftpdlib. Without this removal the second
    // would pass on the file the first left behind.
    fs::remove_all(c.Server->Root() / c.Expected);
  }
}

// On a file system that tells letter case apart, storing pic.jpg alone would leave PIC.JPG next to
// it. The list of two names shows that the old file went, and other.jpg shows that files with
// different names are left alone.
TEST_F(FtpDialogTest, AnOlderFileInOtherLetterCaseIsReplaced) {
  auto server = TFtpServer::Pyftpdlib();
  WriteFileBytes(server->Root() / "PIC.JPG", "old");
  WriteFileBytes(server->Root() / "other.jpg", "stays");
  auto record = Make<TFTPFileModel>();
  record->AddFile(LocalFiles({{"pic.jpg", 5000}})[0]);
  auto d = Dialog();
  d->UploadRecord = record.get();
  Fill(*d, *server, "/");
  d->OKBtnClick();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(FilesBelow(server->Root()), (std::vector<std::string>{"other.jpg", "pic.jpg"}));
  EXPECT_EQ(ReadFileBytes(server->Root() / "pic.jpg").size(), 5000u);
}

TEST_F(FtpDialogTest, FoldersAreTheirSpellingAndAFailedOneStopsOnlyItself) {
  auto server = TFtpServer::Pyftpdlib({"Anonymous:guest:elradfmwMT"}, "", {"site/locked"});
  LocalFiles({{"g/A/x.jpg", 10}, {"g/a/y.jpg", 20}, {"g/locked/img/z.jpg", 30}, {"g/open/img/w.jpg", 40}});
  const fs::path root = local.path() / "g";
  auto d = Dialog();
  // The root is set in the dialog and, below, in each record. With it the folders under g are kept
  // on the server: g/A/x.jpg arrives as site/A/x.jpg.
  d->LocalRoot = root.string();
  Fill(*d, *server, "site");
  // Uploads the named files through the one dialog and tells whether it closed with OK. Sharing
  // the dialog is the point: what it keeps from one upload must not disturb the next.
  auto upload = [&](const std::vector<std::string>& Names) {
    auto record = Make<TFTPFileModel>();
    record->FTPItems->LocalRoot = root.string();
    for (const std::string& name : Names) record->AddFile((root / name).string());
    d->UploadRecord = record.get();
    // The result of the upload before would otherwise stay, and a failed upload after a good one
    // would still read as Accepted.
    d->setResult(0);
    d->OKBtnClick();
    // The dialog holds a plain pointer, and the record is destroyed when this lambda returns.
    d->UploadRecord = nullptr;
    return d->result() == QDialog::Accepted;
  };
  // Two local folders that differ in letter case stay two remote folders.
  EXPECT_TRUE(upload({"A/x.jpg", "a/y.jpg"}));
  EXPECT_EQ(FilesBelow(server->Root() / "site"), (std::vector<std::string>{"A/x.jpg", "a/y.jpg"}));
  // A folder that cannot be made ends its upload with the error; the same
  // name in another place is made all the same.
  EXPECT_FALSE(upload({"locked/img/z.jpg"}));
  // 550 is the server's reply that the requested action was not taken; the message passes it on.
  EXPECT_TRUE(ShownText("message", "550"));
  EXPECT_TRUE(upload({"open/img/w.jpg"}));
  EXPECT_TRUE(fs::exists(server->Root() / "site" / "open" / "img" / "w.jpg"));
}

TEST_F(FtpDialogTest, OKWithAConnectionOpenUploadsAnew) {
  auto server = TFtpServer::Pyftpdlib();
  auto record = Make<TFTPFileModel>();
  record->AddFile(LocalFiles({{"p.jpg", 100}})[0]);
  auto d = Dialog();
  d->UploadRecord = record.get();
  Fill(*d, *server, "/");
  // Connecting by the action uploads and leaves the connection open.
  d->actConnect->trigger();
  EXPECT_TRUE(d->IdFTP1->Connected());
  EXPECT_EQ(d->actConnect->text(), "&Disconnect");
  ASSERT_TRUE(fs::exists(server->Root() / "p.jpg"));
  // Without this the last check would hold through the first upload alone.
  fs::remove(server->Root() / "p.jpg");
  d->OKBtnClick();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_TRUE(fs::exists(server->Root() / "p.jpg"));
}

// An upload record as a gallery export leaves it: the pictures below a local
// root and the record saved beside them, which adds itself.
TOwned<TFTPFileModel> GalleryRecord(const fs::path& Root, const std::string& Tag) {
  auto record = Make<TFTPFileModel>();
  record->FTPItems->LocalRoot = Root.string();
  record->FTPItems->TemplateTag = Tag;
  // Tag and files go in before the save, because the saved file is uploaded too and the next
  // upload is compared with that copy.
  for (const char* name : {"a.jpg", "b.jpg", "thumbs/a.jpg"}) record->AddFile((Root / name).string());
  record->SaveToFile((Root / kFTPModelFileName).string(), true);
  return record;
}

// Four uploads of one gallery. The first sends everything. The second, with b.jpg grown from 2000
// to 2500 bytes, sends b.jpg but neither a.jpg nor the thumbnail. The third has a new tag, and the
// fourth finds an unreadable record on the server.
TEST_F(FtpDialogTest, ChangesOnlySendsWhatTheServersRecordDoesNotKnow) {
  auto server = TFtpServer::Pyftpdlib();
  LocalFiles({{"gallery/a.jpg", 1000}, {"gallery/b.jpg", 2000}, {"gallery/thumbs/a.jpg", 300}});
  const fs::path root = local.path() / "gallery";
  auto upload = [&](const std::string& Tag) {
    // A new record is built for each upload, so it takes in the local files as they are at that
    // moment, and a new dialog brings nothing along from the upload before.
    auto record = GalleryRecord(root, Tag);
    auto d = Dialog();
    d->UploadRecord = record.get();
    d->LocalRoot = root.string();
    Fill(*d, *server, "site");
    d->cbOnlyChanges->setChecked(true);
    d->OKBtnClick();
    EXPECT_EQ(d->result(), QDialog::Accepted);
  };
  upload("t1");
  const fs::path site = server->Root() / "site";
  // The record's file name stands where it sorts, between b.jpg and thumbs/. A name that sorts
  // elsewhere would need another place in this list.
  EXPECT_EQ(FilesBelow(site), (std::vector<std::string>{"a.jpg", "b.jpg", kFTPModelFileName, "thumbs/a.jpg"}));
  // Marks on the server copies show which files are sent again.
  for (const char* name : {"a.jpg", "b.jpg", "thumbs/a.jpg"}) WriteFileBytes(site / name, "mark");
  WriteFileBytes(root / "b.jpg", std::string(2500, 'b'));
  upload("t1");
  // The marked copies differ from the local files and still stay, since the comparison goes by the
  // record and not by the files lying on the server.
  EXPECT_EQ(ReadFileBytes(site / "a.jpg"), "mark");
  EXPECT_EQ(ReadFileBytes(site / "thumbs/a.jpg"), "mark");
  EXPECT_EQ(ReadFileBytes(site / "b.jpg"), std::string(2500, 'b'));
  // Another template tag: everything goes.
  upload("t2");
  EXPECT_EQ(ReadFileBytes(site / "a.jpg"), ReadFileBytes(root / "a.jpg"));
  EXPECT_EQ(ReadFileBytes(site / "thumbs/a.jpg"), ReadFileBytes(root / "thumbs/a.jpg"));
  // A record on the server that is no model counts as absent: everything goes.
  for (const char* name : {"a.jpg", "b.jpg", "thumbs/a.jpg"}) WriteFileBytes(site / name, "mark");
  // The tag stays t2 for the next upload, so the damaged record is the one reason left for sending
  // a.jpg again.
  WriteFileBytes(site / kFTPModelFileName, "not a model");
  upload("t2");
  EXPECT_EQ(ReadFileBytes(site / "a.jpg"), ReadFileBytes(root / "a.jpg"));
}

// Three ways for a transfer to fail, all of which must leave the dialog open, disconnected and
// ready for another try.
TEST_F(FtpDialogTest, FaultsEndInAShownErrorAndNoOK) {
  struct Case {
    const char* What;
    std::vector<std::string> Users;
    std::string Fault;
    // A part of the message to look for: a reply code where the server answers, the client's own
    // words where it stays silent.
    std::string Expected;
  };
  // The second user lacks "w", pyftpdlib's permission to store files, so the login works and the
  // STOR is refused without a built-in fault.
  const std::vector<Case> cases{
      {"cut mid-STOR", {"Anonymous:guest:elradfmwMT"}, "cut_stor", "426"},
      {"refused STOR", {"Anonymous:guest:elr"}, "", "550"},
      {"silent server", {"Anonymous:guest:elradfmwMT"}, "silent_stor", "did not answer in time"},
  };
  const std::string big = LocalFiles({{"big.jpg", 4 * 1024 * 1024}})[0];
  for (const Case& c : cases) {
    // Messages are collected across the cases. Those of an earlier case could otherwise satisfy
    // the checks of this one.
    dialogs.Calls.clear();
    auto server = TFtpServer::Pyftpdlib(c.Users, c.Fault);
    auto record = Make<TFTPFileModel>();
    record->AddFile(big);
    auto d = Dialog();
    // Keeps the case of the silent server down to a wait of 1.5 seconds. It has to be set before
    // OK, which connects and uploads in one call.
    d->IdFTP1->ReadTimeoutMs = 1500;
    d->UploadRecord = record.get();
    Fill(*d, *server, "/");
    d->OKBtnClick();
    EXPECT_NE(d->result(), QDialog::Accepted) << c.What;
    EXPECT_TRUE(d->isVisible()) << c.What;
    EXPECT_TRUE(ShownText("message", c.Expected)) << c.What;
    EXPECT_FALSE(ShownText("askonce", "Finished uploading data.")) << c.What;
    // Back on the page with the connection fields, where the user can correct them and press OK
    // again.
    EXPECT_EQ(d->pcFTP->currentWidget(), d->tsFTP) << c.What;
    EXPECT_FALSE(d->IdFTP1->Connected()) << c.What;
    EXPECT_TRUE(d->OKBtn->isEnabled()) << c.What;
  }
}

TEST_F(FtpDialogTest, AbortEndsTheUploadAndTheNextOKUploadsAnew) {
  auto server = TFtpServer::Pyftpdlib();
  // The order matters: the big file is still under way when Abort is pressed, and small.jpg comes
  // after it. Its absence later shows that the abort ended the whole upload and not just the
  // current file.
  const std::vector<std::string> files = LocalFiles({{"big.jpg", 20 * 1024 * 1024}, {"small.jpg", 10}});
  auto record = Make<TFTPFileModel>();
  for (const std::string& f : files) record->AddFile(f);
  auto d = Dialog();
  d->UploadRecord = record.get();
  Fill(*d, *server, "/");
  // Abort is pressed as soon as the transfer runs; the rest of the dialog is off meanwhile.
  bool othersOff = false;
  // OKBtnClick returns only when the upload has ended, so the click must come from inside it. A
  // timer of 0 ms fires whenever the event loop runs, which also means that the test depends on
  // the dialog handling events during the transfer.
  QTimer abort;
  QObject::connect(&abort, &QTimer::timeout, [&] {
    if (!d->Transferring) return;
    // Read before the click, because the abort makes these controls usable again.
    othersOff = !d->OKBtn->isEnabled() && !d->CancelBtn->isEnabled() && !d->tsFTP->isEnabled();
    QTest::mouseClick(d->pbAbort, Qt::LeftButton);
    abort.stop();
  });
  abort.start(0);
  d->OKBtnClick();
  // Stops the timer also when no transfer was ever seen. A tick left over would abort the second
  // upload below.
  abort.stop();
  EXPECT_TRUE(othersOff);
  EXPECT_NE(d->result(), QDialog::Accepted);
  EXPECT_TRUE(d->isVisible());
  EXPECT_EQ(d->pcFTP->currentWidget(), d->tsFTP);
  EXPECT_FALSE(ShownText("askonce", "Finished uploading data."));
  // Unlike a fault, an abort is the user's own wish and brings up no error message.
  EXPECT_EQ(Shown("message"), std::vector<std::string>{});
  EXPECT_FALSE(fs::exists(server->Root() / "small.jpg"));
  EXPECT_FALSE(d->IdFTP1->Connected());
  // OK again uploads everything and ends with OK.
  d->OKBtnClick();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  EXPECT_EQ(ReadFileBytes(server->Root() / "big.jpg").size(), 20u * 1024 * 1024);
  EXPECT_TRUE(fs::exists(server->Root() / "small.jpg"));
}

TEST_F(FtpDialogTest, BadPortsHostsAndLoginsSayWhyAndTheDialogStays) {
  auto server = TFtpServer::Pyftpdlib({"ann:right:elradfmw"});
  struct Case {
    std::string Host;
    int Port;
    std::string User, Password, Expected;
  };
  // A DNS label may have at most 63 characters, and .invalid is a reserved ending, so the host of
  // 70 x's can't resolve on any network. Port 70000 needs a port field that accepts more than
  // 65535; one that cut the value down would never lead to this message.
  const std::vector<Case> cases{
      {"127.0.0.1", 70000, "ann", "right", "between 1 and 65535"},
      {std::string(70, 'x') + ".invalid", 21, "ann", "right", "Cannot find the server"},
      {"127.0.0.1", server->Port(), "ann", "wrong", "refused the login"},
      {"", server->Port(), "ann", "right", "No FTP server"},
  };
  for (const Case& c : cases) {
    dialogs.Calls.clear();
    auto d = Dialog();
    d->dfHost->setText(QString::fromStdString(c.Host));
    d->sePort->setValue(c.Port);
    d->dfUserName->setText(QString::fromStdString(c.User));
    d->dfPassword->setText(QString::fromStdString(c.Password));
    d->OKBtnClick();
    EXPECT_NE(d->result(), QDialog::Accepted) << c.Expected;
    EXPECT_TRUE(d->isVisible());
    EXPECT_TRUE(ShownText("message", c.Expected)) << c.Expected;
    // The search is for a part of the text, so the messages of the cases with the password "right"
    // may not contain that word in any sense.
    EXPECT_FALSE(ShownText("message", c.Password)) << c.Expected;
  }
}

TEST_F(FtpDialogTest, ThePasswordNeverReachesTheLogOrTheDataFolder) {
  auto server = TFtpServer::Pyftpdlib({"ann:Sup3r-s3cret:elradfmwMT"});
  const std::string password = "Sup3r-s3cret";
  {
    // The inner block destroys this dialog before the data folder is searched, and the dialog made
    // at the end has to get everything from what was stored.
    auto record = Make<TFTPFileModel>();
    record->AddFile(LocalFiles({{"p.jpg", 100}})[0]);
    auto d = Dialog();
    d->UploadRecord = record.get();
    Fill(*d, *server, "/", "ann", password);
    d->cbSavePassword->setChecked(true);
    d->cbLogging->setChecked(true);
    // The proxy fields bring a second password into the stored profile; the upload to the local
    // server is expected to succeed all the same.
    d->dfProxyHost->setText("proxy.example.org");
    d->dfProxyPassword->setText("proxy-s3cret");
    d->OKBtnClick();
    ASSERT_EQ(d->result(), QDialog::Accepted);
    const std::string log = d->mmStatusInfo->toPlainText().toStdString();
    // The masked PASS line and the reply 230, login accepted, prove that the login was logged.
    // Without them the password would also be absent from an empty log.
    EXPECT_NE(log.find("->> PASS ***"), std::string::npos) << log;
    EXPECT_NE(log.find("<<- 230"), std::string::npos) << log;
    EXPECT_EQ(log.find(password), std::string::npos);
  }
  // The profiles file holds references only; the data folder holds no password at all.
  const std::string profiles = ReadFileBytes(fs::path(DataPath) / kFTPProfilesFileName);
  // The file is in binary form and is turned into text first. The property then reads as a
  // reference beginning with "secret:" in place of the password.
  EXPECT_NE(ObjectBinaryToText(profiles).find("FTPPassword = 'secret:"), std::string::npos);
  for (const auto& e : fs::recursive_directory_iterator(DataPath))
    if (e.is_regular_file()) {
      EXPECT_EQ(ReadFileBytes(e.path()).find(password), std::string::npos) << e.path();
      EXPECT_EQ(ReadFileBytes(e.path()).find("proxy-s3cret"), std::string::npos) << e.path();
    }
  // A new dialog offers the remembered password again.
  auto d = Dialog();
  // The text comes back through the reference in the profile, as the search above found no
  // password in the data folder.
  EXPECT_EQ(d->dfPassword->text().toStdString(), password);
  EXPECT_TRUE(d->cbSavePassword->isChecked());
  EXPECT_EQ(d->dfProxyPassword->text().toStdString(), "proxy-s3cret");
}

TEST_F(FtpDialogTest, ProfilesAreFoundUpdatedAndDeletedWithTheirSecrets) {
  auto server = TFtpServer::Pyftpdlib({"ann:pw:elradfmw", "bob:pw2:elradfmw"});
  {
    // The profiles are written to disk before the dialog is made, since it loads them from there.
    auto model = Make<TFTPProfileModel>();
    for (const char* user : {"ann", "bob"}) {
      TFTPProfile* p = model->Profiles->Add();
      p->FTPHost = "127.0.0.1";
      p->FTPPort = server->Port();
      p->FTPUser = user;
      p->SetFTPPassword(std::string(user) == "ann" ? "pw" : "pw2");
    }
    model->Profiles->GetItem(0)->SetText("m");
    fs::create_directories(DataPath);
    TModelEngine engine;
    // Plain joining of strings: DataPath has to end in a separator, or this file would not be the
    // one the other tests reach through fs::path.
    engine.SaveToFile(model.get(), DataPath + kFTPProfilesFileName);
  }
  auto d = Dialog();
  ASSERT_EQ(d->cmbProfiles->count(), 2);
  EXPECT_EQ(d->dfUserName->text(), "ann");
  EXPECT_EQ(d->dfPassword->text(), "pw");
  EXPECT_TRUE(d->actDeleteProfile->isEnabled());
  // The fields changed to bob's connection: bob's profile takes the new target, not ann's.
  d->dfUserName->setText("bob");
  d->dfPassword->setText("pw2");
  d->dfTarget->setText("for-bob");
  d->OKBtnClick();
  ASSERT_EQ(d->result(), QDialog::Accepted);
  // Still two: a profile is found by host, port and user, and bob's matched, so the upload neither
  // added a third nor overwrote ann's.
  EXPECT_EQ(d->ProfileModel->Profiles->Count(), 2);
  EXPECT_EQ(d->ProfileModel->Profiles->FindProfile("127.0.0.1", server->Port(), "bob")->FTPTarget, "for-bob");
  EXPECT_EQ(d->ProfileModel->Profiles->FindProfile("127.0.0.1", server->Port(), "ann")->FTPTarget, "");
  EXPECT_EQ(d->GetSelectedProfile()->FTPUser, "bob");
  // Deleting bob's profile, after the question, takes its password out of the store.
  const std::string reference = GetPropValue(*d->GetSelectedProfile(), "FTPPassword").AsString();
  // Finding the prefix at position 0 means that the text starts with it. The substr(7) further
  // down relies on this: "secret:" has 7 characters, and what follows is the key in the secret
  // store.
  ASSERT_EQ(reference.rfind("secret:", 0), 0u);
  // Queued beforehand, because the question is asked and answered within the call.
  dialogs.Answers.push_back(mrYes);
  d->actDeleteProfileExecute();
  EXPECT_TRUE(ShownText("message", "Are you sure to delete profile bob@127.0.0.1"));
  EXPECT_EQ(d->cmbProfiles->count(), 1);
  EXPECT_EQ(d->dfUserName->text(), "ann");
  // One profile is left, and the last one can't be deleted.
  EXPECT_FALSE(d->actDeleteProfile->isEnabled());
  EXPECT_EQ(LookupSecret(SecretApplication(), reference.substr(7)), std::nullopt);
}

TEST_F(FtpDialogTest, AnUnreadableProfilesFileIsKeptAside) {
  fs::create_directories(DataPath);
  const fs::path file = fs::path(DataPath) / kFTPProfilesFileName;
  WriteFileBytes(file, "TPF0 not a model at all");
  {
    // Making the dialog is enough to deal with the file. The user sees no message and gets a
    // single default profile, Anonymous on port 21.
    auto d = Dialog();
    ASSERT_EQ(d->cmbProfiles->count(), 1);
    EXPECT_EQ(d->dfUserName->text(), "Anonymous");
    EXPECT_EQ(d->sePort->value(), 21);
    EXPECT_EQ(Shown("message"), std::vector<std::string>{});
  }
  // The old content is kept byte for byte under the added ending, while the file under the usual
  // name is a readable model again.
  EXPECT_EQ(ReadFileBytes(file.string() + ".unreadable"), "TPF0 not a model at all");
  auto model = Make<TFTPProfileModel>();
  TModelEngine engine;
  EXPECT_NO_THROW(engine.LoadFromFile(file.string(), model.get()));
  EXPECT_EQ(model->Profiles->Count(), 1);
}

TEST_F(FtpDialogTest, TheSuggestionPicksTheFolderAndOKUploadsThere) {
  auto server = TFtpServer::Pyftpdlib();
  fs::create_directories(server->Root() / "site" / "2024");
  auto record = Make<TFTPFileModel>();
  record->AddFile(LocalFiles({{"p.jpg", 100}})[0]);
  auto d = Dialog();
  d->UploadRecord = record.get();
  Fill(*d, *server, "");
  int folderDialogs = 0;
  // Registered before the action is triggered, since the folder dialog runs modally inside that
  // call and the test gets no turn until it closes.
  WhenModal<TdlgFTPSelectFolder>([&](TdlgFTPSelectFolder& f) {
    ++folderDialogs;
    QTreeWidgetItem* root = f.tvFTPFolders->topLevelItem(0);
    ASSERT_NE(root, nullptr);
    ASSERT_EQ(root->childCount(), 1);
    f.tvFTPFolders->setCurrentItem(root->child(0));
    f.OKBtnClick();
  });
  ASSERT_TRUE(d->actReadCurrentFTPDir->isEnabled());
  d->actReadCurrentFTPDir->trigger();
  EXPECT_EQ(folderDialogs, 1);
  EXPECT_EQ(d->dfTarget->text(), "/site/");
  // The connection made for reading the folders is closed again, and without the notice that a
  // disconnect after an upload shows.
  EXPECT_FALSE(d->IdFTP1->Connected());
  EXPECT_FALSE(ShownText("askonce", "Disconnected from server"));
  EXPECT_EQ(d->pcFTP->currentWidget(), d->tsFTP);
  d->OKBtnClick();
  EXPECT_EQ(d->result(), QDialog::Accepted);
  // The count is still 1: OK went straight to the chosen folder and did not ask for it again.
  EXPECT_EQ(folderDialogs, 1);
  EXPECT_TRUE(fs::exists(server->Root() / "site" / "p.jpg"));
}

}  // namespace
}  // namespace trovisk
