/*
 * Shows a message with one or two buttons and a check box whose state is stored under a question
 * key. The caller sets text, key and buttons before running the dialog, and the result is whatever
 * SetButtons assigned to the button used. The box state is read in SetAskID and written back only
 * in the destructor, so the stored value changes when the dialog object goes away, not when a
 * button is clicked.
 */
#include "foundation/ui/dialogAskOnce.h"

#include <QCheckBox>
#include <QLabel>
#include <QMetaObject>
#include <QPushButton>
#include <QWidget>

#include "foundation/Round.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/TranslateForm.h"
#include "foundation/ui/uAlphaShow.h"

namespace trovisk {

TdlgAskOnce::TdlgAskOnce(QWidget* Parent) : QDialog(Parent) {
  setObjectName("dlgAskOnce");
  setWindowTitle("Info");
  setWindowFlag(Qt::WindowStaysOnTopHint);
  setFixedSize(496, 112);
  SetFormPosition(this, poScreenCenter);

  message_ = new QLabel(this);
  message_->setObjectName("lblMessage");
  message_->setTextFormat(Qt::RichText);
  message_->setWordWrap(true);
  message_->setAlignment(Qt::AlignCenter);
  message_->setGeometry(8, 0, 480, 75);

  auto* panel = new QWidget(this);
  panel->setObjectName("pnlBottom");
  panel->setGeometry(0, 75, 496, 37);
  box_ = new QCheckBox("do not show this again", panel);
  box_->setObjectName("chkDoNotShow");
  box_->setGeometry(8, 8, 260, 21);
  ok_ = new QPushButton("OK", panel);
  ok_->setObjectName("btnOK");
  ok_->setDefault(true);
  // The buttons are placed from the right edge: OK at x = 330 and Cancel at x = 413, with 8 pixels
  // between them.
  ok_->setGeometry(496 - 8 - 75 - 8 - 75, 6, 75, 25);
  cancel_ = new QPushButton("Cancel", panel);
  cancel_->setObjectName("btnCancel");
  cancel_->setAutoDefault(false);
  cancel_->setGeometry(496 - 8 - 75, 6, 75, 25);
  // The lambdas read the result fields at click time, so SetButtons can still change them after
  // this connection is made.
  connect(ok_, &QPushButton::clicked, this, [this] { done(okResult_); });
  connect(cancel_, &QPushButton::clicked, this, [this] { done(cancelResult_); });

  alpha_ = new TAlphaShow(this);
  alpha_->SetSpeedSetting(asFast);
  // Comes after the controls are created, since only existing children are translated.
  TranslateForm(this);
}

TdlgAskOnce::~TdlgAskOnce() {
  // Written however the dialog was closed, Cancel included. Without a key nothing is stored.
  if (!key_.empty()) WriteAskOnceSuppressed(key_, IsSuppressed());
}

void TdlgAskOnce::SetMessage(const std::string& Text) {
  // Text goes into the markup as it is, so a literal "<" or "&" has to arrive escaped.
  message_->setText(QString::fromStdString("<p align=\"center\">" + Text + "</p>"));
}

void TdlgAskOnce::SetAskID(const std::string& Key) {
  key_ = Key;
  // This overwrites the box, so a SetSuppressed call meant to last must follow SetAskID.
  box_->setChecked(ReadAskOnceSuppressed(Key));
}

bool TdlgAskOnce::IsSuppressed() const { return box_->isChecked(); }

void TdlgAskOnce::SetSuppressed(bool Value) { box_->setChecked(Value); }

void TdlgAskOnce::SetButtons(TMsgDlgButtons Buttons) {
  if (Buttons == TMsgDlgButtons{mbOK}) {
    cancel_->hide();
    // With the fixed width of 496 and a 75 pixel button this is 248 - 37.5 = 210.5 before
    // rounding.
    ok_->move(static_cast<int>(Round(width() / 2.0 - ok_->width() / 2.0)), ok_->y());
    okResult_ = mrOk;
    // reject() uses this value, so closing a plain notice with Escape also counts as OK.
    cancelResult_ = mrOk;
  } else if (Buttons == TMsgDlgButtons{mbOK, mbCancel}) {
    ok_->setText(QString::fromStdString(TranslateText("OK")));
    cancel_->setText(QString::fromStdString(TranslateText("Cancel")));
    okResult_ = mrOk;
    cancelResult_ = mrCancel;
  } else {
    // Any set other than the two above ends up here as a Yes/No question.
    ok_->setText(QString::fromStdString(TranslateText("Yes")));
    cancel_->setText(QString::fromStdString(TranslateText("No")));
    okResult_ = mrYes;
    cancelResult_ = mrNo;
  }
}

void TdlgAskOnce::showEvent(QShowEvent* Event) {
  // The call queued below has this dialog as its context, so Qt drops it if the dialog is
  // destroyed first.
  QDialog::showEvent(Event);
  // Once the window system has shown it, bring it to the front.
  QMetaObject::invokeMethod(
      this, [this] { if (isVisible()) ForceForegroundWindow(this); }, Qt::QueuedConnection);
}

// Escape and the close button answer as the second button does.
void TdlgAskOnce::reject() { done(cancelResult_); }

}  // namespace trovisk
