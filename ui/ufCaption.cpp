/*
 * Lets the user edit one image caption through a panel of controls and shows the result at once on
 * a sample picture. The frame keeps a caption object of its own: each control's handler writes its
 * value there and calls RefreshPreview, which renders the caption on a copy of the sample.
 * LoadFromCaption goes the other way and fills the controls from the caption, with loading_ set so
 * that the changes it causes are not written back. After the caption has been assigned from
 * outside, LoadFromCaption must run, or the controls and the preview still show the old values.
 * The sample is scaled once when it is set, and a built-in picture stands in when there is none.
 */
#include "ui/ufCaption.h"

#include <QButtonGroup>
#include <QCheckBox>
#include <QColorDialog>
#include <QComboBox>
#include <QCoreApplication>
#include <QCursor>
#include <QFontDialog>
#include <QGridLayout>
#include <QHBoxLayout>
#include <QKeyEvent>
#include <QLabel>
#include <QLineEdit>
#include <QPainter>
#include <QPainterPath>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QVBoxLayout>

#include "foundation/uPublic.h"
#include "foundation/ui/ColorBox.h"
#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/StdControls.h"
#include "imaging/TrueColorRows.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"
#include "ui/uCaptionPopup.h"

namespace trovisk {

namespace {

// The fixed size of the preview label. SetSampleImage takes its target size from the label, so the
// sample follows when these change.
constexpr int kSampleWidth = 320, kSampleHeight = 240;
// The mark is stored in the font's Color itself, with no flag beside it. The "Smart font color"
// box is ticked when the colour equals this value, so switching it off has to write some other
// colour.
constexpr TColor kSmartColor = 0xFEFDFA;  // the font colour taken from the picture

// The glyphs of the speed buttons, drawn: a frame with a mark at a place,
// the shape of a border, or lines aligned to a side.
QIcon PositionGlyph(double X, double Y) {
  // X and Y run from 0 to 1 across the frame. The mark is 5 wide and starts at 2 + X * 9, so 0
  // gives 2, 0.5 gives 6.5 and 1 gives 11, which ends at 16, on the frame's right line.
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(96, 96, 96));
  p.drawRect(1, 1, 15, 15);
  p.fillRect(QRectF(2 + X * 9, 2 + Y * 9, 5, 5), QColor(0, 0, 128));
  return QIcon(pixmap);
}

QIcon BorderGlyph(TBorderStyle Border) {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(QPen(QColor(0, 0, 128), 1.5));
  const QRectF box(2.5, 4.5, 13, 9);
  switch (Border) {
    case bsRounded: p.drawRoundedRect(box, 3, 3); break;
    case bsRectangle: p.drawRect(box); break;
    case bsEllipse: p.drawEllipse(box); break;
    // No border still needs something to see on its button, so the box is drawn grey and dotted.
    case bsNone:
      p.setPen(QPen(QColor(96, 96, 96), 1, Qt::DotLine));
      p.drawRect(box);
      break;
  }
  return QIcon(pixmap);
}

QIcon AlignmentGlyph(TAlignment Alignment) {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setPen(QColor(32, 32, 32));
  // Four lines of different length make the aligned side visible. For the width 9, x is 2 at the
  // left, (18 - 9) / 2 = 4 in the centre and 16 - 9 = 7 at the right, where the line ends at 15.
  // The rows lie at 3, 7, 11 and 15.
  const int widths[] = {14, 9, 12, 7};
  for (int i = 0; i < 4; ++i) {
    const int w = widths[i];
    const int x = Alignment == taLeftJustify ? 2 : Alignment == taCenter ? (18 - w) / 2 : 16 - w;
    p.drawLine(x, 3 + 4 * i, x + w - 1, 3 + 4 * i);
  }
  return QIcon(pixmap);
}

QIcon MenuGlyph() {
  QPixmap pixmap(18, 18);
  pixmap.fill(Qt::transparent);
  QPainter p(&pixmap);
  p.setRenderHint(QPainter::Antialiasing);
  p.setPen(Qt::NoPen);
  p.setBrush(QColor(32, 32, 32));
  p.drawPolygon(QPolygonF({QPointF(5, 7), QPointF(13, 7), QPointF(9, 12)}));
  return QIcon(pixmap);
}

QLabel* RightLabel(const char* Text, QWidget* Parent) {
  auto* label = new QLabel(Text, Parent);
  label->setAlignment(Qt::AlignRight | Qt::AlignVCenter);
  return label;
}

// Gives the widget back in its own type, so a new control can be named and stored in its typed
// member in one expression.
template <class T>
T* Named(T* Widget, const char* Name) {
  Widget->setObjectName(Name);
  return Widget;
}

// The button joins the group but no layout; the caller has to place it. Hint may be null, as for
// the position buttons, and then there is no tool tip.
TSpeedButton* GroupButton(QWidget* Parent, const char* Name, const QIcon& Icon, const char* Hint,
                          QButtonGroup* Group) {
  auto* b = Named(new TSpeedButton(Parent), Name);
  b->setCheckable(true);
  b->setIcon(Icon);
  b->setIconSize(QSize(18, 18));
  if (Hint) b->setToolTip(Hint);
  Group->addButton(b);
  return b;
}

// The value 10 is just a start value. It is set before the handlers are connected, so it doesn't
// reach the caption. The minimum of 0 holds for widths and spacing, while UpdateOffsetLimits
// lowers it for the two offsets.
TAdvSpinEdit* SpinEdit(QWidget* Parent, const char* Name, int Maximum) {
  auto* se = Named(new TAdvSpinEdit(Parent), Name);
  se->setRange(0, Maximum);
  se->setValue(10);
  se->setMaximumWidth(80);
  return se;
}

// The caption's lines as the memo holds them, and back.
QString MemoText(const TStrings& Lines) {
  // The break goes between the lines and not after the last one, so "a" and "b" become "a\nb" and
  // the memo gets no extra empty line. No lines give an empty text.
  QStringList lines;
  for (const std::string& line : Lines.Lines) lines << QString::fromStdString(line);
  return lines.join('\n');
}

}  // namespace

