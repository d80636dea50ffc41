// The XMP unit's start-up under a program folder and a fresh data folder of
// the test's own: the file names, the installed profiles, the definitions.
#include <gtest/gtest.h>

#include <filesystem>

#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "platform/AppPaths.h"
#include "xmp/uXMPUnit.h"

namespace trovisk {
namespace {

namespace fs = std::filesystem;
using test::ReadFileBytes;
using test::WriteFileBytes;

// A fresh home (so a fresh XDG_DATA_HOME) and an empty program folder; the
// public unit started, the XMP unit started by Start and stopped by Stop.
class XMPUnit : public ::testing::Test {
protected:
  XMPUnit() {
    SetProgramFolder(program_.path().string());
    StartPublicUnit();
  }
  ~XMPUnit() override {
    while (XMPDefinitionModel) DoneXMPUnit();
    EndPublicUnit();
    SetProgramFolder("");
  }
  void Start() { InitXMPUnit(); }
  void Stop() { DoneXMPUnit(); }
  fs::path Data(const std::string& Name) const { return fs::path(DataPath) / Name; }
  fs::path Program(const std::string& Name) const { return program_ / Name; }

  test::ScopedHome home_;
  test::TempDir program_;
};

TEST_F(XMPUnit, FileNamesLieInTheFreshDataFolderAndAreClearedAtShutDown) {
  ASSERT_EQ(DataPath.rfind((home_.path() / ".local/share").string(), 0), 0u) << DataPath;
  Start();
  EXPECT_EQ(XMPProfileFileName, DataPath + "default.ztxmpes");
  EXPECT_EQ(XMPDetailProfileFileName, DataPath + "detailprofile.ztxmpes");
  EXPECT_EQ(XMPMappingFileName, DataPath + "xmpmapping.ztxmpmap");
  EXPECT_EQ(XMPDefinitionFileName, DataPath + "default.ztxmpdef");
  ASSERT_NE(MetaMappingModel, nullptr);
  ASSERT_NE(XMPDefinitionModel, nullptr);
  EXPECT_EQ(XMPDefinitionModel->Params->Count(), 14);
  EXPECT_EQ(XMPDefinitionModel->Params->GetItem(0)->Id, "dc");

  // A second start is counted: only the matching stop frees.
  TMacroParamModel* definitions = XMPDefinitionModel;
  Start();
  EXPECT_EQ(XMPDefinitionModel, definitions);
  Stop();
  EXPECT_EQ(XMPDefinitionModel, definitions);
  Stop();
  EXPECT_EQ(XMPDefinitionModel, nullptr);
  EXPECT_EQ(MetaMappingModel, nullptr);
  EXPECT_TRUE(XMPProfileFileName.empty());
  EXPECT_TRUE(XMPDetailProfileFileName.empty());
  EXPECT_TRUE(XMPMappingFileName.empty());
  EXPECT_TRUE(XMPDefinitionFileName.empty());
}

TEST_F(XMPUnit, ShippedProfilesAreInstalledByteEqualAndAnExistingOneIsKept) {
  const std::string shipped("TPF0\x01\x02profile\0\xFF bytes", 22);
  const std::string detail = "detail profile bytes";
  WriteFileBytes(Program(XMPProfileInstallName), shipped);
  WriteFileBytes(Program(XMPDetailProfileInstallName), detail);
  Start();
  EXPECT_EQ(ReadFileBytes(XMPProfileFileName), shipped);
  EXPECT_EQ(ReadFileBytes(XMPDetailProfileFileName), detail);
  Stop();

  WriteFileBytes(Data("default.ztxmpes"), "the user's own");
  fs::remove(Data("detailprofile.ztxmpes"));
  Start();
  EXPECT_EQ(ReadFileBytes(XMPProfileFileName), "the user's own");
  EXPECT_EQ(ReadFileBytes(XMPDetailProfileFileName), detail);
}

TEST_F(XMPUnit, WithoutShippedCopiesNoProfileIsMade) {
  Start();
  EXPECT_FALSE(fs::exists(XMPProfileFileName));
  EXPECT_FALSE(fs::exists(XMPDetailProfileFileName));
}

}  // namespace
}  // namespace trovisk
