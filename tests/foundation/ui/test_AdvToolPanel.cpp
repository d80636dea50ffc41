// The tool panel: captions shown as they stand, a node-styled section folded
// and unfolded by a click on its header (another never), a section not drawn
// keeping its place, self-sizing against a given height, hints as tool tips
// only while the panel shows hints, and item clicks reaching the panel's
// handler with the section's and the item's index.
#include <gtest/gtest.h>

#include <QTest>

#include "UiTestApp.h"
#include "foundation/ui/AdvToolPanel.h"

namespace trovisk {
namespace {

using namespace test;

class AdvToolPanelTest : public ::testing::Test {
protected:
  AdvToolPanelTest() { panel.resize(250, 700); }
  void Show() {
    panel.show();
    ASSERT_TRUE(QTest::qWaitForWindowExposed(&panel));
  }
  struct Started {
    Started() { App(); }
  } started;
  TAdvToolPanel panel;
};

TEST_F(AdvToolPanelTest, CaptionsShowAsTheyStand) {
  struct Case {
    const char* Text;
    const char* Shown;
  };
  const Case cases[] = {{"&Load", "Load"}, {"A&&B", "A&B"}, {"&&&x", "&x"}, {"end&", "end"}, {"a~~~~b", "a~~~~b"}};
  for (const Case& c : cases) EXPECT_EQ(ShownCaption(c.Text), c.Shown) << c.Text;
  TAdvToolPanelSection* section = panel.AddSection("Load & Save");
  TAdvToolPanelSectionItem* item = section->AddItem();
  item->SetCaption("A&B");
  EXPECT_EQ(section->Caption(), "Load & Save");
  EXPECT_EQ(item->Caption(), "A&B");
  // What the buttons show: the ampersand itself, no shortcut letter.
  EXPECT_EQ(section->Header()->text(), "Load && Save");
  EXPECT_EQ(item->text(), "A&&B");
}

TEST_F(AdvToolPanelTest, NodesFoldSectionsNotDrawnKeepTheirPlaceAndSizes) {
  TAdvToolPanelSection* hidden = panel.AddSection("Untitled");
  hidden->SetDraw(false);
  TAdvToolPanelSection* plain = panel.AddSection("Plain");
  plain->AddItem()->SetCaption("Always");
  plain->SetHeight(120);
  TAdvToolPanelSection* node = panel.AddSection("Node");
  node->SetNode(true);
  node->SetExpanded(false);
  node->SetAutoSize(true);
  TAdvToolPanelSectionItem* folded = node->AddItem();
  folded->SetCaption("Folded");
  Show();
  EXPECT_EQ(panel.SectionCount(), 3);
  EXPECT_EQ(node->Index(), 2);
  EXPECT_FALSE(hidden->isVisible());
  EXPECT_EQ(plain->height(), 120);
  EXPECT_FALSE(folded->isVisible());

  QTest::mouseClick(node->Header(), Qt::LeftButton);
  EXPECT_TRUE(node->Expanded());
  QApplication::processEvents();
  EXPECT_TRUE(folded->isVisible());
  EXPECT_GT(folded->height(), 0);
  EXPECT_GE(node->height(), node->Header()->height() + folded->height());
  QTest::mouseClick(node->Header(), Qt::LeftButton);
  EXPECT_FALSE(folded->isVisible());

  QTest::mouseClick(plain->Header(), Qt::LeftButton);
  EXPECT_TRUE(plain->Item(0)->isVisible());
  // Self-sizing: the height given no longer holds.
  plain->SetAutoSize(true);
  QApplication::processEvents();
  EXPECT_LT(plain->height(), 120);
}

TEST_F(AdvToolPanelTest, HintsAndClicks) {
  panel.AddSection("First");
  TAdvToolPanelSection* second = panel.AddSection("Second");
  TAdvToolPanelSectionItem* a = second->AddItem();
  TAdvToolPanelSectionItem* b = second->AddItem();
  a->SetCaption("A");
  b->SetCaption("B");
  b->SetHint("the second (Ctrl+B)");
  EXPECT_EQ(b->toolTip(), "");
  panel.SetShowHint(true);
  EXPECT_EQ(b->toolTip(), "the second (Ctrl+B)");
  TAdvToolPanelSectionItem* c = second->AddItem();
  c->SetHint("third");
  EXPECT_EQ(c->toolTip(), "third");
  EXPECT_FALSE(c->isVisible());  // no caption

  std::vector<std::pair<int, int>> clicks;
  panel.OnItemClick = [&](TAdvToolPanel* Sender, int Section, int Item) {
    EXPECT_EQ(Sender, &panel);
    clicks.emplace_back(Section, Item);
  };
  Show();
  QTest::mouseClick(b, Qt::LeftButton);
  b->setEnabled(false);
  QTest::mouseClick(b, Qt::LeftButton);
  QTest::mouseClick(a, Qt::LeftButton);
  EXPECT_EQ(clicks, (std::vector<std::pair<int, int>>{{1, 1}, {1, 0}}));
}

}  // namespace
}  // namespace trovisk
