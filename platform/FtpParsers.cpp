/*
 * Turns the text an FTP server sends into replies, list entries, names, folders and ports. Bytes
 * enter TFtpReplyReader through Feed, and Next takes out one reply per call; a multi-line reply
 * begun in one call is continued in a later one through partial_ and multi_. The PWD, PASV and
 * EPSV parsers then check a finished reply's code and read its first line alone. Listings take
 * another path: the text is cut into lines, and each is tried as Unix style, then as DOS style.
 * Broken replies raise, while the parsers return false or skip what they cannot read.
 */
#include "platform/FtpParsers.h"

#include <array>
#include <cctype>

namespace trovisk {

namespace {

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

bool AllDigits(std::string_view s) {
  if (s.empty()) return false;
  for (char c : s)
    if (!IsDigit(c)) return false;
  return true;
}

// The code at the start of a line (100 to 599), else 0.
int LeadingCode(std::string_view Line) {
  // The size test comes first so that the three indexes exist. "226 Done" gives 226, while "22"
  // and "626 x" give 0.
  if (Line.size() < 3 || !IsDigit(Line[0]) || !IsDigit(Line[1]) || !IsDigit(Line[2])) return 0;
  if (Line[0] < '1' || Line[0] > '5') return 0;
  return (Line[0] - '0') * 100 + (Line[1] - '0') * 10 + (Line[2] - '0');
}

// A non-negative decimal number; -1 when it has no digits or does not fit.
int64_t ReadCount(std::string_view s) {
  if (!AllDigits(s)) return -1;
  int64_t v = 0;
  for (char c : s) {
    // The test stands before the multiplication because v * 10 + 9 must still fit. The limit is
    // 922337203685477579, so a number of 9223372036854775800 or more gives -1.
    if (v > (INT64_MAX - 9) / 10) return -1;
    v = v * 10 + (c - '0');
  }
  return v;
}

// End lets a caller go back to the line and take the rest from there, so that blanks inside a file
// name survive the splitting. Text points into the line and is valid only as long as the line's
// characters are.
struct TToken {
  std::string_view Text;
  size_t End;  // offset just past the token in the line
};

// The first Count blank-separated words of Line with where each ends.
std::vector<TToken> Words(std::string_view Line, size_t Count) {
  std::vector<TToken> words;
  size_t i = 0;
  while (words.size() < Count) {
    while (i < Line.size() && (Line[i] == ' ' || Line[i] == '\t')) ++i;
    if (i >= Line.size()) break;
    size_t start = i;
    while (i < Line.size() && Line[i] != ' ' && Line[i] != '\t') ++i;
    words.push_back({Line.substr(start, i - start), i});
  }
  return words;
}

bool IsMonth(std::string_view s) {
  static constexpr std::array<const char*, 12> months{"jan", "feb", "mar", "apr", "may", "jun",
                                                       "jul", "aug", "sep", "oct", "nov", "dec"};
  if (s.size() != 3) return false;
  for (const char* m : months) {
    bool same = true;
    // The cast matters: std::tolower is undefined for a negative char, which a byte above 127 is
    // where char is signed.
    for (size_t k = 0; k < 3; ++k)
      if (std::tolower(static_cast<unsigned char>(s[k])) != m[k]) same = false;
    if (same) return true;
  }
  return false;
}

bool IsDay(std::string_view s) {
  if (s.empty() || s.size() > 2 || !AllDigits(s)) return false;
  const int64_t d = ReadCount(s);
  return d >= 1 && d <= 31;
}

// "12:00" or a year "2024".
bool IsTimeOrYear(std::string_view s) {
  if (s.size() == 4 && AllDigits(s)) return true;
  const size_t colon = s.find(':');
  return colon != std::string_view::npos && colon >= 1 && colon <= 2 && AllDigits(s.substr(0, colon)) &&
         s.size() - colon - 1 == 2 && AllDigits(s.substr(colon + 1));
}

bool IsPermissions(std::string_view s) {
  // ls may add an eleventh character, such as + for an access list; it is accepted whatever it is.
  if (s.size() < 10 || s.size() > 11) return false;
  if (std::string_view("-dlbcps").find(s[0]) == std::string_view::npos) return false;
  for (size_t k = 1; k < 10; ++k)
    if (std::string_view("rwxsStTl-").find(s[k]) == std::string_view::npos) return false;
  return true;
}

bool ParseUnixLine(std::string_view Line, TFtpListItem& Item) {
  // perms, links, owner, group, size, month, day, time: the group may be missing.
  const std::vector<TToken> w = Words(Line, 9);
  if (w.size() < 8 || !IsPermissions(w[0].Text)) return false;
  // m is the column tried for the month. With owner and group it is 5 and the size is word 4;
  // without a group ("-rw-r--r-- 1 ann 4096 Jan 01 12:00 name") it is 4 and the size is word 3.
  // Day, time and a numeric word before the month must match too, so an owner called "jan" is not
  // enough to be taken for it.
  for (size_t m = 3; m + 2 < w.size() && m <= 5; ++m) {
    if (!IsMonth(w[m].Text) || !IsDay(w[m + 1].Text) || !IsTimeOrYear(w[m + 2].Text) || !AllDigits(w[m - 1].Text))
      continue;
    size_t at = w[m + 2].End;
    if (at >= Line.size()) return false;
    // Skipping just one lets a name that itself begins with blanks keep them.
    ++at;  // the one blank before the name
    std::string_view name = Line.substr(at);
    if (name.empty()) return false;
    Item = TFtpListItem{};
    // A size too large for int64_t becomes -1 and the entry is still kept.
    Item.Size = ReadCount(w[m - 1].Text);
    switch (w[0].Text[0]) {
      case 'd': Item.Kind = fikFolder; break;
      case 'l': Item.Kind = fikLink; break;
      case '-': Item.Kind = fikFile; break;
      default: Item.Kind = fikOther; break;
    }
    if (Item.Kind == fikLink) {
      // The first arrow divides: "a -> b -> c" is the name "a" with the target "b -> c".
      const size_t arrow = name.find(" -> ");
      if (arrow != std::string_view::npos) {
        Item.LinkTarget = std::string(name.substr(arrow + 4));
        name = name.substr(0, arrow);
      }
    }
    Item.Name = std::string(name);
    // The name is empty when a link's text begins with the arrow. Item has been overwritten by
    // then, so a false result does not mean that it is unchanged.
    return !Item.Name.empty();
  }
  return false;
}

// "01-31-24" or "01-31-2024".
bool IsDosDate(std::string_view s) {
  // The two lengths leave two or four digits for the year and keep the fixed indexes below within
  // the string. Only the shape is checked: "99-99-99" passes.
  if (s.size() != 8 && s.size() != 10) return false;
  return AllDigits(s.substr(0, 2)) && s[2] == '-' && AllDigits(s.substr(3, 2)) && s[5] == '-' &&
         AllDigits(s.substr(6));
}

// "09:15PM", "09:15AM" or "21:15".
bool IsDosTime(std::string_view s) {
  if (s.size() != 5 && s.size() != 7) return false;
  if (!AllDigits(s.substr(0, 2)) || s[2] != ':' || !AllDigits(s.substr(3, 2))) return false;
  if (s.size() == 5) return true;
  const char a = static_cast<char>(std::toupper(static_cast<unsigned char>(s[5])));
  const char m = static_cast<char>(std::toupper(static_cast<unsigned char>(s[6])));
  return (a == 'A' || a == 'P') && m == 'M';
}

bool ParseDosLine(std::string_view Line, TFtpListItem& Item) {
  const std::vector<TToken> w = Words(Line, 3);
  if (w.size() < 3 || !IsDosDate(w[0].Text) || !IsDosTime(w[1].Text)) return false;
  const bool folder = w[2].Text == "<DIR>";
  // Grouping marks are dropped, so "1,234" and "1.234" both become 1234.
  std::string size;
  for (char c : w[2].Text)
    if (c != ',' && c != '.') size += c;
  if (!folder && !AllDigits(size)) return false;
  // The whole run of blanks before the name is skipped here, so leading blanks never count as part
  // of a DOS name.
  size_t at = w[2].End;
  while (at < Line.size() && (Line[at] == ' ' || Line[at] == '\t')) ++at;
  if (at >= Line.size()) return false;
  Item = TFtpListItem{};
  Item.Kind = folder ? fikFolder : fikFile;
  Item.Size = folder ? -1 : ReadCount(size);
  Item.Name = std::string(Line.substr(at));
  return true;
}

// Calls Take on every line of Text (CR before LF dropped) until it returns false.
template <class F>
void ForEachLine(std::string_view Text, F&& Take) {
  // A last line without LF is still passed on, and an LF at the very end adds no empty line,
  // because start then equals Text.size().
  size_t start = 0;
  while (start < Text.size()) {
    size_t end = Text.find('\n', start);
    if (end == std::string_view::npos) end = Text.size();
    std::string_view line = Text.substr(start, end - start);
    if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
    if (!Take(line)) return;
    start = end + 1;
  }
}

}  // namespace

std::string TFtpReply::Text() const {
  std::string text;
  for (size_t i = 0; i < Lines.size(); ++i) {
    if (i) text += '\n';
    text += Lines[i];
  }
  return text;
}

std::string TFtpReply::Message() const {
  std::string text = Text();
  // Only the first line loses its code; later lines of a multi-line reply keep theirs. A bare
  // "230" ends up as an empty text.
  if (text.size() >= 4 && LeadingCode(text) != 0 && (text[3] == ' ' || text[3] == '-')) return text.substr(4);
  return text.size() >= 3 && LeadingCode(text) != 0 ? text.substr(3) : text;
}

void TFtpReplyReader::Feed(std::string_view Bytes) { buffer_.append(Bytes); }

void TFtpReplyReader::Clear() {
  buffer_.clear();
  partial_ = TFtpReply{};
  multi_ = false;
}

bool TFtpReplyReader::Next(TFtpReply& Reply) {
  size_t start = 0;
  for (;;) {
    const size_t end = buffer_.find('\n', start);
    if (end == std::string::npos) {
      // Drops the lines already taken into partial_, so that the next call starts at the
      // unfinished line and adds none twice. The limit on what is left stops a line that never
      // ends from filling memory.
      buffer_.erase(0, start);
      if (buffer_.size() > kMaxFtpReplyLine) throw EFtpProtocolError("The server sent a reply line that is too long.");
      return false;
    }
    std::string line = buffer_.substr(start, end - start);
    start = end + 1;
    if (!line.empty() && line.back() == '\r') line.pop_back();
    if (line.size() > kMaxFtpReplyLine) throw EFtpProtocolError("The server sent a reply line that is too long.");
    if (!multi_) {
      const int code = LeadingCode(line);
      if (code == 0 || (line.size() > 3 && line[3] != ' ' && line[3] != '-'))
        throw EFtpProtocolError("The server sent no valid FTP reply.");
      partial_ = TFtpReply{};
      partial_.Code = code;
      partial_.Lines.push_back(line);
      if (line.size() > 3 && line[3] == '-') {
        multi_ = true;
        continue;
      }
    } else {
      if (partial_.Lines.size() >= kMaxFtpReplyLines)
        throw EFtpProtocolError("The server sent a reply of too many lines.");
      // Only the opening code followed by a blank or by nothing ends the reply. After
      // "220-Welcome", the lines "230 x" and "220-more" are plain text and "220 Ready" closes it.
      // line[3] exists when it is read: an equal code means at least three characters, and a size
      // of 3 is tested first.
      const bool last = LeadingCode(line) == partial_.Code && (line.size() == 3 || line[3] == ' ');
      partial_.Lines.push_back(std::move(line));
      if (!last) continue;
      multi_ = false;
    }
    // Bytes after this reply stay in the buffer, so a second reply that came in the same piece is
    // found by the next call.
    buffer_.erase(0, start);
    Reply = std::move(partial_);
    partial_ = TFtpReply{};
    return true;
  }
}

// No line fits both styles: a Unix line's first word begins with a type letter or a hyphen, a DOS
// line's with a digit.
bool ParseFtpListLine(std::string_view Line, TFtpListItem& Item) {
  return ParseUnixLine(Line, Item) || ParseDosLine(Line, Item);
}

std::vector<TFtpListItem> ParseFtpListing(std::string_view Text, size_t MaxItems) {
  std::vector<TFtpListItem> items;
  ForEachLine(Text, [&](std::string_view line) {
    TFtpListItem item;
    if (ParseFtpListLine(line, item)) items.push_back(std::move(item));
    return items.size() < MaxItems;
  });
  return items;
}

std::vector<std::string> ParseFtpNameList(std::string_view Text, size_t MaxItems) {
  std::vector<std::string> names;
  ForEachLine(Text, [&](std::string_view line) {
    if (!line.empty()) names.emplace_back(line);
    return names.size() < MaxItems;
  });
  return names;
}

bool ParsePwdReply(const TFtpReply& Reply, std::string& Folder) {
  if (Reply.Code != 257 || Reply.Lines.empty()) return false;
  const std::string& line = Reply.Lines.front();
  size_t i = line.find('"');
  if (i == std::string::npos) return false;
  std::string folder;
  // A quote followed by another adds one quote and goes on: 257 "/a""b" gives /a"b. Folder is set
  // only at the closing quote, so it stays as it was on failure.
  for (++i; i < line.size(); ++i) {
    if (line[i] == '"') {
      if (i + 1 < line.size() && line[i + 1] == '"') {
        folder += '"';
        ++i;
        continue;
      }
      Folder = folder;
      return true;
    }
    folder += line[i];
  }
  return false;
}

bool ParsePasvReply(const TFtpReply& Reply, uint16_t& Port) {
  if (Reply.Code != 227 || Reply.Lines.empty()) return false;
  const std::string& line = Reply.Lines.front();
  // The six numbers: the first run of digits and commas after the code.
  for (size_t i = 4; i < line.size(); ++i) {
    if (!IsDigit(line[i])) continue;
    std::array<int64_t, 6> v{};
    size_t k = 0, j = i;
    while (k < 6) {
      // Up to four digits are read, one more than a valid number needs, so that 1234 fails the
      // range test instead of passing as 123.
      size_t s = j;
      while (j < line.size() && IsDigit(line[j]) && j - s < 4) ++j;
      if (j == s) break;
      v[k] = ReadCount(std::string_view(line).substr(s, j - s));
      if (v[k] < 0 || v[k] > 255) break;
      ++k;
      if (k < 6) {
        if (j >= line.size() || line[j] != ',') break;
        ++j;
      }
    }
    if (k == 6) {
      // The port's high byte comes first: 4,1 gives 4 * 256 + 1 = 1025.
      const int port = static_cast<int>(v[4] * 256 + v[5]);
      if (port == 0) return false;
      Port = static_cast<uint16_t>(port);
      return true;
    }
    // A run that breaks off early, such as a lone number in the text, is passed over and the
    // search resumes behind it. j is past at least one digit here, so the loop always advances.
    i = j;
  }
  return false;
}

bool ParseEpsvReply(const TFtpReply& Reply, uint16_t& Port) {
  if (Reply.Code != 229 || Reply.Lines.empty()) return false;
  const std::string& line = Reply.Lines.front();
  const size_t open = line.find('(');
  if (open == std::string::npos || open + 4 >= line.size()) return false;
  const char d = line[open + 1];
  // The fields before the port must be empty, so three equal delimiters stand in a row: in
  // "(|||6446|)" the digits begin four places after the bracket.
  if (line[open + 2] != d || line[open + 3] != d) return false;
  size_t j = open + 4;
  const size_t s = j;
  while (j < line.size() && IsDigit(line[j]) && j - s < 6) ++j;
  if (j == s || j >= line.size() || line[j] != d) return false;
  const int64_t port = ReadCount(std::string_view(line).substr(s, j - s));
  if (port < 1 || port > 65535) return false;
  Port = static_cast<uint16_t>(port);
  return true;
}

}  // namespace trovisk
