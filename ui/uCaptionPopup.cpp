/*
 * Builds a popup menu of macro texts and puts the chosen one into the text control that Component
 * points to. Table rows and tag names pass through AddItem, which keeps the macro in the menu
 * item's status tip; a click takes it from there through ItemClick, which has any %ask: prompts
 * answered first, to InsertText. Items that need a question or an editor run a handler of their
 * own, which ends in InsertText too. The constructor builds the whole menu, but Component,
 * ClearOnSelect and the two callbacks are read at the time of the insertion, so they must be set
 * before an item is chosen.
 */
#include "ui/uCaptionPopup.h"

#include <QApplication>
#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSyntaxHighlighter>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextEdit>

#include <algorithm>
#include <memory>

#include "foundation/omPublic.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/ui/QtDialogs.h"
#include "macro/uMacroParser.h"
#include "macro/uMacroParserParams.h"
#include "metadata/TagDictionary.h"
#include "metadata/TagTables.h"
#include "ui/dialogMemoEdit.h"

namespace trovisk {

namespace {

// Name of the dynamic property that marks an item as the start of a column; AddItem writes it and
// StartsColumn reads it.
constexpr const char* kBreakProperty = "ColumnBreak";
constexpr int kItemsPerColumn = 40;

std::string Tr(const std::string& Text) { return TranslateText(Text); }

QString Q(const std::string& Text) { return QString::fromStdString(Text); }

// Line breaks as the text widgets keep them.
QString ForTextWidget(const std::string& Value) {
  // The pair goes first: were single \r replaced before it, "a\r\nb" would end with two line
  // breaks instead of one. InsertText also relies on the one-character break when it works out the
  // caret position.
  QString text = Q(Value);
  text.replace("\r\n", "\n");
  text.replace('\r', '\n');
  return text;
}

// The names sorted without regard to case, each once; "Skip" rows and
// nameless rows are no values.
std::vector<std::string> SortedNames(std::vector<std::string> Names) {
  // Both filters run before the sort, so neither an empty name nor a skip name can become a menu
  // row.
  Names.erase(std::remove_if(Names.begin(), Names.end(),
                             [](const std::string& n) { return n.empty() || IsSkipName(n); }),
              Names.end());
  // One folding serves the sort and the duplicate test, which must agree because std::unique drops
  // only neighbours. The stable sort keeps equal names in their incoming order, so the spelling
  // met first survives: "Make", "Flash", "make" gives "Flash", "Make".
  auto folded = [](const std::string& s) { return QString::fromStdString(s).toLower(); };
  std::stable_sort(Names.begin(), Names.end(),
                   [&](const std::string& a, const std::string& b) { return folded(a) < folded(b); });
  Names.erase(std::unique(Names.begin(), Names.end(),
                          [&](const std::string& a, const std::string& b) { return folded(a) == folded(b); }),
              Names.end());
  return Names;
}

// Plain ranges, so accented letters, digits, underscores and blanks are refused whatever the
// locale. Empty text passes, which is why UserVariableClick tests for that case first.
bool OnlyAsciiLetters(const std::string& Text) {
  return std::all_of(Text.begin(), Text.end(),
                     [](char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); });
}

// Translates the text itself, so callers hand over the untranslated English message.
void Inform(const std::string& Text) { ShowMessageBox(Variant(Tr(Text)), TMsgDlgButtons{mbOK}, mtInformation); }

}  // namespace

