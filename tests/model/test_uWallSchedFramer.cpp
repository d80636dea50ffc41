// Frame layers: sizes, colours and limits; every shape and fill on a
// photograph crop (the opening against the resize transform, the border
// against the fill); the circle against ImageMagick's; masks made by
// ImageMagick; the shadow, the accent layer, the description; the streams in
// model files and copies; hostile sizes and undecodable pictures.
#include <gtest/gtest.h>

#include <QImage>
#include <QRegion>

#include <cmath>
#include <functional>
#include <limits>
#include <sstream>
#include <string>
#include <vector>

#include "FramePictureSupport.h"
#include "common/TestSupport.h"
#include "foundation/LocaleScope.h"
#include "foundation/omPublicDates.h"
#include "imaging/EnTransf.h"
#include "imaging/GifPicture.h"
#include "imaging/ImageLibraryGraphics.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedFramer.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {

// A layer that carries an accent layer, as the layers of frame designs do.
class TAccentedLayer : public TBaseFramer {
  // The accent is a plain TBaseFramer and not another TAccentedLayer, so construction does not
  // recurse. Drawing does not use this member by itself: the accent is handed to FrameImage as an
  // argument.
  TROVISK_CLASS(TAccentedLayer, TBaseFramer)
public:
  void AfterConstruction() override {
    TBaseFramer::AfterConstruction();
    Accent = Make<TBaseFramer>();
  }
  void BeforeDestruction() override {
    // The base class winds down first, while the accent still exists, and the accent is released
    // afterwards.
    TBaseFramer::BeforeDestruction();
    Accent.reset();
  }
  TOwned<TBaseFramer> Accent;
};
// Publishing Accent makes its properties part of the layer's stream under names such as
// Accent.CustomMaskStream, which the file test below searches for.
TROVISK_PUBLISHED(TAccentedLayer, Published("Accent", &TAccentedLayer::Accent))

