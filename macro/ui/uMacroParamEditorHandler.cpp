/*
 * Turns a tree of macro parameters into a column of editing controls and carries values both ways.
 * AddParamEditor picks the controls and stacks them downward from CurrentPosition; dynamic
 * properties link a control to its parameter, command and caption, and later code finds its way by
 * these links. A user's change arrives in ControlChanged or ComboSelect, which store the value,
 * mark the parameter as edited and call OnEdited. RefreshEditors writes parameters back into
 * controls under the Updating flag, so that such writes do not count as edits. The links are raw
 * pointers: parameters must outlive their controls or be unbound first.
 */
#include "macro/ui/uMacroParamEditorHandler.h"

#include <QAbstractItemView>
#include <QApplication>
#include <QCheckBox>
#include <QComboBox>
#include <QCompleter>
#include <QEvent>
#include <QFocusEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTextEdit>
#include <QTimer>
#include <QVBoxLayout>

#include <cmath>
#include <filesystem>
#include <memory>
#include <random>

#include "foundation/Round.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParserTexts.h"
#include "macro/ui/dialogMacroParamEdit.h"
#include "macro/ui/ufKeywordMemo.h"
#include "macro/ui/ufMacroParamArrayEditor.h"

namespace trovisk {

namespace {

// Dynamic properties of the links between controls and parameters.
constexpr const char* kParam = "VCLComObject";       // the bound parameter (also of mode and "..." buttons)
constexpr const char* kKey = "HelpKeyword";          // the parameter's command
constexpr const char* kPanel = "DesignInfo";         // an editor's caption panel; a mode button's panel
constexpr const char* kPanelParam = "PanelParam";    // a caption panel's parameter
constexpr const char* kModeButton = "ModeButton";    // a caption panel's mode button
constexpr const char* kButtonPanel = "ButtonPanel";  // a mode button's caption panel
constexpr const char* kButtonEditor = "ButtonEditor";  // a "..." button's editor of the first alternative
constexpr const char* kAlternatives = "AlternativesButton";
constexpr const char* kRightGap = "AnchorRightGap";  // anchored right: the gap kept to the host's right edge
constexpr const char* kEnableRule = "EnableRule";    // 1: variable to alternative, 2: variable only
constexpr const char* kTag = "Tag";                  // index of a rational's part

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }
std::string Tr(const char* text) { return TranslateText(text); }

// The pointer travels as an integer inside the property, so nothing here notices when a parameter
// has been deleted. A property that was never set reads as null.
TMacroParam* ParamProperty(const QObject* Object, const char* Name) {
  if (!Object) return nullptr;
  QVariant v = Object->property(Name);
  return v.isValid() ? reinterpret_cast<TMacroParam*>(v.value<quintptr>()) : nullptr;
}

void SetParamProperty(QObject* Object, const char* Name, TMacroParam* Param) {
  Object->setProperty(Name, QVariant::fromValue(reinterpret_cast<quintptr>(Param)));
}

// Gives null for an unset property. The linked widget must still exist, as the cast looks into the
// object.
QWidget* WidgetProperty(const QObject* Object, const char* Name) {
  if (!Object) return nullptr;
  return qobject_cast<QWidget*>(Object->property(Name).value<QObject*>());
}

void SetWidgetProperty(QObject* Object, const char* Name, QWidget* Widget) {
  Object->setProperty(Name, QVariant::fromValue(static_cast<QObject*>(Widget)));
}

// Conversions of contents that never fail: an unreadable value gives the default.
int32_t IntegerOf(const Variant& V, int32_t Default = 0) {
  try {
    if (V.IsEmptyOrNull()) return Default;
    // Floats and dates are rounded half away from zero and clamped before the cast, because
    // casting a double outside the range is undefined: 2.5 gives 3, -2.5 gives -3 and 1e12 gives
    // 2147483647.
    if (V.IsFloat() || V.IsDate()) {
      const double d = V.AsDouble();
      // NaN would pass through the clamp unchanged, so it has to be caught here; infinities give
      // the default as well.
      if (!std::isfinite(d)) return Default;
      return static_cast<int32_t>(std::clamp<double>(std::round(d), INT32_MIN, INT32_MAX));
    }
    const int64_t i = V.AsInt64();
    return static_cast<int32_t>(std::clamp<int64_t>(i, INT32_MIN, INT32_MAX));
  } catch (const std::exception&) {
    return Default;
  }
}

double FloatOf(const Variant& V, double Default = 0) {
  try {
    return V.IsEmptyOrNull() ? Default : V.AsDouble();
  } catch (const std::exception&) {
    return Default;
  }
}

bool BooleanOf(const Variant& V) {
  try {
    return !V.IsEmptyOrNull() && V.AsBoolean();
  } catch (const std::exception&) {
    return false;
  }
}

std::string TextOf(const Variant& V) {
  try {
    return ValueOrDefault(V, Variant(std::string())).AsString();
  } catch (const std::exception&) {
    return std::string();
  }
}

// A date-time content: a text is read as ISO 8601 (0 when it is none).
double DateOf(const Variant& V) {
  if (V.IsString()) {
    double d = 0;
    // A year alone or a text standing for today is refused by the reader and counts as no date:
    // "2020" gives 0, while "2020-05" gives 1 May 2020.
    return TryISO8601ToDateTime(V.StringRef(), d) ? d : 0.0;
  }
  return FloatOf(V);
}

double WholePart(double V) { return std::trunc(V); }
// Before day 0 the day counts back while the time still runs forward, so the time is the fraction
// without its sign: -1.25 is day -1 at 0.25, six in the morning.
double FractionOf(double V) { return std::fabs(V - std::trunc(V)); }

std::string TrimText(const std::string& s) {
  size_t a = 0, b = s.size();
  while (a < b && static_cast<unsigned char>(s[a]) <= ' ') ++a;
  while (b > a && static_cast<unsigned char>(s[b - 1]) <= ' ') --b;
  return s.substr(a, b - a);
}

std::string ValueTextOf(const TMacroParam* P) {
  std::string t;
  if (P) P->GetValueText(t);
  return t;
}

// The rational's two parts of a content text ("/" when empty).
TStringList RationalParts(const Variant& Content) {
  TStringList parts;
  SplitText(TextOf(ValueOrDefault(Content, Variant("/"))), "/", parts);
  while (parts.size() < 2) parts.emplace_back();
  // There are at least two parts by now, so callers index 0 and 1 without a check. The text "7"
  // gives "7" and an empty part, which PartValue reads as 0.
  return parts;
}

int32_t PartValue(const std::string& Part) {
  try {
    // Blanks around a part are cut first, so "3 / 4" reads as 3 and 4; an unreadable part becomes
    // 0.
    return Part.empty() ? 0 : IntegerOf(Variant(TrimText(Part)));
  } catch (const std::exception&) {
    return 0;
  }
}

bool IsListEditType(TMacroParamEditType T) { return T == etCommaText || T == etSemiColonText || T == etLineSeparatedText; }

std::string KeywordSeparator(TMacroParamEditType T, bool ForMemo) {
  switch (T) {
    case etSemiColonText: return ";";
    // Line-separated keywords have two forms: the memo takes a single separator character, while
    // the stored content uses the full CR LF.
    case etLineSeparatedText: return ForMemo ? "\r" : "\r\n";
    default: return ",";
  }
}

// Whether a valid value stands for the parameter's present value.
bool MatchesValidValue(const TMacroParam* Valid, const TMacroParam* Param) {
  auto sameContents = [](const TMacroParams* a, const TMacroParams* b) {
    if (a->Count() != b->Count()) return false;
    for (int i = 0; i < a->Count(); ++i)
      if (!(a->GetItem(i)->ParamContent == b->GetItem(i)->ParamContent)) return false;
    return true;
  };
  // The valid value's own type decides how to compare: a structure by the contents of its fields,
  // an array by those of its elements, in order and with equal counts, and anything else by its
  // content alone.
  if (Valid->ParamType == ptStructure) return sameContents(Valid->CustomParams.get(), Param->CustomParams.get());
  if (Valid->IsArray()) return sameContents(Valid->ArrayContent.get(), Param->ArrayContent.get());
  return Valid->ParamContent == Param->ParamContent;
}

int MatchingValidValue(const TMacroParam* Param) {
  for (int i = 0; i < Param->ValidValues->Count(); ++i)
    if (MatchesValidValue(Param->ValidValues->GetItem(i), Param)) return i;
  // The first match wins above; -1 is also what a combo box takes as "nothing selected".
  return -1;
}

// Gives null for an index outside the list and for an item that carries no pointer, such as one
// without item data.
TMacroParam* ItemValidValue(const QComboBox* Combo, int Index) {
  if (Index < 0 || Index >= Combo->count()) return nullptr;
  return reinterpret_cast<TMacroParam*>(Combo->itemData(Index).value<quintptr>());
}

// The items keep raw pointers to the valid values, so they hold only as long as Param's
// ValidValues stay in place. Names shows the names of the values, otherwise their contents are
// listed; a null Param leaves the list empty.
void FillCombo(QComboBox* Combo, const TMacroParam* Param, bool Names) {
  Combo->clear();
  if (!Param) return;
  for (int i = 0; i < Param->ValidValues->Count(); ++i) {
    TMacroParam* v = Param->ValidValues->GetItem(i);
    Combo->addItem(Q(Names ? v->ParamName : TextOf(v->ParamContent)), QVariant::fromValue(reinterpret_cast<quintptr>(v)));
  }
}

// Selects the matching valid value of a combo box (none when nothing
// matches); the items are the valid values in order.
void SelectMatching(QComboBox* Combo, const TMacroParam* Param) {
  const int want = MatchingValidValue(Param);
  // An index past the present items, as after the list was cleared, selects nothing.
  Combo->setCurrentIndex(want < Combo->count() ? want : -1);
}

bool EnabledFor(const TMacroParam* P, int Rule) {
  if (!P) return false;
  if (Rule == 2) return P->ParamType == ptVariable;
  // This relies on the order of the type enumeration: a type placed between ptVariable and
  // ptAlternative is enabled as well.
  return P->ParamType >= ptVariable && P->ParamType <= ptAlternative;
}

// Windows parented to the widget, such as dialogs, are left out, as they are no part of the
// layout. The result is a copy, so callers may delete widgets while going through it. It follows
// the order of children(), which is the order of creation unless a widget is raised or lowered.
std::vector<QWidget*> ChildWidgets(const QWidget* Parent) {
  std::vector<QWidget*> r;
  for (QObject* o : Parent->children())
    if (auto* w = qobject_cast<QWidget*>(o); w && !w->isWindow()) r.push_back(w);
  return r;
}

// Visits a widget before its children and goes down afterwards, so Visit must not delete the
// widget it is given.
template <class F>
void ForEachWidget(const QWidget* Parent, const F& Visit) {
  for (QWidget* w : ChildWidgets(Parent)) {
    Visit(w);
    ForEachWidget(w, Visit);
  }
}

// Spin boxes, combo boxes and item views have child widgets of their own. Treating them as leaves
// keeps FocusFirstEditor from descending into those inner parts.
bool IsLeafEditor(const QWidget* W) {
  return qobject_cast<const QLineEdit*>(W) || qobject_cast<const QAbstractSpinBox*>(W) ||
         qobject_cast<const QComboBox*>(W) || qobject_cast<const QAbstractButton*>(W) ||
         qobject_cast<const QPlainTextEdit*>(W) || qobject_cast<const QTextEdit*>(W) ||
         qobject_cast<const QAbstractItemView*>(W) || dynamic_cast<const TDateTimePicker*>(W);
}

// The memo text: its lines joined by CR LF.
std::string MemoText(const QPlainTextEdit* Memo) {
  // The control separates lines with a single LF, while contents use CR LF.
  return ReplaceAllText(S(Memo->toPlainText()), "\n", "\r\n");
}

void SetMemoText(QPlainTextEdit* Memo, const std::string& Text) {
  TStringList lines;
  SplitText(Text, "\r\n", lines);
  QStringList q;
  for (auto& l : lines) q << Q(l);
  Memo->setPlainText(q.join('\n'));
}

void SetMemoLines(QPlainTextEdit* Memo, const TStringList& Lines) {
  QStringList q;
  for (auto& l : Lines) q << Q(l);
  Memo->setPlainText(q.join('\n'));
}

TStringList MemoLines(const QPlainTextEdit* Memo) {
  TStringList lines;
  const QString text = Memo->toPlainText();
  // Splitting an empty text would give one empty line; an emptied memo has to give no lines at
  // all.
  if (text.isEmpty()) return lines;
  for (const QString& l : text.split('\n')) lines.push_back(S(l));
  return lines;
}

// The recent-values file name of a command: nothing in it can leave the folder.
std::string SafeCommandName(const std::string& Command) {
  std::string out;
  for (size_t i = 0; i < Command.size();) {
    const unsigned char c = static_cast<unsigned char>(Command[i]);
    // Letters, digits, "_", "-" and "." stay and the rest becomes "_": "dc:title" gives
    // "dc_title".
    const bool keep = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' ||
                      c == '-' || c == '.';
    out += keep ? static_cast<char>(c) : '_';
    // One "_" for a whole UTF-8 character.
    size_t len = 1;
    // The lead byte tells the length of the character: a two-byte "é" takes one step of 2 and
    // leaves one "_".
    if (c >= 0xF0) len = 4;
    else if (c >= 0xE0) len = 3;
    else if (c >= 0xC0) len = 2;
    // The step is cut to what is left, so a text that ends inside a character still stops exactly
    // at its end.
    i += std::min(len, Command.size() - i);
  }
  return out;
}

// Sets a flag for its lifetime and restores it afterwards, also on failure.
class TSetWhile {
public:
  explicit TSetWhile(bool& Flag) : flag_(Flag), old_(Flag) { flag_ = true; }
  // Restores the earlier value rather than false: when UpdateEditor runs inside RefreshEditors,
  // its end leaves Updating set for the rest of the walk.
  ~TSetWhile() { flag_ = old_; }
  TSetWhile(const TSetWhile&) = delete;
  TSetWhile& operator=(const TSetWhile&) = delete;

private:
  bool& flag_;
  bool old_;
};

// The lines a keyword memo shows: an array's display texts joined by the
// separator, or the content split at it.
TStringList KeywordLines(const TMacroParam* P, const std::string& Separator, const Variant& Content) {
  TStringList lines;
  // An array arrives as joined text that is cut at CR LF only, so elements a, b and c with ","
  // between them come as the one line "a,b,c". A plain content is cut at the separator itself, one
  // keyword to a line.
  if (P->ParamType == ptSequence || P->ParamType == ptBag) {
    std::string text;
    P->ArrayContent->GetValuesText(Separator, text);
    TMacroParamEditorHandler::SplitToLines(text, "\r\n", lines);
  } else {
    TMacroParamEditorHandler::SplitToLines(TextOf(Content), Separator, lines);
  }
  return lines;
}

int RandomName() {
  thread_local std::mt19937 generator{std::random_device{}()};
  return std::uniform_int_distribution<int>(0, 4999)(generator);
}

}  // namespace

