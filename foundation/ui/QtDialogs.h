#pragma once
// Message boxes and input boxes as Qt dialogs, brought to the front and
// placed on the monitor of the form the user works in.

#include <QPoint>
#include <memory>
#include <QString>
#include <string>

#include "platform/Dialogs.h"

class QDialog;
class QFileDialog;
class QWidget;

namespace trovisk {

// How a form is placed when shown: where it was put, or centred on the screen.
enum TPosition { poDesigned, poDefault, poScreenCenter };
TPosition FormPosition(QWidget* Form);
void SetFormPosition(QWidget* Form, TPosition Position);

// Monitors are numbered as the application lists its screens, 0 the primary.
// A form's monitor is the one holding its centre (0 when none does).
int MonitorNumberOf(QWidget* Form);

bool ForceForegroundWindow(QWidget* Handle);
void MoveFormToMonitor(QWidget* Form, int Monitor);
// The message form (icon, text, one button per entry of Buttons), sized.
QDialog* BuildMessageForm(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons);
int QtShowMessageDialogAt(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X,
                          int Y, const std::string& HelpFileName);
bool QtInputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value);
// Runs a common dialog (file, colour, font ...) modally, brought to the front.
int RunCommonDialog(QDialog* Dialog);
// The caret of an edit: Pos.y() the line of the selection start (from 0), Pos.x() its column.
void GetCaretLineCol(QWidget* Handle, QPoint& Pos);
void GetControlCaretLineCol(QWidget* Control, QPoint& Pos);

// Centres a form on the primary monitor, as a form placed in the centre of the screen.
void CentreOnScreen(QWidget* Form);

// The dialogs the program installs (SetDialogs) once its application object exists.
class TQtDialogs : public TDialogs {
public:
  int MessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X, int Y,
                    const std::string& HelpFileName) override;
  bool InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) override;
  void RepaintForms() override;
  void Beep() override;

  // ---- Progress, ask-once and folder dialogs ----
  std::unique_ptr<TProgress> CreateProgress() override;
  int AskOnceDialog(const std::string& Text, TMsgDlgButtons Buttons, bool& DoNotShowAgain) override;
  bool SelectFolderDialog(const std::string& Caption, const std::string& Question, const std::string& Root,
                          bool AllowCreate, std::string& Folder) override;
  void ProcessMessages() override;
  // ---- end of progress, ask-once and folder dialogs ----

  // ---- file dialogs ----
  bool OpenFileDialog(TFileDialogRequest& Request) override;
  bool SaveFileDialog(TFileDialogRequest& Request) override;
  // The colour dialog (objectName "ColorDialog").
  bool ColorDialog(int32_t& Color) override;
};

// ---- file dialogs ----
// A filter of description/pattern pairs ("Models (*.ztf)|*.ztf|All|*") in
// Qt's form ("Models (*.ztf);;All (*)"); a text without "|" is taken as it is.
QString QtFileFilter(const std::string& Filter);
// Sets Dialog up as Request asks (Qt's own dialog, not the desktop's).
void SetUpFileDialog(QFileDialog* Dialog, const TFileDialogRequest& Request, bool Save);
// The file dialog of Request, not yet shown (objectName "OpenDialog" or "SaveDialog").
QFileDialog* BuildFileDialog(const TFileDialogRequest& Request, bool Save);
// After OK: the chosen files and filter into Request; false when none was chosen.
bool TakeFileDialogAnswer(QFileDialog* Dialog, TFileDialogRequest& Request);

}  // namespace trovisk
