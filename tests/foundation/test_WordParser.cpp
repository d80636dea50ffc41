#include <gtest/gtest.h>

#include "foundation/WordParser.h"

namespace trovisk {
namespace {

using Words = std::vector<std::string>;

Words Parse(TWordParser& p, const std::string& text) {
  Words out;
  p.ParseWords(text, &out);
  return out;
}

TEST(WordParser, DefaultSeparators) {
  TWordParser p;
  ASSERT_EQ(p.Separators.size(), 15u);
  EXPECT_EQ(p.Separators.front(), " ");
  EXPECT_EQ(p.Separators.back(), std::string(1, '\0'));
  EXPECT_EQ(p.IgnoreBlocks.Name, "Ignores");
  EXPECT_EQ(p.SearchBlocks.Name, "Searchblocks");

  EXPECT_EQ(Parse(p, "Hello, world! and  x"), (Words{"Hello", "world", "and", "x"}));
  EXPECT_EQ(Parse(p, "  ;; "), Words{});
  EXPECT_EQ(Parse(p, "a\tb\r\nc"), (Words{"a", "b", "c"}));
  // Without a List the result goes to Words; an empty text parses the text set before.
  p.Text = "one two";
  p.ParseWords("");
  EXPECT_EQ(p.Words, (Words{"one", "two"}));
}

TEST(WordParser, IgnoreBlocks) {
  struct Case { const char* text; Words words; };
  const Case cases[] = {
      {"a<_delete>b<_delete>c</_delete>d</_delete>e", {"ae"}},  // nested
      {"a<_delete></_delete>b", {"ab"}},                        // empty block
      {"a<_DELETE>hidden</_Delete>b", {"ab"}},                  // markers in any case
      {"keep<_delete>rest is lost", {"keep"}},                  // never closed
      {"<_delete>x</_delete>", {}},
      {"a</_delete>b", {"a</_delete>b"}},                       // stray end marker is text
      {"x<_delete>1</_delete>y<_delete>2</_delete>z", {"xyz"}},
  };
  for (const Case& c : cases) {
    TWordParser p;
    p.Separators.clear();
    p.AddIgnoreBlock("<_delete>", "</_delete>");
    EXPECT_EQ(Parse(p, c.text), c.words) << c.text;
  }
}

TEST(WordParser, IgnoreBlocksWithSeparatorsAndChars) {
  TWordParser p;
  p.AddIgnoreBlock("[", "]");
  p.AddIgnoreChar("-");
  EXPECT_EQ(Parse(p, "al-pha [skip me] be-ta"), (Words{"alpha", "beta"}));
  // Ignore characters compare without regard to case.
  p.AddIgnoreChar("Q");
  EXPECT_EQ(Parse(p, "aqb"), (Words{"ab"}));
  // Blocks stay for later parses.
  EXPECT_EQ(Parse(p, "x[y]z"), (Words{"xz"}));
}

TEST(WordParser, SearchBlocks) {
  struct Case { const char* text; Words words; };
  const Case cases[] = {
      {"text <b>bold</b> more", {"<b>", "</b>"}},
      {"<a<b>c> tail", {"<a<b>c>"}},      // nested by depth
      {"no tags here", {}},
      {"x <open to the end", {"<open to the end"}},  // never closed
  };
  for (const Case& c : cases) {
    TWordParser p;
    EXPECT_EQ([&] { Words w; p.ExtractTags(c.text, &w); return w; }(), c.words) << c.text;
  }
  // With separators, words inside a block split at them and end at the closing marker.
  TWordParser p;
  p.AddSearchBlock("(", ")");
  p.Separators.erase(p.Separators.begin() + 5, p.Separators.begin() + 7);  // keep ( and ) out
  EXPECT_EQ(Parse(p, "out (in side) out"), (Words{"(in", "side)"}));
  // Search markers compare exactly.
  TWordParser q;
  q.Separators.clear();
  q.AddSearchBlock("a", "b");
  EXPECT_EQ(Parse(q, "xAyb a1b"), (Words{"a1b"}));
}

TEST(WordParser, ExtractTagsRepeatsAndIgnoresNul) {
  TWordParser p;
  std::string text = std::string("<b>w") + '\0' + "</b>";
  Words w;
  p.ExtractTags(text, &w);
  EXPECT_EQ(w, (Words{"<b>", "</b>"}));
  p.ExtractTags("<p>", &w);
  EXPECT_EQ(w, (Words{"<p>"}));
  EXPECT_EQ(p.SearchBlocks.Count(), 2);
}

TEST(WordParser, FindBlockByStart) {
  TWordParser p;
  TWordBlock* lt = p.AddSearchBlock("<", ">");
  p.AddSearchBlock("{", "}");
  EXPECT_EQ(TWordParser::FindBlockByStart(p.SearchBlocks, "<"), lt);
  EXPECT_EQ(TWordParser::FindBlockByStart(p.SearchBlocks, "["), nullptr);
  TWordBlocks fresh("x");
  TWordBlock* b = fresh.Add();
  EXPECT_EQ(b->StartChar, std::string(1, '\0'));
  EXPECT_EQ(TWordParser::FindBlockByStart(fresh, std::string(1, '\0')), b);
  EXPECT_THROW(fresh.GetItem(1), std::out_of_range);
}

}  // namespace
}  // namespace trovisk
