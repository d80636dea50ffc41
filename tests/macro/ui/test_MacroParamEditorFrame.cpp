// The editor frame base: made by its class name in a real (offscreen) window.
#include <gtest/gtest.h>

#include <QLabel>
#include <QVBoxLayout>

#include "common/TestSupport.h"
#include "foundation/TranslationScope.h"
#include "foundation/ui/UiTestApp.h"
#include "foundation/uMyGnuGetText.h"
#include "macro/ui/MacroParamEditorFrame.h"

namespace trovisk {
namespace {

using namespace test;

// A frame as the editors derive them: it builds its controls in its constructor.
class TDatesFrame : public TMacroParamEditorFrame {
public:
  // The label gets the plain source text "Open" here. The test finds it in German after
  // CreateEditorFrame returns, so the translation must come after this constructor has made its
  // controls.
  explicit TDatesFrame(QWidget* Parent) : TMacroParamEditorFrame(Parent) {
    auto* layout = new QVBoxLayout(this);
    label = new QLabel("Open", this);
    layout->addWidget(label);
  }
  // Doubling makes the override visible through a base pointer: 4 goes in and GetEditorValue gives
  // 8.
  void SetEditorValue(int32_t Value) override {
    TMacroParamEditorFrame::SetEditorValue(Value * 2);
  }
  QLabel* label;
};

class EditorFrameTest : public TranslationTest {
protected:
  void SetUp() override {
    App();
    TranslationTest::SetUp();
    // The literal is split after \x96 because a hex escape takes in every hex digit that follows,
    // and the two letters f would be read as part of it.
    MakeCatalog(program.path(), "de", {{"Open", "\xc3\x96" "ffnen"}});
    InitMacroParserUi();
  }
};

TEST_F(EditorFrameTest, MadeByClassNameInsideItsParent) {
  QWidget host;
  // Colour and font are set on the host before the frame exists, so the checks below show that the
  // frame takes them over from its parent.
  QPalette palette = host.palette();
  palette.setColor(QPalette::Window, QColor(12, 34, 56));
  host.setPalette(palette);
  QFont font("Serif", 17);
  host.setFont(font);
  host.resize(300, 200);

  ASSERT_TRUE(IsEditorFrameClassRegistered("TMacroParamEditorFrame"));
  // The name is given in lower case on purpose: the lookup must find the class whatever its letter
  // case.
  TMacroParamEditorFrame* frame = CreateEditorFrame("tmacroparameditorframe", &host);
  ASSERT_NE(frame, nullptr);
  EXPECT_EQ(frame->parentWidget(), &host);
  EXPECT_EQ(frame->GetEditorValue(), 0);
  EXPECT_TRUE(frame->windowFlags() & Qt::FramelessWindowHint);
  EXPECT_FALSE(frame->autoFillBackground());  // the parent's colour shows through
  EXPECT_EQ(frame->palette().color(QPalette::Window), QColor(12, 34, 56));
  EXPECT_EQ(frame->font().pointSize(), 17);
  EXPECT_EQ(frame->font().family(), host.font().family());

  frame->SetEditorValue(41);
  EXPECT_EQ(frame->GetEditorValue(), 41);
  host.show();
  // The host is shown first, because a child counts as visible only when its parents are. Hiding
  // the frame then gives ShowEditor something to do.
  frame->hide();
  frame->ShowEditor();
  EXPECT_TRUE(frame->isVisible());
  frame->ShowEditor();  // already shown: stays so
  EXPECT_TRUE(frame->isVisible());

  EXPECT_EQ(CreateEditorFrame("TNoSuchFrame", &host), nullptr);
}

TEST_F(EditorFrameTest, DerivedFramesAreTranslatedOnceBuilt) {
  SetLanguage("de");
  RegisterEditorFrameClass<TDatesFrame>("TDatesFrame");
  QWidget host;
  TMacroParamEditorFrame* frame = CreateEditorFrame("TDatesFrame", &host);
  ASSERT_NE(frame, nullptr);
  auto* dates = dynamic_cast<TDatesFrame*>(frame);
  ASSERT_NE(dates, nullptr);
  EXPECT_EQ(dates->label->text().toStdString(), "\xc3\x96" "ffnen");
  frame->SetEditorValue(4);  // its own override
  EXPECT_EQ(frame->GetEditorValue(), 8);

  // A frame standing alone has no window border.
  std::unique_ptr<TMacroParamEditorFrame> alone(CreateEditorFrame("TMacroParamEditorFrame", nullptr));
  // With no parent to delete it, this frame is owned by the unique_ptr.
  ASSERT_NE(alone, nullptr);
  EXPECT_TRUE(alone->isWindow());
  EXPECT_TRUE(alone->windowFlags() & Qt::FramelessWindowHint);
}

}  // namespace
}  // namespace trovisk
