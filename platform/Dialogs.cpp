/*
 * Supplies the dialog answers that need no window: dismissals for a process without dialogs
 * installed, scripted answers for tests, and cancelled defaults for the optional dialogs.
 * Dialogs() hands out the installed object or else the built-in headless one. TScriptedDialogs
 * records a question first and then takes the next entry of the matching queue, so its log also
 * holds questions that found no answer. Its progress windows write back into its Progress records,
 * so the script object must outlive them.
 */
#include "platform/Dialogs.h"

#include <algorithm>
#include <atomic>
#include <cstdio>

namespace trovisk {

int ModalResultOf(TMsgDlgBtn button) {
  switch (button) {
    case mbYes: return mrYes;
    case mbNo: return mrNo;
    case mbOK: return mrOk;
    case mbCancel: return mrCancel;
    case mbAbort: return mrAbort;
    case mbRetry: return mrRetry;
    case mbIgnore: return mrIgnore;
    case mbAll: return mrAll;
    case mbNoToAll: return mrNoToAll;
    case mbYesToAll: return mrYesToAll;
    case mbHelp: return mrNone;
  }
  // Reached only by a value outside the enumeration, since the switch covers each named button.
  return mrNone;
}

int DismissResultOf(TMsgDlgButtons buttons) {
  if (buttons.Has(mbCancel)) return mrCancel;
  if (buttons.Has(mbNo)) return mrNo;
  if (buttons.Has(mbOK)) return mrOk;
  // A set without Cancel, No or OK, such as {mbYes, mbRetry}, still gives mrCancel, so a caller
  // must be ready for a result that none of its buttons has.
  return mrCancel;
}

namespace {

// A progress window nobody sees: it keeps its values, and for a scripted
// dialogs object records every step and presses Cancel when told to.
class TUnseenProgress : public TProgress {
public:
  TUnseenProgress(TScriptedDialogs* Script, size_t Index) : script_(Script), index_(Index) {}
  void SetCaption(const std::string& Caption) override {
    if (script_) script_->Progress[index_].Caption = Caption;
  }
  void Show() override {
    if (script_) script_->Progress[index_].Shown = true;
  }
  std::string ProgressText() const override { return text_; }
  void SetProgressText(const std::string& Html) override {
    text_ = Html;
    if (script_) script_->Progress[index_].Texts.push_back(Html);
    Step();
  }
  bool Cancel() const override { return cancel_; }
  void SetCancel(bool Value) override { cancel_ = Value; }
  int Max() const override { return max_; }
  void SetMax(int Value) override { max_ = Value; }
  int Pos() const override { return pos_; }
  void SetPos(int Value) override {
    pos_ = Value;
    Step();
  }
  bool ProgressBar() const override { return bar_; }
  void SetProgressBar(bool Value) override {
    bar_ = Value;
    // Goes through SetPos, so switching the bar also counts as a step: with CancelAtStep 1, a
    // first call of SetProgressBar(true) already sets Cancel.
    SetPos(0);
  }
  bool ShowEstimatedTime() const override { return estimate_; }
  void SetShowEstimatedTime(bool Value) override { estimate_ = Value; }
  void SetCancelVisible(bool) override {}
  void SetAnimationVisible(bool) override {}

private:
  // Counts before comparing, so the first write is step 1 and a CancelAtStep of 3 fires on the
  // third. Equality lets the press happen once: after SetCancel(false) the following steps leave
  // the flag alone.
  void Step() {
    if (!script_) return;
    int step = ++script_->Progress[index_].Steps;
    if (step == script_->CancelAtStep && script_->ConfirmCancel) cancel_ = true;
  }
  // Not owned, and null for the headless dialogs, where values are kept but nothing is recorded.
  TScriptedDialogs* script_;
  // An index and not a pointer to the record, because a later CreateProgress may reallocate the
  // Progress vector.
  size_t index_;
  std::string text_;
  bool cancel_ = false, bar_ = false, estimate_ = false;
  int max_ = 100, pos_ = 0;
};

// Differs from DismissResultOf when neither Cancel nor No is offered: the result is mrOk even for
// an empty set, where the other gives mrCancel. {mbYes, mbNo} gives mrNo.
int DismissedAskOnce(TMsgDlgButtons Buttons) { return Buttons.Has(mbCancel) ? mrCancel : Buttons.Has(mbNo) ? mrNo : mrOk; }

// Without a window system nobody answers: every dialog counts as dismissed,
// and the message goes to standard error so it is not lost.
class THeadlessDialogs : public TDialogs {
public:
  int MessageDialog(const std::string& Msg, TMsgDlgType, TMsgDlgButtons Buttons, int, int, int,
                    const std::string&) override {
    std::fprintf(stderr, "trovisk: %s\n", Msg.c_str());
    return DismissResultOf(Buttons);
  }
  bool InputQuery(const std::string&, const std::string&, std::string&) override { return false; }
  void RepaintForms() override {}
  std::unique_ptr<TProgress> CreateProgress() override { return std::make_unique<TUnseenProgress>(nullptr, 0); }
  int AskOnceDialog(const std::string& Text, TMsgDlgButtons Buttons, bool&) override {
    std::fprintf(stderr, "trovisk: %s\n", Text.c_str());
    return DismissedAskOnce(Buttons);
  }
  bool SelectFolderDialog(const std::string&, const std::string&, const std::string&, bool, std::string&) override {
    return false;
  }
  void ProcessMessages() override {}
};

// A function-local static, so the pointer is ready even when static initialisation elsewhere asks
// for it.
std::atomic<TDialogs*>& Installed() {
  static std::atomic<TDialogs*> dialogs{nullptr};
  return dialogs;
}

}  // namespace

TDialogs& Dialogs() {
  static THeadlessDialogs headless;
  // Loaded once, so the null test and the dereference see the same pointer even if SetDialogs runs
  // in between.
  TDialogs* d = Installed().load();
  return d ? *d : headless;
}

// Takes no ownership: the object must live until another one, or null, is installed. The atomic
// store protects the pointer, not the lifetime of what it points to.
void SetDialogs(TDialogs* dialogs) { Installed().store(dialogs); }

int TScriptedDialogs::MessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int, int X,
                                    int Y, const std::string&) {
  Calls.push_back(Call{"message", Msg, "", DlgType, Buttons, X, Y});
  if (Answers.empty()) return DismissResultOf(Buttons);
  int answer = Answers.front();
  Answers.pop_front();
  return answer;
}