// The script numbers pictures within a date by keeping the last date and number in the registry
// between pictures. An item index of 0 or less resets both; a date whose first ten characters
// equal the stored ones continues the count, another restarts it at 1. Dates A, A, B give 1, 2, 1,
// but A, B, A gives 1, 1, 1, since just the last date is remembered: pictures of one date must
// follow each other.
const std::string& SequenceNumberPerDateScript() {
  static const std::string text =
      "%code\r\n"
      "function DateIncrementNumber: Integer;\r\n"
      "var\r\n"
      "  PhotoDate, LastDate: string;\r\n"
      "begin\r\n"
      "  if ImageItem.Index <= 0 then\r\n"
      "  begin\r\n"
      "    WriteToRegistry('Scripts\\IncDate', 'LastDate', '');\r\n"
      "    WriteToRegistry('Scripts\\IncDate', 'LastNum', 0);\r\n"
      "  end;\r\n"
      "  PhotoDate := '%exif:DateTimeOriginal';\r\n"
      "  LastDate := ReadFromRegistry('Scripts\\IncDate', 'LastDate', PhotoDate);\r\n"
      "  if LeftStr(PhotoDate, 10) = LeftStr(LastDate, 10) then\r\n"
      "    Result := ReadFromRegistry('Scripts\\IncDate', 'LastNum', 0)\r\n"
      "  else\r\n"
      "    Result := 0;\r\n"
      "  Result := Result + 1;\r\n"
      "  WriteToRegistry('Scripts\\IncDate', 'LastDate', PhotoDate);\r\n"
      "  WriteToRegistry('Scripts\\IncDate', 'LastNum', Result);\r\n"
      "end;\r\n"
      "\r\n"
      "begin\r\n"
      "  result := AddLeadingChars(IntToStr(DateIncrementNumber), '0', 4);\r\n"
      "end;\r\n"
      "%/code";
  return text;
}

TCaptionValuesPopup::TCaptionValuesPopup(QWidget* Owner) : QMenu(Owner) {
  // Set before BuildMenu, because AddItem starts the object name of the items it makes with this
  // name.
  setObjectName("CaptionValuesPopup");
  setToolTipsVisible(false);
  BuildMenu();
}

// ---- the menu model ----

QAction* TCaptionValuesPopup::AddItem(QMenu* Parent, const std::string& Caption, const std::string& Hint) {
  auto* item = new QAction(Parent);
  // Taken before the item is added, so it is the item's zero-based place in Parent, separators
  // included. It makes the object name unique within the menu and decides the column break below.
  const int index = static_cast<int>(Items(Parent).size());
  item->setObjectName(objectName() + "_" + Parent->objectName() + "_" + QString::number(index));
  item->setText(Q(Caption));
  // The status tip is the item's storage for its macro; HintOf reads it back when the item is
  // clicked.
  item->setStatusTip(Q(Hint));
  if (Caption == "-") item->setSeparator(true);
  // Without a hint there is no click connection here: separators and submenu openers insert
  // nothing, and an item from AddHandlerItem runs just its own handler.
  if (!Hint.empty()) connect(item, &QAction::triggered, this, [this, item] { ItemClick(item); });
  Parent->addAction(item);
  // Marks the items at index 39, 79 and so on. As the marked item itself begins the new column,
  // the first column holds 39 items and the following ones 40.
  if ((index + 1) % kItemsPerColumn == 0) item->setProperty(kBreakProperty, true);
  return item;
}

QAction* TCaptionValuesPopup::AddSeparator(QMenu* Parent) { return AddItem(Parent, "-", ""); }

QMenu* TCaptionValuesPopup::SubMenuOf(QAction* Item) {
  // A second call for the same item returns the menu it already has, so a submenu is never
  // replaced.
  if (QMenu* existing = Item->menu()) return existing;
  auto* parent = qobject_cast<QWidget*>(Item->parent());
  auto* sub = new QMenu(parent);
  // The submenu takes over its item's object name, so names of nested items carry the path down to
  // them. Items made without a name, as in the XMP tree, give "Menu".
  sub->setObjectName(Item->objectName().isEmpty() ? QString("Menu") : Item->objectName());
  sub->setTitle(Item->text());
  Item->setMenu(sub);
  return sub;
}

// Captions are translated, hints are not, since they are macro text. Prefix is put before each
// hint, so one table can serve several macro families; separator rows ignore it.
void TCaptionValuesPopup::AddRows(QMenu* Parent, std::span<const TMenuRow> Rows, const std::string& Prefix) {
  for (const TMenuRow& row : Rows) {
    if (std::string(row.Caption) == "-") AddSeparator(Parent);
    else AddItem(Parent, Tr(row.Caption), Prefix + row.Hint);
  }
}

