#pragma once
// Translation for tests: catalogs compiled with msgfmt into a program folder
// of the test's own, and a fixture that restarts the settings store and the
// translation unit on that folder (English until a test picks a language).

#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/uMyGnuGetText.h"
#include "platform/AppPaths.h"

namespace trovisk::test {

// <program>/locale/<code>/LC_MESSAGES/<domain>.mo holding the given pairs.
inline void MakeCatalog(const fs::path& program, const std::string& code,
                        const std::vector<std::pair<std::string, std::string>>& pairs,
                        const std::string& domain = "default") {
  ASSERT_TRUE(HaveTool("msgfmt"));
  fs::path folder = program / "locale" / code / "LC_MESSAGES";
  fs::create_directories(folder);
  std::string po = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";
  for (auto& [id, str] : pairs) po += "msgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
  fs::path source = folder / (domain + ".po");
  WriteFileBytes(source, po);
  auto r = RunCommand({"msgfmt", "-o", (folder / (domain + ".mo")).string(), source.string()});
  ASSERT_EQ(r.exitCode, 0);
  fs::remove(source);
}

class TranslationTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetProgramFolder(program.path().string());
    DoneOmPublicUnit();
    InitOmPublicUnit();
    DoneMyGnuGetTextUnit();
    InitMyGnuGetTextUnit();
  }
  void TearDown() override {
    DoneMyGnuGetTextUnit();
    DoneOmPublicUnit();
    SetProgramFolder("");
  }
  ScopedHome home;
  ScopedEnv language{"LANGUAGE", std::nullopt};
  TempDir program;
};

}  // namespace trovisk::test