class TAccentedLayers : public TXOMClassOf<TAccentedLayer, TZTIClass> {
  // A typed list of accented layers. It publishes nothing of its own; its items are what a model
  // file stores.
  TROVISK_CLASS(TAccentedLayers, TXOMClassOf<TAccentedLayer, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;
};
TROVISK_PUBLISHED(TAccentedLayers)

class TLayerTestModel : public TXOMModel {
  // The smallest model that can hold layers in a file. It stands in for a frame design model, so
  // the streaming of layers is tested without the design's categories and captions.
  TROVISK_CLASS(TLayerTestModel, TXOMModel)
public:
  TOwned<TAccentedLayers> Layers;
  void AfterConstruction() override {
    TXOMModel::AfterConstruction();
    if (!Layers) Layers = Make<TAccentedLayers>("layers", 0, this);
  }
  // The list was created with a pointer to this model, so it is released while the model's own
  // part still stands.
  ~TLayerTestModel() override { Layers.reset(); }
};
TROVISK_PUBLISHED(TLayerTestModel, Published("Layers", &TLayerTestModel::Layers))

namespace {

using test::Decoded;
using test::DibFrom;
using test::ToolFile;
using test::Pattern;
using test::Photo;
using test::TempDir;
using test::TestData;


// ---- pictures ----

uint32_t RgbOfColour(TColor c) { return static_cast<uint32_t>(qRgb(GetRValue(c), GetGValue(c), GetBValue(c))) & 0xFFFFFF; }
// Drops the alpha byte, so pixels compare as plain 0xRRGGBB values whatever alpha the image format
// fills in.
uint32_t At(const QImage& image, int x, int y) { return image.pixel(x, y) & 0xFFFFFF; }

QImage Uniform(int w, int h, QRgb c) {
  QImage image(w, h, QImage::Format_RGB32);
  image.fill(c);
  return image;
}

// The layer drawn around Picture, Result coming in holding the picture.
QImage Frame(TBaseFramer& layer, const QImage& picture, TFramingMethod method = fmNormal, TColor imageColor = 0,
             TBaseFramer* accent = nullptr) {
  // The picture goes in twice, once as the source and once as the current content of the result.
  // The result is given as 24-bit BGR and read back as RGB32, so tests compare images in one
  // format. The source and result are made here, so the caller's picture stays unchanged.
  std::unique_ptr<TDibGraphic> source = DibFrom(picture);
  TBitmap result;
  result.Image = picture.convertToFormat(QImage::Format_BGR888);
  layer.FrameImage(source.get(), result, method, imageColor, accent);
  return result.Handle().convertToFormat(QImage::Format_RGB32);
}

// The picture resized by the resize transform with its defaults.
QImage Resized(const QImage& picture, int w, int h) {
  // Tests use this as the reference wherever the opening's size differs from the picture's, since
  // the layer brings the picture to the opening with the same transform.
  std::unique_ptr<TDibGraphic> dib = DibFrom(picture);
  TResizeTransform resize;
  resize.Width = w;
  resize.Height = h;
  resize.Apply(dib.get());
  return dib->ToImage().convertToFormat(QImage::Format_RGB32);
}

// The picture after the layer's effect on an item of its own.
QImage Treated(TBaseFramer& layer, const QImage& picture) {
  // Works on an item of its own, so neither the layer nor the picture passed in is changed. The
  // result is the reference for effect fills.
  TOwned<TImageItem> item = Make<TImageItem>();
  item->SetPicture(DibFrom(picture));
  layer.Effect->Apply(item.get());
  return item->GetPicture()->ToImage().convertToFormat(QImage::Format_RGB32);
}

std::string Bytes(const std::string& file) { return test::ReadFileBytes(file); }

// The image core's screen blend of each channel with Top.
uint32_t Screened(uint32_t base, uint32_t top) {
  // The division is by 256 and not 255, so screening with black does not leave a channel as it
  // was: 100 becomes 255 - 155 * 255 / 256 = 255 - 154 = 101. Each value below 255 rises by one,
  // and 255 stays. Tests therefore compare with the screened photograph and not with the
  // photograph itself.
  uint32_t out = 0;
  for (int s = 0; s < 24; s += 8) {
    const int a = static_cast<int>(base >> s & 0xFF), b = static_cast<int>(top >> s & 0xFF);
    out |= static_cast<uint32_t>(255 - (255 - a) * (255 - b) / 256) << s;
  }
  return out;
}

QImage Screened(const QImage& picture, uint32_t top) {
  QImage out = picture.convertToFormat(QImage::Format_RGB32);
  for (int y = 0; y < out.height(); ++y)
    for (int x = 0; x < out.width(); ++x) out.setPixel(x, y, 0xFF000000u | Screened(At(out, x, y), top));
  return out;
}

// With the default size of 0 the layer has no border, which leaves a mask or shadow as the one
// thing it draws.
TOwned<TBaseFramer> Layer(double size = 0, TFrameUnit unit = fuPixels, TColor colour = 0x3366CC) {
  TOwned<TBaseFramer> layer = Make<TBaseFramer>();
  layer->FrameSize = size;
  layer->FrameUnit = unit;
  layer->FrameColor = colour;
  return layer;
}

// ---- sizes, colours, limits ----

// What one case checks beyond the size: the layer's result and the layer.
using TEdgeCheck = std::function<void(const QImage& Framed, const TBaseFramer& Layer)>;

// One row of the table below. Setup changes a default layer whose colour is already 0x3366CC, and
// Method is passed on to FrameImage.
struct EdgeCase {
  const char* Name;
  int W, H;
  std::function<void(TBaseFramer&)> Setup;
  TFramingMethod Method;
  int ExpectedW, ExpectedH;
  // Where the picture starts on the result (-1: not looked at).
  int PictureX, PictureY;
  // An empty function means that the row needs no check beyond size, picture and border.
  TEdgeCheck Check = {};
  bool White = false;  // a white picture instead of the pattern
};

// The description under a locale.
TEdgeCheck Described(const char* Locale, const char* Text) {
  return [=](const QImage&, const TBaseFramer& l) {
    // The scope is opened inside the check, so the other locale is in force for this one
    // description and not for the drawing before it.
    test::LocaleScope locale(Locale);
    EXPECT_EQ(l.GetDescription(), Text);
  };
}

TEST(FrameLayer, EdgeCases) {
  // Percentages refer to the shorter side: 5 % of 600 is 30, and a left side of 10 % is 60, giving
  // a width of 800 + 60 + 30 = 890. Each side is cut to a quarter of its axis, so 500 pixels
  // become 200 across and 150 down and the canvas at most 1200 x 900. In the ratio method the
  // longer axis keeps its 20 pixels and the other gets 20 * 400 / 800 = 10.
  const EdgeCase cases[] = {
      {"defaults keep 800 x 600", 800, 600, [](TBaseFramer&) {}, fmNormal, 800, 600, 0, 0,
       Described("C", "rect L:0.00 T:0.00 R:0.00 B:0.00 perc")},
      {"the description takes the locale's separator", 8, 6, [](TBaseFramer&) {}, fmNormal, 8, 6, 0, 0,
       Described("de_DE.UTF-8", "rect L:0,00 T:0,00 R:0,00 B:0,00 perc")},
      {"5 % gives 30-pixel sides", 800, 600, [](TBaseFramer& l) { l.FrameSize = 5; }, fmNormal, 860, 660, 30, 30},
      {"FrameSizeLeft 10 gives 60", 800, 600, [](TBaseFramer& l) { l.FrameSize = 5, l.FrameSizeLeft = 10; },
       fmNormal, 890, 660, 60, 30, Described("C", "rect L:10.00 T:5.00 R:5.00 B:5.00 perc")},
      {"500 pixels are cut to 200 and 150", 800, 600, [](TBaseFramer& l) { l.FrameSize = 500, l.FrameUnit = fuPixels; },
       fmNormal, 1200, 900, 200, 150},
      {"fmRatio on 800 x 400 gives 840 x 420", 800, 400,
       [](TBaseFramer& l) { l.FrameSize = 20, l.FrameUnit = fuPixels; }, fmRatio, 840, 420, 20, 10},
      {"fmRatio on a tall picture scales the left and right", 400, 800,
       [](TBaseFramer& l) { l.FrameSize = 20, l.FrameUnit = fuPixels; }, fmRatio, 420, 840, 10, 20},
      {"the marker with ClipFrameColor on white frames in the inverse of the median", 80, 60,
       [](TBaseFramer& l) { l.FrameSize = 5, l.FrameColor = ImageColorMarker, l.ClipFrameColor = true; }, fmNormal, 86,
       66, 3, 3, [](const QImage& f, const TBaseFramer&) { EXPECT_EQ(At(f, 1, 1), 0x000000u); }, true},
      {"a mask style with an empty stream fills the mask black", 80, 60,
       [](TBaseFramer& l) { l.FrameStyle = fsRedMask; }, fmNormal, 80, 60, -1, -1,
       [](const QImage& f, const TBaseFramer&) { EXPECT_EQ(f, Uniform(80, 60, qRgb(0, 0, 0))); }},
      {"a shadow in the description", 80, 60,
       [](TBaseFramer& l) { l.FrameSize = 1.5, l.FrameSizeBottom = 10, l.FrameUnit = fuPixels, l.DropShadow = true; },
       fmNormal, 83 + 2, 72 + 2, -1, -1, Described("C", "rect L:1.50 T:1.50 R:1.50 B:10.00 pix shadow 3 perc")},
      {"a shadow under the locale's separator", 80, 60,
       [](TBaseFramer& l) {
         // A quarter of a percent of 60 is 0.15, which rounds to no pixels at all. The canvas
         // therefore grows by the 12-pixel shadow alone, while the description still prints the
         // setting as 0,25.
         l.FrameStyle = fsRoundedSquare, l.FrameSizeLeft = 0.25, l.DropShadow = true, l.ShadowSize = 12,
         l.ShadowUnit = fuPixels;
       },
       fmNormal, 80 + 12, 60 + 12, -1, -1, Described("de_DE.UTF-8", "rnd sqr L:0,25 T:0,00 R:0,00 B:0,00 perc shadow 12 pix")},
      {"a negative side counts as 0", 800, 600,
       [](TBaseFramer& l) { l.FrameSize = 20, l.FrameUnit = fuPixels, l.FrameSizeLeft = -5, l.FrameSizeTop = -1e9; },
       fmNormal, 820, 620, 0, 0},
      {"a negative size counts as 0", 800, 600, [](TBaseFramer& l) { l.FrameSize = -3; }, fmNormal, 800, 600, 0, 0},
      {"a size that is no number counts as 0", 800, 600,
       [](TBaseFramer& l) { l.FrameSize = std::numeric_limits<double>::quiet_NaN(); }, fmNormal, 800, 600, 0, 0},
      {"an endless size is cut", 800, 600,
       [](TBaseFramer& l) { l.FrameSize = std::numeric_limits<double>::infinity(); }, fmNormal, 1200, 900, 200, 150},
      {"a negative shadow size counts as 0", 800, 600,
       [](TBaseFramer& l) { l.DropShadow = true, l.ShadowSize = -4, l.ShadowUnit = fuPixels; }, fmNormal, 800, 600, 0,
       0},
      {"mask styles have no sides", 800, 600,
       [&](TBaseFramer& l) {
         // The mask is red all over, and red lets the picture through, so the picture can be
         // compared from (0, 0). Its 8 x 6 pixels are stretched to 800 x 600, and the frame size
         // of 10 must have no influence.
         l.FrameSize = 10, l.FrameStyle = fsRedMask, l.CustomMaskExt = ".gif";
         l.CustomMaskStream = Bytes(ToolFile("red.gif", {"convert", "-size", "8x6", "xc:red", "{out}"}));
       },
       fmNormal, 800, 600, 0, 0},
      {"TransparantFrame keeps W x H", 800, 600, [](TBaseFramer& l) { l.FrameSize = 10, l.TransparantFrame = true; },
       fmNormal, 800, 600, 0, 0},
  };
  TEffectProcessor processor;
  for (const EdgeCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TBaseFramer> layer = Make<TBaseFramer>();
    layer->FrameColor = 0x3366CC;
    // Setup runs after the common colour is set, so a row can replace that colour, as the marker
    // row does.
    c.Setup(*layer);
    const QImage picture = c.White ? Uniform(c.W, c.H, qRgb(255, 255, 255)) : Pattern(c.W, c.H);
    // The median colour, as frame designs give it to layers that use it.
    std::unique_ptr<TDibGraphic> dib = DibFrom(picture);
    // The median is computed for layers that ask for an image colour; the others get 0, which they
    // must not use.
    const TColor median = layer->UsesImageColor() ? processor.GetMedianColor(dib.get()) : 0;
    const QImage framed = Frame(*layer, picture, c.Method, median);
    ASSERT_EQ(framed.width(), c.ExpectedW);
    ASSERT_EQ(framed.height(), c.ExpectedH);
    if (c.Check) c.Check(framed, *layer);
    // Rows with -1 have a shadow or mask whose pixels cannot be compared with the picture
    // directly. For the rest, two opposite corners and a point between them show that the picture
    // was neither moved nor resized.
    if (c.PictureX < 0) continue;
    // The picture, unresized, from its corner on; the frame colour before it.
    for (auto [x, y] : {std::pair{0, 0}, {c.W - 1, c.H - 1}, {c.W / 2, c.H / 3}})
      EXPECT_EQ(At(framed, c.PictureX + x, c.PictureY + y), At(picture, x, y)) << x << "," << y;
    // The pixel just left of the picture has to be border already, so a picture drawn one column
    // too wide is caught. The white row is left out because its border takes its colour from the
    // picture.
    if (c.PictureX > 0 && !c.White) {
      EXPECT_EQ(At(framed, c.PictureX - 1, c.PictureY + 5), RgbOfColour(0x3366CC));
    }
    if (c.PictureY > 0 && !c.White) {
      EXPECT_EQ(At(framed, c.PictureX + 5, c.PictureY - 1), RgbOfColour(0x3366CC));
    }
  }
}

// The image colour is passed to the layer as a number, so the tests can give one that does not
// belong to the picture and see which of the two a setting follows.
TEST(FrameLayer, ColoursFromThePicture) {
  // The marker with ClipFrameColor on a white picture: the inverse of its median.
  const QImage white = Uniform(80, 60, qRgb(255, 255, 255));
  TEffectProcessor processor;
  std::unique_ptr<TDibGraphic> dib = DibFrom(white);
  const TColor median = processor.GetMedianColor(dib.get());
  EXPECT_EQ(median, 0xFFFFFF);
  // The marker stands for the image colour and ClipFrameColor inverts a colour that would be lost
  // on a bright picture. Together they turn the white median into black.
  TOwned<TBaseFramer> layer = Layer(5, fuPixels, ImageColorMarker);
  layer->ClipFrameColor = true;
  EXPECT_TRUE(layer->UsesImageColor());
  EXPECT_EQ(At(Frame(*layer, white, fmNormal, median), 2, 2), RgbOfColour(InvertColor(median)));
  // On a dark picture the median itself.
  const TColor dark = 0x204060;
  // 0x204060 is the TColor form of red 0x60, green 0x40 and blue 0x20, the very colour the picture
  // is filled with. It is dark enough that ClipFrameColor leaves it alone.
  EXPECT_EQ(At(Frame(*layer, Uniform(80, 60, qRgb(0x60, 0x40, 0x20)), fmNormal, dark), 2, 2), RgbOfColour(dark));
  // A plain colour stays, whatever the picture; inverted over a bright one.
  layer->FrameColor = 0x102030;
  EXPECT_EQ(At(Frame(*layer, white, fmNormal, median), 2, 2), RgbOfColour(InvertColor(0x102030)));
  layer->ClipFrameColor = false;
  // With ClipFrameColor off the same plain colour is drawn as it stands, so the inversion just
  // checked came from that flag and not from the bright picture alone.
  EXPECT_EQ(At(Frame(*layer, white, fmNormal, median), 2, 2), RgbOfColour(0x102030));
  // The shadow's background from the shadow colour; the gradient's far end from the frame colour.
  TOwned<TBaseFramer> shadow = Layer(0);
  shadow->DropShadow = true;
  shadow->ShadowSize = 6;
  shadow->ShadowUnit = fuPixels;
  shadow->ShadowColor = ImageColorMarker;
  shadow->ShadowBackColor = ImageColorMarker;
  TContrastColors contrast;
  GetContrastColors(dark, contrast);
  // The picture is white but the colour handed in is dark, so the result shows that the contrast
  // colours come from the argument.
  const QImage shadowed = Frame(*shadow, white, fmNormal, dark);
  // The shadow falls to the lower right, so the upper right corner shows the background behind it.
  EXPECT_EQ(At(shadowed, shadowed.width() - 1, 0), RgbOfColour(contrast[1]));
}

TEST(FrameLayer, UsesImageColorAndStyleWords) {
  TOwned<TBaseFramer> layer = Make<TBaseFramer>();
  EXPECT_FALSE(layer->UsesImageColor());
  // Each of the four colours is set on a new layer, so one marker by itself has to be enough for
  // the answer to be true.
  for (TColor TBaseFramer::*colour : {&TBaseFramer::FrameColor, &TBaseFramer::ShadowColor,
                                      &TBaseFramer::ShadowBackColor, &TBaseFramer::GradientColor}) {
    TOwned<TBaseFramer> l = Make<TBaseFramer>();
    (*l).*colour = ImageColorMarker;
    EXPECT_TRUE(l->UsesImageColor());
  }
  // The words stand in the order of the style values, since the loop uses the number as the index.
  // Reordering the styles means reordering this list.
  const char* const words[] = {"rect", "rnd rect", "square", "rnd sqr", "circle", "ellipse", "red masked", "masked"};
  for (int style = 0; style < 8; ++style) {
    layer->FrameStyle = static_cast<TFrameStyle>(style);
    // The style word is what comes before the side sizes, so the check does not depend on how the
    // sizes are printed.
    EXPECT_EQ(layer->GetDescription().substr(0, layer->GetDescription().find(" L:")), words[style]);
  }
}

TEST(FrameLayer, PublishedPropertiesAndDefaults) {
  std::vector<std::string> names;
  // Inherited properties come first in this list, so the layer's own are compared with its tail.
  for (const TPropInfo* p : TBaseFramer::ClassInfo().Properties()) names.push_back(p->Name);
  // CustomMaskStream and FrameTextureStream are missing here because they are not published
  // properties. In a model file they follow after the published ones, as the file test below
  // shows. The names and their order shape the file, so a change here changes what is written.
  const std::vector<std::string> own = {
      "FrameColor",      "FrameStyle",      "FrameFillStyle",  "FrameTexture",     "TextureStyle",
      "FrameSize",       "FrameSizeLeft",   "FrameSizeTop",    "FrameSizeRight",   "FrameSizeBottom",
      "FrameUnit",       "TransparantFrame", "DropShadow",     "ShadowColor",      "ShadowBackColor",
      "ShadowSize",      "ShadowUnit",      "ShadowDirection", "ShadowPosition",   "CustomMask",
      "MaskInvert",      "Effect",          "CustomMaskExt",   "FrameTextureExt",  "GradientColor",
      "GradientDirection", "GradientPosition", "ClipFrameColor"};
  // The comparison below steps back from the end by the length of the expected list, which would
  // leave the vector if fewer names had come in.
  ASSERT_GE(names.size(), own.size());
  EXPECT_EQ(std::vector<std::string>(names.end() - static_cast<ptrdiff_t>(own.size()), names.end()), own);

  TOwned<TBaseFramer> l = Make<TBaseFramer>();
  EXPECT_EQ(l->FrameColor, 0x808080);
  EXPECT_EQ(l->FrameStyle, fsRectangle);
  EXPECT_EQ(l->FrameFillStyle, ffsSolid);
  EXPECT_TRUE(l->FrameTexture && l->FrameTexture->Empty());
  EXPECT_EQ(l->TextureStyle, ftsTile);
  EXPECT_EQ(l->FrameSize, 0.0);
  // A side of -1 means that FrameSize applies. Zero could not serve for this, since 0 is a valid
  // size for a single side.
  for (double s : {l->FrameSizeLeft, l->FrameSizeTop, l->FrameSizeRight, l->FrameSizeBottom}) EXPECT_EQ(s, -1.0);
  EXPECT_EQ(l->FrameUnit, fuPercent);
  EXPECT_FALSE(l->TransparantFrame || l->DropShadow || l->MaskInvert || l->ClipFrameColor);
  EXPECT_EQ(l->ShadowColor, 0x808080);
  EXPECT_EQ(l->ShadowBackColor, 0xFFFFFF);
  EXPECT_EQ(l->ShadowSize, 3);
  EXPECT_EQ(l->ShadowUnit, fuPercent);
  EXPECT_EQ(l->ShadowDirection, wdSE);
  EXPECT_EQ(l->ShadowPosition, spOuter);
  EXPECT_TRUE(l->CustomMask && l->CustomMask->Empty());
  ASSERT_TRUE(l->Effect);
  EXPECT_EQ(l->Effect->GetEffect(), efGray);
  // A value of 0 therefore has to be stored explicitly in files, or reading would restore 3.
  EXPECT_EQ(l->Effect->EffectValue, 3.0);
  EXPECT_TRUE(l->CustomMaskExt.empty() && l->FrameTextureExt.empty());
  EXPECT_EQ(l->GradientColor, 0xFFFFFF);
  EXPECT_EQ(l->GradientDirection, gdAuto);
  EXPECT_EQ(l->GradientPosition, 50);
  EXPECT_EQ(GetPropValue(*l, "FrameColor").AsInteger(), 0x808080);
}

// ---- shapes and fills ----

// The opening's region on the canvas: the rule the canvas regions follow.
QRegion Opening(TFrameStyle style, TRect p, int corner) {
  // The rectangle is passed by value, so making it square here does not touch the caller's. The
  // three equal-sided shapes share this step and then take the region of their rectangular
  // counterpart.
  if (style == fsSquare || style == fsRoundedSquare || style == fsCircle) SquareRect(p);
  if (style == fsRoundedRectangle || style == fsRoundedSquare)
    return CreateRoundRectRgn(p.Left, p.Top, p.Right, p.Bottom, corner, corner);
  if (style == fsCircle || style == fsEllipse) return CreateEllipticRgn(p.Left, p.Top, p.Right, p.Bottom);
  return CreateRectRgn(p.Left, p.Top, p.Right, p.Bottom);
}

// One of the pixels of Expected around (x, y).
bool NearPixel(const QImage& expected, int x, int y, uint32_t value) {
  // Allows one pixel of tolerance in each direction, diagonals included. Positions outside the
  // image are skipped, so pixels at the border can be tested too.
  for (int dy = -1; dy <= 1; ++dy)
    for (int dx = -1; dx <= 1; ++dx) {
      const int u = x + dx, v = y + dy;
      if (u >= 0 && v >= 0 && u < expected.width() && v < expected.height() && At(expected, u, v) == value) return true;
    }
  return false;
}

TEST(FrameLayer, EveryShapeAndFill) {
  // 10.5 pixels a side: a canvas of 101 x 81, the opening 81 x 61 at (10, 10),
  // so the picture goes through the resize transform.
  const QImage photo = Photo(80, 60);
  // The reference for the inside is the photograph resized to the opening. Its pixel (0, 0)
  // belongs to the canvas pixel (10, 10), hence the offset in the loop below.
  const QImage fp = Resized(photo, 81, 61);
  const std::string png = ToolFile("tex.png", {"convert", "-size", "7x5", "gradient:red-blue", "{out}"});
  const std::string gif =
      ToolFile("tex.gif", {"convert", "-size", "9x4", "gradient:yellow-navy", "-colors", "8", "{out}"});
  const QImage pngTexture = Decoded(png), gifTexture = Decoded(gif);
  const TColor fc = 0x3366CC, gc = 0xF0E0D0;

  // One kind of fill: Setup puts it on a layer, and Border judges a single pixel outside the
  // opening from its position on the canvas.
  struct Fill {
    const char* Name;
    std::function<void(TBaseFramer&)> Setup;
    // The border pixel at (x, y) of the canvas is right.
    std::function<bool(const QImage&, int, int)> Border;
  };
  // The effect fill's predicate holds a reference to this image, so it sees the one assigned
  // inside the loop for the layer at hand.
  QImage treated;  // the effect fill, set per layer below
  const Fill fills[] = {
      {"solid", [](TBaseFramer&) {}, [&](const QImage& f, int x, int y) { return At(f, x, y) == RgbOfColour(fc); }},
      {"PNG texture",
       [&](TBaseFramer& l) {
         l.FrameFillStyle = ffsTexture, l.FrameTextureStream = Bytes(png), l.FrameTextureExt = ".png";
       },
       [&](const QImage& f, int x, int y) { return At(f, x, y) == At(pngTexture, x % 7, y % 5); }},
      {"GIF texture",
       [&](TBaseFramer& l) {
         l.FrameFillStyle = ffsTexture, l.FrameTextureStream = Bytes(gif), l.FrameTextureExt = ".GIF";
       },
       [&](const QImage& f, int x, int y) { return At(f, x, y) == At(gifTexture, x % 9, y % 4); }},
      {"gradient",
       [&](TBaseFramer& l) {
         l.FrameFillStyle = ffsGradient, l.GradientColor = gc;
       },
       [&](const QImage& f, int x, int y) {
         // Horizontal (the canvas is wider than tall): FC at the left edge, GC at the right.
         if (x == 0) return At(f, x, y) == RgbOfColour(fc);
         // The last column comes close to the end colour without having to reach it exactly, so
         // each channel may be off by 3.
         if (x == f.width() - 1) {
           const QColor a(At(f, x, y)), b(RgbOfColour(gc));
           return std::abs(a.red() - b.red()) <= 3 && std::abs(a.green() - b.green()) <= 3 &&
                  std::abs(a.blue() - b.blue()) <= 3;
         }
         // Row 0 lies outside the opening in all these shapes, so it gives the colour its whole
         // column must have.
         return At(f, x, y) == At(f, x, 0);  // one colour a column
       }},
      {"effect",
       [](TBaseFramer& l) { l.FrameFillStyle = ffsEffect; },
       [&](const QImage& f, int x, int y) {
         const QColor c(At(f, x, y));
         return c.red() == c.green() && c.green() == c.blue() && At(f, x, y) == At(treated, x, y);
       }},
  };
  // The six shapes with a border are tested here; the two mask styles have no sides and are
  // covered separately.
  for (int style = fsRectangle; style <= fsEllipse; ++style)
    for (const Fill& fill : fills) {
      SCOPED_TRACE(std::string(fill.Name) + ", style " + std::to_string(style));
      TOwned<TBaseFramer> layer = Layer(10.5, fuPixels, fc);
      layer->FrameStyle = static_cast<TFrameStyle>(style);
      fill.Setup(*layer);
      // The effect is applied to the resized picture first, and the result is then enlarged from
      // 81 x 61 to the canvas by nearest neighbour. Swapping the two steps or smoothing the
      // enlargement would give other pixels.
      treated = Treated(*layer, fp).scaled(101, 81, Qt::IgnoreAspectRatio, Qt::FastTransformation);
      const QImage framed = Frame(*layer, photo);
      ASSERT_EQ(framed.size(), QSize(101, 81));
      // The right and bottom edges, 91 and 71, lie just outside the opening: 91 - 10 gives its 81
      // columns.
      const QRegion q = Opening(layer->FrameStyle, TRect{10, 10, 91, 71}, 10);
      // Mismatches are counted and checked once at the end, so a broken fill gives one number per
      // area and not thousands of messages.
      int inside = 0, wrongInside = 0, wrongBorder = 0;
      for (int y = 0; y < 81; ++y)
        for (int x = 0; x < 101; ++x) {
          if (q.contains(QPoint(x, y))) {
            ++inside;
            wrongInside += At(framed, x, y) != At(fp, x - 10, y - 10);
          } else {
            wrongBorder += !fill.Border(framed, x, y);
          }
        }
      // The smallest opening is the circle of diameter 61 with about 2900 pixels. The limit
      // catches a region that came out empty, for which no inside pixel would be compared.
      EXPECT_GT(inside, 2000);
      EXPECT_EQ(wrongInside, 0);
      EXPECT_EQ(wrongBorder, 0);
    }
}

TEST(FrameLayer, GradientDirections) {
  const QImage photo = Photo(80, 60);
  // The gradient runs from black to the default white on a canvas of 100 x 80, so a channel's
  // value directly shows how far it has come.
  auto framed = [&](TGradientDirection direction, int position) {
    TOwned<TBaseFramer> layer = Layer(10, fuPixels, clBlack);
    layer->FrameFillStyle = ffsGradient;
    layer->GradientDirection = direction;
    layer->GradientPosition = position;
    return Frame(*layer, photo);
  };
  const QImage vertical = framed(gdVertical, 50);
  EXPECT_EQ(At(vertical, 50, 0), 0u);
  EXPECT_GE(qRed(vertical.pixel(50, 79)), 250);
  EXPECT_EQ(At(vertical, 0, 40), At(vertical, 99, 40));  // one colour a row
  EXPECT_EQ(framed(gdHorizontal, 50), framed(gdAuto, 50));  // the canvas is wider than tall
  // The gradient knows no circles: gdCircular draws as gdVertical does.
  EXPECT_EQ(framed(gdCircular, 50), vertical);
  // The middle moves with the position: white from twice the position on.
  EXPECT_EQ(At(framed(gdVertical, 10), 5, 16), 0xFFFFFFu);
  // Position 10 puts the middle at a tenth of the 80 rows, row 8, and the end colour at twice
  // that. Row 16 is thus the first white one and row 15 is not quite there.
  EXPECT_NE(At(framed(gdVertical, 10), 5, 15), 0xFFFFFFu);
}

TEST(FrameLayer, CircleAgainstImageMagick) {
  // A 400 x 300 opening at (20, 20): the circle of diameter 300 centred in it.
  TOwned<TBaseFramer> layer = Layer(20, fuPixels, clBlack);
  layer->FrameStyle = fsCircle;
  const QImage framed = Frame(*layer, Uniform(400, 300, qRgb(255, 255, 255)));
  ASSERT_EQ(framed.size(), QSize(440, 340));
  // ImageMagick takes the centre and a point on the rim, 150 pixels apart here. The centre lies at
  // .5 because the middle of 440 columns numbered from 0 falls between 219 and 220.
  const QImage oracle = Decoded(ToolFile("circle.png", {"convert", "-size", "440x340", "xc:black", "+antialias", "-fill",
                                                    "white", "-draw", "circle 219.5,169.5 369.5,169.5", "{out}"}));
  int differ = 0, inside = 0;
  for (int y = 0; y < 340; ++y)
    for (int x = 0; x < 440; ++x) {
      // Any pixel that is not pure black counts as white in both images. This turns the
      // reference's smoothed rim into a hard edge, which may differ from ours by a pixel.
      const uint32_t ours = At(framed, x, y) ? 0xFFFFFFu : 0u;
      inside += ours != 0;
      if (ours == (At(oracle, x, y) ? 0xFFFFFFu : 0u)) continue;
      ++differ;
      // A pixel that differs must still match some neighbour in the reference, so differences can
      // lie along the rim but not inside or far outside the circle.
      EXPECT_TRUE(NearPixel(oracle, x, y, ours)) << x << "," << y << " is not at the edge";
    }
  // The limit of 600 allows about two pixels for each of the circle's 300 rows. The area check
  // after it, 70686 within 600, catches a circle that is slightly too large or too small all
  // round.
  EXPECT_LT(differ, 2 * 300);
  EXPECT_NEAR(inside, M_PI * 150 * 150, 600);
  // Only the circle's own rows and columns.
  EXPECT_EQ(At(framed, 219, 19), 0u);
  // The circle covers rows 20 to 319 and columns 70 to 369. Each pair of checks takes the last
  // pixel before it and the first one in it, so a shift by one pixel fails.
  EXPECT_EQ(At(framed, 219, 20), 0xFFFFFFu);
  EXPECT_EQ(At(framed, 69, 169), 0u);
  EXPECT_EQ(At(framed, 70, 169), 0xFFFFFFu);
}

TEST(FrameLayer, MasksMadeByImageMagick) {
  const QImage photo = Photo(80, 60);
  const std::string red = ToolFile("redmask.gif", {"convert", "-size", "80x60", "xc:black", "-fill", "red", "-draw",
                                               "rectangle 10,10 49,39", "{out}"});
  const std::string white = ToolFile("whitemask.gif", {"convert", "-size", "80x60", "xc:black", "-fill", "white", "-draw",
                                                   "rectangle 10,10 49,39", "{out}"});
  // ImageMagick's rectangle includes both of its corners, so the bounds here are inclusive as
  // well.
  auto inRect = [](int x, int y) { return x >= 10 && x <= 49 && y >= 10 && y <= 39; };
  struct Case {
    TFrameStyle Style;
    bool Invert;
    const std::string& Mask;
    // The expected pixel inside and outside the rectangle (-1: the
    // photograph's; -2: the photograph screened with black).
    int64_t Inside, Outside;
  };
  const Case cases[] = {
      {fsRedMask, false, red, -1, 0x000000},        // red shows the picture, black masks it black
      {fsRedMask, true, red, 0x00FFFF, 0xFFFFFF},   // negated: cyan keeps its colour, black becomes white grey
      {fsCustomMask, false, white, 0xFFFFFF, -2},   // white takes the frame colour, which a mask makes white
      {fsCustomMask, true, white, -2, 0xFFFFFF},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.Style) + (c.Invert ? " inverted" : ""));
    // The size of 10 is there to be ignored: the result keeps the photograph's size because mask
    // styles have no sides.
    TOwned<TBaseFramer> layer = Layer(10, fuPixels, 0x3366CC);
    layer->FrameStyle = c.Style;
    layer->MaskInvert = c.Invert;
    layer->CustomMaskStream = Bytes(c.Mask);
    layer->CustomMaskExt = ".gif";
    const QImage framed = Frame(*layer, photo);
    ASSERT_EQ(framed.size(), photo.size());
    int wrong = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 80; ++x) {
        const int64_t want = inRect(x, y) ? c.Inside : c.Outside;
        // Pixel values fit in 24 bits, so the negative markers cannot be mistaken for a colour.
        // They are resolved before the cast.
        const uint32_t pixel = want == -1 ? At(photo, x, y) : want == -2 ? Screened(At(photo, x, y), 0) : static_cast<uint32_t>(want);
        wrong += At(framed, x, y) != pixel;
      }
    EXPECT_EQ(wrong, 0);
  }
  // A mask of another size is brought to the picture's.
  TOwned<TBaseFramer> layer = Layer(0);
  layer->FrameStyle = fsCustomMask;
  // The right half of the mask is white. Doubled to 80 x 60 the boundary falls at column 40, so
  // column 10 has to show the picture and column 70 the white fill.
  layer->CustomMaskStream = Bytes(ToolFile("halfmask.gif", {"convert", "-size", "40x30", "xc:black", "-fill", "white",
                                                         "-draw", "rectangle 20,0 39,29", "{out}"}));
  layer->CustomMaskExt = ".gif";
  const QImage framed = Frame(*layer, photo);
  EXPECT_EQ(At(framed, 10, 30), Screened(At(photo, 10, 30), 0));
  EXPECT_EQ(At(framed, 70, 30), 0xFFFFFFu);
  // Without a mask picture the mask is black: the custom mask keeps the
  // picture, the red mask leaves black; an undecodable one counts as none.
  for (const char* bytes : {"", "no picture here"}) {
    // The same layer is used for both byte strings and both styles, so a mask kept from an earlier
    // drawing would also show up here.
    layer->CustomMaskStream = bytes;
    layer->FrameStyle = fsCustomMask;
    EXPECT_EQ(Frame(*layer, photo), Screened(photo, 0));
    layer->FrameStyle = fsRedMask;
    EXPECT_EQ(Frame(*layer, photo), Uniform(80, 60, qRgb(0, 0, 0)));
  }
}

