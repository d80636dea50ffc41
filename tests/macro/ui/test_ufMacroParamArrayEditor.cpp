// The array editor: rows in the array's order, an excluded element by
// identity, reordering by dragging, deleting after a question, adding and
// editing through the value editor.
#include <QAction>
#include <QHeaderView>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>

#include "EditorTestSupport.h"
#include "platform/Dialogs.h"

namespace trovisk {
namespace {

using namespace test;

Variant TextValue(const char* s) { return Variant(std::string(s)); }

// Each test starts with a bag holding a, b, c and d and an editor bound to it. Order() reads the
// model and Rows() reads the list, so comparing both with the same string shows that the two
// agree.
class ArrayEditorTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    bag = model->Params->AddParam("Keywords", "dc:subject", etDefault, dtString, "dc", ptBag, Variant::Null());
    // One letter per element lets Order() and Rows() join the values into a short word, here
    // "abcd".
    for (const char* k : {"a", "b", "c", "d"}) bag->AddArrayElement(TextValue(k));
    editor = std::make_unique<TfraMacroParamArrayEditor>();
    editor->resize(467, 181);
    editor->Param = bag;
    // The name is taken at the moment of the call, so an element still without a value is logged
    // as "before " and, once filled, as "changed e".
    editor->OnBeforeChange = [this](TfraMacroParamArrayEditor*, TMacroParam* p) { calls.push_back("before " + Name(p)); };
    editor->OnChanged = [this](TfraMacroParamArrayEditor*, TMacroParam* p) { calls.push_back("changed " + Name(p)); };
  }
  void TearDown() override {
    // The editor goes first because its Param points at an element of model, which is still alive
    // here.
    editor.reset();
    EditorTest::TearDown();
  }
  static std::string Name(const TMacroParam* p) {
    std::string t;
    p->GetValueText(t);
    // The container itself is logged as "array", which tells its notices apart from those of
    // single elements.
    return p->IsArray() ? "array" : t;
  }
  std::string Order() const {
    std::string s;
    for (int i = 0; i < bag->ArrayContent->Count(); ++i) s += bag->ArrayContent->GetItem(i)->ParamContent.AsString();
    return s;
  }
  std::string Rows() const {
    std::string s;
    // An excluded element has no row, so this string can be shorter than Order(): "dbc" against
    // "adbc".
    for (int i = 0; i < editor->lvParam->topLevelItemCount(); ++i)
      s += editor->lvParam->topLevelItem(i)->text(0).toStdString();
    return s;
  }
  // Presses on row From, drags past the drag distance and lets go on row To.
  void Drag(int From, int To) {
    // Item views take mouse input through their viewport, and visualItemRect answers in its
    // coordinates. The rows need a laid-out, visible list, so tests call Show() before dragging.
    QWidget* viewport = editor->lvParam->viewport();
    const QPoint from = editor->lvParam->visualItemRect(editor->lvParam->topLevelItem(From)).center();
    const QPoint to = editor->lvParam->visualItemRect(editor->lvParam->topLevelItem(To)).center();
    QTest::mousePress(viewport, Qt::LeftButton, Qt::NoModifier, from);
    // The first move goes just past Qt's drag threshold while still near the pressed row; the
    // second one reaches the target.
    QTest::mouseMove(viewport, from + QPoint(0, QApplication::startDragDistance() + 2));
    QTest::mouseMove(viewport, to);
    QTest::mouseRelease(viewport, Qt::LeftButton, Qt::NoModifier, to);
  }
  void Show() {
    editor->show();
    editor->activateWindow();
    // A failed ASSERT leaves only this helper, not the calling test, and it needs a function
    // returning void.
    ASSERT_TRUE(QTest::qWaitForWindowActive(editor.get(), test::kPollCeilingMs));
  }

  // Declared ahead of editor, so it is also destroyed after it.
  TOwned<TMacroParamModel> model = Make<TMacroParamModel>();
  TMacroParam* bag;
  std::unique_ptr<TfraMacroParamArrayEditor> editor;
  std::vector<std::string> calls;
};

