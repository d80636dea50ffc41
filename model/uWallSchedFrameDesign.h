#pragma once
// Frame designs: a named stack of frame layers plus the captions and
// watermarks that go with it, as the user picks it in the main window's
// frame list. Applying a design draws the layers one after the other around
// the picture, optionally scales the result back to the picture's size, then
// draws the captions and the watermarks. Designs are grouped in categories
// and kept in frame-design files (".qebfrm"), model files whose root is a
// TFrameDesignModel; such files come from elsewhere and are read with the
// model file's bounds.

#include <cstdint>
#include <string>

#include "imaging/EnDiGrph.h"
#include "imaging/Graphic.h"
#include "model/uCaptions.h"
#include "model/uWallSched.h"
#include "model/uWallSchedFramer.h"
#include "model/uWallSchedWatermark.h"
#include "objectmodel/XOM.h"

namespace trovisk {

class TImageItem;
class TOptions;

// TFramingStyle (uAlphaBlender.h): frFit scales the framed picture back to
// the size it was given; frAdditive lets the frame add to it.
TROVISK_ENUM(TFramingStyle, "frFit", "frAdditive")

// A layer of a design: a frame layer that may frame its opening again with
// an accent layer.
class TFramer : public TBaseFramer {
  TROVISK_CLASS(TFramer, TBaseFramer)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // "(a) " in front when the accent layer is drawn.
  std::string GetDescription() const override;
  // Its own answer, or the accent layer's (also while that is not drawn).
  bool UsesImageColor() const override;
  // FrameImage with the accent layer when UseAccentFramer is on.
  virtual void ApplyFramer(TGraphic* Source, TBitmap& Result, TFramingMethod Method, TColor ImageColor);

  bool UseAccentFramer = false;
  TOwned<TBaseFramer> AccentFramer;
};

class TFramers : public TXOMClassOf<TFramer, TZTIClass> {
  TROVISK_CLASS(TFramers, TXOMClassOf<TFramer, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;
};

// Frames Source with every layer in turn into Bitmap, each layer framing the
// previous one's result; with frFit the result is resized back to Source's
// size (proportionally, so the aspect may still differ by the frame's).
// OnProgress hears 0, one value per layer up to 90, then 95 and 100.
void ApplyFramers(TFramers* Framers, TGraphic* Source, TBitmap& Bitmap, TFramingStyle Style, TFramingMethod Method,
                  const TProgressEvent& OnProgress = {});

class TFrameDesign : public TZTIObject {
  TROVISK_CLASS(TFrameDesign, TZTIObject)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // Appends a layer named "(new frame layer)".
  TFramer* AddFramer();
  // Draws the design around Source into Bitmap: the layers, then the
  // captions (their macros expanded for Item when there is one, else drawn
  // as they stand), then the watermarks. Given Captions are drawn in place
  // of the design's own, which stay as they are (so pictures may be framed
  // with one design and their own captions at once).
  void ApplyToImage(TGraphic* Source, TBitmap& Bitmap, TImageItem* Item, TOptions* Options,
                    const TProgressEvent& OnProgress = {}, TImageCaptions* OwnCaptions = nullptr);
  // Moves the pictures older files kept the masks and textures in, accent
  // layers' too, into the streams as GIF files. True when any moved.
  virtual bool ConvertPicturesToGif();

  std::string FrameName;
  TFramingStyle FramingStyle = frFit;
  TFramingMethod FramingMethod = fmNormal;
  TOwned<TFramers> Framers;
  std::string Category;
  TOwned<TImageCaptions> Captions;
  TOwned<TImageWatermarks> Watermarks;
};

class TFrameDesigns : public TXOMClassOf<TFrameDesign, TZTIClass> {
  TROVISK_CLASS(TFrameDesigns, TXOMClassOf<TFrameDesign, TZTIClass>)
public:
  using TXOMClassOf::TXOMClassOf;
};

// The document of a frame-design file.
class TFrameDesignModel : public TXOMModel {
  TROVISK_CLASS(TFrameDesignModel, TXOMModel)
public:
  void AfterConstruction() override;
  void BeforeDestruction() override;

  // The inherited load, then the categories of older files renamed, legacy
  // pictures moved into streams and the standard categories added; each of
  // these marks the model modified.
  using TXOMModel::LoadFromFile;
  void LoadFromFile(const std::string& FileName, bool Compressed) override;
  // What the load does after reading, on a model read otherwise.
  void UpgradeLoaded();

  TOwned<TStrings> Categories;
  TOwned<TFrameDesigns> FrameDesigns;
};

// The standard categories, in the order a load appends the missing ones.
const std::vector<std::string>& StandardFrameCategories();

}  // namespace trovisk
