// The palette of a picture written as GIF: the static colours of the system
// palette, the quantised colours between them, and the nearest colour of each
// pixel, checked against a search through every entry. The GIF picture class:
// first frames, frame counts and transparent colours of GIFs ImageMagick made.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include <QImage>

#include "imaging/EnDiGrphRegistry.h"
#include "imaging/GifPicture.h"
#include "imaging/ImagingTestHelpers.h"
#include "imaging/Picture.h"
#include "platform/GifImage.h"

using namespace trovisk;

namespace {

// Stores a 0xRRGGBB colour as three bytes in the order blue, green, red, so 0x123456 becomes 56 34
// 12. The offset of three bytes per pixel holds only for a true-colour picture, and x and y must
// lie inside it.
void Put(TDibGraphic& g, int x, int y, uint32_t c) {
  uint8_t* p = g.GetScanline(y) + 3 * x;
  p[0] = static_cast<uint8_t>(c);
  p[1] = static_cast<uint8_t>(c >> 8);
  p[2] = static_cast<uint8_t>(c >> 16);
}

// A true-colour picture whose pixels cycle through Colours.
void Fill(TDibGraphic& g, int w, int h, const std::vector<uint32_t>& Colours) {
  g.NewImage(w, h, ifTrueColor, nullptr, 0, 0);
  // The running pixel number picks the colour, so Colours must not be empty, and a picture with
  // fewer pixels than colours leaves the tail of the list out. At 300 x 200, a list of 20000
  // colours is gone through three times.
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) Put(g, x, y, Colours[static_cast<size_t>(y * w + x) % Colours.size()]);
}

// A fixed seed gives the same colours in each run, so a failure can be repeated. The mask limits
// the channels, as 0x3F3F3F keeps each one within 0..63. Repeated colours are possible.
std::vector<uint32_t> RandomColours(size_t n, unsigned seed, uint32_t mask = 0xFFFFFF) {
  std::mt19937 random(seed);
  std::vector<uint32_t> c;
  for (size_t i = 0; i < n; ++i) c.push_back(random() & mask);
  return c;
}

// The sum of the squared channel differences, unweighted: 0x000000 against 0x010203 gives 1 + 4 +
// 9 = 14. The channels are made signed before subtracting because a difference may be negative.
// The largest sum, 3 * 255 * 255 = 195075, fits easily.
uint32_t Distance(uint32_t a, uint32_t b) {
  uint32_t d = 0;
  for (int s = 0; s < 24; s += 8) {
    const int x = static_cast<int>(a >> s & 0xFF) - static_cast<int>(b >> s & 0xFF);
    d += static_cast<uint32_t>(x * x);
  }
  return d;
}

// The strict comparison keeps the earlier entry on a tie, which is the rule MapToNearestColors is
// held to. The palette needs at least one entry and at most 256, since the index is returned as a
// byte.
uint8_t BruteNearest(uint32_t c, const std::vector<uint32_t>& palette) {
  size_t best = 0;
  for (size_t i = 1; i < palette.size(); ++i)
    if (Distance(c, palette[i]) < Distance(c, palette[best])) best = i;
  return static_cast<uint8_t>(best);
}

}  // namespace

TEST(GifPicture, StaticColoursOfTheSystemPalette) {
  const auto& s = StaticSystemColors();
  EXPECT_EQ(s[0], 0x000000u);
  EXPECT_EQ(s[7], 0xC0C0C0u);
  EXPECT_EQ(s[8], 0xC0DCC0u);
  EXPECT_EQ(s[9], 0xA6CAF0u);
  EXPECT_EQ(s[10], 0xFFFBF0u);
  EXPECT_EQ(s[12], 0x808080u);
  EXPECT_EQ(s[19], 0xFFFFFFu);
  // A set drops repeats, so a size of 20 means that no static colour occurs twice.
  EXPECT_EQ(std::set<uint32_t>(s.begin(), s.end()).size(), 20u);
}

TEST(GifPicture, FewColoursAreKeptExactly) {
  for (size_t count : {1u, 2u, 97u, 236u}) {
    SCOPED_TRACE(count);
    // Three times the wanted number is drawn so that enough different colours remain once repeats
    // are removed. With too few left, the resize below would fill up with black.
    std::vector<uint32_t> colours = RandomColours(count * 3, static_cast<unsigned>(count));
    std::sort(colours.begin(), colours.end());
    colours.erase(std::unique(colours.begin(), colours.end()), colours.end());
    colours.resize(count);
    TDibGraphic g;
    // The 2000 pixels outnumber even the longest list of 236 colours, so each colour occurs in the
    // picture.
    Fill(g, 50, 40, colours);
    std::vector<uint32_t> chosen = QuantizeColors(g, 236);
    std::sort(colours.begin(), colours.end());
    // The result is compared as it comes, so the quantiser must return the colours in ascending
    // order as well as unchanged.
    EXPECT_EQ(chosen, colours);
  }
}

