// The XMP details panel of the main window, driven as a user would: pictures
// loaded into the real window, groups expanded by a double click on their
// caption, values typed into the editors and saved with Ctrl+S. What the
// panel shows and what it writes are checked against exiftool, exiv2 and
// djpeg; read-only, vanished, damaged and RAW files against their bytes.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <QAbstractButton>
#include <QCheckBox>
#include <QPushButton>
#include <QAction>
#include <QApplication>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QScrollArea>
#include <QTest>
#include <QTimer>

#include <algorithm>
#include <fstream>
#include <map>
#include <set>

#include "UiApp.h"
#include "WindowFixture.h"
#include "common/Poll.h"
#include "common/WhenModal.h"
#include "foundation/omPublicText.h"
#include "foundation/ui/StdControls.h"
#include "macro/ui/uMacroParamEditorHandler.h"
#include "macro/ui/ufKeywordMemo.h"
#include "platform/Dialogs.h"
#include "model/PublishSteps.h"
#include "model/uWallSchedImageItem.h"
#include "ui/EnImgScr.h"
#include "ui/dialogImageCaption.h"
#include "ui/ufCaption.h"
#include "ui/uTrovisk.h"
#include "ui/ufImageMetaInfo2.h"
#include "xmp/XMPTestSupport.h"
#include "xmp/uMapping.h"
#include "xmp/uMetaSchema.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

using namespace test;

// The definitions and the tag mapping every packet is read against, for one test.
struct XMPUnits {
  XMPUnits() : oldMapping(MetaMappingModel), oldProfileFileName(XMPProfileFileName) {
    // The display profile's file, as the start-up fixes it.
    XMPProfileFileName = DataPath + "default.ztxmpes";
    BuildXmpDefinitionModel(false);
    mapping = Make<TImageMetaMappingModel>();
    AddDefaultRows(*mapping);
    MetaMappingModel = mapping.get();
  }
  ~XMPUnits() {
    MetaMappingModel = oldMapping;
    XMPProfileFileName = oldProfileFileName;
  }
  XMPUnits(const XMPUnits&) = delete;
  XMPUnits& operator=(const XMPUnits&) = delete;
  ScopedDefinitionModel definitions;
  TOwned<TImageMetaMappingModel> mapping;
  TImageMetaMappingModel* oldMapping;
  std::string oldProfileFileName;
};

std::string Trimmed(std::string Text) {
  while (!Text.empty() && (Text.back() == '\n' || Text.back() == '\r')) Text.pop_back();
  return Text;
}

// exiftool's value of one tag, as -s3 prints it (list items joined by "|").
std::string Exiftool(const fs::path& File, const std::string& Tag) {
  return Trimmed(RunCommand({"exiftool", "-s3", "-sep", "|", "-" + Tag, File.string()}).output);
}

// exiftool -a -G1 -s as "[Group] Tag" to its value, without the file system's entries.
std::map<std::string, std::string> Listing(const fs::path& File) {
  std::map<std::string, std::string> out;
  const std::string text = RunCommand({"exiftool", "-a", "-G1", "-s", File.string()}).output;
  size_t start = 0;
  while (start < text.size()) {
    size_t end = text.find('\n', start);
    if (end == std::string::npos) end = text.size();
    const std::string line = text.substr(start, end - start);
    start = end + 1;
    const size_t colon = line.find(" : ");
    if (colon == std::string::npos || line.rfind("[System]", 0) == 0) continue;
    std::string key = line.substr(0, colon);
    while (!key.empty() && key.back() == ' ') key.pop_back();
    const size_t close = key.find(']');
    if (close != std::string::npos) {
      size_t name = close + 1;
      while (name < key.size() && key[name] == ' ') ++name;
      key = key.substr(0, close + 1) + " " + key.substr(name);
    }
    std::string k = key;
    for (int n = 2; out.count(k); ++n) k = key + " #" + std::to_string(n);
    out[k] = line.substr(colon + 3);
  }
  return out;
}

std::string Pixels(const fs::path& File) { return RunCommand({"djpeg", "-pnm", File.string()}).output; }

