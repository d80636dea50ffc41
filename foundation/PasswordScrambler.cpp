/*
 * Turns a text into bytes and back by adding offsets from a fixed table, one per byte, and
 * subtracting them again. The output is a marker byte that names the starting row, the text's
 * length in four bytes, and the shifted text with any padding. Both directions walk the table in
 * the same order from that row, so they must change together. The text forms wrap the stream forms
 * and carry each byte as one character.
 */
#include "foundation/PasswordScrambler.h"

#include <array>
#include <atomic>
#include <chrono>
#include <iterator>
#include <random>
#include <sstream>

#include "foundation/omPublicText.h"

namespace trovisk {

namespace {

constexpr int kRows = 5, kColumns = 20;

struct TScrambleRow {
  uint8_t Marker;
  std::array<uint8_t, kColumns> Offsets;  // columns 1 to 20
};

// The program's own table. Changing it makes every stored password unreadable.
constexpr std::array<TScrambleRow, kRows> kTable{{
    {0x9C, {0x4C, 0xBB, 0xBC, 0xAB, 0x08, 0x76, 0x9B, 0x3F, 0x19, 0xD0, 0xB7, 0x99, 0x2B, 0x5D, 0x3F, 0x0F, 0x67, 0xA7,
            0x01, 0x78}},
    {0xD2, {0x99, 0x9A, 0xD4, 0xCD, 0x6B, 0xEC, 0xBF, 0xD3, 0x7E, 0x1C, 0x84, 0xBD, 0x8E, 0xC1, 0x74, 0x6F, 0x4D, 0xDB,
            0x1C, 0xC0}},
    {0xC6, {0x0F, 0xA8, 0xCF, 0xB9, 0x30, 0xD4, 0xE1, 0xA9, 0x1E, 0x3B, 0x5C, 0x1F, 0x94, 0xA6, 0x6A, 0x05, 0xAB, 0x08,
            0x79, 0x7F}},
    {0x57, {0xB8, 0xBE, 0xDA, 0x17, 0x4A, 0x26, 0x81, 0x86, 0x05, 0xE8, 0x87, 0x45, 0x2C, 0x7A, 0xA0, 0xB2, 0xE0, 0xEF,
            0xC0, 0x18}},
    {0x43, {0x27, 0x93, 0x71, 0x50, 0xFC, 0xD2, 0x5F, 0x5E, 0x91, 0x1D, 0x1A, 0xE4, 0xAB, 0x24, 0xC0, 0xBE, 0xD4, 0x32,
            0x93, 0x01}},
}};

// The row of the previous scramble in this run; -1 before the first.
std::atomic<int> lastRow{-1};

std::mt19937& Generator() {
  thread_local std::mt19937 generator{static_cast<uint32_t>(std::random_device{}()) ^
                                      static_cast<uint32_t>(std::chrono::steady_clock::now().time_since_epoch().count())};
  return generator;
}

int RandomBelow(int n) { return std::uniform_int_distribution<int>(0, n - 1)(Generator()); }

// Walks the table: the column runs 1 to 20, then the next row begins (row 4 is followed by row 0).
class TTableWalk {
public:
  explicit TTableWalk(int Row) : row_(Row) {}
  // Hands out one offset and moves on, so it must be called exactly once per byte, in order. After
  // 100 calls the walk repeats.
  uint8_t Next() {
    uint8_t offset = kTable[row_].Offsets[column_];
    if (++column_ == kColumns) {
      column_ = 0;
      row_ = (row_ + 1) % kRows;
    }
    return offset;
  }

private:
  int row_;
  int column_ = 0;
};

// Bytes as the characters U+0000 to U+00FF, in UTF-8.
std::string BytesToLatin1Text(const std::string& bytes) {
  std::string text;
  text.reserve(bytes.size() * 2);
  for (unsigned char b : bytes) AppendUtf8(b, text);
  return text;
}

// The inverse; false for anything but characters up to U+00FF in UTF-8.
bool Latin1TextToBytes(std::string_view text, std::string& bytes) {
  bytes.clear();
  for (size_t i = 0; i < text.size(); ++i) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    if (c < 0x80) {
      bytes += static_cast<char>(c);
      continue;
    }
    // Lead bytes C2 and C3 cover U+0080 to U+00FF; C3 A9 gives (3 << 6) | 0x29 = 0xE9.
    if ((c != 0xC2 && c != 0xC3) || i + 1 >= text.size()) return false;
    unsigned char next = static_cast<unsigned char>(text[i + 1]);
    if ((next & 0xC0) != 0x80) return false;
    bytes += static_cast<char>(((c & 0x03) << 6) | (next & 0x3F));
    ++i;
  }
  return true;
}

}  // namespace

