// The editor handler in a real (offscreen) window: which control edits which
// parameter and what it shows, typing written back, layout, multi mode,
// recent values and re-binding to another packet.
#include <QCompleter>
#include <QScrollArea>
#include <QTest>
#include <QToolButton>

#include "EditorTestSupport.h"
#include "common/TestSupport.h"
#include "foundation/omPublicDates.h"
#include "macro/uMacroParserTexts.h"
#include "objectmodel/uEditRefs.h"
#include "platform/Dialogs.h"

namespace trovisk {
namespace {

using namespace test;

// Makes the Variant from a std::string, so the parameter holds text and not a pointer.
Variant Str(const char* s) { return Variant(std::string(s)); }

// One row of the table below: the parameter to build and the editors expected for it. The text in
// shows is what DescribeEditors gives, with " + " between the controls when a parameter has two.
// The enabled flag is checked on each control found, so it has no effect in rows without an
// editor.
struct Case {
  const char* name;
  TMacroParamType type;
  TMacroParamEditType edit;
  TMacroParamDataType data;
  Variant content;
  // Each pair is the name shown in the drop-down list and the value that stands behind it.
  std::vector<std::pair<const char*, Variant>> validValues;
  std::vector<const char*> elements;
  std::string shows;  // empty: no editor
  bool enabled;
};

class HandlerTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    target = std::make_unique<QWidget>();
    // 600 pixels is the width from which captions stand to the left of their editors, so the tests
    // begin with that layout.
    target->resize(600, 400);
    handler = std::make_unique<TMacroParamEditorHandler>();
    handler->SetTargetComponent(target.get());
    // Collects each reported parameter, so tests can check which one was edited, how often, and
    // that nothing was reported.
    handler->OnEdited = [this](TMacroParam* p) { edited.push_back(p); };
  }
  void TearDown() override {
    // The handler points to the target widget and is destroyed before it.
    handler.reset();
    target.reset();
    EditorTest::TearDown();
  }
  // The caption is built from the command, which lets tests foretell the caption text: "x:name" is
  // shown as "Caption x:name".
  TMacroParam* Add(const std::string& Command, TMacroParamType Type, TMacroParamEditType Edit,
                   TMacroParamDataType Data, const Variant& Content) {
    return model->Params->AddParam("Caption " + Command, Command, Edit, Data, "x", Type, Content);
  }

  TOwned<TMacroParamModel> model = Make<TMacroParamModel>();
  std::unique_ptr<QWidget> target;
  std::unique_ptr<TMacroParamEditorHandler> handler;
  std::vector<TMacroParam*> edited;
};

