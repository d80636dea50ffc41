// The main window on a fresh settings folder: the designed first-start
// values, the section written on closing as it lands in the settings file,
// a second window that restores it, stored values the lists cannot take
// falling back, the frame designs built in and read from files, links that
// only ever open https addresses, and an exception from an event handler
// shown in a box while the program goes on.
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QComboBox>
#include <QDesktopServices>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QSplitter>
#include <QTest>
#include <QUrl>

#include <map>

#include "UiApp.h"
#include "foundation/omPublic.h"
#include "foundation/omPublicFiles.h"
#include "foundation/uPublic.h"
#include "foundation/ui/StdControls.h"
#include "platform/AppPaths.h"
#include "platform/Dialogs.h"
#include "platform/Registry.h"
#include "model/uCaptions.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedFrameDesign.h"
#include "ui/EnImgScr.h"
#include "ui/EnXqvHandScroller.h"
#include "ui/ProgramUnits.h"
#include "ui/uTrovisk.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

using namespace test;

// The values of the section "Trovisk" in the settings file, in file order, as texts ("dword:1", "sz:...").
std::vector<std::pair<std::string, std::string>> StoredSection() {
  // The settings file is parsed afresh on each call, so a test sees what the last close wrote. A
  // parse error is recorded with the non-fatal EXPECT, since gtest's ASSERT macros cannot be used
  // in a function that returns a value.
  std::vector<TRegSection> sections;
  std::string error;
  EXPECT_TRUE(ParseRegistryText(ReadFileBytes(RegistryFileName("Dravel", "QEB")), sections, error)) << error;
  std::vector<std::pair<std::string, std::string>> values;
  for (const TRegSection& s : sections) {
    if (s.Path != "Trovisk") continue;
    // Pairs are appended in the order of s.Values, so a test can compare order as well as content.
    // Integers are printed as signed 32-bit numbers: a stored 0xFFFFFFFF would read "dword:-1". A
    // value of another type goes by its Text.
    for (const auto& [name, value] : s.Values)
      values.emplace_back(name, value.Type == TRegDataType::rdInteger ? "dword:" + std::to_string(int32_t(value.Integer))
                                                                       : "sz:" + value.Text);
  }
  return values;
}

// Gives each test its own home and program folder, because gtest builds a new fixture object per
// test. A test may write stored values or design files first, then calls Open, closes the window
// and reads StoredSection. A second Open in the same test acts as the next program start on the
// same settings.
class MainWindowTest : public ::testing::Test {
protected:
  // The order matters: Qt needs its application object before a widget is made, and both folders
  // are in place before the units start. StartWindowUnits comes last, and TearDown undoes the two
  // starts in reverse.
  void SetUp() override {
    UiApp();
    fs::create_directories(home.path() / "Documents");
    SetProgramFolder(program.path().string());
    DoneOmPublicUnit();
    StartProgramUnits();
    StartWindowUnits();
  }
  // Runs after the test body has returned, so a window held in a local there is already destroyed
  // when the units stop.
  void TearDown() override {
    StopWindowUnits();
    StopProgramUnits();
    SetProgramFolder("");
  }

