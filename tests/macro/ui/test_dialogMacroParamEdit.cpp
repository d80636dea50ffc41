// The value editor dialog and the "..." button of language alternatives.
#include <QPushButton>
#include <QScrollArea>
#include <QTest>

#include "EditorTestSupport.h"
#include "foundation/omPublic.h"
#include "macro/ui/ufMacroParamEdit.h"

namespace trovisk {
namespace {

using namespace test;

// Goes through std::string so that the Variant is made from text and not from a pointer.
Variant T(const char* s) { return Variant(std::string(s)); }

class ValueEditorTest : public EditorTest {
protected:
  // The model belongs to the fixture, so the raw parameter pointers that the tests take from it
  // stay usable until the fixture is destroyed.
  TOwned<TMacroParamModel> model = Make<TMacroParamModel>();
};

TEST_F(ValueEditorTest, EditsACopyAndRemembersItsPlacePerKind) {
  MakeCatalog(program.path(), "de", {{"Value Editor...", "Werteditor..."}, {"Cancel", "Abbrechen"}});
  SetLanguage("de");
  TMacroParam* dc = model->Params->AddParam("Dublin Core", "dc", etDefault, dtString, "dc", ptGroup, T("urn:dc"));
  dc->SubParams->AddParam("Rights", "dc:rights", etEdit, dtString, "dc", ptVariable, T("mine"));
  dc->SubParams->AddParam("Rating", "dc:rating", etDefault, dtInteger, "dc", ptVariable, Variant(int32_t{3}));
  // The key is caption, command and a number run together: "Dublin Core" + "dc" + "1" for this
  // group. The alternative further down gives "Titledc:title7", so the number differs between the
  // two kinds.
  const std::string key = ParamDialogKey(dc);
  EXPECT_EQ(key, "Dublin Coredc1");
  {
    // The inner scope destroys the dialog before the store is read, since its place must have been
    // written by then.
    std::unique_ptr<TdlgMacroParamEdit> dialog(TTolvaneForm::CreateWithKey<TdlgMacroParamEdit>(nullptr, true, key));
    EXPECT_EQ(dialog->Key(), key);
    EXPECT_EQ(dialog->BaseCaption, "Werteditor...");
    // Nothing has been stored under this key yet, so this is the size the dialog starts with.
    EXPECT_EQ(dialog->size(), QSize(511, 240));
    EXPECT_EQ(dialog->CancelBtn->text().toStdString(), "Abbrechen");
    EXPECT_TRUE(dialog->OKBtn->isDefault());
    EXPECT_EQ(dialog->findChild<QPushButton*>("OKBtn"), dialog->OKBtn);
    EXPECT_TRUE(dialog->findChild<QWidget*>("Panel1"));
    EXPECT_TRUE(dialog->findChild<QScrollArea*>("sbTarget"));
    // The dialog's own parameter sits in no collection. It is a separate object that takes the
    // caller's values through AssignObject.
    EXPECT_EQ(dialog->Param->Collection(), nullptr);
    dialog->Param->AssignObject(dc);
    dialog->show();
    dialog->activateWindow();
    // Focus is given only in an active window, so the focus check below has to wait for this.
    ASSERT_TRUE(QTest::qWaitForWindowActive(dialog.get(), test::kPollCeilingMs));
    EXPECT_EQ(dialog->windowTitle().toStdString(), "Werteditor... - Dublin Core");
    QScrollArea* box = dialog->fraMacroParamEdit1->sbTarget;
    EXPECT_EQ(DescribeEditors(box, "dc:rights"), "TztAdvEdit mine");
    EXPECT_EQ(DescribeEditors(box, "dc:rating"), "TAdvSpinEdit 3");
    // The first editor has the focus.
    EXPECT_EQ(QApplication::focusWidget(), FindEditor(box, "dc:rights"));
    // The copy is edited, not the caller's parameter.
    qobject_cast<QLineEdit*>(FindEditor(box, "dc:rights"))->setText("ours");
    // Both sides are compared: the typed text reaches the dialog's copy at once, while the
    // caller's parameter still holds "mine".
    EXPECT_EQ(dialog->Param->SubParams->GetItem(0)->ParamContent.AsString(), "ours");
    EXPECT_EQ(dc->SubParams->GetItem(0)->ParamContent.AsString(), "mine");
    // Differs from the starting size of 511 by 240, so the values read back later can't be the
    // defaults.
    dialog->setGeometry(120, 130, 600, 300);
  }
  // The default of 0 is returned when nothing was stored, which would fail against 600.
  EXPECT_EQ(ReadStoreValue("Forms\\" + key, "Width", Variant(0)).AsInteger(), 600);
  std::unique_ptr<TdlgMacroParamEdit> again(TTolvaneForm::CreateWithKey<TdlgMacroParamEdit>(nullptr, true, key));
  EXPECT_EQ(again->geometry(), QRect(120, 130, 600, 300));
}

class AlternativesTest : public ValueEditorTest {
protected:
  void SetUp() override {
    ValueEditorTest::SetUp();
    title = model->Params->AddParam("Title", "dc:title", etDefault, dtString, "dc", ptAlternative, Variant::Null());
    // The qualifier is added to the title before its elements. Each element then has a first
    // qualifier without the loop adding one, and the loop writes the language code into it.
    title->AddLanguageQualifier();
    for (auto [language, text] : {std::pair{"x-default", "First"}, {"de-de", "Zweiter"}, {"fr-fr", "Troisi\xc3\xa8me"}}) {
      TMacroParam* e = title->AddArrayElement(T(text));
      e->Qualifiers->GetItem(0)->ParamContent = T(language);
    }
    target = std::make_unique<QWidget>();
    target->resize(600, 300);
    handler = std::make_unique<TMacroParamEditorHandler>();
    handler->SetTargetComponent(target.get());
    // Must be set before AddParamEditor. With false the title becomes a "..." button followed by
    // an edit for its first element; with true it becomes a list.
    handler->ShowAlternatives = false;
    handler->OnEdited = [this](TMacroParam* p) { edited.push_back(p); };
    handler->AddParamEditor(title);
    std::vector<QWidget*> controls = FindEditors(target.get(), "dc:title");
    ASSERT_EQ(controls.size(), 2u);
    button = qobject_cast<QAbstractButton*>(controls[0]);
    edit = qobject_cast<QLineEdit*>(controls[1]);
    ASSERT_TRUE(button && edit);
    target->show();
  }
  void TearDown() override {
    // The handler holds a pointer to the target widget, so it goes first, and both go before the
    // base class tears down.
    handler.reset();
    target.reset();
    ValueEditorTest::TearDown();
  }
  // Joins the element texts in their present order, so one string comparison checks both content
  // and order.
  std::string Texts() const {
    std::string s;
    for (int i = 0; i < title->ArrayContent->Count(); ++i) {
      if (i) s += ",";
      s += title->ArrayContent->GetItem(i)->ParamContent.AsString();
    }
    return s;
  }

