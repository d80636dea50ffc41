/*
 * Shows message, input, file, folder and colour dialogs with Qt and chooses the monitor that
 * message and input boxes open on. TQtDialogs is the way in: its overrides hand over to free
 * functions or fill in a dialog, run it and copy the answer into the caller's arguments. For the
 * input, file, folder and colour dialogs that copy happens only after acceptance, so cancelling
 * leaves the arguments as they were. The intended placement of a form travels with it as a dynamic
 * property, which the placing functions read and change, so the order of their calls matters.
 */
#include "foundation/ui/QtDialogs.h"

#include <QApplication>
#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QGuiApplication>
#include <QHBoxLayout>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QStyle>
#include <QTextBlock>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>
#include <memory>

#include "foundation/Round.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/ui/dialogAskOnce.h"
#include "foundation/ui/dialogProgress.h"
#include "foundation/ui/dialogSelectFolder.h"

namespace trovisk {

namespace {

const char* const kPositionProperty = "Position";

QString Tr(const char* text) { return QString::fromStdString(TranslateText(text)); }

// Name becomes the object name of the button, Caption its text after translation.
struct ButtonInfo {
  TMsgDlgBtn Button;
  const char* Name;
  const char* Caption;
};

// BuildMessageForm walks this table from the top, so its order is the left-to-right order of the
// buttons. A button without a row here is not shown even when the caller asks for it.
const ButtonInfo kButtons[] = {
    {mbYes, "Yes", "&Yes"},         {mbNo, "No", "&No"},
    {mbOK, "OK", "OK"},             {mbCancel, "Cancel", "Cancel"},
    {mbAbort, "Abort", "&Abort"},   {mbRetry, "Retry", "&Retry"},
    {mbIgnore, "Ignore", "&Ignore"}, {mbAll, "All", "&All"},
    {mbNoToAll, "NoToAll", "N&o to All"}, {mbYesToAll, "YesToAll", "Yes to &All"},
    {mbHelp, "Help", "&Help"},
};

// Closing the form without a button gives the cancel button's result.
class TMessageForm : public QDialog {
public:
  // BuildMessageForm replaces this with the result that fits the buttons it was given. Escape and
  // the window's close button both arrive at reject(), which ends the dialog with it.
  int CancelResult = mrCancel;
  void reject() override { done(CancelResult); }
};

// A number outside the list falls back to the primary monitor. With no screen at all the rectangle
// is empty, which MoveFormToMonitor tests for before it divides by the size.
QRect MonitorRect(int monitor) {
  const QList<QScreen*> screens = QGuiApplication::screens();
  if (monitor < 0 || monitor >= screens.size()) return screens.isEmpty() ? QRect() : screens[0]->geometry();
  return screens[monitor]->geometry();
}

int ActiveFormMonitor() {
  QWidget* active = QApplication::activeWindow();
  return active ? MonitorNumberOf(active) : 0;
}

// Centres a form meant for the centre of the screen on the primary monitor,
// as the plain centred placement does, right before it is shown.
void PlaceCentred(QWidget* form) {
  if (FormPosition(form) == poScreenCenter) CentreOnScreen(form);
}

// The timer fires inside the event loop that exec() starts, when the dialog is already visible.
// The dialog is also the timer's context object, so the call is dropped if the dialog is destroyed
// first.
int RunModal(QDialog* dialog) {
  // Once shown, the dialog is put in front again: before showing, raising has no effect.
  QTimer::singleShot(0, dialog, [dialog] { ForceForegroundWindow(dialog); });
  return dialog->exec();
}

}  // namespace

// Works from the current size, so the form must have been sized before. A form 800 wide on a
// primary monitor 1920 wide at 0 gets x = 0 + 960 - 400 = 560.
void CentreOnScreen(QWidget* Form) {
  QRect r = MonitorRect(0);
  Form->move(r.left() + r.width() / 2 - Form->width() / 2, r.top() + r.height() / 2 - Form->height() / 2);
}

// The placement is kept as an int property on the widget, so a plain QDialog can carry it without
// a common base class. A null form or one that was never given a placement counts as poDesigned.
TPosition FormPosition(QWidget* Form) {
  QVariant v = Form ? Form->property(kPositionProperty) : QVariant();
  return v.isValid() ? static_cast<TPosition>(v.toInt()) : poDesigned;
}

// Only records the placement; nothing moves until PlaceCentred or MoveFormToMonitor reads it.
void SetFormPosition(QWidget* Form, TPosition Position) {
  if (Form) Form->setProperty(kPositionProperty, static_cast<int>(Position));
}

int MonitorNumberOf(QWidget* Form) {
  if (!Form) return 0;
  const QList<QScreen*> screens = QGuiApplication::screens();
  // The centre decides, so a form lying across two monitors belongs to the one that holds its
  // middle.
  QPoint centre = Form->frameGeometry().center();
  for (int i = 0; i < screens.size(); ++i)
    if (screens[i]->geometry().contains(centre)) return i;
  return 0;
}

// Does nothing while another application is in front, so a dialog does not pull the focus away
// from it. The result tells whether the window is active at the end, not whether the request was
// made.
bool ForceForegroundWindow(QWidget* Handle) {
  if (!Handle || QGuiApplication::applicationState() != Qt::ApplicationActive) return false;
  QWidget* window = Handle->window();
  if (window->isMinimized()) window->showNormal();
  if (window->isActiveWindow()) return true;
  window->raise();
  window->activateWindow();
  // Activation arrives as a window-system event; let it in before answering.
  if (window->isVisible()) QCoreApplication::processEvents(QEventLoop::ExcludeUserInputEvents);
  return window->isActiveWindow();
}

// Keeps the relative place of the form by scaling its offset with the monitor sizes; the form
// itself is not resized. From a 1920x1080 monitor at 0,0 to a 2560x1440 one at 1920,0, a form at
// 300,90 gets the offsets 400 and 120 and lands at 2320,120.
void MoveFormToMonitor(QWidget* Form, int Monitor) {
  if (!Form) return;
  int current = MonitorNumberOf(Form);
  if (Monitor == current) return;
  QRect r1 = MonitorRect(current), r2 = MonitorRect(Monitor);
  if (r1.isEmpty() || r2.isEmpty()) return;
  TPosition position = FormPosition(Form);
  double sx = static_cast<double>(r2.width()) / r1.width();
  double sy = static_cast<double>(r2.height()) / r1.height();
  int x = static_cast<int>(Round((Form->x() - r1.left()) * sx));
  int y = static_cast<int>(Round((Form->y() - r1.top()) * sy));
  // A form meant for the centre ignores its scaled offset and is centred on the target monitor
  // instead.
  if (position == poScreenCenter) {
    x = r2.width() / 2 - Form->width() / 2;
    y = r2.height() / 2 - Form->height() / 2;
  }
  SetFormPosition(Form, poDefault);
  Form->move(r2.left() + x, r2.top() + y);
  // The placement has to survive the move: QtShowMessageDialogAt reads it again afterwards to
  // decide about centring.
  SetFormPosition(Form, position);
}

// The caller owns the returned form, which has no parent. It is left hidden at 0,0, and its exec()
// gives the modal result of the pressed button.
QDialog* BuildMessageForm(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons) {
  auto* form = new TMessageForm;
  form->setObjectName("MessageForm");
  ForceForegroundWindow(form);
  SetFormPosition(form, poDesigned);
  form->move(0, 0);
  // SP_CustomBase stands for "no icon". mtCustom leaves it in place, so such a box has no image
  // and carries the application's display name as its title.
  QStyle::StandardPixmap icon = QStyle::SP_CustomBase;
  switch (DlgType) {
    case mtWarning: form->setWindowTitle(Tr("Warning")); icon = QStyle::SP_MessageBoxWarning; break;
    case mtError: form->setWindowTitle(Tr("Error")); icon = QStyle::SP_MessageBoxCritical; break;
    case mtInformation: form->setWindowTitle(Tr("Information")); icon = QStyle::SP_MessageBoxInformation; break;
    case mtConfirmation: form->setWindowTitle(Tr("Confirm")); icon = QStyle::SP_MessageBoxQuestion; break;
    case mtCustom: form->setWindowTitle(QGuiApplication::applicationDisplayName()); break;
  }
  auto* outer = new QVBoxLayout(form);
  auto* top = new QHBoxLayout;
  outer->addLayout(top);
  if (icon != QStyle::SP_CustomBase) {
    auto* image = new QLabel(form);
    image->setObjectName("Image");
    image->setPixmap(form->style()->standardIcon(icon).pixmap(32, 32));
    top->addWidget(image, 0, Qt::AlignTop);
  }
  auto* message = new QLabel(QString::fromStdString(Msg), form);
  message->setObjectName("Message");
  // Plain text keeps a message with characters such as "<" from being read as markup.
  message->setTextFormat(Qt::PlainText);
  message->setWordWrap(true);
  top->addWidget(message, 1);
  auto* row = new QHBoxLayout;
  row->addStretch();
  outer->addLayout(row);
  // OK comes before Yes, and Yes before Retry. If the set has none of the three, the loop below
  // marks no button as default.
  TMsgDlgBtn defaultButton = Buttons.Has(mbOK) ? mbOK : Buttons.Has(mbYes) ? mbYes : mbRetry;
  form->CancelResult = DismissResultOf(Buttons);
  for (const ButtonInfo& b : kButtons) {
    if (!Buttons.Has(b.Button)) continue;
    auto* button = new QPushButton(Tr(b.Caption), form);
    button->setObjectName(b.Name);
    // Push buttons in a dialog are auto-default unless told otherwise, and would then become the
    // default as soon as they get the focus.
    button->setAutoDefault(false);
    if (b.Button == defaultButton) button->setDefault(true);
    int result = ModalResultOf(b.Button);
    // A button whose modal result is mrNone is shown but gets no connection, so pressing it leaves
    // the box open.
    if (result != mrNone) QObject::connect(button, &QPushButton::clicked, form, [form, result] { form->done(result); });
    row->addWidget(button);
  }
  row->addStretch();
  // Callers centre the form by its width and height, so the size has to be settled before it is
  // returned.
  form->adjustSize();
  return form;
}

// Negative X and Y together mean centred on the monitor of the active window. If only one is
// negative, that coordinate starts from the 0 set by BuildMessageForm. Given coordinates are still
// carried over to the active window's monitor: with two 1920x1080 monitors side by side and the
// user on the second, X = 100 ends at 2020.
int QtShowMessageDialogAt(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X,
                          int Y, const std::string& HelpFileName) {
  int index = ActiveFormMonitor();
  std::unique_ptr<QDialog> form(BuildMessageForm(Msg, DlgType, Buttons));
  form->setProperty("HelpContext", HelpCtx);
  form->setProperty("HelpFile", QString::fromStdString(HelpFileName));
  if (X >= 0) form->move(X, form->y());
  if (Y >= 0) form->move(form->x(), Y);
  if (X < 0 && Y < 0) SetFormPosition(form.get(), poScreenCenter);
  ForceForegroundWindow(form.get());
  MoveFormToMonitor(form.get(), index);
  if (FormPosition(form.get()) == poScreenCenter && MonitorNumberOf(form.get()) != 0) {
    // Without this change PlaceCentred below would still see poScreenCenter and pull the box back
    // to the primary monitor. On monitor 0 the mark stays, and PlaceCentred does the centring.
    SetFormPosition(form.get(), poDefault);
    QRect m = MonitorRect(MonitorNumberOf(form.get()));
    form->move(m.width() / 2 + m.left() - form->width() / 2, m.height() / 2 + m.top() - form->height() / 2);
  }
  PlaceCentred(form.get());
  return RunModal(form.get());
}

bool QtInputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  QDialog form;
  form.setObjectName("InputQuery");
  form.setWindowTitle(QString::fromStdString(Caption));
  auto* layout = new QVBoxLayout(&form);
  auto* prompt = new QLabel(QString::fromStdString(Prompt), &form);
  prompt->setObjectName("Prompt");
  layout->addWidget(prompt);
  auto* edit = new QLineEdit(&form);
  edit->setObjectName("Edit");
  // Set before the text, so the limit of 255 characters applies to the incoming Value as well as
  // to typing.
  edit->setMaxLength(255);
  edit->setText(QString::fromStdString(Value));
  edit->selectAll();
  layout->addWidget(edit);
  auto* row = new QHBoxLayout;
  row->addStretch();
  auto* ok = new QPushButton(Tr("OK"), &form);
  ok->setObjectName("OK");
  ok->setDefault(true);
  auto* cancel = new QPushButton(Tr("Cancel"), &form);
  cancel->setObjectName("Cancel");
  QObject::connect(ok, &QPushButton::clicked, &form, &QDialog::accept);
  QObject::connect(cancel, &QPushButton::clicked, &form, &QDialog::reject);
  row->addWidget(ok);
  row->addWidget(cancel);
  layout->addLayout(row);
  // Fixes the size that the centring below halves.
  form.adjustSize();
  // Centred on the monitor of the form the user works in, like every box.
  int index = ActiveFormMonitor();
  QRect m = MonitorRect(index);
  form.move(m.left() + m.width() / 2 - form.width() / 2, m.top() + m.height() / 2 - form.height() / 2);
  ForceForegroundWindow(&form);
  if (RunModal(&form) != QDialog::Accepted) return false;
  Value = edit->text().toStdString();
  return true;
}

