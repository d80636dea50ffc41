// Tool-panel sections built from actions: item captions without their
// shortcut-letter marks and hints with the shortcut appended (a hint never
// set stays empty), hidden actions left out, an action hidden after the build
// blanked and shown again as built, enabled states and hints that follow the
// actions, categories in name order after the designed sections, clicks that
// trigger an item's action once and never a designed section's, and the main
// window, whose actions carry no category, keeping only its designed sections.
#include <gtest/gtest.h>

#include <QAction>
#include <QTest>

#include <map>
#include <memory>

#include "UiApp.h"
#include "WindowFixture.h"
#include "foundation/ui/AdvToolPanel.h"
#include "ui/uTrovisk.h"
#include "ui/ztAdvToolPanelActionHandler.h"

namespace trovisk {
namespace {

using namespace test;

// A panel with two designed sections (the first holding an item of its
// own), a handler on it, and actions made on demand.
class ToolPanelHandlerTest : public ::testing::Test {
protected:
  void SetUp() override {
    UiApp();
    panel = std::make_unique<TAdvToolPanel>();
    panel->resize(300, 900);
    TAdvToolPanelSection* designed = panel->AddSection("Designed");
    designed->AddItem()->SetCaption("Designed item");
    panel->AddSection("Second designed");
    handler.SetToolPanel(panel.get());
    handler.ActionList = &actions;
    handler.SectionsExpanded = true;
  }

  QAction* Action(const QString& Caption, const QString& Category = "Files") {
    auto* a = new QAction(Caption, panel.get());
    if (!Category.isNull()) a->setProperty(kActionCategoryProperty, Category);
    QObject::connect(a, &QAction::triggered, [this, a] { ++triggered[a]; });
    actions.push_back(a);
    return a;
  }
  TAdvToolPanelSectionItem* Item(int Section, int Index) const {
    TAdvToolPanelSection* section = panel->Section(Section);
    return section ? section->Item(Index) : nullptr;
  }
  QStringList Captions() const {
    QStringList captions;
    for (int i = 0; i < panel->SectionCount(); ++i) captions << panel->Section(i)->Caption();
    return captions;
  }

