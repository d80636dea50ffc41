// HTML templates: the published properties in their order with their types
// and defaults, and the owned objects a new template holds. (Templates go
// through model files with the image model.)
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "model/ModelTestSupport.h"
#include "model/uWallSchedHTMLTemplate.h"

namespace trovisk {
namespace {

std::string Text(const TPersistent& Object, const std::string& Name) {
  const Variant v = GetPropValue(Object, Name);
  return v.IsObject() ? "(object)" : v.AsString();
}

TEST(HTMLTemplate, PublishedPropertiesInOrderWithTheirDefaults) {
  test::StartedModelUnit unit;
  TOwned<THTMLTemplate> t = Make<THTMLTemplate>();
  const std::string object = "(object)";
  auto colour = [](int Value) { return std::to_string(Value); };
  const std::vector<std::pair<std::string, std::string>> expected{
      {"TemplateName", ""}, {"TemplateHeader", ""}, {"TemplateBody", ""}, {"TemplateFooter", ""},
      {"TemplateBackColor", colour(0x3FA7FF)}, {"TemplateCols", "5"}, {"TemplateRows", "4"},
      {"ImageHeader", ""}, {"ImageBody", ""}, {"ImageFooter", ""}, {"GalleryHeader", ""}, {"GalleryBody", ""},
      {"GalleryFooter", ""}, {"AlbumHeader", ""}, {"AlbumBody", ""}, {"AlbumFooter", ""}, {"CSS", ""},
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
  size_t first = 0;
  while (first < props.size() && props[first]->Name != "TemplateName") ++first;
  ASSERT_EQ(props.size(), first + expected.size());
  for (size_t i = 0; i < expected.size(); ++i) {
    EXPECT_EQ(props[first + i]->Name, expected[i].first);
    EXPECT_EQ(Text(*t, expected[i].first), expected[i].second) << expected[i].first;
    EXPECT_TRUE(props[first + i]->HasSetter() || props[first + i]->OwnedObject) << expected[i].first;
  }
}

TEST(HTMLTemplate, OwnedObjectsOfANewTemplate) {
  test::StartedModelUnit unit;
  TOwned<THTMLTemplate> t = Make<THTMLTemplate>();
  const TResizeSettings& r = *t->ResizeSettings;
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
  copy->AssignObject(t.get());
  EXPECT_EQ(copy->TemplateName, "Dark");
  EXPECT_EQ(copy->FrameDesign->Framers->Count(), 1);
  EXPECT_NE(copy->FrameDesign.get(), t->FrameDesign.get());
}

}  // namespace
}  // namespace trovisk