  // Makes and shows a main window that the caller owns. Events are processed twice, so work queued
  // during the first pass also gets its turn before a test looks at the controls.
  std::unique_ptr<TfrmTrovisk> Open() {
    std::unique_ptr<TfrmTrovisk> w(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
    w->ShowMainWindow();
    QApplication::processEvents();
    QApplication::processEvents();
    return w;
  }
  // Looks up a child at any depth by its object name and type. The type may be a base class:
  // pnlStatusBar is found as a QWidget in one test and as a QLabel in another. A miss is recorded
  // as a failure and null is returned.
  template <class T>
  static T* Find(QWidget* w, const char* name) {
    T* found = w->findChild<T*>(name);
    EXPECT_NE(found, nullptr) << name;
    return found;
  }

  // Both folders are members, not locals of SetUp, so they still exist while TearDown stops the
  // units; gtest destroys the fixture after that.
  ScopedHome home;
  TempDir program;
};

// A stored "Caption" text holds the window's two default captions.
void ExpectDefaultCaptions(const std::string& Text) {
  // Loading the text into a fresh model checks what it means, not its exact spelling. A failed
  // ASSERT leaves this helper, not the test that called it.
  TOwned<TImageCaptionModel> model = Make<TImageCaptionModel>();
  ASSERT_NO_THROW(model->LoadFromText(Text)) << Text;
  // Checked before the loop, which takes items 0 and 1 without looking at the count again.
  ASSERT_EQ(model->Captions->Count(), 2);
  for (int i = 0; i < 2; ++i) {
    const TImageCaption* c = model->Captions->GetItem(i);
    EXPECT_EQ(c->CaptionText->Count(), 0);
    EXPECT_EQ(c->CaptionsFont->Name, "Arial");
    EXPECT_EQ(c->CaptionsFont->GetSize(), 7);
    EXPECT_TRUE(c->CaptionsFont->Style == TFontStyles{fsBold});
    EXPECT_EQ(c->CaptionsFont->Color, 0xFEFDFA);
    EXPECT_EQ(c->RelativityWidth, 640);
    EXPECT_EQ(c->RelativityHeight, 480);
    EXPECT_EQ(c->CaptionsBorder, bsNone);
    EXPECT_EQ(c->CaptionSpacing, 0);
    EXPECT_EQ(c->CaptionsColor, clNone);
    EXPECT_EQ(c->CaptionOffsetX, 10);
    EXPECT_EQ(c->CaptionOffsetY, 20);
    EXPECT_TRUE(c->RelativeSizes);
    EXPECT_TRUE(c->Enabled);
    // The position is the one property in which the two captions differ: item 0 sits lower left,
    // item 1 lower right.
    EXPECT_EQ(c->CaptionsPosition, i == 0 ? olLowerLeft : olLowerRight);
  }
}

TEST_F(MainWindowTest, FirstStartShowsTheDesignedValues) {
  auto w = Open();
  EXPECT_EQ(w->windowTitle().toStdString(), "Trovisk " + VersionText);
  EXPECT_EQ(VersionText, TROVISK_VERSION);
  EXPECT_TRUE(Find<QCheckBox>(w.get(), "cbDoResize")->isChecked());
  EXPECT_TRUE(Find<QWidget>(w.get(), "pnlResize")->isVisible());
  EXPECT_EQ(Find<TAdvSpinEdit>(w.get(), "seSize")->value(), 800);
  EXPECT_EQ(w->ResizeMethodIndex(), 1);
  EXPECT_TRUE(Find<QCheckBox>(w.get(), "cbSharpen")->isChecked());
  EXPECT_EQ(Find<TAdvSpinEdit>(w.get(), "seSharpenLevel")->value(), 30);
  EXPECT_TRUE(Find<TAdvSpinEdit>(w.get(), "seSharpenLevel")->isEnabled());
  EXPECT_EQ(Find<TAdvSpinEdit>(w.get(), "seSaveSize")->value(), 200);
  EXPECT_TRUE(Find<QCheckBox>(w.get(), "cbKeepMeta")->isChecked());
  EXPECT_EQ(Find<QLineEdit>(w.get(), "dfPrefix")->text(), "sized_");
  EXPECT_TRUE(Find<QCheckBox>(w.get(), "cbFTPAfter")->isChecked());
  EXPECT_EQ(Find<QLineEdit>(w.get(), "dfSign")->text(), QString::fromUtf8("\xC2\xA9 %yyyy Trovisk"));
  EXPECT_EQ(Find<QLineEdit>(w.get(), "dfSign2")->text(), "");
  EXPECT_EQ(Find<QLineEdit>(w.get(), "dfOutputFolder")->text().toStdString(),
            (home.path() / "Documents" / "Trovisk").string());
  // These sizes are what an untouched window writes on closing as PanelWidth, RightWidth and
  // BatchHeight; a change to the design must be made in the closing test too.
  EXPECT_EQ(Find<QWidget>(w.get(), "pnlLeft")->width(), 313);
  EXPECT_EQ(Find<QWidget>(w.get(), "pnlRight")->width(), 317);
  EXPECT_EQ(Find<QWidget>(w.get(), "pnlBatch")->height(), 220);
  EXPECT_EQ(Find<QWidget>(w.get(), "pnlStatusBar")->height(), 46);
  EXPECT_TRUE(w->isMaximized());
  // After the first show the viewer scrolls by hand and the zoom labels are filled.
  EXPECT_NE(dynamic_cast<THandScrollMouseHandler*>(w->ImageScrollBox1->MouseHandler()), nullptr);
  EXPECT_EQ(Find<QLabel>(w.get(), "lblZoom")->text(), "  100.00%");
  EXPECT_EQ(w->ImageScrollBox1->ZoomMode(), zmFitToPage);
  EXPECT_TRUE(w->ImageScrollBox1->Centered());
  for (const char* name : {"actLoad", "actUndo", "actZoomin", "actZoomout", "actZoom100", "actZoomBest",
                           "actFullPage", "actNext", "actPrev", "actUploadToFTP"})
    EXPECT_NE(w->findChild<QAction*>(name), nullptr) << name;
  EXPECT_FALSE(w->actNext->isEnabled());
  EXPECT_FALSE(w->actResize->isVisible());
  EXPECT_EQ(w->actZoomin->shortcuts().size(), 2);
  EXPECT_EQ(w->actLoad->shortcut(), QKeySequence("Ctrl+O"));
}

TEST_F(MainWindowTest, LetterShortcutsFireOutsideEditsOnly) {
  auto w = Open();
  // Qt matches a window's shortcuts while that window is active, so it has to be activated before
  // keys are sent.
  w->activateWindow();
  int zoomed = 0;
  QObject::connect(w->actZoom100, &QAction::triggered, [&] { ++zoomed; });
  auto* prefix = Find<QLineEdit>(w.get(), "dfPrefix");
  prefix->setFocus();
  // The text starts as "sized_" with the cursor at its end, so the typed keys are appended. The Z
  // among them is also the key of actZoom100, and the edit has to take it before the shortcut
  // does.
  QTest::keyClicks(prefix, "Za-");
  EXPECT_EQ(prefix->text(), "sized_Za-");
  EXPECT_EQ(zoomed, 0);
  w->ImageScrollBox1->setFocus();
  // The same key with the focus on the viewer now reaches the action, which shows that the zero
  // above came from the focus and not from a missing shortcut.
  QTest::keyClick(w->ImageScrollBox1, Qt::Key_Z);
  EXPECT_EQ(zoomed, 1);
}

TEST_F(MainWindowTest, ClosingWritesEveryValueOfTheSectionInOrder) {
  {
    auto w = Open();
    // One value is moved off its default, so the section must hold the control's state and not
    // just the designed values. SharpenLevel is still written as 30 although sharpening is off.
    Find<QCheckBox>(w.get(), "cbSharpen")->setChecked(false);
    w->close();
  }
  // Vectors compare element by element, so a new setting written between two others fails here
  // until it is added at the same place. The colour 0xE8E8E8 is stored as the decimal 15263976.
  const std::vector<std::pair<std::string, std::string>> want = {
      {"DoResize", "dword:1"},
      {"Width", "dword:800"},
      {"SaveSize", "dword:200"},
      {"KeepMeta", "dword:1"},
      {"Sharpen", "dword:0"},
      {"SharpenLevel", "dword:30"},
      {"ResizeMethod", "dword:1"},
      {"PanelWidth", "dword:313"},
      {"RightWidth", "dword:317"},
      {"BatchHeight", "dword:220"},
      {"Sign", "sz:\xC2\xA9 %yyyy Trovisk"},
      {"Sign2", "sz:"},
      {"FrameModel", "dword:1"},
      {"OutputFolder", "sz:" + (home.path() / "Documents" / "Trovisk").string()},
      {"Prefix", "sz:sized_"},
      {"FTPAfter", "dword:1"},
      {"ShadowBackColor", "dword:" + std::to_string(0xE8E8E8)},
  };
  std::vector<std::pair<std::string, std::string>> stored = StoredSection();
  // There are 17 entries above and the caption text makes 18. The size is asserted first because
  // end() - 1 and back() need a section that is not empty.
  ASSERT_EQ(stored.size(), want.size() + 1);
  EXPECT_EQ(std::vector(stored.begin(), stored.end() - 1), want);
  // Last, the two default captions as the text of a caption model.
  EXPECT_EQ(stored.back().first, "Caption");
  // The three characters "sz:" are added by StoredSection and are cut off again before the text is
  // loaded.
  ASSERT_EQ(stored.back().second.substr(0, 3), "sz:");
  ExpectDefaultCaptions(stored.back().second.substr(3));
}

TEST_F(MainWindowTest, ASecondWindowRestoresControlsPanelsAndPlacement) {
  // Declared outside the block so that it outlives the first window.
  QRect placed;
  {
    auto w = Open();
    Find<QCheckBox>(w.get(), "cbDoResize")->setChecked(false);
    Find<TAdvSpinEdit>(w.get(), "seSize")->setValue(1024);
    Find<TAdvSpinEdit>(w.get(), "seSaveSize")->setValue(350);
    Find<QCheckBox>(w.get(), "cbKeepMeta")->setChecked(false);
    w->SetResizeMethodIndex(2);
    Find<QLineEdit>(w.get(), "dfSign")->setText("Anna");
    Find<QLineEdit>(w.get(), "dfSign2")->setText("2026");
    Find<QLineEdit>(w.get(), "dfOutputFolder")->setText("/srv/out");
    Find<TAdvSpinEdit>(w.get(), "seSharpenLevel")->setValue(55);
    Find<QLineEdit>(w.get(), "dfPrefix")->setText("web_");
    Find<QCheckBox>(w.get(), "cbFTPAfter")->setChecked(false);
    auto* outer = Find<QSplitter>(w.get(), "Splitter1");
    // Each splitter is given its full length in two parts, and the part under test has a fixed
    // size: 400 on the left, 290 on the right, 180 for the batch panel. The inner widths are read
    // after the outer splitter has moved, as that can change them.
    outer->setSizes({400, outer->width() - 400});
    auto* inner = Find<QSplitter>(w.get(), "Splitter3");
    inner->setSizes({inner->width() - 290, 290});
    auto* vertical = Find<QSplitter>(w.get(), "Splitter2");
    vertical->setSizes({vertical->height() - 180, 180});
    // The window starts maximized, so it leaves that state before it gets a geometry of its own.
    // The panels keep their sizes through this shrinking, as the checks on the second window
    // expect 400, 290 and 180.
    w->showNormal();
    w->setGeometry(100, 80, 1200, 800);
    QApplication::processEvents();
    // The geometry is read back after the events have run, so the second window is compared with
    // what the first one really got, not with the rectangle asked for.
    placed = w->geometry();
    w->close();
    QApplication::processEvents();
  }
  auto w = Open();
  EXPECT_FALSE(Find<QCheckBox>(w.get(), "cbDoResize")->isChecked());
  // Follows from the restored check box: the resize panel is hidden while cbDoResize is off.
  EXPECT_FALSE(Find<QWidget>(w.get(), "pnlResize")->isVisible());
  EXPECT_EQ(Find<TAdvSpinEdit>(w.get(), "seSize")->value(), 1024);
  EXPECT_EQ(Find<TAdvSpinEdit>(w.get(), "seSaveSize")->value(), 350);
  EXPECT_FALSE(Find<QCheckBox>(w.get(), "cbKeepMeta")->isChecked());
  EXPECT_EQ(w->ResizeMethodIndex(), 2);
  EXPECT_EQ(Find<QLineEdit>(w.get(), "dfSign")->text(), "Anna");
  EXPECT_EQ(Find<QLineEdit>(w.get(), "dfSign2")->text(), "2026");
  EXPECT_EQ(Find<QLineEdit>(w.get(), "dfOutputFolder")->text(), "/srv/out");
  EXPECT_EQ(Find<TAdvSpinEdit>(w.get(), "seSharpenLevel")->value(), 55);
  EXPECT_EQ(Find<QLineEdit>(w.get(), "dfPrefix")->text(), "web_");
  EXPECT_FALSE(Find<QCheckBox>(w.get(), "cbFTPAfter")->isChecked());
  EXPECT_EQ(Find<QWidget>(w.get(), "pnlLeft")->width(), 400);
  EXPECT_EQ(Find<QWidget>(w.get(), "pnlRight")->width(), 290);
  EXPECT_EQ(Find<QWidget>(w.get(), "pnlBatch")->height(), 180);
  EXPECT_FALSE(w->isMaximized());
  EXPECT_EQ(w->geometry(), placed);
}

TEST_F(MainWindowTest, StoredValuesTheListCannotTakeFallBack) {
  // With no design files the list has five entries, indexes 0 to 4, so 9 is out of range and the
  // selection falls back to 1. Both values are written before Open because the window reads them
  // as it starts.
  WriteStoreValue("Trovisk", "FrameModel", Variant(int32_t{9}));
  WriteStoreValue("Trovisk", "Width", Variant(std::string("wide")));  // hand-edited, no number
  {
    auto w = Open();
    EXPECT_TRUE(w->isVisible());
    EXPECT_EQ(Find<TAdvSpinEdit>(w.get(), "seSize")->value(), 800);
    auto* list = Find<QComboBox>(w.get(), "cmbFrameModel");
    EXPECT_EQ(list->count(), 5);
    EXPECT_EQ(list->currentIndex(), 1);
    w->close();
  }
  std::map<std::string, std::string> stored;
  // Goes into a map for lookup by name. A value that is not stored comes back as an empty text and
  // fails the comparison.
  for (auto& [name, value] : StoredSection()) stored[name] = value;
  // Closing replaces the unusable values with the ones the window fell back to, so the next start
  // finds a number again.
  EXPECT_EQ(stored["FrameModel"], "dword:1");
  EXPECT_EQ(stored["Width"], "dword:800");
}

// A frame-design file holding designs of these names.
void WriteDesignFile(const fs::path& File, const std::vector<std::string>& Names) {
  TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
  for (const std::string& name : Names) {
    TFrameDesign* design = model->FrameDesigns->Add();
    design->FrameName = name;
    design->AddFramer()->FrameSize = 2;
  }
  model->SaveToFile(File.string(), true);
}

TEST_F(MainWindowTest, BuiltInDesignsThenTheFilesInNameOrder) {
  TScriptedDialogs dialogs;
  SetDialogs(&dialogs);
  // The file b is written before a, so the expected order of the names cannot come from the order
  // of creation. The damaged c adds no design, and d.txt holds a readable design but has another
  // extension and is passed over.
  WriteDesignFile(program.path() / "b.qebfrm", {"B one", "B two"});
  WriteDesignFile(program.path() / "a.qebfrm", {"A one", "A two"});
  WriteFileBytes(program.path() / "c.qebfrm", std::string("x\x9c not a design file"));
  WriteDesignFile(program.path() / "d.txt", {"never"});
  {
    auto w = Open();
    auto* list = Find<QComboBox>(w.get(), "cmbFrameModel");
    std::vector<std::string> names;
    for (int i = 0; i < list->count(); ++i) names.push_back(list->itemText(i).toStdString());
    // Five built-in designs and two from each readable file make nine. Within a file the designs
    // keep the order in which they were added.
    const std::vector<std::string> want{"No Frame", "Frame Model 1", "Frame Model 2", "Frame Model 3",
                                        "Frame Model 4", "A one", "A two", "B one", "B two"};
    EXPECT_EQ(names, want);
    EXPECT_EQ(list->currentIndex(), 1);
    ASSERT_EQ(w->FrameDesigns->Count(), 9);
    for (int i = 0; i < list->count(); ++i)
      EXPECT_EQ(list->itemData(i).value<void*>(), static_cast<void*>(w->FrameDesigns->GetItem(i)));
    ASSERT_EQ(dialogs.Progress.size(), 1u);
    EXPECT_EQ(dialogs.Progress[0].Caption, "Loading frame designs...");
    EXPECT_TRUE(dialogs.Progress[0].Shown);
    // The bar starting at 0, then a text and a position for each of the
    // three files, the damaged one too.
    EXPECT_EQ(dialogs.Progress[0].Texts, (std::vector<std::string>{"a.qebfrm", "b.qebfrm", "c.qebfrm"}));
    EXPECT_EQ(dialogs.Progress[0].Steps, 1 + 2 * 3);
    // Counting from 0, index 7 is "B one", a design from a file. Closing stores the index, not the
    // name.
    list->setCurrentIndex(7);
    w->close();
  }
  std::map<std::string, std::string> stored;
  for (auto& [name, value] : StoredSection()) stored[name] = value;
  EXPECT_EQ(stored["FrameModel"], "dword:7");
  SetDialogs(nullptr);
}

TEST_F(MainWindowTest, TheBuiltInDesignsAndTheirShadowColour) {
  WriteStoreValue("Trovisk", "ShadowBackColor", Variant(int32_t{0x123456}));
  {
    auto w = Open();
    ASSERT_EQ(w->FrameDesigns->Count(), 5);
    TFrameDesigns& d = *w->FrameDesigns;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.GetItem(i)->FramingStyle, frFit);
    EXPECT_EQ(d.GetItem(0)->Framers->Count(), 0);
    // The number of framers in each design, starting with "No Frame". The layers named below count
    // from 1 while GetItem counts from 0, so layer 4 of Frame Model 2 is GetItem(3).
    const int layers[] = {0, 1, 4, 1, 2};
    for (int i = 0; i < 5; ++i) EXPECT_EQ(d.GetItem(i)->Framers->Count(), layers[i]) << i;
    // The setting lands in Frame Models 1, 2 (layer 4) and 4 (layer 2).
    EXPECT_EQ(d.GetItem(1)->Framers->GetItem(0)->ShadowBackColor, 0x123456u);
    EXPECT_EQ(d.GetItem(2)->Framers->GetItem(3)->ShadowBackColor, 0x123456u);
    // The layer next to it keeps its marker colour, so the setting is not simply spread over the
    // whole design.
    EXPECT_EQ(d.GetItem(2)->Framers->GetItem(2)->ShadowBackColor, ImageColorMarker);
    EXPECT_EQ(d.GetItem(4)->Framers->GetItem(1)->ShadowBackColor, 0x123456u);
    const TFramer& m1 = *d.GetItem(1)->Framers->GetItem(0);
    EXPECT_EQ(m1.FrameColor, ImageColorMarker);
    EXPECT_EQ(m1.FrameSize, 0.2);
    EXPECT_TRUE(m1.DropShadow);
    const TFramer& m3 = *d.GetItem(3)->Framers->GetItem(0);
    EXPECT_EQ(m3.FrameFillStyle, ffsEffect);
    EXPECT_EQ(m3.Effect->GetEffect(), efSaturate);
    EXPECT_EQ(m3.Effect->EffectValue, 0.0);
    EXPECT_TRUE(m3.TransparantFrame);
    EXPECT_TRUE(m3.UseAccentFramer);
    EXPECT_EQ(m3.AccentFramer->FrameColor, ImageColorMarker);
    EXPECT_EQ(d.GetItem(4)->Framers->GetItem(1)->FrameSizeBottom, 10.0);
    // A changed colour of Frame Model 1 is what closing stores.
    d.GetItem(1)->Framers->GetItem(0)->ShadowBackColor = 0x00AA55;
    w->close();
  }
  std::map<std::string, std::string> stored;
  for (auto& [name, value] : StoredSection()) stored[name] = value;
  EXPECT_EQ(stored["ShadowBackColor"], "dword:" + std::to_string(0x00AA55));
  // Frame Model 1 alone was changed, but the one stored colour is handed to the other two layers
  // at the next start, so all three now agree. 0x00AA55 is stored as 43605.
  auto w = Open();
  EXPECT_EQ(w->FrameDesigns->GetItem(1)->Framers->GetItem(0)->ShadowBackColor, 0x00AA55u);
  EXPECT_EQ(w->FrameDesigns->GetItem(2)->Framers->GetItem(3)->ShadowBackColor, 0x00AA55u);
  EXPECT_EQ(w->FrameDesigns->GetItem(4)->Framers->GetItem(1)->ShadowBackColor, 0x00AA55u);
}

