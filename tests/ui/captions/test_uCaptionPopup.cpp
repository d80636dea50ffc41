// The caption values popup on real widgets: the column rule in the menu
// model and on screen, every value item expanded for a camera file (script
// blocks staying text), the XMP tree against the definition model, the
// prompts answered at once, the checks of variable names and tag numbers,
// insertion into each kind of control, and the script dialog with its
// stored text.
#include <gtest/gtest.h>

#include <QComboBox>
#include <QKeyEvent>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QRegularExpression>
#include <QSyntaxHighlighter>
#include <QTest>
#include <QTextBlock>
#include <QWidgetAction>

#include <functional>

#include "CaptionEditingSupport.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedOptions.h"
#include "ui/dialogMemoEdit.h"
#include "ui/uCaptionPopup.h"

namespace trovisk {
namespace {

using namespace test;

using Popup = TCaptionValuesPopup;

std::vector<int> ColumnSizes(const QMenu* Menu) {
  std::vector<int> sizes;
  for (const auto& column : Popup::MenuColumns(Menu)) sizes.push_back(static_cast<int>(column.size()));
  return sizes;
}

class CaptionPopupTest : public CaptionEditingTest {
protected:
  // Made once the definitions exist.
  std::unique_ptr<Popup> menu;
  Popup* popup = nullptr;
  QLineEdit edit;
  void SetUp() override {
    CaptionEditingTest::SetUp();
    menu = std::make_unique<Popup>();
    popup = menu.get();
    popup->Component = &edit;
  }
};

TEST_F(CaptionPopupTest, EveryFortiethItemStartsAColumn) {
  QMenu* list = Popup::SubMenuOf(popup->AddItem(popup, "Test", ""));
  for (int i = 1; i <= 45; ++i)
    popup->AddItem(list, "Item " + std::to_string(i), "<" + std::to_string(i) + ">");
  EXPECT_EQ(ColumnSizes(list), (std::vector<int>{39, 6}));
  EXPECT_EQ(Popup::MenuColumns(list)[1].front()->text(), "Item 40");
  for (QAction* item : Popup::Items(list)) EXPECT_EQ(Popup::StartsColumn(item), item->text() == "Item 40");
  EXPECT_TRUE(Popup::ShownColumns(list).empty());

  // Shown in two columns of the popup's own drawing; the items keep their handlers.
  Popup::ArrangeColumns(list);
  EXPECT_EQ(Popup::ShownColumns(list), (std::vector<int>{39, 6}));
  EXPECT_EQ(ColumnSizes(list), (std::vector<int>{39, 6}));
  ASSERT_EQ(list->actions().size(), 1);
  EXPECT_EQ(Popup::Items(list).size(), 45);
  QWidget* columns = static_cast<QWidgetAction*>(list->actions().front())->defaultWidget();
  ASSERT_NE(columns, nullptr);
  list->popup(QPoint(10, 10));
  QApplication::processEvents();
  ASSERT_TRUE(columns->isVisible());
  EXPECT_FALSE(columns->grab().isNull());
  // The top of the right column is the 40th item.
  QTest::mouseMove(columns, QPoint(columns->width() - 4, 4));
  QTest::mouseClick(columns, Qt::LeftButton, {}, QPoint(columns->width() - 4, 4));
  EXPECT_EQ(edit.text(), "<40>");
  EXPECT_FALSE(list->isVisible());
  // And by the keys: down to the first item, right to the 40th, down to the 41st.
  list->popup(QPoint(10, 10));
  QApplication::processEvents();
  columns->setFocus();
  for (Qt::Key key : {Qt::Key_Down, Qt::Key_Right, Qt::Key_Down, Qt::Key_Return}) QTest::keyClick(columns, key);
  EXPECT_EQ(edit.text(), "<40><41>");
}

TEST_F(CaptionPopupTest, BuiltListsBreakAtEveryFortiethItem) {
  const QMenu* exif = MenuItem(popup, "&Exif Information")->menu();
  ASSERT_NE(exif, nullptr);
  const std::vector<int> sizes = ColumnSizes(exif);
  ASSERT_GT(sizes.size(), 2u);
  EXPECT_EQ(sizes.front(), 39);
  for (size_t i = 1; i + 1 < sizes.size(); ++i) EXPECT_EQ(sizes[i], 40);
  EXPECT_LE(sizes.back(), 40);
  EXPECT_EQ(Popup::ShownColumns(exif), sizes);
  // The names sorted without regard to case, each once, every one inserting "%exif:" + name.
  QStringList names;
  for (QAction* item : Popup::Items(exif)) {
    EXPECT_EQ(Popup::HintOf(item), "%exif:" + item->text().toStdString());
    names << item->text();
  }
  QStringList sorted = names;
  std::stable_sort(sorted.begin(), sorted.end(),
                   [](const QString& a, const QString& b) { return a.compare(b, Qt::CaseInsensitive) < 0; });
  EXPECT_EQ(names, sorted);
  for (qsizetype i = 1; i < names.size(); ++i) EXPECT_NE(names[i].compare(names[i - 1], Qt::CaseInsensitive), 0);
  // Rows that hide themselves from listings name no value.
  EXPECT_FALSE(names.contains("Skip", Qt::CaseInsensitive));
  EXPECT_FALSE(names.contains(""));
  EXPECT_TRUE(names.contains("Model"));
  EXPECT_TRUE(names.contains("DateTimeOriginal"));
  // The top level and short lists have no breaks.
  EXPECT_EQ(ColumnSizes(popup).size(), 1u);
  EXPECT_EQ(ColumnSizes(MenuItem(popup, "&Image")->menu()).size(), 1u);
}

// The macro names in a value item's text.
QStringList MacroNames(const QString& Text) {
  static const QRegularExpression name(R"((%|#system:)/?[A-Za-z][A-Za-z0-9]*(:[^\s%#()'.,]+)?)");
  QStringList names;
  for (auto it = name.globalMatch(Text); it.hasNext();) names << it.next().captured(0);
  return names;
}

TEST_F(CaptionPopupTest, EveryValueItemExpandsForACameraFile) {
  const fs::path camera = TestData("exif-samples/gps/DSCN0010.jpg");
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetFileName(camera.string());
  TOwned<TOptions> options = Make<TOptions>();
  int checked = 0, skipped = 0;
  ForEachMenuItem(popup, [&](QAction* action, int) {
    const QString hint = QString::fromStdString(Popup::HintOf(action));
    if (hint.isEmpty()) return;
    // Scripts stay text, and prompts ask at insertion (user variables when drawn).
    const bool prompts = hint.contains("%code", Qt::CaseInsensitive) || hint.contains("%user:", Qt::CaseInsensitive) ||
                         hint.contains("%ask:", Qt::CaseInsensitive);
    // A tag name with a blank is no macro the expansion can find.
    const bool blank = !hint.contains(' ') ? false : MacroNames(hint).size() == 1 && action->text().contains(' ');
    if (prompts || blank) {
      ++skipped;
      return;
    }
    std::string result;
    TMacroParser().ExpandImageItemMacros(item.get(), options.get(), result, "1", hint.toStdString());
    for (const QString& name : MacroNames(hint))
      EXPECT_FALSE(QString::fromStdString(result).contains(name))
          << action->text().toStdString() << ": " << hint.toStdString() << " gave " << result;
    ++checked;
  });
  EXPECT_GT(checked, 500);
  EXPECT_LT(skipped, checked / 10);
  // Script blocks are drawn as the text they are: nothing runs them.
  const std::pair<const char*, const char*> blocks[] = {{"Make Upper Case", "UpperCase (Input)"},
                                                        {"Make Lower Case", "LowerCase (Input)"},
                                                        {"Sequence Number Per Date", "DateIncrementNumber"}};
  for (const auto& [function, body] : blocks) {
    std::string result;
    TMacroParser().ExpandImageItemMacros(item.get(), options.get(), result, "1",
                                         Popup::HintOf(MenuItem(popup, function)));
    for (const char* kept : {"%code", body, "%/code"})
      EXPECT_NE(result.find(kept), std::string::npos) << function << " gave " << result;
  }
  // A value the file has, as exiftool reads it.
  ASSERT_TRUE(HaveTool("exiftool"));
  std::string model;
  TMacroParser().ExpandImageItemMacros(item.get(), options.get(), model, "1",
                                       Popup::HintOf(MenuItem(popup, "&Camera Model")));
  EXPECT_EQ(Trim(model), Trim(RunCommand({"exiftool", "-s3", "-Model", camera.string()}).output));
}

TEST_F(CaptionPopupTest, XmpTreeHoldsEveryDefinitionInModelOrder) {
  struct Entry {
    int Depth;
    std::string Caption, Hint;
    bool operator==(const Entry&) const = default;
  };
  std::vector<Entry> expected, shown;
  std::function<void(const TMacroParams&, int)> walk = [&](const TMacroParams& Params, int Depth) {
    for (int i = 0; i < Params.Count(); ++i) {
      const TMacroParam* p = Params.GetItem(i);
      expected.push_back({Depth, p->ParamName, p->ParamType == ptGroup ? "" : "%xmp:" + p->ParamCommand});
      if (p->SubParams) walk(*p->SubParams, Depth + 1);
    }
  };
  walk(*XMPDefinitionModel->Params, 0);
  ASSERT_GT(expected.size(), 185u);
  const QMenu* tree = MenuItem(popup, "&XMP Properties")->menu();
  ASSERT_NE(tree, nullptr);
  ForEachMenuItem(tree, [&](QAction* item, int depth) {
    shown.push_back({depth, item->text().toStdString(), Popup::HintOf(item)});
    EXPECT_FALSE(Popup::StartsColumn(item));
  });
  EXPECT_TRUE(shown == expected);
  EXPECT_EQ(shown.size(), expected.size());
  // Without definitions the tree stays empty.
  XMPDefinitionModel = nullptr;
  Popup none;
  EXPECT_TRUE(MenuItem(&none, "&XMP Properties")->menu()->actions().isEmpty());
}

TEST_F(CaptionPopupTest, PromptsAreAnsweredAtOnce) {
  script.Inputs = {"Eva's  "};
  MenuItem(popup, "Upper Case Text")->trigger();
  ASSERT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(script.Calls[0].Kind, "input");
  EXPECT_EQ(script.Calls[0].Text, "EnterTextOrMacro");
  EXPECT_EQ(edit.text().toStdString(), "%code result := UpperCase ('Eva''s  '); %/code");
  // A value without prompts asks nothing.
  edit.clear();
  MenuItem(popup, "&Camera Model")->trigger();
  EXPECT_EQ(script.Calls.size(), 1u);
  EXPECT_EQ(edit.text(), "%exif:Model");
  edit.clear();
  MenuItem(popup, "&Application Version")->trigger();
  EXPECT_EQ(edit.text(), "%ProgramVersion");
}

TEST_F(CaptionPopupTest, VariableNamesAndTagNumbers) {
  struct Case {
    const char* Item;
    std::optional<std::string> Answer;  // none: cancelled
    std::string Inserted, Message;
  };
  const std::string letters = "Only characters from a to z and A to Z are allowed in the name.";
  const std::string hex = "Invalid hexedemimal number entered.";
  const Case cases[] = {
      {"&User Input Variable", "Ab", "%user:Ab", ""},
      {"&User Input Variable", "  Photographer ", "%user:Photographer", ""},
      {"&User Input Variable", "a_b", "", letters},
      {"&User Input Variable", "ab1", "", letters},
      {"&User Input Variable", "\xC3\xA9t\xC3\xA9", "", letters},
      {"&User Input Variable", "   ", "", "No name entered."},
      {"&User Input Variable", std::nullopt, "", ""},
      {"&Custom Exif tag by number", "010F", "%exiftag:010F", ""},
      {"&Custom Exif tag by number", " a40a ", "%exiftag:a40a", ""},
      {"&Custom Exif tag by number", "10F", "", hex},
      {"&Custom Exif tag by number", "-10F", "", hex},
      {"&Custom Exif tag by number", "10FG", "", hex},
      {"&Custom Exif tag by number", "010F0", "", hex},
      {"&Custom Exif tag by number", std::nullopt, "", ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Item) + " " + c.Answer.value_or("(cancelled)"));
    edit.clear();
    script.Calls.clear();
    script.Inputs.clear();
    if (c.Answer) script.Inputs.push_back(*c.Answer);
    MenuItem(popup, c.Item)->trigger();
    EXPECT_EQ(edit.text().toStdString(), c.Inserted);
    ASSERT_GE(script.Calls.size(), 1u);
    EXPECT_EQ(script.Calls[0].Kind, "input");
    if (std::string(c.Item) == "&User Input Variable") {
      EXPECT_EQ(script.Calls[0].Caption, "User Variable");
      EXPECT_EQ(script.Calls[0].Text, "Variable name");
    } else {
      EXPECT_EQ(script.Calls[0].Caption, "Custom Exif Tag Number");
      EXPECT_EQ(script.Calls[0].Text, "Enter a 4 digit hexadecimal tag number; e.g. 010F");
    }
    if (c.Message.empty()) {
      EXPECT_EQ(script.Calls.size(), 1u);
    } else {
      ASSERT_EQ(script.Calls.size(), 2u);
      EXPECT_EQ(script.Calls[1].Kind, "message");
      EXPECT_EQ(script.Calls[1].Text, c.Message);
      EXPECT_EQ(script.Calls[1].DlgType, mtInformation);
      EXPECT_TRUE(script.Calls[1].Buttons == TMsgDlgButtons{mbOK});
    }
  }
}

// The styling of a styled memo (here: none).
class PlainStyler : public QSyntaxHighlighter {
public:
  using QSyntaxHighlighter::QSyntaxHighlighter;

protected:
  void highlightBlock(const QString&) override {}
};

// A control that only takes typed keys.
class KeyRecorder : public QWidget {
public:
  QString Typed;

protected:
  void keyPressEvent(QKeyEvent* Event) override { Typed += Event->text(); }
};

TEST_F(CaptionPopupTest, InsertionIntoEachKindOfControl) {
  int selecting = 0, selected = 0;
  std::string lastSelected;
  popup->OnSelecting = [&](Popup*) { ++selecting; };
  popup->OnSelected = [&](Popup* p) {
    ++selected;
    lastSelected = p->LastSelectedValue;
  };
  auto counts = [&] { return std::pair{selecting, selected}; };

  // A memo: only the caret's line changes.
  QPlainTextEdit memo;
  memo.setPlainText("first line\nsecond line\nthird");
  QTextCursor caret(memo.document()->findBlockByNumber(1));
  caret.setPosition(caret.position() + 6);
  memo.setTextCursor(caret);
  popup->Component = &memo;
  popup->InsertText("%exif:Make");
  EXPECT_EQ(memo.toPlainText().toStdString(), "first line\nsecond%exif:Make line\nthird");
  EXPECT_EQ(memo.textCursor().position(), 11 + 6 + 10);
  EXPECT_EQ(counts(), std::pair(1, 1));
  EXPECT_EQ(lastSelected, "%exif:Make");
  // Lines inserted as lines.
  popup->InsertText("%code\r\nresult := 'x';\r\n%/code");
  EXPECT_EQ(memo.document()->blockCount(), 5);
  EXPECT_EQ(memo.document()->findBlockByNumber(1).text().toStdString(), "second%exif:Make%code");
  EXPECT_EQ(memo.document()->findBlockByNumber(3).text().toStdString(), "%/code line");

  // An empty memo takes the value as its text, without OnSelected.
  QPlainTextEdit empty;
  popup->Component = &empty;
  popup->InsertText("%ImageName");
  EXPECT_EQ(empty.toPlainText(), "%ImageName");
  EXPECT_EQ(counts(), std::pair(3, 2));
  // So does a memo cleared first.
  popup->ClearOnSelect = true;
  popup->InsertText("%FileName");
  EXPECT_EQ(empty.toPlainText(), "%FileName");
  EXPECT_EQ(counts(), std::pair(4, 2));
  popup->ClearOnSelect = false;

  // A line edit at the caret, or at the start of its selection, which stays.
  QLineEdit line("abcdef");
  popup->Component = &line;
  line.setCursorPosition(3);
  popup->InsertText("%yyyy");
  EXPECT_EQ(line.text(), "abc%yyyydef");
  EXPECT_EQ(line.cursorPosition(), 8);
  line.setSelection(1, 2);
  popup->InsertText("\xC2\xA9");
  EXPECT_EQ(line.text().toStdString(), "a\xC2\xA9" "bc%yyyydef");
  EXPECT_FALSE(line.hasSelectedText());
  EXPECT_EQ(counts(), std::pair(6, 4));

  // An editable combo box at the caret, its change signal firing.
  QComboBox combo;
  combo.setEditable(true);
  combo.setEditText("%FileName.jpg");
  combo.lineEdit()->setCursorPosition(9);
  int changes = 0;
  QObject::connect(&combo, &QComboBox::editTextChanged, [&] { ++changes; });
  popup->Component = &combo;
  popup->InsertText("_%ImageNumber");
  EXPECT_EQ(combo.currentText(), "%FileName_%ImageNumber.jpg");
  EXPECT_EQ(combo.lineEdit()->cursorPosition(), 9 + 13);
  EXPECT_GE(changes, 1);
  popup->ClearOnSelect = true;
  popup->InsertText("%FileName");
  EXPECT_EQ(combo.currentText(), "%FileName");
  popup->ClearOnSelect = false;

  // A styled memo inserts at its caret by its own operation.
  QPlainTextEdit styled;
  new PlainStyler(styled.document());
  styled.setPlainText("one\ntwo");
  QTextCursor end = styled.textCursor();
  end.movePosition(QTextCursor::End);
  styled.setTextCursor(end);
  popup->Component = &styled;
  popup->InsertText(" %ImageWidth");
  EXPECT_EQ(styled.toPlainText(), "one\ntwo %ImageWidth");

  // Any other control is typed into.
  KeyRecorder other;
  popup->Component = &other;
  popup->InsertText("%exif:Model \xC2\xA9 #system:yyyy");
  EXPECT_EQ(other.Typed.toStdString(), "%exif:Model \xC2\xA9 #system:yyyy");

  // Without a control only OnSelecting fires.
  const auto before = counts();
  popup->Component = nullptr;
  popup->InsertText("%ImageName");
  EXPECT_EQ(counts(), std::pair(before.first + 1, before.second));
}

TEST_F(CaptionPopupTest, ScriptDialogKeepsItsText) {
  WriteStoreValue("Vars", "ScriptVar", Variant(std::string("result := 'a';\r\n")));
  WhenModal<TdlgMemoEdit>([](TdlgMemoEdit* d) {
    EXPECT_EQ(d->windowTitle().toStdString(), "Script source... (Example: result := 'test';)");
    EXPECT_EQ(d->mmMemo->toPlainText().toStdString(), "result := 'a';\n");
    d->mmMemo->setPlainText("result := 'a';\nresult := result + 'b';");
    d->OKBtn->click();
  });
  MenuItem(popup, "&Script Code")->trigger();
  EXPECT_EQ(edit.text().toStdString(), "%code\r\nresult := 'a';\r\nresult := result + 'b';\r\n\r\n%/code");
  EXPECT_EQ(VarToStr(ReadStoreValue("Vars", "ScriptVar", Variant())), "result := 'a';\r\nresult := result + 'b';\r\n");

  // Cancel, and Escape released in the memo, insert and store nothing.
  for (bool escape : {false, true}) {
    edit.clear();
    WhenModal<TdlgMemoEdit>([escape](TdlgMemoEdit* d) {
      d->mmMemo->setPlainText("result := 'c';");
      if (escape) QTest::keyRelease(d->mmMemo, Qt::Key_Escape);
      else d->CancelBtn->click();
    });
    MenuItem(popup, "&Script Code")->trigger();
    EXPECT_EQ(edit.text(), "");
    EXPECT_EQ(VarToStr(ReadStoreValue("Vars", "ScriptVar", Variant())), "result := 'a';\r\nresult := result + 'b';\r\n");
  }
}

}  // namespace
}  // namespace trovisk
