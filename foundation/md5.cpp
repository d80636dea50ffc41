/*
 * Computes MD5 digests step by step and turns them into text. A context goes through MD5Begin, any
 * number of MD5Add calls and MD5End, in that order: MD5Add gathers input into 64-byte blocks for
 * Transform, and MD5End pads the rest and wipes the context, so reuse needs MD5Begin again.
 * MD5OfText and MD5Text wrap this sequence. The default alphabet is shared by all threads and is
 * touched only under AlphabetLock.
 */
#include "foundation/md5.h"

#include <cstring>
#include <mutex>
#include <vector>

namespace trovisk {

namespace {

constexpr uint32_t kSine[64] = {
    0xd76aa478, 0xe8c7b756, 0x242070db, 0xc1bdceee, 0xf57c0faf, 0x4787c62a, 0xa8304613, 0xfd469501,
    0x698098d8, 0x8b44f7af, 0xffff5bb1, 0x895cd7be, 0x6b901122, 0xfd987193, 0xa679438e, 0x49b40821,
    0xf61e2562, 0xc040b340, 0x265e5a51, 0xe9b6c7aa, 0xd62f105d, 0x02441453, 0xd8a1e681, 0xe7d3fbc8,
    0x21e1cde6, 0xc33707d6, 0xf4d50d87, 0x455a14ed, 0xa9e3e905, 0xfcefa3f8, 0x676f02d9, 0x8d2a4c8a,
    0xfffa3942, 0x8771f681, 0x6d9d6122, 0xfde5380c, 0xa4beea44, 0x4bdecfa9, 0xf6bb4b60, 0xbebfbc70,
    0x289b7ec6, 0xeaa127fa, 0xd4ef3085, 0x04881d05, 0xd9d4d039, 0xe6db99e5, 0x1fa27cf8, 0xc4ac5665,
    0xf4292244, 0x432aff97, 0xab9423a7, 0xfc93a039, 0x655b59c3, 0x8f0ccc92, 0xffeff47d, 0x85845dd1,
    0x6fa87e4f, 0xfe2ce6e0, 0xa3014314, 0x4e0811a1, 0xf7537e82, 0xbd3af235, 0x2ad7d2bb, 0xeb86d391};

constexpr int kShift[4][4] = {{7, 12, 17, 22}, {5, 9, 14, 20}, {4, 11, 16, 23}, {6, 10, 15, 21}};

// n must be 1 to 31, since a shift by 32 is undefined; kShift stays within 4 to 23.
inline uint32_t Rol(uint32_t x, int n) { return (x << n) | (x >> (32 - n)); }

void Transform(uint32_t state[4], const uint8_t block[64]) {
  uint32_t x[16];
  // Words are built byte by byte, low byte first, so the host's byte order does not matter and
  // block needs no alignment, as when MD5Add passes caller memory directly.
  for (int i = 0; i < 16; ++i)
    x[i] = uint32_t(block[i * 4]) | uint32_t(block[i * 4 + 1]) << 8 | uint32_t(block[i * 4 + 2]) << 16 |
           uint32_t(block[i * 4 + 3]) << 24;
  uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
  for (int i = 0; i < 64; ++i) {
    uint32_t f;
    int g;
    // Each round visits all 16 words once, in its own order: in the second, i = 16, 17, 18 gives g
    // = 1, 6, 11.
    switch (i / 16) {
      case 0: f = (b & c) | (~b & d); g = i; break;
      case 1: f = (b & d) | (c & ~d); g = (5 * i + 1) % 16; break;
      case 2: f = b ^ c ^ d; g = (3 * i + 5) % 16; break;
      default: f = c ^ (b | ~d); g = (7 * i) % 16; break;
    }
    // The old d is kept aside because it may become a only after b has used the old a.
    uint32_t t = d;
    d = c;
    c = b;
    b = b + Rol(a + f + kSine[i] + x[g], kShift[i / 16][i % 4]);
    a = t;
  }
  state[0] += a;
  state[1] += b;
  state[2] += c;
  state[3] += d;
}

// Splits UTF-8 text into its characters (a stray byte counts as one).
std::vector<std::string> Characters(const std::string& text) {
  std::vector<std::string> out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 1;
    if (i + len > text.size()) len = 1;
    for (size_t k = 1; k < len; ++k)
      if ((static_cast<unsigned char>(text[i + k]) & 0xC0) != 0x80) { len = 1; break; }
    out.push_back(text.substr(i, len));
    i += len;
  }
  return out;
}

const char* const kSizeError = "The size of the MD5Digest string must be 16";

std::mutex& AlphabetLock() {
  static std::mutex m;
  return m;
}
std::vector<std::string>& AlphabetTable() {
  static std::vector<std::string> table = Characters("0123456789abcdef");
  return table;
}

std::vector<std::string> CheckedAlphabet(const std::string& alphabet) {
  // Counts characters, not bytes, so an alphabet of multi-byte characters is accepted.
  std::vector<std::string> chars = Characters(alphabet);
  if (chars.size() != 16) throw EMD5Error(kSizeError);
  return chars;
}

}  // namespace

