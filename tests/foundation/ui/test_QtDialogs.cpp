#include <gtest/gtest.h>

#include <QColorDialog>
#include <QDialog>
#include <QFileDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPlainTextEdit>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <filesystem>
#include <functional>
#include <memory>

#include "UiTestApp.h"
#include "common/WhenModal.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/ui/QtDialogs.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

class QtDialogsTest : public ::testing::Test {
protected:
  void SetUp() override {
    App();
    ASSERT_EQ(QGuiApplication::screens().size(), 2);
  }
  // A form the user works in, made active at the given place.
  void ActivateFormAt(QWidget& form, QPoint where) {
    form.resize(300, 200);
    form.move(where);
    form.show();
    form.activateWindow();
    PollUntil([&] { return QApplication::activeWindow() == &form; }, [] { QApplication::processEvents(); });
    ASSERT_EQ(QApplication::activeWindow(), &form);
  }
};

}  // namespace

TEST_F(QtDialogsTest, ModalResultsOfTheButtons) {
  QWidget form;
  ActivateFormAt(form, {100, 100});
  TQtDialogs dialogs;
  ScopedDialogs installed(dialogs);
  struct { const char* button; TMsgDlgButtons buttons; int result; } cases[] = {
      {"OK", {mbOK, mbCancel}, 1}, {"Cancel", {mbOK, mbCancel}, 2}, {"Yes", {mbYes, mbNo}, 6},
      {"No", {mbYes, mbNo}, 7}, {"Retry", {mbAbort, mbRetry, mbIgnore}, 4}, {"NoToAll", {mbYes, mbNoToAll}, 9},
      {"", {mbYes, mbNo, mbCancel}, 2},  // closed without a button: Cancel
      {"", {mbYes, mbNo}, 7},            // ... or No when there is no Cancel
  };
  for (auto& c : cases) {
    Seen seen;
    AnswerNextBox(seen, c.button);
    EXPECT_EQ(AskMessageBox(Variant(42.5), c.buttons, mtConfirmation), c.result) << c.button;
    EXPECT_TRUE(seen.found);
    EXPECT_EQ(seen.text, "42.5");
    EXPECT_EQ(seen.title, "Confirm");
  }
}

TEST_F(QtDialogsTest, CentredOnTheMonitorOfTheActiveForm) {
  TQtDialogs dialogs;
  ScopedDialogs installed(dialogs);
  QWidget form;
  ActivateFormAt(form, {1500, 400});  // on the second screen
  ASSERT_EQ(MonitorNumberOf(&form), 1);
  Seen seen;
  AnswerNextBox(seen, "OK");
  ShowMessageBox(Variant("Image is saved to x.jpg"), {mbOK}, mtInformation);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.pos, QPoint(2000 / 2 + 800 - seen.size.width() / 2, 1500 / 2 - seen.size.height() / 2));

  // On the first screen, centred there.
  QWidget first;
  ActivateFormAt(first, {50, 50});
  Seen there;
  AnswerNextBox(there, "OK");
  ShowMessageBox(Variant("x"), {mbOK}, mtWarning);
  ASSERT_TRUE(there.found);
  EXPECT_EQ(there.pos, QPoint(400 - there.size.width() / 2, 300 - there.size.height() / 2));
  EXPECT_EQ(there.title, "Warning");
}

TEST_F(QtDialogsTest, ExplicitPositionsAreScaledToTheActiveMonitor) {
  QWidget form;
  ActivateFormAt(form, {1500, 400});
  // 3 x 2.5 = 7.5 and 1 x 2.5 = 2.5: halves go to the even neighbour.
  Seen seen;
  AnswerNextBox(seen, "OK");
  EXPECT_EQ(QtShowMessageDialogAt("moved", mtError, {mbOK}, 0, 3, 1, ""), mrOk);
  ASSERT_TRUE(seen.found);
  EXPECT_EQ(seen.pos, QPoint(800 + 8, 2));
  EXPECT_EQ(seen.title, "Error");

  QWidget first;
  ActivateFormAt(first, {50, 50});
  Seen unscaled;
  AnswerNextBox(unscaled, "OK");
  QtShowMessageDialogAt("kept", mtError, {mbOK}, 0, 30, 40, "");
  EXPECT_EQ(unscaled.pos, QPoint(30, 40));
}