std::string Bytes(const fs::path& File) {
  std::ifstream in(File, std::ios::binary);
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The text an editor shows: a line edit's, a memo's, a keyword memo's lines
// joined by "|", a label's.
std::string Shown(QWidget* W) {
  if (auto* k = dynamic_cast<TfraKeywordMemo*>(W)) {
    std::string text;
    for (const std::string& line : k->GetLines()) text += (text.empty() ? "" : "|") + line;
    return text;
  }
  if (auto* e = qobject_cast<QLineEdit*>(W)) return e->text().toStdString();
  if (auto* m = qobject_cast<QPlainTextEdit*>(W)) return m->toPlainText().toStdString();
  if (auto* l = qobject_cast<QLabel*>(W)) return l->text().toStdString();
  ADD_FAILURE() << "no text editor: " << W->metaObject()->className();
  return {};
}

class WindowXMPPanelTest : public ::testing::Test {
protected:
  void SetUp() override {
    ASSERT_TRUE(HaveTool("exiftool"));
    window.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
    window->ShowMainWindow();
    QApplication::processEvents();
    QApplication::processEvents();
    // Keys reach the window's shortcuts only in the active window.
    window->activateWindow();
    ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
    frame = Frame();
    ASSERT_NE(frame, nullptr);
  }

  // The details frame of the window, found by its name as the window holds it.
  TfraImageMetaInfo2* Frame() const {
    auto* found = dynamic_cast<TfraImageMetaInfo2*>(window->findChild<QWidget*>("fraImageMetaInfo21"));
    EXPECT_EQ(found, window->fraImageMetaInfo21);
    return found;
  }
  void TearDown() override { window.reset(); }

  fs::path Copy(const std::string& Source, const std::string& Name) {
    const fs::path target = files.path() / Name;
    fs::copy_file(TestData(Source), target);
    fs::permissions(target, fs::perms::owner_read | fs::perms::owner_write);
    return target;
  }

  // Loads File and waits for the details panel to follow it (the window's
  // timer runs out, then its queued refresh).
  void Load(const fs::path& File) {
    frame->FileName.clear();
    window->LoadImageFile(File.string());
    EXPECT_TRUE(window->timRefreshMeta->isActive());
    Settle(File);
  }
  void Settle(const fs::path& File) {
    QTRY_VERIFY_WITH_TIMEOUT(!window->timRefreshMeta->isActive() && frame->FileName == File.string(),
                             kPollCeilingMs);
    QApplication::processEvents();
  }

  TMetaGroupPanel* Group(const std::string& Name) {
    TMetaGroupPanel* panel = frame->FindPanel(Name);
    EXPECT_NE(panel, nullptr) << Name;
    return panel;
  }

  // Opens a group as the user does: a double click on its caption bar.
  TMetaGroupPanel* Expand(const std::string& Name) {
    TMetaGroupPanel* panel = Group(Name);
    if (!panel) return nullptr;
    EXPECT_TRUE(panel->Collapsed());
    QTest::mouseDClick(panel, Qt::LeftButton, {}, QPoint(30, panel->CaptionHeight() / 2));
    EXPECT_FALSE(panel->Collapsed());
    return panel;
  }

  // The editor of Key inside Panel that shows a value (not the "..." button).
  QWidget* Editor(TMetaGroupPanel* Panel, const std::string& Key) {
    for (QWidget* w : FindEditors(Panel, Key))
      if (!qobject_cast<QAbstractButton*>(w)) return w;
    ADD_FAILURE() << "no editor for " << Key;
    return nullptr;
  }

  QLineEdit* TitleEdit() {
    TMetaGroupPanel* panel = Group("Descriptions");
    return panel ? qobject_cast<QLineEdit*>(Editor(panel, "dc:title")) : nullptr;
  }

  // Types Text into the title as the keyboard does (the window's shortcuts see each key first).
  void TypeTitle(const QString& Text) {
    QLineEdit* title = TitleEdit();
    ASSERT_NE(title, nullptr);
    title->setFocus();
    title->selectAll();
    QTest::keyClicks(title, Text);
  }

  void PressCtrlS() {
    QWidget* focus = QApplication::focusWidget();
    ASSERT_NE(focus, nullptr);
    QTest::keyClick(focus, Qt::Key_S, Qt::ControlModifier);
  }

  // The save button in the heading and its action, found by their names.
  bool SaveShown() const {
    auto* button = frame->findChild<QAbstractButton*>("pbSave");
    auto* action = frame->findChild<QAction*>("actSave");
    EXPECT_TRUE(button && action);
    return button && action && button->isVisible() && action->isVisible();
  }

  WindowUnits units;
  XMPUnits xmp;
  TScriptedDialogs script;
  ScopedDialogs installed{script};
  TempDir files;
  std::unique_ptr<TfrmTrovisk> window;
  TfraImageMetaInfo2* frame = nullptr;
};

TEST_F(WindowXMPPanelTest, GroupsStartCollapsedAnOpenedOneShowsThePacketAndStaysOpenForTheNextPicture) {
  const fs::path first = Copy("exiftool/XMP.jpg", "a.jpg");
  const fs::path second = Copy("exiftool/IPTC.jpg", "b.jpg");
  EXPECT_EQ(frame->Panels().size(), 0u);
  Load(first);
  ASSERT_TRUE(window->MetaPanelBuilt);
  const std::vector<TMetaGroupPanel*> panels = frame->Panels();
  ASSERT_EQ(panels.size(), 6u);
  const char* names[] = {"Descriptions", "Copyright", "Creator", "Image Content", "Additional", "Technical"};
  for (size_t i = 0; i < panels.size(); ++i) {
    EXPECT_EQ(panels[i]->Caption().toStdString(), std::string(" ") + names[i]);
    EXPECT_TRUE(panels[i]->Collapsed()) << names[i];
    EXPECT_EQ(panels[i]->height(), panels[i]->CaptionHeight());
    EXPECT_TRUE(FindEditors(panels[i], "dc:title").empty()) << "no editors before a group is opened";
  }
  EXPECT_FALSE(SaveShown()) << "a picture with a packet has nothing to save";

  TMetaGroupPanel* descriptions = Expand("Descriptions");
  ASSERT_NE(descriptions, nullptr);
  EXPECT_GT(descriptions->height(), 4 * descriptions->CaptionHeight());
  EXPECT_EQ(descriptions->Group->GetText(), "N");
  struct Shows {
    const char* key;
    const char* tag;
  };
  const Shows shows[] = {{"dc:title", "XMP-dc:Title"},
                         {"photoshop:Headline", "XMP-photoshop:Headline"},
                         {"dc:description", "XMP-dc:Description"},
                         {"dc:subject", "XMP-dc:Subject"}};
  for (const Shows& s : shows) {
    SCOPED_TRACE(s.key);
    QWidget* editor = Editor(descriptions, s.key);
    ASSERT_NE(editor, nullptr);
    EXPECT_EQ(Shown(editor), Exiftool(first, s.tag));
    EXPECT_TRUE(editor->isEnabled());
  }
  EXPECT_NE(dynamic_cast<TfraKeywordMemo*>(Editor(descriptions, "dc:subject")), nullptr) << "a keyword a line";
  EXPECT_EQ(QApplication::focusWidget(), TitleEdit()) << "the first editor takes the focus";
  // The others stay collapsed and without editors.
  EXPECT_TRUE(Group("Technical")->Collapsed());
  EXPECT_TRUE(FindEditors(Group("Technical"), "tiff:Make").empty());

  window->actNext->trigger();
  Settle(second);
  EXPECT_EQ(frame->FindPanel("Descriptions"), descriptions) << "the panels are built once";
  EXPECT_FALSE(descriptions->Collapsed());
  EXPECT_TRUE(Group("Copyright")->Collapsed());
  EXPECT_EQ(Shown(Editor(descriptions, "dc:title")), Exiftool(second, "IPTC:ObjectName"));
  EXPECT_EQ(Shown(Editor(descriptions, "photoshop:Headline")), Exiftool(second, "IPTC:Headline"));

  // Collapsing keeps the editors; the state is kept in the profile's group.
  QTest::mouseDClick(descriptions, Qt::LeftButton, {}, QPoint(30, 5));
  EXPECT_TRUE(descriptions->Collapsed());
  EXPECT_EQ(descriptions->Group->GetText(), "Y");
  EXPECT_FALSE(FindEditors(descriptions, "dc:title").empty());
  // The caption's button toggles too.
  QTest::mouseClick(descriptions, Qt::LeftButton, {}, descriptions->ButtonRect().center());
  EXPECT_FALSE(descriptions->Collapsed());
}

TEST_F(WindowXMPPanelTest, ReadOnlyPropertiesAreShownAsLabels) {
  const fs::path file = Copy("exiftool/XMP.jpg", "a.jpg");
  Load(file);
  TMetaGroupPanel* technical = Expand("Technical");
  ASSERT_NE(technical, nullptr);
  for (const char* key : {"tiff:Make", "tiff:Model", "exif:FNumber", "exif:ColorSpace"}) {
    SCOPED_TRACE(key);
    QWidget* editor = Editor(technical, key);
    ASSERT_NE(editor, nullptr);
    EXPECT_NE(dynamic_cast<TPanel*>(editor), nullptr) << editor->metaObject()->className();
  }
  EXPECT_EQ(Shown(Editor(technical, "tiff:Make")), Exiftool(file, "IFD0:Make")) << "completed from the picture";
  // The fields of the read-only flash structure are labels as well; the
  // orientation may be edited.
  for (QWidget* w : FindEditors(technical, "exif:Fired")) EXPECT_NE(dynamic_cast<TPanel*>(w), nullptr);
  EXPECT_FALSE(FindEditors(technical, "exif:Fired").empty());
  EXPECT_EQ(dynamic_cast<TPanel*>(Editor(technical, "tiff:Orientation")), nullptr);
}

TEST_F(WindowXMPPanelTest, ATitleTypedStaysInTheFieldAndCtrlSWritesOnlyWhatChanged) {
  ASSERT_TRUE(HaveTool("exiv2"));
  ASSERT_TRUE(HaveTool("djpeg"));
  const fs::path file = Copy("exiftool/XMP.jpg", "a.jpg");
  const auto before = Listing(file);
  const std::string pixels = Pixels(file);
  Load(file);
  ASSERT_NE(Expand("Descriptions"), nullptr);
  const double zoom = window->ImageScrollBox1->ZoomPercent();
  EXPECT_FALSE(SaveShown());
  // Keys that are the window's shortcuts elsewhere (zoom, next and previous) edit the text here.
  TypeTitle("Zebra At+Sea");
  QLineEdit* title = TitleEdit();
  QTest::keyClick(title, Qt::Key_Plus, Qt::KeypadModifier);
  QTest::keyClick(title, Qt::Key_Left);
  QTest::keyClick(title, Qt::Key_Left);
  QTest::keyClick(title, Qt::Key_Right);
  QTest::keyClicks(title, "Z");
  QTest::keyClick(title, Qt::Key_End);
  QTest::keyClicks(title, "A");
  const std::string typed = "Zebra At+SeaZ+A";
  EXPECT_EQ(title->text().toStdString(), typed);
  EXPECT_EQ(window->CurrentItem->GetFileName(), file.string()) << "no step to another picture";
  EXPECT_EQ(window->ImageScrollBox1->ZoomPercent(), zoom) << "no zoom";
  EXPECT_TRUE(SaveShown());
  EXPECT_TRUE(frame->Modified);

  PressCtrlS();
  EXPECT_FALSE(SaveShown());
  EXPECT_FALSE(frame->Modified);
  EXPECT_EQ(title->text().toStdString(), typed) << "the saved value stays shown";
  EXPECT_EQ(Exiftool(file, "XMP-dc:Title"), typed);
  EXPECT_NE(RunCommand({"exiv2", "-px", file.string()}).output.find(typed), std::string::npos);
  EXPECT_EQ(Pixels(file), pixels);

  // The listing differs only in the title, the packet's mirror in IPTC and
  // Exif, what every save completes and fixes up, and what the metadata
  // writer's rewrite changes.
  const std::set<std::string> allowed = {
      "[XMP-dc] Title",
      // the mirror of the packet in IPTC (a whole record here) and in Exif
      "[IFD0] XPTitle", "[IFD0] ImageDescription", "[IFD0] ModifyDate", "[IFD0] Artist", "[IFD0] Copyright",
      "[ExifIFD] UserComment", "[Photoshop] IPTCDigest", "[File] CurrentIPTCDigest",
      // what the save completes from the picture and fixes up
      "[XMP-dc] Format", "[XMP-xmp] CreatorTool", "[XMP-x] XMPToolkit", "[XMP-rdf] About",
      // the rewrite: its program name, the size, exiftool's warnings
      "[IFD0] Software", "[File] FileSize", "[ExifTool] Warning"};
  const std::vector<std::string> allowedGroups = {"[IPTC] ", "[Composite] ", "[XMP-tiff] ", "[XMP-exif] ",
                                                  "[XMP-aux] ",
                                                  // the empty thumbnail directory (its length is 0)
                                                  "[IFD1] "};
  auto isAllowed = [&](const std::string& Key) {
    if (allowed.count(Key)) return true;
    for (const std::string& group : allowedGroups)
      if (Key.rfind(group, 0) == 0) return true;
    return false;
  };
  const auto after = Listing(file);
  for (const auto& [key, value] : after) {
    if (isAllowed(key)) continue;
    auto it = before.find(key);
    EXPECT_TRUE(it != before.end() && it->second == value)
        << key << ": " << (it == before.end() ? "(new)" : it->second) << " -> " << value;
  }
  for (const auto& [key, value] : before)
    if (!isAllowed(key)) EXPECT_TRUE(after.count(key)) << key << " lost: " << value;
  // The mirror holds the packet's values.
  EXPECT_EQ(after.at("[IPTC] ObjectName"), typed);
  EXPECT_EQ(after.at("[IFD0] XPTitle"), typed);
  EXPECT_EQ(after.at("[IFD0] ImageDescription"), after.at("[XMP-dc] Description"));
  EXPECT_EQ(after.at("[IPTC] Keywords"), after.at("[XMP-dc] Subject"));
  // The technical namespaces come from the picture itself.
  for (const auto& [key, value] : after)
    if (key.rfind("[XMP-tiff] ", 0) == 0 && before.count("[IFD0] " + key.substr(11)))
      EXPECT_EQ(value, before.at("[IFD0] " + key.substr(11))) << key;
  EXPECT_EQ(after.at("[XMP-exif] FNumber"), before.at("[ExifIFD] FNumber"));
  // Nothing the profile shows and the picture lacks was written empty.
  for (const char* empty : {"[XMP-photoshop] Headline", "[XMP-xmp] Label", "[XMP-aux] Lens",
                            "[XMP-iptcCore] Scene", "[XMP-xmpRights] UsageTerms"})
    EXPECT_FALSE(after.count(empty) && !before.count(empty)) << empty << " = " << after.at(empty);
}

TEST_F(WindowXMPPanelTest, APacketOfOtherNamespacesKeepsThemThroughASave) {
  const fs::path file = Copy("exif-samples/xmp/no_exif.jpg", "goalie.jpg");
  const auto before = Listing(file);
  Load(file);
  ASSERT_NE(Expand("Descriptions"), nullptr);
  TypeTitle("Der Goalie");
  PressCtrlS();
  EXPECT_EQ(Exiftool(file, "XMP-dc:Title"), "Der Goalie");
  const auto after = Listing(file);
  for (const auto& [key, value] : before) {
    if (key.rfind("[XMP-claro]", 0) != 0 && key.rfind("[XMP-microsoft]", 0) != 0 && key.rfind("[XMP-xmpMM]", 0) != 0)
      continue;
    ASSERT_TRUE(after.count(key)) << key << " lost";
    EXPECT_EQ(after.at(key), value) << key;
  }
}

TEST_F(WindowXMPPanelTest, ARawPictureGetsASidecarAndStaysAsItWas) {
  const fs::path raw = Copy("exiftool/CanonRaw.cr2", "IMG_7.CR2");
  const std::string bytes = Bytes(raw);
  Load(raw);
  ASSERT_NE(Expand("Descriptions"), nullptr);
  EXPECT_TRUE(SaveShown()) << "without a sidecar the details are made from the picture";
  TypeTitle("Harbour at dawn");
  PressCtrlS();
  EXPECT_FALSE(SaveShown());
  const fs::path sidecar = files.path() / "IMG_7.xmp";
  ASSERT_TRUE(fs::exists(sidecar));
  EXPECT_EQ(Exiftool(sidecar, "XMP-dc:Title"), "Harbour at dawn");
  EXPECT_EQ(Exiftool(sidecar, "XMP-tiff:Make"), Exiftool(raw, "IFD0:Make")) << "completed from the picture";
  EXPECT_EQ(Bytes(raw), bytes);

  // Shown again from the sidecar.
  window->LoadImageFile(TestData("exiftool/XMP.jpg").string());
  Settle(TestData("exiftool/XMP.jpg"));
  Load(raw);
  EXPECT_EQ(TitleEdit()->text().toStdString(), "Harbour at dawn");
  EXPECT_FALSE(SaveShown());
}

TEST_F(WindowXMPPanelTest, APictureWithoutXMPShowsItsIPTCValuesWithTheSaveButtonAtOnce) {
  const fs::path file = Copy("exiftool/IPTC.jpg", "iptc.jpg");
  Load(file);
  EXPECT_TRUE(SaveShown());
  EXPECT_TRUE(frame->Packet->IsNew);
  TMetaGroupPanel* descriptions = Expand("Descriptions");
  ASSERT_NE(descriptions, nullptr);
  EXPECT_EQ(Shown(Editor(descriptions, "dc:title")), Exiftool(file, "IPTC:ObjectName"));
  EXPECT_EQ(Shown(Editor(descriptions, "dc:description")), Exiftool(file, "IPTC:Caption-Abstract"));
  EXPECT_EQ(Shown(Editor(descriptions, "dc:subject")), Exiftool(file, "IPTC:Keywords"));
  TMetaGroupPanel* creator = Expand("Creator");
  ASSERT_NE(creator, nullptr);
  EXPECT_EQ(Shown(Editor(creator, "photoshop:AuthorsPosition")), Exiftool(file, "IPTC:By-lineTitle"));
  // Saved as it is: the picture then holds the packet.
  PressCtrlS();
  EXPECT_FALSE(SaveShown());
  EXPECT_EQ(Exiftool(file, "XMP-dc:Title"), Exiftool(file, "IPTC:ObjectName"));
  EXPECT_EQ(Exiftool(file, "XMP-photoshop:City"), "Kingston");
}

TEST_F(WindowXMPPanelTest, AReadOnlyPictureOnlyBeepsAndStaysByteForByte) {
  const fs::path file = Copy("exiftool/XMP.jpg", "locked.jpg");
  fs::permissions(file, fs::perms::owner_read | fs::perms::group_read | fs::perms::others_read);
  const std::string bytes = Bytes(file);
  Load(file);
  ASSERT_NE(Expand("Descriptions"), nullptr);
  TypeTitle("Changed");
  EXPECT_TRUE(SaveShown());
  PressCtrlS();
  EXPECT_EQ(script.Beeps, 1);
  EXPECT_TRUE(SaveShown()) << "the change is still to be saved";
  EXPECT_EQ(Bytes(file), bytes);
  EXPECT_FALSE(fs::exists(files.path() / "locked.xmp"));
}

TEST_F(WindowXMPPanelTest, AVanishedPictureEmptiesThePanelAndASaveWritesNothing) {
  const fs::path file = Copy("exiftool/XMP.jpg", "gone.jpg");
  Load(file);
  TMetaGroupPanel* descriptions = Expand("Descriptions");
  ASSERT_NE(descriptions, nullptr);
  TypeTitle("Lost");
  EXPECT_TRUE(SaveShown());
  fs::remove(file);
  // The window's refresh of the same picture finds nothing.
  window->RefreshMetaInfo();
  EXPECT_FALSE(SaveShown());
  EXPECT_FALSE(frame->Packet->HasProperties());
  QLineEdit* title = TitleEdit();
  ASSERT_NE(title, nullptr);
  EXPECT_TRUE(title->text().isEmpty()) << "nothing of the last picture";
  EXPECT_FALSE(title->isEnabled());
  EXPECT_EQ(window->DisplayProfile->FindBoundParam("dc:title"), nullptr);
  frame->SaveXMP();
  EXPECT_EQ(script.Beeps, 1);
  EXPECT_TRUE(fs::is_empty(files.path())) << "no file beside the missing one";

  // The next picture brings the editors back.
  const fs::path next = Copy("exiftool/IPTC.jpg", "next.jpg");
  Load(next);
  EXPECT_TRUE(TitleEdit()->isEnabled());
  EXPECT_EQ(TitleEdit()->text().toStdString(), Exiftool(next, "IPTC:ObjectName"));
}

TEST_F(WindowXMPPanelTest, ADamagedPacketShowsWhatCouldBeReadAndIsNeverWrittenOver) {
  fs::path file = Copy("exiftool/XMP.jpg", "damaged.jpg");
  std::string bytes = Bytes(file);
  // The packet's XML broken in its middle: its RDF no longer closes.
  const size_t at = bytes.find(std::string("\0<\0/\0r\0d\0f\0:\0R\0D\0F", 18));
  ASSERT_NE(at, std::string::npos) << "the packet is UTF-16";
  bytes[at + 13] = 'X';
  WriteFileBytes(file, bytes);
  Load(file);
  ASSERT_TRUE(window->MetaPanelBuilt);
  TMetaGroupPanel* descriptions = Expand("Descriptions");
  ASSERT_NE(descriptions, nullptr);
  EXPECT_TRUE(frame->Packet->ReadFailed());
  TypeTitle("Over");
  PressCtrlS();
  ASSERT_FALSE(script.Calls.empty());
  EXPECT_EQ(script.Calls.back().DlgType, mtError) << "the reason is told";
  EXPECT_EQ(Bytes(file), bytes);
  // The window goes on.
  const fs::path next = Copy("exiftool/IPTC.jpg", "next.jpg");
  Load(next);
  EXPECT_EQ(TitleEdit()->text().toStdString(), Exiftool(next, "IPTC:ObjectName"));
}

TEST_F(WindowXMPPanelTest, SteppingThroughPicturesWithGroupsOpenAndEditsPending) {
  // Pictures with a packet, without one, of other namespaces, damaged, a
  // RAW, one that vanishes: each shown in turn with two groups open.
  const std::vector<fs::path> shoot = {Copy("exiftool/XMP.jpg", "a.jpg"), Copy("exiftool/IPTC.jpg", "b.jpg"),
                                       Copy("exif-samples/xmp/no_exif.jpg", "c.jpg"),
                                       Copy("exiftool/CanonRaw.cr2", "d.cr2"), Copy("exiftool/Canon.jpg", "e.jpg")};
  Load(shoot[0]);
  ASSERT_NE(Expand("Descriptions"), nullptr);
  ASSERT_NE(Expand("Technical"), nullptr);
  for (int round = 0; round < 2; ++round)
    for (const fs::path& file : shoot) {
      SCOPED_TRACE(file.string());
      Load(file);
      TypeTitle("pending");
      // A group closed and opened again makes its editors anew.
      QTest::mouseDClick(Group("Creator"), Qt::LeftButton, {}, QPoint(30, 5));
      QTest::mouseDClick(Group("Creator"), Qt::LeftButton, {}, QPoint(30, 5));
      EXPECT_EQ(TitleEdit()->text().toStdString(), "pending");
    }
  fs::remove(shoot[4]);
  window->RefreshMetaInfo();
  Load(shoot[0]);
  EXPECT_EQ(TitleEdit()->text().toStdString(), Exiftool(shoot[0], "XMP-dc:Title"));
  window.reset();
}

TEST_F(WindowXMPPanelTest, AfterABatchThePanelsShowTheLastPictureAndCtrlSWritesOnlyItsFile) {
  ASSERT_TRUE(HaveTool("djpeg"));
  // Shown before the run: another camera and a creator.
  const fs::path before = Copy("exiftool/XMP.jpg", "before.jpg");
  const std::string beforeBytes = Bytes(before);
  Load(before);
  ASSERT_NE(Expand("Descriptions"), nullptr);
  ASSERT_NE(Expand("Technical"), nullptr);
  ASSERT_EQ(Shown(Editor(Group("Technical"), "tiff:Model")), Exiftool(before, "IFD0:Model"));
  ASSERT_FALSE(Exiftool(before, "XMP-dc:Creator").empty());
  // Three cameras in the batch; the last one stays in the view.
  const std::vector<fs::path> batch = {Copy("exif-samples/camera/Canon_40D.jpg", "1.jpg"),
                                       Copy("exif-samples/camera/Nikon_D70.jpg", "2.jpg"),
                                       Copy("exiftool/Pentax.jpg", "3.jpg")};
  const fs::path last = batch.back();
  const std::string lastPixels = Pixels(last);
  window->BatchFiles.clear();
  for (const fs::path& f : batch) window->BatchFiles.push_back(f.string());
  window->dfOutputFolder->setText(QString::fromStdString((files.path() / "out").string()));
  window->cbFTPAfter->setChecked(false);
  QTest::mouseClick(window->pbApplyBatch, Qt::LeftButton);
  ASSERT_EQ(window->CurrentItem->GetFileName(), last.string());
  ASSERT_TRUE(fs::exists(files.path() / "out" / "sized_3.jpg"));
  // Once the run ended they show the last picture, as exiftool reads it,
  // with no refresh left to come.
  EXPECT_FALSE(window->timRefreshMeta->isActive());
  EXPECT_EQ(frame->FileName, last.string());
  const std::string memo = window->mmExif->toPlainText().toStdString();
  EXPECT_NE(memo.find("Camera Model: " + Exiftool(last, "IFD0:Make") + " (" + Exiftool(last, "IFD0:Model") + ")"),
            std::string::npos)
      << memo;
  EXPECT_EQ(Shown(Editor(Group("Technical"), "tiff:Model")), Exiftool(last, "IFD0:Model"));
  // The creator of the picture shown before is gone: the last one names none.
  ASSERT_EQ(Exiftool(last, "XMP-dc:Creator"), "");
  Variant creator;
  frame->Packet->GetPropertyValue(XMPNamespaceDC, "dc:creator", creator);
  EXPECT_TRUE(creator.IsEmptyOrNull() || creator.AsString().empty()) << creator.AsString();
  // The caption dialog's preview is drawn on the last picture as loaded.
  TOwned<TImageItem> lastAsLoaded = Make<TImageItem>();
  lastAsLoaded->SetFileName(last.string());
  LoadForPublishing(*lastAsLoaded);
  TdlgImageCaption expected(nullptr);
  expected.SetSampleImage(lastAsLoaded->GetPicture());
  bool previewed = false;
  WhenModal<TdlgImageCaption>([&](TdlgImageCaption* dialog) {
    previewed = true;
    EXPECT_TRUE(dialog->fraCaption1->SampleSet());
    EXPECT_EQ(dialog->fraCaption1->Sample().ToImage(), expected.fraCaption1->Sample().ToImage());
    dialog->reject();
  });
  QTest::mouseClick(window->pbCaption, Qt::LeftButton);
  EXPECT_TRUE(previewed);
  // Ctrl+S writes the last picture's file and no other.
  window->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(window.get()));
  TypeTitle("After the batch");
  PressCtrlS();
  EXPECT_EQ(Exiftool(last, "XMP-dc:Title"), "After the batch");
  EXPECT_EQ(Pixels(last), lastPixels);
  EXPECT_EQ(Bytes(before), beforeBytes);
  for (const fs::path& f : {batch[0], batch[1]}) EXPECT_EQ(Exiftool(f, "XMP-dc:Title"), "") << f;
}

