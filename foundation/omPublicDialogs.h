#pragma once
// Message boxes and input boxes as the rest of the system calls them. They go
// through the dialogs interface (platform/Dialogs.h), so this code links no
// window library; the Qt dialogs bring each box to the front and place it on
// the monitor of the form the user works in.

#include <string>

#include "foundation/Variant.h"
#include "platform/Dialogs.h"

namespace trovisk {

// Shows Message (converted to text) centred, then repaints every form.
void ShowMessageBox(const Variant& Message, TMsgDlgButtons Buttons, TMsgDlgType DlgType);
// As ShowMessageBox, returning the modal result of the button pressed.
int AskMessageBox(const Variant& Message, TMsgDlgButtons Buttons, TMsgDlgType DlgType);
int ShowMessageDialogAt(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X, int Y,
                        const std::string& HelpFileName);
int ShowMessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx);
// The plain message: OK only, the application title for caption, placed like the others.
void ShowMessage(const std::string& Msg);
bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);
void CopyVariant(const Variant& Source, Variant& Dest);

}  // namespace trovisk
