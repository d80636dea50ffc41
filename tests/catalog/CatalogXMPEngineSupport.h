#pragma once
// The catalog engine with the XMP units started, for the suites of the
// catalog's XMP packets and their callers: writable copies of camera files
// and packets holding a title.

#include <gtest/gtest.h>

#include <filesystem>
#include <memory>
#include <string>

#include "CatalogEngineSupport.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedImageItem.h"
#include "xmp/uXMP.h"
#include "xmp/uXMPDefinitions.h"
#include "xmp/uXMPUnit.h"

namespace trovisk::test {

class CatalogXMPEngine : public CatalogEngine {
protected:
  CatalogXMPEngine() {
    InitMacroRegistries();
    InitXMPUnit();
  }
  ~CatalogXMPEngine() override {
    DoneXMPUnit();
    DoneMacroRegistries();
  }

  // A writable copy of a file of ../shared/testdata, in the folder "pics".
  fs::path Copy(const std::string& TestData, const std::string& As) {
    const fs::path to = dir / "pics" / As;
    fs::create_directories(to.parent_path());
    fs::copy_file(test::TestData(TestData), to, fs::copy_options::overwrite_existing);
    fs::permissions(to, fs::perms::owner_read | fs::perms::owner_write);
    return to;
  }
  // An image item of the file with its file information.
  static TOwned<TImageItem> Image(const fs::path& File) {
    TOwned<TImageItem> image = Make<TImageItem>();
    image->SetFileName(File.string());
    image->RefreshFileInfo(false);
    return image;
  }
  // A packet with the definitions, holding Title as dc:title.
  static std::unique_ptr<TXMP> Packet(const std::string& Title) {
    auto xmp = std::make_unique<TXMP>(true);
    EXPECT_TRUE(xmp->SetPropertyValue(XMPNamespaceDC, "dc:title", Variant(Title)));
    return xmp;
  }
};

}  // namespace trovisk::test
