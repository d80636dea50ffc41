/*
 * Checks how TranslateForm rewrites the texts of a widget tree. The fixture writes small catalogs,
 * a test picks the language, builds a Form with its English texts and hands the dialog to
 * TranslateForm, then reads the texts back from the widgets. Catalogs and language must be in
 * place before that call. The widgets are changed in place, so every call gets a fresh Form.
 */
#include <gtest/gtest.h>

#include <QAction>
#include <QApplication>
#include <QComboBox>
#include <QDialog>
#include <QLabel>
#include <QLineEdit>
#include <QListWidget>
#include <QPushButton>
#include <QTabWidget>
#include <QTreeWidget>
#include <QVBoxLayout>

#include "UiTestApp.h"
#include "foundation/TranslationScope.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/ui/TranslateForm.h"
#include "platform/AppPaths.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// A small form with a text in every place a form keeps texts.
struct Form {
  // Parent of the widgets below, directly or further up, so the raw pointers live as long as this
  // member and nothing deletes them by hand.
  QDialog dialog;
  QLabel* label;
  QPushButton* button;
  QLineEdit* edit;
  QComboBox* combo;
  QListWidget* list;
  QTabWidget* tabs;
  QTreeWidget* tree;
  QAction* action;
  QWidget* keyed;

  Form() {
    dialog.setWindowTitle("Settings");
    auto* layout = new QVBoxLayout(&dialog);
    label = new QLabel("Open", &dialog);
    label->setObjectName("Open");
    button = new QPushButton("Cancel", &dialog);
    button->setToolTip("Close the window");
    edit = new QLineEdit(&dialog);
    edit->setPlaceholderText("File name");
    combo = new QComboBox(&dialog);
    combo->addItems({"Smart", "Lanczos3"});
    list = new QListWidget(&dialog);
    list->addItem("Smart");
    tabs = new QTabWidget(&dialog);
    tabs->addTab(new QWidget, "General");
    tree = new QTreeWidget(&dialog);
    tree->setHeaderLabels({"Name"});
    // Two levels of items, so a walk that stops at the top-level rows leaves the child's "Open"
    // untranslated.
    auto* item = new QTreeWidgetItem(tree, QStringList{"Smart"});
    new QTreeWidgetItem(item, QStringList{"Open"});
    action = new QAction("Open", &dialog);
    action->setShortcut(QKeySequence("Ctrl+O"));
    dialog.addAction(action);
    keyed = new QWidget(&dialog);
    keyed->setProperty("HelpKeyword", "Open");
    for (QWidget* w : std::initializer_list<QWidget*>{label, button, edit, combo, list, tabs, tree, keyed})
      layout->addWidget(w);
  }
};

class TranslateFormTest : public TranslationTest {
protected:
  void SetUp() override {
    App();
    TranslationTest::SetUp();
    // The UTF-8 strings are split after the escape because a hex escape takes all the hex digits
    // that follow: "\x96ffnen" would swallow the two f's. "Ctrl+O" gets an entry for another key,
    // so a translated shortcut would show in the test.
    const std::vector<std::pair<std::string, std::string>> german = {
        {"Settings", "Einstellungen"}, {"Open", "\xc3\x96" "ffnen"}, {"Cancel", "Abbrechen"},
        {"Close the window", "Fenster schlie\xc3\x9f" "en"}, {"File name", "Dateiname"},
        {"Smart", "Klug"}, {"General", "Allgemein"}, {"Name", "Bezeichnung"}, {"Ctrl+O", "Strg+P"}};
    MakeCatalog(program.path(), "de", german);
    MakeCatalog(program.path(), "EN", {{"Open", "OPEN"}});
    // "Open" has a different translation in this domain than in the default one, so the result
    // tells which catalog was asked.
    MakeCatalog(program.path(), "de", {{"Open", "Aufmachen"}}, "frames");
  }
};

}  // namespace

TEST_F(TranslateFormTest, TranslatesEveryTextOfTheTree) {
  WriteStoreValue("", "Language", Variant("de"));
  InitLanguage();
  Form f;
  TranslateForm(&f.dialog);
  EXPECT_EQ(f.dialog.windowTitle(), "Einstellungen");
  EXPECT_EQ(f.label->text(), "\xc3\x96" "ffnen");
  EXPECT_EQ(f.button->text(), "Abbrechen");
  EXPECT_EQ(f.button->toolTip().toStdString(), "Fenster schlie\xc3\x9f" "en");
  EXPECT_EQ(f.edit->placeholderText(), "Dateiname");
  EXPECT_EQ(f.combo->itemText(0), "Klug");
  EXPECT_EQ(f.combo->itemText(1), "Lanczos3");
  EXPECT_EQ(f.list->item(0)->text(), "Klug");
  EXPECT_EQ(f.tabs->tabText(0), "Allgemein");
  EXPECT_EQ(f.tree->headerItem()->text(0), "Bezeichnung");
  EXPECT_EQ(f.tree->topLevelItem(0)->text(0), "Klug");
  EXPECT_EQ(f.tree->topLevelItem(0)->child(0)->text(0), "\xc3\x96" "ffnen");
  EXPECT_EQ(f.action->text(), "\xc3\x96" "ffnen");
  // Never translated: shortcuts, names, help keywords.
  EXPECT_EQ(f.action->shortcut(), QKeySequence("Ctrl+O"));
  EXPECT_EQ(f.label->objectName(), "Open");
  EXPECT_EQ(f.keyed->property("HelpKeyword").toString(), "Open");
}

TEST_F(TranslateFormTest, OtherDomainAndIgnoredProperties) {
  SetLanguage("de");
  // Named by the base class: the button is a QPushButton, so the rule has to reach derived classes
  // for the last check to hold.
  IgnoreTranslationProperty("QAbstractButton", "toolTip");
  Form f;
  TranslateForm(&f.dialog, "frames");
  EXPECT_EQ(f.label->text(), "Aufmachen");
  EXPECT_EQ(f.button->text(), "Cancel");  // not in that domain
  Form g;
  TranslateForm(&g.dialog);
  EXPECT_EQ(g.button->text(), "Abbrechen");
  EXPECT_EQ(g.button->toolTip(), "Close the window");
}

TEST_F(TranslateFormTest, EnglishInAnyCaseLeavesFormsAlone) {
  for (const char* code : {"en", "EN"}) {
    // The "EN" catalog does hold "OPEN" for "Open", so an unchanged label shows that the form was
    // left alone, not that a text was missing. "EN" comes last and is still the language for the
    // single text below.
    SetLanguage(code);
    Form f;
    TranslateForm(&f.dialog);
    EXPECT_EQ(f.label->text(), "Open") << code;
    EXPECT_EQ(f.dialog.windowTitle(), "Settings") << code;
  }
  // The library is still asked for single texts.
  EXPECT_EQ(TranslateText("Open"), "OPEN");
}
