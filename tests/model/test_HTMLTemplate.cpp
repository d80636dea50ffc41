// HTML templates: the published properties in their order with their types
// and defaults, the owned objects a new template holds, its page texts as a
// Free Pascal string list reads them, the preview picture and the grid
// pattern, the older picture size folded in once, and a template's way
// through an image model file.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include <QImage>

#include <filesystem>
#include <limits>
#include <sstream>

#include "common/ModelText.h"
#include "foundation/omPublicText.h"
#include "imaging/Graphic.h"
#include "imaging/ImagingTestHelpers.h"
#include "model/ModelTestSupport.h"
#include "model/uWallSchedHTMLTemplate.h"
#include "model/uWallSchedImageModel.h"
#include "objectmodel/ModelFile.h"
#include "platform/AppPaths.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;

// Reads a published property by name through the property layer, so the checks see the value as
// text whatever its type. An object-valued property has no text of its own and gives the marker
// "(object)", which the table of defaults uses for such entries.
std::string Text(const TPersistent& Object, const std::string& Name) {
  const Variant v = GetPropValue(Object, Name);
  return v.IsObject() ? "(object)" : v.AsString();
}

// The program folder at a folder of the test's own, holding the shipped
// template preview unless asked otherwise.
struct ProgramFolder {
  test::TempDir dir;
  explicit ProgramFolder(bool WithPreview = true) {
    // The folder tree is made even without the preview, because copy_file does not create missing
    // parents. With WithPreview false the folder is there and only the NEWTEMPLATE file is absent.
    fs::create_directories(dir / "resources/BITMAP");
    if (WithPreview)
      fs::copy_file(test::SourceDir("data/resources/BITMAP/NEWTEMPLATE"), dir / "resources/BITMAP/NEWTEMPLATE");
    // Set last, when the files are in place. A test has to create its ProgramFolder before the
    // templates whose preview it wants to see.
    SetProgramFolder(dir.path().string());
  }
  // The destructor body runs before the members are destroyed, so the program folder no longer
  // points at dir when dir goes.
  ~ProgramFolder() { SetProgramFolder(""); }
};

// A picture's pixels, 0x00RRGGBB, rows from the top; none but bitmaps.
std::vector<uint32_t> BitmapPixels(const TPicture& Picture) {
  std::vector<uint32_t> out;
  // The cast gives null both for a missing graphic and for one of another kind, so either yields
  // an empty vector. Two empty results compare equal, so a test that compares two pictures must
  // also check that one is not empty.
  const auto* bitmap = dynamic_cast<const TBitmap*>(Picture.GetGraphic());
  if (!bitmap) return out;
  // Rows are the outer loop, so pixel (x, y) lands at index y * width + x; in a picture 3 wide,
  // pixel (2, 1) is entry 5. The mask drops the alpha byte that QImage::pixel returns in the top 8
  // bits.
  for (int y = 0; y < bitmap->Image.height(); ++y)
    for (int x = 0; x < bitmap->Image.width(); ++x) out.push_back(bitmap->Image.pixel(x, y) & 0xFFFFFF);
  return out;
}

// Gives 0x3F97FF, in the same 0x00RRGGBB order as BitmapPixels, so the two can be compared
// directly. It is not the TemplateBackColor default 0x3FA7FF; the middle byte differs.
constexpr uint32_t kPatternRGB = (63u << 16) | (151u << 8) | 255u;

