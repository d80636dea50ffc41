/*
 * Uploads the files of UploadRecord to an FTP server, with the connection settings kept as
 * profiles. OK calls Connect, and the client's login event stores the profile and then runs
 * UploadAll, so the whole upload happens inside the Connect call; in SuggestMode the same event
 * opens the folder picker instead. UploadAll works out a remote folder for each entry and passes
 * it to PutFile. CurrentRemoteFolder mirrors the server's current folder and has to follow each
 * lasting change of it. AbortRequested is set by the Abort button and acted on from the client's
 * events and between files. UploadRecord has to be set before OK.
 */
#include "ui/dialogFTPUpload.h"

#include <QAction>
#include <QApplication>
#include <QCheckBox>
#include <QCloseEvent>
#include <QComboBox>
#include <QFormLayout>
#include <QGroupBox>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QStackedWidget>
#include <QStyle>
#include <QTimer>
#include <QToolButton>
#include <QVBoxLayout>

#include <algorithm>
#include <chrono>
#include <filesystem>

#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicText.h"
#include "foundation/uFileOperation.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "foundation/ui/StdControls.h"
#include "foundation/ui/TranslateForm.h"
#include "foundation/ui/uAlphaShow.h"
#include "objectmodel/ModelFile.h"
#include "platform/ScreenCursor.h"
#include "ui/dialogFTPSelectFolder.h"

namespace trovisk {

namespace fs = std::filesystem;

namespace {

// Waits for a server and its replies: the connect and read time-outs that
// keep a silent server from holding the dialog for ever.
constexpr int kConnectTimeoutMs = 30000;
constexpr int kReadTimeoutMs = 60000;
// How often pending events are handled while the client is busy.
constexpr int64_t kEventSliceMs = 40;

std::string Tr(const char* Text) { return TranslateText(Text); }
QString Q(const std::string& Text) { return QString::fromStdString(Text); }
std::string S(const QString& Text) { return Text.toStdString(); }

// Pattern with each "%s" replaced by the next of Values.
std::string FormatS(std::string Pattern, const std::vector<std::string>& Values) {
  // The search goes on behind the inserted value, so a "%s" inside a value stays: "%s to %s" with
  // "a%s" and "b" gives "a%s to b". Surplus values are ignored, and surplus marks stay in the
  // text.
  size_t at = 0;
  for (const std::string& v : Values) {
    at = Pattern.find("%s", at);
    if (at == std::string::npos) break;
    Pattern.replace(at, 2, v);
    at += v.size();
  }
  return Pattern;
}

std::string ByteSize(int64_t Bytes) {
  std::string text;
  FormatByteSize(0, true, text, Bytes);
  return text;
}

std::string Slashes(std::string Text) {
  for (char& c : Text)
    if (c == '\\') c = '/';
  return Text;
}

// "//" reduced until none is left.
std::string SingleSlashes(std::string Text) {
  // The search resumes at the same place after each erase, so longer runs shrink too: "a///b"
  // becomes "a//b", then "a/b".
  for (size_t at = Text.find("//"); at != std::string::npos; at = Text.find("//", at)) Text.erase(at, 1);
  return Text;
}

// A folder as the dialog keeps it: "/" separators, a trailing one, no "//".
std::string NormalFolder(const std::string& Folder) {
  // Folders are compared as strings, so both sides need this one spelling: "pub\in" becomes
  // "pub/in/", and an empty name becomes "/".
  std::string f = Slashes(Folder);
  if (f.empty() || f.back() != '/') f += '/';
  return SingleSlashes(f);
}

// The part of a name up to and including its last separator.
std::string FolderPart(const std::string& Name) {
  // A colon counts as a separator as well, so "C:a.jpg" gives "C:"; a name without any separator
  // gives an empty folder.
  const size_t at = Name.find_last_of("/\\:");
  return at == std::string::npos ? std::string() : Name.substr(0, at + 1);
}

std::string NameOnly(const std::string& Name) {
  const size_t at = Name.find_last_of("/\\");
  return at == std::string::npos ? Name : Name.substr(at + 1);
}

std::vector<std::string> SplitSlashes(const std::string& Text) {
  // Empty parts are kept: "/a/b/" gives "", "a", "b", "". ForceRemoteDirs reads the leading one as
  // the root and drops the last.
  std::vector<std::string> parts;
  size_t start = 0;
  for (;;) {
    const size_t at = Text.find('/', start);
    parts.push_back(Text.substr(start, at == std::string::npos ? std::string::npos : at - start));
    if (at == std::string::npos) return parts;
    start = at + 1;
  }
}

int64_t NowMs() {
  // The steady clock does not jump when the system time is set, so the event slices measured with
  // it stay even.
  return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now().time_since_epoch())
      .count();
}

template <class T>
T* Named(T* Widget, const char* Name) {
  Widget->setObjectName(Name);
  return Widget;
}

}  // namespace

// While the client works: every control but Abort is disabled and the
// dialog cannot be closed.
class TdlgFTPUpload::TBusyScope {
public:
  explicit TBusyScope(TdlgFTPUpload& Dialog) : d_(Dialog) {
    // Scopes nest: actConnectExecute holds one while the login event makes UploadAll open another.
    // Only the outermost switches the controls, and its destructor does so on an exception as
    // well.
    if (d_.busy_++ == 0) Enable(false);
  }
  ~TBusyScope() {
    if (--d_.busy_ == 0) Enable(true);
  }

private:
  void Enable(bool On) {
    // Whole pages are switched with all they hold. The progress page is left out, which keeps its
    // Abort button working.
    for (QWidget* w : {d_.tsFTP, d_.tsProxy, static_cast<QWidget*>(d_.OKBtn), static_cast<QWidget*>(d_.CancelBtn)})
      w->setEnabled(On);
  }
  TdlgFTPUpload& d_;
};