TEST_F(HandlerTest, EachKindGetsItsControlShowingTheWholeValue) {
  // The rows look for lost detail as well as for the right control. The integers are the two ends
  // of the 32-bit range; the lowest is written as -2147483647 - 1 because 2147483648 doesn't fit
  // an int. 1e-7 would show as 0 if it were rounded to a few decimals. Times are parts of a day,
  // so 0.75 is 18:00:00. A null date shows day zero, 1899-12-30, with its box unchecked.
  const Case cases[] = {
      {"edit", ptVariable, etDefault, dtString, Str("abc"), {}, {}, "TztAdvEdit abc", true},
      {"unknown type", ptVariable, etDefault, dtUnknown, Str("u"), {}, {}, "TztAdvEdit u", true},
      {"integer max", ptVariable, etDefault, dtInteger, Variant(int32_t{2147483647}), {}, {}, "TAdvSpinEdit 2147483647", true},
      {"integer min", ptVariable, etSpin, dtInteger, Variant(int32_t{-2147483647 - 1}), {}, {}, "TAdvSpinEdit -2147483648", true},
      {"float small", ptVariable, etDefault, dtFloat, Variant(1e-7), {}, {}, "TAdvFloatSpinEdit 1e-07", true},
      {"float digits", ptVariable, etDefault, dtFloat, Variant(3.14159), {}, {}, "TAdvFloatSpinEdit 3.14159", true},
      {"float text", ptVariable, etFloatSpin, dtFloat, Str("-2.5"), {}, {}, "TAdvFloatSpinEdit -2.5", true},
      {"date 1700", ptVariable, etDefault, dtDate, Variant::FromDate(EncodeDate(1700, 3, 1)), {}, {},
       "TDateTimePicker date 1700-03-01", true},
      {"null date", ptVariable, etDefault, dtDate, Variant::Null(), {}, {}, "TDateTimePicker date 1899-12-30 unchecked",
       true},
      {"date time text", ptVariable, etDefault, dtDateTime, Str("1700-03-01T12:30:00"), {}, {},
       "TDateTimePicker date 1700-03-01 + TDateTimePicker time 12:30:00", true},
      {"time", ptVariable, etDefault, dtTime, Variant(0.75), {}, {}, "TDateTimePicker time 18:00:00", true},
      {"boolean", ptVariable, etDefault, dtBoolean, Variant(true), {}, {}, "TCheckBox checked", true},
      {"null boolean", ptVariable, etDefault, dtBoolean, Variant::Null(), {}, {}, "TCheckBox unchecked", true},
      {"text choices", ptVariable, etDefault, dtString, Str("two"), {{"One", Str("one")}, {"Two", Str("two")}}, {},
       "TComboBox text two", true},
      {"number choices", ptVariable, etDefault, dtInteger, Variant(int32_t{2}),
       {{"one", Variant(int32_t{1})}, {"two", Variant(int32_t{2})}}, {}, "TComboBox list two", true},
      {"no choice matches", ptVariable, etComboBox, dtInteger, Variant(int32_t{9}), {{"one", Variant(int32_t{1})}}, {},
       "TComboBox list ", true},
      {"memo", ptVariable, etMemo, dtString, Str("a\r\nb"), {}, {}, "TMemo a|b", true},
      {"url", ptVariable, etURL, dtString, Str("http://x.org"), {}, {}, "TAdvEdit url http://x.org", true},
      {"uri", ptVariable, etURI, dtString, Str("urn:x"), {}, {}, "TEdit urn:x", true},
      {"password", ptVariable, etPassword, dtString, Str("secret"), {}, {}, "TEdit password secret", true},
      {"rational", ptVariable, etRational, dtString, Str("3/4"), {}, {}, "TAdvSpinEdit 3 + TAdvSpinEdit 4", true},
      {"empty rational", ptVariable, etRational, dtString, Variant::Null(), {}, {}, "TAdvSpinEdit 0 + TAdvSpinEdit 0", true},
      {"semicolons", ptVariable, etSemiColonText, dtString, Str("a;b"), {}, {}, "TfraKeywordMemo a|b", true},
      {"constant", ptConstant, etDefault, dtString, Str("fixed"), {}, {}, "TPanel fixed", false},
      {"constant number", ptConstant, etSpin, dtInteger, Variant(int32_t{5}), {}, {}, "TPanel 5", false},
      {"bag by commas", ptBag, etCommaText, dtString, Variant::Null(), {}, {"a", "b"}, "TfraKeywordMemo a,b", true},
      {"bag by lines", ptBag, etLineSeparatedText, dtString, Variant::Null(), {}, {"a", "b"}, "TfraKeywordMemo a|b",
       true},
      {"bag as list", ptBag, etDefault, dtString, Variant::Null(), {}, {"a", "b"}, "TfraMacroParamArrayEditor rows 2",
       true},
      {"sequence as label", ptSequence, etLabel, dtString, Variant::Null(), {}, {"a", "b"}, "TPanel a,b", true},
      {"alternative as label", ptAlternative, etLabel, dtString, Variant::Null(), {}, {"x"}, "TPanel x", true},
      {"group", ptGroup, etDefault, dtString, Str("urn:ns"), {}, {}, "", false},
      {"script", ptScript, etDefault, dtString, Variant::Null(), {}, {}, "", false},
      {"none", ptNone, etDefault, dtString, Variant::Null(), {}, {}, "", false},
  };
  // The handler and target are shared by all rows, so the editors are cleared at the end of each
  // pass. The trace names the row that failed.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TMacroParam* p = Add(c.name, c.type, c.edit, c.data, c.content);
    // Valid values and elements are added before AddParamEditor, because the choice of control
    // depends on them: a string with choices becomes a combo box instead of an edit.
    for (auto& [name, value] : c.validValues) p->AddValidValue(name, c.name, ptConstant, value);
    for (const char* e : c.elements) p->AddArrayElement(Str(e));
    handler->AddParamEditor(p);
    EXPECT_EQ(DescribeEditors(target.get(), c.name), c.shows);
    // For rows without an editor this loop has nothing to check; the empty text compared above
    // covers them.
    for (QWidget* w : FindEditors(target.get(), c.name)) EXPECT_EQ(w->isEnabled(), c.enabled) << Describe(w);
    handler->ClearEditors();
  }
  // Filling the controls with their first values must not count as an edit, in none of the rows.
  EXPECT_TRUE(edited.empty());
}