// ---- links ---------------------------------------------------------------------------

TMacroParam* BoundParam(const QObject* Control) { return ParamProperty(Control, kParam); }
void SetBoundParam(QObject* Control, TMacroParam* Param) {
  if (Control) SetParamProperty(Control, kParam, Param);
}
std::string HelpKeywordOf(const QObject* Control) {
  return Control ? S(Control->property(kKey).toString()) : std::string();
}
void SetHelpKeyword(QObject* Control, const std::string& Key) {
  if (Control) Control->setProperty(kKey, Q(Key));
}
QWidget* CaptionPanelOf(const QObject* Control) { return WidgetProperty(Control, kPanel); }

std::vector<QWidget*> FindEditors(QWidget* Container, const std::string& Key) {
  std::vector<QWidget*> found;
  if (!Container) return found;
  // The editors are children of the scroll area's content widget, so the search starts there
  // rather than at the scroll area with its viewport and bars.
  if (auto* scroll = qobject_cast<QScrollArea*>(Container); scroll && scroll->widget()) Container = scroll->widget();
  ForEachWidget(Container, [&](QWidget* w) {
    if (HelpKeywordOf(w) == Key) found.push_back(w);
  });
  // Several controls can share a key, such as the two halves of a date-time or of a rational.
  return found;
}

// Takes the first hit in creation order; for a date-time that is the date picker, which is made
// before the time picker.
QWidget* FindEditor(QWidget* Container, const std::string& Key) {
  auto all = FindEditors(Container, Key);
  return all.empty() ? nullptr : all.front();
}

// DataPath is put in front as it stands and so has to end with a separator. The command "dc:title"
// leads to "Vocabulary/dc_title.ztv" below it.
std::string VocabularyFileName(const std::string& ParamCommand) {
  return DataPath + "Vocabulary/" + SafeCommandName(ParamCommand) + ".ztv";
}