TEST_F(MainWindowTest, ChangedCaptionsComeBackAtTheNextStart) {
  {
    auto w = Open();
    // The two captions get different changes, so a mix-up between them would show. What was left
    // alone must return as the default: the first caption's position and the second one's offset
    // of 20. The comma in the text must not split it into two lines.
    w->Caption1->CaptionText->SetText("\xC2\xA9 %yyyy Anna, all rights");
    w->Caption1->CaptionsBorder = bsRounded;
    w->Caption2->CaptionsPosition = olUpperCentered;
    w->Caption2->CaptionsFont->SetSize(12);
    w->close();
  }
  auto w = Open();
  EXPECT_EQ(w->Caption1->CaptionText->Lines, TStringList{"\xC2\xA9 %yyyy Anna, all rights"});
  EXPECT_EQ(w->Caption1->CaptionsBorder, bsRounded);
  EXPECT_EQ(w->Caption1->CaptionsPosition, olLowerLeft);
  EXPECT_EQ(w->Caption2->CaptionsPosition, olUpperCentered);
  EXPECT_EQ(w->Caption2->CaptionsFont->GetSize(), 12);
  EXPECT_EQ(w->Caption2->CaptionOffsetY, 20);
}

TEST_F(MainWindowTest, AStoredCaptionThatDoesNotReadLeavesTheDefaults) {
  TOwned<TImageCaptionModel> model = Make<TImageCaptionModel>();
  // If this text got into the window, the caption would have one line and the check for a count of
  // 0 would fail.
  model->Captions->Add()->CaptionText->SetText("half read");
  std::string unknown = model->SaveToText();
  // Turns a text the model wrote itself into one with a single unknown property. The position is
  // asserted because inserting at npos would throw.
  const size_t at = unknown.find("WordWrap = True");
  ASSERT_NE(at, std::string::npos);
  unknown.insert(at, "NoSuchProperty = 5\n      ");
  // Two kinds of damage: a text that is no model at all, and one that is well formed but for one
  // property. In the second round the write replaces the default captions that the first window
  // stored on closing.
  for (const std::string& stored : {std::string("object\x01\x02 not a caption model {{{"), unknown}) {
    WriteStoreValue("Trovisk", "Caption", Variant(stored));
    {
      auto w = Open();
      EXPECT_TRUE(w->isVisible());
      EXPECT_EQ(w->Caption1->CaptionText->Count(), 0);
      EXPECT_EQ(w->Caption1->CaptionsPosition, olLowerLeft);
      EXPECT_EQ(w->Caption2->CaptionsPosition, olLowerRight);
      w->close();
    }
    std::map<std::string, std::string> values;
    for (auto& [name, value] : StoredSection()) values[name] = value;
    ExpectDefaultCaptions(values["Caption"].substr(3));
  }
}

