/*
 * Draws a frame design around a picture and keeps stored designs up to date. ApplyToImage runs the
 * frame layers one after another, each on the result of the one before, and then adds captions and
 * watermarks on top. Pixels travel as 24-bit images between the bitmap being built and the
 * temporary items that the effect processor works on. After loading, the design model renames old
 * categories, turns pictures kept in layers into GIF streams and adds missing standard categories,
 * marking itself modified when something changed.
 */
#include "model/uWallSchedFrameDesign.h"

#include <QImage>

#include <algorithm>
#include <memory>
#include <vector>

#include "foundation/Round.h"
#include "foundation/uMyGnuGetText.h"
#include "imaging/GifPicture.h"
#include "imaging/Picture.h"
#include "model/uEffectProcessor.h"
#include "model/uEffectProcessorShared.h"
#include "model/uWallSchedImageItem.h"
#include "model/uWallSchedSettings.h"

namespace trovisk {

TROVISK_PUBLISHED(TFramer,
  Published("UseAccentFramer", &TFramer::UseAccentFramer),
  Published("AccentFramer", &TFramer::AccentFramer))

TROVISK_PUBLISHED(TFramers)

TROVISK_PUBLISHED(TFrameDesign,
  Published("FrameName", &TFrameDesign::FrameName),
  Published("FramingStyle", &TFrameDesign::FramingStyle),
  Published("FramingMethod", &TFrameDesign::FramingMethod),
  Published("Framers", &TFrameDesign::Framers),
  Published("Category", &TFrameDesign::Category),
  Published("Captions", &TFrameDesign::Captions),
  Published("Watermarks", &TFrameDesign::Watermarks))

TROVISK_PUBLISHED(TFrameDesigns)

TROVISK_PUBLISHED(TFrameDesignModel,
  Published("Categories", &TFrameDesignModel::Categories),
  Published("FrameDesigns", &TFrameDesignModel::FrameDesigns))

namespace {

// Counts the outermost design too: calls at depth 0 to 3 run, and a fifth one inside them throws.
constexpr int kMaxDesignNesting = 4;

// The graphic's pixels as 24-bit rows.
QImage PixelsOf(TGraphic* Graphic) {
  // A missing or empty graphic gives a null image. Bitmaps and DIBs are converted directly; other
  // graphics are first drawn into a temporary DIB.
  if (!Graphic || Graphic->Empty()) return {};
  if (auto* bitmap = dynamic_cast<TBitmap*>(Graphic)) return bitmap->Handle().convertToFormat(QImage::Format_BGR888);
  if (auto* dib = dynamic_cast<TDibGraphic*>(Graphic)) return dib->ToImage().convertToFormat(QImage::Format_BGR888);
  TDibGraphic dib;
  dib.Assign(Graphic);
  return dib.ToImage().convertToFormat(QImage::Format_BGR888);
}

// Returns an object in every case: a null image gives an empty DIB, not a null pointer.
std::unique_ptr<TDibGraphic> DibOf(const QImage& Image) {
  auto dib = std::make_unique<TDibGraphic>();
  if (!Image.isNull()) LoadDibFromBitmapHandle(dib.get(), Image.convertToFormat(QImage::Format_BGR888));
  return dib;
}

void SetPixels(TBitmap& Bitmap, QImage Image) {
  Bitmap.SetWidth(0);
  Bitmap.Image = std::move(Image);
}

// A legacy picture as a GIF file in Stream; true when there was one.
bool MovePictureToStream(TPicture& Picture, std::string& Stream, std::string& Extension) {
  // The stream and extension are written, and the picture cleared, only after these checks, so a
  // picture that cannot be converted leaves all three as they were.
  if (Picture.Empty() || Picture.Width() <= 0) return false;
  TDibGraphic dib;
  dib.Assign(Picture.GetGraphic());
  if (dib.IsEmpty()) return false;
  const std::vector<uint8_t> gif = EncodeGifPicture(dib);
  Stream.assign(gif.begin(), gif.end());
  Extension = ".gif";
  Picture.Clear();
  return true;
}

bool MoveLayerPictures(TBaseFramer& Layer) {
  bool moved = MovePictureToStream(*Layer.CustomMask, Layer.CustomMaskStream, Layer.CustomMaskExt);
  // The call stands before "|| moved" on purpose: the other way round, a converted mask would end
  // the evaluation and the texture would never be converted.
  moved = MovePictureToStream(*Layer.FrameTexture, Layer.FrameTextureStream, Layer.FrameTextureExt) || moved;
  return moved;
}

}  // namespace

// ---- TFramer ----

void TFramer::AfterConstruction() {
  TBaseFramer::AfterConstruction();
  // Created even while UseAccentFramer is off, so switching it on needs no further setup.
  AccentFramer = Make<TBaseFramer>();
}

void TFramer::BeforeDestruction() {
  AccentFramer.reset();
  TBaseFramer::BeforeDestruction();
}

std::string TFramer::GetDescription() const {
  const std::string text = TBaseFramer::GetDescription();
  return UseAccentFramer ? "(a) " + text : text;
}

// Asks the accent layer even when it is switched off. A true answer only makes ApplyFramers work
// out the median colour.
bool TFramer::UsesImageColor() const {
  return TBaseFramer::UsesImageColor() || (AccentFramer && AccentFramer->UsesImageColor());
}

void TFramer::ApplyFramer(TGraphic* Source, TBitmap& Result, TFramingMethod Method, TColor ImageColor) {
  // The accent layer is handed over only while it is switched on; null tells FrameImage that there
  // is none.
  FrameImage(Source, Result, Method, ImageColor, UseAccentFramer ? AccentFramer.get() : nullptr);
}

// ---- ApplyFramers ----

void ApplyFramers(TFramers* Framers, TGraphic* Source, TBitmap& Bitmap, TFramingStyle Style, TFramingMethod Method,
                  const TProgressEvent& OnProgress) {
  TEffectProcessor processor(nullptr, false);
  auto report = [&](int Percent) {
    if (OnProgress) OnProgress(Framers, Percent);
  };
  report(0);
  // Bitmap starts as a copy of the source, so a design without layers simply returns the picture.
  SetPixels(Bitmap, PixelsOf(Source));
  // The size before framing, kept for the frFit step below because the layers may enlarge the
  // bitmap.
  const int W = Bitmap.Width(), H = Bitmap.Height();
  const int n = Framers ? Framers->Count() : 0;
  bool usesColor = false;
  for (int j = 0; j < n && !usesColor; ++j) usesColor = Framers->GetItem(j)->UsesImageColor();
  // Worked out only if a layer wants it, and once, from the unframed picture; otherwise later
  // layers would get a colour mixed with the frames already drawn.
  const TColor imageColor = usesColor && !Bitmap.Empty() ? processor.GetMedianColor(&Bitmap) : 0;
  for (int j = 0; j < n; ++j) {
    TOwned<TImageItem> layerSource = Make<TImageItem>();
    // Each layer reads from a separate copy because it writes its result into the same Bitmap.
    layerSource->SetPicture(DibOf(Bitmap.Handle()));
    // With three layers this reports 30, 60 and 90, each before its layer is drawn.
    report(MulDiv(j + 1, 90, n));
    Framers->GetItem(j)->ApplyFramer(layerSource->GetPicture(), Bitmap, Method, imageColor);
  }
  report(95);
  // Scales the framed picture back towards its size before framing: if layers turned 800x600 into
  // 900x700, Resize gets 800x600 as its target with proportions kept. An unchanged size skips the
  // extra resampling.
  if (Style == frFit && !Bitmap.Empty() && (Bitmap.Width() != W || Bitmap.Height() != H)) {
    TOwned<TImageItem> item = Make<TImageItem>();
    item->SetPicture(DibOf(Bitmap.Handle()));
    TOwned<TResizeSettings> settings = Make<TResizeSettings>();
    settings->Width = W;
    settings->Height = H;
    settings->Proportional = true;
    processor.Resize(item.get(), settings.get());
    SetPixels(Bitmap, item->GetPicture()->ToImage().convertToFormat(QImage::Format_BGR888));
  }
  report(100);
}

// ---- TFrameDesign ----

void TFrameDesign::AfterConstruction() {
  TZTIObject::AfterConstruction();
  FrameName = TranslateText("(new frame)");
  Framers = Make<TFramers>();
  Captions = Make<TImageCaptions>();
  Watermarks = Make<TImageWatermarks>();
}

void TFrameDesign::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  Framers.reset();
  Captions.reset();
  Watermarks.reset();
}