// ---- TztAdvEdit -------------------------------------------------------------------------

TztAdvEdit::TztAdvEdit(QWidget* Parent) : TAdvEdit(Parent) {
  lookupModel_ = new QStringListModel(this);
  completer_ = new QCompleter(lookupModel_, this);
  completer_->setCaseSensitivity(Qt::CaseInsensitive);
  completer_->setCompletionMode(QCompleter::PopupCompletion);
  completer_->setMaxVisibleItems(LookupDisplayCount);
  // Attached with setWidget and not with the edit's setCompleter, so the edit does not drive the
  // list: TextEdited decides when it opens, and the connection below puts the chosen text in. That
  // setText raises textChanged, through which the choice reaches the parameter.
  completer_->setWidget(this);
  QObject::connect(completer_, qOverload<const QString&>(&QCompleter::activated), this,
                   [this](const QString& text) { setText(text); });
  // textEdited comes from the user's typing only, so text set by the program or taken from the
  // list does not open the list again.
  QObject::connect(this, &QLineEdit::textEdited, this, [this](const QString& text) { TextEdited(text); });
}

TztAdvEdit::~TztAdvEdit() = default;

void TztAdvEdit::SetReferenceFile(const std::string& FileName) { referenceFile_ = FileName; }

QStringList TztAdvEdit::LookupDisplayList() const { return lookupModel_->stringList(); }

void TztAdvEdit::TextEdited(const QString& Text) {
  // Too short a text or an empty model also has to close a list that is still open from the
  // previous keystroke.
  if (!LookupEnabled || Text.size() < LookupChars || lookupModel_->rowCount() == 0) {
    if (completer_->popup()) completer_->popup()->hide();
    return;
  }
  completer_->setCaseSensitivity(LookupCaseSensitive ? Qt::CaseSensitive : Qt::CaseInsensitive);
  completer_->setMaxVisibleItems(LookupDisplayCount);
  // The prefix has to be set before the count is asked for, since completionCount counts the
  // matches of the current prefix.
  completer_->setCompletionPrefix(Text);
  if (completer_->completionCount() > 0) completer_->complete();
  else if (completer_->popup()) completer_->popup()->hide();
}

void TztAdvEdit::focusInEvent(QFocusEvent* Event) {
  TAdvEdit::focusInEvent(Event);
  // A popup, such as the completer's list, moves the focus with this reason. Counting that as
  // entering or leaving would reload the list or record a half-typed text.
  if (Event->reason() != Qt::PopupFocusReason) EditEnter();
}

void TztAdvEdit::focusOutEvent(QFocusEvent* Event) {
  TAdvEdit::focusOutEvent(Event);
  if (Event->reason() != Qt::PopupFocusReason) EditExit();
}

void TztAdvEdit::EditEnter() {
  if (LookupEnabled) {
    // Emptied first, so that a load that fails leaves no suggestions from an earlier entry.
    lookupModel_->setStringList({});
    LoadReferences();
  }
  if (SavedOnEnter) SavedOnEnter();
}

void TztAdvEdit::LoadReferences() {
  // references_ is set again only at the very end, after a full load. Null therefore means that
  // there is no usable list, and EditExit then saves nothing over the file.
  references_.reset();
  if (referenceFile_.empty()) return;
  auto model = Make<TEditReferenceModel>();
  try {
    model->LoadFromFile(referenceFile_, false);
  } catch (const std::exception&) {
    // An unreadable file offers nothing and is left as it is.
    return;
  }
  QStringList display;
  for (int i = 0; i < model->References->Count(); ++i) {
    const TEditReference* r = model->References->GetItem(i);
    // Entries without a display value stay in the model and are saved again; they are just not
    // offered.
    if (!r->DisplayValue.empty()) display << Q(r->DisplayValue);
  }
  lookupModel_->setStringList(display);
  references_ = std::move(model);
}

void TztAdvEdit::EditExit() {
  if (LookupEnabled) {
    // The list can be missing because loading failed on entry or because LookupEnabled was
    // switched on since; this is a second try.
    if (!references_) LoadReferences();
    if (references_) {
      const std::string typed = S(text());
      // A text already known moves to index 0 instead of being added twice.
      if (TEditReference* found = references_->FindReference(typed, false)) found->SetIndex(0);
      else references_->AddReference(typed, Variant(typed));
      if (!referenceFile_.empty()) {
        // The error-code forms keep a folder failure from throwing out of the focus event; saving
        // is tried only when the folder really exists.
        std::error_code ec;
        const std::filesystem::path folder = std::filesystem::path(referenceFile_).parent_path();
        std::filesystem::create_directories(folder, ec);
        if (std::filesystem::is_directory(folder, ec)) {
          try {
            references_->SaveToFile(referenceFile_, false);
          } catch (const std::exception&) {
            // The list of recent values is a convenience; the typed text stays in the edit.
          }
        }
      }
    }
    // Dropped after each visit, so the next entry reads the file anew and sees what another edit
    // of the same command has saved meanwhile.
    references_.reset();
  }
  if (SavedOnExit) SavedOnExit();
}

// ---- handler ---------------------------------------------------------------------------

TMacroParamEditorHandler::TMacroParamEditorHandler(QObject* Owner) : QObject(Owner) {
  Font = QFont("Courier New", 9);
  EditedFont = Font;
  CaptionFont = QApplication::font();
  // The font is made bold before it is copied, so the caption font for edited parameters starts
  // out bold too.
  CaptionFont.setBold(true);
  CaptionEditedFont = CaptionFont;
}

TMacroParamEditorHandler::~TMacroParamEditorHandler() = default;

void TMacroParamEditorHandler::SetTargetComponent(QWidget* Value) {
  // Host() still answers for the old target here, so its filter has to come off before target_
  // changes.
  if (QWidget* old = Host()) old->removeEventFilter(this);
  target_ = Value;
  if (!target_) return;
  if (auto* scroll = qobject_cast<QScrollArea*>(target_)) {
    if (!scroll->widget()) {
      auto* content = new QWidget;
      content->setObjectName("sbTargetContent");
      scroll->setWidget(content);
    }
    // The content now follows the viewport's width, and its resize events drive FollowHostWidth.
    // Its height comes from the minimum height that GrowHost sets.
    scroll->setWidgetResizable(true);
  }
  if (UseFont) {
    target_->setFont(Font);
    Host()->setFont(Font);
  }
  // Installed last, because Host() means the content widget only once the scroll area has one.
  Host()->installEventFilter(this);
}

// The widget that the editors are children of: the content of a scroll area, or the target itself.
// It is null without a target.
QWidget* TMacroParamEditorHandler::Host() const {
  if (auto* scroll = qobject_cast<QScrollArea*>(target_); scroll && scroll->widget()) return scroll->widget();
  return target_;
}

int TMacroParamEditorHandler::ClientWidth() const {
  if (!target_) return 0;
  // The viewport leaves out the space a visible scroll bar takes, so editors do not reach beneath
  // it.
  if (auto* scroll = qobject_cast<QScrollArea*>(target_)) return scroll->viewport()->width();
  return target_->contentsRect().width();
}

// A negative targetWidth_ means that no width was fixed and the client width counts.
int TMacroParamEditorHandler::TargetWidth() const { return targetWidth_ < 0 ? ClientWidth() : targetWidth_; }

void TMacroParamEditorHandler::SetStartPosition(QPoint Point) {
  StartPosition = Point;
  // New rows begin here at once, and ClearEditors returns to StartPosition for the next build.
  CurrentPosition = Point;
}

bool TMacroParamEditorHandler::eventFilter(QObject* Watched, QEvent* Event) {
  // Controls anchored left, top and right follow the width of their container.
  if (Event->type() == QEvent::Resize && Watched == Host()) FollowHostWidth(Host());
  // The filter only watches: the resize is passed on to the host as usual.
  return QObject::eventFilter(Watched, Event);
}

void FollowHostWidth(QWidget* Host) {
  if (!Host) return;
  const int width = Host->width();
  for (QWidget* w : ChildWidgets(Host)) {
    QVariant gap = w->property(kRightGap);
    // The left edge and the right gap stay and the width gives way: at x 120 with a gap of 10, a
    // host 400 wide gives 270 and one 500 wide gives 370. Widgets without the property keep their
    // size.
    if (gap.isValid()) w->resize(std::max(0, width - w->x() - gap.toInt()), w->height());
  }
}