void ScrambleString(std::string_view Text, std::ostream& Stream) {
  std::string padded(Text);
  // Pads to a length of 19 modulo 20 unless the remainder is already 0 or 19: five bytes get a NUL
  // and 13 random values, 19 in all. The stored length later cuts the padding off.
  const size_t r = padded.size() % kColumns;
  if (r != 0 && r != kColumns - 1) {
    padded += '\0';
    while (padded.size() % kColumns != kColumns - 1) padded += static_cast<char>(RandomBelow(100));
  }

  int previous = lastRow.load();
  int row = RandomBelow(kRows);
  // Adds 1 to 4 to a repeated row, so the result differs from it: 3 with a random 2 gives (3 + 1 +
  // 2) % 5 = 1.
  if (previous >= 0 && row == previous) row = (row + 1 + RandomBelow(kRows - 1)) % kRows;
  lastRow.store(row);

  std::string out;
  out.reserve(5 + padded.size());
  out += static_cast<char>(kTable[row].Marker);
  out += IntToBytes(static_cast<int32_t>(Text.size()));
  TTableWalk walk(row);
  // Sums wrap at 256, which the matching subtraction undoes.
  for (unsigned char b : padded) out += static_cast<char>(static_cast<uint8_t>(b + walk.Next()));
  Stream.write(out.data(), static_cast<std::streamsize>(out.size()));
}

std::string UnscrambleString(std::istream& Stream) {
  // Error flags from earlier use would make the seek and read fail. Reading starts at the
  // beginning and takes everything, so the stream must hold one scramble alone.
  Stream.clear();
  Stream.seekg(0);
  std::string bytes{std::istreambuf_iterator<char>(Stream), std::istreambuf_iterator<char>()};
  if (bytes.size() < 5) return {};
  int row = -1;
  for (int i = 0; i < kRows; ++i)
    if (kTable[i].Marker == static_cast<uint8_t>(bytes[0])) row = i;
  if (row < 0) return {};
  const int32_t length = BytesToInt(std::string_view(bytes).substr(1, 4));
  // An empty text, stored with length 0, ends here and gives the same empty result as unreadable
  // input.
  if (length <= 0) return {};
  std::string clear;
  clear.reserve(bytes.size() - 5);
  TTableWalk walk(row);
  for (size_t i = 5; i < bytes.size(); ++i)
    clear += static_cast<char>(static_cast<uint8_t>(static_cast<uint8_t>(bytes[i]) - walk.Next()));
  // A length greater than the bytes present returns what there is.
  if (clear.size() > static_cast<size_t>(length)) clear.resize(static_cast<size_t>(length));
  return clear;
}

std::string ScrambleText(std::string_view Text) {
  std::ostringstream stream;
  ScrambleString(Text, stream);
  return BytesToLatin1Text(stream.str());
}

std::string UnscrambleText(std::string_view Text) {
  std::string bytes;
  if (!Latin1TextToBytes(Text, bytes)) return {};
  std::istringstream stream(bytes);
  return UnscrambleString(stream);
}

std::string ShiftChars(std::string_view Text, int Delta) {
  std::string out(Text);
  // Wraps modulo 256, so shifting by -Delta restores the text.
  for (char& c : out) c = static_cast<char>(static_cast<uint8_t>(static_cast<unsigned char>(c) + Delta));
  return out;
}

std::string IntToBytes(int32_t Value) {
  const uint32_t v = static_cast<uint32_t>(Value);
  std::string out(4, '\0');
  // Lowest byte first whatever the machine's byte order: 258 gives 02 01 00 00.
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((v >> (8 * i)) & 0xFF);
  return out;
}

int32_t BytesToInt(std::string_view Text) {
  uint32_t v = 0;
  // Missing bytes count as zero. The step through unsigned char keeps bytes from 0x80 up from
  // spreading their sign.
  for (size_t i = 0; i < 4 && i < Text.size(); ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(Text[i])) << (8 * i);
  return static_cast<int32_t>(v);
}

}  // namespace trovisk