TEST(FrameLayer, EffectFillsAndTransparentLayers) {
  const QImage photo = Photo(80, 60);
  // Inside the picture: the opening keeps it, the rest is the effect's.
  TOwned<TBaseFramer> layer = Layer(10, fuPixels);
  // The border is drawn over the picture instead of around it, so the size stays 80 x 60 and the
  // picture is not resized.
  layer->TransparantFrame = true;
  layer->FrameFillStyle = ffsEffect;
  layer->FrameStyle = fsEllipse;
  const QImage grey = Treated(*layer, photo);
  const QImage framed = Frame(*layer, photo);
  ASSERT_EQ(framed.size(), photo.size());
  // Ten pixels in from each edge of 80 x 60 leaves 10 to 70 across and 10 to 50 down. Inside this
  // ellipse the photograph must be untouched, outside it every pixel is the effect's.
  const QRegion q = CreateEllipticRgn(10, 10, 70, 50);
  int wrong = 0;
  for (int y = 0; y < 60; ++y)
    for (int x = 0; x < 80; ++x) wrong += At(framed, x, y) != At(q.contains(QPoint(x, y)) ? photo : grey, x, y);
  EXPECT_EQ(wrong, 0);
  // A solid or textured layer without a border leaves the picture as it was.
  for (TFillStyle fill : {ffsSolid, ffsTexture, ffsGradient}) {
    // The layer still has its size of 10 and the ellipse from above. Of the fill styles the effect
    // alone draws on a transparent layer, so these three change nothing, even with a texture that
    // decodes.
    layer->FrameFillStyle = fill;
    layer->FrameTextureStream = Bytes(ToolFile("tex2.png", {"convert", "-size", "3x3", "xc:green", "{out}"}));
    layer->FrameTextureExt = ".png";
    EXPECT_EQ(Frame(*layer, photo), photo);
  }
  // A red mask with the effect: where the mask is white, the effect's pixels.
  layer->FrameStyle = fsRedMask;
  // With the effect, the mask chooses between two pictures: white takes the treated pixel and
  // black the original. Under the solid fill of the mask test, black turned the red mask's pixels
  // black instead.
  layer->FrameFillStyle = ffsEffect;
  layer->CustomMaskStream = Bytes(ToolFile("whitemask2.gif", {"convert", "-size", "80x60", "xc:black", "-fill", "white",
                                                          "-draw", "rectangle 0,0 39,59", "{out}"}));
  layer->CustomMaskExt = ".gif";
  const QImage masked = Frame(*layer, photo);
  EXPECT_EQ(At(masked, 10, 10), At(grey, 10, 10));
  EXPECT_EQ(At(masked, 60, 10), At(photo, 60, 10));
}