TEST_F(ArrayEditorTest, ListsTheElementsWithTheirQualifiersLeavingOutTheExcludedOne) {
  TMacroParam* title = model->Params->AddParam("Title", "dc:title", etDefault, dtString, "dc", ptAlternative, Variant::Null());
  // The qualifier is added before the elements, which are then given their language through
  // Qualifiers->GetItem(0).
  title->AddLanguageQualifier();
  TMacroParam* x = title->AddArrayElement(TextValue("Title"));
  TMacroParam* de = title->AddArrayElement(TextValue("Titel"));
  de->Qualifiers->GetItem(0)->ParamContent = TextValue("de-de");
  TMacroParam* fr = title->AddArrayElement(TextValue("Titre"));
  fr->Qualifiers->GetItem(0)->ParamContent = TextValue("fr-fr");
  // Short identities collide: the exclusion goes by the element itself.
  for (TMacroParam* e : {x, de, fr}) e->SetGUID("17");
  editor->Param = title;
  editor->ExcludeParam = x;
  // Param and ExcludeParam have to be set before the refresh that builds the rows. The argument
  // names the element that becomes current, here the second of the two remaining rows.
  editor->RefreshList(fr);
  ASSERT_EQ(editor->lvParam->columnCount(), 2);
  EXPECT_EQ(editor->lvParam->headerItem()->text(0).toStdString(), "Value");
  EXPECT_EQ(editor->lvParam->headerItem()->text(1).toStdString(), "Language");
  EXPECT_EQ(editor->lvParam->columnWidth(0), 200);
  EXPECT_EQ(editor->lvParam->columnWidth(1), 100);
  ASSERT_EQ(editor->lvParam->topLevelItemCount(), 2);
  EXPECT_EQ(editor->lvParam->topLevelItem(0)->text(0).toStdString(), "Titel");
  EXPECT_EQ(editor->lvParam->topLevelItem(0)->text(1).toStdString(), "German");
  EXPECT_EQ(editor->lvParam->topLevelItem(1)->text(1).toStdString(), "Frensh");
  EXPECT_EQ(editor->GetCurrentElement(), fr);
  EXPECT_TRUE(editor->lvParam->topLevelItem(1)->isSelected());
  EXPECT_EQ(BoundParam(editor.get()), title);
}

TEST_F(ArrayEditorTest, DraggingARowOntoAnotherMovesItsElementThere) {
  editor->RefreshList(nullptr);
  Show();
  Drag(2, 0);
  // Row 2 is c; put at index 0 it pushes a and b down, so "abcd" becomes "cabd".
  EXPECT_EQ(Order(), "cabd");
  EXPECT_EQ(Rows(), "cabd");
  EXPECT_EQ(editor->GetCurrentElement()->ParamContent.AsString(), "c");
  EXPECT_EQ(editor->lvParam->selectedItems().size(), 1);
  Drag(0, 2);
  // Going down, c lands at index 2 of the finished order: taking it out leaves "abd", and
  // inserting it at 2 gives "abcd" again.
  EXPECT_EQ(Order(), "abcd");
  // A move notifies for the array alone, one pair per drag, and not for the element moved.
  EXPECT_EQ(calls, (std::vector<std::string>{"before array", "changed array", "before array", "changed array"}));

  // With the first element excluded, the third row onto the first lands at index 1.
  editor->ExcludeParam = bag->ArrayContent->GetItem(0);
  editor->RefreshList(nullptr);
  EXPECT_EQ(Rows(), "bcd");
  // The rows are b, c, d, so row 2 is array index 3 and row 0 is array index 1. Moving d from 3 to
  // 1 turns "abcd" into "adbc", with the hidden a still in front.
  Drag(2, 0);
  EXPECT_EQ(Order(), "adbc");
  EXPECT_EQ(Rows(), "dbc");
  EXPECT_EQ(editor->lvParam->currentItem(), editor->lvParam->topLevelItem(0));
  EXPECT_FALSE(editor->Dragging());
}

