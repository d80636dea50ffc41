// Frame designs: the layers in turn with their progress, the size given back
// to the picture, design files written compressed and read back (every
// layer kind, accent streams, nested effects, captions and watermarks) with
// Free Pascal's reading of them, the categories and legacy pictures of older
// files, and files that name classes or properties no design has.
#include <gtest/gtest.h>

#include <QImage>

#include <cmath>
#include <sstream>
#include <string>
#include <vector>

#include "FramePictureSupport.h"
#include "ModelTestSupport.h"
#include "common/ModelText.h"
#include "common/TestSupport.h"
#include "imaging/EnTransf.h"
#include "imaging/GifPicture.h"
#include "imaging/ImageLibraryGraphics.h"
#include "model/uEffectProcessor.h"
#include "model/uWallSchedFrameDesign.h"
#include "model/uWallSchedImageItem.h"
#include "objectmodel/ModelFile.h"

namespace trovisk {
namespace {

using test::Decoded;
using test::DibFrom;
using test::Pattern;
using test::Photo;
using test::TempDir;
using test::ToolFile;
using test::TestData;


// Runs the whole design over a copy of the picture and returns the result as RGB32, the format the
// tests compare in. The callback keeps each reported percentage when the caller passes a vector
// and drops it otherwise.
QImage Framed(TFrameDesign& design, const QImage& picture, std::vector<int>* progress = nullptr) {
  std::unique_ptr<TDibGraphic> source = DibFrom(picture);
  TBitmap bitmap;
  design.ApplyToImage(source.get(), bitmap, nullptr, nullptr, [progress](TObject*, int percent) {
    if (progress) progress->push_back(percent);
  });
  return bitmap.Handle().convertToFormat(QImage::Format_RGB32);
}

// The design owns the new layer, so the returned pointer is valid for as long as the design keeps
// it. Sizes are in pixels here unless a test asks otherwise, although a new layer itself starts in
// percent. Colours are TColor values with red in the lowest byte: 0x0000FF is red.
TFramer* AddLayer(TFrameDesign& design, double size, TFrameUnit unit = fuPixels, TColor colour = 0x3366CC) {
  TFramer* framer = design.AddFramer();
  framer->FrameSize = size;
  framer->FrameUnit = unit;
  framer->FrameColor = colour;
  return framer;
}

// The description prints the side sizes that take effect rather than the stored fields: the sides
// start at -1, which stands for the common size, and so appear as 0.00. The "(a)" prefix follows
// UseAccentFramer and not the accent object, which exists from the start.
TEST(FrameDesign, DefaultsAndNames) {
  TOwned<TFrameDesign> design = Make<TFrameDesign>();
  EXPECT_EQ(design->FrameName, "(new frame)");
  EXPECT_EQ(design->FramingStyle, frFit);
  EXPECT_EQ(design->FramingMethod, fmNormal);
  TFramer* framer = design->AddFramer();
  EXPECT_EQ(framer->Name, "(new frame layer)");
  EXPECT_FALSE(framer->UseAccentFramer);
  ASSERT_NE(framer->AccentFramer, nullptr);
  EXPECT_EQ(framer->GetDescription(), "rect L:0.00 T:0.00 R:0.00 B:0.00 perc");
  framer->UseAccentFramer = true;
  EXPECT_EQ(framer->GetDescription(), "(a) rect L:0.00 T:0.00 R:0.00 B:0.00 perc");
  // The accent layer's colour counts while it is not drawn.
  framer->UseAccentFramer = false;
  EXPECT_FALSE(framer->UsesImageColor());
  framer->AccentFramer->GradientColor = ImageColorMarker;
  EXPECT_TRUE(framer->UsesImageColor());
  TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
  EXPECT_EQ(model->Categories->Count(), 0);
  EXPECT_EQ(model->FrameDesigns->Count(), 0);
}

// Reports is the complete sequence of percentages, so an additional, missing or reordered report
// fails. W and H are the size expected after all layers.
struct ProgressCase {
  const char* Name;
  int Layers;
  std::vector<int> Reports;
  int W, H;
};

TEST(FrameDesign, LayersInTurnWithTheirProgress) {
  // The layers share the range up to 90 evenly, rounded to the nearest whole: with seven layers
  // the second ends at 2 * 90 / 7 = 25.7, reported as 26. The steps 95 and 100 follow even when
  // there is no layer. Each layer adds 2 pixels to each side, so three layers turn 80 x 60 into 92
  // x 72.
  const ProgressCase cases[] = {
      {"three layers", 3, {0, 30, 60, 90, 95, 100}, 80 + 2 * 6, 60 + 2 * 6},
      {"no layer keeps the size", 0, {0, 95, 100}, 80, 60},
      {"seven layers", 7, {0, 13, 26, 39, 51, 64, 77, 90, 95, 100}, 80 + 2 * 14, 60 + 2 * 14},
  };
  const QImage picture = Pattern(80, 60);
  for (const ProgressCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TFrameDesign> design = Make<TFrameDesign>();
    // The additive style lets the canvas grow. The default frFit would scale the result back to
    // the picture's size, and neither the rings nor the picture's pixels could be checked exactly.
    design->FramingStyle = frAdditive;
    for (int i = 0; i < c.Layers; ++i) AddLayer(*design, 2, fuPixels, i % 2 ? 0x0000FF : 0x00FF00);
    std::vector<int> progress;
    const QImage out = Framed(*design, picture, &progress);
    EXPECT_EQ(progress, c.Reports);
    EXPECT_EQ(out.size(), QSize(c.W, c.H));
    // Each layer framed the one before: the outermost ring is the last layer's colour.
    if (c.Layers > 0) {
      // Layers with an even index are green and those with an odd index red. Three or seven layers
      // end on an even index, so the corner is green; an even count would end on red, which is
      // 0xFF0000 in the pixel's byte order.
      EXPECT_EQ(out.pixel(0, 0) & 0xFFFFFF, c.Layers % 2 ? 0x00FF00u : 0xFF0000u);
    }
    // The picture sits 2 pixels further in for each layer, at (6, 6) after three, and must have
    // come through all of them unchanged.
    EXPECT_EQ(out.copy(2 * c.Layers, 2 * c.Layers, 80, 60), picture);
  }
}

// Five percent is taken of the shorter side: 5 % of 600 gives sides of 30 and a canvas of 860 x
// 660. Fitting brings the longer side back to 800, and the height follows as 660 * 800 / 860 =
// 613.95, rounded to 614. The fitted result is therefore not 800 x 600.
TEST(FrameDesign, FitResizesBackByTheLongerSide) {
  const QImage picture = Photo(800, 600);
  TOwned<TFrameDesign> design = Make<TFrameDesign>();
  AddLayer(*design, 5, fuPercent);
  design->FramingStyle = frAdditive;
  const QImage added = Framed(*design, picture);
  EXPECT_EQ(added.size(), QSize(860, 660));
  design->FramingStyle = frFit;
  const QImage fit = Framed(*design, picture);
  EXPECT_EQ(fit.size(), QSize(800, 614));
  // The same pixels as the resize effect of the frame alone.
  TOwned<TImageItem> item = Make<TImageItem>();
  // The additive result goes through the resize effect on its own. Image equality includes the
  // size, so the effect has to arrive at 800 x 614 as well: with these settings the longer side
  // rules and the Height of 600 does not bind.
  item->SetPicture(DibFrom(added));
  TOwned<TResizeSettings> settings = Make<TResizeSettings>();
  settings->Width = 800;
  settings->Height = 600;
  TEffectProcessor processor(nullptr, false);
  processor.Resize(item.get(), settings.get());
  EXPECT_EQ(fit, item->GetPicture()->ToImage().convertToFormat(QImage::Format_RGB32));
  // The ratio method keeps the aspect, so the picture comes back at its size.
  design->FramingMethod = fmRatio;
  // In the ratio method the 30 pixels hold for the longer axis and shrink on the other to 30 * 600
  // / 800 = 22.5 a side, 45 together. The canvas of 860 x 645 has the picture's proportions, so
  // fitting gives exactly 800 x 600.
  design->Framers->GetItem(0)->FrameSize = 30;
  design->Framers->GetItem(0)->FrameUnit = fuPixels;
  EXPECT_EQ(Framed(*design, picture).size(), QSize(800, 600));
}

// The picture inside the opening: its own pixels wherever the opening has
// the picture's size, and the resize transform's stretch of it where the
// sides, rounded one by one, leave the opening a pixel short of their
// rounded sum.
struct OpeningCase {
  const char* Name;
  double Size;
  TFrameUnit Unit;
  bool Shadow;
  QSize Framed;
  // Where the picture lies on the result, as left, top, width and height.
  QRect Opening;
  bool Kept;  // the picture's own pixels, else stretched to the opening
};

TEST(FrameDesign, ThePictureInsideKeepsItsPixelsUnlessTheOpeningIsSmaller) {
  // The canvas grows by the rounded sum of two sides, while the opening is inset by each side
  // rounded alone. At 0.2 percent of 300 a side is 0.6, rounded to 1, but two make 1.2, also
  // rounded to 1: the canvas is 401 wide and the opening 401 - 2 = 399. The shadow adds 2 percent
  // of 300, which is 6, and leaves the opening where it was.
  const OpeningCase cases[] = {
      {"4-pixel sides", 4, fuPixels, false, {408, 308}, {4, 4, 400, 300}, true},
      {"0.25 percent: sides of 0.75 round to 1, together to 2", 0.25, fuPercent, false, {402, 302}, {1, 1, 400, 300},
       true},
      {"0.2 percent: sides of 0.6 round to 1, together to 1", 0.2, fuPercent, false, {401, 301}, {1, 1, 399, 299},
       false},
      {"0.2 percent with a 2 percent shadow", 0.2, fuPercent, true, {407, 307}, {1, 1, 399, 299}, false},
  };
  const QImage picture = Pattern(400, 300);
  std::unique_ptr<TDibGraphic> stretched = DibFrom(picture);
  // The reference for both cases with a smaller opening is made by the resize transform itself, so
  // the comparison below can be exact to the pixel.
  TResizeTransform resize;
  resize.Width = 399;
  resize.Height = 299;
  resize.Apply(stretched.get());
  const QImage stretch = stretched->ToImage().convertToFormat(QImage::Format_RGB32);
  for (const OpeningCase& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TFrameDesign> design = Make<TFrameDesign>();
    design->FramingStyle = frAdditive;
    // The marker has the design take the border colour from the picture. The checks look at the
    // opening alone, so they do not depend on that colour.
    TFramer* layer = AddLayer(*design, c.Size, c.Unit, ImageColorMarker);
    if (c.Shadow) {
      layer->DropShadow = true;
      layer->ShadowSize = 2;
      layer->ShadowUnit = fuPercent;
    }
    const QImage out = Framed(*design, picture);
    ASSERT_EQ(out.size(), c.Framed);
    const QImage inside = out.copy(c.Opening);
    if (c.Kept) {
      EXPECT_EQ(inside, picture);
    } else {
      EXPECT_EQ(inside, stretch);
      // This guards the check above it: if stretching gave the same pixels as cutting off the last
      // row and column, equality with the stretched picture would prove nothing.
      EXPECT_NE(inside, picture.copy(0, 0, 399, 299));
    }
  }
}

// ---- files ----

std::string DesignBytes(const std::string& file) { return test::ReadFileBytes(file); }

// A design with every shape and fill, accent layers with streams of their
// own, a nested effect, a caption and a watermark.
TOwned<TFrameDesignModel> FullModel() {
  // The streams hold the raw bytes of picture files made by ImageMagick and not decoded pixels.
  // The extension stored beside each stream says how it is to be decoded.
  const std::string mask = DesignBytes(ToolFile("mask.gif", {"convert", "-size", "40x30", "radial-gradient:white-black", "{out}"}));
  const std::string texture = DesignBytes(ToolFile("texture.png", {"convert", "-size", "7x5", "pattern:checkerboard", "{out}"}));
  const std::string mark = DesignBytes(ToolFile("mark.gif", {"convert", "-size", "12x8", "xc:white", "-fill", "black", "-draw",
                                                   "rectangle 2,2 9,5", "{out}"}));
  TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
  model->Categories->SetText("Classic\nMine");
  TFrameDesign* design = model->FrameDesigns->Add();
  design->FrameName = "Everything";
  design->Category = "Mine";
  design->FramingStyle = frAdditive;
  // One layer is made for each frame style, and remainders of the style number spread the other
  // settings. Style 0, for instance, gets size 3 in percent, fill 0, a stretched texture, a shadow
  // and an active accent layer. The remainder of 4 runs through all fill styles.
  for (int style = fsRectangle; style <= fsCustomMask; ++style) {
    TFramer* f = AddLayer(*design, 3 + style % 3, style % 2 ? fuPixels : fuPercent, 0x102030 * (style + 1));
    f->FrameStyle = static_cast<TFrameStyle>(style);
    f->FrameFillStyle = static_cast<TFillStyle>(style % 4);
    f->TextureStyle = style % 3 ? ftsTile : ftsStretch;
    f->FrameTextureStream = texture;
    f->FrameTextureExt = ".png";
    f->CustomMaskStream = mask;
    f->CustomMaskExt = ".gif";
    f->MaskInvert = style == fsCustomMask;
    f->DropShadow = style % 2 == 0;
    f->ShadowSize = 2;
    f->GradientColor = 0xFFEEDD;
    f->GradientDirection = gdHorizontal;
    // A side of -1 falls back to FrameSize. The ellipse alone gets a left side of its own, so both
    // forms pass through the file.
    f->FrameSizeLeft = style == fsEllipse ? 1.5 : -1.0;
    f->Effect->SetEffect(style % 2 ? efNegative : efGray);
    // Zero differs from the 3.0 a new effect starts with. If zero were left out of the file,
    // loading would bring back 3.0.
    f->Effect->EffectValue = 0.0;
    f->UseAccentFramer = style % 3 == 0;
    f->AccentFramer->FrameSize = 1;
    f->AccentFramer->FrameUnit = fuPixels;
    f->AccentFramer->FrameFillStyle = ffsTexture;
    f->AccentFramer->FrameTextureStream = mark;
    // The capitals are deliberate test data: extensions are matched without regard to case.
    f->AccentFramer->FrameTextureExt = ".GIF";
  }
  TImageCaption* caption = design->Captions->Add();
  caption->CaptionText->SetText("\xC2\xA9 %yyyy Trovisk");
  caption->Enabled = false;  // fonts are the caption suite's business
  TImageWatermark* watermark = design->Watermarks->Add();
  watermark->Resource->Data = mark;
  watermark->Resource->Extension = ".gif";
  watermark->SetOpacity(200);
  watermark->CaptionsPosition = olLowerRight;
  return model;
}

// The file is checked in three ways: its bytes against the component stream, the loaded model
// against the saved one, and Free Pascal's reading of the stream against our text.
TEST(FrameDesignFile, WrittenCompressedAndReadBack) {
  test::StartedModelUnit unit;
  TempDir dir;
  TOwned<TFrameDesignModel> model = FullModel();
  const std::string file = (dir / "Everything.qebfrm").string();
  model->SaveToFile(file, true);
  // Compressed by our writer: a zlib stream that inflates to the component stream.
  const std::string stored = DesignBytes(file);
  ASSERT_GT(stored.size(), 2u);
  // 0x78 is the usual first byte of a zlib stream, naming deflate with a 32 KB window. The size
  // check before it keeps the access to the first byte valid.
  EXPECT_EQ(static_cast<uint8_t>(stored[0]), 0x78);
  const std::string inflated = DecompressModelStream(stored);
  EXPECT_EQ(inflated, WriteComponentStream(*model));

  TOwned<TFrameDesignModel> back = Make<TFrameDesignModel>();
  back->LoadFromFile(file, true);
  // The standard categories came in, after the file's own.
  std::vector<std::string> categories{"Classic", "Mine", "Modern", "Various", "Effect Frames", "Sloppy Art Frames",
                                      "Smart Coloring Frames"};
  EXPECT_EQ(back->Categories->Lines, categories);
  // Adding the missing categories changed the model, so it counts as modified although it has just
  // been read.
  EXPECT_TRUE(back->Modified);
  ASSERT_EQ(back->FrameDesigns->Count(), 1);
  TFrameDesign& a = *model->FrameDesigns->GetItem(0);
  TFrameDesign& b = *back->FrameDesigns->GetItem(0);
  ASSERT_EQ(b.Framers->Count(), a.Framers->Count());
  for (int i = 0; i < a.Framers->Count(); ++i) {
    SCOPED_TRACE(i);
    const TFramer& fa = *a.Framers->GetItem(i);
    const TFramer& fb = *b.Framers->GetItem(i);
    // The streams are compared with == inside EXPECT_TRUE, so a mismatch reports false instead of
    // printing the binary contents.
    EXPECT_TRUE(fb.CustomMaskStream == fa.CustomMaskStream);
    EXPECT_TRUE(fb.FrameTextureStream == fa.FrameTextureStream);
    EXPECT_TRUE(fb.AccentFramer->FrameTextureStream == fa.AccentFramer->FrameTextureStream);
    EXPECT_EQ(fb.GetDescription(), fa.GetDescription());
    EXPECT_EQ(fb.Effect->GetEffect(), fa.Effect->GetEffect());
    EXPECT_EQ(fb.Effect->EffectValue, 0.0);
    EXPECT_EQ(fb.GUID, fa.GUID);
  }
  EXPECT_EQ(b.Captions->GetItem(0)->CaptionText->GetText(), "\xC2\xA9 %yyyy Trovisk");
  EXPECT_EQ(b.Watermarks->GetItem(0)->GetOpacity(), 200);
  EXPECT_TRUE(b.Watermarks->GetItem(0)->Resource->Data == a.Watermarks->GetItem(0)->Resource->Data);
  // Every property alike: the categories aside, the same component stream.
  back->Categories->SetText("Classic\nMine");
  // Loading appended the standard categories, so the list has to be put back first. After that,
  // equal bytes cover the properties that are not compared one by one above.
  EXPECT_TRUE(WriteComponentStream(*back) == inflated);
  // And the same framed pixels.
  const QImage picture = Photo(160, 120);
  const QImage framed = Framed(a, picture);
  EXPECT_EQ(Framed(b, picture), framed);
  // If framing did nothing, the equality just checked would hold trivially; the changed size rules
  // that out.
  EXPECT_NE(framed.size(), picture.size());

  // Free Pascal reads our inflated file as the text our own SaveToText
  // gives, token for token; only the layout and the notation of floats differ
  // (theirs keeps every digit of the stored value), so floats compare as numbers.
  const std::string pascal = test::PascalObjectBinaryToText(inflated);
  const std::string ours = model->SaveToText();
  EXPECT_NE(ours.find("object TFrameDesignModel"), std::string::npos);
  EXPECT_EQ(test::ModelTextDifference(pascal, ours), "");
  // The way back: Free Pascal's text, with its own layout and float notation, has to compile to
  // the very bytes it was made from.
  EXPECT_TRUE(ObjectTextToBinary(pascal) == inflated);
}

// The old names are replaced both in the category list and in the designs that refer to them,
// which keeps the two in step. "Other" is in neither the list nor the set of old names, so that
// design keeps it and the list does not gain it.
TEST(FrameDesignFile, OlderCategoriesRenamed) {
  test::ScopedHome home;
  TempDir dir;
  TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
  model->Categories->SetText("Divers\nSloppy");
  const char* names[] = {"Divers", "Sloppy", "Other"};
  for (const char* name : names) model->FrameDesigns->Add()->Category = name;
  const std::string file = (dir / "old.qebfrm").string();
  model->SaveToFile(file, true);
  TOwned<TFrameDesignModel> back = Make<TFrameDesignModel>();
  back->LoadFromFile(file, true);
  // Renamed entries keep their place at the front, and the standard categories still missing
  // follow in their standard order. "Various" and "Sloppy Art Frames" are not added a second time.
  const std::vector<std::string> expected{"Various",      "Sloppy Art Frames", "Classic",
                                          "Modern",       "Effect Frames",     "Smart Coloring Frames"};
  EXPECT_EQ(back->Categories->Lines, expected);
  EXPECT_EQ(back->FrameDesigns->GetItem(0)->Category, "Various");
  EXPECT_EQ(back->FrameDesigns->GetItem(1)->Category, "Sloppy Art Frames");
  EXPECT_EQ(back->FrameDesigns->GetItem(2)->Category, "Other");
  EXPECT_TRUE(back->Modified);
  // A file that has them all is read as it is.
  back->SaveToFile(file, false);
  TOwned<TFrameDesignModel> again = Make<TFrameDesignModel>();
  again->LoadFromFile(file, false);
  EXPECT_EQ(again->Categories->Lines, expected);
  // The upgraded file needs no further change, so reading it leaves the model unmodified. An
  // upgrade that set the flag regardless would show up here.
  EXPECT_FALSE(again->Modified);
}

// Three designs cover the places a picture can be held in: a mask in the first, a texture and an
// accent layer's mask in the second, and none in the third.
TEST(FrameDesignFile, LegacyPicturesBecomeGifStreams) {
  test::ScopedHome home;
  TempDir dir;
  const std::string maskFile =
      ToolFile("legacy.png", {"convert", "-size", "24x16", "xc:navy", "-fill", "yellow", "-draw", "circle 12,8 12,2", "{out}"});
  const QImage mask = Decoded(maskFile);
  TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
  for (int i = 0; i < 3; ++i) model->FrameDesigns->Add()->AddFramer();
  TPngGraphic png;
  {
    std::istringstream in(DesignBytes(maskFile));
    png.LoadFromStream(in);
  }
  model->FrameDesigns->GetItem(0)->Framers->GetItem(0)->CustomMask->SetGraphic(&png);
  model->FrameDesigns->GetItem(1)->Framers->GetItem(0)->FrameTexture->SetGraphic(&png);
  model->FrameDesigns->GetItem(1)->Framers->GetItem(0)->AccentFramer->CustomMask->SetGraphic(&png);
  // With all standard categories present, the category upgrade has nothing to add. The modified
  // flag checked after loading can then come from the moved pictures alone.
  for (const std::string& c : StandardFrameCategories()) model->Categories->Add(c);
  const std::string file = (dir / "legacy.qebfrm").string();
  model->SaveToFile(file, true);

  TOwned<TFrameDesignModel> back = Make<TFrameDesignModel>();
  back->LoadFromFile(file, true);
  // The last design holds none, and still the model is modified.
  EXPECT_TRUE(back->Modified);
  TFramer& first = *back->FrameDesigns->GetItem(0)->Framers->GetItem(0);
  TFramer& second = *back->FrameDesigns->GetItem(1)->Framers->GetItem(0);
  // The entries are references into the loaded model, so the model has to outlive this table.
  struct Moved {
    const char* Name;
    TPicture& Legacy;
    std::string& Stream;
    std::string& Ext;
  } moved[] = {{"mask", *first.CustomMask, first.CustomMaskStream, first.CustomMaskExt},
               {"texture", *second.FrameTexture, second.FrameTextureStream, second.FrameTextureExt},
               {"accent mask", *second.AccentFramer->CustomMask, second.AccentFramer->CustomMaskStream,
                second.AccentFramer->CustomMaskExt}};
  int n = 0;
  for (const Moved& m : moved) {
    SCOPED_TRACE(m.Name);
    EXPECT_TRUE(m.Legacy.Empty());
    EXPECT_EQ(m.Ext, ".gif");
    const std::string gif = (dir / ("moved" + std::to_string(n++) + ".gif")).string();
    test::WriteFileBytes(gif, m.Stream);
    // An independent tool confirms that the stream is a real GIF of the original 24 x 16, although
    // the source was a PNG. The comparison after it shows that the conversion kept the colours.
    const test::CommandResult r = test::RunCommand({"identify", "-format", "%m %w %h", gif});
    EXPECT_EQ(r.output, "GIF 24 16");
    EXPECT_EQ(Decoded(gif), mask);
  }
  // Holders that had no picture must not gain a stream. The first design had a mask but no
  // texture, the last one neither.
  EXPECT_TRUE(first.FrameTextureStream.empty());
  EXPECT_TRUE(back->FrameDesigns->GetItem(2)->Framers->GetItem(0)->CustomMaskStream.empty());
}

// Text of a model file with one edit, back as a component stream.
std::string Edited(const std::string& text, const std::string& from, const std::string& to) {
  // Only the first occurrence is replaced. A pattern that is not found is reported as a failure,
  // but the text is still converted unedited so that the other cases can run.
  std::string out = text;
  const size_t at = out.find(from);
  EXPECT_NE(at, std::string::npos) << from;
  if (at != std::string::npos) out.replace(at, from.size(), to);
  return ObjectTextToBinary(out);
}

TEST(FrameDesignFile, ForeignClassesAndProperties) {
  test::ScopedHome home;
  TOwned<TFrameDesignModel> model = Make<TFrameDesignModel>();
  TFramer* framer = model->FrameDesigns->Add()->AddFramer();
  TBitmap bitmap;
  bitmap.SetSize(4, 3);
  // The picture's stored form names its graphic class: a class no format
  // registers must not be made.
  framer->CustomMask->SetGraphic(&bitmap);
  // The edits need text, so the stream is turned into text, changed there and converted back. The
  // assertion makes sure the picture's data really was written; without it the case that alters
  // the picture would have nothing to change.
  const std::string text = ObjectBinaryToText(WriteComponentStream(*model));
  ASSERT_NE(text.find("CustomMask.Data"), std::string::npos) << text;
  struct Case {
    const char* Name;
    std::string Stream;
  } cases[] = {
      {"a root of another class", Edited(text, "object TFrameDesignModel", "object TMetafile")},
      {"a picture of another class", Edited(text, "0754426974", "09544D6574")},
      {"a property no design has", Edited(text, "FrameName = ", "Bogus = 3\n      FrameName = ")},
      {"a framer list of another class", Edited(text, "Framers = <", "Metafiles = <")},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TOwned<TFrameDesignModel> back = Make<TFrameDesignModel>();
    TModelStream stream;
    stream.Data = c.Stream;
    // Two outcomes are accepted: the stream is refused as a whole with EReadError, or it loads and
    // holds nothing but designs, framers and bitmaps of the expected classes. An exception of
    // another type leaves the test and fails it.
    try {
      back->LoadFromStream(stream, false);
      // The upgrade step is called by hand because it walks over the loaded layers and their
      // pictures, and it has to cope with whatever the altered stream left in them.
      back->UpgradeLoaded();
      for (int i = 0; i < back->FrameDesigns->Count(); ++i) {
        TFrameDesign* d = back->FrameDesigns->GetItem(i);
        EXPECT_EQ(d->ClassType(), &TFrameDesign::ClassInfo());
        for (int j = 0; j < d->Framers->Count(); ++j) {
          EXPECT_EQ(d->Framers->GetItem(j)->ClassType(), &TFramer::ClassInfo());
          EXPECT_TRUE(d->Framers->GetItem(j)->CustomMask->GetGraphic() == nullptr ||
                      std::string(d->Framers->GetItem(j)->CustomMask->GetGraphic()->ClassName()) == "TBitmap");
        }
      }
    } catch (const EReadError&) {
      // refused as a whole
    }
  }
}

}  // namespace
}  // namespace trovisk