void TMacroParamEditorHandler::Place(QWidget* Control, int X, int Width, int Height) {
  Control->setGeometry(X, CurrentPosition.y(), std::max(0, Width), Height);
}

// The scroll area scrolls only when its content is held taller than the viewport, so each added
// row has to raise the minimum height.
void TMacroParamEditorHandler::GrowHost() {
  if (!qobject_cast<QScrollArea*>(target_)) return;
  int bottom = 0;
  // QRect::bottom() is the last row inside the rectangle: a widget at y 40 with height 20 has
  // bottom 59, hence the 1.
  for (QWidget* w : ChildWidgets(Host())) bottom = std::max(bottom, w->geometry().bottom() + 1);
  Host()->setMinimumHeight(std::max(bottom, CurrentPosition.y()) + Spacing);
}

// Expects the control at its final place, because the right gap is measured here: with a client
// width of 400, x 120 and width 270 the gap becomes 10. The enable rule is stored as well as
// applied, so that BindToMetaSchema can apply it again to another parameter.
void TMacroParamEditorHandler::FinishControl(QWidget* Control, TMacroParam* Param, int EnableRule) {
  Control->setProperty(kRightGap, ClientWidth() - (Control->x() + Control->width()));
  SetBoundParam(Control, Param);
  SetHelpKeyword(Control, Param->ParamCommand);
  Control->setProperty(kEnableRule, EnableRule);
  Control->setEnabled(EnabledFor(Param, EnableRule));
  // A child added to a parent that is already visible stays hidden until it is shown explicitly.
  Control->show();
}

// Adds the row of one parameter and, by calling itself, the rows of a structure's fields and of
// the qualifiers. The caption comes first, then the editor. On return CurrentPosition is back at
// the left edge it had and below the new rows, ready for the next call.
void TMacroParamEditorHandler::AddParamEditor(TMacroParam* Param) {
  if (!target_) {
    ShowMessageBox(Variant(Tr("No TargetComponent specified")), {mbOK}, mtInformation);
    return;
  }
  if (!Param) return;
  QWidget* host = Host();
  TLabelPosition position = LabelPosition;
  // With room for three label widths the caption goes to the left of the editor, otherwise above
  // it: for a LabelWidth of 120 and x 0 the limit is a client width of 360.
  if (position == lpAuto)
    position = !ShowLabels || ClientWidth() >= CurrentPosition.x() + 3 * LabelWidth ? lpLeft : lpTop;
  const int X = CurrentPosition.x();

  TPanel* panel = nullptr;
  if (ShowLabels) {
    panel = new TPanel(host);
    panel->setGeometry(CurrentPosition.x(), CurrentPosition.y(), LabelWidth - 2, 20);
    if (UseFont) panel->setFont(CaptionFont);
    panel->setText(Q(Param->ParamName));
    panel->setToolTip(Q(Param->Description + " (" + Param->ParamCommand + "; %xmp:" + Param->ParamCommand + ")"));
    SetParamProperty(panel, kPanelParam, Param);
    auto* mode = new TSpeedButton(panel);
    // Two pixels of margin above and below: a panel 20 high gives a button of 16 at y 2.
    const int side = panel->height() - 4;
    mode->setGeometry(0, (panel->height() - side) / 2, side, side);
    mode->setText(".");
    SetWidgetProperty(mode, kButtonPanel, panel);
    SetWidgetProperty(panel, kModeButton, mode);
    QObject::connect(mode, &QAbstractButton::clicked, this, [this, mode] { ToggleEditState(mode); });
    // Hidden until UpdateCaptionState finds an edited parameter in MultiMode.
    mode->hide();
    // A caption longer than the label's width wraps onto as many lines as it
    // needs, rather than being cut.
    if (panel->fontMetrics().horizontalAdvance(panel->text()) > panel->contentsRect().width()) {
      panel->setWordWrap(true);
      panel->resize(panel->width(), std::max(panel->height(), panel->heightForWidth(panel->width())));
    }
    panel->show();
    // A caption on the left moves the editor to the right in the same row; one on top moves it
    // down in the same column.
    if (position == lpLeft) CurrentPosition.rx() += std::max(LabelWidth, panel->width()) + Spacing;
    else CurrentPosition.ry() += panel->height();
  }

  QWidget* editor = nullptr;
  switch (Param->ParamType) {
    case ptNone:
    case ptGroup:
    case ptScript:
      // No editor: with the caption on the left the next row starts below it.
      if (panel && position == lpLeft) CurrentPosition.ry() += panel->height();
      break;
    case ptConstant: editor = CreateEditor(Param, etLabel); break;
    case ptVariable: editor = CreateEditor(Param, Param->EditType); break;
    case ptStructure:
      // With captions on top the fields need an indent of their own; on the left, the width of the
      // caption already gives one. The saved X undoes either below.
      if (position == lpTop) CurrentPosition.rx() += 10 * Spacing;
      // A structure with valid values is chosen as a whole from a list; otherwise each field gets
      // its own row and editor stays null.
      if (Param->ValidValues->Count() > 0) {
        editor = CreateEditor(Param, etComboBox);
      } else {
        for (int i = 0; i < Param->CustomParams->Count(); ++i) AddParamEditor(Param->CustomParams->GetItem(i));
      }
      break;
    case ptSequence:
    case ptBag: {
      // An array gets a single control when it is a label, when its elements are sequences with an
      // edit type set, or when variable elements are edited as separated text. In the other cases
      // it gets the list editor.
      const bool own = (Param->ArrayElementParamType == ptSequence && Param->EditType != etDefault) ||
                       Param->EditType == etLabel ||
                       (Param->ArrayElementParamType == ptVariable && IsListEditType(Param->EditType));
      editor = own ? CreateEditor(Param, Param->EditType) : CreateArrayEditor(Param, nullptr);
      break;
    }
    case ptAlternative: {
      // An alternative that has qualifiers but no elements gets its content as first element, so
      // that there is one to edit. The parameter changes merely by being shown, without being
      // marked as edited.
      if (Param->Qualifiers->Count() > 0 && Param->ArrayContent->Count() == 0)
        Param->AddArrayElement(Param->ParamContent);
      TMacroParam* first = Param->ArrayContent->Count() > 0 ? Param->ArrayContent->GetItem(0) : nullptr;
      if (Param->EditType == etLabel) {
        editor = CreateEditor(first ? first : Param, etLabel);
      } else if (!ShowAlternatives && Param->Qualifiers->Count() > 0 && first) {
        // The short form: the editor edits the first element only, while the button is bound to
        // the whole alternative and opens all of it in a dialog.
        auto* button = new QToolButton(host);
        button->setGeometry(CurrentPosition.x(), CurrentPosition.y(), 22, 22);
        // Keeps the button out of the tab order and out of FocusFirstEditor's choice.
        button->setFocusPolicy(Qt::NoFocus);
        QFont arial = button->font();
        arial.setFamily("Arial");
        button->setFont(arial);
        button->setText("...");
        button->setToolTip(Q(Tr("click for the alternatives")));
        SetBoundParam(button, Param);
        SetHelpKeyword(button, Param->ParamCommand);
        button->setProperty(kAlternatives, true);
        QObject::connect(button, &QAbstractButton::clicked, this, [this, button] { EditAlternatives(button); });
        button->show();
        CurrentPosition.rx() += button->width() + Spacing;
        editor = CreateEditor(first, Param->EditType);
        SetWidgetProperty(button, kButtonEditor, editor);
      } else if (Param->ArrayElementParamType != ptSequence) {
        editor = CreateArrayEditor(Param, ExcludeParam);
      } else {
        editor = CreateEditor(Param, Param->EditType);
      }
      break;
    }
  }

  if (!Param->IsArray())
    for (int i = 0; i < Param->Qualifiers->Count(); ++i) AddParamEditor(Param->Qualifiers->GetItem(i));
  // Only now, after the qualifiers: with the caption on the left they start in the editor's
  // column, not under the caption.
  CurrentPosition.setX(X);
  // The next row starts below a caption that wrapped beside its editor.
  if (panel && position == lpLeft)
    CurrentPosition.setY(std::max(CurrentPosition.y(), panel->geometry().bottom() + 1 + Spacing));

  if (editor && panel) {
    // The editor may be bound to an alternative's first element instead of Param. The mode button
    // has to switch the edit state of what the editor really edits, so it takes the binding from
    // there.
    TMacroParam* bound = BoundParam(editor);
    if (QWidget* mode = WidgetProperty(panel, kModeButton)) SetBoundParam(mode, bound);
    SetWidgetProperty(editor, kPanel, panel);
    UpdateCaptionState(bound, panel);
  }
  GrowHost();
}

