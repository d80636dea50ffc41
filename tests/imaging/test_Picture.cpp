// The picture holder: copies, its stored form per graphic class, and how a
// stored form finds its class.
#include <gtest/gtest.h>

#include <fstream>
#include <sstream>

#include "ImagingTestHelpers.h"
#include "common/TestSupport.h"
#include "imaging/EnDiGrph.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/EnJpgGr.h"
#include "imaging/ImageLibraryGraphics.h"
#include "imaging/Picture.h"

namespace trovisk {
namespace {

using test::TempDir;
using test::TestData;

// The class is settled when NewGraphicForFile creates the object; the load then only fills it. The
// caller owns the result.
std::unique_ptr<TDibGraphic> LoadGraphic(const std::string& File) {
  auto g = NewGraphicForFile(File);
  g->LoadFromFile(File);
  return g;
}

// Lists the colours row by row from the top as 0xRRGGBB for both families of graphic, so they can
// be compared with each other and with ImageMagick's pixels. The mask on the bitmap branch removes
// Qt's alpha byte: 0xFFFF0080 becomes 0xFF0080. A graphic of another class gives an empty list.
std::vector<uint32_t> Pixels(const TGraphic& Graphic) {
  std::vector<uint32_t> out;
  if (auto* dib = dynamic_cast<const TDibGraphic*>(&Graphic)) {
    for (int y = 0; y < dib->Height(); ++y)
      for (int x = 0; x < dib->Width(); ++x) out.push_back(dib->GetPixel(x, y));
  } else if (auto* bmp = dynamic_cast<const TBitmap*>(&Graphic)) {
    for (int y = 0; y < bmp->Height(); ++y)
      for (int x = 0; x < bmp->Width(); ++x) out.push_back(bmp->Image.pixel(x, y) & 0xFFFFFF);
  }
  return out;
}

// Builds the stored form by hand: one byte with the length of the name, the name, then the
// payload. TBitmap starts with the byte 7. A name over 255 characters would not fit the length
// byte.
std::string Named(const std::string& Name, const std::string& Rest) {
  return std::string(1, static_cast<char>(Name.size())) + Name + Rest;
}

// Puts the size in front as four bytes, lowest first: 300 bytes get the prefix 2C 01 00 00.
std::string LengthPrefixed(const std::string& Bytes) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>((Bytes.size() >> (8 * i)) & 0xFF);
  return out + Bytes;
}

std::string PngBytes() { return test::ReadFileBytes(TestData("exiftool/PNG.png")); }

TEST(Picture, EmptyAssignAndSetGraphic) {
  TPicture p;
  EXPECT_TRUE(p.Empty());
  EXPECT_EQ(p.GetGraphic(), nullptr);
  EXPECT_EQ(p.Width(), 0);
  EXPECT_EQ(p.SaveToBytes(), "");
  // An empty picture is stored as no bytes, and no bytes must load as an empty picture again.
  p.LoadFromBytes("");
  EXPECT_TRUE(p.Empty());

  auto png = LoadGraphic(TestData("exiftool/PNG.png").string());
  p.SetGraphic(png.get());
  ASSERT_NE(p.GetGraphic(), nullptr);
  EXPECT_NE(p.GetGraphic(), png.get());  // a copy of the graphic's own class
  EXPECT_STREQ(p.GetGraphic()->ClassName(), "TPngGraphic");
  EXPECT_EQ(p.Width(), png->Width());
  EXPECT_EQ(Pixels(*p.GetGraphic()), Pixels(*png));

  TPicture q;
  q.Assign(p);
  EXPECT_NE(q.GetGraphic(), p.GetGraphic());
  EXPECT_EQ(Pixels(*q.GetGraphic()), Pixels(*png));
  // The cast selects the overload that takes a plain pointer. A bare nullptr would also convert to
  // the unique_ptr that the other overload takes.
  p.SetGraphic(static_cast<const TGraphic*>(nullptr));
  EXPECT_TRUE(p.Empty());
  EXPECT_FALSE(q.Empty());  // copies are independent
  q.Assign(p);
  EXPECT_TRUE(q.Empty());

  // A source that is not a picture is refused with a conversion error.
  TStrings notAPicture;
  EXPECT_THROW(q.Assign(notAPicture), EConvertError);
}

TEST(Picture, StoredFormPerGraphicClass) {
  TempDir dir;
  struct Case {
    std::string className;
    std::unique_ptr<TGraphic> graphic;
  };
  std::vector<Case> cases;
  cases.push_back({"TPngGraphic", LoadGraphic(TestData("exiftool/PNG.png").string())});
  // A JPEG re-encodes: compare with what the encoder wrote, not with the source.
  auto jpeg = std::make_unique<TJpegGraphic>();
  jpeg->NewImage(9, 5, ifTrueColor, nullptr, 72, 72);
  // The factors keep the channels within a byte: red reaches 8 * 28 = 224 and green 4 * 60 = 240.
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 9; ++x) jpeg->SetPixel(x, y, PackRgb(uint8_t(x * 28), uint8_t(y * 60), 128));
  cases.push_back({"TJpegGraphic", std::move(jpeg)});
  auto bitmap = std::make_unique<TBitmap>();
  bitmap->Image = QImage(3, 2, QImage::Format_RGB32);
  bitmap->Image.fill(QColor(10, 200, 30));
  // One differing pixel in the last corner, with unequal channels, shows up flipped rows or
  // swapped red and blue, which a plain fill could not do for rows.
  bitmap->Image.setPixel(2, 1, qRgb(255, 0, 128));
  cases.push_back({"TBitmap", std::move(bitmap)});

