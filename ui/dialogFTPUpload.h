#pragma once
// The FTP upload dialog: the user picks or edits a connection profile, may
// let the dialog suggest an upload folder by browsing the server, and
// presses OK. The dialog connects, logs in, stores the profile, creates the
// missing remote folders, replaces existing remote files and sends the
// entries of an upload record in binary mode, optionally only those changed
// since the last upload according to the record kept on the server.
//
// Everything runs on the window's thread. While the client waits for the
// server the dialog keeps handling its events, with every control but
// "Abort" disabled. A failed connect, login or upload, and an abort, close
// the connection before anything is shown, so that the next OK starts anew.

#include <QDialog>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "model/uFTP.h"
#include "objectmodel/ModelEngine.h"
#include "platform/FtpClient.h"

class QAction;
class QCheckBox;
class QComboBox;
class QLabel;
class QLineEdit;
class QPlainTextEdit;
class QProgressBar;
class QPushButton;
class QStackedWidget;
class QToolButton;

namespace trovisk {

class TAdvSpinEdit;
class TAlphaShow;

// The profiles file in the data folder.
inline constexpr const char* kFTPProfilesFileName = "zelto.ztiftppro";
// The private message that clicks OK.
inline constexpr int WM_FTP_CLICK_OK = 0x5608;

class TdlgFTPUpload : public QDialog {
public:
  explicit TdlgFTPUpload(QWidget* Owner = nullptr);
  // Saves the profiles (FormDestroy).
  ~TdlgFTPUpload() override;

  // ---- handlers ----
  void FormCreate();
  void FormShow();
  void FormClose();
  void FormDestroy();
  void OKBtnClick();
  void actConnectExecute();
  void actReadCurrentFTPDirExecute();
  void actDeleteProfileExecute();
  void alFTPUpdate();
  void cmbProfilesChange();
  void pbProxyClick();
  void pbBackClick();
  void pbAbortClick();
  void tsProgressShow();
  void tsProgressHide();
  // The client's events and its log's.
  void IdFTP1AfterClientLogin();
  void IdFTP1Disconnected();
  void IdFTP1Status(const std::string& Text);
  void IdFTP1Work(TFtpWorkMode Mode, int64_t Count);
  void IdFTP1WorkBegin(TFtpWorkMode Mode, int64_t CountMax);
  void IdFTP1WorkEnd(TFtpWorkMode Mode);
  void IdLogEvent1Received(const std::string& Text);
  void IdLogEvent1Sent(const std::string& Text);
  // Posts a private message (WM_FTP_CLICK_OK) to the dialog.
  void PostMessage(int Number);

  // ---- internal operations ----
  void FillProfiles();
  TFTPProfile* GetSelectedProfile() const;
  void SelectProfile(const std::string& ProfileGUID);
  // The upload folder as typed, every "\" turned into "/".
  std::string GetTargetFolder() const;
  void SetTargetFolder(const std::string& Folder);
  void HideTabs();
  void Connect();
  void UploadAll();
  void LoadRemoteUploadRecord();
  void PutFile(const std::string& LocalFile, std::string RemoteDir, TFtpTransferType TransferType,
               std::string RemoteName);
  void ChangeRemoteDir(const std::string& Dir);
  bool RemoteDirExists(const std::string& Dir);
  bool ForceRemoteDirs(const std::string& Path);
  // The remote folder of an entry whose name relative to the upload is RelName.
  std::string RemotePath(const std::string& RelName) const;
  // The page shown of the page control.
  void ShowPage(QWidget* Page);
  // Whether a call to the server is under way.
  bool Busy() const { return busy_ > 0; }

  // ---- state ----
  std::string ProfilesFileName;
  TOwned<TFTPProfileModel> ProfileModel;
  TFTPFileModel* UploadRecord = nullptr;  // the caller's; none: nothing to upload
  std::string LocalRoot;
  std::string CurrentRemoteFolder = "./";
  std::vector<std::string> RemoteListing;
  std::string ListedFolder;
  std::vector<std::string> FailedFolders;  // full remote paths whose creation failed
  bool SuggestMode = false;
  bool Transferring = false;
  bool AbortRequested = false;
  int64_t TotalBytes = 0;
  int64_t SkippedBytes = 0;
  TOwned<TFTPFileModel> ServerRecord;

  // ---- components ----
  std::unique_ptr<TFtpClient> IdFTP1;
  TModelEngine ModelEngine1;
  TAlphaShow* AlphaShow1 = nullptr;
  QAction *actConnect = nullptr, *actReadCurrentFTPDir = nullptr, *actDeleteProfile = nullptr;

  // ---- controls (each named as its object name) ----
  QLabel* imgFTP = nullptr;
  QStackedWidget* pcFTP = nullptr;
  QWidget *tsFTP = nullptr, *tsProgress = nullptr, *tsProxy = nullptr;
  QComboBox* cmbProfiles = nullptr;
  QToolButton *pbDeleteProfile = nullptr, *pbReadCurrentFTPDir = nullptr;
  QLineEdit *dfHost = nullptr, *dfUserName = nullptr, *dfPassword = nullptr, *dfTarget = nullptr;
  TAdvSpinEdit* sePort = nullptr;
  QCheckBox *cbSavePassword = nullptr, *cbPassive = nullptr, *cbLogging = nullptr, *cbOnlyChanges = nullptr;
  QPushButton *pbProxy = nullptr, *pbAbort = nullptr, *pbBack = nullptr, *OKBtn = nullptr, *CancelBtn = nullptr;
  QPlainTextEdit* mmStatusInfo = nullptr;
  QLabel *lblUploading = nullptr, *lblFileName = nullptr;
  QProgressBar *ProgressBar1 = nullptr, *aniCopyFiles = nullptr;
  QLineEdit *dfProxyHost = nullptr, *dfProxyUserName = nullptr, *dfProxyPassword = nullptr;
  TAdvSpinEdit* seProxyPort = nullptr;

protected:
  void showEvent(QShowEvent* Event) override;
  void closeEvent(QCloseEvent* Event) override;
  void done(int Result) override;
  void reject() override;

private:
  class TBusyScope;
  void BuildControls();
  // Lets the window system handle pending events now and then while the
  // client waits or sends; an abort asked for meanwhile ends the transfer.
  void KeepResponsive();
  void ReportError(const std::string& Text);
  bool IsCurrentFolder(const std::string& Dir) const;
  // The login folder, which a target without a leading "/" or "." is below.
  std::string base_;
  // The profiles file could not be read when the dialog was made.
  bool profilesUnreadable_ = false;
  int busy_ = 0;
  int64_t lastEvents_ = 0;
};

}  // namespace trovisk
