/*
 * Checks how texts are looked up in catalogs written to the program folder, how the starting
 * language is chosen, and which properties are kept out of translation. The tests work on
 * process-wide state (current language, program folder, settings store), so the order of the steps
 * matters: a lookup answers for whichever language was set last.
 */
#include <gtest/gtest.h>

#include "TranslationScope.h"
#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/uMyGnuGetText.h"
#include "platform/AppPaths.h"

using namespace trovisk;
using namespace trovisk::test;

TEST_F(TranslationTest, TwoLanguagesSwitchAtRunTime) {
  // The literal is split after \x96 because the following f is a hex digit and would be taken into
  // the escape.
  MakeCatalog(program.path(), "de", {{"Open", "\xc3\x96" "ffnen"}, {"&Save", "&Speichern"}});
  MakeCatalog(program.path(), "fr", {{"Open", "Ouvrir"}});
  EXPECT_EQ(CurrentLanguage(), "en");
  SetLanguage("de");
  EXPECT_EQ(CurrentLanguage(), "de");
  EXPECT_EQ(TranslateText("Open"), "\xc3\x96" "ffnen");
  EXPECT_EQ(TranslateText("&Save"), "&Speichern");
  EXPECT_EQ(TranslateText("Not in the catalog"), "Not in the catalog");
  EXPECT_EQ(TranslateText(""), "");  // never the catalog header
  SetLanguage("fr");
  EXPECT_EQ(TranslateText("Open"), "Ouvrir");
  // The French catalog lacks this key, so the key itself comes back; the German text must not
  // linger after the switch.
  EXPECT_EQ(TranslateText("&Save"), "&Save");
  SetLanguage("pt");  // no catalogs: texts stay as they are
  EXPECT_EQ(TranslateText("Open"), "Open");
  SetLanguage("../de");  // a code never reaches outside the locale folder
  EXPECT_EQ(CurrentLanguage(), "../de");
  EXPECT_EQ(TranslateText("Open"), "Open");
  EXPECT_EQ(GetDefaultTranslator().GetListOfLanguages("default"), (std::vector<std::string>{"de", "fr"}));
}

TEST_F(TranslationTest, InitLanguageTakesTheOnlyCatalogLanguage) {
  struct Case {
    std::vector<std::string> catalogs;
    std::string stored;  // "" for none
    std::string chosen;
  } cases[] = {
      {{"de"}, "", "de"},
      {{}, "", "en"},
      {{"de", "fr"}, "", "en"},
      {{"de"}, "pt", "pt"},  // a stored language is used unchanged, catalogs or not
      {{"de"}, "EN", "EN"},
  };
  for (auto& c : cases) {
    TempDir prog;
    ScopedHome caseHome;
    SetProgramFolder(prog.path().string());
    for (auto& code : c.catalogs) MakeCatalog(prog.path(), code, {{"Open", "Open-" + code}});
    // Closing and reopening the unit makes the store load from this case's home; otherwise the
    // language saved by the previous case would still be found.
    DoneOmPublicUnit();
    InitOmPublicUnit();
    if (!c.stored.empty()) WriteStoreValue("", "Language", Variant(c.stored));
    InitLanguage();
    EXPECT_EQ(CurrentLanguage(), c.chosen) << c.chosen;
    // The choice is also written back: with nothing stored and de as the sole catalog, the store
    // holds de afterwards.
    EXPECT_EQ(ReadStoreValue("", "Language", Variant()), Variant(c.chosen)) << c.chosen;
    if (c.chosen == "de") {
      EXPECT_EQ(TranslateText("Open"), "Open-de");
    }
  }
}

TEST_F(TranslationTest, UntranslatedPropertiesAreRegistered) {
  auto ignored = GetDefaultTranslator().IgnoredProperties();
  using P = std::pair<std::string, std::string>;
  EXPECT_NE(std::find(ignored.begin(), ignored.end(), P{"TCustomAction", "ShortCut"}), ignored.end());
  EXPECT_NE(std::find(ignored.begin(), ignored.end(), P{"TCustomAction", "SecondaryShortCuts"}), ignored.end());
  EXPECT_NE(std::find(ignored.begin(), ignored.end(), P{"TForm", "Options"}), ignored.end());
  InitLanguage();
  InitLanguage();
  ignored = GetDefaultTranslator().IgnoredProperties();
  // Running InitLanguage twice must not register the pair a second time, hence the exact count.
  EXPECT_EQ(std::count(ignored.begin(), ignored.end(), P{"TControl", "HelpKeyword"}), 1);
}