QWidget* TMacroParamEditorHandler::CreateArrayEditor(TMacroParam* Param, TMacroParam* Exclude) {
  QWidget* host = Host();
  const int X = CurrentPosition.x();
  auto* holder = new TPanel(host);
  Place(holder, X, TargetWidth() - X - RightSpacing, 120);
  // The gap sits on the holder, as FollowHostWidth looks at direct children of the host only; the
  // layout then stretches the frame inside. The links to the parameter sit on the frame, which is
  // the control that gets updated.
  holder->setProperty(kRightGap, ClientWidth() - (holder->x() + holder->width()));
  auto* frame = new TfraMacroParamArrayEditor(holder);
  auto* layout = new QVBoxLayout(holder);
  layout->setContentsMargins(0, 0, 0, 0);
  layout->addWidget(frame);
  frame->Param = Param;
  frame->ExcludeParam = Exclude;
  // The pair is needed because the frame changes the parameter itself: the first call keeps the
  // old text, the second marks the edit and reports it.
  frame->OnBeforeChange = [this](TfraMacroParamArrayEditor* e, TMacroParam* p) { BeforeArrayChange(e, p); };
  frame->OnChanged = [this](TfraMacroParamArrayEditor* e, TMacroParam* p) { ArrayChanged(e, p); };
  frame->RefreshList(nullptr);
  SetBoundParam(frame, Param);
  SetHelpKeyword(frame, Param->ParamCommand);
  frame->setProperty(kEnableRule, 1);
  frame->setEnabled(EnabledFor(Param, 1));
  holder->show();
  CurrentPosition.ry() += holder->height() + Spacing;
  return frame;
}

// Makes the control for one parameter at CurrentPosition and moves down by its height. Contents
// are written before the change signal is connected, so filling a new control is no edit. For a
// date-time or a rational two controls are made and the right one is returned; an edit type
// without a control gives null and leaves the position as it was.
QWidget* TMacroParamEditorHandler::CreateEditor(TMacroParam* Param, TMacroParamEditType EditType) {
  TMacroParamEditType type = EditType;
  if (type == etDefault) {
    // Valid values lead to a list: editable for a string, which may hold a text outside the list,
    // and fixed for other data types.
    if (Param->ValidValues->Count() > 0) type = Param->DataType == dtString ? etComboBoxText : etComboBox;
    else type = GetDefaultEditType(Param->DataType);
  }
  QWidget* host = Host();
  const int X = CurrentPosition.x();
  const int W = TargetWidth();
  const int width = W - X - RightSpacing;
  const Variant& content = Param->ParamContent;
  QWidget* control = nullptr;
  int enableRule = 1;

  auto connectEdit = [this](QLineEdit* e) {
    QObject::connect(e, &QLineEdit::textChanged, this, [this, e] { ControlChanged(e); });
  };
  auto picker = [&](TDateTimeKind kind, double value, int x, int w) {
    auto* p = new TDateTimePicker(kind, host);
    p->SetDateTime(value);
    Place(p, x, w, p->sizeHint().height());
    p->OnChange = [this, p] { ControlChanged(p); };
    return p;
  };

  switch (type) {
    case etEdit: {
      auto* e = new TztAdvEdit(host);
      e->setText(Q(TextOf(content)));
      e->SetReferenceFile(VocabularyFileName(Param->ParamCommand));
      Place(e, X, width, e->sizeHint().height());
      connectEdit(e);
      control = e;
      break;
    }
    case etLabel: {
      auto* p = new TPanel(host);
      p->setText(Q(ValueTextOf(Param)));
      Place(p, X, width, 20);
      control = p;
      break;
    }
    case etMemo: {
      auto* m = new QPlainTextEdit(host);
      m->setVerticalScrollBarPolicy(Qt::ScrollBarAlwaysOn);
      m->setLineWrapMode(QPlainTextEdit::WidgetWidth);
      SetMemoText(m, TextOf(content));
      Place(m, X, width, 89);
      QObject::connect(m, &QPlainTextEdit::textChanged, this, [this, m] { ControlChanged(m); });
      control = m;
      break;
    }
    case etCommaText:
    case etSemiColonText:
    case etLineSeparatedText: {
      auto* k = new TfraKeywordMemo(host);
      k->setObjectName(Q("ke" + std::to_string(RandomName()) + std::to_string(ChildWidgets(host).size())));
      const std::string sep = KeywordSeparator(type, true);
      // The separator is never empty, so its first character can be taken; for separated lines
      // that is the CR alone.
      k->SetSeparator(sep[0]);
      k->SetLines(KeywordLines(Param, sep, content));
      Place(k, X, width, 80);
      k->OnChange = [this](TfraKeywordMemo* s) { ControlChanged(s); };
      k->OnGetLookups = [this](TfraKeywordMemo* s, const std::string& t, TStringList& l) { RequestLookups(s, t, &l); };
      k->OnNewKeyword = [this](TfraKeywordMemo* s, std::string& t, bool& v) { NewKeyword(s, t, v); };
      control = k;
      break;
    }
    case etURL: {
      auto* e = new TAdvEdit(host);
      e->SetShowURL(true);
      e->setText(Q(TextOf(content)));
      Place(e, X, width, e->sizeHint().height());
      connectEdit(e);
      control = e;
      break;
    }
    case etURI:
    case etPassword: {
      auto* e = new QLineEdit(host);
      if (type == etPassword) {
        e->setEchoMode(QLineEdit::Password);
        // 42 is the character code of "*", shown for each character typed.
        e->setStyleSheet("lineedit-password-character: 42");
      }
      e->setText(Q(TextOf(content)));
      Place(e, X, width, e->sizeHint().height());
      connectEdit(e);
      control = e;
      break;
    }
    case etComboBox:
    case etComboBoxText: {
      auto* c = new QComboBox(host);
      c->setEditable(type == etComboBoxText);
      // The fixed list shows the names of the valid values, the editable one their contents, as
      // its text becomes the content.
      FillCombo(c, Param, type == etComboBox);
      SelectMatching(c, Param);
      if (type == etComboBoxText) {
        // Set after the selection, so that a content outside the valid values is shown as well.
        c->setEditText(Q(TextOf(content)));
        // textEdited covers typing only; choosing an item goes through activated to ComboSelect. A
        // line edit exists only in an editable combo box.
        QObject::connect(c->lineEdit(), &QLineEdit::textEdited, this, [this, c] { ControlChanged(c); });
      }
      QObject::connect(c, qOverload<int>(&QComboBox::activated), this, [this, c] { ComboSelect(c); });
      Place(c, X, width, c->sizeHint().height());
      control = c;
      break;
    }
    case etSpin: {
      auto* s = new TAdvSpinEdit(host);
      s->setValue(IntegerOf(content));
      Place(s, X, width, s->sizeHint().height());
      QObject::connect(s, qOverload<int>(&QSpinBox::valueChanged), this, [this, s] { ControlChanged(s); });
      control = s;
      break;
    }
    case etFloatSpin: {
      auto* s = new TAdvFloatSpinEdit(host);
      s->setValue(FloatOf(content));
      Place(s, X, width, s->sizeHint().height());
      QObject::connect(s, qOverload<double>(&QDoubleSpinBox::valueChanged), this, [this, s] { ControlChanged(s); });
      control = s;
      break;
    }
    case etDate:
    case etTime: {
      const double value = DateOf(content);
      TDateTimePicker* p = picker(type == etDate ? dtkDate : dtkTime, value, X, width);
      if (type == etDate && value == 0) {
        // The empty date: the check box shows that no date is set.
        p->SetShowCheckbox(true);
        // Taken off while the box is unchecked, since a change reported here would store a value
        // and mark the parameter as edited.
        p->OnChange = nullptr;
        p->SetChecked(false);
        p->OnChange = [this, p] { ControlChanged(p); };
      }
      control = p;
      break;
    }
    case etDateTime: {
      double value = DateOf(content);
      // content refers to ParamContent itself, so the value had to be read before this line. From
      // here on the parameter holds a date instead of a text, still without counting as edited.
      if (content.IsString()) Param->ParamContent = Variant::FromDate(value);
      const int half = width / 2;
      TDateTimePicker* left = picker(dtkDate, value, X, half);
      if (value == 0) {
        left->OnChange = nullptr;
        left->SetShowCheckbox(true);
        left->SetChecked(false);
        left->OnChange = [this, left] { ControlChanged(left); };
      }
      FinishControl(left, Param, 2);
      // Only the right half may grow with the host. With its gap left in place, the date picker
      // would be stretched across the time picker.
      left->setProperty(kRightGap, QVariant());
      // The right half is finished after the switch like any single control, with rule 1, while
      // the left half follows rule 2.
      control = picker(dtkTime, value, X + half, half);
      break;
    }
    case etRational: {
      const TStringList parts = RationalParts(content);
      const int half = width / 2;
      auto spin = [&](int index, int x) {
        auto* s = new TAdvSpinEdit(host);
        s->setValue(PartValue(parts[index]));
        // The tag tells ControlChanged and UpdateEditor which part a spin box stands for: in "3/4"
        // the left one, tag 0, has 3 and the right one, tag 1, has 4.
        s->setProperty(kTag, index);
        Place(s, x, half, s->sizeHint().height());
        QObject::connect(s, qOverload<int>(&QSpinBox::valueChanged), this, [this, s] { ControlChanged(s); });
        return s;
      };
      TAdvSpinEdit* left = spin(0, X);
      FinishControl(left, Param, 2);
      // As with the date picker, the left half keeps its width when the host is resized.
      left->setProperty(kRightGap, QVariant());
      control = spin(1, X + half);
      break;
    }
    case etCheckBox: {
      auto* c = new QCheckBox(host);
      c->setChecked(BooleanOf(content));
      Place(c, X, width, c->sizeHint().height());
      QObject::connect(c, &QCheckBox::toggled, this, [this, c] { ControlChanged(c); });
      control = c;
      break;
    }
    default: return nullptr;
  }

  FinishControl(control, Param, enableRule);
  CurrentPosition.ry() += control->height() + Spacing;
  // The memo is bound by now, so a callback raised from here finds its parameter.
  if (auto* k = dynamic_cast<TfraKeywordMemo*>(control)) k->NormalizeKeywords();
  return control;
}

