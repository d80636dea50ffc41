/*
 * Splits a text into words in one pass over its UTF-8 characters. Each character runs through a
 * fixed chain: ignored characters are dropped first, then ignore blocks, then text outside search
 * blocks, and what is left extends the current word or ends it. The block lists, separators and
 * ignored characters are public settings of the parser that ParseWords reads and that stay in
 * place between calls; ExtractTags changes them and then runs the same loop.
 */
#include "foundation/WordParser.h"

#include <stdexcept>

namespace trovisk {

namespace {

// Folds ASCII letters only, so bytes of multi-byte characters are left as they are.
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? char(c - 'A' + 'a') : c; }

bool SameText(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (Fold(a[i]) != Fold(b[i])) return false;
  return true;
}

// Whether marker starts at pos. An empty marker never matches: it would
// neither consume text nor ever end a block.
bool StartsAt(const std::string& text, size_t pos, const std::string& marker, bool ignoreCase) {
  if (marker.empty() || pos + marker.size() > text.size()) return false;
  for (size_t i = 0; i < marker.size(); ++i) {
    char a = text[pos + i], b = marker[i];
    if (ignoreCase ? Fold(a) != Fold(b) : a != b) return false;
  }
  return true;
}

bool InList(const std::vector<std::string>& list, const std::string& ch) {
  for (const std::string& s : list)
    if (SameText(s, ch)) return true;
  return false;
}

// Length of the UTF-8 character at pos (a stray byte counts as one).
size_t CharLength(const std::string& text, size_t pos) {
  unsigned char c = static_cast<unsigned char>(text[pos]);
  // The lead byte gives the length: for C3 A9, C3 >> 5 is 6, so 2. A result of at least 1 keeps
  // the loop in ParseWords moving even on broken input.
  size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
  if (pos + len > text.size()) return 1;
  for (size_t k = 1; k < len; ++k)
    if ((static_cast<unsigned char>(text[pos + k]) & 0xC0) != 0x80) return 1;
  return len;
}

enum class BlockState { Outside, Inside, JustClosed };
enum class WordState { BeforeFirst, InWord, Between };

}  // namespace

TWordBlock* TWordBlocks::Add() {
  // Each block has its own heap object, so pointers handed out earlier stay valid while the list
  // grows; Clear ends them.
  items_.push_back(std::make_unique<TWordBlock>());
  return items_.back().get();
}

TWordBlock* TWordBlocks::GetItem(int Index) const {
  if (Index < 0 || Index >= Count()) throw std::out_of_range("List index out of bounds (" + std::to_string(Index) + ")");
  return items_[size_t(Index)].get();
}

void TWordBlocks::SetItem(int Index, const TWordBlock& Item) { *GetItem(Index) = Item; }

TWordSeparators::TWordSeparators() {
  for (char c : {' ', ',', '.', '\'', '"', '(', ')', ';', ':', '?', '!', '\t', '\r', '\n', '\0'})
    push_back(std::string(1, c));
}

TWordBlock* TWordParser::AddIgnoreBlock(const std::string& StartChar, const std::string& EndChar) {
  TWordBlock* b = IgnoreBlocks.Add();
  b->StartChar = StartChar;
  b->EndChar = EndChar;
  return b;
}

TWordBlock* TWordParser::AddSearchBlock(const std::string& StartChar, const std::string& EndChar) {
  TWordBlock* b = SearchBlocks.Add();
  b->StartChar = StartChar;
  b->EndChar = EndChar;
  return b;
}

void TWordParser::AddIgnoreChar(const std::string& Char) { IgnoreChars.push_back(Char); }

TWordBlock* TWordParser::FindBlockByStart(const TWordBlocks& Blocks, const std::string& Text) {
  for (int i = 0; i < Blocks.Count(); ++i)
    if (Blocks.GetItem(i)->StartChar == Text) return Blocks.GetItem(i);
  return nullptr;
}

void TWordParser::ExtractTags(const std::string& Text, std::vector<std::string>* List) {
  // Without separators a tag with blanks stays whole: "a<b c>d" gives "<b c>". The changed
  // settings outlast the call and also apply to a later ParseWords on this parser.
  Separators.clear();
  AddIgnoreChar(std::string(1, '\0'));
  AddSearchBlock("<", ">");
  ParseWords(Text, List);
}

