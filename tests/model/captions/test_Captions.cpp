// Captions drawn for real with the pinned font: the box at every anchor from
// the font's own metrics, wrapping, the smallest size, the margins, the
// colour taken from the picture, the corners of a turn, watermarks, the
// bitmap limit, a line's ink against ImageMagick's drawing of the same font
// file, and the caption document's text form read by Free Pascal.
#include <gtest/gtest.h>

#include <QFontMetrics>
#include <QImage>

#include <map>

#include "CaptionTestSupport.h"
#include "foundation/omPublicDates.h"
#include "imaging/Graphic.h"
#include "model/uCaptions.h"
#include "objectmodel/ModelFile.h"
#include "model/uEffectProcessor.h"

namespace trovisk {
namespace {

using test::Caption;
using test::Differences;

class Captions : public ::testing::Test {
protected:
  test::CaptionUnits units;

  static QImage Rendered(TImageCaption& C, const QImage& Source) {
    auto g = test::FromImage(Source);
    C.Render(g.get());
    return test::ToQImage(*g);
  }
  // The pinned font at Points as the canvas draws it.
  static QFont Font(int Points, bool Bold) {
    TFont f;
    f.Name = "Arial";
    f.SetSize(Points);
    if (Bold) f.Style = {fsBold};
    return CanvasFont(f);
  }
};

TEST_F(Captions, ArialIsTheLiberationSansFile) {
  const QFont arial = Font(14, true);
  EXPECT_EQ(QFontInfo(arial).family().toStdString(), "Liberation Sans");
  EXPECT_EQ(arial.pixelSize(), 19);
  // Glyph for glyph the file's font.
  const QRawFont file(QString::fromStdString(test::LiberationSans(true)), 19);
  const QRawFont used = QRawFont::fromFont(arial);
  ASSERT_TRUE(file.isValid());
  const QList<quint32> glyphs = file.glyphIndexesForString("Trovisk 2024");
  EXPECT_EQ(used.glyphIndexesForString("Trovisk 2024"), glyphs);
  EXPECT_EQ(used.advancesForGlyphIndexes(glyphs), file.advancesForGlyphIndexes(glyphs));
}

TEST_F(Captions, BoxAtEveryAnchorFromTheFontsMetrics) {
  const QFontMetrics metrics(Font(14, true));
  const TStringList lines{"\xC2\xA9 2024, Trovisk", "photographs"};
  const int w = std::max(metrics.horizontalAdvance(QString::fromUtf8(lines[0].c_str())),
                         metrics.horizontalAdvance(QString::fromUtf8(lines[1].c_str())));
  const int h = 2 * metrics.height();
  // Border 1 and spacing 10 at factor 1.0: 2 + 10; offsets 10 stay 10.
  const int m = 12, W = 320, H = 240;
  const std::map<TOffSetLocation, TRect> expected = {
      {olUpperLeft, {10, 10, 10 + w + m, 10 + h + m}},
      {olLowerLeft, {10, H - 10 - h - m, 10 + w + m, H - 10}},
      {olUpperRight, {W - 10 - w - m, 10, W - 10, 10 + h + m}},
      {olLowerRight, {W - 10 - w - m, H - 10 - h - m, W - 10, H - 10}},
      {olCentered, {(W - w) / 2 + 10 - m, (H - h) / 2 + 10 - m, (W - w) / 2 + 10 + w, (H - h) / 2 + 10 + h}},
      {olUpperCentered, {(W - w) / 2 + 10 - m, 10, (W - w) / 2 + 10 + w, 10 + h + m}},
      {olLowerCentered, {(W - w) / 2 + 10 - m, H - 10 - h - m, (W - w) / 2 + 10 + w, H - 10}},
  };
  const QImage grey = test::Uniform(W, H, qRgb(90, 90, 90));
  for (const auto& [position, box] : expected) {
    TOwned<TImageCaption> c = Caption("", position);
    c->CaptionText->Lines = lines;
    QImage image = grey;
    TCanvas canvas(&image);
    c->SetFontScale(*c->CaptionsFont, 14);
    canvas.Font = CanvasFont(*c->CaptionsFont);
    const TRect r = c->CalcCaptionRect(canvas, lines);
    EXPECT_EQ(std::tie(r.Left, r.Top, r.Right, r.Bottom), std::tie(box.Left, box.Top, box.Right, box.Bottom))
        << static_cast<int>(position);
    // Render draws inside that box and nowhere else.
    c->CaptionsBorder = bsRectangle;
    const QRect changed = Differences(Rendered(*c, grey), grey);
    EXPECT_FALSE(changed.isEmpty());
    EXPECT_TRUE(QRect(box.Left, box.Top, box.Width(), box.Height()).contains(changed)) << static_cast<int>(position);
  }
}

TEST_F(Captions, BlankDisabledAndMissingDrawNothing) {
  const QImage photo = test::PhotoCrop();
  TOwned<TImageCaption> c = Caption("  \n\t\n ");
  c->CaptionsBorder = bsRectangle;
  c->CaptionsColor = clRed;
  EXPECT_EQ(Rendered(*c, photo), photo);
  c->CaptionText->SetText("Trovisk");
  c->Enabled = false;
  EXPECT_EQ(Rendered(*c, photo), photo);
  c->Enabled = true;
  c->Render(nullptr);
  // bsNone with a fill colour fills nothing: only the letters change pixels.
  c->CaptionsBorder = bsNone;
  c->CaptionsFont->Color = clWhite;
  const QImage black = test::Uniform(320, 240, qRgb(0, 0, 0));
  const QImage drawn = Rendered(*c, black);
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QRgb p = drawn.pixel(x, y);
      ASSERT_TRUE(qRed(p) == qGreen(p) && qGreen(p) == qBlue(p)) << x << "," << y;  // no red anywhere
    }
}

TEST_F(Captions, SmallestSizeIsThreePoints) {
  const QImage photo = test::PhotoCrop();
  auto at = [&](int Points) {
    TOwned<TImageCaption> c = Caption("Trovisk 2024");
    c->CaptionsFont->SetSize(Points);
    return Rendered(*c, photo);
  };
  // Sizes 1 and 2 draw exactly as 3 (the work bitmap's 8); 4 draws larger.
  const QImage three = at(3);
  EXPECT_NE(three, photo);
  EXPECT_EQ(at(2), three);
  EXPECT_EQ(at(1), three);
  EXPECT_NE(at(4), three);
  EXPECT_GT(Differences(at(7), photo).width(), Differences(three, photo).width());
}

TEST_F(Captions, NoSpacingWidensTheBoxByTwoPercent) {
  QImage image(640, 480, QImage::Format_RGB32);
  TCanvas canvas(&image);
  canvas.Font = Font(14, true);
  const std::string line = "Trovisk photographs of the year";
  const int widest = QFontMetrics(canvas.Font).horizontalAdvance(QString::fromStdString(line));
  TOwned<TImageCaption> c = Caption(line);
  c->CaptionSpacing = 0;
  const TRect r = c->CalcCaptionRect(canvas, {line});
  // The widest line, 2 % of it rounded, and the border's 2.
  EXPECT_EQ(r.Width(), widest + static_cast<int>(std::nearbyint(widest * 0.02)) + 2);
  EXPECT_GT(widest * 0.02, 4);
}

TEST_F(Captions, WrappingBreaksAtSpacesAndKeepsEveryCharacter) {
  const std::string text = "\xC2\xA9 2024, Trovisk \"all rights, reserved\" by the photographer";
  TOwned<TImageCaption> c = Caption(text);
  QImage image(160, 240, QImage::Format_RGB32);
  TCanvas canvas(&image);
  canvas.Font = Font(14, true);
  // A head is measured with its next word directly after it, without the
  // space it then gets: a line may pass the width by that space.
  const int available = 160 - 2 * 11 + canvas.TextWidth(" ");
  TStringList lines{text};
  c->WrapLines(canvas, lines);
  ASSERT_GT(lines.size(), 2u);
  std::string joined;
  for (const std::string& line : lines) {
    joined += (joined.empty() ? "" : " ") + line;
    EXPECT_LE(canvas.TextWidth(line), available) << line;
  }
  EXPECT_EQ(joined, text);  // commas and quotes are still there

  // A word wider than the picture stays whole on its line; the rest wraps on.
  lines = {"Supercalifragilistic is a rather long word indeed"};
  c->WrapLines(canvas, lines);
  ASSERT_GT(lines.size(), 2u);
  EXPECT_EQ(lines[0], "Supercalifragilistic");
  for (size_t i = 1; i < lines.size(); ++i) EXPECT_LE(canvas.TextWidth(lines[i]), available) << lines[i];
  lines = {"Supercalifragilisticexpialidocious"};
  c->WrapLines(canvas, lines);
  EXPECT_EQ(lines, TStringList{"Supercalifragilisticexpialidocious"});
}

TEST_F(Captions, WrapWidthAndItsLimits) {
  const std::string text = "Trovisk photographs of the year";
  TOwned<TImageCaption> c = Caption(text);
  auto wrapped = [&](int W, int H, double Rotation) {
    QImage image(W, H, QImage::Format_RGB32);
    TCanvas canvas(&image);
    canvas.Font = Font(14, true);
    c->Rotation = Rotation;
    TStringList lines{text};
    c->WrapLines(canvas, lines);
    return lines.size();
  };
  // A tall narrow picture: the width wraps, a quarter turn takes the height.
  EXPECT_GT(wrapped(150, 600, 0), 1u);
  EXPECT_EQ(wrapped(150, 600, 90), 1u);
  EXPECT_EQ(wrapped(150, 600, 270), 1u);
  EXPECT_GT(wrapped(150, 600, 30), 1u);
  EXPECT_GT(wrapped(600, 150, 90), 1u);
  // Narrower than one "X" plus the gaps: nothing wraps at all.
  EXPECT_EQ(wrapped(30, 600, 0), 1u);
}

TEST_F(Captions, ColourFromThePicture) {
  const QImage grey = test::Uniform(320, 240, qRgb(128, 128, 128));
  TOwned<TImageCaption> c = Caption("Trovisk");
  c->CaptionsFont->SetSize(28);
  c->CaptionsFont->Color = 0xFEFDFA;
  const QImage drawn = Rendered(*c, grey);
  // The picture's median colour by the histogram's rule (one above the bin
  // that holds all pixels): 0x818181.
  TContrastColors colours{};
  GetContrastColors(0x818181, colours);
  const QColor want = ColorToQColor(colours[3]);
  // The letters' solid pixels have that colour.
  int solid = 0;
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) solid += (drawn.pixel(x, y) & 0xFFFFFF) == (want.rgb() & 0xFFFFFF);
  EXPECT_GT(solid, 50);
}

