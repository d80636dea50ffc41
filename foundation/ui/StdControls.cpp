/*
 * Sets up Qt widgets so that they hold and show values without Qt's usual narrowing, and supplies
 * a dialog button row and a test for text-editing widgets. The date-time picker keeps its own
 * value and uses the Qt edit only to show and change it. Its setters go through ShowValue, which
 * fills the child widgets under a guard flag, while user edits come back through signals and are
 * merged into the stored value. DateTimeToQt and QtToDateTime convert between the day count and
 * Qt's type for both directions.
 */
#include "foundation/ui/StdControls.h"

#include <QAbstractItemView>
#include <QCheckBox>
#include <QComboBox>
#include <QDialog>
#include <QHBoxLayout>
#include <QPushButton>
#include <QPlainTextEdit>
#include <QRegularExpression>
#include <QTextEdit>

#include <cfloat>
#include <climits>
#include <cmath>

namespace trovisk {

namespace {

// Day 0 of a TDateTime: the whole part counts days from here and the fraction is the time of day,
// so 2.25 is 1900-01-01 06:00.
const QDate kDayZero(1899, 12, 30);
constexpr double kMSecsPerDay = 86400000.0;

// The short date format of the locale with the year always in four digits,
// so that a date in 1700 does not read as one in 2000.
QString FourDigitYearFormat(const QLocale& Locale) {
  QString format = Locale.dateFormat(QLocale::ShortFormat);
  // Replaces the whole run of y, so "M/d/yy" becomes "M/d/yyyy".
  if (!format.contains("yyyy")) format.replace(QRegularExpression("y+"), "yyyy");
  return format;
}

}  // namespace

// ---- panel and buttons ---------------------------------------------------------

TPanel::TPanel(QWidget* Parent) : QLabel(Parent) {
  setFrameShape(QFrame::NoFrame);
  setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
  setTextFormat(Qt::PlainText);
  // Leaves the background unpainted, so the parent's colour shows through.
  setAutoFillBackground(false);
}

TSpeedButton::TSpeedButton(QWidget* Parent) : QToolButton(Parent) {
  setAutoRaise(true);
  setFocusPolicy(Qt::NoFocus);
}

// The text colour is remembered at construction, because SetShowURL(false) has to restore it after
// blue has overwritten it in the palette.
TAdvEdit::TAdvEdit(QWidget* Parent) : QLineEdit(Parent), plainText_(palette().color(QPalette::Text)) {}

void TAdvEdit::SetShowURL(bool Value) {
  showURL_ = Value;
  QFont f = font();
  f.setUnderline(Value);
  setFont(f);
  QPalette p = palette();
  p.setColor(QPalette::Text, Value ? QColor(Qt::blue) : plainText_);
  setPalette(p);
}

// ---- spin edits ----------------------------------------------------------------

TAdvSpinEdit::TAdvSpinEdit(QWidget* Parent) : QSpinBox(Parent) { setRange(INT_MIN, INT_MAX); }

// The sum is 308 + 15 = 323 decimals, so 1e-07 survives where Qt's default of two would round it
// to 0. The display is not padded with zeros, since textFromValue ignores the number of decimals.
TAdvFloatSpinEdit::TAdvFloatSpinEdit(QWidget* Parent) : QDoubleSpinBox(Parent) {
  // The most decimals Qt allows: its rounding to decimals then keeps the value.
  setDecimals(DBL_MAX_10_EXP + DBL_DIG);
  setRange(-DBL_MAX, DBL_MAX);
  setValue(0);
}

QString TAdvFloatSpinEdit::textFromValue(double Value) const {
  QLocale l = locale();
  l.setNumberOptions(QLocale::OmitGroupSeparator);
  return l.toString(Value, 'g', QLocale::FloatingPointShortest);
}

// The locale's notation is tried first and wins: in a German locale "1.234" is 1234, while
// "1234.56" fails there and is read by the C locale. Text that neither can read keeps the current
// value.
double TAdvFloatSpinEdit::valueFromText(const QString& Text) const {
  bool ok = false;
  double v = locale().toDouble(Text.trimmed(), &ok);
  if (!ok) v = QLocale::c().toDouble(Text.trimmed(), &ok);
  return ok ? v : value();
}

QValidator::State TAdvFloatSpinEdit::validate(QString& Text, int& Pos) const {
  const QString t = Text.trimmed();
  bool ok = false;
  locale().toDouble(t, &ok);
  if (!ok) QLocale::c().toDouble(t, &ok);
  if (ok) return QValidator::Acceptable;
  // Beginnings of a number: a sign, digits, one separator, an exponent.
  const QString dec = QRegularExpression::escape(locale().decimalPoint());
  static const QString pattern = "^[+-]?\\d*(?:(?:%1|\\.)\\d*)?(?:[eE][+-]?\\d*)?$";
  // Unfinished input such as "1e-" or an empty field must stay Intermediate, or the user could not
  // type past it. Invalid makes the edit refuse the keystroke.
  return QRegularExpression(pattern.arg(dec)).match(t).hasMatch() ? QValidator::Intermediate : QValidator::Invalid;
}

// Unfinished text such as "1e-" is replaced by the text of the current value.
void TAdvFloatSpinEdit::fixup(QString& Text) const { Text = textFromValue(valueFromText(Text)); }

// ---- date-time picker ------------------------------------------------------------

QDateTime DateTimeToQt(TDateTime Value) {
  if (!std::isfinite(Value)) Value = 0;
  const double day = std::trunc(Value);
  // The fraction counts forward from midnight even for negative values: -1.25 is day -1 at 06:00,
  // that is 1899-12-29 06:00.
  double ms = std::round(std::fabs(Value - day) * kMSecsPerDay);
  // Rounding can reach a full day, which is no valid QTime: 0.9999999999 gives 86400000 and is
  // held at 23:59:59.999 of the same day.
  if (ms >= kMSecsPerDay) ms = kMSecsPerDay - 1;
  return QDateTime(kDayZero.addDays(static_cast<qint64>(day)), QTime::fromMSecsSinceStartOfDay(static_cast<int>(ms)),
                   Qt::UTC);
}

TDateTime QtToDateTime(const QDateTime& Value) {
  const double day = static_cast<double>(kDayZero.daysTo(Value.date()));
  // A plain sum would go wrong before day zero: -1 + 0.25 is -0.75, which DateTimeToQt reads as
  // day 0 at 18:00.
  return ComposeDateTime(day, Value.time().msecsSinceStartOfDay() / kMSecsPerDay);
}

TDateTimePicker::TDateTimePicker(TDateTimeKind Kind, QWidget* Parent) : QWidget(Parent), kind_(Kind) {
  auto* layout = new QHBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->setSpacing(2);
  check_ = new QCheckBox(this);
  check_->setObjectName("CheckBox");
  check_->setChecked(true);
  check_->hide();
  edit_ = new QDateTimeEdit(this);
  edit_->setObjectName("Edit");
  // Stored date-times are wall-clock times: no zone, no daylight-saving gaps.
  edit_->setTimeSpec(Qt::UTC);
  edit_->setMinimumDateTime(QDateTime(QDate(100, 1, 1), QTime(0, 0), Qt::UTC));
  edit_->setMaximumDateTime(QDateTime(QDate(9999, 12, 31), QTime(23, 59, 59, 999), Qt::UTC));
  edit_->setDisplayFormat(Kind == dtkDate ? FourDigitYearFormat(locale()) : QString("HH:mm:ss"));
  edit_->setCalendarPopup(Kind == dtkDate);
  layout->addWidget(check_);
  layout->addWidget(edit_, 1);
  setFocusProxy(edit_);
  setFocusPolicy(edit_->focusPolicy());
  ShowValue();
  QObject::connect(edit_, &QDateTimeEdit::dateTimeChanged, this, [this](const QDateTime& picked) {
    if (showing_) return;
    const TDateTime p = QtToDateTime(picked);
    // Only the part this kind of picker edits is taken from the widget. With 2.25 stored, picking
    // 1900-01-03 in a date picker combines day 4 with the old 0.25.
    value_ = kind_ == dtkDate ? ComposeDateTime(std::trunc(p), Time()) : ComposeDateTime(Date(), std::fabs(p - std::trunc(p)));
    Changed();
  });
  QObject::connect(check_, &QCheckBox::toggled, this, [this](bool on) {
    if (showing_) return;
    checked_ = on;
    edit_->setEnabled(on);
    Changed();
  });
}

TDateTime TDateTimePicker::Date() const { return std::trunc(value_); }
TDateTime TDateTimePicker::Time() const { return std::fabs(value_ - std::trunc(value_)); }

// Calls OnChange even if the value is the same, unlike SetChecked, so a handler that sets the
// value here calls itself again. NaN and infinity are stored as 0.
void TDateTimePicker::SetDateTime(TDateTime Value) {
  value_ = std::isfinite(Value) ? Value : 0;
  ShowValue();
  Changed();
}

void TDateTimePicker::SetDate(TDateTime Value) { SetDateTime(ComposeDateTime(std::trunc(Value), Time())); }

void TDateTimePicker::SetTime(TDateTime Value) {
  SetDateTime(ComposeDateTime(Date(), std::fabs(Value - std::trunc(Value))));
}

// Does not call OnChange. Hiding the box enables the edit again, even if the box was unchecked.
void TDateTimePicker::SetShowCheckbox(bool Value) {
  showCheckbox_ = Value;
  check_->setVisible(Value);
  ShowValue();
}

void TDateTimePicker::SetChecked(bool Value) {
  if (checked_ == Value) return;
  checked_ = Value;
  ShowValue();
  Changed();
}

// showing_ silences both signal handlers. Otherwise the edit's content, rounded to milliseconds
// and limited to its date range, would be written back over value_.
void TDateTimePicker::ShowValue() {
  showing_ = true;
  edit_->setDateTime(DateTimeToQt(value_));
  check_->setChecked(checked_);
  edit_->setEnabled(!showCheckbox_ || checked_);
  showing_ = false;
}

void TDateTimePicker::Changed() {
  if (OnChange) OnChange();
}

// ---- dialog buttons ----------------------------------------------------------------

TOkCancelPanel MakeOkCancelPanel(QDialog* Form, const char* PanelName, const char* OkName, const char* CancelName) {
  // Form owns the panel and the panel its buttons through Qt's parent links, so the returned
  // pointers are valid only as long as those widgets live.
  TOkCancelPanel panel{};
  panel.Panel = new QWidget(Form);
  panel.Panel->setObjectName(PanelName);
  auto* buttons = new QHBoxLayout(panel.Panel);
  buttons->addStretch(1);
  panel.Ok = new QPushButton("OK", panel.Panel);
  panel.Ok->setObjectName(OkName);
  panel.Ok->setDefault(true);
  panel.Cancel = new QPushButton("Cancel", panel.Panel);
  panel.Cancel->setObjectName(CancelName);
  buttons->addWidget(panel.Ok);
  buttons->addWidget(panel.Cancel);
  QObject::connect(panel.Ok, &QPushButton::clicked, Form, &QDialog::accept);
  QObject::connect(panel.Cancel, &QPushButton::clicked, Form, &QDialog::reject);
  return panel;
}

// ---- focus kinds -------------------------------------------------------------------

bool IsTextEditingControl(const QWidget* Control) {
  if (!Control) return false;
  // Checked before the widget type, so that the property can exempt a real edit.
  QVariant allow = Control->property("AllowPublicShortcuts");
  if (allow.isValid() && allow.toBool()) return false;
  // Date and time edits are covered by QAbstractSpinBox, their base class.
  if (qobject_cast<const QLineEdit*>(Control) || qobject_cast<const QTextEdit*>(Control) ||
      qobject_cast<const QPlainTextEdit*>(Control) || qobject_cast<const QAbstractSpinBox*>(Control))
    return true;
  if (auto* combo = qobject_cast<const QComboBox*>(Control)) return combo->isEditable();
  return false;
}

}  // namespace trovisk
