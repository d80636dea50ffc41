// The base form: placement stored in the settings store and restored, on one
// or two monitors (a vanished monitor is a second process on a one-screen
// file), and typed keys that stay in edits instead of firing shortcuts.
#include <gtest/gtest.h>

#include <QAction>
#include <QLineEdit>
#include <QPushButton>
#include <QScreen>
#include <QTest>
#include <QVBoxLayout>

#include <fstream>
#include <sstream>

#include "UiTestApp.h"
#include "foundation/omPublic.h"
#include "foundation/ui/StdControls.h"
#include "foundation/ui/uTolvaneForm.h"
#include "platform/Registry.h"

namespace trovisk {
namespace {

using namespace test;

// The smallest form to place: its object name serves as the default key, and 300 x 200 is the size
// it has when nothing is stored.
class TPlainForm : public TTolvaneForm {
public:
  explicit TPlainForm(QWidget* Owner) : TTolvaneForm(Owner) {
    setObjectName("frmPlain");
    resize(300, 200);
  }
};

// The expected rectangles are worked out for two monitors, 800 x 600 at the origin and 2000 x 1500
// to its right at x = 800. The home member is built before SetUp and destroyed after TearDown, so
// the settings unit opens and closes within its lifetime.
class TolvaneFormTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
    DoneOmPublicUnit();
    InitOmPublicUnit();
  }
  void TearDown() override { DoneOmPublicUnit(); }

  static int Stored(const std::string& Section, const char* Name) {
    // -99999 stands for a missing value; no test expects it, so an entry that was not written
    // fails the comparison.
    return ReadStoreValue(Section, Name, Variant(int32_t{-99999})).AsInteger();
  }
  static void Store(const std::string& Key, std::initializer_list<std::pair<const char*, int>> Values) {
    // The key goes in as it stands, without the escaping that PlacementSection shows, so it must
    // hold no "\" or "%".
    for (auto& [name, value] : Values) WriteStoreValue("Forms\\" + Key, name, Variant(int32_t{value}));
  }
  // Opens, shows and closes a form of Key; its geometry while shown.
  static QRect Reopen(const std::string& Key, bool Store = true) {
    std::unique_ptr<TPlainForm> form(TTolvaneForm::CreateWithKey<TPlainForm>(nullptr, Store, Key));
    form->show();
    // Pending window events are handled before the geometry is read. The form is destroyed after
    // that, and with Store on it then writes its placement back.
    QApplication::processEvents();
    return form->geometry();
  }

  ScopedHome home;
};

TEST_F(TolvaneFormTest, StoresOneGeometryRelativeToItsMonitorAndRestoresIt) {
  {
    std::unique_ptr<TPlainForm> form(TTolvaneForm::CreateWithKey<TPlainForm>(nullptr, true, "Edit\\Title%7"));
    // "\" becomes %5C and "%" becomes %25, so "Title%7" turns into "Title%257". Escaping the
    // percent sign too keeps a key that already contains "%5C" apart from one with a backslash.
    EXPECT_EQ(form->PlacementSection(), "Forms\\Edit%5CTitle%257");
    form->show();
    form->setGeometry(800 + 150, 70, 420, 310);  // on the second monitor
    QApplication::processEvents();
  }
  const std::string section = "Forms\\Edit%5CTitle%257";
  // Written when the form was destroyed at the end of the block. Left is relative to monitor 1:
  // 950 - 800 = 150.
  EXPECT_EQ(Stored(section, "Monitor"), 1);
  EXPECT_EQ(Stored(section, "Left"), 150);
  EXPECT_EQ(Stored(section, "Top"), 70);
  EXPECT_EQ(Stored(section, "Width"), 420);
  EXPECT_EQ(Stored(section, "Height"), 310);
  EXPECT_EQ(Stored(section, "WindowState"), 0);
  EXPECT_EQ(Stored(section, "Position"), 0);
  // The key is one section: its "\" made no sub-key.
  std::ifstream file(RegistryFileName("Tolvane", "ZTF"));
  std::stringstream text;
  text << file.rdbuf();
  // The file holds the backslash after Forms doubled, hence four in the literal.
  EXPECT_NE(text.str().find("[\"Forms\\\\Edit%5CTitle%257\"]"), std::string::npos) << text.str();

  // Reopened at the same place, three times over: nothing creeps.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(Reopen("Edit\\Title%7"), QRect(950, 70, 420, 310));
}