// A null dialog gives 0, the same number as QDialog::Rejected, so callers that compare with
// Accepted treat it as cancelled.
int RunCommonDialog(QDialog* Dialog) { return Dialog ? RunModal(Dialog) : 0; }

// Lines are text blocks, so a line wrapped on screen still counts as one. In "ab", line break,
// "cde" a caret at position 4 lies in block 1, which starts at 3, giving Pos = (1, 1). Pos is left
// untouched for widgets that are none of the three edit kinds.
void GetCaretLineCol(QWidget* Handle, QPoint& Pos) {
  int start = 0, lineStart = 0, line = 0;
  auto fromDocument = [&](QTextDocument* doc, const QTextCursor& cursor) {
    start = cursor.selectionStart() & 0xFFFF;
    QTextBlock block = doc->findBlock(start);
    line = block.isValid() ? block.blockNumber() : 0;
    lineStart = block.isValid() ? block.position() : 0;
  };
  if (auto* plain = qobject_cast<QPlainTextEdit*>(Handle)) {
    fromDocument(plain->document(), plain->textCursor());
  } else if (auto* rich = qobject_cast<QTextEdit*>(Handle)) {
    fromDocument(rich->document(), rich->textCursor());
  } else if (auto* edit = qobject_cast<QLineEdit*>(Handle)) {
    // A QLineEdit reports -1 as selection start when nothing is selected, hence the cursor
    // position in that case. Its line and line start stay 0.
    start = (edit->hasSelectedText() ? edit->selectionStart() : edit->cursorPosition()) & 0xFFFF;
  } else {
    return;
  }
  Pos = QPoint(start - lineStart, line);
}