TdlgFTPUpload::TdlgFTPUpload(QWidget* Owner) : QDialog(Owner), IdFTP1(std::make_unique<TFtpClient>()) {
  setObjectName("dlgFTPUpload");
  setWindowTitle("Upload files");
  setProperty("HelpKeyword", "Uploading with FTP");
  setModal(true);
  ModelEngine1.UseCompression = false;
  IdFTP1->ConnectTimeoutMs = kConnectTimeoutMs;
  IdFTP1->ReadTimeoutMs = kReadTimeoutMs;
  IdFTP1->SendBufferSize = 65536;
  IdFTP1->OnAfterClientLogin = [this] { IdFTP1AfterClientLogin(); };
  IdFTP1->OnConnected = [] {};
  IdFTP1->OnDisconnected = [this] { IdFTP1Disconnected(); };
  IdFTP1->OnStatus = [this](const std::string& t) { IdFTP1Status(t); };
  IdFTP1->OnWork = [this](TFtpWorkMode m, int64_t n) { IdFTP1Work(m, n); };
  IdFTP1->OnWorkBegin = [this](TFtpWorkMode m, int64_t n) { IdFTP1WorkBegin(m, n); };
  IdFTP1->OnWorkEnd = [this](TFtpWorkMode m) { IdFTP1WorkEnd(m); };
  IdFTP1->OnReceived = [this](const std::string& t) { IdLogEvent1Received(t); };
  IdFTP1->OnSent = [this](const std::string& t) { IdLogEvent1Sent(t); };
  // Lets the dialog repaint and take an Abort click while the client waits for the server.
  IdFTP1->OnIdle = [this] { KeepResponsive(); };
  BuildControls();
  AlphaShow1 = new TAlphaShow(this);
  AlphaShow1->SetSpeedSetting(asFast);
  AlphaShow1->AlphaFrom = 0;
  AlphaShow1->AlphaTo = 255;
  // Runs once the controls exist, and before FormCreate puts profile captions and stored values
  // into them.
  TranslateForm(this);
  FormCreate();
}

TdlgFTPUpload::~TdlgFTPUpload() {
  FormDestroy();
  // A disconnect raised while the client is being destroyed would otherwise call back into a
  // dialog that is being taken down.
  IdFTP1->OnDisconnected = nullptr;
  IdFTP1->OnIdle = nullptr;
}

