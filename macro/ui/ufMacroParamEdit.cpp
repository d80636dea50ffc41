/*
 * Fills a scroll area with the editors of one macro parameter, or of the direct members when that
 * parameter is a group.
 */
#include "macro/ui/ufMacroParamEdit.h"

#include <QScrollArea>
#include <QVBoxLayout>

#include "macro/uMacroParserParams.h"
#include "macro/ui/uMacroParamEditorHandler.h"

namespace trovisk {

TfraMacroParamEdit::TfraMacroParamEdit(QWidget* Parent) : QWidget(Parent) {
  setObjectName("fraMacroParamEdit");
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  sbTarget = new QScrollArea(this);
  sbTarget->setObjectName("sbTarget");
  layout->addWidget(sbTarget);
  Handler = new TMacroParamEditorHandler(this);
}

void TfraMacroParamEdit::BuildEditors() {
  // Param, ShowAlternatives and ExcludeParam are read only here, so set them first and call again
  // after changing them.
  if (!Param) return;
  Handler->SetStartPosition(QPoint(8, 5));
  Handler->SetTargetComponent(sbTarget);
  Handler->ClearEditors();
  Handler->ShowLabels = true;
  Handler->ShowAlternatives = ShowAlternatives;
  Handler->ExcludeParam = ExcludeParam;
  // A group is opened one level: its members go to the handler, not the group itself.
  if (Param->ParamType == ptGroup) {
    for (int i = 0; i < Param->SubParams->Count(); ++i) Handler->AddParamEditor(Param->SubParams->GetItem(i));
  } else {
    Handler->AddParamEditor(Param);
  }
  Handler->FocusFirstEditor(nullptr);
}

}  // namespace trovisk
