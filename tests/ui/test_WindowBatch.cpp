// The main window's batch, driven by its list, its menu and its buttons under
// scripted dialogs: dropped and added pictures (one entry a file, the list
// sorted without regard to case), the run saving each picture at most the
// save size into the output folder under the prefix with its camera's model
// (djpeg decoding it, exiftool reading it), the progress texts in order, an
// existing target skipped with the ask-once notice, a cancel, files that fail
// told of while the rest are saved, and the messages of an empty list and an
// output folder that cannot be made.
#include <gtest/gtest.h>

#include <QAction>
#include <QCheckBox>
#include <QComboBox>
#include <QDropEvent>
#include <QLabel>
#include <QLineEdit>
#include <QMimeData>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <QUrl>

#include <algorithm>
#include <map>
#include <stdexcept>

#include "TestPictures.h"
#include "WindowFixture.h"
#include "common/Poll.h"
#include "common/TestSupport.h"
#include "foundation/ui/StdControls.h"
#include "macro/uMacroParser.h"
#include "model/PublishingEngine.h"
#include "model/uEffectProcessor.h"
#include "platform/Dialogs.h"
#include "ui/uTrovisk.h"

namespace trovisk {
namespace {

using namespace test;

// The tests run the batch through the window's own controls: source pictures are copied into one
// folder and dropped on the list, a click on the batch button runs it, and the results are read
// back from the output folder, the window and the calls the scripted dialogs recorded. The fixture
// sets every control the expectations rest on, so a test changes just what it is about, before it
// clicks. The run is over when the click returns, so files and messages can be checked at once.
// The three sources differ in shape, format and camera model, which lets a mixed-up output show.
fs::path Camera() { return TestData("exif-samples/camera/Canon_40D.jpg"); }             // 100 x 68
fs::path Upright() { return TestData("exif-samples/camera/Fujifilm_FinePix_E500.jpg"); }  // 59 x 100
fs::path Png() { return TestData("exiftool/PNG.png"); }                                   // 16 x 16

// The window with a batch save that fails on demand.
class TBatchWindow : public TfrmTrovisk {
public:
  // The lambda reads FailSaving at each call, so a test may set the name long after the window was
  // made; empty lets every save through. The last path component alone is compared, prefix and
  // extension included: "sized_4 refused.jpg", not "4 refused.jpg".
  explicit TBatchWindow(QWidget* Owner = nullptr) : TfrmTrovisk(Owner) {
    BatchSaveFault = [this](const std::string& Target) {
      if (!FailSaving.empty() && fs::path(Target).filename() == FailSaving)
        throw std::runtime_error("The disk refused the write.");
    };
  }
  std::string FailSaving;  // the target file name whose save throws (set before the run)
};

// The output keeps exiftool's line end, so expected values read "Canon EOS 40D\n"; a picture
// without a model gives an empty string.
std::string Model(const fs::path& File) {
  return RunCommand({"exiftool", "-s3", "-Model", File.string()}).output;
}

// djpeg's header of the decoded file ("P6\n<w> <h>\n"), empty when it cannot decode.
std::string Decoded(const fs::path& File, const fs::path& Scratch) {
  // The scratch file is overwritten by each call, so one name serves a whole test.
  const CommandResult r = RunCommand({"djpeg", "-pnm", "-outfile", Scratch.string(), File.string()});
  if (r.exitCode != 0) return {};
  const std::string bytes = ReadFileBytes(Scratch);
  size_t end = 0;
  // Each turn moves end just past the next line end. For "P6\n600 450\n255\n" it goes 3, 11, 15,
  // so the result also holds the third line, the highest sample value, and callers must expect it.
  for (int lines = 0; lines < 3 && end != std::string::npos; ++lines) end = bytes.find('\n', end) + 1;
  return bytes.substr(0, end);
}

// Holds the window with its scripted surroundings. The window is made in SetUp, after the members
// it depends on, and goes before them.
class WindowBatchTest : public ::testing::Test {
protected:
  void SetUp() override {
    w.reset(TTolvaneForm::Create<TBatchWindow>(nullptr));
    w->ShowMainWindow();
    QApplication::processEvents();
    w->cbFTPAfter->setChecked(false);
    w->cbSharpen->setChecked(false);
    w->cbKeepMeta->setChecked(true);
    // click() sends clicked as a user would, which setChecked() does not; the test before it keeps
    // an already ticked box from being switched off.
    if (!w->cbDoResize->isChecked()) w->cbDoResize->click();
    w->seSize->setValue(240);
    w->SetResizeMethodIndex(1);
    w->cmbFrameModel->setCurrentIndex(1);
    w->dfSign->setText("Batch left");
    w->dfSign2->setText("Batch right");
    // Counted in units of 1024 bytes: 40 allows files of up to 40960 bytes.
    w->seSaveSize->setValue(40);
    // The blanks around the prefix are deliberate: Target() expects "sized_" without them, so the
    // window has to trim the text.
    w->dfPrefix->setText(" sized_ ");
    w->dfOutputFolder->setText(QString::fromStdString(out.string()));
    fs::create_directories(src);
  }
  // Destroys the window while the dialogs and units are still there.
  void TearDown() override { w.reset(); }