void TdlgFTPUpload::BuildControls() {
  auto* outer = new QVBoxLayout(this);
  auto* body = new QHBoxLayout;
  outer->addLayout(body, 1);
  imgFTP = Named(new QLabel(this), "imgFTP");
  imgFTP->setPixmap(style()->standardIcon(QStyle::SP_DriveNetIcon).pixmap(64, 64));
  imgFTP->setAlignment(Qt::AlignTop | Qt::AlignHCenter);
  body->addWidget(imgFTP);
  pcFTP = Named(new QStackedWidget(this), "pcFTP");
  body->addWidget(pcFTP, 1);

  auto makeAction = [this](const char* Name, const QString& Text) {
    auto* a = new QAction(Text, this);
    a->setObjectName(Name);
    addAction(a);
    return a;
  };
  actConnect = makeAction("actConnect", "&Connect");
  actReadCurrentFTPDir = makeAction("actReadCurrentFTPDir", "Suggest");
  actReadCurrentFTPDir->setToolTip("connect to the FTP server and suggest an upload folder for me...");
  actDeleteProfile = makeAction("actDeleteProfile", "Delete");
  actDeleteProfile->setToolTip("delete the selected profile from the list...");
  connect(actConnect, &QAction::triggered, this, [this] {
    // Exceptions must not travel through Qt's event loop, so a failed connect ends here; the other
    // callers of actConnectExecute have handlers of their own or expect an open connection.
    try {
      actConnectExecute();
    } catch (const std::exception& e) {
      IdFTP1->Disconnect();
      ReportError(e.what());
    }
  });
  connect(actReadCurrentFTPDir, &QAction::triggered, this, [this] { actReadCurrentFTPDirExecute(); });
  connect(actDeleteProfile, &QAction::triggered, this, [this] { actDeleteProfileExecute(); });

  // Page "FTP".
  tsFTP = Named(new QWidget, "tsFTP");
  auto* form = new QFormLayout(tsFTP);
  cmbProfiles = Named(new QComboBox(tsFTP), "cmbProfiles");
  pbDeleteProfile = Named(new QToolButton(tsFTP), "pbDeleteProfile");
  // The button takes its enabled state from the action, so alFTPUpdate only has to switch the
  // action.
  pbDeleteProfile->setDefaultAction(actDeleteProfile);
  auto* profileRow = new QHBoxLayout;
  profileRow->addWidget(cmbProfiles, 1);
  profileRow->addWidget(pbDeleteProfile);
  form->addRow("Profile", profileRow);
  dfHost = Named(new QLineEdit(tsFTP), "dfHost");
  form->addRow("FTP Server", dfHost);
  sePort = Named(new TAdvSpinEdit(tsFTP), "sePort");
  sePort->setRange(1, 9999999);
  sePort->setValue(21);
  form->addRow("Port", sePort);
  dfUserName = Named(new QLineEdit(tsFTP), "dfUserName");
  form->addRow("UserName", dfUserName);
  dfPassword = Named(new QLineEdit(tsFTP), "dfPassword");
  dfPassword->setEchoMode(QLineEdit::Password);
  form->addRow("Password", dfPassword);
  cbSavePassword = Named(new QCheckBox("Remember password", tsFTP), "cbSavePassword");
  form->addRow("", cbSavePassword);
  cbPassive = Named(new QCheckBox("Passive FTP", tsFTP), "cbPassive");
  cbPassive->setToolTip("set this option if your connection is continuously disconnected by the peer...");
  form->addRow("", cbPassive);
  pbProxy = Named(new QPushButton("Proxy Settings", tsFTP), "pbProxy");
  form->addRow("", pbProxy);
  cbLogging = Named(new QCheckBox("&Logging", tsFTP), "cbLogging");
  // Hidden, yet still in use: a profile sets it, and actConnectExecute reads it into LogActive.
  cbLogging->setVisible(false);
  mmStatusInfo = Named(new QPlainTextEdit(tsFTP), "mmStatusInfo");
  mmStatusInfo->setReadOnly(true);
  mmStatusInfo->setVisible(false);
  dfTarget = Named(new QLineEdit(tsFTP), "dfTarget");
  pbReadCurrentFTPDir = Named(new QToolButton(tsFTP), "pbReadCurrentFTPDir");
  pbReadCurrentFTPDir->setDefaultAction(actReadCurrentFTPDir);
  pbReadCurrentFTPDir->setToolTip("help me on this one with a suggestion...");
  auto* targetRow = new QHBoxLayout;
  targetRow->addWidget(dfTarget, 1);
  targetRow->addWidget(pbReadCurrentFTPDir);
  form->addRow("Upload Folder", targetRow);
  cbOnlyChanges = Named(new QCheckBox("Upload only changes since last upload", tsFTP), "cbOnlyChanges");
  form->addRow("", cbOnlyChanges);
  pcFTP->addWidget(tsFTP);

  // Page "Progress".
  tsProgress = Named(new QWidget, "tsProgress");
  auto* progress = new QVBoxLayout(tsProgress);
  lblUploading = Named(new QLabel("uploading files...", tsProgress), "lblUploading");
  lblUploading->setAlignment(Qt::AlignCenter);
  lblFileName = Named(new QLabel(tsProgress), "lblFileName");
  ProgressBar1 = Named(new QProgressBar(tsProgress), "ProgressBar1");
  aniCopyFiles = Named(new QProgressBar(tsProgress), "aniCopyFiles");
  aniCopyFiles->setTextVisible(false);
  aniCopyFiles->setRange(0, 1);
  pbAbort = Named(new QPushButton("&Abort", tsProgress), "pbAbort");
  for (QWidget* w : {static_cast<QWidget*>(lblUploading), static_cast<QWidget*>(lblFileName),
                     static_cast<QWidget*>(ProgressBar1), static_cast<QWidget*>(aniCopyFiles)})
    progress->addWidget(w);
  progress->addWidget(pbAbort, 0, Qt::AlignHCenter);
  progress->addStretch(1);
  pcFTP->addWidget(tsProgress);

  // Page "Proxy".
  tsProxy = Named(new QWidget, "tsProxy");
  auto* proxyPage = new QVBoxLayout(tsProxy);
  auto* group = Named(new QGroupBox(" Proxy Settings ", tsProxy), "gbProxy");
  auto* proxyForm = new QFormLayout(group);
  dfProxyHost = Named(new QLineEdit(group), "dfProxyHost");
  proxyForm->addRow("Proxy Host", dfProxyHost);
  seProxyPort = Named(new TAdvSpinEdit(group), "seProxyPort");
  seProxyPort->setRange(0, 65535);
  seProxyPort->setValue(80);
  proxyForm->addRow("Proxy Port", seProxyPort);
  dfProxyUserName = Named(new QLineEdit(group), "dfProxyUserName");
  proxyForm->addRow("Proxy User Name", dfProxyUserName);
  dfProxyPassword = Named(new QLineEdit(group), "dfProxyPassword");
  dfProxyPassword->setEchoMode(QLineEdit::Password);
  proxyForm->addRow("Proxy Password", dfProxyPassword);
  proxyPage->addWidget(group);
  pbBack = Named(new QPushButton("Back", tsProxy), "pbBack");
  proxyPage->addWidget(pbBack, 0, Qt::AlignRight);
  proxyPage->addStretch(1);
  pcFTP->addWidget(tsProxy);

  auto* buttons = new QHBoxLayout;
  buttons->addStretch(1);
  OKBtn = Named(new QPushButton("OK", this), "OKBtn");
  OKBtn->setDefault(true);
  CancelBtn = Named(new QPushButton("Cancel", this), "CancelBtn");
  buttons->addWidget(OKBtn);
  buttons->addWidget(CancelBtn);
  outer->addLayout(buttons);

  connect(OKBtn, &QPushButton::clicked, this, [this] { OKBtnClick(); });
  connect(CancelBtn, &QPushButton::clicked, this, [this] { reject(); });
  connect(pbProxy, &QPushButton::clicked, this, [this] { pbProxyClick(); });
  connect(pbBack, &QPushButton::clicked, this, [this] { pbBackClick(); });
  connect(pbAbort, &QPushButton::clicked, this, [this] { pbAbortClick(); });
  // This signal comes only from a choice by the user. Code that sets the index, as FillProfiles
  // and SelectProfile do, has to call cmbProfilesChange itself.
  connect(cmbProfiles, QOverload<int>::of(&QComboBox::activated), this, [this](int) { cmbProfilesChange(); });
  for (QLineEdit* e : {dfHost, dfUserName, dfPassword})
    connect(e, &QLineEdit::textChanged, this, [this] { alFTPUpdate(); });
}

// ---- life ----

void TdlgFTPUpload::FormCreate() {
  HideTabs();
  SuggestMode = false;
  // This value means that the server's folder is not known yet; IsCurrentFolder matches nothing
  // until the login event replaces it.
  CurrentRemoteFolder = "./";
  SetTargetFolder("./");
  LocalRoot.clear();
  TotalBytes = SkippedBytes = 0;
  ProfilesFileName = DataPath + kFTPProfilesFileName;
  ProfileModel = Make<TFTPProfileModel>();
  try {
    ModelEngine1.LoadFromFile(ProfilesFileName, ProfileModel.get());
  } catch (const std::exception&) {
    // Unreadable: the dialog starts with the default profile, and the file
    // is kept aside before the list is written.
    profilesUnreadable_ = true;
    // A load that failed midway may have filled part of the model, so a fresh one takes its place.
    ProfileModel = Make<TFTPProfileModel>();
  }
  FillProfiles();
  RemoteListing.clear();
  FailedFolders.clear();
  UploadRecord = nullptr;
  ShowPage(tsFTP);
}

