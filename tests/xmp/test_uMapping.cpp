// The mapping rows: their published fields, appending and finding by field.
#include <gtest/gtest.h>

#include "xmp/uMapping.h"

namespace trovisk {
namespace {

TEST(MetaMapping, RowsAppendAndFindIgnoringCase) {
  auto model = Make<TImageMetaMappingModel>();
  ASSERT_NE(model->Mappings, nullptr);
  TImageMetaMappings& rows = *model->Mappings;
  auto* row = rows.AddMapping("ImageName", "http://ns.adobe.com/photoshop/1.0/", "photoshop:headline");
  rows.AddMapping("UDF2", "", "ByLine");
  rows.AddMapping("udf2", "", "ImageCredit");
  ASSERT_EQ(rows.Count(), 3);
  EXPECT_EQ(row->ImageField, "ImageName");
  EXPECT_EQ(GetPropValue(*row, "NameSpace").AsString(), "http://ns.adobe.com/photoshop/1.0/");
  EXPECT_EQ(GetPropValue(*row, "MetaField").AsString(), "photoshop:headline");
  EXPECT_EQ(rows.FindByImageField("imagename"), row);
  EXPECT_EQ(rows.FindByImageField("UDF2")->MetaField, "ByLine");  // the first one
  EXPECT_EQ(rows.FindByImageField("UDF3"), nullptr);
  auto fresh = Make<TImageMetaMapping>();
  EXPECT_EQ(fresh->ImageField + fresh->NameSpace + fresh->MetaField, "");
}

}  // namespace
}  // namespace trovisk