TEST_F(MainWindowTest, AStaleTagMappingInTheDataFolderIsGoneAtStartAndAfterClosing) {
  InitXMPUnit();
  // Calls DoneXMPUnit on each way out of the test, a failed ASSERT included. It is declared before
  // the window, and locals are destroyed in reverse order, so the window goes first.
  struct Stop {
    ~Stop() { DoneXMPUnit(); }
  } stop;
  const fs::path mapping = XMPMappingFileName;
  // For a DataPath ending in a slash, parent_path drops just the slash: "/a/b/" gives "/a/b". The
  // mapping therefore has to lie directly in that folder.
  ASSERT_EQ(mapping.parent_path(), fs::path(DataPath).parent_path());
  // The program folder is never written, so a file there is not the mapping.
  const fs::path besideProgram = program / "xmpmapping.ztxmpmap";
  WriteFileBytes(besideProgram, "not ours");
  WriteFileBytes(mapping, "stale");
  auto w = Open();
  EXPECT_FALSE(fs::exists(mapping));
  // Puts the file back while the window is open, so the removal at the end is tested apart from
  // the one at the start.
  WriteFileBytes(mapping, "stale again");
  w->close();
  w.reset();
  EXPECT_FALSE(fs::exists(mapping));
  EXPECT_EQ(ReadFileBytes(besideProgram), "not ours");
}