TEST_F(QtDialogsTest, MoveFormToMonitorKeepsTheScaledOffset) {
  QWidget w;
  w.resize(100, 80);
  w.move(200, 100);
  MoveFormToMonitor(&w, 1);
  EXPECT_EQ(w.pos(), QPoint(800 + 500, 250));
  MoveFormToMonitor(&w, 1);  // already there: nothing
  EXPECT_EQ(w.pos(), QPoint(1300, 250));
  SetFormPosition(&w, poScreenCenter);
  MoveFormToMonitor(&w, 0);
  EXPECT_EQ(w.pos(), QPoint(400 - 50, 300 - 40));
  EXPECT_EQ(FormPosition(&w), poScreenCenter);
}

TEST_F(QtDialogsTest, InputQueryAndCaret) {
  QWidget form;
  ActivateFormAt(form, {1500, 400});
  TQtDialogs dialogs;
  ScopedDialogs installed(dialogs);
  Seen seen;
  AnswerNextBox(seen, "OK", [](QDialog* box) {
    auto* edit = box->findChild<QLineEdit*>("Edit");
    ASSERT_TRUE(edit);
    EXPECT_EQ(edit->selectedText(), "old name");
    EXPECT_EQ(edit->maxLength(), 255);
    edit->setText("new name");
  });
  std::string value = "old name";
  EXPECT_TRUE(InputQuery("Rename", "Name:", value));
  EXPECT_EQ(value, "new name");
  EXPECT_EQ(MonitorNumberOf(&form), 1);
  EXPECT_GT(seen.pos.x(), 800);
  Seen cancelled;
  AnswerNextBox(cancelled, "Cancel", [](QDialog* box) { box->findChild<QLineEdit*>("Edit")->setText("other"); });
  EXPECT_FALSE(InputQuery("Rename", "Name:", value));
  EXPECT_EQ(value, "new name");

  QPlainTextEdit memo;
  memo.setPlainText("first\nsecond\nthird line");
  QTextCursor c = memo.textCursor();
  c.setPosition(6 + 7 + 4);
  memo.setTextCursor(c);
  QPoint pos;
  GetControlCaretLineCol(&memo, pos);
  EXPECT_EQ(pos, QPoint(4, 2));
  QLineEdit edit("abcdef");
  edit.setCursorPosition(3);
  GetCaretLineCol(&edit, pos);
  EXPECT_EQ(pos, QPoint(3, 0));
}

TEST_F(QtDialogsTest, ForegroundNeedsAnActiveApplication) {
  QWidget form;
  ActivateFormAt(form, {100, 100});
  QWidget other;
  other.resize(100, 100);
  other.show();
  EXPECT_TRUE(ForceForegroundWindow(&other));
  EXPECT_EQ(QApplication::activeWindow(), &other);
  EXPECT_TRUE(ForceForegroundWindow(&other));  // already in front
  // A window that is not shown cannot come to the front, and showing it is not this call's job.
  QWidget hidden;
  EXPECT_FALSE(ForceForegroundWindow(&hidden));
  EXPECT_FALSE(hidden.isVisible());
  EXPECT_FALSE(ForceForegroundWindow(nullptr));
}

TEST_F(QtDialogsTest, MessageFormLayoutAndCommonDialogs) {
  std::unique_ptr<QDialog> form(BuildMessageForm("Overwrite?", mtConfirmation, {mbCancel, mbNo, mbYes, mbHelp}));
  QStringList names;
  for (QPushButton* b : form->findChildren<QPushButton*>()) names << b->objectName();
  EXPECT_EQ(names, (QStringList{"Yes", "No", "Cancel", "Help"}));  // always in the library's order
  EXPECT_EQ(form->findChild<QPushButton*>("Yes")->text(), "&Yes");
  EXPECT_TRUE(form->findChild<QPushButton*>("Yes")->isDefault());  // no OK: Yes is the default
  EXPECT_EQ(form->findChild<QLabel*>("Message")->text(), "Overwrite?");
  EXPECT_NE(form->findChild<QLabel*>("Image"), nullptr);
  EXPECT_EQ(form->windowTitle(), "Confirm");
  std::unique_ptr<QDialog> custom(BuildMessageForm("<b>x</b>", mtCustom, {mbOK}));
  EXPECT_EQ(custom->findChild<QLabel*>("Image"), nullptr);
  EXPECT_EQ(custom->findChild<QLabel*>("Message")->textFormat(), Qt::PlainText);  // texts are shown as given
  EXPECT_EQ(custom->windowTitle(), QGuiApplication::applicationDisplayName());

  QWidget active;
  ActivateFormAt(active, {100, 100});
  QDialog common;
  common.resize(200, 100);
  QTimer::singleShot(50, &common, [&common] {
    EXPECT_TRUE(common.isVisible());
    common.accept();
  });
  EXPECT_EQ(RunCommonDialog(&common), QDialog::Accepted);
  EXPECT_EQ(RunCommonDialog(nullptr), 0);
}