TFramer* TFrameDesign::AddFramer() {
  TFramer* framer = Framers->Add();
  framer->SetName(TranslateText("(new frame layer)"));
  return framer;
}

void TFrameDesign::ApplyToImage(TGraphic* Source, TBitmap& Bitmap, TImageItem* Item, TOptions* Options,
                                const TProgressEvent& OnProgress, TImageCaptions* OwnCaptions) {
  // A layer's effect fill may be a frame step with a design of its own:
  // designs from files nest only so deep.
  thread_local int nesting = 0;
  if (nesting >= kMaxDesignNesting) throw ERiduruzoError("The frame design nests frame designs too deeply");
  // The destructor lowers the count on every way out, exceptions included; otherwise one failed
  // design would use up a level for the rest of the thread.
  struct TNesting {
    TNesting() { ++nesting; }
    ~TNesting() { --nesting; }
  } nested;
  ApplyFramers(Framers.get(), Source, Bitmap, FramingStyle, FramingMethod, OnProgress);
  // Captions from the caller replace those of the design and are not added to them. An empty list
  // counts as well and suppresses the design's captions.
  TImageCaptions* list = OwnCaptions ? OwnCaptions : Captions.get();
  const bool captions = list && list->Count() > 0;
  const bool watermarks = Watermarks && Watermarks->Count() > 0;
  if ((!captions && !watermarks) || Bitmap.Empty()) return;
  // The framed picture moves into an item of its own: a copy of Item, so
  // that caption macros see the picture's file and metadata.
  TOwned<TImageItem> work = Make<TImageItem>();
  if (Item) work->AssignProperties(Item, false);
  work->SetPicture(DibOf(Bitmap.Handle()));
  // The pixels now live in the work item, so the bitmap is emptied and refilled at the end. An
  // exception in between leaves it empty.
  Bitmap.SetWidth(0);
  TEffectProcessor processor(nullptr, false);
  if (captions) {
    // Without an Item there is no file or metadata for the macros, so the captions are rendered
    // straight onto the picture. Watermarks below follow the same split and come second, so they
    // lie over the captions.
    if (Item) processor.ApplyCaptions(work.get(), list, Options);
    else RenderCaptions(list, work->GetPicture());
  }
  if (watermarks) {
    if (Item) processor.ApplyWatermarks(work.get(), Watermarks.get());
    else ApplyWatermarkList(Watermarks.get(), work->GetPicture());
  }
  SetPixels(Bitmap, work->GetPicture()->ToImage().convertToFormat(QImage::Format_BGR888));
}