TEST_F(ArrayEditorTest, ASequenceKeepsItsOrder) {
  bag->ParamType = ptSequence;
  editor->RefreshList(nullptr);
  Show();
  // The same drag gives "cabd" for a bag. Here it is refused before OnBeforeChange, so the log
  // stays empty as well.
  Drag(2, 0);
  EXPECT_EQ(Order(), "abcd");
  EXPECT_TRUE(calls.empty());
}

TEST_F(ArrayEditorTest, DeletingAsksWithTheNumberOfSelectedRows) {
  TScriptedDialogs dialogs;
  ScopedDialogs scope(dialogs);
  editor->RefreshList(nullptr);
  // The selection has a gap at row 1, so the deletion must go by selected rows and not by a range.
  for (int i : {0, 2, 3}) editor->lvParam->topLevelItem(i)->setSelected(true);
  dialogs.Answers = {mrNo};
  editor->actDeleteExecute();
  ASSERT_EQ(dialogs.Calls.size(), 1u);
  EXPECT_EQ(dialogs.Calls[0].Text, "Are you sure you want to permanently remove the selected 3 items from the list?");
  EXPECT_EQ(dialogs.Calls[0].DlgType, mtConfirmation);
  EXPECT_TRUE(dialogs.Calls[0].Buttons == (TMsgDlgButtons{mbYes, mbNo}));
  EXPECT_EQ(Order(), "abcd");
  EXPECT_TRUE(calls.empty());

  dialogs.Answers = {mrYes};
  // The rows are still selected after the answer No, so the second call needs no new selection.
  editor->actDeleteExecute();
  EXPECT_EQ(Order(), "b");
  EXPECT_EQ(Rows(), "b");
  // The elements go from last to first, d, c, a, so the indexes of those still to be removed do
  // not shift. One pair for the array encloses the pairs of the elements.
  EXPECT_EQ(calls, (std::vector<std::string>{"before array", "before d", "changed d", "before c", "changed c", "before a",
                                             "changed a", "changed array"}));
}

TEST_F(ArrayEditorTest, KeysActOnlyWhileTheListHasTheFocus) {
  TScriptedDialogs dialogs;
  ScopedDialogs scope(dialogs);
  QWidget window;
  auto* outside = new QLineEdit(&window);
  // The window now owns the editor as a Qt child, while the unique_ptr owns it too. The parent is
  // taken away again at the end, or the window's destructor would delete the editor first.
  editor->setParent(&window);
  editor->move(0, 40);
  editor->RefreshList(bag->ArrayContent->GetItem(1));
  window.resize(500, 300);
  window.show();
  window.activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(&window, test::kPollCeilingMs));
  outside->setFocus();
  // The key goes to a field in the same active window, so the focus alone decides that no question
  // is asked.
  QTest::keyClick(outside, Qt::Key_Delete);
  EXPECT_TRUE(dialogs.Calls.empty());
  editor->lvParam->setFocus();
  // Answering No keeps the four rows for the select-all check that follows.
  dialogs.Answers = {mrNo};
  QTest::keyClick(editor->lvParam, Qt::Key_Delete);
  EXPECT_EQ(dialogs.Calls.size(), 1u);
  QTest::keyClick(editor->lvParam, Qt::Key_A, Qt::ControlModifier);
  EXPECT_EQ(editor->lvParam->selectedItems().size(), 4);
  editor->setParent(nullptr);
}

