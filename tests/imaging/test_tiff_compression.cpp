// The TIFF graphic's compressions and Software tag, as tiffinfo reads the
// files it writes and ImageMagick decodes them.
#include <gtest/gtest.h>

#include <fstream>

#include "ImagingTestHelpers.h"
#include "ImagingTestSupport.h"
#include "imaging/ImageLibraryGraphics.h"

namespace trovisk {
namespace {

using test::TempDir;

std::string TiffInfo(const std::string& file) { return test::Tool({"tiffinfo", file}); }

void SaveAs(TTiffGraphic& g, const std::string& file) {
  std::ofstream out(file, std::ios::binary);
  g.SaveToStream(out);
}

TEST(TiffCompression, EachOfTheEightAsTiffinfoReadsIt) {
  TempDir dir;
  TTiffGraphic colour, bilevel;
  test::RandomPicture(colour, 40, 24, ifTrueColor, 5);
  test::RandomPicture(bilevel, 37, 21, ifBlackWhite, 6);
  struct Case {
    TTiffCompression compression;
    const TTiffGraphic* picture;
    const char* scheme;  // what tiffinfo calls it
    const char* options;  // a further line tiffinfo prints, or nothing
    bool lossless;
  } cases[] = {
      {tcNone, &colour, "None", nullptr, true},
      {tcPackbits, &colour, "PackBits", nullptr, true},
      {tcGroup3_1d, &bilevel, "CCITT Group 3", "Group 3 Options: (0 = 0x0)", true},
      {tcGroup3_2d, &bilevel, "CCITT Group 3", "Group 3 Options: 2-d encoding", true},
      {tcGroup4, &bilevel, "CCITT Group 4", nullptr, true},
      {tcZLib, &colour, "AdobeDeflate", nullptr, true},
      {tcJPEG, &colour, "JPEG", nullptr, false},
      {tcLZW, &colour, "LZW", nullptr, true},
      // The fax codings take black and white only: colours go with LZW.
      {tcGroup4, &colour, "LZW", nullptr, true},
      {tcGroup3_2d, &colour, "LZW", nullptr, true},
      {tcJPEG, &bilevel, "JPEG", nullptr, false},  // a palette picture as RGB
  };
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(ImageFormatToText(c.picture->ImageFormat) + " as " +
                 TEnumInfo<TTiffCompression>::Names()[c.compression]);
    TTiffGraphic g;
    g.Assign(c.picture);
    g.Compression = c.compression;
    g.Software = "Zelto V3 - Personal Image Manager";
    const std::string file = (dir / ("t" + std::to_string(n++) + ".tif")).string();
    SaveAs(g, file);
    const std::string info = TiffInfo(file);
    EXPECT_NE(info.find(std::string("Compression Scheme: ") + c.scheme + "\n"), std::string::npos) << info;
    if (c.options) {
      EXPECT_NE(info.find(c.options), std::string::npos) << info;
    }
    EXPECT_NE(info.find("Software: Zelto V3 - Personal Image Manager"), std::string::npos) << info;

    const test::ReferencePixels pixels = test::MagickPixels(file);
    ASSERT_EQ(pixels.width, c.picture->Width());
    ASSERT_EQ(pixels.height, c.picture->Height());
    if (c.lossless) {
      EXPECT_TRUE(test::SamePixels(pixels, c.picture->Width(), c.picture->Height(), test::Pixels(*c.picture)));
    }
    // Read back: the compression and the tag come with the picture.
    TTiffGraphic back;
    back.Compression = tcNone;
    back.LoadFromFile(file);
    const TTiffCompression written = std::string(c.scheme) == "LZW" ? tcLZW : c.compression;
    EXPECT_EQ(back.Compression, written);
    EXPECT_EQ(back.Software, "Zelto V3 - Personal Image Manager");
    if (c.lossless) {
      EXPECT_EQ(test::Pixels(back), test::Pixels(*c.picture));
    }
  }

  // Without a Software text the tag is left out; a new graphic writes LZW.
  TTiffGraphic plain;
  plain.Assign(&colour);
  EXPECT_EQ(plain.Compression, tcLZW);
  const std::string file = (dir / "plain.tif").string();
  SaveAs(plain, file);
  const std::string info = TiffInfo(file);
  EXPECT_EQ(info.find("Software"), std::string::npos) << info;
  EXPECT_NE(info.find("Compression Scheme: LZW"), std::string::npos) << info;
}

// Palette pictures keep their depth and their palette, grey ones their
// format, and the resolution travels: what the undo history relies on.
TEST(TiffCompression, PalettesKeepTheirDepthAndGreysTheirFormat) {
  TempDir dir;
  struct Case {
    TImageFormat format;
    const char* bits;  // as tiffinfo prints it
  } cases[] = {{ifBlackWhite, "Bits/Sample: 1"}, {ifGray16, "Bits/Sample: 4"}, {ifColor16, "Bits/Sample: 4"},
               {ifGray256, "Bits/Sample: 8"}, {ifColor256, "Bits/Sample: 8"}};
  int n = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(ImageFormatToText(c.format));
    TTiffGraphic g;
    test::RandomPicture(g, 29, 17, c.format, 11 + n);
    g.SetXResolution(300);
    g.SetYResolution(72);
    const std::string file = (dir / ("p" + std::to_string(n++) + ".tif")).string();
    SaveAs(g, file);
    const std::string info = TiffInfo(file);
    EXPECT_NE(info.find(c.bits), std::string::npos) << info;
    EXPECT_NE(info.find("Resolution: 300, 72 pixels/inch"), std::string::npos) << info;
    const test::ReferencePixels pixels = test::MagickPixels(file);
    EXPECT_TRUE(test::SamePixels(pixels, 29, 17, test::Pixels(g)));
    TTiffGraphic back;
    back.LoadFromFile(file);
    EXPECT_EQ(back.ImageFormat, c.format);
    EXPECT_EQ(back.GetLogPalette()->palNumEntries, g.GetLogPalette()->palNumEntries);
    EXPECT_EQ(test::Pixels(back), test::Pixels(g));
    EXPECT_EQ(back.GetXResolution(), 300);
    EXPECT_EQ(back.GetYResolution(), 72);
  }
}

}  // namespace
}  // namespace trovisk