void TWordParser::ParseWords(const std::string& NewText, std::vector<std::string>* List) {
  if (!NewText.empty() || Text.empty()) Text = NewText;
  std::vector<std::string>& target = List ? *List : Words;
  target.clear();
  const bool hasSearchBlocks = !SearchBlocks.Empty();

  BlockState ignoreState = BlockState::Outside;
  int ignoreDepth = 0;
  const TWordBlock* ignoreBlock = nullptr;
  BlockState searchState = BlockState::Outside;
  int searchDepth = 0;
  const TWordBlock* searchBlock = nullptr;
  WordState wordState = WordState::BeforeFirst;
  std::string word;

  const std::string& text = Text;
  size_t pos = 0;
  while (pos < text.size()) {
    const size_t n = CharLength(text, pos);
    const std::string ch = text.substr(pos, n);

    if (!IgnoreChars.empty() && InList(IgnoreChars, ch)) {
      pos += n;
      continue;
    }

    if (ignoreState != BlockState::Inside) {
      ignoreBlock = nullptr;
      for (int i = 0; i < IgnoreBlocks.Count(); ++i)
        if (StartsAt(text, pos, IgnoreBlocks.GetItem(i)->StartChar, true)) {
          ignoreBlock = IgnoreBlocks.GetItem(i);
          break;
        }
      // The current word stays open across an ignore block: with "<x>" and "</x>" as markers,
      // "ab<x>1</x>cd" gives the single word "abcd".
      if (ignoreBlock) {
        // Depth counts the nested starts after the first, so the end marker that takes it to -1
        // closes the outermost block.
        ignoreDepth = 0;
        ignoreState = BlockState::Inside;
        pos += ignoreBlock->StartChar.size();
        continue;
      }
      ignoreState = BlockState::Outside;
    } else {
      if (StartsAt(text, pos, ignoreBlock->StartChar, true)) {
        ++ignoreDepth;
        pos += ignoreBlock->StartChar.size();
      } else if (StartsAt(text, pos, ignoreBlock->EndChar, true)) {
        --ignoreDepth;
        pos += ignoreBlock->EndChar.size();
        if (ignoreDepth == -1) ignoreState = BlockState::JustClosed;
      } else {
        pos += n;
      }
      continue;
    }

    if (searchState != BlockState::Inside) {
      searchBlock = nullptr;
      for (int i = 0; i < SearchBlocks.Count(); ++i)
        if (SearchBlocks.GetItem(i)->StartChar == ch) {
          searchBlock = SearchBlocks.GetItem(i);
          break;
        }
      if (searchBlock) {
        searchState = BlockState::Inside;
        searchDepth = 0;
      } else {
        searchState = BlockState::Outside;
      }
    } else {
      // The end is tested before the start so that a block with the same marker on both sides,
      // such as a quote, can close.
      if (ch == searchBlock->EndChar)
        --searchDepth;
      else if (ch == searchBlock->StartChar)
        ++searchDepth;
      if (searchDepth == -1) searchState = BlockState::JustClosed;
    }

    // JustClosed passes this filter so that the end marker itself still reaches the word; the next
    // character sets the state anew.
    if (hasSearchBlocks && searchState == BlockState::Outside) {
      pos += n;
      continue;
    }

    const bool isSeparator = InList(Separators, ch);
    const bool closes = searchState == BlockState::JustClosed;
    // Separators outside a word are skipped, so "a,,b" gives two words and no empty one between
    // them.
    if (wordState != WordState::InWord) {
      if (!isSeparator) {
        word = ch;
        wordState = WordState::InWord;
      }
    } else if (!isSeparator && !closes) {
      word += ch;
    } else {
      if (closes) word += ch;
      target.push_back(word);
      word.clear();
      wordState = WordState::Between;
    }
    pos += n;
  }
  // The end of the text also ends a word, including one from a search block that was never closed.
  if (wordState == WordState::InWord) target.push_back(word);
}

}  // namespace trovisk