// The caption and the sample are made before the controls, whose handlers use both without a null
// test. The popup comes last because it needs the finished memo. The controls show nothing of the
// caption yet; that takes a call of LoadFromCaption.
TfraCaption::TfraCaption(QWidget* Parent) : QWidget(Parent) {
  setObjectName("fraCaption");
  QFont f("Arial");
  f.setPointSize(8);
  setFont(f);
  resize(828, 436);
  caption_ = Make<TImageCaption>();
  sample_ = std::make_unique<TDibGraphic>();
  BuildControls();
  captionPopup_ = new TCaptionValuesPopup(this);
  captionPopup_->Component = mmCaptionText;
}

TfraCaption::~TfraCaption() = default;

// Runs once, from the constructor. All controls are created and given their start values first and
// the handlers are connected at the end, so building the panel changes nothing in the caption. The
// widgets have Qt parents, which delete them.
void TfraCaption::BuildControls() {
  auto* outer = new QVBoxLayout(this);
  outer->setContentsMargins(0, 0, 0, 0);
  Panel1 = Named(new QWidget(this), "Panel1");
  outer->addWidget(Panel1);
  auto* columns = new QHBoxLayout(Panel1);

  // ---- left: text, font and colours ----
  auto* left = new QGridLayout;
  // The spare width is shared 3 to 2 between the left and the middle column; the preview takes no
  // part, since its size is fixed.
  columns->addLayout(left, 3);
  int row = 0;
  cbEnabled = Named(new QCheckBox("Enabled", Panel1), "cbEnabled");
  cbEnabled->setToolTip("enable or disable this caption...");
  left->addWidget(cbEnabled, row, 1);
  pnlAlignment = Named(new QWidget(Panel1), "pnlAlignment");
  auto* alignment = new QHBoxLayout(pnlAlignment);
  alignment->setContentsMargins(0, 0, 0, 0);
  alignment->setSpacing(0);
  AlignmentGroup = new QButtonGroup(pnlAlignment);
  // In an exclusive group, checking one button releases the others. LoadFromCaption relies on this
  // and checks just the button that applies. The position and border groups work the same way.
  AlignmentGroup->setExclusive(true);
  pbAlignLeft = GroupButton(pnlAlignment, "pbAlignLeft", AlignmentGlyph(taLeftJustify), "align text left...",
                            AlignmentGroup);
  pbAlignCenter = GroupButton(pnlAlignment, "pbAlignCenter", AlignmentGlyph(taCenter), "align text centered...",
                              AlignmentGroup);
  pbAlignRight = GroupButton(pnlAlignment, "pbAlignRight", AlignmentGlyph(taRightJustify), "align text right...",
                             AlignmentGroup);
  for (TSpeedButton* b : {pbAlignLeft, pbAlignCenter, pbAlignRight}) alignment->addWidget(b);
  alignment->addStretch(1);
  left->addWidget(pnlAlignment, row, 2, 1, 2);
  ++row;

  left->addWidget(RightLabel("Caption Text", Panel1), row, 0, Qt::AlignTop);
  mmCaptionText = Named(new QPlainTextEdit(Panel1), "mmCaptionText");
  // A line in the memo is a line of the caption, so the memo must not wrap by itself. Wrapping in
  // the picture is the separate WordWrap setting.
  mmCaptionText->setLineWrapMode(QPlainTextEdit::NoWrap);
  mmCaptionText->setHorizontalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  mmCaptionText->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
  left->addWidget(mmCaptionText, row, 1, 1, 3);
  auto* memoButtons = new QVBoxLayout;
  pbMenu = Named(new TSpeedButton(Panel1), "pbMenu");
  pbMenu->setIcon(MenuGlyph());
  pbMenu->setToolTip("show input options...");
  // Stays hidden until SetPopup is given a menu to show.
  pbMenu->hide();
  pbAddCopyright = Named(new TSpeedButton(Panel1), "pbAddCopyright");
  pbAddCopyright->setText(QString(QChar(0xA9)));
  pbAddCopyright->setToolTip("add copyright sign...");
  memoButtons->addWidget(pbMenu);
  memoButtons->addWidget(pbAddCopyright);
  memoButtons->addStretch(1);
  left->addLayout(memoButtons, row, 4);
  ++row;
  cbWrapText = Named(new QCheckBox("Wrap Text", Panel1), "cbWrapText");
  left->addWidget(cbWrapText, row++, 1, 1, 3);

  left->addWidget(RightLabel("Captions Font", Panel1), row, 0);
  dfCaptionsFont = Named(new QLineEdit(Panel1), "dfCaptionsFont");
  dfCaptionsFont->setReadOnly(true);
  // The field just displays the chosen font and can't be typed into. Its palette is set below for
  // all three colour groups, so that it looks like part of the panel and its text isn't greyed
  // although the field is disabled.
  dfCaptionsFont->setEnabled(false);
  {
    QPalette p = dfCaptionsFont->palette();
    for (QPalette::ColorGroup g : {QPalette::Active, QPalette::Inactive, QPalette::Disabled}) {
      p.setColor(g, QPalette::Base, p.color(QPalette::Active, QPalette::Button));
      p.setColor(g, QPalette::Text, p.color(QPalette::Active, QPalette::WindowText));
    }
    dfCaptionsFont->setPalette(p);
  }
  left->addWidget(dfCaptionsFont, row, 1, 1, 2);
  auto* fontButtons = new QHBoxLayout;
  pbSelectFont = Named(new QPushButton("...", Panel1), "pbSelectFont");
  pbSelectFont->setToolTip("select a font...");
  // Inside a dialog Qt makes push buttons auto-default, and Enter could then open the font dialog
  // instead of pressing the dialog's own default button.
  pbSelectFont->setAutoDefault(false);
  pbSelectFontColor = Named(new QPushButton(Panel1), "pbSelectFontColor");
  pbSelectFontColor->setToolTip("select a custom font color...");
  pbSelectFontColor->setAutoDefault(false);
  {
    QPixmap swatch(14, 14);
    swatch.fill(Qt::transparent);
    QPainter p(&swatch);
    QLinearGradient g(0, 0, 14, 14);
    g.setColorAt(0, Qt::red);
    g.setColorAt(0.5, Qt::green);
    g.setColorAt(1, Qt::blue);
    p.fillRect(1, 1, 12, 12, g);
    pbSelectFontColor->setIcon(QIcon(swatch));
  }
  for (QPushButton* b : {pbSelectFont, pbSelectFontColor}) {
    b->setFixedWidth(28);
    fontButtons->addWidget(b);
  }
  left->addLayout(fontButtons, row++, 3);
  cbSmartColor = Named(new QCheckBox("Smart font color", Panel1), "cbSmartColor");
  cbOutlined = Named(new QCheckBox("Use font outline", Panel1), "cbOutlined");
  cbTransparentFont = Named(new QCheckBox("Transparent", Panel1), "cbTransparentFont");
  left->addWidget(cbSmartColor, row, 1);
  left->addWidget(cbTransparentFont, row++, 2, 1, 2);
  left->addWidget(cbOutlined, row++, 1, 1, 3);
  lblOutlineWidth = Named(RightLabel("Outline Width", Panel1), "lblOutlineWidth");
  left->addWidget(lblOutlineWidth, row, 0);
  seOutlineWidth = SpinEdit(Panel1, "seOutlineWidth", 999);
  left->addWidget(seOutlineWidth, row, 1);
  lblOutlineColor = Named(RightLabel("Outline Color", Panel1), "lblOutlineColor");
  left->addWidget(lblOutlineColor, row, 2);
  cmbOutlineColor = Named(new TColorBox(Panel1), "cmbOutlineColor");
  left->addWidget(cmbOutlineColor, row++, 3);
  left->addWidget(RightLabel("Caption Fill Color", Panel1), row, 0);
  cmbCaptionsColor = Named(new TColorBox(Panel1), "cmbCaptionsColor");
  left->addWidget(cmbCaptionsColor, row, 1, 1, 2);
  cbNoCaptionColor = Named(new QCheckBox("Transparent", Panel1), "cbNoCaptionColor");
  left->addWidget(cbNoCaptionColor, row++, 3);
  // Row 1 holds the memo, so the text field gets the spare height.
  left->setRowStretch(1, 1);
  left->setColumnStretch(1, 1);
  left->setColumnStretch(3, 1);

  // ---- middle: place, border, rotation, offsets ----
  auto* middle = new QGridLayout;
  columns->addLayout(middle, 2);
  row = 0;
  middle->addWidget(RightLabel("Caption Position", Panel1), row, 0, Qt::AlignTop);
  pnlCaptionPosition = Named(new QWidget(Panel1), "pnlCaptionPosition");
  auto* grid = new QGridLayout(pnlCaptionPosition);
  grid->setContentsMargins(0, 0, 0, 0);
  grid->setSpacing(0);
  PositionGroup = new QButtonGroup(pnlCaptionPosition);
  PositionGroup->setExclusive(true);
  sbUpperLeft = GroupButton(pnlCaptionPosition, "sbUpperLeft", PositionGlyph(0, 0), nullptr, PositionGroup);
  sbUpperCentered = GroupButton(pnlCaptionPosition, "sbUpperCentered", PositionGlyph(0.5, 0), nullptr, PositionGroup);
  sbUpperRight = GroupButton(pnlCaptionPosition, "sbUpperRight", PositionGlyph(1, 0), nullptr, PositionGroup);
  sbCentered = GroupButton(pnlCaptionPosition, "sbCentered", PositionGlyph(0.5, 0.5), nullptr, PositionGroup);
  sbLowerLeft = GroupButton(pnlCaptionPosition, "sbLowerLeft", PositionGlyph(0, 1), nullptr, PositionGroup);
  sbLowerCentered = GroupButton(pnlCaptionPosition, "sbLowerCentered", PositionGlyph(0.5, 1), nullptr, PositionGroup);
  sbLowerRight = GroupButton(pnlCaptionPosition, "sbLowerRight", PositionGlyph(1, 1), nullptr, PositionGroup);
  grid->addWidget(sbUpperLeft, 0, 0);
  grid->addWidget(sbUpperCentered, 0, 1);
  grid->addWidget(sbUpperRight, 0, 2);
  // The middle row has just its centre cell: there are seven positions, and none at the middle of
  // the left or right edge.
  grid->addWidget(sbCentered, 1, 1);
  grid->addWidget(sbLowerLeft, 2, 0);
  grid->addWidget(sbLowerCentered, 2, 1);
  grid->addWidget(sbLowerRight, 2, 2);
  middle->addWidget(pnlCaptionPosition, row++, 1, Qt::AlignLeft);

  middle->addWidget(RightLabel("Caption Border", Panel1), row, 0);
  Panel5 = Named(new QWidget(Panel1), "Panel5");
  auto* borders = new QHBoxLayout(Panel5);
  borders->setContentsMargins(0, 0, 0, 0);
  borders->setSpacing(0);
  BorderGroup = new QButtonGroup(Panel5);
  BorderGroup->setExclusive(true);
  sbBorderRounded = GroupButton(Panel5, "sbBorderRounded", BorderGlyph(bsRounded), "rounded border...", BorderGroup);
  sbBorderRect = GroupButton(Panel5, "sbBorderRect", BorderGlyph(bsRectangle), "rectangular border...", BorderGroup);
  sbBorderEllipse = GroupButton(Panel5, "sbBorderEllipse", BorderGlyph(bsEllipse), "elliptical border...",
                                BorderGroup);
  sbBorderNone = GroupButton(Panel5, "sbBorderNone", BorderGlyph(bsNone), "no border...", BorderGroup);
  for (TSpeedButton* b : {sbBorderRounded, sbBorderRect, sbBorderEllipse, sbBorderNone}) borders->addWidget(b);
  borders->addStretch(1);
  middle->addWidget(Panel5, row++, 1);
  middle->addWidget(RightLabel("Border Width", Panel1), row, 0);
  seCaptionsBorderWidth = SpinEdit(Panel1, "seCaptionsBorderWidth", 999);
  middle->addWidget(seCaptionsBorderWidth, row++, 1);
  middle->addWidget(RightLabel("Border Color", Panel1), row, 0);
  cmbCaptionsBordersColor = Named(new TColorBox(Panel1), "cmbCaptionsBordersColor");
  middle->addWidget(cmbCaptionsBordersColor, row++, 1);
  middle->addWidget(RightLabel("Inner Spacing", Panel1), row, 0);
  seSpacing = SpinEdit(Panel1, "seSpacing", 999);
  middle->addWidget(seSpacing, row++, 1);
  middle->addWidget(RightLabel("Rotation", Panel1), row, 0);
  auto* rotation = new QHBoxLayout;
  cmbRotate = Named(new QComboBox(Panel1), "cmbRotate");
  // The order counts, since the index stands for the angle: index 2 is 180. LoadFromCaption and
  // cmbRotateChange both depend on it.
  cmbRotate->addItems({"0", "90", "180", "270"});
  rotation->addWidget(cmbRotate);
  rotation->addWidget(new QLabel("degrees", Panel1));
  rotation->addStretch(1);
  middle->addLayout(rotation, row++, 1);
  middle->addWidget(RightLabel("Offset X", Panel1), row, 0);
  // This maximum also gives the lower limit: in a centred direction UpdateOffsetLimits allows down
  // to -9999.
  seCaptionOffsetX = SpinEdit(Panel1, "seCaptionOffsetX", 9999);
  middle->addWidget(seCaptionOffsetX, row++, 1);
  middle->addWidget(RightLabel("Offset Y", Panel1), row, 0);
  seCaptionOffsetY = SpinEdit(Panel1, "seCaptionOffsetY", 9999);
  middle->addWidget(seCaptionOffsetY, row++, 1);
  cbWatermark = Named(new QCheckBox("Watermarked", Panel1), "cbWatermark");
  middle->addWidget(cbWatermark, row++, 1);
  cbRelative = Named(new QCheckBox("Use Relative Sizes", Panel1), "cbRelative");
  middle->addWidget(cbRelative, row++, 1);
  // After the last row++ this is the first unused row, which takes the spare height and keeps the
  // controls together at the top.
  middle->setRowStretch(row, 1);

  // ---- right: the preview ----
  imgSample = Named(new QLabel(Panel1), "imgSample");
  // SetSampleImage reads the width and height of this label, so its size has to be fixed before a
  // sample arrives.
  imgSample->setFixedSize(kSampleWidth, kSampleHeight);
  imgSample->setAlignment(Qt::AlignCenter);
  columns->addWidget(imgSample, 0, Qt::AlignTop);

  // Both dialogs are made once and used again. Each handler sets the current font or colour before
  // it runs its dialog.
  FontDialog1 = Named(new QFontDialog(this), "FontDialog1");
  ColorDialog1 = Named(new QColorDialog(this), "ColorDialog1");

  // ---- handlers: clicks are the user's; values also change when loaded ----
  connect(cbEnabled, &QCheckBox::clicked, this, [this] { cbEnabledClick(); });
  connect(pbAlignLeft, &QToolButton::clicked, this, [this] { pbAlignLeftClick(); });
  connect(pbAlignCenter, &QToolButton::clicked, this, [this] { pbAlignCenterClick(); });
  connect(pbAlignRight, &QToolButton::clicked, this, [this] { pbAlignRightClick(); });
  connect(mmCaptionText, &QPlainTextEdit::textChanged, this, [this] { mmCaptionTextChange(); });
  // The memo shows its own edit menu at first. The request signal connected below comes only under
  // the custom policy, which SetPopup switches on.
  mmCaptionText->setContextMenuPolicy(Qt::DefaultContextMenu);
  connect(mmCaptionText, &QWidget::customContextMenuRequested, this, [this](const QPoint& At) {
    // For a scrolling widget such as this memo the position is relative to the viewport, so it is
    // mapped from there and not from the memo itself.
    if (popup_) popup_->popup(mmCaptionText->viewport()->mapToGlobal(At));
  });
  connect(pbMenu, &QToolButton::clicked, this, [this] { pbMenuClick(); });
  connect(pbAddCopyright, &QToolButton::clicked, this, [this] { pbAddCopyrightClick(); });
  connect(cbWrapText, &QCheckBox::clicked, this, [this] { cbWrapTextClick(); });
  connect(pbSelectFont, &QPushButton::clicked, this, [this] { pbSelectFontClick(pbSelectFont); });
  connect(pbSelectFontColor, &QPushButton::clicked, this, [this] { pbSelectFontColorClick(); });
  connect(cbSmartColor, &QCheckBox::clicked, this, [this] { cbSmartColorClick(); });
  connect(cbOutlined, &QCheckBox::clicked, this, [this] { cbOutlinedClick(); });
  connect(cbTransparentFont, &QCheckBox::clicked, this, [this] { cbTransparentFontClick(); });
  // A spin edit reports a change made by setValue as well, unlike the clicked signals of the check
  // boxes. Its handler therefore depends on the loading_ test.
  connect(seOutlineWidth, &QSpinBox::valueChanged, this, [this] { seOutlineWidthChange(); });
  cmbOutlineColor->OnChange = [this] { cmbOutlineColorChange(); };
  cmbCaptionsColor->OnChange = [this] { cmbCaptionsColorChange(); };
  connect(cbNoCaptionColor, &QCheckBox::clicked, this, [this] { cbNoCaptionColorClick(); });
  connect(sbUpperLeft, &QToolButton::clicked, this, [this] { sbUpperLeftClick(); });
  connect(sbUpperCentered, &QToolButton::clicked, this, [this] { sbUpperCenteredClick(); });
  connect(sbUpperRight, &QToolButton::clicked, this, [this] { sbUpperRightClick(); });
  connect(sbCentered, &QToolButton::clicked, this, [this] { sbCenteredClick(); });
  connect(sbLowerLeft, &QToolButton::clicked, this, [this] { sbLowerLeftClick(); });
  connect(sbLowerCentered, &QToolButton::clicked, this, [this] { sbLowerCenteredClick(); });
  connect(sbLowerRight, &QToolButton::clicked, this, [this] { sbLowerRightClick(); });
  connect(sbBorderRounded, &QToolButton::clicked, this, [this] { sbBorderRoundedClick(); });
  connect(sbBorderRect, &QToolButton::clicked, this, [this] { sbBorderRectClick(); });
  connect(sbBorderEllipse, &QToolButton::clicked, this, [this] { sbBorderEllipseClick(); });
  connect(sbBorderNone, &QToolButton::clicked, this, [this] { sbBorderNoneClick(); });
  connect(seCaptionsBorderWidth, &QSpinBox::valueChanged, this, [this] { seCaptionsBorderWidthChange(); });
  cmbCaptionsBordersColor->OnChange = [this] { cmbCaptionsBordersColorChange(); };
  connect(seSpacing, &QSpinBox::valueChanged, this, [this] { seSpacingChange(); });
  // The activated signal comes when the user picks an entry and not from setCurrentIndex, so
  // showing a caption's rotation doesn't write it back.
  connect(cmbRotate, &QComboBox::activated, this, [this] { cmbRotateChange(); });
  connect(seCaptionOffsetX, &QSpinBox::valueChanged, this, [this] { seCaptionOffsetXChange(); });
  connect(seCaptionOffsetY, &QSpinBox::valueChanged, this, [this] { seCaptionOffsetYChange(); });
  connect(cbWatermark, &QCheckBox::clicked, this, [this] { cbWatermarkClick(); });
  connect(cbRelative, &QCheckBox::clicked, this, [this] { cbRelativeClick(); });
}

