/*
 * Sets up a page template with default HTML texts and picture settings, publishes its properties
 * for streaming and copying, and keeps a small pattern bitmap in step with the grid.
 * AfterConstruction makes the owned objects and fills the texts through the helpers above it. The
 * column and row setters then pass through SizePattern, which rebuilds the bitmap held in Pattern.
 * GetResizeSettings moves an older single picture size into the settings object the first time it
 * is asked for. The list class at the end hands out its items by view position, checked for type.
 */
#include "model/uWallSchedHTMLTemplate.h"

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <sstream>
#include <vector>

#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "imaging/Graphic.h"
#include "objectmodel/Graphics.h"

namespace trovisk {

namespace {

// The resize settings are read through the template's accessor, by model
// files and copies as by the program, so an older template folds its
// picture size in whichever reads it first.
TPropInfo ReadThroughGetResizeSettings(TPropInfo Prop) {
  // Just the getter is replaced; everything else in Prop stays as Published built it. Reading this
  // property can therefore change the object, because GetResizeSettings may fold ImageSize into
  // the settings and zero it.
  Prop.Get = [](const TPersistent& Object) {
    // Templates are made on the heap, never as constants.
    auto& owner = const_cast<THTMLTemplate&>(static_cast<const THTMLTemplate&>(Object));
    return Variant(static_cast<TObject*>(owner.GetResizeSettings()));
  };
  return Prop;
}

}  // namespace

// TemplateCols and TemplateRows go through their setters, so a value set by property name also
// resizes Pattern. Binding their fields directly would leave the bitmap at its former size.
TROVISK_PUBLISHED(THTMLTemplate,
  Published("TemplateName", &THTMLTemplate::TemplateName),
  Published("TemplateHeader", &THTMLTemplate::TemplateHeader),
  Published("TemplateBody", &THTMLTemplate::TemplateBody),
  Published("TemplateFooter", &THTMLTemplate::TemplateFooter),
  Published("TemplateBackColor", &THTMLTemplate::TemplateBackColor).WithIdents(ColorIdents()),
  Published("TemplateCols", &THTMLTemplate::GetTemplateCols, &THTMLTemplate::SetTemplateCols),
  Published("TemplateRows", &THTMLTemplate::GetTemplateRows, &THTMLTemplate::SetTemplateRows),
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
  ReadThroughGetResizeSettings(Published("ResizeSettings", &THTMLTemplate::ResizeSettings_)),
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

namespace {

// Puts each line in double quotes, doubles the quotes inside it and separates the lines with
// commas. The lines a"b and c become "a""b","c", so commas and quotes within the HTML do not split
// a line.
std::string QuotedCommaText(const std::vector<std::string>& Lines) {
  std::string text;
  for (const std::string& line : Lines) {
    // Testing the text instead of an index is enough: even an empty first line has added its two
    // quotes by the time the second is reached.
    if (!text.empty()) text += ',';
    text += '"';
    for (char c : line) text += c == '"' ? std::string(2, '"') : std::string(1, c);
    text += '"';
  }
  return text;
}

std::vector<std::string> Joined(std::vector<std::string> First, const std::vector<std::string>& Then) {
  First.insert(First.end(), Then.begin(), Then.end());
  return First;
}

// The first seven lines of the album, gallery and collection pages.
std::vector<std::string> PageHead(const std::string& Title) {
  return {"<html>", "<head>", "<title>" + Title + "</title>",
          "<link rel=stylesheet href=\"%CSSFileName\" type=\"text/css\">", "</head>",
          "<body bgcolor=\"%BackgroundColor\">", "<center>"};
}

// A cell of the thumbnail grid, opening and closing its row where the grid asks.
std::vector<std::string> GridCell(const std::string& Link, const std::string& Alt) {
  return {"%<tr>", "<td align=\"center\">", "<a href=\"" + Link + "\">",
          "<img border=\"0\" src=\"%ThumbFileName\" alt=\"" + Alt + "\">", "</a>", "</td>", "%</tr>"};
}

// The markers come in pairs, %NextPageExists and %/NextPageExists, around the part that depends on
// them; a change must keep both ends. PageFooter and the image footer share this text.
const char* const kPageLinks =
    "%PreviousPageExists[ <a href=\"%PreviousPageFileName\">previous page</a> ]&nbsp;&nbsp;%/PreviousPageExists "
    "%NextPageExists[ <a href=\"%NextPageFileName\">next page</a> ]%/NextPageExists";

// Starts by closing the table that the album, gallery and collection headers leave open as their
// last line, so header and footer have to change together.
std::vector<std::string> PageFooter() { return {"</table>", kPageLinks, "</center>", "</body>", "</html>"}; }

// A bitmap resource as a picture; none when it is missing or unreadable.
void LoadBitmapResource(const std::string& Name, TPicture& Picture) {
  // Clearing first means that an early return leaves the picture empty instead of showing its
  // former graphic.
  Picture.Clear();
  std::stringstream stream(std::ios::in | std::ios::out | std::ios::binary);
  LoadResourceToStream(Name, "BITMAP", &stream);
  // An empty stream is how a missing resource shows here. A string stream keeps separate read and
  // write positions, so the bitmap can be read from the start without seeking back.
  if (stream.str().empty()) return;
  try {
    auto bitmap = std::make_unique<TBitmap>();
    bitmap->LoadFromStream(stream);
    Picture.SetGraphic(std::unique_ptr<TGraphic>(std::move(bitmap)));
  } catch (const std::exception&) {
    // A bitmap that cannot be decoded is treated like a missing one, so making a template does not
    // fail over its preview picture.
    Picture.Clear();
  }
}

// Limits a cell count to a usable bitmap side: -3 gives 0, and a count above
// kMaxTemplatePatternSide gives that maximum. The column and row fields themselves keep the value
// that was set.
int32_t PatternSide(int32_t Cells) { return std::clamp<int32_t>(Cells, 0, kMaxTemplatePatternSide); }

}  // namespace

THTMLTemplate::~THTMLTemplate() = default;

// The base class goes first, then the owned objects, then the values that depend on them. Pattern
// must exist before SizePattern runs, and ResizeSettings_ and the frame designs before their
// fields are filled.
void THTMLTemplate::AfterConstruction() {
  TZTIObject::AfterConstruction();
  PreBatchEffects = Make<TEffectObjects>(std::string("PreBatchEffects"));
  BatchEffects = Make<TEffectObjects>(std::string("BatchEffects"));
  Thumb = Make<TPicture>();
  LoadBitmapResource("NEWTEMPLATE", *Thumb);
  Pattern = Make<TPicture>();

  // The header ends with an open table, the body is a single grid cell and the footer closes the
  // table. The % names are stored as they stand, to be filled in when pages are made.
  AlbumHeader = QuotedCommaText(
      Joined(PageHead("Album - %AlbumName"), {"<h1>Photo Album %AlbumName</h1>", "<table>"}));
  AlbumBody = QuotedCommaText(GridCell("%GalleryFileName", "%GalleryName - %Collections collections"));
  AlbumFooter = QuotedCommaText(PageFooter());
  // The link to the album stands between %AlbumExists and its closing marker, so it can be left
  // out for a gallery without an album. The collection header does the same with %GalleryExists.
  GalleryHeader = QuotedCommaText(Joined(PageHead("Gallery - %GalleryName"),
                                         {"%AlbumExists",
                                          "<h1>Photo Album <a href=\"%AlbumFileName\">%AlbumName</a></h1><br>",
                                          "%/AlbumExists", "<h1>Photo Gallery %GalleryName</h1>", "<table>"}));
  GalleryBody = QuotedCommaText(GridCell("%CollectionFileName", "%CollectionName - %Images images"));
  GalleryFooter = QuotedCommaText(PageFooter());
  TemplateHeader = QuotedCommaText(
      Joined(PageHead("Collection - %CollectionName"),
             {"%GalleryExists", "<h1>Photo Gallery <a href=\"%GalleryFileName\">%GalleryName</a></h1><br>",
              "%/GalleryExists", "<h1>Photo Collection %CollectionName</h1>", "<table>"}));
  TemplateBody = QuotedCommaText(GridCell("%FullImageHTMLFileName", "%ImageDimension (%ImageFileSize)"));
  TemplateFooter = QuotedCommaText(PageFooter());
  // The picture page does not use PageHead and so has no style sheet link. Its header closes the
  // inner table but leaves the bordered outer one open; ImageBody adds one row to that table and
  // ImageFooter adds the last row and closes it.
  ImageHeader = QuotedCommaText({"<html>", "<head>", "<Title>%ImageName</Title>", "</head>",
                                 "<body bgcolor=\"%BackgroundColor\">", "<center>", "<table border=\"1\">",
                                 "<tr style=\"background: %Color3\">", "<td align=\"center\">", "<table>", "<tr>",
                                 "<td>", "%ImageName", "</td>", "<td>",
                                 "&nbsp;<a href=\"%CollectionFileName\">%CollectionName</a>", "</td>", "</tr>",
                                 "</table>", "</td>", "</tr>"});
  ImageBody = QuotedCommaText({"<tr>", "<td align=\"center\">", "<table>", "<tr>", "<td align=\"center\">",
                               "<img border=\"0\" src=\"%ImageFileName\" alt=\"\">", "</td>", "</tr>", "<tr>",
                               "<td>", "%ImageDescription", "</td>", "</tr>", "</table>", "</td>", "</tr>"});
  ImageFooter = QuotedCommaText(
      {"<tr>", "<td align=\"center\">", kPageLinks, "</td>", "</tr>", "</table>", "</center>", "</body>", "</html>"});

  TemplateBackColor = 0x3FA7FF;
  // The fields are set directly and SizePattern is called once after both, which gives a pattern
  // of 5 by 4 pixels, one for each cell. Going through the setters would size it twice.
  TemplateCols_ = 5;
  TemplateRows_ = 4;
  SizePattern();
  ResizeSettings_ = Make<TResizeSettings>();
  // With Proportional set, 480 by 480 is a box the picture is fitted into and not a forced square.
  ResizeSettings_->Width = 480;
  ResizeSettings_->Height = 480;
  ResizeSettings_->Proportional = true;
  ResizeSettings_->Format = ifTrueColor;
  ResizeSettings_->Filter = ifTriangle;
  ResizeSettings_->Interpolated = false;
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

// Drops the owned objects while the template is still a complete object. From here on these
// members are null, which SizePattern and GetResizeSettings both check for.
void THTMLTemplate::BeforeDestruction() {
  TZTIObject::BeforeDestruction();
  Resources.reset();
  Thumb.reset();
  Pattern.reset();
  FrameDesign.reset();
  ThumbFrameDesign.reset();
  ImageCaption.reset();
  ImageCaptions.reset();
  ResizeSettings_.reset();
  PreBatchEffects.reset();
  BatchEffects.reset();
  PreScript.reset();
  PostScript.reset();
}

// Stores the value as given, even when negative or very large; the limits apply to the bitmap
// alone.
void THTMLTemplate::SetTemplateCols(int32_t Value) {
  TemplateCols_ = Value;
  SizePattern();
}

void THTMLTemplate::SetTemplateRows(int32_t Value) {
  TemplateRows_ = Value;
  SizePattern();
}

// Gives Pattern one pixel for each cell and keeps what was drawn. Going from 5 by 4 to 6 by 4
// keeps the twenty old pixels at the top left and fills the new column with kTemplatePatternColor;
// going to 3 by 4 cuts off the two right columns, and growing again does not bring them back.
void THTMLTemplate::SizePattern() {
  if (!Pattern) return;
  const int width = PatternSide(TemplateCols_), height = PatternSide(TemplateRows_);
  // This points to the graphic that Pattern still owns, so the new bitmap must be set only after
  // the old one has been drawn from.
  const auto* former = dynamic_cast<const TBitmap*>(Pattern->GetGraphic());
  // An unchanged size keeps the bitmap object itself, so setting the same column count again costs
  // nothing.
  if (former && former->Image.width() == width && former->Image.height() == height) return;
  auto bitmap = std::make_unique<TBitmap>();
  // If either side is 0 the new bitmap holds a null image. Setting the columns to 0 and back to 5
  // thus yields a pattern in the plain fill colour.
  if (width > 0 && height > 0) {
    bitmap->Image = QImage(width, height, QImage::Format_RGB32);
    bitmap->Image.fill(ColorToQColor(kTemplatePatternColor));
    if (former && !former->Image.isNull()) {
      // The painter lives only in this block, so painting has ended before the bitmap is handed
      // over.
      QPainter painter(&bitmap->Image);
      // Source mode replaces the fill with the old pixels instead of blending the two.
      painter.setCompositionMode(QPainter::CompositionMode_Source);
      painter.drawImage(0, 0, former->Image);
    }
  }
  Pattern->SetGraphic(std::unique_ptr<TGraphic>(std::move(bitmap)));
}

// A nonzero ImageSize marks a template whose size is still in the old fields. With ImageSize 640
// the settings become 640 by 640 and take over Format, Filter and Interpolated, while Proportional
// stays as it was.
TResizeSettings* THTMLTemplate::GetResizeSettings() {
  if (ImageSize != 0 && ResizeSettings_) {
    ResizeSettings_->Width = ImageSize;
    ResizeSettings_->Height = ImageSize;
    ResizeSettings_->Format = Format;
    ResizeSettings_->Filter = Filter;
    ResizeSettings_->Interpolated = Interpolated;
    // Zeroing the size makes the fold happen once. Otherwise each later call would overwrite
    // changes made to the settings since.
    ImageSize = 0;
  }
  return ResizeSettings_.get();
}

// Does not return null: an item that is missing or of another class raises EInvalidCast, so
// callers can use the result unchecked.
THTMLTemplate* THTMLTemplates::GetItem(int Index) {
  auto* item = dynamic_cast<THTMLTemplate*>(FetchItem(Index));
  if (!item) throw EInvalidCast();
  return item;
}

void THTMLTemplates::SetItem(int Index, THTMLTemplate* Item) { SetViewItem(Index, Item); }

}  // namespace trovisk