bool TFrameDesign::ConvertPicturesToGif() {
  bool moved = false;
  for (int i = 0; i < Framers->Count(); ++i) {
    TFramer* framer = Framers->GetItem(i);
    // As in MoveLayerPictures, the call comes first so that an earlier success does not skip the
    // remaining layers.
    moved = MoveLayerPictures(*framer) || moved;
    // The accent layers draw from their streams as well.
    if (framer->AccentFramer) moved = MoveLayerPictures(*framer->AccentFramer) || moved;
  }
  return moved;
}

// ---- TFrameDesignModel ----

const std::vector<std::string>& StandardFrameCategories() {
  static const std::vector<std::string> names{"Classic",           "Modern",           "Various",
                                              "Effect Frames",     "Sloppy Art Frames", "Smart Coloring Frames"};
  return names;
}

void TFrameDesignModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  Categories = Make<TStrings>();
  // The list gets this model as an argument, and BeforeDestruction releases it before the base
  // class takes the model down.
  FrameDesigns = Make<TFrameDesigns>(std::string("FrameDesigns"), 0, this);
}

void TFrameDesignModel::BeforeDestruction() {
  FrameDesigns.reset();
  Categories.reset();
  TXOMModel::BeforeDestruction();
}

void TFrameDesignModel::LoadFromFile(const std::string& FileName, bool Compressed) {
  // The upgrade needs the loaded categories and designs, so it can only follow the base class.
  TXOMModel::LoadFromFile(FileName, Compressed);
  UpgradeLoaded();
}

void TFrameDesignModel::UpgradeLoaded() {
  auto rename = [this](size_t Index, const char* Old, const char* New) {
    // Compares the whole text, so "Sloppy Art Frames" is not taken for "Sloppy" and a second run
    // changes nothing.
    if (Categories->Lines[Index] != Old) return;
    // Designs refer to their category by name, so they are changed along with the list; otherwise
    // they would point to a category that is gone.
    for (int i = 0; i < FrameDesigns->Count(); ++i)
      if (TFrameDesign* design = FrameDesigns->GetItem(i); design->Category == Old) design->Category = New;
    Categories->Lines[Index] = New;
    Modified = true;
  };
  for (size_t i = 0; i < Categories->Lines.size(); ++i) {
    rename(i, "Divers", "Various");
    rename(i, "Sloppy", "Sloppy Art Frames");
  }
  for (int i = 0; i < FrameDesigns->Count(); ++i)
    if (FrameDesigns->GetItem(i)->ConvertPicturesToGif()) Modified = true;
  // Must come after the renaming: a file with "Divers" has "Various" by now, whereas checking
  // earlier would add "Various" and then rename the old entry to a duplicate.
  for (const std::string& name : StandardFrameCategories())
    if (Categories->IndexOf(name) < 0) {
      Categories->Lines.push_back(name);
      Modified = true;
    }
}

}  // namespace trovisk