  // Name may contain a subfolder: "a/x.jpg" becomes src/a/x.jpg, which lets two sources share a
  // stem. A name used twice replaces the earlier copy.
  fs::path Copy(const fs::path& From, const std::string& Name) {
    const fs::path to = src / Name;
    fs::create_directories(to.parent_path());
    fs::copy_file(From, to, fs::copy_options::overwrite_existing);
    return to;
  }
  // Plays a drag from a file manager by sending the enter and the drop straight to the list. The
  // events only point at the mime data, so it has to live until both are sent.
  void Drop(const std::vector<fs::path>& Files) {
    auto data = std::make_unique<QMimeData>();
    QList<QUrl> urls;
    for (const fs::path& f : Files) urls << QUrl::fromLocalFile(QString::fromStdString(f.string()));
    data->setUrls(urls);
    QDragEnterEvent enter(QPoint(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w->lvBatchFiles, &enter);
    // A failed ASSERT leaves Drop alone, not the calling test, which goes on with an unfilled
    // list.
    ASSERT_TRUE(enter.isAccepted());
    QDropEvent dropped(QPointF(10, 10), Qt::CopyAction, data.get(), Qt::LeftButton, {});
    QApplication::sendEvent(w->lvBatchFiles, &dropped);
  }
  // The names as displayed, top to bottom; BatchFiles holds the full paths in the same order.
  std::vector<std::string> Rows() const {
    std::vector<std::string> rows;
    for (int i = 0; i < w->lvBatchFiles->topLevelItemCount(); ++i)
      rows.push_back(w->lvBatchFiles->topLevelItem(i)->text(0).toStdString());
    return rows;
  }
  // Sends the release without a press, which is what the list's shortcuts answer to.
  void KeyUp(Qt::Key Key) { QTest::keyRelease(w->lvBatchFiles, Key); }
  void Select(int Row) { w->lvBatchFiles->setCurrentItem(w->lvBatchFiles->topLevelItem(Row)); }
  std::string Caption() const { return w->lblBatchCaption->text().toStdString(); }
  // The boxes since the last call: a message's text, "(kind) text" for the others.
  std::vector<std::string> Messages() {
    std::vector<std::string> texts;
    for (const auto& c : dialogs.Calls) texts.push_back(c.Kind == "message" ? c.Text : "(" + c.Kind + ")" + c.Text);
    // Emptying the record makes each call return just the boxes shown since the one before.
    dialogs.Calls.clear();
    return texts;
  }
  // Boxes left from earlier steps are dropped first, so the result belongs to this run alone.
  std::vector<std::string> Run() {
    Messages();
    QTest::mouseClick(w->pbApplyBatch, Qt::LeftButton);
    return Messages();
  }
  // Outputs are JPEG whatever the source was: "Icon.png" is expected as "sized_Icon.jpg".
  fs::path Target(const std::string& Stem) const { return out / ("sized_" + Stem + ".jpg"); }
  std::vector<fs::path> Outputs() const {
    std::vector<fs::path> files;
    if (fs::exists(out))
      for (const auto& e : fs::directory_iterator(out)) files.push_back(e.path());
    // A directory is listed in no fixed order, so the paths are sorted to compare with a written
    // list. This order is by character code, capitals before small letters, unlike the window's
    // own.
    std::sort(files.begin(), files.end());
    return files;
  }
  // The notice's text itself starts with a line break, hence the "\n" right after the kind that
  // Messages() puts in front.
  static std::string Skipped(const std::string& Name, const fs::path& To) {
    return "(askonce)\nSkipped file " + Name + " to file " + To.string() + " because the target file already exists.";
  }

  // Members are destroyed from last to first: the window, then the installed dialogs, then the
  // folders and units. Keep this order when adding one.
  WindowUnits units;
  TempDir files;
  // SetUp creates src but not out, so a run has to make both missing levels of the output path
  // itself.
  fs::path src = files.path() / "src", out = files.path() / "out" / "batch";
  TScriptedDialogs dialogs;
  ScopedDialogs installed{dialogs};
  std::unique_ptr<TBatchWindow> w;
};

TEST_F(WindowBatchTest, DroppedPicturesAreSavedWithinTheSizeWithTheirCameraModel) {
  ASSERT_TRUE(HaveTool("exiftool") && HaveTool("djpeg"));
  const std::vector<fs::path> sources = {Copy(Camera(), "Canon_40D.jpg"), Copy(Upright(), "upright.JPG"),
                                         Copy(Png(), "Icon.png")};
  WriteFileBytes(src / "notes.txt", "words");
  // Dropped out of order and with a text file among them: the list must sort the names and leave
  // notes.txt out.
  Drop({sources[1], src / "notes.txt", sources[2], sources[0]});
  EXPECT_EQ(Rows(), (std::vector<std::string>{"Canon_40D.jpg", "Icon.png", "upright.JPG"}));
  EXPECT_EQ(Caption(), "Apply in Batch (3 files)");
  // Switched on here so that the check after the run shows that the batch left the setting as it
  // was.
  w->EffectProcessor->UndoEnabled = true;

  EXPECT_EQ(Run(), std::vector<std::string>{"Finished processing the batch."});
  const std::vector<fs::path> targets = {Target("Canon_40D"), Target("Icon"), Target("upright")};
  EXPECT_EQ(Outputs(), targets);
  for (size_t i = 0; i < targets.size(); ++i) {
    SCOPED_TRACE(targets[i].string());
    EXPECT_LE(fs::file_size(targets[i]), 40u * 1024u);
    EXPECT_EQ(Decoded(targets[i], files.path() / "d.pnm").substr(0, 3), "P6\n");
    // Targets follow the sorted list, sources the order of copying, so the indexes 0, 1, 2 map to
    // 0, 2, 1.
    EXPECT_EQ(Model(targets[i]), Model(sources[i == 0 ? 0 : i == 1 ? 2 : 1]));
  }
  EXPECT_EQ(Model(targets[0]), "Canon EOS 40D\n");
  EXPECT_EQ(Model(targets[2]), "FinePix E500\n");
  // The last picture stays in the view, resized (long side 240) and framed around it.
  const TDibGraphic* shown = w->CurrentItem->GetPicture();
  EXPECT_EQ(w->CurrentItem->GetFileName(), sources[1].string());
  // Ties the saved file to the view: its decoded width and height must be those of the framed
  // picture shown.
  EXPECT_EQ(Decoded(targets[2], files.path() / "d.pnm"),
            "P6\n" + std::to_string(shown->GetWidth()) + " " + std::to_string(shown->GetHeight()) + "\n255\n");
  // The upright source is 59 x 100, so its height is the long side and becomes 240; the frame may
  // add to it, hence at least.
  EXPECT_GE(shown->GetHeight(), 240);
  EXPECT_TRUE(w->Framed);
  EXPECT_FALSE(w->BatchRunning);
  EXPECT_TRUE(w->EffectProcessor->UndoEnabled);

  ASSERT_EQ(dialogs.Progress.size(), 1u);
  EXPECT_TRUE(dialogs.Progress[0].Shown);
  std::vector<std::string> expected;
  // Four texts a file in list order, twelve in all, within a single progress dialog.
  for (size_t i = 0; i < targets.size(); ++i) {
    const std::string name = fs::path(i == 0 ? sources[0] : i == 1 ? sources[2] : sources[1]).filename().string();
    expected.push_back("Loading file " + name);
    expected.push_back("Resizing file " + name);
    expected.push_back("Framing file " + name);
    expected.push_back("Saving file " + name + " to <br>" + targets[i].string());
  }
  EXPECT_EQ(dialogs.Progress[0].Texts, expected);
}

TEST_F(WindowBatchTest, TheListTakesOneEntryAFileAddsUnsortedAndSortsWithoutRegardToCase) {
  const fs::path b = Copy(Landscape(), "b.jpg"), upperA = Copy(Camera(), "A.jpg"), lowerA = Copy(Upright(), "a.jpg");
  const fs::path c = Copy(Png(), "C.png");
  // A second name for the same file on disk. Dropping both names must still give one entry, so
  // comparing paths is not enough to find duplicates.
  fs::create_hard_link(b, src / "b-link.jpg");
  Drop({b, src / "b-link.jpg", b});
  EXPECT_EQ(Rows(), std::vector<std::string>{"b.jpg"});

  // Insert asks for several files and appends those not yet listed, unsorted.
  dialogs.FileNames = {c.string() + "\n" + upperA.string() + "\n" + (src / "b-link.jpg").string() + "\n" +
                       lowerA.string()};
  KeyUp(Qt::Key_Insert);
  ASSERT_EQ(dialogs.FileDialogs.size(), 1u);
  EXPECT_TRUE(dialogs.FileDialogs[0].MultiSelect);
  // Three of the four chosen names are appended in the order given; the hard link is left out
  // because its file is already listed.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"b.jpg", "C.png", "A.jpg", "a.jpg"}));
  EXPECT_EQ(Caption(), "Apply in Batch (4 files)");
  KeyUp(Qt::Key_F5);
  // "A.jpg" and "a.jpg" are equal without regard to case; the one added first stays first.
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A.jpg", "a.jpg", "b.jpg", "C.png"}));
  // The paths must be reordered together with the rows, since a row is what picks the entry to
  // delete or load.
  EXPECT_EQ(w->BatchFiles, (std::vector<std::string>{upperA.string(), lowerA.string(), b.string(), c.string()}));

  // Delete removes the selected row's entry, nothing without a selection.
  Select(2);
  KeyUp(Qt::Key_Delete);
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A.jpg", "a.jpg", "C.png"}));
  EXPECT_EQ(w->BatchFiles, (std::vector<std::string>{upperA.string(), lowerA.string(), c.string()}));
  EXPECT_EQ(Caption(), "Apply in Batch (3 files)");
  // Both the selection and the current item are cleared, so that Delete has no row left to act on.
  w->lvBatchFiles->clearSelection();
  w->lvBatchFiles->setCurrentItem(nullptr);
  KeyUp(Qt::Key_Delete);
  EXPECT_EQ(w->BatchFiles.size(), 3u);

  // A double click loads the row's picture.
  QTreeWidgetItem* row = w->lvBatchFiles->topLevelItem(1);
  const QPoint at = w->lvBatchFiles->visualItemRect(row).center();
  // An empty rectangle would mean a row out of view, and the clicks below would miss it. The
  // rectangle is in viewport coordinates, so the clicks go to the viewport.
  ASSERT_FALSE(w->lvBatchFiles->visualItemRect(row).isEmpty());
  QTest::mouseClick(w->lvBatchFiles->viewport(), Qt::LeftButton, {}, at);
  QTest::mouseDClick(w->lvBatchFiles->viewport(), Qt::LeftButton, {}, at);
  EXPECT_EQ(w->CurrentItem->GetFileName(), lowerA.string());

  // The menu's entries do the same; Clear empties the list.
  dialogs.FileNames = {b.string()};
  w->Add1->trigger();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A.jpg", "a.jpg", "C.png", "b.jpg"}));
  w->Refresh1->trigger();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"A.jpg", "a.jpg", "b.jpg", "C.png"}));
  Select(0);
  w->Delete1->trigger();
  EXPECT_EQ(Rows(), (std::vector<std::string>{"a.jpg", "b.jpg", "C.png"}));
  w->Clear1->trigger();
  EXPECT_TRUE(Rows().empty());
  EXPECT_TRUE(w->BatchFiles.empty());
  EXPECT_EQ(Caption(), "Apply in Batch (0 files)");
}