// ---- loading ----

TSpeedButton* TfraCaption::PositionButton(TOffSetLocation Position) const {
  switch (Position) {
    case olUpperLeft: return sbUpperLeft;
    case olLowerLeft: return sbLowerLeft;
    case olUpperRight: return sbUpperRight;
    case olLowerRight: return sbLowerRight;
    case olCentered: return sbCentered;
    case olUpperCentered: return sbUpperCentered;
    case olLowerCentered: return sbLowerCentered;
  }
  // Reached when the stored number is none of the listed positions. LoadFromCaption uses the
  // result without a null test, so some button has to be returned.
  return sbUpperRight;
}

TSpeedButton* TfraCaption::BorderButton(TBorderStyle Border) const {
  switch (Border) {
    case bsRounded: return sbBorderRounded;
    case bsRectangle: return sbBorderRect;
    case bsEllipse: return sbBorderEllipse;
    case bsNone: return sbBorderNone;
  }
  // A value outside the list shows as no border, again so that the caller gets a button and not
  // null.
  return sbBorderNone;
}

// PointSize is just the size the font's name is drawn in; the font's own size stands in the text.
// A 24 point Arial called with 8 reads "Arial (24)" in small letters. A size of 0 or less, which
// Qt gives for fonts measured in pixels, is replaced by 8.
void TfraCaption::ShowFont(int PointSize) {
  const TFont& font = *caption_->CaptionsFont;
  QFont shown(QString::fromStdString(font.Name));
  shown.setBold(font.Style.Has(fsBold));
  shown.setItalic(font.Style.Has(fsItalic));
  shown.setUnderline(font.Style.Has(fsUnderline));
  shown.setStrikeOut(font.Style.Has(fsStrikeOut));
  shown.setPointSize(PointSize > 0 ? PointSize : 8);
  dfCaptionsFont->setFont(shown);
  dfCaptionsFont->setText(QString::fromStdString(font.Name + " (" + std::to_string(font.GetSize()) + ")"));
}