TEST(FrameLayer, DropShadowAsTheImageCoreLaysItOut) {
  const QImage photo = Photo(40, 30);
  struct Case {
    int Size;
    TFrameUnit Unit;
    TWindDirection Direction;
    TShadowPosition Position;
    int S;  // as cut
  };
  // 100 pixels are cut to 40 / 2 = 20 and then to 30 / 2 = 15. Two percent of 30 is 0.6, rounded
  // to 1, and 20 percent is 6. The inner shadow of 8 pixels is below the limits and stays.
  const Case cases[] = {{100, fuPixels, wdSE, spOuter, 15},   // cut to W / 2, then H / 2
                        {2, fuPercent, wdSE, spOuter, 1},     // 2 % of 30, rounded
                        {20, fuPercent, wdCenter, spOuter, 6},
                        {8, fuPixels, wdNW, spInner, 8}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.S);
    // A layer of size 0 has no border, so its result must equal the shadow drawn around the bare
    // photograph.
    TOwned<TBaseFramer> layer = Layer(0);
    layer->DropShadow = true;
    layer->ShadowSize = c.Size;
    layer->ShadowUnit = c.Unit;
    layer->ShadowDirection = c.Direction;
    layer->ShadowPosition = c.Position;
    layer->ShadowColor = 0x404040;
    layer->ShadowBackColor = 0xE8E8E8;
    const QImage framed = Frame(*layer, photo);
    TBitmap image, expected;
    image.Image = photo.convertToFormat(QImage::Format_BGR888);
    // The expected image comes straight from the shadow routine, given the size already converted
    // and cut. The layer is thus tested for how it derives its arguments and not for how a shadow
    // looks.
    TFeathering().AddDropShadow(image, &expected, frAdditive, c.Position, c.Direction, 0x404040, 0xE8E8E8, c.S);
    EXPECT_EQ(framed, expected.Handle().convertToFormat(QImage::Format_RGB32));
    const TDropShadowLayout l = TFeathering::DropShadowLayout(40, 30, frAdditive, c.Position, c.Direction, c.S);
    EXPECT_EQ(framed.size(), QSize(l.Width, l.Height));
  }
}