TEST_F(TolvaneFormTest, KeyDefaultsToTheFormNameAndStoringCanBeOff) {
  { std::unique_ptr<TPlainForm> form(TTolvaneForm::Create<TPlainForm>(nullptr)); }
  // The form was never shown; destroying it was enough to store its size.
  EXPECT_EQ(Stored("Forms\\frmPlain", "Width"), 300);

  // Off: nothing read, nothing written.
  Store("Quiet", {{"Top", 100}, {"Left", 100}, {"Width", 500}, {"Height", 400}});
  {
    std::unique_ptr<TPlainForm> form(TTolvaneForm::CreateWithKey<TPlainForm>(nullptr, false, "Quiet"));
    EXPECT_EQ(form->size(), QSize(300, 200));
    // A size that differs from the stored 500, so a write on destruction would show below.
    form->resize(333, 222);
  }
  EXPECT_EQ(Stored("Forms\\Quiet", "Width"), 500);

  // Setting a key later reads its placement at once.
  std::unique_ptr<TPlainForm> form(TTolvaneForm::CreateWithKey<TPlainForm>(nullptr, true, "Other"));
  form->SetKey("Quiet");
  EXPECT_EQ(form->geometry(), QRect(100, 100, 500, 400));
}

TEST_F(TolvaneFormTest, FirstStartKeepsTheDesignedSize) {
  std::unique_ptr<TPlainForm> form(TTolvaneForm::CreateWithKey<TPlainForm>(nullptr, true, "Fresh"));
  EXPECT_EQ(form->size(), QSize(300, 200));
}