// Copies every setting of the caption into its control and draws the preview. It can be called at
// any time and as often as needed; the position buttons use it to show the offsets they have
// changed.
void TfraCaption::LoadFromCaption() {
  const bool was = loading_;
  loading_ = true;
  // Puts the flag back on every way out, also when something below throws. Otherwise the handlers
  // would stay deaf and the user's edits would be lost. The earlier value is restored, not false,
  // so a call made while loading leaves the flag set.
  struct Restore {
    bool& flag;
    bool value;
    ~Restore() { flag = value; }
  } restore{loading_, was};

  // The limits must fit the position before the offsets are shown further down. With a minimum
  // still at 0, a centred caption's offset of -50 would appear as 0.
  UpdateOffsetLimits();
  // The memo's text is split by the same SetText that mmCaptionTextChange uses, so after typing
  // both sides have equal lines and the memo is left alone.
  TStrings memoLines;
  memoLines.SetText(mmCaptionText->toPlainText().toStdString());
  // The memo is filled only when its lines differ, so its caret stays.
  if (memoLines.Lines != caption_->CaptionText->Lines) mmCaptionText->setPlainText(MemoText(*caption_->CaptionText));
  cmbCaptionsColor->SetSelected(caption_->CaptionsColor);
  // The name is drawn in the frame's own font size, so a large caption font doesn't swell the
  // field.
  ShowFont(font().pointSize());
  cbTransparentFont->setChecked(caption_->TransparentFont);
  cbSmartColor->setChecked(caption_->CaptionsFont->Color == kSmartColor);
  PositionButton(caption_->CaptionsPosition)->setChecked(true);
  BorderButton(caption_->CaptionsBorder)->setChecked(true);
  cmbCaptionsBordersColor->SetSelected(caption_->CaptionsBorderColor);
  seCaptionsBorderWidth->setValue(caption_->CaptionsBorderWidth);
  seSpacing->setValue(caption_->CaptionSpacing);
  cbNoCaptionColor->setChecked(cmbCaptionsColor->Selected() == clNone);
  seCaptionOffsetX->setValue(caption_->CaptionOffsetX);
  seCaptionOffsetY->setValue(caption_->CaptionOffsetY);
  // The fraction is cut off, so 90.5 shows as 90. Any other angle, such as 45, shows as 0, but the
  // caption keeps it until the user picks an entry.
  switch (static_cast<int>(caption_->Rotation)) {
    case 90: cmbRotate->setCurrentIndex(1); break;
    case 180: cmbRotate->setCurrentIndex(2); break;
    case 270: cmbRotate->setCurrentIndex(3); break;
    default: cmbRotate->setCurrentIndex(0); break;
  }
  cbWatermark->setChecked(caption_->Watermarked);
  cbRelative->setChecked(caption_->RelativeSizes);
  cbOutlined->setChecked(caption_->Outlined);
  cmbOutlineColor->SetSelected(caption_->OutlineColor);
  seOutlineWidth->setValue(caption_->OutlineWidth);
  // Reads the tick of cbOutlined, so it has to come after that box was set.
  EnableOutlineControls();
  cbWrapText->setChecked(caption_->WordWrap);
  cbEnabled->setChecked(caption_->Enabled);
  // A menu given through SetPopup beforehand is kept; the frame's own menu is installed just when
  // there is none.
  if (!popup_) SetPopup(captionPopup_);
  switch (caption_->TextAlignment) {
    case taLeftJustify: pbAlignLeft->setChecked(true); break;
    case taCenter: pbAlignCenter->setChecked(true); break;
    default: pbAlignRight->setChecked(true); break;
  }
  // Drawn once here, after all values are in place. The handlers skipped their own preview while
  // loading_ was set.
  RefreshPreview();
}

