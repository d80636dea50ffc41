// trovisk_ftp_upload client|active|dialog HOST PORT USER PASSWORD FOLDER FILE...
// Sends the files in one connection into FOLDER (made when missing), so the
// FTP script can time it beside curl and python's ftplib. "client" is the
// FTP client alone (CWD, then STOR of each file), in passive mode ("active":
// PORT); "dialog" is the upload
// dialog's whole road (the window under the offscreen platform): login,
// profile, folder made on the way, the folder's listing, one STOR a file.
// The settings and data folders are the environment's (the script gives a
// folder of its own). The dialog's OK alone, from the click to the closed
// connection, is timed to standard error.

#include <QApplication>
#include <QCheckBox>
#include <QLineEdit>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <exception>
#include <string>
#include <vector>

#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "foundation/ui/StdControls.h"
#include "model/uFTP.h"
#include "platform/FtpClient.h"
#include "ui/dialogFTPUpload.h"

using namespace trovisk;

namespace {

int ClientUpload(bool Passive, const std::string& Host, int Port, const std::string& User,
                 const std::string& Password, const std::string& Folder, const std::vector<std::string>& Files) {
  TFtpClient client;
  client.Passive = Passive;
  client.Host = Host;
  client.Port = Port;
  client.Username = User;
  client.Password = Password;
  client.Connect();
  try {
    client.ChangeDir(Folder);
  } catch (const EFtpError&) {
    client.MakeDir(Folder);
    client.ChangeDir(Folder);
  }
  client.SetTransferType(fttBinary);
  for (const std::string& file : Files) {
    const size_t slash = file.find_last_of('/');
    client.Put(file, slash == std::string::npos ? file : file.substr(slash + 1));
  }
  client.Quit();
  return 0;
}

int DialogUpload(int argc, char** argv, const std::string& Host, int Port, const std::string& User,
                 const std::string& Password, const std::string& Folder, const std::vector<std::string>& Files) {
  setenv("QT_QPA_PLATFORM", "offscreen", 0);
  QApplication app(argc, argv);
  InitOmPublicUnit();
  StartPublicUnit();
  int rc = 1;
  {
    auto record = Make<TFTPFileModel>();
    for (const std::string& file : Files) record->AddFile(file);
    TdlgFTPUpload dialog;
    dialog.UploadRecord = record.get();
    dialog.dfHost->setText(QString::fromStdString(Host));
    dialog.sePort->setValue(Port);
    dialog.dfUserName->setText(QString::fromStdString(User));
    dialog.dfPassword->setText(QString::fromStdString(Password));
    dialog.dfTarget->setText(QString::fromStdString(Folder));
    dialog.cbOnlyChanges->setChecked(false);
    const auto t0 = std::chrono::steady_clock::now();
    dialog.OKBtnClick();
    const double ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
    std::fprintf(stderr, "upload %.1f ms\n", ms);
    rc = dialog.result() == QDialog::Accepted ? 0 : 1;
  }
  EndPublicUnit();
  return rc;
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 8) {
    std::fprintf(stderr, "usage: %s client|active|dialog HOST PORT USER PASSWORD FOLDER FILE...\n", argv[0]);
    return 2;
  }
  const std::string mode = argv[1], host = argv[2], user = argv[4], password = argv[5], folder = argv[6];
  const int port = std::atoi(argv[3]);
  const std::vector<std::string> files(argv + 7, argv + argc);
  try {
    if (mode == "dialog") return DialogUpload(argc, argv, host, port, user, password, folder, files);
    return ClientUpload(mode != "active", host, port, user, password, folder, files);
  } catch (const std::exception& e) {
    std::fprintf(stderr, "%s\n", e.what());
    return 1;
  }
}