TEST_F(TolvaneFormTest, PullsBackFromTheBottomAndRightAndNeverAboveOrLeft) {
  struct Case {
    const char* name;
    // Top comes before left here, unlike in QRect, which takes x first.
    int monitor, top, left, width, height;
    QRect expect;
  };
  // A form is pulled back when its stored corner lies beyond the monitor's right or bottom edge,
  // not when it merely hangs over. "second": top 1600 > 1500 gives 1500 - 300 = 1200, left 2100 >
  // 2000 gives 2000 - 400 = 1600. "inside": 1400 < 1500 stays, though the form ends at 1700.
  // "large" would give 600 - 700 = -100 for the top and is held at 0.
  const Case cases[] = {
      // Top 5000 on the 600-pixel primary: the bottom edge ends at the monitor's bottom.
      {"bottom", 0, 5000, 10, 300, 200, QRect(10, 400, 300, 200)},
      {"right", 0, 20, 5000, 300, 200, QRect(500, 20, 300, 200)},
      // Larger than the monitor: the pull-back would go above and left of it.
      {"large", 0, 700, 900, 1000, 700, QRect(0, 0, 1000, 700)},
      {"negative", 0, -300, -50, 300, 200, QRect(0, 0, 300, 200)},
      // Relative to the second monitor (800, 0, 2000 x 1500).
      {"second", 1, 1600, 2100, 400, 300, QRect(800 + 1600, 1200, 400, 300)},
      // Within the edges the form keeps its place, even where the form hangs over.
      {"inside", 1, 1400, 1900, 400, 300, QRect(800 + 1900, 1400, 400, 300)},
      // A monitor that is not there: the primary.
      {"gone", 7, 30, 40, 300, 200, QRect(40, 30, 300, 200)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The case name is the key, so what a form writes on destruction stays out of the other cases.
    Store(c.name, {{"Monitor", c.monitor}, {"Top", c.top}, {"Left", c.left}, {"Width", c.width}, {"Height", c.height}});
    std::unique_ptr<TPlainForm> form(TTolvaneForm::CreateWithKey<TPlainForm>(nullptr, true, c.name));
    EXPECT_EQ(form->geometry(), c.expect);
  }
}

TEST_F(TolvaneFormTest, MaximisedFormKeepsItsNormalPlace) {
  {
    std::unique_ptr<TPlainForm> form(TTolvaneForm::CreateWithKey<TPlainForm>(nullptr, true, "Big"));
    form->setGeometry(100, 80, 320, 240);
    form->show();
    // The normal geometry has to settle before the form is maximised, because its width of 320 is
    // what must be stored, not the maximised one.
    QApplication::processEvents();
    form->showMaximized();
    QApplication::processEvents();
  }
  EXPECT_EQ(Stored("Forms\\Big", "WindowState"), 2);
  EXPECT_EQ(Stored("Forms\\Big", "Width"), 320);
  std::unique_ptr<TPlainForm> form(TTolvaneForm::CreateWithKey<TPlainForm>(nullptr, true, "Big"));
  EXPECT_TRUE(form->windowState() & Qt::WindowMaximized);
}

// ---- a second process with other monitors ----------------------------------------

struct ProbeResult {
  QRect geometry, frame;
  int screens = 0;
};

// Runs the form probe in a process of its own, with the screens of the given file, and returns one
// result per cycle. The probe works on the same store as the test, so placements pass both ways.
// Rect, if given, is the x, y, width and height for the form. A wrong count is reported but does
// not stop the test, so callers check the size before indexing.
std::vector<ProbeResult> RunProbe(const fs::path& Screens, const std::string& Key, int Cycles,
                                  std::vector<std::string> Rect = {}) {
  std::vector<std::string> argv{TROVISK_FORM_PROBE, Screens.string(), Key, std::to_string(Cycles)};
  argv.insert(argv.end(), Rect.begin(), Rect.end());
  CommandResult r = RunCommand(argv);
  EXPECT_EQ(r.exitCode, 0) << r.output;
  std::vector<ProbeResult> results;
  std::istringstream in(r.output);
  std::string word;
  while (in >> word) {
    // Anything else the probe prints is skipped word by word. The strings frame and screens below
    // swallow the labels between the numbers.
    if (word != "geometry") continue;
    ProbeResult p;
    int x, y, w, h, fx, fy, fw, fh;
    std::string frame, screens;
    in >> x >> y >> w >> h >> frame >> fx >> fy >> fw >> fh >> screens >> p.screens;
    p.geometry = QRect(x, y, w, h);
    p.frame = QRect(fx, fy, fw, fh);
    results.push_back(p);
  }
  EXPECT_EQ(static_cast<int>(results.size()), Cycles) << r.output;
  return results;
}

fs::path ScreensFile(const TempDir& Dir, const char* Name, bool Frames, bool Second) {
  fs::path file = Dir / Name;
  // The stream is a temporary, closed at the end of the statement, so the file is complete before
  // the probe reads it.
  std::ofstream(file) << "{\"synchronousWindowSystemEvents\": false, \"windowFrameMargins\": "
                      << (Frames ? "true" : "false") << ", \"screens\": ["
                      << R"({"name": "first", "x": 0, "y": 0, "width": 800, "height": 600, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})"
                      << (Second ? R"(, {"name": "second", "x": 800, "y": 0, "width": 2000, "height": 1500, "logicalDpi": 96, "logicalBaseDpi": 96, "dpr": 1})"
                                 : "")
                      << "]}";
  return file;
}

TEST_F(TolvaneFormTest, FormOfAVanishedMonitorReopensWhollyOnThePrimary) {
  TempDir dir;
  // Stored here, with two monitors, on the second one.
  {
    std::unique_ptr<TPlainForm> form(TTolvaneForm::CreateWithKey<TPlainForm>(nullptr, true, "Wander"));
    form->show();
    form->setGeometry(800 + 1300, 1000, 500, 400);
    QApplication::processEvents();
  }
  ASSERT_EQ(Stored("Forms\\Wander", "Monitor"), 1);
  std::vector<ProbeResult> seen = RunProbe(ScreensFile(dir, "one.json", false, false), "Wander", 1);
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].screens, 1);
  // Monitor 1 is gone, so the stored 1300, 1000 is taken on the primary and pulled back: 800 - 500
  // = 300 and 600 - 400 = 200.
  EXPECT_EQ(seen[0].geometry, QRect(300, 200, 500, 400));
  EXPECT_TRUE(QRect(0, 0, 800, 600).contains(seen[0].frame));
  // The probe closed it on the primary.
  EXPECT_EQ(Stored("Forms\\Wander", "Monitor"), 0);
}