void MD5Begin(TMD5Context& Context) {
  Context.State[0] = 0x67452301;
  Context.State[1] = 0xefcdab89;
  Context.State[2] = 0x98badcfe;
  Context.State[3] = 0x10325476;
  Context.Count[0] = Context.Count[1] = 0;
  std::memset(Context.Buffer, 0, sizeof Context.Buffer);
}

void MD5Add(TMD5Context& Context, const void* Bytes, size_t Length) {
  if (Length == 0) return;  // nothing to add (Bytes may then be null)
  const uint8_t* in = static_cast<const uint8_t*>(Bytes);
  // Bytes waiting in Buffer: after 70 bytes the count is 560 bits, 560 >> 3 is 70 and 70 & 63 is
  // 6.
  size_t used = (Context.Count[0] >> 3) & 63;
  uint64_t bits = (uint64_t(Context.Count[1]) << 32 | Context.Count[0]) + uint64_t(Length) * 8;
  Context.Count[0] = uint32_t(bits);
  Context.Count[1] = uint32_t(bits >> 32);
  if (used) {
    size_t take = 64 - used;
    // Input that exactly fills the buffer goes on to Transform, so Buffer never holds a full block
    // between calls.
    if (Length < take) {
      std::memcpy(Context.Buffer + used, in, Length);
      return;
    }
    std::memcpy(Context.Buffer + used, in, take);
    Transform(Context.State, Context.Buffer);
    in += take;
    Length -= take;
  }
  while (Length >= 64) {
    Transform(Context.State, in);
    in += 64;
    Length -= 64;
  }
  if (Length) std::memcpy(Context.Buffer, in, Length);
}

void MD5End(TMD5Context& Context, TMD5Digest& Digest) {
  uint8_t length[8];
  // The length is saved first, because adding the padding below moves Count on.
  for (int i = 0; i < 4; ++i) {
    length[i] = uint8_t(Context.Count[0] >> (8 * i));
    length[4 + i] = uint8_t(Context.Count[1] >> (8 * i));
  }
  size_t used = (Context.Count[0] >> 3) & 63;
  // Pads to 56 bytes modulo 64, leaving 8 for the length: 3 used bytes take 53, while 60 used take
  // 60 and run into a second block. The 0x80 byte is always added, and the largest pad, 64 at used
  // = 56, just fits the array.
  size_t pad = used < 56 ? 56 - used : 120 - used;
  uint8_t padding[64] = {0x80};
  MD5Add(Context, padding, pad);
  MD5Add(Context, length, 8);
  for (int i = 0; i < 4; ++i)
    for (int k = 0; k < 4; ++k) Digest[i * 4 + k] = uint8_t(Context.State[i] >> (8 * k));
  // The context may have held secret input: wipe it in a way the optimiser keeps.
  volatile uint8_t* p = reinterpret_cast<volatile uint8_t*>(&Context);
  for (size_t i = 0; i < sizeof Context; ++i) p[i] = 0;
}

TMD5Digest MD5OfText(std::string_view Text) {
  TMD5Context context;
  TMD5Digest digest;
  MD5Begin(context);
  MD5Add(context, Text.data(), Text.size());
  MD5End(context, digest);
  return digest;
}

std::string GetDigestAlphabet() {
  std::lock_guard<std::mutex> guard(AlphabetLock());
  std::string out;
  for (const std::string& c : AlphabetTable()) out += c;
  return out;
}

void SetDigestAlphabet(const std::string& Alphabet) {
  // Checked before the table is touched: a wrong length throws and the old alphabet stays.
  std::vector<std::string> chars = CheckedAlphabet(Alphabet);
  std::lock_guard<std::mutex> guard(AlphabetLock());
  AlphabetTable() = std::move(chars);
}

std::string DigestToText(const TMD5Digest& Digest, const std::string& Alphabet) {
  std::vector<std::string> chars;
  if (Alphabet.empty()) {
    std::lock_guard<std::mutex> guard(AlphabetLock());
    // The copy lets the text be built after the lock is released, from one consistent alphabet.
    chars = AlphabetTable();
  } else {
    chars = CheckedAlphabet(Alphabet);
  }
  std::string out;
  out.reserve(32);
  for (uint8_t b : Digest) {
    // High half first: 0xAF picks entries 10 and 15, "af" in the starting alphabet.
    out += chars[b >> 4];
    out += chars[b & 15];
  }
  return out;
}

std::string MD5Text(std::string_view Text, const std::string& Alphabet) {
  return DigestToText(MD5OfText(Text), Alphabet);
}

}  // namespace trovisk
