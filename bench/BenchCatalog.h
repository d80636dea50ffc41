#pragma once
// What the catalog benchmarks share: the units they run on, the data module
// (made without the full open, then opened on a catalog the whole way; a
// catalog that does not open ends the tool), their lists of pictures and
// their clock.

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include "catalog/uCatalog.h"
#include "catalog/ztDataModule.h"
#include "foundation/omPublic.h"
#include "foundation/uPublic.h"
#include "macro/uMacroParser.h"
#include "model/uWallSchedUnit.h"
#include "xmp/uXMPUnit.h"

namespace trovisk::bench {

// The units of a catalog tool, started for its life and stopped in the
// reverse order: the public and model units and the data module's, with
// Catalog the catalog's, with XMP the macros' and the XMP units too.
class TCatalogBenchUnits {
public:
  explicit TCatalogBenchUnits(bool Catalog = true, bool XMP = false) : catalog_(Catalog), xmp_(XMP) {
    InitOmPublicUnit();
    StartPublicUnit();
    InitModelUnit();
    if (xmp_) {
      InitMacroRegistries();
      InitXMPUnit();
    }
    InitDataModuleUnit();
    if (catalog_) InitCatalogUnit();
  }
  ~TCatalogBenchUnits() {
    if (catalog_) DoneCatalogUnit();
    DoneDataModuleUnit();
    if (xmp_) {
      DoneXMPUnit();
      DoneMacroRegistries();
    }
    DoneModelUnit();
    EndPublicUnit();
  }
  TCatalogBenchUnits(const TCatalogBenchUnits&) = delete;
  TCatalogBenchUnits& operator=(const TCatalogBenchUnits&) = delete;

private:
  bool catalog_, xmp_;
};

inline std::unique_ptr<TZTDM> OpenCatalogModule(const std::string& Catalog) {
  SetFullCatalogOpen(false);
  std::unique_ptr<TZTDM> module = TZTDM::CreateAsync(false);
  SetFullCatalogOpen(true);
  if (!module->OpenCatalog(Catalog)) {
    std::fprintf(stderr, "cannot open %s\n", Catalog.c_str());
    std::exit(1);
  }
  return module;
}

// The files a list names, one a line.
inline std::vector<std::string> ReadPictureList(const std::string& List) {
  std::vector<std::string> files;
  std::ifstream in(List);
  for (std::string line; std::getline(in, line);)
    if (!line.empty()) files.push_back(line);
  return files;
}

using Clock = std::chrono::steady_clock;

inline double Since(Clock::time_point Start) { return std::chrono::duration<double>(Clock::now() - Start).count(); }

}  // namespace trovisk::bench