  TMacroParam* title;
  std::unique_ptr<QWidget> target;
  std::unique_ptr<TMacroParamEditorHandler> handler;
  QAbstractButton* button;
  QLineEdit* edit;
  std::vector<TMacroParam*> edited;
};

TEST_F(AlternativesTest, TheButtonEditsTheOtherLanguagesAndTheEditFollowsTheNewFirstOne) {
  EXPECT_EQ(button->text().toStdString(), "...");
  EXPECT_EQ(button->size(), QSize(22, 22));
  EXPECT_EQ(button->focusPolicy(), Qt::NoFocus);
  EXPECT_EQ(BoundParam(button), title);
  EXPECT_EQ(edit->text().toStdString(), "First");
  // Remembers which element the edit is bound to before the dialog replaces the elements.
  TMacroParam* oldFirst = title->ArrayContent->GetItem(0);
  EXPECT_EQ(BoundParam(edit), oldFirst);

  std::string rows, caption, key;
  // The click below does not return until the modal dialog is closed, so what happens inside the
  // dialog is set up beforehand. The captured strings are checked after the click.
  WhenModal<TdlgMacroParamEdit>([&](TdlgMacroParamEdit* d) {
    caption = d->windowTitle().toStdString();
    key = d->Key();
    auto* list = FindChildOf<TfraMacroParamArrayEditor>(d);
    // Closes the dialog when the list is not found. Otherwise the modal loop would go on and the
    // click would never return.
    if (!list) return d->reject();
    for (int i = 0; i < list->lvParam->topLevelItemCount(); ++i) rows += list->lvParam->topLevelItem(i)->text(0).toStdString() + ";";
    // The French title before the German one.
    list->lvParam->topLevelItem(1)->setSelected(true);
    // Row 1 is selected and dropped on row 0, which turns "Zweiter, Troisième" into "Troisième,
    // Zweiter".
    list->lvParamDragDrop(list->lvParam->topLevelItem(0));
    d->OKBtn->click();
  });
  button->click();
  EXPECT_EQ(caption, "Value Editor... - Title");
  EXPECT_EQ(key, "Titledc:title7");
  // The element the edit shows is left out of the list.
  EXPECT_EQ(rows, "Zweiter;Troisi\xc3\xa8me;");
  // "First" was not in the list and keeps its place at the front; the two listed elements follow
  // in their new order.
  EXPECT_EQ(Texts(), "First,Troisi\xc3\xa8me,Zweiter");
  EXPECT_EQ(title->EditState, esReplace);
  // The title's own content was created null; the value recorded before the edit is the text of
  // its first element.
  EXPECT_EQ(title->ValueBeforeEdit.AsString(), "First");
  // Accepting the dialog reports one edit, for the title itself and not for each element that
  // moved.
  ASSERT_EQ(edited.size(), 1u);
  EXPECT_EQ(edited[0], title);

  // The copy replaced the elements: the edit now edits the new first one.
  EXPECT_EQ(BoundParam(edit), title->ArrayContent->GetItem(0));
  EXPECT_EQ(edit->text().toStdString(), "First");
  // Typing after the dialog proves that the edit writes to the element now in the title, not to
  // the one it showed before.
  edit->setText("Erst");
  EXPECT_EQ(title->ArrayContent->GetItem(0)->ParamContent.AsString(), "Erst");
  (void)oldFirst;
}

TEST_F(AlternativesTest, CancelLeavesEverythingAsItWas) {
  TMacroParam* first = title->ArrayContent->GetItem(0);
  // Makes the same move as the test above, so that Cancel has a real change to throw away.
  WhenModal<TdlgMacroParamEdit>([](TdlgMacroParamEdit* d) {
    if (auto* list = FindChildOf<TfraMacroParamArrayEditor>(d)) {
      list->lvParam->topLevelItem(1)->setSelected(true);
      list->lvParamDragDrop(list->lvParam->topLevelItem(0));
    }
    d->CancelBtn->click();
  });
  button->click();
  EXPECT_EQ(Texts(), "First,Zweiter,Troisi\xc3\xa8me");
  // The same pointer and not just the same text: after Cancel the elements have not been replaced.
  EXPECT_EQ(title->ArrayContent->GetItem(0), first);
  EXPECT_EQ(BoundParam(edit), first);
  EXPECT_EQ(title->EditState, esNone);
  EXPECT_TRUE(edited.empty());
}

TEST_F(AlternativesTest, ShownInAListWhenAlternativesAreShown) {
  // SetUp has already made the button and the edit for this title; they are removed before it is
  // added again as a list.
  handler->ClearEditors();
  handler->ShowAlternatives = true;
  handler->ExcludeParam = title->ArrayContent->GetItem(1);
  handler->AddParamEditor(title);
  auto* list = dynamic_cast<TfraMacroParamArrayEditor*>(FindEditor(target.get(), "dc:title"));
  ASSERT_TRUE(list);
  // Of the three elements "Zweiter" is excluded, which leaves "First" in row 0 and "Troisième" in
  // row 1.
  EXPECT_EQ(list->lvParam->topLevelItemCount(), 2);
  EXPECT_EQ(list->lvParam->topLevelItem(1)->text(0).toStdString(), "Troisi\xc3\xa8me");
  EXPECT_EQ(list->height(), 120);
}

}  // namespace
}  // namespace trovisk
