// Compressed block streams: block layout, a second reader and writer built on
// UCL alone, hostile streams, callbacks and stream positions.
#include <gtest/gtest.h>

#include <sstream>

#include "common/TestSupport.h"
#include "foundation/CompressedBlocks.h"

using namespace trovisk;
using namespace trovisk::test;

namespace {

// Without ok a failed compression fails the running test; with ok the caller judges it. The bytes
// written so far come back either way, so a test can check that a refused call wrote nothing.
std::string Compress(const std::string& data, int blockSize = kCatalogBlockSize, int level = kCatalogCompressionLevel,
                     bool* ok = nullptr) {
  std::istringstream in(data);
  std::ostringstream out;
  bool done = CompressStreamBlocks(in, out, level, {}, nullptr, blockSize);
  if (ok) *ok = done;
  else EXPECT_TRUE(done);
  return out.str();
}

// The result is filled on failure too, which lets a test look at the blocks unpacked before a
// fault.
bool Decompress(const std::string& data, std::string& result, int blockSize = kCatalogBlockSize) {
  std::istringstream in(data);
  std::ostringstream out;
  bool ok = DecompressStreamBlocks(in, out, blockSize, nullptr, {});
  result = out.str();
  return ok;
}

// Reads four bytes, lowest first: 2C 01 00 00 gives 0x12C, or 300. The cast to unsigned char keeps
// bytes from 0x80 up from being sign-extended over the higher ones. The caller makes sure that
// four bytes are there.
uint32_t Field(const std::string& s, size_t at) {
  uint32_t v = 0;
  for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<unsigned char>(s[at + i])) << (8 * i);
  return v;
}

// The inverse of Field, used to forge lengths: 300 gives 2C 01 00 00.
std::string LengthField(uint32_t v) {
  std::string s(4, '\0');
  for (int i = 0; i < 4; ++i) s[i] = static_cast<char>(v >> (8 * i));
  return s;
}

// Walks the length fields; -1 when they do not add up to the stream.
int CountBlocks(const std::string& s) {
  size_t at = 0;
  int blocks = 0;
  while (at < s.size()) {
    if (at + 4 > s.size()) return -1;
    at += 4 + Field(s, at);
    ++blocks;
  }
  // A last block whose length runs beyond the data leaves the position past the end, so this
  // comparison catches it.
  return at == s.size() ? blocks : -1;
}

// Real bytes: the picture repeated as needed, then cut to Size.
std::string Sample(size_t size) {
  const std::string picture = ReadFileBytes(TestData("exiftool/ExifTool.jpg"));
  std::string s;
  while (s.size() < size) s += picture;
  // Cutting from the front of one fixed byte sequence makes a shorter sample the beginning of a
  // longer one; tests compare partial output with Sample(4096) on that ground.
  s.resize(size);
  return s;
}

// Runs the separate UCL program on files in a folder that lasts for this call. As in Compress, a
// caller that passes exitCode judges the result itself.
std::string Tool(const std::string& mode, int blockSize, const std::string& input, int* exitCode = nullptr) {
  TempDir dir;
  WriteFileBytes(dir / "in", input);
  CommandResult r =
      RunCommand({UCL_BLOCKS_TOOL, mode, std::to_string(blockSize), (dir / "in").string(), (dir / "out").string()});
  if (exitCode) *exitCode = r.exitCode;
  else EXPECT_EQ(r.exitCode, 0);
  return ReadFileBytes(dir / "out");
}

TEST(CompressedBlocks, BlockCountsAndRoundTrip) {
  // The count is the size divided by 4096, rounded up: 30000 bytes are seven full blocks (28672)
  // and a rest of 1328. Empty input gives an empty stream, with no end mark.
  struct Case { size_t size; int blocks; } cases[] = {{0, 0}, {1, 1}, {4096, 1}, {8192, 2}, {8193, 3}, {30000, 8}};
  for (const Case& c : cases) {
    const std::string data = Sample(c.size);
    const std::string packed = Compress(data);
    EXPECT_EQ(CountBlocks(packed), c.blocks) << c.size;
    std::string back;
    EXPECT_TRUE(Decompress(packed, back)) << c.size;
    EXPECT_EQ(back, data) << c.size;
  }
  // the third block of 8193 bytes holds the one byte left over
  const std::string packed = Compress(Sample(8193));
  // Skips two length fields and two payloads; the second length stands right after the first
  // payload. Unpacking from there works because a block does not depend on those before it.
  const size_t third = 4 + Field(packed, 0) + 4 + Field(packed, 4 + Field(packed, 0));
  std::string last;
  ASSERT_TRUE(Decompress(packed.substr(third), last));
  EXPECT_EQ(last, Sample(8193).substr(8192));
}

