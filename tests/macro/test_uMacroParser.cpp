#include <gtest/gtest.h>

#include <map>
#include <thread>

#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "macro/uMacroParser.h"
#include "MacroTestSupport.h"

namespace trovisk {
namespace {

using Names = std::vector<std::string>;

TMacroValueMethod Fixed(std::string text) {
  return [text](const Variant&, const std::string&) { return text; };
}

// Date-like macros with fixed answers, registered in the given order.
void FillDates(TMacroValues& v) {
  for (auto [name, value] : std::vector<std::pair<std::string, std::string>>{
           {"%yyyy", "2024"}, {"%yy", "24"}, {"%mmmm", "May"}, {"%mmm", "Ma"}, {"%mm", "05"}, {"%m", "5"},
           {"%s", "07"}, {"#system:yyyy", "2026"}, {"#system:yy", "26"}, {"%ImageName", "IMG"},
           {"%a", "%yy"}, {"%zz", "%yy"}, {"%if", "<_delete>"}, {"%endif", "</_delete>"},
           {"%v", "<_delete>%yyyy"}})
    v.AddMacro(name, "", -1, Fixed(value));
  // The markers of a block are markup, which the expansion acts on; every
  // other value goes in as it is.
  for (const char* marker : {"%if", "%endif"}) v.FindMacro(marker)->Expands = true;
}

Names Collected(const TMacroValues& v, const std::string& text, const std::string& prefix = {}) {
  std::vector<TFoundMacro> found;
  bool any = FindMacroTokens(text, v, found, prefix);
  Names out;
  for (const auto& f : found) out.push_back(f.Name);
  EXPECT_EQ(any, !out.empty());
  return out;
}

TEST(MacroScanner, CollectsEveryRegisteredPrefixOfEachToken) {
  auto owned = Make<TMacroValues>("test");
  TMacroValues& v = *owned;
  FillDates(v);
  struct Case { const char* text; const char* prefix; Names names; };
  const Case cases[] = {
      {"%yyyy-%mm", "", {"%yy", "%yyyy", "%m", "%mm"}},
      {"%ImageName, more", "", {"%ImageName"}},
      {"%IMAGENAME", "", {"%IMAGENAME"}},
      {"a%yy%mm", "", {"%yy", "%m", "%mm"}},
      {"%yy\t%m\r\n%mm", "", {"%yy", "%m", "%m", "%mm"}},
      {"%%yyyy", "", {}},      // a lone "%" does not end its token
      {"% yy", "", {}},
      {"%Sunday", "", {"%S"}},
      {"#system:yyyy", "", {"#system:yy", "#system:yyyy"}},
      {"#system:yyyy %yy", "%", {"%yy"}},
      {"#system:yyyy %yy", "#", {"#system:yy", "#system:yyyy"}},
      {"no macros", "", {}},
      {"%", "", {}},
  };
  for (const Case& c : cases) EXPECT_EQ(Collected(v, c.text, c.prefix), c.names) << c.text;
}

TEST(MacroRegistry, ReRegistrationReplacesTheEntry) {
  auto owned = Make<TMacroValues>("test");
  TMacroValues& v = *owned;
  TMacroValue* first = v.AddMacro("%yy", "", -1, Fixed("1"));
  EXPECT_EQ(first->LogicalName, "%yy");
  EXPECT_EQ(first->_SortValue, 3);
  TMacroValue* again = v.AddMacro("%YY", "Year", -1, Fixed("2"));
  EXPECT_EQ(again, first);
  EXPECT_EQ(v.Count(), 1);
  EXPECT_EQ(again->GetMacroName(), "%yy");
  EXPECT_EQ(again->LogicalName, "Year");
  EXPECT_EQ(again->_SortValue, 3);
  v.AddMacro("%yy", "", 42, Fixed("3"));
  EXPECT_EQ(first->_SortValue, 42);
  std::string r;
  v.ExpandMacros(Variant(1), "x%yy", r);
  EXPECT_EQ(r, "x3");
  EXPECT_EQ(v.FindMacro("%y"), nullptr);
  EXPECT_EQ(v.FindMacro("%Yy"), first);

  // Renaming an entry and clearing keep the name look-up right.
  first->SetMacroName("%year");
  EXPECT_EQ(v.FindMacro("%yy"), nullptr);
  EXPECT_EQ(v.FindMacro("%YEAR"), first);
  v.Clear();
  EXPECT_EQ(v.FindMacro("%year"), nullptr);
}

TEST(MacroExpansion, TableOfCases) {
  auto owned = Make<TMacroValues>("test");
  TMacroValues& v = *owned;
  FillDates(v);
  struct Case { const char* text; const char* prefix; const char* result; };
  const Case cases[] = {
      {"%yyyy-%mm", "", "2024-05"},
      {"\u00a9 %yyyy Trovisk", "", "\u00a9 2024 Trovisk"},  // the default caption
      {"%yy/%m", "", "24/5"},
      {"%YYYY and %Yy", "", "2024 and 24"},
      {"%mmmm %mmm %mm %m", "", "May Ma 05 5"},
      {"%Sunday", "", "07unday"},
      {"100%%yyyy", "", "100%%yyyy"},        // nothing collected, nothing replaced
      {"%a %yy", "", "%yy 24"},              // a value is never expanded: "%a" comes after "%yy"
      {"%zz %yy", "", "%yy 24"},             // and "%zz" before it
      {"%zz", "", "%yy"},
      {"%v %yyyy %if x%endif", "", "<_delete>%yyyy 2024 \r\n"},  // nor does a value open a block
      {"(c) #system:yyyy", "#", "(c) 2026"},
      {"#system:yyyy %yyyy", "%", "#system:yyyy 2024"},
      {"a %if hidden %endif b", "", "a  b\r\n"},
      {"keep %if the rest", "", "keep \r\n"},
      {"x<_delete></_delete>y", "", "xy\r\n"},
      {"%if everything%endif", "", ""},
      {"x<_DELETE>y", "", "x<_DELETE>y"},    // the block test here is case-sensitive
      {"plain", "", "plain"},
  };
  for (const Case& c : cases) {
    std::string r;
    v.ExpandMacros(Variant(1), c.text, r, c.prefix);
    EXPECT_EQ(r, c.result) << c.text;
  }
  std::string r;
  v.ExpandMacros(Variant::Null(), "%yyyy", r);
  EXPECT_EQ(r, "%yyyy");
  // Result may be the text itself.
  std::string same = "%yy";
  v.ExpandMacros(Variant(1), same, same);
  EXPECT_EQ(same, "24");
}

TEST(MacroExpansion, HandlerSeesValueAndWrittenCase) {
  auto owned = Make<TMacroValues>("test");
  TMacroValues& v = *owned;
  std::vector<std::string> commands;
  v.AddMacro("%name", "", -1, [&](const Variant& value, const std::string& cmd) {
    commands.push_back(cmd);
    return value.AsString();
  });
  v.AddMacro("%none", "", -1, nullptr);
  std::string r;
  v.ExpandMacros(Variant("Eva"), "%NAME and %name, %none", r);
  EXPECT_EQ(r, "Eva and Eva, %none");
  EXPECT_EQ(commands, Names{"%NAME"});  // once, in the case of its first occurrence
}

TEST(MacroText, ContainsMacros) {
  EXPECT_FALSE(ContainsMacros("plain text"));
  EXPECT_TRUE(ContainsMacros("50%"));
  EXPECT_TRUE(ContainsMacros("x #SYSTEM:yyyy"));
  EXPECT_FALSE(ContainsMacros("#system"));
  EXPECT_FALSE(ContainsMacros(""));
}

TEST(MacroText, ReplaceMacroList) {
  TMacroParser parser;
  struct Case { const char* text; Names names; Names values; const char* result; };
  const Case cases[] = {
      {"%abc %a", {"%a", "%abc"}, {"1", "2"}, "2 1"},         // longest first
      {"%AB-%a", {"%a", "%ab"}, {"1"}, "-1"},                 // missing value is empty
      {"nothing here", {"%a"}, {"1"}, "nothing here"},
      {"  ", {"  ", ""}, {"x", "y"}, "  "},                   // blank names never count
      {"%x", {"%x", "%y"}, {"%y", "Y"}, "%y"},                // keys are tested against the input
      {"%c<_DELETE>gone</_delete>kept", {"%c"}, {"C"}, "Ckept\r\n"},
      {"%c<_delete>unclosed", {"%c"}, {"C"}, "C\r\n"},
  };
  for (const Case& c : cases) {
    std::string r;
    parser.ReplaceMacroList(c.text, c.names, r, c.values);
    EXPECT_EQ(r, c.result) << c.text;
  }
}

TEST(MacroText, ReplaceTextIgnoreCase) {
  EXPECT_EQ(ReplaceTextIgnoreCase("aXa xa", "xA", "-"), "a- -");
  EXPECT_EQ(ReplaceTextIgnoreCase("aaa", "aa", "a"), "aa");  // not rescanned
  EXPECT_EQ(ReplaceTextIgnoreCase("abc", "", "z"), "abc");
}

// An image item as the expansion sees it.
class TestItem : public test::FakeImageItem {
public:
  double date = 45000.5;
  int cleared = 0;
  void ClearPhotoDate() override { ++cleared; }
  double GetPhotoDate() override { return date; }
};

class TestOptions : public TObject {};

class ImageItemExpansion : public ::testing::Test {
protected:
  test::ScopedHome home;  // the unit start reads the settings store
  void SetUp() override {
    InitMacroRegistries();
    ImageItemMacroHandler->XMPMacrosRegistered = true;  // keep the macros registered here
    ImageItemMacros->AddMacro("%xmp:dc:title", "", -1, [](const Variant& v, const std::string&) {
      return v.AsObject() ? std::string("Title %yyyy") : std::string("?");
    });
    ImageItemMacros->AddMacro("%ImageNumber", "", -1,
                              [](const Variant&, const std::string&) { return ImageItemMacroHandler->NumberText; });
    OptionsMacros->AddMacro("%Label", "", -1, [](const Variant& v, const std::string&) {
      return dynamic_cast<TestOptions*>(v.AsObject()) ? "Eva" : "?";
    });
    DateTimeMacros->AddMacro("%yyyy", "", -1, [](const Variant& v, const std::string&) {
      return std::to_string(int(v.AsDate()));
    });
    DateTimeMacros->AddMacro("#system:yyyy", "", -1, [](const Variant& v, const std::string&) {
      return v.AsDate() > 46000 ? std::string("now") : std::string("past");
    });
  }
  void TearDown() override { DoneMacroRegistries(); }

