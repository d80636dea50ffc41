/*
 * Runs the progress, ask-once, select-folder and fade-in code on real widgets and checks what a
 * user would see. The fixture gives each test its own home and a restarted settings unit, then
 * installs the Qt dialogs as the ones the program calls. A modal call returns only once its box is
 * answered, so a test first arms AnswerNextBox, then makes the call, and reads the Seen record
 * afterwards. The fade runs in steps posted to the main thread, so those checks have to keep
 * events going.
 */
#include <gtest/gtest.h>

#include <QCheckBox>
#include <QLineEdit>
#include <QProgressBar>
#include <QTextDocument>
#include <chrono>
#include <thread>

#include "UiTestApp.h"
#include "common/Poll.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "foundation/ui/QtDialogs.h"
#include "foundation/ui/QtMainThread.h"
#include "foundation/ui/dialogAskOnce.h"
#include "foundation/ui/dialogProgress.h"
#include "foundation/ui/dialogSelectFolder.h"
#include "foundation/ui/uAlphaShow.h"
#include "platform/MainThreadQueue.h"

using namespace trovisk;
using namespace trovisk::test;
using Clock = std::chrono::steady_clock;

namespace {

class CommonDialogsTest : public ::testing::Test {
protected:
  // The home member already exists when this runs, so closing and reopening the settings unit here
  // makes it start over under that home. App comes first because no widget can be built without
  // the application object.
  void SetUp() override {
    App();
    DoneOmPublicUnit();
    InitOmPublicUnit();
    SetDialogs(&dialogs);
  }
  // The dialogs object dies with the fixture, so the program must let go of it first. Calls still
  // queued run here, while the settings unit is open, and not in a later test.
  void TearDown() override {
    SetDialogs(nullptr);
    PumpMainThreadQueue();
    DoneOmPublicUnit();
  }
  // Reports a missing child by name and then returns null: an ASSERT cannot be used in a function
  // that returns a value.
  template <class T>
  static T* Child(QWidget* form, const char* name) {
    T* child = form->findChild<T*>(name);
    EXPECT_TRUE(child) << name;
    return child;
  }
  static void Events() {
    QApplication::processEvents();
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  // Lets events run for a while, for checks that nothing more happens (a
  // busy machine can only make them see less, never fail them).
  static void Wait(int ms) {
    const auto end = Clock::now() + std::chrono::milliseconds(ms);
    while (Clock::now() < end) Events();
  }
  // Members are destroyed in reverse order, so the home outlasts the dialogs.
  ScopedHome home;
  TQtDialogs dialogs;
};

// Renders the markup as the label would, so a test compares the words a user reads and not the
// tags.
std::string PlainText(const QString& html) {
  QTextDocument doc;
  doc.setHtml(html);
  return doc.toPlainText().trimmed().toStdString();
}

}  // namespace

TEST_F(CommonDialogsTest, ProgressCancelAsksBeforeItCancels) {
  std::unique_ptr<TProgress> progress = Dialogs().CreateProgress();
  auto* form = dynamic_cast<TdlgProgress*>(progress.get());
  ASSERT_TRUE(form);
  EXPECT_EQ(form->windowTitle(), "Progress...");
  progress->SetCaption("Copying...");
  progress->Show();
  EXPECT_EQ(form->windowTitle(), "Copying...");
  EXPECT_EQ(form->size(), QSize(391, 194));
  QPushButton* cancel = Child<QPushButton>(form, "btnCancel");
  EXPECT_EQ(cancel->x(), 391 / 2 - cancel->width() / 2);

  Seen asked;
  // Armed before the click, because click() comes back only after the question has been answered.
  AnswerNextBox(asked, "No");
  cancel->click();
  EXPECT_TRUE(asked.found);
  EXPECT_EQ(asked.text, "Are you sure you want to cancel?");
  EXPECT_FALSE(progress->Cancel());
  EXPECT_TRUE(form->isVisible());  // the caller decides when it goes

  Seen again;
  AnswerNextBox(again, "Yes");
  form->close();  // the window's close button counts as Cancel
  EXPECT_TRUE(again.found);
  EXPECT_TRUE(progress->Cancel());
  EXPECT_TRUE(form->isVisible());
}

TEST_F(CommonDialogsTest, ProgressTextIsHtmlAndTheBarShowsAnEstimate) {
  auto progress = Dialogs().CreateProgress();
  auto* form = dynamic_cast<TdlgProgress*>(progress.get());
  ASSERT_TRUE(form);
  progress->Show();
  QLabel* info = Child<QLabel>(form, "lblInfo");
  progress->SetProgressText("3 of 10: <b>a&amp;b.jpg</b>");
  EXPECT_EQ(progress->ProgressText(), "3 of 10: <b>a&amp;b.jpg</b>");
  EXPECT_EQ(PlainText(info->text()), "3 of 10: a&b.jpg");

  QProgressBar* animation = Child<QProgressBar>(form, "Animate");
  QProgressBar* bar = Child<QProgressBar>(form, "ProgressBar");
  QLabel* estimate = Child<QLabel>(form, "lblEstimate");
  EXPECT_FALSE(progress->ProgressBar());
  EXPECT_TRUE(animation->isVisible());
  EXPECT_FALSE(estimate->isVisible());
  progress->SetMax(10);
  progress->ShowProgressBar();
  EXPECT_TRUE(progress->ProgressBar());
  EXPECT_FALSE(animation->isVisible());
  EXPECT_TRUE(bar->isVisible());
  EXPECT_EQ(progress->Pos(), 0);
  EXPECT_EQ(estimate->text().toStdString(), "est. time left 00:00:00");
  progress->SetPos(5);
  EXPECT_EQ(bar->value(), 5);
  EXPECT_TRUE(estimate->isVisible());
  // Only the first 20 characters are compared, up to the minutes: the seconds depend on how long
  // the test has been running.
  EXPECT_EQ(estimate->text().left(20).toStdString(), "est. time left 00:00");
  progress->SetPos(12);  // past the end: no wrapped estimate
  EXPECT_EQ(progress->Pos(), 12);
  // QProgressBar ignores a value above its maximum and would have stayed at 5, so 10 shows that
  // the form limits the value before passing it on.
  EXPECT_EQ(bar->value(), 10);
  EXPECT_EQ(estimate->text().toStdString(), "est. time left 00:00:00");

  progress->SetShowEstimatedTime(false);
  EXPECT_FALSE(progress->ShowEstimatedTime());
  progress->SetCancelVisible(false);
  EXPECT_FALSE(Child<QPushButton>(form, "btnCancel")->isVisible());
  progress->SetAnimationVisible(false);
  progress->SetProgressBar(false);
  EXPECT_FALSE(animation->isVisible());
  EXPECT_FALSE(bar->isVisible());
}

TEST(EstimateTest, TimeLeftFromTheShareDone) {
  // The estimate is elapsed * (max - pos) / pos plus 1000 ms: 30000 * 75 / 25 + 1000 = 91000. A
  // position of zero, below zero or past the maximum gives 0, without the extra second. In the
  // last case the product, about 2.2e21, would not even fit 64 bits.
  struct {
    int64_t elapsed;
    int max, pos;
    uint32_t left;
    const char* text;
  } cases[] = {
      {30000, 100, 25, 91000, "est. time left 00:01:31"},  // 30 s for a quarter: 90 s more, plus a second
      {1000, 3, 2, 1500, "est. time left 00:00:01"},       // 500 ms rounded, halves to even
      {5000, 10, 10, 1000, "est. time left 00:00:01"},
      {5000, 10, 0, 0, "est. time left 00:00:00"},
      {5000, 10, -4, 0, "est. time left 00:00:00"},
      {5000, 10, 11, 0, "est. time left 00:00:00"},
      {int64_t{1} << 40, 2000000000, 1, 0xFFFFFFFFu, nullptr},  // at most what 32 bits hold
  };
  for (auto& c : cases) {
    EXPECT_EQ(EstimatedMillisecondsLeft(c.elapsed, c.max, c.pos), c.left) << c.pos;
    if (c.text) {
      EXPECT_EQ(EstimatedTimeText(c.elapsed, c.max, c.pos), c.text);
    }
  }
}

TEST_F(CommonDialogsTest, AskOnceRemembersTheTickedAnswer) {
  Seen asked;
  QString yes, no;
  bool onTop = false;
  // The callback runs while the box is open and before the button is pressed, so the tick set here
  // counts for this answer.
  AnswerNextBox(asked, "btnCancel", [&](QDialog* box) {
    yes = Child<QPushButton>(box, "btnOK")->text();
    no = Child<QPushButton>(box, "btnCancel")->text();
    onTop = box->windowFlags() & Qt::WindowStaysOnTopHint;
    Child<QCheckBox>(box, "chkDoNotShow")->setChecked(true);
  });
  EXPECT_EQ(AskOnce("Overwrite", "Overwrite <b>x.jpg</b>?", {mbYes, mbNo}, 0), mrNo);
  ASSERT_TRUE(asked.found);
  EXPECT_EQ(asked.title, "Info");
  EXPECT_EQ(asked.size, QSize(496, 112));
  EXPECT_TRUE(onTop);
  EXPECT_EQ(yes, "Yes");
  EXPECT_EQ(no, "No");
  EXPECT_TRUE(ReadAskOnceSuppressed("Overwrite"));

  Seen notAsked;
  // Pressing btnOK would answer Yes, so mrNo below can only be the remembered answer. The text
  // differs from the first call: the key alone decides.
  AnswerNextBox(notAsked, "btnOK");
  EXPECT_EQ(AskOnce("Overwrite", "Overwrite?", {mbYes, mbNo}, 0), mrNo);
  // A box would have held AskOnce until it was answered.
  Wait(120);
  EXPECT_FALSE(notAsked.found);
  // The unused answer is still armed and would otherwise take the next box, the notice.
  notAsked.StopWaiting();

  // A notice: OK alone, in the middle.
  Seen told;
  int okLeft = -1;
  bool cancelShown = true;
  AnswerNextBox(told, "btnOK", [&](QDialog* box) {
    okLeft = Child<QPushButton>(box, "btnOK")->x();
    cancelShown = Child<QPushButton>(box, "btnCancel")->isVisible();
  });
  EXPECT_TRUE(InformOnce("Tip", "Drop pictures on the window."));
  EXPECT_TRUE(told.found);
  EXPECT_FALSE(cancelShown);
  EXPECT_EQ(okLeft, 210);  // 248 - 37.5, halves to even

  // The form on its own keeps the state per key.
  {
    TdlgAskOnce form;
    form.SetAskID("Overwrite");
    EXPECT_TRUE(form.IsSuppressed());
    form.SetSuppressed(false);
  }
  EXPECT_FALSE(ReadAskOnceSuppressed("Overwrite"));
}

TEST_F(CommonDialogsTest, SelectFolderCreatesATypedSubFolder) {
  TempDir base;
  fs::create_directories(base / "shoots");
  const std::string shoots = (base / "shoots").string();

  std::string label;
  Seen picked;
  AnswerNextBox(picked, "btnOK", [&](QDialog* box) {
    label = Child<QLabel>(box, "lblCreate")->text().toStdString();
    // The blanks around the name are dropped, those inside stay: the folder becomes "day 1".
    Child<QLineEdit>(box, "edtNewFolder")->setText("  day 1 ");
  });
  // Goes in as the folder to start from and comes back as the one chosen.
  std::string folder = shoots;
  EXPECT_TRUE(SelectFolder("Output", "Where do the pictures go?", base.path().string(), true, folder));
  ASSERT_TRUE(picked.found);
  EXPECT_EQ(picked.title, "Output");
  EXPECT_EQ(folder, shoots + "/day 1");
  EXPECT_TRUE(fs::is_directory(folder));
  std::string tail;
  // The temporary path varies in length, so the expected label is shortened by the same function.
  ShortenText(shoots, 35, false, tail, "...");
  EXPECT_EQ(label, "Create a sub folder in " + tail);
  EXPECT_EQ(VarToStr(ReadStoreValue("", "SelectFolderDir", Variant(""))), folder);

  // A name the file system cannot take as one folder: told, and the window stays.
  Seen refused, message;
  bool stayed = false;
  // Two boxes nest here: pressing btnOK with "a/b" opens the message, whose answer is armed from
  // inside the callback. The timer then notes whether the folder window is still there and cancels
  // it, without which SelectFolder would not return.
  AnswerNextBox(refused, "btnOK", [&](QDialog* box) {
    Child<QLineEdit>(box, "edtNewFolder")->setText("a/b");
    AnswerNextBox(message, "OK");
    QTimer::singleShot(300, box, [&stayed, box] {
      stayed = box->isVisible();
      box->findChild<QPushButton*>("btnCancel")->click();
    });
  });
  folder = shoots;
  EXPECT_FALSE(SelectFolder("Output", "", base.path().string(), true, folder));
  EXPECT_TRUE(message.found);
  EXPECT_EQ(message.text.toStdString(), "Folder " + shoots + "/a/b can not be created.");
  EXPECT_TRUE(stayed);
  // Not even the first part of the refused path was created.
  EXPECT_FALSE(fs::exists(base / "shoots/a"));
}

TEST_F(CommonDialogsTest, FastFadeInStepsAndOneAfterAlpha) {
  // Shown first, then its own show handler: the fade has started by then.
  struct Form : QWidget {
    int opacityAtShow = -1;
    void showEvent(QShowEvent*) override { opacityAtShow = qRound(windowOpacity() * 255); }
  } form;
  form.resize(200, 100);
  auto* alpha = new TAlphaShow(&form);
  ASSERT_TRUE(alpha->Hooked());
  alpha->SetSpeedSetting(asFast);
  int after = 0;
  alpha->OnAfterAlpha = [&](TObject* sender) {
    EXPECT_EQ(sender, alpha);
    ++after;
  };
  // Each step noted as it runs: the time it began and the opacity it left.
  std::vector<int> steps;
  std::vector<Clock::time_point> times;
  // Wraps each posted step to record it. The queued connection makes a step run from the event
  // loop and never inside the call that posted it.
  SetMainThreadPoster([&](TMainThreadCall call) {
    QMetaObject::invokeMethod(
        qApp,
        [&, call = std::move(call)] {
          times.push_back(Clock::now());
          call();
          steps.push_back(qRound(form.windowOpacity() * 255));
        },
        Qt::QueuedConnection);
  });
  form.show();
  EXPECT_EQ(form.opacityAtShow, 0);
  EXPECT_TRUE(PollUntil([&] { return after != 0; }, Events));
  // Each step adds 32; the eighth would reach 256 and is held at 255.
  EXPECT_EQ(steps, (std::vector<int>{32, 64, 96, 128, 160, 192, 224, 255}));
  // Only a lower bound, so a slow machine cannot fail it.
  for (size_t i = 1; i < times.size(); ++i) EXPECT_GE(times[i] - times[i - 1], std::chrono::milliseconds(20));
  Wait(100);
  EXPECT_EQ(after, 1);
  EXPECT_EQ(alpha->AlphaBlendValue(), 255);
  // Hidden and shown again: a new fade, stopped by hiding.
  InstallQtMainThreadPoster();
  form.hide();
  form.show();
  EXPECT_EQ(alpha->AlphaBlendValue(), 0);
  // Hidden before any event has run, so this fade never finishes and the count below stays at 1.
  form.hide();
  Wait(60);
  RemoveQtMainThreadPoster();
  EXPECT_EQ(after, 1);

  // Without the poster nobody would run the steps: a form appears at once.
  QWidget plain;
  auto* still = new TAlphaShow(&plain);
  ASSERT_TRUE(still->Hooked());
  plain.show();
  EXPECT_EQ(plain.windowOpacity(), 1.0);
}

TEST_F(CommonDialogsTest, UseAlphaOffHooksNoForm) {
  // Written before the object is built, since Hooked is already settled when the constructor
  // returns.
  WriteStoreValue("", "UseAlpha", Variant(false));
  QWidget form;
  auto* alpha = new TAlphaShow(&form);
  EXPECT_FALSE(alpha->Hooked());
  EXPECT_FALSE(UseAlpha());
  form.show();
  EXPECT_EQ(form.windowOpacity(), 1.0);  // appears at once
  alpha->FadeIn();                       // nothing to fade
  EXPECT_EQ(form.windowOpacity(), 1.0);
  WriteStoreValue("", "UseAlpha", Variant(true));
  TAlphaShow again(&form);
  EXPECT_TRUE(again.Hooked());
  QWidget child(&form);
  // The setting is on again here, so it is being a child widget and not a window that keeps this
  // one unhooked.
  TAlphaShow notAForm(&child);
  EXPECT_FALSE(notAForm.Hooked());
}