TEST(CompressedBlocks, UclAloneReadsAndWritesTheSameStreams) {
  const std::string xmp = ReadFileBytes(TestData("exiftool/XMP.xmp"));
  const std::string data = xmp + Sample(9000) + xmp;
  for (int blockSize : {kCatalogBlockSize, 1000}) {
    const std::string ours = Compress(data, blockSize);
    EXPECT_LT(ours.size(), data.size());
    EXPECT_EQ(Tool("d", blockSize, ours), data) << blockSize;
    const std::string theirs = Tool("c", blockSize, data);
    EXPECT_EQ(theirs, ours) << blockSize;
    std::string back;
    // Reads with the default block size even what was packed in blocks of 1000: the reader's size
    // is an upper limit, not an exact match.
    EXPECT_TRUE(Decompress(theirs, back));
    EXPECT_EQ(back, data);
  }
}

TEST(CompressedBlocks, HostileStreamsFail) {
  const std::string good = Compress(Sample(5000));
  const uint32_t first = Field(good, 0);
  const uint32_t bound = static_cast<uint32_t>(CompressedBlockBound(kCatalogBlockSize));
  std::string garbage = LengthField(40) + std::string(40, '\xFF');
  // The cuts are placed by the layout of the good stream, whose 5000 bytes make blocks of 4096 and
  // 904. Adding 3 to the end of the first block leaves three of the four bytes of the second
  // length.
  struct Case { const char* what; std::string stream; } cases[] = {
      {"cut inside the first length field", good.substr(0, 2)},
      {"cut inside a later length field", good.substr(0, 4 + first + 3)},
      {"cut inside a block", good.substr(0, 4 + first / 2)},
      {"length 0", LengthField(0)},
      {"negative length", LengthField(0xFFFFFFFF) + std::string(64, 'x')},
      {"most negative length", LengthField(0x80000000) + std::string(64, 'x')},
      {"length above the bound", LengthField(bound + 1) + std::string(bound + 1, '\0')},
      {"undecodable block", garbage},
  };
  for (const Case& c : cases) {
    std::string out;
    EXPECT_FALSE(Decompress(c.stream, out)) << c.what;
  }
  // A length equal to the bound is read, and what UCL cannot decode fails.
  std::string out;
  EXPECT_FALSE(Decompress(LengthField(bound) + std::string(bound, '\xAA'), out));
  // A block that unpacks to more than the bound is an output overrun.
  const std::string big = Compress(std::string(3 * kCatalogBlockSize, 'z'), 3 * kCatalogBlockSize);
  // 12288 equal bytes pack into very little, so the stored length looks harmless and the fault
  // shows only while unpacking.
  EXPECT_FALSE(Decompress(big, out));
  // What came before the fault stays written.
  ASSERT_FALSE(Decompress(good.substr(0, good.size() - 1), out));
  // The missing byte belongs to the second block, so the first 4096 bytes come out whole.
  EXPECT_EQ(out, Sample(4096));
}

TEST(CompressedBlocks, BadBlockSizesAndLevelsFail) {
  for (int size : {0, -1, kMaxBlockSize + 1}) {
    bool ok = true;
    EXPECT_EQ(Compress("abc", size, 10, &ok), "") << size;
    EXPECT_FALSE(ok) << size;
    std::string out;
    EXPECT_FALSE(Decompress(Compress("abc"), out, size)) << size;
    // An empty stream is valid at a proper block size, so failure here means the size itself is
    // checked even when there is nothing to read.
    EXPECT_FALSE(Decompress("", out, size)) << size;
  }
  for (int level : {0, 11}) {
    bool ok = true;
    Compress("abc", kCatalogBlockSize, level, &ok);
    EXPECT_FALSE(ok) << level;
  }
  bool ok = false;
  // The largest block size and the lowest level are still accepted.
  const std::string packed = Compress(Sample(100), kMaxBlockSize, 1, &ok);
  EXPECT_TRUE(ok);
  std::string back;
  EXPECT_TRUE(Decompress(packed, back, kMaxBlockSize));
  EXPECT_EQ(back, Sample(100));
}