// A negative offset is allowed only in a direction in which the caption is centred: both for
// olCentered, X for the upper and lower centre, neither for the corners. A caption with offset X
// of -50 that moves to a corner ends up at 0.
void TfraCaption::UpdateOffsetLimits() {
  int minX = 0, minY = 0;
  switch (caption_->CaptionsPosition) {
    case olCentered:
      minX = -seCaptionOffsetX->maximum();
      minY = -seCaptionOffsetY->maximum();
      break;
    case olUpperCentered:
    case olLowerCentered: minX = -seCaptionOffsetX->maximum(); break;
    default: break;
  }
  // The spin edits' own clamping must not write a value of theirs into the caption.
  const bool was = loading_;
  loading_ = true;
  seCaptionOffsetX->setMinimum(minX);
  seCaptionOffsetY->setMinimum(minY);
  loading_ = was;
  // The spin edits were kept from writing their clamped values, so the caption is brought to the
  // lower limit here. Values above the maximum are not touched.
  if (caption_->CaptionOffsetX < minX) caption_->CaptionOffsetX = minX;
  if (caption_->CaptionOffsetY < minY) caption_->CaptionOffsetY = minY;
}

// Does not test loading_, so LoadFromCaption can call it while the flag is still set. Handlers
// that must not draw during loading return before they get here.
void TfraCaption::RefreshPreview() {
  // Converted in place, so the work is done once and later calls find the format already right.
  if (!sample_->IsEmpty() && sample_->ImageFormat != ifTrueColor) MakeTrueColor(*sample_);
  // Happens on the first preview without a sample, or after SetSampleImage was given nothing
  // usable. If the built-in picture can't be loaded either, sampleSet_ stays false and the next
  // preview tries again.
  if (!sampleSet_) {
    QImage builtIn;
    LoadSampleImage(&builtIn);
    TDibGraphic picture;
    if (!builtIn.isNull()) LoadDibFromBitmapHandle(&picture, builtIn);
    SetSampleImage(&picture);
  }
  if (sample_->IsEmpty()) {
    imgSample->clear();
    return;
  }
  // The caption is drawn into a copy. Drawn into sample_ itself, each change would be painted over
  // the one before.
  TDibGraphic preview;
  try {
    preview.Assign(sample_.get());
    caption_->Render(&preview);
  } catch (const std::exception& e) {
    // What cannot be drawn is said in the preview's place, not in a box at every keystroke.
    imgSample->setText(QString::fromStdString(e.what()));
    return;
  }
  imgSample->setPixmap(QPixmap::fromImage(preview.ToImage()));
}