TEST(HTMLTemplate, PublishedPropertiesInOrderWithTheirDefaults) {
  // Declared before the template, so by the reverse order of destruction the template is freed
  // while the unit is still started. The other tests keep the same order.
  test::StartedModelUnit unit;
  TOwned<THTMLTemplate> t = Make<THTMLTemplate>();
  // "(object)" is what Text really returns, while "(page)" is a marker of this table only: it
  // sends the entry to the looser check in the loop below.
  const std::string object = "(object)", page = "(page)";
  // Colours read as decimal integers, so 0x800000 is expected as "8388608". Writing them through
  // this helper keeps the hex form readable in the table.
  auto colour = [](int Value) { return std::to_string(Value); };
  const std::vector<std::pair<std::string, std::string>> expected{
      {"TemplateName", ""}, {"TemplateHeader", page}, {"TemplateBody", page}, {"TemplateFooter", page},
      {"TemplateBackColor", colour(0x3FA7FF)}, {"TemplateCols", "5"}, {"TemplateRows", "4"},
      {"ImageHeader", page}, {"ImageBody", page}, {"ImageFooter", page}, {"GalleryHeader", page},
      {"GalleryBody", page}, {"GalleryFooter", page}, {"AlbumHeader", page}, {"AlbumBody", page},
      {"AlbumFooter", page}, {"CSS", ""},
      {"ThumbSize", "100"}, {"ImageSize", "0"}, {"Format", "ifBlackWhite"}, {"Interpolated", "False"},
      {"Filter", "ifTriangle"}, {"ResizeSettings", object}, {"Resources", object}, {"Inprint", ""},
      {"InprintLocation", "olUpperLeft"}, {"InprintOffsetX", "10"}, {"InprintOffsetY", "5"},
      {"InprintWatermark", "False"}, {"ThumbBack", ""}, {"FolderRes", ""}, {"HTMLExtension", ".htm"},
      {"HTMLBaseName", "index"}, {"PasseParToutColor", colour(0xF0FBFF)}, {"PasseParToutWidth", "0"},
      {"FrameDesign", object}, {"ThumbFrameDesign", object}, {"ImageCaption", object}, {"ImageCaptions", object},
      {"SquareThumbs", "False"}, {"Thumb", object}, {"Pattern", object}, {"ColorScheme1", colour(0x800000)},
      {"ColorScheme2", colour(0x00FFFF)}, {"ColorScheme3", colour(0xFFFFFF)}, {"ColorScheme4", "0"},
      {"ColorScheme5", "255"}, {"PreBatchEffects", object}, {"BatchEffects", object}, {"PreScript", object},
      {"PostScript", object}};
  const auto& props = t->ClassType()->Properties();
  // The list starts with the properties inherited from the base classes. Their number is not fixed
  // here; the template's own block is found by its first name.
  size_t first = 0;
  while (first < props.size() && props[first]->Name != "TemplateName") ++first;
  // Has to be fatal, since the loop indexes props[first + i]. It also shows that nothing follows
  // the last expected property, and it fails when TemplateName is not found, because first is then
  // props.size().
  ASSERT_EQ(props.size(), first + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(props[first + i]->Name, expected[i].first);
    if (expected[i].second == page)
      EXPECT_EQ(Text(*t, expected[i].first).substr(0, 1), "\"") << expected[i].first;  // a page text (below)
    else
      EXPECT_EQ(Text(*t, expected[i].first), expected[i].second) << expected[i].first;
    // Every property must be changeable in one of two ways: through a setter, or as an owned
    // object whose contents are filled in place.
    EXPECT_TRUE(props[first + i]->HasSetter() || props[first + i]->OwnedObject) << expected[i].first;
  }
}

TEST(HTMLTemplate, OwnedObjectsOfANewTemplate) {
  test::StartedModelUnit unit;
  TOwned<THTMLTemplate> t = Make<THTMLTemplate>();
  const TResizeSettings& r = *t->GetResizeSettings();
  // These six values are the ones a template is checked to hold by number; the remaining settings
  // are compared with a freshly made TResizeSettings instead, so a change of those defaults needs
  // no change here.
  EXPECT_EQ(r.Width, 480);
  EXPECT_EQ(r.Height, 480);
  EXPECT_TRUE(r.Proportional);
  EXPECT_EQ(r.Format, ifTrueColor);
  EXPECT_EQ(r.Filter, ifTriangle);
  EXPECT_FALSE(r.Interpolated);
  // The rest as the settings' own defaults.
  TOwned<TResizeSettings> plain = Make<TResizeSettings>();
  EXPECT_EQ(r.Resolution, plain->Resolution);
  EXPECT_EQ(r.EnlargeSmallImages, plain->EnlargeSmallImages);
  EXPECT_EQ(r.ProportionalSetting, plain->ProportionalSetting);
  EXPECT_EQ(t->Resources->Name, "HTML Resources");
  EXPECT_EQ(t->Resources->Count(), 0);
  EXPECT_EQ(t->FrameDesign->FrameName, "Image Frame");
  EXPECT_EQ(t->FrameDesign->FramingStyle, frAdditive);
  EXPECT_EQ(t->ThumbFrameDesign->FrameName, "Thumb Frame");
  EXPECT_EQ(t->ThumbFrameDesign->FramingStyle, frFit);
  // Counts cannot be negative, so a sum of 0 means that both lists are empty. The sums below work
  // the same way.
  EXPECT_EQ(t->FrameDesign->Framers->Count() + t->ThumbFrameDesign->Framers->Count(), 0);
  EXPECT_EQ(t->ImageCaptions->Count(), 0);
  EXPECT_EQ(t->PreBatchEffects->Count() + t->BatchEffects->Count(), 0);
  EXPECT_EQ(t->PreScript->Count() + t->PostScript->Count(), 0);
  // Distinct objects, each its own.
  EXPECT_NE(t->FrameDesign.get(), t->ThumbFrameDesign.get());
  EXPECT_NE(t->PreBatchEffects.get(), t->BatchEffects.get());
  TOwned<THTMLTemplate> copy = Make<THTMLTemplate>();
  t->TemplateName = "Dark";
  t->FrameDesign->AddFramer();
  // The framer was added before the copy is taken, so the copy must show one framer in a frame
  // design of its own. Sharing the pointer would satisfy the count but fail the last check.
  copy->AssignObject(t.get());
  EXPECT_EQ(copy->TemplateName, "Dark");
  EXPECT_EQ(copy->FrameDesign->Framers->Count(), 1);
  EXPECT_NE(copy->FrameDesign.get(), t->FrameDesign.get());
}