  for (Case& c : cases) {
    SCOPED_TRACE(c.className);
    TPicture p;
    // Ownership moves into the picture and c.graphic is null from here on, so the checks below use
    // only the class name.
    p.SetGraphic(std::move(c.graphic));
    const std::string bytes = p.SaveToBytes();
    ASSERT_GT(bytes.size(), 1 + c.className.size());
    EXPECT_EQ(bytes.substr(0, 1 + c.className.size()), Named(c.className, ""));
    std::string payload = bytes.substr(1 + c.className.size());
    if (c.className == "TBitmap") {
      // the class library's bitmap form: the file behind its length
      ASSERT_EQ(payload, LengthPrefixed(payload.substr(4)));
      payload = payload.substr(4);
    }
    // The payload is an ordinary picture file that ImageMagick reads.
    const auto file = dir / ("payload." + c.className);
    test::WriteFileBytes(file, payload);
    // The reference is read from the stored payload and not from the source graphic, so the loss
    // of the JPEG encoding is on both sides of the comparison.
    test::ReferencePixels ref = test::MagickPixels(file);
    TPicture back;
    back.LoadFromBytes(bytes);
    ASSERT_NE(back.GetGraphic(), nullptr);
    EXPECT_EQ(back.GetGraphic()->ClassName(), c.className);
    EXPECT_EQ(back.Width(), ref.width);
    EXPECT_EQ(back.Height(), ref.height);
    EXPECT_EQ(Pixels(*back.GetGraphic()), ref.rgb);
    // Lossless classes store the same bytes again; a JPEG is encoded afresh.
    if (c.className != "TJpegGraphic") {
      EXPECT_EQ(back.SaveToBytes(), bytes);
    }
  }
}

TEST(Picture, StoredFormFindsItsClass) {
  const std::string png = PngBytes();
  struct Case {
    const char* what;
    std::string bytes;
    const char* className;  // null: the picture stays empty
  } cases[] = {
      {"named class", Named("TPngGraphic", png), "TPngGraphic"},
      {"name in other letter case", Named("tpnggraphic", png), "TPngGraphic"},
      {"unknown name, signature decides", Named("TPortableNetworkImage", png), "TPngGraphic"},
      {"unknown name, length-prefixed bytes", Named("TPortableNetworkImage", LengthPrefixed(png)), "TPngGraphic"},
      {"unknown name, bytes of no format", Named("TWhatever", "not a picture at all"), nullptr},
      {"no bytes after an unknown name", Named("TWhatever", ""), nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TPicture p;
    // The picture starts with a bitmap in it. A null graphic afterwards therefore proves that
    // loading cleared the old one, and a class name proves that it was replaced.
    p.SetGraphic(std::make_unique<TBitmap>());
    p.LoadFromBytes(c.bytes);
    if (!c.className) {
      EXPECT_EQ(p.GetGraphic(), nullptr);
      continue;
    }
    ASSERT_NE(p.GetGraphic(), nullptr);
    EXPECT_STREQ(p.GetGraphic()->ClassName(), c.className);
    EXPECT_FALSE(p.Empty());
  }
}

TEST(Picture, UnreadableStoredFormLeavesThePicture) {
  TPicture p;
  p.LoadFromBytes(Named("TPngGraphic", PngBytes()));
  const auto before = Pixels(*p.GetGraphic());
  // The address is kept besides the pixels, to show that a failed load leaves the very same object
  // in place and not an equal copy.
  TGraphic* graphic = p.GetGraphic();
  // a name longer than the bytes, a known class with damaged bytes
  EXPECT_THROW(p.LoadFromBytes(std::string("\x40TPng", 5)), EInvalidGraphic);
  // Sixty bytes keep the PNG signature and the header chunk, 8 + 25 = 33 bytes, and break off
  // after them. The class is found by its name, and the failure comes from its reader.
  std::string damaged = PngBytes().substr(0, 60);
  EXPECT_ANY_THROW(p.LoadFromBytes(Named("TPngGraphic", damaged)));
  EXPECT_EQ(p.GetGraphic(), graphic);
  EXPECT_EQ(Pixels(*p.GetGraphic()), before);
}

}  // namespace
}  // namespace trovisk