TEST_F(Captions, RelativeSizesWithoutAReferenceDrawAsGiven) {
  const QImage photo = test::PhotoCrop();
  TOwned<TImageCaption> fixed = Caption("Trovisk", olLowerRight);
  TOwned<TImageCaption> relative = Caption("Trovisk", olLowerRight);
  relative->RelativeSizes = true;
  relative->RelativityHeight = 0;
  relative->RelativityWidth = 0;
  EXPECT_EQ(Rendered(*relative, photo), Rendered(*fixed, photo));
  // With a reference the same caption is converted: half the size here.
  relative->RelativityHeight = 480;
  EXPECT_NE(Rendered(*relative, photo), Rendered(*fixed, photo));
}

TEST_F(Captions, TurnedCornersShowThePictureBeneath) {
  // White letters in a white frame on green: every mixture of the two keeps
  // green at least 200; any share of the turn's magenta would lower it.
  const QImage green = test::Uniform(320, 240, qRgb(0, 200, 0));
  for (double rotation : {30.0, 90.0, 200.0}) {
    for (TBorderStyle border : {bsNone, bsRectangle}) {
      TOwned<TImageCaption> c = Caption("Trovisk 2024", olCentered);
      c->Rotation = rotation;
      c->CaptionsBorder = border;
      const QImage drawn = Rendered(*c, green);
      ASSERT_NE(drawn, green) << rotation;
      for (int y = 0; y < drawn.height(); ++y)
        for (int x = 0; x < drawn.width(); ++x) {
          const QRgb p = drawn.pixel(x, y);
          ASSERT_GE(qGreen(p), 199) << rotation << " at " << x << "," << y;
          ASSERT_EQ(qRed(p), qBlue(p)) << rotation << " at " << x << "," << y;
        }
    }
  }
}

