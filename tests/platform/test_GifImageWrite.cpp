// Writing GIF files: what giflib writes is read back by our reader and by
// ImageMagick; the colour map is cut to the colours used.
#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

#include "common/TestSupport.h"
#include "platform/GifImage.h"

using namespace trovisk;
namespace fs = std::filesystem;

namespace {

// Builds a picture whose pixels depend only on the seed, since mt19937 gives the same sequence
// everywhere. The remainder keeps each index inside the palette, so the palette must not be empty.
TGifPicture GifOf(int Width, int Height, std::vector<uint32_t> Palette, unsigned Seed) {
  TGifPicture p;
  p.Width = Width;
  p.Height = Height;
  p.Palette = std::move(Palette);
  std::mt19937 random(Seed);
  for (int i = 0; i < Width * Height; ++i) p.Indices.push_back(static_cast<uint8_t>(random() % p.Palette.size()));
  return p;
}

// The mask keeps 24 bits, one 0xRRGGBB value per entry. Nothing prevents the same colour from
// coming up twice.
std::vector<uint32_t> Colours(size_t Count, unsigned Seed) {
  std::mt19937 random(Seed);
  std::vector<uint32_t> colours;
  for (size_t i = 0; i < Count; ++i) colours.push_back(random() & 0xFFFFFF);
  return colours;
}

}  // namespace

TEST(GifImageWrite, ReadsBackAsWritten) {
  struct Case {
    const char* name;
    int width, height;
    size_t colours;
    int transparent;
    // GIF colour tables hold a power of two of entries, at least 2, so 3 colours need 4 entries
    // and 129 need 256.
    size_t table;  // colour-table entries in the file
  } cases[] = {
      {"two colours", 7, 3, 2, -1, 2},
      {"three colours padded to four", 16, 9, 3, -1, 4},
      {"a full palette, transparent", 40, 33, 256, 17, 256},
      {"one colour padded to two", 1, 1, 1, -1, 2},
      {"129 colours", 300, 2, 129, 5, 256},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The width doubles as the palette seed and the height as the pixel seed, so each case has its
    // own data.
    TGifPicture p = GifOf(c.width, c.height, Colours(c.colours, c.width), c.height);
    p.TransparentIndex = c.transparent;
    const std::vector<uint8_t> bytes = EncodeGif(p);
    const TGifImage back = ReadGif(bytes, 1 << 20);
    // Transparency needs the graphic control extension, which came with GIF89a; an opaque picture
    // keeps the older signature.
    EXPECT_EQ(std::string(bytes.begin(), bytes.begin() + 6), c.transparent >= 0 ? "GIF89a" : "GIF87a");
    ASSERT_EQ(back.Frames.size(), 1u);
    EXPECT_EQ(back.Width, c.width);
    EXPECT_EQ(back.Height, c.height);
    const TGifFrame& f = back.Frames[0];
    EXPECT_EQ(f.Indices, p.Indices);
    // Must stop the test on a mismatch, because the loop below indexes the palette up to this
    // size.
    ASSERT_EQ(f.Palette.size(), c.table);
    // Entries past the given colours are padding and must be black.
    for (size_t i = 0; i < c.table; ++i) EXPECT_EQ(f.Palette[i], i < c.colours ? p.Palette[i] : 0u) << i;
    EXPECT_EQ(f.TransparentIndex, c.transparent);
  }
}

TEST(GifImageWrite, ImageMagickReadsThePixels) {
  ASSERT_TRUE(test::HaveTool("convert"));
  test::TempDir dir;
  TGifPicture p = GifOf(23, 11, Colours(50, 3), 4);
  const std::vector<uint8_t> bytes = EncodeGif(p);
  test::WriteFileBytes(dir / "a.gif", std::string(bytes.begin(), bytes.end()));
  // Raw 8-bit RGB on standard output has no header: 23 x 11 pixels x 3 bytes = 759 bytes.
  const test::CommandResult r = test::RunCommand({"convert", (dir / "a.gif").string(), "-depth", "8", "rgb:-"});
  ASSERT_EQ(r.exitCode, 0);
  ASSERT_EQ(r.output.size(), 23u * 11u * 3u);
  for (size_t i = 0; i < p.Indices.size(); ++i) {
    const uint32_t c = p.Palette[p.Indices[i]];
    const auto* rgb = reinterpret_cast<const uint8_t*>(r.output.data() + 3 * i);
    ASSERT_EQ((uint32_t{rgb[0]} << 16 | uint32_t{rgb[1]} << 8 | rgb[2]), c) << "pixel " << i;
  }
}

TEST(GifImageWrite, OptimizedColourMapHoldsTheColoursUsed) {
  TGifPicture p;
  p.Width = 4;
  p.Height = 1;
  p.Palette = {0x111111, 0x222222, 0x333333, 0x444444, 0x555555, 0x666666};
  p.Indices = {5, 1, 5, 3};
  p.TransparentIndex = 4;
  // Pixels use entries 1, 3 and 5, and entry 4 is the transparent one. These four keep their order
  // and become 0 to 3, so pixel 5 turns into 3 and 3 into 1.
  OptimizeGifColorMap(p);
  EXPECT_EQ(p.Palette, (std::vector<uint32_t>{0x222222, 0x444444, 0x555555, 0x666666}));
  EXPECT_EQ(p.Indices, (std::vector<uint8_t>{3, 0, 3, 1}));
  EXPECT_EQ(p.TransparentIndex, 2) << "the transparent colour stays, renumbered";
}

// Each picture breaks one rule. The wide one has all its 70000 pixels, so only its width is wrong:
// GIF stores sizes in 16 bits, at most 65535.
TEST(GifImageWrite, RefusesPicturesThatDoNotAddUp) {
  struct Case {
    const char* name;
    TGifPicture picture;
  } cases[] = {
      {"no size", TGifPicture{0, 0, {0}, {}, -1}},
      {"too few pixels", TGifPicture{2, 2, {0}, {0, 0, 0}, -1}},
      {"no palette", TGifPicture{1, 1, {}, {0}, -1}},
      {"an index outside the palette", TGifPicture{2, 1, {0, 1}, {0, 2}, -1}},
      {"too wide", TGifPicture{70000, 1, {0}, std::vector<uint8_t>(70000), -1}},
  };
  for (const Case& c : cases) EXPECT_THROW(EncodeGif(c.picture), EGifError) << c.name;
}