// ---- file dialogs ----

TEST(QtFileDialogs, FiltersInQtsForm) {
  EXPECT_EQ(QtFileFilter("Models (*.ztf)|*.ztf|All files|*.*"), "Models (*.ztf);;All files (*)");
  EXPECT_EQ(QtFileFilter("Pictures|*.jpg;*.jpeg"), "Pictures (*.jpg *.jpeg)");
  EXPECT_EQ(QtFileFilter("JPEG (*.jpg);;All (*)"), "JPEG (*.jpg);;All (*)");
  EXPECT_EQ(QtFileFilter(""), "");
}

// Checks the file dialog once it is up (looked for every 20 ms, since
// building one may let events through before it shows), then answers it
// until it closes (an answer the dialog does not take, as a user's click
// that came too early, is given again). When the poll ceiling passes, every
// dialog is closed so the test goes on.
static void WhenFileDialogShown(std::function<void(QFileDialog*)> Check, std::function<void(QFileDialog*)> Answer) {
  auto* timer = new QTimer;
  const auto end = std::chrono::steady_clock::now() + kPollCeiling;
  auto checked = std::make_shared<bool>(false);
  QObject::connect(timer, &QTimer::timeout, [timer, end, checked, Check, Answer] {
    auto* d = qobject_cast<QFileDialog*>(QApplication::activeModalWidget());
    if (d && d->isVisible()) {
      if (!*checked) Check(d);
      *checked = true;
      Answer(d);
      if (d->isVisible()) return;  // not taken yet: again at the next tick
      timer->stop();
      timer->deleteLater();
    } else if (*checked || std::chrono::steady_clock::now() > end) {
      timer->stop();
      timer->deleteLater();
      if (*checked) return;  // answered and closed between two ticks
      for (QWidget* w : QApplication::topLevelWidgets())
        if (auto* x = qobject_cast<QDialog*>(w); x && x->isVisible()) x->reject();
      ADD_FAILURE() << "no file dialog";
    }
  });
  timer->start(20);
}

// The dialogs as the program shows them: what the request asks, and the
// chosen name and filter back.
TEST_F(QtDialogsTest, OpenAndSaveDialogs) {
  TempDir dir;
  WriteFileBytes(dir / "profile.ztf", "x");
  TQtDialogs dialogs;
  QWidget form;
  ActivateFormAt(form, {100, 100});

  TFileDialogRequest save;
  save.Title = "Save profile";
  save.Filter = "Models (*.ztf)|*.ztf|All files|*";
  save.FilterIndex = 2;
  save.InitialDir = dir.path().string();
  save.DefaultExt = "ztf";
  save.OverwritePrompt = true;
  bool checked = false;
  WhenFileDialogShown([&](QFileDialog* d) {
    checked = true;
    EXPECT_EQ(d->objectName(), "SaveDialog");
    EXPECT_EQ(d->windowTitle(), "Save profile");
    EXPECT_EQ(d->acceptMode(), QFileDialog::AcceptSave);
    EXPECT_EQ(d->directory().absolutePath().toStdString(), std::filesystem::canonical(dir.path()).string());
    EXPECT_EQ(d->nameFilters(), (QStringList{"Models (*.ztf)", "All files (*)"}));
    EXPECT_EQ(d->selectedNameFilter(), "All files (*)");
    EXPECT_EQ(d->defaultSuffix(), "ztf");
    EXPECT_FALSE(d->testOption(QFileDialog::DontConfirmOverwrite));
  }, [&](QFileDialog* d) {
    d->selectNameFilter("Models (*.ztf)");
    // The name is typed into the name field: selectFile leaves that field
    // alone once it has the focus, which it gets when the window system
    // activates the dialog, so on a busy machine the answer would name the
    // folder and the dialog stay open.
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("new");
    static_cast<QDialog*>(d)->accept();  // public there
  });
  ASSERT_TRUE(dialogs.SaveFileDialog(save));
  EXPECT_TRUE(checked);
  EXPECT_EQ(save.FileName, (std::filesystem::canonical(dir.path()) / "new.ztf").string());
  EXPECT_EQ(save.FilterIndex, 1);

  TFileDialogRequest open;
  open.InitialDir = dir.path().string();
  checked = false;
  WhenFileDialogShown([&](QFileDialog* d) {
    checked = true;
    EXPECT_EQ(d->objectName(), "OpenDialog");
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFile);
  }, [](QFileDialog* d) { d->reject(); });
  EXPECT_FALSE(dialogs.OpenFileDialog(open));
  EXPECT_TRUE(checked);
  EXPECT_TRUE(open.FileName.empty());
}

