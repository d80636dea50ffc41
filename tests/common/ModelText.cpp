#include "common/ModelText.h"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <stdexcept>
#include <vector>

namespace trovisk::test {

namespace {

// A text value from Text[i]: quoted parts and #nn characters, joined by
// "+" across lines where the converter broke a long text; its characters,
// quoted once.
std::string TextValue(const std::string& Text, size_t& i) {
  std::string value;
  for (;;) {
    if (i < Text.size() && Text[i] == '\'') {
      for (++i; i < Text.size(); ++i) {
        if (Text[i] == '\'') {
          if (i + 1 < Text.size() && Text[i + 1] == '\'') {
            value += '\'';
            ++i;
            continue;
          }
          ++i;
          break;
        }
        value += Text[i];
      }
    } else if (i < Text.size() && Text[i] == '#') {
      size_t j = i + 1;
      while (j < Text.size() && std::isdigit(static_cast<unsigned char>(Text[j]))) ++j;
      // An ASCII character as itself (one converter writes #39, the other ''),
      // others by their number.
      const std::string digits = Text.substr(i + 1, j - i - 1);
      const long code = digits.empty() || digits.size() > 6 ? -1 : std::stol(digits);
      if (code >= 0 && code < 128) value += static_cast<char>(code);
      else value += "#" + digits + ";";
      i = j;
    } else {
      break;
    }
    // A "+" between two parts continues the text.
    size_t k = i;
    while (k < Text.size() && std::isspace(static_cast<unsigned char>(Text[k]))) ++k;
    if (k < Text.size() && Text[k] == '+') {
      size_t next = k + 1;
      while (next < Text.size() && std::isspace(static_cast<unsigned char>(Text[next]))) ++next;
      if (next < Text.size() && (Text[next] == '\'' || Text[next] == '#')) {
        i = next;
        continue;
      }
    }
    if (i >= Text.size() || (Text[i] != '\'' && Text[i] != '#')) break;
  }
  return "'" + value + "'";
}

// The tokens of a text form: texts, binary blocks (blanks taken out),
// numbers, names and single marks; layout is the converters' own business.
std::vector<std::string> ModelTextTokens(const std::string& Text) {
  std::vector<std::string> tokens;
  size_t i = 0;
  auto name = [](char c) { return std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '.'; };
  while (i < Text.size()) {
    const char c = Text[i];
    if (std::isspace(static_cast<unsigned char>(c))) {
      ++i;
    } else if (c == '\'' || (c == '#' && i + 1 < Text.size() && std::isdigit(static_cast<unsigned char>(Text[i + 1])))) {
      tokens.push_back(TextValue(Text, i));
    } else if (c == '{') {
      std::string block;
      for (++i; i < Text.size() && Text[i] != '}'; ++i)
        if (!std::isspace(static_cast<unsigned char>(Text[i]))) block += Text[i];
      tokens.push_back("{" + block + "}");
      ++i;
    } else if (name(c) || ((c == '-' || c == '+') && i + 1 < Text.size() && std::isdigit(static_cast<unsigned char>(Text[i + 1])))) {
      size_t j = i + 1;
      while (j < Text.size() && (name(Text[j]) || ((Text[j] == '-' || Text[j] == '+') && (Text[j - 1] == 'E' || Text[j - 1] == 'e')))) ++j;
      tokens.push_back(Text.substr(i, j - i));
      i = j;
    } else {
      tokens.emplace_back(1, c);
      ++i;
    }
  }
  return tokens;
}

// Equal tokens, or floats that agree to 15 digits.
bool SameModelToken(const std::string& A, const std::string& B) {
  if (A == B) return true;
  try {
    size_t usedA = 0, usedB = 0;
    const double x = std::stod(A, &usedA), y = std::stod(B, &usedB);
    if (usedA != A.size() || usedB != B.size()) return false;
    return std::abs(x - y) <= 1e-15 * std::max(1.0, std::abs(x));
  } catch (const std::exception&) {
    return false;
  }
}

}  // namespace

std::string ModelTextDifference(const std::string& A, const std::string& B) {
  const std::vector<std::string> a = ModelTextTokens(A), b = ModelTextTokens(B);
  for (size_t i = 0; i < a.size() && i < b.size(); ++i)
    if (!SameModelToken(a[i], b[i])) return "token " + std::to_string(i) + ": " + a[i] + " / " + b[i];
  if (a.size() != b.size()) return std::to_string(a.size()) + " tokens / " + std::to_string(b.size());
  return {};
}

}  // namespace trovisk::test
