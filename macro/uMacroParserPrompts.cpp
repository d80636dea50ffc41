// The prompting macros "%user:" and "%ask:", the "%exiftag:" pass, and the
// one-line HTML form of a multi-line text.
#include <cctype>

#include "foundation/WordParser.h"
#include "foundation/omPublicDialogs.h"
#include "foundation/omPublicText.h"
#include "foundation/uMyGnuGetText.h"
#include "macro/uMacroParser.h"
#include "metadata/uztTif.h"

namespace trovisk {

namespace {

constexpr const char* kUserPrefix = "%user:";
constexpr const char* kAskPrefix = "%ask:";
constexpr const char* kExifTagPrefix = "%exiftag:";

TMacroImageItemFactory& ImageItemFactory() {
  static TMacroImageItemFactory factory;
  return factory;
}

bool IsAsciiLetter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }
bool IsHexDigit(char c) { return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F'); }

// What may follow a family's prefix as part of the macro's name.
using TNameChar = bool (*)(char);
char Fold(char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; }

// Position of the first occurrence of Part in Text from From on, without regard to case.
size_t FindNoCase(const std::string& Text, const std::string& Part, size_t From = 0) {
  if (Part.empty() || Text.size() < Part.size()) return std::string::npos;
  for (size_t i = From; i + Part.size() <= Text.size(); ++i) {
    size_t k = 0;
    while (k < Part.size() && Fold(Text[i + k]) == Fold(Part[k])) ++k;
    if (k == Part.size()) return i;
  }
  return std::string::npos;
}

// The text of a list: every line followed by a line break.
std::string LinesText(const TStringList& Lines) {
  std::string text;
  for (const std::string& line : Lines) text += line + "\r\n";
  return text;
}

// Lines split at CR LF, LF or CR; a final break starts no further line.
TStringList TextLines(const std::string& Text) {
  TStringList lines;
  std::string line;
  for (size_t i = 0; i < Text.size(); ++i) {
    const char c = Text[i];
    if (c == '\r' || c == '\n') {
      lines.push_back(line);
      line.clear();
      if (c == '\r' && i + 1 < Text.size() && Text[i + 1] == '\n') ++i;
    } else {
      line += c;
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

// The name characters after the first Prefix of Text; found tells that there was one.
std::string NameAfter(const std::string& Text, const std::string& Prefix, bool& found,
                      TNameChar NameChar = IsAsciiLetter) {
  const size_t at = FindNoCase(Text, Prefix);
  found = at != std::string::npos;
  std::string name;
  if (!found) return name;
  for (size_t i = at + Prefix.size(); i < Text.size() && NameChar(Text[i]); ++i) name += Text[i];
  return name;
}

// The name of the first macro of the family in the writer's text.
std::string FirstName(const TMacroText& Text, const std::string& Prefix, TNameChar NameChar = IsAsciiLetter) {
  for (const TMacroPiece& p : Text.Pieces()) {
    if (p.Value) continue;
    bool found = false;
    std::string name = NameAfter(p.Text, Prefix, found, NameChar);
    if (found) return name;
  }
  return {};
}

std::string WithLineBreak(std::string Value, const std::string& LineBreak) {
  if (LineBreak.empty()) return Value;
  Value = ReplaceAllText(Value, "\r\n", LineBreak);
  Value = ReplaceAllText(Value, "\n\r", LineBreak);
  return ReplaceAllText(Value, "\n", LineBreak);
}

// Whether the writer's text holds Prefix.
bool TextHoldsFamily(const TMacroText& Text, const std::string& Prefix) {
  for (const TMacroPiece& p : Text.Pieces())
    if (!p.Value && FindNoCase(p.Text, Prefix) != std::string::npos) return true;
  return false;
}

// Every Prefix + name of the writer's text (not followed by a further name
// character: a longer name is another macro) becomes its answer, a value.
void ExpandPromptMacros(TMacroText& Text, TStringList* Answers, const std::string& LineBreak, bool Ask,
                        bool FileNameMode) {
  const std::string prefix = Ask ? kAskPrefix : kUserPrefix;
  if (!TextHoldsFamily(Text, prefix)) return;

  for (std::string name = FirstName(Text, prefix); !name.empty(); name = FirstName(Text, prefix)) {
    std::string value;
    int index = -1;
    if (Answers) {
      index = FindMacroAnswer(*Answers, name);
      if (index != -1) {
        const std::string& line = (*Answers)[static_cast<size_t>(index)];
        value = line.substr(line.find(':') + 1);
      }
    }
    if (value.empty()) {
      std::string answer;
      const std::string caption = ReplaceAllText(TranslateText("Input value for %s"), "%s", name);
      if (!InputQuery(caption, name, answer)) answer.clear();
      if (Ask) {
        value = ReplaceAllText(answer, "'", "''");
      } else {
        value = answer.empty() ? EmptyDataValue : answer;
      }
    }
    value = WithLineBreak(value, LineBreak);
    Text.Replace(prefix + name, FileNameMode ? MacroFileNameValue(prefix + name, value) : value, true, IsAsciiLetter);
    if (Answers && index == -1) Answers->push_back(name + ":" + value);
  }
}

// The same on the text of Lines; the lines of the result.
void ExpandPromptMacros(TStringList& Lines, TStringList* Answers, const std::string& LineBreak, bool Ask,
                        bool FileNameMode) {
  TMacroText text(LinesText(Lines));
  if (!TextHoldsFamily(text, Ask ? kAskPrefix : kUserPrefix)) return;
  ExpandPromptMacros(text, Answers, LineBreak, Ask, FileNameMode);
  Lines = TextLines(text.Joined());
}

std::string QuotesAsEntities(const std::string& Text) {
  return ReplaceAllText(ReplaceAllText(Text, "\"", "&quot;"), "'", "&rsquo;");
}

}  // namespace

void ExtractUserMacro(const TStringList& Lines, std::string& Name) {
  bool found = false;
  Name = NameAfter(LinesText(Lines), kUserPrefix, found);
}

void ExtractAskMacro(const TStringList& Lines, std::string& Name) {
  bool found = false;
  Name = NameAfter(LinesText(Lines), kAskPrefix, found);
}

int FindMacroAnswer(const TStringList& Answers, const std::string& Name) {
  const std::string key = Name + ":";
  for (size_t i = 0; i < Answers.size(); ++i) {
    const std::string& line = Answers[i];
    if (line.size() < key.size()) continue;
    size_t k = 0;
    while (k < key.size() && Fold(line[k]) == Fold(key[k])) ++k;
    if (k == key.size()) return static_cast<int>(i);
  }
  return -1;
}

void TMacroParser::ExpandUserMacros(TStringList& Lines, TStringList* Answers, const std::string& LineBreak,
                                    bool FileNameMode) {
  ExpandPromptMacros(Lines, Answers, LineBreak, false, FileNameMode);
}

void TMacroParser::ExpandUserMacros(TMacroText& Text, TStringList* Answers, const std::string& LineBreak,
                                    bool FileNameMode) {
  ExpandPromptMacros(Text, Answers, LineBreak, false, FileNameMode);
}

void TMacroParser::ExpandAskMacros(TStringList& Lines, TStringList* Answers, const std::string& LineBreak) {
  ExpandPromptMacros(Lines, Answers, LineBreak, true, false);
}

void SetMacroImageItemFactory(TMacroImageItemFactory Factory) { ImageItemFactory() = std::move(Factory); }

void ExtractExifTagMacro(const TStringList& Lines, std::string& Name) {
  bool found = false;
  Name = NameAfter(LinesText(Lines), kExifTagPrefix, found, IsHexDigit);
}

void TMacroParser::ExpandExifTagMacros(TStringList& Lines, const std::string& FileName, const std::string& LineBreak,
                                       bool FileNameMode) {
  TMacroText text(LinesText(Lines));
  if (FileName.empty() || !TextHoldsFamily(text, kExifTagPrefix)) return;
  ExpandExifTagMacros(text, FileName, LineBreak, FileNameMode);
  Lines = TextLines(text.Joined());
}

void TMacroParser::ExpandExifTagMacros(TMacroText& Text, const std::string& FileName, const std::string& LineBreak,
                                       bool FileNameMode) {
  if (FileName.empty() || !TextHoldsFamily(Text, kExifTagPrefix)) return;

  std::string metadataFile = FileName;
  TOwned<TPersistent> item;
  if (ImageItemFactory()) item = ImageItemFactory()(FileName);
  if (auto* image = dynamic_cast<IMacroImageItem*>(item.get())) metadataFile = image->MacroMetadataFileName();
  TOwned<TTif> tif(Create<TTif>());
  tif->FileName = metadataFile;
  bool read = false;

  // Values go in as values and are never scanned again, so a value holding
  // the same macro cannot make the pass run on.
  for (std::string name = FirstName(Text, kExifTagPrefix, IsHexDigit); !name.empty();
       name = FirstName(Text, kExifTagPrefix, IsHexDigit)) {
    std::string value;
    if (IsNumericText(name, true)) {
      if (!read) {
        read = true;
        try {
          tif->LoadMetadata(true, false);
        } catch (const std::exception&) {
        }
      }
      try {
        Variant tagValue;
        tif->GetTagValue(HexStrToInt(name), tsAll, tagValue);
        if (!tagValue.IsNull() && !tagValue.IsEmpty()) value = tagValue.AsString();
      } catch (const std::exception&) {
        value.clear();
      }
      if (value.empty()) value = EmptyDataValue;
      value = WithLineBreak(value, LineBreak);
    }
    if (FileNameMode) value = MacroFileNameValue(kExifTagPrefix + name, value);
    Text.Replace(kExifTagPrefix + name, value, true, IsHexDigit);
  }
}

std::string TMacroParser::TextToHTMLLine(const std::string& Text) {
  std::string joined;
  for (const std::string& line : TextLines(Text)) {
    bool blank = true;
    for (char c : line)
      if (static_cast<unsigned char>(c) > ' ') {
        blank = false;
        break;
      }
    if (blank) continue;
    if (!joined.empty()) joined += "\r\n";
    joined += line;
  }
  std::string text = ReplaceAllText(joined, "\r\n", "<br>");
  text = ReplaceAllText(text, "\n", " ");
  text = ReplaceAllText(text, "\r", " ");

  // Quotes become entities outside the tags only: attributes keep theirs.
  TWordParser parser;
  std::vector<std::string> tags;
  parser.ExtractTags(text, &tags);
  std::string out;
  size_t pos = 0;
  for (const std::string& tag : tags) {
    if (tag.back() != '>') continue;  // a "<" never closed is no tag
    const size_t at = text.find(tag, pos);
    if (at == std::string::npos) continue;
    out += QuotesAsEntities(text.substr(pos, at - pos));
    out += tag;
    pos = at + tag.size();
  }
  out += QuotesAsEntities(text.substr(pos));
  return out;
}

}  // namespace trovisk