TEST_F(TolvaneFormTest, WindowFramesDoNotMakeAReopenedFormCreep) {
  TempDir dir;
  const fs::path framed = ScreensFile(dir, "framed.json", true, true);
  // The first run is given the rectangle, the second has to find it in the store. If the frame's
  // corner were stored and then used as the form's, each cycle would shift the form by the frame's
  // margins.
  std::vector<ProbeResult> first = RunProbe(framed, "Framed", 3, {"900", "100", "400", "300"});
  std::vector<ProbeResult> again = RunProbe(framed, "Framed", 2);
  ASSERT_EQ(first.size(), 3u);
  ASSERT_EQ(again.size(), 2u);
  EXPECT_NE(first[0].frame, first[0].geometry);  // the frames are there
  for (const ProbeResult& p : first) EXPECT_EQ(p.geometry, QRect(900, 100, 400, 300));
  for (const ProbeResult& p : again) EXPECT_EQ(p.geometry, QRect(900, 100, 400, 300));
  EXPECT_EQ(Stored("Forms\\Framed", "Left"), 100);
  EXPECT_EQ(Stored("Forms\\Framed", "Monitor"), 1);

  // Stored at the very top: the frame's title bar stays on the monitor.
  Store("Top", {{"Monitor", 0}, {"Top", 0}, {"Left", 0}, {"Width", 300}, {"Height", 200}});
  std::vector<ProbeResult> top = RunProbe(framed, "Top", 1);
  ASSERT_EQ(top.size(), 1u);
  // With the geometry left at 0, 0 the frame would begin above and left of the monitor, so the
  // form has to be moved in by the margins.
  EXPECT_GE(top[0].frame.top(), 0);
  EXPECT_GE(top[0].frame.left(), 0);
}

// ---- keys ----------------------------------------------------------------------------------

class TKeysForm : public TTolvaneForm {
public:
  explicit TKeysForm(QWidget* Owner) : TTolvaneForm(Owner) {
    auto* layout = new QVBoxLayout(this);
    edit = new QLineEdit(this);
    edit->setObjectName("edit");
    spin = new TAdvSpinEdit(this);
    spin->setObjectName("spin");
    button = new QPushButton("Go", this);
    button->setObjectName("button");
    layout->addWidget(edit);
    layout->addWidget(spin);
    layout->addWidget(button);
    // Two typing keys, two editing keys and F1, which an edit has no use for. Each action appends
    // its key to fired, so the list shows which shortcuts went off and in what order.
    for (QKeySequence key : {QKeySequence(Qt::Key_Plus), QKeySequence(Qt::Key_Z), QKeySequence(Qt::Key_Right),
                             QKeySequence(Qt::Key_PageDown), QKeySequence(Qt::Key_F1)}) {
      auto* action = new QAction(this);
      action->setShortcut(key);
      QObject::connect(action, &QAction::triggered, this, [this, key] { fired.push_back(key.toString()); });
      addAction(action);
    }
  }
  QLineEdit* edit;
  TAdvSpinEdit* spin;
  QPushButton* button;
  QStringList fired;
};

TEST_F(TolvaneFormTest, TypedKeysStayInEditsWhileTabAndF1KeepTheirMeaning) {
  std::unique_ptr<TKeysForm> form(TTolvaneForm::CreateWithKey<TKeysForm>(nullptr, false, "Keys"));
  form->show();
  form->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(form.get(), test::kPollCeilingMs));

  form->edit->setFocus();
  QTest::keyClick(form->edit, Qt::Key_Plus, Qt::NoModifier);
  QTest::keyClick(form->edit, 'Z');
  // Typing left the cursor at 2, where Right could not move it; from 0 it moves to 1.
  form->edit->setCursorPosition(0);
  QTest::keyClick(form->edit, Qt::Key_Right);
  QTest::keyClick(form->edit, Qt::Key_PageDown);
  EXPECT_EQ(form->edit->text(), "+Z");
  EXPECT_EQ(form->edit->cursorPosition(), 1);
  EXPECT_TRUE(form->fired.isEmpty()) << form->fired.join(",").toStdString();

  form->spin->setValue(50);
  form->spin->setFocus();
  QTest::keyClick(form->spin, Qt::Key_PageDown);
  EXPECT_EQ(form->spin->value(), 40);
  EXPECT_TRUE(form->fired.isEmpty()) << form->fired.join(",").toStdString();

  QTest::keyClick(form->spin, Qt::Key_F1);
  EXPECT_EQ(form->fired.join(",").toStdString(), "F1");
  QTest::keyClick(form->spin, Qt::Key_Tab);
  EXPECT_EQ(QApplication::focusWidget(), form->button);

  // Outside an edit the shortcuts fire.
  QTest::keyClick(form->button, Qt::Key_Plus);
  QTest::keyClick(form->button, Qt::Key_PageDown);
  // The list is not cleared between the steps, so the F1 from the spin box still leads it.
  EXPECT_EQ(form->fired.join(",").toStdString(), "F1,+,PgDown");
}

}  // namespace
}  // namespace trovisk