QAction* TCaptionValuesPopup::AddHandlerItem(QMenu* Parent, const std::string& Caption,
                                             void (TCaptionValuesPopup::*Handler)()) {
  // The empty hint keeps AddItem from connecting ItemClick as well, which would otherwise insert a
  // text besides running Handler.
  QAction* item = AddItem(Parent, Caption, "");
  connect(item, &QAction::triggered, this, [this, Handler] { (this->*Handler)(); });
  return item;
}

std::string TCaptionValuesPopup::HintOf(const QAction* Item) {
  return Item ? Item->statusTip().toStdString() : std::string();
}

bool TCaptionValuesPopup::StartsColumn(const QAction* Item) {
  // An item without the mark has an invalid property value, which reads as false; a null item
  // counts as unmarked too.
  return Item && Item->property(kBreakProperty).toBool();
}

void TCaptionValuesPopup::BuildMenu() {
  // Empties the menu first, so that a repeated call does not add the items twice and the indexes
  // in AddItem start at 0 again.
  clear();
  BuildImageMenu(SubMenuOf(AddItem(this, Tr("&Image"), "")));
  BuildDateTimeMenu(SubMenuOf(AddItem(this, Tr("&Date/Time"), "")));
  AddSeparator(this);
  BuildExifMenu(SubMenuOf(AddItem(this, Tr("&Exif (If available)"), "")));
  BuildIptcMenu(SubMenuOf(AddItem(this, Tr("&Iptc (If available)"), "")));
  BuildGpsMenu(SubMenuOf(AddItem(this, Tr("&Gps (If available)"), "")));
  BuildXmpMenu(SubMenuOf(AddItem(this, Tr("&XMP (If available)"), "")));
  AddSeparator(this);
  BuildPersonalMenu(SubMenuOf(AddItem(this, Tr("&Personal Info"), "")));
  AddSeparator(this);
  BuildFunctionsMenu(SubMenuOf(AddItem(this, Tr("&Functions..."), "")));
  BuildCombinationsMenu(SubMenuOf(AddItem(this, Tr("&Combinations..."), "")));
  AddSeparator(this);
  AddHandlerItem(this, Tr("&User Input Variable"), &TCaptionValuesPopup::UserVariableClick);
  AddHandlerItem(this, Tr("&Script Code"), &TCaptionValuesPopup::ScriptCodeClick);
  AddSeparator(this);
  AddItem(this, Tr("&Application Name"), "%ProgramName");
  AddItem(this, Tr("&Application Version"), "%ProgramVersion");
  ArrangeColumns(this);
}

void TCaptionValuesPopup::BuildImageMenu(QMenu* Parent) {
  static const TMenuRow kItems[] = {
      {"&Image Name", "%ImageName"},
      {"&Image Description", "%ImageDescription"},
      {"&Image Hint Text", "%ImageHintText"},
      {"&Image Photodate", "%ImagePhotoDate"},
      {"&Image Copyright", "%ImageCopyright"},
      {"-", ""},
      {"&File Name (Original filename)", "%FileName"},
      {"&File Number (Numeric part of filename)", "%FileNumber"},
      {"&File Extension (Original file extension)", "%FileExtension"},
      {"&File Size", "%ImageFileSize"},
      {"&File Size (Short)", "%ImageFileSizeShort"},
      {"&File Date Stamp", "%ImageFileStamp"},
      {"&File Path", "%FilePath"},
      {"-", ""},
      {"&Image Dimensions (width x height)", "%ImageDimension"},
      {"&Image Width", "%ImageWidth"},
      {"&Image Height", "%ImageHeight"},
      {"-", ""},
      {"&Sequence Number", "%ImageNumber"},
  };
  AddRows(Parent, kItems);
}