TEST_F(HandlerTest, PairsEnableTheirFirstControlForVariablesOnly) {
  // A sequence of sequences edited as one date and time: only the time part is open.
  TMacroParam* when = Add("x:when", ptSequence, etDateTime, dtDateTime, Variant::FromDate(1000.5));
  // Sets the element type too, which makes this a sequence of sequences. The content 1000.5 is
  // noon of a day, so both the date and the time part have something to show.
  when->ArrayElementParamType = ptSequence;
  TMacroParam* ratio = Add("x:ratio", ptSequence, etRational, dtString, Str("1/2"));
  ratio->ArrayElementParamType = ptSequence;
  for (TMacroParam* p : {when, ratio}) {
    SCOPED_TRACE(p->ParamCommand);
    handler->AddParamEditor(p);
    std::vector<QWidget*> pair = FindEditors(target.get(), p->ParamCommand);
    ASSERT_EQ(pair.size(), 2u);
    // Neither parameter is a variable, so the first control of the pair is closed and the second
    // stays open.
    EXPECT_FALSE(pair[0]->isEnabled());
    EXPECT_TRUE(pair[1]->isEnabled());
    // The second control begins exactly where the first one ends, with no gap.
    EXPECT_EQ(pair[1]->x(), pair[0]->x() + pair[0]->width());
  }
}

TEST_F(HandlerTest, CaptionsGoLeftFromSixHundredPixelsAndAboveAtFourHundred) {
  TMacroParam* p = Add("x:name", ptVariable, etEdit, dtString, Str("v"));
  handler->AddParamEditor(p);
  QWidget* edit = FindEditor(target.get(), "x:name");
  QWidget* caption = CaptionPanelOf(edit);
  ASSERT_TRUE(caption);
  // The first row starts at 8, 5. The caption is 158 wide, two pixels less than the 160 set aside
  // for it.
  EXPECT_EQ(caption->geometry(), QRect(8, 5, 158, 20));
  // 8 for the margin, 160 for the caption column and 3 for the gap put the edit at x = 171.
  EXPECT_EQ(edit->pos(), QPoint(8 + 160 + 3, 5));
  // The edit fills what is left up to a right margin of 20: 600 - 171 - 20 = 409.
  EXPECT_EQ(edit->width(), 600 - 171 - 20);
  EXPECT_EQ(caption->toolTip().toStdString(), " (x:name; %xmp:x:name)");
  // The next row starts under this edit with a gap of 3 pixels, back at the left margin.
  EXPECT_EQ(handler->CurrentPosition, QPoint(8, 5 + edit->height() + 3));

  handler->ClearEditors();
  // Clearing also takes the position back to the start; otherwise the next editor would be placed
  // below the removed ones.
  EXPECT_EQ(handler->CurrentPosition, QPoint(8, 5));
  // The layout is chosen while an editor is added, so the new width is set before AddParamEditor
  // is called again.
  target->resize(400, 400);
  handler->AddParamEditor(p);
  edit = FindEditor(target.get(), "x:name");
  // The caption now takes the 20 pixels above the edit, so the edit moves to y = 5 + 20 and back
  // to the left margin.
  EXPECT_EQ(edit->pos(), QPoint(8, 25));
  EXPECT_EQ(edit->width(), 400 - 8 - 20);
  // Anchored to the right: it follows the container.
  target->show();
  target->resize(500, 400);
  // No editor is added again here: 500 - 8 - 20 = 472 comes from the resize alone.
  EXPECT_EQ(edit->width(), 500 - 8 - 20);
}

TEST_F(HandlerTest, RowsWithoutEditorDoNotOverlapTheNextCaption) {
  for (TMacroParamType type : {ptGroup, ptScript, ptNone}) {
    SCOPED_TRACE(type);
    // The editors go before the parameters they are bound to. In the other order they would be
    // left pointing at deleted parameters.
    handler->ClearEditors();
    model->Params->Clear();
    handler->AddParamEditor(Add("x:head", type, etDefault, dtString, Str("urn")));
    handler->AddParamEditor(Add("x:next", ptVariable, etEdit, dtString, Str("v")));
    QWidget* next = CaptionPanelOf(FindEditor(target.get(), "x:next"));
    ASSERT_TRUE(next);
    // The first row begins at y = 5 and its caption is 20 high, so the next caption may not start
    // above 25 even though the first row has no editor.
    EXPECT_GE(next->y(), 5 + 20);
  }
}

