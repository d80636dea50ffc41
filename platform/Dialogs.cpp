#include "platform/Dialogs.h"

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
  return mrNone;
}

int DismissResultOf(TMsgDlgButtons buttons) {
  if (buttons.Has(mbCancel)) return mrCancel;
  if (buttons.Has(mbNo)) return mrNo;
  if (buttons.Has(mbOK)) return mrOk;
  return mrCancel;
}

namespace {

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
};

std::atomic<TDialogs*>& Installed() {
  static std::atomic<TDialogs*> dialogs{nullptr};
  return dialogs;
}

}  // namespace

TDialogs& Dialogs() {
  static THeadlessDialogs headless;
  TDialogs* d = Installed().load();
  return d ? *d : headless;
}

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
  Calls.push_back(Call{"input", Prompt, Caption, mtCustom, {}, -1, -1});
  if (Inputs.empty()) return false;
  Value = Inputs.front();
  Inputs.pop_front();
  return true;
}

// ---- file dialogs ----

bool TDialogs::OpenFileDialog(TFileDialogRequest&) { return false; }
bool TDialogs::SaveFileDialog(TFileDialogRequest&) { return false; }

bool TScriptedDialogs::OpenFileDialog(TFileDialogRequest& Request) { return FileDialog("open", Request); }
bool TScriptedDialogs::SaveFileDialog(TFileDialogRequest& Request) { return FileDialog("save", Request); }

bool TScriptedDialogs::FileDialog(const char* Kind, TFileDialogRequest& Request) {
  Calls.push_back(Call{Kind, Request.InitialDir, Request.Title, mtCustom, {}, -1, -1});
  FileDialogs.push_back(Request);
  if (FileNames.empty()) return false;
  Request.FileName = FileNames.front();
  FileNames.pop_front();
  return true;
}

}  // namespace trovisk
