// The recent-files list on screen: entries after a menu's own items or in an
// action bar, their captions and visibility, and a click that opens the file.
#include <gtest/gtest.h>

#include <QAction>
#include <QMenu>
#include <QToolBar>

#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/ui/UiTestApp.h"
#include "objectmodel/ModelEngine.h"
#include "objectmodel/ui/PreLoadedMenu.h"

namespace trovisk {
namespace {

QStringList Texts(QWidget& w) {
  QStringList out;
  for (QAction* a : w.actions()) out << (a->isVisible() ? a->text() : "(" + a->text() + ")");
  return out;
}

TEST(QtPreLoadedMenu, EntriesInAMenuAndAnActionBar) {
  test::App();
  test::ScopedHome home;
  WriteStoreValue("", "Loaded0", Variant(std::string("/pictures/one.ztf")));
  WriteStoreValue("", "Loaded1", Variant(std::string("/pictures/two.ztf")));
  QMenu file;
  file.addAction("&Open")->setObjectName("Open");
  file.addSeparator();
  TOwned<TQtPreLoadedMenu> menu = Make<TQtPreLoadedMenu>();
  menu->SetENumMenu(&file);
  EXPECT_EQ(menu->GetMenuStyle(), msNormalMenu);
  menu->Loaded();
  ASSERT_EQ(file.actions().size(), 7);  // its own two, then the five entries
  EXPECT_EQ(file.actions()[0]->objectName(), "Open");
  EXPECT_EQ(Texts(file).mid(2), (QStringList{"&1 /pictures/one.ztf", "&2 /pictures/two.ztf", "(&3 )", "(&4 )",
                                             "(&5 )"}));
  EXPECT_EQ(file.findChild<QAction*>("PreLoaded1"), nullptr);  // the list owns its actions, not the menu
  ASSERT_EQ(menu->Actions().size(), 5u);
  EXPECT_EQ(menu->Actions()[1]->objectName(), "PreLoaded1");

  // A click opens the entry's file.
  std::string opened;
  menu->ClickHandler = [&](const std::string& f) { opened = f; };
  menu->Actions()[1]->trigger();
  EXPECT_EQ(opened, "/pictures/two.ztf");
  EXPECT_EQ(menu->LastFile, "/pictures/two.ztf");

  menu->AddFile("/pictures/three.ztf");
  EXPECT_EQ(Texts(file).mid(2, 3), (QStringList{"&1 /pictures/three.ztf", "&2 /pictures/one.ztf",
                                                "&3 /pictures/two.ztf"}));
  menu->SetAantalItems(3);
  EXPECT_EQ(file.actions().size(), 5);

  // In an action bar instead: the entries move there.
  QToolBar bar;
  menu->SetENumActionClient(&bar);
  EXPECT_EQ(menu->GetMenuStyle(), msActionMenu);
  EXPECT_EQ(file.actions().size(), 2);
  EXPECT_EQ(Texts(bar), (QStringList{"&1 /pictures/three.ztf", "&2 /pictures/one.ztf", "&3 /pictures/two.ztf"}));
  menu->SetAantalItems(4);
  EXPECT_EQ(Texts(bar).size(), 4);
}

// The engine opens what the list's entry names; the host may go first.
TEST(QtPreLoadedMenu, ClickOpensThroughTheEngine) {
  test::App();
  test::ScopedHome home;
  test::TempDir dir;
  const std::string file = (dir / "profile.ztf").string();
  TOwned<TXOMModel> saved = Make<TXOMModel>();
  saved->ResultText = "from the file";
  saved->SaveToFile(file, false);
  TOwned<TXOMModel> model = Make<TXOMModel>();
  TOwned<TModelEngine> engine = Make<TModelEngine>();
  engine->Model = model.get();
  TOwned<TQtPreLoadedMenu> menu = Make<TQtPreLoadedMenu>();
  engine->SetPreLoadedMenu(menu.get());
  {
    QMenu host;
    menu->SetENumMenu(&host);
    menu->Loaded();
    engine->LoadFromFile(file);
    model->ResultText.clear();
    engine->NewFile();
    host.actions()[0]->trigger();
    EXPECT_EQ(model->ResultText, "from the file");
    EXPECT_EQ(engine->FileName(), file);
  }
  menu->AddFile("/elsewhere.ztf");  // the menu is gone, the list lives on
  menu.reset();
  engine->LoadFromFile(file);  // and the engine without its list
  EXPECT_EQ(engine->GetPreLoadedMenu(), nullptr);
}

}  // namespace
}  // namespace trovisk