TEST_F(HandlerTest, StructuresAndQualifiersGetEditorsOfTheirOwn) {
  TMacroParam* contact = Add("x:contact", ptStructure, etDefault, dtString, Str("Contact"));
  contact->AddCustomParam("City", "x:city", etDefault, dtString, ptVariable, Str("Oslo"));
  contact->AddCustomParam("Zip", "x:zip", etDefault, dtInteger, ptVariable, Variant(int32_t{150}));
  TMacroParam* rated = Add("x:rated", ptVariable, etDefault, dtString, Str("good"));
  rated->AddQualifier("Scale", "x:scale", etDefault, dtInteger, ptVariable, Variant(int32_t{5}));
  handler->AddParamEditor(contact);
  handler->AddParamEditor(rated);
  // The structure has no control under its own command; its members are found under theirs.
  EXPECT_EQ(DescribeEditors(target.get(), "x:contact"), "");
  EXPECT_EQ(DescribeEditors(target.get(), "x:city"), "TztAdvEdit Oslo");
  EXPECT_EQ(DescribeEditors(target.get(), "x:zip"), "TAdvSpinEdit 150");
  EXPECT_EQ(DescribeEditors(target.get(), "x:scale"), "TAdvSpinEdit 5");

  // With valid values a structure is one drop-down list; choosing copies the members.
  TMacroParam* place = Add("x:place", ptStructure, etDefault, dtString, Str("Place"));
  place->AddCustomParam("City", "x:pcity", etDefault, dtString, ptVariable, Str("Oslo"));
  // Both valid values carry the same content "Place" and differ in their city member alone.
  TMacroParam* bergen = place->AddValidValue("Bergen", "x:place", ptStructure, Str("Place"));
  bergen->AddCustomParam("City", "x:pcity", etDefault, dtString, ptVariable, Str("Bergen"));
  TMacroParam* oslo = place->AddValidValue("Oslo", "x:place", ptStructure, Str("Place"));
  oslo->AddCustomParam("City", "x:pcity", etDefault, dtString, ptVariable, Str("Oslo"));
  handler->AddParamEditor(place);
  auto* combo = qobject_cast<QComboBox*>(FindEditor(target.get(), "x:place"));
  ASSERT_TRUE(combo);
  // The content "Place" fits both choices, so it is the member "Oslo" that picks the second entry.
  EXPECT_EQ(Describe(combo), "TComboBox list Oslo");
  combo->setCurrentIndex(0);
  // Qt sends activated when a user picks an entry, not when code changes the index, so the test
  // sends it itself.
  emit combo->activated(0);
  // Entry 0 is Bergen. Its member value is copied into the parameter's own member, and the edit is
  // reported once, for the structure.
  EXPECT_EQ(place->CustomParams->GetItem(0)->ParamContent.AsString(), "Bergen");
  EXPECT_EQ(place->EditState, esReplace);
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0], place);
}

TEST_F(HandlerTest, TypingWritesBackOnceAndRefreshingWritesNothing) {
  // Four kinds of control with different ways of writing back: plain text, a number, a pair joined
  // into one text, and a date.
  TMacroParam* name = Add("x:name", ptVariable, etEdit, dtString, Str("old"));
  TMacroParam* count = Add("x:count", ptVariable, etDefault, dtInteger, Variant(int32_t{7}));
  TMacroParam* ratio = Add("x:ratio", ptVariable, etRational, dtString, Str("1/2"));
  TMacroParam* day = Add("x:day", ptVariable, etDefault, dtDate, Variant::FromDate(EncodeDate(1700, 3, 1) ));
  for (TMacroParam* p : {name, count, ratio, day}) handler->AddParamEditor(p);
  target->show();

  auto* edit = qobject_cast<QLineEdit*>(FindEditor(target.get(), "x:name"));
  ASSERT_TRUE(edit);
  edit->setFocus();
  // Puts the cursor at the end with nothing selected, so the typed letter is appended to "old" and
  // does not replace it.
  edit->end(false);
  QTest::keyClick(edit, 'x');
  EXPECT_EQ(name->ParamContent.AsString(), "oldx");
  EXPECT_EQ(name->EditState, esReplace);
  EXPECT_EQ(name->ValueBeforeEdit.AsString(), "old");
  // One key press gives one report; the second key below brings the count to two.
  ASSERT_EQ(edited.size(), 1u);
  QTest::keyClick(edit, 'y');
  EXPECT_EQ(edited.size(), 2u);
  EXPECT_EQ(name->ValueBeforeEdit.AsString(), "old");  // recorded at the first edit only

  auto* spin = qobject_cast<QSpinBox*>(FindEditor(target.get(), "x:count"));
  spin->setValue(2147483647);
  EXPECT_EQ(count->ParamContent.AsInteger(), 2147483647);
  // The value must stay an integer in the parameter, not turn into the text of the spin box.
  EXPECT_EQ(count->ParamContent.Type(), VarType::Integer);

  std::vector<QWidget*> parts = FindEditors(target.get(), "x:ratio");
  ASSERT_EQ(parts.size(), 2u);
  // Changing the second number alone keeps the first: "1/2" becomes "1/3".
  qobject_cast<QSpinBox*>(parts[1])->setValue(3);
  EXPECT_EQ(ratio->ParamContent.AsString(), "1/3");

  // Picking another day keeps the time of the content.
  day->ParamContent = Variant(EncodeDate(1700, 3, 1) - 0.25);
  // Both days lie before 1899-12-30 and are negative numbers. There the time of day is counted
  // away from zero, so six o'clock is subtracted as 0.25 and not added.
  auto* picker = dynamic_cast<TDateTimePicker*>(FindEditor(target.get(), "x:day"));
  picker->Edit()->setDate(QDate(1600, 1, 2));
  EXPECT_DOUBLE_EQ(day->ParamContent.AsDouble(), EncodeDate(1600, 1, 2) - 0.25);

  // Values written into the controls change no parameter and call nobody.
  const size_t before = edited.size();
  // The earlier typing left these parameters marked as edited. The marks are reset so that a write
  // during the refresh would show.
  for (TMacroParam* p : {name, count}) p->EditState = esNone;
  name->ParamContent = Str("fresh");
  count->ParamContent = Variant(int32_t{-5});
  // Setting text and value makes the controls send their change signals, just as typing does. The
  // handler must not take these for edits, or each refresh would mark the parameters as changed.
  handler->RefreshEditors();
  EXPECT_EQ(edit->text().toStdString(), "fresh");
  EXPECT_EQ(spin->value(), -5);
  EXPECT_EQ(edited.size(), before);
  EXPECT_EQ(name->EditState, esNone);
  EXPECT_EQ(count->EditState, esNone);
}