TEST_F(MainWindowTest, TheEffectProcessorLivesWithTheWindowAndTakesItsStepsAlong) {
  auto w = Open();
  ASSERT_NE(w->EffectProcessor, nullptr);
  EXPECT_EQ(w->EffectProcessor->Model, nullptr);
  EXPECT_TRUE(w->EffectProcessor->UndoEnabled);
  EXPECT_FALSE(w->EffectProcessor->CanUndo());
  EXPECT_EQ(w->EffectProcessor->TempFolder, GetTempDir());

  // A real step on disk, as the undo of a resize leaves one.
  TDibGraphic picture;
  picture.NewImage(16, 8, ifTrueColor, nullptr, 300, 300);
  // The red part runs from 0 to 15 * 16 = 240 and so fits into a byte.
  for (int x = 0; x < 16; ++x) picture.SetPixel(x, 3, PackRgb(uint8_t(x * 16), 40, 200));
  w->EffectProcessor->SaveUndoStep(&picture, "Resize");
  ASSERT_TRUE(w->EffectProcessor->CanUndo());
  // Copied now, because the processor that knows the folder is gone when the folder is looked for
  // again at the end.
  const fs::path steps = w->EffectProcessor->PrivateFolder();
  ASSERT_FALSE(steps.empty());
  // The step's file has to be complete before the next line looks for it.
  w->EffectProcessor->WaitForUndoWrites();
  EXPECT_TRUE(fs::exists(w->EffectProcessor->StepFileName(0)));
  // Compares the folders themselves, not their spelling, so a trailing slash or a symbolic link in
  // the path makes no difference.
  EXPECT_TRUE(fs::equivalent(steps.parent_path(), GetTempDir())) << steps;

  // A weak pointer does not keep the processor alive. It expires when the last shared owner lets
  // go, so the check below also fails if something besides the window still holds the processor.
  std::weak_ptr<TEffectProcessor> processor = w->EffectProcessor;
  w->close();
  w.reset();
  EXPECT_TRUE(processor.expired());
  EXPECT_FALSE(fs::exists(steps));
}

