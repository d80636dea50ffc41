/*
 * Text, file name, number and identity helpers for byte strings that may hold UTF-8. Padding and
 * length limits count characters through CharLength, while searching works on bytes and letter
 * case, apart from FoldCase, covers ASCII. New identities draw on FillRandom, which serves small
 * requests from a per-thread pool and larger ones straight from the system source. Several
 * functions hold the recursive UtilityLock for their whole run, among them those that read
 * FormatSettings; the rest work on their arguments and locals. Unusable input shows in the result
 * (false, 0, text left as it was), but a missing random source raises an exception.
 */
#include "foundation/omPublicText.h"

#include <pthread.h>
#include <sys/random.h>

#include <atomic>
#include <cstring>

#include <cerrno>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <mutex>
#include <stdexcept>
#include <string_view>
#include <unistd.h>

#include <QChar>

#include "foundation/FormatSettings.h"
#include "foundation/UtilityLock.h"

namespace trovisk {

namespace {

__extension__ typedef __int128 Int128;  // exact sums and products of 64-bit values

using Lock = std::lock_guard<std::recursive_mutex>;

// Length in bytes of the character starting at s[i]: a well-formed UTF-8
// sequence, else the single byte.
size_t CharLength(const std::string& s, size_t i) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  // The lead byte gives the length. 0x80 to 0xC1 and 0xF5 upwards start no sequence, so they count
  // as single bytes.
  size_t n = c < 0xC2 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : c < 0xF5 ? 4 : 1;
  // A sequence cut off by the end of the text counts byte by byte, which also keeps the loop below
  // inside s.
  if (n == 1 || i + n > s.size()) return 1;
  for (size_t k = 1; k < n; ++k)
    if ((static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80) return 1;
  return n;
}

// Byte offsets at which the characters of s start.
std::vector<size_t> CharStarts(const std::string& s) {
  std::vector<size_t> starts;
  // CharLength is at least 1, so the walk always ends.
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) starts.push_back(i);
  return starts;
}

size_t CharCount(const std::string& s) {
  size_t n = 0;
  for (size_t i = 0; i < s.size(); i += CharLength(s, i)) ++n;
  return n;
}

// The code point of a well-formed sequence, or the byte itself.
char32_t CodePoint(const std::string& s, size_t i, size_t len) {
  unsigned char c = static_cast<unsigned char>(s[i]);
  if (len == 1) return c;
  // The shift leaves the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three, 0x07
  // for four. For C3 A9 that is 3, then 3 << 6 | 0x29 = 0xE9.
  char32_t cp = c & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) cp = (cp << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
  return cp;
}

// These three know ASCII letters and ignore the locale; bytes of multi-byte characters pass
// through unchanged.
bool IsLetter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }
char ToLower(char c) { return c >= 'A' && c <= 'Z' ? static_cast<char>(c + 32) : c; }
char ToUpper(char c) { return c >= 'a' && c <= 'z' ? static_cast<char>(c - 32) : c; }

// The length never changes, so an offset found in the result is also valid in the source text.
// ReplaceAllIgnoreCase depends on that.
std::string UpperAscii(std::string s) {
  for (char& c : s) c = ToUpper(c);
  return s;
}

}  // namespace

// Cuts blanks and control characters at both ends. The unsigned comparison matters: as signed
// chars, bytes from 0x80 up would be negative and would be cut as well.
std::string Trim(const std::string& s) {
  size_t b = 0, e = s.size();
  while (b < e && static_cast<unsigned char>(s[b]) <= ' ') ++b;
  while (e > b && static_cast<unsigned char>(s[e - 1]) <= ' ') --e;
  return s.substr(b, e - b);
}