TEST(FrameLayer, AccentCentredOnTheOpening) {
  const QImage photo = Photo(80, 60);
  TOwned<TBaseFramer> accent = Layer(4, fuPixels, clBlue);
  for (TWindDirection direction : {wdCenter, wdSE, wdNW}) {
    SCOPED_TRACE(direction);
    TOwned<TBaseFramer> layer = Layer(10, fuPixels, clRed);
    // A shadow to the upper left makes the canvas grow there and pushes the picture by its 5
    // pixels. One to the lower right leaves the origin in place, and in the first pass there is no
    // shadow at all.
    int at = 0;  // where the picture sits on the result
    if (direction != wdCenter) {
      layer->DropShadow = true;
      layer->ShadowSize = 5;
      layer->ShadowUnit = fuPixels;
      layer->ShadowDirection = direction;
      at = direction == wdNW ? 5 : 0;
    }
    const QImage framed = Frame(*layer, photo, fmNormal, 0, accent.get());
    // The opening (10..90 x 10..70) keeps the picture; the accent's border
    // lies on the outer border just outside it, 4 pixels wide.
    for (int y = 10; y < 70; ++y)
      for (int x = 10; x < 90; ++x) ASSERT_EQ(At(framed, at + x, at + y), At(photo, x - 10, y - 10)) << x << "," << y;
    // The accent is 4 pixels wide and ends where the opening begins at 10, so it covers 6 to 9.
    // Its first and last pixel are tested on all four sides of the 100 x 80 canvas, with 99 - i
    // and 79 - i as the mirrored positions.
    for (int i : {6, 9}) {
      EXPECT_EQ(At(framed, at + i, at + 40), RgbOfColour(clBlue));
      EXPECT_EQ(At(framed, at + 99 - i, at + 40), RgbOfColour(clBlue));
      EXPECT_EQ(At(framed, at + 50, at + i), RgbOfColour(clBlue));
      EXPECT_EQ(At(framed, at + 50, at + 79 - i), RgbOfColour(clBlue));
    }
    // One pixel further out, at 5 and at 94, the layer's own red has to be visible, so the accent
    // is no wider than 4.
    EXPECT_EQ(At(framed, at + 5, at + 40), RgbOfColour(clRed));
    EXPECT_EQ(At(framed, at + 94, at + 40), RgbOfColour(clRed));
  }
  // A layer without a border (as the effect designs have): the accent frames
  // the opening inside the picture, over the effect's border.
  TOwned<TBaseFramer> inside = Layer(10, fuPixels);
  // The picture is not moved here, so positions on the result are positions in the photograph and
  // the opening begins at column 10 of the picture itself.
  inside->TransparantFrame = true;
  inside->FrameFillStyle = ffsEffect;
  const QImage framed = Frame(*inside, photo, fmNormal, 0, accent.get());
  ASSERT_EQ(framed.size(), photo.size());
  EXPECT_EQ(At(framed, 40, 30), At(photo, 40, 30));
  EXPECT_EQ(At(framed, 10, 30), At(photo, 10, 30));
  for (int i : {6, 9}) EXPECT_EQ(At(framed, i, 30), RgbOfColour(clBlue));
  // Column 5 lies outside the accent, so the effect's border shows there; the accent covers only
  // part of it.
  EXPECT_EQ(At(framed, 5, 30), At(Treated(*inside, photo), 5, 30));
}