TEST_F(HandlerTest, MultiModeShowsAndTogglesTheEditState) {
  TMacroParam* name = Add("x:name", ptVariable, etEdit, dtString, Str("a"));
  // Set before the editor is added, so that its caption is made with the mode button.
  handler->MultiMode = true;
  handler->AddParamEditor(name);
  auto* edit = qobject_cast<QLineEdit*>(FindEditor(target.get(), "x:name"));
  auto* caption = qobject_cast<QLabel*>(CaptionPanelOf(edit));
  QToolButton* mode = caption->findChild<QToolButton*>();
  ASSERT_TRUE(mode);
  // Asks isHidden and not isVisible: the target is never shown in this test, so isVisible would be
  // false for the button in any case.
  EXPECT_TRUE(mode->isHidden());
  edit->setText("b");
  // The first edit puts five spaces before the caption text and brings up the button with "=", the
  // sign for replace.
  EXPECT_EQ(caption->text().toStdString(), "     Caption x:name");
  EXPECT_EQ(mode->text().toStdString(), "=");
  EXPECT_FALSE(mode->isHidden());
  EXPECT_EQ(mode->toolTip().toStdString(), "replace content (click to switch to append mode)...");
  // Each click switches between the two modes: replace to append, with "+" and a red caption, and
  // back to replace.
  mode->click();
  EXPECT_EQ(name->EditState, esAppend);
  EXPECT_EQ(mode->text().toStdString(), "+");
  EXPECT_EQ(caption->palette().color(QPalette::WindowText), QColor(Qt::red));
  mode->click();
  EXPECT_EQ(name->EditState, esReplace);
  name->EditState = esNone;
  // The state was changed directly in the parameter; the refresh brings the caption and the button
  // in line with it.
  handler->RefreshEditors();
  EXPECT_EQ(caption->text().toStdString(), "Caption x:name");
  EXPECT_TRUE(mode->isHidden());

  // Without multi mode an edited parameter keeps its plain caption.
  handler->ClearEditors();
  handler->MultiMode = false;
  handler->AddParamEditor(name);
  edit = qobject_cast<QLineEdit*>(FindEditor(target.get(), "x:name"));
  edit->setText("c");
  EXPECT_EQ(qobject_cast<QLabel*>(CaptionPanelOf(edit))->text().toStdString(), "Caption x:name");
}

TEST_F(HandlerTest, NoTargetSaysSo) {
  // Takes the place of the real dialogs while the scope lasts and records each call, so the
  // message can be checked without a window waiting for an answer.
  TScriptedDialogs dialogs;
  ScopedDialogs scope(dialogs);
  // SetTargetComponent is left out on purpose. Adding an editor must then give one message and
  // return.
  TMacroParamEditorHandler alone;
  alone.AddParamEditor(Add("x:a", ptVariable, etEdit, dtString, Str("a")));
  ASSERT_EQ(dialogs.Calls.size(), 1u);
  EXPECT_EQ(dialogs.Calls[0].Text, "No TargetComponent specified");
  EXPECT_EQ(dialogs.Calls[0].DlgType, mtInformation);
}