void GetControlCaretLineCol(QWidget* Control, QPoint& Pos) { GetCaretLineCol(Control, Pos); }

int TQtDialogs::MessageDialog(const std::string& Msg, TMsgDlgType DlgType, TMsgDlgButtons Buttons, int HelpCtx, int X,
                              int Y, const std::string& HelpFileName) {
  return QtShowMessageDialogAt(Msg, DlgType, Buttons, HelpCtx, X, Y, HelpFileName);
}

bool TQtDialogs::InputQuery(const std::string& Caption, const std::string& Prompt, std::string& Value) {
  return QtInputQuery(Caption, Prompt, Value);
}

void TQtDialogs::Beep() { QApplication::beep(); }

void TQtDialogs::RepaintForms() {
  // repaint() draws at once, where update() would wait for the event loop, so the windows are
  // refreshed even during long work on the main thread.
  for (QWidget* w : QApplication::topLevelWidgets())
    if (w->isVisible()) w->repaint();
}

// ---- Progress, ask-once and folder dialogs ----

std::unique_ptr<TProgress> TQtDialogs::CreateProgress() { return std::make_unique<TdlgProgress>(); }

// DoNotShowAgain goes in as the initial state and is written back whatever the result is, also
// when the user dismisses the box.
int TQtDialogs::AskOnceDialog(const std::string& Text, TMsgDlgButtons Buttons, bool& DoNotShowAgain) {
  TdlgAskOnce dialog;
  dialog.SetMessage(Text);
  dialog.SetSuppressed(DoNotShowAgain);
  dialog.SetButtons(Buttons);
  PlaceCentred(&dialog);
  ForceForegroundWindow(&dialog);
  int result = dialog.exec();
  DoNotShowAgain = dialog.IsSuppressed();
  return result;
}

