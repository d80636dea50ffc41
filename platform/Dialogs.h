#pragma once
// The one way code without windows asks the user something: message boxes and
// input boxes. The program installs the Qt implementation (foundation/ui);
// tests install TScriptedDialogs; with none installed the answers are those of
// a dismissed dialog.

#include <cstdint>
#include <deque>
#include <initializer_list>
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
  std::string FileName;    // the chosen file on return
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

  // ---- file dialogs ----
  // The open and save dialogs of document windows; the defaults answer as a
  // cancelled dialog.
  virtual bool OpenFileDialog(TFileDialogRequest& Request);
  virtual bool SaveFileDialog(TFileDialogRequest& Request);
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
  // (when empty: cancelled).
  std::deque<std::string> FileNames;
  std::vector<TFileDialogRequest> FileDialogs;
  int Repaints = 0;

  int MessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X, int Y,
                    const std::string& HelpFileName) override;
  bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) override;
  void RepaintForms() override { ++Repaints; }
  bool OpenFileDialog(TFileDialogRequest& Request) override;
  bool SaveFileDialog(TFileDialogRequest& Request) override;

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