TEST_F(WindowBatchTest, AnExistingTargetIsSkippedWithTheNoticeUntilItIsSilenced) {
  const std::vector<fs::path> sources = {Copy(Camera(), "one.jpg"), Copy(Upright(), "two.jpg"),
                                         Copy(Camera(), "three.jpg")};
  Drop(sources);
  fs::create_directories(out);
  // The file is there before the first run, and its bytes must survive all three runs of this
  // test.
  WriteFileBytes(Target("two"), "the user's own");
  const std::vector<std::string> first = Run();
  EXPECT_EQ(first, (std::vector<std::string>{Skipped("two.jpg", Target("two")), "Finished processing the batch."}));
  EXPECT_EQ(ReadFileBytes(Target("two")), "the user's own");
  EXPECT_EQ(Outputs(), (std::vector<fs::path>{Target("one"), Target("three"), Target("two")}));

  // Every target exists now: nothing is written again; once silenced, no notice.
  const std::string one = ReadFileBytes(Target("one"));
  // The added bytes make a rewrite visible: a fresh save could equal the old file and go
  // unnoticed.
  WriteFileBytes(Target("one"), one + "mark");
  // One scripted answer whose second value silences the notice. All three targets exist, yet just
  // "one.jpg", first in the list, is told of, and the next run shows no notice either.
  dialogs.AskOnceAnswers = {{mrOk, true}};
  EXPECT_EQ(Run(), (std::vector<std::string>{Skipped("one.jpg", Target("one")), "Finished processing the batch."}));
  EXPECT_EQ(ReadFileBytes(Target("one")), one + "mark");
  EXPECT_EQ(Run(), std::vector<std::string>{"Finished processing the batch."});
  EXPECT_EQ(ReadFileBytes(Target("two")), "the user's own");
}

