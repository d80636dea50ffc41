/*
 * Lays the caption editor frame over an OK/Cancel panel and leaves the editing to that frame. The
 * frame's own caption is what caller and controls share: GetCaption() hands it out, and each
 * showing by the program loads the frame from it.
 */
#include "ui/dialogImageCaption.h"

#include <QHBoxLayout>
#include <QPushButton>
#include <QShowEvent>
#include <QVBoxLayout>

#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/StdControls.h"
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
  const TOkCancelPanel panel = MakeOkCancelPanel(this, "Panel1", "Button1", "Button2");
  Panel1 = panel.Panel;
  Button1 = panel.Ok;
  Button2 = panel.Cancel;
  layout->addWidget(Panel1);
  resize(833, 413);
  AlphaShow1 = new TAlphaShow(this);
  AlphaShow1->SetSpeedSetting(asFast);
  // Comes last, so that the controls exist when the form is translated.
  FormCreate();
}

void TdlgImageCaption::FormCreate() { TranslateForm(this); }

void TdlgImageCaption::FormShow() { fraCaption1->LoadFromCaption(); }

TImageCaption* TdlgImageCaption::GetCaption() const { return fraCaption1->Caption(); }

void TdlgImageCaption::SetSampleImage(const TDibGraphic* Bitmap) { fraCaption1->SetSampleImage(Bitmap); }

// For a caption changed while the dialog is already open, since FormShow runs only at a showing.
void TdlgImageCaption::Reload() { fraCaption1->LoadFromCaption(); }

void TdlgImageCaption::showEvent(QShowEvent* Event) {
  QDialog::showEvent(Event);
  // A spontaneous event comes from the window system, as when a minimised window is restored; the
  // frame is not reloaded then.
  if (!Event->spontaneous()) FormShow();
}

}  // namespace trovisk
