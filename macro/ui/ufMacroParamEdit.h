#pragma once
// A frame that builds the editors of one parameter in a scroll box through
// its own editor handler.

#include <QWidget>

class QScrollArea;

namespace trovisk {

class TMacroParam;
class TMacroParamEditorHandler;

class TfraMacroParamEdit : public QWidget {
public:
  explicit TfraMacroParamEdit(QWidget* Parent = nullptr);

  QScrollArea* sbTarget;
  TMacroParamEditorHandler* Handler;  // owned by the frame
  TMacroParam* Param = nullptr;
  bool ShowAlternatives = false;
  TMacroParam* ExcludeParam = nullptr;

  void BuildEditors();
};

}  // namespace trovisk