bool TScriptedDialogs::InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  // The prompt goes into Text and the caption into Caption, matching the order of the fields in
  // Call.
  Calls.push_back(Call{"input", Prompt, Caption, mtCustom, {}, -1, -1});
  if (Inputs.empty()) return false;
  Value = Inputs.front();
  Inputs.pop_front();
  return true;
}

std::unique_ptr<TProgress> TScriptedDialogs::CreateProgress() {
  Progress.emplace_back();
  // The new record is the last one, so its index is the size less one.
  return std::make_unique<TUnseenProgress>(this, Progress.size() - 1);
}

int TScriptedDialogs::AskOnceDialog(const std::string& Text, TMsgDlgButtons Buttons, bool& DoNotShowAgain) {
  Calls.push_back(Call{"askonce", Text, "", mtCustom, Buttons, -1, -1});
  if (AskOnceAnswers.empty()) return DismissedAskOnce(Buttons);
  AskOnceAnswer answer = AskOnceAnswers.front();
  AskOnceAnswers.pop_front();
  // Written only when a scripted answer exists; a dismissed dialog leaves the caller's value as it
  // came in.
  DoNotShowAgain = answer.DoNotShowAgain;
  return answer.Result;
}

bool TScriptedDialogs::SelectFolderDialog(const std::string& Caption, const std::string& Question,
                                          const std::string& Root, bool AllowCreate, std::string& Folder) {
  // Recorded before Folder is overwritten below, so the log holds the starting folder and not the
  // chosen one.
  FolderCalls.push_back(FolderCall{Caption, Question, Root, Folder, AllowCreate});
  if (Folders.empty()) return false;
  Folder = Folders.front();
  Folders.pop_front();
  return true;
}

void TDialogs::Beep() {}

void TScriptedDialogs::Beep() {
  ++Beeps;
  Calls.push_back(Call{"beep", "", "", mtCustom, {}, -1, -1});
}

// ---- file dialogs ----

bool TDialogs::OpenFileDialog(TFileDialogRequest&) { return false; }
bool TDialogs::SaveFileDialog(TFileDialogRequest&) { return false; }

bool TDialogs::ColorDialog(int32_t&) { return false; }

bool TScriptedDialogs::ColorDialog(int32_t& Color) {
  Calls.push_back(Call{"color", {}, {}, mtCustom, {}, -1, -1});
  ColorStarts.push_back(Color);
  if (Colors.empty()) return false;
  Color = Colors.front();
  Colors.pop_front();
  return true;
}

bool TScriptedDialogs::OpenFileDialog(TFileDialogRequest& Request) { return FileDialog("open", Request); }
bool TScriptedDialogs::SaveFileDialog(TFileDialogRequest& Request) { return FileDialog("save", Request); }

bool TScriptedDialogs::FileDialog(const char* Kind, TFileDialogRequest& Request) {
  Calls.push_back(Call{Kind, Request.InitialDir, Request.Title, mtCustom, {}, -1, -1});
  // Copied before the answer is filled in, so the record shows the request as the caller made it.
  FileDialogs.push_back(Request);
  if (FileNames.empty()) return false;
  const std::string chosen = FileNames.front();
  FileNames.pop_front();
  Request.FileNames.clear();
  if (Request.MultiSelect) {
    size_t from = 0;
    // Splits at line feeds and skips empty pieces. For "a\n\nb" (size 4) the pieces end at 1, 2
    // and 4: "a" is kept, the empty one dropped, "b" kept, and from becomes 5, which ends the
    // loop. The min turns a failed find into the end of the text.
    while (from <= chosen.size()) {
      const size_t end = std::min(chosen.find('\n', from), chosen.size());
      if (end > from) Request.FileNames.push_back(chosen.substr(from, end - from));
      from = end + 1;
    }
  } else {
    Request.FileNames.push_back(chosen);
  }
  // A MultiSelect entry of nothing but line feeds leaves no names, and front() on an empty vector
  // is undefined.
  Request.FileName = Request.FileNames.empty() ? std::string() : Request.FileNames.front();
  return true;
}

}  // namespace trovisk