void TdlgFTPUpload::FormShow() {
  raise();
  activateWindow();
}

void TdlgFTPUpload::FormClose() {
  // actConnectExecute is a toggle: with an open connection it quits, without one it would start a
  // new login. Hence the test.
  if (IdFTP1->Connected()) actConnectExecute();
}

void TdlgFTPUpload::FormDestroy() {
  // The model is released at the end, so a second call does nothing.
  if (!ProfileModel) return;
  if (profilesUnreadable_) {
    for (int i = 0; i < 1000; ++i) {
      // The first free name is taken: ".unreadable", then ".unreadable.1" and on to
      // ".unreadable.999". A rename that fails moves on to the next name.
      const std::string aside = ProfilesFileName + ".unreadable" + (i ? "." + std::to_string(i) : std::string());
      if (!fs::exists(aside) && ShellRenameFile(ProfilesFileName, aside, true)) break;
    }
    profilesUnreadable_ = false;
  }
  try {
    ModelEngine1.SaveToFile(ProfileModel.get(), ProfilesFileName);
  } catch (const std::exception& e) {
    // The destructor calls this, so a failed save is shown here and not passed on.
    ReportError(Tr("The FTP profiles could not be saved.") + " " + e.what());
  }
  ProfileModel.reset();
}

void TdlgFTPUpload::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  FormShow();
}

void TdlgFTPUpload::closeEvent(QCloseEvent* Event) {
  // Closing in the middle of a transfer would take the dialog away from under the client's
  // callbacks.
  if (Busy()) {
    Event->ignore();
    return;
  }
  QDialog::closeEvent(Event);
}

void TdlgFTPUpload::reject() {
  if (Busy()) return;
  QDialog::reject();
}

void TdlgFTPUpload::done(int Result) {
  // Both accept and reject end in done, so a connection still open is closed whichever way the
  // dialog ends.
  FormClose();
  QDialog::done(Result);
}

void TdlgFTPUpload::PostMessage(int Number) {
  // The click is queued, so a caller may post it before the dialog runs; OK is then handled once
  // an event loop does. Other numbers are ignored.
  if (Number == WM_FTP_CLICK_OK) QTimer::singleShot(0, this, [this] { OKBtnClick(); });
}

void TdlgFTPUpload::ReportError(const std::string& Text) { ShowMessageBox(Variant(Text), {mbOK}, mtError); }

void TdlgFTPUpload::KeepResponsive() {
  const int64_t now = NowMs();
  if (now - lastEvents_ >= kEventSliceMs) {
    // Set before the events are handled, so that a call nested in them does not handle events
    // again at once. After a round at 0 ms, a call at 15 ms is passed over and one at 45 ms
    // handles events.
    lastEvents_ = now;
    QApplication::processEvents(QEventLoop::AllEvents);
  }
  // Outside a transfer the wish is only remembered, and UploadAll acts on it before the next file.
  if (AbortRequested && Transferring) IdFTP1->Abort();
}

// ---- pages and profiles ----

void TdlgFTPUpload::HideTabs() {
  // The page control shows no tabs; pages are switched in code only.
}

void TdlgFTPUpload::ShowPage(QWidget* Page) {
  QWidget* before = pcFTP->currentWidget();
  if (before == Page) return;
  // The hooks for leaving and entering keep the busy bar moving only while the progress page is
  // shown.
  if (before == tsProgress) tsProgressHide();
  pcFTP->setCurrentWidget(Page);
  if (Page == tsProgress) tsProgressShow();
}

// In Qt a range of 0 to 0 makes a progress bar show endless activity; 0 to 1 brings it back to
// rest.
void TdlgFTPUpload::tsProgressShow() { aniCopyFiles->setRange(0, 0); }
void TdlgFTPUpload::tsProgressHide() { aniCopyFiles->setRange(0, 1); }
void TdlgFTPUpload::pbProxyClick() { ShowPage(tsProxy); }
void TdlgFTPUpload::pbBackClick() { ShowPage(tsFTP); }
// Only a flag, because the click arrives while the client is in the middle of its work;
// KeepResponsive and UploadAll stop it at points where that can be done.
void TdlgFTPUpload::pbAbortClick() { AbortRequested = true; }

std::string TdlgFTPUpload::GetTargetFolder() const { return Slashes(S(dfTarget->text())); }
void TdlgFTPUpload::SetTargetFolder(const std::string& Folder) { dfTarget->setText(Q(Folder)); }

void TdlgFTPUpload::FillProfiles() {
  TFTPProfiles* profiles = ProfileModel->Profiles.get();
  // There is always at least one profile, so a selection can be made on a new or emptied list.
  if (profiles->Count() == 0) profiles->Add();
  cmbProfiles->clear();
  int selected = 0;
  for (int i = 0; i < profiles->Count(); ++i) {
    TFTPProfile* p = profiles->GetItem(i);
    // The GUID goes along as item data and is what finds the profile again, so equal captions do
    // no harm.
    cmbProfiles->addItem(Q(p->GetCaption()), Q(p->GUID));
    // "m" is the mark cmbProfilesChange leaves on the chosen profile. With none marked, the first
    // one is selected.
    if (p->GetText() == "m") selected = i;
  }
  cmbProfiles->setCurrentIndex(selected);
  cmbProfilesChange();
  alFTPUpdate();
}

TFTPProfile* TdlgFTPUpload::GetSelectedProfile() const {
  // An empty box has index -1. A GUID that is no longer in the model gives null as well, so
  // callers have to test the result.
  if (cmbProfiles->currentIndex() < 0) return nullptr;
  return dynamic_cast<TFTPProfile*>(ProfileModel->Profiles->FindByGUID(S(cmbProfiles->currentData().toString())));
}

