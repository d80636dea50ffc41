#pragma once
// A home of its own and a fresh settings store for tests of the application unit.

#include <gtest/gtest.h>

#include "common/TestSupport.h"
#include "foundation/omPublic.h"
#include "foundation/uMyGnuGetText.h"
#include "foundation/uPublic.h"
#include "platform/AppPaths.h"

namespace trovisk::test {

class PublicUnitTest : public ::testing::Test {
protected:
  void SetUp() override {
    SetProgramFolder(program.path().string());
    DoneOmPublicUnit();
    InitOmPublicUnit();
    DoneMyGnuGetTextUnit();
  }
  void TearDown() override {
    EndPublicUnit();
    DoneMyGnuGetTextUnit();
    DoneOmPublicUnit();
    SetProgramFolder("");
  }
  // A value written straight into the program's store, as an earlier run would have left it.
  void Store(const std::string& section, const std::string& name, const Variant& value) {
    SetStoreApplication("Dravel");
    SetStoreName("QEB");
    WriteStoreValue(section, name, value);
    DoneOmPublicUnit();
    InitOmPublicUnit();
  }
  ScopedHome home;
  ScopedEnv language{"LANGUAGE", std::nullopt};
  TempDir program;
};

}  // namespace trovisk::test