// ---- pictures from streams ----

TEST(FrameLayer, PicturesFromStreams) {
  const std::string png = Bytes(ToolFile("p.png", {"convert", "-size", "5x4", "xc:orange", "{out}"}));
  const std::string gif = Bytes(ToolFile("p.gif", {"convert", "-size", "5x4", "xc:orange", "{out}"}));
  const std::string jpg = Bytes(ToolFile("p.jpg", {"convert", "-size", "5x4", "xc:orange", "{out}"}));
  // A null Class means that nothing may be left in the picture: no size and no graphic object
  // either.
  struct Case {
    const std::string& Bytes;
    const char* Extension;
    const char* Class;  // none: empty
  };
  // The text starts like a GIF, so a check of the signature alone would accept it. The decoder has
  // to fail without an exception getting out.
  const std::string empty, junk = "GIF89a and then nothing";
  // The extension chooses the decoder, whatever its case, and the bytes do not override it: a PNG
  // named .gif gives nothing, and neither does one with an unknown or empty extension.
  const Case cases[] = {{gif, ".gif", "TGIFImage"},  {gif, ".GiF", "TGIFImage"}, {png, ".png", "TPngGraphic"},
                        {png, ".PNG", "TPngGraphic"}, {jpg, ".jpg", "TJpegGraphic"}, {png, ".xyz", nullptr},
                        {png, "", nullptr},           {junk, ".gif", nullptr},      {junk, ".png", nullptr},
                        {empty, ".png", nullptr},     {png, ".gif", nullptr}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Extension) + " " + std::to_string(c.Bytes.size()));
    TOwned<TPicture> picture = Make<TPicture>();
    // The picture starts with a bitmap in it, so a failed load that simply returned early would
    // leave the old graphic behind and be caught.
    picture->SetGraphic(std::make_unique<TBitmap>());  // replaced or cleared
    EXPECT_NO_THROW(LoadPictureFromStream(c.Bytes, c.Extension, *picture));
    if (!c.Class) {
      EXPECT_TRUE(picture->Empty());
      EXPECT_EQ(picture->GetGraphic(), nullptr);
      continue;
    }
    ASSERT_FALSE(picture->Empty());
    EXPECT_STREQ(picture->GetGraphic()->ClassName(), c.Class);
    EXPECT_EQ(picture->Width(), 5);
    EXPECT_EQ(picture->Height(), 4);
  }
  // A texture or mask that does not decode leaves its fill out, and raises nothing.
  const QImage photo = Photo(80, 60);
  for (const auto& [bytes, ext] : {std::pair{junk, ".png"}, {png, ".xyz"}, {empty, ".png"}}) {
    TOwned<TBaseFramer> layer = Layer(10, fuPixels, 0x3366CC);
    layer->FrameFillStyle = ffsTexture;
    layer->FrameTextureStream = bytes;
    layer->FrameTextureExt = ext;
    TOwned<TBaseFramer> solid = Layer(10, fuPixels, 0x3366CC);
    // A texture that cannot be decoded leaves the frame colour in its place, which is just what a
    // solid layer of the same size draws.
    EXPECT_EQ(Frame(*layer, photo), Frame(*solid, photo));
  }
}

