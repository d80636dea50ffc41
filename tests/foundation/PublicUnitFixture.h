#pragma once
// A home of its own and a fresh settings store for tests of the application unit.

#include <gtest/gtest.h>

#include "TranslationScope.h"
#include "foundation/uPublic.h"

namespace trovisk::test {

class PublicUnitTest : public TranslationTest {
protected:
  void TearDown() override {
    EndPublicUnit();
    TranslationTest::TearDown();
  }
  // A value written straight into the program's store, as an earlier run would have left it.
  void Store(const std::string& section, const std::string& name, const Variant& value) {
    SetStoreApplication("Dravel");
    SetStoreName("QEB");
    WriteStoreValue(section, name, value);
    DoneOmPublicUnit();
    InitOmPublicUnit();
  }
};

}  // namespace trovisk::test
