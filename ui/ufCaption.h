#pragma once
// The caption editor frame: every property of one image caption in its
// controls, each change written at once into the frame's own caption and
// shown on a 320 x 240 sample picture. The caller copies a caption into
// Caption(), calls LoadFromCaption and reads Caption() back.
//
// While the controls are filled from the caption their handlers write
// nothing (the loading flag), so loading never changes the caption: a
// rotation the list does not offer (45) shows as "0" and stays until the
// rotation list itself is changed, and the fill colour stays as it was.

#include <QWidget>

#include <memory>
#include <string>

#include "imaging/EnDiGrph.h"
#include "model/uCaptions.h"

class QButtonGroup;
class QCheckBox;
class QColorDialog;
class QComboBox;
class QFontDialog;
class QLabel;
class QLineEdit;
class QMenu;
class QPlainTextEdit;
class QPushButton;

namespace trovisk {

class TAdvSpinEdit;
class TCaptionValuesPopup;
class TColorBox;
class TSpeedButton;

class TfraCaption : public QWidget {
public:
  explicit TfraCaption(QWidget* Parent = nullptr);
  ~TfraCaption() override;

  // The caption being edited (construction defaults at first).
  TImageCaption* Caption() const { return caption_.get(); }

  void LoadFromCaption();
  // Raises an offset below the position's minimum to it (caption and spin edit).
  void UpdateOffsetLimits();
  void RefreshPreview();
  // A copy of Bitmap resized to the preview's size becomes the sample; an
  // empty bitmap (or none) makes the preview use the built-in sample.
  void SetSampleImage(const TDibGraphic* Bitmap);
  // The popup of the text memo; pbMenu is shown exactly when there is one.
  void SetPopup(QMenu* Popup);
  QMenu* Popup() const { return popup_; }
  // The frame's own macro popup.
  TCaptionValuesPopup* CaptionPopup() const { return captionPopup_; }
  // The sample the preview is drawn on (24 bits per pixel; empty until set).
  const TDibGraphic& Sample() const { return *sample_; }
  bool SampleSet() const { return sampleSet_; }
  bool Loading() const { return loading_; }

  // ---- handlers ----
  void cbEnabledClick();
  void pbAlignLeftClick();
  void pbAlignCenterClick();
  void pbAlignRightClick();
  void mmCaptionTextChange();
  void pbMenuClick();
  void pbAddCopyrightClick();
  void cbWrapTextClick();
  void pbSelectFontClick(QObject* Sender);
  void pbSelectFontColorClick();
  void cbSmartColorClick();
  void cbOutlinedClick();
  void cbTransparentFontClick();
  void seOutlineWidthChange();
  void cmbOutlineColorChange();
  void cmbCaptionsColorChange();
  void cbNoCaptionColorClick();
  void sbUpperLeftClick();
  void sbUpperCenteredClick();
  void sbUpperRightClick();
  void sbCenteredClick();
  void sbLowerLeftClick();
  void sbLowerCenteredClick();
  void sbLowerRightClick();
  void sbBorderRoundedClick();
  void sbBorderRectClick();
  void sbBorderEllipseClick();
  void sbBorderNoneClick();
  void seCaptionsBorderWidthChange();
  void cmbCaptionsBordersColorChange();
  void seSpacingChange();
  void cmbRotateChange();
  void seCaptionOffsetXChange();
  void seCaptionOffsetYChange();
  void cbWatermarkClick();
  void cbRelativeClick();

  // ---- controls (each named as its object name) ----
  QWidget* Panel1;
  QCheckBox* cbEnabled;
  QWidget* pnlAlignment;
  TSpeedButton *pbAlignLeft, *pbAlignCenter, *pbAlignRight;
  QPlainTextEdit* mmCaptionText;
  TSpeedButton *pbMenu, *pbAddCopyright;
  QCheckBox* cbWrapText;
  QLineEdit* dfCaptionsFont;
  QPushButton *pbSelectFont, *pbSelectFontColor;
  QCheckBox *cbSmartColor, *cbOutlined, *cbTransparentFont;
  QLabel *lblOutlineWidth, *lblOutlineColor;
  TAdvSpinEdit* seOutlineWidth;
  TColorBox* cmbOutlineColor;
  TColorBox* cmbCaptionsColor;
  QCheckBox* cbNoCaptionColor;
  QWidget* pnlCaptionPosition;
  TSpeedButton *sbUpperLeft, *sbUpperCentered, *sbUpperRight, *sbCentered, *sbLowerLeft, *sbLowerCentered,
      *sbLowerRight;
  QWidget* Panel5;
  TSpeedButton *sbBorderRounded, *sbBorderRect, *sbBorderEllipse, *sbBorderNone;
  TAdvSpinEdit* seCaptionsBorderWidth;
  TColorBox* cmbCaptionsBordersColor;
  TAdvSpinEdit* seSpacing;
  QComboBox* cmbRotate;
  TAdvSpinEdit *seCaptionOffsetX, *seCaptionOffsetY;
  QCheckBox *cbWatermark, *cbRelative;
  QLabel* imgSample;
  QFontDialog* FontDialog1;
  QColorDialog* ColorDialog1;
  QButtonGroup *AlignmentGroup, *PositionGroup, *BorderGroup;

private:
  void BuildControls();
  void ShowFont(int PointSize);
  void SetPosition(TOffSetLocation Position);
  void EnableOutlineControls();
  TSpeedButton* PositionButton(TOffSetLocation Position) const;
  TSpeedButton* BorderButton(TBorderStyle Border) const;

  TOwned<TImageCaption> caption_;
  bool loading_ = false;
  QMenu* popup_ = nullptr;
  TCaptionValuesPopup* captionPopup_ = nullptr;
  std::unique_ptr<TDibGraphic> sample_;
  bool sampleSet_ = false;
};

}  // namespace trovisk