bool TQtDialogs::SelectFolderDialog(const std::string& Caption, const std::string& Question, const std::string& Root,
                                    bool AllowCreate, std::string& Folder) {
  TdlgSelectFolder dialog;
  dialog.SetRoot(Root);
  dialog.SetFolder(Folder);
  dialog.SetQuestion(Question);
  dialog.setWindowTitle(QString::fromStdString(Caption));
  dialog.SetAllowCreate(AllowCreate);
  PlaceCentred(&dialog);
  if (RunModal(&dialog) != QDialog::Accepted) return false;
  Folder = dialog.GetFolder();
  return true;
}

// Handles user input too, unlike the call in ForceForegroundWindow, so slots of the program can
// run before this returns.
void TQtDialogs::ProcessMessages() { QCoreApplication::processEvents(); }

// ---- file dialogs ----

QString QtFileFilter(const std::string& Filter) {
  // "Models (*.ztf)|*.ztf;*.zip|All|*.*" becomes "Models (*.ztf *.zip);;All (*)".
  QString text = QString::fromStdString(Filter);
  if (!text.contains('|')) return text;
  const QStringList parts = text.split('|');
  QStringList filters;
  // Takes whole pairs only; a last description without a pattern is dropped.
  for (qsizetype i = 0; i + 1 < parts.size(); i += 2) {
    QString description = parts[i].trimmed();
    // Qt reads the patterns from the parentheses: they are the ones that count.
    QString patterns = parts[i + 1].split(';', Qt::SkipEmptyParts).join(' ');
    // As a wildcard "*.*" demands a dot in the name, while "*" also shows files without an
    // extension.
    if (patterns == "*.*") patterns = "*";
    int open = description.lastIndexOf('(');
    if (open >= 0) description = description.left(open).trimmed();
    filters << description + " (" + patterns + ")";
  }
  return filters.join(";;");
}

