// The AVI adapter on videos written here from frames made by cjpeg, and on
// the header-only sample.
#include <gtest/gtest.h>

#include <cstring>

#include "common/TestSupport.h"
#include "imaging/EnAviGr.h"
#include "imaging/EnJpgGr.h"
#include "imaging/EnNonGr.h"
#include "imaging/ImageModelServices.h"
#include "ImagingTestHelpers.h"

namespace trovisk::test {
namespace {

// RIFF stores its numbers low byte first, so Le32(40) gives the bytes 28 00 00 00 in hex.
std::string Le32(uint32_t v) { return std::string{char(v), char(v >> 8), char(v >> 16), char(v >> 24)}; }
std::string Le16(uint16_t v) { return std::string{char(v), char(v >> 8)}; }
// The size field counts the data alone, not the zero byte that brings an odd chunk to an even
// length: five bytes of data give a size of 5 and 14 bytes in all.
std::string Chunk(const std::string& id, const std::string& data) {
  return id + Le32(uint32_t(data.size())) + data + (data.size() % 2 ? std::string(1, '\0') : std::string());
}
// The four letters of the list type belong to the data, so they count in the size.
std::string List(const std::string& type, const std::string& data) { return Chunk("LIST", type + data); }

struct VideoLayout {
  std::vector<std::string> frames;
  // Written to both headers as it stands and never compared with frames.size(), which lets a test
  // declare more frames than it stores.
  uint32_t declared = 0;
  // Must be four characters long. For uncompressed frames pass std::string(4, '\0'), since a plain
  // literal would end at its first zero.
  std::string codec = "MJPG";  // "\0\0\0\0" for uncompressed frames
  int width = 16, height = 8, bits = 24;
  bool index = true;
  std::string streamType = "vids";
  std::string palette;  // BGRA entries after the bitmap header
};

// Builds the file from the inside out, because each chunk needs the final size of what it holds.
// The main header, the stream header and the bitmap header repeat the same size and frame count,
// so a new field may have to go into more than one of them.
std::string MakeAvi(const VideoLayout& v) {
  // 40000 microseconds a frame is 25 frames a second, matching the rate of 25 over the scale of 1
  // in the stream header. The flag 0x10 announces the index and must agree with the idx1 chunk at
  // the end.
  std::string avih = Le32(40000) + Le32(0) + Le32(0) + Le32(v.index ? 0x10 : 0) + Le32(v.declared) + Le32(0) + Le32(1) +
                     Le32(0) + Le32(v.width) + Le32(v.height) + std::string(16, '\0');
  std::string strh = v.streamType + v.codec + Le32(0) + Le16(0) + Le16(0) + Le32(0) + Le32(1) + Le32(25) + Le32(0) +
                     Le32(v.declared) + Le32(0) + Le32(0) + Le32(0) + std::string(8, '\0');
  // Packed with the first letter lowest, so that Le32 writes the four letters back in reading
  // order. The casts to uint8_t keep a negative char from setting the higher bits.
  const uint32_t compression = v.codec == std::string(4, '\0') ? 0 : uint32_t(uint8_t(v.codec[0])) |
                                                                        uint32_t(uint8_t(v.codec[1])) << 8 |
                                                                        uint32_t(uint8_t(v.codec[2])) << 16 |
                                                                        uint32_t(uint8_t(v.codec[3])) << 24;
  // The positive height means that rows are stored bottom-up. The number of palette entries is its
  // bytes divided by four, 0 without a palette.
  std::string strf = Le32(40) + Le32(v.width) + Le32(v.height) + Le16(1) + Le16(uint16_t(v.bits)) + Le32(compression) +
                     Le32(0) + Le32(0) + Le32(0) + Le32(uint32_t(v.palette.size() / 4)) + Le32(0) + v.palette;
  std::string hdrl = List("hdrl", Chunk("avih", avih) + List("strl", Chunk("strh", strh) + Chunk("strf", strf)));
  std::string movi = "movi", idx1;
  for (const std::string& f : v.frames) {
    // The offset is taken before the frame is added and counts from the letters "movi", so the
    // first frame is at 4. After a frame of 301 bytes the next is at 4 + 8 + 301 + 1 = 314.
    idx1 += "00dc" + Le32(0x10) + Le32(uint32_t(movi.size())) + Le32(uint32_t(f.size()));
    movi += Chunk("00dc", f);
  }
  // movi already begins with its list type, so it goes through Chunk; List would write the type
  // twice.
  std::string body = "AVI " + hdrl + Chunk("LIST", movi) + (v.index ? Chunk("idx1", idx1) : std::string());
  return "RIFF" + Le32(uint32_t(body.size())) + body;
}

// A JPEG of one colour per frame (with a stripe, so frames differ in more than
// their mean), written by cjpeg.
std::string CjpegFrame(const TempDir& dir, int n) {
  const int w = 16, h = 8;
  std::string ppm = "P6\n16 8\n255\n";
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const bool stripe = x == n % w;
      // n may go up to 12 before a value leaves the byte range. Frame 4 is (80, 170, blue) with a
      // stripe of (255, 0, blue) in column 4, and blue runs from 100 to 170 down the rows.
      ppm += char(stripe ? 255 : 20 * n);
      ppm += char(stripe ? 0 : 250 - 20 * n);
      ppm += char(100 + y * 10);
    }
  const fs::path in = dir / ("frame" + std::to_string(n) + ".ppm");
  WriteFileBytes(in, ppm);
  return Tool({"cjpeg", "-quality", "90", in.string()});
}

// Removes the Huffman table segments, as many motion-JPEG writers do.
std::string WithoutHuffmanTables(const std::string& jpeg) {
  // The first two bytes are the start marker, which has no length field; the walk over the
  // segments begins behind them.
  std::string out = jpeg.substr(0, 2);
  size_t pos = 2;
  while (pos + 4 <= jpeg.size()) {
    const uint8_t marker = uint8_t(jpeg[pos + 1]);
    // Compressed data follows the scan header and cannot be walked by segment lengths, so the rest
    // is copied whole.
    if (marker == 0xDA) break;
    // The length is stored high byte first and includes its own two bytes but not the marker,
    // hence the 2 + length below.
    const size_t length = size_t(uint8_t(jpeg[pos + 2])) << 8 | uint8_t(jpeg[pos + 3]);
    if (marker != 0xC4) out += jpeg.substr(pos, 2 + length);
    pos += 2 + length;
  }
  return out + jpeg.substr(pos);
}

ReferencePixels DjpegPixels(const TempDir& dir, const std::string& jpeg) {
  // The same file is overwritten on each call, so the pixels have to be read before the next one.
  WriteFileBytes(dir / "ref.jpg", jpeg);
  return PnmPixels(Tool({"djpeg", (dir / "ref.jpg").string()}));
}

class AviAdapter : public ::testing::Test {
protected:
  void SetUp() override {
    // The placeholder's text, recorded instead of drawn.
    RegisterImageModelServices({nullptr, [this](TCanvas&, const std::string& Text, int Top, const TRect&) {
                                  drawn.push_back(Text + "@" + std::to_string(Top));
                                  return 0;
                                }});
    // Made once: cjpeg is called ten times.
    static const std::vector<std::string> made = [] {
      // The folder may go when the lambda ends, as the frames are kept as bytes in memory.
      TempDir work;
      std::vector<std::string> out;
      for (int i = 0; i < 10; ++i) out.push_back(CjpegFrame(work, i));
      return out;
    }();
    frames = made;
  }
  // The registered lambda holds this fixture's address, so it must be gone before the fixture is.
  void TearDown() override { RegisterImageModelServices({}); }

