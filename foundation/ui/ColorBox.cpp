/*
 * Fills a combo box with named colours and keeps each entry's TColor as item data, from which the
 * swatch is drawn and the selection read. Entry 0 is the custom colour, whose value changes; the
 * entries after it come from a fixed table. User picks arrive in Activated, which may run the
 * colour dialog and then fires OnChange, while SetSelected changes the box silently. Both record
 * the last settled index, to which a cancelled dialog returns. A palette change redraws the
 * swatches, since system colours depend on it.
 */
#include "foundation/ui/ColorBox.h"

#include <QAbstractItemView>
#include <QColorDialog>
#include <QEvent>
#include <QPainter>
#include <QPalette>
#include <QPixmap>

#include <array>
#include <memory>

#include "foundation/uMyGnuGetText.h"
#include "foundation/ui/QtDialogs.h"

namespace trovisk {

namespace {

// Name is the untranslated text: the box translates it for display, whereas ColorBoxName returns
// it as it stands.
struct TColorEntry {
  TColor Color;
  const char* Name;
};

// In the order the box lists them, after the custom entry.
constexpr std::array<TColorEntry, 51> kEntries = {{
    {clBlack, "Black"},
    {clMaroon, "Maroon"},
    {clGreen, "Green"},
    {clOlive, "Olive"},
    {clNavy, "Navy"},
    {clPurple, "Purple"},
    {clTeal, "Teal"},
    {clGray, "Gray"},
    {clSilver, "Silver"},
    {clRed, "Red"},
    {clLime, "Lime"},
    {clYellow, "Yellow"},
    {clBlue, "Blue"},
    {clFuchsia, "Fuchsia"},
    {clAqua, "Aqua"},
    {clWhite, "White"},
    {clMoneyGreen, "Money Green"},
    {clSkyBlue, "Sky Blue"},
    {clCream, "Cream"},
    {clMedGray, "Medium Gray"},
    {clNone, "None"},
    {clScrollBar, "Scroll Bar"},
    {clBackground, "Background"},
    {clActiveCaption, "Active Caption"},
    {clInactiveCaption, "Inactive Caption"},
    {clMenu, "Menu Background"},
    {clWindow, "Window Background"},
    {clWindowFrame, "Window Frame"},
    {clMenuText, "Menu Text"},
    {clWindowText, "Window Text"},
    {clCaptionText, "Caption Text"},
    {clActiveBorder, "Active Border"},
    {clInactiveBorder, "Inactive Border"},
    {clAppWorkSpace, "Application Workspace"},
    {clHighlight, "Highlight Background"},
    {clHighlightText, "Highlight Text"},
    {clBtnFace, "Button Face"},
    {clBtnShadow, "Button Shadow"},
    {clGrayText, "Gray Text"},
    {clBtnText, "Button Text"},
    {clInactiveCaptionText, "Inactive Caption Text"},
    {clBtnHighlight, "Button Highlight"},
    {cl3DDkShadow, "3D Dark Shadow"},
    {cl3DLight, "3D Light"},
    {clInfoText, "Info Text"},
    {clInfoBk, "Info Background"},
    {clHotLight, "Hot Light"},
    {clGradientActiveCaption, "Gradient Active Caption"},
    {clGradientInactiveCaption, "Gradient Inactive Caption"},
    {clMenuHighlight, "Menu Highlight"},
    {clMenuBar, "Menu Bar"},
}};

// The palette colour standing for each system colour index (0 .. 30).
QColor SystemColor(int Index, const QPalette& P) {
  // Several indexes share one palette role, so different system colours can look alike; their
  // TColor values still keep them apart.
  switch (Index) {
    case 0: return P.color(QPalette::Button);           // scroll bar
    case 1: return P.color(QPalette::Dark);             // desktop
    case 2: return P.color(QPalette::Highlight);        // active caption
    case 3: return P.color(QPalette::Mid);              // inactive caption
    case 4: return P.color(QPalette::Window);           // menu
    case 5: return P.color(QPalette::Base);             // window
    case 6: return P.color(QPalette::Shadow);           // window frame
    case 7: return P.color(QPalette::WindowText);       // menu text
    case 8: return P.color(QPalette::Text);             // window text
    case 9: return P.color(QPalette::HighlightedText);  // caption text
    case 10: return P.color(QPalette::Window);          // active border
    case 11: return P.color(QPalette::Window);          // inactive border
    case 12: return P.color(QPalette::Dark);            // application workspace
    case 13: return P.color(QPalette::Highlight);
    case 14: return P.color(QPalette::HighlightedText);
    case 15: return P.color(QPalette::Button);          // button face
    case 16: return P.color(QPalette::Dark);            // button shadow
    case 17: return P.color(QPalette::Disabled, QPalette::Text);
    case 18: return P.color(QPalette::ButtonText);
    case 19: return P.color(QPalette::Inactive, QPalette::WindowText);
    case 20: return P.color(QPalette::Light);           // button highlight
    case 21: return P.color(QPalette::Shadow);          // 3D dark shadow
    case 22: return P.color(QPalette::Midlight);        // 3D light
    case 23: return P.color(QPalette::ToolTipText);     // info text
    case 24: return P.color(QPalette::ToolTipBase);     // info background
    case 26: return P.color(QPalette::Link);            // hot light
    case 27: return P.color(QPalette::Highlight);       // gradient active caption
    case 28: return P.color(QPalette::Mid);             // gradient inactive caption
    case 29: return P.color(QPalette::Highlight);       // menu highlight
    case 30: return P.color(QPalette::Window);          // menu bar
    // Index 25 has no case of its own and lands here, as does anything above 30.
    default: return P.color(QPalette::Window);
  }
}

QIcon Swatch(const QColor& Color, const QPalette& Palette) {
  QPixmap pixmap(16, 12);
  // A new pixmap has undefined content, so it is cleared before drawing.
  pixmap.fill(Qt::transparent);
  QPainter painter(&pixmap);
  // An invalid colour leaves the inside transparent, and only the frame shows.
  if (Color.isValid()) painter.fillRect(0, 0, 16, 12, Color);
  painter.setPen(Palette.color(QPalette::Text));
  // An outline drawn with a one-pixel pen extends one pixel beyond the given size, so 15 by 11
  // just reaches the edges of the 16 by 12 pixmap.
  painter.drawRect(0, 0, 15, 11);
  return QIcon(pixmap);
}

}  // namespace

// The two special values are tested first, because the steps below would take them for a system
// index or an RGB value. A negative value is a system colour with its index in the low byte: one
// ending in 0x0F gives 15, the Button role. In the rest red is the lowest byte, so 0x00FF0000 is
// pure blue.
QColor DrawnColor(TColor Color, const QPalette& Palette) {
  if (Color == clNone || Color == clDefault) return QColor();
  if (Color < 0) return SystemColor(Color & 0xFF, Palette);
  return QColor(GetRValue(Color), GetGValue(Color), GetBValue(Color));
}

// Compares the stored values, not the drawn colours: a system colour that happens to look black is
// not named "Black".
std::string ColorBoxName(TColor Color) {
  for (const TColorEntry& e : kEntries)
    if (e.Color == Color) return e.Name;
  return std::string();
}

// The table's 51 colours plus the custom entry make 52.
int TColorBox::EntryCount() { return static_cast<int>(kEntries.size()) + 1; }

TColorBox::TColorBox(QWidget* Parent) : QComboBox(Parent) {
  setEditable(false);
  setMaxVisibleItems(16);
  // The custom entry starts out as black, the same value as the "Black" entry below it.
  addItem(QString::fromStdString(TranslateText("Custom...")), QVariant(static_cast<int>(clBlack)));
  for (const TColorEntry& e : kEntries)
    addItem(QString::fromStdString(TranslateText(e.Name)), QVariant(static_cast<int>(e.Color)));
  RefreshSwatches();
  // The box is as wide as a short name; its list shows the longest.
  setSizeAdjustPolicy(QComboBox::AdjustToMinimumContentsLengthWithIcon);
  setMinimumContentsLength(12);
  // Measured after all entries are added, because the hint comes from the rows present.
  view()->setMinimumWidth(view()->sizeHintForColumn(0) + 24);
  // Index 1 is "Black", the first entry of the table.
  setCurrentIndex(1);
  lastIndex_ = currentIndex();
  // Qt emits activated only for a choice made by the user, even if it is the same entry again, and
  // not for setCurrentIndex. That keeps OnChange quiet during SetSelected.
  connect(this, &QComboBox::activated, this, [this](int Index) { Activated(Index); });
}

TColor TColorBox::Selected() const {
  const int index = currentIndex();
  // The index is -1 when nothing is chosen.
  return index < 0 ? clBlack : static_cast<TColor>(itemData(index).toInt());
}

void TColorBox::SetSelected(TColor Value) {
  // The search starts after the custom entry, so a listed colour gets its named entry even if the
  // custom one holds the same value: black selects index 1, not 0.
  for (int i = 1; i < count(); ++i)
    if (static_cast<TColor>(itemData(i).toInt()) == Value) {
      setCurrentIndex(i);
      lastIndex_ = i;
      return;
    }
  SetEntryColor(CustomIndex, Value);
  setCurrentIndex(CustomIndex);
  lastIndex_ = CustomIndex;
}

QColor TColorBox::SelectedDrawnColor() const { return DrawnColor(Selected(), palette()); }

// Sets value and swatch together so that they cannot disagree.
void TColorBox::SetEntryColor(int Index, TColor Color) {
  setItemData(Index, QVariant(static_cast<int>(Color)));
  setItemIcon(Index, Swatch(DrawnColor(Color, palette()), palette()));
}

void TColorBox::RefreshSwatches() {
  for (int i = 0; i < count(); ++i)
    setItemIcon(i, Swatch(DrawnColor(static_cast<TColor>(itemData(i).toInt()), palette()), palette()));
}

void TColorBox::Activated(int Index) {
  if (Index == CustomIndex) {
    // The custom colour is chosen in the colour dialog; Cancel keeps the
    // entry chosen before.
    QColorDialog dialog(DrawnColor(static_cast<TColor>(itemData(CustomIndex).toInt()), palette()), this);
    dialog.setObjectName("ColorDialog");
    // The dialog lives on the stack, so the pointer is valid only while it runs and has to be
    // cleared before any return.
    customDialog_ = &dialog;
    const int result = RunCommonDialog(&dialog);
    customDialog_ = nullptr;
    if (result != QDialog::Accepted) {
      // The box already shows the custom entry when this runs, so cancelling must put the earlier
      // index back. OnChange is not called.
      setCurrentIndex(lastIndex_);
      return;
    }
    const QColor c = dialog.selectedColor();
    // Only red, green and blue are kept; a TColor made here carries no alpha.
    SetEntryColor(CustomIndex, RGBColor(static_cast<uint8_t>(c.red()), static_cast<uint8_t>(c.green()),
                                        static_cast<uint8_t>(c.blue())));
    setCurrentIndex(CustomIndex);
  }
  // Recorded before OnChange, so a handler that calls SetSelected has the last word on the index.
  lastIndex_ = currentIndex();
  if (OnChange) OnChange();
}

void TColorBox::changeEvent(QEvent* Event) {
  QComboBox::changeEvent(Event);
  // Swatches are finished pictures and do not follow the palette by themselves.
  if (Event->type() == QEvent::PaletteChange) RefreshSwatches();
}

}  // namespace trovisk
