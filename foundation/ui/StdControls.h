#pragma once
// The few controls of the class library that the editors and windows build on,
// as Qt widgets: a captioned panel, a flat speed button, the advanced edit, the
// integer and floating-point spin edits and the date-time picker. Qt's own
// defaults would clip values (spin boxes to 0..99 and two decimals, dates to
// 1752 and later); these take every value a parameter can hold.

#include <QDateTimeEdit>
#include <QDoubleSpinBox>
#include <QLabel>
#include <QLineEdit>
#include <QSpinBox>
#include <QToolButton>

#include <functional>

#include "foundation/omPublicDates.h"

class QCheckBox;
class QDialog;
class QPushButton;

namespace trovisk {

// A panel showing a caption (left-aligned, no bevel) in its parent's colour.
class TPanel : public QLabel {
public:
  explicit TPanel(QWidget* Parent = nullptr);
};

// A flat button that never takes the focus.
class TSpeedButton : public QToolButton {
public:
  explicit TSpeedButton(QWidget* Parent = nullptr);
};

// The advanced one-line edit; with ShowURL its text looks like a link.
class TAdvEdit : public QLineEdit {
public:
  explicit TAdvEdit(QWidget* Parent = nullptr);
  bool ShowURL() const { return showURL_; }
  void SetShowURL(bool Value);

private:
  bool showURL_ = false;
  QColor plainText_;
};

// Integer spin edit over the whole 32-bit range.
class TAdvSpinEdit : public QSpinBox {
public:
  explicit TAdvSpinEdit(QWidget* Parent = nullptr);
};

// Floating-point spin edit over the whole double range: values are kept as
// given (no rounding to decimals) and shown in their shortest exact form in
// the locale's notation ("1e-07", "3.25").
class TAdvFloatSpinEdit : public QDoubleSpinBox {
public:
  explicit TAdvFloatSpinEdit(QWidget* Parent = nullptr);
  QString textFromValue(double Value) const override;
  double valueFromText(const QString& Text) const override;
  QValidator::State validate(QString& Text, int& Pos) const override;
  void fixup(QString& Text) const override;
};

enum TDateTimeKind { dtkDate, dtkTime };

// The date-time picker: a date or time edit holding a whole date-time, with
// an optional check box in front. Years 100 to 9999 are shown with four
// digits; the time of day is kept exact to the millisecond.
class TDateTimePicker : public QWidget {
public:
  explicit TDateTimePicker(TDateTimeKind Kind, QWidget* Parent = nullptr);

  TDateTimeKind Kind() const { return kind_; }
  TDateTime DateTime() const { return value_; }
  void SetDateTime(TDateTime Value);
  TDateTime Date() const;  // the whole part
  TDateTime Time() const;  // the time of day (0 <= t < 1)
  void SetDate(TDateTime Value);
  void SetTime(TDateTime Value);
  bool ShowCheckbox() const { return showCheckbox_; }
  void SetShowCheckbox(bool Value);
  bool Checked() const { return checked_; }
  void SetChecked(bool Value);

  QDateTimeEdit* Edit() const { return edit_; }
  QCheckBox* CheckBox() const { return check_; }

  // A change by the user or by the setters above.
  std::function<void()> OnChange;

private:
  void ShowValue();
  void Changed();
  TDateTimeKind kind_;
  TDateTime value_ = 0;
  bool showCheckbox_ = false;
  bool checked_ = true;
  bool showing_ = false;
  QCheckBox* check_;
  QDateTimeEdit* edit_;
};

// Day and time of day of a date-time as the pickers show them, and back.
QDateTime DateTimeToQt(TDateTime Value);
TDateTime QtToDateTime(const QDateTime& Value);

// The bottom panel of a dialog: OK (the default button) and Cancel at its
// right, closing Form with accept and reject; each named as given. The
// caller places the panel.
struct TOkCancelPanel {
  QWidget* Panel;
  QPushButton* Ok;
  QPushButton* Cancel;
};
TOkCancelPanel MakeOkCancelPanel(QDialog* Form, const char* PanelName, const char* OkName, const char* CancelName);

// Controls that take typed keys themselves: edits, memos, spin edits and
// date pickers, editable combo boxes, item editors of views. A widget that
// sets the property "AllowPublicShortcuts" to true counts as none.
bool IsTextEditingControl(const QWidget* Control);

}  // namespace trovisk