void TMacroParamEditorHandler::ClearEditors() {
  QWidget* host = Host();
  if (!host) return;
  std::vector<QWidget*> children = ChildWidgets(host);
  // Deletes from the last child to the first over a copied list, as each deletion changes the
  // host's own list. The parameters are not touched.
  for (auto it = children.rbegin(); it != children.rend(); ++it) delete *it;
  CurrentPosition = StartPosition;
  // Without this the scroll range would stay as tall as the old rows.
  if (qobject_cast<QScrollArea*>(target_)) host->setMinimumHeight(0);
}

// Goes through the children in creation order and down into containers until one takes the focus;
// false means that none did. A null Container stands for the host.
bool TMacroParamEditorHandler::FocusFirstEditor(QWidget* Container) {
  try {
    QWidget* container = Container ? Container : Host();
    if (!container) return false;
    if (auto* scroll = qobject_cast<QScrollArea*>(container); scroll && scroll->widget()) container = scroll->widget();
    for (QWidget* w : ChildWidgets(container)) {
      // isHidden and not isVisible: in a window that is not yet on screen nothing is visible, but
      // its controls can already be given the focus.
      if (!w->isEnabled() || w->isHidden()) continue;
      const bool owns = !IsLeafEditor(w) && !ChildWidgets(w).empty();
      if (qobject_cast<QAbstractSpinBox*>(w)) {
        w->setFocus(Qt::OtherFocusReason);
        return true;
      }
      if (!owns || qobject_cast<QLineEdit*>(w)) {
        // Captions and label editors are panels and are passed over, as is a control that the Tab
        // key does not reach.
        if (!dynamic_cast<TPanel*>(w) && (w->focusPolicy() & Qt::TabFocus)) {
          w->setFocus(Qt::OtherFocusReason);
          return true;
        }
      } else if (FocusFirstEditor(w)) {
        return true;
      }
    }
  } catch (...) {
    // A control that cannot take the focus ends the search.
  }
  return false;
}

void TMacroParamEditorHandler::RefreshEditors() {
  // Held over the whole walk, so that a signal raised by one control while another is written is
  // ignored too.
  const TSetWhile updating(Updating);
  if (QWidget* host = Host()) ForEachWidget(host, [this](QWidget* w) { UpdateEditor(w); });
}

// Writes the parameter's present value into its control, in the form that the kind of control
// needs. Widgets without a bound parameter are left alone, so it can be called for every widget of
// the host.
void TMacroParamEditorHandler::UpdateEditor(QWidget* Control) {
  TMacroParam* P = BoundParam(Control);
  if (!P) return;
  // Writing a value into its control is no edit.
  const TSetWhile updating(Updating);
  if (QWidget* panel = CaptionPanelOf(Control)) UpdateCaptionState(P, panel);
  // The "..." button is bound to a parameter but shows no value.
  if (Control->property(kAlternatives).toBool()) return;
  // An alternative shows its first element, or an empty text when it has none.
  Variant value = P->ParamContent;
  if (P->ParamType == ptAlternative)
    value = P->ArrayContent->Count() > 0 ? P->ArrayContent->GetItem(0)->ParamContent : Variant(std::string());

  if (auto* k = dynamic_cast<TfraKeywordMemo*>(Control)) {
    const std::string sep = KeywordSeparator(P->EditType, true);
    k->SetSeparator(sep[0]);
    k->SetLines(KeywordLines(P, sep, value));
    k->NormalizeKeywords();
    k->update();
  } else if (auto* e = qobject_cast<QLineEdit*>(Control)) {
    e->setText(Q(TextOf(value)));
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(Control)) {
    const bool array = P->IsArray();
    std::string text;
    switch (P->EditType) {
      case etCommaText:
      case etSemiColonText:
      case etLineSeparatedText: {
        const std::string sep = P->EditType == etCommaText ? "," : P->EditType == etSemiColonText ? ";" : "\r\n";
        TStringList lines;
        // An array is first turned into joined text and then cut at CR LF; a plain content is cut
        // at its separator, one part to a line.
        if (array) {
          if (P->EditType == etCommaText) text = ValueTextOf(P);
          else P->ArrayContent->GetValuesText(sep, text);
          SplitToLines(text, "\r\n", lines);
        } else {
          SplitToLines(TextOf(value), sep, lines);
        }
        SetMemoLines(m, lines);
        break;
      }
      default: SetMemoText(m, TextOf(value)); break;
    }
  } else if (auto* c = qobject_cast<QCheckBox*>(Control)) {
    c->setChecked(BooleanOf(value));
  } else if (auto* c = qobject_cast<QComboBox*>(Control)) {
    // A fixed list can show valid values only, so a content that matches none clears the
    // selection.
    if (!c->isEditable()) SelectMatching(c, P);
    else c->setEditText(Q(TextOf(value)));
  } else if (auto* s = qobject_cast<QSpinBox*>(Control)) {
    // In a rational each spin box shows the part its tag names; the other integer contents are
    // shown whole.
    if (P->DataType == dtFloat) s->setValue(IntegerOf(value));
    else if (P->EditType == etRational) s->setValue(PartValue(RationalParts(value)[Control->property(kTag).toInt() ? 1 : 0]));
    else s->setValue(IntegerOf(value));
  } else if (auto* s = qobject_cast<QDoubleSpinBox*>(Control)) {
    s->setValue(FloatOf(value));
  } else if (auto* p = dynamic_cast<TDateTimePicker*>(Control)) {
    try {
      double d = DateOf(value);
      // A text is turned into a date for good, but not on an alternative: there the value came
      // from the first element and must not overwrite the alternative's own content.
      if (value.IsString() && P->ParamType != ptAlternative) P->ParamContent = Variant::FromDate(d);
      if (p->Kind() == dtkDate) {
        // 0 means that no date is set, shown by an unchecked box; any other value takes the box
        // away.
        p->SetShowCheckbox(d == 0);
        p->SetChecked(d != 0);
      }
      // Day and time are set apart: 45000.25 gives day 45000 and 0.25, six in the morning.
      p->SetDate(WholePart(d));
      p->SetTime(FractionOf(d));
    } catch (...) {
      // A value the picker cannot show leaves it as it was.
    }
  } else if (auto* a = dynamic_cast<TfraMacroParamArrayEditor*>(Control)) {
    a->Param = P;
    a->RefreshList(nullptr);
  } else if (auto* panel = dynamic_cast<TPanel*>(Control)) {
    // A label shows the value text and not the raw content, so structures and arrays can be shown
    // as well.
    const TMacroParam* shown = P;
    if (P->ParamType == ptAlternative) shown = P->ArrayContent->Count() > 0 ? P->ArrayContent->GetItem(0) : nullptr;
    panel->setText(Q(shown ? ValueTextOf(shown) : std::string()));
  }
}

