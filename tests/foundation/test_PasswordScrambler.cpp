// The password scrambler: sizes of the stored form, round trips over every
// byte value, markers, foreign input, and the small byte helpers.
#include <gtest/gtest.h>

#include <random>
#include <set>
#include <sstream>

#include "foundation/PasswordScrambler.h"

using namespace trovisk;

namespace {

std::string Scrambled(const std::string& text) {
  std::ostringstream out;
  ScrambleString(text, out);
  return out.str();
}

std::string Unscrambled(const std::string& bytes) {
  std::istringstream in(bytes);
  return UnscrambleString(in);
}

TEST(PasswordScrambler, StoredSizes) {
  struct Case { size_t length, bytes; } cases[] = {{0, 5},  {1, 24},  {5, 24},  {18, 24}, {19, 24},
                                                   {20, 25}, {21, 44}, {39, 44}, {40, 45}, {41, 64}};
  for (const Case& c : cases) {
    const std::string text(c.length, 'p');
    const std::string s = Scrambled(text);
    EXPECT_EQ(s.size(), c.bytes) << c.length;
    EXPECT_EQ(BytesToInt(s.substr(1)), static_cast<int32_t>(c.length));
    EXPECT_EQ(Unscrambled(s), text);
  }
}

TEST(PasswordScrambler, RoundTripsEveryByteValue) {
  std::string all;
  for (int b = 0; b < 256; ++b) all += static_cast<char>(b);
  std::mt19937 gen(7);
  std::vector<std::string> texts = {all, std::string(3, '\0'), std::string("pa\0ss", 5), "\xC3\xA4pfel-\xE2\x82\xAC"};
  for (size_t length = 0; length <= 45; ++length) {
    std::string t;
    for (size_t i = 0; i < length; ++i) t += static_cast<char>(gen());
    texts.push_back(t);
  }
  for (const std::string& t : texts) {
    EXPECT_EQ(Unscrambled(Scrambled(t)), t);
    EXPECT_EQ(UnscrambleText(ScrambleText(t)), t);
  }
  // every byte value at every column and row (the text runs through all five rows)
  for (int b = 0; b < 256; ++b) {
    const std::string t(100, static_cast<char>(b));
    ASSERT_EQ(Unscrambled(Scrambled(t)), t) << b;
  }
}

TEST(PasswordScrambler, SameTextScramblesDifferently) {
  std::set<char> markers;
  std::string previous = Scrambled("secret");
  for (int i = 0; i < 200; ++i) {
    std::string next = Scrambled("secret");
    EXPECT_NE(next[0], previous[0]);
    markers.insert(next[0]);
    previous = next;
  }
  EXPECT_EQ(markers.size(), 5u);  // every row gets used
  // the scrambled form does not hold the password in the clear
  EXPECT_EQ(Scrambled("hunter2-hunter2-hunter2").find("hunter2"), std::string::npos);
}

TEST(PasswordScrambler, ScrambledTextIsValidUtf8OfItsBytes) {
  for (int i = 0; i < 50; ++i) {
    const std::string text = ScrambleText("p\xC3\xA4ssword");
    // characters U+0000 to U+00FF only, so two UTF-8 bytes at most each
    size_t characters = 0;
    for (size_t k = 0; k < text.size(); ++k) {
      unsigned char c = static_cast<unsigned char>(text[k]);
      if (c >= 0x80) {
        ASSERT_TRUE(c == 0xC2 || c == 0xC3);
        ASSERT_LT(k + 1, text.size());
        ASSERT_EQ(static_cast<unsigned char>(text[k + 1]) & 0xC0, 0x80);
        ++k;
      }
      ++characters;
    }
    EXPECT_EQ(characters, 24u);
  }
}

TEST(PasswordScrambler, ForeignInputGivesEmptyText) {
  const std::string good = Scrambled("abc");
  std::string wrongMarker = good;
  wrongMarker[0] = 'Z';
  std::string negative = good;
  negative.replace(1, 4, IntToBytes(-3));
  struct Case { const char* what; std::string bytes; } cases[] = {
      {"empty", ""}, {"four bytes", good.substr(0, 4)}, {"no marker", wrongMarker}, {"negative length", negative},
      {"plain text", "abcdefghijklmnopqrstuvwxyz"},
  };
  for (const Case& c : cases) EXPECT_EQ(Unscrambled(c.bytes), "") << c.what;
  EXPECT_EQ(UnscrambleText(""), "");
  EXPECT_EQ(UnscrambleText("\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC\xE2\x82\xAC"), "");  // beyond U+00FF
  EXPECT_EQ(UnscrambleText("\xFF\xFE\xFD\xFC\xFB\xFA"), "");                                    // no UTF-8
  // a cut-off form gives what it holds; a longer one only the stored length
  EXPECT_EQ(Unscrambled(Scrambled("abcdef").substr(0, 8)), "abc");
  std::string longer = Scrambled("abcdef");
  longer.replace(1, 4, IntToBytes(2));
  EXPECT_EQ(Unscrambled(longer), "ab");
  // unscrambling reads the stream from its start, wherever it stands
  std::istringstream in(good);
  in.seekg(3);
  EXPECT_EQ(UnscrambleString(in), "abc");
}

TEST(PasswordScrambler, ShiftAndBytes) {
  EXPECT_EQ(ShiftChars("HAL", 1), "IBM");
  EXPECT_EQ(ShiftChars("IBM", -1), "HAL");
  EXPECT_EQ(ShiftChars(std::string("\xFF\x00", 2), 1), std::string("\x00\x01", 2));
  EXPECT_EQ(ShiftChars("abc", 256), "abc");
  EXPECT_EQ(ShiftChars("abc", -257), "`ab");
  struct Case { int32_t value; std::string bytes; } cases[] = {
      {0, std::string(4, '\0')},
      {1, std::string("\x01\x00\x00\x00", 4)},
      {0x12345678, "\x78\x56\x34\x12"},
      {-1, "\xFF\xFF\xFF\xFF"},
      {INT32_MIN, std::string("\x00\x00\x00\x80", 4)},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(IntToBytes(c.value), c.bytes) << c.value;
    EXPECT_EQ(BytesToInt(c.bytes), c.value) << c.value;
    EXPECT_EQ(BytesToInt(c.bytes + "tail"), c.value) << c.value;
  }
  EXPECT_EQ(BytesToInt("\x05"), 5);
  EXPECT_EQ(BytesToInt(""), 0);
}

}  // namespace