namespace {

// Works from left to right without looking again at inserted text, so newText may contain oldText.
// "aaa" with "aa" replaced by "b" gives "ba".
std::string ReplaceAll(const std::string& text, const std::string& oldText, const std::string& newText) {
  // An empty oldText is found at every position without moving pos on, so the loop would not end.
  if (oldText.empty()) return text;
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = text.find(oldText, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += newText;
    pos = hit + oldText.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// Replaces every occurrence of key in text, comparing ASCII letters without case.
std::string ReplaceAllIgnoreCase(const std::string& text, const std::string& key, const std::string& value) {
  if (key.empty()) return text;
  // The search runs on upper-case copies, but the pieces are copied from text, so the parts
  // between the hits keep their own case.
  std::string upperText = UpperAscii(text), upperKey = UpperAscii(key);
  std::string out;
  size_t pos = 0;
  for (;;) {
    size_t hit = upperText.find(upperKey, pos);
    if (hit == std::string::npos) break;
    out.append(text, pos, hit - pos);
    out += value;
    pos = hit + key.size();
  }
  out.append(text, pos, std::string::npos);
  return out;
}

// Where the extension of a file name starts (its dot), or npos. Folder
// separators of either spelling end the search, so "a.b/c" has none.
size_t ExtensionStart(const std::string& name) {
  // If a separator comes after the last dot, the separator is found first and there is no
  // extension. A leading dot counts: ".profile" gives 0, so the whole name is extension.
  size_t i = name.find_last_of("./\\");
  if (i == std::string::npos || name[i] != '.') return std::string::npos;
  return i;
}

namespace {

// Small requests (identities are made by the thousand) are served from a
// per-thread pool filled from the same system source, one call per 4 KiB.
// A forked child never reuses its parent's pool.
std::atomic<unsigned> g_randomGeneration{0};

// The initial values mark the pool as used up, so the first request of a thread fills it before a
// byte is handed out.
struct TRandomPool {
  unsigned generation = ~0u;
  size_t used = sizeof bytes;
  unsigned char bytes[4096];
};

bool FillFromSource(unsigned char* buf, size_t size);

// Hands out the next unused bytes of this thread's pool. The size must not exceed the pool's 4096
// bytes; FillRandom keeps it to 64.
bool TakeFromPool(unsigned char* buf, size_t size) {
  // A static initializer runs once per process, so the fork handler is registered a single time
  // however many threads come here.
  static const bool registered = [] {
    // Runs in the child after a fork. Raising the counter makes the inherited pool look outdated,
    // so parent and child do not hand out the same bytes.
    pthread_atfork(nullptr, nullptr, [] { g_randomGeneration.fetch_add(1); });
    return true;
  }();
  (void)registered;
  thread_local TRandomPool pool;
  const unsigned generation = g_randomGeneration.load();
  // A remainder too small for the request is dropped: with 4080 bytes used, a request for 32
  // refills the pool and the last 16 are lost.
  if (pool.generation != generation || pool.used + size > sizeof pool.bytes) {
    if (!FillFromSource(pool.bytes, sizeof pool.bytes)) return false;
    pool.generation = generation;
    pool.used = 0;
  }
  std::memcpy(buf, pool.bytes + pool.used, size);
  // Bytes handed out are wiped, so the pool keeps no copy of them.
  std::memset(pool.bytes + pool.used, 0, size);
  pool.used += size;
  return true;
}

}  // namespace

// Fills the whole buffer or throws. When the pool cannot be refilled, a small request still tries
// the source directly.
void FillRandom(unsigned char* buf, size_t size) {
  if (size <= 64 && TakeFromPool(buf, size)) return;
  if (!FillFromSource(buf, size)) throw std::runtime_error("No random source for a new identity");
}

namespace {

bool FillFromSource(unsigned char* buf, size_t size) {
  size_t done = 0;
  while (done < size) {
    // getrandom may deliver fewer bytes than asked for or be interrupted by a signal, so the loop
    // goes on from what is done. Any other failure leaves the rest to the device below.
    ssize_t n = getrandom(buf + done, size - done, 0);
    if (n > 0) {
      done += static_cast<size_t>(n);
      continue;
    }
    if (n < 0 && errno == EINTR) continue;
    break;
  }
  if (done == size) return true;
  // Kernels without getrandom: the same source through its device.
  int fd = open("/dev/urandom", O_RDONLY | O_CLOEXEC);
  // Continues after the bytes already obtained. End of file or an error other than an interruption
  // stops the loop, and the size check at the end then reports failure.
  while (fd >= 0 && done < size) {
    ssize_t n = read(fd, buf + done, size - done);
    if (n > 0) done += static_cast<size_t>(n);
    else if (n < 0 && errno == EINTR) continue;
    else break;
  }
  if (fd >= 0) close(fd);
  // An identity must never be guessable or repeated: no weaker fallback.
  return done == size;
}

}  // namespace

// Plain ASCII for the accented letters and signs that file names commonly hold.
const char* PlainLetter(char32_t cp) {
  // A nullptr tells SanitizeFileName to keep the character. The lowest case is 0xA2, so ASCII
  // falls through to the default.
  switch (cp) {
    case 0xE9: return "e";
    case 0xEF: return "i";
    case 0xC7: return "c";
    case 0xFC: return "u";
    case 0xE2: case 0xE4: case 0xE0: case 0xE5: return "a";
    case 0xE7: return "c";
    case 0xEA: case 0xEB: case 0xE8: return "e";
    case 0xEE: case 0xEC: return "i";
    case 0xC4: case 0xC5: return "A";
    case 0xC9: return "E";
    case 0xE6: return "ae";
    case 0xC6: return "AE";
    case 0xF4: case 0xF6: case 0xF2: return "o";
    case 0xFB: case 0xF9: return "u";
    case 0xFF: return "y";
    case 0xD6: return "O";
    case 0xDC: return "U";
    case 0xA2: return "c";
    case 0xA3: return "L";
    case 0xA5: return "Y";
    case 0x192: return "f";
    case 0xE1: return "a";
    case 0xED: return "i";
    case 0xF3: return "o";
    case 0xFA: return "u";
    case 0xF1: return "n";
    case 0xD1: return "N";
    case 0xAA: return "a";
    case 0xBA: return "o";
    case 0xBF: return "_";
    default: return nullptr;
  }
}

// The dot is not in the list, so dots before the extension survive: "a b.c.txt" becomes
// "a_b.c.txt".
bool IsUnsafeFileChar(char c) {
  switch (c) {
    case ' ': case '\'': case '"': case '^': case '&': case '?': case '*': case '#': case '!':
    case '$': case ',': case ';': case '|': case '+': case '`': case ':': case '>': case '<':
    case '%': case '@': case '{': case '}': case '[': case ']':
    case '(': case ')': case '/': case '\\':
      return true;
    default:
      return false;
  }
}

// Builds a 256-bit set held in 64-bit words: 'A' (65) is bit 1 of word 1. Bytes from 128 up are
// members, so UTF-8 names pass IsValidFileName, while control characters are left out.
constexpr TCharSet MakeValidFileNameChars() {
  TCharSet set;
  for (int c = 32; c < 256; ++c) {
    switch (c) {
      case '"': case '*': case '/': case ':': case '<': case '>': case '?': case '\\': case '|': case 0x7F:
        // Goes on with the for loop, leaving this character out of the set.
        continue;
      default:
        set.Bits[c >> 6] |= uint64_t{1} << (c & 63);
    }
  }
  return set;
}

// The width is a minimum: 5 with width 2 gives "05", and 123 stays "123".
std::string Digits(uint64_t value, size_t width) {
  std::string s = std::to_string(value);
  if (s.size() < width) s.insert(0, width - s.size(), '0');
  return s;
}

}  // namespace

const TCharSet ValidFileNameChars = MakeValidFileNameChars();

// Returns 16 random bytes as 32 upper-case hex digits, without braces or dashes. An exception from
// FillRandom passes through to the caller.
std::string CreateGUIDText() {
  Lock lock(UtilityLock());
  unsigned char bits[16];
  FillRandom(bits, sizeof bits);
  static const char hex[] = "0123456789ABCDEF";
  std::string text;
  text.reserve(32);
  for (unsigned char b : bits) {
    // High half first, so byte 0x3F is written as "3F".
    text += hex[b >> 4];
    text += hex[b & 15];
  }
  return text;
}

// Both values are evaluated by the caller before the choice is made, so neither may depend on Cond
// being true or false.
Variant IfThenValue(bool Cond, const Variant& TrueValue, const Variant& FalseValue) {
  Lock lock(UtilityLock());
  return Cond ? TrueValue : FalseValue;
}

Variant ValueOrDefault(const Variant& Value, const Variant& Default) {
  Lock lock(UtilityLock());
  return Value.IsEmptyOrNull() ? Default : Value;
}

// Appends the parts to Strings without clearing it and returns how many were added. Line breaks
// also split, so "a,b\nc" at "," gives three parts.
int SplitText(const std::string& Text, const std::string& Separator, TStringList& Strings) {
  if (Separator.empty()) {
    // Nothing to split at; splitting at "" would never end.
    if (Text.empty()) return 0;
    Strings.push_back(Text);
    return 1;
  }
  std::string text = ReplaceAll(Text, "\n\r", Separator);
  text = ReplaceAll(text, "\r\n", Separator);
  // Single line-break characters are replaced after the pairs, so "a\r\nb" becomes "a,b" and not
  // "a,,b". A separator that itself holds a line-break character must skip this, or it would be
  // torn apart.
  if (Separator.find_first_of("\r\n") == std::string::npos) {
    text = ReplaceAll(text, "\n", Separator);
    text = ReplaceAll(text, "\r", Separator);
  }
  bool endsWithSeparator = text.size() >= Separator.size() &&
                           text.compare(text.size() - Separator.size(), Separator.size(), Separator) == 0;
  int count = 0;
  size_t pos = 0;
  for (size_t hit; (hit = text.find(Separator, pos)) != std::string::npos; pos = hit + Separator.size()) {
    Strings.push_back(text.substr(pos, hit - pos));
    ++count;
  }
  // Reached with nothing left only for an empty text, which gives no part. A closing separator
  // does give an empty last part: "a," yields "a" and "".
  if (!endsWithSeparator && pos == text.size()) return count;
  Strings.push_back(text.substr(pos));
  return count + 1;
}

// Reads the source once, so the "&" of an inserted entity is not escaped again, though text that
// already holds entities is. Single quotes stay, so attribute values need double quotes around
// them.
std::string HtmlEscaped(const std::string& Text) {
  std::string out;
  out.reserve(Text.size());
  for (char c : Text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default: out += c;
    }
  }
  return out;
}

std::string ReplaceAllText(const std::string& Text, const std::string& Old, const std::string& New) {
  Lock lock(UtilityLock());
  return ReplaceAll(Text, Old, New);
}

void PadText(const std::string& Text, char PadChar, int Length, std::string& Result, bool AtRight) {
  Lock lock(UtilityLock());
  Result = Text;
  // Length counts characters, not bytes: a two-byte "é" padded to 3 gets two pad characters.
  // Longer text is not cut.
  size_t have = CharCount(Text);
  if (Length <= 0 || have >= static_cast<size_t>(Length)) return;
  std::string fill(static_cast<size_t>(Length) - have, PadChar);
  if (AtRight) Result += fill;
  else Result.insert(0, fill);
}

// Lowers everything, then raises the first letter of each word: "hello WORLD-wide" becomes "Hello
// World-Wide". An apostrophe does not end a word, so "don't" becomes "Don't".
std::string TitleCase(const std::string& Text) {
  std::string s = Text;
  for (char& c : s) c = ToLower(c);
  bool inWord = false;
  for (char& c : s) {
    if (inWord) {
      if (c == ' ' || c == '-' || c == '.' || c == ':' || c == '_') inWord = false;
    } else if (IsLetter(c)) {
      c = ToUpper(c);
      inWord = true;
    }
  }
  return s;
}

void ShortenText(const std::string& Text, int Count, bool KeepStart, std::string& Result,
                 const std::string& Ellipsis) {
  // At least one character is kept, even for a zero or negative Count.
  size_t count = Count < 1 ? 1 : static_cast<size_t>(Count);
  std::vector<size_t> starts = CharStarts(Text);
  if (starts.size() <= count) {
    Result = Text;
    return;
  }
  // Cutting at character starts never splits a sequence. Ellipsis comes on top of Count: "abcdef"
  // with 3 gives "abc" plus Ellipsis, or Ellipsis plus "def". Here starts[count] exists because
  // the text is longer than count.
  if (KeepStart) Result = Text.substr(0, starts[count]) + Ellipsis;
  else Result = Ellipsis + Text.substr(starts[starts.size() - count]);
}

void ReplaceKeywords(const std::string& Text, const TStringList* Keys, const TStringList* Values,
                     std::string& Result) {
  Result = Text;
  // Without both lists the text is returned unchanged.
  if (!Keys || !Values) return;
  const std::string upperText = UpperAscii(Text);
  for (size_t i = 0; i < Keys->size(); ++i) {
    const std::string& key = (*Keys)[i];
    // A key must occur in the original text; one that appears only through an earlier replacement
    // is skipped. With a to b and b to c, "a" gives "b".
    if (key.empty() || upperText.find(UpperAscii(key)) == std::string::npos) continue;
    // Works on the result so far, so key order matters: with a to b and b to c, "ab" becomes "bb"
    // and then "cc". A key without a value is deleted.
    Result = ReplaceAllIgnoreCase(Result, key, i < Values->size() ? (*Values)[i] : std::string());
  }
}

bool IsNumericText(const std::string& Text, bool Hex) {
  Lock lock(UtilityLock());
  std::string s = Trim(Text);
  if (s.empty()) return false;
  size_t minus = s.find('-');
  // At most one minus is allowed, and only in front.
  if (minus != std::string::npos && (minus != 0 || s.find('-', 1) != std::string::npos)) return false;
  if (s == "-") return false;
  auto isDigit = [](char c) { return c >= '0' && c <= '9'; };
  if (Hex) {
    for (char c : s)
      if (!isDigit(c) && !((c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'))) return false;
    return true;
  }
  // Splits at the first decimal separator. A second one stays in the fraction and fails the digit
  // check, as does a thousand separator.
  size_t sep = s.find(FormatSettings().DecimalSeparator);
  std::string intPart = s.substr(0, sep);
  std::string fracPart = sep == std::string::npos ? std::string() : s.substr(sep + 1);
  // The minus may pass here because its place was checked above.
  auto passes = [&](const std::string& part) {
    for (char c : part)
      if (!isDigit(c) && c != '-') return false;
    return true;
  };
  return passes(intPart) && passes(fracPart);
}

// Takes bare hex digits: a sign, prefix or blank makes the result 0, as does an empty text. "1F"
// gives 31 and "FFFFFFFF" gives -1.
int32_t HexStrToInt(const std::string& Text) {
  uint32_t value = 0;
  for (char c : Text) {
    uint32_t digit;
    if (c >= '0' && c <= '9') digit = static_cast<uint32_t>(c - '0');
    else if (c >= 'A' && c <= 'F') digit = static_cast<uint32_t>(c - 'A' + 10);
    else if (c >= 'a' && c <= 'f') digit = static_cast<uint32_t>(c - 'a' + 10);
    else return 0;
    value = (value << 4) | digit;  // unsigned, so a ninth digit wraps instead of overflowing
  }
  return static_cast<int32_t>(value);
}

// Unit 1 is bytes and 2 to 5 are KB to TB; 0 chooses by size, and any other value gives an empty
// text.
void FormatByteSize(int Unit, bool WithUnit, std::string& Result, int64_t Bytes) {
  Lock lock(UtilityLock());
  Result.clear();
  if (Unit < 0 || Unit > 5) return;
  if (Unit == 0) {
    // The limits are inclusive: 1024 is still shown in bytes, and 1025 is the first size in KB.
    if (Bytes <= (int64_t{1} << 10)) Unit = 1;
    else if (Bytes <= (int64_t{1} << 20)) Unit = 2;
    else if (Bytes <= (int64_t{1} << 30)) Unit = 3;
    else if (Bytes <= (int64_t{1} << 40)) Unit = 4;
    else Unit = 5;
  }
  // Exact tenths, halves away from zero as the "#,##0.#" pattern rounds.
  const Int128 divisor = static_cast<Int128>(1) << (10 * (Unit - 1));
  // The 128-bit type holds the negated lowest int64_t and the product by ten, which 64 bits could
  // not.
  Int128 magnitude = Bytes < 0 ? -static_cast<Int128>(Bytes) : static_cast<Int128>(Bytes);
  // Adding half the divisor rounds to the nearest tenth: 1536 in KB is (15360 + 512) / 1024 = 15,
  // shown as 1.5.
  Int128 tenths = (magnitude * 10 + divisor / 2) / divisor;
  uint64_t whole = static_cast<uint64_t>(tenths / 10);
  unsigned decimal = static_cast<unsigned>(tenths % 10);
  std::string digits = std::to_string(whole);
  const TFormatSettings& fs = FormatSettings();
  std::string grouped;
  for (size_t i = 0; i < digits.size(); ++i) {
    // A separator goes in where the digits left are a multiple of three: 1234567 gets one before
    // the 2 and one before the 5. A zero separator character turns grouping off.
    if (i > 0 && (digits.size() - i) % 3 == 0 && fs.ThousandSeparator) grouped += fs.ThousandSeparator;
    grouped += digits[i];
  }
  // A negative size that rounds to zero shows no minus.
  if (Bytes < 0 && tenths != 0) Result = "-";
  Result += grouped;
  if (decimal != 0) {
    Result += fs.DecimalSeparator;
    Result += static_cast<char>('0' + decimal);
  }
  if (WithUnit) {
    static const char* const suffix[] = {"", "", "KB", "MB", "GB", "TB"};
    Result += " ";
    Result += suffix[Unit];
  }
}

// A part that is not asked for is carried into the next smaller one, down to seconds. 3,725,000 ms
// is 1 h, 2 min, 5 s; without hours it gives 62 and 05, with seconds alone 3725.
void FormatElapsedTime(uint32_t Milliseconds, TTimeParts Parts, const std::string& Separator,
                       std::string& Result) {
  uint64_t hours = Milliseconds / 3600000;
  uint64_t minutes = Milliseconds / 60000 % 60;
  uint64_t seconds = Milliseconds / 1000 % 60;
  uint64_t millis = Milliseconds % 1000;
  Result.clear();
  auto add = [&](uint64_t value, size_t width) {
    if (!Result.empty()) Result += Separator;
    Result += Digits(value, width);
  };
  // Must come before the minutes step, which passes these carried minutes on to the seconds.
  if (Parts & tpHours) add(hours, 2);
  else minutes += hours * 60;
  if (Parts & tpMinutes) add(minutes, 2);
  else seconds += minutes * 60;
  if (Parts & tpSeconds) add(seconds, 2);
  if (Parts & tpMilliseconds) add(millis, 3);
}

// Turns a name into plain characters for one file: "Été 1.jpg" becomes "Ete_1.jpg". Separators
// become "_" as well, so "a/b" gives "a_b".
std::string SanitizeFileName(const std::string& Name) {
  Lock lock(UtilityLock());
  size_t dot = ExtensionStart(Name);
  std::string base = dot == std::string::npos ? Name : Name.substr(0, dot);
  std::string ext = dot == std::string::npos ? std::string() : Name.substr(dot);
  std::string clean;
  size_t chars = 0;
  // The limit counts characters of the base name; the extension is added afterwards, unchanged and
  // beyond the 64.
  for (size_t i = 0; i < base.size() && chars < 64;) {
    size_t len = CharLength(base, i);
    // A lone byte that is no UTF-8 is kept as it is.
    bool loneByte = len == 1 && (static_cast<unsigned char>(base[i]) & 0x80);
    // A lone byte must not reach PlainLetter: a stray 0xE9 would be taken for the code point of
    // "é".
    const char* plain = loneByte ? nullptr : PlainLetter(CodePoint(base, i, len));
    std::string piece;
    if (len == 1 && IsUnsafeFileChar(base[i])) piece = "_";
    else if (plain) piece = plain;
    else piece = base.substr(i, len);
    // "ae" and "AE" count as two characters of the 64.
    for (size_t k = 0; k < piece.size() && chars < 64; k += CharLength(piece, k), ++chars)
      clean.append(piece, k, CharLength(piece, k));
    i += len;
  }
  std::string result = clean + ext;
  // "." and ".." would name a folder, not a file.
  if (result == "." || result == "..") result.assign(result.size(), '_');
  return result;
}

// Checks a single name, not a path, since both slashes are outside the set.
bool IsValidFileName(const std::string& Name) {
  Lock lock(UtilityLock());
  if (Name.empty() || Name == "." || Name == "..") return false;
  for (char c : Name)
    if (!ValidFileNameChars.Contains(static_cast<unsigned char>(c))) return false;
  return true;
}

int64_t GetFractionDigits(double Value) {
  if (!std::isfinite(Value)) return 0;
  // Shifts the fraction left by tens until what remains behind the point is negligible or the
  // number has grown past nine digits: 1.25 goes 0.25, 2.5, 25. Leading zeros are not kept, so
  // 0.05 gives 5.
  double f = Value - std::trunc(Value);
  while (f - std::trunc(f) > 1e-10 && f <= 999999999.0) f *= 10;
  return static_cast<int64_t>(std::trunc(f));
}

// Reduces in place: first when one number divides the other (6/3 to 2/1, 4/8 to 1/2), then by
// common divisors up to 19. 46/69 shares only 23 and stays as it is.
void ReduceFraction(int32_t& Numerator, int32_t& Denominator) {
  // In 64 bits the lowest 32-bit value can be divided by -1 without overflow.
  int64_t n = Numerator, d = Denominator;
  if (n == 0 || n == 1 || d == 0 || d == 1) return;
  if (n % d == 0) {
    n /= d;
    d = 1;
  } else if (d % n == 0) {
    d /= n;
    n = 1;
  }
  // -2147483648 / -1 has no 32-bit result: leave such a pair as it was.
  if (n > INT32_MAX || d > INT32_MAX) return;
  Numerator = static_cast<int32_t>(n);
  Denominator = static_cast<int32_t>(d);
  auto small = [](int64_t v) { return v == 0 || v == 1 || v == -1; };
  if (small(n) || small(d)) return;
  // Tries the largest divisor first, then repeats from the one found, as no larger one can still
  // fit. 40/60 is divided by 10 to 4/6, then by 2 to 2/3, and ends when only 1 divides both.
  int64_t limit = 19;
  for (;;) {
    int64_t divisor = 1;
    for (int64_t k = limit; k >= 1; --k)
      if (n % k == 0 && d % k == 0) {
        divisor = k;
        break;
      }
    if (divisor == 1) break;
    n /= divisor;
    d /= divisor;
    limit = divisor;
  }
  Numerator = static_cast<int32_t>(n);
  Denominator = static_cast<int32_t>(d);
}

namespace {
bool IsCommaBlank(char c) { return static_cast<unsigned char>(c) <= ' '; }
}  // namespace

// Splits at commas and blanks; a part in double quotes may contain both, and a doubled quote
// inside it stands for one. a "b c",d gives a, b c and d.
std::vector<std::string> SplitCommaText(const std::string& Text) {
  std::vector<std::string> items;
  // Like a C string, the text ends at its first NUL.
  const std::string_view s(Text.c_str());
  size_t p = 0;
  auto skipBlanks = [&] {
    while (p < s.size() && IsCommaBlank(s[p])) ++p;
  };
  skipBlanks();
  while (p < s.size()) {
    std::string item;
    if (s[p] == '"') {
      ++p;
      // A quoted part without its closing quote runs to the end of the text.
      while (p < s.size()) {
        if (s[p] == '"') {
          if (p + 1 < s.size() && s[p + 1] == '"') {
            item += '"';
            p += 2;
            continue;
          }
          ++p;
          break;
        }
        item += s[p++];
      }
    } else {
      // The part is empty when a comma stands here, so "a,,b" gives an empty middle item. That
      // comma is consumed below, so the loop still moves on.
      size_t start = p;
      while (p < s.size() && !IsCommaBlank(s[p]) && s[p] != ',') ++p;
      item.assign(s.substr(start, p - start));
    }
    items.push_back(std::move(item));
    skipBlanks();
    if (p < s.size() && s[p] == ',') {
      // A comma at the very end announces one more, empty item, which the loop would no longer
      // reach.
      if (p + 1 == s.size()) items.emplace_back();
      ++p;
      skipBlanks();
    }
  }
  return items;
}

namespace {

bool Continuation(unsigned char c) { return (c & 0xC0) == 0x80; }

// Length of the valid UTF-8 sequence at s[i] and its code point; 0 when the
// byte starts none.
size_t DecodeUtf8At(std::string_view s, size_t i, char32_t& cp) {
  const auto b = [&](size_t k) { return static_cast<unsigned char>(s[i + k]); };
  const unsigned char c = b(0);
  // Each branch tests the bytes left before it reads a following byte, so b never reads past the
  // view.
  const size_t left = s.size() - i;
  if (c >= 0xC2 && c <= 0xDF && left >= 2 && Continuation(b(1))) {
    cp = char32_t(c & 0x1F) << 6 | (b(1) & 0x3F);
    return 2;
  }
  if (c >= 0xE0 && c <= 0xEF && left >= 3 && Continuation(b(1)) && Continuation(b(2))) {
    if ((c == 0xE0 && b(1) < 0xA0) || (c == 0xED && b(1) > 0x9F)) return 0;  // overlong, surrogate
    cp = char32_t(c & 0x0F) << 12 | char32_t(b(1) & 0x3F) << 6 | (b(2) & 0x3F);
    return 3;
  }
  if (c >= 0xF0 && c <= 0xF4 && left >= 4 && Continuation(b(1)) && Continuation(b(2)) && Continuation(b(3))) {
    if ((c == 0xF0 && b(1) < 0x90) || (c == 0xF4 && b(1) > 0x8F)) return 0;  // overlong, beyond U+10FFFF
    cp = char32_t(c & 0x07) << 18 | char32_t(b(1) & 0x3F) << 12 | char32_t(b(2) & 0x3F) << 6 | (b(3) & 0x3F);
    return 4;
  }
  return 0;
}


}  // namespace

// The number of bytes follows from the size of the code point: up to 7, 11, 16 or 21 payload bits.
// 0x20AC takes three and becomes E2 82 AC.
void AppendUtf8(char32_t cp, std::string& out) {
  // A surrogate alone or a value past the last code point has no UTF-8 form.
  if (cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) cp = 0xFFFD;
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | (cp >> 6));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | (cp >> 12));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | (cp >> 18));
    out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Makes a key for comparing texts without regard to case, beyond ASCII too: "É" and "é" give the
// same bytes. Each code point folds to one code point.
std::string FoldCase(std::string_view Text) {
  std::string out;
  out.reserve(Text.size());
  for (size_t i = 0; i < Text.size();) {
    const auto c = static_cast<unsigned char>(Text[i]);
    if (c < 0x80) {
      out += static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
      ++i;
      continue;
    }
    char32_t cp = 0;
    if (size_t n = DecodeUtf8At(Text, i, cp)) {
      AppendUtf8(QChar::toCaseFolded(cp), out);
      // Advances by the length read, since the folded character may take a different number of
      // bytes.
      i += n;
    } else {
      out += static_cast<char>(c);  // not UTF-8: kept as it is
      ++i;
    }
  }
  return out;
}

}  // namespace trovisk
