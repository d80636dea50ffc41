// What an FTP server sends, read as the client reads it: replies cut from
// bytes that arrive in any pieces, multi-line replies, the bounds that end a
// reply which never ends, LIST lines of both styles (links split, blanks
// inside names kept), and the answers of PWD, PASV and EPSV.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/FtpParsers.h"

namespace trovisk {
namespace {

// Feeds the bytes in pieces and collects the replies in order. Next is called until it returns
// false, as one piece may complete several replies or none. Piece must be above zero, or the loop
// would not advance.
std::vector<TFtpReply> ReadAll(const std::string& Bytes, size_t Piece) {
  TFtpReplyReader reader;
  std::vector<TFtpReply> replies;
  for (size_t at = 0; at < Bytes.size(); at += Piece) {
    reader.Feed(std::string_view(Bytes).substr(at, Piece));
    TFtpReply r;
    while (reader.Next(r)) replies.push_back(r);
  }
  return replies;
}

TEST(FtpReplyReader, RepliesWhateverPiecesTheBytesComeIn) {
  // Four replies: one line, then two multi-line ones, then one line. Only a line with the opening
  // code and a blank ends a multi-line reply, so "211-inner" and "200 another" stay inside the
  // third. "211 End" closes it with a bare line feed.
  const std::string bytes =
      "220 ready\r\n"
      "230-Welcome\r\n"
      "230 is not the end when it lacks the blank? it has one: this ends it\r\n"
      "211-Features:\r\n"
      " EPSV\r\n"
      "211-inner line with a dash\r\n"
      "200 another code inside\r\n"
      "211 End\n"
      "257 \"/a \"\"b\"\"\" created\r\n";
  // Pieces of one byte also part each CR from its LF; the whole length hands over everything at
  // once.
  for (size_t piece : {size_t{1}, size_t{3}, size_t{7}, bytes.size()}) {
    const std::vector<TFtpReply> r = ReadAll(bytes, piece);
    ASSERT_EQ(r.size(), 4u) << "piece " << piece;
    EXPECT_EQ(r[0].Code, 220);
    EXPECT_EQ(r[0].Message(), "ready");
    EXPECT_EQ(r[1].Code, 230);
    EXPECT_EQ(r[1].Lines.size(), 2u);
    EXPECT_EQ(r[2].Code, 211);
    // Lines keep their codes but lose the line ends, while Message above leaves the code out.
    EXPECT_EQ(r[2].Lines, (std::vector<std::string>{"211-Features:", " EPSV", "211-inner line with a dash",
                                                     "200 another code inside", "211 End"}));
    std::string folder;
    EXPECT_TRUE(ParsePwdReply(r[3], folder));
    // Doubled quotes inside the quoted path stand for one quote.
    EXPECT_EQ(folder, "/a \"b\"");
  }
}

TEST(FtpReplyReader, MalformedAndEndlessRepliesRaise) {
  struct Case {
    const char* What;
    std::string Bytes;
  };
  // The first long line has no line end at all and must raise all the same, or a server could fill
  // memory without limit. The second is complete, but its code and blank push it four characters
  // over the bound.
  const std::vector<Case> cases{
      {"no code", "hello\r\n"},
      {"code out of range", "699 no\r\n"},
      {"code glued to text", "220x\r\n"},
      {"line beyond the bound", "220 " + std::string(kMaxFtpReplyLine + 10, 'a')},
      {"a terminated line beyond the bound", "220 " + std::string(kMaxFtpReplyLine, 'a') + "\r\n"},
  };
  for (const Case& c : cases) {
    TFtpReplyReader reader;
    reader.Feed(c.Bytes);
    TFtpReply r;
    // Feed only takes the bytes in; the error comes from Next.
    EXPECT_THROW(reader.Next(r), EFtpProtocolError) << c.What;
  }
  // A multi-line reply that never ends stops at the line bound.
  TFtpReplyReader reader;
  reader.Feed("220-start\r\n");
  for (size_t i = 0; i < kMaxFtpReplyLines + 5; ++i) reader.Feed("more\r\n");
  TFtpReply r;
  EXPECT_THROW(reader.Next(r), EFtpProtocolError);
  // An unfinished reply waits for more bytes.
  TFtpReplyReader waiting;
  waiting.Feed("150-first\r\n150 la");
  // The first line is complete but the closing one is cut at "la", so there is no reply yet, and
  // Pending tells that bytes are held.
  EXPECT_FALSE(waiting.Next(r));
  EXPECT_TRUE(waiting.Pending());
  waiting.Feed("st\r\n");
  EXPECT_TRUE(waiting.Next(r));
  EXPECT_EQ(r.Lines.back(), "150 last");
  EXPECT_FALSE(waiting.Pending());
}

TEST(FtpListing, UnixAndDosLines) {
  struct Case {
    std::string Line;
    bool Parsed;
    std::string Name;
    TFtpItemKind Kind;
    int64_t Size;
    std::string Target;
  };
  // Among the harder lines, a link splits at the first arrow, so "a -> b -> c" points to "b -> c".
  // An owner and group named Jan and Feb are not taken for the date, and a second blank before a
  // name belongs to it. A size too large for 64 bits becomes -1, like that of a DOS folder, and
  // 1,234,567 is read without its commas.
  const std::vector<Case> cases{
      {"drwxr-xr-x   2 ann      staff        4096 Jan 01 12:00 holidays", true, "holidays", fikFolder, 4096, ""},
      {"-rw-r--r--    1 0        0               6 Dec 16 22:04 x y \xC3\xA4.jpg", true, "x y \xC3\xA4.jpg", fikFile, 6,
       ""},
      {"lrwxrwxrwx   1 ann staff 7 May 20  2025 bin -> usr/bin", true, "bin", fikLink, 7, "usr/bin"},
      {"lrwxrwxrwx   1 ann staff 7 May 20  2025 a -> b -> c", true, "a", fikLink, 7, "b -> c"},
      {"-rw-r--r--   1 ann 1234 Mar  3  2001 no group.txt", true, "no group.txt", fikFile, 1234, ""},
      {"drwxr-xr-x+  3 Jan Feb 96 Feb 29 23:59  leading blank", true, " leading blank", fikFolder, 96, ""},
      {"-rw-r--r--   1 ann staff 99999999999999999999999 Jan 01 12:00 huge", true, "huge", fikFile, -1, ""},
      {"crw-rw-rw-   1 root root 0 Jan 01 12:00 null", true, "null", fikOther, 0, ""},
      {"01-31-24  09:15PM       <DIR>          Old Pictures", true, "Old Pictures", fikFolder, -1, ""},
      {"01-31-2024  09:15AM            1,234,567 photo 1.jpg", true, "photo 1.jpg", fikFile, 1234567, ""},
      {"12-01-99  23:59                    12 b.txt", true, "b.txt", fikFile, 12, ""},
      {"total 12", false, "", fikOther, -1, ""},
      {"", false, "", fikOther, -1, ""},
      {"drwxr-xr-x   2 ann staff 4096 Jan 01 12:00", false, "", fikOther, -1, ""},
      {"drwxr-xr-x   2 ann staff 4096 Foo 01 12:00 x", false, "", fikOther, -1, ""},
      {"01-31-24  09:15XM  <DIR>  x", false, "", fikOther, -1, ""},
  };
  for (const Case& c : cases) {
    TFtpListItem item;
    ASSERT_EQ(ParseFtpListLine(c.Line, item), c.Parsed) << c.Line;
    // For a refused line only the result counts; the item's fields are not checked.
    if (!c.Parsed) continue;
    EXPECT_EQ(item.Name, c.Name) << c.Line;
    EXPECT_EQ(item.Kind, c.Kind) << c.Line;
    EXPECT_EQ(item.Size, c.Size) << c.Line;
    EXPECT_EQ(item.LinkTarget, c.Target) << c.Line;
  }
}

TEST(FtpListing, WholeAnswersInTheServersOrderAndBounded) {
  const std::string text =
      "total 3\r\n"
      "drwxr-xr-x 2 a b 0 Jan 01 12:00 zeta\r\n"
      "garbage line\n"
      "lrwxrwxrwx 1 a b 1 Jan 01 12:00 link -> zeta\r\n"
      "drwxr-xr-x 2 a b 0 Jan 01 12:00 alpha\r\n";
  // The "total" and garbage lines are skipped without ending the parse, and zeta staying ahead of
  // alpha shows that nothing is sorted.
  const std::vector<TFtpListItem> items = ParseFtpListing(text);
  ASSERT_EQ(items.size(), 3u);
  EXPECT_EQ(items[0].Name, "zeta");
  EXPECT_EQ(items[1].Name, "link");
  EXPECT_EQ(items[2].Name, "alpha");
  // The second argument bounds the number of items, here two of the three.
  EXPECT_EQ(ParseFtpListing(text, 2).size(), 2u);
  // Blank lines give no name, and the last name counts even without a line end.
  EXPECT_EQ(ParseFtpNameList("a.jpg\r\n\r\nb c.jpg\nlast"), (std::vector<std::string>{"a.jpg", "b c.jpg", "last"}));
  EXPECT_EQ(ParseFtpNameList("1\n2\n3\n", 2).size(), 2u);
}

TEST(FtpPassiveReplies, PortsOnlyAndNoneFromNonsense) {
  // Builds a one-line reply whose code is set apart from its text, so a mismatch between the two
  // can be tried.
  auto reply = [](int code, const std::string& line) {
    TFtpReply r;
    r.Code = code;
    r.Lines = {line};
    return r;
  };
  uint16_t port = 0;
  EXPECT_TRUE(ParsePasvReply(reply(227, "227 Entering Passive Mode (10,1,2,3,195,80)."), port));
  // The last two numbers are the high and low byte of the port: 195 * 256 + 80 = 50000. The next
  // case has no brackets and gives 4 * 256 + 1 = 1025.
  EXPECT_EQ(port, 195 * 256 + 80);
  EXPECT_TRUE(ParsePasvReply(reply(227, "227 =127,0,0,1,4,1"), port));
  EXPECT_EQ(port, 1025);
  // Refused in turn: five numbers instead of six, a number above 255, port 0, and a reply whose
  // code is 229 although its text says 227.
  EXPECT_FALSE(ParsePasvReply(reply(227, "227 (1,2,3,4,5)"), port));
  EXPECT_FALSE(ParsePasvReply(reply(227, "227 (1,2,3,4,256,1)"), port));
  EXPECT_FALSE(ParsePasvReply(reply(227, "227 (1,2,3,4,0,0)"), port));
  EXPECT_FALSE(ParsePasvReply(reply(229, "227 (1,2,3,4,5,6)"), port));
  EXPECT_TRUE(ParseEpsvReply(reply(229, "229 Entering Extended Passive Mode (|||28883|)"), port));
  EXPECT_EQ(port, 28883);
  // The delimiter need not be a bar, as long as the same character is used throughout.
  EXPECT_TRUE(ParseEpsvReply(reply(229, "229 ok (!!!21!)"), port));
  EXPECT_EQ(port, 21);
  // Port 0, a port beyond 16 bits, a missing delimiter before the port, one missing after it, and
  // no brackets at all.
  for (const char* bad : {"229 (|||0|)", "229 (|||65536|)", "229 (||1|)", "229 (|||12)", "229 none"})
    EXPECT_FALSE(ParseEpsvReply(reply(229, bad), port)) << bad;
  std::string folder;
  // The path needs both its quotes and the reply the code 257; a well-quoted path under code 250
  // is refused.
  EXPECT_FALSE(ParsePwdReply(reply(257, "257 no quotes"), folder));
  EXPECT_FALSE(ParsePwdReply(reply(257, "257 \"never closed"), folder));
  EXPECT_FALSE(ParsePwdReply(reply(250, "250 \"/x\""), folder));
}

}  // namespace
}  // namespace trovisk