// Empties a control that has no parameter to show. BindToMetaSchema calls it after unbinding and
// with Updating set, so the emptying reaches no parameter.
void TMacroParamEditorHandler::ClearEditor(QWidget* Control) {
  if (auto* k = dynamic_cast<TfraKeywordMemo*>(Control)) k->SetLines({});
  else if (auto* e = qobject_cast<QLineEdit*>(Control)) e->clear();
  else if (auto* m = qobject_cast<QPlainTextEdit*>(Control)) m->clear();
  else if (auto* c = qobject_cast<QCheckBox*>(Control)) c->setChecked(false);
  else if (auto* c = qobject_cast<QComboBox*>(Control)) {
    // The items go too, because they point to the valid values of the earlier parameter.
    c->clear();
    c->setEditText(QString());
  } else if (auto* s = qobject_cast<QSpinBox*>(Control)) s->setValue(0);
  else if (auto* s = qobject_cast<QDoubleSpinBox*>(Control)) s->setValue(0);
  else if (auto* p = dynamic_cast<TDateTimePicker*>(Control)) {
    p->SetDateTime(0);
    if (p->Kind() == dtkDate) {
      p->SetShowCheckbox(true);
      p->SetChecked(false);
    }
  } else if (auto* a = dynamic_cast<TfraMacroParamArrayEditor*>(Control)) {
    // Taken away before the refresh, so that the list is not read from the earlier parameter.
    a->Param = nullptr;
    a->RefreshList(nullptr);
  } else if (auto* panel = dynamic_cast<TPanel*>(Control)) panel->clear();
}

// Moves the control, its caption panel and its mode button together to the new parameter. If one
// stayed behind, the mode button would switch the edit state of the old parameter. A null Param
// unbinds all of them.
void TMacroParamEditorHandler::BindControl(QWidget* Control, TMacroParam* Param) {
  SetBoundParam(Control, Param);
  if (QWidget* panel = CaptionPanelOf(Control)) {
    SetParamProperty(panel, kPanelParam, Param);
    if (QWidget* mode = WidgetProperty(panel, kModeButton)) SetBoundParam(mode, Param);
  }
}

// Points the existing controls at the parameters of another source, matched by command, without
// building them anew. The new values are not written here: until RefreshEditors runs, bound edits
// keep their earlier contents. A null source unbinds and empties each control that has a key.
void TMacroParamEditorHandler::BindToMetaSchema(const TBoundParamSource* MetaSchema) {
  const TSetWhile updating(Updating);
  QWidget* host = Host();
  if (!host) return;
  ForEachWidget(host, [&](QWidget* w) {
    const std::string key = HelpKeywordOf(w);
    if (key.empty()) return;
    TMacroParam* found = MetaSchema ? MetaSchema->FindBoundParam(key) : nullptr;
    TMacroParam* target = found;
    // The array editor and the "..." button work on the whole array and keep it. A control for a
    // single value is bound to the first element instead, unless it edits a sequence as separated
    // text.
    if (found && !dynamic_cast<TfraMacroParamArrayEditor*>(w) && !w->property(kAlternatives).toBool()) {
      const bool listEdit = (found->ParamType == ptSequence || found->ParamType == ptBag) && IsListEditType(found->EditType);
      if (!listEdit && found->IsArray()) {
        // An alternative gets its first element as the editors make it.
        if (found->ParamType == ptAlternative && found->Qualifiers->Count() > 0 && found->ArrayContent->Count() == 0)
          found->AddArrayElement(found->ParamContent);
        // An array without elements stays bound itself.
        if (found->ArrayContent->Count() > 0) target = found->ArrayContent->GetItem(0);
      }
    }
    if (auto* a = dynamic_cast<TfraMacroParamArrayEditor*>(w)) a->Param = target;
    BindControl(w, target);
    if (auto* c = qobject_cast<QComboBox*>(w)) {
      // Filled from the parameter found and not from the target, which may be only its first
      // element.
      FillCombo(c, found, !c->isEditable());
      c->setCurrentIndex(-1);
    }
    if (!target) {
      // Nothing of the new packet is shown here: no stale value, no edits.
      ClearEditor(w);
      w->setEnabled(false);
    } else {
      // The rule stored when the control was made is applied to the new parameter; a control
      // without one counts as rule 1.
      w->setEnabled(EnabledFor(target, w->property(kEnableRule).isValid() ? w->property(kEnableRule).toInt() : 1));
    }
  });
}

// ---- change handlers -----------------------------------------------------------------

void TMacroParamEditorHandler::ControlChanged(QWidget* Sender) {
  if (Updating || !Sender) return;
  TMacroParam* P = BoundParam(Sender);
  if (!P) return;
  // Kept on the first edit only and before the content is overwritten: typing "abcd" and then
  // "abcde" over "abc" leaves "abc" as the value before the edit.
  if (P->EditState == esNone) P->ValueBeforeEdit = Variant(TrimText(ValueTextOf(P)));

  auto takeLines = [P](const std::string& separator, const std::string& text, const TStringList& lines) {
    if (P->ParamType == ptSequence || P->ParamType == ptBag) {
      TStringList parts;
      SplitText(text, separator, parts);
      // The elements are replaced and not updated: after "a,b" is changed to "a,b,c" the array is
      // filled anew with three.
      P->ArrayContent->Clear();
      for (const std::string& part : parts) P->AddArrayElement(Variant(part));
    } else {
      P->ParamContent = Variant(JoinLines(separator, lines));
    }
  };

  if (auto* k = dynamic_cast<TfraKeywordMemo*>(Sender)) {
    if (IsListEditType(P->EditType)) takeLines(KeywordSeparator(P->EditType, false), k->GetText(), k->GetLines());
    else P->ParamContent = Variant(k->GetText());
  } else if (auto* e = qobject_cast<QLineEdit*>(Sender)) {
    P->ParamContent = Variant(S(e->text()));
  } else if (auto* m = qobject_cast<QPlainTextEdit*>(Sender)) {
    const std::string sep = P->EditType == etCommaText ? "," : P->EditType == etSemiColonText ? ";" : "\r";
    if (IsListEditType(P->EditType)) takeLines(sep == "\r" ? "\r\n" : sep, MemoText(m), MemoLines(m));
    else P->ParamContent = Variant(MemoText(m));
  } else if (auto* c = qobject_cast<QCheckBox*>(Sender)) {
    P->ParamContent = Variant(c->isChecked());
  } else if (auto* c = qobject_cast<QComboBox*>(Sender)) {
    // Only an editable list has a text to store here; a choice from a fixed list is stored by
    // ComboSelect.
    if (c->isEditable()) P->ParamContent = Variant(S(c->currentText()));
  } else if (auto* s = qobject_cast<QAbstractSpinBox*>(Sender); s && !dynamic_cast<TDateTimePicker*>(Sender)) {
    auto* ispin = qobject_cast<QSpinBox*>(Sender);
    auto* fspin = qobject_cast<QDoubleSpinBox*>(Sender);
    const double number = ispin ? ispin->value() : fspin ? fspin->value() : 0.0;
    // Tested before the rational, in the same order as in UpdateEditor, so both directions treat a
    // parameter alike.
    if (P->DataType == dtFloat) {
      P->ParamContent = Variant(number);
    } else if (P->EditType == etRational) {
      // The other part is kept from the stored text: in "3/4" a change of the right spin box to 8
      // gives "3/8". From an empty content, 5 on the left gives "5/".
      TStringList parts = RationalParts(P->ParamContent);
      parts[Sender->property(kTag).toInt() ? 1 : 0] = std::to_string(static_cast<int64_t>(number));
      P->ParamContent = Variant(parts[0] + "/" + parts[1]);
    } else {
      P->ParamContent = Variant(static_cast<int32_t>(std::clamp<double>(std::round(number), INT32_MIN, INT32_MAX)));
    }
  } else if (auto* p = dynamic_cast<TDateTimePicker*>(Sender)) {
    // The half that this picker does not show is kept from the old content: with 45000.25 stored,
    // picking day 45010 gives 45010.25. ComposeDateTime joins the halves, as plain addition would
    // be wrong for days before 0.
    const double old = FloatOf(P->ParamContent.IsString() ? Variant(DateOf(P->ParamContent)) : P->ParamContent);
    const double picked = p->DateTime();
    const double combined = p->Kind() == dtkDate ? ComposeDateTime(WholePart(picked), FractionOf(old))
                                                 : ComposeDateTime(WholePart(old), FractionOf(picked));
    P->ParamContent = Variant(combined);
  } else {
    // Nothing was stored, so nothing is marked or reported as edited.
    return;
  }
  // Marked before the callback, so that OnEdited sees the new edit state.
  SetEdited(Sender, P);
  if (OnEdited) OnEdited(P);
}