void SetUpFileDialog(QFileDialog* Dialog, const TFileDialogRequest& Request, bool Save) {
  // The same dialog on every desktop, reachable by the window tests.
  Dialog->setOption(QFileDialog::DontUseNativeDialog);
  Dialog->setAcceptMode(Save ? QFileDialog::AcceptSave : QFileDialog::AcceptOpen);
  Dialog->setFileMode(Save ? QFileDialog::AnyFile
                             : (Request.MultiSelect ? QFileDialog::ExistingFiles : QFileDialog::ExistingFile));
  Dialog->setOption(QFileDialog::DontConfirmOverwrite, !(Save && Request.OverwritePrompt));
  if (!Request.Title.empty()) Dialog->setWindowTitle(QString::fromStdString(Request.Title));
  // Comes before selectFile, so that a bare file name is looked up in this directory.
  Dialog->setDirectory(QString::fromStdString(Request.InitialDir.empty() ? "." : Request.InitialDir));
  if (!Request.FileName.empty()) Dialog->selectFile(QString::fromStdString(Request.FileName));
  QString ext = QString::fromStdString(Request.DefaultExt);
  if (ext.startsWith('.')) ext.remove(0, 1);
  if (!ext.isEmpty()) Dialog->setDefaultSuffix(ext);
  QString filter = QtFileFilter(Request.Filter);
  if (!filter.isEmpty()) {
    // A filter passed through unchanged by QtFileFilter may also hold several entries in Qt's
    // form. FilterIndex counts them from 1; a value outside the list leaves Qt's own choice.
    const QStringList filters = filter.split(";;");
    Dialog->setNameFilters(filters);
    if (Request.FilterIndex >= 1 && Request.FilterIndex <= filters.size())
      Dialog->selectNameFilter(filters[Request.FilterIndex - 1]);
  }
}