TEST(HTMLTemplate, PageTextsAreListsOfQuotedLines) {
  test::StartedModelUnit unit;
  TOwned<THTMLTemplate> t = Make<THTMLTemplate>();
  const struct {
    const char* property;
    size_t lines;
    const char* first;
    const char* last;
  } pages[] = {
      {"AlbumHeader", 9, "<html>", "<table>"},      {"AlbumBody", 7, "%<tr>", "%</tr>"},
      {"AlbumFooter", 5, "</table>", "</html>"},    {"GalleryHeader", 12, "<html>", "<table>"},
      {"GalleryBody", 7, "%<tr>", "%</tr>"},        {"GalleryFooter", 5, "</table>", "</html>"},
      {"TemplateHeader", 12, "<html>", "<table>"},  {"TemplateBody", 7, "%<tr>", "%</tr>"},
      {"TemplateFooter", 5, "</table>", "</html>"}, {"ImageHeader", 21, "<html>", "</tr>"},
      {"ImageBody", 16, "<tr>", "</tr>"},           {"ImageFooter", 9, "<tr>", "</html>"},
  };
  for (const auto& page : pages) {
    SCOPED_TRACE(page.property);
    const std::string text = Text(*t, page.property);
    const std::vector<std::string> lines = test::PascalCommaTextLines(text);
    // Fatal because front() and back() on an empty vector are undefined. The raw text is printed
    // to show what the list reader was given.
    ASSERT_EQ(lines.size(), page.lines) << text;
    EXPECT_EQ(lines.front(), page.first);
    EXPECT_EQ(lines.back(), page.last);
    // Every line quoted with its inner quotes doubled, as the form is.
    std::string quoted;
    for (const std::string& line : lines) {
      // The test for an empty string is enough to place the commas: even an empty line adds two
      // quote characters, so quoted is non-empty from the first line on.
      if (!quoted.empty()) quoted += ',';
      // A line such as a "b" becomes "a ""b""" in the list. Comparing the rebuilt text is stricter
      // than parsing, since a list reader may also accept lines without quotes.
      quoted += '"' + ReplaceAllText(line, "\"", "\"\"") + '"';
    }
    EXPECT_EQ(text, quoted);
    // Our own string list reads the same lines.
    TStrings ours;
    ours.SetCommaText(text);
    EXPECT_EQ(ours.Lines, lines);
  }
  const std::vector<std::string> collectionHeader{
      "<html>",
      "<head>",
      "<title>Collection - %CollectionName</title>",
      "<link rel=stylesheet href=\"%CSSFileName\" type=\"text/css\">",
      "</head>",
      "<body bgcolor=\"%BackgroundColor\">",
      "<center>",
      "%GalleryExists",
      "<h1>Photo Gallery <a href=\"%GalleryFileName\">%GalleryName</a></h1><br>",
      "%/GalleryExists",
      "<h1>Photo Collection %CollectionName</h1>",
      "<table>"};
  EXPECT_EQ(test::PascalCommaTextLines(t->TemplateHeader), collectionHeader);
  // The page links are one line, the same in every footer.
  const std::vector<std::string> footer = test::PascalCommaTextLines(t->TemplateFooter);
  // rfind with position 0 can match only at the start, so this checks the beginning of the line
  // and leaves the rest of the page links open.
  EXPECT_EQ(footer[1].rfind("%PreviousPageExists[ <a href=\"%PreviousPageFileName\">previous page</a> ]", 0), 0u);
  // The image footer has further rows in front, so its page links are at index 2 and not 1. It is
  // compared line by line here, while the album and gallery footers must equal the collection
  // footer as a whole.
  EXPECT_EQ(test::PascalCommaTextLines(t->ImageFooter)[2], footer[1]);
  EXPECT_EQ(t->AlbumFooter, t->TemplateFooter);
  EXPECT_EQ(t->GalleryFooter, t->TemplateFooter);
}

