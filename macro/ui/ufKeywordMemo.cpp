/*
 * Edits a list of separated keywords as plain text and talks to its owner through three callbacks.
 * Typing reaches MemoChange, which passes real text changes to OnChange. Ctrl+Space runs
 * ShowCompletion, which asks OnGetLookups for entries and fills the popup; the chosen row comes
 * back to InsertCompletion, which relies on the values and the token start that ShowCompletion
 * stored. Gaining the focus runs NormalizeKeywords, which hands the parts of the text to
 * OnNewKeyword. Offered values and validated keywords both end up in the styler's keyword list.
 */
#include "macro/ui/ufKeywordMemo.h"

#include <QAbstractItemView>
#include <QCompleter>
#include <QFocusEvent>
#include <QKeyEvent>
#include <QPlainTextEdit>
#include <QStringListModel>
#include <QTextBlock>
#include <QVBoxLayout>

#include "foundation/omPublicText.h"
#include "foundation/ui/TranslateForm.h"

namespace trovisk {

namespace {

QString Q(const std::string& s) { return QString::fromStdString(s); }
std::string S(const QString& s) { return s.toStdString(); }

// Cuts blanks and control characters from the end only. The cast keeps UTF-8 bytes above 127 from
// comparing as negative, and so as blanks, where char is signed.
std::string TrimRight(std::string s) {
  while (!s.empty() && static_cast<unsigned char>(s.back()) <= ' ') s.pop_back();
  return s;
}

// Colon, hyphen and dot count as part of a word, so the keyword "name" is not marked inside
// "sys:name".
bool IsWordChar(QChar c) { return c.isLetterOrNumber() || c == '_' || c == ':' || c == '-' || c == '.'; }

// The entry's display text and value: " display*|*value".
void SplitEntry(const std::string& Entry, std::string& Display, std::string& Value) {
  // " Red*|*clRed" gives the display text "Red" and the value "clRed". Without the bar the whole
  // entry serves as both, and only the display text loses its leading blank.
  const size_t bar = Entry.find("*|*");
  Display = bar == std::string::npos ? Entry : Entry.substr(0, bar);
  Value = bar == std::string::npos ? Entry : Entry.substr(bar + 3);
  if (!Display.empty() && Display[0] == ' ') Display.erase(0, 1);
}

}  // namespace

// ---- styler ----------------------------------------------------------------------

TKeywordStyler::TKeywordStyler(QTextDocument* Document) : QSyntaxHighlighter(Document) {}

bool TKeywordStyler::HasKeyword(const QString& Word) const { return Keywords.contains(Word, Qt::CaseInsensitive); }

void TKeywordStyler::AddKeyword(const QString& Word) {
  // Duplicates are dropped regardless of letter case, which also spares restyling the whole
  // document for a known word.
  if (Word.isEmpty() || HasKeyword(Word)) return;
  Keywords << Word;
  rehighlight();
}

void TKeywordStyler::highlightBlock(const QString& Text) {
  QTextCharFormat symbol;
  symbol.setForeground(Qt::red);
  QTextCharFormat keyword;
  keyword.setFontWeight(QFont::Bold);
  keyword.setFontUnderline(true);
  for (int i = 0; i < Text.size(); ++i)
    if (Symbols.contains(Text[i])) setFormat(i, 1, symbol);
  // Keywords come after the symbols because setFormat replaces what was set before: a keyword that
  // contains the separator is drawn as a keyword throughout.
  for (const QString& k : Keywords) {
    if (k.isEmpty()) continue;
    for (int at = Text.indexOf(k, 0, Qt::CaseInsensitive); at >= 0; at = Text.indexOf(k, at + 1, Qt::CaseInsensitive)) {
      const int end = at + static_cast<int>(k.size());
      // With the keyword "ab" in "ab;abc", the match at 0 ends before ";" and counts, while the
      // match at 3 is followed by "c" and does not.
      const bool whole = (at == 0 || !IsWordChar(Text[at - 1])) && (end >= Text.size() || !IsWordChar(Text[end]));
      if (whole) setFormat(at, static_cast<int>(k.size()), keyword);
    }
  }
}

// ---- frame ------------------------------------------------------------------------

TfraKeywordMemo::TfraKeywordMemo(QWidget* Parent) : QWidget(Parent) {
  resize(320, 240);
  auto* layout = new QVBoxLayout(this);
  layout->setContentsMargins(0, 0, 0, 0);
  Memo = new QPlainTextEdit(this);
  Memo->setObjectName("Memo");
  Memo->setFont(QFont("Courier New"));
  Memo->setLineWrapMode(QPlainTextEdit::NoWrap);
  // The memo takes every typed key itself (no public shortcuts).
  Memo->setProperty("AllowPublicShortcuts", false);
  layout->addWidget(Memo);
  setFocusProxy(Memo);
  Styler = new TKeywordStyler(Memo->document());
  Styler->setObjectName("AdvMemoSource1");

  completionModel_ = new QStringListModel(this);
  completer_ = new QCompleter(completionModel_, this);
  completer_->setWidget(Memo);
  // Unfiltered, the popup shows all supplied entries in their order, so the activated row is also
  // the index into completionValues_.
  completer_->setCompletionMode(QCompleter::UnfilteredPopupCompletion);
  QObject::connect(completer_, qOverload<const QModelIndex&>(&QCompleter::activated), this,
                   [this](const QModelIndex& index) { InsertCompletion(index.row()); });

  Memo->installEventFilter(this);
  QObject::connect(Memo, &QPlainTextEdit::textChanged, this, [this] { MemoChange(); });
  TranslateForm(this);
}

void TfraKeywordMemo::SetSeparator(char Character) {
  separator_ = Character;
  Styler->Symbols = QString(QChar(Character));
  Styler->rehighlight();
}

std::string TfraKeywordMemo::SeparatorText() const {
  return separator_ == '\r' || separator_ == '\n' ? std::string("\r\n") : std::string(1, separator_);
}

TStringList TfraKeywordMemo::GetLines() const {
  TStringList lines;
  const QString text = Memo->toPlainText();
  // An empty memo gives no lines at all, where split would give one empty line.
  if (text.isEmpty()) return lines;
  for (const QString& l : text.split('\n')) lines.push_back(S(l));
  return lines;
}

void TfraKeywordMemo::SetLines(const TStringList& Lines) {
  QStringList q;
  for (const std::string& l : Lines) q << Q(l);
  // setPlainText replaces the document, so the undo history is lost and the cursor returns to the
  // start.
  Memo->setPlainText(q.join('\n'));
}

std::string TfraKeywordMemo::GetText() const { return ReplaceAllText(S(Memo->toPlainText()), "\n", "\r\n"); }

void TfraKeywordMemo::SetText(const std::string& Text) {
  TStringList lines;
  SplitText(Text, "\r\n", lines);
  SetLines(lines);
}

void TfraKeywordMemo::MemoChange() {
  // Restyling touches the document too: only a changed text is a change.
  const QString text = Memo->toPlainText();
  if (text == lastText_) return;
  // Stored before the callback, so a change made by the handler itself is compared with the new
  // text.
  lastText_ = text;
  if (OnChange) OnChange(this);
}

void TfraKeywordMemo::MemoGetAutoCompletionList(const std::string& Token, TStringList& List) {
  List.clear();
  if (OnGetLookups) OnGetLookups(this, Token, List);
  for (const std::string& entry : List) {
    std::string display, value;
    SplitEntry(entry, display, value);
    // The value is registered, not the display text, since the value is what gets inserted. It is
    // marked in the text from now on even if the user picks another entry.
    Styler->AddKeyword(Q(value));
  }
}

void TfraKeywordMemo::MemoNewKeyword(std::string& Token, bool& Validated) {
  if (OnNewKeyword) OnNewKeyword(this, Token, Validated);
  // The handler may have rewritten Token; the rewritten form becomes the keyword.
  if (Validated) Styler->AddKeyword(Q(Token));
}

// Splits the text at the separator, cuts trailing blanks from the parts and lets the owner's check
// replace them. With ";" and no handler, "red ; blue" splits into "red " and " blue" and becomes
// "red; blue": the leading blank stays.
void TfraKeywordMemo::NormalizeKeywords() {
  const std::string separator = SeparatorText();
  const std::string text = GetText();
  TStringList parts;
  SplitText(text, separator, parts);
  bool changed = false;
  for (std::string& part : parts) {
    const std::string trimmed = TrimRight(part);
    std::string token = trimmed;
    bool validated = false;
    MemoNewKeyword(token, validated);
    // A check that changes only the letter case keeps the text as typed.
    const std::string result = QString::compare(Q(token), Q(trimmed), Qt::CaseInsensitive) == 0 ? trimmed : token;
    if (result != part) {
      part = result;
      changed = true;
    }
  }
  // Leaving here keeps the cursor and the undo history, which SetText would reset.
  if (!changed) return;
  // Joined with the separator itself, so parts that stood on lines of their
  // own stay apart.
  std::string joined;
  for (const std::string& part : parts) {
    if (!joined.empty()) joined += separator;
    joined += part;
  }
  SetText(joined);
}

void TfraKeywordMemo::ShowCompletion() {
  QTextCursor cursor = Memo->textCursor();
  const QString line = cursor.block().text();
  const int column = cursor.positionInBlock();
  int start = column;
  const QString symbols = Styler->Symbols;
  while (start > 0 && !symbols.contains(line[start - 1])) --start;
  while (start < column && line[start].isSpace()) ++start;
  // Kept as a document position for InsertCompletion. In "red; bl" with the cursor at column 7,
  // the walk back stops at 4, just after the ";", and skipping the blank gives 5, so the token is
  // "bl". A line-break separator does not occur inside a block, so the token then reaches back to
  // the start of the line.
  tokenStart_ = cursor.block().position() + start;
  TStringList entries;
  MemoGetAutoCompletionList(S(line.mid(start, column - start)), entries);
  QStringList display;
  completionValues_.clear();
  for (const std::string& entry : entries) {
    std::string d, v;
    SplitEntry(entry, d, v);
    display << Q(d);
    completionValues_.push_back(v);
  }
  completionModel_->setStringList(display);
  if (display.isEmpty()) return;
  QRect where = Memo->cursorRect();
  where.setWidth(std::max(200, Memo->width() / 2));
  completer_->complete(where);
}

void TfraKeywordMemo::InsertCompletion(int Row) {
  if (Row < 0 || Row >= static_cast<int>(completionValues_.size())) return;
  QTextCursor cursor = Memo->textCursor();
  // Read now and not when the popup opened, so characters typed meanwhile are replaced along with
  // the token. Text after the cursor stays.
  const int end = cursor.position();
  // If the cursor has moved before the token, min leaves an empty selection and the value is
  // simply inserted.
  cursor.setPosition(std::min(tokenStart_, end));
  cursor.setPosition(end, QTextCursor::KeepAnchor);
  cursor.insertText(Q(completionValues_[Row]));
  Memo->setTextCursor(cursor);
}

bool TfraKeywordMemo::eventFilter(QObject* Watched, QEvent* Event) {
  if (Watched == Memo) {
    if (Event->type() == QEvent::FocusIn) {
      auto* focus = static_cast<QFocusEvent*>(Event);
      // Focus coming back from a popup or from switching windows does not count as entering the
      // memo; tidying then could shift the text under a stored token start.
      if (focus->reason() != Qt::PopupFocusReason && focus->reason() != Qt::ActiveWindowFocusReason) NormalizeKeywords();
    } else if (Event->type() == QEvent::KeyPress) {
      auto* key = static_cast<QKeyEvent*>(Event);
      if (key->key() == Qt::Key_Space && (key->modifiers() & Qt::ControlModifier)) {
        ShowCompletion();
        return true;
      }
    }
  }
  return QWidget::eventFilter(Watched, Event);
}

}  // namespace trovisk