TEST_F(Captions, WatermarksOnlyBrighten) {
  const QImage photo = test::PhotoCrop();
  TOwned<TImageCaption> c = Caption("Trovisk", olCentered);
  c->CaptionsFont->SetSize(36);
  c->Watermarked = true;
  c->CaptionsFont->Color = clGray;
  const QImage drawn = Rendered(*c, photo);
  ASSERT_NE(drawn, photo);
  for (int y = 0; y < drawn.height(); ++y)
    for (int x = 0; x < drawn.width(); ++x) {
      const QRgb a = drawn.pixel(x, y), b = photo.pixel(x, y);
      ASSERT_TRUE(qRed(a) >= qRed(b) && qGreen(a) >= qGreen(b) && qBlue(a) >= qBlue(b)) << x << "," << y;
    }
}

TEST_F(Captions, TooLargeForABitmapIsRefusedAndThePictureStays) {
  const QImage photo = test::PhotoCrop();
  for (double rotation : {0.0, 45.0}) {
    TOwned<TImageCaption> c = Caption("WWWWWWWWWWWWWWWWWWWW");
    c->CaptionsFont->SetSize(4000);
    c->WordWrap = false;
    c->Rotation = rotation;
    auto g = test::FromImage(photo);
    EXPECT_THROW(c->Render(g.get()), EOutOfResources);
    EXPECT_EQ(test::ToQImage(*g), photo);
  }
}