// Both stems are "x", so both sources aim at sized_x.jpg. Sorting puts x.jpg before x.png although
// it was dropped last, so the camera picture is written and the PNG skipped, as the model
// confirms.
TEST_F(WindowBatchTest, TwoSourcesOfOneTargetNameGiveOneOutput) {
  const fs::path a = Copy(Camera(), "a/x.jpg"), b = Copy(Png(), "b/x.png");
  Drop({b, a});
  EXPECT_EQ(Run(), (std::vector<std::string>{Skipped("x.png", Target("x")), "Finished processing the batch."}));
  EXPECT_EQ(Outputs(), std::vector<fs::path>{Target("x")});
  EXPECT_EQ(Model(Target("x")), "Canon EOS 40D\n");
}

TEST_F(WindowBatchTest, ACancelWhileFramingTheSecondFileKeepsTheFirstAndEndsTheRun) {
  Drop({Copy(Camera(), "a.jpg"), Copy(Upright(), "b.jpg"), Copy(Camera(), "c.jpg")});
  w->cbFTPAfter->setChecked(true);
  w->EffectProcessor->UndoEnabled = true;
  // Writes: the bar (1), then position, loading, resizing, framing and saving of each file.
  dialogs.CancelAtStep = 1 + 5 + 4;
  // A cancelled run ends without any box, not even the one saying that it finished.
  EXPECT_TRUE(Run().empty());
  ASSERT_EQ(dialogs.Progress.size(), 1u);
  EXPECT_EQ(dialogs.Progress[0].Texts.back(), "Framing file b.jpg");
  EXPECT_EQ(Outputs(), std::vector<fs::path>{Target("a")});
  EXPECT_FALSE(w->BatchRunning);
  EXPECT_TRUE(w->EffectProcessor->UndoEnabled);
}