void TCaptionValuesPopup::AddDateTimeItems(QMenu* Parent, const std::string& Prefix) {
  // The hints are bare format letters that become macros only with the prefix: "yyyy" turns into
  // "%yyyy" or "#system:yyyy". Minutes are "n" and "nn", because "m" and "mm" are the month.
  static const TMenuRow kItems[] = {
      {"&Day Number", "d"},
      {"&Day Number; 2 positions", "dd"},
      {"&Abbreviated Day Name", "ddd"},
      {"&Full Day Name", "dddd"},
      {"-", ""},
      {"&Month Number", "m"},
      {"&Month Number; 2 positions", "mm"},
      {"&Abbreviated Month Name", "mmm"},
      {"&Full Month Name", "mmmm"},
      {"-", ""},
      {"&Year Number; 2 positions", "yy"},
      {"&Year Number; 4 positions", "yyyy"},
      {"-", ""},
      {"&Hours", "h"},
      {"&Hours; 2 positions", "hh"},
      {"-", ""},
      {"&Minutes", "n"},
      {"&Minutes; 2 positions", "nn"},
      {"-", ""},
      {"&Seconds", "s"},
      {"&Seconds; 2 positions", "ss"},
      {"-", ""},
      {"&Milliseconds", "zzz"},
      {"-", ""},
      {"&AM/PM indicator", "am"},
  };
  AddRows(Parent, kItems, Prefix);
}

void TCaptionValuesPopup::BuildDateTimeMenu(QMenu* Parent) {
  // The same table fills both submenus; the prefix alone tells the photo's date from the system's.
  AddDateTimeItems(SubMenuOf(AddItem(Parent, Tr("&Photo Date/Time"), "")), "%");
  AddDateTimeItems(SubMenuOf(AddItem(Parent, Tr("&System Date/Time"), "")), "#system:");
}

void TCaptionValuesPopup::AddNameList(QMenu* Parent, const std::string& Caption, const std::string& Prefix,
                                      std::vector<std::string> Names) {
  QMenu* list = SubMenuOf(AddItem(Parent, Caption, ""));
  // Tag names are shown as they are, untranslated.
  for (const std::string& name : SortedNames(std::move(Names))) AddItem(list, name, Prefix + name);
}

// Adds the opening and closing marks of two conditional blocks. For the macro "EXIF" they are
// %EXIFExists, %/EXIFExists, %NotEXIFExists and %/NotEXIFExists. Each is inserted on its own, so
// the user places the pair around a text. The caption is joined before it is translated, so a
// translation has to exist for the whole phrase, such as "&If Exif Exists".
void TCaptionValuesPopup::AddConditions(QMenu* Parent, const std::string& Caption, const std::string& Macro) {
  AddItem(Parent, Tr("&If " + Caption + " Exists"), "%" + Macro + "Exists");
  AddItem(Parent, Tr("&End If " + Caption + " Exists"), "%/" + Macro + "Exists");
  AddItem(Parent, Tr("&If Not " + Caption + " Exists"), "%Not" + Macro + "Exists");
  AddItem(Parent, Tr("&End If Not " + Caption + " Exists"), "%/Not" + Macro + "Exists");
  AddSeparator(Parent);
}

void TCaptionValuesPopup::BuildExifMenu(QMenu* Parent) {
  AddConditions(Parent, "Exif", "EXIF");
  static const TMenuRow kItems[] = {
      {"&Short Exif String", "%ImageEXIF"},
      {"-", ""},
      {"&Camera Make", "%exif:Make"},
      {"&Camera Model", "%exif:Model"},
      {"&ISO Value", "%exif:ISOSpeedRatings"},
      {"&Exposure", "%exif:ExposureTime"},
      {"&Focal Length", "%exif:FocalLength"},
      {"&F-Number", "%exif:FNumber"},
      {"&Flash Used?", "%exif:Flash"},
      {"&Lens Information", "%exif:LensInfo"},
      {"-", ""},
  };
  AddRows(Parent, kItems);
  AddHandlerItem(Parent, Tr("&Custom Exif tag by number"), &TCaptionValuesPopup::CustomExifTagClick);
  AddSeparator(Parent);
  std::vector<std::string> exif;
  GetExifTagNames(&exif);
  AddNameList(Parent, Tr("&Exif Information"), "%exif:", std::move(exif));
  // The names of eight tables are gathered into one list; a name found in more than one of them
  // appears once, thanks to SortedNames. Wrapping each table in TTagTable gives the braced list a
  // single element type.
  std::vector<std::string> canon;
  for (TTagTable table : {TTagTable(CanonTagTable), TTagTable(CanonSettingsTable), TTagTable(CanonShotInfoTable),
                          TTagTable(CanonFocalTable), TTagTable(CanonPanoramaTable), TTagTable(CanonLensInfo1DTable),
                          TTagTable(CanonFileInfoTable), TTagTable(CanonColorInfoTable)})
    AddTagNames(table, &canon);
  AddNameList(Parent, Tr("&Canon Maker Notes"), "%exifmakernote:", std::move(canon));
  std::vector<std::string> nikon;
  AddTagNames(NikonTagTable, &nikon);
  AddNameList(Parent, Tr("&Nikon Maker Notes"), "%exifmakernote:", std::move(nikon));
}

