// The IPTC tag objects: the default list from the tag dictionary and the
// look-up by name.
#include <gtest/gtest.h>

#include "model/uWallSchedIPTCTag.h"

namespace trovisk {
namespace {

TEST(IPTCTags, DefaultTagsComeOnceInTableOrder) {
  TIPTCTags tags;
  tags.AddDefaultTags();
  ASSERT_EQ(tags.Count(), 32);
  tags.AddDefaultTags();
  EXPECT_EQ(tags.Count(), 32);
  EXPECT_EQ(tags.GetItem(1)->IPTCTagName, "ObjectName");
  EXPECT_EQ(tags.GetItem(1)->IPTCTagNumber, 5);
  EXPECT_EQ(tags.GetItem(1)->IPTCTagDescription, "Object Name");
  EXPECT_EQ(tags.GetItem(1)->MaxSize, 64);
  EXPECT_EQ(tags.GetItem(1)->IPTCTagValue, "");
}

TEST(IPTCTags, FindByNameIgnoresCase) {
  TIPTCTags tags;
  tags.AddDefaultTags();
  TIPTCTag* keywords = tags.FindByName("kEYWORDS");
  ASSERT_NE(keywords, nullptr);
  EXPECT_EQ(keywords->IPTCTagNumber, 25);
  EXPECT_EQ(tags.FindByName("Keyword"), nullptr);
  EXPECT_EQ(TIPTCTags().FindByName("Keywords"), nullptr);
  // A tag the user added by hand keeps its place; the default of its name is not added.
  TIPTCTags own;
  own.Add()->IPTCTagName = "keywords";
  own.AddDefaultTags();
  EXPECT_EQ(own.Count(), 32);
  EXPECT_EQ(own.FindByName("Keywords"), own.GetItem(0));
}

}  // namespace
}  // namespace trovisk