TEST_F(WindowBatchTest, FilesThatFailAreToldOfAndTheOthersSaved) {
  ASSERT_TRUE(HaveTool("djpeg"));
  // The numbers at the start of the names fix the list order, and with it the order of the
  // messages checked below.
  const fs::path good = Copy(Camera(), "1 good.jpg");
  const fs::path text = src / "2 text.jpg";
  WriteFileBytes(text, "no picture in here");
  const fs::path gone = Copy(Camera(), "3 gone.jpg");
  const fs::path refused = Copy(Upright(), "4 refused.jpg");
  const fs::path last = Copy(Png(), "5 last.png");
  Drop({good, text, gone, refused, last});
  // A .jpg name is enough to be listed; that "2 text.jpg" holds no picture comes out only when it
  // is loaded.
  ASSERT_EQ(w->BatchFiles.size(), 5u);
  // Removed after it was listed, so the run meets a path that no longer exists.
  fs::remove(gone);
  w->FailSaving = "sized_4 refused.jpg";
  const std::vector<std::string> shown = Run();
  // One box for each of the three failures, then the closing one: a failure does not end the run.
  ASSERT_EQ(shown.size(), 4u);
  const struct {
    fs::path File;
    std::string Error;
  } failures[] = {{text, "The picture could not be read."},
                  {gone, "The picture could not be read."},
                  {refused, "The disk refused the write."}};
  for (size_t i = 0; i < 3; ++i) EXPECT_EQ(shown[i], failures[i].File.string() + "\r\n\r\n" + failures[i].Error);
  EXPECT_EQ(shown[3], "Finished processing the batch.");
  EXPECT_EQ(Outputs(), (std::vector<fs::path>{Target("1 good"), Target("5 last")}));
  for (const fs::path& saved : Outputs()) EXPECT_FALSE(Decoded(saved, files.path() / "d.pnm").empty());
  // No open dialog during the run.
  EXPECT_TRUE(dialogs.FileDialogs.empty());
  EXPECT_FALSE(w->BatchRunning);
}