TEST_F(WindowXMPPanelTest, EveryCaptionFitsOrWrapsAtTheWindowsSize) {
  const fs::path file = Copy("exiftool/XMP.jpg", "a.jpg");
  Load(file);
  for (TMetaGroupPanel* panel : frame->Panels())
    if (panel->Collapsed()) QTest::mouseDClick(panel, Qt::LeftButton, {}, QPoint(30, panel->CaptionHeight() / 2));
  QApplication::processEvents();
  std::vector<QLabel*> captions;
  for (QWidget* w : frame->findChildren<QWidget*>())
    if (auto* caption = qobject_cast<QLabel*>(CaptionPanelOf(w)))
      if (std::find(captions.begin(), captions.end(), caption) == captions.end()) captions.push_back(caption);
  ASSERT_GT(captions.size(), 20u);
  bool wrapped = false;
  for (QLabel* caption : captions) {
    const std::string text = caption->text().toStdString();
    SCOPED_TRACE(text);
    const int room = caption->contentsRect().width();
    if (caption->fontMetrics().horizontalAdvance(caption->text()) <= room) continue;
    // Too long for one line: every word on a line of its own height.
    wrapped = true;
    EXPECT_TRUE(caption->wordWrap());
    EXPECT_GE(caption->height(), caption->heightForWidth(caption->width()));
  }
  EXPECT_TRUE(wrapped) << "the long captions of the profile (\"Model (manufacturer model)\")";
  // Captions never overlap one another, nor a neighbour's editor below them.
  for (size_t i = 0; i < captions.size(); ++i)
    for (size_t j = i + 1; j < captions.size(); ++j) {
      if (captions[i]->parentWidget() != captions[j]->parentWidget() || !captions[i]->isVisible() ||
          !captions[j]->isVisible())
        continue;
      EXPECT_FALSE(captions[i]->geometry().intersects(captions[j]->geometry()))
          << captions[i]->text().toStdString() << " / " << captions[j]->text().toStdString();
    }
}

