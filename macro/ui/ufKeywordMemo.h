#pragma once
// A memo for keyword lists separated by commas, semicolons or lines: the
// separator is drawn in red, known keywords bold and underlined; Ctrl+Space
// offers the completions its owner supplies, and typed keywords are checked
// and tidied by the owner's new-keyword check.

#include <QSyntaxHighlighter>
#include <QWidget>

#include <functional>
#include <string>

#include "foundation/TObject.h"
#include "foundation/omPublicText.h"

class QCompleter;
class QPlainTextEdit;
class QStringListModel;

namespace trovisk {

// The memo's styler: style 1 "Symbols Delimiters" (its symbols in red),
// style 2 "Underlined Keywords" (whole words, bold and underlined, letter
// case ignored).
class TKeywordStyler : public QSyntaxHighlighter {
public:
  explicit TKeywordStyler(QTextDocument* Document);
  QString Symbols = ";";
  QStringList Keywords;
  bool HasKeyword(const QString& Word) const;
  void AddKeyword(const QString& Word);

protected:
  void highlightBlock(const QString& Text) override;
};

class TfraKeywordMemo : public QWidget, public TObject {
public:
  explicit TfraKeywordMemo(QWidget* Parent = nullptr);

  QPlainTextEdit* Memo;
  TKeywordStyler* Styler;

  // Entries: a blank, the display text, "*|*" and the value.
  std::function<void(TfraKeywordMemo* Sender, const std::string& Token, TStringList& List)> OnGetLookups;
  std::function<void(TfraKeywordMemo* Sender)> OnChange;
  std::function<void(TfraKeywordMemo* Sender, std::string& Token, bool& Validated)> OnNewKeyword;

  void SetSeparator(char Character);
  char GetSeparator() const { return separator_; }
  // The separator as used for splitting and joining: CR and LF mean CR LF.
  std::string SeparatorText() const;
  TStringList GetLines() const;
  void SetLines(const TStringList& Lines);
  // The lines joined by CR LF.
  std::string GetText() const;
  void SetText(const std::string& Text);

  void NormalizeKeywords();
  void MemoGetAutoCompletionList(const std::string& Token, TStringList& List);
  void MemoNewKeyword(std::string& Token, bool& Validated);
  // Opens the completion list for the word before the cursor.
  void ShowCompletion();
  QCompleter* Completion() const { return completer_; }

protected:
  bool eventFilter(QObject* Watched, QEvent* Event) override;

private:
  void MemoChange();
  void InsertCompletion(int Row);
  char separator_ = ';';
  QString lastText_;
  QStringListModel* completionModel_;
  QCompleter* completer_;
  std::vector<std::string> completionValues_;
  int tokenStart_ = 0;
};

}  // namespace trovisk