TEST_F(WindowBatchTest, FileNamesInTheProgressTextAreEscaped) {
  const fs::path odd = Copy(Camera(), "a<b>&c.jpg");
  Drop({odd});
  Run();
  ASSERT_EQ(dialogs.Progress.size(), 1u);
  ASSERT_FALSE(dialogs.Progress[0].Texts.empty());
  // The progress text is markup, as the "<br>" in the saving text shows, so <, > and & in a name
  // are escaped there. The target on disk keeps the plain characters.
  EXPECT_EQ(dialogs.Progress[0].Texts.front(), "Loading file a&lt;b&gt;&amp;c.jpg");
  EXPECT_TRUE(fs::exists(Target("a<b>&c")));
}

TEST_F(WindowBatchTest, AnEmptyListSaysSoAndOpensTheAddDialog) {
  const fs::path one = Copy(Camera(), "one.jpg");
  dialogs.FileNames = {one.string()};
  EXPECT_EQ(Run(), std::vector<std::string>{
                       "No files selected to process in batch. Please add one or more files to the batch selection."});
  // The add dialog need not be open when the click returns, so events are processed until it has
  // been asked for.
  EXPECT_TRUE(PollUntil([&] { return !dialogs.FileDialogs.empty(); }, [] { QApplication::processEvents(); }));
  EXPECT_TRUE(dialogs.FileDialogs[0].MultiSelect);
  EXPECT_EQ(Rows(), std::vector<std::string>{"one.jpg"});
  EXPECT_TRUE(dialogs.Progress.empty());
}

TEST_F(WindowBatchTest, AnOutputFolderThatCannotBeMadeIsToldOf) {
  Drop({Copy(Camera(), "one.jpg")});
  // A plain file stands where a parent folder would be needed, so creating the folder fails
  // whatever rights the user has.
  WriteFileBytes(files.path() / "blocker", "a file");
  const fs::path folder = files.path() / "blocker" / "out";
  w->dfOutputFolder->setText(QString::fromStdString(folder.string()));
  EXPECT_EQ(Run(), std::vector<std::string>{"Can not create the output folder " + folder.string()});
  EXPECT_TRUE(dialogs.Progress.empty());
  EXPECT_FALSE(w->BatchRunning);
}

TEST_F(WindowBatchTest, WithoutResizingAndWithNoFrameCaptionedCopiesAreSaved) {
  ASSERT_TRUE(HaveTool("djpeg"));
  // SetUp left the box ticked, so one click switches resizing off.
  w->cbDoResize->click();
  ASSERT_FALSE(w->cbDoResize->isChecked());
  w->cmbFrameModel->setCurrentIndex(0);
  // The picture keeps its full 600 x 450 here, under a limit of 60 x 1024 = 61440 bytes.
  w->seSaveSize->setValue(60);
  const fs::path source = Copy(Landscape(), "wide.jpg");
  Drop({source});
  EXPECT_EQ(Run(), std::vector<std::string>{"Finished processing the batch."});
  ASSERT_TRUE(fs::exists(Target("wide")));
  EXPECT_LE(fs::file_size(Target("wide")), 60u * 1024u);
  EXPECT_EQ(Decoded(Target("wide"), files.path() / "d.pnm"), "P6\n600 450\n255\n");
  // The captions were stamped: the picture differs from the one loaded.
  TOwned<TImageItem> plain = Make<TImageItem>();
  plain->SetFileName(source.string());
  plain->ReloadImage(false, true);
  EXPECT_NE(w->CurrentItem->GetPicture()->ToImage(), plain->GetPicture()->ToImage());
}