void TCaptionValuesPopup::BuildIptcMenu(QMenu* Parent) {
  AddConditions(Parent, "IPTC", "IPTC");
  std::vector<std::string> names;
  GetIPTCTagNames(&names);
  AddNameList(Parent, Tr("&IPTC Information"), "%iptc:", std::move(names));
}

void TCaptionValuesPopup::BuildGpsMenu(QMenu* Parent) {
  AddConditions(Parent, "GPS", "GPS");
  std::vector<std::string> names;
  GetGPSTagNames(&names);
  AddNameList(Parent, Tr("&GPS Information"), "%gps:", std::move(names));
}

void TCaptionValuesPopup::BuildXmpMenu(QMenu* Parent) {
  AddConditions(Parent, "XMP", "XMP");
  QMenu* properties = SubMenuOf(AddItem(Parent, Tr("&XMP Properties"), ""));
  // Without a definition model the submenu stays in place, but empty.
  if (!XMPDefinitionModel) return;
  // The definitions as a tree, in model order: no unique names and no
  // column breaks here.
  std::function<void(QMenu*, const TMacroParams&)> add = [&](QMenu* Menu, const TMacroParams& Params) {
    // Calls itself for nested parameters, which is why it is a std::function captured by
    // reference. The click connections hold only the popup and the item, so they stay valid after
    // this local function is gone.
    for (int i = 0; i < Params.Count(); ++i) {
      const TMacroParam* param = Params.GetItem(i);
      auto* item = new QAction(Q(param->ParamName), Menu);
      // A group gets neither hint nor click and serves to open its submenu. A parameter of another
      // type keeps its own macro even when it has sub-parameters.
      if (param->ParamType != ptGroup) {
        item->setStatusTip(Q("%xmp:" + param->ParamCommand));
        connect(item, &QAction::triggered, this, [this, item] { ItemClick(item); });
      }
      Menu->addAction(item);
      if (param->SubParams && param->SubParams->Count() > 0) add(SubMenuOf(item), *param->SubParams);
    }
  };
  add(properties, *XMPDefinitionModel->Params);
}

void TCaptionValuesPopup::BuildPersonalMenu(QMenu* Parent) {
  static const TMenuRow kItems[] = {
      {"Your &Name", "%PersonalName"},
      {"Your &Initials", "%PersonalInitials"},
      {"Your &E-Mail Address", "%PersonalEMail"},
      {"Your &Web Site", "%PersonalWebSite"},
      {"Your &Phone Number", "%PersonalPhone"},
      {"Your &Address", "%PersonalAddress"},
      {"Your &Company", "%PersonalCompany"},
      {"Your &Notes", "%PersonalNotes"},
  };
  AddRows(Parent, kItems);
}

