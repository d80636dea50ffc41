#pragma once
// Splits a text into words at separator characters, dropping ignore blocks
// (nestable, e.g. "<_delete>" ... "</_delete>") and, when search blocks are
// given, keeping only the text inside them (e.g. every tag from "<" to ">").
//
// The blocks are plain objects here: this unit sits below the object model in
// the link order, and nothing stores or observes a parser's blocks.

#include <memory>
#include <string>
#include <vector>

namespace trovisk {

// A start and an end marker; both hold the single NUL character at creation.
class TWordBlock {
public:
  std::string StartChar{std::string(1, '\0')};
  std::string EndChar{std::string(1, '\0')};
};

class TWordBlocks {
public:
  explicit TWordBlocks(std::string name) : Name(std::move(name)) {}
  std::string Name;

  int Count() const { return static_cast<int>(items_.size()); }
  bool Empty() const { return items_.empty(); }
  TWordBlock* Add();
  TWordBlock* GetItem(int Index) const;
  void SetItem(int Index, const TWordBlock& Item);
  void Clear() { items_.clear(); }

private:
  std::vector<std::unique_ptr<TWordBlock>> items_;
};

// Blank , . ' " ( ) ; : ? ! TAB CR LF NUL, in this order.
class TWordSeparators : public std::vector<std::string> {
public:
  TWordSeparators();
};

class TWordParser {
public:
  std::string Text;
  TWordSeparators Separators;
  std::vector<std::string> Words;
  TWordBlocks IgnoreBlocks{"Ignores"};
  TWordBlocks SearchBlocks{"Searchblocks"};
  std::vector<std::string> IgnoreChars;

  // Splits into List (Words when List is null); List is cleared first. An
  // empty Text parses the text set before.
  void ParseWords(const std::string& Text, std::vector<std::string>* List = nullptr);
  TWordBlock* AddIgnoreBlock(const std::string& StartChar, const std::string& EndChar);
  TWordBlock* AddSearchBlock(const std::string& StartChar, const std::string& EndChar);
  void AddIgnoreChar(const std::string& Char);
  // Every tag of Text from "<" to ">", markers included, in order.
  void ExtractTags(const std::string& Text, std::vector<std::string>* List = nullptr);
  // The first block whose StartChar equals Text exactly, or null.
  static TWordBlock* FindBlockByStart(const TWordBlocks& Blocks, const std::string& Text);
};

}  // namespace trovisk