TEST(GifPicture, ManyColoursGiveTheCountAskedFor) {
  TDibGraphic g;
  Fill(g, 300, 200, RandomColours(20000, 5));
  const std::vector<uint32_t> chosen = QuantizeColors(g, 236);
  EXPECT_EQ(chosen.size(), 236u);
  EXPECT_EQ(std::set<uint32_t>(chosen.begin(), chosen.end()).size(), 236u);
  const std::vector<uint32_t> palette = SystemPaletteFor(g);
  ASSERT_EQ(palette.size(), 256u);
  const auto& s = StaticSystemColors();
  // The palette has three parts: the first ten static colours at 0..9, the 236 quantised ones at
  // 10..245 in the quantiser's order, and the last ten static colours at 246..255.
  EXPECT_TRUE(std::equal(s.begin(), s.begin() + 10, palette.begin()));
  EXPECT_TRUE(std::equal(s.begin() + 10, s.end(), palette.begin() + 246));
  EXPECT_TRUE(std::equal(chosen.begin(), chosen.end(), palette.begin() + 10));
}

TEST(GifPicture, EveryPixelTakesTheNearestColour) {
  struct Case {
    const char* name;
    std::vector<uint32_t> pixels;
    std::vector<uint32_t> palette;
  } cases[] = {
      {"random colours, a random palette", RandomColours(40000, 1), RandomColours(256, 2)},
      {"dark colours, two entries", RandomColours(20000, 3, 0x3F3F3F), {0x000000, 0xFFFFFF}},
      {"entries that repeat: the lower index", RandomColours(20000, 4), {0x808080, 0x10E010, 0x808080, 0x10E010}},
      {"greys against the static colours", RandomColours(20000, 5, 0x0000FF),
       std::vector<uint32_t>(StaticSystemColors().begin(), StaticSystemColors().end())},
  };
  for (Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The mask of this case leaves one byte per colour, and multiplying by 0x010101 copies it into
    // all three channels: 0x7F becomes 0x7F7F7F. The loop over the cases takes them by non-const
    // reference for this change.
    if (std::string(c.name).rfind("greys", 0) == 0)
      for (uint32_t& p : c.pixels) p = p * 0x010101;
    TDibGraphic g;
    // Each pixel list is a multiple of 200 long, 40000 giving 200 rows and 20000 giving 100. The
    // picture therefore holds each list entry once, and index i of the result belongs to
    // c.pixels[i].
    Fill(g, 200, static_cast<int>(c.pixels.size() / 200), c.pixels);
    const std::vector<uint8_t> indices = MapToNearestColors(g, c.palette);
    ASSERT_EQ(indices.size(), c.pixels.size());
    for (size_t i = 0; i < c.pixels.size(); ++i)
      ASSERT_EQ(indices[i], BruteNearest(c.pixels[i], c.palette)) << "pixel " << i << " colour " << c.pixels[i];
  }
}

TEST(GifPicture, PalettePicturesKeepTheirColours) {
  for (TImageFormat format : {ifBlackWhite, ifColor16, ifColor256, ifGray256}) {
    SCOPED_TRACE(ImageFormatToText(format));
    TDibGraphic g;
    // A width of 33 makes rows end inside a byte in the narrow formats: at one bit per pixel the
    // fifth byte carries a single pixel.
    g.NewImage(33, 7, format, nullptr, 0, 0);
    const int entries = 1 << ImageFormatBitCount(format);
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 33; ++x) g.SetPixelIndex(x, y, static_cast<uint8_t>((x * 7 + y) % entries));
    const std::vector<uint8_t> bytes = EncodeGifPicture(g);
    const TGifImage back = ReadGif(bytes, 1 << 20);
    ASSERT_EQ(back.Frames.size(), 1u);
    // Colours are compared through the frame's own palette and not index by index, so the encoder
    // may order its palette as it likes. The lookup y * 33 + x relies on the frame covering the
    // whole picture.
    const TGifFrame& f = back.Frames[0];
    for (int y = 0; y < 7; ++y)
      for (int x = 0; x < 33; ++x)
        ASSERT_EQ(f.Palette[f.Indices[static_cast<size_t>(y * 33 + x)]], g.GetPixel(x, y)) << x << "," << y;
  }
}

