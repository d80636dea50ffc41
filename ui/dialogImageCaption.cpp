#include "ui/dialogImageCaption.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/TranslateForm.h"
#include "foundation/ui/uAlphaShow.h"
#include "ui/ufCaption.h"

namespace trovisk {

TdlgImageCaption::TdlgImageCaption(QWidget* Owner) : QDialog(Owner) {
  setObjectName("dlgImageCaption");
  setWindowTitle("Image Caption");
  QFont f("Arial");
  f.setPointSize(8);
  setFont(f);
  SetFormPosition(this, poScreenCenter);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(0);
  fraCaption1 = new TfraCaption(this);
  fraCaption1->setObjectName("fraCaption1");
  layout->addWidget(fraCaption1, 1);
  Panel1 = new QWidget(this);
  Panel1->setObjectName("Panel1");
  auto* buttons = new QHBoxLayout(Panel1);
  buttons->addStretch(1);
  Button1 = new QPushButton("OK", Panel1);
  Button1->setObjectName("Button1");
  Button1->setDefault(true);
  Button2 = new QPushButton("Cancel", Panel1);
  Button2->setObjectName("Button2");
  Button2->setAutoDefault(false);
  buttons->addWidget(Button1);
  buttons->addWidget(Button2);
  layout->addWidget(Panel1);
  connect(Button1, &QPushButton::clicked, this, [this] { accept(); });
  connect(Button2, &QPushButton::clicked, this, [this] { reject(); });
  resize(833, 413);
  AlphaShow1 = new TAlphaShow(this);
  AlphaShow1->SetSpeedSetting(asFast);
  FormCreate();
}

void TdlgImageCaption::FormCreate() { TranslateForm(this); }

void TdlgImageCaption::FormShow() { fraCaption1->LoadFromCaption(); }

TImageCaption* TdlgImageCaption::GetCaption() const { return fraCaption1->Caption(); }

void TdlgImageCaption::SetSampleImage(const TDibGraphic* Bitmap) { fraCaption1->SetSampleImage(Bitmap); }

void TdlgImageCaption::Reload() { fraCaption1->LoadFromCaption(); }

void TdlgImageCaption::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  if (!Event->spontaneous()) FormShow();
}

}  // namespace trovisk
