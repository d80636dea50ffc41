#include <gtest/gtest.h>

#include "foundation/Round.h"
#include "foundation/Variant.h"

using namespace trovisk;

TEST(RoundTest, HalvesGoToEven) {
  struct { double in; int64_t out; } cases[] = {
      {0.5, 0}, {1.5, 2}, {2.5, 2}, {3.5, 4}, {-0.5, 0}, {-1.5, -2}, {-2.5, -2}, {2.4999, 2}, {2.5001, 3},
  };
  for (auto& c : cases) EXPECT_EQ(Round(c.in), c.out) << c.in;
  EXPECT_EQ(Trunc(-2.7), -2);
  EXPECT_EQ(Trunc(2.7), 2);
}

TEST(RoundTest, MulDivHalvesAwayFromZero) {
  struct { int32_t a, b, c, out; } cases[] = {
      {5, 1, 2, 3}, {-5, 1, 2, -3}, {5, -1, 2, -3}, {7, 3, 2, 11}, {1, 1, 3, 0}, {2, 1, 3, 1},
      {100000, 100000, 100000, 100000}, {1, 1, 0, -1}, {INT32_MAX, 2, 1, -1},
  };
  for (auto& c : cases) EXPECT_EQ(MulDiv(c.a, c.b, c.c), c.out) << c.a << "*" << c.b << "/" << c.c;
}

TEST(VariantTest, EmptyAndNullAreDistinct) {
  Variant empty, null = Variant::Null();
  EXPECT_TRUE(empty.IsEmpty());
  EXPECT_TRUE(null.IsNull());
  EXPECT_NE(empty, null);
  EXPECT_EQ(empty.AsString(), "");
  EXPECT_EQ(empty.AsInteger(), 0);
  EXPECT_THROW(null.AsInteger(), EVariantError);
}

TEST(VariantTest, TypesAreKept) {
  EXPECT_EQ(Variant(int32_t{12}).Type(), VarType::Integer);
  EXPECT_EQ(Variant(std::string("12")).Type(), VarType::String);
  EXPECT_EQ(Variant::FromDate(2.5).Type(), VarType::Date);
  EXPECT_EQ(Variant(2.5).Type(), VarType::Double);
  EXPECT_EQ(Variant(true).Type(), VarType::Boolean);
  EXPECT_EQ(Variant(int64_t{1} << 40).Type(), VarType::Int64);
}

TEST(VariantTest, Conversions) {
  EXPECT_EQ(Variant("12").AsInteger(), 12);
  EXPECT_DOUBLE_EQ(Variant("2.5").AsDouble(), 2.5);
  EXPECT_EQ(Variant(2.5).AsString(), "2.5");
  EXPECT_EQ(Variant(true).AsString(), "True");
  EXPECT_EQ(Variant(int32_t{-7}).AsString(), "-7");
  EXPECT_EQ(Variant(2.5).AsInteger(), 2);  // halves to even
  EXPECT_THROW(Variant("abc").AsInteger(), EVariantError);
  EXPECT_TRUE(Variant("true").AsBoolean());
  EXPECT_EQ(Variant(int32_t{3}), Variant(3.0));
  EXPECT_EQ(Variant(int32_t{3}), Variant(int64_t{3}));
  EXPECT_NE(Variant("a"), Variant("A"));
}

TEST(VariantTest, ArraysCopyOnWrite) {
  Variant a(std::vector<Variant>{Variant(int32_t{1}), Variant("x")});
  Variant b = a;
  b.AsArray().push_back(Variant(true));
  EXPECT_EQ(a.AsArray().size(), 2u);
  EXPECT_EQ(b.AsArray().size(), 3u);
  EXPECT_NE(a, b);
}