void TCaptionValuesPopup::BuildCombinationsMenu(QMenu* Parent) {
  // A hint may hold several macros with plain text between them; a click inserts the whole string
  // at once, with the macros unexpanded.
  static const TMenuRow kItems[] = {
      {"Original File Name", "%FileName.%FileExtension"},
      {"&Date and File Name", "%yy%mm%dd %FileName.%FileExtension"},
      {"&Date/Time and File Name", "%yy%mm%dd_%hh%nn%ss %FileName.%FileExtension"},
      {"-", ""},
      {"&System Date and File Name", "#system:yy#system:mm#system:dd %FileName.%FileExtension"},
      {"&System Date/Time and File Name",
       "#system:yy#system:mm#system:dd_#system:hh#system:nn#system:ss %FileName.%FileExtension"},
      {"-", ""},
      {"&Sequenced File Name", "%FileName (%ImageNumber).%FileExtension"},
      {"&Numbered File Name", "%FileNumber.%FileExtension"},
      {"-", ""},
      {"&Exif and File Name", "%FileName-ISO %exif:ISOSpeedRatings %exif:FNumber (%ImageNumber).%FileExtension"},
  };
  AddRows(Parent, kItems);
}

void TCaptionValuesPopup::BuildFunctionsMenu(QMenu* Parent) {
  // Hints with %ask: prompt the user in ItemClick before anything is inserted. The others go in as
  // they stand.
  static const TMenuRow kItems[] = {
      {"Make Upper Case", "%code Input := UpperCase (Input); %/code"},
      {"Make Lower Case", "%code Input := LowerCase (Input); %/code"},
      {"-", ""},
      {"Upper Case Text", "%code result := UpperCase ('%ask:EnterTextOrMacro'); %/code"},
      {"Lower Case Text", "%code result := LowerCase ('%ask:EnterTextOrMacro'); %/code"},
      {"-", ""},
      {"Extract Single Word", "%code Input := ExtractWord (Input, StrToInt('%ask:ExtractWordNumber')); %/code"},
      {"Extract Single Word From",
       "%code result := ExtractWord ('%ask:ExtractWordFromTextOrMacro', StrToInt('%ask:ExtractWordNumber')); %/code"},
      {"-", ""},
      {"Replace Text with New Text",
       "%code Input := StrTran (Input, '%ask:EnterReplaceText', '%ask:EnterNewText'); %/code"},
  };
  AddRows(Parent, kItems);
  // The script holds no %ask:, so ItemClick passes it on unchanged, its %exif: macro included.
  AddItem(Parent, Tr("Sequence Number Per Date"), SequenceNumberPerDateScript());
}

// ---- the handlers ----

void TCaptionValuesPopup::ItemClick(QAction* Sender) {
  if (!Sender) return;
  std::string value = HintOf(Sender);
  // The test ignores case by lowering the hint, while the hint itself keeps its spelling for the
  // insertion.
  if (Q(value).toLower().contains("%ask:")) {
    // The prompts are answered now, so the block holds the answers.
    TStringList lines{value};
    TMacroParser::ExpandAskMacros(lines, nullptr, "");
    // The expanded lines are joined again with \r\n between them, none after the last, and
    // trailing blanks and line ends are cut. With "abc" as the answer, the upper case item inserts
    // %code result := UpperCase ('abc'); %/code.
    value.clear();
    for (size_t i = 0; i < lines.size(); ++i) value += (i ? "\r\n" : "") + lines[i];
    while (!value.empty() && (value.back() == ' ' || value.back() == '\r' || value.back() == '\n')) value.pop_back();
  }
  InsertText(value);
}

void TCaptionValuesPopup::UserVariableClick() {
  std::string name;
  if (!InputQuery(Tr("User Variable"), Tr("Variable name"), name)) return;
  // Trimmed before the tests, so blanks around a name do no harm: " Place " inserts %user:Place. A
  // refused name ends the handler without asking again.
  name = Trim(name);
  if (name.empty()) {
    Inform("No name entered.");
    return;
  }
  if (!OnlyAsciiLetters(name)) {
    Inform("Only characters from a to z and A to Z are allowed in the name.");
    return;
  }
  InsertText("%user:" + name);
}