// An empty or null picture just clears sampleSet_, and the next preview then loads the built-in
// one. Nothing is redrawn here: the new sample appears with the next RefreshPreview or
// LoadFromCaption.
void TfraCaption::SetSampleImage(const TDibGraphic* Bitmap) {
  if (!Bitmap || Bitmap->IsEmpty() || Bitmap->GetWidth() <= 0 || Bitmap->GetHeight() <= 0) {
    sampleSet_ = false;
    return;
  }
  // The resize works on this copy, so the caller's picture keeps its size and isn't needed after
  // the call.
  auto copy = std::make_unique<TDibGraphic>();
  copy->Assign(Bitmap);
  // The effect processor works on image items, so the copy is wrapped in one for the resize and
  // taken out again afterwards.
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetPicture(std::move(copy));
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->Width = imgSample->width();
  settings->Height = imgSample->height();
  settings->Proportional = false;
  settings->MaintainRatio = true;
  TEffectProcessor processor(nullptr, false);
  processor.Resize(item.get(), settings.get());
  sample_ = item->TakePicture();
  // RefreshPreview uses sample_ without a null test, so an empty picture takes the place of a
  // missing one.
  if (!sample_) sample_ = std::make_unique<TDibGraphic>();
  sampleSet_ = true;
}

// Null gives the memo its own menu back and hides the button. That lasts until the next
// LoadFromCaption, which installs the frame's menu when it finds none. The menu passed in is not
// deleted here.
void TfraCaption::SetPopup(QMenu* Popup) {
  popup_ = Popup;
  mmCaptionText->setContextMenuPolicy(popup_ ? Qt::CustomContextMenu : Qt::DefaultContextMenu);
  pbMenu->setVisible(popup_ != nullptr);
}