TEST(GifPicture, TrueColourPicturesOfFewColoursAreExact) {
  std::vector<uint32_t> colours(StaticSystemColors().begin(), StaticSystemColors().end());
  for (uint32_t c : RandomColours(200, 9)) colours.push_back(c);
  TDibGraphic g;
  // The list has 20 static and 200 random colours, 220 at most, which fits the 236 quantised
  // places even if none were shared with the static ones. The 3200 pixels show each of them, so no
  // colour may be approximated.
  Fill(g, 64, 50, colours);
  const TGifImage back = ReadGif(EncodeGifPicture(g), 1 << 20);
  const TGifFrame& f = back.Frames[0];
  EXPECT_LE(f.Palette.size(), 256u);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(f.Palette[f.Indices[static_cast<size_t>(y * 64 + x)]], g.GetPixel(x, y)) << x << "," << y;
}

// ---- the GIF picture ----

namespace {

// A GIF made by ImageMagick in a folder of the test run.
std::string MadeGif(const std::string& name, std::vector<std::string> argv) {
  // One folder serves all calls. Each caller needs a file name of its own, since equal names give
  // the same path.
  static test::TempDir dir;
  const std::string out = (dir / name).string();
  argv.insert(argv.begin(), "convert");
  argv.push_back(out);
  test::Tool(argv);
  return out;
}

void LoadGif(TGIFImage& gif, const std::string& file, int index = 1) {
  std::istringstream in(test::ReadFileBytes(file));
  // The frame number counts from 1 and has to be set before the load, which reads it to choose the
  // frame.
  gif.ImageToLoad = index;
  gif.LoadFromStream(in);
}

}  // namespace

TEST(GIFImage, FirstFramesAsImageMagickReadsThem) {
  const std::string photo = MadeGif("photo.gif", {test::TestData("exif-samples/camera/Canon_40D.jpg").string(),
                                                  "-colors", "50", "-resize", "60x40!"});
  const std::string anim = MadeGif("anim.gif", {"-size", "9x5", "xc:red", "xc:lime", "xc:blue", "-loop", "0"});
  struct Case {
    std::string File;
    int Frames;
  };
  for (const Case& c : {Case{photo, 1}, Case{anim, 3}}) {
    SCOPED_TRACE(c.File);
    TGIFImage gif;
    LoadGif(gif, c.File);
    EXPECT_EQ(gif.FrameCount(), c.Frames);
    EXPECT_NE(gif.ImageFormat, ifTrueColor);
    EXPECT_FALSE(gif.Transparent);
    EXPECT_TRUE(test::SamePixels(test::MagickPixels(c.File), gif.Width(), gif.Height(), test::Pixels(gif)));
    std::istringstream in(test::ReadFileBytes(c.File));
    EXPECT_EQ(gif.GetImageCount(in), c.Frames);
    // Counting must leave the stream at its start, so that a caller can load the picture from the
    // same stream afterwards.
    EXPECT_EQ(in.tellg(), 0);
  }
  // Another frame when asked for; the first one for a number past the end.
  TGIFImage second, past;
  LoadGif(second, anim, 2);
  LoadGif(past, anim, 9);
  EXPECT_EQ(second.GetPixel(4, 2), 0x00FF00u);
  EXPECT_EQ(past.GetPixel(4, 2), 0xFF0000u);
}

