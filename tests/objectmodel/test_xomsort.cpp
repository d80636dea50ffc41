// Sorting collections by property names and by comparisons.
#include <gtest/gtest.h>

#include <QString>

#include <algorithm>
#include <random>
#include <set>
#include <tuple>

#include "foundation/LocaleScope.h"
#include "objectmodel/XOMSort.h"

namespace trovisk {
namespace {

// Carries one property for each kind of sort key tested: whole number, fraction, text and boolean.
// Only Flag is also defined in DefineProps, with dkBoolean; the other three are described by the
// published list alone.
class TSortItem : public TXOMObject {
  TROVISK_CLASS(TSortItem, TXOMObject)
public:
  int32_t Number = 0;
  double Amount = 0;
  std::string Title;
  bool Flag = false;
  void DefineProps() override { DefineProp("Flag", dkBoolean); }
};
TROVISK_PUBLISHED(TSortItem,
  Published("Number", &TSortItem::Number),
  Published("Amount", &TSortItem::Amount),
  Published("Title", &TSortItem::Title),
  Published("Flag", &TSortItem::Flag))

class TSortItems : public TXOMClassOf<TSortItem> {
  TROVISK_CLASS(TSortItems, TXOMClassOf<TSortItem>)
public:
  using TXOMClassOf::TXOMClassOf;
};
TROVISK_PUBLISHED(TSortItems)

std::vector<int32_t> Numbers(const TSortItems& c) {
  std::vector<int32_t> r;
  for (int i = 0; i < c.Count(); ++i) r.push_back(c[i]->Number);
  return r;
}

TOwned<TSortItems> WithNumbers(std::initializer_list<int32_t> values) {
  auto c = Make<TSortItems>("items");
  for (int32_t v : values) c->Add()->Number = v;
  return c;
}

TEST(CollectionSort, IntegersBothWaysUnderEveryLocale) {
  for (const char* locale : test::kLocales) {
    test::LocaleScope scope(locale);
    // Mixed signs and lengths show whether numbers are compared by value: as plain text, 10 would
    // come before 3.
    auto c = WithNumbers({10, -5, 0, -20, 3});
    c->Sort({"Number"}, stAscending);
    EXPECT_EQ(Numbers(*c), (std::vector<int32_t>{-20, -5, 0, 3, 10})) << locale;
    c->Sort({"number"}, stDescending);
    EXPECT_EQ(Numbers(*c), (std::vector<int32_t>{10, 3, 0, -5, -20})) << locale;
  }
}

TEST(CollectionSort, FractionsAndTheNumberKeyLayout) {
  for (const char* locale : test::kLocales) {
    test::LocaleScope scope(locale);
    auto c = Make<TSortItems>("items");
    // 2.5 and 2.25 differ only after the separator, -0.5 and -0.25 have no whole part to carry
    // their sign, and 1e8 fills all nine digits before the separator.
    for (double v : {2.5, -0.5, 2.25, 0.0, -0.25, 1e8, -7.75}) c->Add()->Amount = v;
    c->Sort({"Amount"}, stAscending);
    std::vector<double> got;
    for (int i = 0; i < c->Count(); ++i) got.push_back(c->GetItem(i)->Amount);
    EXPECT_EQ(got, (std::vector<double>{-7.75, -0.5, -0.25, 0.0, 2.25, 2.5, 1e8})) << locale;

    TOwned<TOMProps> props = Make<TOMProps>("tempprops");
    c->GetItem(0)->FindEngineProp("Amount")->CopyTo(props.get());
    TXOMQuickSort sorter;
    TSortItem* item = c->GetItem(4);  // 2.25
    std::string key = sorter.BuildKey(item, props.get(), false);
    ASSERT_EQ(key.size(), 255u);
    std::string sep(1, FormatSettings().DecimalSeparator);
    // A tab, nine whole digits, the separator and nine decimals make 20 characters. Zero padding
    // lets a text comparison order the values: 000000002 comes before 000000010.
    EXPECT_EQ(key.substr(0, 20), "\t000000002" + sep + "250000000") << locale;
    // Backspace sorts before tab, so negative keys come first. Counting up from -999999999 keeps
    // their own order too: -7 would give 999999992, below the 999999996 of -3.
    item->Amount = -3;  // -999999999 - -3 = -999999996: the second section
    EXPECT_EQ(sorter.BuildKey(item, props.get(), false).substr(0, 20), "\b999999996" + sep + "000000000");
    EXPECT_EQ(sorter.CompareKey(item, key, props.get(), false), -1);
  }
}

TEST(CollectionSort, BooleansShownAsBooleansSortTrueFirst) {
  auto c = Make<TSortItems>("items");
  for (bool f : {false, true, false, true, true}) c->Add()->Flag = f;
  c->Sort({"Flag"}, stAscending);
  // Three of the five flags are true, so ascending order holds them at 0 to 2; descending puts the
  // two false ones first and true from index 2.
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c->GetItem(i)->Flag, i < 3) << i;
  c->Sort({"Flag"}, stDescending);
  for (int i = 0; i < 5; ++i) EXPECT_EQ(c->GetItem(i)->Flag, i >= 2) << i;
}

TEST(CollectionSort, UnknownNamesAreSkippedAndSmallCollectionsStay) {
  auto c = WithNumbers({3, 1, 2});
  std::vector<TSortItem*> before{c->GetItem(0), c->GetItem(1), c->GetItem(2)};
  // Neither call leaves a property to sort by, so the order must stay 3, 1, 2, which a sort by
  // Number in either direction would change.
  c->Sort({"NoSuchProperty"}, stAscending);
  c->Sort({}, stAscending);
  EXPECT_EQ(Numbers(*c), (std::vector<int32_t>{3, 1, 2}));
  c->Sort({"NoSuchProperty", "Number"}, stAscending);
  EXPECT_EQ(Numbers(*c), (std::vector<int32_t>{1, 2, 3}));
  // the same objects, only in another order
  EXPECT_EQ(std::set<TSortItem*>(before.begin(), before.end()),
            (std::set<TSortItem*>{c->GetItem(0), c->GetItem(1), c->GetItem(2)}));
  auto one = WithNumbers({7});
  one->Sort({"Number"}, stDescending);
  EXPECT_EQ(Numbers(*one), (std::vector<int32_t>{7}));
  auto none = WithNumbers({});
  none->Sort({"Number"}, stAscending);
  none->SortCustom(stAscending, [](TXOMObject*, TXOMObject*) { return 0; });
  EXPECT_EQ(none->Count(), 0);
}

TEST(CollectionSort, TextsIgnoreLetterCaseAlsoBeyondAscii) {
  auto c = Make<TSortItems>("items");
  for (const char* t : {"\xC3\xA9t\xC3\xA9", "Zebra", "apple", "\xC3\x89T\xC3\x89", "Apple", "b"}) c->Add()->Title = t;
  c->Sort({"Title"}, stAscending);
  std::vector<std::string> upper;
  // Which of two titles that differ only in case comes first is left open, so the results are
  // compared in upper case. QString does the conversion because it also covers letters beyond
  // ASCII.
  for (int i = 0; i < c->Count(); ++i) upper.push_back(QString::fromStdString(c->GetItem(i)->Title).toUpper().toStdString());
  EXPECT_EQ(upper, (std::vector<std::string>{"APPLE", "APPLE", "B", "ZEBRA", "\xC3\x89T\xC3\x89", "\xC3\x89T\xC3\x89"}));
  TXOMQuickSort sorter;
  TOwned<TOMProps> props = Make<TOMProps>("tempprops");
  c->GetItem(0)->FindEngineProp("Title")->CopyTo(props.get());
  // Items 0 and 1 are the two spellings of apple. With false as the last argument their keys are
  // the same; true keeps the letter case in the key.
  EXPECT_EQ(sorter.BuildKey(c->GetItem(0), props.get(), false), sorter.BuildKey(c->GetItem(1), props.get(), false));
  EXPECT_NE(sorter.BuildKey(c->GetItem(0), props.get(), true), sorter.BuildKey(c->GetItem(1), props.get(), true));
}

TEST(CollectionSort, RandomItemsByTwoPropertiesMatchStdSort) {
  std::mt19937 rng(24);
  std::uniform_int_distribution<int> number(-5000, 5000), letter(0, 5), len(0, 4);
  const char* letters = "aBcDeF";
  auto c = Make<TSortItems>("items");
  for (int i = 0; i < 1000; ++i) {
    TSortItem* it = c->Add();
    // Dividing by 100 leaves only -50 to 50, so 1000 items must share numbers and the title has to
    // decide among them.
    it->Number = number(rng) / 100;  // many equal first keys
    for (int n = len(rng); n > 0; --n) it->Title += letters[letter(rng)];
  }
  using Key = std::tuple<int32_t, std::string>;
  // Builds the model to compare with: a tuple compares the number first and then the title,
  // upper-cased because the sort ignores case. Items with equal pairs look the same here, so the
  // order of ties cannot fail the test.
  auto keys = [&] {
    std::vector<Key> r;
    for (int i = 0; i < c->Count(); ++i)
      r.emplace_back(c->GetItem(i)->Number, UpperCase(c->GetItem(i)->Title));
    return r;
  };
  std::vector<Key> expected = keys();
  std::sort(expected.begin(), expected.end());
  c->Sort({"Number", "Title"}, stAscending);
  EXPECT_EQ(keys(), expected);
  std::reverse(expected.begin(), expected.end());
  c->Sort({"Number", "Title"}, stDescending);
  EXPECT_EQ(keys(), expected);
}

TEST(CollectionSort, CustomComparisonsAndOnesThatContradictThemselves) {
  std::mt19937 rng(7);
  auto c = Make<TSortItems>("items");
  for (int i = 0; i < 300; ++i) c->Add()->Number = static_cast<int32_t>(rng() % 50);
  auto byNumber = [](TXOMObject* a, TXOMObject* b) {
    int x = static_cast<TSortItem*>(a)->Number, y = static_cast<TSortItem*>(b)->Number;
    return x < y ? -1 : (x > y ? 1 : 0);
  };
  c->SortCustom(stDescending, byNumber);
  std::vector<int32_t> got = Numbers(*c);
  EXPECT_TRUE(std::is_sorted(got.rbegin(), got.rend()));
  c->SortCustom(stAscending, byNumber);
  got = Numbers(*c);
  EXPECT_TRUE(std::is_sorted(got.begin(), got.end()));

  // A multiset counts repeats, so an item lost or doubled by the sorts below changes it, while a
  // mere change of order does not.
  std::multiset<int32_t> items(got.begin(), got.end());
  // These claim that every pair is smaller, that every pair is greater, or answer -1, 0 or 1 at
  // random. None describes a real order, so the test asks only that the sort ends and keeps all
  // items.
  for (TXOMCompare broken : {TXOMCompare([](TXOMObject*, TXOMObject*) { return -1; }),
                             TXOMCompare([](TXOMObject*, TXOMObject*) { return 1; }),
                             TXOMCompare([&](TXOMObject*, TXOMObject*) { return static_cast<int>(rng() % 3) - 1; })}) {
    for (TSortType d : {stAscending, stDescending}) {
      c->SortCustom(d, broken);
      std::vector<int32_t> now = Numbers(*c);
      EXPECT_EQ(std::multiset<int32_t>(now.begin(), now.end()), items);
    }
  }
  c->SortCustom(stAscending, nullptr);  // no comparison: nothing moves
  EXPECT_EQ(Numbers(*c).size(), 300u);
}

TEST(CollectionSort, IntegerArrays) {
  TXOMQuickSort sorter;
  std::vector<int32_t> empty;
  sorter.SortIntegers(empty);
  EXPECT_TRUE(empty.empty());
  std::mt19937 rng(3);
  std::vector<int32_t> v(2000);
  // The cast makes about half of the values negative and % keeps the sign, so the range is -99 to
  // 99 and 2000 values repeat many times.
  for (int32_t& x : v) x = static_cast<int32_t>(rng()) % 100;
  std::vector<int32_t> expected = v;
  std::sort(expected.begin(), expected.end());
  sorter.SortIntegers(v);
  EXPECT_EQ(v, expected);
}

}  // namespace
}  // namespace trovisk