TEST_F(WindowXMPPanelTest, TheWindowShowsTheProfileFileAndTheDefaultForADamagedOne) {
  TOwned<TMetaSchemaModel> mine = Make<TMetaSchemaModel>();
  TMetaSchemaGroup* group = mine->AddGroup("Mine");
  group->Items->AddItem("dc:title", "Name", false);
  group->Items->AddItem("photoshop:City", "", false);
  EXPECT_EQ(window->DisplayProfile->FileName, XMPProfileFileName);
  EXPECT_EQ(fs::path(XMPProfileFileName).filename(), "default.ztxmpes");
  // The window reads whichever file the start-up named.
  const std::string profileFile = (files.path() / "mine.ztxmpes").string();
  mine->SaveToFile(profileFile, false);
  XMPProfileFileName = profileFile;
  window.reset();
  window.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  window->ShowMainWindow();
  frame = Frame();
  const fs::path file = Copy("exiftool/XMP.jpg", "a.jpg");
  Load(file);
  ASSERT_EQ(frame->Panels().size(), 1u);
  TMetaGroupPanel* panel = Expand("Mine");
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(Shown(Editor(panel, "photoshop:City")), "Kingston");
  EXPECT_EQ(CaptionPanelOf(Editor(panel, "dc:title"))->property("text").toString().toStdString(), "Name");

  // A damaged file: the default groups, the file left as it is.
  const std::string damaged = Bytes(profileFile).substr(0, 40);
  WriteFileBytes(profileFile, damaged);
  window.reset();
  window.reset(TTolvaneForm::Create<TfrmTrovisk>(nullptr));
  window->ShowMainWindow();
  frame = Frame();
  Load(file);
  EXPECT_EQ(frame->Panels().size(), 6u);
  EXPECT_EQ(Bytes(profileFile), damaged);
}

}  // namespace
}  // namespace trovisk