TEST_F(QtDialogsTest, AnOpenDialogForSeveralFilesGivesThemAll) {
  TempDir dir;
  WriteFileBytes(dir / "a.ztf", "x");
  WriteFileBytes(dir / "b c.ztf", "y");
  TQtDialogs dialogs;
  QWidget form;
  ActivateFormAt(form, {100, 100});
  TFileDialogRequest open;
  open.InitialDir = dir.path().string();
  open.MultiSelect = true;
  bool checked = false;
  WhenFileDialogShown([&](QFileDialog* d) {
    checked = true;
    EXPECT_EQ(d->fileMode(), QFileDialog::ExistingFiles);
  }, [&](QFileDialog* d) {
    auto* name = d->findChild<QLineEdit*>("fileNameEdit");
    ASSERT_NE(name, nullptr);
    name->setText("\"a.ztf\" \"b c.ztf\"");
    static_cast<QDialog*>(d)->accept();
  });
  ASSERT_TRUE(dialogs.OpenFileDialog(open));
  EXPECT_TRUE(checked);
  const std::filesystem::path folder = std::filesystem::canonical(dir.path());
  EXPECT_EQ(open.FileNames, (std::vector<std::string>{(folder / "a.ztf").string(), (folder / "b c.ztf").string()}));
  EXPECT_EQ(open.FileName, (folder / "a.ztf").string());
}

TEST_F(QtDialogsTest, TheColourDialogSpeaksTColorAndTheSaveDialogProposesItsName) {
  TQtDialogs dialogs;
  QWidget form;
  ActivateFormAt(form, {100, 100});
  // TColor keeps red in the lowest byte: 0x563412 is #123456.
  int32_t color = 0x563412;
  QColor start;
  QString name;
  WhenModal<QColorDialog>([&](QColorDialog* d) {
    start = d->currentColor();
    name = d->objectName();
    d->setCurrentColor(QColor("#abcdef"));
    d->accept();
  });
  ASSERT_TRUE(dialogs.ColorDialog(color));
  EXPECT_EQ(start, QColor("#123456"));
  EXPECT_EQ(name, "ColorDialog");
  EXPECT_EQ(color, 0xEFCDAB);
  WhenModal<QColorDialog>([](QColorDialog* d) {
    d->setCurrentColor(QColor("#000001"));
    d->reject();
  });
  EXPECT_FALSE(dialogs.ColorDialog(color));
  EXPECT_EQ(color, 0xEFCDAB);

  TempDir dir;
  TFileDialogRequest save;
  save.InitialDir = dir.path().string();
  save.FileName = (dir.path() / "sized_x.jpg").string();
  QString proposed;
  WhenFileDialogShown([&](QFileDialog* d) {
    if (auto* edit = d->findChild<QLineEdit*>("fileNameEdit")) proposed = edit->text();
  }, [](QFileDialog* d) { d->reject(); });
  EXPECT_FALSE(dialogs.SaveFileDialog(save));
  EXPECT_EQ(proposed, "sized_x.jpg");
}