// The caller deletes the dialog. The active window is only its parent, and may be null.
QFileDialog* BuildFileDialog(const TFileDialogRequest& Request, bool Save) {
  auto* dialog = new QFileDialog(QApplication::activeWindow());
  dialog->setObjectName(Save ? "SaveDialog" : "OpenDialog");
  SetUpFileDialog(dialog, Request, Save);
  return dialog;
}

// FileName gets the first chosen file and FileNames all of them. A selected filter that is not in
// the list leaves FilterIndex alone.
bool TakeFileDialogAnswer(QFileDialog* Dialog, TFileDialogRequest& Request) {
  const QStringList files = Dialog->selectedFiles();
  if (files.isEmpty()) return false;
  Request.FileName = files.first().toStdString();
  Request.FileNames.clear();
  for (const QString& f : files) Request.FileNames.push_back(f.toStdString());
  int index = static_cast<int>(Dialog->nameFilters().indexOf(Dialog->selectedNameFilter()));
  if (index >= 0) Request.FilterIndex = index + 1;
  return true;
}

namespace {

bool RunFileDialog(TFileDialogRequest& Request, bool Save) {
  std::unique_ptr<QFileDialog> dialog(BuildFileDialog(Request, Save));
  // The answer is read only after acceptance, and while the dialog still exists.
  return RunCommonDialog(dialog.get()) == QDialog::Accepted && TakeFileDialogAnswer(dialog.get(), Request);
}

}  // namespace

bool TQtDialogs::OpenFileDialog(TFileDialogRequest& Request) { return RunFileDialog(Request, false); }

bool TQtDialogs::SaveFileDialog(TFileDialogRequest& Request) { return RunFileDialog(Request, true); }

bool TQtDialogs::ColorDialog(int32_t& Color) {
  // TColor keeps red in the lowest byte.
  const QColor start(Color & 0xFF, (Color >> 8) & 0xFF, (Color >> 16) & 0xFF);
  auto dialog = std::make_unique<QColorDialog>(start, QApplication::activeWindow());
  dialog->setObjectName("ColorDialog");
  if (RunCommonDialog(dialog.get()) != QDialog::Accepted) return false;
  const QColor chosen = dialog->selectedColor();
  // Orange with red 255, green 128 and blue 0 gives 255 + 128 * 256 = 0x0080FF. The highest byte
  // of the result is 0, whatever Color held there before.
  Color = static_cast<int32_t>(chosen.red() | (chosen.green() << 8) | (chosen.blue() << 16));
  return true;
}

}  // namespace trovisk
