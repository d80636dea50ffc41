#include "model/uWallSchedHTMLTemplate.h"

#include "foundation/uMyGnuGetText.h"
#include "objectmodel/Graphics.h"

namespace trovisk {

TROVISK_PUBLISHED(THTMLTemplate,
  Published("TemplateName", &THTMLTemplate::TemplateName),
  Published("TemplateHeader", &THTMLTemplate::TemplateHeader),
  Published("TemplateBody", &THTMLTemplate::TemplateBody),
  Published("TemplateFooter", &THTMLTemplate::TemplateFooter),
  Published("TemplateBackColor", &THTMLTemplate::TemplateBackColor).WithIdents(ColorIdents()),
  Published("TemplateCols", &THTMLTemplate::TemplateCols),
  Published("TemplateRows", &THTMLTemplate::TemplateRows),
  Published("ImageHeader", &THTMLTemplate::ImageHeader),
  Published("ImageBody", &THTMLTemplate::ImageBody),
  Published("ImageFooter", &THTMLTemplate::ImageFooter),
  Published("GalleryHeader", &THTMLTemplate::GalleryHeader),
  Published("GalleryBody", &THTMLTemplate::GalleryBody),
  Published("GalleryFooter", &THTMLTemplate::GalleryFooter),
  Published("AlbumHeader", &THTMLTemplate::AlbumHeader),
  Published("AlbumBody", &THTMLTemplate::AlbumBody),
  Published("AlbumFooter", &THTMLTemplate::AlbumFooter),
  Published("CSS", &THTMLTemplate::CSS),
  Published("ThumbSize", &THTMLTemplate::ThumbSize),
  Published("ImageSize", &THTMLTemplate::ImageSize),
  Published("Format", &THTMLTemplate::Format),
  Published("Interpolated", &THTMLTemplate::Interpolated),
  Published("Filter", &THTMLTemplate::Filter),
  Published("ResizeSettings", &THTMLTemplate::ResizeSettings),
  Published("Resources", &THTMLTemplate::Resources),
  Published("Inprint", &THTMLTemplate::Inprint),
  Published("InprintLocation", &THTMLTemplate::InprintLocation),
  Published("InprintOffsetX", &THTMLTemplate::InprintOffsetX),
  Published("InprintOffsetY", &THTMLTemplate::InprintOffsetY),
  Published("InprintWatermark", &THTMLTemplate::InprintWatermark),
  Published("ThumbBack", &THTMLTemplate::ThumbBack),
  Published("FolderRes", &THTMLTemplate::FolderRes),
  Published("HTMLExtension", &THTMLTemplate::HTMLExtension),
  Published("HTMLBaseName", &THTMLTemplate::HTMLBaseName),
  Published("PasseParToutColor", &THTMLTemplate::PasseParToutColor).WithIdents(ColorIdents()),
  Published("PasseParToutWidth", &THTMLTemplate::PasseParToutWidth),
  Published("FrameDesign", &THTMLTemplate::FrameDesign),
  Published("ThumbFrameDesign", &THTMLTemplate::ThumbFrameDesign),
  Published("ImageCaption", &THTMLTemplate::ImageCaption),
  Published("ImageCaptions", &THTMLTemplate::ImageCaptions),
  Published("SquareThumbs", &THTMLTemplate::SquareThumbs),
  Published("Thumb", &THTMLTemplate::Thumb),
  Published("Pattern", &THTMLTemplate::Pattern),
  Published("ColorScheme1", &THTMLTemplate::ColorScheme1).WithIdents(ColorIdents()),
  Published("ColorScheme2", &THTMLTemplate::ColorScheme2).WithIdents(ColorIdents()),
  Published("ColorScheme3", &THTMLTemplate::ColorScheme3).WithIdents(ColorIdents()),
  Published("ColorScheme4", &THTMLTemplate::ColorScheme4).WithIdents(ColorIdents()),
  Published("ColorScheme5", &THTMLTemplate::ColorScheme5).WithIdents(ColorIdents()),
  Published("PreBatchEffects", &THTMLTemplate::PreBatchEffects),
  Published("BatchEffects", &THTMLTemplate::BatchEffects),
  Published("PreScript", &THTMLTemplate::PreScript),
  Published("PostScript", &THTMLTemplate::PostScript))

TROVISK_PUBLISHED(THTMLTemplates)

THTMLTemplate::~THTMLTemplate() = default;

void THTMLTemplate::AfterConstruction() {
  TZTIObject::AfterConstruction();
  PreBatchEffects = Make<TEffectObjects>(std::string("PreBatchEffects"));
  BatchEffects = Make<TEffectObjects>(std::string("BatchEffects"));
  Thumb = Make<TPicture>();
  Pattern = Make<TPicture>();
  ResizeSettings = Make<TResizeSettings>();
  ResizeSettings->Width = 480;
  ResizeSettings->Height = 480;
  ResizeSettings->Proportional = true;
  ResizeSettings->Format = ifTrueColor;
  ResizeSettings->Filter = ifTriangle;
  ResizeSettings->Interpolated = false;
  Resources = Make<THTMLResources>(std::string("HTML Resources"));
  FrameDesign = Make<TFrameDesign>();
  FrameDesign->FrameName = TranslateText("Image Frame");
  FrameDesign->FramingStyle = frAdditive;
  ThumbFrameDesign = Make<TFrameDesign>();
  ThumbFrameDesign->FrameName = TranslateText("Thumb Frame");
  ThumbFrameDesign->FramingStyle = frFit;
  ImageCaption = Make<TImageCaption>();
  ImageCaptions = Make<TImageCaptions>();
  PreScript = Make<TStrings>();
  PostScript = Make<TStrings>();
}

void THTMLTemplate::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  Resources.reset();
  Thumb.reset();
  Pattern.reset();
  FrameDesign.reset();
  ThumbFrameDesign.reset();
  ImageCaption.reset();
  ImageCaptions.reset();
  ResizeSettings.reset();
  PreBatchEffects.reset();
  BatchEffects.reset();
  PreScript.reset();
  PostScript.reset();
}

THTMLTemplate* THTMLTemplates::GetItem(int Index) {
  auto* item = dynamic_cast<THTMLTemplate*>(FetchItem(Index));
  if (!item) throw EInvalidCast();
  return item;
}

void THTMLTemplates::SetItem(int Index, THTMLTemplate* Item) { SetViewItem(Index, Item); }

}  // namespace trovisk