TEST_F(HandlerTest, FocusGoesToTheFirstEditorThatTakesIt) {
  // A constant is shown in a disabled panel, so the focus has to pass over this first row.
  handler->AddParamEditor(Add("x:fixed", ptConstant, etDefault, dtString, Str("c")));
  TMacroParam* bag = Add("x:keys", ptBag, etCommaText, dtString, Variant::Null());
  handler->AddParamEditor(bag);
  handler->AddParamEditor(Add("x:name", ptVariable, etEdit, dtString, Str("a")));
  target->show();
  target->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(target.get(), test::kPollCeilingMs));
  ASSERT_TRUE(handler->FocusFirstEditor());
  auto* memo = dynamic_cast<TfraKeywordMemo*>(FindEditor(target.get(), "x:keys"));
  // The keyword editor is a frame around a memo; it is the inner memo that holds the focus, not
  // the frame.
  EXPECT_EQ(QApplication::focusWidget(), memo->Memo);
}

// ---- recent values --------------------------------------------------------------------------

class RecentValuesTest : public HandlerTest {
protected:
  // Types Text into the parameter's edit and leaves it.
  void TypeAndLeave(TMacroParam* P, const QString& Text) {
    // Begins with a new editor each time, so every call has to get its recent values from what
    // earlier calls left behind.
    handler->ClearEditors();
    handler->AddParamEditor(P);
    // A second field to move the focus to. Leaving the edit is what stores its text, and focus
    // needs somewhere to go.
    auto* other = new QLineEdit(target.get());
    other->show();
    target->show();
    target->activateWindow();
    // A failed ASSERT leaves this helper but not the test that called it, so the test goes on with
    // its own checks. The helper has to return void for ASSERT to compile.
    ASSERT_TRUE(QTest::qWaitForWindowActive(target.get(), test::kPollCeilingMs));
    auto* edit = dynamic_cast<TztAdvEdit*>(FindEditor(target.get(), P->ParamCommand));
    ASSERT_TRUE(edit);
    edit->setFocus();
    // Lets the focus change be handled before any typing starts.
    QApplication::processEvents();
    edit->clear();
    QTest::keyClicks(edit, Text);
    // The completion list may be open: it closes as a click elsewhere would close it.
    if (edit->Lookup()->popup()->isVisible()) {
      // The key goes to the popup because an open completion list takes the keyboard. The window
      // is then made active again, as the focus change below depends on it.
      QTest::keyClick(edit->Lookup()->popup(), Qt::Key_Escape);
      target->activateWindow();
      ASSERT_TRUE(QTest::qWaitForWindowActive(target.get(), test::kPollCeilingMs));
    }
    QApplication::processEvents();
    other->setFocus();
    QApplication::processEvents();
    // Deleted here and not left to its parent, or each call would leave one more field in the
    // shared target.
    delete other;
  }
  // Reads the file into a new model, so the result is what is on disk and not what an editor still
  // holds. The order of the entries is kept.
  std::vector<std::string> Entries(const std::string& File) {
    auto m = Make<TEditReferenceModel>();
    m->LoadFromFile(File, false);
    std::vector<std::string> r;
    for (int i = 0; i < m->References->Count(); ++i) r.push_back(m->References->GetItem(i)->DisplayValue);
    return r;
  }
};

TEST_F(RecentValuesTest, LeavingAnEditPutsItsTextFirstInAnUncompressedFile) {
  TMacroParam* title = Add("dc:title", ptVariable, etEdit, dtString, Str(""));
  const std::string file = DataPath + "Vocabulary/dc_title.ztv";
  // The colon of the command becomes an underscore in the file name.
  EXPECT_EQ(VocabularyFileName("dc:title"), file);

  TypeAndLeave(title, "Sunset");
  ASSERT_TRUE(fs::exists(file));
  const std::string bytes = ReadFileBytes(file);
  EXPECT_EQ(bytes.substr(0, 4), "TPF0");  // a plain model file, not compressed
  std::string text;
  // Turning the bytes into text throws when the file is not well formed, so this also checks the
  // structure behind the signature.
  ASSERT_NO_THROW(text = PascalObjectBinaryToText(bytes));
  EXPECT_NE(text.find("object TEditReferenceModel"), std::string::npos) << text;
  EXPECT_NE(text.find("DisplayValue = 'Sunset'"), std::string::npos) << text;
  EXPECT_NE(text.find("DataValue = 'Sunset'"), std::string::npos) << text;

  TypeAndLeave(title, "Beach");
  EXPECT_EQ(Entries(file), (std::vector<std::string>{"Beach", "Sunset"}));
  // Other letter case: the entry moves to the front, no second one.
  TypeAndLeave(title, "SUNSET");
  // The entry keeps its first spelling "Sunset" when it moves to the front, though "SUNSET" was
  // typed. The parameter itself holds the text as typed.
  EXPECT_EQ(Entries(file), (std::vector<std::string>{"Sunset", "Beach"}));
  EXPECT_EQ(title->ParamContent.AsString(), "SUNSET");

  // Offered for completion from the second character, most recent first.
  auto* edit = dynamic_cast<TztAdvEdit*>(FindEditor(target.get(), "dc:title"));
  edit->setFocus();
  QApplication::processEvents();
  // The list follows the order in the file, with the entry used last at the top.
  EXPECT_EQ(edit->LookupDisplayList(), (QStringList{"Sunset", "Beach"}));
  EXPECT_EQ(edit->Lookup()->maxVisibleItems(), 5);

  // Left empty: no entry, but the file is written again.
  fs::remove(file);
  // The old entries went with the removed file and must not come back from memory, so the new file
  // holds none.
  TypeAndLeave(title, "");
  EXPECT_TRUE(fs::exists(file));
  EXPECT_TRUE(Entries(file).empty());
}

