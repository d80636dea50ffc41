// The keyword memo: separators, keyword checks and tidying, completion entries.
#include <QAbstractItemView>
#include <QCompleter>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QTest>

#include "EditorTestSupport.h"

namespace trovisk {
namespace {

using namespace test;

class KeywordMemoTest : public EditorTest {
protected:
  void SetUp() override {
    EditorTest::SetUp();
    memo = std::make_unique<TfraKeywordMemo>();
    memo->OnChange = [this](TfraKeywordMemo*) { ++changes; };
    // The owner's check: "nyc" is known as "New York"; the rest is known in lower case.
    memo->OnNewKeyword = [this](TfraKeywordMemo*, std::string& token, bool& validated) {
      checked.push_back(token);
      if (token == "nyc") token = "New York";
      else token = QString::fromStdString(token).toLower().toStdString();
      validated = !token.empty();
    };
  }
  std::unique_ptr<TfraKeywordMemo> memo;
  int changes = 0;
  std::vector<std::string> checked;
};

TEST_F(KeywordMemoTest, SeparatorIsDrawnInRedAndLineBreaksJoinAsCrLf) {
  EXPECT_EQ(memo->size(), QSize(320, 240));
  EXPECT_FALSE(memo->Memo->property("AllowPublicShortcuts").toBool());
  EXPECT_EQ(memo->Styler->Symbols.toStdString(), ";");
  memo->SetSeparator(',');
  EXPECT_EQ(memo->GetSeparator(), ',');
  EXPECT_EQ(memo->Styler->Symbols.toStdString(), ",");
  EXPECT_EQ(memo->SeparatorText(), ",");
  for (char c : {'\r', '\n'}) {
    memo->SetSeparator(c);
    EXPECT_EQ(memo->SeparatorText(), "\r\n");
  }
  memo->SetText("Sea \r\nnyc");
  memo->NormalizeKeywords();
  EXPECT_EQ(memo->GetLines(), (TStringList{"Sea", "New York"}));
  EXPECT_EQ(memo->GetText(), "Sea\r\nNew York");

  // The separator is styled red, keywords bold and underlined.
  memo->SetSeparator(';');
  memo->SetText("sea;sky");
  memo->Styler->AddKeyword("sky");
  const QTextBlock block = memo->Memo->document()->firstBlock();
  const auto formats = block.layout()->formats();
  bool red = false, keyword = false;
  for (const QTextLayout::FormatRange& r : formats) {
    if (r.start == 3 && r.length == 1 && r.format.foreground().color() == QColor(Qt::red)) red = true;
    if (r.start == 4 && r.length == 3 && r.format.fontUnderline() && r.format.fontWeight() == QFont::Bold) keyword = true;
  }
  EXPECT_TRUE(red);
  EXPECT_TRUE(keyword);
}

TEST_F(KeywordMemoTest, NormalizingTrimsAndRewritesOnlyRealChanges) {
  struct Case {
    const char* name;
    char separator;
    const char* text;
    const char* expect;
  };
  const Case cases[] = {
      // Trailing blanks go; a check that changes only the letter case keeps the text as typed.
      {"trailing blanks", ',', "Sea  ,Sky ", "Sea,Sky"},
      {"case only", ',', "Sea,Sky", "Sea,Sky"},
      {"rewritten", ';', "sea;nyc", "sea;New York"},
      {"leading empties vanish", ',', ",,nyc", "New York"},
      // Parts on lines of their own stay apart when joined.
      {"two lines", ',', "alpha, beta \r\nnyc", "alpha, beta,New York"},
      {"line separated", '\r', "a \r\nnyc\r\n", "a\r\nNew York\r\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    memo->SetSeparator(c.separator);
    memo->SetText(c.text);
    const int before = changes;
    memo->NormalizeKeywords();
    EXPECT_EQ(memo->GetText(), c.expect);
    // The memo is rewritten only when a part changed other than in letter case.
    EXPECT_EQ(changes - before, std::string(c.text) == c.expect ? 0 : 1);
  }
  // Validated keywords become keywords of the styler.
  EXPECT_TRUE(memo->Styler->HasKeyword("New York"));
  EXPECT_TRUE(memo->Styler->HasKeyword("ALPHA"));
}

TEST_F(KeywordMemoTest, EnteringTheMemoTidiesIt) {
  memo->SetSeparator(',');
  memo->SetText("nyc ");
  memo->show();
  memo->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(memo.get(), test::kPollCeilingMs));
  memo->Memo->clearFocus();
  memo->Memo->setFocus(Qt::TabFocusReason);
  QApplication::processEvents();
  EXPECT_EQ(memo->GetText(), "New York");
}

TEST_F(KeywordMemoTest, CompletionOffersTheOwnersEntriesAndInsertsTheValue) {
  memo->OnGetLookups = [](TfraKeywordMemo*, const std::string& token, TStringList& list) {
    list.push_back(" Sunset over the sea*|*sunset");
    list.push_back(" " + token + " as typed");  // no value part: the whole entry
  };
  TStringList list{"stale"};
  memo->MemoGetAutoCompletionList("su", list);
  EXPECT_EQ(list, (TStringList{" Sunset over the sea*|*sunset", " su as typed"}));
  EXPECT_TRUE(memo->Styler->HasKeyword("sunset"));
  EXPECT_TRUE(memo->Styler->HasKeyword(" su as typed"));

  memo->SetSeparator(',');
  memo->SetText("sea, su");
  memo->show();
  memo->activateWindow();
  ASSERT_TRUE(QTest::qWaitForWindowActive(memo.get(), test::kPollCeilingMs));
  memo->Memo->moveCursor(QTextCursor::End);
  memo->Memo->setFocus();
  QTest::keyClick(memo->Memo, Qt::Key_Space, Qt::ControlModifier);
  QAbstractItemModel* shown = memo->Completion()->completionModel();
  ASSERT_EQ(shown->rowCount(), 2);
  EXPECT_EQ(shown->index(0, 0).data().toString().toStdString(), "Sunset over the sea");
  emit memo->Completion()->activated(shown->index(0, 0));
  EXPECT_EQ(memo->GetText(), "sea, sunset");
}

}  // namespace
}  // namespace trovisk
