/*
 * Checks the TIFF byte-order routines on a memory stream: integer reads and writes, block moves,
 * and conversions of a whole stream in place. Expected results are literal byte lists, with
 * tboMotorola putting the most significant byte first and tboIntel the least, so they do not
 * depend on the host's own order. The stream keeps one position for reading and writing, so
 * consecutive calls on it go on where the last one stopped.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "metadata/TifByteOrder.h"

using namespace trovisk;

namespace {

// A memory stream as the byte-order routines expect one.
class TestStream {
public:
  explicit TestStream(std::vector<uint8_t> bytes = {}) : bytes_(std::move(bytes)) {}
  int64_t Read(void* buffer, int64_t count) {
    // A short read returns what is left: with 2 bytes, position 0 and count 4 it copies 2, and at
    // the end it returns 0.
    int64_t n = std::max<int64_t>(0, std::min<int64_t>(count, static_cast<int64_t>(bytes_.size()) - pos_));
    std::copy_n(bytes_.begin() + pos_, n, static_cast<uint8_t*>(buffer));
    pos_ += n;
    return n;
  }
  int64_t Write(const void* buffer, int64_t count) {
    // Grows only past the end, so a write inside existing data overwrites it and keeps the size.
    if (pos_ + count > static_cast<int64_t>(bytes_.size())) bytes_.resize(pos_ + count);
    std::copy_n(static_cast<const uint8_t*>(buffer), count, bytes_.begin() + pos_);
    pos_ += count;
    return count;
  }
  int64_t Size() { return static_cast<int64_t>(bytes_.size()); }
  void Seek(int64_t position) { pos_ = position; }
  const std::vector<uint8_t>& bytes() const { return bytes_; }

private:
  std::vector<uint8_t> bytes_;
  int64_t pos_ = 0;
};

using Bytes = std::vector<uint8_t>;

}  // namespace

TEST(TifByteOrderTest, ReadsAndWritesIntegers) {
  TestStream m, i;
  WriteTifLong(m, 8, tboMotorola);
  WriteTifLong(i, 8, tboIntel);
  EXPECT_EQ(m.bytes(), (Bytes{0, 0, 0, 8}));
  EXPECT_EQ(i.bytes(), (Bytes{8, 0, 0, 0}));

  uint32_t v = 0;
  TestStream s1(Bytes{0x12, 0x34});
  ReadTifShort(s1, v, tboMotorola);
  EXPECT_EQ(v, 0x1234u);
  TestStream s2(Bytes{0x12, 0x34});
  ReadTifShort(s2, v, tboIntel);
  EXPECT_EQ(v, 0x3412u);
  TestStream s3(Bytes{0x12, 0x34});
  // An unknown order is read as Intel.
  ReadTifShort(s3, v, tboUnknown);
  EXPECT_EQ(v, 0x3412u);

  TestStream s4(Bytes{0xFF, 0xFE, 0xFD, 0xFC, 0x80});
  ReadTifLong(s4, v, tboMotorola);
  EXPECT_EQ(v, 0xFFFEFDFCu);
  ReadTifByte(s4, v, tboMotorola);
  EXPECT_EQ(v, 0x80u);
  // Past the end: missing bytes read as zero; a partial Motorola value keeps the bytes it got in order.
  ReadTifShort(s4, v, tboMotorola);
  EXPECT_EQ(v, 0u);
  TestStream s5(Bytes{0x12, 0x34});
  ReadTifLong(s5, v, tboMotorola);
  // The two missing bytes must not shift the value up to 0x12340000.
  EXPECT_EQ(v, 0x1234u);

  TestStream w;
  // Only the low bytes of a value are written: 0xABCD1234 gives 12 34 or 34 12, and 0x1FF gives
  // FF.
  WriteTifShort(w, 0xABCD1234, tboMotorola);
  WriteTifShort(w, 0xABCD1234, tboIntel);
  WriteTifByte(w, 0x1FF, tboMotorola);
  EXPECT_EQ(w.bytes(), (Bytes{0x12, 0x34, 0x34, 0x12, 0xFF}));
}

TEST(TifByteOrderTest, MovesByteBlocks) {
  uint8_t buffer[] = {1, 2, 3, 4, 5};
  TestStream m;
  EXPECT_EQ(WriteTifBytes(m, buffer, tboMotorola, 5), 5);
  EXPECT_EQ(m.bytes(), (Bytes{5, 4, 3, 2, 1}));
  EXPECT_EQ(Bytes(buffer, buffer + 5), (Bytes{5, 4, 3, 2, 1}));  // the caller's buffer stays reversed
  TestStream i;
  // Intel order writes the buffer as it stands, and the call above left it reversed.
  WriteTifBytes(i, buffer, tboIntel, 5);
  EXPECT_EQ(i.bytes(), (Bytes{5, 4, 3, 2, 1}));

  TestStream r(Bytes{1, 2, 3});
  uint8_t in[4] = {9, 9, 9, 9};
  EXPECT_EQ(ReadTifBytes(r, in, tboMotorola, 4), 3);
  EXPECT_EQ(Bytes(in, in + 4), (Bytes{3, 2, 1, 9}));  // only the bytes read are reversed

  uint8_t odd[] = {1, 2, 3};
  ReverseBytes(odd, 3);
  EXPECT_EQ(Bytes(odd, odd + 3), (Bytes{3, 2, 1}));
  // A zero count and a null pointer must do nothing; these calls only have to return.
  ReverseBytes(odd, 0);
  ReverseBytes(nullptr, 4);
}

TEST(TifByteOrderTest, ConvertsWholeStreams) {
  const Bytes data{1, 2, 3, 4, 5, 6, 7, 8};
  // Bytes are reversed within each element. A size of zero or less, or one beyond the stream,
  // makes the whole stream one element.
  struct {
    TTifByteOrder order;
    int64_t element;
    Bytes out;
  } swaps[] = {
      {tboMotorola, 4, {4, 3, 2, 1, 8, 7, 6, 5}},
      {tboMotorola, 2, {2, 1, 4, 3, 6, 5, 8, 7}},
      {tboMotorola, 3, {3, 2, 1, 6, 5, 4, 8, 7}},  // a shorter last piece is reversed too
      {tboMotorola, -1, {8, 7, 6, 5, 4, 3, 2, 1}},
      {tboMotorola, 0, {8, 7, 6, 5, 4, 3, 2, 1}},
      {tboMotorola, 100, {8, 7, 6, 5, 4, 3, 2, 1}},
      {tboIntel, 4, data},
      {tboUnknown, -1, data},
  };
  for (auto& c : swaps) {
    TestStream s(data);
    EXPECT_EQ(SwapStreamByteOrder(s, c.order, c.element), 8);
    EXPECT_EQ(s.bytes(), c.out) << c.order << " " << c.element;
  }
  // Here the elements change places while the bytes inside each keep their order. One element as
  // large as the stream, or a size of zero or less, changes nothing.
  struct {
    int64_t element;
    Bytes out;
  } reversals[] = {
      {4, {5, 6, 7, 8, 1, 2, 3, 4}},
      {2, {7, 8, 5, 6, 3, 4, 1, 2}},
      {8, data},
      {0, data},
      {-4, data},
  };
  for (auto& c : reversals) {
    TestStream s(data);
    EXPECT_EQ(ReverseStreamElements(s, c.element), 8);
    EXPECT_EQ(s.bytes(), c.out) << c.element;
  }
  TestStream empty;
  EXPECT_EQ(SwapStreamByteOrder(empty, tboMotorola, 4), 0);
  EXPECT_EQ(ReverseStreamElements(empty, 4), 0);
}
