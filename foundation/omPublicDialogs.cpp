#include "foundation/omPublicDialogs.h"

namespace trovisk {

int ShowMessageDialogAt(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X, int Y,
                        const std::string& HelpFileName) {
  return Dialogs().MessageDialog(Msg, DlgType, Buttons, HelpCtx, X, Y, HelpFileName);
}

int ShowMessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx) {
  return ShowMessageDialogAt(Msg, DlgType, Buttons, HelpCtx, -1, -1, "");
}

void ShowMessage(const std::string& Msg) { ShowMessageDialogAt(Msg, mtCustom, {mbOK}, 0, -1, -1, ""); }

int AskMessageBox(const Variant& Message, TMsgDlgButtons Buttons, TMsgDlgType DlgType) {
  std::string text;
  try {
    text = VarToStr(Message);
  } catch (const EVariantError&) {
    text.clear();  // an array has no text form
  }
  int result = ShowMessageDialog(text, DlgType, Buttons, 0);
  Dialogs().RepaintForms();
  return result;
}

void ShowMessageBox(const Variant& Message, TMsgDlgButtons Buttons, TMsgDlgType DlgType) {
  AskMessageBox(Message, Buttons, DlgType);
}

bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  return Dialogs().InputQuery(Caption, Prompt, Value);
}

void CopyVariant(const Variant& Source, Variant& Dest) { Dest = Source; }

}  // namespace trovisk