void TdlgFTPUpload::SelectProfile(const std::string& ProfileGUID) {
  // An unknown or empty GUID leaves the selection and the fields as they are.
  if (ProfileGUID.empty() || !ProfileModel->Profiles->FindByGUID(ProfileGUID)) return;
  const int index = cmbProfiles->findData(Q(ProfileGUID));
  if (index < 0) return;
  cmbProfiles->setCurrentIndex(index);
  cmbProfilesChange();
}

void TdlgFTPUpload::cmbProfilesChange() {
  TFTPProfile* p = GetSelectedProfile();
  if (!p) return;
  // From here every field is overwritten, including what was typed but not stored;
  // IdFTP1AfterClientLogin therefore puts the password back after its refill.
  dfHost->setText(Q(p->FTPHost));
  sePort->setValue(p->FTPPort);
  dfUserName->setText(Q(p->FTPUser));
  dfPassword->setText(Q(p->GetFTPPassword()));
  cbLogging->setChecked(p->FTPLogging);
  SetTargetFolder(p->FTPTarget);
  cbOnlyChanges->setChecked(p->FTPChanges);
  cbPassive->setChecked(p->FTPPassive);
  dfProxyHost->setText(Q(p->FTPProxyHost));
  seProxyPort->setValue(p->FTPProxyPort);
  dfProxyUserName->setText(Q(p->FTPProxyUserName));
  dfProxyPassword->setText(Q(p->GetFTPProxyPassword()));
  // The profile has no setting of its own for this box: a stored password means that it is to be
  // remembered.
  cbSavePassword->setChecked(!dfPassword->text().isEmpty());
  // All marks are removed before one is set, so that a single profile carries it.
  for (int i = 0; i < ProfileModel->Profiles->Count(); ++i) ProfileModel->Profiles->GetItem(i)->SetText("");
  p->SetText("m");
  ProfileModel->Modified = true;
}

void TdlgFTPUpload::actDeleteProfileExecute() {
  TFTPProfile* p = GetSelectedProfile();
  // The last profile cannot be deleted.
  if (!p || ProfileModel->Profiles->Count() <= 1) return;
  const std::string question = FormatS(Tr("Are you sure to delete profile %s?"), {p->GetCaption()});
  if (AskMessageBox(Variant(question), {mbYes, mbNo}, mtConfirmation) != mrYes) return;
  // Has to precede Free, after which p must not be used; FillProfiles then selects anew, as the
  // deleted profile was the marked one.
  p->ForgetSecrets();
  p->Free();
  FillProfiles();
}

void TdlgFTPUpload::alFTPUpdate() {
  actConnect->setText(IdFTP1->Connected() ? "&Disconnect" : "&Connect");
  actReadCurrentFTPDir->setEnabled(!dfHost->text().isEmpty() && !dfUserName->text().isEmpty() &&
                                   !dfPassword->text().isEmpty());
  // Edits can call this while there is no model, before FormCreate has made one or after
  // FormDestroy has released it.
  actDeleteProfile->setEnabled(ProfileModel && ProfileModel->Profiles->Count() > 1);
}

// ---- connecting ----

void TdlgFTPUpload::Connect() { actConnectExecute(); }

void TdlgFTPUpload::actConnectExecute() {
  // The same action connects and disconnects. A transfer still running is aborted before Quit is
  // sent.
  if (IdFTP1->Connected()) {
    if (Transferring) IdFTP1->Abort();
    IdFTP1->Quit();
    alFTPUpdate();
    return;
  }
  mmStatusInfo->clear();
  IdFTP1->Username = S(dfUserName->text());
  IdFTP1->Password = S(dfPassword->text());
  IdFTP1->Host = Trim(S(dfHost->text()));
  IdFTP1->Port = sePort->value();
  IdFTP1->Passive = cbPassive->isChecked();
  if (!Trim(S(dfProxyHost->text())).empty()) {
    IdFTP1->ProxySettings.Host = Trim(S(dfProxyHost->text()));
    IdFTP1->ProxySettings.Port = seProxyPort->value();
    IdFTP1->ProxySettings.UserName = S(dfProxyUserName->text());
    IdFTP1->ProxySettings.Password = S(dfProxyPassword->text());
  }
  IdFTP1->LogActive = cbLogging->isChecked();
  // An Abort from an earlier upload must not stop this one.
  AbortRequested = false;
  {
    // Login event and upload run within Connect, so the controls stay disabled until all of it is
    // over. Errors pass on to the caller, which has to disconnect.
    TBusyScope busy(*this);
    IdFTP1->Connect();
  }
  repaint();
  alFTPUpdate();
}

void TdlgFTPUpload::actReadCurrentFTPDirExecute() {
  if (Busy()) return;
  // Makes the login event open the folder picker instead of uploading.
  SuggestMode = true;
  try {
    actConnectExecute();
  } catch (const EFtpAborted&) {
    IdFTP1->Disconnect();
  } catch (const std::exception& e) {
    // Disconnected while SuggestMode is still set, so IdFTP1Disconnected gives no notice of its
    // own beside the error shown below.
    IdFTP1->Disconnect();
    SuggestMode = false;
    ReportError(e.what());
  }
  SuggestMode = false;
  alFTPUpdate();
}

void TdlgFTPUpload::OKBtnClick() {
  if (Busy()) return;
  // A connection still open from before is closed first, so OK always uploads.
  if (IdFTP1->Connected()) IdFTP1->Quit();
  try {
    // Returns only after the upload, so accept is reached when no step of it has raised. An abort
    // or an error leaves the dialog open on its first page for another try.
    Connect();
  } catch (const EFtpAborted&) {
    IdFTP1->Disconnect();
    ShowPage(tsFTP);
    return;
  } catch (const std::exception& e) {
    IdFTP1->Disconnect();
    ShowPage(tsFTP);
    ReportError(e.what());
    return;
  }
  accept();
}