// Records the addresses handed to the desktop's URL handlers.
class TUrlRecorder : public QObject {
  Q_OBJECT
public:
  // In the order of arrival and over all schemes, since one recorder is registered for each of
  // them.
  std::vector<std::string> opened;
public slots:
  // Qt calls the handler by its name through the meta-object, so it has to be a slot taking a
  // QUrl, in a class with Q_OBJECT. That is why the moc output is included at the end.
  void open(const QUrl& Url) { opened.push_back(Url.toString().toStdString()); }
};

TEST_F(MainWindowTest, LinksOpenOnlyHttpsAddresses) {
  TUrlRecorder recorder;
  const char* schemes[] = {"file", "https", "http", "mailto", "ftp"};
  // The schemes that must be refused get the recorder too: an address let through by mistake shows
  // up in the list instead of starting a program on the desktop.
  for (const char* scheme : schemes) QDesktopServices::setUrlHandler(scheme, &recorder, "open");
  WriteStoreValue("Links", "Link2URL", Variant(std::string("file:///etc/passwd")));
  WriteStoreValue("Links", "Link3Text", Variant(std::string("<img src=\"x\">Forum")));
  WriteStoreValue("Links", "Donate", Variant(std::string("https://example.org/give?x=1")));
  {
    auto w = Open();
    auto* links = Find<QLabel>(w.get(), "pnlStatusBar");
    // A stored address of another scheme still appears in the label; it is stopped when the link
    // is followed. The stored caption is escaped, so its markup shows as plain text.
    EXPECT_TRUE(links->text().contains("file:///etc/passwd"));
    EXPECT_TRUE(links->text().contains("&lt;img src=&quot;x&quot;&gt;Forum")) << links->text().toStdString();
    // The signal is sent directly, as a click on the link would send it.
    emit links->linkActivated("file:///etc/passwd");
    emit links->linkActivated("http://www.trovisk.org/");
    emit links->linkActivated("mailto:anna@example.org");
    emit links->linkActivated("https://www.trovisk.org/");
    w->imgDonateClick();
    w->close();
  }
  // The right scheme is not enough: the first address has no host after it, and the second is a
  // bare word with no colon.
  EXPECT_FALSE(OpenWebLink("https:relative"));
  EXPECT_FALSE(OpenWebLink("HTTPS"));
  // The recorder is a local object, so Qt must let go of it before the test ends.
  for (const char* scheme : schemes) QDesktopServices::unsetUrlHandler(scheme);
  // Five addresses were tried in the window. The file, http and mailto ones are missing here, and
  // the donation address arrives with its query intact.
  EXPECT_EQ(recorder.opened, (std::vector<std::string>{"https://www.trovisk.org/", "https://example.org/give?x=1"}));
}