// ---- streams in model files and copies ----

void Fill(TBaseFramer& layer, const std::string& mask, const std::string& texture) {
  // The bytes are stored as they are and not decoded here, so a test can pass any content, even
  // some that is no picture at all.
  layer.CustomMaskStream = mask;
  layer.CustomMaskExt = ".gif";
  layer.FrameTextureStream = texture;
  layer.FrameTextureExt = ".png";
}

// The accents are compared along with their layers, because their streams are stored separately
// and could be lost on their own.
void ExpectSameStreams(const TAccentedLayer& a, const TAccentedLayer& b) {
  EXPECT_TRUE(a.CustomMaskStream == b.CustomMaskStream);
  EXPECT_TRUE(a.FrameTextureStream == b.FrameTextureStream);
  EXPECT_EQ(a.CustomMaskExt, b.CustomMaskExt);
  EXPECT_EQ(a.FrameTextureExt, b.FrameTextureExt);
  EXPECT_TRUE(a.Accent->CustomMaskStream == b.Accent->CustomMaskStream);
  EXPECT_TRUE(a.Accent->FrameTextureStream == b.Accent->FrameTextureStream);
  EXPECT_EQ(a.Accent->CustomMaskExt, b.Accent->CustomMaskExt);
}

TEST(FrameLayerFile, StreamsRoundTripAndCopy) {
  test::ScopedHome home;
  TempDir dir;
  const std::string gif = Bytes(ToolFile("m.gif", {"convert", "-size", "8x6", "xc:white", "{out}"}));
  const std::string png = Bytes(ToolFile("t.png", {"convert", "-size", "3x2", "xc:teal", "{out}"}));
  // The explicit length keeps the zero bytes; built from the literal alone, the string would end
  // at the first of them and be empty. As a mask stream it shows that arbitrary binary content
  // survives.
  const std::string zeros("\0\0\xFF\0", 4);
  auto m = Make<TLayerTestModel>();
  // The first layer is left at its defaults, so the file also holds a layer with empty streams,
  // which must come back empty.
  TAccentedLayer* plain = m->Layers->Add();
  TAccentedLayer* full = m->Layers->Add();
  Fill(*full, gif, png);
  full->FrameStyle = fsCustomMask;
  full->FrameColor = ImageColorMarker;
  full->ShadowBackColor = clBlack;
  full->FrameSizeBottom = 2.5;
  full->Effect->SetEffect(efSaturate);
  full->Effect->EffectValue = 0.0;
  Fill(*full->Accent, zeros, gif);
  // A legacy picture holder keeps its GIF picture.
  auto legacy = std::make_unique<TGIFImage>();
  std::istringstream in(gif);
  legacy->LoadFromStream(in);
  full->CustomMask->SetGraphic(legacy.get());

  const std::string bin = WriteComponentStream(*m);
  // Empty streams are not written: the full layer's and its accent's only.
  size_t count = 0;
  // The search moves on by one byte after each hit and so finds each occurrence of the name. The
  // untouched layer and its accent add none, which leaves two.
  for (size_t at = bin.find("CustomMaskStream"); at != std::string::npos; at = bin.find("CustomMaskStream", at + 1))
    ++count;
  EXPECT_EQ(count, 2u);
  // As Free Pascal's own converter reads the stream: the published
  // properties in their order, the accent's, then the layer's value of 0
  // for its effect and its two streams.
  const std::string text = test::PascalObjectBinaryToText(bin);
  // FrameStyle appears with this value in the second layer alone, so the search below starts there
  // and cannot match something in the first.
  size_t last = text.find("FrameStyle = fsCustomMask");
  ASSERT_NE(last, std::string::npos) << text;
  // Each search starts at the previous hit, so the list checks the order as well as the presence.
  // This also lets the bare CustomMaskStream at the end mean the layer's own, since the accent's
  // has been passed by then.
  for (const char* name : {"FrameSizeBottom =  2.5", "ShadowBackColor = clBlack", "CustomMask.Data = {",
                           "Effect.Effect = efSaturate", "CustomMaskExt = '.gif'", "FrameTextureExt = '.png'",
                           "Accent.CustomMaskStream = {", "Accent.FrameTextureStream = {", "Effect.EffectValue =  0.0",
                           "CustomMaskStream = {", "FrameTextureStream = {"}) {
    const size_t at = text.find(name, last);
    ASSERT_NE(at, std::string::npos) << name << " after offset " << last << " in\n" << text;
    last = at;
  }
  // The same flag has to be given for writing and for reading, as the caller decides on
  // compression both times.
  for (bool compressed : {false, true}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const std::string file = (dir / (compressed ? "z.qebfrm" : "p.qebfrm")).string();
    m->SaveToFile(file, compressed);
    auto back = Make<TLayerTestModel>();
    back->LoadFromFile(file, compressed);
    ASSERT_EQ(back->Layers->Count(), 2);
    ExpectSameStreams(*plain, *back->Layers->GetItem(0));
    const TAccentedLayer& b = *back->Layers->GetItem(1);
    ExpectSameStreams(*full, b);
    EXPECT_EQ(b.FrameStyle, fsCustomMask);
    EXPECT_EQ(b.FrameColor, ImageColorMarker);
    EXPECT_EQ(b.ShadowBackColor, clBlack);
    EXPECT_EQ(b.FrameSizeBottom, 2.5);
    // The top side was never set. It must still be -1 after loading, or it would stop following
    // FrameSize.
    EXPECT_EQ(b.FrameSizeTop, -1.0);
    EXPECT_EQ(b.Effect->GetEffect(), efSaturate);
    EXPECT_EQ(b.Effect->EffectValue, 0.0);
    ASSERT_NE(b.CustomMask->GetGraphic(), nullptr);
    EXPECT_STREQ(b.CustomMask->GetGraphic()->ClassName(), "TGIFImage");
    EXPECT_EQ(b.CustomMask->Width(), 8);
    // Writing the loaded model again has to give the same bytes, which covers the properties not
    // compared above and shows that reading changes nothing.
    EXPECT_EQ(WriteComponentStream(*back), bin);
  }
  // A copy takes the streams of the layer and of its accent layer.
  TOwned<TAccentedLayer> copy = Make<TAccentedLayer>();
  // The streams are no published properties, so a copy made from the published ones alone would
  // lose them, in the layer and in its accent.
  copy->AssignObject(full);
  ExpectSameStreams(*full, *copy);
  EXPECT_EQ(copy->FrameStyle, fsCustomMask);
  // And so does a plain layer copied from another.
  TOwned<TBaseFramer> single = Make<TBaseFramer>();
  single->AssignObject(full->Accent.get());
  EXPECT_TRUE(single->CustomMaskStream == zeros);
  EXPECT_TRUE(single->FrameTextureStream == gif);
}