TEST_F(RecentValuesTest, CommandsFromOutsideNeverNameAnotherFolder) {
  // A command as it may stand in a foreign packet, and the file name it must be turned into.
  struct Case {
    const char* command;
    const char* file;
  };
  // Slash, backslash, blank and colon each become an underscore while dots stay, so "../../x" ends
  // as the harmless-looking single name ".._.._x". The last row has two-byte letters: each gives
  // one underscore, not two. For ".." the name is the two dots followed by ".ztv".
  const Case cases[] = {
      {"../../x", ".._.._x.ztv"},
      {"..", "...ztv"},
      {"a/b\\c d", "a_b_c_d.ztv"},
      {"Iptc4xmpCore:CiAdrCity", "Iptc4xmpCore_CiAdrCity.ztv"},
      {"\xc3\xa9t\xc3\xa9", "_t_.ztv"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.command);
    EXPECT_EQ(VocabularyFileName(c.command), DataPath + "Vocabulary/" + c.file);
  }
  // Goes the whole way from typing to the written file, so the name is checked where it is used
  // and not just in VocabularyFileName.
  TMacroParam* evil = Add("../../x", ptVariable, etEdit, dtString, Str(""));
  TypeAndLeave(evil, "boom");
  EXPECT_TRUE(fs::exists(DataPath + "Vocabulary/.._.._x.ztv"));
  EXPECT_FALSE(fs::exists(home.path() / "x.ztv"));
  // DataPath ends with a separator, so the first parent_path drops that and the second goes one
  // folder up. This is where "../../x" would lead from the Vocabulary folder.
  EXPECT_FALSE(fs::exists(fs::path(DataPath).parent_path().parent_path() / "x.ztv"));
}

TEST_F(RecentValuesTest, AnUnreadableFileIsLeftAlone) {
  fs::create_directories(DataPath + "Vocabulary");
  const std::string file = DataPath + "Vocabulary/x_damaged.ztv";
  // The first four bytes are the right signature but no valid model follows, so the damage shows
  // up while the content is read.
  WriteFileBytes(file, "TPF0 damaged");
  TypeAndLeave(Add("x:damaged", ptVariable, etEdit, dtString, Str("")), "text");
  // The typed text is not stored in this case: a file that can't be read must keep its bytes and
  // not be replaced by a new list.
  EXPECT_EQ(ReadFileBytes(file), "TPF0 damaged");
}

// ---- another packet -------------------------------------------------------------------------

// A display profile of every parameter of a model, found as the XMP layer finds them.
class TProfile : public TBoundParamSource {
public:
  // Keeps a plain pointer and does not own the model, which has to outlive the profile.
  explicit TProfile(TMacroParamModel* M) : model(M) {}
  // The search reaches into groups: "dc:title" is found although it stands below "dc". A command
  // the model lacks gives null, which is how an editor ends up with nothing behind it.
  TMacroParam* FindBoundParam(const std::string& Name) const override {
    return model->Params->FindByCommand(Name, true);
  }
  TMacroParamModel* model;
};