// An object whose event handler fails.
class TFailingObject : public QObject {
public:
  // Throws for the User event and passes others to the base class. The queued call in the test
  // below depends on that, as QObject::event is what runs it.
  bool event(QEvent* Event) override {
    if (Event->type() == QEvent::User) throw std::runtime_error("The picture could not be read.");
    return QObject::event(Event);
  }
};

TEST(ProgramEvents, AnExceptionFromAnEventHandlerIsShownAndTheProgramGoesOn) {
  UiApp();
  TScriptedDialogs dialogs;
  ScopedDialogs installed(dialogs);
  TFailingObject failing;
  // Qt takes ownership of posted events, so they are made with new. Two are posted to show that
  // the first failure does not keep the second event from being delivered.
  QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
  QCoreApplication::postEvent(&failing, new QEvent(QEvent::User));
  int later = 0;
  // Queued behind both failing events and for the same object, so it runs after them if the event
  // loop has survived.
  QMetaObject::invokeMethod(&failing, [&] { ++later; }, Qt::QueuedConnection);
  QApplication::processEvents();
  // One box for each failing event. The size is asserted before the first call is read.
  ASSERT_EQ(dialogs.Calls.size(), 2u);
  EXPECT_EQ(dialogs.Calls[0].Kind, "message");
  EXPECT_EQ(dialogs.Calls[0].Text, "The picture could not be read.");
  EXPECT_EQ(later, 1);
}

}  // namespace
}  // namespace trovisk

#include "test_uTrovisk.moc"
