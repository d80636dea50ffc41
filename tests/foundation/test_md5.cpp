/*
 * Checks MD5 digests and their text form against published answers, the md5sum tool and custom
 * alphabets. Data goes either through the one-call text functions or through a context that is
 * begun, fed in pieces and ended, and both routes must agree with the same outside reference. The
 * default alphabet outlives the call that sets it, so the test that changes it puts it back before
 * it ends.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <random>
#include <thread>

#include "common/TestSupport.h"
#include "foundation/md5.h"

namespace trovisk {
namespace {

using test::RunCommand;
using test::TempDir;

TEST(MD5, Rfc1321Suite) {
  struct Case { const char* text; const char* digest; };
  const Case cases[] = {
      {"", "d41d8cd98f00b204e9800998ecf8427e"},
      {"a", "0cc175b9c0f1b6a831c399e269772661"},
      {"abc", "900150983cd24fb0d6963f7d28e17f72"},
      {"message digest", "f96b697d7cb7938d525a2f31aaf161d0"},
      {"abcdefghijklmnopqrstuvwxyz", "c3fcd3d76192e4007dfb496cca67e13b"},
      {"ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789",
       "d174ab98d277d9f5a5611c2c9f419d9f"},
      {"12345678901234567890123456789012345678901234567890123456789012345678901234567890",
       "57edf4a22be3c955ac49da2e2107b67a"},
  };
  for (const Case& c : cases) EXPECT_EQ(MD5Text(c.text), c.digest) << '"' << c.text << '"';
}

TEST(MD5, PaddingBoundaries) {
  // Lengths around the 56-byte padding edge and the block size, against md5sum.
  TempDir dir;
  // The padding adds one marker byte and an 8-byte length: 55 + 1 + 8 = 64 still fits one block,
  // while 56 spills into a second. With one full block in front, 119 and 120 straddle the same
  // edge.
  for (size_t len : {55u, 56u, 57u, 63u, 64u, 65u, 119u, 120u, 128u}) {
    std::string text(len, 'q');
    test::WriteFileBytes(dir / "p", text);
    auto r = RunCommand({"md5sum", (dir / "p").string()});
    ASSERT_EQ(r.exitCode, 0);
    EXPECT_EQ(MD5Text(text), r.output.substr(0, 32)) << len;
  }
}

TEST(MD5, RandomFilesInOddChunksMatchMd5sum) {
  TempDir dir;
  std::mt19937 rng(1321);
  for (size_t size : {0u, 1u, 1000u, 65537u, 300001u}) {
    std::string bytes(size, '\0');
    for (char& c : bytes) c = static_cast<char>(rng());
    auto file = dir / ("r" + std::to_string(size));
    test::WriteFileBytes(file, bytes);
    auto r = RunCommand({"md5sum", file.string()});
    ASSERT_EQ(r.exitCode, 0);
    std::string expected = r.output.substr(0, 32);

    // Pieces of 63 and 65 bytes drift against the 64-byte block, so the context has to carry a
    // partial block from call to call. For size 0 MD5Add is not called at all, and the digest must
    // be that of empty input.
    for (size_t chunk : {1u, 3u, 7u, 63u, 65u, 127u, 4099u}) {
      TMD5Context ctx;
      MD5Begin(ctx);
      for (size_t pos = 0; pos < bytes.size(); pos += chunk)
        MD5Add(ctx, bytes.data() + pos, std::min(chunk, bytes.size() - pos));
      TMD5Digest d;
      MD5End(ctx, d);
      EXPECT_EQ(DigestToText(d), expected) << "size " << size << " chunk " << chunk;
      // The finished context is wiped.
      const uint8_t* raw = reinterpret_cast<const uint8_t*>(&ctx);
      EXPECT_TRUE(std::all_of(raw, raw + sizeof ctx, [](uint8_t b) { return b == 0; }));
    }
  }
}

TEST(MD5, Alphabets) {
  TMD5Digest d = MD5OfText("abc");  // 90 01 50 ...
  // Each byte gives two characters, high half first: 0x90 becomes the letter at index 9, J, then
  // the one at index 0, A.
  EXPECT_EQ(DigestToText(d, "ABCDEFGHIJKLMNOP").substr(0, 6), "JAABFA");
  TMD5Digest ends{};
  ends[0] = 0x0F;
  EXPECT_EQ(DigestToText(ends, "ABCDEFGHIJKLMNOP").substr(0, 2), "AP");
  EXPECT_EQ(GetDigestAlphabet(), "0123456789abcdef");

  // A wrong length raises the exact message and changes nothing.
  try {
    DigestToText(d, "ABCDEFGHIJKLMNO");
    FAIL() << "no error";
  } catch (const EMD5Error& e) {
    EXPECT_STREQ(e.what(), "The size of the MD5Digest string must be 16");
  }
  EXPECT_THROW(SetDigestAlphabet("0123456789abcdefg"), EMD5Error);
  EXPECT_EQ(GetDigestAlphabet(), "0123456789abcdef");

  SetDigestAlphabet("0123456789ABCDEF");
  EXPECT_EQ(MD5Text("abc"), "900150983CD24FB0D6963F7D28E17F72");
  EXPECT_EQ(MD5Text("abc", "0123456789abcdef"), "900150983cd24fb0d6963f7d28e17f72");
  SetDigestAlphabet("0123456789abcdef");

  // Multi-byte characters count as one each.
  std::string umlauts = "ÄÖÜäöüßáéíóúàèìò";
  // Each of these letters takes two bytes in UTF-8, so four bytes of text are the first two
  // digits, both zero.
  EXPECT_EQ(DigestToText(TMD5Digest{}, umlauts).substr(0, 4), "ÄÄ");
}

TEST(MD5, ConcurrentAlphabetsDoNotMix) {
  std::atomic<int> bad{0};
  // A text that mixed the two alphabets would match neither expected value.
  auto worker = [&](const std::string& alphabet, const std::string& expected) {
    for (int i = 0; i < 2000; ++i)
      if (MD5Text("abc", alphabet) != expected) ++bad;
  };
  std::thread a(worker, "ABCDEFGHIJKLMNOP", "JAABFAJIDMNCEPLANGJGDPHNCIOBHPHC");
  std::thread b(worker, "", "900150983cd24fb0d6963f7d28e17f72");
  a.join();
  b.join();
  EXPECT_EQ(bad.load(), 0);
}

}  // namespace
}  // namespace trovisk