  // A second call with the same name replaces the file; load the first video before writing the
  // next.
  std::string Write(const VideoLayout& v, const std::string& name = "video.avi") {
    const fs::path file = dir / name;
    WriteFileBytes(file, MakeAvi(v));
    return file.string();
  }
  // The picture is the placeholder of FileName.
  void ExpectPlaceholder(TEnAviGraphic& g, const std::string& FileName) {
    TEnNonGraphic placeholder;
    placeholder.LoadFromFile(FileName);
    // A failed ASSERT leaves this helper only, and the calling test goes on.
    ASSERT_FALSE(g.Empty());
    EXPECT_EQ(g.GetWidth(), placeholder.GetWidth());
    EXPECT_EQ(g.GetHeight(), placeholder.GetHeight());
    EXPECT_EQ(Pixels(g), Pixels(placeholder));
  }

  TempDir dir;
  std::vector<std::string> frames;
  std::vector<std::string> drawn;
};

TEST_F(AviAdapter, ShowsTheMiddleFrame) {
  struct Case {
    int count;
    int shown;
  };
  // The expected index is (count - 1) / 2 rounded down: 10 frames give 4, and 2 frames give 0.
  for (const Case& c : {Case{1, 0}, Case{2, 0}, Case{10, 4}, Case{9, 4}}) {
    for (bool index : {true, false}) {
      for (bool tables : {true, false}) {
        VideoLayout v;
        for (int i = 0; i < c.count; ++i) v.frames.push_back(tables ? frames[i] : WithoutHuffmanTables(frames[i]));
        v.declared = uint32_t(c.count);
        v.index = index;
        TEnAviGraphic g;
        g.LoadFromFile(Write(v));
        SCOPED_TRACE(std::to_string(c.count) + " frames, index " + std::to_string(index) + ", tables " +
                     std::to_string(tables));
        EXPECT_EQ(g.FrameIndex, c.shown);
        // The reference is the frame with its tables even where the video holds the stripped one,
        // so the adapter has to supply tables that decode to the same pixels.
        EXPECT_TRUE(SamePixels(DjpegPixels(dir, frames[c.shown]), g.GetWidth(), g.GetHeight(), Pixels(g)));
      }
    }
  }
  EXPECT_TRUE(drawn.empty());
}

TEST_F(AviAdapter, StandardTablesAreWhatTheStrippedFrameLacked) {
  const std::string stripped = WithoutHuffmanTables(frames[3]);
  // Without this check a stripper that removed nothing would let the comparison below pass.
  ASSERT_EQ(stripped.find("\xFF\xC4"), std::string::npos);
  const std::string mended = AddStandardHuffmanTables({reinterpret_cast<const uint8_t*>(stripped.data()), stripped.size()});
  // This works because cjpeg uses the standard tables unless told to optimise. Pixels are
  // compared, as the tables may sit elsewhere in the mended file.
  EXPECT_EQ(DjpegPixels(dir, mended).rgb, DjpegPixels(dir, frames[3]).rgb);
  // A frame that has its tables is left as it is.
  EXPECT_EQ(AddStandardHuffmanTables({reinterpret_cast<const uint8_t*>(frames[3].data()), frames[3].size()}), frames[3]);
}

TEST_F(AviAdapter, UncompressedFrames) {
  // 24 bits, bottom-up rows padded to four bytes: a 5 x 3 picture.
  VideoLayout v;
  v.codec = std::string(4, '\0');
  v.width = 5;
  v.height = 3;
  std::string frame;
  for (int row = 2; row >= 0; --row) {
    for (int x = 0; x < 5; ++x) frame += std::string{char(x * 10), char(row * 50), char(200)};  // blue, green, red
    // Five pixels take 15 bytes, so one byte fills the row to 16.
    frame += std::string(1, '\0');
  }
  v.frames = {frame};
  v.declared = 1;
  TEnAviGraphic g;
  g.LoadFromFile(Write(v));
  ASSERT_EQ(g.GetWidth(), 5);
  ASSERT_EQ(g.GetHeight(), 3);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(g.GetPixel(x, y), uint32_t(200 << 16 | (y * 50) << 8 | (x * 10)));
  // 8 bits with the colour table after the bitmap header.
  v.bits = 8;
  v.palette = std::string{0, 0, char(255), 0} + std::string{char(255), 0, 0, 0};  // red, blue
  // Three rows of five indices, each padded to eight bytes, from the bottom up: red and blue in
  // turn, all blue, all red.
  v.frames = {std::string{0, 1, 0, 1, 0, 0, 0, 0} + std::string{1, 1, 1, 1, 1, 0, 0, 0} + std::string(8, '\0')};
  TEnAviGraphic indexed;
  indexed.LoadFromFile(Write(v));
  ASSERT_EQ(indexed.GetWidth(), 5);
  EXPECT_EQ(indexed.GetPixel(0, 0), 0xFF0000u);  // the top row is the last one stored
  EXPECT_EQ(indexed.GetPixel(0, 2), 0xFF0000u);
  EXPECT_EQ(indexed.GetPixel(1, 2), 0x0000FFu);
  EXPECT_EQ(indexed.GetPixel(1, 1), 0x0000FFu);
}

TEST_F(AviAdapter, FailuresFallBackToTheCompanionThenThePlaceholder) {
  struct Case {
    const char* name;
    VideoLayout layout;
  };
  VideoLayout empty;  // no frame at all
  VideoLayout beyond;  // declares more frames than it holds
  beyond.frames = {frames[0]};
  // The middle of seven is index 3, which the single stored frame cannot serve.
  beyond.declared = 7;
  VideoLayout codec;  // a codec we do not decode
  codec.frames = {frames[0]};
  codec.declared = 1;
  // The stored frame is a good JPEG, so the codec alone is what makes this case fail.
  codec.codec = "XVID";
  VideoLayout damaged;  // a frame that is no JPEG
  damaged.frames = {std::string(300, 'x')};
  damaged.declared = 1;
  for (const Case& c : {Case{"empty", empty}, Case{"beyond", beyond}, Case{"codec", codec}, Case{"damaged", damaged}}) {
    SCOPED_TRACE(c.name);
    const std::string file = Write(c.layout, std::string(c.name) + ".avi");
    TEnAviGraphic g;
    g.LoadFromFile(file);
    // Has to come before the companion is written, or the companion would be shown here. The
    // separate file names keep one case's companion away from the others.
    ExpectPlaceholder(g, file);
    // A companion ".THM" (any case) is shown instead.
    WriteFileBytes(dir / (std::string(c.name) + ".THM"), frames[6]);
    TEnAviGraphic withCompanion;
    withCompanion.LoadFromFile(file);
    EXPECT_TRUE(SamePixels(DjpegPixels(dir, frames[6]), withCompanion.GetWidth(), withCompanion.GetHeight(),
                           Pixels(withCompanion)));
  }
  EXPECT_EQ(TEnAviGraphic().FrameIndex, -1);
}

TEST_F(AviAdapter, HeaderOnlySampleShowsThePlaceholder) {
  // 233 frames declared, an empty movi list.
  const fs::path copy = dir / "RIFF.avi";
  fs::copy_file(TestData("exiftool/RIFF.avi"), copy);
  TEnAviGraphic g;
  g.LoadFromFile(copy.string());
  // (233 - 1) / 2 = 116: the index is kept although no such frame could be read.
  EXPECT_EQ(g.FrameIndex, 116);
  ExpectPlaceholder(g, copy.string());
}

TEST_F(AviAdapter, NoVideoStreamLeavesThePictureEmptyAndAMissingFileChangesNothing) {
  VideoLayout audio;
  audio.streamType = "auds";
  audio.frames = {frames[0]};
  audio.declared = 1;
  TEnAviGraphic g;
  // A file without a video stream gives an empty picture, unlike the failures above, which give
  // the placeholder.
  g.LoadFromFile(Write(audio));
  EXPECT_TRUE(g.Empty());
  EXPECT_EQ(g.FrameIndex, -1);
  g.LoadFromFile((dir / "missing.avi").string());
  EXPECT_TRUE(g.Empty());
  // Not an AVI at all: the placeholder.
  WriteFileBytes(dir / "text.avi", "just some text, no RIFF");
  g.LoadFromFile((dir / "text.avi").string());
  ExpectPlaceholder(g, (dir / "text.avi").string());
}

}  // namespace
}  // namespace trovisk::test
