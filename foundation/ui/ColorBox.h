#pragma once
// The colour box: a drop-down list of colours with a swatch and a readable
// name each ("Navy", "Button Face"), holding TColor values (0x00BBGGRR).
// It offers a custom colour first (chosen in the colour dialog when picked),
// then the sixteen standard and four extended colours, "None" (clNone, drawn
// without a swatch) and the system colours, which are drawn in the colours of
// the widget's palette. Values stay TColor; QColor appears only where drawn.

#include <QComboBox>

#include <functional>
#include <string>

#include "foundation/TColor.h"

class QColorDialog;
class QPalette;

namespace trovisk {

// The colour a TColor is drawn in: system colours through Palette, clNone
// and clDefault as an invalid QColor, every other value as its RGB.
QColor DrawnColor(TColor Color, const QPalette& Palette);

// The readable name of a listed colour ("Navy", "Money Green", "Window
// Background", "None"); empty for a colour the box does not list.
std::string ColorBoxName(TColor Color);

class TColorBox : public QComboBox {
public:
  explicit TColorBox(QWidget* Parent = nullptr);

  // The colour of the chosen entry; clBlack when none is chosen.
  TColor Selected() const;
  // Chooses the entry of Value; a colour not listed becomes the custom entry.
  // OnChange does not fire.
  void SetSelected(TColor Value);
  // The colour the chosen entry is drawn in.
  QColor SelectedDrawnColor() const;
  // The index of the custom entry (always the first).
  static constexpr int CustomIndex = 0;
  // The number of entries: custom, 20 standard and extended, none, 30 system colours.
  static int EntryCount();

  // A colour chosen by the user (not by SetSelected).
  std::function<void()> OnChange;

  // The colour dialog of the custom entry while it is shown, else null.
  QColorDialog* CustomDialog() const { return customDialog_; }

protected:
  void changeEvent(QEvent* Event) override;

private:
  void Activated(int Index);
  void SetEntryColor(int Index, TColor Color);
  void RefreshSwatches();
  int lastIndex_ = -1;
  QColorDialog* customDialog_ = nullptr;
};

}  // namespace trovisk
