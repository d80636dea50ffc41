#pragma once
// The modal "Value Editor..." dialog: edits a copy of a parameter in the
// parameter edit frame. The caller copies its parameter into Param before
// showing it and copies Param back after OK. Each kind of parameter keeps its
// own placement under the key the caller gives (ParamDialogKey).

#include <string>

#include "foundation/ui/uTolvaneForm.h"
#include "objectmodel/Persistent.h"

class QPushButton;

namespace trovisk {

class TMacroParam;
class TfraMacroParamEdit;

class TdlgMacroParamEdit : public TTolvaneForm {
public:
  explicit TdlgMacroParamEdit(QWidget* AOwner = nullptr);
  ~TdlgMacroParamEdit() override;

  QWidget* Panel1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  TfraMacroParamEdit* fraMacroParamEdit1;
  TOwned<TMacroParam> Param;  // without a collection
  std::string BaseCaption;

  void SetShowAlternatives(bool Value);
  void SetExcludeParam(TMacroParam* Value);

protected:
  void showEvent(QShowEvent* Event) override;
};

// The placement key of a parameter's dialog: ParamName, ParamCommand and the
// ParamType number.
std::string ParamDialogKey(const TMacroParam* Param);

}  // namespace trovisk