TEST_F(Captions, AnyGraphicIsDrawnOnAsATrueColourCopy) {
  const QImage photo = test::PhotoCrop();
  TOwned<TImageCaption> c = Caption("Trovisk", olLowerLeft);
  c->CaptionsBorder = bsRounded;
  c->CaptionsColor = clNavy;
  TBitmap bitmap;
  bitmap.Image = photo;
  c->Render(&bitmap);
  EXPECT_EQ(bitmap.Image.convertToFormat(QImage::Format_RGB32), Rendered(*c, photo));
}

TEST_F(Captions, ListsDrawInOrderWithProgress) {
  const QImage photo = test::PhotoCrop();
  TOwned<TImageCaptions> list = Make<TImageCaptions>();
  TImageCaption* first = list->Add();
  first->CaptionText->SetText("First");
  first->CaptionsBorder = bsRectangle;
  first->CaptionsColor = clRed;
  TImageCaption* hidden = list->Add();
  hidden->CaptionText->SetText("Hidden");
  hidden->CaptionsPosition = olLowerLeft;
  hidden->Enabled = false;
  TImageCaption* second = list->Add();
  second->CaptionText->SetText("Second");
  second->CaptionsBorder = bsRectangle;
  second->CaptionsColor = clBlue;
  second->CaptionOffsetX = 30;
  std::vector<int> reported;
  auto g = test::FromImage(photo);
  RenderCaptions(list.get(), g.get(), [&](TObject* Sender, int Percent) {
    EXPECT_EQ(Sender, list.get());
    reported.push_back(Percent);
  });
  EXPECT_EQ(reported, (std::vector<int>{0, 33, 66, 100}));
  // The second lies over the first; the disabled one left nothing.
  QImage expected = Rendered(*first, photo);
  expected = Rendered(*second, expected);
  EXPECT_EQ(test::ToQImage(*g), expected);
}

TEST_F(Captions, AnItemOfAnotherClassIsNoCaption) {
  auto plain = Make<TDBXOMClass>(TDBXOMObject::ClassInfo(), "plain");
  TOwned<TImageCaptions> list = Make<TImageCaptions>();
  list->Add()->CaptionText->SetText("first");
  plain->Add()->MoveToClass(list.get(), true);
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->GetItem(0)->CaptionText->Lines, TStringList{"first"});
  EXPECT_THROW(list->GetItem(1), EInvalidCast);
}

// ---- the ink of one line, against ImageMagick ----

QRect InkBox(const QImage& Image) {
  QRect box;
  for (int y = 0; y < Image.height(); ++y)
    for (int x = 0; x < Image.width(); ++x)
      if ((Image.pixel(x, y) & 0xFFFFFF) != 0xFFFFFF) box |= QRect(x, y, 1, 1);
  return box;
}