void TCaptionValuesPopup::CustomExifTagClick() {
  // A combo box target keeps its caret through the question.
  QPointer<QLineEdit> comboEdit;
  // The caret is noted before the question opens. The QPointer turns null if the line edit is
  // destroyed while the dialog runs its event loop, and the restore below is then skipped.
  int caret = 0;
  if (auto* combo = qobject_cast<QComboBox*>(Component.data()); combo && combo->lineEdit()) {
    comboEdit = combo->lineEdit();
    caret = comboEdit->cursorPosition();
  }
  std::string answer;
  if (!InputQuery(Tr("Custom Exif Tag Number"), Tr("Enter a 4 digit hexadecimal tag number; e.g. 010F"), answer))
    return;
  answer = Trim(answer);
  // The length is tested as well as the digits: "10F" is refused and has to be entered as "010F",
  // which inserts %exiftag:010F.
  if (answer.size() != 4 || !IsNumericText(answer, true)) {
    Inform("Invalid hexedemimal number entered.");
    return;
  }
  // InsertText asks the line edit for its caret, so the position has to be back in place before
  // the call.
  if (comboEdit) {
    comboEdit->deselect();
    comboEdit->setCursorPosition(caret);
  }
  InsertText("%exiftag:" + answer);
}

void TCaptionValuesPopup::ScriptCodeClick() {
  QPointer<QLineEdit> comboEdit;
  int caret = 0;
  if (auto* combo = qobject_cast<QComboBox*>(Component.data()); combo && combo->lineEdit()) {
    comboEdit = combo->lineEdit();
    comboEdit->deselect();
    caret = comboEdit->cursorPosition();
  }
  // The dialog belongs to the window of the target control; without a target it has no owner.
  QWidget* owner = Component ? Component->window() : nullptr;
  std::unique_ptr<TdlgMemoEdit> dialog(TTolvaneForm::Create<TdlgMemoEdit>(owner));
  dialog->setWindowTitle(Q(ReplaceAllText(Tr("Script source... (Example: %s)"), "%s", "result := 'test';")));
  QFont mono("Courier New");
  // Where Courier New is not installed, the style hint makes Qt look for another monospaced font.
  mono.setStyleHint(QFont::Monospace);
  dialog->mmMemo->setFont(mono);
  dialog->mmMemo->setPlainText(
      ForTextWidget(VarToStr(ReadStoreValue("Vars", "ScriptVar", Variant(std::string()))))); 
  // Cancelling leaves both the target and the stored script as they were.
  if (dialog->exec() != QDialog::Accepted) return;
  if (comboEdit) comboEdit->setCursorPosition(caret);
  std::string text;
  // Each line gets its own \r\n and the closing mark brings another, so a blank line stands before
  // %/code: the line "a" gives "%code\r\na\r\n\r\n%/code".
  for (const std::string& line : dialog->Lines()) text += line + "\r\n";
  InsertText("%code\r\n" + text + "\r\n%/code");
  // Only the script is stored, without the %code marks, so the next opening of the dialog shows
  // plain source and the marks are not added twice.
  WriteStoreValue("Vars", "ScriptVar", Variant(text));
}