// ---- handlers ----

void TfraCaption::mmCaptionTextChange() {
  // LoadFromCaption fills the memo, which reports a change too. Without this test that change
  // would be stored again and the preview drawn in the middle of loading. The other handlers with
  // this test follow the same rule.
  if (loading_) return;
  caption_->CaptionText->SetText(mmCaptionText->toPlainText().toStdString());
  RefreshPreview();
}

void TfraCaption::cmbCaptionsColorChange() {
  if (loading_) return;
  caption_->CaptionsColor = cmbCaptionsColor->Selected();
  // Setting the tick from code sends no clicked signal, so cbNoCaptionColorClick isn't called back
  // from here.
  cbNoCaptionColor->setChecked(caption_->CaptionsColor == clNone);
  RefreshPreview();
}

void TfraCaption::cbNoCaptionColorClick() {
  if (loading_) return;
  // The colour used before isn't remembered: ticking and then unticking the box ends at navy. The
  // handler is then called directly, so the caption gets the colour in any case.
  cmbCaptionsColor->SetSelected(cbNoCaptionColor->isChecked() ? clNone : clNavy);
  cmbCaptionsColorChange();
}

void TfraCaption::pbSelectFontClick(QObject* Sender) {
  if (!Sender || loading_) return;
  const TFont& current = *caption_->CaptionsFont;
  QFont start(QString::fromStdString(current.Name));
  // Qt takes no point size below 1, so a smaller one is raised to 1 for the dialog; the caption's
  // font isn't changed by this.
  start.setPointSize(std::max(1, current.GetSize()));
  start.setBold(current.Style.Has(fsBold));
  start.setItalic(current.Style.Has(fsItalic));
  start.setUnderline(current.Style.Has(fsUnderline));
  start.setStrikeOut(current.Style.Has(fsStrikeOut));
  FontDialog1->setCurrentFont(start);
  // Nothing in the caption has been written up to here, so leaving the dialog without OK changes
  // nothing.
  if (RunCommonDialog(FontDialog1) != QDialog::Accepted) return;
  const QFont chosen = FontDialog1->selectedFont();
  TFont& font = *caption_->CaptionsFont;
  font.Name = chosen.family().toStdString();
  // A font measured in pixels reports -1 as its point size; the caption then keeps the size it
  // had.
  if (chosen.pointSize() > 0) font.SetSize(chosen.pointSize());
  // Starts empty, so a style the user switched off in the dialog is dropped. Color is left as it
  // was, since this dialog doesn't choose it.
  TFontStyles style;
  if (chosen.bold()) style.Include(fsBold);
  if (chosen.italic()) style.Include(fsItalic);
  if (chosen.underline()) style.Include(fsUnderline);
  if (chosen.strikeOut()) style.Include(fsStrikeOut);
  font.Style = style;
  ShowFont(8);
  cbSmartColor->setChecked(font.Color == kSmartColor);
  RefreshPreview();
}

void TfraCaption::pbSelectFontColorClick() {
  if (loading_) return;
  ColorDialog1->setCurrentColor(DrawnColor(caption_->CaptionsFont->Color, palette()));
  if (RunCommonDialog(ColorDialog1) != QDialog::Accepted) return;
  const QColor c = ColorDialog1->selectedColor();
  caption_->CaptionsFont->Color =
      RGBColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()), static_cast<uint8_t>(c.blue()));
  // An ordinary colour clears the smart colour tick. Picking exactly the marked value sets it,
  // because the colour is the only place where that choice is kept.
  cbSmartColor->setChecked(caption_->CaptionsFont->Color == kSmartColor);
  RefreshPreview();
}

void TfraCaption::cbSmartColorClick() {
  if (loading_) return;
  // The mark overwrites the font colour, so the earlier one is gone, and unticking the box gives
  // white.
  caption_->CaptionsFont->Color = cbSmartColor->isChecked() ? kSmartColor : clWhite;
  RefreshPreview();
}

// Used for the four corners, which keep the offsets as far as the limits allow: X of 30 stays 30
// and X of -30 becomes 0. Loading then shows the result in the spin edits and the preview.
void TfraCaption::SetPosition(TOffSetLocation Position) {
  caption_->CaptionsPosition = Position;
  UpdateOffsetLimits();
  LoadFromCaption();
}

void TfraCaption::sbUpperLeftClick() { SetPosition(olUpperLeft); }
void TfraCaption::sbUpperRightClick() { SetPosition(olUpperRight); }
void TfraCaption::sbLowerLeftClick() { SetPosition(olLowerLeft); }
void TfraCaption::sbLowerRightClick() { SetPosition(olLowerRight); }

void TfraCaption::sbUpperCenteredClick() {
  // An X measured from a corner would push the caption off the centre, so it starts at 0. A click
  // on the position already chosen keeps the offset the user has set. Y stays in either case.
  if (caption_->CaptionsPosition != olUpperCentered) caption_->CaptionOffsetX = 0;
  caption_->CaptionsPosition = olUpperCentered;
  LoadFromCaption();
}

void TfraCaption::sbLowerCenteredClick() {
  // Coming from the upper centre also resets X, as the test is just for this one position.
  if (caption_->CaptionsPosition != olLowerCentered) caption_->CaptionOffsetX = 0;
  caption_->CaptionsPosition = olLowerCentered;
  LoadFromCaption();
}

void TfraCaption::sbCenteredClick() {
  // Here both directions are centred, so both offsets start at 0, again except when the position
  // was already this one.
  if (caption_->CaptionsPosition != olCentered) caption_->CaptionOffsetX = caption_->CaptionOffsetY = 0;
  caption_->CaptionsPosition = olCentered;
  LoadFromCaption();
}

