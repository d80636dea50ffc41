/*
 * Wraps a parameter edit frame and an OK/Cancel panel in a form that owns the parameter being
 * edited. The constructor hands the frame a raw pointer to that parameter, and the editors are
 * built from it only when the form is shown, so its contents must be in place by then.
 */
#include "macro/ui/dialogMacroParamEdit.h"

#include <QHBoxLayout>
#include <QLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QScrollArea>
#include <QVBoxLayout>

#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/StdControls.h"
#include "foundation/ui/TranslateForm.h"
#include "macro/uMacroParserParams.h"
#include "macro/ui/uMacroParamEditorHandler.h"
#include "macro/ui/ufMacroParamEdit.h"

namespace trovisk {

std::string ParamDialogKey(const TMacroParam* Param) {
  if (!Param) return std::string();
  // Name "Title", command "dc:title" and type number 2 give "Titledc:title2".
  return Param->ParamName + Param->ParamCommand + std::to_string(static_cast<int>(Param->ParamType));
}

TdlgMacroParamEdit::TdlgMacroParamEdit(QWidget* AOwner) : TTolvaneForm(AOwner) {
  setObjectName("dlgMacroParamEdit");
  setWindowTitle("Value Editor...");
  resize(511, 240);
  SetFormPosition(this, poScreenCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fraMacroParamEdit1 = new TfraMacroParamEdit(this);
  fraMacroParamEdit1->setObjectName("fraMacroParamEdit1");
  fraMacroParamEdit1->sbTarget->setFrameShape(QFrame::NoFrame);
  layout->addWidget(fraMacroParamEdit1, 1);

  const TOkCancelPanel panel = MakeOkCancelPanel(this, "Panel1", "OKBtn", "CancelBtn");
  Panel1 = panel.Panel;
  OKBtn = panel.Ok;
  CancelBtn = panel.Cancel;
  layout->addWidget(Panel1);

  TranslateForm(this);
  // Taken after translation and kept apart, so that each showing appends the name to the bare
  // caption.
  BaseCaption = windowTitle().toStdString();
  Param = Make<TMacroParam>();
  fraMacroParamEdit1->Param = Param.get();
}

TdlgMacroParamEdit::~TdlgMacroParamEdit() {
  // The editors refer to Param: they go first.
  fraMacroParamEdit1->Handler->ClearEditors();
  // The frame is a child widget and is deleted after the Param member is gone.
  fraMacroParamEdit1->Param = nullptr;
}

void TdlgMacroParamEdit::SetShowAlternatives(bool Value) { fraMacroParamEdit1->ShowAlternatives = Value; }

void TdlgMacroParamEdit::SetExcludeParam(TMacroParam* Value) { fraMacroParamEdit1->ExcludeParam = Value; }

void TdlgMacroParamEdit::showEvent(QShowEvent* Event) {
  TTolvaneForm::showEvent(Event);
  // A spontaneous show comes from the window system, such as restoring a minimised window.
  if (Event->spontaneous()) return;
  setWindowTitle(QString::fromStdString(BaseCaption + " - " + Param->ParamName));
  // Gives the frame its real size first, because editor widths are computed from it.
  if (layout()) layout()->activate();
  fraMacroParamEdit1->BuildEditors();
}

}  // namespace trovisk