TEST_F(Captions, AWrittenLineHasImageMagicksInkBox) {
  ASSERT_TRUE(test::HaveTool("convert")) << "ImageMagick is missing";
  const std::string text = "Trovisk \xC2\xA9 2024, Jy";
  for (auto [pixels, bold] : std::vector<std::pair<int, bool>>{{19, true}, {31, false}, {64, true}}) {
    QImage ours(900, 200, QImage::Format_RGB32);
    ours.fill(Qt::white);
    int baseline = 0;
    {
      TCanvas canvas(&ours);
      canvas.TextAntialiasing = false;
      canvas.Font = FontFromHeight("Arial", -pixels, bold, false, false, false);
      canvas.PenColor = Qt::black;
      canvas.TextOut(20, 40, text);
      baseline = 40 + QFontMetrics(canvas.Font).ascent();
    }
    const test::CommandResult r = test::RunCommand(
        {"convert", "-size", "900x200", "xc:white", "-font", test::LiberationSans(bold), "-pointsize",
         std::to_string(pixels), "-density", "72", "-fill", "black", "-annotate",
         "+20+" + std::to_string(baseline), text, "png:-"});
    ASSERT_EQ(r.exitCode, 0);
    QImage theirs;
    ASSERT_TRUE(theirs.loadFromData(reinterpret_cast<const uchar*>(r.output.data()), static_cast<int>(r.output.size()),
                                    "PNG"));
    const QRect a = InkBox(ours.convertToFormat(QImage::Format_RGB32));
    const QRect b = InkBox(theirs.convertToFormat(QImage::Format_RGB32));
    ASSERT_FALSE(a.isEmpty());
    EXPECT_NEAR(a.left(), b.left(), 2) << pixels;
    EXPECT_NEAR(a.top(), b.top(), 2) << pixels;
    EXPECT_NEAR(a.right(), b.right(), 2) << pixels;
    EXPECT_NEAR(a.bottom(), b.bottom(), 2) << pixels;
  }
}

// ---- the caption document ----

TEST_F(Captions, TheDocumentsTextFormRoundTripsAndFreePascalReadsIt) {
  TOwned<TImageCaptionModel> model = Make<TImageCaptionModel>();
  TImageCaption* a = model->Captions->Add();
  a->CaptionText->Lines = {"\xC2\xA9 %yyyy Trovisk", "second, line"};
  a->CaptionsFont->Color = 0xFEFDFA;
  a->CaptionsBorder = bsEllipse;
  a->Rotation = 12.5;
  a->TextAlignment = taRightJustify;
  TImageCaption* b = model->Captions->Add();
  b->CaptionsPosition = olLowerCentered;
  b->CaptionsColor = clNavy;
  b->Watermarked = true;
  const std::string text = model->SaveToText();
  for (const char* line : {"CaptionsPosition = olLowerCentered", "CaptionsColor = clNavy", "Watermarked = True",
                           "CaptionsBorder = bsEllipse", "TextAlignment = taRightJustify", "Rotation = 12.5",
                           "CaptionsFont.Name = 'Arial'", "Font1.Height = -37", "Enabled = True"})
    EXPECT_NE(text.find(line), std::string::npos) << line << " in\n" << text;
  // Free Pascal reads the text; its binary stream reads back as the same document.
  const std::string pascal = test::PascalObjectTextToBinary(text);
  EXPECT_EQ(ObjectBinaryToText(pascal), text);
  TOwned<TImageCaptionModel> back = Make<TImageCaptionModel>();
  back->LoadFromText(text);
  ASSERT_EQ(back->Captions->Count(), 2);
  EXPECT_EQ(back->Captions->GetItem(0)->CaptionText->Lines, a->CaptionText->Lines);
  EXPECT_EQ(back->Captions->GetItem(0)->CaptionsFont->Color, 0xFEFDFA);
  EXPECT_EQ(back->Captions->GetItem(0)->Rotation, 12.5);
  EXPECT_EQ(back->Captions->GetItem(1)->CaptionsPosition, olLowerCentered);
  EXPECT_TRUE(back->Captions->GetItem(1)->Watermarked);
  EXPECT_EQ(back->SaveToText(), text);
}

}  // namespace
}  // namespace trovisk