void TfraCaption::sbBorderRoundedClick() {
  // The exclusive group has already moved the pressed state, so the border handlers have just the
  // caption and the preview to update.
  caption_->CaptionsBorder = bsRounded;
  RefreshPreview();
}

void TfraCaption::sbBorderRectClick() {
  caption_->CaptionsBorder = bsRectangle;
  RefreshPreview();
}

void TfraCaption::sbBorderEllipseClick() {
  caption_->CaptionsBorder = bsEllipse;
  RefreshPreview();
}

void TfraCaption::sbBorderNoneClick() {
  caption_->CaptionsBorder = bsNone;
  // Without a border the inner spacing goes to 0 too, and choosing a border later doesn't bring it
  // back. The caption is set first, since the spin edit sends no change when it already shows 0.
  caption_->CaptionSpacing = 0;
  seSpacing->setValue(0);
  RefreshPreview();
}

void TfraCaption::seCaptionsBorderWidthChange() {
  if (loading_) return;
  caption_->CaptionsBorderWidth = seCaptionsBorderWidth->value();
  RefreshPreview();
}

void TfraCaption::cmbCaptionsBordersColorChange() {
  if (loading_) return;
  caption_->CaptionsBorderColor = cmbCaptionsBordersColor->Selected();
  RefreshPreview();
}

void TfraCaption::seSpacingChange() {
  if (loading_) return;
  caption_->CaptionSpacing = seSpacing->value();
  RefreshPreview();
}

void TfraCaption::seCaptionOffsetXChange() {
  if (loading_) return;
  // The value fits the present position, because UpdateOffsetLimits has set the spin edit's range
  // for it.
  caption_->CaptionOffsetX = seCaptionOffsetX->value();
  RefreshPreview();
}

void TfraCaption::seCaptionOffsetYChange() {
  if (loading_) return;
  caption_->CaptionOffsetY = seCaptionOffsetY->value();
  RefreshPreview();
}

void TfraCaption::cbWatermarkClick() {
  if (loading_) return;
  caption_->Watermarked = cbWatermark->isChecked();
  RefreshPreview();
}

void TfraCaption::cbRelativeClick() {
  if (loading_) return;
  caption_->RelativeSizes = cbRelative->isChecked();
  RefreshPreview();
}

void TfraCaption::cbTransparentFontClick() {
  if (loading_) return;
  caption_->TransparentFont = cbTransparentFont->isChecked();
  RefreshPreview();
}

void TfraCaption::cbWrapTextClick() {
  if (loading_) return;
  caption_->WordWrap = cbWrapText->isChecked();
  RefreshPreview();
}

void TfraCaption::cbEnabledClick() {
  if (loading_) return;
  caption_->Enabled = cbEnabled->isChecked();
  RefreshPreview();
}

void TfraCaption::cmbRotateChange() {
  if (loading_) return;
  // The reverse of the switch in LoadFromCaption; a new angle needs an entry in the list and a
  // case in both places.
  switch (cmbRotate->currentIndex()) {
    case 1: caption_->Rotation = 90.0; break;
    case 2: caption_->Rotation = 180.0; break;
    case 3: caption_->Rotation = 270.0; break;
    default: caption_->Rotation = 0.0; break;
  }
  RefreshPreview();
}

// Follows the tick and not the caption, so callers set cbOutlined first. The list names QWidget*
// as its type because the controls are of different classes.
void TfraCaption::EnableOutlineControls() {
  const bool on = cbOutlined->isChecked();
  for (QWidget* w : std::initializer_list<QWidget*>{seOutlineWidth, cmbOutlineColor, lblOutlineWidth,
                                                    lblOutlineColor})
    w->setEnabled(on);
}

void TfraCaption::cbOutlinedClick() {
  if (loading_) return;
  // Switching the outline off leaves its width and colour in the caption, so they are back when it
  // is switched on again.
  caption_->Outlined = cbOutlined->isChecked();
  EnableOutlineControls();
  RefreshPreview();
}

void TfraCaption::seOutlineWidthChange() {
  if (loading_) return;
  caption_->OutlineWidth = seOutlineWidth->value();
  RefreshPreview();
}

void TfraCaption::cmbOutlineColorChange() {
  if (loading_) return;
  caption_->OutlineColor = cmbOutlineColor->Selected();
  RefreshPreview();
}

void TfraCaption::pbAlignLeftClick() {
  caption_->TextAlignment = taLeftJustify;
  // A click has already checked the button; this line keeps it in step with the caption when the
  // method is called in another way. The other two alignment handlers do the same.
  pbAlignLeft->setChecked(true);
  RefreshPreview();
}

void TfraCaption::pbAlignCenterClick() {
  caption_->TextAlignment = taCenter;
  pbAlignCenter->setChecked(true);
  RefreshPreview();
}

void TfraCaption::pbAlignRightClick() {
  caption_->TextAlignment = taRightJustify;
  pbAlignRight->setChecked(true);
  RefreshPreview();
}

void TfraCaption::pbMenuClick() {
  // Opens at the mouse and not at the text caret. The button is hidden while there is no menu, and
  // the test covers a direct call.
  if (popup_) popup_->popup(QCursor::pos());
}

void TfraCaption::pbAddCopyrightClick() {
  // Typed into the memo, so it lands at the caret and the memo's change follows.
  const QString sign(QChar(0xA9));
  // Qt takes over the posted events and deletes them after delivery, so they have to come from
  // new. They arrive from the event loop later: on return the caption still has the old text, and
  // mmCaptionTextChange stores the new one.
  QCoreApplication::postEvent(mmCaptionText, new QKeyEvent(QEvent::KeyPress, Qt::Key_copyright, Qt::NoModifier, sign));
  QCoreApplication::postEvent(mmCaptionText,
                              new QKeyEvent(QEvent::KeyRelease, Qt::Key_copyright, Qt::NoModifier, sign));
}

}  // namespace trovisk
