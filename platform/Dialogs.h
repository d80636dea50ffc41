#pragma once
// The one way code without windows asks the user something: message boxes,
// input boxes, progress with Cancel, ask-once notices and the folder picker. The program installs the Qt implementation (foundation/ui);
// tests install TScriptedDialogs; with none installed the answers are those of
// a dismissed dialog.

#include <cstdint>
#include <deque>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

namespace trovisk {

enum TMsgDlgType { mtWarning, mtError, mtInformation, mtConfirmation, mtCustom };
enum TMsgDlgBtn { mbYes, mbNo, mbOK, mbCancel, mbAbort, mbRetry, mbIgnore, mbAll, mbNoToAll, mbYesToAll, mbHelp };

class TMsgDlgButtons {
public:
  TMsgDlgButtons() = default;
  TMsgDlgButtons(std::initializer_list<TMsgDlgBtn> buttons) {
    for (TMsgDlgBtn b : buttons) bits_ |= 1u << b;
  }
  bool Has(TMsgDlgBtn b) const { return (bits_ >> b) & 1u; }
  bool Empty() const { return bits_ == 0; }
  uint32_t Bits() const { return bits_; }
  friend bool operator==(TMsgDlgButtons a, TMsgDlgButtons b) { return a.bits_ == b.bits_; }

private:
  uint32_t bits_ = 0;
};

// Modal results.
constexpr int mrNone = 0, mrOk = 1, mrCancel = 2, mrAbort = 3, mrRetry = 4, mrIgnore = 5, mrYes = 6, mrNo = 7,
              mrAll = 8, mrNoToAll = 9, mrYesToAll = 10;

// The modal result a button gives (mbHelp gives none).
int ModalResultOf(TMsgDlgBtn button);
// The result of closing the dialog without a button: Cancel, else No, else OK when present.
int DismissResultOf(TMsgDlgButtons buttons);

// ---- Progress, ask-once and folder dialogs ----

// A progress window for long work: a text (HTML), an animation or a bar with
// an estimate of the time left, and a Cancel button whose press (after the
// user confirms) sets Cancel, read by the caller between its steps. Writing
// ProgressText or Pos lets the window system handle pending input, so the
// button works while the caller runs. Used from the main thread.
class TProgress {
public:
  virtual ~TProgress() = default;
  virtual void SetCaption(const std::string& Caption) = 0;
  virtual void Show() = 0;
  virtual std::string ProgressText() const = 0;
  virtual void SetProgressText(const std::string& Html) = 0;
  virtual bool Cancel() const = 0;
  virtual void SetCancel(bool Value) = 0;
  virtual int Max() const = 0;
  virtual void SetMax(int Value) = 0;
  virtual int Pos() const = 0;
  // 0 restarts the clock of the estimate.
  virtual void SetPos(int Value) = 0;
  // Whether the bar (with the estimate) is shown instead of the animation; writing it also sets Pos to 0.
  virtual bool ProgressBar() const = 0;
  virtual void SetProgressBar(bool Value) = 0;
  void ShowProgressBar() { SetProgressBar(true); }
  virtual bool ShowEstimatedTime() const = 0;
  virtual void SetShowEstimatedTime(bool Value) = 0;
  // For work that cannot stop, or that needs neither animation nor bar.
  virtual void SetCancelVisible(bool Visible) = 0;
  virtual void SetAnimationVisible(bool Visible) = 0;
};

// ---- end of progress, ask-once and folder dialogs ----

// ---- file dialogs ----
// What a file dialog is shown with, and what it answers. Filter holds
// description/pattern pairs, "Models (*.ztf)|*.ztf|All files|*" (pairs
// joined by ";;" in Qt's own form are taken as well).
struct TFileDialogRequest {
  std::string Title;
  std::string Filter;
  int FilterIndex = 1;     // counted from 1; the chosen one on return
  std::string InitialDir;  // the folder shown first
  std::string DefaultExt;  // added to a name typed without extension
  bool OverwritePrompt = false;  // save: ask before replacing a file
  std::string FileName;    // the name proposed; the chosen file on return
  bool MultiSelect = false;  // open: several files may be chosen
  std::vector<std::string> FileNames;  // every chosen file on return (the one of FileName alone without MultiSelect)
};

class TDialogs {
public:
  virtual ~TDialogs() = default;
  // A message dialog; X and Y below 0 centre it. Returns the modal result.
  virtual int MessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx,
                            int X, int Y, const std::string& HelpFileName) = 0;
  // True, with Value changed, when the user confirmed.
  virtual bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) = 0;
  // Repaints every form, after a message box.
  virtual void RepaintForms() = 0;
  // The system's warning sound; the default (no window system) is silent.
  virtual void Beep();

  // ---- Progress, ask-once and folder dialogs ----
  // A hidden progress window; Show() brings it up.
  virtual std::unique_ptr<TProgress> CreateProgress() = 0;
  // Text (HTML) with "do not show this again", shown modally. Buttons is
  // {mbOK, mbCancel}, {mbYes, mbNo} or {mbOK} alone (a notice). DoNotShowAgain
  // comes in as the check box's state and goes out as the user left it.
  virtual int AskOnceDialog(const std::string& Text, TMsgDlgButtons Buttons, bool& DoNotShowAgain) = 0;
  // The folder picker with the tree below Root ("rfDesktop": the whole file
  // system), starting at Folder, with a panel for creating a sub folder when
  // AllowCreate. True, with Folder the chosen one, on OK.
  virtual bool SelectFolderDialog(const std::string& Caption, const std::string& Question, const std::string& Root,
                                  bool AllowCreate, std::string& Folder) = 0;
  // Lets the window system handle pending events.
  virtual void ProcessMessages() = 0;
  // ---- end of progress, ask-once and folder dialogs ----

  // ---- file dialogs ----
  // The open and save dialogs of document windows; the defaults answer as a
  // cancelled dialog.
  virtual bool OpenFileDialog(TFileDialogRequest& Request);
  virtual bool SaveFileDialog(TFileDialogRequest& Request);
  // The open dialog of pictures; the program's shows a preview of the file
  // chosen. The default is the open dialog.
  virtual bool OpenPictureDialog(TFileDialogRequest& Request) { return OpenFileDialog(Request); }

  // ---- colour dialog ----
  // The colour picker starting at Color (0x00BBGGRR, the system's TColor);
  // true, with Color the chosen one, on OK. The default answers as a
  // cancelled dialog.
  virtual bool ColorDialog(int32_t& Color);
};