TEST(GIFImage, OffsetsAndTransparentColour) {
  // A frame of 4 x 3 at (3, 2) on a screen of 10 x 8, and a transparent GIF.
  const std::string offset = MadeGif("offset.gif", {"-size", "4x3", "xc:red", "-repage", "10x8+3+2"});
  TGIFImage gif;
  LoadGif(gif, offset);
  ASSERT_EQ(gif.Width(), 10);
  ASSERT_EQ(gif.Height(), 8);
  // The picture has the size of the screen, with the frame at its offset: columns 3..6 and rows
  // 2..4 must be red. Pixels outside the frame are not compared.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x)
      if (x >= 3 && x < 7 && y >= 2 && y < 5) ASSERT_EQ(gif.GetPixel(x, y), 0xFF0000u) << x << "," << y;

  // The rectangle includes both corners, so columns 2..5 of rows 2 and 3 are blue. Below, (3, 2)
  // stands for the opaque pixels and (0, 0) for the transparent ones.
  const std::string clear = MadeGif("clear.gif", {"-size", "8x6", "xc:none", "-fill", "blue", "-draw", "rectangle 2,2 5,3"});
  TGIFImage t;
  LoadGif(t, clear);
  ASSERT_TRUE(t.Transparent);
  ASSERT_GE(t.TransparentIndex(), 0);
  EXPECT_EQ(t.GetPixelIndex(0, 0), t.TransparentIndex());
  // Drawn, only the opaque pixels show.
  QImage canvas(8, 6, QImage::Format_RGB32);
  canvas.fill(Qt::yellow);
  {
    // The inner block destroys the canvas object before the image's pixels are read.
    TCanvas c(&canvas);
    t.Draw(c, TRect{0, 0, 8, 6});
  }
  EXPECT_EQ(canvas.pixel(3, 2) & 0xFFFFFF, 0x0000FFu);
  EXPECT_EQ(canvas.pixel(0, 0) & 0xFFFFFF, 0xFFFF00u);
  // Written and read again, and copied, the transparency stays.
  std::ostringstream out;
  t.SaveToStream(out);
  TGIFImage back;
  std::istringstream in(out.str());
  back.LoadFromStream(in);
  EXPECT_EQ(test::Pixels(back), test::Pixels(t));
  EXPECT_TRUE(back.Transparent);
  EXPECT_EQ(back.GetPixelIndex(0, 0), back.TransparentIndex());
  TGIFImage copy;
  copy.Assign(&t);
  EXPECT_TRUE(copy.Transparent);
  EXPECT_EQ(copy.TransparentIndex(), t.TransparentIndex());
  EXPECT_EQ(copy.FrameCount(), 1);
  TDibGraphic plain;
  plain.NewImage(2, 2, ifTrueColor, nullptr, 0, 0);
  // Assigning a graphic without transparency must clear what the earlier copy brought along: the
  // flag goes back to false and the index to -1, which means none.
  copy.Assign(&plain);
  EXPECT_FALSE(copy.Transparent);
  EXPECT_EQ(copy.TransparentIndex(), -1);
}

TEST(GIFImage, UnreadableBytesAndTheRegistry) {
  const std::string file = MadeGif("small.gif", {"-size", "5x4", "xc:green"});
  TGIFImage gif;
  LoadGif(gif, file);
  const std::vector<uint32_t> before = test::Pixels(gif);
  const std::string bytes = test::ReadFileBytes(file);
  // No bytes, a bare signature, a file cut in half and the signature of another format. Each must
  // raise the same error class and leave the pixels loaded before.
  for (const std::string& bad : {std::string(), std::string("GIF89a"), bytes.substr(0, bytes.size() / 2),
                                 std::string("\x89PNG\r\n\x1A\n", 8)}) {
    std::istringstream in(bad);
    EXPECT_THROW(gif.LoadFromStream(in), ERiduruzoError) << bad.size();
    EXPECT_EQ(test::Pixels(gif), before);
  }
  std::istringstream signature(bytes);
  EXPECT_TRUE(gif.IsValidSignature(signature));
  // Longer than a signature, so it is turned down for its version digits and not for being short.
  std::istringstream other("GIF90a.....");
  EXPECT_FALSE(gif.IsValidSignature(other));

  // The picture container knows the class by the extension, the bitmap
  // containers do not: the image item reads its GIF files itself.
  EXPECT_EQ(GetGraphicClassForFile("x.gif"), nullptr);
  // Without this flag the test would pass when the list has no gif entry at all, because the
  // checks inside the loop would not run.
  bool found = false;
  for (const TPictureFileFormat& f : PictureFileFormats())
    if (f.Extension == "gif") {
      found = true;
      EXPECT_EQ(f.GraphicClass, nullptr);
      EXPECT_STREQ(f.Create()->ClassName(), "TGIFImage");
    }
  EXPECT_TRUE(found);
  // A picture holding it is stored and read back by the class's name.
  TPicture picture;
  // Passing a plain pointer makes the picture take a copy, so the local gif stays owned by the
  // test.
  picture.SetGraphic(&gif);
  TPicture back;
  back.LoadFromBytes(picture.SaveToBytes());
  ASSERT_NE(back.GetGraphic(), nullptr);
  EXPECT_STREQ(back.GetGraphic()->ClassName(), "TGIFImage");
  EXPECT_EQ(test::Pixels(*dynamic_cast<TDibGraphic*>(back.GetGraphic())), before);
}
