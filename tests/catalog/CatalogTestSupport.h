#pragma once
// The catalog suites' fixtures: the units started over a private home with
// the catalog folder in it, a listing of every file below a folder, and
// djpeg's pixels of a picture.

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "catalog/uCatalog.h"
#include "common/TestSupport.h"
#include "foundation/uPublic.h"
#include "model/uWallSchedUnit.h"

namespace trovisk::test {

// The public, model and catalog units started; CatalogPath is the private
// home's catalog folder at storage level 3.
struct StartedCatalogUnit {
  ScopedHome home;
  StartedCatalogUnit() {
    StartPublicUnit();
    InitModelUnit();
    InitCatalogUnit();
    CatalogPath = (home.path() / "Catalog").string();
    CatalogThumbStorageLevel = 3;
  }
  ~StartedCatalogUnit() {
    DoneCatalogUnit();
    DoneModelUnit();
    EndPublicUnit();
  }
  fs::path Catalog() const { return CatalogPath; }
};

// Every entry below Root (folders with a trailing "/"), with the size of files.
inline std::map<std::string, uintmax_t> Listing(const fs::path& Root) {
  std::map<std::string, uintmax_t> entries;
  std::error_code ec;
  if (!fs::exists(Root, ec)) return entries;
  for (auto it = fs::recursive_directory_iterator(Root, ec); !ec && it != fs::recursive_directory_iterator();
       it.increment(ec)) {
    const std::string name = fs::relative(it->path(), Root).string();
    if (it->is_directory()) entries[name + "/"] = 0;
    else entries[name] = it->is_regular_file() ? it->file_size() : 0;
  }
  return entries;
}

// The picture's pixels as djpeg decodes them (a binary PPM).
inline std::string DjpegPixels(const fs::path& Jpeg) {
  const CommandResult r = RunCommand({"djpeg", "-pnm", Jpeg.string()});
  EXPECT_EQ(r.exitCode, 0) << Jpeg;
  return r.output;
}

}  // namespace trovisk::test