// ---- hostile sizes ----

TEST(FrameLayer, SizesBeyondTheBitmapLimit) {
  // Shape styles cut a shadow to half the picture's sides, but mask styles take it as it is. A
  // huge size therefore reaches the canvas calculation, which has to refuse it before a bitmap is
  // allocated. At the largest 32-bit size, adding the picture's 80 pixels already goes past that
  // range.
  const QImage photo = Photo(80, 60);
  struct Case {
    TFrameStyle Style;
    int Size;
    TFrameUnit Unit;
    TWindDirection Direction;
  };
  // The mask styles leave the shadow uncut.
  const Case cases[] = {{fsRedMask, 100000, fuPixels, wdSE},
                        {fsCustomMask, std::numeric_limits<int32_t>::max(), fuPixels, wdCenter},
                        {fsCustomMask, std::numeric_limits<int32_t>::max(), fuPercent, wdN}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Size);
    TOwned<TBaseFramer> layer = Layer(0);
    layer->FrameStyle = c.Style;
    layer->DropShadow = true;
    layer->ShadowSize = c.Size;
    layer->ShadowUnit = c.Unit;
    layer->ShadowDirection = c.Direction;
    std::unique_ptr<TDibGraphic> source = DibFrom(photo);
    TBitmap result;
    // The small picture put in beforehand shares neither size nor colour with the photograph, so
    // any change made before the error shows in the comparison after it.
    result.Image = Uniform(7, 5, qRgb(1, 2, 3)).convertToFormat(QImage::Format_BGR888);
    try {
      layer->FrameImage(source.get(), result, fmNormal, 0, nullptr);
      // Reached when no error was raised, which is a failure for each of these sizes.
      ADD_FAILURE() << "no error";
    } catch (const ERiduruzoError& e) {
      EXPECT_NE(std::string(e.what()).find("more than a picture can hold"), std::string::npos) << e.what();
    }
    EXPECT_EQ(result.Handle().convertToFormat(QImage::Format_RGB32), Uniform(7, 5, qRgb(1, 2, 3)));
    // A shape style cuts the same shadow to half the sides.
    layer->FrameStyle = fsRectangle;
    // The same layer with the same shadow size succeeds once the style has a border, so the error
    // came from the uncut shadow.
    EXPECT_NO_THROW(layer->FrameImage(source.get(), result, fmNormal, 0, nullptr));
    // The shadow is cut to 40 and then to 30 pixels. Even one that spreads to both sides adds at
    // most 2 * 30 to the width of 80.
    EXPECT_LE(result.Width(), 80 + 60);
  }
  // An inner shadow never grows the picture.
  TOwned<TBaseFramer> inner = Layer(0);
  inner->FrameStyle = fsCustomMask;
  inner->DropShadow = true;
  inner->ShadowSize = 100000;
  inner->ShadowUnit = fuPixels;
  inner->ShadowPosition = spInner;
  // The oversized inner shadow raises no error either, since it lies inside the picture and does
  // not enter into the canvas size.
  EXPECT_EQ(Frame(*inner, photo).size(), photo.size());
}

// An empty source and a null one both make FrameImage return at once. The result keeps its 3
// columns, so a caller goes on with the picture it had.
TEST(FrameLayer, NothingToFrame) {
  TOwned<TBaseFramer> layer = Layer(10);
  TBitmap result;
  result.Image = Uniform(3, 3, qRgb(9, 9, 9)).convertToFormat(QImage::Format_BGR888);
  TDibGraphic empty;
  layer->FrameImage(&empty, result, fmNormal, 0, nullptr);
  layer->FrameImage(nullptr, result, fmNormal, 0, nullptr);
  EXPECT_EQ(result.Width(), 3);
}

}  // namespace
}  // namespace trovisk
