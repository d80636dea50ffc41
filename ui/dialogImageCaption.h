#pragma once
// The caption dialog ("Image Caption"): the caption editor frame over OK and
// Cancel, faded in when shown. The caller copies its caption into
// GetCaption() and sets the sample before showing it, and copies
// GetCaption() back after OK; Cancel leaves the caller's caption as it was.

#include <QDialog>

#include "imaging/EnDiGrph.h"

class QPushButton;

namespace trovisk {

class TAlphaShow;
class TImageCaption;
class TfraCaption;

class TdlgImageCaption : public QDialog {
public:
  explicit TdlgImageCaption(QWidget* Owner = nullptr);

  void FormCreate();
  void FormShow();

  // The frame's caption; the caller reads and writes it directly.
  TImageCaption* GetCaption() const;
  void SetSampleImage(const TDibGraphic* Bitmap);
  void Reload();

  QWidget* Panel1;
  QPushButton* Button1;
  QPushButton* Button2;
  TfraCaption* fraCaption1;
  TAlphaShow* AlphaShow1;

protected:
  void showEvent(QShowEvent* Event) override;
};

}  // namespace trovisk
