#pragma once
// The information or question window with "do not show this again"; the
// box's state is kept per question key in section "AskOnce".

#include <QDialog>
#include <string>

#include "platform/Dialogs.h"

class QCheckBox;
class QLabel;
class QPushButton;

namespace trovisk {

class TAlphaShow;

class TdlgAskOnce : public QDialog {
public:
  explicit TdlgAskOnce(QWidget* Parent = nullptr);
  // Stores the box's state for the key, when one was given.
  ~TdlgAskOnce() override;

  // Text (HTML) shown centred.
  void SetMessage(const std::string& Text);
  // The question key; the box takes the state stored for it.
  void SetAskID(const std::string& Key);
  bool IsSuppressed() const;
  void SetSuppressed(bool Value);
  // {mbOK, mbCancel} (the form's own), {mbYes, mbNo}, or {mbOK} alone: a
  // notice with the OK button centred.
  void SetButtons(TMsgDlgButtons Buttons);
  TAlphaShow* AlphaShow() const { return alpha_; }

protected:
  void showEvent(QShowEvent* Event) override;
  void reject() override;

private:
  QLabel* message_;
  QCheckBox* box_;
  QPushButton* ok_;
  QPushButton* cancel_;
  TAlphaShow* alpha_;
  std::string key_;
  int okResult_ = mrOk;
  int cancelResult_ = mrCancel;
};

}  // namespace trovisk
