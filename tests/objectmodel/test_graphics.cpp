// The stored font and the colour names of model files.
#include <gtest/gtest.h>

#include "objectmodel/Graphics.h"
#include "objectmodel/ModelFile.h"
#include "objectmodel/OM.h"

namespace trovisk {

// A component that owns a font, so the font's properties are streamed under a dotted name such as
// Font.Height.
class TFontHolder : public TComponent {
  TROVISK_CLASS(TFontHolder, TComponent)
public:
  TOwned<TFont> Font = Make<TFont>();
  TColor Back = clBlack;
};
// WithIdents ties the colour names to Back, so a known colour is written as clBlack and any other
// value as a number.
TROVISK_PUBLISHED(TFontHolder,
  Published("Font", &TFontHolder::Font),
  Published("Back", &TFontHolder::Back).WithIdents(ColorIdents()))

namespace {

TEST(StoredFont, SizeAndHeight) {
  auto f = Make<TFont>();
  EXPECT_EQ(f->GetSize(), 8);
  // The height is the size times 96 / 72, rounded and negated: 8 gives 10.67 and so -11, 28 gives
  // 37.33 and so -37. Going back, 37 * 72 / 96 = 27.75 rounds to 28 again.
  const std::pair<int, int> sizes[] = {{5, -7}, {8, -11}, {9, -12}, {10, -13}, {28, -37}, {72, -96}};
  for (auto [size, height] : sizes) {
    f->SetSize(size);
    EXPECT_EQ(f->GetHeight(), height) << size;
    EXPECT_EQ(f->GetSize(), size) << size;
  }
  f->SetHeight(20);  // a positive height counts the leading: a negative size
  EXPECT_EQ(f->GetSize(), -15);
}

TEST(StoredFont, AssignCopiesEverything) {
  auto a = Make<TFont>();
  a->Name = "DejaVu Sans";
  a->SetSize(22);
  a->Color = clWhite;
  a->Style = {fsBold, fsItalic};
  a->Pitch = fpFixed;
  a->Charset = 238;
  auto b = Make<TFont>();
  // At 120 dots per inch size 22 is 36.67 pixels, hence the height of -37 below; copying the
  // height made at 96 would have brought over -29.
  b->PixelsPerInch = 120;
  b->Assign(*a);
  EXPECT_EQ(b->Name, "DejaVu Sans");
  EXPECT_EQ(b->GetSize(), 22);  // the size, at its own resolution
  EXPECT_EQ(b->GetHeight(), -37);
  EXPECT_EQ(b->Color, clWhite);
  EXPECT_TRUE(b->Style.Has(fsItalic) && b->Style.Has(fsBold) && !b->Style.Has(fsUnderline));
  EXPECT_EQ(b->Pitch, fpFixed);
  EXPECT_EQ(b->Charset, 238);
}

TEST(StoredFont, TextFormNamesColoursAndCharsets) {
  auto h = Make<TFontHolder>();
  h->Name = "Holder";
  h->Font->SetSize(5);
  h->Font->Color = clWhite;
  h->Font->Style = {fsBold};
  const std::string text = ObjectBinaryToText(WriteComponentStream(*h));
  for (const char* line : {"Font.Charset = DEFAULT_CHARSET", "Font.Color = clWhite", "Font.Height = -7",
                           "Font.Name = 'Arial'", "Font.Style = [fsBold]", "Back = clBlack"})
    EXPECT_NE(text.find(line), std::string::npos) << line << "\n" << text;
  EXPECT_EQ(text.find("Pitch"), std::string::npos);  // the default pitch is not written
  // Size is derived from Height, which is the one that gets stored.
  EXPECT_EQ(text.find("Size"), std::string::npos);

  h->Back = 0x123456;  // a colour without a name is a number
  h->Font->Color = clHighlight;
  auto back = Make<TFontHolder>();
  // Covers both ways of storing a colour in one pass, a number for Back and a name for the font.
  ReadComponentStream(WriteComponentStream(*h), *back);
  EXPECT_EQ(back->Back, 0x123456);
  EXPECT_EQ(back->Font->Color, clHighlight);
  EXPECT_EQ(back->Font->GetSize(), 5);
  EXPECT_TRUE(back->Font->Style.Has(fsBold));
}

}  // namespace
}  // namespace trovisk