  std::unique_ptr<TAdvToolPanel> panel;
  std::vector<QAction*> actions;
  std::map<QAction*, int> triggered;
  TAdvToolPanelActionHandler handler;
};

TEST_F(ToolPanelHandlerTest, ItemsTakeTheCaptionWithoutMarksAndTheHintWithTheShortcut) {
  struct Case {
    const char* Caption;
    const char* ToolTip;  // null: never set
    QKeySequence Shortcut;
    const char* ItemCaption;
    const char* ItemHint;
  };
  const Case cases[] = {
      {"&Load", nullptr, QKeySequence(Qt::CTRL | Qt::Key_O), "Load", " (Ctrl+O)"},
      {"&Open", "open a picture", QKeySequence(Qt::CTRL | Qt::Key_O), "Open", "open a picture (Ctrl+O)"},
      {"A&&B", "join a and b", QKeySequence(), "A&B", "join a and b"},
      {"&Undo", "undo (the last step)", QKeySequence(Qt::CTRL | Qt::Key_Z), "Undo", "undo (the last step)"},
      {"Save &As...", "save under a name", QKeySequence(Qt::Key_F12), "Save As...", "save under a name (F12)"},
      {"&&&Both", nullptr, QKeySequence(), "&Both", ""},
  };
  for (const Case& c : cases) {
    QAction* a = Action(c.Caption);
    if (c.ToolTip) a->setToolTip(c.ToolTip);
    a->setShortcut(c.Shortcut);
  }
  handler.BuildSections();
  ASSERT_EQ(panel->SectionCount(), 3);
  TAdvToolPanelSection* files = panel->Section(2);
  EXPECT_EQ(files->Caption(), "Files");
  ASSERT_EQ(files->ItemCount(), static_cast<int>(std::size(cases)));
  const TPanelItems* entries = handler.Categories()->GetItem(0)->PanelItems.get();
  for (int i = 0; i < files->ItemCount(); ++i) {
    const Case& c = cases[i];
    SCOPED_TRACE(c.Caption);
    EXPECT_EQ(entries->GetItem(i)->Name, c.ItemCaption);
    EXPECT_EQ(entries->GetItem(i)->Action, actions[static_cast<size_t>(i)]);
    EXPECT_EQ(TAdvToolPanelActionHandler::GetActionHint(actions[static_cast<size_t>(i)]), c.ItemHint);
    TAdvToolPanelSectionItem* item = files->Item(i);
    EXPECT_EQ(item->Caption(), c.ItemCaption);
    EXPECT_EQ(item->Hint(), c.ItemHint);
    // The panel's hints are on: the item's tool tip is its hint.
    EXPECT_EQ(item->toolTip(), c.ItemHint);
  }
}

TEST_F(ToolPanelHandlerTest, HiddenActionsAndEmptyCategories) {
  QAction* shown = Action("Shown");
  Action("Hidden")->setVisible(false);
  Action("Loose", QString());
  // With empty categories shown, the loose action comes under a section without caption.
  handler.BuildSections();
  EXPECT_EQ(Captions(), QStringList({"Designed", "Second designed", "", "Files"}));
  ASSERT_EQ(panel->Section(2)->ItemCount(), 1);
  EXPECT_EQ(panel->Section(2)->Item(0)->Caption(), "Loose");
  ASSERT_EQ(panel->Section(3)->ItemCount(), 1);
  EXPECT_EQ(panel->Section(3)->Item(0)->Caption(), "Shown");
  EXPECT_EQ(handler.Categories()->GetItem(1)->PanelItems->GetItem(0)->Action, shown);

  // Left out (a blank category too), and built once only: a second build adds nothing.
  Action("Blank", "  ");
  TAdvToolPanel other;
  TAdvToolPanelActionHandler without;
  without.SetToolPanel(&other);
  without.ActionList = &actions;
  without.ShowEmptyCategory = false;
  without.BuildSections();
  without.BuildSections();
  ASSERT_EQ(other.SectionCount(), 1);
  EXPECT_EQ(other.Section(0)->Caption(), "Files");
  EXPECT_EQ(other.Section(0)->ItemCount(), 1);
}

TEST_F(ToolPanelHandlerTest, ItemsFollowTheirActionsAfterTheBuild) {
  QAction* ab = Action("A&&B");
  QAction* load = Action("&Load");
  load->setShortcut(QKeySequence(Qt::CTRL | Qt::Key_O));
  handler.BuildSections();
  TAdvToolPanelSectionItem* abItem = Item(2, 0);
  TAdvToolPanelSectionItem* loadItem = Item(2, 1);
  ASSERT_TRUE(abItem && loadItem);
  EXPECT_TRUE(abItem->isEnabled());

  ab->setVisible(false);
  load->setEnabled(false);
  load->setToolTip("open a picture");
  handler.UpdateItems();
  EXPECT_EQ(abItem->Caption(), "");
  EXPECT_TRUE(abItem->isHidden());
  EXPECT_FALSE(loadItem->isEnabled());
  EXPECT_EQ(loadItem->Hint(), "open a picture (Ctrl+O)");

  // Shown again, the item reads as it was built, the marks taken out.
  ab->setVisible(true);
  load->setEnabled(true);
  handler.UpdateItems();
  EXPECT_EQ(abItem->Caption(), "A&B");
  EXPECT_FALSE(abItem->isHidden());
  EXPECT_TRUE(loadItem->isEnabled());
  EXPECT_EQ(panel->Section(2)->ItemCount(), 2);
}

TEST_F(ToolPanelHandlerTest, CategoriesInNameOrderAfterTheDesignedSections) {
  handler.NodeTyped = true;
  handler.SectionsExpanded = false;
  Action("Zoom in", "Zoom");
  Action("Copy", "edit");
  Action("Add", "Batch");
  Action("Paste", "EDIT");
  Action("Zoom out", "Zoom");
  // The update builds first when nothing is built yet.
  handler.UpdateItems();
  EXPECT_TRUE(handler.Built());
  EXPECT_EQ(handler.FirstSectionIndex(), 2);
  EXPECT_EQ(Captions(), QStringList({"Designed", "Second designed", "Batch", "edit", "Zoom"}));
  const TCatPanels* categories = handler.Categories();
  ASSERT_EQ(categories->Count(), 3);
  EXPECT_EQ(categories->GetItem(1)->PanelItems->Count(), 2);
  EXPECT_EQ(Item(3, 1)->Caption(), "Paste");
  EXPECT_EQ(Item(4, 0)->Caption(), "Zoom in");
  EXPECT_EQ(Item(4, 1)->Caption(), "Zoom out");
  // Built sections: node-styled, folded as asked, sizing themselves; the designed ones as they were.
  for (int i = 2; i < 5; ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(panel->Section(i)->Node());
    EXPECT_FALSE(panel->Section(i)->Expanded());
    EXPECT_TRUE(panel->Section(i)->AutoSize());
  }
  EXPECT_FALSE(panel->Section(0)->Node());
  EXPECT_FALSE(panel->Section(0)->AutoSize());
}

TEST_F(ToolPanelHandlerTest, ClicksReachTheItemsActionOnceAndNeverADesignedSection) {
  int earlierHandler = 0;
  TAdvToolPanel other;
  other.OnItemClick = [&](TAdvToolPanel*, int, int) { ++earlierHandler; };
  handler.SetToolPanel(&other);
  handler.SetToolPanel(panel.get());
  EXPECT_FALSE(other.OnItemClick);  // given up: its clicks no longer come here

  panel->OnItemClick = [&](TAdvToolPanel*, int, int) { ++earlierHandler; };
  handler.SetToolPanel(panel.get());
  QAction* load = Action("&Load");
  QAction* save = Action("&Save");
  handler.BuildSections();
  panel->show();
  ASSERT_TRUE(QTest::qWaitForWindowExposed(panel.get()));

  QTest::mouseClick(Item(0, 0), Qt::LeftButton);
  EXPECT_TRUE(triggered.empty());
  QTest::mouseClick(Item(2, 1), Qt::LeftButton);
  EXPECT_EQ(triggered[save], 1);
  EXPECT_EQ(triggered[load], 0);
  EXPECT_EQ(earlierHandler, 0);
  // Indices past the built items reach nothing either.
  handler.ItemClick(panel.get(), 1, 0);
  handler.ItemClick(panel.get(), 2, 2);
  handler.ItemClick(panel.get(), 3, 0);
  EXPECT_EQ(triggered[save], 1);
  EXPECT_EQ(triggered[load], 0);
  // A disabled action's item is disabled and its action not triggered.
  load->setEnabled(false);
  handler.UpdateItems();
  QTest::mouseClick(Item(2, 0), Qt::LeftButton);
  handler.ItemClick(panel.get(), 2, 0);
  EXPECT_EQ(triggered[load], 0);
  // An action gone leaves its item reaching nothing.
  delete save;
  actions.pop_back();
  handler.UpdateItems();
  handler.ItemClick(panel.get(), 2, 1);
  int total = 0;
  for (const auto& [action, count] : triggered) total += count;
  EXPECT_EQ(total, 1);
}

// ---- the main window ----

class WindowToolPanelTest : public ::testing::Test {
protected:
  std::unique_ptr<TfrmTrovisk> Create() { return std::unique_ptr<TfrmTrovisk>(TTolvaneForm::Create<TfrmTrovisk>(nullptr)); }
  static void Show(TfrmTrovisk& Window) {
    Window.ShowMainWindow();
    QApplication::processEvents();
  }
  static QStringList Captions(const TAdvToolPanel& Panel) {
    QStringList captions;
    for (int i = 0; i < Panel.SectionCount(); ++i) captions << Panel.Section(i)->Caption();
    return captions;
  }
  WindowUnits units;
};

TEST_F(WindowToolPanelTest, TheShownWindowKeepsOnlyItsDesignedSections) {
  auto w = Create();
  Show(*w);
  auto* tasks = w->findChild<TAdvToolPanel*>("tpTasks");
  ASSERT_NE(tasks, nullptr);
  EXPECT_EQ(Captions(*tasks), QStringList({"Untitled", "Loading", "Resizing", "Framing", "Saving"}));
  EXPECT_TRUE(tasks->Section(0)->isHidden());
  EXPECT_TRUE(w->findChild<QWidget*>("secLoading")->isVisible());
  ASSERT_NE(w->ToolPanelHandler, nullptr);
  EXPECT_TRUE(w->ToolPanelHandler->Built());
  EXPECT_EQ(w->ToolPanelHandler->FirstSectionIndex(), 5);
  EXPECT_EQ(w->ToolPanelHandler->Categories()->Count(), 0);
  // The designed controls stay on their sections.
  EXPECT_TRUE(tasks->isAncestorOf(w->pbLoad));
  EXPECT_TRUE(w->findChild<QWidget*>("secSaving")->isAncestorOf(w->Button3));
}

TEST_F(WindowToolPanelTest, ACategorisedActionGetsASectionThatFollowsIt) {
  auto w = Create();
  w->actUndo->setProperty(kActionCategoryProperty, "Edit");
  w->actResize->setProperty(kActionCategoryProperty, "Edit");  // hidden: no item
  Show(*w);
  EXPECT_EQ(Captions(*w->tpTasks), QStringList({"Untitled", "Loading", "Resizing", "Framing", "Saving", "Edit"}));
  TAdvToolPanelSection* edit = w->tpTasks->Section(5);
  ASSERT_EQ(edit->ItemCount(), 1);
  TAdvToolPanelSectionItem* undo = edit->Item(0);
  EXPECT_EQ(undo->Caption(), "Undo");
  EXPECT_EQ(undo->Hint(), " (Ctrl+Z)");
  // The action's change reaches the item at once.
  w->actUndo->setEnabled(false);
  EXPECT_FALSE(undo->isEnabled());
  w->actUndo->setToolTip("undo the last step");
  EXPECT_EQ(undo->Hint(), "undo the last step (Ctrl+Z)");
  w->actUndo->setEnabled(true);
  w->alTroviskUpdate();
  EXPECT_TRUE(undo->isEnabled());
  EXPECT_FALSE(w->actResize->isVisible());
}

}  // namespace
}  // namespace trovisk