TEST(HTMLTemplate, PreviewIsTheShippedBitmap) {
  test::StartedModelUnit unit;
  {
    // Kept in an inner block so that the program folder is reset before the second ProgramFolder
    // below sets its own.
    ProgramFolder program;
    TOwned<THTMLTemplate> t = Make<THTMLTemplate>(), other = Make<THTMLTemplate>();
    // Fatal because BitmapPixels would give an empty vector for any other graphic and the pixel
    // comparison would then say little about the cause.
    ASSERT_NE(dynamic_cast<TBitmap*>(t->Thumb->GetGraphic()), nullptr);
    // The file has no extension, so the "bmp:" prefix tells ImageMagick which format to read. The
    // expected pixels thus come from a second decoder and not from our own.
    EXPECT_TRUE(test::SamePixels(test::MagickPixels("bmp:" + (program.dir / "resources/BITMAP/NEWTEMPLATE").string()),
                                 t->Thumb->Width(), t->Thumb->Height(), BitmapPixels(*t->Thumb)));
    // Each template holds its own graphic, so changing the preview of one cannot alter that of
    // another.
    EXPECT_NE(t->Thumb->GetGraphic(), other->Thumb->GetGraphic());
  }
  // Not installed: no preview, and no error.
  ProgramFolder without(false);
  EXPECT_TRUE(Make<THTMLTemplate>()->Thumb->Empty());
}

TEST(HTMLTemplate, PatternHasOnePixelPerGridCell) {
  test::StartedModelUnit unit;
  TOwned<THTMLTemplate> t = Make<THTMLTemplate>();
  // Captures the template by reference and is called anew each time, so it reports the size after
  // the latest change.
  auto size = [&] { return std::to_string(t->Pattern->Width()) + "x" + std::to_string(t->Pattern->Height()); };
  EXPECT_EQ(size(), "5x4");
  // 5 columns by 4 rows make 20 pixels, already present in a new template before any setter has
  // run.
  EXPECT_EQ(BitmapPixels(*t->Pattern), std::vector<uint32_t>(20, kPatternRGB));
  t->SetTemplateCols(3);
  EXPECT_EQ(t->GetTemplateCols(), 3);
  EXPECT_EQ(size(), "3x4");
  EXPECT_EQ(BitmapPixels(*t->Pattern), std::vector<uint32_t>(12, kPatternRGB));
  // A cell of its own keeps its colour; new cells get the pattern's.
  dynamic_cast<TBitmap*>(t->Pattern->GetGraphic())->Image.setPixel(2, 1, 0xFF102030);
  // Goes through the property layer where the columns used the setter directly, so both ways must
  // resize the bitmap. Growing from 4 to 6 rows has to keep the pixel just set.
  SetPropValue(*t, "TemplateRows", Variant(int32_t{6}));
  EXPECT_EQ(size(), "3x6");
  std::vector<uint32_t> expected(18, kPatternRGB);
  // Row 1, column 2 in a grid 3 wide is entry 5 of 18. The pixel was set with alpha 0xFF, which
  // BitmapPixels masks away.
  expected[1 * 3 + 2] = 0x102030;
  EXPECT_EQ(BitmapPixels(*t->Pattern), expected);

  // Grid sizes from a file size the bitmap no larger than its bound; the value stays as given.
  const struct {
    int32_t cols;
    const char* pattern;
  } cases[] = {{100000, "256x6"}, {std::numeric_limits<int32_t>::max(), "256x6"}, {0, "0x0"}, {-7, "0x0"}, {2, "2x6"}};
  // The cases run one after another on the same template, whose rows are still 6. A column count
  // of 0 or below empties the whole bitmap, yet the next case gives 2x6, so the row count itself
  // is not lost.
  for (const auto& c : cases) {
    SCOPED_TRACE(c.cols);
    SetPropValue(*t, "TemplateCols", Variant(c.cols));
    EXPECT_EQ(t->GetTemplateCols(), c.cols);
    EXPECT_EQ(size(), c.pattern);
  }
  // 2 columns by 6 rows, all in the pattern colour: the cell coloured by hand was in column 2,
  // outside this grid, and the bitmap was empty in between.
  EXPECT_EQ(BitmapPixels(*t->Pattern), std::vector<uint32_t>(12, kPatternRGB));
}