TEST_F(ArrayEditorTest, AddingOpensTheValueEditorAndCancelTakesTheElementBack) {
  editor->RefreshList(nullptr);
  Show();
  // The handler must be registered before the trigger, which does not return until the modal
  // dialog is closed.
  WhenModal<TdlgMacroParamEdit>([](TdlgMacroParamEdit* d) { d->CancelBtn->click(); });
  editor->actAdd->trigger();
  EXPECT_EQ(Order(), "abcd");
  EXPECT_EQ(Rows(), "abcd");
  // Cancelling logs nothing, so the notices for an added element are sent only after OK.
  EXPECT_TRUE(calls.empty());

  std::string caption;
  QRect placed;
  WhenModal<TdlgMacroParamEdit>([&](TdlgMacroParamEdit* d) {
    caption = d->windowTitle().toStdString();
    placed = d->frameGeometry();
    auto* edit = dynamic_cast<TztAdvEdit*>(FindEditor(d->fraMacroParamEdit1->sbTarget, "dc:subject"));
    // If the field is not found, the dialog is still closed by the click below and the
    // expectations on the value fail, instead of the test hanging or crashing.
    if (edit) edit->setText("e");
    d->OKBtn->click();
  });
  editor->actAdd->trigger();
  EXPECT_EQ(caption, "Value Editor... - Keywords");
  EXPECT_TRUE(QGuiApplication::primaryScreen()->geometry().contains(placed.topLeft()));
  EXPECT_EQ(Order(), "abcde");
  EXPECT_EQ(Rows(), "abcde");
  EXPECT_EQ(editor->GetCurrentElement()->ParamContent.AsString(), "e");
  // The new element has no value when its "before" notice is sent, hence the empty name.
  EXPECT_EQ(calls, (std::vector<std::string>{"before array", "before ", "changed e", "changed array"}));

  // Editing the current row: the copy is taken over on OK only.
  calls.clear();
  // Makes b the current row, the one actEdit works on.
  editor->RefreshList(bag->ArrayContent->GetItem(1));
  WhenModal<TdlgMacroParamEdit>([](TdlgMacroParamEdit* d) {
    auto* edit = dynamic_cast<TztAdvEdit*>(FindEditor(d->fraMacroParamEdit1->sbTarget, "dc:subject"));
    if (edit) edit->setText("B");
    d->CancelBtn->click();
  });
  editor->actEdit->trigger();
  EXPECT_EQ(Order(), "abcde");
  WhenModal<TdlgMacroParamEdit>([](TdlgMacroParamEdit* d) {
    auto* edit = dynamic_cast<TztAdvEdit*>(FindEditor(d->fraMacroParamEdit1->sbTarget, "dc:subject"));
    if (edit) edit->setText("B");
    d->OKBtn->click();
  });
  editor->actEdit->trigger();
  EXPECT_EQ(Order(), "aBcde");
  EXPECT_EQ(Rows(), "aBcde");
}

TEST_F(ArrayEditorTest, TheValueEditorStaysOnItsMonitor) {
  std::unique_ptr<TdlgMacroParamEdit> dialog(TTolvaneForm::Create<TdlgMacroParamEdit>(nullptr));
  QWidget window;
  editor->setParent(&window);
  editor->move(0, 0);
  // Near the bottom right of the second monitor (800, 0, 2000 x 1500): pulled back onto it.
  window.setGeometry(2300, 1300, 500, 200);
  window.show();
  // Lets the window's new place take effect before PlaceDialog works from it.
  QApplication::processEvents();
  editor->PlaceDialog(dialog.get());
  // Ten pixels off the frame's corner would be (2310, 1310). The right edge would then lie at 2821
  // and the bottom at 1550, past 2800 and 1500, so the dialog is moved back to (2289, 1260).
  EXPECT_EQ(dialog->geometry(), QRect(2800 - 511, 1500 - 240, 511, 240));
  // Elsewhere: ten pixels below and right of the frame's place.
  window.setGeometry(50, 60, 500, 200);
  editor->move(100, 100);
  QApplication::processEvents();
  editor->PlaceDialog(dialog.get());
  EXPECT_EQ(dialog->geometry().topLeft(), QPoint(50 + 200 + 10, 60 + 200 + 10));
  // Detached before window is destroyed, since the unique_ptr still owns the editor.
  editor->setParent(nullptr);
}

}  // namespace
}  // namespace trovisk
