#pragma once
// A small multi-line input dialog ("Customize..."): a memo over OK and
// Cancel. The caller sets the caption and the memo's text, shows it modally
// and reads Lines after OK. Escape released in the memo cancels.

#include <string>

#include "foundation/omPublicText.h"
#include "foundation/ui/uTolvaneForm.h"

class QPlainTextEdit;
class QPushButton;

namespace trovisk {

class TdlgMemoEdit : public TTolvaneForm {
public:
  explicit TdlgMemoEdit(QWidget* AOwner = nullptr);

  void FormCreate();
  void mmMemoKeyUp(int Key);
  // The memo's lines.
  TStringList Lines() const;

  QWidget* Panel1;
  QPushButton* OKBtn;
  QPushButton* CancelBtn;
  QPlainTextEdit* mmMemo;

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;
};

}  // namespace trovisk
