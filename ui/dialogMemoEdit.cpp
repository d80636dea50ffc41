/*
 * Puts an unwrapped text box over an OK/Cancel panel and hands its text back as a list of lines.
 * An event filter on the box watches for Escape and turns it into a click on Cancel.
 */
#include "ui/dialogMemoEdit.h"

#include <QHBoxLayout>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/StdControls.h"
#include "foundation/ui/TranslateForm.h"

namespace trovisk {

TdlgMemoEdit::TdlgMemoEdit(QWidget* AOwner) : TTolvaneForm(AOwner) {
  setObjectName("dlgMemoEdit");
  setWindowTitle("Customize...");
  resize(444, 267);
  SetFormPosition(this, poScreenCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  mmMemo = new QPlainTextEdit(this);
  mmMemo->setObjectName("mmMemo");
  mmMemo->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmMemo->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmMemo->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  // The focused memo gets the key events itself, so the dialog sees them through this filter.
  mmMemo->installEventFilter(this);
  layout->addWidget(mmMemo, 1);

  const TOkCancelPanel panel = MakeOkCancelPanel(this, "Panel1", "OKBtn", "CancelBtn");
  Panel1 = panel.Panel;
  OKBtn = panel.Ok;
  CancelBtn = panel.Cancel;
  layout->addWidget(Panel1);
  FormCreate();
}

void TdlgMemoEdit::FormCreate() { TranslateForm(this); }

void TdlgMemoEdit::mmMemoKeyUp(int Key) {
  if (Key == Qt::Key_Escape) CancelBtn->click();
}

TStringList TdlgMemoEdit::Lines() const {
  const QString text = mmMemo->toPlainText();
  // Splitting an empty text would give one empty line instead of none.
  if (text.isEmpty()) return {};
  TStringList lines;
  // "a\nb\n" splits into "a", "b" and "", and the last is dropped below, leaving two lines; "\n"
  // alone leaves one empty line.
  for (const QString& line : text.split('\n')) lines.push_back(line.toStdString());
  // A last line break ends the last line; it starts no empty one.
  if (text.endsWith('\n')) lines.pop_back();
  return lines;
}

bool TdlgMemoEdit::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == mmMemo && Event->type() == QEvent::KeyRelease)
    mmMemoKeyUp(static_cast<QKeyEvent*>(Event)->key());
  // Escape is passed on too; the filter watches the key without consuming it.
  return TTolvaneForm::eventFilter(Watched, Event);
}

}  // namespace trovisk