void TMacroParamEditorHandler::ComboSelect(QComboBox* Sender) {
  if (Updating || !Sender) return;
  TMacroParam* P = BoundParam(Sender);
  if (!P) return;
  // As in ControlChanged, the old text has to be kept before the choice overwrites it.
  if (P->EditState == esNone) P->ValueBeforeEdit = Variant(ValueTextOf(P));
  TMacroParam* valid = ItemValidValue(Sender, Sender->currentIndex());
  if (!Sender->isEditable()) {
    if (valid) {
      P->ParamContent = valid->ParamContent;
      // For a structure or an array the value lies in its fields or elements, so these are copied
      // along with the content.
      if (valid->ParamType == ptStructure) P->CustomParams->Assign(*valid->CustomParams);
      else if (valid->IsArray()) P->ArrayContent->Assign(*valid->ArrayContent);
    }
  } else if (!valid) {
    // No valid value stands behind the selection, so the text itself becomes the content.
    P->ParamContent = Variant(S(Sender->currentText()));
  } else {
    P->ParamContent = valid->ParamContent;
    // With the combo box's signals blocked, putting the text in raises no second change.
    const QSignalBlocker quiet(Sender);
    Sender->setEditText(Q(TextOf(valid->ParamContent)));
  }
  SetEdited(Sender, P);
  if (OnEdited) OnEdited(P);
}

void TMacroParamEditorHandler::SetEdited(QWidget* Control, TMacroParam* Param) {
  if (!Param) return;
  // Only an unedited parameter becomes esReplace; once the user has chosen esAppend, further edits
  // keep it.
  if (Param->EditState == esNone) Param->EditState = esReplace;
  if (QWidget* panel = CaptionPanelOf(Control)) UpdateCaptionState(Param, panel);
}

void TMacroParamEditorHandler::ToggleEditState(QAbstractButton* Sender) {
  TMacroParam* P = BoundParam(Sender);
  if (!P) return;
  // Anything but esReplace turns into esReplace, so the button goes back and forth between the two
  // and never returns to esNone. The content stays as it is.
  P->EditState = P->EditState == esReplace ? esAppend : esReplace;
  UpdateCaptionState(P, WidgetProperty(Sender, kButtonPanel));
}

void TMacroParamEditorHandler::UpdateCaptionState(TMacroParam* Param, QWidget* Panel) {
  // Outside MultiMode captions look the same whether edited or not.
  if (!MultiMode || !Param || !Panel) return;
  auto* label = qobject_cast<QLabel*>(Panel);
  auto* mode = qobject_cast<QAbstractButton*>(WidgetProperty(Panel, kModeButton));
  if (!label) return;
  // Earlier blanks are cut before new ones are added, or each call would push the caption further
  // right: "     Title" becomes "Title" and then "     Title" again. The blanks make room for the
  // mode button at the left edge.
  QString plain = label->text();
  while (plain.startsWith(' ')) plain.remove(0, 1);
  QPalette palette = label->palette();
  switch (Param->EditState) {
    case esNone:
      label->setText(plain);
      if (mode) mode->hide();
      if (UseFont) label->setFont(CaptionFont);
      palette.setColor(QPalette::WindowText, QApplication::palette().color(QPalette::WindowText));
      break;
    case esReplace:
    case esAppend: {
      const bool append = Param->EditState == esAppend;
      label->setText("     " + plain);
      if (mode) {
        mode->setText(append ? "+" : "=");
        mode->setToolTip(Q(Tr(append ? "append content (click to switch to replace mode)..."
                                     : "replace content (click to switch to append mode)...")));
        mode->show();
      }
      if (UseFont) label->setFont(CaptionEditedFont);
      palette.setColor(QPalette::WindowText, append ? QColor(Qt::red) : CaptionEditedColor);
      break;
    }
  }
  // The colours are applied only with UseFont; otherwise the caption keeps the palette it has.
  if (UseFont) label->setPalette(palette);
}

void TMacroParamEditorHandler::EditAlternatives(QAbstractButton* Sender) {
  TMacroParam* P = BoundParam(Sender);
  if (!P) return;
  QWidget* E = WidgetProperty(Sender, kButtonEditor);
  std::unique_ptr<TdlgMacroParamEdit> dialog(TTolvaneForm::CreateWithKey<TdlgMacroParamEdit>(nullptr, true, ParamDialogKey(P)));
  // The dialog works on this copy, so Cancel leaves P alone. It has to be filled before exec, as
  // the editors are built when the dialog is shown.
  dialog->Param->AssignObject(P);
  dialog->SetShowAlternatives(true);
  // The element E edits is left out; the copy's element at its place stands for it.
  const int index = P->ArrayContent->IndexOf(BoundParam(E));
  dialog->SetExcludeParam(index >= 0 && index < dialog->Param->ArrayContent->Count()
                              ? dialog->Param->ArrayContent->GetItem(index)
                              : nullptr);
  if (dialog->exec() != QDialog::Accepted) return;
  // The value before the edit is the one before the copy (which brings the copy's edit state).
  const bool unedited = P->EditState == esNone;
  const Variant before(ValueTextOf(P));
  P->AssignObject(dialog->Param.get());
  if (unedited) P->ValueBeforeEdit = before;
  // The copy replaced P's elements: E edits the new first one.
  if (E) BindControl(E, P->ArrayContent->Count() > 0 ? P->ArrayContent->GetItem(0) : P);
  // Comes after the rebinding, as it reads the value through the new link.
  if (E) UpdateEditor(E);
  SetEdited(Sender, P);
  if (OnEdited) OnEdited(P);
}

void TMacroParamEditorHandler::RequestLookups(TfraKeywordMemo* Sender, const std::string& Token, TStringList* List) {
  TMacroParam* P = BoundParam(Sender);
  if (!List || !P || !OnRequestLookups) return;
  // The references live for this call only; what the memo needs is copied into List as text.
  auto references = Make<TEditReferences>();
  OnRequestLookups(Sender, P, Token, references.get());
  for (int i = 0; i < references->Count(); ++i) {
    const TEditReference* r = references->GetItem(i);
    // Display text and data go into one string: "Paris" with the data "FR" gives " Paris*|*FR".
    List->push_back(" " + r->DisplayValue + "*|*" + TextOf(r->DataValue));
  }
}

void TMacroParamEditorHandler::NewKeyword(TfraKeywordMemo* Sender, std::string& Token, bool& Validated) {
  TMacroParam* P = BoundParam(Sender);
  // Without a callback or a bound parameter, Token and Validated stay as the memo passed them.
  if (P && OnNewKeyword) OnNewKeyword(Sender, P, Token, Validated);
}

void TMacroParamEditorHandler::BeforeArrayChange(TfraMacroParamArrayEditor* Editor, TMacroParam* Param) {
  // Has to run before the array editor alters the parameter, because the old text cannot be read
  // afterwards. Later changes keep the first value.
  if (Param && Param->EditState == esNone) Param->ValueBeforeEdit = Variant(ValueTextOf(Param));
}

void TMacroParamEditorHandler::ArrayChanged(TfraMacroParamArrayEditor* Editor, TMacroParam* Param) {
  SetEdited(Editor, Param);
  if (OnEdited) OnEdited(Param);
}

void TMacroParamEditorHandler::SplitToLines(const std::string& Text, const std::string& Separator, TStringList& Lines) {
  // A single CR or LF stands for a whole line end, so the memo's "\r" splits "a\r\nb" into "a" and
  // "b" with no stray LF.
  const std::string separator = (Separator == "\r" || Separator == "\n") ? std::string("\r\n") : Separator;
  Lines.clear();
  SplitText(Text, separator, Lines);
}

// The reverse of SplitToLines with the same reading of CR and LF: "a" and "b" with ";" give "a;b".
// A single line gets no separator, and no lines give an empty text.
std::string TMacroParamEditorHandler::JoinLines(const std::string& Separator, const TStringList& Lines) {
  const std::string separator = (Separator == "\r" || Separator == "\n") ? std::string("\r\n") : Separator;
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i) text += separator;
    text += Lines[i];
  }
  return text;
}

}  // namespace trovisk