  std::string Expand(const std::string& text, TObject* options = nullptr, const std::string& number = "7") {
    std::string r;
    TMacroParser().ExpandImageItemMacros(&item, options, r, number, text);
    return r;
  }
  TestItem item;
  TestOptions options;
};

TEST_F(ImageItemExpansion, PassesInOrder) {
  // The title's "%yyyy" is the picture's text, not a macro of the caption.
  EXPECT_EQ(Expand("%IMAGENAME No.%ImageNumber"), "Title %yyyy No.7");
  EXPECT_EQ(item.cleared, 0);
  EXPECT_EQ(Expand("%IMAGENAME %yyyy"), "Title %yyyy 45000");
  EXPECT_EQ(item.cleared, 1);
  EXPECT_EQ(ImageItemMacroHandler->NumberText, "7");
  EXPECT_EQ(Expand("#%ImageNumber"), "#%ImageNumber");  // a lone "#" starts the token
  EXPECT_EQ(Expand("%Label"), "%Label");  // no options object: the options pass is skipped
  EXPECT_EQ(Expand("%Label", &options), "Eva");
  EXPECT_EQ(ImageItemMacroHandler->Options, &options);
  EXPECT_EQ(Expand("#system:yyyy"), "now");
  EXPECT_EQ(Expand("(c) #System:yyyy %yyyy"), "(c) now 45000");

  // Without any macro the registries and the item are not touched.
  ImageItemMacroHandler->NumberText = "kept";
  int cleared = item.cleared;
  EXPECT_EQ(Expand("no macros here", nullptr, "9"), "no macros here");
  EXPECT_EQ(ImageItemMacroHandler->NumberText, "kept");
  EXPECT_EQ(item.cleared, cleared);
}

TEST_F(ImageItemExpansion, RegistersAgainOnceXmpDefinitionsExist) {
  ImageItemMacroHandler->XMPMacrosRegistered = false;
  // Without definitions a new registration would give the same registry.
  EXPECT_EQ(Expand("%ImageNumber"), "7");
  EXPECT_FALSE(ImageItemMacroHandler->XMPMacrosRegistered);
  EXPECT_EQ(ImageItemMacros->FindMacro("%xmp:dc:subject"), nullptr);

  // With them the handler's own registration replaces what the test put in,
  // adding every property that is no group, depth first.
  test::Packet packet;
  XMPDefinitionModel = packet.model.get();
  EXPECT_EQ(Expand("%ImageNumber"), "7");
  XMPDefinitionModel = nullptr;
  EXPECT_TRUE(ImageItemMacroHandler->XMPMacrosRegistered);
  for (const char* name : {"%xmp:dc:title", "%xmp:dc:subject", "%xmp:dc:creator", "%xmp:Iptc4xmpCore:CreatorContactInfo"})
    EXPECT_NE(ImageItemMacros->FindMacro(name), nullptr) << name;
  EXPECT_EQ(ImageItemMacros->FindMacro("%xmp:dc"), nullptr);
  EXPECT_EQ(ImageItemMacros->FindMacro("%xmp:dc:subject")->LogicalName, "Keywords");
  // Their values wait for the XMP packets; and registration happens once.
  EXPECT_EQ(Expand("[%xmp:dc:title]"), "[]");
  const int count = ImageItemMacros->Count();
  EXPECT_EQ(Expand("%ImageNumber"), "7");
  EXPECT_EQ(ImageItemMacros->Count(), count);
}

TEST_F(ImageItemExpansion, NestedExpansionOfTheSameItemEnds) {
  int calls = 0;
  ImageItemMacros->AddMacro("%ImageHintText", "", -1, [&](const Variant& v, const std::string&) {
    ++calls;
    std::string r;
    TMacroParser().ExpandImageItemMacros(v.AsObject(), nullptr, r, "", "<i>%ImageHintText</i>");
    return r;
  });
  EXPECT_EQ(Expand("%ImageHintText"), "<i></i>");
  EXPECT_EQ(calls, 2);

  // Nesting that changes the text each time ends too.
  int depth = 0;
  ImageItemMacros->AddMacro("%Deeper", "", -1, [&](const Variant& v, const std::string&) {
    std::string r;
    TMacroParser().ExpandImageItemMacros(v.AsObject(), nullptr, r, "", std::to_string(++depth) + "%Deeper");
    return r;
  });
  std::string r = Expand("%Deeper");
  EXPECT_LT(depth, 20);
  EXPECT_EQ(r.substr(0, 1), "1");

  // Another item may nest freely.
  TestItem other;
  ImageItemMacros->AddMacro("%Other", "", -1, [&](const Variant&, const std::string&) {
    std::string r;
    TMacroParser().ExpandImageItemMacros(&other, nullptr, r, "", "%xmp:dc:title");
    return r;
  });
  EXPECT_EQ(Expand("%Other"), "Title %yyyy");
}

TEST_F(ImageItemExpansion, RegistryLockIsReentrant) {
  ImageItemMacros->Lock();
  EXPECT_EQ(Expand("%ImageNumber", nullptr, "3"), "3");
  ImageItemMacros->Unlock();
  // And it is released afterwards: another thread gets it.
  std::thread t([] {
    ImageItemMacros->Lock();
    ImageItemMacros->Unlock();
  });
  t.join();
}

TEST_F(ImageItemExpansion, StartAndEnd) {
  EXPECT_EQ(EmptyDataValue, "unknown");
  DoneMacroRegistries();
  EXPECT_EQ(ImageItemMacros, nullptr);
  EXPECT_EQ(EmptyDataValue, "");
  WriteStoreValue("", "EmptyDataValue", Variant("n/a"));
  InitMacroRegistries();
  EXPECT_NE(ImageItemMacros->FindMacro("%ImageName"), nullptr);
  EXPECT_NE(ImageItemMacros->FindMacro("%exif:Make"), nullptr);
  EXPECT_EQ(EmptyDataValue, "n/a");
}

// A suspension hides the catalog context from its own thread only, nested
// ones count, and the shared pointer itself is never written.
TEST(CatalogContextSuspension, HidesTheContextFromItsThreadOnly) {
  TCatalogContext context;
  TCatalogContext* const old = CurrentCatalogContext;
  CurrentCatalogContext = &context;
  EXPECT_EQ(ActiveCatalogContext(), &context);
  {
    TCatalogContextSuspension outer;
    {
      TCatalogContextSuspension inner;
      EXPECT_EQ(ActiveCatalogContext(), nullptr);
    }
    EXPECT_EQ(ActiveCatalogContext(), nullptr);
    TCatalogContext* seen = nullptr;
    std::thread([&] { seen = ActiveCatalogContext(); }).join();
    EXPECT_EQ(seen, &context);
    EXPECT_EQ(CurrentCatalogContext, &context);
  }
  EXPECT_EQ(ActiveCatalogContext(), &context);
  CurrentCatalogContext = old;
}

}  // namespace
}  // namespace trovisk