void TdlgFTPUpload::IdFTP1AfterClientLogin() {
  // Taken from the client, which holds what was really used to log in.
  const std::string host = IdFTP1->Host, user = IdFTP1->Username;
  const int32_t port = IdFTP1->Port;
  TFTPProfile* profile = GetSelectedProfile();
  // Changed login data must not overwrite the selected profile. If it holds user "x" and "y" has
  // logged in, a profile that fits "y" is looked up, and a new one is added if there is none.
  if (!profile || profile->FTPHost != host || profile->FTPPort != port || profile->FTPUser != user) {
    profile = ProfileModel->Profiles->FindProfile(host, port, user);
    if (!profile) profile = ProfileModel->Profiles->Add();
  }
  // What was typed outlives the refill below for as long as the dialog is open.
  const QString typedPassword = dfPassword->text();
  const bool remember = cbSavePassword->isChecked();
  profile->FTPHost = host;
  profile->FTPPort = port;
  profile->FTPUser = user;
  profile->FTPLogging = cbLogging->isChecked();
  // With "Remember password" off, an empty password is stored, which also removes one stored
  // earlier.
  const std::string password = remember ? S(typedPassword) : std::string();
  if (profile->GetFTPPassword() != password) profile->SetFTPPassword(password);
  profile->FTPTarget = S(dfTarget->text());
  // Asked while the FTP page is still the current one. Once the stack has hidden that page,
  // isVisibleTo would say false for every box on it.
  const bool onlyChangesVisible = cbOnlyChanges->isVisibleTo(this), onlyChanges = cbOnlyChanges->isChecked();
  // A box the caller hid is the caller's choice for this upload, not the profile's.
  if (onlyChangesVisible) profile->FTPChanges = onlyChanges;
  profile->FTPPassive = cbPassive->isChecked();
  profile->FTPProxyHost = S(dfProxyHost->text());
  profile->FTPProxyPort = seProxyPort->value();
  profile->FTPProxyUserName = S(dfProxyUserName->text());
  const std::string proxyPassword = S(dfProxyPassword->text());
  if (profile->GetFTPProxyPassword() != proxyPassword) profile->SetFTPProxyPassword(proxyPassword);
  // Rebuilds the box, as a profile may be new or have another caption. This and SelectProfile
  // refill the fields, so the typed password and the check boxes are set again afterwards.
  FillProfiles();
  SelectProfile(profile->GUID);
  dfPassword->setText(typedPassword);
  cbSavePassword->setChecked(remember);
  // A caller that switched changes-only off keeps it off.
  if (!onlyChangesVisible) cbOnlyChanges->setChecked(onlyChanges);

  // The login folder, as the server names it. UploadAll takes it as the base for relative targets.
  CurrentRemoteFolder = NormalFolder(IdFTP1->RetrieveCurrentDir());
  ChangeRemoteDir("./");
  ShowPage(tsProgress);
  if (SuggestMode) {
    TdlgFTPSelectFolder folders(this);
    folders.Client = IdFTP1.get();
    folders.StartFolder = CurrentRemoteFolder;
    if (folders.exec() == QDialog::Accepted) {
      std::string chosen;
      folders.GetSelectedFolder(chosen);
      SetTargetFolder(chosen);
    }
    // The picker has moved the server to other folders without CurrentRemoteFolder following, so
    // the session ends here and the next login asks for the folder anew.
    IdFTP1->Quit();
  } else {
    UploadAll();
  }
}

// ---- uploading ----

std::string TdlgFTPUpload::RemotePath(const std::string& RelName) const {
  // Needs base_, which UploadAll sets. For "img/a.jpg", the target "/www" gives "/www/img/". The
  // target "pub" gives "pub/img/", then "/./pub/img/", and with the base "/home/me/" finally
  // "/home/me/pub/img/".
  std::string p = SingleSlashes(GetTargetFolder() + "/" + Slashes(FolderPart(RelName)));
  const std::string trimmed = Trim(p);
  if (trimmed.empty() || (trimmed[0] != '/' && trimmed[0] != '.')) p = "/./" + p;
  // Only the leading "./" added above stands for the login folder.
  if (p.rfind("/./", 0) == 0) p = base_ + p.substr(3);
  return SingleSlashes(p);
}

void TdlgFTPUpload::UploadAll() {
  // With nothing to upload, the login alone counts as success and the dialog accepts.
  if (!UploadRecord) return;
  TBusyScope busy(*this);
  UploadRecord->SortItems();
  // A listing kept from an earlier run may no longer match the server.
  RemoteListing.clear();
  ListedFolder.clear();
  ServerRecord = Make<TFTPFileModel>();
  bool changesOnly = cbOnlyChanges->isChecked();
  AbortRequested = false;
  TotalBytes = UploadRecord->FTPItems->GetTotalSize();
  SkippedBytes = 0;
  // Held fixed for the whole run, while CurrentRemoteFolder moves with every file that goes to
  // another folder.
  base_ = CurrentRemoteFolder;
  if (changesOnly) {
    lblUploading->setText(Q(Tr("reading info about last upload...")));
    lblUploading->repaint();
    LoadRemoteUploadRecord();
  }
  TFTPFileItems* items = UploadRecord->FTPItems.get();
  ProgressBar1->setMaximum(items->Count());
  ProgressBar1->setValue(0);
  // A record made with another template tag says nothing about these files, so all of them are
  // sent.
  if (ServerRecord->FTPItems->TemplateTag != items->TemplateTag) changesOnly = false;
  const std::string target = NormalFolder(GetTargetFolder());
  for (int i = 0; i < items->Count(); ++i) {
    // Catches an Abort that came between two transfers. The exception leaves through Connect and
    // reaches OKBtnClick, which handles it without an error message.
    if (AbortRequested) throw EFtpAborted();
    TFTPFileItem* entry = items->GetItem(i);
    std::string relName;
    if (!LocalRoot.empty()) {
      // With a local root, the folders below it are repeated below the target.
      relName = RelativeLocalName(LocalRoot, entry->LocalFileName);
    } else {
      // Without a root, the server's subfolder comes from a rooted FTPFileName and the file name
      // from the local file. With the target "/www/", "/www/img/x.jpg" and the local "a.jpg" give
      // "img/a.jpg"; "/other/x.jpg" gives "/other/a.jpg", which RemotePath puts below the target.
      relName = NameOnly(entry->LocalFileName);
      const std::string& ftpName = entry->FTPFileName;
      const std::string folder = Slashes(FolderPart(ftpName));
      if (!ftpName.empty() && !SameTextIgnoringCase(ftpName, entry->LocalFileName) && !folder.empty() &&
          (ftpName[0] == '/' || ftpName[0] == '\\')) {
        const bool inside = folder.compare(0, target.size(), target) == 0;
        relName = (inside ? folder.substr(target.size()) : folder) + relName;
      }
    }
    const std::string remoteDir = RemotePath(relName);
    bool send = true;
    if (changesOnly) {
      send = ServerRecord->FTPItems->IsChanged(entry);
      if (!send) {
        std::error_code ec;
        // The error code keeps a file that has gone missing from ending the upload; its size is
        // just not added.
        const auto size = fs::file_size(entry->LocalFileName, ec);
        if (!ec) SkippedBytes += static_cast<int64_t>(size);
      }
    }
    lblUploading->setText(
        Q(FormatS(Tr("%s to transfer    %s skipped"), {ByteSize(TotalBytes), ByteSize(SkippedBytes)})));
    lblFileName->setText(Q(entry->FTPFileName));
    lblUploading->repaint();
    lblFileName->repaint();
    if (send) PutFile(entry->LocalFileName, remoteDir, fttBinary, std::string());
    // Counts skipped entries as well, so the bar reaches its maximum at the last one.
    ProgressBar1->setValue(i + 1);
  }
  InformOnce("FTPFinished", Tr("Finished uploading data."));
}