// Takes Room bytes, then refuses.
class TFullBuffer : public std::streambuf {
public:
  explicit TFullBuffer(size_t room) : room_(room) {}
  std::string taken;

protected:
  // Returning fewer bytes than asked is how a stream buffer reports a refusal; the ostream then
  // goes bad. Since no more than the remaining room is taken, the subtraction cannot wrap.
  std::streamsize xsputn(const char* s, std::streamsize n) override {
    std::streamsize k = std::min<std::streamsize>(n, static_cast<std::streamsize>(room_ - taken.size()));
    taken.append(s, static_cast<size_t>(k));
    return k;
  }
  // No put area is set, so single characters land here and are refused as well.
  int_type overflow(int_type) override { return traits_type::eof(); }

private:
  size_t room_;
};

TEST(CompressedBlocks, RefusingDestFails) {
  const std::string data = Sample(10000);
  // Room 0 refuses the very first byte, and 3 is too small for one length field.
  for (size_t room : {size_t{0}, size_t{3}, size_t{100}}) {
    TFullBuffer buffer(room);
    std::ostream dest(&buffer);
    std::istringstream in(data);
    EXPECT_FALSE(CompressStreamBlocks(in, dest, 10, {}, nullptr, kCatalogBlockSize)) << room;
  }
  const std::string packed = Compress(data);
  // Enough for the first unpacked block of 4096 bytes but not for the second, so the refusal comes
  // midway.
  TFullBuffer buffer(5000);
  std::ostream dest(&buffer);
  std::istringstream in(packed);
  EXPECT_FALSE(DecompressStreamBlocks(in, dest, kCatalogBlockSize, nullptr, {}));
}

TEST(CompressedBlocks, CallbacksCountWholeStream) {
  const std::string data = std::string(6000, 'a') + Sample(6000);
  int marker = 0;
  std::vector<std::pair<uint64_t, uint64_t>> calls;
  auto record = [&](uint64_t a, uint64_t b, void* d) {
    EXPECT_EQ(d, &marker);
    calls.emplace_back(a, b);
  };
  std::istringstream in(data);
  std::ostringstream out;
  ASSERT_TRUE(CompressStreamBlocks(in, out, 10, record, &marker, kCatalogBlockSize));
  ASSERT_FALSE(calls.empty());
  for (size_t i = 1; i < calls.size(); ++i) EXPECT_GE(calls[i].first, calls[i - 1].first);
  // One block holds at most 4096 source bytes, so a count above 8192 proves that the totals carry
  // over between blocks.
  EXPECT_GT(calls.back().first, 2u * kCatalogBlockSize);  // the third block counts the two before it
  EXPECT_LE(calls.back().first, data.size());

  calls.clear();
  const std::string packed = out.str();
  std::istringstream in2(packed);
  std::ostringstream out2;
  ASSERT_TRUE(DecompressStreamBlocks(in2, out2, kCatalogBlockSize, &marker, record));
  // Unpacking reports once for each block, with running totals of packed bytes read and plain
  // bytes written; 12000 bytes make three blocks.
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].second, 4096u);
  EXPECT_EQ(calls[1].second, 8192u);
  EXPECT_EQ(calls[2].second, data.size());
  // Three length fields of four bytes make the 12.
  EXPECT_EQ(calls[2].first, packed.size() - 12);  // the length fields not counted
}

TEST(CompressedBlocks, StreamsUsedFromTheirPositions) {
  const std::string data = Sample(5000);
  std::istringstream in("skip" + data);
  in.seekg(4);
  std::ostringstream out;
  out << "head";
  ASSERT_TRUE(CompressStreamBlocks(in, out, 10, {}, nullptr, kCatalogBlockSize));
  // 5000 is no multiple of 4096, so the last read falls short, which by itself would leave the end
  // and fail bits set.
  EXPECT_TRUE(in.good());  // reaching the end is no failure of the stream
  const std::string packed = out.str();
  ASSERT_EQ(packed.substr(0, 4), "head");
  std::istringstream in2(packed);
  // Without this seek the word "head" would be taken for the first block length.
  in2.seekg(4);
  std::ostringstream out2;
  out2 << "x";
  ASSERT_TRUE(DecompressStreamBlocks(in2, out2, kCatalogBlockSize, nullptr, {}));
  EXPECT_EQ(out2.str(), "x" + data);
}

}  // namespace