// A template of an older file: the picture size as ImageSize with the way it
// was resized, and no resize settings.
TEST(HTMLTemplate, OlderPictureSizeFoldsInOnce) {
  test::StartedModelUnit unit;
  test::TempDir dir;
  const std::string text = Make<TImageModel>()->SaveToText();
  std::string older;
  std::istringstream lines(text);
  for (std::string line; std::getline(lines, line);) {
    // Drops every line that mentions the settings, so the loader finds no stored value for them
    // and has only ImageSize, Interpolated and Filter to go by.
    if (line.find("ResizeSettings.") != std::string::npos) continue;
    for (const auto& [from, to] : {std::pair{"HTMLTemplate.ImageSize = 0", "HTMLTemplate.ImageSize = 800"},
                                   std::pair{"HTMLTemplate.Interpolated = False", "HTMLTemplate.Interpolated = True"},
                                   std::pair{"HTMLTemplate.Filter = ifTriangle", "HTMLTemplate.Filter = ifBSpline"}})
      line = ReplaceAllText(line, from, to);
    older += line + "\n";
  }
  // The replacements do nothing when the stored text does not contain the searched default. These
  // three checks stop the test there, before it would load a file that is not an older one.
  ASSERT_NE(older.find("HTMLTemplate.ImageSize = 800"), std::string::npos);
  ASSERT_NE(older.find("HTMLTemplate.Interpolated = True"), std::string::npos);
  ASSERT_NE(older.find("HTMLTemplate.Filter = ifBSpline"), std::string::npos);
  const std::string file = (dir / "older.ztimodel").string();
  test::WriteFileBytes(file, ObjectTextToBinary(older));
  TOwned<TImageModel> model = Make<TImageModel>();
  // The file holds the plain binary form, so it is loaded with the compressed flag false.
  model->LoadFromFile(file, false);
  THTMLTemplate* t = model->HTMLTemplate.get();

  // A copy reads the older size through the same fold.
  TOwned<THTMLTemplate> copy = Make<THTMLTemplate>();
  // Taken before anything here has asked the loaded template for its settings, so the older size
  // is still unfolded in the source unless loading or copying does it.
  copy->AssignObject(t);
  for (THTMLTemplate* each : {t, copy.get()}) {
    TResizeSettings* r = each->GetResizeSettings();
    // The one older size becomes both sides: ImageSize 800 gives 800 by 800 and replaces the
    // default of 480.
    EXPECT_EQ(r->Width, 800);
    EXPECT_EQ(r->Height, 800);
    EXPECT_TRUE(r->Interpolated);
    EXPECT_EQ(r->Filter, ifBSpline);
    EXPECT_EQ(r->Format, ifBlackWhite);  // the older Format, as the file left it
    // Zero means there is no older size to fold in. It is what keeps later calls of
    // GetResizeSettings from overwriting the width set below.
    EXPECT_EQ(each->ImageSize, 0);
  }
  // Once: what is set afterwards stays.
  t->GetResizeSettings()->Width = 640;
  EXPECT_EQ(t->GetResizeSettings()->Width, 640);
  // The property layer and the getter must hand out the same object, or a change made through one
  // would be missed by the other.
  EXPECT_EQ(GetPropInfo(*t, "ResizeSettings").GetObject(*t), t->GetResizeSettings());
  EXPECT_EQ(t->GetResizeSettings()->Height, 800);
  EXPECT_NE(model->SaveToText().find("ImageSize = 0"), std::string::npos);
}