void TdlgFTPUpload::LoadRemoteUploadRecord() {
  std::string remoteDir = RemotePath(RelativeLocalName(LocalRoot, kFTPModelFileName));
  if (remoteDir.empty()) remoteDir = "./";
  try {
    if (!RemoteDirExists(remoteDir)) return;
    // A copy, as ChangeRemoteDir below overwrites CurrentRemoteFolder; the upload is to start from
    // the folder it had before.
    const std::string remembered = CurrentRemoteFolder;
    ChangeRemoteDir(remoteDir);
    // Comes after the change of folder, because ChangeRemoteDir switches the client to ASCII.
    IdFTP1->SetTransferType(fttBinary);
    TModelStream stream;
    try {
      // Read into memory, bounded as every model file is; a larger one counts as absent.
      IdFTP1->Get(kFTPModelFileName, stream.Data, kMaxModelSize);
    } catch (const EFtpAborted&) {
      throw;
    } catch (const EFtpError&) {
      stream.Data.clear();
      // With the connection still up, a failed read just means that there is no record. A lost
      // connection goes to the outer handler, since the way back could not work either.
      if (!IdFTP1->Connected()) throw;
    }
    ChangeRemoteDir(remembered);
    if (stream.Data.empty()) return;
    try {
      ServerRecord->LoadFromStream(stream, true);
    } catch (const std::exception&) {
      // The failed first try may have moved the position, so the second one starts again from the
      // beginning.
      stream.Position = 0;
      ServerRecord->LoadFromStream(stream, false);
    }
  } catch (const EFtpAborted&) {
    throw;
  } catch (const std::exception&) {
    // A load that broke off may have left some entries behind; they must not decide which files
    // are skipped.
    ServerRecord = Make<TFTPFileModel>();
  }
}

void TdlgFTPUpload::PutFile(const std::string& LocalFile, std::string RemoteDir, TFtpTransferType TransferType,
                            std::string RemoteName) {
  std::error_code ec;
  // A local file that is missing, or is not a regular file, is passed over without an error.
  if (!fs::is_regular_file(LocalFile, ec)) return;
  if (RemoteDir.empty()) RemoteDir = "./";
  if (RemoteName.empty()) RemoteName = NameOnly(LocalFile);
  // The result is not needed: if the folder could not be made, ChangeRemoteDir raises on the next
  // line.
  if (!RemoteDirExists(RemoteDir)) ForceRemoteDirs(RemoteDir);
  ChangeRemoteDir(RemoteDir);
  // One listing serves a run of files that go to the same folder.
  if (RemoteDir != ListedFolder) {
    RemoteListing.clear();
    try {
      IdFTP1->List(false);
      RemoteListing = IdFTP1->ListResult;
      // Set only after a listing that worked, so the next file for this folder tries again after a
      // failure.
      ListedFolder = RemoteDir;
    } catch (const EFtpAborted&) {
      throw;
    } catch (const EFtpError&) {
      if (!IdFTP1->Connected()) throw;
    }
  }
  // An older file of the name in another letter case goes first, by the name it is listed under.
  for (const std::string& listed : RemoteListing) {
    // Some listings give names with a path in front; only the last part is compared and deleted.
    const std::string name = NameOnly(listed);
    if (!SameTextIgnoringCase(name, RemoteName)) continue;
    try {
      IdFTP1->Delete(name);
    } catch (const EFtpAborted&) {
      throw;
    } catch (const EFtpError&) {
      // A refused delete is no reason to stop, as Put may still replace the file; a lost
      // connection is.
      if (!IdFTP1->Connected()) throw;
    }
    break;
  }
  // Set right before the transfer, because changing the folder leaves the client in ASCII mode.
  IdFTP1->SetTransferType(TransferType);
  IdFTP1->Put(LocalFile, RemoteName);
}

// Remote folders are compared as spelt: on most servers letter case names
// another folder.
bool TdlgFTPUpload::IsCurrentFolder(const std::string& Dir) const {
  if (CurrentRemoteFolder == "./") return false;  // not known yet
  // "." is where the server stands already, and "/pub" matches a current "/pub/" after both have
  // the same spelling.
  return Dir == "." || NormalFolder(Dir) == CurrentRemoteFolder;
}