TEST_F(WindowBatchTest, TheWindowAndItsBatchOnOneOrEveryCoreWriteWhatTheEngineWrites) {
  const std::vector<fs::path> sources = {Copy(Camera(), "a.jpg"), Copy(Upright(), "b.jpg"), Copy(Png(), "c.png"),
                                         Copy(Landscape(), "d.jpg")};
  // Sharpening, off in the other tests, is set before the recipe is read, so the engine and the
  // window work from the same controls.
  w->cbSharpen->setChecked(true);
  w->seSharpenLevel->setValue(30);
  // The engine's own files, from the recipe the window reads off its controls.
  const fs::path engine = files.path() / "engine";
  fs::create_directories(engine);
  std::map<std::string, std::string> expected;
  for (const fs::path& source : sources) {
    const fs::path target = engine / ("sized_" + source.stem().string() + ".jpg");
    const TPublishResult r = PublishPicture(w->ReadRecipe(), {source.string(), target.string()}, {});
    ASSERT_TRUE(r.Save.Fits) << source;
    // The write time in the metadata would differ between two saves of the same picture, so it is
    // taken out before comparing. Keyed by file name, the results do not depend on the order of
    // writing.
    expected[target.filename().string()] = WithoutXmpWriteTime(ReadFileBytes(target));
  }
  // The window's own buttons, one picture.
  w->LoadImageFile(sources[1].string());
  QTest::mouseClick(w->Button4, Qt::LeftButton);
  QTest::mouseClick(w->pbFrame, Qt::LeftButton);
  std::string saved;
  // The path really written comes back in saved, and it is that file which is compared, not the
  // name asked for.
  w->SaveToTargetSize((files.path() / "single.jpg").string(), saved);
  ASSERT_FALSE(saved.empty());
  EXPECT_EQ(WithoutXmpWriteTime(ReadFileBytes(saved)), expected.at("sized_b.jpg"));
  // The batch, one picture after the other and on every core.
  Drop(sources);
  // 1 takes the pictures one after the other, 0 uses every core.
  for (int threads : {1, 0}) {
    SCOPED_TRACE(threads);
    // Targets left from the first round would be skipped with a notice, and nothing would be
    // written in the second.
    fs::remove_all(out);
    w->BatchThreads = threads;
    EXPECT_EQ(Run(), std::vector<std::string>{"Finished processing the batch."});
    std::map<std::string, std::string> written;
    for (const fs::path& f : Outputs()) written[f.filename().string()] = WithoutXmpWriteTime(ReadFileBytes(f));
    // Compared inside EXPECT_TRUE because EXPECT_EQ would print the bytes of whole pictures on a
    // failure.
    EXPECT_TRUE(written == expected);
  }
  // Resizing again after the batch starts from the last picture as loaded.
  QTest::mouseClick(w->Button4, Qt::LeftButton);
  // d.jpg, 600 x 450, was last and becomes 240 x 180. Were the framed result resized and its frame
  // kept, or the frame added again, this would not be the plain picture's long side.
  EXPECT_EQ(std::max(w->CurrentItem->GetPicture()->GetWidth(), w->CurrentItem->GetPicture()->GetHeight()), 240);
}

TEST_F(WindowBatchTest, TheFolderButtonChoosesTheOutputFolder) {
  const fs::path chosen = files.path() / "chosen";
  fs::create_directories(chosen);
  // The scripted answer to the folder dialog; the path has to arrive unchanged in the output
  // field.
  dialogs.Folders = {chosen.string()};
  QTest::mouseClick(w->pbSelectFolder, Qt::LeftButton);
  ASSERT_EQ(dialogs.FolderCalls.size(), 1u);
  EXPECT_EQ(dialogs.FolderCalls[0].Caption, "Select output folder...");
  EXPECT_EQ(dialogs.FolderCalls[0].Question, "Select the output folder where the results should be stored in.");
  EXPECT_TRUE(dialogs.FolderCalls[0].AllowCreate);
  EXPECT_EQ(w->dfOutputFolder->text().toStdString(), chosen.string());
}

}  // namespace
}  // namespace trovisk