// The dialogs in use; SetDialogs(nullptr) returns to the built-in answers.
TDialogs& Dialogs();
void SetDialogs(TDialogs* dialogs);

// Answers from a script and a record of every question, for tests.
class TScriptedDialogs : public TDialogs {
public:
  struct Call {
    std::string Kind;  // "message", "input", "open" or "save"
    std::string Text;  // message, or prompt
    std::string Caption;
    TMsgDlgType DlgType = mtCustom;
    TMsgDlgButtons Buttons;
    int X = -1, Y = -1;
  };
  std::deque<int> Answers;                 // modal results, in order; when empty: dismissed
  std::deque<std::string> Inputs;          // input answers; when empty: cancelled
  std::vector<Call> Calls;
  // File dialogs: the requests as shown, and the names chosen in order
  // (when empty: cancelled); for a dialog with MultiSelect one entry holds
  // the chosen names separated by new lines.
  std::deque<std::string> FileNames;
  std::vector<TFileDialogRequest> FileDialogs;
  int Repaints = 0;

  int MessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X, int Y,
                    const std::string& HelpFileName) override;
  bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) override;
  void RepaintForms() override { ++Repaints; }
  // Each beep is counted and recorded in Calls as kind "beep".
  int Beeps = 0;
  void Beep() override;

  // ---- Progress, ask-once and folder dialogs ----
  // Every progress window made records here: its caption and each text written.
  struct ProgressRecord {
    std::string Caption;
    bool Shown = false;
    std::vector<std::string> Texts;
    int Steps = 0;  // writes of ProgressText and Pos
  };
  std::vector<ProgressRecord> Progress;
  // The user presses Cancel during this step (1 = the first write of
  // ProgressText or Pos) of every progress window; 0: never. ConfirmCancel
  // is the answer to "are you sure".
  int CancelAtStep = 0;
  bool ConfirmCancel = true;

  // Ask-once dialogs are recorded in Calls as kind "askonce" with the text and buttons.
  struct AskOnceAnswer {
    int Result = mrOk;
    bool DoNotShowAgain = false;
  };
  std::deque<AskOnceAnswer> AskOnceAnswers;  // when empty: closed without a button, box untouched

  struct FolderCall {
    std::string Caption, Question, Root, Folder;
    bool AllowCreate = false;
  };
  std::vector<FolderCall> FolderCalls;
  std::deque<std::string> Folders;  // chosen folders, in order; when empty: cancelled

  std::unique_ptr<TProgress> CreateProgress() override;
  int AskOnceDialog(const std::string& Text, TMsgDlgButtons Buttons, bool& DoNotShowAgain) override;
  bool SelectFolderDialog(const std::string& Caption, const std::string& Question, const std::string& Root,
                          bool AllowCreate, std::string& Folder) override;
  void ProcessMessages() override {}
  // ---- end of progress, ask-once and folder dialogs ----

  // ---- file dialogs ----
  bool OpenFileDialog(TFileDialogRequest& Request) override;
  bool SaveFileDialog(TFileDialogRequest& Request) override;

  // ---- colour dialog ----
  // Each colour dialog is recorded in Calls as kind "color" and its starting
  // colour in ColorStarts; the chosen colours in order (when empty: cancelled).
  std::vector<int32_t> ColorStarts;
  std::deque<int32_t> Colors;
  bool ColorDialog(int32_t& Color) override;

private:
  bool FileDialog(const char* Kind, TFileDialogRequest& Request);
};

// Installs dialogs for the lifetime of the object.
class ScopedDialogs {
public:
  explicit ScopedDialogs(TDialogs& dialogs) { SetDialogs(&dialogs); }
  ~ScopedDialogs() { SetDialogs(nullptr); }
  ScopedDialogs(const ScopedDialogs&) = delete;
  ScopedDialogs& operator=(const ScopedDialogs&) = delete;
};

}  // namespace trovisk