TEST(HTMLTemplate, ThroughAnImageModelFile) {
  test::StartedModelUnit unit;
  // Created before the model so that new templates find the shipped preview; the check for a
  // non-empty Thumb further down depends on it.
  ProgramFolder program;
  test::TempDir dir;
  TOwned<TImageModel> model = Make<TImageModel>();
  model->ModelName = "Site";
  model->HTMLTemplate->PasseParToutWidth = -1;
  THTMLTemplate* t = model->HTMLTemplates->Add();
  t->TemplateName = "Mine";
  t->PasseParToutWidth = -1;
  // The lines cover an inner quote, a comma inside a line, an empty line and UTF-8 bytes. Each hex
  // escape ends where it should only because the next character, such as the r or the l, is not a
  // hex digit.
  const std::vector<std::string> header{"<h1 class=\"wide\">\xC3\x84rger, \xC3\xB6l</h1>", "", "a,b", "%<tr>"};
  t->TemplateHeader = "\"<h1 class=\"\"wide\"\">\xC3\x84rger, \xC3\xB6l</h1>\",\"\",\"a,b\",\"%<tr>\"";
  // Makes sure the text quoted by hand really stands for these lines, so a later mismatch can only
  // come from the way through the file.
  ASSERT_EQ(test::PascalCommaTextLines(t->TemplateHeader), header);
  t->SetTemplateCols(3);
  t->SetTemplateRows(2);
  dynamic_cast<TBitmap*>(t->Pattern->GetGraphic())->Image.setPixel(1, 1, 0xFFFFFFFF);
  t->GetResizeSettings()->Width = 1024;
  t->GetResizeSettings()->Interpolated = true;
  THTMLResource* css = t->Resources->Add();
  css->SetResourceName("site");
  css->Extension = ".css";
  css->Data = "body { color: red }";
  // Taken once before any saving and used as the reference for both rounds, so it would also show
  // if saving changed the model.
  const std::string text = model->SaveToText();

  for (bool compressed : {true, false}) {
    SCOPED_TRACE(compressed ? "compressed" : "plain");
    const std::string file = (dir / (compressed ? "packed.ztimodel" : "plain.ztimodel")).string();
    // Loading does not get to choose the form: the same flag must be given to SaveToFile and
    // LoadFromFile.
    model->SaveToFile(file, compressed);
    TOwned<TImageModel> back = Make<TImageModel>();
    back->LoadFromFile(file, compressed);
    EXPECT_EQ(back->SaveToText(), text);
    THTMLTemplate* read = back->HTMLTemplates->GetItem(0);
    EXPECT_EQ(test::PascalCommaTextLines(read->TemplateHeader), header);
    EXPECT_EQ(read->TemplateFooter, t->TemplateFooter);
    EXPECT_EQ(read->GetTemplateCols(), 3);
    EXPECT_EQ(read->GetTemplateRows(), 2);
    std::vector<uint32_t> pattern(6, kPatternRGB);
    // Pixel (1, 1) in a grid 3 wide is entry 1 * 3 + 1 = 4, the one set to white above.
    pattern[4] = 0xFFFFFF;
    EXPECT_EQ(BitmapPixels(*read->Pattern), pattern);
    EXPECT_EQ(BitmapPixels(*read->Thumb), BitmapPixels(*t->Thumb));
    // Needed beside the comparison of pixels, which two empty pictures would pass as well.
    EXPECT_FALSE(read->Thumb->Empty());
    EXPECT_EQ(read->GetResizeSettings()->Width, 1024);
    EXPECT_TRUE(read->GetResizeSettings()->Interpolated);
    ASSERT_EQ(read->Resources->Count(), 1);
    EXPECT_EQ(read->Resources->GetItem(0)->Data, css->Data);
    // Free Pascal reads the file as we do.
    const std::string bytes = test::ReadFileBytes(file);
    // A separate converter turns the stored bytes back into text, so an error shared by our own
    // writer and reader still shows. It knows only the plain binary form, hence the unpacking
    // first.
    EXPECT_EQ(test::ModelTextDifference(
                  test::PascalObjectBinaryToText(compressed ? DecompressModelStream(bytes) : bytes), text),
              "");
  }
}

}  // namespace
}  // namespace trovisk