void TCaptionValuesPopup::InsertText(const std::string& Value) {
  // Called before Component and ClearOnSelect are read, so changes the callback makes to them
  // still count for this insertion. With no target nothing is inserted and LastSelectedValue keeps
  // its old value.
  if (OnSelecting) OnSelecting(this);
  QWidget* target = Component.data();
  if (!target) return;
  const QString value = Q(Value);
  auto* plain = qobject_cast<QPlainTextEdit*>(target);
  auto* rich = qobject_cast<QTextEdit*>(target);
  QTextDocument* document = plain ? plain->document() : rich ? rich->document() : nullptr;
  // A QSyntaxHighlighter created for a document is a child of that document, so finding one tells
  // a styled memo from a plain one.
  if (document && document->findChild<QSyntaxHighlighter*>()) {
    // A styled memo inserts at its caret by its own operation.
    if (ClearOnSelect) document->clear();
    if (plain) plain->insertPlainText(ForTextWidget(Value));
    else rich->insertPlainText(ForTextWidget(Value));
  } else if (document) {
    if (ClearOnSelect) document->clear();
    QPoint caret;
    GetControlCaretLineCol(target, caret);
    if (document->isEmpty()) {
      if (plain) plain->setPlainText(ForTextWidget(Value));
      else rich->setPlainText(ForTextWidget(Value));
      return;
    }
    // Only the caret's line changes: its first c characters, the value, the rest.
    QTextBlock block = document->findBlockByNumber(caret.y());
    const QString line = block.text();
    // The clamp keeps the column within the line, so that left and mid split it without loss.
    const int c = std::clamp(caret.x(), 0, static_cast<int>(line.size()));
    QTextCursor cursor(block);
    // The selection ends before the paragraph separator, so replacing it does not join the next
    // line to this one.
    cursor.movePosition(QTextCursor::EndOfBlock, QTextCursor::KeepAnchor);
    const QString inserted = ForTextWidget(Value);
    // With the caret at column 1 of "ab", the value %yyyy makes the line "a%yyyyb". Line feeds in
    // the value start new blocks, so a longer script spreads over several lines.
    cursor.insertText(line.left(c) + inserted + line.mid(c));
    // The caret stands after the inserted text.
    QTextCursor after(block);
    // Positions count from the start of the document, and a line break takes one, as it does in
    // the normalised text. A block at 10, column 1 and five inserted characters give 16.
    after.setPosition(block.position() + c + static_cast<int>(inserted.size()));
    if (plain) plain->setTextCursor(after);
    else rich->setTextCursor(after);
  } else if (auto* edit = qobject_cast<QLineEdit*>(target)) {
    if (ClearOnSelect) edit->clear();
    QPoint caret;
    GetControlCaretLineCol(edit, caret);
    const QString text = edit->text();
    // After ClearOnSelect the text is empty, so the column becomes 0 and the value is the whole
    // new text.
    const int c = std::clamp(caret.x(), 0, static_cast<int>(text.size()));
    edit->deselect();
    edit->setText(text.left(c) + value + text.mid(c));
    // Setting the text moves the caret to the end, so it is put back behind the value: column 3
    // and a value of five characters give 8.
    edit->setCursorPosition(c + static_cast<int>(value.size()));
  } else if (auto* combo = qobject_cast<QComboBox*>(target); combo && combo->lineEdit()) {
    // An editable combo box is handled through its line edit; one that is not editable has none
    // and falls to the key events below.
    QLineEdit* line = combo->lineEdit();
    if (ClearOnSelect) combo->setEditText(QString());
    QPoint caret;
    GetCaretLineCol(line, caret);
    const QString text = line->text();
    const int c = std::clamp(caret.x(), 0, static_cast<int>(text.size()));
    line->deselect();
    // Setting the text fires the combo box's change signals.
    combo->setEditText(text.left(c) + value + text.mid(c));
    line->setCursorPosition(c + static_cast<int>(value.size()));
  } else {
    // Any other control is typed into, character by character.
    const QList<uint> characters = value.toUcs4();
    // Going by code points keeps a character outside the basic plane in one key event instead of
    // splitting its surrogate pair. The key code is 0, so the receiver has just the text to go by.
    // Qt owns the posted events and deletes them.
    for (qsizetype i = 0; i < characters.size(); ++i) {
      const char32_t code = characters[i];
      const QString text = QString::fromUcs4(&code, 1);
      QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyPress, 0, Qt::NoModifier, text));
      QCoreApplication::postEvent(target, new QKeyEvent(QEvent::KeyRelease, 0, Qt::NoModifier, text));
      if ((i + 1) % 7 == 0) QCoreApplication::processEvents();
    }
  }
  // Delivers key events still in the queue before OnSelected runs: of ten characters, the loop has
  // processed events after the seventh, and the last three are still waiting here.
  QCoreApplication::processEvents();
  // Set before the callback, so that OnSelected can read it. It keeps the value as passed in, with
  // its original line ends.
  LastSelectedValue = Value;
  if (OnSelected) OnSelected(this);
}

}  // namespace trovisk