void TdlgFTPUpload::ChangeRemoteDir(const std::string& Dir) {
  std::string d = Slashes(Dir);
  // "/pub/" is sent as "/pub", while the root "/" keeps its only character.
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  if (IsCurrentFolder(d)) return;
  IdFTP1->ChangeDir(d);
  IdFTP1->SetTransferType(fttASCII);
  // The server is asked because a relative name or a link does not spell out the folder reached.
  // If ChangeDir raises, this line is not run and the old value still holds.
  CurrentRemoteFolder = NormalFolder(IdFTP1->RetrieveCurrentDir());
}

bool TdlgFTPUpload::RemoteDirExists(const std::string& Dir) {
  std::string d = Slashes(Dir);
  if (d.size() > 1 && d.back() == '/') d.pop_back();
  if (IsCurrentFolder(d)) return true;
  bool exists = false;
  try {
    // The test is to enter the folder and go back, so CurrentRemoteFolder stays as it is. A
    // refusal means "no"; an abort is passed on.
    IdFTP1->ChangeDir(d);
    exists = true;
  } catch (const EFtpAborted&) {
    throw;
  } catch (const EFtpError&) {
  }
  try {
    IdFTP1->ChangeDir(CurrentRemoteFolder);
  } catch (const EFtpAborted&) {
    throw;
  } catch (const EFtpError&) {
    // Without the way back the answer is false, even when the folder could be entered.
    return false;
  }
  return exists;
}

bool TdlgFTPUpload::ForceRemoteDirs(const std::string& Path) {
  const std::string path = Slashes(Path);
  const std::string remembered = CurrentRemoteFolder;
  bool result = true;
  try {
    std::vector<std::string> parts = SplitSlashes(path);
    // A path below the current folder is made from there.
    const std::string& current = CurrentRemoteFolder;
    // From "/home/me/", the path "/home/me/pub/img/" leaves "pub/img/", so only "pub" and "img"
    // are visited. This spares folders above the login folder, which a server may not let the user
    // enter.
    if (path.size() > current.size() && path.compare(0, current.size(), current) == 0)
      parts = SplitSlashes(path.substr(current.size()));
    parts.pop_back();  // the paths end with "/": the last part is the empty one after it
    for (size_t k = 0; k < parts.size(); ++k) {
      std::string part = parts[k];
      if (part.empty()) {
        // An empty first part stands for the root, as in "/www/"; an empty part further on is only
        // a doubled slash.
        if (k != 0) continue;
        part = "/";
      }
      if (RemoteDirExists(part)) {
        ChangeRemoteDir(part);
        continue;
      }
      const std::string key = CurrentRemoteFolder + part;
      // A folder the server has refused to make is not asked for again while the dialog lives,
      // which spares a failing command for every further file.
      if (std::find(FailedFolders.begin(), FailedFolders.end(), key) == FailedFolders.end()) {
        try {
          IdFTP1->MakeDir(part);
        } catch (const EFtpAborted&) {
          throw;
        } catch (const EFtpError&) {
          FailedFolders.push_back(key);
          if (!IdFTP1->Connected()) throw;
        }
      }
      const std::string before = CurrentRemoteFolder;
      // Tried even when MakeDir was refused. If the folder cannot be entered, the exception makes
      // the result false.
      ChangeRemoteDir(part);
      if (before == CurrentRemoteFolder) break;  // entering it did not change the folder
    }
  } catch (const EFtpAborted&) {
    throw;
  } catch (const std::exception&) {
    result = false;
  }
  try {
    // Done after a failure too, so that the caller finds the server in the folder it left it in.
    ChangeRemoteDir(remembered);
  } catch (const EFtpAborted&) {
    throw;
  } catch (const std::exception&) {
    result = false;
  }
  return result;
}

// ---- client events ----

void TdlgFTPUpload::IdFTP1WorkBegin(TFtpWorkMode Mode, int64_t CountMax) {
  // Abort is sent from KeepResponsive and actConnectExecute only while this is set.
  Transferring = true;
  lastEvents_ = 0;  // events are handled at the first work event of each transfer
  if (Mode == wmWrite) SetScreenCursor(crHourGlass);
}

void TdlgFTPUpload::IdFTP1WorkEnd(TFtpWorkMode Mode) {
  Transferring = false;
  if (Mode == wmWrite) SetScreenCursor(crDefault);
}

void TdlgFTPUpload::IdFTP1Work(TFtpWorkMode Mode, int64_t Count) {
  // Has to come before the test, as the click that sets AbortRequested is delivered in here.
  KeepResponsive();
  if (Mode == wmWrite && AbortRequested) {
    IdFTP1->Abort();
    ShowPage(tsFTP);
  }
}

void TdlgFTPUpload::IdFTP1Disconnected() {
  // A session opened just to suggest a folder ends without a notice.
  if (!SuggestMode) InformOnce("FTPDisconnect", FormatS(Tr("Disconnected from server %s."), {IdFTP1->Host}));
  repaint();
  ShowPage(tsFTP);
}

void TdlgFTPUpload::IdFTP1Status(const std::string& Text) {
  // The newest line goes on top: "a" followed by "b" reads "b", then "a".
  mmStatusInfo->setPlainText(Q(Text) + (mmStatusInfo->toPlainText().isEmpty() ? "" : "\n") +
                             mmStatusInfo->toPlainText());
}

void TdlgFTPUpload::IdLogEvent1Received(const std::string& Text) { IdFTP1Status("   <<- " + Text); }

void TdlgFTPUpload::IdLogEvent1Sent(const std::string& Text) {
  // The client hands on a password command with asterisks already; this
  // stays so for any other form of it.
  if (Text.size() >= 4 && SameTextIgnoringCase(Text.substr(0, 4), "PASS")) {
    // The whole argument is dropped. The first four characters decide in any letter case, so "pass
    // abc" is hidden while "PASV" is logged as sent.
    IdFTP1Status("   ->> PASS ***");
    return;
  }
  IdFTP1Status("   ->> " + Text);
}

}  // namespace trovisk