TEST_F(HandlerTest, ASecondBoundModelShowsAndTakesEdits) {
  // Builds the same group for both packets with other values. Leaving out the subject gives the
  // second packet a gap where the first one has keywords.
  auto build = [](TMacroParamModel* m, const char* title, const char* city, bool withSubject) {
    TMacroParam* dc = m->Params->AddParam("Dublin Core", "dc", etDefault, dtString, "dc", ptGroup, Str("urn:dc"));
    TMacroParam* t = dc->SubParams->AddParam("Title", "dc:title", etDefault, dtString, "dc", ptAlternative, Variant::Null());
    t->AddLanguageQualifier();
    if (title) t->AddArrayElement(Str(title));
    if (withSubject) {
      TMacroParam* s = dc->SubParams->AddParam("Keywords", "dc:subject", etCommaText, dtString, "dc", ptBag, Variant::Null());
      s->AddArrayElement(Str("sea"));
    }
    TMacroParam* c = dc->SubParams->AddParam("City", "dc:city", etDefault, dtString, "dc", ptVariable, Str(city));
    // The order matters to the test: Oslo is entry 0 and Bergen entry 1 of the combo box.
    c->AddValidValue("Oslo", "dc:city", ptConstant, Str("Oslo"));
    c->AddValidValue("Bergen", "dc:city", ptConstant, Str("Bergen"));
    return dc;
  };
  TMacroParam* first = build(model.get(), "First", "Oslo", true);
  auto other = Make<TMacroParamModel>();
  build(other.get(), "Second", "Bergen", false);
  TMacroParam* otherTitle = other->Params->FindByCommand("dc:title", true);
  TMacroParam* otherCity = other->Params->FindByCommand("dc:city", true);

  handler->ShowAlternatives = false;
  // Adds the members of the group one by one, since a group gets no editor of its own.
  for (int i = 0; i < first->SubParams->Count(); ++i) handler->AddParamEditor(first->SubParams->GetItem(i));
  // With alternatives not shown, the button comes first and the edit for the first element second.
  auto* titleEdit = dynamic_cast<TztAdvEdit*>(FindEditors(target.get(), "dc:title").at(1));
  ASSERT_TRUE(titleEdit);
  EXPECT_EQ(titleEdit->text().toStdString(), "First");

  TProfile profile(other.get());
  // Binding comes first and the refresh after it: the controls stay the same objects and are then
  // filled from the parameters found through the profile.
  handler->BindToMetaSchema(&profile);
  handler->RefreshEditors();
  // Showing the other packet's values must not count as editing them.
  EXPECT_TRUE(edited.empty());
  EXPECT_EQ(titleEdit->text().toStdString(), "Second");
  EXPECT_EQ(DescribeEditors(target.get(), "dc:city"), "TComboBox text Bergen");
  // The "..." button edits the other packet's alternative itself.
  QWidget* button = FindEditors(target.get(), "dc:title").at(0);
  // The button is bound to the alternative as a whole, while the edit beside it works on the first
  // element.
  EXPECT_EQ(BoundParam(button), otherTitle);
  // Nothing of the other packet behind the keywords: cleared and disabled.
  QWidget* keywords = FindEditor(target.get(), "dc:subject");
  EXPECT_EQ(Describe(keywords), "TfraKeywordMemo ");
  EXPECT_FALSE(keywords->isEnabled());
  EXPECT_EQ(BoundParam(keywords), nullptr);

  titleEdit->setText("Changed");
  EXPECT_EQ(otherTitle->ArrayContent->GetItem(0)->ParamContent.AsString(), "Changed");
  // The mark is set on the element that was edited.
  EXPECT_EQ(otherTitle->ArrayContent->GetItem(0)->EditState, esReplace);
  // The first packet must keep its title, although its parameters are the ones the editors were
  // made from.
  EXPECT_EQ(model->Params->FindByCommand("dc:title", true)->ArrayContent->GetItem(0)->ParamContent.AsString(), "First");
  auto* combo = qobject_cast<QComboBox*>(FindEditor(target.get(), "dc:city"));
  combo->setCurrentIndex(0);
  emit combo->activated(0);
  EXPECT_EQ(otherCity->ParamContent.AsString(), "Oslo");
  EXPECT_EQ(model->Params->FindByCommand("dc:city", true)->ParamContent.AsString(), "Oslo");
  EXPECT_EQ(combo->currentText().toStdString(), "Oslo");

  // Back to the first packet: everything shows and edits it again.
  TProfile back(model.get());
  // A profile of the first model is enough to go back; no editor has to be made again.
  handler->BindToMetaSchema(&back);
  handler->RefreshEditors();
  // Being disabled for want of a parameter is not lasting: with the keywords found again, the
  // control is open and shows "sea".
  EXPECT_TRUE(keywords->isEnabled());
  EXPECT_EQ(Describe(keywords), "TfraKeywordMemo sea");
  // "First" and not "Changed": the edit made in between went to the second packet alone.
  EXPECT_EQ(titleEdit->text().toStdString(), "First");
}

}  // namespace
}  // namespace trovisk
