/*
 * Builds an image model with its lists, templates and options, saves and loads it, and converts
 * what older files left in outdated places. Loading goes through the inherited reader, then notes
 * the file name and runs UpgradeLoaded, whose moves clear or mark their source so that a second
 * run does not repeat them. The owned members exist from AfterConstruction until
 * BeforeDestruction. The last two functions connect the effect processor to the options of the
 * model it is handed.
 */
#include "model/uWallSchedImageModel.h"

#include <sstream>

#include "foundation/omPublic.h"
#include "foundation/omPublicDates.h"
#include "foundation/omPublicText.h"
#include "foundation/uPublic.h"
#include "imaging/EnDiGrphRegistry.h"
#include "imaging/Graphic.h"
#include "model/uEffectProcessor.h"

namespace trovisk {

TROVISK_PUBLISHED(TImageModel,
  Published("GUID", &TImageModel::GUID),
  Published("CreatedAt", &TImageModel::CreatedAt).AsDate(),
  Published("ModelName", &TImageModel::ModelName),
  Published("Collections", &TImageModel::Collections),
  Published("Galleries", &TImageModel::Galleries),
  Published("HTMLTemplate", &TImageModel::HTMLTemplate),
  Published("HTMLTemplates", &TImageModel::HTMLTemplates),
  Published("Options", &TImageModel::Options),
  Published("LastUsedTemplate", &TImageModel::LastUsedTemplate),
  Published("LastUsedTargetDir", &TImageModel::LastUsedTargetDir),
  Published("LastUsedFTPDir", &TImageModel::LastUsedFTPDir))

namespace {

// The file's name without folder and extension.
std::string BareName(const std::string& FileName) {
  const size_t slash = FileName.rfind('/');
  std::string name = slash == std::string::npos ? FileName : FileName.substr(slash + 1);
  const size_t dot = name.rfind('.');
  // A leading dot does not start an extension, so ".album" stays whole, while "trip.old.xml"
  // becomes "trip.old" because the last dot counts.
  if (dot != std::string::npos && dot > 0) name.resize(dot);
  return name;
}

// The extension (with its dot) of the registered format of Graphic's class;
// empty when none is registered.
std::string ExtensionOfGraphic(const TGraphic& Graphic) {
  for (const TPictureFileFormat& format : PictureFileFormats()) {
    // The class behind a format is known here by what the format creates, so a throwaway instance
    // is made to compare class names. The first match wins.
    const std::unique_ptr<TGraphic> probe = format.Create();
    if (probe && std::string(probe->ClassName()) == Graphic.ClassName()) return "." + format.Extension;
  }
  return {};
}

// Older files kept a resource's picture as a graphic: its bytes move into
// the resource's data.
void MovePictureToData(THTMLResource& Resource) {
  TGraphic* graphic = Resource.Picture ? Resource.Picture->GetGraphic() : nullptr;
  if (!graphic || graphic->Empty()) return;
  std::ostringstream bytes;
  graphic->SaveToStream(bytes);
  Resource.Data = bytes.str();
  // A stored extension is kept. The look-up needs the graphic's class, so it comes before the
  // picture is cleared.
  if (Resource.Extension.empty()) Resource.Extension = ExtensionOfGraphic(*graphic);
  // Once cleared, a repeated call stops at the test for an empty graphic and leaves Data alone.
  Resource.Picture->Clear();
}

void UpgradeTemplate(THTMLTemplate& Template) {
  Template.ThumbFrameDesign->ConvertPicturesToGif();
  Template.FrameDesign->ConvertPicturesToGif();
  // Zero or more means not yet converted: a width of 12 becomes a framer of 12 pixels. The -1 set
  // below keeps a second pass from adding another framer.
  if (Template.PasseParToutWidth >= 0) {
    TFramer* layer = Template.FrameDesign->AddFramer();
    layer->FrameSize = Template.PasseParToutWidth;
    layer->FrameUnit = fuPixels;
    layer->FrameColor = Template.PasseParToutColor;
    Template.PasseParToutWidth = -1;
    Template.PasseParToutColor = clNone;
  }
  for (int i = 0; i < Template.Resources->Count(); ++i) MovePictureToData(*Template.Resources->GetItem(i));
}

}  // namespace

TImageModel::TImageModel(TComponent* Owner) : TXOMModel(Owner) {}

TImageModel::~TImageModel() {
  // The lists go while the model still knows them.
  HTMLTemplates.reset();
  Galleries.reset();
  Collections.reset();
}

void TImageModel::AfterConstruction() {
  TXOMModel::AfterConstruction();
  XTag = 44;
  GUID = CreateGUIDText();
  CreatedAt = NowLocalDateTime();
  Collections = Make<TImageCollections>(std::string("Colls"), 0, this);
  Galleries = Make<TImageGalleries>(std::string("Galls"), 0, this);
  HTMLTemplate = Make<THTMLTemplate>();
  HTMLTemplate->SetGUID(kCurrentTemplateGUID);
  HTMLTemplate->SquareThumbs = true;
  HTMLTemplates = Make<THTMLTemplates>(std::string("Templs"), 0, this);
  Options = Make<TOptions>();
}

// The members go in the reverse order of their creation, after the inherited step, which still
// finds them in place.
void TImageModel::BeforeDestruction() {
  TXOMModel::BeforeDestruction();
  Options.reset();
  HTMLTemplates.reset();
  HTMLTemplate.reset();
  Galleries.reset();
  Collections.reset();
}

void TImageModel::DefineProps() {
  TXOMModel::DefineProps();
  if (TOMProp* prop = DefineProp("HTMLTemplates", dkCollection)) prop->Visible = false;
}

void TImageModel::SaveToFile(const std::string& FileName, bool Compressed) {
  // Lives until the function is left, so the suspension also ends when the save throws.
  TPhotoDateSuspension suspended;
  TXOMModel::SaveToFile(FileName, Compressed);
}

void TImageModel::LoadFromFile(const std::string& FileName, bool Compressed) {
  try {
    TXOMModel::LoadFromFile(FileName, Compressed);
  } catch (const std::exception& e) {
    const std::string what = e.what();
    // A message that already quotes the file name is passed on as it is; others get the name put
    // in front. Callers see EReadError for either.
    if (what.find('"' + FileName + '"') != std::string::npos) throw EReadError(what);
    throw EReadError("Cannot read the image model \"" + FileName + "\". " + what);
  }
  fileName_ = FileName;
  if (ModelName.empty()) ModelName = BareName(FileName);
  UpgradeLoaded();
}

void TImageModel::UpgradeLoaded() {
  if (GUID.empty()) {
    GUID = CreateGUIDText();
    Modified = true;
  }
  // Older files kept their collections in the model itself.
  if (Collections->Count() > 0 && Galleries->Count() > 0) {
    // With no gallery to receive them, the collections stay where they are and wait.
    TImageGallery* first = Galleries->TXOMClassOf::GetItem(0);
    for (int i = 0; i < Collections->Count(); ++i) Collections->TXOMClassOf::GetItem(i)->CopyToClass(first->Collections.get(), true);
    // A list that never had a name gives the gallery none either.
    const std::string& name = Collections->GalleryName;
    // The second test catches a name made of a single NUL character, which is not empty as a
    // std::string. The name is a reference into the list, so it is used before Clear.
    if (!name.empty() && name != std::string(1, '\0')) first->GalleryName = name;
    Collections->Clear();
  }
  UpgradeTemplate(*HTMLTemplate);
  for (int i = 0; i < HTMLTemplates->Count(); ++i) UpgradeTemplate(*HTMLTemplates->TXOMClassOf::GetItem(i));
  // An absent mark reads as 0, so the list is set once; the 1 written afterwards keeps later loads
  // from overwriting the user's own choice.
  if (ReadStoreValue("", "AutoExt", 0).AsInteger() != 1) {
    Options->CatalogAutoExtList->Lines = GraphicExtensions;
    WriteStoreValue("", "AutoExt", 1);
  }
}

void InstallImageModelOptionsReader() {
  TEffectProcessor::ModelOptionsReader() = [](TObject* Model) -> TOptions* {
    // An object of another class, or null, fails the cast and yields no options.
    auto* model = dynamic_cast<TImageModel*>(Model);
    return model ? model->Options.get() : nullptr;
  };
}

void RemoveImageModelOptionsReader() { TEffectProcessor::ModelOptionsReader() = nullptr; }

}  // namespace trovisk
